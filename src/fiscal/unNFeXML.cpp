/*
 * Builds the XML text of an electronic invoice at layout version 4.00, and fills the parts of an
 * nfe::NFe for a consumer invoice (model 65) from the fiscal settings, the issuer and a cart. The
 * Preencher* functions each write one part of the note. PreencherFreteNFCe copies the issuer's
 * data, so PreencherEmitenteNFCe must run before it. PreencherPagamentoNFCe computes change from
 * total.icmsTot.vNF, so the totals must be set first. GerarXMLNFe derives the access key from ide
 * and emit, then appends the groups through the Escreveu* helpers in the order the document needs,
 * and saves the tree as raw UTF-8. The Escritor helpers fit texts to the layout's lengths, and
 * amounts are formatted as decimal text rather than printed from floating point.
 */
#include "fiscal/unNFeXML.h"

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
#include "core/LeituraCelulas.h"
#include "core/Texto.h"
#include "core/unFMatematica.h"
#include "fiscal/RegrasLeiaute.h"
#include "fiscal/unChaveAcesso.h"
#include "platform/sys/DataHora.h"

namespace vorn {

namespace {

// The root NFe element declares this namespace, and every child element inherits it.
constexpr const char* kNamespaceNFe = "http://www.portalfiscal.inf.br/nfe";
// This is the same limit as kVerProc.maximo, so the text from VersaoProcessoEmissao always passes
// the verProc check in EscreverIde.
constexpr std::size_t kMaxVerProc = 20;

// ---------------------------------------------------------------------------------------------
// Decimal texts

// Rounds the decimal text "digits[.digits]" (no sign) half away from zero to
// `casas` decimals; the result has exactly `casas` decimals.
std::string ArredondarTextoDecimal(const std::string& texto, int casas) {
    // The caller must pass a non-negative `casas`; both callers here pass 2, 4 or a value clamped
    // to 0..4.
    const auto ponto = texto.find('.');
    std::string inteiro = texto.substr(0, ponto);
    std::string fracao = ponto == std::string::npos ? "" : texto.substr(ponto + 1);
    // Only the first dropped digit decides the rounding. For example, "1.005" with 2 decimals
    // looks at '5' and rounds up to "1.01", and "0.4999" with 3 decimals rounds up to "0.500".
    const bool sobe = static_cast<int>(fracao.size()) > casas && fracao[casas] >= '5';
    fracao.resize(casas, '0');
    // Joining the parts without the point lets a carry move from the fraction into the integer
    // part as ordinary digit arithmetic.
    std::string digitos = inteiro + fracao;
    if (sobe) {
        // The carry runs right to left, turning each 9 into 0. For example, "2.345" with 2
        // decimals gives digitos "234", which becomes "235" and then "2.35".
        int i = static_cast<int>(digitos.size()) - 1;
        while (i >= 0 && digitos[i] == '9') digitos[i--] = '0';
        if (i >= 0) {
            ++digitos[i];
        } else {
            // This branch runs when every digit was 9, as in "9.996" with 2 decimals: "999"
            // becomes "000" and then "1000", so the integer part grows by one digit.
            digitos.insert(digitos.begin(), '1');
        }
    }
    // fracao still has exactly `casas` characters, so the integer length follows from the total,
    // and any carry digit is included in it. In the "1000" case this gives 2, so the result is
    // "10.00".
    const auto tamInteiro = digitos.size() - fracao.size();
    std::string resultado = digitos.substr(0, tamInteiro);
    if (casas > 0) resultado += "." + digitos.substr(tamInteiro);
    return resultado;
}

// Drops trailing zeros but keeps at least `casasMin` decimals. For example, "12.3400" with 2 gives
// "12.34", and "12.0000" with 0 gives "12". A text without a point comes back unchanged.
std::string CortarZeros(std::string texto, int casasMin) {
    const auto ponto = texto.find('.');
    if (ponto == std::string::npos) return texto;
    auto fim = texto.size();
    while (fim > ponto + 1 + static_cast<std::size_t>(casasMin) && texto[fim - 1] == '0') --fim;
    // This can only happen when casasMin is 0.
    if (fim == ponto + 1) --fim;  // no decimals left: drop the point too
    texto.resize(fim);
    return texto;
}

// True for texts made only of zeros and points, such as "0", "0.00" or "" (empty).
bool EhZero(const std::string& texto) {
    return texto.find_first_not_of("0.") == std::string::npos;
}

// Drops the sign when the rounded text is zero, so a tiny negative amount is written "0.00" and
// not "-0.00".
std::string ComSinal(bool negativo, const std::string& texto) {
    return negativo && !EhZero(texto) ? "-" + texto : texto;
}

// ---------------------------------------------------------------------------------------------
// Dates

std::string FormatarDataHoraUTC(const DataHoraLocal& dh) {
    // floor (rather than truncation) keeps instants before the epoch in the right calendar day.
    const auto dia = std::chrono::floor<std::chrono::days>(dh.momento);
    const std::chrono::year_month_day ymd{dia};
    // The time of day is what remains after the start of the day.
    const std::chrono::hh_mm_ss hms{dh.momento - dia};
    const auto minutos = dh.deslocamentoUTC.count();
    // The offset's sign is printed separately and its absolute value is split into hours and
    // minutes. For example, -180 minutes becomes "-03:00" and 330 becomes "+05:30".
    const auto absoluto = std::abs(minutos);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       hms.hours().count(), hms.minutes().count(), hms.seconds().count(),
                       minutos < 0 ? '-' : '+', absoluto / 60, absoluto % 60);
}

// ---------------------------------------------------------------------------------------------
// Element writing

// Shortest and longest texts of the layout's string elements.
struct Tamanho {
    // Measured in UTF-8 characters, as Texto and TextoOpc count them.
    std::size_t minimo;
    std::size_t maximo;
};

// Writes layout elements under a parent node. Only the text helpers need the instance, for its
// accent setting; the number and amount helpers are static.
class Escritor {
  public:
    // GerarXMLNFe always builds the writer with accent removal on.
    explicit Escritor(bool removerAcentos) : removerAcentos_(removerAcentos) {}

