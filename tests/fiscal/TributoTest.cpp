// ICMS group of an NF-e item from the product's situation letter, the
// issuer's regime and the rates.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fiscal/ApoioFiscalTest.h"
#include "fiscal/unClassTribNfe.h"

namespace vorn {
namespace {

using teste::M;

// Every field of the ICMS group, so that a field set by mistake shows up.
void ExpectICMSIgual(const nfe::ICMS& real, const nfe::ICMS& esperado) {
#define VORN_CAMPO(campo) EXPECT_EQ(real.campo, esperado.campo) << #campo
#define VORN_VALOR(campo) \
    EXPECT_EQ(real.campo.Unidades(), esperado.campo.Unidades()) << #campo << " " << real.campo.ParaDouble()
    VORN_CAMPO(orig);
    VORN_CAMPO(CST);
    VORN_CAMPO(CSOSN);
    VORN_CAMPO(modBC);
    VORN_VALOR(pRedBC);
    VORN_VALOR(vBC);
    VORN_VALOR(pICMS);
    VORN_VALOR(vICMS);
    VORN_CAMPO(modBCST);
    VORN_VALOR(pMVAST);
    VORN_VALOR(pRedBCST);
    VORN_VALOR(vBCST);
    VORN_VALOR(pICMSST);
    VORN_VALOR(vICMSST);
    VORN_CAMPO(motDesICMS);
    VORN_VALOR(vICMSDeson);
    VORN_VALOR(vBCFCP);
    VORN_VALOR(pFCP);
    VORN_VALOR(vFCP);
    VORN_VALOR(pRedBCEfet);
    VORN_VALOR(vBCEfet);
    VORN_VALOR(pICMSEfet);
    VORN_VALOR(vICMSEfet);
#undef VORN_CAMPO
#undef VORN_VALOR
}

struct CasoTributo {
    std::string nome;
    TTributo tributo;
    std::function<void(nfe::ICMS&)> esperado;  // changes from a new ICMS group
};

std::ostream& operator<<(std::ostream& os, const CasoTributo& caso) {
    return os << caso.nome;
}

TTributo Tributo(int regime, std::string sit, double icms, double bruto, double base, double fcp = 0.0,
                 std::string benef = "", bool desonera = false) {
    TTributo t;
    t.regime_tributario = regime;
    t.sit_trib = std::move(sit);
    t.perc_icms = icms;
    t.perc_icms_bruto = bruto;
    t.vlr_base_icms = base;
    t.perc_fcp = fcp;
    t.benef = std::move(benef);
    t.desonera = desonera;
    return t;
}

class TributacaoTest : public ::testing::TestWithParam<CasoTributo> {};

TEST_P(TributacaoTest, PreencheOGrupoICMS) {
    const auto& caso = GetParam();
    nfe::Imposto imposto;
    caso.tributo.Tributacao(imposto);
    nfe::ICMS esperado;
    caso.esperado(esperado);
    ExpectICMSIgual(imposto.icms, esperado);
}

constexpr int SN = 1;
constexpr int Normal = 3;

const std::vector<CasoTributo> CasosTributo{
    // Simples Nacional, F, 12 % of a nominal 18 %: reduction (1 - 12/18) * 100 = 33.333.. -> 33.33;
    // effective base 100 * (1 - 0.3333) = 66.67; effective tax 0.18 * 66.67 = 12.0006 -> 12.00.
    CasoTributo{"SnSubstituicaoComReducao", Tributo(SN, "F", 12, 18, 100),
                [](nfe::ICMS& e) {
                    e.CSOSN = 500;
                    e.pICMSEfet = M(18);
                    e.pRedBCEfet = M(33.33);
                    e.vBCEfet = M(66.67);
                    e.vICMSEfet = M(12.00);
                }},
    // 18.5 - 18 = 0.5 is below 1: the net rate on the full base; 0.18 * 100 = 18.00.
    CasoTributo{"SnSubstituicaoSemReducao", Tributo(SN, "F", 18, 18.5, 100),
                [](nfe::ICMS& e) {
                    e.CSOSN = 500;
                    e.pICMSEfet = M(18);
                    e.vBCEfet = M(100);
                    e.vICMSEfet = M(18.00);
                }},
    CasoTributo{"SnSubstituicaoBaseZero", Tributo(SN, "F", 18, 18.5, 0), [](nfe::ICMS& e) { e.CSOSN = 500; }},
    // Negative base: 100 * ... gives a negative effective base, so all four are cleared.
    CasoTributo{"SnSubstituicaoBaseNegativa", Tributo(SN, "F", 12, 18, -50),
                [](nfe::ICMS& e) { e.CSOSN = 500; }},
    CasoTributo{"SnTributada", Tributo(SN, "T", 12, 18, 100), [](nfe::ICMS& e) { e.CSOSN = 102; }},
    CasoTributo{"SnIsenta", Tributo(SN, "I", 0, 0, 100), [](nfe::ICMS& e) { e.CSOSN = 300; }},
    CasoTributo{"SnNaoTributada", Tributo(SN, "N", 0, 0, 100), [](nfe::ICMS& e) { e.CSOSN = 300; }},
    CasoTributo{"SnPrimeiraLetraDecide", Tributo(SN, "Tributado", 0, 0, 100),
                [](nfe::ICMS& e) { e.CSOSN = 102; }},
    CasoTributo{"SnLetraDesconhecida", Tributo(SN, "X", 12, 18, 100), [](nfe::ICMS&) {}},
    CasoTributo{"SnSituacaoVazia", Tributo(SN, "", 12, 18, 100), [](nfe::ICMS&) {}},
    // Benefit and desoneration do not apply under Simples Nacional.
    CasoTributo{"SnIgnoraDesoneracao", Tributo(SN, "T", 12, 18, 100, 0, "SP123", true),
                [](nfe::ICMS& e) { e.CSOSN = 102; }},
    // Normal regime, T, 12 % of a nominal 18 %: tax 0.12 * 100 = 12.00 on the full base, then
    // CST 20 with pICMS 18, reduction 33.33 and base 12/18 * 100 = 66.666.. -> 66.67.
    CasoTributo{"NormalReducaoDeBase", Tributo(Normal, "T", 12, 18, 100),
                [](nfe::ICMS& e) {
                    e.CST = 20;
                    e.vBC = M(66.67);
                    e.pICMS = M(18);
                    e.vICMS = M(12.00);
                    e.pRedBC = M(33.33);
                }},
    // 18 - 17 = 1 is "1 or more": reduction (1 - 17/18) * 100 = 5.555.. -> 5.56;
    // base 17/18 * 100 = 94.444.. -> 94.44; tax 0.17 * 100 = 17.00.
    CasoTributo{"NormalReducaoNoLimite", Tributo(Normal, "T", 17, 18, 100),
                [](nfe::ICMS& e) {
                    e.CST = 20;
                    e.vBC = M(94.44);
                    e.pICMS = M(18);
                    e.vICMS = M(17.00);
                    e.pRedBC = M(5.56);
                }},
    CasoTributo{"NormalIntegral", Tributo(Normal, "T", 18, 0, 100),
                [](nfe::ICMS& e) {
                    e.CST = 0;
                    e.vBC = M(100);
                    e.pICMS = M(18);
                    e.vICMS = M(18.00);
                }},
    // FCP 2 % of 100 = 2.00.
    CasoTributo{"NormalIntegralComFCP", Tributo(Normal, "T", 18, 0, 100, 2),
                [](nfe::ICMS& e) {
                    e.CST = 0;
                    e.vBC = M(100);
                    e.pICMS = M(18);
                    e.vICMS = M(18.00);
                    e.vBCFCP = M(100);
                    e.pFCP = M(2);
                    e.vFCP = M(2.00);
                }},
    // FCP and tax stay on the full base when the base is reduced afterwards.
    CasoTributo{"NormalReducaoComFCP", Tributo(Normal, "T", 12, 18, 100, 2),
                [](nfe::ICMS& e) {
                    e.CST = 20;
                    e.vBC = M(66.67);
                    e.pICMS = M(18);
                    e.vICMS = M(12.00);
                    e.pRedBC = M(33.33);
                    e.vBCFCP = M(100);
                    e.pFCP = M(2);
                    e.vFCP = M(2.00);
                }},
    // 0.18 * 12.25 = 2.205: half a cent on an even cent stays 2.20 (half up would give 2.21).
    CasoTributo{"NormalImpostoArredondadoPelaNorma", Tributo(Normal, "T", 18, 0, 12.25),
                [](nfe::ICMS& e) {
                    e.CST = 0;
                    e.vBC = M(12.25);
                    e.pICMS = M(18);
                    e.vICMS = M(2.20);
                }},
    // 18.5 - 18 = 0.5: no reduction.
    CasoTributo{"NormalDiferencaPequena", Tributo(Normal, "T", 18, 18.5, 100),
                [](nfe::ICMS& e) {
                    e.CST = 0;
                    e.vBC = M(100);
                    e.pICMS = M(18);
                    e.vICMS = M(18.00);
                }},
    CasoTributo{"NormalSubstituicao", Tributo(Normal, "F", 12, 18, 100), [](nfe::ICMS& e) { e.CST = 60; }},
    CasoTributo{"NormalIsenta", Tributo(Normal, "I", 0, 0, 100), [](nfe::ICMS& e) { e.CST = 40; }},
    CasoTributo{"NormalNaoTributada", Tributo(Normal, "N", 0, 0, 100), [](nfe::ICMS& e) { e.CST = 41; }},
    CasoTributo{"NormalLetraDesconhecida", Tributo(Normal, "X", 12, 18, 100), [](nfe::ICMS&) {}},
    CasoTributo{"NormalSituacaoVazia", Tributo(Normal, "", 12, 18, 100), [](nfe::ICMS&) {}},
    CasoTributo{"RegimeZeroEhNormal", Tributo(0, "I", 0, 0, 100), [](nfe::ICMS& e) { e.CST = 40; }},
    // Desoneration, p = 0.18, r = 0.3333: 100 * (1 - 0.18 * 0.6667) / 0.82 - 100
    // = 87.99940 / 0.82 - 100 = 7.3163 -> 7.32.
    CasoTributo{"NormalDesoneracaoComReducao", Tributo(Normal, "T", 12, 18, 100, 0, "SP123", true),
                [](nfe::ICMS& e) {
                    e.CST = 20;
                    e.vBC = M(66.67);
                    e.pICMS = M(18);
                    e.vICMS = M(12.00);
                    e.pRedBC = M(33.33);
                    e.motDesICMS = 9;
                    e.vICMSDeson = M(7.32);
                }},
    // Without reduction r = 0: 100 * 0.82 / 0.82 - 100 = 0, raised to the minimum 0.01.
    CasoTributo{"NormalDesoneracaoSemReducao", Tributo(Normal, "T", 18, 0, 100, 0, "SP123", true),
                [](nfe::ICMS& e) {
                    e.CST = 0;
                    e.vBC = M(100);
                    e.pICMS = M(18);
                    e.vICMS = M(18.00);
                    e.motDesICMS = 9;
                    e.vICMSDeson = M(0.01);
                }},
    // F, I and N set no rate: p = 0 gives 0, raised to 0.01.
    CasoTributo{"NormalDesoneracaoSubstituicao", Tributo(Normal, "F", 12, 18, 100, 0, "SP123", true),
                [](nfe::ICMS& e) {
                    e.CST = 60;
                    e.motDesICMS = 9;
                    e.vICMSDeson = M(0.01);
                }},
    CasoTributo{"NormalDesoneracaoIsenta", Tributo(Normal, "I", 0, 0, 100, 0, "SP123", true),
                [](nfe::ICMS& e) {
                    e.CST = 40;
                    e.motDesICMS = 9;
                    e.vICMSDeson = M(0.01);
                }},
    CasoTributo{"NormalDesoneracaoNaoTributada", Tributo(Normal, "N", 0, 0, 100, 0, "SP123", true),
                [](nfe::ICMS& e) {
                    e.CST = 41;
                    e.motDesICMS = 9;
                    e.vICMSDeson = M(0.01);
                }},
    // A benefit without desoneration only gives the reason.
    CasoTributo{"NormalBeneficioSemDesoneracao", Tributo(Normal, "T", 18, 0, 100, 0, "SP123", false),
                [](nfe::ICMS& e) {
                    e.CST = 0;
                    e.vBC = M(100);
                    e.pICMS = M(18);
                    e.vICMS = M(18.00);
                    e.motDesICMS = 9;
                }},
    // Desoneration without a benefit does nothing.
    CasoTributo{"NormalDesoneracaoSemBeneficio", Tributo(Normal, "T", 18, 0, 100, 0, "", true),
                [](nfe::ICMS& e) {
                    e.CST = 0;
                    e.vBC = M(100);
                    e.pICMS = M(18);
                    e.vICMS = M(18.00);
                }},
};

std::string NomeTributo(const ::testing::TestParamInfo<CasoTributo>& info) {
    return info.param.nome;
}

INSTANTIATE_TEST_SUITE_P(Tabela, TributacaoTest, ::testing::ValuesIn(CasosTributo), NomeTributo);

// The group is not cleared first: step-one fields are reset, the others keep
// what the item already had, and the desoneration reads the rate and the
// reduction as they stand on the group.
TEST(Tributacao, NaoLimpaOGrupoAntes) {
    nfe::Imposto imposto;
    nfe::ICMS& icms = imposto.icms;
    icms.orig = 2;
    icms.modBC = 0;
    icms.modBCST = 0;
    icms.pMVAST = M(40);
    icms.vBCST = M(140);
    icms.pICMSST = M(18);
    icms.vICMSST = M(7.2);
    icms.pRedBCST = M(10);
    icms.pICMS = M(18);
    icms.pRedBC = M(50);
    icms.vFCP = M(3);

    Tributo(Normal, "F", 0, 0, 100, 0, "SP123", true).Tributacao(imposto);

    EXPECT_EQ(icms.orig, 0);
    EXPECT_EQ(icms.modBC, 3);
    EXPECT_EQ(icms.modBCST, 4);
    EXPECT_EQ(icms.pMVAST, Moeda{});
    EXPECT_EQ(icms.vBCST, Moeda{});
    EXPECT_EQ(icms.pICMSST, Moeda{});
    EXPECT_EQ(icms.vICMSST, Moeda{});
    EXPECT_EQ(icms.pRedBCST, Moeda{});
    EXPECT_EQ(icms.CST, std::optional<int>(60));
    EXPECT_EQ(icms.vFCP, M(3));  // not named by the rule: kept
    // p = 0.18, r = 0.5: 100 * (1 - 0.18 * 0.5) / 0.82 - 100 = 91 / 0.82 - 100 = 10.9756 -> 10.98.
    EXPECT_EQ(icms.vICMSDeson, M(10.98));
}

TEST(Tributacao, DesoneracaoComAliquotaCheiaERecusada) {
    nfe::Imposto imposto;
    EXPECT_THROW(Tributo(Normal, "T", 100, 0, 100, 0, "SP123", true).Tributacao(imposto), std::domain_error);
    // Without desoneration the same rate is an ordinary (if odd) item.
    nfe::Imposto semDesoneracao;
    Tributo(Normal, "T", 100, 0, 100).Tributacao(semDesoneracao);
    EXPECT_EQ(semDesoneracao.icms.vICMS, M(100));
}

}  // namespace
}  // namespace vorn
