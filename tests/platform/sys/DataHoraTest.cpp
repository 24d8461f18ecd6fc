#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/sys/DataHora.h"

namespace vorn {
namespace {

using namespace std::chrono;

std::vector<int> Campos(const TPartesDataHora& p) {
    return {p.Ano, p.Mes, p.Dia, p.Hora, p.Minuto, p.Segundo, p.Milissegundo};
}

TEST(DataHora, EncodingCountsDaysFromTheZeroDate) {
    EXPECT_EQ(CodificarData(1899, 12, 30), SemDataHora);
    EXPECT_EQ(CodificarData(1900, 1, 1), SemDataHora + days{2});
    EXPECT_EQ(CodificarData(2024, 3, 15), SemDataHora + days{45366});
    EXPECT_EQ(CodificarHora(12, 0, 0), hours{12});
    EXPECT_THROW(CodificarData(2023, 2, 29), std::invalid_argument);
    EXPECT_THROW(CodificarHora(24, 0, 0), std::invalid_argument);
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
        const auto valor = CodificarDataHora(c);
        ASSERT_TRUE(valor) << c.Ano << "-" << c.Mes << "-" << c.Dia;
        EXPECT_EQ(Campos(DecodificarDataHora(*valor)), Campos(c)) << c.Ano << "-" << c.Mes << "-" << c.Dia;
    }
    EXPECT_EQ(CodificarDataHora({1899, 12, 30, 0, 0, 0, 0}), SemDataHora);
    EXPECT_EQ(CodificarDataHora({1850, 6, 15, 12, 0, 0, 0}), CodificarData(1850, 6, 15) + hours{12});
    EXPECT_EQ(SomenteDia(CodificarData(1850, 6, 15) + hours{12}), CodificarData(1850, 6, 15));
}

TEST(DataHora, InvalidFieldsGiveNoValue) {
    const TPartesDataHora invalidas[] = {{2023, 2, 29, 0, 0, 0, 0},   {2024, 13, 1, 0, 0, 0, 0},
                                         {2024, 1, 1, 24, 0, 0, 0},   {2024, 1, 1, 0, 60, 0, 0},
                                         {2024, 1, 1, 0, 0, 0, 1000}, {0, 1, 1, 0, 0, 0, 0},
                                         {10000, 1, 1, 0, 0, 0, 0}};
    for (const auto& d : invalidas) {
        EXPECT_FALSE(CodificarDataHora(d)) << d.Ano << "-" << d.Mes << "-" << d.Dia << " " << d.Hora << ":"
                                           << d.Minuto << " ." << d.Milissegundo;
    }
}

}  // namespace
}  // namespace vorn
