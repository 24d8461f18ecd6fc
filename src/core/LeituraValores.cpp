/*
 * Helpers over the JSON objects of orders: lookup by exact key, the text of a key, and presence or
 * removal of pairs ignoring case.
 */
#include "core/LeituraValores.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace vorn {

const TJSONValor* Campo(const TJSONValor& Objeto, const char* Chave) {
    if (!Objeto.is_object()) return nullptr;
    const auto it = Objeto.find(Chave);
    return it == Objeto.end() ? nullptr : &*it;
}

std::string TextoDe(const TJSONValor& Objeto, const char* Chave) {
    return JSONValorTexto(Campo(Objeto, Chave));
}

bool TemPar(const TJSONValor& Objeto, std::string_view Nome) {
    return JSONGetValorCI(Objeto, Nome) != nullptr;
}

void RemoverPares(TJSONValor& Objeto, std::string_view Nome) {
    // Repeats until nothing more is removed, so pairs that differ only in case are all removed.
    while (JSONRemoverParCI(Objeto, Nome)) {
    }
}

}  // namespace vorn
