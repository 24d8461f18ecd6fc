/*
 * Exercises the REST module's cloud calls against the stub process: the web log and its switches,
 * remote web methods and the heartbeat, the server self-test, the version and address lookups, and
 * the default settings. Each test calls one public method of the module. It then reads the stub's
 * recorded calls (method, path, headers and a body with par1, par2… keys) and the day log written
 * into the fixture's temporary folder. Stub answers and failures are set before the call with
 * WriteAnswer and SetBehaviour. Configuration changed through AlterarConfig is read by the module
 * at call time, so the order of steps within a test matters.
 */
#include "cloud/RestFixture.h"
#include "cloud/unCloudContrato.h"
#include "platform/net/HttpClient.h"
#include "platform/sys/DataHora.h"

namespace vorn::testing {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Keeps the recorded calls of one function in the order they were made, so index 0 is the first.
json ChamadasDe(const CloudStubProcess& stub, const std::string& funcao) {
    json out = json::array();
    for (const auto& c : stub.Calls()) {
        if (c["function"] == funcao) out.push_back(c);
    }
    return out;
}

void DefinirWeblog(bool ligado) {
    AlterarConfig([ligado](TConfiguracao& c) { c.Config.Weblog = ligado; });
}

// ---------------------------------------------------------------------------------------------
// Web log

TEST_F(RestTest, WebLogSendsNothingWhileSwitchedOff) {
    DefinirWeblog(false);
    rest->GravaLogWeb("mensagem");
    EXPECT_TRUE(stub.Calls().empty());
}

TEST_F(RestTest, WebLogSendsTheLineWithDateAndEscapes) {
    DefinirWeblog(true);
    rest->GravaLogWeb(R"(Erro em "C:\dados")");
    const json calls = ChamadasDe(stub, "weblog");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["method"], "POST");
    EXPECT_EQ(calls[0]["path"], "/getdadosjson/weblog/");
    EXPECT_EQ(calls[0]["headers"]["authorization"], "Basic Og==");
    const json corpo = CorpoDe(calls[0]);
    EXPECT_EQ(corpo["par1"], "12345678000190");
    EXPECT_EQ(corpo["par2"], "S05");
    // par3 is the fixed instant in year-month-day form. The line in par4 uses a day/month/year
    // prefix.
    EXPECT_EQ(corpo["par3"], "2024-03-05 14:30:15");
    // The cloud receives the escaped text (quotes, backslashes and line ends as escapes).
    EXPECT_EQ(corpo["par4"], R"(05/03/2024 14:30:15 - Erro em \"C:\\dados\"\r\n)");
}

TEST_F(RestTest, WebLogDropsTheMessageWhenTheClientIsBusy) {
    DefinirWeblog(true);
    // Makes the stub hold its weblogconfig answer for 300 ms, so the module's client stays busy.
    stub.SetBehaviour("weblogconfig", "delay_ms", 1, 300);
    std::thread lento([&] { rest->VerificaLogWeb(); });
    while (stub.Calls().empty()) std::this_thread::sleep_for(5ms);
    rest->GravaLogWeb("perdida");
    lento.join();
    EXPECT_TRUE(ChamadasDe(stub, "weblog").empty());
    // The message is dropped at once, with no 100 ms wait for the client to become free.
    EXPECT_EQ(esperas->Contar(100ms), 0);
}

TEST_F(RestTest, LogWriterReachesTheCloudOnceEvenWhenTheWebLogFails) {
    DefinirModuloREST(rest);
    DefinirWeblog(true);
    // Every function's connection is dropped, so each attempt fails.
    stub.SetBehaviour("*", "drop", -1);
    GravaLog("Mensagem do servidor", 0);
    // One attempt and its repetition; the failure is not logged again through the web log.
    EXPECT_EQ(ChamadasDe(stub, "weblog").size(), 2u);
    // No other function is called, so the failure also does not reach weblogerro.
    EXPECT_EQ(stub.Calls().size(), 2u);
    const std::string log = LogDoDia();
    EXPECT_NE(log.find("Mensagem do servidor"), std::string::npos);
    EXPECT_EQ(log.find("REST Request Failed"), std::string::npos);
}

TEST_F(RestTest, RepeatedErrorIsReportedWithItsCount) {
    DefinirModuloREST(rest);
    // With a threshold of 2, the first occurrence sends nothing, and the second reports the error
    // with count "2".
    AlterarConfig([](TConfiguracao& c) { c.Config.LogThreshold = 2; });
    GravaLog("Erro de teste repetido", 0);
    EXPECT_TRUE(ChamadasDe(stub, "weblogerro").empty());
    GravaLog("Erro de teste repetido", 0);
    const json calls = ChamadasDe(stub, "weblogerro");
    ASSERT_EQ(calls.size(), 1u);
    const json corpo = CorpoDe(calls[0]);
    EXPECT_EQ(corpo["par1"], "2024-03-05");
    EXPECT_EQ(corpo["par2"], "2024-03-05 14:30:15");
    EXPECT_EQ(corpo["par3"], "12345678000190");
    EXPECT_EQ(corpo["par4"], "S05");
    EXPECT_EQ(corpo["par5"], "Erro de teste repetido");
    EXPECT_EQ(corpo["par6"], "2");
}

