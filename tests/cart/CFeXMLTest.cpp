/*
 * Checks the CF-e build: the header, issuer, recipient, ICMS, PIS/COFINS and payment fillers are
 * each run on small hand-made inputs, and GerarXMLCFe's output is checked too, including a whole
 * coupon compared with a golden file. Carts come from order JSON through CarrinhoDe. The XML is
 * read with TextoXPath, which gives "<ausente>" for a missing element.
 */
#include <gtest/gtest.h>

#include <functional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "cart/ApoioDocumentosTest.h"
#include "cart/unCarrinho.h"
#include "fiscal/RegrasLeiaute.h"
#include "fiscal/unCFeXML.h"
#include "support/NFeTestXml.h"

namespace vorn {
namespace {

using teste::CarrinhoDe;
using teste::M;
using teste::MensagemDe;
using teste::TextoXPath;

using nlohmann::ordered_json;

Emitente LojaFortaleza() {
    Emitente e;
    e.EmitCNPJ = "12345678000195";
    e.EmitIE = "123456789";
    e.EmitRazao = "Lanchonete Praia Ltda";
    e.EmitUF = "CE";
    e.EmitCodUF = "23";
    e.EmitCodMunicipio = "04400";
    e.EmitCEP = "60165121";
    return e;
}

// Only the regime and environment vary: series 2, model 59, layout 0.08 and register 5 are fixed,
// and tests override fields afterwards.
ConfigFiscal ConfigSat(int regime, int ambiente) {
    ConfigFiscal c;
    c.vRegimeTrib = regime;
    c.vTipoAmbiente = ambiente;
    c.vSerieNF = 2;
    c.vModeloNF = 59;
    c.vCFeLayout = 0.08;
    c.vCFeSign = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";
    c.vCFeNumCaixa = 5;
    return c;
}

// The items total 30.00 and the discount of 10.00 leaves 20.00, which the payments of 15.00 and
// 5.00 cover. The three items have no barcode, a full barcode and a three-digit one, so GTINItem
// sees each case.
ordered_json PedidoComCartao() {
    return ordered_json::parse(R"({
      "pedido": {"id": "C1", "numero": 77, "total_itens": 30, "valor_desconto": 10},
      "cliente": {"cpf": "123.456.789-09", "nome": "Ana", "email": "ana@example.com"},
      "itens": [{"codigo": "101", "quantidade": 1, "valor_unitario": 10},
                {"codigo": "202", "codigo_barras": "7894900011517", "quantidade": 1, "valor_unitario": 10},
                {"codigo": "303", "codigo_barras": "123", "quantidade": 1, "valor_unitario": 10}],
      "forma_pag": [{"id_forma": 3, "valor_forma": 15.00}, {"id_forma": 1, "valor_forma": 5.00}],
      "info_cartao": {"cod_rede": "05", "bandeira": "VISA"}
    })");
}

// Every item is one unit at 10.00 carrying the given discount, so its tax base is 10.00 minus that
// discount.
cfe::Det ItemCFe(int n, const std::string& cProd, const std::string& gtin, const std::string& xProd,
                 const std::string& ncm, const std::string& cest, const std::string& cfop, double vDesc) {
    cfe::Det d;
    d.nItem = n;
    d.prod.cProd = cProd;
    d.prod.cEAN = gtin;
    d.prod.xProd = xProd;
    d.prod.NCM = ncm;
    d.prod.CEST = cest;
    d.prod.CFOP = cfop;
    d.prod.uCom = "UN";
    d.prod.qCom = 1;
    d.prod.vUnCom = 10;
    d.prod.indRegra = "A";
    d.prod.vDesc = M(vDesc);
    return d;
}

// A store in Ceará, test environment, normal regime; three items of 10.00
// with the order discount of 10.00 spread as 3.33, 3.33 and 3.34.
cfe::CFe CupomCeara(const Carrinho& carrinho) {
    const ConfigFiscal cfg = ConfigSat(3, 2);
    const Emitente emit = LojaFortaleza();
    cfe::CFe cupom;
    PreencherCabecalhoCFe(cupom, cfg, emit, "99999999000191");
    PreencherEmitenteCFe(cupom, cfg, emit);
    PreencherDestinatarioCFe(cupom, carrinho);

    auto i1 =
        ItemCFe(1, "101", GTINItem("", "", ""), "Açaí 500ml", "20089900", "", RetornarCFOP(true, "T"), 3.33);
    PreencherICMSCFe(i1.imposto.icms, 3, "T", 18);
    // The bases are 10.00 − 3.33 = 6.67, then 6.67, then 10.00 − 3.34 = 6.66, matching the spread
    // discount.
    PreencherPISCOFINSCFe(i1.imposto, 3, 1, 1, 1.65, 7.6, M(10.00 - 3.33));
    auto i2 = ItemCFe(2, "202", GTINItem("7894900011517", "", ""), "Refrigerante Lata 350ml", "22021000",
                      "0300700", RetornarCFOP(false, "F"), 3.33);
    PreencherICMSCFe(i2.imposto.icms, 3, "F", 18);
    PreencherPISCOFINSCFe(i2.imposto, 3, 4, 4, 1.65, 7.6, M(6.67));
    auto i3 = ItemCFe(3, "303", GTINItem("123", "", ""), "Água sem gás", "22011000", "",
                      RetornarCFOP(false, "I"), 3.34);
    PreencherICMSCFe(i3.imposto.icms, 3, "I", 18);
    PreencherPISCOFINSCFe(i3.imposto, 3, 7, 7, 1.65, 7.6, M(6.66));
    cupom.det = {i1, i2, i3};

    PreencherPagamentoCFe(cupom, carrinho, emit.EmitUF);
    cupom.infAdic.infCpl = TextoObservacao(carrinho);
    return cupom;
}

TEST(CFeGabarito, LojaNoCearaComCartao) {
    const Carrinho carrinho = CarrinhoDe(PedidoComCartao());
    // An empty difference text means the generated XML equals the golden file.
    EXPECT_EQ(teste::DiferencaDoGabarito("cfe_ceara_cartao.xml", GerarXMLCFe(CupomCeara(carrinho))), "");
}

TEST(CFeGabarito, DocumentoCompacto) {
    const std::string xml = GerarXMLCFe(CupomCeara(CarrinhoDe(PedidoComCartao())));
    EXPECT_EQ(
        xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFe><infCFe versaoDadosEnt=\"0.08\"><ide>", 0),
        0u);
    // There is no newline at all: the document is written without indentation.
    EXPECT_EQ(xml.find('\n'), std::string::npos);
    // The data-entry form keeps the accents.
    EXPECT_NE(xml.find("<xProd>Açaí 500ml</xProd>"), std::string::npos);
}

