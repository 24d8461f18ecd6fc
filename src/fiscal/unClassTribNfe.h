// Tax object of one NF-e / NFC-e item: turns the product's tax situation
// letter, the issuer's regime and the ICMS rates into the item's ICMS group.
#pragma once

#include <string>

#include "fiscal/unModeloNFe.h"

namespace vorn {

struct TTributo {
    double perc_icms = 0.0;        // net ICMS rate, percent
    double perc_fcp = 0.0;         // FCP rate, percent
    std::string sit_trib;          // situation letter: T, F, I, N (first character decides)
    bool desonera = false;         // the item's ICMS is desonerated
    std::string benef;             // tax-benefit code; not empty means a benefit applies
    double perc_icms_bruto = 0.0;  // gross (nominal) ICMS rate, percent
    int regime_tributario = 0;     // 1 Simples Nacional, anything else the normal regime
    double vlr_base_icms = 0.0;    // ICMS base of the item

    // Fills the ICMS group of `Imposto`. Fields it does not set keep their
    // values. Throws std::domain_error when a desoneration is asked for an
    // ICMS rate of 100 % or more, where it cannot be computed.
    void Tributacao(nfe::Imposto& Imposto) const;
};

}  // namespace vorn
