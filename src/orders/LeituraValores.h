#pragma once

// Reading the values the order modules work with: a pair of an order's JSON object, and a
// database cell as an integer or a real number field is read.

#include <string>
#include <string_view>

#include "core/unJSONUtils.h"
#include "platform/db/Value.h"

namespace vorn {

// The value of `Chave` in `Objeto`, or nullptr when `Objeto` is not an object or lacks the pair.
const TJSONValor* Campo(const TJSONValor& Objeto, const char* Chave);
// The value of `Chave` in `Objeto` as text (JSONValorTexto); empty when absent.
std::string TextoDe(const TJSONValor& Objeto, const char* Chave);

// Whether `Objeto` has a pair named `Nome` (ignoring case).
bool TemPar(const TJSONValor& Objeto, std::string_view Nome);
// Removes every pair named `Nome` (ignoring case) from `Objeto`.
void RemoverPares(TJSONValor& Objeto, std::string_view Nome);

// A cell as an integer: null is 0, whole numbers as they are, other numbers rounded, text only
// when it is a whole number in the int range. Throws std::runtime_error
// "'<value>' is not a valid integer value" otherwise.
int InteiroDe(const db::Value& Valor);

// A cell as a real number: null is 0. Throws std::runtime_error
// "'<value>' is not a valid floating point value" for a text that is no number.
double RealDe(const db::Value& Valor);

}  // namespace vorn
