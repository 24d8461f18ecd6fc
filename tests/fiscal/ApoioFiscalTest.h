// Small helpers of the fiscal document tests: amounts, carts from order JSON, XML look-ups and the
// text of an expected failure.
#pragma once

#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>

#include "orders/unCarrinho.h"
#include "orders/unFMatematica.h"

namespace vorn::teste {

inline Moeda M(double valor) {
    return Moeda::DeDouble(valor);
}

inline Carrinho CarrinhoDe(const nlohmann::ordered_json& pedido) {
    Carrinho c;
    MontarCarrinho(pedido, c);
    return c;
}

// The text of the node an XPath names; "<mal formado>" or "<ausente>" otherwise.
inline std::string TextoXPath(const std::string& xml, const char* xpath) {
    pugi::xml_document doc;
    if (!doc.load_string(xml.c_str())) return "<mal formado>";
    const auto no = doc.select_node(xpath);
    return no ? no.node().text().get() : "<ausente>";
}

// The message of what `f` raises; "sem erro" when it raises nothing.
inline std::string MensagemDe(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "sem erro";
}

}  // namespace vorn::teste
