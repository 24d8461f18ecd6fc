#pragma once

// Checks for the SQL pieces the client apps send with a read (a condition, a column list). The
// apps rely on writing these pieces themselves, so they are kept, but only a small expression
// language gets through: column references (a, a.b, [a b]), literals ('text' with '' for a
// quote, numbers, NULL), comparison and arithmetic operators (= <> != < > <= >= + - * / %),
// AND / OR / NOT, IN (...), LIKE [ESCAPE], BETWEEN ... AND ..., IS [NOT] NULL and parentheses.
// Anything else is refused: ';', comments, sub-selects, function calls, parameters, variables and
// every statement keyword.

#include <string_view>

namespace vorn::db {

// True when `filtro` is a condition of the language above, or blank (no condition at all).
bool FiltroSeguro(std::string_view filtro);

// True when `campos` is a comma-separated list of column references, each with an optional
// "AS alias"; "*" and "t.*" count as references. An empty list is refused.
bool ListaColunasSegura(std::string_view campos);

}  // namespace vorn::db
