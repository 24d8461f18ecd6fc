// Small helpers of the fiscal document tests: amounts, XML look-ups and the text of an expected
// failure (carts from order JSON: tests/cart/ApoioDocumentosTest.h).
#pragma once

#include <exception>
#include <functional>
#include <pugixml.hpp>
#include <string>

#include "core/unFMatematica.h"

namespace vorn::teste {

inline Moeda M(double valor) {
    return Moeda::DeDouble(valor);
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
