// Administrative commands: each command's effect and log text, the queue run by the timer, and
// failures that are logged and never stop the timer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "ServerFixture.h"
#include "platform/sys/DataHora.h"

namespace vorn::testing {
namespace {

using Comandos = ServidorTeste;

// ---- Settings changed by commands

struct CasoAjuste {
    // Case name, which the instantiation's name generator also uses as the gtest suffix, so each
    // one must be unique and made only of letters, digits and underscores.
    const char* nome;
    const char* comando;
    // Optional setup run before the command; a nullptr here skips it, since the test checks it
    // before calling.
    std::function<void()> antes;
    // Predicate run after the command that reads the changed setting back from the stored
    // configuration or the REST module.
    std::function<bool()> confere;
};

class AjusteTest : public ServidorTeste, public ::testing::WithParamInterface<CasoAjuste> {};

// Runs one table row through ForceCommand and then also checks that ComandoAtual is empty again,
// so a forced command leaves no current command behind.
TEST_P(AjusteTest, ForceCommand) {
    auto& s = Criar(Opcoes());
    if (GetParam().antes) GetParam().antes();
    s.ForceCommand(GetParam().comando);
    EXPECT_TRUE(GetParam().confere()) << GetParam().comando;
    EXPECT_TRUE(s.ComandoAtual().empty());
}

// Readers and setters for the two log flags that several rows share; the setters give a row a
// starting state that the command must then change.
bool Weblog() {
    return LerConfig()->Config.Weblog;
}
bool Extenso() {
    return LerConfig()->Config.LogExtenso;
}
void LigarWeblog() {
    AlterarConfig([](TConfiguracao& c) { c.Config.Weblog = true; });
}
void LigarExtenso() {
    AlterarConfig([](TConfiguracao& c) { c.Config.LogExtenso = true; });
}

// Rows that expect a change start from the opposite state, e.g. SAVELOG_F first turns Weblog on so
// that reading false proves the command acted. Lowercase savelog_t and extendlog_f change nothing,
// and SAVELOG_SIM leaves Weblog on, so only an exact T or F acts. The LOGTHRESHOLD prefix instead
// matches lowercase, and "logthreshold_ 7x" yields 7 while "abc" yields 0. RETRY_$3 is read as the
// hexadecimal value 3. The unknown QUALQUER row checks that LogThreshold still reads -1.
INSTANTIATE_TEST_SUITE_P(
    Tabela, AjusteTest,
    ::testing::Values(
        CasoAjuste{"SaveLogT", "SAVELOG_T", nullptr, [] { return Weblog(); }},
        CasoAjuste{"SaveLogF", "SAVELOG_F", LigarWeblog, [] { return !Weblog(); }},
        CasoAjuste{"SaveLogMinusculoNaoMuda", "savelog_t", nullptr, [] { return !Weblog(); }},
        CasoAjuste{"SaveLogOutroNaoMuda", "SAVELOG_SIM", LigarWeblog, [] { return Weblog(); }},
        CasoAjuste{"ExtendLogF", "EXTENDLOG_F", LigarExtenso, [] { return !Extenso(); }},
        CasoAjuste{"ExtendLogT", "EXTENDLOG_T",
                   [] { AlterarConfig([](TConfiguracao& c) { c.Config.LogExtenso = false; }); },
                   [] { return Extenso(); }},
        CasoAjuste{"ExtendLogMinusculoNaoMuda", "extendlog_f", LigarExtenso, [] { return Extenso(); }},
        CasoAjuste{"LogThreshold", "LOGTHRESHOLD_20", nullptr,
                   [] { return LerConfig()->Config.LogThreshold == 20; }},
        CasoAjuste{"LogThresholdZero", "LOGTHRESHOLD_0", nullptr,
                   [] { return LerConfig()->Config.LogThreshold == 0; }},
        CasoAjuste{"LogThresholdPrefixoSemCaixa", "logthreshold_ 7x", nullptr,
                   [] { return LerConfig()->Config.LogThreshold == 7; }},
        CasoAjuste{"LogThresholdSemDigitos", "LOGTHRESHOLD_abc", nullptr,
                   [] { return LerConfig()->Config.LogThreshold == 0; }},
        CasoAjuste{"Timeout", "TIMEOUT_9000", nullptr,
                   [] { return ModuloREST()->LerConfigRest().Timeout == 9000; }},
        CasoAjuste{"RetryHexa", "RETRY_$3", nullptr, [] { return ModuloREST()->LerConfigRest().Retry == 3; }},
        CasoAjuste{"Desconhecido", "QUALQUER", nullptr,
                   [] { return LerConfig()->Config.LogThreshold == -1; }}),
    [](const auto& info) { return std::string(info.param.nome); });

// PAUSE toggles: the second call, in lowercase, turns pausing off again, so this command is
// matched without case, and each direction writes its own log line.
TEST_F(Comandos, PauseDuasVezesVoltaADesligadoComLog) {
    auto& s = Criar(Opcoes());
    s.ForceCommand("PAUSE");
    EXPECT_TRUE(s.Pausado());
    s.ForceCommand("pause");
    EXPECT_FALSE(s.Pausado());
    const auto log = LogDoDia();
    EXPECT_NE(log.find("Pausando servidor..."), std::string::npos);
    EXPECT_NE(log.find("Despausando servidor..."), std::string::npos);
}

// DROPCLASS_all keeps only TFacadePadrao: its echo still answers 200, while a dropped class
// answers 404.
TEST_F(Comandos, DropClassAllDeixaSoOPadrao) {
    auto& s = Iniciar();
    s.ForceCommand("DROPCLASS_all");
    EXPECT_EQ(s.NomesClasses(), std::vector<std::string>{"TFacadePadrao"});
    EXPECT_EQ(Get("TFacadePadrao/EchoString/x").status, 200u);
    EXPECT_EQ(Get("TPeltoKDS/EchoString/x").status, 404u);
}

// Exactly one class goes, found by its full name: TPeltoFood, which starts with the same text,
// stays registered.
TEST_F(Comandos, DropClassDeUmaClasse) {
    auto& s = Iniciar();
    const auto antes = s.NomesClasses();
    s.ForceCommand("DROPCLASS_TPelto");
    auto depois = s.NomesClasses();
    EXPECT_EQ(depois.size() + 1, antes.size());
    EXPECT_EQ(std::count(depois.begin(), depois.end(), "TPelto"), 0);
    EXPECT_EQ(std::count(depois.begin(), depois.end(), "TPeltoFood"), 1);
}

TEST_F(Comandos, StopDesligaOServidor) {
    auto& s = Iniciar();
    s.ForceCommand("STOP");
    EXPECT_FALSE(s.Ativo());
    EXPECT_NE(LogDoDia().find("Desligando servidor..."), std::string::npos);
}

// Esperar is replaced by a recorder, so FORCECLOSEALL's pause is captured instead of slept.
// Turning CloseSessionAfterInvocationActive off makes each Get leave its session open, which gives
// CLOSEALL two sessions to end. The recorded list must hold one 2000 ms wait, and the server must
// be active and echo again after the forced close.
TEST_F(Comandos, CloseAllEForceCloseAllEncerramAsSessoes) {
    std::vector<std::chrono::milliseconds> esperas;
    auto opcoes = Opcoes();
    opcoes.Esperar = [&](std::chrono::milliseconds t) { esperas.push_back(t); };
    auto& s = Criar(opcoes);
    s.SetConfiguration();
    s.CloseSessionAfterInvocationActive = false;

    Get("TFacadePadrao/EchoString/x");
    Get("TFacadePadrao/EchoString/y");
    ASSERT_EQ(s.Sessoes().Count(), 2u);
    s.ForceCommand("CLOSEALL");
    EXPECT_EQ(s.Sessoes().Count(), 0u);
    EXPECT_NE(LogDoDia().find("Sessões ociosas finalizadas."), std::string::npos);

    Get("TFacadePadrao/EchoString/z");
    s.ForceCommand("FORCECLOSEALL");
    EXPECT_EQ(s.Sessoes().Count(), 0u);
    EXPECT_TRUE(s.Ativo()) << "started again";
    EXPECT_EQ(esperas, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000)});
    EXPECT_EQ(Resultado(Get("TFacadePadrao/EchoString/w")), "w");
    EXPECT_NE(LogDoDia().find("Todas as sessões foram encerradas."), std::string::npos);
}

