// Two-decimal roundings and the four-decimal money type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "core/unFMatematica.h"

namespace vorn {
namespace {

struct CasoArredondamento {
    double valor;
    double esperado;
};

std::ostream& operator<<(std::ostream& os, const CasoArredondamento& c) {
    return os << c.valor;
}

class ArredondarABNTTest : public ::testing::TestWithParam<CasoArredondamento> {};

TEST_P(ArredondarABNTTest, ArredondaAosCentavosPelaNorma) {
    const auto& caso = GetParam();
    EXPECT_DOUBLE_EQ(ArredondarABNT(caso.valor), caso.esperado) << "valor " << caso.valor;
}

// Cents k and the part r of a cent beyond them, worked out by hand:
INSTANTIATE_TEST_SUITE_P(
    Tabela, ArredondarABNTTest,
    ::testing::Values(CasoArredondamento{2.345, 2.34},    // k 234 even, r exactly 0.5: stays
                      CasoArredondamento{2.355, 2.36},    // k 235 odd, r 0.5: to the even 236
                      CasoArredondamento{2.3451, 2.35},   // r 0.51 above the half
                      CasoArredondamento{2.3449, 2.34},   // r 0.49 below the half
                      CasoArredondamento{-2.345, -2.34},  // sign put back after rounding 2.345
                      CasoArredondamento{-2.355, -2.36}, CasoArredondamento{-2.3451, -2.35},
                      CasoArredondamento{0.125, 0.12},        // k 12 even
                      CasoArredondamento{0.135, 0.14},        // k 13 odd
                      CasoArredondamento{1.005, 1.00},        // 100.49999999999999 read as 100.5, k 100 even
                      CasoArredondamento{1.015, 1.02},        // 101.49999999999999 read as 101.5, k 101 odd
                      CasoArredondamento{2.345000005, 2.34},  // r 0.5000005: a half within the tolerance
                      CasoArredondamento{2.34500002, 2.35},   // r 0.500002: beyond the tolerance
                      CasoArredondamento{0.0, 0.0}, CasoArredondamento{10.0, 10.0},
                      CasoArredondamento{0.004, 0.0}, CasoArredondamento{0.005, 0.0},  // k 0 even
                      CasoArredondamento{0.015, 0.02},                                 // k 1 odd
                      CasoArredondamento{123456.775, 123456.78},    // large amount: k 12345677 odd
                      CasoArredondamento{123456.765, 123456.76}));  // k 12345676 even

TEST(ArredondarABNT, ValoresNaoFinitosVoltamComoVieram) {
    EXPECT_TRUE(std::isnan(ArredondarABNT(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(ArredondarABNT(std::numeric_limits<double>::infinity()),
              std::numeric_limits<double>::infinity());
}

struct CasoSeletor {
    double valor;
    int tipo;
    double esperado;
};

std::ostream& operator<<(std::ostream& os, const CasoSeletor& c) {
    return os << c.valor << " tipo " << c.tipo;
}

class ArredondarSeletorTest : public ::testing::TestWithParam<CasoSeletor> {};

TEST_P(ArredondarSeletorTest, EscolheARegraPeloTipo) {
    const auto& caso = GetParam();
    EXPECT_DOUBLE_EQ(Arredondar(caso.valor, caso.tipo), caso.esperado)
        << "valor " << caso.valor << " tipo " << caso.tipo;
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, ArredondarSeletorTest,
    ::testing::Values(CasoSeletor{2.1, 2, 2.1},  // at most two decimals: unchanged
                      CasoSeletor{12.5, 0, 12.5},
                      CasoSeletor{0.29, 0, 0.29},     // 0.29 * 100 is 28.999999999999996, but it is kept
                      CasoSeletor{2.349, 0, 2.34},    // truncation
                      CasoSeletor{-2.349, 0, -2.34},  // truncation towards zero
                      CasoSeletor{1.005, 0, 1.00},    // fraction 0.00499999... * 100 read as 0.5, cut to 0
                      CasoSeletor{2.345, 0, 2.34}, CasoSeletor{2.345, 1, 2.35},  // half up
                      CasoSeletor{2.345, 2, 2.34},                               // ABNT: half to even
                      CasoSeletor{2.355, 2, 2.36},
                      CasoSeletor{2.3449, 1, 2.34},  // thousandths 2344: last digit 4
                      CasoSeletor{0.00001, 2, 0.0},  // five decimals in plain notation: rounded
                      CasoSeletor{7.0, 2, 7.0}));

TEST(Arredondar, TipoDesconhecidoERecusado) {
    EXPECT_THROW(Arredondar(2.345, 3), std::invalid_argument);
    EXPECT_THROW(Arredondar(2.345, -1), std::invalid_argument);
}

struct CasoValor {
    double valor;
    bool meioAcima;
    double esperado;
};

std::ostream& operator<<(std::ostream& os, const CasoValor& c) {
    return os << c.valor << (c.meioAcima ? " meio acima" : " truncado");
}

class ArredondarValorTest : public ::testing::TestWithParam<CasoValor> {};

TEST_P(ArredondarValorTest, ArredondaUmValorDeQuatroCasas) {
    const auto& caso = GetParam();
    EXPECT_DOUBLE_EQ(ArredondarValor(Moeda::DeDouble(caso.valor), caso.meioAcima), caso.esperado)
        << "valor " << caso.valor << " meio acima " << caso.meioAcima;
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, ArredondarValorTest,
    ::testing::Values(CasoValor{12.345, true, 12.35},  // thousandths 12345: digit 5 adds a cent to 1234
                      CasoValor{12.344, true, 12.34},
                      CasoValor{12.3449, true, 12.34},  // the fourth decimal is cut before deciding
                      CasoValor{12.349, false, 12.34},  // truncation
                      CasoValor{12.3499, false, 12.34},
                      CasoValor{0.0004, true, 0.0004},  // no thousandths at all: unchanged
                      CasoValor{0.005, true, 0.005},    // one thousandths digit, no cents to keep: unchanged
                      CasoValor{0.015, true, 0.02},     // thousandths 15
                      CasoValor{0.0, true, 0.0}, CasoValor{0.0, false, 0.0},
                      CasoValor{-12.345, true, -12.35},  // mirrors the positive value
                      CasoValor{-12.344, true, -12.34}, CasoValor{-12.349, false, -12.34}));

struct CasoMoeda {
    double valor;
    std::int64_t unidades;
};

std::ostream& operator<<(std::ostream& os, const CasoMoeda& c) {
    return os << c.valor;
}

class MoedaDeDoubleTest : public ::testing::TestWithParam<CasoMoeda> {};

TEST_P(MoedaDeDoubleTest, GuardaOValorMaisProximo) {
    const auto& caso = GetParam();
    EXPECT_EQ(Moeda::DeDouble(caso.valor).Unidades(), caso.unidades) << "valor " << caso.valor;
}

INSTANTIATE_TEST_SUITE_P(Tabela, MoedaDeDoubleTest,
                         ::testing::Values(CasoMoeda{0.1, 1000},  // 999.9999999999999 would truncate to 999
                                           CasoMoeda{12.34567, 123457},  // fifth decimal rounds the fourth
                                           CasoMoeda{-12.34567, -123457}, CasoMoeda{12.34561, 123456},
                                           CasoMoeda{66.67, 666700}, CasoMoeda{0.0, 0}));

TEST(Moeda, SomaESubtracaoSaoExatas) {
    // 0.1 + 0.2 differs from 0.3 in binary floating point, never here.
    EXPECT_EQ(Moeda::DeDouble(0.1) + Moeda::DeDouble(0.2), Moeda::DeDouble(0.3));
    EXPECT_EQ(Moeda::DeDouble(10.0) - Moeda::DeDouble(3.33) - Moeda::DeDouble(3.33), Moeda::DeDouble(3.34));
    EXPECT_EQ(-Moeda::DeDouble(1.5), Moeda::DeDouble(-1.5));
    EXPECT_LT(Moeda::DeDouble(-0.0001), Moeda{});
    EXPECT_DOUBLE_EQ(Moeda::DeUnidades(123456).ParaDouble(), 12.3456);
}

TEST(Moeda, ValorForaDoIntervaloERecusado) {
    EXPECT_THROW(Moeda::DeDouble(1e15), std::overflow_error);  // 1e19 ten-thousandths
    EXPECT_THROW(Moeda::DeDouble(std::numeric_limits<double>::quiet_NaN()), std::overflow_error);
    EXPECT_THROW(Moeda::DeDouble(-std::numeric_limits<double>::infinity()), std::overflow_error);

    Moeda maximo = Moeda::DeUnidades(std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(maximo += Moeda::DeUnidades(1), std::overflow_error);
    EXPECT_EQ(maximo.Unidades(), std::numeric_limits<std::int64_t>::max());  // left as it was
    const Moeda minimo = Moeda::DeUnidades(std::numeric_limits<std::int64_t>::min());
    EXPECT_THROW(minimo - Moeda::DeUnidades(1), std::overflow_error);
}

}  // namespace
}  // namespace vorn