TEST_F(RestTest, VerificaLogWebReadsBothSwitches) {
    struct Caso {
        std::string resposta;
        bool weblog, extenso;
    };
    // Only an exact "T" turns a switch on, so lowercase "t" reads as off. An empty array or a
    // non-JSON answer turns both switches off.
    const std::vector<Caso> casos = {
        {R"([{"chk_ativo":"T","chk_log_ext":"T"}])", true, true},
        {R"([{"chk_ativo":"T","chk_log_ext":"F"}])", true, false},
        {R"([{"chk_ativo":"t","chk_log_ext":"T"}])", false, true},
        {R"([])", false, false},
        {R"(<html>erro</html>)", false, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.resposta);
        // Both switches are turned on before each case, so a false result can only come from the
        // answer.
        AlterarConfig([](TConfiguracao& cfg) {
            cfg.Config.Weblog = true;
            cfg.Config.LogExtenso = true;
        });
        stub.WriteAnswer("weblogconfig", c.resposta);
        rest->VerificaLogWeb();
        EXPECT_EQ(LerConfig()->Config.Weblog, c.weblog);
        EXPECT_EQ(LerConfig()->Config.LogExtenso, c.extenso);
    }
    const json corpo = CorpoDe(ChamadasDe(stub, "weblogconfig")[0]);
    EXPECT_EQ(corpo, json({{"par1", "12345678000190"}, {"par2", "S05"}}));
}

TEST_F(RestTest, EnviaLogWebSendsTheDayLogAndSwitchesWebLogOff) {
    const TDateTime dia = CodificarData(2024, 3, 5) + CodificarHora(9, 0, 0);
    // Pins the log clock to 09:00 on that day, so the line is written into that day's file.
    DefinirRelogioLog([dia] { return InstanteDe(dia); });
    GravaLog("linha do dia 05", 0);
    DefinirRelogioLog(nullptr);
    DefinirWeblog(true);

    rest->EnviaLogWeb(CodificarData(2024, 3, 5), "");
    const json calls = ChamadasDe(stub, "weblogdia");
    ASSERT_EQ(calls.size(), 1u);
    const json corpo = CorpoDe(calls[0]);
    EXPECT_EQ(corpo["par1"], "12345678000190");
    EXPECT_EQ(corpo["par2"], "S05");
    EXPECT_EQ(corpo["par3"], "2024-03-05");
    // par4 holds the file text with line ends escaped, so CR LF appears as \r\n.
    EXPECT_NE(corpo["par4"].get<std::string>().find("linha do dia 05\\r\\n"), std::string::npos)
        << corpo["par4"];
    // A successful send switches the web log off.
    EXPECT_FALSE(LerConfig()->Config.Weblog);

    // A non-empty CNPJ argument replaces the configured one in par1.
    rest->EnviaLogWeb(CodificarData(2024, 3, 5), "99888777000166");
    EXPECT_EQ(CorpoDe(ChamadasDe(stub, "weblogdia")[1])["par1"], "99888777000166");
}

TEST_F(RestTest, EnviaLogWebOfADayWithoutLogLogsTheFailure) {
    DefinirWeblog(true);
    // There is no log file for that day, so nothing is sent, the failure is logged and the switch
    // stays on.
    rest->EnviaLogWeb(CodificarData(2001, 1, 2), "");
    EXPECT_TRUE(ChamadasDe(stub, "weblogdia").empty());
    EXPECT_NE(LogDoDia().find("Erro ao enviar log: Arquivo .log não encontrado."), std::string::npos);
    EXPECT_TRUE(LerConfig()->Config.Weblog);
}

// ---------------------------------------------------------------------------------------------
// Remote web methods and heartbeat