// ClearCalls empties the stub first, so the loop sees only calls made by SENDLOG. The date is
// written as dd/mm/yy, e.g. 5 March 2024 gives SENDLOG_05/03/24. Each weblogdia call must carry
// the server's CNPJ in par1, and Weblog is off once the log has been sent.
TEST_F(Comandos, SendLogEnviaOLogDoDiaAoCNPJDoServidor) {
    auto& s = Iniciar();
    LigarWeblog();
    stub.ClearCalls();
    const auto hoje = DecodificarDataHora(Agora());
    s.ForceCommand(fmt::format("SENDLOG_{:02}/{:02}/{:02}", hoje.Dia, hoje.Mes, hoje.Ano % 100));
    bool enviado = false;
    for (const auto& chamada : stub.Calls()) {
        if (chamada["function"] != "weblogdia") continue;
        enviado = true;
        const auto corpo = TJSONValor::parse(chamada["body"].get<std::string>());
        EXPECT_EQ(corpo["par1"], "12345678000190");
    }
    EXPECT_TRUE(enviado);
    EXPECT_FALSE(Weblog()) << "switched off after sending";
}

// The stubbed weblogconfig answer drives both flags: chk_ativo "T" turns Weblog on and chk_log_ext
// "F" turns the extended log off.
TEST_F(Comandos, VerLogWebConsultaANuvem) {
    auto& s = Criar(Opcoes());
    stub.WriteAnswer("weblogconfig", R"([{"chk_ativo":"T","chk_log_ext":"F"}])");
    s.ForceCommand("VERLOGWEB");
    EXPECT_TRUE(Weblog());
    EXPECT_FALSE(Extenso());
}

