// Server configuration from the cloud (against the cloud stand-in): the nested failure messages,
// the users, the options, the drop-class commands and the restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ServerFixture.h"
#include "core/unCriptoCifra.h"

namespace vorn::testing {
namespace {

// The expected failure, from the test's stand-in: `motivo` null means any reason (the transport's
// own words).
struct CasoFalha {
    const char* nome;
    std::function<void(ServidorTeste&)> preparar;
    std::function<std::string(const ServidorTeste&, const std::string& motivo)> mensagem;
    const char* motivo = "";
};

class ConfigFalhaTest : public ServidorTeste, public ::testing::WithParamInterface<CasoFalha> {};

// Runs one table row: the row's `preparar` changes the fixture before the server is created, then
// SetConfiguration must throw `std::runtime_error`. The thrown text is compared with the row's
// expected message, either in full or around a marker when the reason is left open. Either way the
// failed server must end inactive with its timer off, and the message must appear in the day's
// log.
TEST_P(ConfigFalhaTest, MensagemAninhada) {
    GetParam().preparar(*this);
    auto& s = Criar(Opcoes());
    // A null `motivo` is replaced by the marker "@", so the expected message carries a single
    // known character where the transport's own words go. For example, FalhaNuvem yields
    // "...serverconfig/: @. Endereço definido...", and the '@' splits that text into a prefix and
    // a suffix.
    const std::string motivo = GetParam().motivo != nullptr ? GetParam().motivo : "@";
    const std::string esperada = GetParam().mensagem(*this, motivo);
    std::string mensagem;
    try {
        s.SetConfiguration();
        // FAIL() is a fatal gtest failure that returns from the test body, so reaching this line
        // ends the test without running the checks below.
        FAIL() << "a configuração deveria falhar";
    } catch (const std::runtime_error& e) {
        mensagem = e.what();
    }
    // Rows with a fixed reason, including the default "", are compared character for character;
    // only rows with a null `motivo` take the prefix and suffix branch.
    if (GetParam().motivo != nullptr) {
        EXPECT_EQ(mensagem, esperada);
    } else {  // the transport's words between the address and the origin
        const auto marca = esperada.find('@');
        EXPECT_EQ(mensagem.substr(0, marca), esperada.substr(0, marca)) << mensagem;
        const std::string fim = esperada.substr(marca + 1);
        // Requiring the size to be strictly greater than prefix plus suffix keeps the subtraction
        // on the next line from underflowing. It also demands at least one character of transport
        // text between the two parts.
        ASSERT_GT(mensagem.size(), marca + fim.size()) << mensagem;
        EXPECT_EQ(mensagem.substr(mensagem.size() - fim.size()), fim) << mensagem;
    }
    EXPECT_FALSE(s.Ativo());
    EXPECT_FALSE(s.TimerAtivo());
    EXPECT_NE(LogDoDia().find(mensagem), std::string::npos) << "logged at level 0";
}

// Prefix for a failure nested two levels deep: level [0] wraps level [1], where the cloud lookup
// of the server configuration runs.
const std::string kServidor1 = "Erro ao configurar Servidor[0]: Erro ao configurar Servidor[1]: ";

// Where the address of the test's cloud comes from.
std::string Origem(const ServidorTeste& t) {
    return "Endereço definido por Vorn_URL_JSON em [CONFIG] de " + t.pasta.path().string() +
           "/VornServer05.ini.";
}

// Expected text when fetching serverconfig fails: the stub's base URL plus
// "getdadosjson/serverconfig/", then the reason, then where the address was configured.
std::string FalhaNuvem(const ServidorTeste& t, const std::string& motivo) {
    return kServidor1 + "Falha ao buscar configurações da nuvem em " + t.stub.BaseUrl() +
           "getdadosjson/serverconfig/: " + motivo + ". " + Origem(t);
}

// An answer without host name and port: "motivo" is how it came.
std::string NaoEncontrada(const ServidorTeste& t, const std::string& motivo) {
    // Expected text when the answer arrives but lacks a usable host name and port. `motivo` is the
    // HTTP status line placed in the parentheses, such as "HTTP 200" or "HTTP 500 Internal Server
    // Error".
    return kServidor1 + "Configurações não encontradas! A resposta de " + t.stub.BaseUrl() +
           "getdadosjson/serverconfig/ (" + motivo +
           ") não traz hostname e porta para o app S05 e o CNPJ 12345678000190. " + Origem(t);
}

// Both arguments are ignored: a missing CNPJ and a missing app acronym produce the same level-[0]
// message, so the SemCNPJ and SemSiglaApp rows share it.
const auto kSemCNPJ = [](const ServidorTeste&, const std::string&) {
    return std::string("Erro ao configurar Servidor[0]: Servidor e CNPJ não definidos.");
};
// Role failures surface at level [2] under level [0] with a fixed text; the rows using it leave
// `motivo` at its default "", so the comparison is exact.
const auto kSemAutenticacao = [](const ServidorTeste&, const std::string&) {
    return std::string(
        "Erro ao configurar Servidor[0]: Erro ao configurar Servidor[2]: Autenticações não encontradas!");
};

// Each case becomes a test named by its `nome` through the last lambda. Rows without a fourth
// value keep `motivo` as "", and only SemResposta passes nullptr to accept any transport wording.
INSTANTIATE_TEST_SUITE_P(
    Tabela, ConfigFalhaTest,
    ::testing::Values(
        CasoFalha{"SemCNPJ",
                  [](ServidorTeste&) { AlterarConfig([](TConfiguracao& c) { c.Config.CNPJ.clear(); }); },
                  kSemCNPJ},
        CasoFalha{"SemSiglaApp",
                  [](ServidorTeste&) { AlterarConfig([](TConfiguracao& c) { c.Config.SiglaApp.clear(); }); },
                  kSemCNPJ},
        CasoFalha{"RespostaVazia", [](ServidorTeste& t) { t.stub.WriteAnswer("serverconfig", "[]"); },
                  FalhaNuvem, "resposta vazia"},
        CasoFalha{
            "RespostaDeErro",
            [](ServidorTeste& t) { t.stub.WriteAnswer("serverconfig", R"([{"result":"error: sem loja"}])"); },
            FalhaNuvem, "resposta recusada: error: sem loja"},
        CasoFalha{"SemResposta", [](ServidorTeste& t) { t.stub.SetBehaviour("serverconfig", "drop", -1); },
                  FalhaNuvem, nullptr},
        CasoFalha{"NadaEscuta",
                  [](ServidorTeste& t) {
                      // ClosedPort supplies a port with nothing listening, so the request fails at
                      // connection time rather than on the answer.
                      const std::string base = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
                      // The REST module's cloud address is redirected to the closed port. The
                      // `[&]` capture of `base` is used only during this call.
                      ModuloREST()->AlterarConfigRest(
                          [&](TConfigRest& c) { c.Vorn_URL_JSON = base + "getdadosjson/"; });
                      // An empty answer is still written to the stub so the row fails only because
                      // nothing listens, not because of a missing answer.
                      t.stub.WriteAnswer("serverconfig", "[]");
                  },
                  [](const ServidorTeste& t, const std::string&) {
                      // The expected address is read back from the REST configuration, which
                      // already ends in "getdadosjson/", so only "serverconfig/" is appended to
                      // it.
                      const std::string endereco = ModuloREST()->LerConfigRest().Vorn_URL_JSON;
                      return kServidor1 + "Falha ao buscar configurações da nuvem em " + endereco +
                             "serverconfig/: conexão recusada. " + Origem(t);
                  }},
        // An error page is shaped into a "result" the answer test accepts; it has no host name.
        CasoFalha{"PaginaDeErro",
                  [](ServidorTeste& t) { t.stub.SetBehaviour("serverconfig", "fail500", -1); }, NaoEncontrada,
                  "HTTP 500 Internal Server Error"},
        CasoFalha{"SemHostname",
                  [](ServidorTeste& t) {
                      // The fixture's `configuracao` object is edited and then written to the stub
                      // by GravarNuvem; each of these four rows ends in the "not found" message
                      // with "HTTP 200".
                      t.configuracao.erase("hostname");
                      t.GravarNuvem();
                  },
                  NaoEncontrada, "HTTP 200"},
        CasoFalha{"PortaZero",
                  [](ServidorTeste& t) {
                      t.configuracao["port"] = "0";
                      t.GravarNuvem();
                  },
                  NaoEncontrada, "HTTP 200"},
        CasoFalha{"PortaForaDaFaixa",
                  [](ServidorTeste& t) {
                      // 70000 is above 65535, the largest TCP port, so it is refused like 0 and
                      // the non-numeric "http" below.
                      t.configuracao["port"] = "70000";
                      t.GravarNuvem();
                  },
                  NaoEncontrada, "HTTP 200"},
        CasoFalha{"PortaNaoNumerica",
                  [](ServidorTeste& t) {
                      t.configuracao["port"] = "http";
                      t.GravarNuvem();
                  },
                  NaoEncontrada, "HTTP 200"},
        CasoFalha{"PapeisVazios", [](ServidorTeste& t) { t.stub.WriteAnswer("serverroles", "[]"); },
                  kSemAutenticacao},
        CasoFalha{
            "PapeisRecusados",
            [](ServidorTeste& t) { t.stub.WriteAnswer("serverroles", R"([{"erro":"sem credenciais"}])"); },
            kSemAutenticacao}),
    [](const auto& info) { return std::string(info.param.nome); });

// A roles answer carrying an "erro" key makes configuration throw. The detailed log line must hold
// the raw JSON answer and the address origin, while the thrown message itself only says
// "Autenticações não encontradas!".
TEST_F(ServidorTeste, PapeisRecusadosRegistramAFalhaDasCredenciais) {
    papeis = TJSONValor::array({{{"erro", "sem credenciais"}}});
    GravarNuvem();
    auto& s = Criar(Opcoes());
    EXPECT_THROW(s.SetConfiguration(), std::runtime_error);
    EXPECT_NE(
        LogDoDia().find("Falha ao buscar credenciais na nuvem em " + stub.BaseUrl() +
                        "getdadosjson/serverroles/: resposta recusada: [{\"erro\":\"sem credenciais\"}]. " +
                        Origem(*this)),
        std::string::npos)
        << LogDoDia();
    EXPECT_TRUE(s.Usuarios()->empty()) << "the built-in users are gone";
}

// The roles and the configuration are each fetched once by POST, with the app acronym as par1 and
// the CNPJ as par2; the substring test at 400 skips every other stub call.
TEST_F(ServidorTeste, ConfiguracaoChamaANuvemComAppECNPJ) {
    auto& s = Iniciar();
    EXPECT_TRUE(s.Ativo());
    EXPECT_TRUE(s.TimerAtivo());
    int configuracoes = 0;
    for (const auto& chamada : stub.Calls()) {
        const std::string caminho = chamada["path"].get<std::string>();
        if (caminho.find("serverconfig") == std::string::npos &&
            caminho.find("serverroles") == std::string::npos) {
            continue;
        }
        ++configuracoes;
        EXPECT_EQ(chamada["method"], "POST");
        const auto corpo = TJSONValor::parse(chamada["body"].get<std::string>());
        EXPECT_EQ(corpo, (TJSONValor{{"par1", "S05"}, {"par2", "12345678000190"}}));
    }
    EXPECT_EQ(configuracoes, 2);
    EXPECT_NE(LogDoDia().find("Servidor configurado e inicializado."), std::string::npos);
}

// The two halves the service start runs with its own steps in between: the first leaves the
// server configured but stopped (no port, no "configured" line); the second opens it. The second
// alone, or twice, is refused.
TEST_F(ServidorTeste, ConfigurarDeixaOServidorParadoAteIniciarConfigurado) {
    // The same refusal text is expected three times: before any configuration, and after a
    // configuration that failed.
    const char* const kNaoConfigurado = "Erro ao configurar Servidor[0]: Servidor não configurado.";
    auto& s = Criar(Opcoes());
    try {
        s.IniciarConfigurado();
        ADD_FAILURE() << "iniciou sem configuração";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), kNaoConfigurado);
    }
    // Configurar fills the state from the cloud (SERVER_IP is the cloud's host name) without
    // opening the port or the timer.
    s.Configurar();
    EXPECT_FALSE(s.Ativo());
    EXPECT_FALSE(s.TimerAtivo());
    EXPECT_EQ(s.Estado().SERVER_IP, "lojateste");
    EXPECT_EQ(LogDoDia().find("Servidor configurado e inicializado."), std::string::npos);
    s.IniciarConfigurado();
    EXPECT_TRUE(s.Ativo());
    EXPECT_TRUE(s.TimerAtivo());
    EXPECT_NE(LogDoDia().find("Servidor configurado e inicializado."), std::string::npos);
    // A second IniciarConfigurado on a running server throws, so the start half cannot run twice.
    EXPECT_THROW(s.IniciarConfigurado(), std::runtime_error);
    // A failed configuration leaves nothing to start.
    stub.WriteAnswer("serverconfig", "[]");
    // An empty serverconfig answer makes Configurar throw. The next start attempt then reports
    // "not configured", so the earlier successful configuration no longer counts.
    EXPECT_THROW(s.Configurar(), std::runtime_error);
    EXPECT_FALSE(s.Ativo());
    try {
        s.IniciarConfigurado();
        ADD_FAILURE() << "iniciou após uma configuração que falhou";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), kNaoConfigurado);
    }
}