TEST_F(RestTest, GetWebMethodsReturnsOnlyValidAnswers) {
    stub.WriteAnswer("getwebmethods", R"([{"id":7,"cnpj":"12345678000190","comando":"LIVE"}])");
    const json comandos = rest->GetWebMethods("");
    ASSERT_EQ(comandos.size(), 1u);
    EXPECT_EQ(comandos[0]["comando"], "LIVE");
    EXPECT_EQ(CorpoDe(ChamadasDe(stub, "getwebmethods")[0]),
              json({{"par1", "12345678000190"}, {"par2", "S05"}}));

    rest->GetWebMethods("11222333000144");
    EXPECT_EQ(CorpoDe(ChamadasDe(stub, "getwebmethods")[1])["par1"], "11222333000144");

    // An answer holding an "erro" object, or a connection dropped on both attempts, gives an empty
    // array instead of an error.
    stub.WriteAnswer("getwebmethods", R"([{"erro":"sem acesso"}])");
    EXPECT_EQ(rest->GetWebMethods(""), json::array());
    stub.SetBehaviour("getwebmethods", "drop", 2);
    EXPECT_EQ(rest->GetWebMethods(""), json::array());
}

TEST_F(RestTest, WebMethodAnswersCarryTheirParameters) {
    rest->PostWebMethods(12, "linha 1\r\n\"ok\"", "12345678000190", true);
    rest->PostWebMethods(13, "{',cast(now() as char),' | x} Olá", "12345678000190", false);
    rest->UpdWebMethods(14, "antiga", "nova\\n", "12345678000190", true);
    const json posts = ChamadasDe(stub, "postwebmethods");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(CorpoDe(posts[0]),
              json({{"par1", "12345678000190"}, {"par2", R"(linha 1\r\n\"ok\")"}, {"par3", "12"}}));
    // Text that is not a quote, backslash or line end passes unchanged.
    EXPECT_EQ(CorpoDe(posts[1])["par2"], "{',cast(now() as char),' | x} Olá");
    const json upd = ChamadasDe(stub, "updwebmethods");
    ASSERT_EQ(upd.size(), 1u);
    // For UpdWebMethods, par1 is the old text instead of the CNPJ, and the backslash is doubled.
    EXPECT_EQ(CorpoDe(upd[0]), json({{"par1", "antiga"}, {"par2", R"(nova\\n)"}, {"par3", "14"}}));
}

TEST_F(RestTest, PostWebMethodsReturnsTheCloudAnswer) {
    // The stub's default answer is an empty array.
    EXPECT_EQ(rest->PostWebMethods(1, "x", "1", false), json::array());  // "[]": success of "LIVE"
    stub.WriteAnswer("postwebmethods", R"([{"result":"gravado"}])");
    EXPECT_EQ(rest->PostWebMethods(1, "x", "1", false), json::parse(R"([{"result":"gravado"}])"));
}

