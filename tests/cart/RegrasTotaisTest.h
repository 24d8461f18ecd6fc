// The totals rules of a stored document, checked on its XML with whole cents: every total is the
// sum of its item values, vNF closes with them, payments cover vNF and the change is the rest,
// no amount is negative and no item discount passes the item's value.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace vorn::testes {

// "12.34" -> 1234; an empty text is 0. Throws std::invalid_argument for anything that is not a
// plain amount with at most two decimals.
inline std::int64_t CentavosDe(const std::string& texto) {
    if (texto.empty()) return 0;
    const bool negativo = texto.front() == '-';
    const std::string corpo = negativo ? texto.substr(1) : texto;
    const auto ponto = corpo.find('.');
    const std::string inteiro = corpo.substr(0, ponto);
    std::string fracao = ponto == std::string::npos ? "" : corpo.substr(ponto + 1);
    if (inteiro.empty() || fracao.size() > 2 ||
        inteiro.find_first_not_of("0123456789") != std::string::npos ||
        fracao.find_first_not_of("0123456789") != std::string::npos) {
        throw std::invalid_argument("valor fora do formato: '" + texto + "'");
    }
    fracao.resize(2, '0');
    const std::int64_t valor = std::stoll(inteiro) * 100 + std::stoll(fracao);
    return negativo ? -valor : valor;
}

inline std::int64_t Centavos(const pugi::xml_node& no, const char* caminho) {
    const pugi::xml_node alvo = no.select_node(caminho).node();
    return alvo ? CentavosDe(alvo.text().get()) : 0;
}

// The amounts of an NFC-e that the rules speak of.
struct TotaisNFCe {
    std::int64_t vNF = 0;
    std::int64_t vTroco = 0;
    std::int64_t pago = 0;
    std::size_t itens = 0;
};

// "" when the NFC-e keeps every totals rule, else the first rule it breaks. `totais` receives the
// document's amounts.
inline std::string ViolacoesTotaisNFCe(const std::string& xml, TotaisNFCe* totais = nullptr) {
    pugi::xml_document doc;
    if (!doc.load_string(xml.c_str())) return "XML mal formado";
    const pugi::xml_node inf = doc.select_node("/NFe/infNFe").node();
    if (!inf) return "sem infNFe";
    try {
        // No amount of the document is negative.
        for (const auto& no : inf.select_nodes("//*[not(*)]")) {
            const std::string texto = no.node().text().get();
            if (texto.size() > 1 && texto[0] == '-' && texto[1] >= '0' && texto[1] <= '9') {
                return fmt::format("{} negativo: {}", no.node().name(), texto);
            }
        }
        struct Soma {
            const char* item;   // path under det
            const char* total;  // element of ICMSTot
            std::int64_t valor = 0;
        };
        std::vector<Soma> somas{{"prod/vProd", "vProd"},
                                {"prod/vDesc", "vDesc"},
                                {"prod/vOutro", "vOutro"},
                                {"prod/vFrete", "vFrete"},
                                {"prod/vSeg", "vSeg"},
                                {"imposto/ICMS/*/vBC", "vBC"},
                                {"imposto/ICMS/*/vICMS", "vICMS"},
                                {"imposto/ICMS/*/vFCP", "vFCP"},
                                {"imposto/PIS/*/vPIS", "vPIS"},
                                {"imposto/COFINS/*/vCOFINS", "vCOFINS"}};
        std::size_t itens = 0;
        for (const auto& det : inf.select_nodes("det")) {
            ++itens;
            const pugi::xml_node d = det.node();
            for (auto& s : somas) s.valor += Centavos(d, s.item);
            if (Centavos(d, "prod/vDesc") > Centavos(d, "prod/vProd")) {
                return fmt::format("item {}: vDesc acima de vProd", d.attribute("nItem").value());
            }
        }
        const pugi::xml_node tot = inf.select_node("total/ICMSTot").node();
        for (const auto& s : somas) {
            const std::int64_t total = Centavos(tot, s.total);
            if (total != s.valor) {
                return fmt::format("ICMSTot/{} = {} e a soma dos itens = {}", s.total, total, s.valor);
            }
        }
        const std::int64_t vNF = Centavos(tot, "vNF");
        const std::int64_t esperado = Centavos(tot, "vProd") - Centavos(tot, "vDesc") -
                                      Centavos(tot, "vICMSDeson") + Centavos(tot, "vST") +
                                      Centavos(tot, "vFCPST") + Centavos(tot, "vFrete") +
                                      Centavos(tot, "vSeg") + Centavos(tot, "vOutro") + Centavos(tot, "vII") +
                                      Centavos(tot, "vIPI") + Centavos(tot, "vIPIDevol");
        if (vNF != esperado) return fmt::format("vNF = {} e a composição dos totais = {}", vNF, esperado);

        std::int64_t pago = 0;
        std::size_t pagamentos = 0;
        for (const auto& det : inf.select_nodes("pag/detPag")) {
            pago += Centavos(det.node(), "vPag");
            ++pagamentos;
        }
        if (pagamentos == 0) return "sem detPag";
        const std::int64_t troco = Centavos(inf, "pag/vTroco");
        if (pago < vNF) return fmt::format("pagamentos {} abaixo de vNF {}", pago, vNF);
        if (troco != pago - vNF) return fmt::format("vTroco {} e pagamentos - vNF = {}", troco, pago - vNF);
        if (totais) *totais = {vNF, troco, pago, itens};
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace vorn::testes
