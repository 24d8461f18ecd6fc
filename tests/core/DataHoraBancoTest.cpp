/*
 * Checks conversion between db::DateTime fields and the TDateTime day count in both directions,
 * including dates before 1899, and checks that fields naming no real moment give 0.0 instead of
 * throwing.
 */
#include <gtest/gtest.h>

#include "core/DataHoraBanco.h"

namespace vorn {
namespace {

TEST(DataHoraBanco, CivilFieldsBothWays) {
    struct Caso {
        db::DateTime civil;
        TDateTime valor;
    };
    // 1899-12-30 00:00:00 is day count zero, the epoch of the encoding.
    const Caso casos[] = {
        {{2024, 2, 29, 23, 59, 59}, CodificarData(2024, 2, 29) + CodificarHora(23, 59, 59)},
        {{1899, 12, 30, 0, 0, 0}, 0.0},
        {{2025, 1, 1, 0, 0, 1}, CodificarData(2025, 1, 1) + CodificarHora(0, 0, 1)},
        {{1850, 6, 15, 12, 0, 0}, CodificarData(1850, 6, 15) + CodificarHora(12, 0, 0)},  // before 1899
    };
    for (const auto& c : casos) {
        EXPECT_EQ(DataHoraDeCivil(c.civil), c.valor) << c.civil.text();
        EXPECT_EQ(CivilDeDataHora(c.valor), c.civil) << c.civil.text();
    }
}

TEST(DataHoraBanco, MillisecondsDroppedAndInvalidFieldsGiveNoDate) {
    // The 999 ms are truncated, not rounded, so the seconds stay 30.
    EXPECT_EQ(CivilDeDataHora(CodificarData(2024, 3, 5) + CodificarHora(10, 20, 30, 999)),
              (db::DateTime{2024, 3, 5, 10, 20, 30}));
    const db::DateTime invalidas[] = {{2023, 2, 29, 0, 0, 0},
                                      {2024, 13, 1, 0, 0, 0},
                                      {2024, 1, 1, 24, 0, 0},
                                      {2024, 1, 1, 0, 60, 0},
                                      {0, 1, 1, 0, 0, 0}};
    // Each case breaks one field: a non-leap 29 February, month 13, hour 24, minute 60, or year 0.
    for (const auto& d : invalidas) EXPECT_EQ(DataHoraDeCivil(d), 0.0) << d.text();
}

}  // namespace
}  // namespace vorn