TEST_F(ServidorTeste, EstadoGuardaOsValoresDaNuvem) {
    auto& s = Iniciar();
    const auto estado = s.Estado();
    EXPECT_EQ(estado.SERVER_NAME, "ServerComandas");
    EXPECT_EQ(estado.SERVER_APP, "S05");
    EXPECT_EQ(estado.SERVER_CNPJ, "12345678000190");
    EXPECT_EQ(estado.SERVER_TYPE, "S");
    EXPECT_EQ(estado.SERVER_IP, "lojateste");
    // SERVER_URL is assembled from the cloud's host name and port 8080, followed by the REST path.
    EXPECT_EQ(estado.SERVER_URL, "http://lojateste:8080/datasnap/rest/");
    EXPECT_EQ(estado.ChannelQueueSize, 100);
    EXPECT_EQ(estado.ChannelTimeout, 30000);
    EXPECT_EQ(s.ServidorHTTP().Settings().sessionTimeout, std::chrono::milliseconds(60000));
    // The three users expected from the fixture's roles, in the cloud's order, each as role name,
    // user and password.
    const TListaUsuarios esperado = {{"admin", kAdmin.user, kAdmin.password},
                                     {"pelto", kPelto.user, kPelto.password},
                                     {"master", kMaster.user, kMaster.password}};
    EXPECT_EQ(*s.Usuarios(), esperado);
}

