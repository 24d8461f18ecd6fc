// The `banco` code of a request: which database it names.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vorn {

enum class TTipoBanco { Matriz, Terminal, Caixa, XML, CNPJ, Nome };

struct TDestinoBanco {
    TTipoBanco Tipo = TTipoBanco::Nome;
    std::string Banco;  // XML: the half-year database name; Nome: the database name; CNPJ: the code
};

// "M"/"0" central, "T" terminal, "C" cash register, "X" the fiscal XML database of the half-year of
// `Agora`, a CNPJ (14 letters and digits, 12th and 13th characters of the code digits, valid check
// digits) that store's database, anything else the database of that name. Exact, case-sensitive.
TDestinoBanco ResolverCodigoBanco(const std::string& Banco, std::chrono::system_clock::time_point Agora);

// True when the 14 letters and digits of `Texto` form a CNPJ with valid check digits (digits or
// upper-case letters in the first 12 places, two digits at the end).
bool CNPJValido(std::string_view Texto);

// "BancoXML_" + year + "_01" (January to June) or "_07" (July to December), in local time.
std::string NomeBancoXML(std::chrono::system_clock::time_point Agora);

}  // namespace vorn
