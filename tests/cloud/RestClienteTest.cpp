#include <thread>

#include "cloud/RestFixture.h"
#include "platform/net/HttpClient.h"

namespace vorn::testing {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char* kAccept1 = "application/json, text/plain; q=0.9, text/html;q=0.8,";
constexpr const char* kAccept2 = "application/json;q=0.9,text/plain;q=0.9,text/html";

json Unico(const CloudStubProcess& stub) {
    const json calls = stub.Calls();
    EXPECT_EQ(calls.size(), 1u) << calls.dump();
    return calls.empty() ? json::object() : calls[0];
}

// ---------------------------------------------------------------------------------------------
// Addresses, methods, headers and bodies of the three forms

TEST_F(RestTest, PathFormBuildsOneSlashBetweenPartsAndEncodesParameters) {
    const std::string hostPorta = "127.0.0.1:" + std::to_string(stub.Port());
    struct Caso {
        std::string url, funcao;
        std::vector<std::string> params;
        std::string caminho;
    };
    const std::vector<Caso> casos = {
        {hostPorta + "/getdadosfuncao/",
         "ctrimportacfg/",
         {"12345678000190"},
         "/getdadosfuncao/ctrimportacfg/12345678000190"},
        {"http://" + hostPorta + "/getdadosfuncao", "ctrimportacfg", {}, "/getdadosfuncao/ctrimportacfg/"},
        {"http://" + hostPorta + "/getdadosfuncao/",
         "tarkoversaoapp",
         {"a/b", "c d", "..", "x?y=1"},
         "/getdadosfuncao/tarkoversaoapp/a%2Fb/c%20d/%2E%2E/x%3Fy%3D1"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.url + " " + c.funcao);
        stub.ClearCalls();
        rest->ExecutaComandoRest(c.url, c.funcao, c.params, "usuario", "senha", 10000);
        const json call = Unico(stub);
        EXPECT_EQ(call["method"], "GET");
        EXPECT_EQ(call["path"], c.caminho);
    }
    const json h = Unico(stub)["headers"];
    EXPECT_EQ(h["accept"], kAccept1);
    EXPECT_EQ(h["accept-charset"], "UTF-8, *;q=0.8");
    EXPECT_EQ(h["authorization"], net::BasicAuthorization("usuario", "senha"));
    EXPECT_EQ(h["user-agent"], "ServerComandas 5010 - Loja Teste");
    EXPECT_FALSE(h.contains("content-type"));
}

TEST_F(RestTest, JsonBodyFormChoosesTheMethodByHeaderPresence) {
    struct Caso {
        std::string pMethod;
        bool comCabecalho;
        std::string metodo;
    };
    const std::vector<Caso> casos = {
        {"POST", false, "POST"}, {"put", false, "PUT"}, {"DELETE", false, "DELETE"}, {"GET", false, "POST"},
        {"", false, "POST"},     {"get", true, "GET"},  {"PUT", true, "PUT"},        {"PATCH", true, "POST"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.pMethod + (c.comCabecalho ? " com cabeçalho" : ""));
        stub.ClearCalls();
        const json cabecalho = c.comCabecalho ? json{{"X-Teste", "1"}} : json(nullptr);
        rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson", "weblog", json{{"par1", "a"}}, "", "",
                                 10000, cabecalho, 0, -1, c.pMethod);
        const json call = Unico(stub);
        EXPECT_EQ(call["method"], c.metodo);
        EXPECT_EQ(call["path"], "/getdadosjson/weblog/");
        if (c.metodo != "GET") {  // a GET carries no body
            EXPECT_EQ(call["body"], R"({"par1":"a"})");
            EXPECT_EQ(call["headers"]["content-type"], "application/json");
        }
    }
}

TEST_F(RestTest, JsonBodyFormAuthenticatesOnlyWithoutHeaderObject) {
    rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblog", json(nullptr), "", "", 10000);
    json h = Unico(stub)["headers"];
    EXPECT_EQ(h["authorization"], "Basic Og==");  // empty user and password are still sent
    EXPECT_EQ(Unico(stub)["body"], "");
    EXPECT_FALSE(h.contains("content-type"));

    stub.ClearCalls();
    rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblog", json{{"par1", "x"}}, "u", "p", 10000,
                             json{{"Authorization", "Bearer abc"}});
    h = Unico(stub)["headers"];
    EXPECT_EQ(h["authorization"], "Bearer abc");
    EXPECT_EQ(h["accept"], kAccept2);
    EXPECT_EQ(h["accept-charset"], "UTF-8");
}

