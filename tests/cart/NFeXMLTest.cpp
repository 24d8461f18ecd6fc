/*
 * Builds NFC-e models the way the emission code does and checks both the models and the XML that
 * GerarXMLNFe writes from them. Orders are written as JSON, turned into a Carrinho by CarrinhoDe
 * and passed through Montar, which runs the fill steps in order and lets each fixture add its own
 * items and totals before payment is filled. The same fixtures feed the golden-file comparison,
 * the schema validation run when EsquemaDisponivel reports the validator and schema folder, and
 * XPath probes of single elements. The later groups call the fill functions and formatting helpers
 * directly, with worked amounts for rounding, padding and text cleaning.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "cart/ApoioDocumentosTest.h"
#include "cart/unCarrinho.h"
#include "fiscal/unChaveAcesso.h"
#include "fiscal/unNFeXML.h"
#include "support/NFeTestXml.h"

namespace vorn {
namespace {

using teste::CarrinhoDe;
using teste::M;
using teste::TextoXPath;

using namespace std::chrono;
using nlohmann::ordered_json;

// Keeps the wall-clock time and its UTC offset apart, so 14:30 with -180 minutes is written as
// 14:30:00-03:00 rather than being shifted to UTC.
DataHoraLocal Momento(local_days dia, hours h, minutes m, seconds s, minutes deslocamento) {
    return DataHoraLocal{dia + h + m + s, deslocamento};
}

// Fixed instants instead of the clock keep the golden documents, the access keys and the expected
// date texts the same on every run; kReveillon is the last second of the year.
const DataHoraLocal kMaio10 = Momento(local_days{2024y / May / 10}, 14h, 30min, 0s, -180min);
const DataHoraLocal kReveillon = Momento(local_days{2024y / December / 31}, 23h, 59min, 59s, -180min);

// Issuer data chosen to reach the writer's text rules: the accents of São João are stripped and
// the ampersand and angle brackets are escaped. EmitCodUF 35 followed by EmitCodMunicipio 50308
// gives 3550308, the code MunicipioSaoPaulo answers for the same city.
Emitente LojaSaoPaulo() {
    Emitente e;
    e.EmitCNPJ = "11222333000181";
    e.EmitIE = "111222333444";
    e.EmitRazao = "Cantina São João & Filhos Ltda";
    e.EmitFantasia = "Cantina <Sabor>";
    e.EmitTelefone = "1133334444";
    e.EmitLogradouro = "Avenida Paulista";
    e.EmitNumero = "1000";
    e.EmitComplemento = "Loja 2";
    e.EmitBairro = "Bela Vista";
    e.EmitMunicipio = "São Paulo";
    e.EmitUF = "SP";
    e.EmitCEP = "01310100";
    e.EmitCodUF = "35";
    e.EmitCodMunicipio = "50308";
    return e;
}

// Model 65 is fixed; the tests vary regime (mapped to CRT), ambiente (only 2 gives the test
// environment) and series.
ConfigFiscal Config(int regime, int ambiente, int serie) {
    ConfigFiscal c;
    c.vRegimeTrib = regime;
    c.vTipoAmbiente = ambiente;
    c.vSerieNF = serie;
    c.vModeloNF = 65;
    return c;
}

// Municipality lookup for the recipient fill: only SP with the accented city name is known, and 0
// means not found, which the fill turns into an error naming the city and UF.
int MunicipioSaoPaulo(const std::string& uf, const std::string& cidade) {
    return uf == "SP" && cidade == "São Paulo" ? 3550308 : 0;
}

// One item as the builder makes it from the catalogue row and the order.
nfe::Det ItemNFe(int n, const std::string& cProd, const std::string& gtin, const std::string& xProd,
                 const std::string& ncm, const std::string& cest, const std::string& cfop, double qCom,
                 double vUnCom, double vProd) {
    // The taxable fields copy the commercial unit, quantity, unit value and barcode, so one value
    // per item drives both groups.
    nfe::Det d;
    d.nItem = n;
    auto& p = d.prod;
    p.cProd = cProd;
    p.cEAN = gtin;
    p.xProd = xProd;
    p.NCM = ncm;
    p.CEST = cest;
    p.CFOP = cfop;
    p.uCom = "UN";
    p.qCom = M(qCom);
    p.vUnCom = vUnCom;
    p.vProd = M(vProd);
    p.cEANTrib = gtin;
    p.uTrib = p.uCom;
    p.qTrib = p.qCom;
    p.vUnTrib = vUnCom;
    return d;
}

// Header, issuer, freight, recipient, payments and observation of an order,
// with the item loop and the totals supplied by the test.
nfe::NFe Montar(const ConfigFiscal& cfg, const Emitente& emit, int numero, const DataHoraLocal& agora,
                const Carrinho& carrinho, const std::function<void(nfe::NFe&)>& itensETotais) {
    // The order of steps matters: items and totals are supplied before PreencherPagamentoNFCe
    // because the change is computed against vNF, so a payment of 20.00 on a vNF of 19.00 leaves
    // 1.00.
    nfe::NFe nota;
    PreencherIdeNFCe(nota, cfg, emit, numero, agora);
    nota.ide.verProc = "VornServer05 teste";  // independent of the build's version
    PreencherEmitenteNFCe(nota, cfg, emit);
    PreencherFreteNFCe(nota, carrinho.SemEndereco);
    PreencherDestinatarioNFCe(nota, carrinho, MunicipioSaoPaulo);
    itensETotais(nota);
    PreencherPagamentoNFCe(nota, carrinho);
    nota.infAdic.infCpl = TextoObservacao(carrinho);
    return nota;
}

// Two items worth 31.00 (2 x 15.50) and 6.00 add up to the total_itens of 37.00; the order
// discount of 3.70 is 10 percent of it, the payments add up to 37.30, and numero 0 keeps the
// observation to Mesa 12 alone.
ordered_json PedidoComDesconto() {
    return ordered_json::parse(R"({
      "pedido": {"id": "A1", "numero": 0, "total_itens": 37.00, "valor_desconto": 3.70,
                 "info_complementar": "Mesa 12"},
      "cliente": {"codigo": "5", "cpf": "123.456.789-09", "nome": "Maria da Silva",
                  "email": "maria@example.com"},
      "itens": [{"codigo": "101", "codigo_barras": "7891000100103", "quantidade": 2,
                 "valor_unitario": 15.5, "valor_desconto": 1.00},
                {"codigo": "202", "codigo_barras": "", "quantidade": 1, "valor_unitario": 6.0}],
      "forma_pag": [{"id_forma": 3, "valor_forma": 12.30}, {"id_forma": 1, "valor_forma": 25.00}]
    })");
}

// Simples Nacional, test environment, two items and an order discount.
nfe::NFe NotaComDesconto() {
    const Carrinho carrinho = CarrinhoDe(PedidoComDesconto());
    // The order discount is shared by item value: 3.70 x 31/37 = 3.10 goes to item 1 on top of its
    // own 1.00, and 3.70 x 6/37 = 0.60 to item 2, so vDesc totals 4.70 and vNF is 37.00 - 4.70 =
    // 32.30. Each PIS/COFINS base is the item value less its discount: 31.00 - 4.10 = 26.90 and
    // 6.00 - 0.60 = 5.40.
    return Montar(Config(1, 2, 1), LojaSaoPaulo(), 42, kMaio10, carrinho, [](nfe::NFe& nota) {
        auto i1 = ItemNFe(1, "101", GTINItem("7891000100103", "", "SEM GTIN"), "X-Burguer Especial",
                          "21069090", "", RetornarCFOP(false, "T"), 2, 15.5, 31.00);
        i1.prod.vDesc = M(1.00 + 3.10);
        i1.imposto.icms.CSOSN = 102;
        // Under regime 1 the fill sets both CSTs to 49 with zero amounts, as NFePisCofins checks,
        // so the rates and base given here leave no value in the document.
        PreencherPISCOFINSNFCe(i1.imposto, 1, 1, 1, 1.65, 7.6, M(26.90));
        auto i2 = ItemNFe(2, "202", GTINItem("", "123", "SEM GTIN"), "Refrigerante Lata 350ml", "22021000",
                          "0300700", RetornarCFOP(false, "F"), 1, 6.0, 6.00);
        i2.prod.vDesc = M(0.60);
        i2.imposto.icms.CSOSN = 500;
        i2.imposto.icms.vBCEfet = M(5.40);
        // Effective ICMS of item 2: 5.40 x 18 % = 0.972, kept as 0.97.
        i2.imposto.icms.pICMSEfet = M(18);
        i2.imposto.icms.vICMSEfet = M(0.97);
        PreencherPISCOFINSNFCe(i2.imposto, 1, 1, 1, 1.65, 7.6, M(5.40));
        nota.det = {i1, i2};
        nota.total.icmsTot.vProd = M(37.00);
        nota.total.icmsTot.vDesc = M(4.70);
        nota.total.icmsTot.vNF = M(32.30);
    });
}

// Numero 123 makes the observation Delivery: 123;Sem cebola, and the CEP is given as a number
// without its leading zero; the items (59.90 + 2 x 3.50 = 66.90) plus 5.00 freight make the single
// 71.90 payment.
ordered_json PedidoComEntrega() {
    return ordered_json::parse(R"({
      "pedido": {"id": "B7", "numero": 123, "total_itens": 66.90, "valor_frete": 5.00,
                 "info_complementar": "Sem cebola"},
      "cliente": {"cpf": "987.654.321-00", "nome": "João Pereira", "email": "joao@example.com"},
      "endereco_entrega": {"logradouro": "Rua Augusta", "numero": "1500", "complemento": "Apto 12",
                           "bairro": "Consolação", "municipio": "São Paulo", "uf": "SP",
                           "cep": 1305100},
      "itens": [{"codigo": "301", "quantidade": 1, "valor_unitario": 59.9},
                {"codigo": "302", "quantidade": 2, "valor_unitario": 3.5}],
      "forma_pag": [{"id_forma": 17, "valor_forma": 71.90}]
    })");
}

// Normal regime, production, home delivery with freight.
nfe::NFe NotaComEntrega(const ordered_json& pedido = PedidoComEntrega()) {
    const Carrinho carrinho = CarrinhoDe(pedido);
    // The 5.00 freight is shared by item value: 5.00 x 59.90/66.90 = 4.48 and the remaining 0.52
    // goes to item 2, so the parts add up to the header freight. Item 1's ICMS base is 59.90 +
    // 4.48 = 64.38, and 18 % of it is 11.59; item 2 has CST 41 and no ICMS amount.
    return Montar(Config(3, 1, 2), LojaSaoPaulo(), 7, kReveillon, carrinho, [](nfe::NFe& nota) {
        auto i1 = ItemNFe(1, "301", "SEM GTIN", "Pizza Grande Calabresa", "19059090", "",
                          RetornarCFOP(true, "T"), 1, 59.9, 59.90);
        i1.prod.vFrete = M(4.48);
        auto& icms = i1.imposto.icms;
        icms.CST = 0;
        icms.vBC = M(64.38);
        icms.pICMS = M(18);
        icms.vICMS = M(11.59);
        PreencherPISCOFINSNFCe(i1.imposto, 3, 1, 1, 1.65, 7.6, M(64.38));
        auto i2 = ItemNFe(2, "302", "SEM GTIN", "Água Mineral 500ml", "22011000", "",
                          RetornarCFOP(false, "N"), 2, 3.5, 7.00);
        i2.prod.vFrete = M(0.52);
        i2.imposto.icms.CST = 41;
        // CST 07 leaves item 2 with zero PIS and COFINS, so the totals below take those amounts
        // from item 1 alone.
        PreencherPISCOFINSNFCe(i2.imposto, 3, 7, 7, 1.65, 7.6, M(7.52));
        nota.det = {i1, i2};
        auto& t = nota.total.icmsTot;
        t.vBC = M(64.38);
        t.vICMS = M(11.59);
        t.vProd = M(66.90);
        t.vFrete = M(5.00);
        t.vPIS = i1.imposto.pis.vPIS;
        t.vCOFINS = i1.imposto.cofins.vCOFINS;
        t.vNF = M(71.90);
    });
}

// A string that fails to parse leaves the document empty, so the query then finds nothing and the
// answer is false.
bool Existe(const std::string& xml, const char* xpath) {
    pugi::xml_document doc;
    doc.load_string(xml.c_str());
    return static_cast<bool>(doc.select_node(xpath));
}

// ---------------------------------------------------------------------------------------------
// Golden documents

TEST(NFeGabarito, PedidoComDescontoEDoisItens) {
    // An empty difference means the generated document matches the stored golden file.
    EXPECT_EQ(teste::DiferencaDoGabarito("nfce_desconto.xml", GerarXMLNFe(NotaComDesconto())), "");
}

TEST(NFeGabarito, PedidoComEnderecoDeEntrega) {
    EXPECT_EQ(teste::DiferencaDoGabarito("nfce_entrega.xml", GerarXMLNFe(NotaComEntrega())), "");
}

TEST(NFeGabarito, ComparacaoApontaADiferenca) {
    // The tree comparison must notice a changed amount, a missing and an extra element.
    nfe::NFe nota = NotaComDesconto();
    nota.total.icmsTot.vNF = M(32.31);
    EXPECT_NE(teste::DiferencaDoGabarito("nfce_desconto.xml", GerarXMLNFe(nota)), "");
    nota = NotaComDesconto();
    // An empty observation drops infCpl, which the golden file has.
    nota.infAdic.infCpl.clear();
    EXPECT_NE(teste::DiferencaDoGabarito("nfce_desconto.xml", GerarXMLNFe(nota)), "");
    nota = NotaComDesconto();
    // A presential sale has no indIntermed, so setting it adds an element the golden file lacks.
    nota.ide.indIntermed = 0;
    EXPECT_NE(teste::DiferencaDoGabarito("nfce_desconto.xml", GerarXMLNFe(nota)), "");
}

// The writer produces a single line with the declaration, the namespaced root and infNFe version
// 4.00 before its Id; the issuer's accents are stripped and & and <> escaped in place.
TEST(NFeGerarXML, DocumentoCompactoComDeclaracaoEEscapes) {
    const std::string xml = GerarXMLNFe(NotaComDesconto());
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe "
                        "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe",
                        0),
              0u);
    EXPECT_EQ(xml.find('\n'), std::string::npos);
    EXPECT_NE(xml.find("<xNome>Cantina Sao Joao &amp; Filhos Ltda</xNome>"), std::string::npos);
    EXPECT_NE(xml.find("<xFant>Cantina &lt;Sabor&gt;</xFant>"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Every document the writer produces passes the official schemas

struct CasoEsquema {
    // Label shown by SCOPED_TRACE when a case fails.
    const char* nome;
    // Called once per case, so each document is built fresh inside the loop.
    std::function<nfe::NFe()> montar;
};

nfe::NFe NotaDoCasoDaParte() {
    // One item of 2 x 10.00, order discount 1.00, one payment 01 of 20.00.
    const Carrinho carrinho = CarrinhoDe(ordered_json::parse(R"({
      "pedido": {"total_itens": 20, "valor_desconto": 1.00},
      "itens": [{"codigo": "1", "quantidade": 2, "valor_unitario": 10}],
      "forma_pag": [{"id_forma": 1, "valor_forma": 20.00}]})"));
    return Montar(Config(1, 2, 1), LojaSaoPaulo(), 1, kMaio10, carrinho, [](nfe::NFe& nota) {
        auto i1 = ItemNFe(1, "1", "SEM GTIN", "Pastel", "21069090", "", "5101", 2, 10, 20.00);
        i1.prod.vDesc = M(1.00);
        i1.imposto.icms.CSOSN = 102;
        PreencherPISCOFINSNFCe(i1.imposto, 1, 0, 0, 0, 0, Moeda{});
        nota.det = {i1};
        CalcularTotais(nota);
    });
}

// Without the CPF the recipient keeps only the delivery address, the case that ends with an empty
// idEstrangeiro.
nfe::NFe NotaSoComEndereco() {
    auto pedido = PedidoComEntrega();
    pedido["cliente"].erase("cpf");
    return NotaComEntrega(pedido);
}

// Texts of every kind the apps send: longer than the layout allows, with characters outside the
// schema's set (em dash, euro sign, emoji, curly quotes, a letter of Latin Extended-A), blanks
// and control characters around them, and an e-mail longer than the layout's 60 characters.
nfe::NFe NotaComTextosForaDoLeiaute() {
    auto pedido = PedidoComEntrega();
    pedido["cliente"]["nome"] =
        "  Jo\u00e3o \u201cJo\u00e3ozinho\u201d Pereira \u2014 " + std::string(80, 'x') + "  ";
    pedido["cliente"]["email"] = std::string(61, 'a') + "@example.com";
    pedido["endereco_entrega"]["logradouro"] = "Rua \u0141\u00f3dz\t\u2013 " + std::string(70, 'y');
    pedido["endereco_entrega"]["complemento"] = "\U0001F355";
    pedido["pedido"]["info_complementar"] = std::string(6000, 'z') + " \u20ac";
    nfe::NFe nota = NotaComEntrega(pedido);
    // The product text and the fantasy name are set on the built model because they do not come
    // from the order; the star alone has no allowed character, so xFant disappears.
    nota.det[1].prod.xProd = "\U0001F355 Pizza \u2014 " + std::string(130, 'p');
    nota.emit.xFant = "\u2605";
    return nota;
}

// Adds one item per remaining writer branch: item 1 becomes ICMS20 with base reduction, FCP and
// relief, item 3 CST 60, item 4 CSOSN 900, and item 5 PIS by quantity with COFINS under CST 99.
nfe::NFe NotaComGruposIcms() {
    nfe::NFe nota = NotaComEntrega();
    // Copied before item 1 is changed, so the added items start from the plain CST 00 item.
    auto base = nota.det[0];
    auto& i20 = nota.det[0].imposto.icms;
    i20.CST = 20;
    i20.pRedBC = M(33.33);
    i20.pFCP = M(2);
    i20.vBCFCP = M(64.38);
    i20.vFCP = M(1.29);
    i20.motDesICMS = 9;
    i20.vICMSDeson = M(0.01);
    auto i60 = base;
    i60.nItem = 3;
    // Each copy gets a fresh ICMS so the base item's values do not carry into the new group;
    // ICMS60 must come out without effective values.
    i60.imposto.icms = nfe::ICMS{};
    i60.imposto.icms.CST = 60;
    auto i900 = base;
    i900.nItem = 4;
    i900.imposto.icms = nfe::ICMS{};
    i900.imposto.icms.CSOSN = 900;
    i900.imposto.icms.vBC = M(10);
    i900.imposto.icms.pICMS = M(12);
    i900.imposto.icms.vICMS = M(1.20);
    auto pis = base;
    pis.nItem = 5;
    // Regime 3 with PIS CST 3 and COFINS CST 99, rates 1 and a base of 1.00.
    PreencherPISCOFINSNFCe(pis.imposto, 3, 3, 99, 1, 1, M(1));
    nota.det.push_back(i60);
    nota.det.push_back(i900);
    nota.det.push_back(pis);
    return nota;
}

// Each case is rendered once and checked against every schema package; an empty error text means
// that package accepted it.
TEST(NFeEsquema, TodoDocumentoGeradoValidaNosPacotesOficiais) {
    // Both schema tests skip rather than fail when the validator or the schema folder is missing.
    if (!teste::EsquemaDisponivel()) GTEST_SKIP() << "xmllint ou a pasta de esquemas ausente";
    const std::vector<CasoEsquema> casos{
        {"desconto", NotaComDesconto},
        {"entrega", [] { return NotaComEntrega(); }},
        {"caso da parte", NotaDoCasoDaParte},
        {"endereço sem CPF", NotaSoComEndereco},
        {"textos fora do leiaute", NotaComTextosForaDoLeiaute},
        {"grupos de ICMS e PIS", NotaComGruposIcms},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const std::string xml = GerarXMLNFe(caso.montar());
        for (const auto& pacote : teste::PacotesEsquema()) {
            EXPECT_EQ(teste::ErrosDeEsquema(xml, pacote), "");
        }
    }
}

TEST(NFeEsquema, OValidadorRecusaDocumentoInvalido) {
    if (!teste::EsquemaDisponivel()) GTEST_SKIP() << "xmllint ou a pasta de esquemas ausente";
    nfe::NFe nota = NotaComDesconto();
    nota.det[0].prod.cEAN = "123";  // neither a GTIN nor "SEM GTIN"
    // The wrong cEAN must be reported, showing that the validator really checks the document.
    EXPECT_NE(teste::ErrosDeEsquema(GerarXMLNFe(nota), teste::PacotesEsquema().back()), "");
}

// ---------------------------------------------------------------------------------------------
// The edge cases of the order

TEST(NFeCasos, UmItemComDescontoEPagamentoMaior) {
    const std::string xml = GerarXMLNFe(NotaDoCasoDaParte());
    EXPECT_EQ(TextoXPath(xml, "//ICMSTot/vProd"), "20.00");
    EXPECT_EQ(TextoXPath(xml, "//ICMSTot/vDesc"), "1.00");
    EXPECT_EQ(TextoXPath(xml, "//ICMSTot/vNF"), "19.00");
    // The change is payment minus vNF: 20.00 - 19.00 = 1.00.
    EXPECT_EQ(TextoXPath(xml, "//pag/vTroco"), "1.00");
}

// A cart without a delivery address is a presential sale with no freight: indPres 1, modFrete 9
// and none of the carrier, intermediary or item freight elements.
TEST(NFeCasos, SemEnderecoPresencialSemFrete) {
    const std::string xml = GerarXMLNFe(NotaComDesconto());
    EXPECT_EQ(TextoXPath(xml, "//ide/indPres"), "1");
    EXPECT_EQ(TextoXPath(xml, "//transp/modFrete"), "9");
    EXPECT_FALSE(Existe(xml, "//transp/transporta"));
    EXPECT_FALSE(Existe(xml, "//ide/indIntermed"));
    EXPECT_FALSE(Existe(xml, "//prod/vFrete"));
}

// Name and e-mail alone create no dest group when the order has neither CPF nor delivery address.
TEST(NFeCasos, ClienteSemCpfNaoIdentificaMesmoComNome) {
    auto pedido = PedidoComDesconto();
    pedido["cliente"].erase("cpf");
    nfe::NFe nota;
    PreencherDestinatarioNFCe(nota, CarrinhoDe(pedido), MunicipioSaoPaulo);
    EXPECT_FALSE(nota.dest.has_value());
}

TEST(NFeCasos, EnderecoSemClienteLevaDestComIdEstrangeiroVazio) {
    const nfe::NFe nota = NotaSoComEndereco();
    ASSERT_TRUE(nota.dest.has_value());
    EXPECT_EQ(nota.dest->CNPJCPF, "");
    ASSERT_TRUE(nota.dest->enderDest.has_value());
    EXPECT_EQ(nota.dest->enderDest->xLgr, "Rua Augusta");
    EXPECT_EQ(nota.dest->enderDest->cMun, 3550308);
    // A home delivery must name its recipient (rejection 787): without a CPF or CNPJ the group
    // is identified by the empty foreigner id the layout allows, and keeps the address.
    const std::string xml = GerarXMLNFe(nota);
    EXPECT_TRUE(Existe(xml, "//dest/idEstrangeiro"));
    EXPECT_EQ(TextoXPath(xml, "//dest/idEstrangeiro"), "");
    EXPECT_FALSE(Existe(xml, "//dest/CPF"));
    EXPECT_EQ(TextoXPath(xml, "//dest/enderDest/xLgr"), "Rua Augusta");
    EXPECT_EQ(TextoXPath(xml, "//dest/enderDest/cMun"), "3550308");
}

// Each failure of the lookup stops the fill with a message naming the field: an exception is
// wrapped with its own text, and a code of 0 is reported as not found in the UF.
TEST(NFeCasos, MunicipioSemCodigoRecusaODocumento) {
    const Carrinho carrinho = CarrinhoDe(PedidoComEntrega());
    struct Caso {
        ConsultaMunicipioIBGE consulta;
        std::string mensagem;
    };
    const std::vector<Caso> casos{
        {[](const std::string&, const std::string&) -> int { throw std::runtime_error("banco fora"); },
         "endereco_entrega.municipio: código IBGE de 'São Paulo' (SP) não obtido: banco fora"},
        {[](const std::string&, const std::string&) { return 0; },
         "endereco_entrega.municipio: 'São Paulo' não encontrado na UF 'SP'"},
    };
    for (const Caso& c : casos) {
        nfe::NFe nota;
        try {
            PreencherDestinatarioNFCe(nota, carrinho, c.consulta);
            ADD_FAILURE() << "no error for " << c.mensagem;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.mensagem);
        }
    }
    // The writer never drops an address silently either.
    nfe::NFe nota = NotaComEntrega();
    // Clearing cMun after the fill checks the writer too, which throws rather than write the
    // address without its code.
    nota.dest->enderDest->cMun.reset();
    EXPECT_THROW(GerarXMLNFe(nota), std::runtime_error);
}

// The UF is trimmed and upper-cased before the lookup, so ' sp ' still finds 3550308.
TEST(NFeCasos, UFDaEntregaEmMaiusculas) {
    auto pedido = PedidoComEntrega();
    pedido["endereco_entrega"]["uf"] = " sp ";
    nfe::NFe nota;
    PreencherDestinatarioNFCe(nota, CarrinhoDe(pedido), MunicipioSaoPaulo);
    ASSERT_TRUE(nota.dest && nota.dest->enderDest);
    EXPECT_EQ(nota.dest->enderDest->UF, "SP");
    EXPECT_EQ(nota.dest->enderDest->cMun, 3550308);
}

// A CEP with no digits is left out while the rest of the address, including the municipality code,
// is kept.
TEST(NFeCasos, CepQueNaoENumeroFicaDeFora) {
    auto pedido = PedidoComEntrega();
    pedido["endereco_entrega"]["cep"] = "abc";
    nfe::NFe nota;
    PreencherDestinatarioNFCe(nota, CarrinhoDe(pedido), MunicipioSaoPaulo);
    ASSERT_TRUE(nota.dest && nota.dest->enderDest);
    EXPECT_FALSE(nota.dest->enderDest->CEP.has_value());
    EXPECT_EQ(nota.dest->enderDest->cMun, 3550308);
}

TEST(NFeCasos, CepDaEntregaGuardaSeusDigitos) {
    struct Caso {
        ordered_json cep;
        std::optional<int> esperado;
    };
    // Dots, dashes and blanks are removed and the digits parsed, so '01.305-000' gives 1305000
    // with the leading zero gone; all zeros, nine digits, an empty text, a negative number and
    // null give no CEP.
    const std::vector<Caso> casos{
        {"01305-000", 1305000},      {"01.305-000", 1305000}, {" 01305000 ", 1305000},
        {1305000, 1305000},          {"1305000", 1305000},    {"00000-000", std::nullopt},
        {"013050001", std::nullopt}, {"", std::nullopt},      {-1305000, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Caso& c : casos) {
        auto pedido = PedidoComEntrega();
        pedido["endereco_entrega"]["cep"] = c.cep;
        nfe::NFe nota;
        PreencherDestinatarioNFCe(nota, CarrinhoDe(pedido), MunicipioSaoPaulo);
        ASSERT_TRUE(nota.dest && nota.dest->enderDest) << c.cep.dump();
        EXPECT_EQ(nota.dest->enderDest->CEP, c.esperado) << c.cep.dump();
    }
}

TEST(NFeCasos, ObservacaoDoPedido) {
    struct Caso {
        const char* pedido;
        const char* esperado;
    };
    // A positive numero, as number or numeric text, adds Delivery: N; before the info_complementar
    // text; 0, a negative or a missing numero leaves the text alone, and with neither the
    // observation is empty.
    const Caso casos[] = {
        {R"({"numero": 0, "info_complementar": "Mesa 3"})", "Mesa 3"},
        {R"({"info_complementar": "Mesa 3"})", "Mesa 3"},
        {R"({"numero": 123, "info_complementar": "Sem cebola"})", "Delivery: 123;Sem cebola"},
        {R"({"numero": "123"})", "Delivery: 123;"},
        {R"({"numero": -5, "info_complementar": ""})", ""},
        {R"({})", ""},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.pedido);
        const Carrinho c = CarrinhoDe(ordered_json{{"pedido", ordered_json::parse(caso.pedido)}});
        EXPECT_EQ(TextoObservacao(c), caso.esperado);
    }
}

TEST(NFeCasos, GtinCurtoOuAusente) {
    struct Caso {
        const char* item;
        const char* produto;
        const char* nfce;
        const char* cfe;
    };
    // The item's code is used whenever it is non-empty after trimming, even when it is no GTIN,
    // and the product's only when the item's is empty, so 1234567 hides a valid product code. A
    // code is kept only as a GTIN-8, 12, 13 or 14 with a correct check digit and not all zeros;
    // otherwise the third argument comes back.
    const Caso casos[] = {
        {"7891000100103", "", "7891000100103", "7891000100103"},
        {"", "78910003", "78910003", "78910003"},
        {" 7891000100103 ", "", "7891000100103", "7891000100103"},
        {"1234567", "7891000100103", "SEM GTIN", ""},
        {"", "", "SEM GTIN", ""},
        // Not a GTIN: wrong check digit, nine digits, letters, all zeros.
        {"7891000100104", "", "SEM GTIN", ""},
        {"78910001", "", "SEM GTIN", ""},
        {"123456789", "", "SEM GTIN", ""},
        {"78910001001AB", "", "SEM GTIN", ""},
        {"0000000000000", "", "SEM GTIN", ""},
        // GTIN-12 and GTIN-14.
        {"036000291452", "", "036000291452", "036000291452"},
        {"17891000100100", "", "17891000100100", "17891000100100"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(GTINItem(caso.item, caso.produto, "SEM GTIN"), caso.nfce);
        EXPECT_EQ(GTINItem(caso.item, caso.produto, ""), caso.cfe);
    }
}

TEST(NFeCasos, CfopDoItem) {
    EXPECT_EQ(RetornarCFOP(false, "T"), "5102");
    EXPECT_EQ(RetornarCFOP(true, "T"), "5101");
    EXPECT_EQ(RetornarCFOP(true, "F"), "5405");
    EXPECT_EQ(RetornarCFOP(false, "F"), "5405");
    EXPECT_EQ(RetornarCFOP(true, "I"), "5101");
}

// Only vTipoAmbiente 2 means the test environment; 0, 1 and 3 all fall to production, tpAmb 1.
TEST(NFeCasos, AmbienteDeTesteSomenteCom2) {
    for (const auto& [ambiente, tpAmb] : {std::pair{2, 2}, {1, 1}, {0, 1}, {3, 1}}) {
        nfe::NFe nota;
        PreencherIdeNFCe(nota, Config(1, ambiente, 1), LojaSaoPaulo(), 5, kMaio10);
        EXPECT_EQ(nota.ide.tpAmb, tpAmb) << "vTipoAmbiente " << ambiente;
    }
}

// Regimes 1, 2 and 3 map straight to CRT; 0 and 7 fall back to 3.
TEST(NFeCasos, RegimeParaCrt) {
    for (const auto& [regime, crt] : {std::pair{1, 1}, {2, 2}, {3, 3}, {0, 3}, {7, 3}}) {
        nfe::NFe nota;
        PreencherEmitenteNFCe(nota, Config(regime, 2, 1), LojaSaoPaulo());
        EXPECT_EQ(nota.emit.CRT, crt) << "regime " << regime;
    }
}

// The header joins EmitCodUF and EmitCodMunicipio into one integer, so a bad UF code is reported
// as '3X50308' and two empty parts as ''. The CNPJ and the UF are checked in the header too, while
// the CEP is parsed only when the issuer group is filled, so '01310-100' fails there.
TEST(NFeCasos, DadosDoEmitenteQueNaoSaoNumeros) {
    struct Caso {
        std::function<void(Emitente&)> estragar;
        bool noCabecalho;
        const char* mensagem;
    };
    const std::vector<Caso> casos{
        {[](Emitente& e) { e.EmitCodUF = "3X"; }, true, "'3X50308' is not a valid integer value"},
        {[](Emitente& e) {
             e.EmitCodMunicipio = "";
             e.EmitCodUF = "";
         },
         true, "'' is not a valid integer value"},
        {[](Emitente& e) { e.EmitCNPJ = ""; }, true, "'' is not a valid integer value"},
        {[](Emitente& e) { e.EmitCEP = "01310-100"; }, false, "'01310-100' is not a valid integer value"},
        {[](Emitente& e) { e.EmitUF = "XX"; }, true, "UF inválida: 'XX'"},
    };
    for (const auto& caso : casos) {
        Emitente e = LojaSaoPaulo();
        caso.estragar(e);
        nfe::NFe nota;
        try {
            if (caso.noCabecalho) {
                PreencherIdeNFCe(nota, Config(1, 2, 1), e, 1, kMaio10);
            } else {
                PreencherEmitenteNFCe(nota, Config(1, 2, 1), e);
            }
            ADD_FAILURE() << "sem erro para " << caso.mensagem;
        } catch (const std::exception& erro) {
            EXPECT_EQ(std::string(erro.what()), caso.mensagem);
        }
    }
}

TEST(NFeCasos, DoisPedidosAntesDaVendaTemOMesmoNumero) {
    // The number comes from the recorded sales; two documents built from the
    // same next number carry the same nNF and the same key.
    const nfe::NFe a = NotaComDesconto();
    const nfe::NFe b = NotaComDesconto();
    EXPECT_EQ(a.ide.nNF, b.ide.nNF);
    EXPECT_EQ(ChaveAcessoNFe(a), ChaveAcessoNFe(b));
}

// ---------------------------------------------------------------------------------------------
// PIS / COFINS and payments

TEST(NFePisCofins, SimplesNormalEInvalidos) {
    // Regime 1 turns any CST into 49 with zero base and amount; under regime 3, CST 07 keeps its
    // code and zeroes base, rate and value.
    nfe::Imposto imp;
    PreencherPISCOFINSNFCe(imp, 1, 1, 1, 1.65, 7.6, M(100));
    EXPECT_EQ(imp.pis.CST, 49);
    EXPECT_EQ(imp.pis.vPIS, Moeda{});
    EXPECT_EQ(imp.cofins.CST, 49);
    EXPECT_EQ(imp.cofins.vBC, Moeda{});

    // CST 01: base 100.00; 1.65 % = 1.65; 7.6 % = 7.60
    PreencherPISCOFINSNFCe(imp, 3, 1, 1, 1.65, 7.6, M(100));
    EXPECT_EQ(imp.pis.CST, 1);
    EXPECT_EQ(imp.pis.pPIS, M(1.65));
    EXPECT_EQ(imp.pis.vBC, M(100));
    EXPECT_EQ(imp.pis.vPIS, M(1.65));
    EXPECT_EQ(imp.cofins.vCOFINS, M(7.60));

    PreencherPISCOFINSNFCe(imp, 3, 7, 7, 1.65, 7.6, M(100));
    EXPECT_EQ(imp.pis.CST, 7);
    EXPECT_EQ(imp.pis.vBC, Moeda{});
    EXPECT_EQ(imp.pis.pPIS, Moeda{});
    EXPECT_EQ(imp.cofins.vCOFINS, Moeda{});

    // The codes are padded to two digits before being checked, so 0 is reported as 00 while 100
    // keeps its three; the pair 99 and 49 is accepted.
    const auto mensagem = [&](int pis, int cofins) {
        try {
            PreencherPISCOFINSNFCe(imp, 3, pis, cofins, 1, 1, M(1));
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("sem erro");
    };
    EXPECT_EQ(mensagem(10, 1), "Valor string inválido para TCstPis: 10");
    EXPECT_EQ(mensagem(0, 1), "Valor string inválido para TCstPis: 00");
    EXPECT_EQ(mensagem(1, 100), "Valor string inválido para TCstCofins: 100");
    EXPECT_EQ(mensagem(99, 49), "sem erro");
}

// id_forma becomes tPag unchanged, and 3 and 4 also get a card group with tpIntegra 2. The amount
// arrives as the comma text '10,50' and is read as 10.50; since it equals vNF, the change stays
// zero.
TEST(NFePagamento, CodigosDoPedido) {
    struct Caso {
        int codigo;
        int tPag;
        bool cartao;
    };
    for (const auto& caso : {Caso{1, 1, false}, Caso{3, 3, true}, Caso{4, 4, true}, Caso{5, 5, false},
                             Caso{17, 17, false}, Caso{18, 18, false}}) {
        const Carrinho c = CarrinhoDe(ordered_json{
            {"forma_pag", ordered_json::array({{{"id_forma", caso.codigo}, {"valor_forma", "10,50"}}})}});
        nfe::NFe nota;
        nota.total.icmsTot.vNF = M(10.50);
        PreencherPagamentoNFCe(nota, c);
        ASSERT_EQ(nota.pag.detPag.size(), 1u);
        EXPECT_EQ(nota.pag.detPag[0].tPag, caso.tPag);
        EXPECT_EQ(nota.pag.detPag[0].vPag, M(10.50));
        EXPECT_EQ(nota.pag.detPag[0].card.has_value(), caso.cartao);
        if (caso.cartao) {
            EXPECT_EQ(nota.pag.detPag[0].card->tpIntegra, 2);
        }
        EXPECT_EQ(nota.pag.vTroco, Moeda{});
    }
    // These four codes are outside the accepted ones and each fails with the same message.
    for (const int codigo : {2, 7, 0, 99}) {
        const Carrinho c = CarrinhoDe(
            ordered_json{{"forma_pag", ordered_json::array({{{"id_forma", codigo}, {"valor_forma", 1}}})}});
        nfe::NFe nota;
        try {
            PreencherPagamentoNFCe(nota, c);
            ADD_FAILURE() << "código " << codigo << " aceito";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Forma de pagamento desconhecida.");
        }
    }
}

// An empty Carrinho yields no payment entries and zero change, even though vNF is 10.00.
TEST(NFePagamento, SemFormasNaoHaTroco) {
    Carrinho c;
    nfe::NFe nota;
    nota.total.icmsTot.vNF = M(10);
    PreencherPagamentoNFCe(nota, c);
    EXPECT_TRUE(nota.pag.detPag.empty());
    EXPECT_EQ(nota.pag.vTroco, Moeda{});
}

// ---------------------------------------------------------------------------------------------
// Rendering rules

TEST(NFeGerarXML, NfceNaoLevaDataDeSaida) {
    // The model keeps the exit date, but model 65 leaves dhSaiEnt out of the XML; with model 55
    // the same instant is written with its offset.
    nfe::NFe nota = NotaComDesconto();
    ASSERT_TRUE(nota.ide.dhSaiEnt.has_value());
    EXPECT_FALSE(Existe(GerarXMLNFe(nota), "//ide/dhSaiEnt"));
    nota.ide.mod = 55;
    EXPECT_EQ(TextoXPath(GerarXMLNFe(nota), "//ide/dhSaiEnt"), "2024-05-10T14:30:00-03:00");
}

TEST(NFeGerarXML, DataHoraComDeslocamento) {
    nfe::NFe nota = NotaComDesconto();
    // The offset is written as sign, two-digit hours and minutes: -180 minutes gives -03:00, 60
    // gives +01:00 and 0 gives +00:00.
    for (const auto& [deslocamento, esperado] : {std::pair{minutes{-180}, "2024-05-10T14:30:00-03:00"},
                                                 {minutes{-120}, "2024-05-10T14:30:00-02:00"},
                                                 {minutes{0}, "2024-05-10T14:30:00+00:00"},
                                                 {minutes{60}, "2024-05-10T14:30:00+01:00"}}) {
        nota.ide.dhEmi.deslocamentoUTC = deslocamento;
        EXPECT_EQ(TextoXPath(GerarXMLNFe(nota), "//ide/dhEmi"), esperado);
    }
}

// Each probe reaches one writer branch; pFCP 2 is padded to 2.00 and the PIS/COFINS CSTs to two
// digits.
TEST(NFeGerarXML, GruposDeIcms) {
    const std::string xml = GerarXMLNFe(NotaComGruposIcms());
    EXPECT_EQ(TextoXPath(xml, "//det[@nItem='1']//ICMS20/pRedBC"), "33.33");
    EXPECT_EQ(TextoXPath(xml, "//det[@nItem='1']//ICMS20/vBCFCP"), "64.38");
    EXPECT_EQ(TextoXPath(xml, "//det[@nItem='1']//ICMS20/pFCP"), "2.00");
    EXPECT_EQ(TextoXPath(xml, "//det[@nItem='1']//ICMS20/motDesICMS"), "9");
    EXPECT_EQ(TextoXPath(xml, "//det[@nItem='1']//ICMS20/vICMSDeson"), "0.01");
    EXPECT_TRUE(Existe(xml, "//det[@nItem='3']//ICMS60/CST"));
    EXPECT_FALSE(Existe(xml, "//det[@nItem='3']//ICMS60/vBCEfet"));
    EXPECT_EQ(TextoXPath(xml, "//det[@nItem='4']//ICMSSN900/pICMS"), "12.00");
    EXPECT_EQ(TextoXPath(xml, "//det[@nItem='5']//PISQtde/CST"), "03");
    EXPECT_EQ(TextoXPath(xml, "//det[@nItem='5']//COFINSOutr/CST"), "99");
}

TEST(NFeGerarXML, SituacaoSemCodigoFicaComCst00) {
    nfe::NFe nota = NotaComDesconto();
    // A default ICMS has neither code set and is written as group ICMS00 with CST 00.
    nota.det[0].imposto.icms = nfe::ICMS{};
    EXPECT_EQ(TextoXPath(GerarXMLNFe(nota), "//det[@nItem='1']//ICMS00/CST"), "00");
}

TEST(NFeGerarXML, CodigoDeIcmsSemGrupoFalha) {
    nfe::NFe nota = NotaComDesconto();
    nota.det[0].imposto.icms = nfe::ICMS{};
    // CST 51 and, after it, CSOSN 201 each make the writer throw invalid_argument.
    nota.det[0].imposto.icms.CST = 51;
    EXPECT_THROW(GerarXMLNFe(nota), std::invalid_argument);
    nota.det[0].imposto.icms.CSOSN = 201;
    EXPECT_THROW(GerarXMLNFe(nota), std::invalid_argument);
}

// The IBS/CBS totals group is written only once one of its values is set, and the result must
// still pass the last schema package when it is available.
TEST(NFeGerarXML, TotaisDaReformaSoComValores) {
    nfe::NFe nota = NotaComDesconto();
    EXPECT_FALSE(Existe(GerarXMLNFe(nota), "//IBSCBSTot"));
    nota.total.ibscbsTot.vCBS = M(0.90);
    nota.total.vNFTot = M(33.20);
    const std::string xml = GerarXMLNFe(nota);
    EXPECT_EQ(TextoXPath(xml, "//IBSCBSTot/gCBS/vCBS"), "0.90");
    EXPECT_EQ(TextoXPath(xml, "//total/vNFTot"), "33.20");
    if (teste::EsquemaDisponivel()) {
        EXPECT_EQ(teste::ErrosDeEsquema(xml, teste::PacotesEsquema().back()), "");
    }
}

TEST(NFeGerarXML, TextosLimposESemAcento) {
    nfe::NFe nota = NotaComDesconto();
    // Blanks around the text are trimmed and each line break or tab inside becomes a space, so
    // \r\n leaves two spaces; a name of only blanks drops the optional xFant element.
    nota.infAdic.infCpl = "  Mesa 12\r\nSem gelo\t ";
    nota.det[1].prod.xProd = "Pão de queijo";
    nota.emit.xFant = "   ";
    const std::string xml = GerarXMLNFe(nota);
    EXPECT_EQ(TextoXPath(xml, "//infAdic/infCpl"), "Mesa 12  Sem gelo");
    EXPECT_EQ(TextoXPath(xml, "//det[@nItem='2']/prod/xProd"), "Pao de queijo");
    EXPECT_FALSE(Existe(xml, "//emit/xFant"));
}

TEST(NFeGerarXML, TextosAjustadosAoLeiaute) {
    // Limits are applied in characters after cleaning: the name and street are cut to 60, the
    // product text to 120 and the observation to 5000. Before cutting, curly quotes become
    // straight ones, dashes a hyphen and Ł an L, while characters with no replacement, such as the
    // emoji, are dropped; a text left with nothing, like the emoji complement, drops its element.
    const std::string xml = GerarXMLNFe(NotaComTextosForaDoLeiaute());
    const std::string nome = TextoXPath(xml, "//dest/xNome");
    EXPECT_EQ(nome.size(), 60u);
    EXPECT_EQ(nome.rfind("Joao \"Joaozinho\" Pereira - xxx", 0), 0u) << nome;
    EXPECT_FALSE(Existe(xml, "//dest/email")) << "an e-mail that does not fit is left out, never cut";
    EXPECT_EQ(TextoXPath(xml, "//enderDest/xLgr").rfind("Rua Lodz - yyy", 0), 0u);
    EXPECT_EQ(TextoXPath(xml, "//enderDest/xLgr").size(), 60u);
    EXPECT_FALSE(Existe(xml, "//enderDest/xCpl")) << "nothing is left of an emoji";
    EXPECT_EQ(TextoXPath(xml, "//infAdic/infCpl").size(), 5000u);
    const std::string produto = TextoXPath(xml, "//det[@nItem='2']/prod/xProd");
    EXPECT_EQ(produto.size(), 120u);
    EXPECT_EQ(produto.rfind("Pizza - ppp", 0), 0u) << produto;
    EXPECT_FALSE(Existe(xml, "//emit/xFant"));
}

TEST(NFeGerarXML, TextoObrigatorioVazioRecusaNomeandoOElemento) {
    // A required text left empty after cleaning aborts with the element's path in the message; an
    // NCM of four digits is refused as well.
    nfe::NFe nota = NotaComDesconto();
    nota.det[1].prod.xProd = "\U0001F355";
    try {
        GerarXMLNFe(nota);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "prod/xProd: texto obrigatório vazio ou com menos de 1 caractere");
    }
    nota = NotaComDesconto();
    nota.det[0].prod.NCM = "2106";
    EXPECT_THROW(GerarXMLNFe(nota), std::runtime_error);
}

TEST(NFeGerarXML, AmbienteDeTesteLevaOsTextosDoLeiaute) {
    // Test environment: the first item's description and the recipient's name (rejections 373
    // and 598); the model itself is left as it was.
    const nfe::NFe nota = NotaComDesconto();
    ASSERT_EQ(nota.ide.tpAmb, 2);
    const std::string xml = GerarXMLNFe(nota);
    EXPECT_EQ(TextoXPath(xml, "//det[@nItem='1']/prod/xProd"),
              "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    EXPECT_EQ(TextoXPath(xml, "//det[@nItem='2']/prod/xProd"), "Refrigerante Lata 350ml");
    EXPECT_EQ(TextoXPath(xml, "//dest/xNome"), "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    EXPECT_EQ(nota.det[0].prod.xProd, "X-Burguer Especial");
    // Production keeps the order's texts.
    const std::string producao = GerarXMLNFe(NotaComEntrega());
    EXPECT_EQ(TextoXPath(producao, "//det[@nItem='1']/prod/xProd"), "Pizza Grande Calabresa");
    EXPECT_EQ(TextoXPath(producao, "//dest/xNome"), "Joao Pereira");
}

// ---------------------------------------------------------------------------------------------
// Formats

TEST(NFeFormatos, ValoresComCasasDoLeiaute) {
    struct Caso {
        double valor;
        int min, max;
        const char* esperado;
    };
    // Rounds half away from zero at max places and pads to min: 2.005 gives 2.01, -2.005 gives
    // -2.01 and 9.9999 gives 10.00, and a negative that rounds to zero is written without its
    // sign. Between min and max trailing zeros go, so 0.0165 keeps four places and 18 gets two.
    const Caso casos[] = {
        {18, 2, 4, "18.00"},     {0.0165, 2, 4, "0.0165"}, {0.0165, 4, 4, "0.0165"},
        {1.65, 2, 4, "1.65"},    {0, 2, 2, "0.00"},        {2.005, 2, 2, "2.01"},
        {2.0049, 2, 2, "2.00"},  {-2.005, 2, 2, "-2.01"},  {-0.004, 2, 2, "0.00"},
        {9.9999, 2, 2, "10.00"}, {2, 4, 4, "2.0000"},      {123456789.5, 2, 2, "123456789.50"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(FormatarValorXML(M(c.valor), c.min, c.max), c.esperado) << c.valor;
    }
}

TEST(NFeFormatos, DecimaisDePontoFlutuante) {
    struct Caso {
        double valor;
        int min, max;
        const char* esperado;
    };
    // The double is rounded at max places and trailing zeros are then dropped down to min: 1/3
    // keeps ten threes, 2.345 at two places becomes 2.35, 7.9 becomes 7.90 and 1e-12 rounds to
    // 0.00.
    const Caso casos[] = {
        {10, 2, 10, "10.00"},
        {15.5, 2, 10, "15.50"},
        {1.0 / 3, 2, 10, "0.3333333333"},
        {2.345, 2, 2, "2.35"},
        {2.345, 2, 3, "2.345"},
        {7.9, 2, 3, "7.90"},
        {0.1, 2, 10, "0.10"},
        {1e-12, 2, 10, "0.00"},
        {99.9999, 2, 3, "100.00"},
        {3.0, 4, 4, "3.0000"},
        {1234567.125, 2, 10, "1234567.125"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(FormatarDecimalXML(c.valor, c.min, c.max), c.esperado) << c.valor;
    }
}

// Pads to two digits and never cuts: 100 keeps three, and -1 keeps its sign before the padded 01.
TEST(NFeFormatos, CodigoComDoisDigitos) {
    EXPECT_EQ(FormatarCodigo00(1), "01");
    EXPECT_EQ(FormatarCodigo00(17), "17");
    EXPECT_EQ(FormatarCodigo00(100), "100");
    EXPECT_EQ(FormatarCodigo00(-1), "-01");
}

TEST(NFeFormatos, LimpezaDeTextoXML) {
    // Trims and turns the control characters inside into spaces, so tab, newline and carriage
    // return around a and b leave only a b; blanks alone give an empty text.
    EXPECT_EQ(LimparTextoXML("\t a\nb \r"), "a b");
    EXPECT_EQ(LimparTextoXML(" \n "), "");
}

// The process version starts with VornServer05 and stays within 20 characters whatever the build
// adds.
TEST(NFeFormatos, VersaoDoProcesso) {
    const std::string v = VersaoProcessoEmissao();
    EXPECT_EQ(v.rfind("VornServer05 ", 0), 0u);
    EXPECT_LE(v.size(), 20u);
}

TEST(NFeFormatos, AgoraTemODeslocamentoDoSistema) {
    const DataHoraLocal agora = DataHoraLocalAgora();
    const auto utc = floor<seconds>(system_clock::now());
    // Local time minus its offset must match UTC now within two seconds, whatever the machine's
    // zone: with -03:00, 11:30 local less -180 minutes is 14:30 UTC.
    const auto diferenca = agora.momento.time_since_epoch() - agora.deslocamentoUTC - utc.time_since_epoch();
    EXPECT_LE(std::chrono::abs(diferenca), seconds{2});
}

}  // namespace
}  // namespace vorn