// One tick runs one queued command: after the first tick only PAUSE is left. The failing SENDLOG
// (31/02 is not a date) is logged and removed, the timer stays on, and the second tick runs PAUSE.
TEST_F(Comandos, ComandoQueFalhaERegistradoERemovidoDaFila) {
    auto& s = Iniciar();
    s.EnfileirarComando("SENDLOG_31/02/2024");
    s.EnfileirarComando("PAUSE");
    s.TickTimer();
    EXPECT_NE(LogDoDia().find("Falha ao executar comando: '31/02/2024' is not a valid date"),
              std::string::npos);
    EXPECT_EQ(s.FilaComandos(), std::vector<std::string>{"PAUSE"});
    EXPECT_TRUE(s.TimerAtivo());
    s.TickTimer();
    EXPECT_TRUE(s.Pausado());
}

// ForceCommand returns the failure text instead of throwing and also logs it; a command that
// succeeds returns nullopt.
TEST_F(Comandos, ForceCommandQueFalhaSoRegistra) {
    auto& s = Criar(Opcoes());
    std::optional<std::string> falha;
    EXPECT_NO_THROW(falha = s.ForceCommand("SENDLOG_xx"));
    EXPECT_EQ(falha, std::optional<std::string>("'xx' is not a valid date"));
    EXPECT_NE(LogDoDia().find("Falha ao executar comando: 'xx' is not a valid date"), std::string::npos);
    EXPECT_EQ(s.ForceCommand("EXTENDLOG_T"), std::nullopt) << "a command that runs reports no failure";
}

// An empty serverconfig answer makes RESTART's reconfiguration fail. The failure is logged, the
// queue is emptied and the server is left stopped, and the following tick turns the timer off.
TEST_F(Comandos, RestartQueFalhaNaoDerrubaOTimer) {
    auto& s = Iniciar();
    stub.WriteAnswer("serverconfig", "[]");
    s.EnfileirarComando("RESTART");
    s.TickTimer();
    EXPECT_NE(LogDoDia().find("Falha ao executar comando: Erro ao configurar Servidor[0]: "),
              std::string::npos);
    EXPECT_FALSE(s.Ativo());
    EXPECT_TRUE(s.FilaComandos().empty());
    s.TickTimer();
    EXPECT_FALSE(s.TimerAtivo()) << "the timer goes off at the next tick while the server is stopped";
}

// With no Appname the first tick stops the server and logs that it is not configured, without
// running the queued PAUSE.
TEST_F(Comandos, ServidorSemNomeParaNoPrimeiroTick) {
    AlterarConfig([](TConfiguracao& c) { c.Config.Appname.clear(); });
    auto& s = Iniciar();
    s.EnfileirarComando("PAUSE");
    s.TickTimer();
    EXPECT_FALSE(s.Ativo());
    EXPECT_FALSE(s.Pausado());
    EXPECT_NE(LogDoDia().find("O Servidor não foi configurado."), std::string::npos);
}

// Counts AfterCommand calls and throws from each one, to show where the container calls the hook
// and that it swallows the hook's failures.
class ServidorContador : public TServerComandas {
  public:
    using TServerComandas::TServerComandas;
    // Encerrar runs here, in the derived destructor, while the counter member still exists;
    // derived members are destroyed before the base destructor runs.
    ~ServidorContador() override { Encerrar(); }
    std::atomic<int> depois{0};