TEST_F(RestTest, HeaderObjectKeyValueRule) {
    struct Caso {
        json cabecalho;
        std::vector<std::pair<std::string, std::string>> esperados;
        std::vector<std::string> ausentes;
    };
    const std::vector<Caso> casos = {
        {{{"key", "X-Api-Key"}, {"value", "v1"}}, {{"x-api-key", "v1"}}, {"key", "value"}},
        {{{"key", "X-Api-Key"}, {"value", ""}}, {{"key", "X-Api-Key"}, {"value", ""}}, {"x-api-key"}},
        {{{"X-Numero", 5}, {"X-Texto", "a b"}}, {{"x-numero", "5"}, {"x-texto", "a b"}}, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cabecalho.dump());
        stub.ClearCalls();
        rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosfuncao/", "ctrimportacfg",
                                 std::vector<std::string>{"1"}, "", "", 10000, c.cabecalho);
        const json h = Unico(stub)["headers"];
        for (const auto& [nome, valor] : c.esperados) EXPECT_EQ(h.value(nome, "<ausente>"), valor) << nome;
        for (const auto& nome : c.ausentes) EXPECT_FALSE(h.contains(nome)) << nome;
        EXPECT_FALSE(h.contains("authorization"));
    }
}

TEST_F(RestTest, FullAddressFormMethodsAndBodyTypes) {
    struct Caso {
        int metodo;
        std::string tipo;
        json corpo;
        std::string metodoHttp, contentType, corpoEnviado;
    };
    const std::vector<Caso> casos = {
        {rmGET, "JSON", nullptr, "GET", "", ""},
        {rmPOST, "JSON", {{"id", "p1"}}, "POST", "application/json", R"({"id":"p1"})"},
        {rmPUT, "XML", "<a/>", "PUT", "application/xml", R"("<a/>")"},
        {rmDELETE, "TEXT_PLAIN", "texto", "DELETE", "text/plain", R"("texto")"},
        {rmPATCH,
         "URLENCODED",
         {{"a", "1"}, {"b", "x y&z"}},
         "PATCH",
         "application/x-www-form-urlencoded",
         "a=1&b=x%20y%26z"},
        {7, "json", {1, 2}, "GET", "", ""},  // unknown code: GET, which carries no body
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.metodoHttp + " " + c.tipo);
        stub.ClearCalls();
        rest->ExecutaComandoRest(c.metodo, stub.BaseUrl() + "v1/pedido/comanda",
                                 json{{"Authorization", "Bearer t"}}, c.corpo, c.tipo);
        const json call = Unico(stub);
        EXPECT_EQ(call["method"], c.metodoHttp);
        EXPECT_EQ(call["path"], "/v1/pedido/comanda");
        EXPECT_EQ(call["headers"].value("content-type", ""), c.contentType);
        if (c.metodoHttp != "GET") {
            EXPECT_EQ(call["body"], c.corpoEnviado);
        }
    }
}

TEST_F(RestTest, FullAddressFormSendsEveryHeaderPairAndNoAuthentication) {
    rest->ExecutaComandoRest(rmGET, stub.BaseUrl() + "terminal/sistema/getTerminal?token=t%201",
                             json{{"key", "k"}, {"value", "v"}, {"Authorization", "Bearer abc"}}, nullptr,
                             "JSON");
    const json call = Unico(stub);
    EXPECT_EQ(call["query"], "token=t%201");
    EXPECT_EQ(call["headers"]["key"], "k");
    EXPECT_EQ(call["headers"]["value"], "v");
    EXPECT_EQ(call["headers"]["authorization"], "Bearer abc");

    stub.ClearCalls();
    rest->ExecutaComandoRest(rmPOST, stub.BaseUrl() + "terminal/users/login", nullptr, json{{"email", "e"}},
                             "JSON");
    const json semCabecalho = Unico(stub)["headers"];
    EXPECT_FALSE(semCabecalho.contains("authorization"));
    EXPECT_EQ(semCabecalho["accept"], kAccept1);
}

