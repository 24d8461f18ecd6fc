// Cloud menu orders: guests order from the store's menu on the maker's cloud menu API; the worker
// thread's cycle fetches the new orders, writes each one as a tab on the terminal database (the tab
// writer trabalho::InserirComanda, with its locks and guards), asks for its kitchen tickets (the
// IMP_CONTROLE queue) and tells the API that the order was taken, so the API stops offering it.
//
// The API's address and service account are the settings of the cloud menu API
// (TConfigServicosWeb: CardapioURL, CardapioEmail, CardapioSenha; the calls go to CardapioURL +
// "v1/..."); the bearer token of its login is kept in Cardapio.Token between cycles and renewed
// only after it was cleared. The order list and the acknowledgement are plain HTTP calls whose
// status is checked: an answer of status 300 or more (an expired token's 401/403 among them) fails
// the cycle, and so does an order list that is not a JSON array.
//
// Errors: every failure of a cycle is logged once at level 0 ("Erro ao buscar pedidos do cardápio
// web: " + message), clears the token and leaves the orders after the failing one for a later cycle;
// nothing leaves BuscarPedidosCardapioWeb. An order whose tab or kitchen request could not be
// written is not acknowledged: the API offers it again and the next cycle retries it (its items are
// written once, keyed by their cloud item id inside the tab's open document). Never logs the token
// or the service password.
//
// Threading: the cycle runs on the worker thread only; the token is read and written by it alone
// (through the settings snapshot). The functions keep no state of their own.
#pragma once

#include <string>

#include "cloud/unPadraoRest.h"
#include "connections/unPadraoConexao.h"
#include "core/unJSONUtils.h"

namespace vorn {

inline constexpr const char* kErroBuscarPedidosCardapioWeb = "Erro ao buscar pedidos do cardápio web: ";
inline constexpr const char* kErroObterTokenCardapioWeb = "Erro ao obter token: ";
inline constexpr const char* kErroInserirComandasCardapioWeb = "Erro ao inserir comandas do cardápio web: ";
inline constexpr const char* kErroBaixarComandaCardapioWeb = "Erro ao baixar comanda do cardápio web: ";
inline constexpr const char* kTokenCardapioInvalido = "Token inválido.";

// The base address of the cloud menu API's calls: CardapioURL (with a final "/") + "v1/".
std::string BaseCardapioWeb();

// One cycle (does nothing unless Cardapio.Ativo): logs in when there is no token, fetches the new
// orders, and for each order with a tab number above 0 writes its tab on `Conexao` (the terminal
// database), asks for its kitchen tickets (print list 1, the processor's printer) and acknowledges
// it. Never raises.
void BuscarPedidosCardapioWeb(TConexaoBanco& Conexao, TRestPadrao& Rest);

// Logs in with the service account and the store's CNPJ (Config.CNPJ) and stores the answer's
// "token" in Cardapio.Token (cleared first; empty when the answer had none). True, or raises
// kErroObterTokenCardapioWeb + message.
bool ObterTokenCardapioWeb(TRestPadrao& Rest);

// The tab payload (ComandaJSON) of a cloud order and its items: one document of the order's tab,
// table, guest and observation, marked as a cloud menu order, and one item per element of `Itens`
// (an item's observation is preceded by "Mesa <n> - " when the order has a table). Dates are
// written as "yyyy-mm-dd 00:00:00"; quantities and amounts (a decimal comma or point accepted) with
// a decimal point.
TJSONValor ComandaCardapioWeb(const TJSONValor& Pedido, const TJSONValor& Itens);

// Writes the order's tab with the tab writer (trabalho::InserirComanda) on `Conexao`: true when it
// was written; false when the tab writer failed (a blocked tab, a database error), logged as its row
// logs it (kErroGravarComandas + message). Raises kErroInserirComandasCardapioWeb + message when the
// payload cannot be made, or the tab writer refuses its shape.
bool InserirComandaCardapioWeb(TConexaoBanco& Conexao, const TJSONValor& Pedido, const TJSONValor& Itens);

// Tells the API that order `Id` was taken: the API's answer as the JSON text of an array (also
// logged at level 1). Raises kErroBaixarComandaCardapioWeb + message when the call fails or is
// answered with a status of 300 or more.
std::string BaixarComandaCardapioWeb(TRestPadrao& Rest, const std::string& Id);

}  // namespace vorn
