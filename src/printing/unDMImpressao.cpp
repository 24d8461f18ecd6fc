#include "printing/unDMImpressao.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "connections/unPadraoConexao.h"
#include "core/FormatosBR.h"
#include "core/unArquivos.h"
#include "core/unFronteira.h"
#include "core/unModulos.h"
#include "platform/sys/Encoding.h"
#include "printing/ArquivoSpool.h"
#include "sql/ConsultasComanda.h"
#include "sql/Impressao.h"

namespace vorn {

namespace {

constexpr const char* kNenhumItem = "Nenhum item a imprimir neste documento.";

bool TerminaEmPdf(const std::string& impressora) {
    return sys::ToLowerUtf8(impressora).ends_with(".pdf");
}

std::string TextoTicket(const std::vector<std::string>& linhas) {
    std::string texto;
    for (const std::string& linha : linhas) texto += linha + "\r\n";
    return texto;
}

// dd/mm/yyyy, as CONVERT(VARCHAR(10), x, 103) gives it; empty for NULL.
std::string Data(const db::Value& valor) {
    const auto d = valor.toDateTime();
    if (!d) return valor.toText();
    return FormatarDataBR(*d);
}

// hh:mm, as CONVERT(VARCHAR(5), x, 108) gives it; empty for NULL.
std::string Hora(const db::Value& valor) {
    const auto d = valor.toDateTime();
    if (!d) return valor.toText().substr(0, 5);
    return FormatarHoraBR(*d).substr(0, 5);
}

int Inteiro(const db::Value& valor) {
    return static_cast<int>(valor.toInt64().value_or(0));
}

// Whether the detail line of a ticket would go anywhere (GravaLogTemDestino; a line naming an error
// is counted even when details are not written), so that the text is only put together then.
bool DetalheTicketVaiAoLog(const std::string& impressora, const std::vector<std::string>& ticket) {
    return GravaLogTemDestino(1) || ContemErro(impressora) ||
           std::any_of(ticket.begin(), ticket.end(),
                       [](const std::string& linha) { return ContemErro(linha); });
}

}  // namespace

std::vector<TLinhaTicket> LinhasTicket(const db::Result& Consulta) {
    const auto opcional = [&Consulta](std::size_t linha, const char* coluna) -> const db::Value* {
        const auto indice = Consulta.columnIndex(coluna);
        return indice ? &Consulta.rows()[linha][*indice] : nullptr;
    };
    std::vector<TLinhaTicket> linhas;
    for (std::size_t i = 0; i < Consulta.rowCount(); ++i) {
        const auto v = [&](const char* coluna) -> const db::Value& { return Consulta.at(i, coluna); };
        TLinhaTicket l;
        l.NOME_LOJA = v("NOME_LOJA").toText();
        l.TELEFONE = v("TELEFONE").toText();
        l.MESA = Inteiro(v("MESA"));
        l.DATA = Data(v("DATA"));
        if (const db::Value* hora = opcional(i, "HORA_CMD")) l.HORA_CMD = Hora(*hora);
        l.HORA_ITEM = Hora(v("HORA_ITEM"));
        l.COD_PROD = v("COD_PROD").toText();
        l.DESCRICAO = v("DESCRICAO").toText();
        l.NUM_COMANDA = v("NUM_COMANDA").toText();
        l.OBS = v("OBS").toText();
        l.VLR_QTDE = v("VLR_QTDE").toDouble().value_or(0);
        l.VLR_PRECO = v("VLR_PRECO").toDouble().value_or(0);
        l.VLR_TOTAL = v("VLR_TOTAL").toDouble().value_or(0);
        l.NOME_FUNC = v("NOME_FUNC").toText();
        if (const db::Value* porta = opcional(i, "PORTA_IMPRESSAO")) l.PORTA_IMPRESSAO = porta->toText();
        linhas.push_back(std::move(l));
    }
    return linhas;
}

void TDMImpressao::IniciarImpressao(const TImp& Opcoes, TConexaoBanco& Central) {
    if (Opcoes.PathPDF && !Opcoes.PathPDF->empty()) DefinirPathPDF(*Opcoes.PathPDF);
    if (Opcoes.PathImp && !Opcoes.PathImp->empty()) DefinirPathImp(*Opcoes.PathImp);
    if (Opcoes.ImpressoraPadrao) DefinirImpressoraPadrao(*Opcoes.ImpressoraPadrao);
    CarregarImpressoras();
    SetImpressoraPadrao(ImpressoraPadrao());
    ConfigurarImpressorasBD(Central);
}

std::string TDMImpressao::ConfigurarImpressorasBD(TConexaoBanco& Conexao) {
    return ResponderOuErro(kErroConfigurarImpressorasBD, [&] {
        const db::Result configuracoes = Conexao.Consultar(sql::impressao::ConfigurarImpressorasBD);
        for (std::size_t i = 0; i < configuracoes.rowCount(); ++i) {
            const auto v = [&](const char* coluna) -> const db::Value& {
                return configuracoes.at(i, coluna);
            };
            const int colunas = Inteiro(v("COLUNAS"));
            const int rodape = Inteiro(v("ESP_RODAPE"));
            const std::string nomeFonte = v("FONTE_NOME").toText();
            const int tamanho = Inteiro(v("FONTE_TAMANHO"));
            const std::string estilo = sys::ToUpperUtf8(v("FONTE_ESTILO").toText());
            // Rows of printers that are not installed change nothing.
            AlterarImpressora(v("PORTA_IMPRESSAO").toText(), [&](Impressora& impressora) {
                impressora.colunas = colunas;
                impressora.espacamento_rodape = rodape;
                if (nomeFonte.empty() && tamanho <= 0 && estilo.empty()) return;
                TFonte fonte;
                fonte.Nome = nomeFonte.empty() ? "Courier New" : nomeFonte;
                fonte.Tamanho = tamanho > 0 ? tamanho : 8;
                fonte.Negrito = estilo == "NEGRITO";
                fonte.Italico = estilo == "ITALICO";
                fonte.Sublinhado = estilo == "SUBLINHADO";
                impressora.fonte = fonte;
            });
        }
        return std::string();
    });
}

int TDMImpressao::RetornarDocumento(int num_comanda, TConexaoBanco& Conexao) {
    const db::Result documento =
        Conexao.Consultar(sql::impressao::RetornarDocumento, {{"num_comanda", num_comanda}});
    if (documento.empty()) return 0;
    return Inteiro(documento.at(0, "maxDoc"));
}

std::string TDMImpressao::ImprimirComanda(const std::string& porta, int documento, TConexaoBanco& Conexao) {
    return ImprimirComanda(porta, LinhasComanda(documento, Conexao));
}

std::string TDMImpressao::ImprimirCozinha(const std::string& porta, int documento, int cod_lista,
                                          TConexaoBanco& Conexao) {
    return ImprimirCozinha(porta, LinhasCozinha(documento, cod_lista, Conexao), cod_lista);
}

std::vector<TLinhaTicket> TDMImpressao::LinhasComanda(int documento, TConexaoBanco& Conexao) {
    return LinhasTicket(Conexao.Consultar(sql::SQL_ImprimirComanda, {{"pDOC", documento}}));
}

std::vector<TLinhaTicket> TDMImpressao::LinhasCozinha(int documento, int cod_lista, TConexaoBanco& Conexao) {
    return LinhasTicket(Conexao.Consultar(sql::SQL_ImprimirCozinha, {{"p1", documento}, {"p2", cod_lista}}));
}

std::string TDMImpressao::ImprimirComanda(const std::string& porta, const std::vector<TLinhaTicket>& linhas) {
    if (linhas.empty()) throw std::runtime_error(kNenhumItem);
    const std::vector<std::string> ticket = MontarTicketComanda(linhas);
    const std::string impressora = porta.empty() ? ImpressoraPadrao() : porta;
    if (DetalheTicketVaiAoLog(impressora, ticket)) {
        GravaLog("IMPRESSÃO DE COMANDA (" + impressora + "): \r\n" + TextoTicket(ticket), 1);
    }
    if (TerminaEmPdf(impressora)) return "";
    return GerarArquivoTmp(PathImp(), impressora, ticket, Agora()) ? kImpressaoFinalizada : "";
}

std::string TDMImpressao::ImprimirCozinha(const std::string& porta, const std::vector<TLinhaTicket>& linhas,
                                          int cod_lista) {
    if (linhas.empty()) throw std::runtime_error(kNenhumItem);

    std::vector<std::string> cabecalho;
    std::vector<std::string> corpo;
    std::string atual;  // the printer of the ticket being built
    int colunas = 40;
    int tickets = 0;
    bool todosEntregues = true;
    const auto entregar = [&](const std::string& impressora) {
        std::vector<std::string> ticket = cabecalho;
        ticket.insert(ticket.end(), corpo.begin(), corpo.end());
        ++tickets;
        if (ImprimirListaCozinha(ticket, impressora, colunas, cod_lista) != kImpressaoFinalizada) {
            todosEntregues = false;
        }
        corpo.clear();
    };
    for (const TLinhaTicket& linha : linhas) {
        // An item without a printer in this list is left out.
        if (porta.empty() && linha.PORTA_IMPRESSAO.empty()) continue;
        if (porta.empty() && !atual.empty() && linha.PORTA_IMPRESSAO != atual && !corpo.empty())
            entregar(atual);
        // The layout is the one of the printer that receives the ticket.
        colunas = ColunasImpressora(porta.empty() ? linha.PORTA_IMPRESSAO : porta);
        cabecalho = CabecalhoCozinha(linha, colunas);
        atual = linha.PORTA_IMPRESSAO;
        const std::vector<std::string> bloco = ItemCozinha(linha, colunas);
        corpo.insert(corpo.end(), bloco.begin(), bloco.end());
    }
    if (!corpo.empty()) entregar(porta.empty() ? atual : porta);
    return tickets > 0 && todosEntregues ? kImpressaoFinalizada : "";
}

std::string TDMImpressao::ImprimirListaCozinha(const std::vector<std::string>& ticket,
                                               const std::string& impressora, int colunas, int cod_lista) {
    if (DetalheTicketVaiAoLog(impressora, ticket)) {
        GravaLog("IMPRESSÃO DE COZINHA (Lista " + std::to_string(cod_lista) + " - Imp: " + impressora +
                     "): \r\n" + TextoTicket(ticket),
                 1);
    }
    if (TerminaEmPdf(impressora)) return "";
    return GerarArquivoTmp(PathImp(), impressora, QuebrarLinhas(ticket, colunas), Agora())
               ? kImpressaoFinalizada
               : "";
}

int TDMImpressao::ColunasImpressora(const std::string& porta) const {
    try {
        if (TerminaEmPdf(porta)) return 40;
        const std::optional<Impressora> impressora = ImpressoraOuPadrao(porta);
        return impressora && impressora->fonte && impressora->fonte->Tamanho > 8 ? 29 : 40;
    } catch (const std::exception&) {
        return 40;
    }
}

std::shared_ptr<TDMImpressao> LerImpressao() {
    return TModuloProcesso<TDMImpressao>::Ler();
}

}  // namespace vorn