TEST_F(RestTest, HeaderWithLineBreakIsRefusedWithoutCallingOrRetrying) {
    const json resultado =
        rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblog", json{{"par1", "a"}}, "", "",
                                 10000, json{{"X-A", "v\r\nX-Injetado: 1"}});
    ASSERT_EQ(resultado.size(), 1u);
    EXPECT_EQ(resultado[0]["result"], "error: (weblog) Cabeçalho inválido: X-A|");
    EXPECT_TRUE(stub.Calls().empty());
    EXPECT_EQ(esperas->Contar(1000ms), 0);

    const json completo = rest->ExecutaComandoRest(rmGET, stub.BaseUrl() + "v1/pedido/in",
                                                   json{{"Authorization", "Bearer a\nb"}}, nullptr, "JSON");
    EXPECT_EQ(completo[0]["result"].get<std::string>().rfind("error: (", 0), 0u);
    EXPECT_TRUE(stub.Calls().empty());
}

// ---------------------------------------------------------------------------------------------
// Retry rule

TEST_F(RestTest, OneTransportFailureIsRepeatedOnceAfterASecond) {
    stub.WriteAnswer("weblogconfig", R"([{"chk_ativo":"T"}])");
    stub.SetBehaviour("weblogconfig", "drop", 1);
    const json resultado = rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblogconfig",
                                                    json{{"par1", "1"}}, "", "", 10000);
    EXPECT_EQ(resultado, json::parse(R"([{"chk_ativo":"T"}])"));
    EXPECT_EQ(stub.Calls().size(), 2u);
    EXPECT_EQ(esperas->Contar(1000ms), 1);
}

TEST_F(RestTest, TwoTransportFailuresGiveTheErrorResult) {
    stub.SetBehaviour("weblogconfig", "drop", 2);
    const json resultado = rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblogconfig",
                                                    json{{"par1", "1"}}, "", "", 10000);
    ASSERT_EQ(resultado.size(), 1u);
    const std::string texto = resultado[0]["result"];
    EXPECT_EQ(texto.rfind("error: (weblogconfig) REST Request Failed: ", 0), 0u) << texto;
    EXPECT_EQ(texto.back(), '|');
    EXPECT_EQ(stub.Calls().size(), 2u);
    EXPECT_FALSE(TRestPadrao::IsValidResponse(resultado));
}

TEST_F(RestTest, RepetitionsFollowTheRetryCount) {
    struct Caso {
        int moduloRetry, pRetry, falhas;
        std::size_t chamadas;
    };
    const std::vector<Caso> casos = {
        {1, 0, 5, 1}, {0, -1, 5, 1}, {-3, -1, 5, 1}, {2, -1, 5, 3}, {1, 3, 2, 3}, {3, -1, 1, 2},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.moduloRetry) + "/" + std::to_string(c.pRetry));
        stub.ClearCalls();
        stub.ClearBehaviours();
        stub.SetBehaviour("weblog", "drop", c.falhas);
        rest->AlterarConfigRest([&](TConfigRest& cfg) { cfg.Retry = c.moduloRetry; });
        rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblog", json{{"par1", "1"}}, "", "", 0,
                                 nullptr, 0, c.pRetry);
        EXPECT_EQ(stub.Calls().size(), c.chamadas);
    }
}

TEST_F(RestTest, ServerErrorPageIsShapedAndNotRepeated) {
    stub.SetBehaviour("serverconfig", "fail500", 5);
    const json resultado = rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "serverconfig",
                                                    json{{"par1", "S05"}}, "", "", 10000);
    ASSERT_EQ(resultado.size(), 1u);
    EXPECT_NE(resultado[0]["result"].get<std::string>().find("<h1>Internal Server Error</h1>"),
              std::string::npos);
    EXPECT_EQ(stub.Calls().size(), 1u);
    EXPECT_EQ(esperas->Contar(1000ms), 0);
}

TEST_F(RestTest, FullAddressRepetitionUsesTheNormalisedAddress) {
    stub.SetBehaviour("v1/pedido/in", "drop", 1);
    const std::string semEsquema = "127.0.0.1:" + std::to_string(stub.Port()) + "/v1/pedido/in/";
    rest->ExecutaComandoRest(rmGET, semEsquema, json{{"Authorization", "Bearer t"}}, nullptr, "JSON");
    const json calls = stub.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["path"], "/v1/pedido/in/");
    EXPECT_EQ(calls[1]["path"], "/v1/pedido/in");
}

