// The fiscal document tests that start from an order: the cart records read from the order JSON as
// order reception reads them, with the helpers of tests/fiscal/ApoioFiscalTest.h.
#pragma once

#include <nlohmann/json.hpp>

#include "cart/unCarrinho.h"
#include "fiscal/ApoioFiscalTest.h"

namespace vorn::teste {

inline Carrinho CarrinhoDe(const nlohmann::ordered_json& pedido) {
    Carrinho c;
    MontarCarrinho(pedido, c);
    return c;
}

}  // namespace vorn::teste