TEST(CFeCabecalho, AmbienteDeTesteEProducao) {
    const Emitente emit = LojaFortaleza();
    cfe::CFe teste;
    PreencherCabecalhoCFe(teste, ConfigSat(3, 2), emit, "99999999000191");
    // With environment 2 the filler puts fixed numbers into ide.CNPJ and emit.CNPJ, ignoring both
    // the number passed in and the store's; the IE stays the store's.
    EXPECT_EQ(teste.ide.CNPJ, "16716114000172");
    EXPECT_EQ(teste.emit.CNPJ, "14200166000166");
    EXPECT_EQ(teste.emit.IE, "123456789");
    EXPECT_EQ(teste.emit.indRatISSQN, "N");

    // Environments 1 and 0 both keep the numbers passed in.
    for (const int ambiente : {1, 0}) {
        cfe::CFe producao;
        PreencherCabecalhoCFe(producao, ConfigSat(3, ambiente), emit, "99999999000191");
        EXPECT_EQ(producao.ide.CNPJ, "99999999000191");
        EXPECT_EQ(producao.emit.CNPJ, "12345678000195");
        EXPECT_EQ(producao.emit.IE, "123456789");
    }
    // The test-environment ide.CNPJ is the same value as CNPJSoftwareHousePadrao.
    EXPECT_STREQ(CNPJSoftwareHousePadrao, "16716114000172");
}

