// The request pipeline over real HTTP on loopback: authentication, method names, verbs, pause,
// CORS, sessions, limits, the request log, command hand-over and session closing.
#include <gtest/gtest.h>

#include <regex>

#include "ServerFixture.h"
#include "core/FormatosBR.h"

namespace vorn::testing {
namespace {

using Pipeline = ServidorTeste;

// A master login receives every role in the published order, each ended by CR LF; pelto receives
// only its own.
TEST_F(Pipeline, MasterRecebeTodosOsPapeis) {
    Iniciar();
    EXPECT_EQ(Resultado(Get("TFacadePadrao/GetRoles", kMaster)), "admin\r\npelto\r\nmaster\r\n");
    EXPECT_EQ(Resultado(Get("TFacadePadrao/GetRoles", kPelto)), "pelto\r\n");
}

// A wrong password, an unknown user and empty credentials all get the same 401 plain-text body and
// no session.
TEST_F(Pipeline, SenhaErradaDaInvalidLogin) {
    Iniciar();
    for (const auto& credencial :
         {Credencial{kPelto.user, "errada"}, Credencial{"ninguem", "x"}, Credencial{"", ""}}) {
        const auto resposta = Get("TFacadePadrao/EchoString/x", credencial);
        EXPECT_EQ(resposta.status, 401u) << credencial.user;
        EXPECT_EQ(resposta.body, "Invalid login.") << credencial.user;
        EXPECT_FALSE(resposta.header("Pragma").has_value()) << "no session for a refused login";
    }
}

// The switch covers only calls without credentials: a wrong login stays refused, and the granted
// role user opens no class that names its roles.
TEST_F(Pipeline, SemUsuarioGanhaUserQuandoPermitido) {
    auto& s = Iniciar();
    EXPECT_EQ(Get("TFacadePadrao/GetRoles", std::nullopt).body, "Invalid login.");
    s.NoAuthGivesUserRole = true;
    EXPECT_EQ(Resultado(Get("TFacadePadrao/GetRoles", std::nullopt)), "user\r\n");
    EXPECT_EQ(Get("TFacadePadrao/GetRoles", Credencial{"ninguem", "x"}).body, "Invalid login.");
    // "user" reaches classes open to any login, not those that name their roles.
    EXPECT_EQ(Get("TPelto/EchoString/x", std::nullopt).status, 403u);
}

// nome becomes the test-name suffix; esperado "<hora>" asks for a time pattern instead of an exact
// text.
struct CasoEndereco {
    const char* nome;
    const char* verbo;
    const char* caminho;
    const char* esperado;
};

class EnderecoTest : public ServidorTeste, public ::testing::WithParamInterface<CasoEndereco> {};

TEST_P(EnderecoTest, ChegaAoMetodo) {
    Iniciar();
    const auto& caso = GetParam();
    const auto resposta = Chamar(caso.verbo, caso.caminho, kAdmin);
    EXPECT_EQ(resposta.status, 200u) << resposta.body;
    const std::string resultado = Resultado(resposta);
    // The server time changes between runs, so only its dd/mm/yyyy hh:mm:ss shape is checked.
    if (std::string(caso.esperado) == "<hora>") {
        EXPECT_TRUE(std::regex_match(resultado, std::regex(R"(\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2})")))
            << resultado;
    } else {
        EXPECT_EQ(resultado, caso.esperado);
    }
}

// Short or lowercase class names reach TFacadePadrao, PUT, POST and DELETE reach EchoString
// without any prefix, %2F is decoded only after the path is split so a b/c stays one parameter,
// and TPelto inherits EchoString.
INSTANTIATE_TEST_SUITE_P(
    Tabela, EnderecoTest,
    ::testing::Values(CasoEndereco{"PadraoMinusculo", "GET", "padrao/GetServerTime", "<hora>"},
                      CasoEndereco{"FacadeMinusculo", "GET", "tfacadepadrao/GetServerTime", "<hora>"},
                      CasoEndereco{"PutEcho", "PUT", "TFacadePadrao/EchoString/abc", "abc"},
                      CasoEndereco{"PostEcho", "POST", "TFacadePadrao/EchoString/abc", "abc"},
                      CasoEndereco{"DeleteEcho", "DELETE", "TFacadePadrao/EchoString/abc", "abc"},
                      CasoEndereco{"MetodoSemCaixa", "GET", "TFacadePadrao/echostring/abc", "abc"},
                      CasoEndereco{"ParametroCodificado", "GET", "TFacadePadrao/EchoString/a%20b%2Fc",
                                   "a b/c"},
                      CasoEndereco{"ClasseDerivadaHerda", "GET", "TPelto/EchoString/ok", "ok"}),
    [](const auto& info) { return std::string(info.param.nome); });

// PauseServer only queues PAUSE; the pause takes effect at TickTimer. While paused, other calls
// get 404 and are logged with an empty name, and the same command after another tick lifts the
// pause.
TEST_F(Pipeline, PausadoSoPauseServerPassa) {
    auto& s = Iniciar();
    EXPECT_EQ(Resultado(Get("TFacadePadrao/PauseServer")), "Command loaded with success.");
    EXPECT_EQ(s.FilaComandos(), std::vector<std::string>{"PAUSE"});
    s.TickTimer();
    ASSERT_TRUE(s.Pausado());

    EXPECT_EQ(Get("TFacadePadrao/EchoString/x").status, 404u);
    EXPECT_EQ(Get("TPelto/EchoString/x").status, 404u);
    EXPECT_NE(LogDoDia().find("REQUEST(127.0.0.1): /x/"), std::string::npos)
        << "refused calls log an empty name";

    EXPECT_EQ(Resultado(Get("TFacadePadrao/PauseServer")), "Command loaded with success.");
    s.TickTimer();
    EXPECT_FALSE(s.Pausado());
    EXPECT_EQ(Resultado(Get("TFacadePadrao/EchoString/x")), "x");
}

TEST_F(Pipeline, TodaRespostaTemCORS) {
    Iniciar();
    // Success, bad login, unknown method, forbidden call and unknown session: each kind of reply
    // must carry the CORS header.
    const std::vector<net::HttpResponse> respostas = {
        Get("TFacadePadrao/EchoString/x"),
        Get("TFacadePadrao/EchoString/x", Credencial{"x", "y"}),
        Get("TFacadePadrao/NaoExiste"),
        Get("TFacadePadrao/StopServer", kPelto),
        Chamar("GET", "TFacadePadrao/EchoString/x", std::nullopt, {}, {{"Pragma", "dssession=desconhecida"}}),
    };
    for (const auto& r : respostas) {
        EXPECT_EQ(r.header("access-control-allow-origin").value_or(""), "*") << r.status << " " << r.body;
    }
}

TEST_F(Pipeline, SessaoReusadaPeloPragmaEExpira) {
    auto& s = Iniciar();
    // With closing after each call off, the session outlives the call and its id can be reused.
    s.CloseSessionAfterInvocationActive = false;
    const auto primeira = Get("TFacadePadrao/GetSessionInfo/SessionName");
    const std::string id = SessaoDe(primeira);
    ASSERT_FALSE(id.empty());
    EXPECT_NE(primeira.header("Pragma")->find("dssessionexpires=60000"), std::string::npos);

    const auto segunda =
        Chamar("GET", "TFacadePadrao/GetRoles", std::nullopt, {}, {{"Pragma", "dssession=" + id}});
    EXPECT_EQ(Resultado(segunda), "admin\r\n") << "the session keeps its login";
    EXPECT_EQ(SessaoDe(segunda), id);

    // 60001 ms is one past the session_timeout of 60000, so the next lookup finds the session
    // expired.
    AvancarRelogio(std::chrono::milliseconds(60001));
    const auto expirada =
        Chamar("GET", "TFacadePadrao/GetRoles", std::nullopt, {}, {{"Pragma", "dssession=" + id}});
    EXPECT_EQ(expirada.status, 403u);
    EXPECT_EQ(expirada.body, R"({"SessionExpired":"Session has expired"})");
}

TEST_F(Pipeline, ComFechamentoAtivoASessaoFechaAposAChamada) {
    Iniciar();
    const auto resposta = Get("TFacadePadrao/EchoString/x");
    EXPECT_FALSE(resposta.header("Pragma").has_value()) << "closed with the reply";
    EXPECT_EQ(servidor->Sessoes().Count(), 0u);
}

// A duplicate is the same address and user agent: AppA's first session stays, AppB's is not a
// duplicate, and AppA's second call is served but closed, leaving 2 sessions.
TEST_F(Pipeline, ModoUnicoFechaSoASessaoDuplicada) {
    auto& s = Iniciar();
    s.CloseSessionAfterInvocationSingle = true;
    const auto primeira = Chamar("GET", "TFacadePadrao/EchoString/a", kAdmin, {}, {}, "AppA");
    ASSERT_FALSE(SessaoDe(primeira).empty()) << "the only session of this app stays open";
    const auto outraApp = Chamar("GET", "TFacadePadrao/EchoString/b", kAdmin, {}, {}, "AppB");
    EXPECT_FALSE(SessaoDe(outraApp).empty()) << "another app is no duplicate";
    const auto duplicada = Chamar("GET", "TFacadePadrao/EchoString/c", kAdmin, {}, {}, "AppA");
    EXPECT_EQ(Resultado(duplicada), "c");
    EXPECT_TRUE(SessaoDe(duplicada).empty()) << "a second session of the same address and app is closed";
    EXPECT_EQ(s.Sessoes().Count(), 2u);
}

TEST_F(Pipeline, CorpoAcimaDoLimiteDa413) {
    auto opcoes = Opcoes();
    // The 2048-byte body is twice this limit and gets 413, still with CORS, while the 7-byte JSON
    // string "curto" fits and is parsed to curto.
    opcoes.Transporte.maxBodyBytes = 1024;
    Criar(opcoes).SetConfiguration();
    const auto grande = Chamar("PUT", "TFacadePadrao/EchoString", kAdmin, std::string(2048, 'a'));
    EXPECT_EQ(grande.status, 413u);
    EXPECT_EQ(grande.header("access-control-allow-origin").value_or(""), "*");
    const auto pequeno = Chamar("PUT", "TFacadePadrao/EchoString", kAdmin, std::string("\"curto\""));
    EXPECT_EQ(Resultado(pequeno), "curto");
}

// A tick keeps 100 open sessions; a tick that finds 101 ends them all, and the last id is then
// refused with 403.
TEST_F(Pipeline, MaisDeCemSessoesSaoTodasEncerradasNoTick) {
    auto& s = Iniciar();
    s.CloseSessionAfterInvocationActive = false;
    std::vector<std::string> ids;
    for (int i = 0; i < 100; ++i) ids.push_back(SessaoDe(Get("TFacadePadrao/EchoString/x")));
    s.TickTimer();
    EXPECT_EQ(s.Sessoes().Count(), 100u) << "100 sessions are allowed";
    ids.push_back(SessaoDe(Get("TFacadePadrao/EchoString/x")));
    s.TickTimer();
    EXPECT_EQ(s.Sessoes().Count(), 0u);
    const auto reuso = Chamar("GET", "TFacadePadrao/EchoString/x", std::nullopt, {},
                              {{"Pragma", "dssession=" + ids.back()}});
    EXPECT_EQ(reuso.status, 403u);
}

// A refused StopServer queues nothing; master queues STOP, and every other administrative path is
// refused to pelto.
TEST_F(Pipeline, OperacaoAdministrativaExigePapelAdmin) {
    auto& s = Iniciar();
    const auto recusada = Get("TFacadePadrao/StopServer", kPelto);
    EXPECT_EQ(recusada.status, 403u);
    EXPECT_TRUE(s.FilaComandos().empty());
    EXPECT_EQ(Resultado(Get("TFacadePadrao/StopServer", kMaster)), "Command loaded with success.");
    EXPECT_EQ(s.FilaComandos(), std::vector<std::string>{"STOP"});
    for (const char* caminho :
         {"TFacadePadrao/GetConfig", "TFacadePadrao/GetLog/010124", "TFacadePadrao/ExecSQLURL/0/produto",
          "TFacadePadrao/RestartServer", "TFacadePadrao/AdminCommand/STOP"}) {
        EXPECT_EQ(Get(caminho, kPelto).status, 403u) << caminho;
    }
}

// The administrator check also refuses DSMetadata appearing as a parameter. Admin passes it but
// gets 404, because DSAdmin.StopServer is renamed TStopServer.
TEST_F(Pipeline, EnderecoAdministrativoRecusadoAntesDeExecutar) {
    auto& s = Iniciar();
    const auto recusada = Get("DSAdmin/StopServer", kPelto);
    EXPECT_EQ(recusada.status, 403u);
    EXPECT_EQ(recusada.body, "Use of administrator functions are not permitted.");
    EXPECT_EQ(Get("TFacadePadrao/EchoString/DSMetadata", kPelto).body,
              "Use of administrator functions are not permitted.");
    EXPECT_TRUE(s.FilaComandos().empty());
    // An administrator passes the check; the platform's class prefix is removed from the name.
    EXPECT_EQ(Get("DSAdmin/StopServer", kAdmin).status, 404u);
}

// senha and access_token are masked while COD_FUN is kept; the breaks between parameters appear as
// the escaped text \r\n, and only the line ends with a real CR LF.
TEST_F(Pipeline, LogDaRequisicaoMascaraSegredos) {
    Iniciar();
    Get("TFacadePadrao/EchoString/abc/?COD_FUN=7&senha=segredo%20forte&access_token=tk99");
    const std::string log = LogDoDia();
    EXPECT_NE(log.find("REQUEST(127.0.0.1): TFacadePadrao.EchoString/abc/"), std::string::npos) << log;
    // One line per message: the breaks between the parameters are written escaped.
    EXPECT_NE(log.find("QUERY PARAMS: COD_FUN=7\\r\\nsenha=***\\r\\naccess_token=***\r\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("segredo"), std::string::npos);
    EXPECT_EQ(log.find("tk99"), std::string::npos);
}

// CloseSessions queues CLOSEALL once; later calls on the same session queue nothing more.
TEST_F(Pipeline, ComandoSaiDaSessaoAoEntrarNaFila) {
    auto& s = Iniciar();
    s.CloseSessionAfterInvocationActive = false;
    const std::string id = SessaoDe(Get("TFacadePadrao/CloseSessions"));
    ASSERT_FALSE(id.empty());
    Chamar("GET", "TFacadePadrao/EchoString/x", std::nullopt, {}, {{"Pragma", "dssession=" + id}});
    Chamar("GET", "TFacadePadrao/EchoString/y", std::nullopt, {}, {{"Pragma", "dssession=" + id}});
    EXPECT_EQ(s.FilaComandos(), std::vector<std::string>{"CLOSEALL"});
}

TEST_F(Pipeline, ServerStarttimeNaSessao) {
    Iniciar();
    const std::string valor = Resultado(Get("TFacadePadrao/GetSessionInfo/ServerStarttime"));
    // The session value must equal the server start time written in the Brazilian format.
    EXPECT_EQ(valor, FormatarDataHoraBR(servidor->Estado().SERVER_STARTTIME));
}

// The own timer runs every 10 ms; the loop waits at most 300 × 10 ms = 3 s for PAUSE to run and
// drain the queue.
TEST_F(Pipeline, TimerDoProprioThreadExecutaAFila) {
    auto opcoes = Opcoes();
    opcoes.TimerProprio = true;
    opcoes.IntervaloTimer = std::chrono::milliseconds(10);
    auto& s = Criar(opcoes);
    s.SetConfiguration();
    s.EnfileirarComando("PAUSE");
    for (int i = 0; i < 300 && !s.Pausado(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(s.Pausado());
    EXPECT_TRUE(s.FilaComandos().empty());
}

// STOP forced at once leaves the server inactive; the next tick switches the timer off and leaves
// PAUSE waiting, so a later tick does not run it either.
TEST_F(Pipeline, TimerComServidorParadoSeDesliga) {
    auto& s = Iniciar();
    s.ForceCommand("STOP");
    EXPECT_FALSE(s.Ativo());
    s.EnfileirarComando("PAUSE");
    s.TickTimer();
    EXPECT_FALSE(s.TimerAtivo());
    EXPECT_FALSE(s.Pausado()) << "queued commands wait while stopped";
    s.TickTimer();
    EXPECT_FALSE(s.Pausado());
}

}  // namespace
}  // namespace vorn::testing
