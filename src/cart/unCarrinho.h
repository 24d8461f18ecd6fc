// A cart order read from its JSON into the plain records the fiscal documents work with
// (fiscal/PedidoCarrinho.h), and, for the callers of the cart, the apportioning and totals
// over those records (fiscal/RateioTotais.h).
//
// Functions over their arguments, safe from any thread; failures are exceptions with the messages
// given below.
#pragma once

#include <nlohmann/json.hpp>

#include "fiscal/PedidoCarrinho.h"
#include "fiscal/RateioTotais.h"

namespace vorn {

// Reads `JsonPed` into `carrinho`, replacing whatever it held: each part the order has is taken
// in the order pedido, cliente, endereco_entrega, itens, forma_pag, info_cartao, json_config, and
// every value the documents use is read once. Returns true; throws
// std::runtime_error("Erro ao montar carrinho: " + reason) when the order is not an object or a
// present part has the wrong JSON type (null included). Whether "pedido" and "itens" are present
// is the caller's test (TemPedido, TemItens).
bool MontarCarrinho(const nlohmann::ordered_json& JsonPed, Carrinho& carrinho);

}  // namespace vorn