TEST(CFeCabecalho, CaixaEASerieDoDispositivo) {
    ConfigFiscal cfg = ConfigSat(3, 2);
    cfg.vSerieNF = 7;
    cfg.vCFeNumCaixa = 3;
    cfg.vCFeLayout = 0.07;
    cfe::CFe cupom;
    PreencherCabecalhoCFe(cupom, cfg, LojaFortaleza(), CNPJSoftwareHousePadrao);
    const std::string xml = GerarXMLCFe(cupom);
    // numeroCaixa follows vSerieNF (7), padded to three digits, rather than vCFeNumCaixa (3);
    // versaoDadosEnt prints vCFeLayout as "0.07".
    EXPECT_EQ(TextoXPath(xml, "//ide/numeroCaixa"), "007");
    EXPECT_EQ(TextoXPath(xml, "//ide/signAC"), "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT");
    pugi::xml_document doc;
    doc.load_string(xml.c_str());
    EXPECT_STREQ(doc.child("CFe").child("infCFe").attribute("versaoDadosEnt").value(), "0.07");
}

TEST(CFeEmitente, InscricaoNoCeara) {
    struct Caso {
        const char* uf;
        const char* ie;
        const char* esperado;
    };
    const Caso casos[] = {
        {"CE", "123456789", "000123456789"},
        {"CE", "12.345.678-9", "000123456789"},
        {"CE", "123456789012", "123456789012"},
        {"CE", "1234567890123", "1234567890123"},
        {"CE", "", "000000000000"},
        {"SP", "123456789", "123456789"},
    };
    // For CE the IE is reduced to digits and left-padded with zeros to twelve. A longer value
    // stays as it is, an empty one becomes twelve zeros, and other states keep the text unchanged.
    // The header filler alone leaves it unpadded, so PreencherEmitenteCFe does the padding.
    for (const auto& c : casos) {
        Emitente e = LojaFortaleza();
        e.EmitUF = c.uf;
        e.EmitIE = c.ie;
        cfe::CFe cupom;
        PreencherCabecalhoCFe(cupom, ConfigSat(3, 2), e, CNPJSoftwareHousePadrao);
        PreencherEmitenteCFe(cupom, ConfigSat(3, 2), e);
        EXPECT_EQ(cupom.emit.IE, c.esperado) << c.uf << " " << c.ie;
    }
}

TEST(CFeEmitente, RegimeDoDispositivoNaoVaiNoDocumento) {
    // Regimes 2 and 3 both map to cRegTrib 3, and the element is left out of the XML whatever its
    // value.
    for (const auto& [regime, cRegTrib] : {std::pair{1, 1}, {2, 3}, {3, 3}}) {
        cfe::CFe cupom;
        PreencherEmitenteCFe(cupom, ConfigSat(regime, 2), LojaFortaleza());
        EXPECT_EQ(cupom.emit.cRegTrib, cRegTrib);
        EXPECT_EQ(TextoXPath(GerarXMLCFe(cupom), "//emit/cRegTrib"), "<ausente>");
    }
}

TEST(CFeDestinatario, SoOCpfDoCliente) {
    cfe::CFe cupom;
    PreencherDestinatarioCFe(cupom, CarrinhoDe(PedidoComCartao()));
    // Punctuation is stripped from the CPF, and the customer's name is not copied.
    EXPECT_EQ(cupom.dest.CNPJCPF, "12345678909");
    EXPECT_EQ(cupom.dest.xNome, "");

    auto pedido = PedidoComCartao();
    pedido["cliente"]["cpf"] = "12.345.678/0001-95";
    PreencherDestinatarioCFe(cupom, CarrinhoDe(pedido));
    // A fourteen-digit number goes to the CNPJ element; the cupom is reused, so each call replaces
    // dest.
    EXPECT_EQ(TextoXPath(GerarXMLCFe(cupom), "//dest/CNPJ"), "12345678000195");

    pedido.erase("cliente");
    PreencherDestinatarioCFe(cupom, CarrinhoDe(pedido));
    const std::string xml = GerarXMLCFe(cupom);
    // Without a cliente, dest is written as an empty element.
    EXPECT_NE(xml.find("<dest/>"), std::string::npos);
}

