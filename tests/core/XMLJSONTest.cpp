// XML as JSON.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>

#include "core/XMLJSON.h"
#include "core/unJSONUtils.h"

namespace vorn {
namespace {

// ---------------------------------------------------------------------------------------------
// XMLParaJSON

struct CasoXML {
    // Checks XMLParaJSON and XMLAtributosTexto on documents parsed by pugixml. Each CasoXML row is
    // loaded, its document element is converted with or without the root's own name, and the
    // result is compared as a string with the expected JSON text. The cases fix these rules:
    // attributes join an element's key only when the element has no text; repeated siblings keep
    // duplicate keys in document order; an empty element becomes "nil", or {} when it has
    // attributes; CDATA is wrapped in single quotes with inner quotes doubled; comments and text
    // mixed with child elements are dropped.
    const char* nome;
    const char* xml;
    bool comRaiz;
    const char* esperado;
};

class XMLParaJSONTest : public ::testing::TestWithParam<CasoXML> {};

TEST_P(XMLParaJSONTest, ArvoreViraObjeto) {
    const CasoXML& caso = GetParam();
    pugi::xml_document documento;
    // A parse failure stops the case here, so a malformed xml literal shows up as a load error
    // rather than as a mismatch.
    ASSERT_TRUE(documento.load_string(caso.xml));
    EXPECT_EQ(XMLParaJSON(documento.document_element(), caso.comRaiz), caso.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, XMLParaJSONTest,
    ::testing::Values(
        CasoXML{"filhos_simples", "<a><b>1</b><c/></a>", false, R"({"b":"1","c":"nil"})"},
        CasoXML{"com_raiz", "<a><b>1</b></a>", true, R"({"a":{"b":"1"}})"},
        CasoXML{"atributos_no_nome", R"(<a x="1"><b y="2" z="3"><c>v</c></b></a>)", true,
                R"({"a x=1":{"b y=2 z=3":{"c":"v"}}})"},
        CasoXML{"irmaos_repetidos",
                "<pag><detPag><tPag>01</tPag></detPag><detPag><tPag>03</tPag></detPag></pag>", false,
                R"({"detPag":{"tPag":"01"},"detPag":{"tPag":"03"}})"},
        CasoXML{"aspas_barras_acentos", "<a><b>Ele disse \"oi\" \\ ação/x</b></a>", false,
                R"({"b":"Ele disse \"oi\" \\ ação/x"})"},
        CasoXML{"cdata_entre_aspas_simples", "<a><b><![CDATA[x'y<z>]]></b></a>", false,
                R"({"b":"'x''y<z>'"})"},
        CasoXML{"comentario_ignorado", "<a><!-- nada --><b>1</b></a>", false, R"({"b":"1"})"},
        CasoXML{"vazio_com_atributo", R"(<a><b k="v"/></a>)", false, R"({"b k=v":{}})"},
        CasoXML{"texto_com_atributo_fica_so_com_nome", R"(<a><b k="v">t</b></a>)", false, R"({"b":"t"})"},
        CasoXML{"tabulacao_escapada", "<a><b>x&#9;y&#10;</b></a>", false, R"({"b":"x\ty\n"})"},
        CasoXML{"texto_misturado_vira_objeto", "<a><b>t<c>1</c></b></a>", false, R"({"b":{"c":"1"}})"},
        CasoXML{"sem_filhos", "<a/>", false, "{}"}),
    [](const auto& info) { return std::string(info.param.nome); });

// Parses the output with TJSONValor to show that it reads back as JSON, with the key that carries
// attributes spelled "infNFe Id=NFe35 versao=4.00" and the quotes inside natOp unescaped.
TEST(XMLParaJSONTest, ResultadoSemRepeticaoEJSONValido) {
    pugi::xml_document documento;
    ASSERT_TRUE(documento.load_string(
        R"(<NFe><infNFe Id="NFe35" versao="4.00"><ide><cUF>35</cUF><natOp>VENDA "A"</natOp></ide></infNFe></NFe>)"));
    const auto lido = TJSONValor::parse(XMLParaJSON(documento.document_element(), true));
    EXPECT_EQ(lido["NFe"]["infNFe Id=NFe35 versao=4.00"]["ide"]["natOp"], "VENDA \"A\"");
}

// Each attribute is written as a leading space and name=value, unquoted and in document order; an
// element without attributes gives the empty string. The second load_string replaces the first
// tree in the same document.
TEST(XMLAtributosTextoTest, AtributosEmOrdem) {
    pugi::xml_document documento;
    ASSERT_TRUE(documento.load_string(R"(<a x="1" y="dois"/>)"));
    EXPECT_EQ(XMLAtributosTexto(documento.document_element()), " x=1 y=dois");
    ASSERT_TRUE(documento.load_string("<a/>"));
    EXPECT_EQ(XMLAtributosTexto(documento.document_element()), "");
}

}  // namespace
}  // namespace vorn
