// The standard server class over HTTP: echo and information texts, the own-class gate, queued
// commands, query parameters, the close mark and the client-app logs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "ServerFixture.h"
#include "core/unCriptoCifra.h"
#include "core/unWindowsUtils.h"
#include "platform/sys/DataHora.h"

namespace vorn::testing {
namespace {

using Facade = ServidorTeste;

// Each object prints as "key : value" pairs joined by " , " and ending in ";", with objects
// separated by CRLF. Strings print without quotes, null prints as null, and an array value prints
// empty (y : ). A {"_parameters":[[...]]} wrapper is opened to the inner array. A non-object
// element, or a body that is not an array, gives an error text instead.
TEST_F(Facade, EchoJSONListaOsPares) {
    Iniciar();
    struct Caso {
        const char* corpo;
        const char* esperado;
    };
    const Caso casos[] = {
        {R"([{"b":1,"a":"x"},{"c":true,"d":null}])", "b : 1 , a : x;\r\nc : true , d : null;"},
        {R"([])", ""},
        {R"({"_parameters":[[{"z":1,"y":[1,2]}]]})", "z : 1 , y : ;"},
        {R"([{}])", ";"},
        {R"([{"a":1},2])", "Elemento do array não é um objeto JSON."},
        {R"({"a":1})", "O parâmetro não é um array JSON."},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(Resultado(Chamar("POST", "TFacadePadrao/EchoJSON", kAdmin, std::string(caso.corpo))),
                  caso.esperado)
            << caso.corpo;
    }
}

// A known key returns its single value and an unknown key returns empty text. With no key, the
// whole summary is returned, and the regex checks its fixed CRLF line layout.
TEST_F(Facade, InformacoesDaSessao) {
    Iniciar();
    EXPECT_EQ(Resultado(Get("TFacadePadrao/GetSessionInfo/RemoteIP")), "127.0.0.1");
    EXPECT_EQ(Resultado(Get("TFacadePadrao/GetSessionInfo/NaoExiste")), "");
    const std::string resumo = Resultado(Get("TFacadePadrao/GetSessionInfo/"));
    const std::regex forma(
        "AppName: VornTeste/1\r\nProtocol: http - IpAddress: 127\\.0\\.0\\.1\r\nServerStarttime: "
        "\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\r\nSessionStarttime: \\d\\d/\\d\\d/\\d{4} "
        "\\d\\d:\\d\\d:\\d\\d\r\n"
        "SessionDuration: \\d+ seconds\r\nSessionID: \\d+ - SessionName: \\S+");
    EXPECT_TRUE(std::regex_match(resumo, forma)) << resumo;
}

// The kPelto call, from app AppPelto, stays open because closing after the call is off, and the
// admin listing call makes the second session. The \1 backreference requires each SessionName to
// equal its SessionID, and the Pelto session's replayable identifier must not appear anywhere in
// the text. The master credential is also allowed to list.
TEST_F(Facade, TodasAsSessoes) {
    auto& s = Iniciar();
    s.CloseSessionAfterInvocationActive = false;
    const std::string idPelto =
        SessaoDe(Chamar("GET", "TFacadePadrao/EchoString/x", kPelto, {}, {}, "AppPelto"));
    ASSERT_FALSE(idPelto.empty());
    const std::string texto = Resultado(Get("TFacadePadrao/GetAllSessionInfo"));
    EXPECT_EQ(texto.rfind("Total Opened Sessions: 2\r\n", 0), 0u) << texto;
    // Each session is named by its number: the replayable session name never appears.
    const std::regex linha(
        "SessionID: (\\d+) \\| SessionName: \\1 \\| IpAddress: 127\\.0\\.0\\.1 \\| AppName: AppPelto \\| "
        "SessionDuration: \\d+ seconds; \r\n");
    EXPECT_TRUE(std::regex_search(texto, linha)) << texto;
    EXPECT_EQ(texto.find(idPelto), std::string::npos) << texto;
    EXPECT_EQ(Resultado(Get("TFacadePadrao/GetAllSessionInfo", kMaster)).rfind("Total Opened Sessions: ", 0),
              0u);
}

// Here a non-admin is refused with HTTP 403 and no listing in the body, while GetServerClasses
// refuses in the reply text.
TEST_F(Facade, TodasAsSessoesSomenteAdministrador) {
    auto& s = Iniciar();
    s.CloseSessionAfterInvocationActive = false;
    const auto recusada = Get("TFacadePadrao/GetAllSessionInfo", kPelto);
    EXPECT_EQ(recusada.status, 403u);
    EXPECT_EQ(recusada.body.find("Total Opened Sessions"), std::string::npos) << recusada.body;
}

TEST_F(Facade, VersaoEHora) {
    Iniciar();
    EXPECT_EQ(Resultado(Get("TFacadePadrao/GetServerVersion")), std::to_string(LerConfig()->Config.VerApp));
    EXPECT_TRUE(std::regex_match(Resultado(Get("TFacadePadrao/GetServerTime")),
                                 std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)")));
}

// Classes are listed in registration order. TPelto's methods begin with the inherited standard
// ones, and an unknown class gives a text message. Called through TPelto, naming a class returns
// empty, while leaving the name out returns the same list as asking the standard class for TPelto.
TEST_F(Facade, ClassesEMetodos) {
    Iniciar();
    EXPECT_EQ(Resultado(Get("TFacadePadrao/GetServerClasses")),
              "TFacadePadrao, TV1, TPreAtend, TPelto, TPeltoFood, TPeltoCardapio, TPeltoPreTouch, "
              "TGestorPedidosDelivery, TPeltoKDS, TRavex");
    const std::string metodos = Resultado(Get("TFacadePadrao/GetServerMethods/TPelto"));
    EXPECT_EQ(metodos.rfind("EchoString, EchoJSON, GetSessionInfo, ", 0), 0u) << metodos;
    EXPECT_EQ(Resultado(Get("TFacadePadrao/GetServerMethods/TNada")), "Server class TNada not found");
    // Without the role "admin" the listing is refused in the reply text.
    EXPECT_EQ(Resultado(Get("TFacadePadrao/GetServerClasses", kPelto)),
              "Use of administrator functions are not permitted.");
    // A derived class lists its own methods only when no class is named.
    EXPECT_EQ(Resultado(Get("TPelto/GetServerMethods/TFacadePadrao")), "");
    EXPECT_EQ(Resultado(Get("TPelto/GetServerMethods/")), metodos);
}

// Path after "TFacadePadrao/" and the single command text it is expected to queue.
struct CasoFila {
    const char* caminho;
    const char* comando;
};

class FilaTest : public ServidorTeste, public ::testing::WithParamInterface<CasoFila> {};

// Each operation only queues its command and answers the fixed success text; the queue must then
// hold exactly that one command, still not run.
TEST_P(FilaTest, OperacaoEnfileira) {
    auto& s = Iniciar();
    EXPECT_EQ(Resultado(Get(std::string("TFacadePadrao/") + GetParam().caminho)),
              "Command loaded with success.");
    EXPECT_EQ(s.FilaComandos(), std::vector<std::string>{GetParam().comando});
}

// AdminCommand joins the non-empty path segments with "_" ("A/1//3/4" becomes A_1_3_4,
// "LOGTHRESHOLD/20///" becomes LOGTHRESHOLD_20). SendWebLog turns ddmmyy into dd/mm/yy, so 050324
// becomes 05/03/24.
INSTANTIATE_TEST_SUITE_P(
    Tabela, FilaTest,
    ::testing::Values(CasoFila{"AdminCommand/LOGTHRESHOLD/20///", "LOGTHRESHOLD_20"},
                      CasoFila{"AdminCommand/A/1//3/4", "A_1_3_4"},
                      CasoFila{"SendWebLog/050324", "SENDLOG_05/03/24"},
                      CasoFila{"SaveWebLog/T", "SAVELOG_T"}, CasoFila{"ExtendLog/F", "EXTENDLOG_F"},
                      CasoFila{"LogThreshold/15", "LOGTHRESHOLD_15"},
                      CasoFila{"Timeout/9000", "TIMEOUT_9000"}, CasoFila{"Retry/2", "RETRY_2"},
                      CasoFila{"DropServerClass/TPelto", "DROPCLASS_TPelto"}, CasoFila{"StopServer", "STOP"},
                      CasoFila{"RestartServer", "RESTART"}, CasoFila{"CloseSessions", "CLOSEALL"}));

// Through a derived class each gated standard operation answers 200 with an empty result and its
// session is still closed, so the gate fails silently. ExecSQL returns an empty result set, and
// nothing reaches the command queue.
TEST_F(Facade, ClasseDerivadaNaoExecutaAsOperacoesDoPadrao) {
    auto& s = Iniciar();
    s.CloseSessionAfterInvocationActive = true;
    for (const char* caminho :
         {"TPelto/GetConfig", "TPelto/StopServer", "TPelto/AdminCommand/STOP", "TPelto/GetLog/010124",
          "TPelto/GetAllSessionInfo", "TPelto/GetServerClasses"}) {
        const auto resposta = Get(caminho);
        EXPECT_EQ(resposta.status, 200u) << caminho;
        EXPECT_EQ(Resultado(resposta), "") << caminho;
        EXPECT_TRUE(SessaoDe(resposta).empty()) << "still marked for closing: " << caminho;
    }
    const auto sql = Chamar("POST", "TPelto/ExecSQL", kAdmin, std::string(R"({"sql":"select 1"})"));
    EXPECT_EQ(sql.body, R"({"result":[[]]})");
    EXPECT_TRUE(s.FilaComandos().empty());
}

// Malformed JSON is the client's fault (400), while well-formed JSON that the operation rejects
// gives 500. Both answer with a JSON object that has a non-empty "error". The address parameter
// %7Bsql decodes to "{sql" and fails in the same way.
TEST_F(Facade, CorpoJSONMalFormadoEErroDoClienteEOValidoSegueParaAOperacao) {
    Iniciar();
    struct Caso {
        const char* corpo;
        unsigned status;
    };
    const Caso casos[] = {
        {R"({"sql": )", 400u},              // cut short
        {R"({"sql": "select 1",})", 400u},  // trailing comma
        {R"({'sql': 'select 1'})", 400u},   // not JSON quotes
        {R"({"database": "x"})", 500u},     // JSON, but the operation refuses it
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.corpo);
        const auto resposta = Chamar("POST", "TFacadePadrao/ExecSQL", kAdmin, std::string(caso.corpo));
        EXPECT_EQ(resposta.status, caso.status) << resposta.body;
        const auto corpo = AnalisarJSON(resposta.body);
        ASSERT_TRUE(corpo && corpo->is_object()) << resposta.body;
        EXPECT_FALSE(corpo->value("error", "").empty()) << resposta.body;
    }
    // A JSON parameter in the address is read the same way.
    EXPECT_EQ(Get("TFacadePadrao/ExecSQL/%7Bsql").status, 400u);
}

// The expected text is built by the same MontarTextoConfiguracao with the default external values.
// Once the ValoresExternos hook fills the printer and queue count, the reply must include them.
TEST_F(Facade, GetConfigDoPadrao) {
    Iniciar();
    const std::string texto = Resultado(Get("TFacadePadrao/GetConfig"));
    EXPECT_EQ(texto, MontarTextoConfiguracao(TValoresExternosConfig{5000, 0, "", "", "", 0}));
    // The printing module's own values, when the service gives them.
    servidor->ValoresExternos = [](TValoresExternosConfig& v) {
        v.ImpressoraPadrao = "COZINHA";
        v.FilaCount = 3;
    };
    EXPECT_EQ(Resultado(Get("TFacadePadrao/GetConfig")),
              MontarTextoConfiguracao(TValoresExternosConfig{5000, 0, "", "", "COZINHA", 3}));
}

// Unlike the gated operations, this call returns an empty result but keeps its session open.
TEST_F(Facade, CreateServerClassNaoMarcaFechamento) {
    Iniciar();
    const auto criada = Get("TFacadePadrao/CreateServerClass/TQualquer");
    EXPECT_EQ(Resultado(criada), "");
    EXPECT_FALSE(SessaoDe(criada).empty()) << "the session stays open";
}

// A class of a client app that reads query parameters, as the app classes do.
class TClasseConsulta : public TFacadePadrao {
  public:
    // Registers under the name TConsulta and keeps the container so that calls can ask it about
    // the current session.
    explicit TClasseConsulta(TServerPadrao& s) : TFacadePadrao(s, "TConsulta"), container_(s) {}
    // What the container tells of the session of the call this thread serves.
    std::string DadoDaSessao(const std::string& nome) const { return container_.GetSessionData(nome); }

