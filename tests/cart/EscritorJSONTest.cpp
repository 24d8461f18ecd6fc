// The ordered JSON writer of the replies that repeat a name.
#include <gtest/gtest.h>

#include "cart/EscritorJSON.h"
#include "core/LinhasJSON.h"

namespace vorn::testes {
namespace {

// A repeated name is written twice, in call order. Tamanho counts all three pairs.
TEST(EscritorJSON, UmNomeRepetidoFicaDuasVezesNaOrdem) {
    TJSONOrdenado objeto = TJSONOrdenado::Objeto();
    objeto.Par("vlr_vale", "10").Par("vlr_vale", "88.3").Par("vlr_prazo", "0");
    EXPECT_EQ(objeto.Texto(), R"({"vlr_vale":"10","vlr_vale":"88.3","vlr_prazo":"0"})");
    EXPECT_EQ(objeto.Tamanho(), 3U);
}

// Without repeated names the output must match nlohmann's dump byte for byte, including escapes,
// unescaped UTF-8 and empty containers.
TEST(EscritorJSON, SemRepeticaoEscreveComoOrderedJson) {
    const TJSONValor modelo = TJSONValor::parse(
        R"([{"b":"aspas \" e \\ barra","a":"linha\nnova\ttab","ç":"São João"},[],{},[{"x":["1","2"]}]])");
    TJSONOrdenado array = TJSONOrdenado::Array();
    array.Acrescentar(TJSONOrdenado::Objeto()
                          .Par("b", "aspas \" e \\ barra")
                          .Par("a", "linha\nnova\ttab")
                          .Par("ç", "São João"));
    // Acrescentar returns the array itself, so this chained call adds the empty array and then the
    // empty object.
    array.Acrescentar(TJSONOrdenado::Array()).Acrescentar(TJSONOrdenado::Objeto());
    array.Acrescentar(TJSONOrdenado::De(TJSONValor::parse(R"([{"x":["1","2"]}])")));
    EXPECT_EQ(array.Texto(), modelo.dump());
}

// Bruto text is inserted unparsed, which keeps the repeated keys inside it.
TEST(EscritorJSON, TextoBrutoEntraComoEsta) {
    TJSONOrdenado objeto = TJSONOrdenado::Objeto();
    objeto.Par("xml", TJSONOrdenado::Bruto(R"({"pag":{"detPag":{"v":"1"},"detPag":{"v":"2"}}})"));
    EXPECT_EQ(objeto.Texto(), R"({"xml":{"pag":{"detPag":{"v":"1"},"detPag":{"v":"2"}}}})");
}

// An invalid byte becomes U+FFFD. Adding a pair to a string, or an element to an object, throws
// logic_error.
TEST(EscritorJSON, BytesInvalidosSaoSubstituidosEErroDeUso) {
    EXPECT_EQ(TJSONOrdenado(std::string("a\xff") + "b").Texto(),
              "\"a\xEF\xBF\xBD"
              "b\"");
    TJSONOrdenado texto("x");
    EXPECT_THROW(texto.Par("a", "b"), std::logic_error);
    EXPECT_THROW(TJSONOrdenado::Objeto().Acrescentar("b"), std::logic_error);
    EXPECT_EQ(RespostaErroJSONTexto("Erro ao \"x\""), RespostaErroJSON("Erro ao \"x\"").dump());
}

}  // namespace
}  // namespace vorn::testes
