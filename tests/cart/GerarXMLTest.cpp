// The document builders on a real store database: golden documents for a fixed clock, the
// official NF-e schema, the step labels of their failures and the catalogue look-ups.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "cart/ReceberPedidoAmbienteTest.h"
#include "cart/Recepcao.h"
#include "fiscal/RegrasLeiaute.h"
#include "fiscal/unGerarXML.h"
#include "support/NFeTestXml.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// The verProc text the golden fixtures carry; SemVersao writes it in place of the build's version,
// so the goldens stay valid when that version changes.
constexpr const char* kVerProcGabarito = "VornServer05 teste";

// The generated document with its verProc (the build's version) replaced by the golden's, after
// checking that it is the build's.
std::string SemVersao(const std::string& xml) {
    // When the text does not parse, or has no /NFe/infNFe/ide/verProc, it comes back unchanged and
    // DiferencaGabarito reports the problem. A CF-e, rooted at CFe, always takes this path.
    pugi::xml_document doc;
    if (!doc.load_string(xml.c_str())) return xml;
    pugi::xml_node verProc = doc.select_node("/NFe/infNFe/ide/verProc").node();
    if (!verProc) return xml;
    // Checks that the builder stamped the running build's version before that version is
    // overwritten, so the swap cannot hide a wrong verProc.
    EXPECT_EQ(std::string(verProc.text().get()), VersaoProcessoEmissao());
    verProc.text().set(kVerProcGabarito);
    std::ostringstream saida;
    // Saved with an empty indent and format_raw, so the result has no added whitespace and
    // compares cleanly with the golden.
    doc.save(saida, "", pugi::format_raw);
    return saida.str();
}

// Returns "" when the golden under VORN_FIXTURES/road matches the generated document. Otherwise it
// returns the reason followed by the whole generated XML, so a failing EXPECT_EQ prints the
// document.
std::string DiferencaGabarito(const std::string& arquivo, const std::string& xml) {
    pugi::xml_document esperado, obtido;
    const std::string caminho = std::string(VORN_FIXTURES) + "/road/" + arquivo;
    // An unreadable golden and malformed output are reported as differences instead of throwing,
    // so the test fails with a readable message.
    if (!esperado.load_file(caminho.c_str())) return "gabarito ilegível: " + caminho + "\n" + xml;
    if (!obtido.load_string(xml.c_str())) return "XML gerado mal formado:\n" + xml;
    const std::string diferenca = teste::DiferencaXML(esperado.document_element(), obtido.document_element());
    // Only a non-empty difference gets the XML appended. The empty string is the sole success
    // value the callers compare against.
    return diferenca.empty() ? diferenca : diferenca + "\n" + xml;
}

// Text of the first node the XPath selects. A missing node gives the marker "<ausente>", so tests
// can assert absence by value, as with the O1 infCpl case or pICMS under regime 1.
std::string Elemento(const std::string& xml, const std::string& caminho) {
    pugi::xml_document doc;
    // The parse result is ignored: an unparseable document has no nodes, so every path reads as
    // "<ausente>".
    doc.load_string(xml.c_str());
    const pugi::xml_node no = doc.select_node(caminho.c_str()).node();
    return no ? no.text().get() : "<ausente>";
}

// Presence only. This covers elements whose text says nothing, such as the empty idEstrangeiro,
// and elements whose absence is the point.
bool Existe(const std::string& xml, const std::string& caminho) {
    pugi::xml_document doc;
    doc.load_string(xml.c_str());
    return static_cast<bool>(doc.select_node(caminho.c_str()));
}

// GTEST_SKIP returns from this helper only and marks the test skipped. Callers therefore place
// this call last, after their value checks have run.
void EsperarEsquemaValido(const std::string& xml) {
    if (!teste::EsquemaDisponivel()) GTEST_SKIP() << "xmllint or the schema packages are missing";
    // The XML must pass every schema package with no error text; on failure the document is
    // printed.
    for (const std::string& pacote : teste::PacotesEsquema()) {
        EXPECT_EQ(teste::ErrosDeEsquema(xml, pacote), "") << xml;
    }
}

// Builds documents through TDMCarrinhoPedidos on the base environment's database. Each test edits
// that database with Sql before building.
class GerarXML : public AmbienteRecepcao {
  protected:
    // A fresh module per call, so every Sql change made between builds is reread. The clock is set
    // before anything else, which fixes dhEmi (2024-05-10T14:30:00-03:00 in
    // DescontoDoPedidoETrocoDeUmItem). The fiscal configuration for the token and the issuer are
    // loaded before the cart is built.
    std::string Gerar(const ordered_json& pedido, const std::string& token) {
        TDMCarrinhoPedidos modulo(conexao);
        modulo.DefinirRelogio(MomentoFixo);
        // An unreachable database throws, and Falha turns the throw into its message like any
        // build error.
        if (!modulo.ConectarBanco("M")) throw std::runtime_error("banco de teste inacessível");
        modulo.CarregarConfigFiscal(token);
        modulo.CarregarEmitente();
        Carrinho carrinho;
        MontarCarrinho(pedido, carrinho);
        // Only the exact token "TOKEN-SAT" selects the CF-e builder; every other token builds an
        // NFC-e.
        return token == "TOKEN-SAT" ? vorn::GerarXMLSAT(modulo, carrinho)
                                    : vorn::GerarXMLNFCe(modulo, carrinho);
    }
    std::string NFCe(const ordered_json& pedido) { return Gerar(pedido, "TOKEN-NFCE"); }
    std::string SAT(const ordered_json& pedido) { return Gerar(pedido, "TOKEN-SAT"); }

