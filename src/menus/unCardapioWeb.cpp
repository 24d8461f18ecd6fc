/*
 * Runs the worker's cloud menu order cycle. BuscarPedidosCardapioWeb logs in through
 * ObterTokenCardapioWeb when the stored token is empty, fetches the order list with BuscarPedidos
 * and hands each order to ProcessarPedido. ProcessarPedido writes the tab (ComandaCardapioWeb
 * builds the payload, InserirComandaCardapioWeb writes it), requests the kitchen tickets and only
 * then acknowledges the order with BaixarComandaCardapioWeb. The bearer token is shared state in
 * the settings (Cardapio.Token): Token reads it and DefinirToken writes it, so the headers of
 * every request follow the current value. Any exception inside the cycle is caught at its top,
 * logged, and clears the token, so the next cycle logs in afresh.
 */
#include "menus/unCardapioWeb.h"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <utility>

#include "cloud/unCloudContrato.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "platform/net/HttpClient.h"
#include "tabs/unFuncComandas.h"
#include "tabs/unFuncImpressao.h"

namespace vorn {

namespace {

// The print list of the kitchen tickets of a cloud order.
constexpr int kListaCozinha = 1;
// How long the login waits for the REST client when another call holds it.
constexpr int kEsperaLoginCardapio = 10000;

// A pair of an object by its exact name; nullptr when absent or not an object.
const TJSONValor* Exato(const TJSONValor& Objeto, const char* Nome) {
    // The lookup uses find, so a name that differs only in case does not match, unlike the
    // JSONGetValorCI lookups elsewhere in this file.
    if (!Objeto.is_object()) return nullptr;
    const auto par = Objeto.find(Nome);
    return par == Objeto.end() ? nullptr : &*par;
}

std::string TextoJSON(const TJSONValor& Valor) {
    // Dumped compactly with the replace error handler, so invalid UTF-8 in a cloud string is
    // replaced instead of making the dump throw.
    return Valor.dump(-1, ' ', false, TJSONValor::error_handler_t::replace);
}

// Read from the settings on every call rather than cached, so a token cleared or renewed elsewhere
// in the cycle is seen at once.
std::string Token() {
    return LerConfig()->Cardapio.Token;
}

void DefinirToken(const std::string& Token) {
    // An empty token is the signal for BuscarPedidosCardapioWeb to log in again.
    AlterarConfig([&Token](TConfiguracao& c) { c.Cardapio.Token = Token; });
}

// Built for each request, so a request made after a new login carries the new token.
net::HeaderList Cabecalhos() {
    return {{"Authorization", "Bearer " + Token()},
            {"Accept", "application/json"},
            {"Content-Type", "application/json"}};
}

// The new orders: the answer must be a JSON array.
TJSONValor BuscarPedidos(TRestPadrao& Rest) {
    const std::string corpo =
        Rest.ExecuteRestRequest(BaseCardapioWeb() + "pedido/in", "GET", "", Cabecalhos());
    const std::optional<TJSONValor> pedidos = AnalisarJSON(corpo);
    // Logged at level 1 before the shape check, so even a refused answer leaves a trace: its JSON
    // text, or only its size when it is not JSON.
    GravaLog("Buscando pedidos cardápio: \n" +
                 (pedidos ? TRestPadrao::CitarTexto(TextoJSON(*pedidos))
                          : fmt::format("(resposta que não é JSON, {} bytes)", corpo.size())),
             1);
    // Throwing rather than returning an empty list lets the cycle's catch log the failure and
    // clear the token.
    if (!pedidos || !pedidos->is_array())
        throw std::runtime_error("a resposta de pedidos não é uma lista JSON");
    return *pedidos;
}

// The kitchen tickets of the order's tab (print list 1, the processor's printer): false when the
// request was not written (logged as the kitchen request row logs it).
bool SolicitarCozinhaCardapioWeb(TConexaoBanco& Conexao, int Numero) {
    // Gravou turns a failure of the kitchen request into false plus a log line with
    // kErroImprimirCozinha, so the caller can stop before acknowledging.
    return Gravou(kErroImprimirCozinha,
                  [&] { trabalho::SolicitarImpressaoCozinha(Conexao, "", Numero, kListaCozinha, false); });
}

// One order: its tab, its kitchen tickets, then the acknowledgement. An order whose tab or kitchen
// request was not written is left for the API to offer again.
void ProcessarPedido(TConexaoBanco& Conexao, TRestPadrao& Rest, const TJSONValor& Pedido) {
    const TJSONValor* itens = Exato(Pedido, "itens");
    const int numero = JSONValorInteiro(Exato(Pedido, "num_comanda"));
    // An order whose num_comanda reads as 0 or less is skipped quietly: no tab, no tickets and no
    // acknowledgement.
    if (numero <= 0) return;
    const std::string id = JSONValorTexto(Exato(Pedido, "id"));
    // A missing or non-array "itens" throws, which ends the whole cycle; the orders after this one
    // wait for a later cycle.
    if (itens == nullptr || !itens->is_array()) {
        throw std::runtime_error(fmt::format("o pedido {} não traz a lista de itens", id));
    }
    // The steps run in this order on purpose: returning early leaves the order unacknowledged, so
    // the API offers it again.
    if (!InserirComandaCardapioWeb(Conexao, Pedido, *itens)) return;
    if (!SolicitarCozinhaCardapioWeb(Conexao, numero)) return;
    // Acknowledged last, so the API stops offering an order only after its tab and kitchen request
    // were written; a failing acknowledgement throws and ends the cycle.
    BaixarComandaCardapioWeb(Rest, id);
}

}  // namespace

std::string BaseCardapioWeb() {
    std::string url = LerConfigServicosWeb().CardapioURL;
    if (url.empty() || url.back() != '/') url += '/';
    return url + "v1/";
}

void BuscarPedidosCardapioWeb(TConexaoBanco& Conexao, TRestPadrao& Rest) {
    // Checked outside the try, so a disabled integration neither calls the API nor clears the
    // token.
    if (!LerConfig()->Cardapio.Ativo) return;
    try {
        if (Token().empty()) ObterTokenCardapioWeb(Rest);
        // Checked again because ObterTokenCardapioWeb returns true with an empty token when the
        // login answer carried none.
        if (Token().empty()) throw std::runtime_error(kTokenCardapioInvalido);
        const TJSONValor pedidos = BuscarPedidos(Rest);
        // Orders are handled in list order; an exception from one stops the loop for the rest.
        for (const TJSONValor& pedido : pedidos) ProcessarPedido(Conexao, Rest, pedido);
    } catch (const std::exception& e) {
        GravaLog(kErroBuscarPedidosCardapioWeb + std::string(e.what()), 0);
        // Every failure clears the token, so an expired token (whose 401/403 fails a call) is
        // renewed on the next cycle.
        DefinirToken({});
    }
}

bool ObterTokenCardapioWeb(TRestPadrao& Rest) {
    try {
        // Cleared before the call, so a failed login leaves no stale token behind.
        DefinirToken({});
        const TConfigServicosWeb servicos = LerConfigServicosWeb();
        const TJSONValor corpo = {{"email", servicos.CardapioEmail},
                                  {"senha", servicos.CardapioSenha},
                                  {"cnpj", LerConfig()->Config.CNPJ}};
        // The login waits up to kEsperaLoginCardapio ms for the REST client when another call
        // holds it.
        const TJSONValor resposta = Rest.ExecutaComandoRest(BaseCardapioWeb(), "users/login/servico", corpo,
                                                            "", "", kEsperaLoginCardapio);
        const bool comElemento = resposta.is_array() && !resposta.empty();
        // The token comes from the first array element, with the key matched regardless of case;
        // any other answer shape stores an empty token and still returns true.
        DefinirToken(comElemento ? JSONValorTexto(JSONGetValorCI(resposta[0], "token")) : std::string());
        return true;
    } catch (const std::exception& e) {
        // The caller's catch adds its own prefix, so the log line carries both messages.
        throw std::runtime_error(kErroObterTokenCardapioWeb + std::string(e.what()));
    }
}

TJSONValor ComandaCardapioWeb(const TJSONValor& Pedido, const TJSONValor& Itens) {
    if (!Pedido.is_object()) throw std::invalid_argument("o pedido não é um objeto JSON");
    if (!Itens.is_array()) throw std::invalid_argument("os itens do pedido não são uma lista JSON");
    const TJSONValor* numero = Exato(Pedido, "num_comanda");
    // Only the date part of the order's "data" is kept, and the time is fixed at midnight, e.g.
    // "2024-05-03 00:00:00".
    const std::string data = DataParaTextoSQL(false, JSONValorData(Exato(Pedido, "data"))) + " 00:00:00";
    const std::string hora = JSONValorTexto(Exato(Pedido, "hora"));
    // "mesa", "nome" and "obs" are looked up regardless of case, whereas "num_comanda", "data" and
    // "hora" need the exact name.
    const int mesa = JSONValorInteiro(JSONGetValorCI(Pedido, "mesa"));

    // The document row gets NUM_COMANDA as an integer, while the item rows below get the same
    // value as text.
    TJSONValor documento = {{"NUM_COMANDA", JSONValorInteiro(numero)},
                            {"DATA", data},
                            {"HORA", hora},
                            {"MESA", mesa},
                            {"CONTATO", JSONValorTexto(JSONGetValorCI(Pedido, "nome"))},
                            {"OBS", JSONValorTexto(JSONGetValorCI(Pedido, "obs"))},
                            {"CHK_BAIXA", "F"},
                            {"COD_LOJA", "1"},
                            {"FLG_TIPO_DOC", "C"},
                            {"CARDAPIO_WEB", "SIM"}};

    // Mesa 12 gives each item's observation the prefix "Mesa 12 - "; mesa 0 or less adds nothing.
    const std::string prefixoObs = mesa > 0 ? fmt::format("Mesa {} - ", mesa) : std::string();
    const auto valor = [](const TJSONValor& item, const char* nome) {
        return FloatParaTextoSQL(false, JSONValorFloat(Exato(item, nome)));
    };
    TJSONValor itens = TJSONValor::array();
    for (const TJSONValor& item : Itens) {
        if (!item.is_object()) throw std::invalid_argument("item do pedido que não é um objeto JSON");
        itens.push_back({{"NUM_COMANDA", JSONValorTexto(numero)},
                         {"DATA", data},
                         {"HORA", hora},
                         {"CHK_BAIXA", "F"},
                         {"COD_LOJA", "1"},
                         {"ID_ITEM_CARDAPIO", JSONValorTexto(Exato(item, "id"))},
                         {"COD_PROD", JSONValorTexto(Exato(item, "codigo"))},
                         {"VLR_QTDE", valor(item, "qtde")},
                         {"VLR_PRECO", valor(item, "valor_item")},
                         {"VLR_TOTAL", valor(item, "total")},
                         {"OBS", prefixoObs + JSONValorTexto(Exato(item, "obs"))}});
    }
    // The shape is [[document], [items...]]: the first inner array holds the single document row
    // and the second holds the item rows.
    return TJSONValor::array({TJSONValor::array({std::move(documento)}), std::move(itens)});
}

bool InserirComandaCardapioWeb(TConexaoBanco& Conexao, const TJSONValor& Pedido, const TJSONValor& Itens) {
    try {
        const TJSONValor comanda = ComandaCardapioWeb(Pedido, Itens);
        // Payload errors (invalid_argument from ComandaCardapioWeb) reach the catch and are raised
        // with the prefix; a failing tab writer is reported through Gravou as false instead.
        return Gravou(kErroGravarComandas, [&] { trabalho::InserirComanda(Conexao, comanda); });
    } catch (const std::exception& e) {
        throw std::runtime_error(kErroInserirComandasCardapioWeb + std::string(e.what()));
    }
}

std::string BaixarComandaCardapioWeb(TRestPadrao& Rest, const std::string& Id) {
    try {
        const TJSONValor corpo = {{"id", Id}};
        const std::string texto = Rest.ExecuteRestRequest(BaseCardapioWeb() + "pedido/comanda", "POST",
                                                          TextoJSON(corpo), Cabecalhos());
        // The raw answer text is modelled and reduced to its result before it is logged and
        // returned as compact JSON text.
        const std::string resposta = TextoJSON(ResultadoRespostaRest(ModelarRespostaRest(texto)));
        GravaLog("Baixa comanda cardápio: " + TRestPadrao::CitarTexto(resposta), 1);
        return resposta;
    } catch (const std::exception& e) {
        throw std::runtime_error(kErroBaixarComandaCardapioWeb + std::string(e.what()));
    }
}

}  // namespace vorn