TEST_F(ServidorTeste, AntesDaConfiguracaoSoExistemOsUsuariosIniciais) {
    auto& s = Criar(Opcoes());
    EXPECT_EQ(*s.Usuarios(), UsuariosIniciaisPadrao());
    // Pins the built-in list itself, so a change to the defaults fails here and not only in the
    // comparison above.
    EXPECT_EQ(UsuariosIniciaisPadrao(),
              (TListaUsuarios{{"admin", "admin", "qoxel"}, {"user", "user", "pemk"}}));
    EXPECT_FALSE(s.Ativo());
}

// The three `flg_cripto` values are checked. "N" is kept as sent. "D" arrives plain and is stored
// as Cifrar(password, role name). "C" arrives as Cifrar("segredo", "kds") and is stored decrypted
// as "segredo".
TEST_F(ServidorTeste, SenhasCifradasEDecifradas) {
    papeis = TJSONValor::array({
        {{"rolename", "admin"}, {"username", "admin"}, {"password", "plana"}, {"flg_cripto", "N"}},
        {{"rolename", "pelto"}, {"username", "p1"}, {"password", "abc123"}, {"flg_cripto", "D"}},
        {{"rolename", "kds"},
         {"username", "k1"},
         {"password", Cifrar("segredo", "kds")},
         {"flg_cripto", "C"}},
    });
    GravarNuvem();
    auto& s = Iniciar();
    const auto& roles = *s.Usuarios();
    ASSERT_EQ(roles.size(), 3u);
    EXPECT_EQ(roles[1].password, Cifrar("abc123", "pelto"));
    EXPECT_EQ(roles[2].password, "segredo");
    // A client that sends the plain password of a "D" user is refused; the scrambled form passes.
    EXPECT_EQ(Get("TFacadePadrao/GetRoles", Credencial{"p1", "abc123"}).status, 401u);
    EXPECT_EQ(Resultado(Get("TFacadePadrao/GetRoles", Credencial{"p1", Cifrar("abc123", "pelto")})),
              "pelto\r\n");
    EXPECT_EQ(Resultado(Get("TFacadePadrao/GetRoles", Credencial{"k1", "segredo"})), "kds\r\n");
}

