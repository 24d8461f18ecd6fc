// The marketplace tables, an operation group of the cart context: the orders that the delivery
// marketplaces send (MARKETPLACE_PEDIDOS with their items and payments), the mapping of
// marketplace products and one configuration row per marketplace, read with a column list and a
// condition of the app and written as insert-or-update rows; and the items cancelled on a mobile
// device (vnd_item_cancel_mobile), inserted. The apps decide what to store; these only move rows.
//
// Reads: `select` (empty: every column) must pass db::ListaColunasSegura and `filtro` (blank: no
// condition) db::FiltroSeguro; the order read joins the linked tab (`join` "CMD_NOTA") or sale
// ("VND_NOTA"), in any case, or nothing (empty `join`); any other join is refused. Rows come with
// null columns left out; a database that cannot be opened gives the empty array; a refusal or a
// failure is raised, and the read's row logs it at level 0 and answers
// [{"Erro": "Erro ao consultar tabela <T>: " + reason}].
//
// Writes: every row of `jaReq` in one transaction, the identity pair (`id`, `autonum` for the
// cancelled items) ignored; none (the row answers "777"), "" without a database, or a failure
// raised, which the row answers (and logs) as "Erro ao gravar <T>: " + message.
#pragma once

#include <string>

#include "cart/unDMCarrinhoPedidos_Server.h"
#include "core/unFronteira.h"
#include "core/unJSONUtils.h"

namespace vorn {

// The error prefixes of the reads and the writes.
inline constexpr const char* kErroConsultarMarketplacePedidos =
    "Erro ao consultar tabela MARKETPLACE_PEDIDOS: ";
inline constexpr const char* kErroConsultarMarketplacePedidosItens =
    "Erro ao consultar tabela MARKETPLACE_PEDIDOS_ITEM: ";
inline constexpr const char* kErroConsultarMarketplacePedidosPgto =
    "Erro ao consultar tabela MARKETPLACE_PEDIDOS_PGTO: ";
inline constexpr const char* kErroConsultarMarketplaceProdutos =
    "Erro ao consultar tabela MARKETPLACE_PRODUTOS: ";
inline constexpr const char* kErroConsultarMarketplaceConfig =
    "Erro ao consultar tabela MARKETPLACE_CONFIG: ";
inline constexpr const char* kErroGravarMarketplacePedidos = "Erro ao gravar MARKETPLACE_PEDIDOS: ";
inline constexpr const char* kErroGravarMarketplacePedidosItens = "Erro ao gravar MARKETPLACE_PEDIDOS_ITEM: ";
inline constexpr const char* kErroGravarMarketplacePedidosPgto = "Erro ao gravar MARKETPLACE_PEDIDOS_PGTO: ";
inline constexpr const char* kErroGravarMarketplaceProdutos = "Erro ao gravar MARKETPLACE_PRODUTOS: ";
inline constexpr const char* kErroGravarMarketplaceConfig = "Erro ao gravar MARKETPLACE_CONFIG: ";
inline constexpr const char* kErroGravarVndItemCancel = "Erro ao gravar vnd_item_cancel_mobile: ";

namespace trabalho {

TJSONValor GetMarketplacePedidos(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                 const std::string& select, const std::string& filtro,
                                 const std::string& join);
TJSONValor GetMarketplacePedidosItens(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                      const std::string& select, const std::string& filtro);
TJSONValor GetMarketplacePedidosPgto(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                     const std::string& select, const std::string& filtro);
TJSONValor GetMarketplaceProdutos(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                  const std::string& select, const std::string& filtro);
TJSONValor GetMarketplaceConfig(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                const std::string& select, const std::string& filtro);

// Insert-or-update keyed by: api, order_id (orders); api, order_id, item_id, item_id_principal
// (items); api, order_id, pgto_id (payments); api, id_produto (products); api (configuration).
TRespostaPropria PostMarketplacePedidos(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                        const TJSONValor& jaReq);
TRespostaPropria PostMarketplacePedidosItens(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                             const TJSONValor& jaReq);
TRespostaPropria PostMarketplacePedidosPgto(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                            const TJSONValor& jaReq);
TRespostaPropria PostMarketplaceProdutos(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                         const TJSONValor& jaReq);
TRespostaPropria PostMarketplaceConfig(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                       const TJSONValor& jaReq);
// Plain inserts: the same item posted twice is stored twice.
TRespostaPropria PostVndItemCancel(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                   const TJSONValor& jaReq);

}  // namespace trabalho

}  // namespace vorn
