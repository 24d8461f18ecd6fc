// The cloud stand-in's menu-assembly and terminal answers: narrowed to the menus or the token asked
// for, and the behaviour that answers a given body.
#include <gtest/gtest.h>

#include <string>

#include "support/CloudStubProcess.h"

namespace vorn::testing {
namespace {

using json = nlohmann::ordered_json;

class CloudStubMontagem : public ::testing::Test {
  protected:
    net::HttpResult Get(const std::string& path) const {
        net::HttpRequest r;
        r.method = "GET";
        r.url = stub.BaseUrl() + path;
        r.headers = {{"Authorization", "Bearer abc"}};
        r.timeout = std::chrono::seconds(10);
        return net::Perform(r);
    }
    // Only the body is kept, so a failed call shows up as a body that does not match rather than
    // as its own assertion.
    std::string Body(const std::string& path) const { return Get(path).response.body; }

    CloudStubProcess stub;
};

TEST_F(CloudStubMontagem, MenuResourcesAreNarrowedToTheMenusAskedFor) {
    // The rows cover a numeric menu id, a menu id written as text ("7"), and a row with no menu id
    // at all (id 4).
    stub.WriteAnswer(
        "v1/montagem/dados/cardapios_produtos",
        R"([{"id":1,"id_cardapio":4},{"id":2,"id_cardapio":"7"},{"id":3,"id_cardapio":9},{"id":4}])");
    struct Caso {
        std::string caminho, esperado;
    };
    // Without a suffix the whole answer comes back; "4,7" keeps ids 1 and 2 because text "7"
    // matches 7, plus id 4, which names no menu; "4;9" matches nothing, not even id 4; etapas_api
    // has no stored answer, so it gets "[]".
    const Caso casos[] = {
        {"v1/montagem/dados/cardapios_produtos", R"([{"id":1,"id_cardapio":4},{"id":2,"id_cardapio":"7"},)"
                                                 R"({"id":3,"id_cardapio":9},{"id":4}])"},
        {"v1/montagem/dados/cardapios_produtos/4,7",
         R"([{"id":1,"id_cardapio":4},{"id":2,"id_cardapio":"7"},{"id":4}])"},
        {"v1/montagem/dados/cardapios_produtos/9", R"([{"id":3,"id_cardapio":9},{"id":4}])"},
        {"v1/montagem/dados/cardapios_produtos/4;9", "[]"},
        {"v1/montagem/dados/etapas_api/4", "[]"},
    };
    // Parsing and dumping again removes spacing differences, and ordered_json keeps the field
    // order, so the text comparison holds.
    for (const auto& c : casos) EXPECT_EQ(json::parse(Body(c.caminho)).dump(), c.esperado) << c.caminho;
}

TEST_F(CloudStubMontagem, TerminalLookupKeepsTheTerminalOfTheToken) {
    // Two terminals with different tokens, and one entry that has no terminal object.
    stub.WriteAnswer("terminal/sistema/getTerminal",
                     R"([{"terminal":{"token":"A 1"}},{"terminal":{"token":"B"}},{"outro":1}])");
    // The query value is percent-decoded before matching, so A%201 finds the token "A 1".
    EXPECT_EQ(json::parse(Body("terminal/sistema/getTerminal?token=A%201")).dump(),
              R"([{"terminal":{"token":"A 1"}}])");
    // The token is found among other query parameters.
    EXPECT_EQ(json::parse(Body("terminal/sistema/getTerminal?x=1&token=B")).dump(),
              R"([{"terminal":{"token":"B"}}])");
    // An unknown token gives an empty array, compared as raw text.
    EXPECT_EQ(Body("terminal/sistema/getTerminal?token=C"), "[]");
    // With no token parameter nothing is filtered, and all three entries come back.
    EXPECT_EQ(json::parse(Body("terminal/sistema/getTerminal")).size(), 3u);
}

TEST_F(CloudStubMontagem, AnswerBehaviourSendsItsBodyForItsCount) {
    const auto pedido = stub.Control(
        "POST", "__behaviour",
        R"({"function":"v1/montagem/dados/etapas_itens","mode":"answer","count":1,"status":201,"body":[{"id":"x"}]})");
    // Control answers 200 when it accepts a behaviour; the body is printed to explain a refusal.
    ASSERT_EQ(pedido.response.status, 200) << pedido.response.body;
    const auto primeira = Get("v1/montagem/dados/etapas_itens");
    EXPECT_EQ(primeira.response.status, 201);
    EXPECT_EQ(primeira.response.body, R"([{"id":"x"}])");
    // Once its count of one is used up, the route falls back to its default answer.
    EXPECT_EQ(Body("v1/montagem/dados/etapas_itens"), "[]") << "the count was used up";

    // Both requests are refused with 400: the first has no body, and the second has a body of 1
    // and a status of 42.
    EXPECT_EQ(stub.Control("POST", "__behaviour", R"({"function":"f","mode":"answer"})").response.status,
              400);
    EXPECT_EQ(stub.Control("POST", "__behaviour", R"({"function":"f","mode":"answer","body":1,"status":42})")
                  .response.status,
              400);
}

}  // namespace
}  // namespace vorn::testing