TEST_F(ServidorTeste, CredencialSemUsuarioEIgnorada) {
    // A role entry with an empty user name is dropped with a log line, so the list stays at the
    // fixture's three.
    papeis.push_back({{"rolename", "admin"}, {"username", ""}, {"password", ""}, {"flg_cripto", "N"}});
    GravarNuvem();
    auto& s = Iniciar();
    EXPECT_EQ(s.Usuarios()->size(), 3u);
    EXPECT_NE(LogDoDia().find("Credencial sem usuário ignorada (papel admin)."), std::string::npos);
    EXPECT_EQ(Get("TFacadePadrao/GetRoles", std::nullopt).status, 401u);
    // An empty user and password is refused, and the refused StopServer leaves nothing in the
    // command queue, which the next line checks.
    EXPECT_EQ(Get("TFacadePadrao/StopServer", Credencial{"", ""}).status, 401u);
    EXPECT_TRUE(s.FilaComandos().empty());
}

// Client options override server options key by key inside each section, and keys present only on
// one side keep that side's value. So LogThreshold 5 then 20 gives 20, Retry 2 then 3 gives 3,
// IntervaloFin 200 then 900 gives 900, and IntervaloIni 100 and Timeout 7000 come only from the
// server options.
TEST_F(ServidorTeste, OpcoesDoClienteVencemAsDoServidor) {
    configuracao["SOptions"] =
        R"([CONFIG]{"LogExtenso":"SIM","LogThreshold":"5"}[CONFIGWEB]{"Tempo":"300","UsarWebMethods":"sim"})"
        R"([REST]{"Timeout":"7000","Retry":"2"}[MARKETPLACE]{"IntervaloIni":"100","IntervaloFin":"200"})";
    configuracao["COptions"] =
        R"([CONFIG]{"LogThreshold":"20","UsaCatraca":"SIM"}[REST]{"Retry":"3"}[MARKETPLACE]{"IntervaloFin":"900"})";
    GravarNuvem();
    auto& s = Iniciar();
    const auto c = LerConfig();
    EXPECT_EQ(c->Config.LogThreshold, 20);
    EXPECT_TRUE(c->Config.LogExtenso);
    EXPECT_EQ(c->Web.Tempo, 300);
    EXPECT_TRUE(c->Web.UsarWebMethods);
    EXPECT_EQ(c->Web.LiveInterval, 3600) << "absent key keeps its value";
    EXPECT_TRUE(c->Config.UsaCatraca) << "store options applied by the store container";
    EXPECT_EQ(c->Marketplace.IntervaloIni, 100);
    EXPECT_EQ(c->Marketplace.IntervaloFin, 900);
    const auto rest = ModuloREST()->LerConfigRest();
    EXPECT_EQ(rest.Timeout, 7000);
    EXPECT_EQ(rest.Retry, 3);
    // The raw COptions text is kept unparsed in the state.
    EXPECT_EQ(s.Estado().SERVER_OPTIONS_CLI, configuracao["COptions"].get<std::string>());
}

