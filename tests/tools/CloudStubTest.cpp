#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/CloudStubProcess.h"

namespace vorn::testing {
namespace {

using json = nlohmann::ordered_json;

// No headers are added by default, so protected routes answer 401 unless the caller passes a
// bearer header; the 10 s time-out bounds the delay test.
net::HttpResult Send(const CloudStubProcess& stub, const std::string& method, const std::string& path,
                     std::optional<std::string> body = std::nullopt, net::HeaderList headers = {}) {
    net::HttpRequest r;
    r.method = method;
    r.url = stub.BaseUrl() + path;
    r.body = std::move(body);
    r.headers = std::move(headers);
    r.timeout = std::chrono::seconds(10);
    return net::Perform(r);
}

class CloudStubTest : public ::testing::Test {
  protected:
    CloudStubProcess stub;
};

TEST_F(CloudStubTest, EveryKnownRouteAnswersJsonByDefault) {
    struct Case {
        std::string method, path;
        net::HeaderList headers;
    };
    // Only the v1/ and terminal/sistema routes get the bearer header; the rest answer without one.
    const net::HeaderList bearer = {{"Authorization", "Bearer abc"}};
    const std::vector<Case> cases = {
        {"POST", "getdadosjson/serverconfig/", {}},
        {"POST", "getdadosjson/serverroles/", {}},
        {"POST", "getdadosjson/weblogconfig/", {}},
        {"POST", "getdadosjson/weblog/", {}},
        {"POST", "getdadosjson/weblogerro/", {}},
        {"POST", "getdadosjson/weblogdia/", {}},
        {"POST", "getdadosjson/getwebmethods/", {}},
        {"POST", "getdadosjson/postwebmethods/", {}},
        {"POST", "getdadosjson/updwebmethods/", {}},
        {"POST", "getdadosjson/postVersaoAppCliente/", {}},
        {"POST", "getdadosjson/updstscatraca/", {}},
        {"GET", "getdadosfuncao/ctrimportacfg/12345678000190/", {}},
        {"GET", "getdadosfuncao/tarkoversaoapp/S05/", {}},
        {"POST", "v1/users/login/servico/", {}},
        {"GET", "v1/pedido/in", bearer},
        {"POST", "v1/pedido/comanda", bearer},
        {"GET", "v1/montagem/dados/cardapios/completo", bearer},
        {"GET", "v1/montagem/dados/etapa_itens_produto_add/4,7,9", bearer},
        {"POST", "v1/montagem/dados/cardapios/atualizados", bearer},
        {"POST", "terminal/users/login/", {}},
        {"GET", "terminal/sistema/getTerminal?token=t1", bearer},
        {"POST", "datasnap/rest/ttarko/func_DunmarisCarrinhoInicial/", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // POST requests carry "{}" as their body, and GET requests carry none.
        const auto r = Send(stub, c.method, c.path,
                            c.method == "POST" ? std::optional<std::string>("{}") : std::nullopt, c.headers);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.response.status, 200);
        // Parsing with exceptions off turns text that is not JSON into a discarded value instead
        // of a throw.
        EXPECT_FALSE(json::parse(r.response.body, nullptr, false).is_discarded()) << r.response.body;
    }
}

TEST_F(CloudStubTest, RecordsMethodPathParametersHeadersAndBody) {
    // The par1 to par4 fields of the body are recorded as the call's parameters, in that order.
    Send(stub, "POST", "getdadosjson/weblog/", R"({"par1":"123","par2":"S05","par3":"x","par4":"y"})",
         {{"X-Test", "1"}});
    // Percent-decoding happens per path segment: "12%2F34" stays one parameter, "12/34", and the
    // trailing slash adds no empty parameter.
    Send(stub, "GET", "getdadosfuncao/ctrimportacfg/12%2F34/%20a/");
    // For v1 routes the function is the whole route prefix, the rest of the path is one parameter,
    // and the query is kept without its "?".
    Send(stub, "GET", "v1/montagem/dados/cardapios_produtos/4,7,9?x=1", std::nullopt,
         {{"Authorization", "Bearer t"}});
    const json calls = stub.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0]["method"], "POST");
    EXPECT_EQ(calls[0]["function"], "weblog");
    EXPECT_EQ(calls[0]["params"], json::array({"123", "S05", "x", "y"}));
    // Header names are recorded lowercased.
    EXPECT_EQ(calls[0]["headers"]["x-test"], "1");
    EXPECT_EQ(calls[0]["body"], R"({"par1":"123","par2":"S05","par3":"x","par4":"y"})");
    EXPECT_EQ(calls[1]["function"], "ctrimportacfg");
    EXPECT_EQ(calls[1]["params"], json::array({"12/34", " a"}));
    EXPECT_EQ(calls[2]["function"], "v1/montagem/dados/cardapios_produtos");
    EXPECT_EQ(calls[2]["params"], json::array({"4,7,9"}));
    EXPECT_EQ(calls[2]["query"], "x=1");

