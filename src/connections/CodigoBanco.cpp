/*
 * Maps the `banco` code of a request to a database kind and name. The fixed one-letter codes are
 * tried first, then a CNPJ check that picks a store database, and anything else is taken as a
 * database name; the XML kind gets a half-year name from the given clock.
 */
#include "connections/CodigoBanco.h"

#include <fmt/format.h>

#include <cctype>
#include <ctime>

#include "core/Texto.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/Encoding.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------
// `banco` codes

bool CNPJValido(std::string_view Texto) {
    // Separators are dropped first, so a formatted CNPJ checks the same as its bare 14 characters;
    // upper-casing makes letters weigh the same in either case.
    const std::string codigo = sys::ToUpperAscii(SomenteAlfanumericos(Texto));
    if (codigo.size() != 14 || !std::isdigit(static_cast<unsigned char>(codigo[12])) ||
        !std::isdigit(static_cast<unsigned char>(codigo[13]))) {
        return false;
    }
    const auto digito = [&](int quantos) {
        int soma = 0;
        int peso = quantos - 7;  // 5 for the first digit, 6 for the second
        for (int i = 0; i < quantos; ++i) {
            // Each character weighs its code minus '0', so a digit is its own value and 'A' counts
            // 17; the weights run 5,4,3,2,9,...,2 for the first check digit.
            soma += (codigo[static_cast<std::size_t>(i)] - '0') * peso;
            peso = peso == 2 ? 9 : peso - 1;
        }
        const int resto = soma % 11;
        // Example: a sum of 102 leaves 3 and gives 8; a remainder of 0 or 1 gives 0.
        return resto < 2 ? 0 : 11 - resto;
    };
    return digito(12) == codigo[12] - '0' && digito(13) == codigo[13] - '0';
}

std::string NomeBancoXML(std::chrono::system_clock::time_point Agora) {
    const std::time_t instante = std::chrono::system_clock::to_time_t(Agora);
    std::tm local{};
    localtime_r(&instante, &local);
    // tm_mon counts from 0, so months 0 to 5 give "_01"; tm_year counts years since 1900.
    const int mesInicial = local.tm_mon < 6 ? 1 : 7;
    return fmt::format("BancoXML_{}_{:02}", local.tm_year + 1900, mesInicial);
}

namespace {

// A code the pool routes to the stores list: 14 letters and digits, its own 12th and 13th
// characters digits, and valid check digits (so that "BancoXML_2023_01" stays a database name).
bool CodigoEhCNPJ(const std::string& banco) {
    // The size check keeps banco[11] and banco[12] inside the string.
    if (SomenteAlfanumericos(banco).size() != 14 || banco.size() < 13) {
        return false;
    }
    const auto digito = [](char c) { return c >= '0' && c <= '9'; };
    return digito(banco[11]) && digito(banco[12]) && CNPJValido(banco);
}

}  // namespace

TDestinoBanco ResolverCodigoBanco(const std::string& Banco, std::chrono::system_clock::time_point Agora) {
    if (Banco == "M" || Banco == "0") {
        return {TTipoBanco::Matriz, {}};
    }
    if (Banco == "T") {
        return {TTipoBanco::Terminal, {}};
    }
    if (Banco == "C") {
        return {TTipoBanco::Caixa, {}};
    }
    if (Banco == "X") {
        return {TTipoBanco::XML, NomeBancoXML(Agora)};
    }
    if (CodigoEhCNPJ(Banco)) {
        return {TTipoBanco::CNPJ, Banco};
    }
    return {TTipoBanco::Nome, Banco};
}

}  // namespace vorn
