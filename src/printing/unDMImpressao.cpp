/*
 * Sets up the printing module and turns query rows into tab and kitchen tickets. IniciarImpressao
 * applies the options, loads the printers, applies the database printer settings and logs working
 * files left by an earlier process. ImprimirComanda builds the tab ticket and writes its spool
 * file in one step; PrepararCozinha groups rows by printer into kitchen tickets written under
 * working names and gathered in a TTicketsCozinha, which the caller publishes, discards or keeps.
 * A printer name ending in ".pdf" is logged, but no file is written for it.
 */
#include "printing/unDMImpressao.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/unArquivos.h"
#include "core/unFronteira.h"
#include "core/unModulos.h"
#include "platform/sys/Encoding.h"
#include "printing/ArquivoSpool.h"

namespace vorn {

namespace {

constexpr const char* kNenhumItem = "Nenhum item a imprimir neste documento.";

// Compared in lower case, so "COZ.PDF" counts.
bool TerminaEmPdf(const std::string& impressora) {
    return sys::ToLowerUtf8(impressora).ends_with(".pdf");
}

// The ticket as one text, only for the log.
std::string TextoTicket(const std::vector<std::string>& linhas) {
    std::string texto;
    for (const std::string& linha : linhas) texto += linha + "\r\n";
    return texto;
}

// Whether the detail line of a ticket would go anywhere (GravaLogTemDestino; a line naming an error
// is counted even when details are not written), so that the text is only put together then.
bool DetalheTicketVaiAoLog(const std::string& impressora, const std::vector<std::string>& ticket) {
    return GravaLogTemDestino(1) || ContemErro(impressora) ||
           std::any_of(ticket.begin(), ticket.end(),
                       [](const std::string& linha) { return ContemErro(linha); });
}

// Tickets left under their working names by a process that stopped before publishing them: named in
// the log (the first few) and left alone, as only an operator can tell whether a later request
// printed their items.
void RelatarTicketsNaoPublicados(const std::string& pasta) {
    // At most ten names go into the line: thirteen files give ten names and " e mais 3".
    constexpr std::size_t kNomeados = 10;
    const std::vector<std::string> nomes = TicketsNaoPublicados(pasta);
    if (nomes.empty()) return;
    std::string lista;
    for (std::size_t i = 0; i < nomes.size() && i < kNomeados; ++i) lista += (i == 0 ? "" : ", ") + nomes[i];
    if (nomes.size() > kNomeados) lista += fmt::format(" e mais {}", nomes.size() - kNomeados);
    GravaLog(
        fmt::format("Impressão: {} ticket(s) preparado(s) e não entregue(s) à impressão em {} (o serviço "
                    "parou antes de entregá-los; ficam na pasta e não são impressos): {}",
                    nomes.size(), pasta, lista),
        0);
}

}  // namespace

void TTicketsCozinha::Acrescentar(std::optional<TTicketPreparado> ticket) {
    // Every ticket offered is counted, even a missing one, while only prepared ones are stored, so
    // the two counts differ when a ticket failed or went to a PDF name.
    ++quantos_;
    if (ticket) tickets_.push_back(std::move(*ticket));
}

std::string TTicketsCozinha::Publicar() {
    bool todos = Completos();
    // Publicar is called before the `&&`, so every ticket is published even after an earlier one
    // failed; in the other order a failure would skip the rest.
    for (TTicketPreparado& ticket : tickets_) todos = ticket.Publicar() && todos;
    return todos ? kImpressaoFinalizada : "";
}

void TTicketsCozinha::Descartar() noexcept {
    for (TTicketPreparado& ticket : tickets_) ticket.Descartar();
}

std::vector<std::string> TTicketsCozinha::Guardar() noexcept {
    std::vector<std::string> nomes;
    for (TTicketPreparado& ticket : tickets_) {
        try {
            std::string nome = ticket.Guardar();
            if (!nome.empty()) nomes.push_back(std::move(nome));
        } catch (...) {
            // no memory for its name: the file stays all the same, and the start names it
        }
    }
    return nomes;
}

void TDMImpressao::IniciarImpressao(const TImp& Opcoes,
                                    const TLeituraConfiguracoesImpressoras& LerConfiguracoes) {
    // A missing or empty path keeps the current one; an empty default printer is still applied.
    if (Opcoes.PathPDF && !Opcoes.PathPDF->empty()) DefinirPathPDF(*Opcoes.PathPDF);
    if (Opcoes.PathImp && !Opcoes.PathImp->empty()) DefinirPathImp(*Opcoes.PathImp);
    if (Opcoes.ImpressoraPadrao) DefinirImpressoraPadrao(*Opcoes.ImpressoraPadrao);
    // Printers are loaded before the database settings, which change only installed printers, and
    // the leftover report uses the folder as finally set.
    CarregarImpressoras();
    SetImpressoraPadrao(ImpressoraPadrao());
    ConfigurarImpressorasBD(LerConfiguracoes);
    RelatarTicketsNaoPublicados(PathImp());
}

std::string TDMImpressao::ConfigurarImpressorasBD(const TLeituraConfiguracoesImpressoras& LerConfiguracoes) {
    return ResponderOuErro(kErroConfigurarImpressorasBD, [&] {
        for (const TConfiguracaoImpressora& configuracao : LerConfiguracoes()) {
            const std::string estilo = sys::ToUpperUtf8(configuracao.FONTE_ESTILO);
            // Rows of printers that are not installed change nothing.
            AlterarImpressora(configuracao.PORTA_IMPRESSAO, [&](Impressora& impressora) {
                // Columns and footer spacing are always taken from the row; the font only when the
                // row gives a name, a size or a style.
                impressora.colunas = configuracao.COLUNAS;
                impressora.espacamento_rodape = configuracao.ESP_RODAPE;
                if (configuracao.FONTE_NOME.empty() && configuracao.FONTE_TAMANHO <= 0 && estilo.empty())
                    return;
                TFonte fonte;
                fonte.Nome = configuracao.FONTE_NOME.empty() ? "Courier New" : configuracao.FONTE_NOME;
                fonte.Tamanho = configuracao.FONTE_TAMANHO > 0 ? configuracao.FONTE_TAMANHO : 8;
                // The style must be exactly one of the three words after upper-casing; any other
                // text, such as "NEGRITO ITALICO", sets no flag, and strike-out is never set from
                // here.
                fonte.Negrito = estilo == "NEGRITO";
                fonte.Italico = estilo == "ITALICO";
                fonte.Sublinhado = estilo == "SUBLINHADO";
                impressora.fonte = fonte;
            });
        }
        return std::string();
    });
}

std::string TDMImpressao::ImprimirComanda(const std::string& porta, const std::vector<TLinhaTicket>& linhas) {
    if (linhas.empty()) throw std::runtime_error(kNenhumItem);
    const std::vector<std::string> ticket = MontarTicketComanda(linhas);
    // An empty port means the default printer, used both in the log line and in the spool file.
    const std::string impressora = porta.empty() ? ImpressoraPadrao() : porta;
    if (DetalheTicketVaiAoLog(impressora, ticket)) {
        GravaLog("IMPRESSÃO DE COMANDA (" + impressora + "): \r\n" + TextoTicket(ticket), 1);
    }
    // A PDF name gives an empty answer after logging, the same answer as a failed write.
    if (TerminaEmPdf(impressora)) return "";
    return GerarArquivoTmp(PathImp(), impressora, ticket, Agora()) ? kImpressaoFinalizada : "";
}

TTicketsCozinha TDMImpressao::PrepararCozinha(const std::string& porta,
                                              const std::vector<TLinhaTicket>& linhas, int cod_lista) {
    if (linhas.empty()) throw std::runtime_error(kNenhumItem);

    TTicketsCozinha tickets;
    std::vector<std::string> cabecalho;
    std::vector<std::string> corpo;
    std::string atual;  // the printer of the ticket being built
    int colunas = 40;
    const auto entregar = [&](const std::string& impressora) {
        std::vector<std::string> ticket = cabecalho;
        ticket.insert(ticket.end(), corpo.begin(), corpo.end());
        tickets.Acrescentar(PrepararListaCozinha(ticket, impressora, colunas, cod_lista));
        corpo.clear();
    };
    for (const TLinhaTicket& linha : linhas) {
        // An item without a printer in this list is left out.
        if (porta.empty() && linha.PORTA_IMPRESSAO.empty()) continue;
        // Without a port, each run of consecutive rows of one printer makes a ticket: printers A,
        // A, B, A give three tickets.
        if (porta.empty() && !atual.empty() && linha.PORTA_IMPRESSAO != atual && !corpo.empty())
            entregar(atual);
        // The layout is the one of the printer that receives the ticket.
        colunas = ColunasImpressora(porta.empty() ? linha.PORTA_IMPRESSAO : porta);
        cabecalho = CabecalhoCozinha(linha, colunas);
        atual = linha.PORTA_IMPRESSAO;
        const std::vector<std::string> bloco = ItemCozinha(linha, colunas);
        corpo.insert(corpo.end(), bloco.begin(), bloco.end());
    }
    // The last run, or the single ticket for the given port.
    if (!corpo.empty()) entregar(porta.empty() ? atual : porta);
    return tickets;
}

std::optional<TTicketPreparado> TDMImpressao::PrepararListaCozinha(const std::vector<std::string>& ticket,
                                                                   const std::string& impressora, int colunas,
                                                                   int cod_lista) {
    if (DetalheTicketVaiAoLog(impressora, ticket)) {
        GravaLog("IMPRESSÃO DE COZINHA (Lista " + std::to_string(cod_lista) + " - Imp: " + impressora +
                     "): \r\n" + TextoTicket(ticket),
                 1);
    }
    // A PDF name gives no ticket, but still counts as offered in TTicketsCozinha.
    if (TerminaEmPdf(impressora)) return std::nullopt;
    return TTicketPreparado::Preparar(PathImp(), impressora, QuebrarLinhas(ticket, colunas), Agora());
}

int TDMImpressao::ColunasImpressora(const std::string& porta) const {
    try {
        if (TerminaEmPdf(porta)) return 40;
        const std::optional<Impressora> impressora = ImpressoraOuPadrao(porta);
        // More than 8 points of font gives the 29-column layout; no printer, no font, a PDF name
        // or any exception gives 40.
        return impressora && impressora->fonte && impressora->fonte->Tamanho > 8 ? 29 : 40;
    } catch (const std::exception&) {
        return 40;
    }
}

std::shared_ptr<TDMImpressao> LerImpressao() {
    return TModuloProcesso<TDMImpressao>::Ler();
}

}  // namespace vorn