  protected:
    void AfterCommand() override {
        ++depois;
        throw std::runtime_error("ignored");
    }
};

// The hook runs after SAVELOG_T and after the unknown QUALQUER, which makes 2, but not after
// RESTART. Its exception never reaches the log as a command failure.
TEST_F(Comandos, AfterCommandDepoisDeCadaComandoMenosRestart) {
    ServidorContador s(Opcoes());
    s.SetConfiguration();
    s.ForceCommand("SAVELOG_T");
    s.ForceCommand("QUALQUER");
    EXPECT_EQ(s.depois.load(), 2);
    EXPECT_EQ(LogDoDia().find("Falha ao executar comando: ignored"), std::string::npos)
        << "its failure is ignored";
    s.ForceCommand("RESTART");
    EXPECT_EQ(s.depois.load(), 2);
    EXPECT_TRUE(s.Ativo());
}

// Stops the container from inside a command run by its own timer thread, then holds that thread
// until the test lets it go.
class ServidorEncerradoPeloTimer : public TServerComandas {
  public:
    using TServerComandas::TServerComandas;
    ~ServidorEncerradoPeloTimer() override { Encerrar(); }
    // Set by the timer thread once Encerrar has returned inside the command.
    std::promise<void> encerrou;
    // Set by the test; the timer thread blocks on it, which keeps the command running while the
    // destructor is called.
    std::promise<void> liberar;

  protected:
    // std::exchange lets only the first call act; any later call returns at once and does not
    // touch the promises a second time.
    void AfterCommand() override {
        if (std::exchange(jaEncerrou_, true)) return;
        Encerrar();
        encerrou.set_value();
        liberar.get_future().wait();
    }

  private:
    bool jaEncerrou_ = false;
};

// TimerProprio with a 5 ms interval gives the container its own timer thread, which runs the
// queued SAVELOG_T and then the hook. The test waits up to 10 s for that.
TEST_F(Comandos, EncerrarNoProprioTimerDeixaOTimerParaODonoEsperar) {
    auto opcoes = Opcoes();
    opcoes.TimerProprio = true;
    opcoes.IntervaloTimer = std::chrono::milliseconds(5);
    auto s = std::make_unique<ServidorEncerradoPeloTimer>(std::move(opcoes));
    s->SetConfiguration();
    auto encerrou = s->encerrou.get_future();
    s->EnfileirarComando("SAVELOG_T");
    ASSERT_EQ(encerrou.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(s->Ativo());

    // The raw pointer is kept because unique_ptr::reset clears its stored pointer before deleting,
    // so s.get() gives nothing while the destructor runs.
    ServidorEncerradoPeloTimer* const vivo = s.get();
    std::atomic<bool> destruido{false};
    std::thread destruidor([&] {
        s.reset();
        destruido = true;
    });
    // 50 ms later the destructor must still be blocked behind the held timer thread. The release
    // happens only in that case, so set_value is never called on an object already destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destruido.load()) << "the destructor must wait for the timer thread that still runs";
    // The object is still alive while its destructor waits for the timer thread.
    if (!destruido.load()) vivo->liberar.set_value();
    destruidor.join();
    EXPECT_TRUE(destruido.load());
}

// After Encerrar every way back is refused: RESTART returns the shutdown error text,
// SetConfiguration throws, and Retomar returns false.
TEST_F(Comandos, ConfiguracaoRecusadaDepoisDoEncerramento) {
    auto& s = Iniciar();
    s.Encerrar();
    EXPECT_FALSE(s.Ativo());
    EXPECT_EQ(s.ForceCommand("RESTART"),
              std::optional<std::string>("Erro ao configurar Servidor[0]: Servidor em encerramento."));
    EXPECT_THROW(s.SetConfiguration(), std::runtime_error);
    EXPECT_FALSE(s.Ativo());
    EXPECT_FALSE(s.Retomar());
    EXPECT_FALSE(s.Ativo());
}

// STOP followed by a tick turns the timer off; Retomar turns it on again, and the server answers
// echoes once more.
TEST_F(Comandos, RetomarDepoisDePararVoltaAResponder) {
    auto& s = Iniciar();
    s.ForceCommand("STOP");
    EXPECT_FALSE(s.Ativo());
    s.TickTimer();
    EXPECT_FALSE(s.TimerAtivo());
    ASSERT_TRUE(s.Retomar());
    EXPECT_TRUE(s.TimerAtivo());
    EXPECT_EQ(Resultado(Get("TFacadePadrao/EchoString/x")), "x");
}

}  // namespace
}  // namespace vorn::testing