    stub.ClearCalls();
    EXPECT_TRUE(stub.Calls().empty());
}

TEST_F(CloudStubTest, BadControlRequestsAre400AndTheStandInKeepsServing) {
    // Each body has a field of the wrong type or out of range: a numeric function or mode, a count
    // or ms given as text, delay_ms as an array, negative ms, a fractional or too-large count, and
    // an array instead of an object.
    const char* bodies[] = {
        R"({"function":1,"mode":"drop"})",
        R"({"function":"weblog","mode":3})",
        R"({"function":"weblog","mode":"drop","count":"2"})",
        R"({"function":"weblog","mode":"delay_ms","ms":"a"})",
        R"({"function":"weblog","mode":"delay_ms","delay_ms":[1]})",
        R"({"function":"weblog","mode":"delay_ms","ms":-5})",
        R"({"function":"weblog","mode":"drop","count":1.5})",
        R"({"function":"weblog","mode":"drop","count":99999999999})",
        R"(["function","mode"])",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(stub.Control("POST", "__behaviour", std::string(body)).response.status, 400);
    }
    // None of the refused requests left a behaviour behind, so weblog still answers normally.
    EXPECT_EQ(Send(stub, "POST", "getdadosjson/weblog/", "{}").response.status, 200)
        << "no behaviour was set";
}

// Bytes FF FE and C3 28 are not valid UTF-8; both calls are still answered and recorded, and the
// record still parses as JSON.
TEST_F(CloudStubTest, PathBytesThatAreNotUtf8KeepTheRecordReadable) {
    EXPECT_EQ(Send(stub, "GET", "datasnap/rest/TFacadePadrao/EchoString/%FF%FE").response.status, 200);
    EXPECT_EQ(Send(stub, "GET", "getdadosfuncao/ctrimportacfg/%C3%28/").response.status, 200);
    EXPECT_EQ(stub.Calls().size(), 2u);
}

TEST_F(CloudStubTest, AnswersFromTheDataFolderOnEveryRequest) {
    stub.WriteAnswer("getwebmethods", R"([{"id":1,"comando":"LIVE"}])");
    EXPECT_EQ(
        json::parse(Send(stub, "POST", "getdadosjson/getwebmethods/", "{}").response.body)[0]["comando"],
        "LIVE");
    // An empty answer file gives an empty body, not the default JSON.
    stub.WriteAnswer("getwebmethods", "");
    EXPECT_EQ(Send(stub, "POST", "getdadosjson/getwebmethods/", "{}").response.body, "");
    stub.WriteAnswer("v1/pedido/in", R"([{"id":"p1"}])");
    EXPECT_EQ(Send(stub, "GET", "v1/pedido/in", std::nullopt, {{"Authorization", "Bearer t"}}).response.body,
              R"([{"id":"p1"}])");
}

TEST_F(CloudStubTest, ExpandsEnvironmentVariablesInAnswers) {
    // ${NAME:-dflt} gives dflt when NAME is unset, and ${NAME} unset gives an empty string; the
    // test counts on VORN_STUB_UNSET_NAME not being set.
    stub.WriteAnswer("tarkoversaoapp",
                     R"([{"a":"${VORN_STUB_UNSET_NAME:-dflt}","b":"${VORN_STUB_UNSET_NAME}"}])");
    const json answer = json::parse(Send(stub, "GET", "getdadosfuncao/tarkoversaoapp/S05/").response.body);
    EXPECT_EQ(answer[0]["a"], "dflt");
    EXPECT_EQ(answer[0]["b"], "");
}

TEST(CloudStubDemo, ServesTheDemoConfigurationAndRoles) {
    ::setenv("VORN_SERVER_PORT", "8123", 1);
    const CloudStubProcess stub({"--data", std::string(VORN_SOURCE_DIR) + "/tools/cloud/demo"}, false);
    ::unsetenv("VORN_SERVER_PORT");
    const json config = json::parse(
        Send(stub, "POST", "getdadosjson/serverconfig/", R"({"par1":"S05","par2":"1"})").response.body);
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(config[0]["port"], "8123");
    EXPECT_EQ(config[0]["context"], "datasnap/");
    EXPECT_EQ(config[0]["restcontext"], "rest/");
    EXPECT_EQ(config[0]["hostname"], "localhost");

    const json roles = json::parse(Send(stub, "POST", "getdadosjson/serverroles/", "{}").response.body);
    ASSERT_EQ(roles.size(), 3u);
    // In the demo roles each username is also its rolename and password.
    for (const std::string name : {"admin", "pelto", "kelda"}) {
        SCOPED_TRACE(name);
        bool found = false;
        for (const auto& r : roles) {
            if (r["username"] == name) {
                found = true;
                EXPECT_EQ(r["rolename"], name);
                EXPECT_EQ(r["password"], name);
            }
        }
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(json::parse(Send(stub, "POST", "getdadosjson/getwebmethods/", "{}").response.body),
              json::array());
}

TEST_F(CloudStubTest, UnknownFunctionsAndUnsafeNamesGet404) {
    // An answer file named segredo exists, yet reaching it through an encoded "../" or a leading
    // dot is refused with 404, as are an unknown function and an unknown prefix.
    stub.WriteAnswer("segredo", R"(["x"])");
    for (const std::string path : {"getdadosjson/naoexiste/", "getdadosfuncao/..%2Fsegredo/", "outra/coisa",
                                   "getdadosfuncao/.segredo/"}) {
        SCOPED_TRACE(path);
        const auto r = Send(stub, "GET", path);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.response.status, 404);
    }
}