    // Required text element, fitted to the layout; a text that stays shorter than the minimum
    // fails the document naming the element.
    pugi::xml_node Texto(pugi::xml_node pai, const char* nome, std::string_view valor, Tamanho t) const {
        const std::string ajustado = Ajustado(valor, t.maximo);
        // The length is counted in characters, so an accented letter counts once. For example,
        // xNome has a minimum of 2, so a one-letter name fails.
        if (CaracteresUTF8(ajustado) < t.minimo) {
            // The message names the parent and the element, for example "emit/xNome", which tells
            // the user which field of the note is short.
            throw std::runtime_error(
                fmt::format("{}/{}: texto obrigatório vazio ou com menos de {} caractere{}", pai.name(), nome,
                            t.minimo, t.minimo > 1 ? "s" : ""));
        }
        auto no = pai.append_child(nome);
        no.text().set(ajustado.c_str());
        return no;
    }
    // Optional text element, fitted to the layout; left out when it stays shorter than the minimum.
    void TextoOpc(pugi::xml_node pai, const char* nome, std::string_view valor, Tamanho t) const {
        const std::string ajustado = Ajustado(valor, t.maximo);
        // A minimum of at least 1 means an empty text never produces an empty element.
        if (CaracteresUTF8(ajustado) >= std::max<std::size_t>(t.minimo, 1)) {
            pai.append_child(nome).text().set(ajustado.c_str());
        }
    }
    // Optional element whose value must match a digits-only pattern of `minimo` to `maximo`
    // digits; left out otherwise.
    static void DigitosOpc(pugi::xml_node pai, const char* nome, std::string_view valor, Tamanho t) {
        // All non-digits are removed before counting. For example, the phone "(11) 3333-4444"
        // becomes "1133334444", which has 10 digits within 6..14 and is written. A 15-digit number
        // is left out, not cut.
        const std::string digitos = SomenteNumeros(valor);
        if (digitos.size() >= std::max<std::size_t>(t.minimo, 1) && digitos.size() <= t.maximo) {
            pai.append_child(nome).text().set(digitos.c_str());
        }
    }
    static pugi::xml_node Valor(pugi::xml_node pai, const char* nome, const std::string& valor) {
        auto no = pai.append_child(nome);
        no.text().set(valor.c_str());
        return no;
    }
    // Pads with zeros to `largura`. For example, cNF 1234 with width 8 becomes "00001234", and
    // serie 1 with the default width stays "1".
    static void Inteiro(pugi::xml_node pai, const char* nome, int valor, int largura = 1) {
        Valor(pai, nome, fmt::format("{:0{}}", valor, largura));
    }
    static void Dinheiro(pugi::xml_node pai, const char* nome, Moeda valor) {
        // This gives exactly two decimals: 10 becomes "10.00" and 12.3456 becomes "12.35".
        Valor(pai, nome, FormatarValorXML(valor, 2, 2));
    }
    // Optional amount: written only when it is not zero.
    static void DinheiroOpc(pugi::xml_node pai, const char* nome, Moeda valor) {
        // Zero is tested against a default-built Moeda.
        if (valor != Moeda{}) Dinheiro(pai, nome, valor);
    }
    static void Taxa(pugi::xml_node pai, const char* nome, Moeda valor) {
        // Rates keep two to four decimals: 18 becomes "18.00", 1.65 stays "1.65" and 0.7625 stays
        // "0.7625".
        Valor(pai, nome, FormatarValorXML(valor, 2, 4));
    }

    // Also used before writing, to test whether an optional group would end up with no text.
    std::string Ajustado(std::string_view valor, std::size_t maximo) const {
        return AjustarTextoLeiaute(valor, maximo, removerAcentos_);
    }

