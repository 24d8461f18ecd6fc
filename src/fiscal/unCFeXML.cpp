/*
 * Turns an order into the data-entry XML of a CF-e SAT. The Preencher* functions fill a cfe::CFe
 * from the fiscal configuration, the issuer and the order. PreencherCabecalhoCFe sets the
 * environment, CNPJs and IE, and PreencherEmitenteCFe, called after it, can rewrite the IE. The
 * ICMS, PIS/COFINS and payment fillers map the order's codes onto the layout's codes and throw on
 * unknown ones. GerarXMLCFe then writes the filled cupom with pugixml in element order, leaving
 * the totals to the device. CNPJSoftwareHouseDoAmbiente picks the software house CNPJ for the
 * environment and refuses a bad one in production.
 */
#include "fiscal/unCFeXML.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "core/LeituraCelulas.h"
#include "core/Texto.h"
#include "fiscal/RegrasLeiaute.h"

namespace vorn {

namespace {

// Width to which the IE of an issuer in Ceará is left-padded with zeros by PreencherEmitenteCFe.
constexpr std::size_t kDigitosIECeara = 12;
// Administrator code used when there is no card data or the network code has no mapping.
constexpr int kAdministradoraPadrao = 999;

// Payment means of the CF-e layout (cMP).
constexpr std::array kMeiosPagamentoCFe{1, 2, 3, 4, 5, 10, 11, 12, 13, 15, 16, 17, 18, 19, 99};

// Element writing: texts fitted to the layout (the data-entry form keeps the
// accents of Latin-1; other characters are transliterated or dropped, and the
// text cut to `maximo` characters, 0 for no limit), numbers in the layout's
// widths.
pugi::xml_node FilhoTexto(pugi::xml_node pai, const char* nome, std::string_view valor,
                          std::size_t maximo = 0) {
    // Always appends the element, even when the fitted text is empty, so it is used for the
    // elements the layout requires.
    auto no = pai.append_child(nome);
    no.text().set(AjustarTextoLeiaute(valor, maximo, false).c_str());
    return no;
}

void TextoOpc(pugi::xml_node pai, const char* nome, std::string_view valor, std::size_t maximo = 0,
              std::size_t minimo = 1) {
    const std::string ajustado = AjustarTextoLeiaute(valor, maximo, false);
    // Omits the element when fitting leaves nothing, or fewer code points than `minimo`. For
    // xNome, with minimo 2, a one-letter name is left out.
    if (!ajustado.empty() && CaracteresUTF8(ajustado) >= minimo)
        pai.append_child(nome).text().set(ajustado.c_str());
}

void FilhoValor(pugi::xml_node pai, const char* nome, const std::string& valor) {
    pai.append_child(nome).text().set(valor.c_str());
}

void Codigo(pugi::xml_node pai, const char* nome, int valor, int largura) {
    // Zero-pads to `largura` digits, so 7 with width 3 gives "007".
    FilhoValor(pai, nome, fmt::format("{:0{}}", valor, largura));
}

void Dinheiro(pugi::xml_node pai, const char* nome, Moeda valor) {
    FilhoValor(pai, nome, FormatarValorXML(valor, 2, 2));
}

void DinheiroOpc(pugi::xml_node pai, const char* nome, Moeda valor) {
    // A zero amount is not written at all.
    if (valor != Moeda{}) Dinheiro(pai, nome, valor);
}

// Administrator code of a card payment in Ceará.
int AdministradoraCartaoCeara(const Carrinho& carrinho) {
    // Only the two network codes listed map to their own administrator codes. No card data, or any
    // other network, gives the default.
    if (!carrinho.TemCartao) return kAdministradoraPadrao;
    const std::string& rede = carrinho.info_cartao.cod_rede;
    if (rede == "05") return 25;
    if (rede == "AP") return 12;
    return kAdministradoraPadrao;
}

void EscreverProdCFe(pugi::xml_node pai, const cfe::Prod& p) {
    auto no = pai.append_child("prod");
    // The children are appended in the order of these calls, which sets their order in the
    // document, so reordering the lines reorders the XML.
    FilhoTexto(no, "cProd", p.cProd, 60);
    TextoOpc(no, "cEAN", p.cEAN);
    FilhoTexto(no, "xProd", p.xProd, 120);
    TextoOpc(no, "NCM", p.NCM);
    FilhoTexto(no, "CFOP", p.CFOP);
    FilhoTexto(no, "uCom", p.uCom, 6);
    FilhoValor(no, "qCom", FormatarDecimalXML(p.qCom, 4, 4));
    FilhoValor(no, "vUnCom", FormatarDecimalXML(p.vUnCom, 2, 3));
    FilhoTexto(no, "indRegra", p.indRegra);
    DinheiroOpc(no, "vDesc", p.vDesc);
    DinheiroOpc(no, "vOutro", p.vOutro);
    // The data-entry form carries the CEST as a detail observation for the fiscal authority.
    const std::string cest = SomenteNumeros(p.CEST);
    // The observation is written only when the CEST holds any digits after SomenteNumeros strips
    // everything else.
    if (!cest.empty()) {
        auto obs = no.append_child("obsFiscoDet");
        obs.append_attribute("xCampoDet").set_value("Cod. CEST");
        FilhoValor(obs, "xTextoDet", cest);
    }
}

void EscreverICMS(pugi::xml_node pai, const cfe::ICMS& i) {
    auto icms = pai.append_child("ICMS");
    // A CSOSN, which PreencherICMSCFe sets for regime 1, takes this branch. Only 900 writes a
    // rate, in an ICMSSN900 group, and every other CSOSN (102, 300, 400, 500) is written as
    // ICMSSN102.
    if (i.CSOSN) {
        const bool comAliquota = *i.CSOSN == 900;
        auto no = icms.append_child(comAliquota ? "ICMSSN900" : "ICMSSN102");
        Codigo(no, "Orig", i.Orig, 1);
        Codigo(no, "CSOSN", *i.CSOSN, 3);
        if (comAliquota) FilhoValor(no, "pICMS", FormatarValorXML(i.pICMS, 2, 2));
        return;
    }
    // Without a CSOSN, CSTs 00, 20 and 90 carry a rate in ICMS00. Any other CST, such as 40, 41 or
    // 60, goes to ICMS40 without one.
    const bool tributado = i.CST == 0 || i.CST == 20 || i.CST == 90;
    auto no = icms.append_child(tributado ? "ICMS00" : "ICMS40");
    Codigo(no, "Orig", i.Orig, 1);
    Codigo(no, "CST", i.CST, 2);
    if (tributado) FilhoValor(no, "pICMS", FormatarValorXML(i.pICMS, 2, 2));
}

// PIS and COFINS share their groups: Aliq (01, 02, 05), Qtde (03), NT (04,
// 06 to 09), SN (49), Outr (the others).
template <typename Tributo>
void EscreverContribuicao(pugi::xml_node pai, const char* nome, const char* aliquota, const Tributo& t,
                          Moeda percentual) {
    auto raiz = pai.append_child(nome);
    // Builds the group name from the tax and a suffix, so "PIS" + "Aliq" gives "PISAliq". The
    // two-digit CST is always its first child.
    const auto grupo = [&](const char* sufixo) {
        auto no = raiz.append_child(fmt::format("{}{}", nome, sufixo).c_str());
        Codigo(no, "CST", t.CST, 2);
        return no;
    };
    const int cst = t.CST;
    if (cst == 1 || cst == 2 || cst == 5) {
        auto no = grupo("Aliq");
        Dinheiro(no, "vBC", t.vBC);
        FilhoValor(no, aliquota, FormatarValorXML(percentual, 4, 4));
    } else if (cst == 3) {
        auto no = grupo("Qtde");
        FilhoValor(no, "qBCProd", "0.0000");
        FilhoValor(no, "vAliqProd", "0.0000");
    } else if (cst == 4 || (cst >= 6 && cst <= 9)) {
        grupo("NT");
    } else if (cst == 49) {
        grupo("SN");
    } else {
        // CSTs not named above (49 excepted) fall here and write the base and the rate, like the
        // rate group.
        auto no = grupo("Outr");
        Dinheiro(no, "vBC", t.vBC);
        FilhoValor(no, aliquota, FormatarValorXML(percentual, 4, 4));
    }
}

void EscreverDetCFe(pugi::xml_node pai, const cfe::Det& d) {
    auto no = pai.append_child("det");
    // nItem comes from the Det as filled. Nothing here numbers or orders the items.
    no.append_attribute("nItem").set_value(std::to_string(d.nItem).c_str());
    EscreverProdCFe(no, d.prod);
    auto imposto = no.append_child("imposto");
    EscreverICMS(imposto, d.imposto.icms);
    EscreverContribuicao(imposto, "PIS", "pPIS", d.imposto.pis, d.imposto.pis.pPIS);
    EscreverContribuicao(imposto, "COFINS", "pCOFINS", d.imposto.cofins, d.imposto.cofins.pCOFINS);
    TextoOpc(no, "infAdProd", d.infAdProd, 500);
}

}  // namespace

// Returns the text that completes "[CONFIG] CNPJSoftwareHouse" in a refusal, beginning with a
// blank, or an empty string when the value is usable. The value is trimmed first. Then an empty
// value, an invalid 14-digit CNPJ, and the test CNPJ are refused, in that order.
std::string MotivoRecusaSoftwareHouse(const std::string& Configurado) {
    const std::string valor(Aparado(Configurado));
    if (valor.empty()) {
        return " não configurado no arquivo de configuração do servidor (o CNPJ da software house vinculado "
               "ao SAT)";
    }
    if (valor.size() != 14 || !CNPJNumericoValido(valor)) {
        return fmt::format(" '{}' não é um CNPJ válido de 14 dígitos", valor);
    }
    if (valor == CNPJSoftwareHouseTeste) return " é o CNPJ de testes do SAT, que não vale em produção";
    return {};
}

std::string CNPJSoftwareHouseDoAmbiente(int TipoAmbiente, const std::string& Configurado) {
    // In the test environment the configured value is ignored and never checked.
    if (TipoAmbiente == 2) return CNPJSoftwareHouseTeste;
    const std::string motivo = MotivoRecusaSoftwareHouse(Configurado);
    if (!motivo.empty()) {
        throw std::runtime_error("CF-e SAT de produção recusada: [CONFIG] CNPJSoftwareHouse" + motivo);
    }
    // Returns the trimmed form, the same one the checks were run on.
    return std::string(Aparado(Configurado));
}

void PreencherCabecalhoCFe(cfe::CFe& Cupom, const ConfigFiscal& Cfg, const Emitente& Emit,
                           const std::string& CNPJSoftwareHouse) {
    // A test environment replaces both the software house CNPJ and the contributor CNPJ with the
    // test values, but keeps the issuer's IE. Any other environment value is written as production
    // (1).
    const bool teste = Cfg.vTipoAmbiente == 2;
    Cupom.ide.tpAmb = teste ? 2 : 1;
    Cupom.ide.CNPJ = teste ? std::string(CNPJSoftwareHouseTeste) : CNPJSoftwareHouse;
    Cupom.emit.indRatISSQN = "N";
    Cupom.emit.CNPJ = teste ? std::string(CNPJContribuinteTeste) : Emit.EmitCNPJ;
    Cupom.emit.IE = Emit.EmitIE;
    // Two decimals, so a layout number of 1.5 is written as "1.50".
    Cupom.versaoDadosEnt = fmt::format("{:.2f}", Cfg.vCFeLayout);
    Cupom.ide.numeroCaixa = Cfg.vSerieNF;
    Cupom.ide.signAC = Cfg.vCFeSign;
}

void PreencherEmitenteCFe(cfe::CFe& Cupom, const ConfigFiscal& Cfg, const Emitente& Emit) {
    // This must run after PreencherCabecalhoCFe, which set the unpadded IE. For example,
    // "12.345.678-9" becomes "000123456789".
    if (Emit.EmitUF == "CE") {
        std::string ie = SomenteNumeros(Emit.EmitIE);
        if (ie.size() < kDigitosIECeara) ie.insert(0, kDigitosIECeara - ie.size(), '0');
        Cupom.emit.IE = ie;
    }
    Cupom.emit.cRegTrib = Cfg.vRegimeTrib == 1 ? 1 : 3;
}

void PreencherDestinatarioCFe(cfe::CFe& Cupom, const Carrinho& carrinho) {
    // Resets the recipient first, so a reused cupom never keeps a previous buyer.
    Cupom.dest = cfe::Dest{};
    if (!carrinho.TemCliente) return;
    const std::string& cpf = carrinho.cliente.cpf;
    // Only the alphanumerics are kept. GerarXMLCFe later writes 14 characters as CNPJ and any
    // other length as CPF.
    if (!cpf.empty()) Cupom.dest.CNPJCPF = SomenteAlfanumericos(cpf);
}

void PreencherICMSCFe(cfe::ICMS& Icms, int RegimeTrib, const std::string& SitTrib, double PercICMS) {
    // Only the first letter of the situation counts. An empty or unknown letter leaves `Icms`
    // unchanged in either regime.
    const char letra = SitTrib.empty() ? '\0' : SitTrib.front();
    if (RegimeTrib == 1) {
        switch (letra) {
            case 'T':
                Icms.CSOSN = 102;
                break;
            case 'I':
                Icms.CSOSN = 300;
                break;
            case 'N':
                Icms.CSOSN = 400;
                break;
            case 'F':
                Icms.CSOSN = 500;
                break;
            default:
                break;
        }
        return;
    }
    switch (letra) {
        case 'T':
            Icms.CST = 0;
            // Only a taxed CST 00 carries the rate. The exempt and other codes leave pICMS as it
            // was.
            Icms.pICMS = Moeda::DeDouble(PercICMS);
            break;
        case 'I':
            Icms.CST = 40;
            break;
        case 'N':
            Icms.CST = 41;
            break;
        case 'F':
            Icms.CST = 60;
            break;
        default:
            break;
    }
}

void PreencherPISCOFINSCFe(cfe::Imposto& Imposto, int RegimeTrib, int CodPIS, int CodCOFINS, double PercPIS,
                           double PercCOFINS, Moeda vBC) {
    // Resets both contributions, so only what this call sets survives.
    Imposto.pis = cfe::PIS{};
    Imposto.cofins = cfe::COFINS{};
    if (RegimeTrib == 1) {
        Imposto.pis.CST = 49;
        Imposto.cofins.CST = 49;
        return;
    }
    // PIS is stored before the COFINS code is checked, so an invalid COFINS code throws with PIS
    // already filled.
    if (!CSTPISCOFINSValido(CodPIS)) {
        throw std::invalid_argument("Valor string inválido para TCstPis: " + FormatarCodigo00(CodPIS));
    }
    Imposto.pis.CST = CodPIS;
    if (CodPIS == 1) {
        // The layout takes the rate as a fraction with four decimals.
        Imposto.pis.pPIS = Moeda::DeDouble(PercPIS / 100.0);
        Imposto.pis.vBC = vBC;
    }
    if (!CSTPISCOFINSValido(CodCOFINS)) {
        throw std::invalid_argument("Valor string inválido para TCstCofins: " + FormatarCodigo00(CodCOFINS));
    }
    Imposto.cofins.CST = CodCOFINS;
    if (CodCOFINS == 1) {
        Imposto.cofins.pCOFINS = Moeda::DeDouble(PercCOFINS / 100.0);
        Imposto.cofins.vBC = vBC;
    }
}

void PreencherPagamentoCFe(cfe::CFe& Cupom, const Carrinho& carrinho, const std::string& EmitUF) {
    Cupom.pgto.MP.clear();
    for (const FormaPagamento& forma : carrinho.forma_pag) {
        cfe::MP mp;
        // The amount is converted with MoedaEmCentavos. The order's form code is then mapped onto
        // cMP: 1, 3, 4, 5 and 18 pass as they are, and 17 becomes 99.
        mp.vMP = MoedaEmCentavos(forma.valor_forma.Real);
        const int codigo = forma.id_forma.Inteiro;
        switch (codigo) {
            case 1:
            case 3:
            case 4:
            case 5:
            case 18:
                mp.cMP = codigo;
                break;
            case 17:
                mp.cMP = 99;
                break;
            default:
                // The remaining codes of the CF-e list have no mapping and throw
                // std::runtime_error. Codes outside the list throw std::invalid_argument naming
                // the two-digit code.
                if (std::find(kMeiosPagamentoCFe.begin(), kMeiosPagamentoCFe.end(), codigo) !=
                    kMeiosPagamentoCFe.end()) {
                    throw std::runtime_error("Forma de pagamento desconhecida.");
                }
                throw std::invalid_argument("Valor string inválido para TCodigoMP: " +
                                            FormatarCodigo00(codigo));
        }
        // Only the card codes 3 and 4 of an issuer in Ceará get an administrator code.
        if ((codigo == 3 || codigo == 4) && EmitUF == "CE") {
            mp.cAdmC = AdministradoraCartaoCeara(carrinho);
        }
        Cupom.pgto.MP.push_back(mp);
    }
}

std::string GerarXMLCFe(const cfe::CFe& Cupom) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    // The document root CFe holds a single infCFe, which carries the layout version attribute.
    auto inf = doc.append_child("CFe").append_child("infCFe");
    inf.append_attribute("versaoDadosEnt").set_value(Cupom.versaoDadosEnt.c_str());