TEST(CFeIcms, LetrasPorRegime) {
    struct Caso {
        int regime;
        const char* letra;
        const char* grupo;
        const char* codigo;
    };
    // Regime 1 always uses ICMSSN102 with a CSOSN chosen by letter. Regime 3 uses ICMS00 for T and
    // ICMS40 for I, N and F, as regime 2 does for F. An unknown or empty letter under regime 3
    // falls to ICMS00.
    const Caso casos[] = {
        {1, "T", "ICMSSN102", "102"}, {1, "I", "ICMSSN102", "300"}, {1, "N", "ICMSSN102", "400"},
        {1, "F", "ICMSSN102", "500"}, {3, "T", "ICMS00", "00"},     {3, "I", "ICMS40", "40"},
        {3, "N", "ICMS40", "41"},     {3, "F", "ICMS40", "60"},     {2, "F", "ICMS40", "60"},
        {3, "X", "ICMS00", "00"},     {3, "", "ICMS00", "00"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.letra) + " regime " + std::to_string(c.regime));
        cfe::CFe cupom;
        cfe::Det d;
        d.nItem = 1;
        PreencherICMSCFe(d.imposto.icms, c.regime, c.letra, 12);
        cupom.det = {d};
        const std::string xml = GerarXMLCFe(cupom);
        // Simples groups carry CSOSN and the others carry CST, so the last step of the path
        // follows the group name.
        const std::string caminho = std::string("//ICMS/") + c.grupo + "/" +
                                    (std::string(c.grupo).find("SN") != std::string::npos ? "CSOSN" : "CST");
        EXPECT_EQ(TextoXPath(xml, caminho.c_str()), c.codigo);
    }
    cfe::ICMS icms;
    PreencherICMSCFe(icms, 3, "T", 12);
    EXPECT_EQ(icms.pICMS, M(12));
    PreencherICMSCFe(icms, 1, "X", 12);
    // An unknown letter under regime 1 leaves no CSOSN, whereas under regime 3 it falls to 00.
    EXPECT_FALSE(icms.CSOSN.has_value());
}

TEST(CFePisCofins, AliquotaComoFracaoDoLeiaute) {
    cfe::Imposto imp;
    PreencherPISCOFINSCFe(imp, 3, 1, 1, 1.65, 7.6, M(6.67));
    // Percent rates are stored as fractions, 1.65 as 0.0165 and 7.6 as 0.076, while the base is
    // kept as given.
    EXPECT_EQ(imp.pis.pPIS, M(0.0165));
    EXPECT_EQ(imp.cofins.pCOFINS, M(0.076));
    EXPECT_EQ(imp.pis.vBC, M(6.67));

    // Regime 1 replaces the CST with 49, clears the rate, and the XML uses the PISSN and COFINSSN
    // groups.
    PreencherPISCOFINSCFe(imp, 1, 1, 1, 1.65, 7.6, M(6.67));
    EXPECT_EQ(imp.pis.CST, 49);
    EXPECT_EQ(imp.pis.pPIS, Moeda{});
    cfe::CFe cupom;
    cfe::Det d;
    d.imposto = imp;
    cupom.det = {d};
    const std::string xml = GerarXMLCFe(cupom);
    EXPECT_EQ(TextoXPath(xml, "//PIS/PISSN/CST"), "49");
    EXPECT_EQ(TextoXPath(xml, "//COFINS/COFINSSN/CST"), "49");

    // A CST outside the enumeration throws, with the code printed as two digits.
    EXPECT_EQ(MensagemDe([&] { PreencherPISCOFINSCFe(imp, 3, 48, 1, 1, 1, M(1)); }),
              "Valor string inválido para TCstPis: 48");
    EXPECT_EQ(MensagemDe([&] { PreencherPISCOFINSCFe(imp, 3, 1, 76, 1, 1, M(1)); }),
              "Valor string inválido para TCstCofins: 76");
}

