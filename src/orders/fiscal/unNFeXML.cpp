/*
 * Fills and renders the NF-e 4.00 XML used for the NFC-e. The Preencher functions copy the
 * emitter, configuration and cart into an nfe::NFe. GerarXMLNFe derives the access key and writes
 * each group through Escritor with pugixml, in the order of the layout, as raw UTF-8. Amounts held
 * as Moeda go through FormatarValorXML and doubles through FormatarDecimalXML. Both round a
 * decimal text half away from zero and then trim trailing zeros down to a minimum. Escritor cleans
 * control characters from every free text and, in GerarXMLNFe, removes accents too.
 */
#include "orders/fiscal/unNFeXML.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "Version.h"
#include "core/unJSONUtils.h"
#include "core/unWindowsUtils.h"
#include "orders/LeituraValores.h"
#include "orders/fiscal/unChaveAcesso.h"
#include "orders/unFMatematica.h"

namespace vorn {

namespace {

constexpr const char* kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";
constexpr std::size_t kMaxVerProc = 20;

// ---------------------------------------------------------------------------------------------
// JSON of the order

std::string TextoDe(const TJSONValor& Objeto, const char* Chave) {
    return JSONValorTexto(Campo(Objeto, Chave));
}

// ---------------------------------------------------------------------------------------------
// Decimal texts

// Rounds the decimal text "digits[.digits]" (no sign) half away from zero to
// `casas` decimals; the result has exactly `casas` decimals.
std::string ArredondarTextoDecimal(const std::string& texto, int casas) {
    const auto ponto = texto.find('.');
    std::string inteiro = texto.substr(0, ponto);
    std::string fracao = ponto == std::string::npos ? "" : texto.substr(ponto + 1);
    // Rounding looks only at the first dropped digit. For example, "2.345" to 2 decimals sees '5'
    // and rounds up to "2.35", while "2.3449" gives "2.34".
    const bool sobe = static_cast<int>(fracao.size()) > casas && fracao[casas] >= '5';
    // Padding the fraction gives the result exactly casas decimals even when the input had fewer,
    // so "7" becomes "7.00" at 2 decimals.
    fracao.resize(casas, '0');
    std::string digitos = inteiro + fracao;
    if (sobe) {
        int i = static_cast<int>(digitos.size()) - 1;
        while (i >= 0 && digitos[i] == '9') digitos[i--] = '0';
        if (i >= 0) {
            ++digitos[i];
        } else {
            digitos.insert(digitos.begin(), '1');
        }
    }
    // The integer part's length is recomputed after the carry, since a prepended '1' makes it one
    // digit longer.
    const auto tamInteiro = digitos.size() - fracao.size();
    std::string resultado = digitos.substr(0, tamInteiro);
    if (casas > 0) resultado += "." + digitos.substr(tamInteiro);
    return resultado;
}

std::string CortarZeros(std::string texto, int casasMin) {
    const auto ponto = texto.find('.');
    if (ponto == std::string::npos) return texto;
    auto fim = texto.size();
    while (fim > ponto + 1 + static_cast<std::size_t>(casasMin) && texto[fim - 1] == '0') --fim;
    // With casasMin 0, "3.0000" trims to "3." and then to "3".
    if (fim == ponto + 1) --fim;  // no decimals left: drop the point too
    texto.resize(fim);
    return texto;
}

bool EhZero(const std::string& texto) {
    // True for any text made only of zeros and points, including the empty text.
    return texto.find_first_not_of("0.") == std::string::npos;
}

std::string ComSinal(bool negativo, const std::string& texto) {
    // A negative value that rounded to zero is written without a sign, so the output is never
    // "-0.00".
    return negativo && !EhZero(texto) ? "-" + texto : texto;
}

// ---------------------------------------------------------------------------------------------
// Dates

std::string FormatarDataHoraUTC(const DataHoraLocal& dh) {
    // momento already holds local time, so the fields are printed as they are and the offset is
    // appended. For example, an offset of -180 minutes writes "-03:00".
    const auto dia = std::chrono::floor<std::chrono::days>(dh.momento);
    const std::chrono::year_month_day ymd{dia};
    const std::chrono::hh_mm_ss hms{dh.momento - dia};
    const auto minutos = dh.deslocamentoUTC.count();
    const auto absoluto = std::abs(minutos);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       hms.hours().count(), hms.minutes().count(), hms.seconds().count(),
                       minutos < 0 ? '-' : '+', absoluto / 60, absoluto % 60);
}

// ---------------------------------------------------------------------------------------------
// Element writing

class Escritor {
  public:
    // GerarXMLNFe builds its writer with accent removal on. The flag only affects the text
    // elements, not numbers or amounts.
    explicit Escritor(bool removerAcentos) : removerAcentos_(removerAcentos) {}

    // Text element (required: written even when empty).
    pugi::xml_node Texto(pugi::xml_node pai, const char* nome, std::string_view valor) const {
        // Written even when cleaning leaves nothing, which gives an empty element for required
        // fields.
        auto no = pai.append_child(nome);
        no.text().set(Limpo(valor).c_str());
        return no;
    }
    // Text element written only when the cleaned value is not empty.
    void TextoOpc(pugi::xml_node pai, const char* nome, std::string_view valor) const {
        const std::string limpo = Limpo(valor);
        if (!limpo.empty()) pai.append_child(nome).text().set(limpo.c_str());
    }
    static pugi::xml_node Valor(pugi::xml_node pai, const char* nome, const std::string& valor) {
        auto no = pai.append_child(nome);
        no.text().set(valor.c_str());
        return no;
    }
    static void Inteiro(pugi::xml_node pai, const char* nome, int valor, int largura = 1) {
        // The width zero-pads the number. For example, width 8 turns cNF 1234 into "00001234", and
        // width 1 writes the plain number.
        Valor(pai, nome, fmt::format("{:0{}}", valor, largura));
    }
    static void Dinheiro(pugi::xml_node pai, const char* nome, Moeda valor) {
        // Exactly two decimals: 12.5 is written "12.50".
        Valor(pai, nome, FormatarValorXML(valor, 2, 2));
    }
    // Optional amount: written only when it is not zero.
    static void DinheiroOpc(pugi::xml_node pai, const char* nome, Moeda valor) {
        // Only exactly zero is skipped; negative amounts are written with their sign.
        if (valor != Moeda{}) Dinheiro(pai, nome, valor);
    }
    static void Taxa(pugi::xml_node pai, const char* nome, Moeda valor) {
        // Rates keep 2 to 4 decimals: 18 gives "18.00", 1.65 gives "1.65", and 7.6543 keeps
        // "7.6543".
        Valor(pai, nome, FormatarValorXML(valor, 2, 4));
    }

