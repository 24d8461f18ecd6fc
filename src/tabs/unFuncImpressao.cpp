#include "tabs/unFuncImpressao.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "connections/unPadraoConexao.h"
#include "core/unArquivos.h"
#include "core/unFronteira.h"
#include "platform/db/Conexao.h"
#include "platform/db/DbError.h"
#include "platform/db/SqlFragmento.h"
#include "platform/sys/Encoding.h"
#include "printing/unDMImpressao.h"
#include "printrequests/unSolicitacaoImpressao.h"
#include "sql/Impressao.h"
#include "tabs/LeituraImpressao.h"

namespace vorn {

namespace {

constexpr const char* kTipoComanda = "COMANDA";
constexpr const char* kTipoCozinha = "COZINHA";

TDMImpressao& Modulo(const std::shared_ptr<TDMImpressao>& Impressao) {
    if (!Impressao) throw std::runtime_error("O módulo de impressão não está disponível.");
    return *Impressao;
}

// The document of a request: the tab's open document, or the number itself.
int DocumentoPedido(TConexaoBanco& Conexao, int num_comanda, bool isDocumento) {
    if (isDocumento) return num_comanda;
    return RetornarDocumento(num_comanda, Conexao);
}

}  // namespace

namespace {

TJSONValor ListarImpressorasServidor() {
    std::vector<std::string> nomes;
    Modulo(LerImpressao()).ListarImpressoras(nomes, false);
    TJSONValor lista = TJSONValor::array();
    for (const std::string& nome : nomes) lista.push_back(TJSONValor{{"nome", nome}});
    return lista;
}

}  // namespace

TJSONValor trabalho::GetImpressorasServidor() {
    return ListarImpressorasServidor();
}

TJSONValor trabalho::GetImpressoras(TConexaoBanco& Conexao, const std::string& filtro) {
    if (sys::ToLowerUtf8(filtro) == "windows") return ListarImpressorasServidor();
    if (!db::FiltroSeguro(filtro)) throw std::runtime_error("filtro recusado");
    std::string texto(sql::impressao::Impressoras);
    if (filtro.find_first_not_of(" \t\r\n") != std::string::npos) texto += " WHERE (" + filtro + ")";
    return GerarJSONTable(Conexao, texto);
}

void trabalho::SolicitarImpressaoComanda(TConexaoBanco& Conexao, const std::string& impressora,
                                         int num_comanda, bool isDocumento) {
    const int documento = DocumentoPedido(Conexao, num_comanda, isDocumento);
    SolicitarImpressao(Conexao, kOrigemComanda, kTipoComanda, std::to_string(documento), impressora);
}

void trabalho::SolicitarImpressaoCozinha(TConexaoBanco& Conexao, const std::string& impressora,
                                         int num_comanda, int cod_lista, bool isDocumento) {
    const int documento = DocumentoPedido(Conexao, num_comanda, isDocumento);
    SolicitarImpressao(Conexao, kOrigemComanda, kTipoCozinha, std::to_string(documento), impressora,
                       cod_lista);
}

TRespostaPropria trabalho::ImprimirComandaS05(TConexaoBanco& Conexao, const std::string& impressora,
                                              int num_comanda) {
    TDMImpressao& modulo = Modulo(LerImpressao());
    int documento = 0;
    std::vector<TLinhaTicket> linhas;
    {
        // The two reads of a ticket see one state of the database (one read instead of two), and
        // end before the ticket is written.
        const db::ReadSnapshot leitura(*Conexao.Banco());
        documento = RetornarDocumento(num_comanda, Conexao);
        linhas = LinhasComanda(documento, Conexao);
    }
    const std::string resultado = modulo.ImprimirComanda(impressora, linhas);
    if (resultado == kImpressaoFinalizada) return std::nullopt;
    GravaLog(fmt::format("Impressão da comanda {} (documento {}) não concluída.", num_comanda, documento), 0);
    return resultado;
}

namespace {

// Prints of the kitchen tickets of one request: another device that writes the tab while the
// tickets are prepared sends the print back to its read, a few times at most.
constexpr int kTentativasCozinha = 3;

// What a kitchen print is made of: the tab's document, the rows of its tickets and the items they
// were read from.
struct TLeituraCozinha {
    int documento = 0;
    std::vector<std::int64_t> itens;
    std::vector<TLinhaTicket> linhas;
};

TLeituraCozinha LerCozinha(TConexaoBanco& Conexao, int num_comanda, int cod_lista) {
    // One state of the database on SQLite (one read instead of three), ended before the tickets are
    // written. The items before the rows: where the reads are not one state, an item written in
    // between is then missing from the items and not from the rows, and the check before the mark
    // sends the print back.
    const db::ReadSnapshot leitura(*Conexao.Banco());
    TLeituraCozinha lida;
    lida.documento = RetornarDocumento(num_comanda, Conexao);
    lida.itens = ItensCozinhaPendentes(lida.documento, Conexao);
    lida.linhas = LinhasCozinha(lida.documento, cod_lista, Conexao);
    return lida;
}

// Marks every item of the document as sent, in a transaction of its own, when the document's items
// still to be sent are those the tickets were read from: true when committed. False, with nothing
// marked, when another device added, cancelled or sent an item meanwhile. On SQLite the transaction
// holds the file's writers' turn from its start (BEGIN IMMEDIATE), so no write comes between the
// check and the mark; on SQL Server, under its default isolation (read committed), a write of another
// connection can still come between the two statements. A failure raises, nothing marked. The transaction may
// be committed together with the tab writes and marks of the other devices that wait for the file at that
// moment (one sync for all).
bool MarcarCozinha(TConexaoBanco& Conexao, const TLeituraCozinha& Lida) {
    const auto banco = Conexao.Banco();
    db::Transaction transacao(*banco);
    if (ItensCozinhaPendentes(Lida.documento, Conexao) != Lida.itens) return false;  // rolled back
    banco->execute(sql::impressao::MarcarItensImpressos, {{"documento", Lida.documento}});
    transacao.commit();
    return true;
}

// The disk failed while the marks were committed: they may be in the file (then these tickets are
// the only copy of items never printed) or not (then the next request prints the same items). The
// tickets stay in the print folder under their working names, which the driver ignores, named in the
// log for an operator; the caller is told to check before asking again.
void GuardarTicketsIncertos(TTicketsCozinha& Tickets, int num_comanda, int documento) {
    const std::vector<std::string> nomes = Tickets.Guardar();
    const std::string lista = nomes.empty() ? "(nenhum)" : fmt::format("{}", fmt::join(nomes, ", "));
    GravaLog(
        fmt::format("Impressão de cozinha da comanda {} (documento {}): o disco falhou ao gravar a marca dos "
                    "itens, que pode ter sido feita; os tickets não foram entregues à impressão e ficam na "
                    "pasta para conferência: {}",
                    num_comanda, documento, lista),
        0);
}

}  // namespace

TRespostaPropria trabalho::ImprimirCozinhaS05(TConexaoBanco& Conexao, const std::string& impressora,
                                              int num_comanda, int cod_lista) {
    TDMImpressao& modulo = Modulo(LerImpressao());
    for (int tentativa = 1;; ++tentativa) {
        const TLeituraCozinha lida = LerCozinha(Conexao, num_comanda, cod_lista);
        // The tickets reach the print folder only once the marks of their items are committed: a
        // failed mark (a file whose writers' turn did not come in time) leaves nothing printed, and
        // the next request prints the same items once. Nothing left to print raises here.
        TTicketsCozinha tickets = modulo.PrepararCozinha(impressora, lida.linhas, cod_lista);
        if (!tickets.Completos()) {
            // The items stay unmarked, so the kitchen tickets can be asked for again.
            tickets.Descartar();
            GravaLog(fmt::format("Impressão de cozinha da comanda {} (documento {}) não concluída.",
                                 num_comanda, lida.documento),
                     0);
            return std::string();
        }
        bool marcada = false;
        try {
            marcada = MarcarCozinha(Conexao, lida);
        } catch (const db::DbOutcomeUnknown&) {
            GuardarTicketsIncertos(tickets, num_comanda, lida.documento);
            throw;
        }
        if (marcada) {
            const std::string resultado = tickets.Publicar();
            if (resultado == kImpressaoFinalizada) return std::nullopt;
            // Marked but not handed over: the tickets left are named in the log, for an operator.
            GravaLog(
                fmt::format(
                    "Impressão de cozinha da comanda {} (documento {}) marcada e não entregue por inteiro.",
                    num_comanda, lida.documento),
                0);
            return resultado;
        }
        // The tickets no longer hold the items to send: none is printed, and the print starts again.
        tickets.Descartar();
        if (tentativa == kTentativasCozinha) {
            GravaLog(fmt::format("Impressão de cozinha da comanda {} (documento {}) não concluída: os itens "
                                 "mudaram durante cada uma das {} tentativas.",
                                 num_comanda, lida.documento, kTentativasCozinha),
                     0);
            return std::string();
        }
        GravaLog(
            fmt::format("Impressão de cozinha da comanda {} (documento {}): os itens mudaram enquanto os "
                        "tickets eram preparados; impressão refeita.",
                        num_comanda, lida.documento),
            1);
    }
}

TJSONValor trabalho::GetImpControle(TConexaoBanco& Conexao, const std::string& tipo_impressao, int id_tabela,
                                    const std::string& documento) {
    return GerarJSONTable(
        Conexao, sql::impressao::SolicitacoesDocumento,
        {{"tipo_impressao", tipo_impressao}, {"id_tabela", id_tabela}, {"documento", documento}}, false);
}

}  // namespace vorn