TEST(CFePisCofins, GruposPorCst) {
    struct Caso {
        int cst;
        const char* grupo;
    };
    // Both taxes get the same CST here, so checking the PIS group is enough to show the
    // CST-to-group mapping.
    for (const auto& c :
         {Caso{1, "PISAliq"}, Caso{2, "PISAliq"}, Caso{5, "PISAliq"}, Caso{3, "PISQtde"}, Caso{4, "PISNT"},
          Caso{6, "PISNT"}, Caso{9, "PISNT"}, Caso{49, "PISSN"}, Caso{99, "PISOutr"}}) {
        cfe::CFe cupom;
        cfe::Det d;
        PreencherPISCOFINSCFe(d.imposto, 3, c.cst, c.cst, 1.65, 7.6, M(10));
        cupom.det = {d};
        const std::string caminho = std::string("//PIS/") + c.grupo + "/CST";
        EXPECT_EQ(TextoXPath(GerarXMLCFe(cupom), caminho.c_str()), FormatarCodigo00(c.cst));
    }
}

TEST(CFePagamento, AdministradoraDoCartaoNoCeara) {
    struct Caso {
        const char* uf;
        int codigo;
        const char* infoCartao;  // nullptr: the order has no info_cartao
        const char* cAdmC;       // "<ausente>": no element
    };
    // cAdmC appears only for CE with payment codes 3 and 4. A known cod_rede gives its code, an
    // unknown or missing one gives 999, and code 1 or another state leaves the element out. The
    // amount 9.9 prints as "9.90".
    const Caso casos[] = {
        {"CE", 3, R"({"cod_rede": "05"})", "025"},
        {"CE", 3, R"({"cod_rede": "AP"})", "012"},
        {"CE", 4, R"({"cod_rede": "05"})", "025"},
        {"CE", 3, R"({"cod_rede": "07"})", "999"},
        {"CE", 3, R"({})", "999"},
        {"CE", 4, nullptr, "999"},
        {"CE", 1, R"({"cod_rede": "05"})", "<ausente>"},
        {"SP", 3, R"({"cod_rede": "05"})", "<ausente>"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.uf) + " " + std::to_string(c.codigo));
        ordered_json pedido{{"pedido", ordered_json::object()},
                            {"itens", ordered_json::array()},
                            {"forma_pag", {{{"id_forma", c.codigo}, {"valor_forma", 9.9}}}}};
        if (c.infoCartao) pedido["info_cartao"] = ordered_json::parse(c.infoCartao);
        cfe::CFe cupom;
        PreencherPagamentoCFe(cupom, CarrinhoDe(pedido), c.uf);
        const std::string xml = GerarXMLCFe(cupom);
        EXPECT_EQ(TextoXPath(xml, "//pgto/MP/cAdmC"), c.cAdmC);
        EXPECT_EQ(TextoXPath(xml, "//pgto/MP/vMP"), "9.90");
    }
}