    // The failure text of a build, or "" when it succeeds.
    std::string Falha(const ordered_json& pedido, const std::string& token) {
        // Any std::exception from connecting, loading or building is caught, and its what()
        // becomes the failure text compared by the failure tests.
        try {
            Gerar(pedido, token);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    // The UPDATE has no WHERE, so every LOJA row moves to Ceará. The card-administrator tests and
    // the Ceará golden need the store there.
    void LojaEmFortaleza() {
        Sql("UPDATE LOJA SET IE = '06.123.456-7', CIDADE = 'Fortaleza', UF = 'CE', CEP = '60.010-000', "
            "COD_UF = 23, COD_CIDADE = 4400");
    }
};

// ---------------------------------------------------------------------------------------------
// Golden documents

TEST_F(GerarXML, NFCeComDescontoEDoisItensConfereComOGabarito) {
    // The schema check runs on the raw output, with the build's own verProc. Only the golden
    // comparison uses the swapped text.
    const std::string xml = NFCe(LerPedidoFixture("pedido_balcao.json"));
    EXPECT_EQ(DiferencaGabarito("nfce_balcao.xml", SemVersao(xml)), "");
    EsperarEsquemaValido(xml);
}

TEST_F(GerarXML, NFCeDeEntregaSimplesNacionalConfereComOGabarito) {
    // REGIME_TRIB 1 is the regime under which AmbienteERegimeDecidemTpAmbECSTsDePISCOFINS expects
    // CSOSN for ICMS and CST 49 for PIS.
    Sql("UPDATE NFE_CFG SET REGIME_TRIB = 1");
    const std::string xml = NFCe(LerPedidoFixture("pedido_entrega.json"));
    EXPECT_EQ(DiferencaGabarito("nfce_entrega.xml", SemVersao(xml)), "");
    EsperarEsquemaValido(xml);
}

TEST_F(GerarXML, SATNoCearaComCartaoConfereComOGabarito) {
    LojaEmFortaleza();
    // The CF-e is compared as built, without SemVersao and with no schema check.
    EXPECT_EQ(DiferencaGabarito("cfe_ceara_cartao.xml", SAT(LerPedidoFixture("pedido_sat_ceara.json"))), "");
}

// ---------------------------------------------------------------------------------------------
// NFC-e values

TEST_F(GerarXML, DescontoDoPedidoETrocoDeUmItem) {
    // Worked numbers: 2 × 10.00 gives vProd 20.00. The order's discount of 1.00 falls on the only
    // item, so vNF = 20.00 − 1.00 = 19.00. The payment of 20.00 leaves vTroco 1.00. nNF 42 and
    // serie 3 are the test database's next note.
    const ordered_json pedido = ordered_json::parse(R"({
      "pedido": {"id": "T1", "total_itens": 20, "valor_desconto": 1.00},
      "itens": [{"codigo": "101", "quantidade": 2, "valor_unitario": 10.00}],
      "forma_pag": [{"id_forma": 1, "valor_forma": 20.00}]})");
    const std::string xml = NFCe(pedido);
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/det/prod/vProd"), "20.00");
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/det/prod/vDesc"), "1.00");
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/total/ICMSTot/vNF"), "19.00");
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/pag/vTroco"), "1.00");
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/ide/nNF"), "42");
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/ide/serie"), "3");
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/ide/dhEmi"), "2024-05-10T14:30:00-03:00");
    EsperarEsquemaValido(xml);
}

// A counter order with no address is in-person (indPres 1), has no intermediary and carries
// freight mode 9, with no carrier group and no per-item freight.
TEST_F(GerarXML, SemEnderecoNaoHaFreteNemTransportadora) {
    const std::string xml = NFCe(LerPedidoFixture("pedido_balcao.json"));
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/ide/indPres"), "1");
    EXPECT_FALSE(Existe(xml, "/NFe/infNFe/ide/indIntermed"));
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/transp/modFrete"), "9");
    EXPECT_FALSE(Existe(xml, "/NFe/infNFe/transp/transporta"));
    EXPECT_FALSE(Existe(xml, "//det/prod/vFrete"));
}

TEST_F(GerarXML, EnderecoSemClienteLevaODestinatarioComOEndereco) {
    ordered_json pedido = LerPedidoFixture("pedido_entrega.json");
    pedido.erase("cliente");
    const std::string xml = NFCe(pedido);
    // A home delivery names its recipient even without a CPF: the group carries the empty
    // foreigner id and the delivery address; freight and delivery apply as before.
    EXPECT_TRUE(Existe(xml, "/NFe/infNFe/dest/idEstrangeiro"));
    // The recipient group exists without a CPF element.
    EXPECT_FALSE(Existe(xml, "/NFe/infNFe/dest/CPF"));
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/dest/enderDest/xLgr"), "Rua das Flores");
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/dest/enderDest/cMun"), "3550308");
    // The name is the fixed kTextoHomologacaoDestinatario, not any name from the order.
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/dest/xNome"), kTextoHomologacaoDestinatario);
    // The delivery fixture switches presence to 4 and brings freight of 5.00 into the totals.
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/ide/indPres"), "4");
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/total/ICMSTot/vFrete"), "5.00");
    EsperarEsquemaValido(xml);
}

// The delivery address's municipality is looked up within its UF, ignoring case, accents and extra
// spaces. The UF itself is written in upper case, as the "sp" row expects "SP".
TEST_F(GerarXML, MunicipioIgnoraMaiusculasEAcentos) {
    struct Caso {
        std::string uf, municipio, esperado;
    };
    const std::vector<Caso> casos{
        {"SP", "Sao Paulo", "3550308"},
        {"sp", "SÃO PAULO", "3550308"},
        {"SP", "  são   paulo ", "3550308"},
        {"CE", "fortaleza", "2304400"},
    };
    // Each case starts from a fresh fixture, so only UF and municipality differ from the golden
    // delivery order.
    for (const Caso& c : casos) {
        ordered_json pedido = LerPedidoFixture("pedido_entrega.json");
        pedido["endereco_entrega"]["uf"] = c.uf;
        pedido["endereco_entrega"]["municipio"] = c.municipio;
        const std::string xml = NFCe(pedido);
        EXPECT_EQ(Elemento(xml, "/NFe/infNFe/dest/enderDest/cMun"), c.esperado) << c.municipio;
        EXPECT_EQ(Elemento(xml, "/NFe/infNFe/dest/enderDest/UF"), c.uf == "sp" ? "SP" : c.uf) << c.municipio;
    }
    // The UF stays the fixture's SP. A name that merely begins with a known municipality is not
    // accepted, and the failure names the step, the JSON field and the UF.
    ordered_json pedido = LerPedidoFixture("pedido_entrega.json");
    pedido["endereco_entrega"]["municipio"] = "Sao Paulo do Norte";
    EXPECT_EQ(Falha(pedido, "TOKEN-NFCE"),
              "Destinatário:endereco_entrega.municipio: 'Sao Paulo do Norte' não encontrado na UF 'SP'");
}

// Each row sets both REGIME_TRIB and TIPO_AMBIENTE, so the update left by one iteration never
// leaks into the next.
TEST_F(GerarXML, AmbienteERegimeDecidemTpAmbECSTsDePISCOFINS) {
    struct Caso {
        int regime;
        int ambiente;
        std::string tpAmb, cstPis101, pPis101, cstPis303, csosnOuCst101;
    };
    // Rows: regime 1 gives PIS CST 49 at 0.00 for both products and CSOSN 102. Regime 3 gives CST
    // 01 at 1.65 for 101, 07 for 303 and ICMS CST 00. Ambiente 0 comes out as tpAmb 1, like
    // ambiente 1.
    const std::vector<Caso> casos{
        {1, 2, "2", "49", "0.00", "49", "102"},
        {3, 2, "2", "01", "1.65", "07", "00"},
        {3, 1, "1", "01", "1.65", "07", "00"},
        {3, 0, "1", "01", "1.65", "07", "00"},
    };
    const ordered_json pedido = ordered_json::parse(R"({
      "pedido": {"id": "T2", "total_itens": 20},
      "itens": [{"codigo": "101", "quantidade": 1, "valor_unitario": 10.00},
                {"codigo": "303", "quantidade": 1, "valor_unitario": 10.00}],
      "forma_pag": [{"id_forma": 17, "valor_forma": 20.00}]})");
    for (const Caso& c : casos) {
        Sql("UPDATE NFE_CFG SET REGIME_TRIB = " + std::to_string(c.regime) +
            ", TIPO_AMBIENTE = " + std::to_string(c.ambiente));
        const std::string xml = NFCe(pedido);
        SCOPED_TRACE("regime " + std::to_string(c.regime) + " ambiente " + std::to_string(c.ambiente));
        EXPECT_EQ(Elemento(xml, "/NFe/infNFe/ide/tpAmb"), c.tpAmb);
        // The PIS group's element name is matched by wildcard, since only its CST and pPIS are
        // checked.
        EXPECT_EQ(Elemento(xml, "/NFe/infNFe/det[1]/imposto/PIS/*/CST"), c.cstPis101);
        EXPECT_EQ(Elemento(xml, "/NFe/infNFe/det[1]/imposto/PIS/*/pPIS"), c.pPis101);
        EXPECT_EQ(Elemento(xml, "/NFe/infNFe/det[2]/imposto/PIS/*/CST"), c.cstPis303);
        // Under regime 1 the ICMS code is read from CSOSN, otherwise from CST.
        const std::string icms = c.regime == 1 ? "CSOSN" : "CST";
        EXPECT_EQ(Elemento(xml, "/NFe/infNFe/det[1]/imposto/ICMS/*/" + icms), c.csosnOuCst101);
        EsperarEsquemaValido(xml);
    }
}