  private:
    bool removerAcentos_;
};

// Lengths of the layout's texts.
constexpr Tamanho kNatOp{1, 60}, kVerProc{1, 20}, kNome{2, 60}, kFantasia{1, 60}, kLogradouro{2, 60},
    kNumero{1, 60}, kComplemento{1, 60}, kBairro{2, 60}, kMunicipio{2, 60}, kUF{2, 2}, kFone{6, 14},
    kEmail{1, 60}, kCodigo{1, 60}, kDescricao{1, 120}, kUnidade{1, 6}, kCEST{7, 7}, kInfAdProd{1, 500},
    kEnderecoTransp{1, 60}, kMunicipioTransp{1, 60}, kInfAdFisco{1, 2000}, kInfCpl{1, 5000}, kIM{1, 15},
    kLivre{1, 0};

// ---------------------------------------------------------------------------------------------
// Groups

void EscreverIde(const Escritor& w, pugi::xml_node pai, const nfe::Ide& ide, int cDV) {
    // Elements are appended in the order they must appear in the group. cDV comes from the caller
    // so that it matches the access key's last digit.
    auto no = pai.append_child("ide");
    Escritor::Inteiro(no, "cUF", ide.cUF, 2);
    Escritor::Inteiro(no, "cNF", ide.cNF, 8);
    w.Texto(no, "natOp", ide.natOp, kNatOp);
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
    // Written with no padding; it is the single check digit of the key.
    Escritor::Inteiro(no, "cDV", cDV);
    Escritor::Inteiro(no, "tpAmb", ide.tpAmb);
    Escritor::Inteiro(no, "finNFe", ide.finNFe);
    Escritor::Inteiro(no, "indFinal", ide.indFinal);
    Escritor::Inteiro(no, "indPres", ide.indPres);
    // Only set when PreencherFreteNFCe chose a presence code that needs it.
    if (ide.indIntermed) Escritor::Inteiro(no, "indIntermed", *ide.indIntermed);
    Escritor::Inteiro(no, "procEmi", ide.procEmi);
    w.Texto(no, "verProc", ide.verProc, kVerProc);
}

// Shared by enderEmit and enderDest. With `emitente` set, a missing cMun or CEP is still written,
// as zero padded to 7 or 8 digits. For the recipient, a missing or out-of-range cMun fails the
// note, and an unusable CEP is left out.
void EscreverEndereco(const Escritor& w, pugi::xml_node no, const nfe::Endereco& e, bool emitente) {
    w.Texto(no, "xLgr", e.xLgr, kLogradouro);
    w.Texto(no, "nro", e.nro, kNumero);
    w.TextoOpc(no, "xCpl", e.xCpl, kComplemento);
    w.Texto(no, "xBairro", e.xBairro, kBairro);
    // The recipient's municipality comes from the order and is looked up: without a code its
    // address cannot go out. The issuer's code is the store's registration, written as it is.
    if (!emitente && (!e.cMun || *e.cMun < 1000000 || *e.cMun > 9999999)) {
        throw std::runtime_error(fmt::format("{}/cMun: município sem código IBGE", no.name()));
    }
    Escritor::Inteiro(no, "cMun", e.cMun.value_or(0), 7);
    w.Texto(no, "xMun", e.xMun, kMunicipio);
    // The state text goes through SiglaUF and must then be exactly 2 characters, or the note
    // fails.
    w.Texto(no, "UF", SiglaUF(e.UF), kUF);
    if (emitente || (e.CEP && *e.CEP > 0 && *e.CEP <= 99999999)) {
        Escritor::Inteiro(no, "CEP", e.CEP.value_or(0), 8);
    }
    Escritor::Inteiro(no, "cPais", e.cPais);
    w.Texto(no, "xPais", e.xPais, kLivre);
    Escritor::DigitosOpc(no, "fone", e.fone, kFone);
}

void EscreverEmit(const Escritor& w, pugi::xml_node pai, const nfe::Emit& e) {
    auto no = pai.append_child("emit");
    // The choice is made on the raw length of the stored text: 11 characters are written as CPF
    // and any other length as CNPJ.
    w.Texto(no, e.CNPJ.size() == 11 ? "CPF" : "CNPJ", e.CNPJ, kLivre);
    w.Texto(no, "xNome", e.xNome, kNome);
    w.TextoOpc(no, "xFant", e.xFant, kFantasia);
    EscreverEndereco(w, no.append_child("enderEmit"), e.enderEmit, true);
    w.Texto(no, "IE", e.IE, kLivre);
    w.TextoOpc(no, "IEST", e.IEST, kLivre);
    // IM decides whether the pair goes out: CNAE is written only when the fitted IM is not empty.
    if (!w.Ajustado(e.IM, kIM.maximo).empty()) {
        w.Texto(no, "IM", e.IM, kIM);
        w.TextoOpc(no, "CNAE", e.CNAE, kLivre);
    }
    Escritor::Inteiro(no, "CRT", e.CRT);
}

// The recipient: CPF or CNPJ when the order identifies one, else the empty foreigner id that
// the layout allows, so that a delivery address always has its group.
void EscreverDest(const Escritor& w, pugi::xml_node pai, const nfe::Dest& d) {
    auto no = pai.append_child("dest");
    // Punctuation is stripped before the length test. For example, "12.345.678/0001-90" keeps 14
    // characters and goes out as CNPJ, and any other non-empty length goes out as CPF.
    const std::string documento = SomenteAlfanumericos(d.CNPJCPF);
    if (documento.empty()) {
        // An empty element with no text.
        no.append_child("idEstrangeiro");
    } else {
        w.Texto(no, documento.size() == 14 ? "CNPJ" : "CPF", documento, kLivre);
    }
    w.TextoOpc(no, "xNome", d.xNome, kNome);
    if (d.enderDest) EscreverEndereco(w, no.append_child("enderDest"), *d.enderDest, false);
    Escritor::Inteiro(no, "indIEDest", d.indIEDest);
    w.TextoOpc(no, "IE", d.IE, kLivre);
    w.TextoOpc(no, "ISUF", d.ISUF, kLivre);
    w.TextoOpc(no, "IM", d.IM, kIM);
    // An e-mail cut to the layout's length would be a wrong address: a longer one is left out.
    const std::string email = w.Ajustado(d.email, 0);
    if (CaracteresUTF8(email) <= kEmail.maximo) w.TextoOpc(no, "email", email, kEmail);
}

void EscreverProd(const Escritor& w, pugi::xml_node pai, const nfe::Prod& p) {
    auto no = pai.append_child("prod");
    w.Texto(no, "cProd", p.cProd, kCodigo);
    // cEAN and cEANTrib are written exactly as given, with no check; GTINItem yields either a
    // valid GTIN or a given fallback text for them.
    Escritor::Valor(no, "cEAN", p.cEAN);
    w.Texto(no, "xProd", p.xProd, kDescricao);
    // Only the length is checked, not whether the characters are digits; any other length stops
    // the note naming the value.
    if (p.NCM.size() != 2 && p.NCM.size() != 8) {
        throw std::runtime_error(fmt::format("prod/NCM: '{}' não tem 2 nem 8 dígitos", p.NCM));
    }
    Escritor::Valor(no, "NCM", p.NCM);
    Escritor::DigitosOpc(no, "CEST", p.CEST, kCEST);
    w.TextoOpc(no, "EXTIPI", p.EXTIPI, kLivre);
    Escritor::Valor(no, "CFOP", p.CFOP);
    w.Texto(no, "uCom", p.uCom, kUnidade);
    // Quantities always have four decimals: 2 becomes "2.0000".
    Escritor::Valor(no, "qCom", FormatarValorXML(p.qCom, 4, 4));
    // Unit prices come from a double and keep 2 to 10 decimals. For example, 3.5 becomes "3.50".
    // The value 0.123456789012 is cut to "0.1234567890" (the 11th digit is 1, so there is no
    // round-up) and then trimmed to "0.123456789".
    Escritor::Valor(no, "vUnCom", FormatarDecimalXML(p.vUnCom, 2, 10));
    Escritor::Dinheiro(no, "vProd", p.vProd);
    Escritor::Valor(no, "cEANTrib", p.cEANTrib);
    w.Texto(no, "uTrib", p.uTrib, kUnidade);
    Escritor::Valor(no, "qTrib", FormatarValorXML(p.qTrib, 4, 4));
    Escritor::Valor(no, "vUnTrib", FormatarDecimalXML(p.vUnTrib, 2, 10));
    // Freight, insurance, discount and other charges are written only when they are not zero.
    Escritor::DinheiroOpc(no, "vFrete", p.vFrete);
    Escritor::DinheiroOpc(no, "vSeg", p.vSeg);
    Escritor::DinheiroOpc(no, "vDesc", p.vDesc);
    Escritor::DinheiroOpc(no, "vOutro", p.vOutro);
    Escritor::Inteiro(no, "indTot", p.indTot);
}

void EscreverFCP(pugi::xml_node no, const nfe::ICMS& i, bool comBase) {
    // The fund group goes out only with a positive rate. `comBase` adds its base, which only the
    // CST 20 group uses.
    if (i.pFCP <= Moeda{}) return;
    if (comBase) Escritor::Dinheiro(no, "vBCFCP", i.vBCFCP);
    Escritor::Taxa(no, "pFCP", i.pFCP);
    Escritor::Dinheiro(no, "vFCP", i.vFCP);
}

void EscreverDesoneracao(pugi::xml_node no, const nfe::ICMS& i) {
    // The reason code decides: when it is set, the exempted amount is written even if it is zero.
    if (!i.motDesICMS) return;
    Escritor::Dinheiro(no, "vICMSDeson", i.vICMSDeson);
    Escritor::Inteiro(no, "motDesICMS", *i.motDesICMS);
}

void EscreverEfetivo(pugi::xml_node no, const nfe::ICMS& i) {
    const Moeda zero{};
    // All four effective-rate fields go out together as soon as any one of them is not zero.
    if (i.pRedBCEfet == zero && i.vBCEfet == zero && i.pICMSEfet == zero && i.vICMSEfet == zero) {
        return;
    }
    Escritor::Taxa(no, "pRedBCEfet", i.pRedBCEfet);
    Escritor::Dinheiro(no, "vBCEfet", i.vBCEfet);
    Escritor::Taxa(no, "pICMSEfet", i.pICMSEfet);
    Escritor::Dinheiro(no, "vICMSEfet", i.vICMSEfet);
}

void EscreverICMSSimples(pugi::xml_node icms, const nfe::ICMS& i, int csosn) {
    // Each group opens with the origin and the three-digit CSOSN, for example 102 as "102".
    const auto grupo = [&](const char* nome) {
        auto no = icms.append_child(nome);
        Escritor::Inteiro(no, "orig", i.orig);
        Escritor::Inteiro(no, "CSOSN", csosn, 3);
        return no;
    };
    switch (csosn) {
        case 102:
        case 103:
        case 300:
        case 400:
            // These four codes share one group that carries no amounts.
            grupo("ICMSSN102");
            return;
        case 500:
            EscreverEfetivo(grupo("ICMSSN500"), i);
            return;
        case 900: {
            auto no = grupo("ICMSSN900");
            // The base block is written only when the base or the rate is not zero, and pRedBC
            // only when it is positive.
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
            // Any other code, such as 101 or 201, stops the note.
            throw std::invalid_argument(fmt::format("CSOSN {} sem grupo no leiaute", csosn));
    }
}

void EscreverICMSNormal(pugi::xml_node icms, const nfe::ICMS& i, int cst) {
    const auto grupo = [&](const char* nome) {
        auto no = icms.append_child(nome);
        Escritor::Inteiro(no, "orig", i.orig);
        // The CST is padded to two digits, so 0 is written "00".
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
        // These three codes share the ICMS40 group, which may carry the exemption pair.
        case 40:
        case 41:
        case 50:
            EscreverDesoneracao(grupo("ICMS40"), i);
            return;
        case 60:
            EscreverEfetivo(grupo("ICMS60"), i);
            return;
        default:
            // Any other code, such as 10, stops the note.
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
    // The CST picks the group: 1–2 by rate, 3 by quantity, 4–9 not taxed, and every other code
    // (49, for example) falls to PISOutr.
    if (p.CST == 1 || p.CST == 2) {
        auto no = grupo("PISAliq");
        Escritor::Dinheiro(no, "vBC", p.vBC);
        Escritor::Taxa(no, "pPIS", p.pPIS);
        Escritor::Dinheiro(no, "vPIS", p.vPIS);
    } else if (p.CST == 3) {
        auto no = grupo("PISQtde");
        // The quantity base and the per-unit rate are fixed "0.0000" texts; only vPIS comes from
        // the data.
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
        // Here the per-unit rate comes from the data with four decimals, while the quantity base
        // is fixed at "0.0000".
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
    // nItem is written as the number stored in the item, with no renumbering.
    no.append_attribute("nItem").set_value(std::to_string(d.nItem).c_str());
    EscreverProd(w, no, d.prod);
    auto imposto = no.append_child("imposto");
    Escritor::DinheiroOpc(imposto, "vTotTrib", d.imposto.vTotTrib);
    auto icms = imposto.append_child("ICMS");
    // A set CSOSN takes the Simples branch, and any CST is then ignored.
    if (d.imposto.icms.CSOSN) {
        EscreverICMSSimples(icms, d.imposto.icms, *d.imposto.icms.CSOSN);
    } else {
        // A situation without a code keeps the initial CST 00.
        EscreverICMSNormal(icms, d.imposto.icms, d.imposto.icms.CST.value_or(0));
    }
    EscreverPIS(imposto, d.imposto.pis);
    EscreverCOFINS(imposto, d.imposto.cofins);
    w.TextoOpc(no, "infAdProd", d.infAdProd, kInfAdProd);
}

// True when any one of the five reform amounts is not zero.
bool TemIBSCBS(const nfe::IBSCBSTot& t) {
    const Moeda zero{};
    return t.vBCIBSCBS != zero || t.vIBSUF != zero || t.vIBSMun != zero || t.vIBS != zero || t.vCBS != zero;
}

void EscreverIBSCBSTot(pugi::xml_node pai, const nfe::IBSCBSTot& t) {
    const Moeda zero{};
    auto no = pai.append_child("IBSCBSTot");
    // Only the base and the five amounts come from the totals. Deferral, returns and presumed
    // credits are always written as zero.
    Escritor::Dinheiro(no, "vBCIBSCBS", t.vBCIBSCBS);
    auto gIBS = no.append_child("gIBS");
    // The loop builds gIBSUF and then gIBSMun, each holding vDif, vDevTrib and its own amount.
    for (const auto& [grupo, valor, nome] :
         {std::tuple{"gIBSUF", t.vIBSUF, "vIBSUF"}, std::tuple{"gIBSMun", t.vIBSMun, "vIBSMun"}}) {
        auto g = gIBS.append_child(grupo);
        Escritor::Dinheiro(g, "vDif", zero);
        Escritor::Dinheiro(g, "vDevTrib", zero);
        Escritor::Dinheiro(g, nome, valor);
    }
    // The IBS sum follows the two subgroups inside gIBS.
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
    // Every ICMSTot amount is written even when it is zero, except the four optional ones.
    Escritor::Dinheiro(tot, "vBC", t.vBC);
    Escritor::Dinheiro(tot, "vICMS", t.vICMS);
    Escritor::Dinheiro(tot, "vICMSDeson", t.vICMSDeson);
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
        // vNFTot is written only alongside the reform totals, and only when it is not zero.
        Escritor::DinheiroOpc(no, "vNFTot", total.vNFTot);
    }
}

void EscreverTransp(const Escritor& w, pugi::xml_node pai, const nfe::Transp& t) {
    auto no = pai.append_child("transp");
    Escritor::Inteiro(no, "modFrete", t.modFrete);
    // Without a carrier only the freight mode is written.
    if (!t.transporta) return;
    const auto& tr = *t.transporta;
    auto g = no.append_child("transporta");
    // Every carrier field is optional. The document name comes from its raw length, as for the
    // issuer.
    w.TextoOpc(g, tr.CNPJCPF.size() == 11 ? "CPF" : "CNPJ", tr.CNPJCPF, kLivre);
    w.TextoOpc(g, "xNome", tr.xNome, kNome);
    w.TextoOpc(g, "IE", tr.IE, kLivre);
    w.TextoOpc(g, "xEnder", tr.xEnder, kEnderecoTransp);
    w.TextoOpc(g, "xMun", tr.xMun, kMunicipioTransp);
    w.TextoOpc(g, "UF", SiglaUF(tr.UF), kUF);
}

void EscreverPag(const Escritor& w, pugi::xml_node pai, const nfe::Pag& pag) {
    auto no = pai.append_child("pag");
    // One detPag is written per payment, in the stored order.
    for (const auto& d : pag.detPag) {
        auto det = no.append_child("detPag");
        if (d.indPag) Escritor::Inteiro(det, "indPag", *d.indPag);
        Escritor::Inteiro(det, "tPag", d.tPag, 2);
        Escritor::Dinheiro(det, "vPag", d.vPag);
        if (d.card) {
            auto card = det.append_child("card");
            // The card group always carries tpIntegra, while its texts are written only when not
            // empty; cAut may be up to 128 characters.
            Escritor::Inteiro(card, "tpIntegra", d.card->tpIntegra);
            w.TextoOpc(card, "CNPJ", d.card->CNPJ, kLivre);
            w.TextoOpc(card, "tBand", d.card->tBand, kLivre);
            w.TextoOpc(card, "cAut", d.card->cAut, Tamanho{1, 128});
        }
    }
    // Change is written only when it is not zero.
    Escritor::DinheiroOpc(no, "vTroco", pag.vTroco);
}

void EscreverInfAdic(const Escritor& w, pugi::xml_node pai, const nfe::InfAdic& inf) {
    // Fitting both texts first keeps out an infAdic element that would have no children.
    if (w.Ajustado(inf.infAdFisco, kInfAdFisco.maximo).empty() &&
        w.Ajustado(inf.infCpl, kInfCpl.maximo).empty()) {
        return;
    }
    auto no = pai.append_child("infAdic");
    w.TextoOpc(no, "infAdFisco", inf.infAdFisco, kInfAdFisco);
    w.TextoOpc(no, "infCpl", inf.infCpl, kInfCpl);
}

std::string TextoDoDocumento(const pugi::xml_document& doc) {
    std::ostringstream saida;
    // The empty indent and raw format give one line with no whitespace between elements; the
    // declaration node added in GerarXMLNFe is saved as written.
    doc.save(saida, "", pugi::format_raw, pugi::encoding_utf8);
    return saida.str();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts and formats

std::string FormatarValorXML(Moeda Valor, int CasasMin, int CasasMax) {
    // Unidades() is read as ten-thousandths. For example, 123456 gives "12.3456", which becomes
    // "12.35" with CasasMax 2.
    const auto unidades = Valor.Unidades();
    const bool negativo = unidades < 0;
    // Negating through unsigned keeps the most negative value from overflowing.
    const auto absoluto =
        negativo ? -static_cast<unsigned long long>(unidades) : static_cast<unsigned long long>(unidades);
    const std::string texto = fmt::format("{}.{:04}", absoluto / 10000, absoluto % 10000);
    // Only four decimals exist in the text, so CasasMax is clamped to 0..4.
    const std::string arredondado = ArredondarTextoDecimal(texto, std::clamp(CasasMax, 0, 4));
    // A negative value that rounds to zero loses its sign. For example, -5 units give "0.0005",
    // which becomes "0.00" with 2 decimals.
    return ComSinal(negativo, CortarZeros(arredondado, CasasMin));
}

std::string FormatarDecimalXML(double Valor, int CasasMin, int CasasMax) {
    // NaN and infinities stop the caller with an exception.
    if (!std::isfinite(Valor)) throw std::invalid_argument("Valor numérico inválido");
    // signbit also marks -0.0, but ComSinal drops the sign on a zero text.
    const bool negativo = std::signbit(Valor);
    // "{}" gives the shortest text that reads back to the same double, so 0.1 stays "0.1" and not
    // a long binary expansion.
    std::string texto = fmt::format("{}", std::fabs(Valor));
    if (texto.find_first_of("eE") != std::string::npos) {
        // Exponent forms are rewritten in fixed notation. For example, 1e-07 with 10 decimals
        // becomes "0.0000001000", which is later trimmed to "0.0000001".
        texto = fmt::format("{:.{}f}", std::fabs(Valor), CasasMax);
    }
    return ComSinal(negativo, CortarZeros(ArredondarTextoDecimal(texto, CasasMax), CasasMin));
}

std::string LimparTextoXML(std::string_view Texto) {
    std::string limpo(Texto);
    // Control bytes and DEL become spaces. Bytes from 0x80 up are untouched, so UTF-8 letters
    // survive.
    std::replace_if(
        limpo.begin(), limpo.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; },
        ' ');
    // Only leading and trailing spaces are cut; runs inside are kept. For example, "\tABC\n"
    // becomes "ABC", and an all-space text becomes empty.
    const auto inicio = limpo.find_first_not_of(' ');
    if (inicio == std::string::npos) return {};
    const auto fim = limpo.find_last_not_of(' ');
    return limpo.substr(inicio, fim - inicio + 1);
}

std::string FormatarCodigo00(int Codigo) {
    // Pads to two digits with the sign kept in front: 7 becomes "07" and -3 becomes "-03". The
    // long long cast lets INT_MIN be negated.
    return Codigo < 0 ? fmt::format("-{:02}", -static_cast<long long>(Codigo)) : fmt::format("{:02}", Codigo);
}

DataHoraLocal DataHoraLocalAgora() {
    // Flooring to whole seconds keeps sub-second parts out of dhEmi.
    const auto agora = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::time_t t = std::chrono::system_clock::to_time_t(agora);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is seconds east of UTC, including daylight saving. For example, -10800 gives a
    // local time three hours behind UTC and an offset of -180 minutes.
    const std::chrono::seconds deslocamento{local.tm_gmtoff};
    DataHoraLocal dh;
    dh.momento = std::chrono::local_seconds{agora.time_since_epoch() + deslocamento};
    dh.deslocamentoUTC = std::chrono::duration_cast<std::chrono::minutes>(deslocamento);
    return dh;
}

std::string VersaoProcessoEmissao() {
    std::string versao = std::string("VornServer05 ") + VORN_VERSION_STRING;
    // Truncation is by bytes, to the same 20 that kVerProc allows.
    if (versao.size() > kMaxVerProc) versao.resize(kMaxVerProc);
    return versao;
}

std::string TextoObservacao(const Carrinho& carrinho) {
    std::string texto;
    // The prefix is added only for an order number above zero. For example, number text "123"
    // gives "Delivery: 123;", and the complementary info follows with no space.
    if (carrinho.pedido.numero.Inteiro > 0) texto = "Delivery: " + carrinho.pedido.numero.Texto + ";";
    texto += carrinho.pedido.info_complementar;
    return texto;
}

std::string GTINItem(const std::string& CodigoBarrasItem, const std::string& CodigoBarrasProduto,
                     std::string_view SemGTIN) {
    const std::string item = LimparTextoXML(CodigoBarrasItem);
    // The product barcode is used only when the item's is empty after cleaning, not when the
    // item's is invalid; an invalid chosen code yields SemGTIN.
    const std::string gtin = item.empty() ? LimparTextoXML(CodigoBarrasProduto) : item;
    return GTINValido(gtin) ? gtin : std::string(SemGTIN);
}

void AplicarTextosHomologacao(nfe::NFe& Nota) {
    // Only tpAmb 2 is changed. It replaces just the first item's description and the recipient
    // name, and it changes the note in place.
    if (Nota.ide.tpAmb != 2) return;
    if (!Nota.det.empty()) Nota.det.front().prod.xProd = kTextoHomologacaoItem;
    if (Nota.dest) Nota.dest->xNome = kTextoHomologacaoDestinatario;
}

std::string RetornarCFOP(bool Producao, const std::string& SitTrib) {
    // "F" gives 5405 whatever Producao is. Otherwise the flag picks between the two sale codes.
    if (SitTrib == "F") return "5405";
    return Producao ? "5101" : "5102";
}

bool CSTPISCOFINSValido(int CST) {
    // Accepted codes: 1–9, 49–56, 60–67, 70–75, 98 and 99.
    return (CST >= 1 && CST <= 9) || (CST >= 49 && CST <= 56) || (CST >= 60 && CST <= 67) ||
           (CST >= 70 && CST <= 75) || CST == 98 || CST == 99;
}

// ---------------------------------------------------------------------------------------------
// Document parts

void PreencherIdeNFCe(nfe::NFe& Nota, const ConfigFiscal& Cfg, const Emitente& Emit, int NumeroNota,
                      const DataHoraLocal& Agora) {
    // indPres and indIntermed are left to PreencherFreteNFCe. The key fields set here (cUF, cNF,
    // mod, serie, nNF, tpEmis, dhEmi) feed ChaveAcessoNFe.
    auto& ide = Nota.ide;
    ide.cNF = CodigoNumericoNFe(Emit.EmitCNPJ, NumeroNota);
    ide.natOp = "VENDA";
    ide.mod = 65;
    ide.serie = Cfg.vSerieNF;
    ide.nNF = NumeroNota;
    ide.dhEmi = Agora;
    // Kept in the data, but EscreverIde omits it for model 65.
    ide.dhSaiEnt = Agora;
    ide.tpNF = 1;
    ide.cUF = CodigoUFIBGE(Emit.EmitUF);
    // The state code text and the municipality text are joined before conversion. For example,
    // "12" and "34567" give 1234567.
    ide.cMunFG = TextoParaInteiro(Emit.EmitCodUF + Emit.EmitCodMunicipio);
    // Any setting other than 2 becomes production (1).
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
    // IM and CNAE are not set here, so their earlier values are kept.
    e.IEST.clear();
    auto& ender = e.enderEmit;
    ender.fone = Emit.EmitTelefone;
    ender.xLgr = Emit.EmitLogradouro;
    ender.nro = Emit.EmitNumero;
    ender.xCpl = Emit.EmitComplemento;
    ender.xBairro = Emit.EmitBairro;
    ender.xMun = Emit.EmitMunicipio;
    ender.UF = Emit.EmitUF;
    // The same joined code as cMunFG. EscreverEndereco writes the issuer's code and CEP even when
    // they are zero.
    ender.cMun = TextoParaInteiro(Emit.EmitCodUF + Emit.EmitCodMunicipio);
    ender.CEP = TextoParaInteiro(Emit.EmitCEP);
    ender.cPais = 1058;
    ender.xPais = "BRASIL";
    // CRT changes only for 1..3; any other setting keeps the value already in the note.
    if (Cfg.vRegimeTrib >= 1 && Cfg.vRegimeTrib <= 3) e.CRT = Cfg.vRegimeTrib;
}

void PreencherFreteNFCe(nfe::NFe& Nota, bool SemEndereco) {
    auto& ide = Nota.ide;
    // A counter sale is in person (presence 1) with freight mode 9 and no carrier. A delivery is
    // presence 4 with freight mode 4, and the issuer is the carrier.
    if (SemEndereco) {
        ide.indPres = 1;
        Nota.transp.modFrete = 9;
        Nota.transp.transporta.reset();
    } else {
        ide.indPres = 4;
        Nota.transp.modFrete = 4;
        nfe::Transporta t;
        // Copied from Nota.emit, which must already be filled.
        t.CNPJCPF = Nota.emit.CNPJ;
        t.xNome = Nota.emit.xNome;
        t.IE = Nota.emit.IE;
        t.xEnder = Nota.emit.enderEmit.xLgr;
        t.xMun = Nota.emit.enderEmit.xMun;
        t.UF = Nota.emit.enderEmit.UF;
        Nota.transp.transporta = t;
    }
    const int p = ide.indPres;
    // Only presence codes 1 and 4 come from above, so a delivery gets indIntermed 0 and a counter
    // sale gets none.
    if (p == 2 || p == 3 || p == 4 || p == 9) {
        ide.indIntermed = 0;
    } else {
        ide.indIntermed.reset();
    }
}

namespace {

// The postal code of a delivery address: a number, or a text whose digits are the code, as apps
// write it ("01305-000", "01.305-000"); none when there are no digits, more than eight or only
// zeros.
std::optional<int> CEPDoEndereco(const ValorPedido& Valor) {
    if (!Valor.Presente) return std::nullopt;
    int cep = 0;
    if (Valor.Cadeia) {
        const std::string digitos = SomenteNumeros(Valor.Texto);
        // More than eight digits are rejected before stoi, so the conversion cannot overflow. For
        // example, "01305-000" gives 1305000, and the writer pads it back to "01305000".
        if (digitos.empty() || digitos.size() > 8) return std::nullopt;
        cep = std::stoi(digitos);
    } else {
        cep = Valor.Inteiro;
    }
    // All-zero codes such as "00000-000" give none.
    if (cep <= 0 || cep > 99999999) return std::nullopt;
    return cep;
}

}  // namespace

void PreencherDestinatarioNFCe(nfe::NFe& Nota, const Carrinho& carrinho,
                               const ConsultaMunicipioIBGE& CodigoMunicipio) {
    // dest comes from the client only when a CPF is present. A delivery creates it anyway, and
    // Nota.dest is replaced, or emptied when neither case applies.
    std::optional<nfe::Dest> dest;
    if (carrinho.TemCliente) {
        const std::string& cpf = carrinho.cliente.cpf;
        if (!cpf.empty()) {
            dest.emplace();
            // Code 9 is written as indIEDest for every recipient built from a client.
            dest->indIEDest = 9;
            dest->CNPJCPF = SomenteAlfanumericos(cpf);
            dest->xNome = carrinho.cliente.nome;
            dest->email = carrinho.cliente.email;
            dest->ISUF.clear();
        }
    }
    if (!carrinho.SemEndereco) {
        // A delivery always names its recipient's address, with or without a document.
        if (!dest) dest.emplace();
        const auto& end = carrinho.endereco_entrega;
        nfe::Endereco e;
        e.xLgr = end.logradouro;
        e.nro = end.numero;
        e.xCpl = end.complemento;
        e.xBairro = end.bairro;
        e.xMun = end.municipio;
        e.UF = SiglaUF(end.uf);
        e.cPais = 1058;
        e.xPais = "BRASIL";
        if (const auto cep = CEPDoEndereco(end.cep)) e.CEP = *cep;
        int codigo = 0;
        try {
            // With no lookup function the code is 0, which fails the range check below. Errors
            // from the lookup are rethrown with the municipality and state attached.
            codigo = CodigoMunicipio ? CodigoMunicipio(e.UF, e.xMun) : 0;
        } catch (const std::exception& erro) {
            throw std::runtime_error(
                fmt::format("endereco_entrega.municipio: código IBGE de '{}' ({}) não obtido: {}",
                            AjustarTextoLeiaute(e.xMun, 60, false), e.UF, erro.what()));
        }
        // Only seven-digit codes are accepted, the same range EscreverEndereco checks for a
        // recipient.
        if (codigo < 1000000 || codigo > 9999999) {
            throw std::runtime_error(fmt::format("endereco_entrega.municipio: '{}' não encontrado na UF '{}'",
                                                 AjustarTextoLeiaute(e.xMun, 60, false),
                                                 AjustarTextoLeiaute(e.UF, 10, false)));
        }
        e.cMun = codigo;
        dest->enderDest = e;
    }
    Nota.dest = dest;
}

void PreencherPISCOFINSNFCe(nfe::Imposto& Imposto, int RegimeTrib, int CodPIS, int CodCOFINS, double PercPIS,
                            double PercCOFINS, Moeda vBC) {
    // Both groups are reset first, so no value from an earlier call survives.
    Imposto.pis = nfe::PIS{};
    Imposto.cofins = nfe::COFINS{};
    // Regime 1 puts CST 49 on both taxes without checking the given codes, and writes no amounts.
    if (RegimeTrib == 1) {
        Imposto.pis.CST = 49;
        Imposto.cofins.CST = 49;
        return;
    }
    // PIS is filled before the COFINS code is checked, so a bad COFINS code leaves PIS set when
    // the exception leaves.
    if (!CSTPISCOFINSValido(CodPIS)) {
        throw std::invalid_argument("Valor string inválido para TCstPis: " + FormatarCodigo00(CodPIS));
    }
    Imposto.pis.CST = CodPIS;
    if (CodPIS == 1) {
        Imposto.pis.pPIS = Moeda::DeDouble(PercPIS);
        Imposto.pis.vBC = vBC;
        // The value is rate/100 × base, rounded by ArredondarABNT. For example, 1.65% of 100.00
        // gives 1.65. Codes other than 1 keep a zero base, rate and value.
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
    // Payments and change are reset first, so repeated calls do not accumulate.
    pag.detPag.clear();
    pag.vTroco = Moeda{};
    Moeda pago;
    {
        for (const FormaPagamento& forma : carrinho.forma_pag) {
            nfe::DetPag d;
            // Each payment in whole cents, so that the change closes to the cent.
            d.vPag = MoedaEmCentavos(forma.valor_forma.Real);
            pago += d.vPag;
            const int codigo = forma.id_forma.Inteiro;
            // Codes 1, 5, 17 and 18 are written plainly; 3 and 4 add a card group with tpIntegra
            // 2. Any other code throws mid-loop, leaving the earlier payments in detPag.
            switch (codigo) {
                case 1:
                case 5:
                case 17:
                case 18:
                    d.tPag = codigo;
                    break;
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
    const Moeda vNF = Nota.total.icmsTot.vNF;
    // Change is the excess over vNF. For example, 50.00 paid on a vNF of 42.30 gives 7.70, and
    // exact or short payment leaves it at zero.
    if (pago > vNF) pag.vTroco = pago - vNF;
}

// ---------------------------------------------------------------------------------------------
// Rendering

std::string ChaveAcessoNFe(const nfe::NFe& Nota) {
    // Year and month come from the local emission date in dhEmi, not from UTC.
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
    // The key's last character is its check digit, which GerarXMLNFe writes as cDV.
    return MontarChaveAcesso(partes);
}

std::string GerarXMLNFe(const nfe::NFe& Nota) {
    // The key is built first because it feeds both the Id attribute and cDV.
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
    // The Id is "NFe" followed by the 44-character key.
    inf.append_attribute("Id").set_value(("NFe" + chave).c_str());

    // The last key character is turned into its digit value for cDV.
    EscreverIde(w, inf, Nota.ide, chave.back() - '0');
    EscreverEmit(w, inf, Nota.emit);
    // Nota is const, so the test-environment texts go onto a copy. Only dest and det are read from
    // the copy; ide and emit are already written.
    const nfe::NFe* nota = &Nota;
    nfe::NFe homologacao;
    if (Nota.ide.tpAmb == 2) {
        homologacao = Nota;
        AplicarTextosHomologacao(homologacao);
        nota = &homologacao;
    }
    if (nota->dest) EscreverDest(w, inf, *nota->dest);
    for (const auto& det : nota->det) EscreverDet(w, inf, det);
    // Totals, transport, payment and additional info are read from Nota. AplicarTextosHomologacao
    // changes none of them.
    EscreverTotal(inf, Nota.total);
    EscreverTransp(w, inf, Nota.transp);
    EscreverPag(w, inf, Nota.pag);
    EscreverInfAdic(w, inf, Nota.infAdic);
    // The returned text is unsigned and is built in memory only.
    return TextoDoDocumento(doc);
}

}  // namespace vorn
