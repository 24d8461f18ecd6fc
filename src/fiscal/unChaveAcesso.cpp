/*
 * Builds the 44-character access key of an NF-e / NFC-e and the values that go into it. These are
 * the IBGE state code taken from the two-letter abbreviation, the numeric code cNF scrambled from
 * the issuer's CNPJ and the note number, and the modulo-11 check digit. MontarChaveAcesso checks
 * the range of each part so every fixed-width field fits, formats the first 43 characters and
 * appends DigitoChaveAcesso of them. Any invalid input raises std::invalid_argument with a message
 * naming what failed.
 */
#include "fiscal/unChaveAcesso.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "core/Texto.h"
#include "core/unCriptoCifra.h"

namespace vorn {

namespace {

// Searched linearly with find_if, so the order of the 27 entries, one per state and the Federal
// District, does not affect the result.
constexpr std::array<std::pair<std::string_view, int>, 27> kCodigosUF{{
    {"RO", 11}, {"AC", 12}, {"AM", 13}, {"RR", 14}, {"PA", 15}, {"AP", 16}, {"TO", 17},
    {"MA", 21}, {"PI", 22}, {"CE", 23}, {"RN", 24}, {"PB", 25}, {"PE", 26}, {"AL", 27},
    {"SE", 28}, {"BA", 29}, {"MG", 31}, {"ES", 32}, {"RJ", 33}, {"SP", 35}, {"PR", 41},
    {"SC", 42}, {"RS", 43}, {"MS", 50}, {"MT", 51}, {"GO", 52}, {"DF", 53},
}};

int ValorCaractereChave(char c) {
    // Digits map to 0 to 9 and upper-case letters to their character code minus 48, so 'A' gives
    // 17; lower case and any other character throw.
    if (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'Z')) return c - '0';
    throw std::invalid_argument(fmt::format("Caractere inválido na chave de acesso: '{}'", c));
}

void ExigirFaixa(const char* parte, long long valor, long long minimo, long long maximo) {
    if (valor < minimo || valor > maximo) {
        throw std::invalid_argument(fmt::format("Chave de acesso: {} fora da faixa ({})", parte, valor));
    }
}

}  // namespace

int TextoParaInteiro(std::string_view Texto) {
    int valor = 0;
    const char* inicio = Texto.data();
    const char* fim = Texto.data() + Texto.size();
    // A leading '+' is skipped by hand because from_chars does not take it; "+" alone leaves
    // nothing to read and throws.
    if (!Texto.empty() && Texto.front() == '+') ++inicio;
    const auto [ptr, ec] = std::from_chars(inicio, fim, valor);
    // The check ptr != fim rejects trailing text, so "12a" and "12 " throw instead of giving 12.
    if (Texto.empty() || inicio == fim || ec != std::errc{} || ptr != fim) {
        throw std::invalid_argument(fmt::format("'{}' is not a valid integer value", Texto));
    }
    return valor;
}

int CodigoUFIBGE(std::string_view UF) {
    std::string sigla(UF);
    std::transform(sigla.begin(), sigla.end(), sigla.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto it = std::find_if(kCodigosUF.begin(), kCodigosUF.end(),
                                 [&](const auto& par) { return par.first == sigla; });
    if (it == kCodigosUF.end()) {
        throw std::invalid_argument(fmt::format("UF inválida: '{}'", UF));
    }
    return it->second;
}

int CodigoNumericoNFe(std::string_view EmitCNPJ, int NumeroNota) {
    const std::string numero = std::to_string(NumeroNota);
    // For note number 123 the key is "1239321".
    std::string chave = numero + "9";
    chave.append(numero.rbegin(), numero.rend());
    const std::string embaralhado = CifrarNumerico(SomenteNumeros(EmitCNPJ), chave);
    // Takes at most eight characters, and fewer when the scrambled text is shorter.
    return TextoParaInteiro(std::string_view(embaralhado).substr(0, 8));
}

int DigitoChaveAcesso(std::string_view Chave43) {
    if (Chave43.size() != 43) {
        throw std::invalid_argument(
            fmt::format("Chave de acesso com {} caracteres (esperados 43)", Chave43.size()));
    }
    int soma = 0;
    int peso = 2;
    for (auto it = Chave43.rbegin(); it != Chave43.rend(); ++it) {
        soma += ValorCaractereChave(*it) * peso;
        // Weights run 2, 3, ..., 9 and then restart at 2, counting from the rightmost character.
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    // A remainder of 0 or 1 gives 0; a remainder of 5 gives 6.
    return resto < 2 ? 0 : 11 - resto;
}

std::string MontarChaveAcesso(const ComposicaoChave& Partes) {
    // The checks bound the width of each field rather than its meaning: any cUF from 11 to 53
    // passes.
    ExigirFaixa("cUF", Partes.cUF, 11, 53);
    ExigirFaixa("ano", Partes.Ano, 2000, 2099);
    ExigirFaixa("mês", Partes.Mes, 1, 12);
    ExigirFaixa("modelo", Partes.Modelo, 1, 99);
    ExigirFaixa("série", Partes.Serie, 0, 999);
    ExigirFaixa("número", Partes.Numero, 1, 999999999);
    ExigirFaixa("tipo de emissão", Partes.TipoEmissao, 1, 9);
    ExigirFaixa("código numérico", Partes.CodigoNumerico, 0, 99999999);
    if (Partes.CNPJ.size() != 14) {
        throw std::invalid_argument(
            fmt::format("Chave de acesso: CNPJ '{}' não tem 14 caracteres", Partes.CNPJ));
    }
    // The widths are 2+2+2+14+2+3+9+1+8 = 43. Year 2024 is written "24", series 1 as "001" and
    // number 42 as "000000042".
    const std::string chave43 = fmt::format(
        "{:02}{:02}{:02}{}{:02}{:03}{:09}{}{:08}", Partes.cUF, Partes.Ano % 100, Partes.Mes, Partes.CNPJ,
        Partes.Modelo, Partes.Serie, Partes.Numero, Partes.TipoEmissao, Partes.CodigoNumerico);
    return chave43 + std::to_string(DigitoChaveAcesso(chave43));
}

}  // namespace vorn