// Items 1 to 3 get "SEM GTIN" in both cEAN and cEANTrib: an empty code, no code for product 101,
// and a 7-digit code. Product 202 appears twice. With its short code it stays SEM GTIN, while
// without any code it takes the catalogue's 7894900011517, so a short code in the order is not
// replaced.
TEST_F(GerarXML, CodigoDeBarrasCurtoOuAusenteEhSemGTIN) {
    const ordered_json pedido = ordered_json::parse(R"({
      "pedido": {"id": "T3"},
      "itens": [{"codigo": "303", "codigo_barras": "", "quantidade": 1, "valor_unitario": 1},
                {"codigo": "101", "quantidade": 1, "valor_unitario": 1},
                {"codigo": "202", "codigo_barras": "1234567", "quantidade": 1, "valor_unitario": 1},
                {"codigo": "202", "quantidade": 1, "valor_unitario": 1}]})");
    const std::string xml = NFCe(pedido);
    for (const char* item : {"1", "2", "3"}) {
        EXPECT_EQ(Elemento(xml, std::string("/NFe/infNFe/det[") + item + "]/prod/cEAN"), "SEM GTIN") << item;
        EXPECT_EQ(Elemento(xml, std::string("/NFe/infNFe/det[") + item + "]/prod/cEANTrib"), "SEM GTIN")
            << item;
    }
    EXPECT_EQ(Elemento(xml, "/NFe/infNFe/det[4]/prod/cEAN"), "7894900011517");
}

// 404 has the unreadable type 'x' in department 1 and gets 5101. This matches ProdutoProducao
// treating an unreadable type by its department. 505 has type 2 and gets 5102.
TEST_F(GerarXML, CFOPPelaProducaoEPelaSubstituicao) {
    // 101: type 4; 202: situation F; 303: no type, department without production.
    Sql("INSERT INTO PRODUTO (COD_PROD, DESCRICAO, FLG_UNIDADE_VENDA, COD_DEPART, COD_NCM, "
        "FLG_SITUACAO_TRIB, "
        "COD_ICMS, COD_PIS, COD_COFINS, COD_TIPO_PROD) VALUES "
        "(404, 'Pão de queijo', 'UN', 1, '19059090', 'T', 1, 1, 1, 'x'), "
        "(505, 'Bala', 'UN', 2, '17049020', 'T', 1, 1, 1, 2)");
    // Expected CFOPs in item order: production gives 5101, situation F gives 5405, the rest 5102.
    const ordered_json pedido = ordered_json::parse(R"({"pedido": {"id": "T4"}, "itens": [
      {"codigo": "101", "quantidade": 1, "valor_unitario": 1}, {"codigo": "202", "quantidade": 1, "valor_unitario": 1},
      {"codigo": "303", "quantidade": 1, "valor_unitario": 1}, {"codigo": "404", "quantidade": 1, "valor_unitario": 1},
      {"codigo": "505", "quantidade": 1, "valor_unitario": 1}]})");
    const std::string xml = NFCe(pedido);
    const std::vector<std::string> esperados{"5101", "5405", "5102", "5101", "5102"};
    for (std::size_t i = 0; i < esperados.size(); ++i) {
        EXPECT_EQ(Elemento(xml, "/NFe/infNFe/det[" + std::to_string(i + 1) + "]/prod/CFOP"), esperados[i])
            << i + 1;
    }
}