    auto ide = inf.append_child("ide");
    FilhoTexto(ide, "CNPJ", Cupom.ide.CNPJ);
    FilhoTexto(ide, "signAC", Cupom.ide.signAC);
    Codigo(ide, "numeroCaixa", Cupom.ide.numeroCaixa, 3);

    // cRegTrib and the issuer's name and address are the device's.
    auto emit = inf.append_child("emit");
    FilhoTexto(emit, "CNPJ", Cupom.emit.CNPJ);
    FilhoTexto(emit, "IE", Cupom.emit.IE);
    TextoOpc(emit, "IM", Cupom.emit.IM);
    if (Cupom.emit.cRegTribISSQN) Codigo(emit, "cRegTribISSQN", *Cupom.emit.cRegTribISSQN, 1);
    FilhoTexto(emit, "indRatISSQN", Cupom.emit.indRatISSQN);

    // The recipient's group is always present, empty for an unidentified customer.
    auto dest = inf.append_child("dest");
    // The recipient document is cleaned once more here and written only when something is left.
    const std::string doc_dest = LimparTextoXML(Cupom.dest.CNPJCPF);
    if (!doc_dest.empty()) FilhoTexto(dest, doc_dest.size() == 14 ? "CNPJ" : "CPF", doc_dest);
    TextoOpc(dest, "xNome", Cupom.dest.xNome, 60, 2);

    for (const auto& det : Cupom.det) EscreverDetCFe(inf, det);

    inf.append_child("total");  // the device computes every total

    auto pgto = inf.append_child("pgto");
    for (const auto& mp : Cupom.pgto.MP) {
        auto no = pgto.append_child("MP");
        Codigo(no, "cMP", mp.cMP, 2);
        Dinheiro(no, "vMP", mp.vMP);
        if (mp.cAdmC) Codigo(no, "cAdmC", *mp.cAdmC, 3);
    }

    // The check comes before infAdic is created, so that an empty infCpl does not leave an empty
    // infAdic group behind.
    if (!AjustarTextoLeiaute(Cupom.infAdic.infCpl, 5000, false).empty()) {
        TextoOpc(inf.append_child("infAdic"), "infCpl", Cupom.infAdic.infCpl, 5000);
    }

    std::ostringstream saida;
    // Written raw, without indentation or line breaks, in UTF-8 and with the declaration appended
    // above.
    doc.save(saida, "", pugi::format_raw, pugi::encoding_utf8);
    return saida.str();
}

}  // namespace vorn
