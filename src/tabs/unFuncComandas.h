// The tab workers: plain functions over a connection the caller holds (a pooled slot of a server
// class, or the lease of a cloud cycle), on the back-office tab tables CMD_NOTA / CMD_ITEM, the tab
// cards (COMANDA, CART_BLOQUEIO), marketplace orders and the employee login.
//
//  - Numbering, marketplace link and blocked test (shared by the writers): database errors reach
//    the caller.
//  - Reads: answer an array of row objects (values as texts, null columns as JSON null); a
//    failure or a refused client condition is raised (the row logs it and answers the empty array).
//  - Writes: the workers in `trabalho` raise their failures; their rows answer "777" or the error
//    text ("Erro ao ..." + message, also logged). Each call runs in one transaction: a call that
//    answers or raises an error has changed nothing (cancelling and settling too: a failing request
//    undoes the ones before it).
//  - The row keys NUM_COMANDA, DOCUMENTO and AUTONUM are read once, as whole numbers
//    (ChaveComandaInteira), and that number is both what the blocked-tab test checks and what the
//    statements bind; any other spelling, a key given twice (in any case) and a name that is not a
//    plain column name are refused.
//  - Every writer refuses a write that touches a row of a blocked tab (the tab it names, and the
//    tabs the rows it changes belong to), tested inside its transaction, and changes nothing.
//  - A payload that is not the documented shape raises std::invalid_argument before anything is
//    written; a blocked tab in cancelling or settling raises EComandaBloqueada
//    ("A comanda N está bloqueada."): both reach the transport as its error reply.
//
// Thread-safe: the functions keep no state; writers to one tab and marketplace numbering of one
// database are serialised by the locks of unFuncComandasTravas.h.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "connections/unPadraoConexao.h"
#include "core/unFronteira.h"
#include "core/unJSONUtils.h"

namespace vorn {

// The error prefixes of the tab rows.
inline constexpr const char* kErroGravarComandas = "Erro ao gravar comandas: ";
inline constexpr const char* kErroAtualizarComandas = "Erro ao atualizar comandas: ";
inline constexpr const char* kErroAcrescimoComandas = "Erro ao adicionar acréscimo nas comandas: ";
inline constexpr const char* kErroCredenciaisBanco = "Erro ao procurar credenciais no banco: ";
inline constexpr const char* kErroComandasAbertas = "Erro ao retornar comandas abertas: ";
inline constexpr const char* kErroComandasBloqueadas = "Erro ao retornar comandas bloqueadas: ";

// "A comanda " + n + " está bloqueada."
std::string MensagemComandaBloqueada(std::int64_t NumComanda);

// --- Numbering, marketplace link, blocked test, login

// The tab number of a new marketplace order in the range of the configuration's [MARKETPLACE]
// section: one past the highest number of the range in use; when the top of the range is in use,
// the smallest number of the range whose documents are all settled (the first of the range when
// none occurs and it has no open document). Raises std::runtime_error when every number of the
// range that occurs has an open document. Hold TravarNumeracaoMarketplace until the tab is written.
int ProximaComandaMarketplace(TConexaoBanco& Conexao);

// Links the marketplace order (api, order_id) to the open document of the tab: flg_vinc 'C',
// doc_vinc the document. True once the statement has run.
bool VincularPedidoMarketplace(TConexaoBanco& Conexao, const std::string& api, const std::string& order_id,
                               std::int64_t num_comanda);

// True when the tab's card is blocked in COMANDA or its number is in CART_BLOQUEIO; a number of 0
// or less is never blocked and runs no query.
bool ComandaBloqueada(TConexaoBanco& Conexao, std::int64_t num_comanda);

// A tab key (NUM_COMANDA, DOCUMENTO, AUTONUM) as every tab writer reads it: a JSON integer, a JSON
// number without a fraction (113.0), or a text of digits with an optional sign ("0113", "+113"), in
// the Integer range. nullopt for anything else: a fraction or an exponent in a text ("113.0",
// "1.13e2"), blanks, an empty text, null, a Boolean, an object or a list.
std::optional<int> ChaveComandaInteira(const TJSONValor& Valor);

// A key of a cancel, settle or surcharge request that names no row: missing (nullptr), null or an
// empty text.
bool ChaveVazia(const TJSONValor* Valor);

// The message of a key that ChaveComandaInteira refuses, naming the entry ("no item 2"; may be
// empty) and quoting the start of the value as sent: `Nome` + " inválido " + entry + ": " + value
// + " (use um número inteiro).".
std::string MensagemChaveInvalida(std::string_view Nome, std::string_view Entrada, const TJSONValor& Valor);

// At most the first 40 characters of a client's text, for a message ("..." when cut).
std::string TrechoCliente(std::string_view Texto);

// A write refused because a row it touches belongs to a blocked tab: "A comanda N está bloqueada.".
class EComandaBloqueada : public std::runtime_error {
  public:
    explicit EComandaBloqueada(std::int64_t NumComanda);
};

// The tabs of the rows one write touches, gathered inside the write's transaction before it
// writes: the tab numbers it writes and the tabs that the documents and items it changes belong
// to now (a document's own number and its items', an item's own number and its document's).
class TComandasTocadas {
  public:
    explicit TComandasTocadas(TConexaoBanco& Conexao) : conexao_(Conexao) {}