// infCpl rules: with no number and no text the element is absent. Number 0 leaves only the text. A
// number gives "Delivery: N;" before the text, keeping the ";" when there is no text, and accepts
// the number as a JSON string as well.
TEST_F(GerarXML, ObservacaoComNumeroDeEntrega) {
    struct Caso {
        std::string pedido;
        std::string infCpl;
    };
    const std::vector<Caso> casos{
        {R"({"id": "O1"})", "<ausente>"},
        {R"({"id": "O2", "numero": 0, "info_complementar": "Sem sal"})", "Sem sal"},
        {R"({"id": "O3", "numero": 123, "info_complementar": "Sem sal"})", "Delivery: 123;Sem sal"},
        {R"({"id": "O4", "numero": "123"})", "Delivery: 123;"},
    };
    for (const Caso& c : casos) {
        // The orders carry only one item and no payments or totals, yet still build.
        ordered_json pedido =
            ordered_json::parse(R"({"itens": [{"codigo": "101", "quantidade": 1, "valor_unitario": 1}]})");
        pedido["pedido"] = ordered_json::parse(c.pedido);
        EXPECT_EQ(Elemento(NFCe(pedido), "/NFe/infNFe/infAdic/infCpl"), c.infCpl) << c.pedido;
    }
}

// Building does not consume a number: two builds before any sale both get 42. Only a stored
// VND_NOTA row with number 42, model 65 and series 3 moves the next build to 43.
TEST_F(GerarXML, DoisPedidosAntesDaVendaLevamOMesmoNumero) {
    const ordered_json pedido = LerPedidoFixture("pedido_balcao.json");
    EXPECT_EQ(Elemento(NFCe(pedido), "/NFe/infNFe/ide/nNF"), "42");
    EXPECT_EQ(Elemento(NFCe(pedido), "/NFe/infNFe/ide/nNF"), "42");
    Sql("INSERT INTO VND_NOTA (COD_VND_NOTA, NF_NUMERO, NF_MODELO, NF_SERIE) VALUES (3, 42, 65, 3)");
    EXPECT_EQ(Elemento(NFCe(pedido), "/NFe/infNFe/ide/nNF"), "43");
}

// ---------------------------------------------------------------------------------------------
// Failures: step label, ":" and the message

