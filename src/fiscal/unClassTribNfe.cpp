/*
 * Fills the ICMS group of one NF-e / NFC-e item from a TTributo. Tributacao first resets the
 * substitution fields and the base modes, then branches on the regime. Simples Nacional picks a
 * CSOSN by the situation letter and computes effective values for F. The normal regime picks a
 * CST, and for T it computes base, tax, FCP and base reduction; after that it marks a benefit and
 * may compute the desonerated amount from the pICMS and pRedBC just set.
 */
#include "fiscal/unClassTribNfe.h"

#include <stdexcept>

#include "core/unFMatematica.h"

namespace vorn {

namespace {

constexpr int RegimeSimplesNacional = 1;
constexpr int ModBCValorOperacao = 3;
constexpr int ModBCSTMargemValorAgregado = 4;
constexpr int MotivoDesoneracaoOutros = 9;
constexpr double ValorMinimoDesoneracao = 0.01;

// Two decimals by the ABNT rule, held as a four-decimal amount.
Moeda R2(double valor) {
    return Moeda::DeDouble(Arredondar(valor, 2));
}

double D(Moeda valor) {
    return valor.ParaDouble();
}

char LetraSituacao(const std::string& sit_trib) {
    // An empty situation matches no letter: no code is set.
    return sit_trib.empty() ? '\0' : sit_trib.front();
}

// Simples Nacional, letter F: effective values of the ICMS charged earlier
// by substitution.
void PreencherEfetivos(const TTributo& t, nfe::ICMS& icms) {
    // A gap under one percentage point means no reduction; for example gross 18 and net 17.5 keep
    // the net rate and the full base.
    if (t.perc_icms_bruto - t.perc_icms < 1.0) {
        icms.pICMSEfet = Moeda::DeDouble(t.perc_icms);
        icms.pRedBCEfet = Moeda{};
        icms.vBCEfet = Moeda::DeDouble(t.vlr_base_icms);
    } else {
        icms.pICMSEfet = Moeda::DeDouble(t.perc_icms_bruto);
        // With gross 18, net 12 and base 100, the reduction is 33.33 and the effective base is
        // 66.67. The effective ICMS is then 18 % of that base, 12.00.
        icms.pRedBCEfet = R2((1.0 - t.perc_icms / t.perc_icms_bruto) * 100.0);
        icms.vBCEfet = R2(t.vlr_base_icms * (1.0 - D(icms.pRedBCEfet) / 100.0));
    }
    icms.vICMSEfet = R2(D(icms.pICMSEfet) / 100.0 * D(icms.vBCEfet));
    // A zero or negative base zeroes all four effective values, so the group never carries a
    // partial set.
    if (icms.vBCEfet <= Moeda{}) {
        icms.vBCEfet = Moeda{};
        icms.pRedBCEfet = Moeda{};
        icms.pICMSEfet = Moeda{};
        icms.vICMSEfet = Moeda{};
    }
}

void TributarSimples(const TTributo& t, char letra, nfe::ICMS& icms) {
    switch (letra) {
        case 'F':
            icms.CSOSN = 500;
            PreencherEfetivos(t, icms);
            break;
        case 'I':
        case 'N':
            icms.CSOSN = 300;
            break;
        case 'T':
            icms.CSOSN = 102;
            break;
        default:
            break;
    }
}

// Normal regime, letter T: taxed in full (CST 00) or with a reduced base
// (CST 20). Tax and FCP are computed on the full base.
void TributarIntegral(const TTributo& t, nfe::ICMS& icms) {
    icms.CST = 0;
    icms.vBC = Moeda::DeDouble(t.vlr_base_icms);
    icms.pICMS = Moeda::DeDouble(t.perc_icms);
    if (t.perc_fcp > 0.0) {
        icms.vBCFCP = icms.vBC;
        icms.pFCP = Moeda::DeDouble(t.perc_fcp);
        icms.vFCP = R2(t.perc_fcp / 100.0 * D(icms.vBC));
    }
    // The tax uses the net rate on the full base before CST 20 rewrites pICMS and vBC, so net 12
    // on base 100 gives 12.00 in both cases.
    icms.vICMS = R2(D(icms.pICMS) / 100.0 * D(icms.vBC));
    if (t.perc_icms_bruto - t.perc_icms >= 1.0) {
        icms.CST = 20;
        icms.pICMS = Moeda::DeDouble(t.perc_icms_bruto);
        icms.pRedBC = R2((1.0 - t.perc_icms / t.perc_icms_bruto) * 100.0);
        // With gross 18, net 12 and base 100 this gives pICMS 18, pRedBC 33.33 and vBC 66.67; 18 %
        // of 66.67 is again 12.00.
        icms.vBC = R2(t.perc_icms / t.perc_icms_bruto * D(icms.vBC));
    }
}

void Desonerar(const TTributo& t, nfe::ICMS& icms) {
    const double p = D(icms.pICMS) / 100.0;
    const double r = D(icms.pRedBC) / 100.0;
    // p reaches 1 at a rate of 100 %, where the divisor below becomes zero.
    if (1.0 - p <= 0.0) {
        throw std::domain_error("ICMS desonerado não pode ser calculado com alíquota de 100% ou mais.");
    }
    const double base = t.vlr_base_icms;
    // With base 100, pICMS 18 and pRedBC 33.33: 100 × (1 − 0.18 × 0.6667) / 0.82 − 100 = 7.32.
    // Without a reduction the result is 0, which is then raised to the 0.01 floor.
    icms.vICMSDeson = R2(base * (1.0 - p * (1.0 - r)) / (1.0 - p) - base);
    if (icms.vICMSDeson < Moeda::DeDouble(ValorMinimoDesoneracao)) {
        icms.vICMSDeson = Moeda::DeDouble(ValorMinimoDesoneracao);
    }
}

void TributarNormal(const TTributo& t, char letra, nfe::ICMS& icms) {
    switch (letra) {
        case 'F':
            icms.CST = 60;
            break;
        case 'I':
            icms.CST = 40;
            break;
        case 'N':
            icms.CST = 41;
            break;
        case 'T':
            TributarIntegral(t, icms);
            break;
        default:
            break;
    }
    if (!t.benef.empty()) {
        icms.motDesICMS = MotivoDesoneracaoOutros;
        if (t.desonera) Desonerar(t, icms);
    }
}

}  // namespace

void TTributo::Tributacao(nfe::Imposto& Imposto) const {
    nfe::ICMS& icms = Imposto.icms;
    icms.orig = 0;
    icms.modBC = ModBCValorOperacao;
    icms.modBCST = ModBCSTMargemValorAgregado;
    icms.pMVAST = Moeda{};
    icms.pRedBCST = Moeda{};
    icms.vBCST = Moeda{};
    icms.pICMSST = Moeda{};
    icms.vICMSST = Moeda{};

    const char letra = LetraSituacao(sit_trib);
    // Only regime 1 takes the Simples path, and that path never sets a benefit motive or a
    // desoneration.
    if (regime_tributario == RegimeSimplesNacional) {
        TributarSimples(*this, letra, icms);
    } else {
        TributarNormal(*this, letra, icms);
    }
}

}  // namespace vorn