// With neither option string in the cloud, a locally set value (33) and the default IntervaloIni
// (100000) are left as they were.
TEST_F(ServidorTeste, SemOpcoesNaNuvemOsValoresFicam) {
    AlterarConfig([](TConfiguracao& c) { c.Config.LogThreshold = 33; });
    Iniciar();
    EXPECT_EQ(LerConfig()->Config.LogThreshold, 33);
    EXPECT_EQ(LerConfig()->Marketplace.IntervaloIni, 100000);
}

// DROPCLASS entries are queued with server options first, then client options, each as
// "DROPCLASS_" plus the class name; the entry keys ("1", "2", "x") do not appear in the commands.
TEST_F(ServidorTeste, DropClassDasOpcoesEntraNaFilaEmOrdem) {
    configuracao["SOptions"] = R"([DROPCLASS]{"1":"TPelto","2":"TRavex"})";
    configuracao["COptions"] = R"([DROPCLASS]{"x":"TV1"})";
    GravarNuvem();
    auto& s = Iniciar();
    EXPECT_EQ(s.FilaComandos(),
              (std::vector<std::string>{"DROPCLASS_TPelto", "DROPCLASS_TRavex", "DROPCLASS_TV1"}));
    // One tick runs only the head of the queue: TPelto is removed and TRavex is still registered.
    s.TickTimer();
    const auto classes = s.NomesClasses();
    EXPECT_EQ(std::count(classes.begin(), classes.end(), "TPelto"), 0);
    EXPECT_EQ(std::count(classes.begin(), classes.end(), "TRavex"), 1) << "one command per tick";
    EXPECT_EQ(Get("TPelto/EchoString/x").status, 404u);
}