TEST_F(RestTest, ErrorTextOfAFullAddressCallCarriesNoQueryOrCredentials) {
    const std::string url = "http://usuario:segredo@127.0.0.1:" + std::to_string(ClosedPort()) +
                            "/sistema/getTerminal?token=abc123";
    const json resultado = rest->ExecutaComandoRest(rmGET, url, nullptr, nullptr, "JSON", 0, 0);
    const std::string texto = resultado[0]["result"];
    EXPECT_EQ(texto.rfind("error: (http://127.0.0.1:", 0), 0u) << texto;
    EXPECT_NE(texto.find("/sistema/getTerminal) REST Request Failed: "), std::string::npos) << texto;
    EXPECT_EQ(texto.find("abc123"), std::string::npos);
    EXPECT_EQ(texto.find("segredo"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Time-outs

TEST_F(RestTest, SilentServerFailsWithinTheConfiguredTimeout) {
    const SilentListener silencioso;
    rest->AlterarConfigRest([](TConfigRest& c) { c.Timeout = 300; });
    const auto inicio = std::chrono::steady_clock::now();
    const json resultado =
        rest->ExecutaComandoRest(silencioso.BaseUrl(), "weblog", json{{"par1", "1"}}, "", "", 10000);
    const auto decorrido = std::chrono::steady_clock::now() - inicio;
    EXPECT_NE(resultado[0]["result"].get<std::string>().find("REST Request Failed:"), std::string::npos);
    EXPECT_EQ(esperas->Contar(1000ms), 1);  // one repetition, its wait recorded
    EXPECT_GE(decorrido, 550ms);            // two attempts of 300 ms
    EXPECT_LT(decorrido, 2500ms);
}

TEST_F(RestTest, CallTimeoutOverridesTheModuleTimeout) {
    const SilentListener silencioso;
    rest->AlterarConfigRest([](TConfigRest& c) { c.Timeout = 60000; });
    const auto inicio = std::chrono::steady_clock::now();
    rest->ExecutaComandoRest(rmGET, silencioso.BaseUrl() + "x", nullptr, nullptr, "JSON", 250, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2000ms);
}

// A stop of the service ends the call waiting for a silent server (instead of 30 s twice) without a
// repetition, and every later call fails without calling.
TEST_F(RestTest, InterruptionEndsTheCallInProgressAndRefusesLaterOnes) {
    const SilentListener silencioso;
    rest->AlterarConfigRest([](TConfigRest& c) { c.Timeout = 30000; });
    json resultado;
    const auto inicio = std::chrono::steady_clock::now();
    std::thread chamada([&] {
        resultado = rest->ExecutaComandoRest(silencioso.BaseUrl(), "serverconfig", json{{"par1", "S05"}}, "",
                                             "", 10000);
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(rest->Interrompido());
    rest->Interromper();
    chamada.join();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s);
    const std::string texto = resultado[0]["result"].get<std::string>();
    EXPECT_NE(texto.find("REST Request Failed: interrupted"), std::string::npos) << texto;
    EXPECT_EQ(esperas->Contar(1000ms), 0) << "no repetition";

    EXPECT_TRUE(rest->Interrompido());
    resultado = rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblogconfig",
                                         json{{"par1", "1"}}, "", "", 10000);
    EXPECT_NE(resultado[0]["result"].get<std::string>().find("REST Request Failed:"), std::string::npos);
    EXPECT_TRUE(stub.Calls().empty());
}

// What happened to a call, for the caller that must say why it failed: the address called
// (without its secrets), the attempts and how the last one ended, in the words of MotivoDesfecho.
TEST_F(RestTest, DesfechoSaysWhereAndWhyACallFailed) {
    const SilentListener silencioso;
    const std::string fechada = "127.0.0.1:" + std::to_string(ClosedPort());
    struct Caso {
        const char* nome;
        std::string base;
        int timeout, retry;
        std::function<void()> preparar;
        std::string endereco;  // the address the outcome names
        int tentativas;
        std::string motivo;  // MotivoDesfecho, from its start
    };
    const std::string stubBase = stub.BaseUrl();
    const std::vector<Caso> casos = {
        {"refused", "http://" + fechada + "/getdadosjson/", 5000, 1, [] {},
         "http://" + fechada + "/getdadosjson/serverconfig/", 2, "conexão recusada em 2 tentativas"},
        {"refused, secrets in the address", "http://u:segredo@" + fechada + "/getdadosjson/", 5000, 0, [] {},
         "http://" + fechada + "/getdadosjson/serverconfig/", 1, "conexão recusada"},
        {"silent, repeated", silencioso.BaseUrl() + "getdadosjson/", 300, 1, [] {},
         silencioso.BaseUrl() + "getdadosjson/serverconfig/", 2, "sem resposta em 2 tentativas de 0.3 s"},
        {"silent, once", silencioso.BaseUrl() + "getdadosjson/", 1000, 0, [] {},
         silencioso.BaseUrl() + "getdadosjson/serverconfig/", 1, "sem resposta em 1 s"},
        {"dropped", stubBase + "getdadosjson/", 5000, 1,
         [&] { stub.SetBehaviour("serverconfig", "drop", -1); }, stubBase + "getdadosjson/serverconfig/", 2,
         ""},
        {"HTTP status", stubBase + "outro/", 5000, 1, [] {}, stubBase + "outro/serverconfig/", 1,
         "HTTP 404 Not Found"},
        {"empty answer", stubBase + "getdadosjson/", 5000, 1, [&] { stub.WriteAnswer("serverconfig", "[]"); },
         stubBase + "getdadosjson/serverconfig/", 1, "resposta vazia"},
        {"error answer", stubBase + "getdadosjson/", 5000, 1,
         [&] { stub.WriteAnswer("serverconfig", R"([{"result":"error: sem loja"}])"); },
         stubBase + "getdadosjson/serverconfig/", 1, "resposta recusada: error: sem loja"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        stub.ClearBehaviours();
        c.preparar();
        rest->AlterarConfigRest([&](TConfigRest& r) {
            r.Timeout = c.timeout;
            r.Retry = c.retry;
        });
        TDesfechoRest desfecho;
        desfecho.Tentativas = 7;  // a call starts its own count
        const json resposta =
            rest->ExecutaComandoRest(c.base, "serverconfig", json{{"par1", "S05"}}, 10000, desfecho);
        EXPECT_FALSE(TRestPadrao::IsValidResponse(resposta));
        EXPECT_EQ(desfecho.Endereco, c.endereco);
        EXPECT_EQ(desfecho.Tentativas, c.tentativas);
        const std::string motivo = MotivoDesfecho(desfecho, resposta);
        EXPECT_EQ(motivo.substr(0, c.motivo.size()), c.motivo) << motivo;
        EXPECT_EQ(motivo.find("segredo"), std::string::npos) << motivo;
        if (c.motivo.empty()) {  // another transport failure: the transport's words and the attempts
            EXPECT_EQ(desfecho.Falha, net::HttpFailure::Other) << motivo;
            EXPECT_FALSE(desfecho.TextoFalha.empty());
            EXPECT_EQ(motivo, TRestPadrao::CitarTexto(desfecho.TextoFalha) + " em 2 tentativas");
        }
    }
    // A call answered normally: an answer, one attempt and its status.
    stub.ClearBehaviours();
    stub.WriteAnswer("serverconfig", R"([{"hostname":"loja"}])");
    TDesfechoRest desfecho;
    const json resposta = rest->ExecutaComandoRest(stubBase + "getdadosjson/", "serverconfig",
                                                   json{{"par1", "S05"}}, 10000, desfecho);
    EXPECT_TRUE(TRestPadrao::IsValidResponse(resposta));
    EXPECT_EQ(desfecho.Tentativas, 1);
    EXPECT_EQ(desfecho.Status, 200);
    EXPECT_EQ(desfecho.Falha, net::HttpFailure::None);
}

// ---------------------------------------------------------------------------------------------
// One call at a time

TEST_F(RestTest, ConcurrentCallGetsTheEmptyAnswerWithoutCalling) {
    stub.SetBehaviour("weblogconfig", "delay_ms", 1, 400);
    json primeiro;
    std::thread lento([&] {
        primeiro = rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblogconfig",
                                            json{{"par1", "1"}}, "", "", 10000);
    });
    while (stub.Calls().empty()) std::this_thread::sleep_for(5ms);

    const json segundo = rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblog",
                                                  json{{"par1", "1"}}, "", "", 10000);
    EXPECT_EQ(segundo, json::array());
    EXPECT_EQ(esperas->Contar(100ms), 100);  // waited 10000 ms in 100 ms steps
    const json semEspera =
        rest->ExecutaComandoRest(rmGET, stub.BaseUrl() + "v1/pedido/in", nullptr, nullptr, "JSON");
    EXPECT_EQ(semEspera, json::array());
    lento.join();

    EXPECT_EQ(stub.Calls().size(), 1u);
    EXPECT_FALSE(primeiro.empty());
    // The mark is free again.
    EXPECT_FALSE(rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblogconfig",
                                          json{{"par1", "1"}}, "", "", 0)
                     .empty());
}

TEST_F(RestTest, WaitingCallRunsOnceTheMarkIsFree) {
    auto real = NovoModulo([](std::chrono::milliseconds t) { std::this_thread::sleep_for(t); });
    stub.SetBehaviour("weblogconfig", "delay_ms", 1, 250);
    std::thread lento([&] {
        real->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblogconfig", json{{"par1", "1"}}, "",
                                 "", 10000);
    });
    while (stub.Calls().empty()) std::this_thread::sleep_for(5ms);
    const json segundo = real->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblogconfig",
                                                  json{{"par1", "2"}}, "", "", 10000);
    lento.join();
    EXPECT_FALSE(segundo.empty());
    EXPECT_EQ(stub.Calls().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Answer shaping

TEST_F(RestTest, AnswersAreShapedIntoArrays) {
    struct Caso {
        std::string nome, resposta;
        json esperado;
    };
    const std::vector<Caso> casos = {
        {"array de objetos", R"([{"a":1},{"b":"x"}])", json::parse(R"([{"a":1},{"b":"x"}])")},
        {"objeto", R"({"a":"1","b":2})", json::parse(R"([{"a":"1","b":2}])")},
        {"result com array de arrays", R"({"result":[[{"a":1},{"a":2}]]})",
         json::parse(R"([{"a":1},{"a":2}])")},
        {"result com textos", R"({"result":["abc","d\"e"]})", json::parse(R"([{"result":"abc,d\\e"}])")},
        {"result vazio", R"({"result":[]})", json::parse(R"([{"result":[]}])")},
        {"result com objeto", R"({"result":[{"a":1}]})", json::parse(R"([{"result":[{"a":1}]}])")},
        {"result texto", R"({"result":"ok"})", json::parse(R"([{"result":"ok"}])")},
        {"texto simples", "Olá, texto", json::parse(R"([{"result":"Olá, texto"}])")},
        {"corpo vazio", "", json::array()},
        {"array vazio", "[]", json::array()},
        {"objeto vazio", "{}", json::array()},
        {"barra invertida", R"({"pasta":"C:\\temp\\novo","n":"a\"b"})",
         json::parse(R"([{"pasta":"C:\\temp\\novo","n":"a\"b"}])")},
        {"fora do Windows-1252", R"({"a":"€ ✓ 😀"})", json::parse(R"([{"a":"€ ✓ 😀"}])")},
        {"texto JSON", R"("texto")", json::parse(R"([{"result":"\"texto\""}])")},
        {"número", "42", json::parse(R"([{"result":"42"}])")},
        {"JSON quebrado com :[", R"({"x":[1,2)", json::parse(R"([{"result":""}])")},
        {"JSON quebrado com ] no fim", R"({"x":["a","b"] ,)", json::parse(R"([{"result":"a,b"}])")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        stub.WriteAnswer("weblog", c.resposta);
        const json resultado = rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblog",
                                                        json{{"par1", "1"}}, "", "", 0);
        EXPECT_EQ(resultado, c.esperado) << resultado.dump();
    }
}