TEST(CFePagamento, CodigosDoPedido) {
    const auto cMP = [](int codigo) -> std::string {
        const Carrinho c = CarrinhoDe(
            ordered_json{{"forma_pag", ordered_json::array({{{"id_forma", codigo}, {"valor_forma", 1}}})}});
        cfe::CFe cupom;
        // Both failure kinds reach the lambda as std::exception, so it returns the message in
        // place of a code.
        try {
            PreencherPagamentoCFe(cupom, c, "SP");
        } catch (const std::exception& e) {
            return e.what();
        }
        return FormatarCodigo00(cupom.pgto.MP.at(0).cMP);
    };
    EXPECT_EQ(cMP(1), "01");
    EXPECT_EQ(cMP(3), "03");
    EXPECT_EQ(cMP(4), "04");
    EXPECT_EQ(cMP(5), "05");
    // 17 is sent as 99, while 1, 3, 4, 5 and 18 keep their number.
    EXPECT_EQ(cMP(17), "99");
    EXPECT_EQ(cMP(18), "18");
    // These codes give the unknown-payment message, while 7, 0 and 123 give the TCodigoMP message
    // with the code padded to at least two digits.
    for (const int codigo : {2, 10, 11, 12, 13, 99}) {
        EXPECT_EQ(cMP(codigo), "Forma de pagamento desconhecida.") << codigo;
    }
    EXPECT_EQ(cMP(7), "Valor string inválido para TCodigoMP: 07");
    EXPECT_EQ(cMP(0), "Valor string inválido para TCodigoMP: 00");
    EXPECT_EQ(cMP(123), "Valor string inválido para TCodigoMP: 123");
}

TEST(CFeGerarXML, ElementosOpcionaisVazios) {
    cfe::CFe cupom;
    cfe::Det d;
    d.nItem = 1;
    d.prod.cProd = "1";
    d.prod.xProd = "Pastel";
    d.prod.CFOP = "5102";
    d.prod.uCom = "UN";
    d.prod.qCom = 2.5;
    d.prod.vUnCom = 3.333;
    cupom.det = {d};
    const std::string xml = GerarXMLCFe(cupom);
    // Empty text fields and a zero discount are left out rather than written empty.
    EXPECT_EQ(TextoXPath(xml, "//prod/cEAN"), "<ausente>");
    EXPECT_EQ(TextoXPath(xml, "//prod/NCM"), "<ausente>");
    EXPECT_EQ(TextoXPath(xml, "//prod/vDesc"), "<ausente>");
    EXPECT_EQ(TextoXPath(xml, "//prod/obsFiscoDet"), "<ausente>");
    // qCom is written with four decimals, while vUnCom 3.333 keeps its three.
    EXPECT_EQ(TextoXPath(xml, "//prod/qCom"), "2.5000");
    EXPECT_EQ(TextoXPath(xml, "//prod/vUnCom"), "3.333");
    EXPECT_EQ(TextoXPath(xml, "//infAdic"), "<ausente>");
    // An empty total still appears, as a self-closed element.
    EXPECT_NE(xml.find("<total/>"), std::string::npos);
}

TEST(CFeGerarXML, TextosAjustadosAoLeiaute) {
    // The data-entry form keeps the accents of Latin-1; other characters are transliterated or
    // dropped and each text cut to its length.
    cfe::CFe cupom;
    cfe::Det d;
    d.nItem = 1;
    d.prod.cProd = "1";
    d.prod.xProd = "  Pão 🍕 — Łódź " + std::string(150, 'p');
    d.prod.CFOP = "5102";
    d.prod.uCom = "UNIDADE";
    d.prod.qCom = 1;
    d.prod.vUnCom = 1;
    cupom.det = {d};
    cupom.infAdic.infCpl = std::string(5010, 'z');
    const std::string xml = GerarXMLCFe(cupom);
    const std::string xProd = TextoXPath(xml, "//prod/xProd");
    // Leading spaces are trimmed and the emoji is dropped. The dash becomes "-", and Ł and ź
    // become L and z, while ã and ó are kept. This gives "Pão  - Lódz" before the run of p's.
    EXPECT_EQ(xProd.rfind("Pão  - Lódz ppp", 0), 0u) << xProd;
    // The name is cut to 120 characters, counted as characters, not bytes; uCom is cut to 6 and
    // infCpl to 5000.
    EXPECT_EQ(CaracteresUTF8(xProd), 120u);
    EXPECT_EQ(TextoXPath(xml, "//prod/uCom"), "UNIDAD");
    EXPECT_EQ(TextoXPath(xml, "//infAdic/infCpl"), std::string(5000, 'z'));
}

}  // namespace
}  // namespace vorn
