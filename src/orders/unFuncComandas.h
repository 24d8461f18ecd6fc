// The tab workers: plain functions over a connection the caller holds (a pooled slot of a server
// class, or the lease of a cloud cycle), on the back-office tab tables CMD_NOTA / CMD_ITEM, the tab
// cards (COMANDA, CART_BLOQUEIO), marketplace orders and the employee login.
//
//  - Numbering, marketplace link and blocked test (shared by the writers): database errors reach
//    the caller.
//  - Reads: answer an array of row objects (values as texts, null columns as JSON null); a
//    failure or a refused client condition is logged and answers the empty array.
//  - Writes: the workers in `trabalho` raise their failures; the tables and the text entries
//    answer "777" or the error text ("Erro ao ..." + message, also logged). Each call runs in one
//    transaction: a call that answers or raises an error has changed nothing (cancelling and
//    settling too: a failing request undoes the ones before it).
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

// Replies and messages of the tab workers.
inline constexpr const char* kComandaGravada = kGravado;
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

// The login rows of an active employee: "cod_func" with "senha", or a non-empty "codigo_barras"
// alone (keys of joReq in any case; an empty code counts as "-1"). The rows carry cod_func, nome
// and every column of the employee's password row. On failure: logged, and
// [{"Erro": "Erro ao procurar credenciais no banco: " + message}].
TJSONValor LoginFunc(TConexaoBanco& Conexao, const TJSONValor& joReq);

// --- Open tabs and their items

// The open tab documents with item count and total at current prices, narrowed by `filtro`
// (a condition, db::FiltroSeguro) when not empty.
TJSONValor MostrarComandasAbertas(TConexaoBanco& Conexao, const std::string& filtro);

// The open items (at most 100) of the open tabs: `filtro` that is a whole number selects that tab
// number; any other non-empty `filtro` is a condition (db::FiltroSeguro).
TJSONValor MostrarComandasItens(TConexaoBanco& Conexao, const std::string& filtro);

// Every blocked card (COMANDA marked blocked, then CART_BLOQUEIO).
TJSONValor MostrarComandasBloqueadas(TConexaoBanco& Conexao);

// The open items of one tab: `campo` (a column reference) equal to `numero`, or with an empty
// `campo` the items of MostrarComandasItens with `numero` as its filter.
TJSONValor ConsultarComanda(TConexaoBanco& Conexao, const std::string& numero, const std::string& campo);

// The workers of LoginFunc (kErroCredenciaisBanco, as RespostaErroJSON), MostrarComandasAbertas
// (kErroComandasAbertas) and MostrarComandasBloqueadas (kErroComandasBloqueadas), for the tables:
// they raise what the entries above answer (a refused condition: "filtro recusado").
namespace trabalho {
TJSONValor LoginFunc(TConexaoBanco& Conexao, const TJSONValor& joReq);
TJSONValor MostrarComandasAbertas(TConexaoBanco& Conexao, const std::string& filtro);
TJSONValor MostrarComandasBloqueadas(TConexaoBanco& Conexao);
}  // namespace trabalho

// --- Writing tabs (ComandaJSON: [[document objects], [item objects]])

// Opens the tab (or reuses its open document) and adds the items, numbered after the document's
// last item; marketplace orders get a tab number of the range and are linked to the document;
// items without price or total get the product's list price. "777", or
// kErroGravarComandas + message (also when an item would be left without a document: no open
// document of the tab, or a DOCUMENTO that does not exist). Raises std::invalid_argument when jaReq
// is not two arrays of objects with at least one document.
std::string InserirComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq);

// Updates documents by DOCUMENTO and items by AUTONUM. "777" when something ran, "" when both
// arrays are empty, or kErroAtualizarComandas + message (also for an item moved to a DOCUMENTO
// that does not exist). Raises std::invalid_argument when jaReq is not two arrays of objects.
std::string AtualizarComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq);

// Puts the surcharge {"documento", "acrescimo"} on every item of the document: a rate of 1 or less
// is a fraction, above 1 a percentage; 0 or less clears the surcharges. "documento" is read by
// ChaveComandaInteira (missing, null or an empty text: 0). "777" or kErroAcrescimoComandas + message.
std::string AcrescimoComanda(TConexaoBanco& Conexao, const TJSONValor& joReq);

// The workers of the tab writes above, for the tables (errors: kErroGravarComandas,
// kErroAtualizarComandas, kErroAcrescimoComandas): they raise what the text entries answer.
// AtualizarComanda answers "" of its own when both arrays are empty.
namespace trabalho {
void InserirComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq);
TRespostaPropria AtualizarComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq);
void AcrescimoComanda(TConexaoBanco& Conexao, const TJSONValor& joReq);
}  // namespace trabalho

// --- Cancelling and settling ([{"autonum", "documento", "num_comanda", "cod_fun_canc" |
// "cod_vnd_nota"}], integers)

// autonum, documento and num_comanda are read by ChaveComandaInteira (missing, null or an empty text:
// 0); the other keys as integers (not a number: 0).

// Cancels items (autonum > 0) or whole documents (documento > 0) in order, all in one transaction.
// "777" when at least one request ran and none failed, "" when every request was skipped, or the
// error text of the first failing request ("Erro ao cancelar item|documento N: " + message), with
// nothing changed. Raises EComandaBloqueada for a blocked tab (nothing changed) and
// std::invalid_argument when jaReq is not an array of objects with plain key names, or a key is
// given twice or is no whole number.
std::string CancelarComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq);

// Settles items or documents (with the sale document cod_vnd_nota) in order and checks each, all in
// one transaction. Replies and raises like CancelarComanda, with "Erro ao baixar item|documento N: "
// texts.
std::string BaixarComanda(TConexaoBanco& Conexao, const TJSONValor& jaReq);

}  // namespace vorn