  private:
    std::string Limpo(std::string_view valor) const {
        const std::string limpo = LimparTextoXML(valor);
        return removerAcentos_ ? RemoverAcentos(limpo) : limpo;
    }

    bool removerAcentos_;
};

// ---------------------------------------------------------------------------------------------
// Groups

void EscreverIde(const Escritor& w, pugi::xml_node pai, const nfe::Ide& ide, int cDV) {
    // Children are appended in the order the layout fixes, so reordering these calls changes the
    // document's element order.
    auto no = pai.append_child("ide");
    Escritor::Inteiro(no, "cUF", ide.cUF, 2);
    Escritor::Inteiro(no, "cNF", ide.cNF, 8);
    w.Texto(no, "natOp", ide.natOp);
    Escritor::Inteiro(no, "mod", ide.mod, 2);
    Escritor::Inteiro(no, "serie", ide.serie);
    Escritor::Inteiro(no, "nNF", ide.nNF);
    Escritor::Valor(no, "dhEmi", FormatarDataHoraUTC(ide.dhEmi));
    // The NFC-e carries no exit date.
    if (ide.dhSaiEnt && ide.mod != 65) {
        Escritor::Valor(no, "dhSaiEnt", FormatarDataHoraUTC(*ide.dhSaiEnt));
    }
    Escritor::Inteiro(no, "tpNF", ide.tpNF);
    Escritor::Inteiro(no, "idDest", ide.idDest);
    Escritor::Inteiro(no, "cMunFG", ide.cMunFG, 7);
    Escritor::Inteiro(no, "tpImp", ide.tpImp);
    Escritor::Inteiro(no, "tpEmis", ide.tpEmis);
    // cDV comes from the caller, which takes it from the last digit of the access key, so the
    // element always agrees with the Id.
    Escritor::Inteiro(no, "cDV", cDV);
    Escritor::Inteiro(no, "tpAmb", ide.tpAmb);
    Escritor::Inteiro(no, "finNFe", ide.finNFe);
    Escritor::Inteiro(no, "indFinal", ide.indFinal);
    Escritor::Inteiro(no, "indPres", ide.indPres);
    // indIntermed exists only when PreencherFreteNFCe set it for an indPres of 2, 3, 4 or 9.
    if (ide.indIntermed) Escritor::Inteiro(no, "indIntermed", *ide.indIntermed);
    Escritor::Inteiro(no, "procEmi", ide.procEmi);
    w.Texto(no, "verProc", ide.verProc);
}

void EscreverEndereco(const Escritor& w, pugi::xml_node no, const nfe::Endereco& e, bool cepObrigatorio) {
    w.Texto(no, "xLgr", e.xLgr);
    w.Texto(no, "nro", e.nro);
    w.TextoOpc(no, "xCpl", e.xCpl);
    w.Texto(no, "xBairro", e.xBairro);
    // A missing municipality code would print "0000000". Recipient addresses only get here after
    // EnderecoCompleto has checked the code, and the emitter's code is always set by
    // PreencherEmitenteNFCe.
    Escritor::Inteiro(no, "cMun", e.cMun.value_or(0), 7);
    w.Texto(no, "xMun", e.xMun);
    w.Texto(no, "UF", e.UF);
    // The emitter always writes a CEP (zeros when absent). The recipient writes one only when it
    // is positive.
    if (cepObrigatorio || (e.CEP && *e.CEP > 0)) Escritor::Inteiro(no, "CEP", e.CEP.value_or(0), 8);
    Escritor::Inteiro(no, "cPais", e.cPais);
    w.Texto(no, "xPais", e.xPais);
    // Only the digits of the telephone are kept, and the element is left out when there are none.
    w.TextoOpc(no, "fone", SomenteNumeros(e.fone));
}

void EscreverEmit(const Escritor& w, pugi::xml_node pai, const nfe::Emit& e) {
    auto no = pai.append_child("emit");
    // An 11-character identification is written as CPF, and any other length as CNPJ. The
    // recipient test below goes the other way: 14 characters means CNPJ, otherwise CPF.
    w.Texto(no, e.CNPJ.size() == 11 ? "CPF" : "CNPJ", e.CNPJ);
    w.Texto(no, "xNome", e.xNome);
    w.TextoOpc(no, "xFant", e.xFant);
    EscreverEndereco(w, no.append_child("enderEmit"), e.enderEmit, true);
    w.Texto(no, "IE", e.IE);
    w.TextoOpc(no, "IEST", e.IEST);
    // CNAE may only appear together with a municipal registration, so both depend on IM.
    if (!LimparTextoXML(e.IM).empty()) {
        w.Texto(no, "IM", e.IM);
        w.TextoOpc(no, "CNAE", e.CNAE);
    }
    Escritor::Inteiro(no, "CRT", e.CRT);
}

// The layout requires every element of an address but the complement, the
// postal code, the country and the telephone.
bool EnderecoCompleto(const nfe::Endereco& e) {
    const auto preenchido = [](const std::string& t) { return !LimparTextoXML(t).empty(); };
    // The municipality code must have exactly seven digits (1000000..9999999), and every required
    // text must survive cleaning.
    return e.cMun && *e.cMun >= 1000000 && *e.cMun <= 9999999 && preenchido(e.xLgr) && preenchido(e.nro) &&
           preenchido(e.xBairro) && preenchido(e.xMun) && preenchido(e.UF);
}

void EscreverDest(const Escritor& w, pugi::xml_node pai, const nfe::Dest& d) {
    auto no = pai.append_child("dest");
    w.Texto(no, d.CNPJCPF.size() == 14 ? "CNPJ" : "CPF", d.CNPJCPF);
    w.TextoOpc(no, "xNome", d.xNome);
    // An incomplete address is dropped on its own; the rest of the recipient group is still
    // written.
    if (d.enderDest && EnderecoCompleto(*d.enderDest)) {
        EscreverEndereco(w, no.append_child("enderDest"), *d.enderDest, false);
    }
    Escritor::Inteiro(no, "indIEDest", d.indIEDest);
    w.TextoOpc(no, "IE", d.IE);
    w.TextoOpc(no, "ISUF", d.ISUF);
    w.TextoOpc(no, "IM", d.IM);
    w.TextoOpc(no, "email", d.email);
}

void EscreverProd(const Escritor& w, pugi::xml_node pai, const nfe::Prod& p) {
    auto no = pai.append_child("prod");
    w.Texto(no, "cProd", p.cProd);
    // cEAN is required, so an empty barcode still produces the element.
    w.Texto(no, "cEAN", p.cEAN);
    w.Texto(no, "xProd", p.xProd);
    w.Texto(no, "NCM", p.NCM);
    w.TextoOpc(no, "CEST", SomenteNumeros(p.CEST));
    w.TextoOpc(no, "EXTIPI", p.EXTIPI);
    w.Texto(no, "CFOP", p.CFOP);
    w.Texto(no, "uCom", p.uCom);
    // Quantities always carry four decimals: 2 becomes "2.0000".
    Escritor::Valor(no, "qCom", FormatarValorXML(p.qCom, 4, 4));
    // The unit price is a double, so it keeps 2 to 10 decimals. For example, 3.3333333333 is kept
    // in full and 5.5 becomes "5.50".
    Escritor::Valor(no, "vUnCom", FormatarDecimalXML(p.vUnCom, 2, 10));
    Escritor::Dinheiro(no, "vProd", p.vProd);
    w.Texto(no, "cEANTrib", p.cEANTrib);
    w.Texto(no, "uTrib", p.uTrib);
    Escritor::Valor(no, "qTrib", FormatarValorXML(p.qTrib, 4, 4));
    Escritor::Valor(no, "vUnTrib", FormatarDecimalXML(p.vUnTrib, 2, 10));
    Escritor::DinheiroOpc(no, "vFrete", p.vFrete);
    Escritor::DinheiroOpc(no, "vSeg", p.vSeg);
    Escritor::DinheiroOpc(no, "vDesc", p.vDesc);
    Escritor::DinheiroOpc(no, "vOutro", p.vOutro);
    Escritor::Inteiro(no, "indTot", p.indTot);
}

void EscreverFCP(pugi::xml_node no, const nfe::ICMS& i, bool comBase) {
    // The whole FCP block is left out unless the rate is positive. The base is written only for
    // groups that ask for it (ICMS20).
    if (i.pFCP <= Moeda{}) return;
    if (comBase) Escritor::Dinheiro(no, "vBCFCP", i.vBCFCP);
    Escritor::Taxa(no, "pFCP", i.pFCP);
    Escritor::Dinheiro(no, "vFCP", i.vFCP);
}

void EscreverDesoneracao(pugi::xml_node no, const nfe::ICMS& i) {
    // The exempted value is written only together with its motive code; a value without a motive
    // is not written.
    if (!i.motDesICMS) return;
    Escritor::Dinheiro(no, "vICMSDeson", i.vICMSDeson);
    Escritor::Inteiro(no, "motDesICMS", *i.motDesICMS);
}

void EscreverEfetivo(pugi::xml_node no, const nfe::ICMS& i) {
    const Moeda zero{};
    // The effective-taxation fields go out all together or not at all; any non-zero field makes
    // all four appear.
    if (i.pRedBCEfet == zero && i.vBCEfet == zero && i.pICMSEfet == zero && i.vICMSEfet == zero) {
        return;
    }
    Escritor::Taxa(no, "pRedBCEfet", i.pRedBCEfet);
    Escritor::Dinheiro(no, "vBCEfet", i.vBCEfet);
    Escritor::Taxa(no, "pICMSEfet", i.pICMSEfet);
    Escritor::Dinheiro(no, "vICMSEfet", i.vICMSEfet);
}

void EscreverICMSSimples(pugi::xml_node icms, const nfe::ICMS& i, int csosn) {
    const auto grupo = [&](const char* nome) {
        auto no = icms.append_child(nome);
        Escritor::Inteiro(no, "orig", i.orig);
        Escritor::Inteiro(no, "CSOSN", csosn, 3);
        return no;
    };
    // CSOSN 102, 103, 300 and 400 share the ICMSSN102 group, each writing its own code.
    switch (csosn) {
        case 102:
        case 103:
        case 300:
        case 400:
            grupo("ICMSSN102");
            return;
        case 500:
            EscreverEfetivo(grupo("ICMSSN500"), i);
            return;
        case 900: {
            auto no = grupo("ICMSSN900");
            // ICMSSN900 carries the base block only when a base or rate exists, and pRedBC only
            // when it is positive.
            if (i.vBC != Moeda{} || i.pICMS != Moeda{}) {
                Escritor::Inteiro(no, "modBC", i.modBC);
                Escritor::Dinheiro(no, "vBC", i.vBC);
                if (i.pRedBC > Moeda{}) Escritor::Taxa(no, "pRedBC", i.pRedBC);
                Escritor::Taxa(no, "pICMS", i.pICMS);
                Escritor::Dinheiro(no, "vICMS", i.vICMS);
            }
            return;
        }
        default:
            // The message reaches the caller of GerarXMLNFCe as "Geração XML:CSOSN <code> sem
            // grupo no leiaute".
            throw std::invalid_argument(fmt::format("CSOSN {} sem grupo no leiaute", csosn));
    }
}

void EscreverICMSNormal(pugi::xml_node icms, const nfe::ICMS& i, int cst) {
    const auto grupo = [&](const char* nome) {
        auto no = icms.append_child(nome);
        Escritor::Inteiro(no, "orig", i.orig);
        Escritor::Inteiro(no, "CST", cst, 2);
        return no;
    };
    switch (cst) {
        case 0: {
            auto no = grupo("ICMS00");
            Escritor::Inteiro(no, "modBC", i.modBC);
            Escritor::Dinheiro(no, "vBC", i.vBC);
            Escritor::Taxa(no, "pICMS", i.pICMS);
            Escritor::Dinheiro(no, "vICMS", i.vICMS);
            EscreverFCP(no, i, false);
            return;
        }
        case 20: {
            auto no = grupo("ICMS20");
            Escritor::Inteiro(no, "modBC", i.modBC);
            Escritor::Taxa(no, "pRedBC", i.pRedBC);
            Escritor::Dinheiro(no, "vBC", i.vBC);
            Escritor::Taxa(no, "pICMS", i.pICMS);
            Escritor::Dinheiro(no, "vICMS", i.vICMS);
            EscreverFCP(no, i, true);
            EscreverDesoneracao(no, i);
            return;
        }
        // CST 40, 41 and 50 share the ICMS40 group, each keeping its own CST.
        case 40:
        case 41:
        case 50:
            EscreverDesoneracao(grupo("ICMS40"), i);
            return;
        case 60:
            EscreverEfetivo(grupo("ICMS60"), i);
            return;
        default:
            throw std::invalid_argument(fmt::format("CST de ICMS {:02} sem grupo no leiaute", cst));
    }
}

void EscreverPIS(pugi::xml_node pai, const nfe::PIS& p) {
    auto pis = pai.append_child("PIS");
    const auto grupo = [&](const char* nome) {
        auto no = pis.append_child(nome);
        Escritor::Inteiro(no, "CST", p.CST, 2);
        return no;
    };
    // The group follows the CST: 01 and 02 use rates, 03 uses quantity, 04 to 09 are not taxed,
    // and anything else, such as the 49 given to Simples, uses PISOutr with its base, rate and
    // value. Fields that were never filled are written as "0.00".
    if (p.CST == 1 || p.CST == 2) {
        auto no = grupo("PISAliq");
        Escritor::Dinheiro(no, "vBC", p.vBC);
        Escritor::Taxa(no, "pPIS", p.pPIS);
        Escritor::Dinheiro(no, "vPIS", p.vPIS);
    } else if (p.CST == 3) {
        auto no = grupo("PISQtde");
        // Both quantity fields of PISQtde are written as fixed zeros.
        Escritor::Valor(no, "qBCProd", "0.0000");
        Escritor::Valor(no, "vAliqProd", "0.0000");
        Escritor::Dinheiro(no, "vPIS", p.vPIS);
    } else if (p.CST >= 4 && p.CST <= 9) {
        grupo("PISNT");
    } else {
        auto no = grupo("PISOutr");
        Escritor::Dinheiro(no, "vBC", p.vBC);
        Escritor::Taxa(no, "pPIS", p.pPIS);
        Escritor::Dinheiro(no, "vPIS", p.vPIS);
    }
}

void EscreverCOFINS(pugi::xml_node pai, const nfe::COFINS& c) {
    auto cofins = pai.append_child("COFINS");
    const auto grupo = [&](const char* nome) {
        auto no = cofins.append_child(nome);
        Escritor::Inteiro(no, "CST", c.CST, 2);
        return no;
    };
    if (c.CST == 1 || c.CST == 2) {
        auto no = grupo("COFINSAliq");
        Escritor::Dinheiro(no, "vBC", c.vBC);
        Escritor::Taxa(no, "pCOFINS", c.pCOFINS);
        Escritor::Dinheiro(no, "vCOFINS", c.vCOFINS);
    } else if (c.CST == 3) {
        auto no = grupo("COFINSQtde");
        Escritor::Valor(no, "qBCProd", "0.0000");
        // Unlike PIS, COFINSQtde writes the rate per quantity from the struct, at four decimals.
        Escritor::Valor(no, "vAliqProd", FormatarValorXML(c.vAliqProd, 4, 4));
        Escritor::Dinheiro(no, "vCOFINS", c.vCOFINS);
    } else if (c.CST >= 4 && c.CST <= 9) {
        grupo("COFINSNT");
    } else {
        auto no = grupo("COFINSOutr");
        Escritor::Dinheiro(no, "vBC", c.vBC);
        Escritor::Taxa(no, "pCOFINS", c.pCOFINS);
        Escritor::Dinheiro(no, "vCOFINS", c.vCOFINS);
    }
}

void EscreverDet(const Escritor& w, pugi::xml_node pai, const nfe::Det& d) {
    auto no = pai.append_child("det");
    // nItem is an attribute, not a child element. The builders number items from 1 in cart order.
    no.append_attribute("nItem").set_value(std::to_string(d.nItem).c_str());
    EscreverProd(w, no, d.prod);
    auto imposto = no.append_child("imposto");
    Escritor::DinheiroOpc(imposto, "vTotTrib", d.imposto.vTotTrib);
    auto icms = imposto.append_child("ICMS");
    // A CSOSN, when present, wins over any CST and selects the Simples groups.
    if (d.imposto.icms.CSOSN) {
        EscreverICMSSimples(icms, d.imposto.icms, *d.imposto.icms.CSOSN);
    } else {
        // A situation without a code keeps the initial CST 00.
        EscreverICMSNormal(icms, d.imposto.icms, d.imposto.icms.CST.value_or(0));
    }
    EscreverPIS(imposto, d.imposto.pis);
    EscreverCOFINS(imposto, d.imposto.cofins);
    // The item's extra information follows the tax group and is left out when empty.
    w.TextoOpc(no, "infAdProd", d.infAdProd);
}

bool TemIBSCBS(const nfe::IBSCBSTot& t) {
    const Moeda zero{};
    // Any single non-zero IBS/CBS field is enough to write the whole reform block.
    return t.vBCIBSCBS != zero || t.vIBSUF != zero || t.vIBSMun != zero || t.vIBS != zero || t.vCBS != zero;
}

void EscreverIBSCBSTot(pugi::xml_node pai, const nfe::IBSCBSTot& t) {
    const Moeda zero{};
    auto no = pai.append_child("IBSCBSTot");
    Escritor::Dinheiro(no, "vBCIBSCBS", t.vBCIBSCBS);
    auto gIBS = no.append_child("gIBS");
    // gIBSUF and gIBSMun share one shape: zero deferral and refund, then their own value.
    for (const auto& [grupo, valor, nome] :
         {std::tuple{"gIBSUF", t.vIBSUF, "vIBSUF"}, std::tuple{"gIBSMun", t.vIBSMun, "vIBSMun"}}) {
        auto g = gIBS.append_child(grupo);
        Escritor::Dinheiro(g, "vDif", zero);
        Escritor::Dinheiro(g, "vDevTrib", zero);
        Escritor::Dinheiro(g, nome, valor);
    }
    Escritor::Dinheiro(gIBS, "vIBS", t.vIBS);
    Escritor::Dinheiro(gIBS, "vCredPres", zero);
    Escritor::Dinheiro(gIBS, "vCredPresCondSus", zero);
    auto gCBS = no.append_child("gCBS");
    Escritor::Dinheiro(gCBS, "vDif", zero);
    Escritor::Dinheiro(gCBS, "vDevTrib", zero);
    Escritor::Dinheiro(gCBS, "vCBS", t.vCBS);
    Escritor::Dinheiro(gCBS, "vCredPres", zero);
    Escritor::Dinheiro(gCBS, "vCredPresCondSus", zero);
}

void EscreverTotal(pugi::xml_node pai, const nfe::Total& total) {
    auto no = pai.append_child("total");
    auto tot = no.append_child("ICMSTot");
    const auto& t = total.icmsTot;
    Escritor::Dinheiro(tot, "vBC", t.vBC);
    Escritor::Dinheiro(tot, "vICMS", t.vICMS);
    Escritor::Dinheiro(tot, "vICMSDeson", t.vICMSDeson);
    // Only the interstate-destination amounts are optional. Every other ICMSTot amount is written
    // even when it is zero.
    Escritor::DinheiroOpc(tot, "vFCPUFDest", t.vFCPUFDest);
    Escritor::DinheiroOpc(tot, "vICMSUFDest", t.vICMSUFDest);
    Escritor::DinheiroOpc(tot, "vICMSUFRemet", t.vICMSUFRemet);
    Escritor::Dinheiro(tot, "vFCP", t.vFCP);
    Escritor::Dinheiro(tot, "vBCST", t.vBCST);
    Escritor::Dinheiro(tot, "vST", t.vST);
    Escritor::Dinheiro(tot, "vFCPST", t.vFCPST);
    Escritor::Dinheiro(tot, "vFCPSTRet", t.vFCPSTRet);
    Escritor::Dinheiro(tot, "vProd", t.vProd);
    Escritor::Dinheiro(tot, "vFrete", t.vFrete);
    Escritor::Dinheiro(tot, "vSeg", t.vSeg);
    Escritor::Dinheiro(tot, "vDesc", t.vDesc);
    Escritor::Dinheiro(tot, "vII", t.vII);
    Escritor::Dinheiro(tot, "vIPI", t.vIPI);
    Escritor::Dinheiro(tot, "vIPIDevol", t.vIPIDevol);
    Escritor::Dinheiro(tot, "vPIS", t.vPIS);
    Escritor::Dinheiro(tot, "vCOFINS", t.vCOFINS);
    Escritor::Dinheiro(tot, "vOutro", t.vOutro);
    Escritor::Dinheiro(tot, "vNF", t.vNF);
    Escritor::DinheiroOpc(tot, "vTotTrib", t.vTotTrib);
    // The tax-reform totals go out only when some item carries IBS/CBS.
    if (TemIBSCBS(total.ibscbsTot)) {
        EscreverIBSCBSTot(no, total.ibscbsTot);
        // vNFTot goes out only with the IBS/CBS block, and only when it is non-zero.
        Escritor::DinheiroOpc(no, "vNFTot", total.vNFTot);
    }
}

void EscreverTransp(const Escritor& w, pugi::xml_node pai, const nfe::Transp& t) {
    auto no = pai.append_child("transp");
    Escritor::Inteiro(no, "modFrete", t.modFrete);
    // Without a transporter only modFrete is written. The in-person NFC-e path of
    // PreencherFreteNFCe leaves it this way.
    if (!t.transporta) return;
    const auto& tr = *t.transporta;
    auto g = no.append_child("transporta");
    // Every transporter field is optional, including the identification.
    w.TextoOpc(g, tr.CNPJCPF.size() == 11 ? "CPF" : "CNPJ", tr.CNPJCPF);
    w.TextoOpc(g, "xNome", tr.xNome);
    w.TextoOpc(g, "IE", tr.IE);
    w.TextoOpc(g, "xEnder", tr.xEnder);
    w.TextoOpc(g, "xMun", tr.xMun);
    w.TextoOpc(g, "UF", tr.UF);
}

void EscreverPag(const Escritor& w, pugi::xml_node pai, const nfe::Pag& pag) {
    auto no = pai.append_child("pag");
    // One detPag per payment, in the order of the cart's forma_pag array.
    for (const auto& d : pag.detPag) {
        auto det = no.append_child("detPag");
        if (d.indPag) Escritor::Inteiro(det, "indPag", *d.indPag);
        Escritor::Inteiro(det, "tPag", d.tPag, 2);
        Escritor::Dinheiro(det, "vPag", d.vPag);
        if (d.card) {
            auto card = det.append_child("card");
            Escritor::Inteiro(card, "tpIntegra", d.card->tpIntegra);
            w.TextoOpc(card, "CNPJ", d.card->CNPJ);
            w.TextoOpc(card, "tBand", d.card->tBand);
            w.TextoOpc(card, "cAut", d.card->cAut);
        }
    }
    Escritor::DinheiroOpc(no, "vTroco", pag.vTroco);
}

void EscreverInfAdic(const Escritor& w, pugi::xml_node pai, const nfe::InfAdic& inf) {
    // The group is written only when at least one of its two texts survives cleaning, so no empty
    // infAdic appears.
    if (LimparTextoXML(inf.infAdFisco).empty() && LimparTextoXML(inf.infCpl).empty()) return;
    auto no = pai.append_child("infAdic");
    w.TextoOpc(no, "infAdFisco", inf.infAdFisco);
    w.TextoOpc(no, "infCpl", inf.infCpl);
}

std::string TextoDoDocumento(const pugi::xml_document& doc) {
    std::ostringstream saida;
    // format_raw writes no indentation or line breaks; the declaration appended by GerarXMLNFe is
    // kept.
    doc.save(saida, "", pugi::format_raw, pugi::encoding_utf8);
    return saida.str();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts and formats

std::string FormatarValorXML(Moeda Valor, int CasasMin, int CasasMax) {
    // Moeda is read as whole ten-thousandths. The absolute value is taken as unsigned so that the
    // most negative value does not overflow. For example, -12345 units give "1.2345", which rounds
    // to "1.23" and is written "-1.23".
    const auto unidades = Valor.Unidades();
    const bool negativo = unidades < 0;
    const auto absoluto =
        negativo ? -static_cast<unsigned long long>(unidades) : static_cast<unsigned long long>(unidades);
    const std::string texto = fmt::format("{}.{:04}", absoluto / 10000, absoluto % 10000);
    // CasasMax is clamped to 0..4, since Moeda holds no more than four decimals.
    const std::string arredondado = ArredondarTextoDecimal(texto, std::clamp(CasasMax, 0, 4));
    return ComSinal(negativo, CortarZeros(arredondado, CasasMin));
}

std::string FormatarDecimalXML(double Valor, int CasasMin, int CasasMax) {
    // NaN and infinities are refused rather than written.
    if (!std::isfinite(Valor)) throw std::invalid_argument("Valor numérico inválido");
    // signbit also flags -0.0, but ComSinal drops the sign from a zero text.
    const bool negativo = std::signbit(Valor);
    // fmt's shortest form is tried first. When it uses an exponent, the fixed form with CasasMax
    // decimals is used instead. For example, 1e-07 with a maximum of 10 becomes "0.0000001000",
    // which is rounded and then trimmed to "0.0000001".
    std::string texto = fmt::format("{}", std::fabs(Valor));
    if (texto.find_first_of("eE") != std::string::npos) {
        texto = fmt::format("{:.{}f}", std::fabs(Valor), CasasMax);
    }
    return ComSinal(negativo, CortarZeros(ArredondarTextoDecimal(texto, CasasMax), CasasMin));
}

std::string LimparTextoXML(std::string_view Texto) {
    std::string limpo(Texto);
    // Control bytes and DEL become spaces. Only the ends are trimmed afterwards, so inner runs of
    // spaces stay as they are.
    std::replace_if(
        limpo.begin(), limpo.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; },
        ' ');
    const auto inicio = limpo.find_first_not_of(' ');
    // Text that is blank after replacement cleans to empty, which makes TextoOpc skip it.
    if (inicio == std::string::npos) return {};
    const auto fim = limpo.find_last_not_of(' ');
    return limpo.substr(inicio, fim - inicio + 1);
}

std::string RemoverAcentos(std::string_view Texto) {
    // Latin-1 supplement letters U+00C0..U+00FF (two UTF-8 bytes, C3 80..C3 BF);
    // a blank marks characters that are kept as they are (×, ÷, Æ, Ð, Þ, ß, ...).
    static constexpr std::string_view kBase =
        "AAAAAA CEEEEIIII NOOOOO  UUUUY  "
        "aaaaaa ceeeeiiii nooooo  uuuuy y";
    std::string saida;
    saida.reserve(Texto.size());
    for (std::size_t i = 0; i < Texto.size(); ++i) {
        const auto c = static_cast<unsigned char>(Texto[i]);
        // Only two-byte sequences led by 0xC3 are mapped, through kBase indexed by the second byte
        // minus 0x80. A blank entry, or any other byte, is copied through unchanged.
        if (c == 0xC3 && i + 1 < Texto.size()) {
            const auto seguinte = static_cast<unsigned char>(Texto[i + 1]);
            if (seguinte >= 0x80 && seguinte <= 0xBF && kBase[seguinte - 0x80] != ' ') {
                saida += kBase[seguinte - 0x80];
                ++i;
                continue;
            }
        }
        saida += static_cast<char>(c);
    }
    return saida;
}

std::string FormatarCodigo00(int Codigo) {
    // Codes keep at least two digits, with the sign outside them: 5 gives "05" and -5 gives "-05".
    // The widening to long long keeps the negation of the smallest int from overflowing.
    return Codigo < 0 ? fmt::format("-{:02}", -static_cast<long long>(Codigo)) : fmt::format("{:02}", Codigo);
}

DataHoraLocal DataHoraLocalAgora() {
    // Seconds are dropped so the printed time has no fraction.
    const auto agora = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::time_t t = std::chrono::system_clock::to_time_t(agora);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is the local offset in seconds east of UTC, which localtime_r fills on POSIX
    // systems.
    const std::chrono::seconds deslocamento{local.tm_gmtoff};
    DataHoraLocal dh;
    // momento is UTC shifted by the offset, so it reads as the local wall-clock time; the offset
    // is kept in minutes for FormatarDataHoraUTC.
    dh.momento = std::chrono::local_seconds{agora.time_since_epoch() + deslocamento};
    dh.deslocamentoUTC = std::chrono::duration_cast<std::chrono::minutes>(deslocamento);
    return dh;
}

std::string VersaoProcessoEmissao() {
    std::string versao = std::string("VornServer05 ") + VORN_VERSION_STRING;
    // Cut to kMaxVerProc (20) characters, so a long version string is truncated rather than
    // refused.
    if (versao.size() > kMaxVerProc) versao.resize(kMaxVerProc);
    return versao;
}

std::string TextoObservacao(const Carrinho& carrinho) {
    std::string texto;
    if (JSONValorInteiro(Campo(carrinho.pedido, "numero")) > 0) {
        // For example, order numero 42 with info_complementar "Sem cebola" gives "Delivery: 42;Sem
        // cebola". When numero is 0 or missing, only the complementary text remains.
        texto = "Delivery: " + TextoDe(carrinho.pedido, "numero") + ";";
    }
    texto += TextoDe(carrinho.pedido, "info_complementar");
    return texto;
}

std::string GTINItem(const std::string& CodigoBarrasItem, const std::string& CodigoBarrasProduto,
                     std::string_view SemGTIN) {
    // A non-empty item barcode is chosen even when it is too short. For example, item "123" with
    // product "7891234567890" gives SemGTIN, not the product's code.
    const std::string& gtin = CodigoBarrasItem.empty() ? CodigoBarrasProduto : CodigoBarrasItem;
    return gtin.size() < 8 ? std::string(SemGTIN) : gtin;
}

std::string RetornarCFOP(bool Producao, const std::string& SitTrib) {
    // Situation "F" gets 5405 whatever the production flag; otherwise production chooses 5101 over
    // 5102.
    if (SitTrib == "F") return "5405";
    return Producao ? "5101" : "5102";
}

bool CSTPISCOFINSValido(int CST) {
    // Only these CST values pass; for example, 10 or 48 make PreencherPISCOFINSNFCe throw.
    return (CST >= 1 && CST <= 9) || (CST >= 49 && CST <= 56) || (CST >= 60 && CST <= 67) ||
           (CST >= 70 && CST <= 75) || CST == 98 || CST == 99;
}

// ---------------------------------------------------------------------------------------------
// Document parts

void PreencherIdeNFCe(nfe::NFe& Nota, const ConfigFiscal& Cfg, const Emitente& Emit, int NumeroNota,
                      const DataHoraLocal& Agora) {
    auto& ide = Nota.ide;
    // cNF is derived from the emitter's CNPJ and the note number; the same pair also feeds the
    // access key.
    ide.cNF = CodigoNumericoNFe(Emit.EmitCNPJ, NumeroNota);
    ide.natOp = "VENDA";
    ide.mod = 65;
    ide.serie = Cfg.vSerieNF;
    ide.nNF = NumeroNota;
    ide.dhEmi = Agora;
    // The exit date is filled but not written, because EscreverIde skips it for model 65.
    ide.dhSaiEnt = Agora;
    ide.tpNF = 1;
    ide.cUF = CodigoUFIBGE(Emit.EmitUF);
    // The municipality code joins the UF code text and the municipality code text before
    // converting, so both must already be zero-padded.
    ide.cMunFG = TextoParaInteiro(Emit.EmitCodUF + Emit.EmitCodMunicipio);
    // Only a configured 2 selects environment 2; any other value gives 1.
    ide.tpAmb = Cfg.vTipoAmbiente == 2 ? 2 : 1;
    ide.tpEmis = 1;
    ide.finNFe = 1;
    ide.tpImp = 4;
    ide.indFinal = 1;
    ide.idDest = 1;   // internal operation: an NFC-e never leaves the state
    ide.procEmi = 0;  // issued by the taxpayer's own application
    ide.verProc = VersaoProcessoEmissao();
}

void PreencherEmitenteNFCe(nfe::NFe& Nota, const ConfigFiscal& Cfg, const Emitente& Emit) {
    auto& e = Nota.emit;
    e.CNPJ = Emit.EmitCNPJ;
    e.IE = Emit.EmitIE;
    e.xNome = Emit.EmitRazao;
    e.xFant = Emit.EmitFantasia;
    e.IEST.clear();
    auto& ender = e.enderEmit;
    ender.fone = Emit.EmitTelefone;
    ender.xLgr = Emit.EmitLogradouro;
    ender.nro = Emit.EmitNumero;
    ender.xCpl = Emit.EmitComplemento;
    ender.xBairro = Emit.EmitBairro;
    ender.xMun = Emit.EmitMunicipio;
    ender.UF = Emit.EmitUF;
    ender.cMun = TextoParaInteiro(Emit.EmitCodUF + Emit.EmitCodMunicipio);
    ender.CEP = TextoParaInteiro(Emit.EmitCEP);
    ender.cPais = 1058;
    ender.xPais = "BRASIL";
    // A regime outside 1..3 leaves CRT at whatever nfe::Emit holds.
    if (Cfg.vRegimeTrib >= 1 && Cfg.vRegimeTrib <= 3) e.CRT = Cfg.vRegimeTrib;
}

void PreencherFreteNFCe(nfe::NFe& Nota, bool SemEndereco) {
    auto& ide = Nota.ide;
    // Without a delivery address the sale counts as in person, with no freight and no transporter.
    // Delivery sets indPres 4 and modFrete 4, and names the emitter as transporter, so Nota.emit
    // must already be filled.
    if (SemEndereco) {
        ide.indPres = 1;
        Nota.transp.modFrete = 9;
        Nota.transp.transporta.reset();
    } else {
        ide.indPres = 4;
        Nota.transp.modFrete = 4;
        nfe::Transporta t;
        t.CNPJCPF = Nota.emit.CNPJ;
        t.xNome = Nota.emit.xNome;
        t.IE = Nota.emit.IE;
        t.xEnder = Nota.emit.enderEmit.xLgr;
        t.xMun = Nota.emit.enderEmit.xMun;
        t.UF = Nota.emit.enderEmit.UF;
        Nota.transp.transporta = t;
    }
    const int p = ide.indPres;
    // indIntermed is 0 for indPres 2, 3, 4 or 9 and absent otherwise. Of these, only 4 is set by
    // this function.
    if (p == 2 || p == 3 || p == 4 || p == 9) {
        ide.indIntermed = 0;
    } else {
        ide.indIntermed.reset();
    }
}

void PreencherDestinatarioNFCe(nfe::NFe& Nota, const Carrinho& carrinho,
                               const ConsultaMunicipioIBGE& CodigoMunicipio) {
    std::optional<nfe::Dest> dest;
    if (carrinho.TemCliente) {
        const std::string cpf = TextoDe(carrinho.cliente, "cpf");
        // A customer without a CPF gets no recipient from this block.
        if (!cpf.empty()) {
            dest.emplace();
            dest->indIEDest = 9;
            dest->CNPJCPF = SomenteAlfanumericos(cpf);
            dest->xNome = TextoDe(carrinho.cliente, "nome");
            dest->email = TextoDe(carrinho.cliente, "email");
            dest->ISUF.clear();
        }
    }
    if (!carrinho.SemEndereco) {
        // An address alone creates a recipient with no identification. GerarXMLNFe then leaves the
        // dest group out, so such an address is not written.
        if (!dest) dest.emplace();
        const auto& end = carrinho.endereco_entrega;
        nfe::Endereco e;
        e.xLgr = TextoDe(end, "logradouro");
        e.nro = TextoDe(end, "numero");
        e.xCpl = TextoDe(end, "complemento");
        e.xBairro = TextoDe(end, "bairro");
        e.xMun = TextoDe(end, "municipio");
        e.UF = TextoDe(end, "uf");
        e.cPais = 1058;
        e.xPais = "BRASIL";
        try {
            const int cep = JSONValorInteiro(Campo(end, "cep"));
            if (cep > 0) e.CEP = cep;
            e.cMun = CodigoMunicipio ? CodigoMunicipio(e.UF, e.xMun) : 0;
        } catch (const std::exception&) {
            // A bad CEP or a failed municipality look-up clears cMun. EnderecoCompleto then
            // rejects the address and it is left out of the XML, while any CEP already set stays
            // in the struct.
            e.cMun.reset();  // the address goes without municipality code
        }
        dest->enderDest = e;
    }
    Nota.dest = dest;
}

void PreencherPISCOFINSNFCe(nfe::Imposto& Imposto, int RegimeTrib, int CodPIS, int CodCOFINS, double PercPIS,
                            double PercCOFINS, Moeda vBC) {
    // Both groups are reset first, so nothing from an earlier call survives.
    Imposto.pis = nfe::PIS{};
    Imposto.cofins = nfe::COFINS{};
    // Simples (regime 1) skips the code checks and writes CST 49, which EscreverPIS and
    // EscreverCOFINS put in their Outr groups with zero values.
    if (RegimeTrib == 1) {
        Imposto.pis.CST = 49;
        Imposto.cofins.CST = 49;
        return;
    }
    if (!CSTPISCOFINSValido(CodPIS)) {
        // PIS is checked and filled before the COFINS code is validated, so a bad COFINS code
        // throws after PIS is already set.
        throw std::invalid_argument("Valor string inválido para TCstPis: " + FormatarCodigo00(CodPIS));
    }
    Imposto.pis.CST = CodPIS;
    // Only CST 01 carries base and value. For example, rate 1.65 on base 100.00 gives
    // ArredondarABNT(1.65) = 1.65; other valid codes keep zero amounts.
    if (CodPIS == 1) {
        Imposto.pis.pPIS = Moeda::DeDouble(PercPIS);
        Imposto.pis.vBC = vBC;
        Imposto.pis.vPIS =
            Moeda::DeDouble(ArredondarABNT(Imposto.pis.pPIS.ParaDouble() / 100.0 * vBC.ParaDouble()));
    }
    if (!CSTPISCOFINSValido(CodCOFINS)) {
        throw std::invalid_argument("Valor string inválido para TCstCofins: " + FormatarCodigo00(CodCOFINS));
    }
    Imposto.cofins.CST = CodCOFINS;
    if (CodCOFINS == 1) {
        Imposto.cofins.pCOFINS = Moeda::DeDouble(PercCOFINS);
        Imposto.cofins.vBC = vBC;
        Imposto.cofins.vCOFINS =
            Moeda::DeDouble(ArredondarABNT(Imposto.cofins.pCOFINS.ParaDouble() / 100.0 * vBC.ParaDouble()));
    }
}

void PreencherPagamentoNFCe(nfe::NFe& Nota, const Carrinho& carrinho) {
    auto& pag = Nota.pag;
    pag.detPag.clear();
    pag.vTroco = Moeda{};
    double pago = 0.0;
    if (carrinho.forma_pag.is_array()) {
        for (const auto& forma : carrinho.forma_pag) {
            // Every payment's value adds to the total paid, whatever its code.
            const double valor = JSONValorFloat(Campo(forma, "valor_forma"));
            pago += valor;
            nfe::DetPag d;
            d.vPag = Moeda::DeDouble(valor);
            const int codigo = JSONValorInteiro(Campo(forma, "id_forma"));
            switch (codigo) {
                case 1:
                case 5:
                case 17:
                case 18:
                    d.tPag = codigo;
                    break;
                // Codes 3 and 4 add a card group with tpIntegra 2 and no acquirer data. Codes 1,
                // 5, 17 and 18 go as they are, and any other code stops the note.
                case 3:
                case 4:
                    d.tPag = codigo;
                    d.card = nfe::Card{};
                    d.card->tpIntegra = 2;
                    break;
                default:
                    throw std::runtime_error("Forma de pagamento desconhecida.");
            }
            pag.detPag.push_back(std::move(d));
        }
    }
    const double vNF = Nota.total.icmsTot.vNF.ParaDouble();
    // Change is the overpayment over vNF. For example, 50.00 paid against 42.30 gives 7.70, and an
    // exact or short payment leaves vTroco at zero. vNF must already be totalled.
    if (pago > vNF) pag.vTroco = Moeda::DeDouble(pago - vNF);
}

// ---------------------------------------------------------------------------------------------
// Rendering

std::string ChaveAcessoNFe(const nfe::NFe& Nota) {
    // Year and month come from the local emission time, so they match the dhEmi written in ide.
    const auto dia = std::chrono::floor<std::chrono::days>(Nota.ide.dhEmi.momento);
    const std::chrono::year_month_day ymd{dia};
    ComposicaoChave partes;
    partes.cUF = Nota.ide.cUF;
    partes.Ano = static_cast<int>(ymd.year());
    partes.Mes = static_cast<int>(static_cast<unsigned>(ymd.month()));
    partes.CNPJ = Nota.emit.CNPJ;
    partes.Modelo = Nota.ide.mod;
    partes.Serie = Nota.ide.serie;
    partes.Numero = Nota.ide.nNF;
    partes.TipoEmissao = Nota.ide.tpEmis;
    partes.CodigoNumerico = Nota.ide.cNF;
    return MontarChaveAcesso(partes);
}

std::string GerarXMLNFe(const nfe::NFe& Nota) {
    // The key is built before writing, because both the Id attribute and cDV depend on it.
    const std::string chave = ChaveAcessoNFe(Nota);
    const Escritor w(true);

    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    auto raiz = doc.append_child("NFe");
    raiz.append_attribute("xmlns").set_value(kNamespaceNFe);
    auto inf = raiz.append_child("infNFe");
    inf.append_attribute("versao").set_value("4.00");
    inf.append_attribute("Id").set_value(("NFe" + chave).c_str());

    // The key's last character, read as a digit, becomes cDV.
    EscreverIde(w, inf, Nota.ide, chave.back() - '0');
    EscreverEmit(w, inf, Nota.emit);
    // The recipient's group needs an identification (CPF or CNPJ).
    if (Nota.dest && !LimparTextoXML(Nota.dest->CNPJCPF).empty()) EscreverDest(w, inf, *Nota.dest);
    // Items are written in vector order.
    for (const auto& det : Nota.det) EscreverDet(w, inf, det);
    EscreverTotal(inf, Nota.total);
    EscreverTransp(w, inf, Nota.transp);
    EscreverPag(w, inf, Nota.pag);
    EscreverInfAdic(w, inf, Nota.infAdic);
    return TextoDoDocumento(doc);
}

}  // namespace vorn
