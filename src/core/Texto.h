// Small text helpers: digits only, trimming, delimited pieces, counting, replacing, GUIDs, list
// lookups.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

std::string SomenteNumeros(std::string_view Texto);
// `Texto` without the blanks, tabs and line breaks at its ends (a view into `Texto`).
std::string_view Aparado(std::string_view Texto);
std::string SomenteAlfanumericos(std::string_view Texto);
std::string RetornaTextoEntre(std::string_view Inicio, std::string_view Fim, std::string_view Texto);
int ContarOcorrencias(std::string_view Trecho, std::string_view Texto);
std::string GerarGUID();
int IndiceTexto(std::string_view Texto, std::span<const std::string> Lista);
int IndiceTexto(std::string_view Texto, std::initializer_list<std::string_view> Lista);
// Whether `Lista` holds `Texto`, ignoring the case of ASCII letters.
bool ContemSemCaixa(std::span<const std::string> Lista, std::string_view Texto);
// `Texto` with every occurrence of `De` replaced by `Para`, searched from the start (an empty `De`
// replaces nothing).
std::string SubstituirTodos(std::string_view Texto, std::string_view De, std::string_view Para);

}  // namespace vorn