TEST_F(GerarXML, FalhasLevamORotuloDaEtapa) {
    // One failure scenario: database edits, an order edit and a token, then the expected text. The
    // text is the step label, ":" and the message.
    struct Caso {
        const char* nome;
        std::string sql;                            // changes to the database before the build
        std::function<void(ordered_json&)> pedido;  // changes to the order
        std::string token;
        std::string esperado;  // the failure text, or its start when it ends in "*"
    };
    // Leaves the counter fixture as it is.
    const auto nada = [](ordered_json&) {};
    // Replaces every payment with one of the given code and value 1, so only the payment code
    // differs.
    const auto pagamento = [](int codigo) {
        return [codigo](ordered_json& p) {
            p["forma_pag"] = ordered_json::array({{{"id_forma", codigo}, {"valor_forma", 1}}});
        };
    };
    // Code 2 is unknown to both builders. Code 7 is unknown to the NFC-e, while the SAT maps it
    // and then fails converting "07" to its layout type. Dropped tables give the label plus the
    // database's own message, matched with "*".
    const std::vector<Caso> casos{
        {"produto fora do cadastro no primeiro item", "",
         [](ordered_json& p) { p["itens"][0]["codigo"] = "999"; }, "TOKEN-NFCE",
         "Item 1:Produto 999 não encontrado no cadastro."},
        {"produto fora do cadastro no segundo item do SAT", "",
         [](ordered_json& p) { p["itens"][1]["codigo"] = "998"; }, "TOKEN-SAT",
         "Item 2:Produto 998 não encontrado no cadastro."},
        {"cheque", "", pagamento(2), "TOKEN-NFCE", "Pagamento:Forma de pagamento desconhecida."},
        {"sem pagamento", "", pagamento(7), "TOKEN-NFCE", "Pagamento:Forma de pagamento desconhecida."},
        {"cheque no SAT", "", pagamento(2), "TOKEN-SAT", "Pagamento:Forma de pagamento desconhecida."},
        {"código fora do SAT", "", pagamento(7), "TOKEN-SAT",
         "Pagamento:Valor string inválido para TCodigoMP: 07"},
        {"numeração sem tabela de vendas", "DROP TABLE VND_NOTA", nada, "TOKEN-NFCE",
         "Cabeçalho:Erro ao retornar próxima nota: *"},
        {"alíquota sem tabela", "DROP TABLE ICMS", nada, "TOKEN-NFCE", "Item 1:Erro ao obter ICMS: *"},
        {"CEST sem tabela", "DROP TABLE PRODUTO_CEST", nada, "TOKEN-NFCE", "Item 1:Erro ao obter CEST: *"},
        {"tipo ilegível e departamento sem tabela",
         "UPDATE PRODUTO SET COD_TIPO_PROD = 'x'; DROP TABLE DEPARTAMENTO", nada, "TOKEN-NFCE",
         "Item 1:Erro ao verificar tipo do produto 101: *"},
        {"CST de PIS fora do leiaute", "UPDATE PRODUTO SET COD_PIS = 10 WHERE COD_PROD = 202", nada,
         "TOKEN-NFCE", "Item 2:Valor string inválido para TCstPis: 10"},
        {"CST de COFINS nulo", "UPDATE PRODUTO SET COD_COFINS = NULL WHERE COD_PROD = 101", nada, "TOKEN-SAT",
         "Item 1:Valor string inválido para TCstCofins: 00"},
        {"CNPJ vazio", "UPDATE LOJA SET CNPJ = ''", nada, "TOKEN-NFCE", "Cabeçalho:*"},
        {"município do emitente que não é número", "UPDATE LOJA SET COD_CIDADE = 'abc'", nada, "TOKEN-NFCE",
         "Cabeçalho:*"},
        {"CEP do emitente vazio", "UPDATE LOJA SET CEP = ''", nada, "TOKEN-NFCE", "Emitente:*"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Cases drop tables and rewrite rows, so each begins with RecriarMatriz before applying
        // its own SQL.
        RecriarMatriz();
        if (!c.sql.empty()) Sql(c.sql);
        ordered_json pedido = LerPedidoFixture("pedido_balcao.json");
        c.pedido(pedido);
        const std::string falha = Falha(pedido, c.token);
        // A trailing "*" means a prefix match: the failure must start with the text before it and
        // be strictly longer. "Cabeçalho:*" therefore needs a message after the label. The
        // emptiness check guards back().
        if (!c.esperado.empty() && c.esperado.back() == '*') {
            const std::string inicio = c.esperado.substr(0, c.esperado.size() - 1);
            EXPECT_EQ(falha.substr(0, inicio.size()), inicio) << falha;
            EXPECT_GT(falha.size(), inicio.size()) << falha;
        } else {
            EXPECT_EQ(falha, c.esperado);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// CF-e SAT values

// In production the CF-e carries the installation's software house, which has no default: without
// it (or with a value the SAT cannot take) the document is refused naming the setting.
TEST_F(GerarXML, SATEmProducaoUsaASoftwareHouseConfiguradaEOCNPJDaLoja) {
    // Production environment: without a usable software-house CNPJ in the ini, the SAT build fails
    // with a message that names the [CONFIG] key.
    Sql("UPDATE NFE_CFG SET TIPO_AMBIENTE = 1");
    const ordered_json pedido = LerPedidoFixture("pedido_sat_ceara.json");
    const std::string recusa = "CF-e SAT de produção recusada: [CONFIG] CNPJSoftwareHouse";
    struct Caso {
        const char* ini;  // nullptr: no ini file
        std::string falha;
    };
    // A missing file and an empty value give the same message. A digit-only value and a formatted
    // value are both quoted and refused, and the SAT's test CNPJ is refused in production.
    const Caso casos[] = {
        {nullptr, recusa +
                      " não configurado no arquivo de configuração do servidor (o CNPJ da software house "
                      "vinculado ao SAT)"},
        {"[CONFIG]\nCNPJSoftwareHouse=\n", recusa +
                                               " não configurado no arquivo de configuração do servidor (o "
                                               "CNPJ da software house vinculado ao SAT)"},
        {"[CONFIG]\nCNPJSoftwareHouse=99888777000166\n",
         recusa + " '99888777000166' não é um CNPJ válido de 14 dígitos"},
        {"[CONFIG]\nCNPJSoftwareHouse=99.888.777/0001-00\n",
         recusa + " '99.888.777/0001-00' não é um CNPJ válido de 14 dígitos"},
        {"[CONFIG]\nCNPJSoftwareHouse=16716114000172\n",
         recusa + " é o CNPJ de testes do SAT, que não vale em produção"},
    };
    for (const Caso& c : casos) {
        // The ini is removed first, so a case with no file really has none. LerIniServico rereads
        // it before each build.
        std::filesystem::remove(pasta.Caminho() / "VornServer05.ini");
        if (c.ini) pasta.Escrever("VornServer05.ini", c.ini);
        LerIniServico();  // as the start reads it
        EXPECT_EQ(Falha(pedido, "TOKEN-SAT"), c.falha) << (c.ini ? c.ini : "sem arquivo");
    }

    // Spaces around the value are trimmed: the CNPJ comes out as 99888777000100.
    pasta.Escrever("VornServer05.ini", "[CONFIG]\nCNPJSoftwareHouse= 99888777000100 \n");
    LerIniServico();
    const std::string xml = SAT(pedido);
    EXPECT_EQ(Elemento(xml, "/CFe/infCFe/ide/CNPJ"), "99888777000100");
    // The issuer's CNPJ and IE come from the store row, separate from the software house in ide.
    // numeroCaixa comes out with three digits.
    EXPECT_EQ(Elemento(xml, "/CFe/infCFe/emit/CNPJ"), "11222333000181");
    EXPECT_EQ(Elemento(xml, "/CFe/infCFe/emit/IE"), "111222333444");
    EXPECT_EQ(Elemento(xml, "/CFe/infCFe/ide/numeroCaixa"), "002");
    // Outside Ceará no card administrator.
    EXPECT_FALSE(Existe(xml, "//MP/cAdmC"));

    // Homologation never needs the setting: the SAT test values.
    Sql("UPDATE NFE_CFG SET TIPO_AMBIENTE = 2");
    std::filesystem::remove(pasta.Caminho() / "VornServer05.ini");
    LerIniServico();
    // With TIPO_AMBIENTE 2 and no ini, ide/CNPJ is CNPJSoftwareHouseTeste.
    EXPECT_EQ(Elemento(SAT(pedido), "/CFe/infCFe/ide/CNPJ"), CNPJSoftwareHouseTeste);
}

// In Ceará the first means of payment carries cAdmC chosen by info_cartao.cod_rede.
TEST_F(GerarXML, SATAdministradoraDoCartaoNoCeara) {
    LojaEmFortaleza();
    struct Caso {
        std::function<void(ordered_json&)> ajuste;
        std::string cAdmC;
    };
    // "05" and "AP" map to their own codes. An unmapped network and a missing info_cartao both
    // fall back to "999".
    const std::vector<Caso> casos{
        {[](ordered_json& p) { p["info_cartao"]["cod_rede"] = "05"; }, "025"},
        {[](ordered_json& p) { p["info_cartao"]["cod_rede"] = "AP"; }, "012"},
        {[](ordered_json& p) { p["info_cartao"]["cod_rede"] = "07"; }, "999"},
        {[](ordered_json& p) { p.erase("info_cartao"); }, "999"},
    };
    for (const Caso& c : casos) {
        ordered_json pedido = LerPedidoFixture("pedido_sat_ceara.json");
        c.ajuste(pedido);
        const std::string xml = SAT(pedido);
        EXPECT_EQ(Elemento(xml, "/CFe/infCFe/pgto/MP[1]/cAdmC"), c.cAdmC);
        EXPECT_FALSE(Existe(xml, "/CFe/infCFe/pgto/MP[2]/cAdmC"));  // cash
    }
}

TEST_F(GerarXML, SATDescontoRateadoEPagamentoInstantaneo) {
    const ordered_json pedido = ordered_json::parse(R"({
      "pedido": {"id": "S1", "total_itens": 30, "valor_desconto": 10.00},
      "itens": [{"codigo": "303", "quantidade": 1, "valor_unitario": 10, "valor_desconto": 1.00},
                {"codigo": "303", "quantidade": 1, "valor_unitario": 10},
                {"codigo": "303", "quantidade": 1, "valor_unitario": 10}],
      "forma_pag": [{"id_forma": 17, "valor_forma": 19.00}]})");
    const std::string xml = SAT(pedido);
    EXPECT_EQ(Elemento(xml, "/CFe/infCFe/det[1]/prod/vDesc"), "4.33");
    EXPECT_EQ(Elemento(xml, "/CFe/infCFe/det[2]/prod/vDesc"), "3.33");
    EXPECT_EQ(Elemento(xml, "/CFe/infCFe/det[3]/prod/vDesc"), "3.34");
    // Payment code 17 becomes cMP 99 in the CF-e.
    EXPECT_EQ(Elemento(xml, "/CFe/infCFe/pgto/MP/cMP"), "99");
    // A short bar code leaves cEAN out of the CF-e.
    EXPECT_FALSE(Existe(xml, "/CFe/infCFe/det[1]/prod/cEAN"));
}

// 606 has situation 'N' and 707 an unlisted letter 'X'. Both use ICMS code 2 and PIS and COFINS
// code 7.
TEST_F(GerarXML, SATICMSPorLetraERegime) {
    Sql("INSERT INTO PRODUTO (COD_PROD, DESCRICAO, FLG_UNIDADE_VENDA, COD_DEPART, COD_NCM, "
        "FLG_SITUACAO_TRIB, "
        "COD_ICMS, COD_PIS, COD_COFINS) VALUES (606, 'Isento N', 'UN', 2, '22011000', 'N', 2, 7, 7), "
        "(707, 'Sem letra', 'UN', 2, '22011000', 'X', 2, 7, 7)");
    const ordered_json pedido = ordered_json::parse(R"({"pedido": {"id": "S2"}, "itens": [
      {"codigo": "101", "quantidade": 1, "valor_unitario": 1}, {"codigo": "303", "quantidade": 1, "valor_unitario": 1},
      {"codigo": "606", "quantidade": 1, "valor_unitario": 1}, {"codigo": "202", "quantidade": 1, "valor_unitario": 1},
      {"codigo": "707", "quantidade": 1, "valor_unitario": 1}]})");
    struct Caso {
        int regime;
        std::vector<std::string> codigos;  // CSOSN or CST per item
    };
    // Per item in order 101, 303, 606, 202, 707: regime 1 gives CSOSN 102, 300, 400 and 500, and
    // the letterless 707 gives 00. Regime 3 gives CST 00, 40, 41, 60 and 00.
    const std::vector<Caso> casos{{1, {"102", "300", "400", "500", "00"}},
                                  {3, {"00", "40", "41", "60", "00"}}};
    for (const Caso& c : casos) {
        Sql("UPDATE NFE_CFG SET REGIME_TRIB = " + std::to_string(c.regime));
        const std::string xml = SAT(pedido);
        for (std::size_t i = 0; i < c.codigos.size(); ++i) {
            const std::string det = "/CFe/infCFe/det[" + std::to_string(i + 1) + "]/imposto/ICMS/*/";
            // CSOSN is read when present and CST otherwise, so a value of 00 under regime 1 is
            // whichever of the two the builder wrote.
            const std::string codigo =
                Existe(xml, det + "CSOSN") ? Elemento(xml, det + "CSOSN") : Elemento(xml, det + "CST");
            EXPECT_EQ(codigo, c.codigos[i]) << "regime " << c.regime << " item " << i + 1;
        }
        // Only regime 3 states the rate. 18.00 is ICMS code 1's percentage, as AliquotaECEST
        // checks.
        EXPECT_EQ(Elemento(xml, "/CFe/infCFe/det[1]/imposto/ICMS/*/pICMS"),
                  c.regime == 1 ? "<ausente>" : "18.00");
    }
}

// ---------------------------------------------------------------------------------------------
// Catalogue look-ups on the store database

class ConsultasCatalogo : public AmbienteRecepcao {
  protected:
    // The look-ups are called directly on a connection of their own to the "matriz" SQLite
    // database, opened after the base setup has prepared the folder.
    void SetUp() override {
        AmbienteRecepcao::SetUp();
        banco.DefinirTextoConexao(MontarTextoConexao(PastaBancos().string(), "matriz", "", "", "SQLite"));
        banco.Conectar();
    }
    TConexaoBanco banco{"teste"};
};

TEST_F(ConsultasCatalogo, ProducaoPeloTipoOuPeloDepartamento) {
    // Types 3 and 6 mean production, 2 and 7 do not. An unreadable type is decided by the
    // department: department 1 gives true, department 2 false. An unknown product gives false.
    Sql("INSERT INTO PRODUTO (COD_PROD, COD_DEPART, COD_TIPO_PROD) VALUES "
        "(1, 2, 3), (2, 2, 6), (3, 1, 2), (4, 1, 7), (5, 1, 'tipo?'), (6, 2, 'tipo?')");
    struct Caso {
        int produto, departamento;
        bool producao;
    };
    for (const Caso& c : std::vector<Caso>{{1, 2, true},
                                           {2, 2, true},
                                           {3, 1, false},
                                           {4, 1, false},
                                           {5, 1, true},
                                           {6, 2, false},
                                           {777, 1, false}}) {
        EXPECT_EQ(ProdutoProducao(banco, c.produto, c.departamento), c.producao) << c.produto;
    }
}

TEST_F(ConsultasCatalogo, ProducaoPeloDepartamentoQuandoOProdutoNaoTemTipo) {
    // Rebuilds PRODUTO with only code and department, so no product has a type and the department
    // decides: 101 in department 1 is production, 202 in department 2 is not.
    Sql("CREATE TABLE P2 AS SELECT COD_PROD, COD_DEPART FROM PRODUTO; DROP TABLE PRODUTO; "
        "ALTER TABLE P2 RENAME TO PRODUTO");
    EXPECT_TRUE(ProdutoProducao(banco, 101, 1));
    EXPECT_FALSE(ProdutoProducao(banco, 202, 2));
}

TEST_F(ConsultasCatalogo, AliquotaECEST) {
    // Code 1 gives 18, code 2 gives 12, and an unknown code 9 gives 0, not an error.
    EXPECT_DOUBLE_EQ(PercentualICMS(banco, 1), 18.0);
    EXPECT_DOUBLE_EQ(PercentualICMS(banco, 2), 12.0);
    EXPECT_DOUBLE_EQ(PercentualICMS(banco, 9), 0.0);
    // An NCM without a row gives "". An empty NCM with 1 as the second argument returns the same
    // CEST as 22021000.
    EXPECT_EQ(RetornarCEST(banco, "22021000", 0), "0300700");
    EXPECT_EQ(RetornarCEST(banco, "", 1), "0300700");
    EXPECT_EQ(RetornarCEST(banco, "22011000", 0), "");
    // A hostile NCM is a value, never SQL.
    EXPECT_EQ(RetornarCEST(banco, "' or '1'='1", 0), "");
}

// The product row comes joined with the store's PIS and COFINS rates. An unknown code and a code
// carrying SQL text both give an empty result.
TEST_F(ConsultasCatalogo, ProdutoComAsTaxasDaLojaOuSemElas) {
    auto produto = ConsultarProdutoDocumento(banco, "101");
    ASSERT_TRUE(produto);
    EXPECT_EQ(produto->DESCRICAO, "X-Búrguer");
    EXPECT_EQ(produto->COD_DEPART, 1);
    EXPECT_DOUBLE_EQ(produto->PERC_PIS, 1.65);
    EXPECT_DOUBLE_EQ(produto->PERC_COFINS, 7.6);
    EXPECT_FALSE(ConsultarProdutoDocumento(banco, "999"));
    EXPECT_FALSE(ConsultarProdutoDocumento(banco, "101 or 1=1"));

    // Without CONFIGURACAO rows the product is still found, with its rates at 0.
    Sql("DELETE FROM CONFIGURACAO");
    produto = ConsultarProdutoDocumento(banco, "101");
    ASSERT_TRUE(produto);
    EXPECT_DOUBLE_EQ(produto->PERC_PIS, 0.0);
}

// --- The look-ups of a whole order: key by key the answers of the single look-ups, in one query a
// kind for up to kChavesPorConsulta keys.

TEST_F(ConsultasCatalogo, ProdutosDoPedidoComoUmAUm) {
    // 404 keeps every column null, to check that nulls come back as the single look-up gives them,
    // with an empty description and the store's PIS rate.
    Sql("INSERT INTO PRODUTO (COD_PROD) VALUES (404)");  // every other column null
    std::string muitos = "INSERT INTO PRODUTO (COD_PROD, DESCRICAO, COD_ICMS) VALUES (1000, 'p1000', 1)";
    for (int i = 1; i < 20; ++i) muitos += fmt::format(", ({0}, 'p{0}', 2)", 1000 + i);
    Sql(muitos);
    // Missing, repeated, the same product under other spellings, hostile and blank codes, and more
    // codes than one query takes.
    std::vector<std::string> codigos{"101", "999", "101", "202", " 303", "0101", "101 or 1=1", "", "404"};
    // Worked count: 9 fixed codes plus 995 to 1019 make 34 keys. The second "101" and the range's
    // 999 repeat, leaving 32 distinct keys.
    for (int i = 0; i < 25; ++i) codigos.push_back(std::to_string(995 + i));
    const auto produtos = ConsultarProdutosDocumento(banco, codigos);
    std::size_t distintos = 0;
    for (std::size_t i = 0; i < codigos.size(); ++i) {
        const std::string& codigo = codigos[i];
        // A code counts as distinct when it does not occur earlier in the list. The map must hold
        // exactly one entry per distinct spelling.
        if (std::find(codigos.begin(), codigos.begin() + static_cast<std::ptrdiff_t>(i), codigo) ==
            codigos.begin() + static_cast<std::ptrdiff_t>(i))
            ++distintos;
        ASSERT_TRUE(produtos.contains(codigo)) << "'" << codigo << "'";
        // Every key, found or not, must equal the single look-up's answer for the same text.
        EXPECT_EQ(produtos.at(codigo), ConsultarProdutoDocumento(banco, codigo)) << "'" << codigo << "'";
    }
    EXPECT_EQ(produtos.size(), distintos);
    // "0101" resolves to product 101 while keeping its own spelling as the key.
    ASSERT_TRUE(produtos.at("0101"));
    EXPECT_EQ(produtos.at("0101")->COD_PROD, 101);
    EXPECT_FALSE(produtos.at("999"));
    ASSERT_TRUE(produtos.at("404"));
    EXPECT_EQ(produtos.at("404")->DESCRICAO, "");
    EXPECT_DOUBLE_EQ(produtos.at("404")->PERC_PIS, 1.65);
    // No codes give an empty map.
    EXPECT_TRUE(ConsultarProdutosDocumento(banco, {}).empty());
}

TEST_F(ConsultasCatalogo, ProducaoDoPedidoPeloTipo) {
    Sql("INSERT INTO PRODUTO (COD_PROD, COD_DEPART, COD_TIPO_PROD) VALUES "
        "(1, 2, 3), (2, 2, 6), (3, 1, 2), (4, 1, 7), (5, 1, 'tipo?'), (6, 2, 'tipo?'), (7, 1, NULL)");
    // Duplicate ids collapse and unknown ids come back false. Products 5 and 6 are left out of the
    // map entirely.
    const auto producao = ProdutosProducaoPorTipo(banco, {1, 2, 3, 4, 5, 6, 7, 777, 1});
    // 5 and 6 have a type that is no number: ProdutoProducao takes them from the department.
    EXPECT_EQ(producao,
              (std::map<int, bool>{{1, true}, {2, true}, {3, false}, {4, false}, {7, false}, {777, false}}));
    // 7 has a NULL type and is false even against department 1. The single look-up agrees, so a
    // NULL type is not sent to the department.
    for (const auto& [produto, daqui] : producao)
        EXPECT_EQ(daqui, ProdutoProducao(banco, produto, 1)) << produto;
}

TEST_F(ConsultasCatalogo, AliquotasECESTDoPedido) {
    Sql("INSERT INTO ICMS (COD_ICMS, PERCENTUAL) VALUES (3, NULL), (4, 'taxa?')");
    Sql("INSERT INTO PRODUTO_CEST (ID, NCM, CEST) VALUES (2, '21069090', '1700100'), (3, '21069090', "
        "'1700200'), "
        "(4, '19059090', NULL)");
    // Duplicates collapse. A NULL percentage and a missing code both give 0.0.
    const auto icms = PercentuaisICMS(banco, {1, 2, 9, 3, 4, 1});
    // 4 cannot be read: the single look-up raises its own message for it.
    EXPECT_EQ(icms, (std::map<int, double>{{1, 18.0}, {2, 12.0}, {3, 0.0}, {9, 0.0}}));
    for (const auto& [codigo, percentual] : icms) EXPECT_DOUBLE_EQ(percentual, PercentualICMS(banco, codigo));
    // The unreadable 'taxa?' makes the single look-up throw.
    EXPECT_THROW(PercentualICMS(banco, 4), std::runtime_error);

    // 19059090 has a NULL CEST, giving "". The SQL-text NCM and the empty NCM are plain keys, also
    // "".
    const std::vector<std::string> ncms{"22021000", "22011000", "21069090", "19059090", "' or '1'='1", ""};
    const auto cest = CESTsPorNCM(banco, ncms);
    // 21069090 has two rows: the single look-up answers it.
    EXPECT_EQ(
        cest,
        (std::map<std::string, std::string>{
            {"22021000", "0300700"}, {"22011000", ""}, {"19059090", ""}, {"' or '1'='1", ""}, {"", ""}}));
    // Every answer the batch does give equals RetornarCEST with 0 as the second argument.
    for (const auto& [ncm, valor] : cest) EXPECT_EQ(valor, RetornarCEST(banco, ncm, 0)) << ncm;
}

TEST_F(ConsultasCatalogo, ODocumentoLeOsItensDeUmaVez) {
    // The lambda and nullptr fill the constructor's other two parameters. Only the catalogue
    // answers are under test here.
    TConsultasDocumentoBanco consultas(
        banco, [](int, int) { return 1; }, nullptr);
    std::vector<ItemPedido> itens(4);
    itens[0].codigo = "101";
    itens[1].codigo = "202";
    itens[2].codigo = "101";
    itens[3].codigo = "999";
    const auto x101 = ConsultarProdutoDocumento(banco, "101");
    const auto refri = ConsultarProdutoDocumento(banco, "202");
    ASSERT_TRUE(x101 && refri);
    // PrepararItens reads everything the listed codes need before any question is asked, including
    // the answer that 999 is missing.
    consultas.PrepararItens(itens);

    // What the items need was read: the catalogue can go.
    Sql("DROP TABLE PRODUTO; DROP TABLE ICMS; DROP TABLE PRODUTO_CEST");
    // Answers come from what PrepararItens read, since the tables are gone.
    EXPECT_EQ(consultas.Produto("101"), x101);
    EXPECT_EQ(consultas.Produto("202"), refri);
    EXPECT_EQ(consultas.Produto("999"), std::nullopt);
    EXPECT_TRUE(consultas.ProdutoProducao(101, 1));
    EXPECT_FALSE(consultas.ProdutoProducao(202, 2));
    EXPECT_DOUBLE_EQ(consultas.PercentualICMS(1), 18.0);
    EXPECT_EQ(consultas.RetornarCEST("22021000", 0), "0300700");
    EXPECT_EQ(consultas.RetornarCEST("21069090", 0), "");
    // Anything else is looked up alone, with its own failure.
    EXPECT_THROW(consultas.Produto("303"), std::exception);
    EXPECT_THROW(consultas.PercentualICMS(2), std::runtime_error);
}

TEST_F(ConsultasCatalogo, OQueOLoteNaoLeuEhLidoUmAUm) {
    // A catalogue without the product type: the batch of types fails, the department answers.
    Sql("ALTER TABLE PRODUTO DROP COLUMN COD_TIPO_PROD");
    // The batch of types needs COD_TIPO_PROD and throws without it.
    EXPECT_THROW(ProdutosProducaoPorTipo(banco, {101}), std::exception);
    TConsultasDocumentoBanco consultas(
        banco, [](int, int) { return 1; }, nullptr);
    std::vector<ItemPedido> itens(2);
    itens[0].codigo = "101";
    itens[1].codigo = "202";
    // PrepararItens does not propagate the failed batch of types. Production is then answered per
    // product from the department, and product reads still succeed.
    consultas.PrepararItens(itens);
    EXPECT_TRUE(consultas.ProdutoProducao(101, 1));
    EXPECT_FALSE(consultas.ProdutoProducao(202, 2));
    ASSERT_TRUE(consultas.Produto("202"));
    EXPECT_EQ(consultas.Produto("202")->DESCRICAO, "Refrigerante Lata 350ml");
}

TEST_F(ConsultasCatalogo, UmPedidoCurtoLeCadaRespostaUmaVez) {
    TConsultasDocumentoBanco consultas(
        banco, [](int, int) { return 1; }, nullptr);
    std::vector<ItemPedido> itens(3);
    itens[0].codigo = "101";
    itens[1].codigo = "999";
    itens[2].codigo = "101";
    // Memoised: each answer, including "not found", is read once and kept for later items.
    consultas.PrepararItens(itens);  // two codes: read item by item
    const auto x101 = consultas.Produto("101");
    ASSERT_TRUE(x101);
    EXPECT_EQ(consultas.Produto("999"), std::nullopt);
    EXPECT_TRUE(consultas.ProdutoProducao(101, 1));
    EXPECT_DOUBLE_EQ(consultas.PercentualICMS(1), 18.0);
    EXPECT_EQ(consultas.RetornarCEST("21069090", 0), "");

    // The item that asks again gets the answers read for the first, whatever the catalogue does.
    Sql("DROP TABLE PRODUTO; DROP TABLE ICMS; DROP TABLE PRODUTO_CEST");
    EXPECT_EQ(consultas.Produto("101"), x101);
    EXPECT_EQ(consultas.Produto("999"), std::nullopt);
    EXPECT_TRUE(consultas.ProdutoProducao(101, 1));
    EXPECT_DOUBLE_EQ(consultas.PercentualICMS(1), 18.0);
    EXPECT_EQ(consultas.RetornarCEST("21069090", 0), "");
    // A question not asked before is read, and fails on its own.
    EXPECT_THROW(consultas.Produto("202"), std::exception);
    EXPECT_THROW(consultas.RetornarCEST("", 1), std::runtime_error);
}

}  // namespace
}  // namespace vorn::testes
