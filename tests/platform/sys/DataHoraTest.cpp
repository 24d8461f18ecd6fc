/*
 * Checks the date-time helpers, which build a TDateTime as a duration counted from the zero date
 * SemDataHora, 1899-12-30. CodificarData and CodificarHora throw invalid_argument on fields out of
 * range, while CodificarDataHora returns an empty optional instead. DecodificarDataHora splits a
 * value back into the seven fields of TPartesDataHora, and the round trips hold for dates before
 * the zero date too. LerDataHora reads text by a list of forms, where the first form that matches
 * decides. TOpcoesLeituraDataHora sets the day used by forms without a date and the first year of
 * the two-digit window.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/sys/DataHora.h"

namespace vorn {
namespace {

using namespace std::chrono;

// Fields are listed in a fixed order, so a mismatch prints every field side by side.
std::vector<int> Campos(const TPartesDataHora& p) {
    return {p.Ano, p.Mes, p.Dia, p.Hora, p.Minuto, p.Segundo, p.Milissegundo};
}

TEST(DataHora, EncodingCountsDaysFromTheZeroDate) {
    EXPECT_EQ(CodificarData(1899, 12, 30), SemDataHora);
    // From 1899-12-30, Dec 31 is one day and Jan 1 is two.
    EXPECT_EQ(CodificarData(1900, 1, 1), SemDataHora + days{2});
    EXPECT_EQ(CodificarData(2024, 3, 15), SemDataHora + days{45366});
    EXPECT_EQ(CodificarHora(12, 0, 0), hours{12});
    // 2023 is not a leap year, so February 29 is rejected. Hours run from 0 to 23.
    EXPECT_THROW(CodificarData(2023, 2, 29), std::invalid_argument);
    EXPECT_THROW(CodificarHora(24, 0, 0), std::invalid_argument);
    // The last millisecond of a leap day must decode with no field rounded.
    const auto p = DecodificarDataHora(CodificarData(2024, 2, 29) + CodificarHora(23, 59, 59, 999));
    EXPECT_EQ(Campos(p), std::vector<int>({2024, 2, 29, 23, 59, 59, 999}));
    const TDateTime v = CodificarData(2024, 7, 1) + CodificarHora(8, 30, 15);
    EXPECT_EQ(DataHoraDe(InstanteDe(v)), v);
}

TEST(DataHora, CivilFieldsBothWays) {
    const TPartesDataHora casos[] = {
        {2024, 2, 29, 23, 59, 59, 0},  {1899, 12, 30, 0, 0, 0, 0},
        {2025, 1, 1, 0, 0, 1, 0},      {1850, 6, 15, 12, 0, 0, 0},  // before the zero date
        {2024, 3, 5, 10, 20, 30, 999},
    };
    for (const auto& c : casos) {
        // ASSERT ends the test before an empty optional could be dereferenced.
        const auto valor = CodificarDataHora(c);
        ASSERT_TRUE(valor) << c.Ano << "-" << c.Mes << "-" << c.Dia;
        EXPECT_EQ(Campos(DecodificarDataHora(*valor)), Campos(c)) << c.Ano << "-" << c.Mes << "-" << c.Dia;
    }
    EXPECT_EQ(CodificarDataHora({1899, 12, 30, 0, 0, 0, 0}), SemDataHora);
    EXPECT_EQ(CodificarDataHora({1850, 6, 15, 12, 0, 0, 0}), CodificarData(1850, 6, 15) + hours{12});
    // Before the zero date the value is negative, yet the time of day is still dropped toward the
    // earlier midnight. Truncating toward zero would give June 16 instead of June 15.
    EXPECT_EQ(SomenteDia(CodificarData(1850, 6, 15) + hours{12}), CodificarData(1850, 6, 15));
}

TEST(DataHora, InvalidFieldsGiveNoValue) {
    // Years run from 1 to 9999, and milliseconds from 0 to 999.
    const TPartesDataHora invalidas[] = {{2023, 2, 29, 0, 0, 0, 0},   {2024, 13, 1, 0, 0, 0, 0},
                                         {2024, 1, 1, 24, 0, 0, 0},   {2024, 1, 1, 0, 60, 0, 0},
                                         {2024, 1, 1, 0, 0, 0, 1000}, {0, 1, 1, 0, 0, 0, 0},
                                         {10000, 1, 1, 0, 0, 0, 0}};
    for (const auto& d : invalidas) {
        EXPECT_FALSE(CodificarDataHora(d)) << d.Ano << "-" << d.Mes << "-" << d.Dia << " " << d.Hora << ":"
                                           << d.Minuto << " ." << d.Milissegundo;
    }
}

// ---------------------------------------------------------------------------------------------
// LerDataHora: one form per case, every field of the forms and the texts that are no date.

TDateTime Em(int ano, int mes, int dia, int hora = 0, int minuto = 0, int segundo = 0, int ms = 0) {
    // Omitted time fields are zero, so Em(2024, 3, 15) is midnight of that day.
    return CodificarData(ano, mes, dia) + CodificarHora(hora, minuto, segundo, ms);
}

// An empty esperado means the text must be refused.
struct CasoLeitura {
    std::string_view forma;
    const char* texto;
    std::optional<TDateTime> esperado;
};

TEST(LerDataHora, EachFieldOfAForm) {
    const CasoLeitura casos[] = {
        {"yyyy-MM-dd", "2024-03-15", Em(2024, 3, 15)},
        {"dd/MM/yyyy", "15/03/2024", Em(2024, 3, 15)},
        {"ddMMyy", "150324", Em(2024, 3, 15)},
        {"d/M/yyyy", "5/3/2024", Em(2024, 3, 5)},
        {"d/M/yyyy", "05/03/2024", Em(2024, 3, 5)},
        // two-digit years in the hundred years from 1950
        {"dd/MM/yy", "01/01/49", Em(2049, 1, 1)},
        {"dd/MM/yy", "01/01/50", Em(1950, 1, 1)},
        {"dd/MM/yy", "31/12/99", Em(1999, 12, 31)},
        // y: one to four digits, one or two of them in the same hundred years
        {"d/M/y", "1/1/5", Em(2005, 1, 1)},
        {"d/M/y", "1/1/75", Em(1975, 1, 1)},
        {"d/M/y", "1/1/123", Em(123, 1, 1)},
        {"d/M/y", "1/1/0024", Em(24, 1, 1)},
        {"d/M/y", "1/1/2024", Em(2024, 1, 1)},
        {"yyyy-MM-dd HH:mm", "2024-03-15 10:20", Em(2024, 3, 15, 10, 20)},
        {"yyyy-MM-ddTHH:mm:ss", "2024-03-15T10:20:30", Em(2024, 3, 15, 10, 20, 30)},
        {"dd/MM/yyyy H:mm", "15/03/2024 9:05", Em(2024, 3, 15, 9, 5)},
        {"dd/MM/yyyy H:mm", "15/03/2024 19:05", Em(2024, 3, 15, 19, 5)},
        // z: the milliseconds as a fraction; F: a fraction read and dropped
        {"HH:mm:ss.z", "10:20:30.5", Em(1899, 12, 30, 10, 20, 30, 500)},
        {"HH:mm:ss.z", "10:20:30.25", Em(1899, 12, 30, 10, 20, 30, 250)},
        {"HH:mm:ss,z", "10:20:30,123", Em(1899, 12, 30, 10, 20, 30, 123)},
        {"HH:mm:ss.z", "10:20:30.1234", std::nullopt},
        {"HH:mm:ss.F", "10:20:30.9999999", Em(1899, 12, 30, 10, 20, 30)},
        {"HH:mm:ss.F", "10:20:30.", std::nullopt},
        // a form without a date reads the time on SemDataHora's day
        {"H:mm", "7:30", SemDataHora + CodificarHora(7, 30, 0)},
        {"yyyy-MM-dd", "2024-02-29", Em(2024, 2, 29)},
    };
    for (const auto& c : casos) {
        // Each case gets a one-form list, so every form is tested alone.
        const std::string_view formas[] = {c.forma};
        EXPECT_EQ(LerDataHora(c.texto, formas), c.esperado) << c.forma << " <- '" << c.texto << "'";
    }
}

TEST(LerDataHora, TextsThatAreNoDateOrDoNotMatchTheForm) {
    const CasoLeitura casos[] = {
        {"dd/MM/yyyy", "29/02/2023", std::nullopt},              // not a leap year
        {"dd/MM/yyyy", "31/04/2024", std::nullopt},              // April has 30 days
        {"dd/MM/yyyy", "00/01/2024", std::nullopt},              // no day 0
        {"dd/MM/yyyy", "01/13/2024", std::nullopt},              // no 13th month
        {"yyyy-MM-dd", "0000-01-01", std::nullopt},              // no year 0
        {"yyyy-MM-dd HH:mm", "2024-03-15 24:00", std::nullopt},  // no hour 24
        {"yyyy-MM-dd HH:mm", "2024-03-15 10:60", std::nullopt},  // no minute 60
        {"HH:mm:ss", "10:20:60", std::nullopt},                  // no second 60
        {"dd/MM/yyyy", "15/03/2024x", std::nullopt},             // trailing junk
        {"dd/MM/yyyy", "15/03/2024 ", std::nullopt},             // a trailing blank: nothing is trimmed
        {"dd/MM/yyyy", " 15/03/2024", std::nullopt},
        {"dd/MM/yyyy", "15/03/20245", std::nullopt},             // trailing digits
        {"dd/MM/yyyy", "", std::nullopt},                        // empty
        {"dd/MM/yyyy", "15/3/2024", std::nullopt},               // one digit where the form has two
        {"dd/MM/yyyy", "15-03-2024", std::nullopt},              // other separators
        {"d/M/yyyy", "123/1/2024", std::nullopt},                // three digits for a day
        {"d/M/y", "1/1/12345", std::nullopt},                    // five digits for a year
        {"d/M/y", "1//2024", std::nullopt},                      // a field without digits
        {"yyyy-MM-ddTHH:mm", "2024-03-15 10:20", std::nullopt},  // the form's separator only
        {"yyyy-MM-dd", "2024-03-1a", std::nullopt},
        {"yyyy-MM-dd", "２０２４-03-15", std::nullopt},  // ASCII digits only
    };
    for (const auto& c : casos) {
        const std::string_view formas[] = {c.forma};
        EXPECT_EQ(LerDataHora(c.texto, formas), c.esperado) << c.forma << " <- '" << c.texto << "'";
    }
}

// The order of forms matters only when several could match. Here each text fits at most one form.
TEST(LerDataHora, TheFirstFormThatMatchesDecidesWithTheCallersOptions) {
    constexpr std::string_view formas[] = {"dd/MM/yyyy", "dd/MM/yyyy HH:mm", "HH:mm"};
    // Time-only texts land on 1900-01-01 instead of SemDataHora's day.
    const TOpcoesLeituraDataHora em1900{.DiaSemData = local_days{year{1900} / 1 / 1}};
    struct Caso {
        const char* texto;
        std::optional<TDateTime> esperado;
    };
    // "15/03/2024 10" fits no form in full, so no prefix match is taken.
    const Caso casos[] = {
        {"15/03/2024", Em(2024, 3, 15)},   {"15/03/2024 10:20", Em(2024, 3, 15, 10, 20)},
        {"10:20", Em(1900, 1, 1, 10, 20)}, {"31/04/2024", std::nullopt},
        {"15/03/2024 10", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(LerDataHora(c.texto, formas, em1900), c.esperado) << c.texto;

    constexpr std::string_view curta[] = {"dd/MM/yy"};
    // With the window starting at 1975, the years run 1975 to 2074: "74" is read as 2074 and "75"
    // as 1975.
    EXPECT_EQ(LerDataHora("01/01/74", curta, {.PrimeiroAnoDoisDigitos = 1975}), Em(2074, 1, 1));
    EXPECT_EQ(LerDataHora("01/01/75", curta, {.PrimeiroAnoDoisDigitos = 1975}), Em(1975, 1, 1));
    // An empty list of forms matches nothing.
    EXPECT_EQ(LerDataHora("15/03/2024", {}), std::nullopt);  // no form, no date
}

}  // namespace
}  // namespace vorn