TEST_F(RestTest, HeartbeatNeedsStoreAppAndVersion) {
    struct Caso {
        std::string cnpj, app;
        int64_t versao;
        bool envia;
    };
    // An empty CNPJ, an empty app abbreviation or version 0 each skip the call entirely.
    const std::vector<Caso> casos = {
        {"", "S05", 5010, false},
        {"12345678000190", "", 5010, false},
        {"12345678000190", "S05", 0, false},
        {"12345678000190", "S05", 5010, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cnpj + "/" + c.app + "/" + std::to_string(c.versao));
        stub.ClearCalls();
        AlterarConfig([&](TConfiguracao& cfg) {
            cfg.Config.CNPJ = c.cnpj;
            cfg.Config.SiglaApp = c.app;
            cfg.Config.VerApp = c.versao;
        });
        rest->PostVersaoAppCliente("CAIXA01", "token-disp", 0);
        const json calls = stub.Calls();
        ASSERT_EQ(calls.size(), c.envia ? 1u : 0u);
        if (c.envia) {
            EXPECT_EQ(calls[0]["function"], "postVersaoAppCliente");
            // par5 is the third argument (0) and par6 is the device name.
            EXPECT_EQ(CorpoDe(calls[0]), json({{"par1", "12345678000190"},
                                               {"par2", "S05"},
                                               {"par3", "token-disp"},
                                               {"par4", "5010"},
                                               {"par5", "0"},
                                               {"par6", "CAIXA01"}}));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Self-test, version and server address

TEST_F(RestTest, ServerOnlineEchoesOnline) {
    EXPECT_TRUE(rest->ServerOnline(stub.BaseUrl() + "datasnap/rest/TFacadePadrao/", "admin", "admin"));
    const json call = stub.Calls()[0];
    // The path is the given base followed by EchoString/ONLINE.
    EXPECT_EQ(call["path"], "/datasnap/rest/TFacadePadrao/EchoString/ONLINE");
    EXPECT_EQ(call["headers"]["authorization"], net::BasicAuthorization("admin", "admin"));

    // An empty base fails without any request.
    EXPECT_FALSE(rest->ServerOnline("", "a", "b"));
    // Retry 0 means a single attempt against the closed port.
    rest->AlterarConfigRest([](TConfigRest& c) { c.Retry = 0; });
    EXPECT_FALSE(rest->ServerOnline("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x/", "a", "b"));
    EXPECT_NE(LogDoDia().find("Não foi possível se conectar ao servidor. Resposta: "), std::string::npos);
}

TEST_F(RestTest, GetVersaoAppGivesTheFirstObjectOfAValidAnswer) {
    EXPECT_FALSE(rest->GetVersaoApp("S05").has_value());
    stub.WriteAnswer("tarkoversaoapp", R"([{"sigla_app":"S05","versao":"5011"}])");
    const auto versao = rest->GetVersaoApp("S05");
    ASSERT_TRUE(versao.has_value());
    EXPECT_EQ((*versao)["versao"], "5011");
    // The plain URL form puts the function name and then the value in the path.
    EXPECT_EQ(stub.Calls().back()["path"], "/getdadosfuncao/tarkoversaoapp/S05");
}

TEST_F(RestTest, GetServerHostNeedsCredentials) {
    // Without RESTUser and RESTPass, the result is an empty string and no request is made.
    EXPECT_EQ(rest->GetServerHost("S05", "1"), "");
    EXPECT_TRUE(stub.Calls().empty());
    EXPECT_NE(LogDoDia().find("Erro ao obter endereço do servidor: Credenciais não informadas."),
              std::string::npos);
}

TEST_F(RestTest, GetServerHostBuildsTheAddress) {
    rest->AlterarConfigRest([](TConfigRest& c) {
        c.RESTUser = "admin";
        c.RESTPass = "admin";
        c.RESTClass = "TFacadePadrao";
    });
    stub.WriteAnswer(
        "serverconfig",
        R"([{"hostname":"loja.local","port":"8080","context":"datasnap/","restcontext":"rest/"}])");
    EXPECT_EQ(rest->GetServerHost("S05", "1"), "http://loja.local:8080/datasnap/rest/TFacadePadrao/");
    EXPECT_EQ(CorpoDe(stub.Calls()[0]), json({{"par1", "S05"}, {"par2", "1"}}));

    // HostOverride replaces the hostname but keeps the port and paths.
    rest->AlterarConfigRest([](TConfigRest& c) { c.HostOverride = "10.0.0.9"; });
    EXPECT_EQ(rest->GetServerHost("S05", "1"), "http://10.0.0.9:8080/datasnap/rest/TFacadePadrao/");

    stub.WriteAnswer("serverconfig", "[]");
    EXPECT_EQ(rest->GetServerHost("S05", "1"), "");
}

TEST_F(RestTest, GetServerHostFallsBackToTheLocalName) {
    rest->AlterarConfigRest([](TConfigRest& c) {
        c.RESTUser = "admin";
        c.RESTPass = "admin";
        c.RESTClass = "TFacadePadrao";
        c.Retry = 0;
    });
    const std::string porta = std::to_string(stub.Port());
    // 127.0.0.2 is loopback too, but the stand-in listens on 127.0.0.1 only.
    stub.WriteAnswer("serverconfig", R"([{"hostname":"127.0.0.2","localname":"127.0.0.1","port":")" + porta +
                                         R"(","context":"datasnap/","restcontext":"rest/"}])");
    // The external hostname fails on its only attempt, so the address falls back to localname.
    EXPECT_EQ(rest->GetServerHost("S05", "1"), "http://127.0.0.1:" + porta + "/datasnap/rest/TFacadePadrao/");
    EXPECT_NE(LogDoDia().find("Servidor: falha ao conectar externamente. Usando endereço local..."),
              std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST_F(RestTest, IniAddressesReplaceTheBuiltInOnlyWhenSet) {
    // A module built with no environment shows the built-in defaults.
    TDMRest modulo;
    EXPECT_EQ(modulo.LerConfigRest().Vorn_URL, VornURLPadrao);
    EXPECT_EQ(modulo.LerConfigRest().Timeout, 30000);
    EXPECT_EQ(modulo.LerConfigRest().Retry, 1);
    // An empty plain URL leaves the built-in address, and a non-empty JSON URL replaces it.
    modulo.AplicarURLsIni("", "https://nuvem.exemplo/getdadosjson/");
    EXPECT_EQ(modulo.LerConfigRest().Vorn_URL, VornURLPadrao);
    EXPECT_EQ(modulo.LerConfigRest().Vorn_URL_JSON, "https://nuvem.exemplo/getdadosjson/");
}

TEST_F(RestTest, ProcessInstanceIsSharedAndReplaceable) {
    DefinirModuloREST(nullptr);
    // With no module set, repeated calls return the same instance.
    const auto a = ModuloREST();
    EXPECT_EQ(ModuloREST(), a);
    DefinirModuloREST(rest);
    EXPECT_EQ(ModuloREST(), rest);
}

}  // namespace
}  // namespace vorn::testing