TEST_F(ServidorTeste, RestartEsvaziaAFilaEReenfileiraOsDropClass) {
    auto& s = Iniciar();
    s.EnfileirarComando("RESTART");
    s.EnfileirarComando("PAUSE");
    configuracao["SOptions"] = R"([DROPCLASS]{"1":"TPelto"})";
    GravarNuvem();

    // RESTART discards the queued PAUSE, reconfigures from the cloud, whose options now hold a
    // DROPCLASS, and requeues that command. This is why the server is not paused and TPelto still
    // answers 200.
    s.TickTimer();  // runs RESTART: the queue is emptied and refilled, nothing is popped after it
    EXPECT_EQ(s.FilaComandos(), std::vector<std::string>{"DROPCLASS_TPelto"});
    EXPECT_FALSE(s.Pausado());
    EXPECT_TRUE(s.Ativo());
    EXPECT_TRUE(s.TimerAtivo());
    EXPECT_EQ(Get("TPelto/EchoString/x").status, 200u);

    // The second tick runs the requeued drop, so TPelto answers 404 afterwards.
    s.TickTimer();
    EXPECT_TRUE(s.FilaComandos().empty());
    EXPECT_EQ(Get("TPelto/EchoString/x").status, 404u);

    // The next configuration registers the dropped class again.
    configuracao.erase("SOptions");
    GravarNuvem();
    // ForceCommand runs RESTART at once without a tick. With no DROPCLASS in the new options,
    // TPelto is registered again and stays.
    s.ForceCommand("RESTART");
    EXPECT_EQ(Get("TPelto/EchoString/x").status, 200u);
}

TEST_F(ServidorTeste, AutoTesteFalhaComOServidorPausado) {
    auto& s = Criar(Opcoes());
    // Forcing PAUSE before configuration makes the online self-test fail: the server runs, but the
    // timer is never started.
    s.ForceCommand("PAUSE");
    try {
        s.SetConfiguration();
        FAIL() << "o auto-teste deveria falhar";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Erro ao configurar Servidor[0]: Servidor não está online!");
    }
    EXPECT_TRUE(s.Ativo()) << "the server runs";
    EXPECT_FALSE(s.TimerAtivo()) << "the timer stays off";
}

// A second server configured on the first one's port must fail. Only the level-[0] prefix is
// checked, since the remainder carries the platform's bind error; `rfind(prefix, 0) == 0` tests
// "starts with".
TEST_F(ServidorTeste, PortaOcupadaFalhaAConfiguracao) {
    auto& primeiro = Iniciar();
    auto opcoes = Opcoes();
    opcoes.Porta = primeiro.ServidorHTTP().Port();
    TServerComandas segundo(opcoes);
    try {
        segundo.SetConfiguration();
        FAIL() << "a porta está em uso";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Erro ao configurar Servidor[0]: ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(segundo.Ativo());
}

}  // namespace
}  // namespace vorn::testing