TEST_F(RestTest, EmptyAnswerWaitsHalfTheWaitingTime) {
    stub.WriteAnswer("weblog", "");
    rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblog", json{{"par1", "1"}}, "", "", 10000);
    EXPECT_EQ(esperas->Contar(100ms), 50);
    esperas->Limpar();
    stub.WriteAnswer("weblog", "[]");
    rest->ExecutaComandoRest(stub.BaseUrl() + "getdadosjson/", "weblog", json{{"par1", "1"}}, "", "", 10000);
    EXPECT_EQ(esperas->Contar(100ms), 0);
}

TEST(RespostaRestTest, ShapingKeepsTheParsedObject) {
    const TRespostaRest r = ModelarRespostaRest(R"({"a":"x\\y"})");
    EXPECT_EQ(r.JSONRESP, TJSONValor::parse(R"([{"a":"x\\y"}])"));
    EXPECT_EQ(ResultadoRespostaRest(r), r.JSONRESP);
}

// ---------------------------------------------------------------------------------------------
// Validity and result text

TEST_F(RestTest, IsValidResponseTable) {
    struct Caso {
        std::string resposta;
        bool valida;
        std::string log;  // expected line part; empty: none
    };
    const std::vector<Caso> casos = {
        {"[]", false, ""},
        {"{}", false, ""},
        {R"([{"a":1},{"erro":"x"}])", true, ""},
        {R"(["x"])", true, ""},
        {R"([{"erro":"falha no banco"}])", false, "Resposta inválida do servidor: (falha no banco)"},
        {R"([{"Error":"e1"}])", false, "Resposta inválida do servidor: (e1)"},
        {R"([{"ERROS":"e2"}])", false, "Resposta inválida do servidor: (e2)"},
        {R"([{"result":"Error: abc"}])", false, "Resposta inválida do servidor: (Error: abc)"},
        {R"([{"result":""}])", false, "Resposta inválida do servidor: ()"},
        {R"([{"result":"ok"}])", true, ""},
        {R"([{"Result":"error: x"}])", true, ""},
        {R"([{"id":1,"erro":"x"}])", true, ""},
        {R"([{}])", false, "Erro ao validar resposta do servidor: "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.resposta);
        const std::string antes = LogDoDia();
        EXPECT_EQ(TRestPadrao::IsValidResponse(json::parse(c.resposta)), c.valida);
        const std::string novo = LogDoDia().substr(antes.size());
        if (c.log.empty()) {
            EXPECT_EQ(novo, "");
        } else {
            EXPECT_NE(novo.find(c.log), std::string::npos) << novo;
        }
    }
}

