/*
 * Pins the day-count encoding: the integer part counts days from 1899-12-30, the fraction is the
 * time of day, and invalid fields throw std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/DataHora.h"

namespace vorn {
namespace {

TEST(DataHora, EncodingMatchesTheDayCount) {
    EXPECT_EQ(CodificarData(1899, 12, 30), 0.0);
    // Two days after the epoch, because 31 December 1899 lies between.
    EXPECT_EQ(CodificarData(1900, 1, 1), 2.0);
    EXPECT_EQ(CodificarData(2024, 3, 15), 45366.0);
    EXPECT_DOUBLE_EQ(CodificarHora(12, 0, 0), 0.5);
    EXPECT_THROW(CodificarData(2023, 2, 29), std::invalid_argument);
    EXPECT_THROW(CodificarHora(24, 0, 0), std::invalid_argument);
    const auto p = DecodificarDataHora(CodificarData(2024, 2, 29) + CodificarHora(23, 59, 59, 999));
    EXPECT_EQ(std::vector<int>({p.Ano, p.Mes, p.Dia, p.Hora, p.Minuto, p.Segundo, p.Milissegundo}),
              std::vector<int>({2024, 2, 29, 23, 59, 59, 999}));
    const TDateTime v = CodificarData(2024, 7, 1) + CodificarHora(8, 30, 15);
    // InstanteDe followed by DataHoraDe must give back the value within double tolerance.
    EXPECT_DOUBLE_EQ(DataHoraDe(InstanteDe(v)), v);
}

}  // namespace
}  // namespace vorn
