#pragma once

// Reading the values the order modules work with: a pair of an order's JSON object, and (see
// core/LeituraCelulas.h) a database cell as an integer or a real number field is read.

#include <string>
#include <string_view>

#include "core/LeituraCelulas.h"
#include "core/unJSONUtils.h"

namespace vorn {

// The value of `Chave` in `Objeto`, or nullptr when `Objeto` is not an object or lacks the pair.
const TJSONValor* Campo(const TJSONValor& Objeto, const char* Chave);
// The value of `Chave` in `Objeto` as text (JSONValorTexto); empty when absent.
std::string TextoDe(const TJSONValor& Objeto, const char* Chave);

// Whether `Objeto` has a pair named `Nome` (ignoring case).
bool TemPar(const TJSONValor& Objeto, std::string_view Nome);
// Removes every pair named `Nome` (ignoring case) from `Objeto`.
void RemoverPares(TJSONValor& Objeto, std::string_view Nome);

}  // namespace vorn