TEST(GetResultTest, Table) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"[]", ""},
        {R"([{"result":"ONLINE"}])", "ONLINE"},
        {R"([{"result":12}])", "12"},
        {R"([{"result":{"a":1}}])", R"({"a":1})"},
        {R"([{"result":[1,2]}])", "[1,2]"},
        {R"([{"id":1,"result":"x"}])", R"([{"id":1,"result":"x"}])"},
        {R"([{"result":"a"},{"result":"b"}])", R"([{"result":"a"},{"result":"b"}])"},
        {R"(["a"])", R"(["a"])"},
    };
    for (const auto& [entrada, saida] : casos)
        EXPECT_EQ(TRestPadrao::GetResult(json::parse(entrada)), saida) << entrada;
}

// ---------------------------------------------------------------------------------------------
// Plain HTTP call

TEST_F(RestTest, ExecuteRestRequestAnswersTextOrRaises) {
    stub.WriteAnswer("v1/pedido/comanda", "corpo");
    const std::string url = stub.BaseUrl() + "v1/pedido/comanda";
    EXPECT_EQ(rest->ExecuteRestRequest(url, "post", "a=1", {{"Authorization", "Bearer t"}}), "corpo");
    json call = Unico(stub);
    EXPECT_EQ(call["method"], "POST");
    EXPECT_EQ(call["body"], "a=1");

    stub.ClearCalls();
    rest->ExecuteRestRequest(stub.BaseUrl() + "getdadosjson/weblog/", "PUT", "x", {});
    call = Unico(stub);
    EXPECT_EQ(call["headers"]["content-type"], "application/x-www-form-urlencoded");

    try {
        rest->ExecuteRestRequest(url, "PATCH", "", {});
        FAIL() << "PATCH accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Método HTTP não suportado: PATCH");
    }
    try {
        rest->ExecuteRestRequest(url, "GET", "", {});  // no bearer token: 401
        FAIL() << "401 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Erro HTTP 401: Unauthorized");
    }
    stub.SetBehaviour("weblog", "fail500");
    EXPECT_THROW(rest->ExecuteRestRequest(stub.BaseUrl() + "getdadosjson/weblog/", "POST", "", {}),
                 std::runtime_error);
    EXPECT_THROW(rest->ExecuteRestRequest(url, "GET", "", {{"X-A", "a\r\nb"}}), std::runtime_error);
    EXPECT_THROW(
        rest->ExecuteRestRequest("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", "GET", "", {}),
        std::runtime_error);
}

}  // namespace
}  // namespace vorn::testing