    void Numero(std::int64_t NumComanda);
    // The row keys bound as the write binds them; a null key touches no row.
    void Documento(const db::Value& Documento);
    void Item(const db::Value& Autonum);

    // Raises EComandaBloqueada for the first blocked tab, in the order they were added.
    void RecusarBloqueadas() const;

  private:
    void Linhas(std::string_view Instrucao, const char* Parametro, const db::Value& Chave);

    TConexaoBanco& conexao_;
    std::vector<std::int64_t> numeros_;
};

// The tab rows (facades/unOperacoesComuns.h) answer these workers: a read its rows, a write kGravado
// ("777") when it finished; a failure is raised, and the row answers it after its error prefix
// (kErro...; the empty array, the error array or the text, as each says) and logs it.

// The login rows of an active employee: "cod_func" with "senha", or a non-empty "codigo_barras"
// alone (keys of joReq in any case; an empty code counts as "-1"). The rows carry cod_func, nome
// and every column of the employee's password row. Failures: kErroCredenciaisBanco, as the error
// array [{"Erro": text}].
namespace trabalho {
TJSONValor LoginFunc(TConexaoBanco& Conexao, const TJSONValor& joReq);
}  // namespace trabalho

// --- Open tabs and their items

// The open tab documents with item count and total at current prices, narrowed by `filtro`
// (a condition, db::FiltroSeguro) when not empty; a refused condition raises "filtro recusado".
// Failures: kErroComandasAbertas, as the empty array.
namespace trabalho {
TJSONValor MostrarComandasAbertas(TConexaoBanco& Conexao, const std::string& filtro);
}  // namespace trabalho

// The open items (at most 100) of the open tabs: `filtro` that is a whole number selects that tab
// number; any other non-empty `filtro` is a condition (db::FiltroSeguro). Answers its failures
// itself, as the empty array, logged as "Erro ao retornar itens da comanda " + the tab number (0
// without one) + ": " + message: a prefix that names the tab, so the row has none.
TJSONValor MostrarComandasItens(TConexaoBanco& Conexao, const std::string& filtro);

// Every blocked card (COMANDA marked blocked, then CART_BLOQUEIO). Failures:
// kErroComandasBloqueadas, as the empty array.
namespace trabalho {
TJSONValor MostrarComandasBloqueadas(TConexaoBanco& Conexao);
}  // namespace trabalho

// The open items of one tab: `campo` (a column reference) equal to `numero`, or with an empty
// `campo` the items of MostrarComandasItens with `numero` as its filter; failures answered as there.
TJSONValor ConsultarComanda(TConexaoBanco& Conexao, const std::string& numero, const std::string& campo);

// --- Writing tabs (ComandaJSON: [[document objects], [item objects]])

namespace trabalho {

// Opens the tab (or reuses its open document) and adds the items, numbered after the document's
// last item; marketplace orders get a tab number of the range and are linked to the document;
// items without price or total get the product's list price. Raises (kErroGravarComandas) also when
// an item would be left without a document: no open document of the tab, or a DOCUMENTO that does
// not exist. Raises std::invalid_argument through DoChamador (the caller's: no row answers it) when
// jaReq is not two arrays of objects with at least one document.
void InserirComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq);

// Updates documents by DOCUMENTO and items by AUTONUM: none when something ran, "" of its own when
// both arrays are empty. Raises (kErroAtualizarComandas) also for an item moved to a DOCUMENTO that
// does not exist, and std::invalid_argument through DoChamador when jaReq is not two arrays of
// objects.
TRespostaPropria AtualizarComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq);

// Puts the surcharge {"documento", "acrescimo"} on every item of the document: a rate of 1 or less
// is a fraction, above 1 a percentage; 0 or less clears the surcharges. "documento" is read by
// ChaveComandaInteira (missing, null or an empty text: 0). Failures: kErroAcrescimoComandas.
void AcrescimoComanda(TConexaoBanco& Conexao, const TJSONValor& joReq);

}  // namespace trabalho

// --- Cancelling and settling ([{"autonum", "documento", "num_comanda", "cod_fun_canc" |
// "cod_vnd_nota"}], integers)

// autonum, documento and num_comanda are read by ChaveComandaInteira (missing, null or an empty text:
// 0); the other keys as integers (not a number: 0). Their rows have no error prefix: a failing
// request answers a text that names its item or document, which the worker writes (and logs).

namespace trabalho {

// Cancels items (autonum > 0) or whole documents (documento > 0) in order, all in one transaction.
// None (the row answers kGravado) when at least one request ran and none failed, "" when every
// request was skipped, or the error text of the first failing request ("Erro ao cancelar
// item|documento N: " + message, logged), with nothing changed. Raises EComandaBloqueada for a
// blocked tab (nothing changed) and std::invalid_argument when jaReq is not an array of objects
// with plain key names, or a key is given twice or is no whole number: both reach the transport.
TRespostaPropria CancelarComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq);

// Settles items or documents (with the sale document cod_vnd_nota) in order and checks each, all in
// one transaction. Replies and raises like CancelarComanda, with "Erro ao baixar item|documento N: "
// texts.
TRespostaPropria BaixarComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq);

}  // namespace trabalho

}  // namespace vorn