TEST_F(CloudStubTest, ProtectedApiRoutesNeedABearerToken) {
    // Without an Authorization header the answer is 401; any bearer value is accepted, as "x"
    // shows.
    EXPECT_EQ(Send(stub, "GET", "v1/pedido/in").response.status, 401);
    EXPECT_EQ(Send(stub, "GET", "terminal/sistema/getTerminal?token=a").response.status, 401);
    EXPECT_EQ(
        Send(stub, "GET", "v1/pedido/in", std::nullopt, {{"Authorization", "Bearer x"}}).response.status,
        200);
}

TEST_F(CloudStubTest, EchoStringRepeatsItsParameter) {
    const auto r = Send(stub, "GET", "datasnap/rest/TFacadePadrao/EchoString/ONLINE");
    EXPECT_EQ(json::parse(r.response.body), json({{"result", {"ONLINE"}}}));
}

TEST_F(CloudStubTest, BehavioursApplyToTheirCountThenStop) {
    // fail500 with a count of 2 answers 500 twice, the second time with an HTML body, and then
    // weblog answers 200 again.
    stub.SetBehaviour("weblog", "fail500", 2);
    EXPECT_EQ(Send(stub, "POST", "getdadosjson/weblog/", "{}").response.status, 500);
    const auto second = Send(stub, "POST", "getdadosjson/weblog/", "{}");
    EXPECT_EQ(second.response.status, 500);
    EXPECT_NE(second.response.body.find("<html>"), std::string::npos);
    EXPECT_EQ(Send(stub, "POST", "getdadosjson/weblog/", "{}").response.status, 200);
    // Other functions are not touched.
    stub.SetBehaviour("weblog", "fail500", 1);
    EXPECT_EQ(Send(stub, "POST", "getdadosjson/weblogerro/", "{}").response.status, 200);
}

TEST_F(CloudStubTest, DropClosesWithoutAnswerAndIsStillRecorded) {
    // "*" matches any function; drop closes the connection without an answer, yet the call is
    // still recorded, which gives 2 calls.
    stub.SetBehaviour("*", "drop", 1);
    const auto dropped = Send(stub, "POST", "getdadosjson/weblog/", "{}");
    EXPECT_FALSE(dropped.ok());
    EXPECT_TRUE(Send(stub, "POST", "getdadosjson/weblog/", "{}").ok());
    EXPECT_EQ(stub.Calls().size(), 2u);
}

TEST_F(CloudStubTest, GarbageAnswerIsNotJson) {
    // With no count given, garbage still answers 200, but with a body that does not parse as JSON.
    stub.SetBehaviour("serverconfig", "garbage");
    const auto r = Send(stub, "POST", "getdadosjson/serverconfig/", "{}");
    EXPECT_EQ(r.response.status, 200);
    EXPECT_TRUE(json::parse(r.response.body, nullptr, false).is_discarded());
}

TEST_F(CloudStubTest, DelayHoldsTheAnswerWithoutBlockingOthers) {
    // Calls are recorded on arrival, before the 400 ms delay, so the loop below knows when the
    // slow call is being held.
    stub.SetBehaviour("weblog", "delay_ms", 1, 400);
    const auto start = std::chrono::steady_clock::now();
    std::thread slow([&] { EXPECT_TRUE(Send(stub, "POST", "getdadosjson/weblog/", "{}").ok()); });
    // Wait until the slow call has arrived, then make a fast one.
    while (stub.Calls().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto fastStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(Send(stub, "POST", "getdadosjson/weblogerro/", "{}").ok());
    EXPECT_LT(std::chrono::steady_clock::now() - fastStart, std::chrono::milliseconds(300));
    slow.join();
    // The whole run takes at least the 400 ms of the held call.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
}

TEST_F(CloudStubTest, RefusesMalformedBehaviours) {
    EXPECT_EQ(stub.Control("POST", "__behaviour", R"({"function":"x","mode":"explode"})").response.status,
              400);
    // An unknown mode and a body that is not JSON are both refused with 400.
    EXPECT_EQ(stub.Control("POST", "__behaviour", "not json").response.status, 400);
}

}  // namespace
}  // namespace vorn::testing
