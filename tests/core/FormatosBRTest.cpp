/*
 * Tests Brazilian formatting and parsing: dates as dd/mm/yyyy, numbers with '.' grouping and ','
 * decimals, a comma-decimal number reader, and a stricter money reader that returns whole cents or
 * nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "core/FormatosBR.h"

namespace vorn {
namespace {

TEST(FormatosBR, DatesAndNumbers) {
    const TDateTime v = CodificarData(2024, 1, 5) + CodificarHora(7, 8, 9);
    EXPECT_EQ(FormatarDataBR(v), "05/01/2024");
    EXPECT_EQ(FormatarHoraBR(v), "07:08:09");
    EXPECT_EQ(FormatarDataHoraBR(v), "05/01/2024 07:08:09");
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 124 and 11 mean December 2024.
    t.tm_year = 124;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    EXPECT_EQ(FormatarDataHoraBR(t), "31/12/2024 23:00:00");
    struct CasoNumero {
        double valor;
        int casas;
        const char* esperado;
    };
    // 999.999 rounds up and carries into a new thousands group; -0.001 rounds to zero and prints
    // no minus sign.
    const CasoNumero numeros[] = {
        {1234.5, 2, "1.234,50"},  {0, 2, "0,00"}, {-1234567.891, 2, "-1.234.567,89"},
        {999.999, 2, "1.000,00"}, {12, 0, "12"},  {-0.001, 2, "0,00"},
    };
    for (const auto& c : numeros) EXPECT_EQ(FormatarNumeroBR(c.valor, c.casas), c.esperado) << c.valor;
    // Passing false as the third argument turns off thousands grouping.
    EXPECT_EQ(FormatarNumeroBR(1234.5, 1, false), "1234,5");
}

TEST(FormatosBR, Parsing) {
    struct CasoNumero {
        const char* texto;
        std::optional<double> esperado;
    };
    // Only ',' is a decimal mark here, so any '.' is refused; a leading comma, surrounding spaces
    // and an exponent are accepted.
    const CasoNumero numeros[] = {
        {"12,5", 12.5},
        {"-3", -3.0},
        {" 7 ", 7.0},
        {"1,5E3", 1500.0},
        {",5", 0.5},
        {"12.5", std::nullopt},
        {"1.234,56", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1e", std::nullopt},
        {"1,2,3", std::nullopt},
    };
    for (const auto& c : numeros) EXPECT_EQ(LerNumeroBR(c.texto), c.esperado) << c.texto;
}

// Money as people write it here, in whole cents; anything that could be read two ways is refused.
TEST(FormatosBR, ValorMonetario) {
    struct Caso {
        const char* texto;
        std::optional<std::int64_t> centavos;
    };
    // A point followed by exactly three digits groups thousands and is otherwise a decimal point,
    // so "12.5" is 1250 cents; a comma needs digits before it and one or two after it.
    const Caso casos[] = {
        {"5.000,00", 500000},
        {"5000,00", 500000},
        {"5000.00", 500000},
        {"5000", 500000},
        {"5.000", 500000},  // a point before three digits groups thousands
        {"R$ 5.000,00", 500000},
        {"R$5.000,00", 500000},
        {"  10.000,5 ", 1000050},
        {"0,01", 1},
        {"0", 0},
        {"1.234.567,89", 123456789},
        {"12.5", 1250},
        {"999999999999999", 99999999999999900},
        {"", std::nullopt},
        {"R$", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"abc", std::nullopt},
        {"5,000", std::nullopt},  // three decimals: no money
        {"1,005", std::nullopt},
        {"5000,", std::nullopt},
        {",50", std::nullopt},
        {"1.00.000", std::nullopt},  // misplaced group
        {"1000.000,00", std::nullopt},
        {"1.000.00", std::nullopt},
        {"5,000.00", std::nullopt},
        {"1,2,3", std::nullopt},
        {"1 000,00", std::nullopt},
        {"1e3", std::nullopt},
        {"1000000000000000", std::nullopt},  // 16 digits
    };
    // Fifteen integer digits are the limit: 15 nines give 99999999999999900 cents, within int64,
    // while a sixteenth digit or any sign is refused.
    for (const auto& c : casos) EXPECT_EQ(LerCentavosBR(c.texto), c.centavos) << c.texto;
}

}  // namespace
}  // namespace vorn