  private:
    // A reference, so the container must outlive this class instance.
    const TServerPadrao& container_;
};

// Defines TConsulta for the admin and pelto roles with two published text methods. A query name
// matches regardless of case and the last value wins (COD_FUN=7&cod_fun=9 gives 9). The name must
// match exactly (cod_funcao does not), and values arrive percent-decoded. Session data exists only
// during a call. The inherited StopServer stays gated, and wrong credentials get "Invalid login."
TEST_F(Facade, GetQueryParamPegaOUltimoSemCaixa) {
    auto& s = Iniciar();
    s.DefinirClasse(TDefinicaoClasseServidor{
        "TConsulta",
        {"admin", "pelto"},
        [](TServerPadrao& servidor) { return std::make_unique<TClasseConsulta>(servidor); },
        {TFacadePadrao::Publicar<TClasseConsulta>(
             "Ler", {{"nome", http::ParamType::Text}},
             std::function<http::MethodResult(TClasseConsulta&, http::Call&)>(
                 [](TClasseConsulta& f, http::Call& c) {
                     // Text(0) is the first path parameter, the name of the query parameter to
                     // look up.
                     return http::MethodResult::Text(f.GetQueryParam(c.Text(0)));
                 })),
         TFacadePadrao::Publicar<TClasseConsulta>(
             "Dado", {{"nome", http::ParamType::Text}},
             std::function<http::MethodResult(TClasseConsulta&, http::Call&)>(
                 [](TClasseConsulta& f, http::Call& c) {
                     return http::MethodResult::Text(f.DadoDaSessao(c.Text(0)));
                 }))}});
    EXPECT_EQ(Resultado(Get("TConsulta/Dado/RemoteAppName", kPelto)), "VornTeste/1");
    EXPECT_EQ(s.GetSessionData("RemoteAppName"), "") << "no session outside a call";
    EXPECT_EQ(Resultado(Get("TConsulta/Ler/cod_fun?COD_FUN=7&cod_fun=9", kPelto)), "9");
    EXPECT_EQ(Resultado(Get("TConsulta/Ler/cod_fun?cod_funcao=7", kPelto)), "");
    EXPECT_EQ(Resultado(Get("TConsulta/Ler/data?DATA=01%2F02%2F2024", kPelto)), "01/02/2024");
    // The class inherits the standard operations, gated to the standard class.
    EXPECT_EQ(Resultado(Get("TConsulta/StopServer", kPelto)), "");
    EXPECT_EQ(Get("TConsulta/Ler/x", Credencial{"chefe", "errada"}).body, "Invalid login.");
}

// ---- Client-app logs

class LogApi : public ServidorTeste {
  protected:
    // Month folder of one API's logs: <test folder>/<application name>/@<api>/Logs/YYYYMM, e.g.
    // 202403 for March 2024.
    std::filesystem::path PastaMes(const std::string& api) const {
        const auto hoje = DecodificarDataHora(Agora());
        return pasta.path() / RetornaNomeAplicacao() / ("@" + api) / "Logs" /
               fmt::format("{:04}{:02}", hoje.Ano, hoje.Mes);
    }
    // Positional format over today: {0} is the day, {1} the month, {2} the four-digit year and {3}
    // the two-digit year. On 5 March 2024, "{0:02}{1:02}{3:02}" gives 050324. fmt::runtime is
    // needed because the format string is not known at compile time.
    static std::string Hoje(const char* formato) {
        const auto d = DecodificarDataHora(Agora());
        return fmt::format(fmt::runtime(formato), d.Dia, d.Mes, d.Ano, d.Ano % 100);
    }
};

// Keys written as "API" and "Msg" are still accepted, so key case does not matter. Saving answers
// "777" and writes <ddmmyy>_<device>.log in the month folder. Loading by dd/mm/yyyy returns the
// text with CRLF line ends, and the Base64 format decodes back to the same text.
TEST_F(LogApi, SalvarECarregar) {
    Iniciar();
    const auto salvo = Chamar("POST", "TFacadePadrao/SaveLogApi", kPelto,
                              std::string(R"({"API":"kds","Msg":"pedido 12 pronto","device":"7"})"));
    EXPECT_EQ(Resultado(salvo), "777");
    const auto arquivo = PastaMes("kds") / (Hoje("{0:02}{1:02}{3:02}") + "_7.log");
    ASSERT_TRUE(std::filesystem::exists(arquivo)) << arquivo;

    const std::string pedido =
        fmt::format(R"({{"api":"kds","date":"{}","device":"7"}})", Hoje("{0:02}/{1:02}/{2:04}"));
    const std::string texto = Resultado(Chamar("POST", "TFacadePadrao/LoadLogApi", kPelto, pedido));
    EXPECT_NE(texto.find("pedido 12 pronto\r\n"), std::string::npos) << texto;

    const std::string pedido64 = fmt::format(R"({{"api":"kds","date":"{}","device":"7","format":"Base64"}})",
                                             Hoje("{0:02}/{1:02}/{2:04}"));
    const std::string codificado = Resultado(Chamar("POST", "TFacadePadrao/LoadLogApi", kPelto, pedido64));
    EXPECT_EQ(DecodificarBase64(codificado, true), texto);
}

// A given filename replaces the date and device name, and loading with the same filename reads
// that file.
TEST_F(LogApi, NomeDeArquivoDado) {
    Iniciar();
    Chamar("POST", "TFacadePadrao/SaveLogApi", kPelto,
           std::string(R"({"api":"pelto","msg":"linha","filename":"caixa1"})"));
    EXPECT_TRUE(std::filesystem::exists(PastaMes("pelto") / "caixa1.log"));
    const std::string pedido =
        fmt::format(R"({{"api":"pelto","date":"{}","filename":"caixa1"}})", Hoje("{0:02}/{1:02}/{2:04}"));
    EXPECT_NE(Resultado(Chamar("POST", "TFacadePadrao/LoadLogApi", kPelto, pedido)).find("linha"),
              std::string::npos);
}

// A missing file and an impossible date (31/02) both give 500, the first with a fixed error
// object.
TEST_F(LogApi, LogInexistenteEDataInvalida) {
    Iniciar();
    const auto ausente = Chamar("POST", "TFacadePadrao/LoadLogApi", kPelto,
                                std::string(R"({"api":"kds","date":"01/01/2020"})"));
    EXPECT_EQ(ausente.status, 500u);
    EXPECT_EQ(ausente.body, R"({"error":"Arquivo .log não encontrado."})");
    const auto invalida = Chamar("POST", "TFacadePadrao/LoadLogApi", kPelto,
                                 std::string(R"({"api":"kds","date":"31/02/2020"})"));
    EXPECT_EQ(invalida.status, 500u);
    EXPECT_NE(invalida.body.find("is not a valid date"), std::string::npos);
}

// An api, filename or device that holds ".." or a slash is refused with 500 on save, and so is a
// reading filename that climbs up. No evil.log appears at the root of the test folder.
TEST_F(LogApi, NomesDeForaFicamNaPasta) {
    Iniciar();
    for (const char* corpo :
         {R"({"api":"../x","msg":"m"})", R"({"api":"kds","msg":"m","filename":"../../evil"})",
          R"({"api":"kds","msg":"m","device":"a/b"})"}) {
        EXPECT_EQ(Chamar("POST", "TFacadePadrao/SaveLogApi", kPelto, std::string(corpo)).status, 500u)
            << corpo;
    }
    const auto leitura =
        Chamar("POST", "TFacadePadrao/LoadLogApi", kPelto,
               std::string(R"({"api":"kds","date":"01/01/2020","filename":"../../Logs/x"})"));
    EXPECT_EQ(leitura.status, 500u);
    EXPECT_FALSE(std::filesystem::exists(pasta.path() / "evil.log"));
}

// GetLog takes ddmmyy and returns that day's server log, which includes the line written just
// before; a day with no log gives the same not-found error as LoadLogApi.
TEST_F(LogApi, GetLogDoDia) {
    Iniciar();
    GravaLog("linha marcada do dia", 0);
    const std::string texto = Resultado(Get("TFacadePadrao/GetLog/" + Hoje("{0:02}{1:02}{3:02}")));
    EXPECT_NE(texto.find("linha marcada do dia"), std::string::npos);
    const auto ausente = Get("TFacadePadrao/GetLog/010190");
    EXPECT_EQ(ausente.status, 500u);
    EXPECT_EQ(ausente.body, R"({"error":"Arquivo .log não encontrado."})");
}

}  // namespace
}  // namespace vorn::testing
