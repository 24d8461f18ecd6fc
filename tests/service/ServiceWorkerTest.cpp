// The worker thread's passes (counters, heartbeat, cycles, memory check) with a clock that the test
// moves, and the thread itself (its sleep is cut short by a stop; a pass in progress is not).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cloud/unFuncoesWebMethods_Server.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "service/unService.h"
#include "support/PastaTemporaria.h"

namespace vorn {
namespace {

// Default pass spacing; the service thread's own sleep is also one second, so one pass here stands
// for one real pass.
constexpr std::chrono::milliseconds kSegundo{1000};
const TDateTime kMeioDia = CodificarData(2023, 3, 15) + CodificarHora(12, 0, 0);  // some day at noon

// What the passes did, and a clock that each test moves.
struct Registro {
    // Passos moves the clock before each pass, so pass n sees kMeioDia plus n times the step; with
    // the default step, pass 600 runs at noon plus 600 s.
    TDateTime agora = kMeioDia;
    std::vector<int> heartbeats;  // pass numbers
    std::vector<int> webMethods;
    std::vector<int> pedidosCardapio;
    std::vector<std::string> downloads;  // complete flag of each menu-assembly download
    int liberacoes = 0;
    std::uint64_t memoria = 0;
    int passo = 0;
    bool falharHeartbeat = false;
    bool falharDownload = false;

    // Each action records the current pass number, so a test can tell which pass ran which action.
    // The lambdas capture this Registro's address, which is why tests reset it by assigning over r
    // rather than making a new one.
    TAcoesTrabalhador Acoes() {
        TAcoesTrabalhador a;
        a.Agora = [this] { return agora; };
        // The pass is recorded before the throw, so a failed heartbeat still shows up as an
        // attempt.
        a.EnviarHeartbeat = [this] {
            heartbeats.push_back(passo);
            if (falharHeartbeat) throw std::runtime_error("nuvem fora do ar");
        };
        a.ExecutarWebMethods = [this] { webMethods.push_back(passo); };
        a.BuscarPedidosCardapioWeb = [this] { pedidosCardapio.push_back(passo); };
        // The flag is recorded before a possible failure, so a failed first download still appears
        // in downloads.
        a.BaixarMontagemCardapioWeb = [this](const std::string& banco, const std::string& completo,
                                             const std::string& chave) {
            EXPECT_EQ(banco, "T");
            EXPECT_EQ(chave, "MontagemCardapioWeb");
            downloads.push_back(completo);
            if (falharDownload) throw std::runtime_error("download falhou");
        };
        a.MemoriaProcessoMB = [this] { return memoria; };
        a.LiberarMemoria = [this] { ++liberacoes; };
        return a;
    }
};

class ServiceWorker : public ::testing::Test {
  protected:
    // The log directory goes to the temporary folder and the config starts from its startup
    // defaults. LogExtenso is switched on so messages such as "(TH) Executando WebMethods..."
    // reach the day log that LogDoDia reads.
    void SetUp() override {
        DefinirDiretorioAplicacao(pasta.Texto());
        DefinirRelogioLog(nullptr);
        RedefinirConfig();
        AplicarPadroesInicio();
        AlterarConfig([](TConfiguracao& c) { c.Config.LogExtenso = true; });
    }
    // The config and the application directory are reset so later tests start without this test's
    // folder or settings.
    void TearDown() override {
        RedefinirConfig();
        DefinirDiretorioAplicacao("");
    }

    // Runs `n` passes, one second of clock apart.
    void Passos(TPassosTrabalhador& passos, int n, std::chrono::milliseconds porPasso = kSegundo) {
        for (int i = 0; i < n; ++i) {
            ++r.passo;
            r.agora += porPasso;
            passos.ExecutarPasso();
        }
    }

    // The log is looked up by Agora(), not by the test clock in r. A read error gives an empty
    // string, so a missing message fails the find check instead of throwing out of the test.
    std::string LogDoDia() const {
        try {
            return LerLogDia(Agora());
        } catch (const std::exception&) {
            return {};
        }
    }

    testes::PastaTemporaria pasta;
    Registro r;
};

TEST_F(ServiceWorker, DefaultsGiveTheFirstCycleOnPass600AndAHeartbeatOnlyAfterAnHour) {
    TPassosTrabalhador passos(r.Acoes());
    // 4800 one-second passes are eighty minutes of clock, enough for two heartbeats at the default
    // hour interval.
    Passos(passos, 4800);
    // Web cycles on 600, 1200, ..., 4800; the heartbeat needs more than 3600 s since the last one:
    // pass 4200 is exactly 3600 s after pass 600, pass 4800 is the first one past it.
    EXPECT_EQ(r.heartbeats, (std::vector<int>{600, 4800}));
    EXPECT_TRUE(r.webMethods.empty());  // remote commands are off by default
    // UltimoLive holds the clock of the pass that sent the last heartbeat, pass 4800, which is
    // also the last pass run.
    EXPECT_EQ(LerConfig()->Web.UltimoLive, r.agora);
    EXPECT_NE(LogDoDia().find("(TH) Executando WebMethods..."), std::string::npos);
}

TEST_F(ServiceWorker, IntervalsBelowTwoRunTheCycleOnEveryPass) {
    // 1, 0 and a negative value must all behave as "every pass"; the config persists between
    // iterations, so both fields are set each time.
    for (const int tempo : {1, 0, -5}) {
        Registro local;
        r = local;
        AlterarConfig([tempo](TConfiguracao& c) {
            c.Web.Tempo = tempo;
            c.Web.UsarWebMethods = true;
        });
        TPassosTrabalhador passos(r.Acoes());
        Passos(passos, 3);
        EXPECT_EQ(r.webMethods, (std::vector<int>{1, 2, 3})) << "Web.Tempo " << tempo;
    }
}

// Passes fall at noon plus 0.5, 1.0, 1.5 s and so on. Pass 1 sends, pass 2 is only 0.5 s later,
// and pass 3 is 1.0 s later, which is enough. So "at least", not "more than", applies to a zero
// interval.
TEST_F(ServiceWorker, LiveIntervalZeroSendsWhenAtLeastOneSecondPassed) {
    AlterarConfig([](TConfiguracao& c) {
        c.Web.Tempo = 1;
        c.Web.LiveInterval = 0;
    });
    TPassosTrabalhador passos(r.Acoes());
    Passos(passos, 6, kSegundo / 2);  // half a second per pass
    EXPECT_EQ(r.heartbeats, (std::vector<int>{1, 3, 5}));
}

// The failing heartbeat on pass 1 ends that pass before the web cycle and the memory check.
// Because UltimoLive still moves to pass 1's clock, passes 2 and 3 do not retry within the default
// interval.
TEST_F(ServiceWorker, FailedHeartbeatStillMovesTheLastLiveAndSkipsTheRestOfThePass) {
    AlterarConfig([](TConfiguracao& c) {
        c.Web.Tempo = 1;
        c.Web.UsarWebMethods = true;
        c.Config.MaxMemory = 10;
    });
    r.memoria = 50;  // would be trimmed on every pass that reaches the check
    r.falharHeartbeat = true;
    TPassosTrabalhador passos(r.Acoes());
    Passos(passos, 3);
    EXPECT_EQ(r.heartbeats, (std::vector<int>{1}));  // pass 1 only: the next waits a full interval
    EXPECT_EQ(r.webMethods, (std::vector<int>{2, 3}));
    EXPECT_EQ(r.liberacoes, 2);  // pass 1 stopped at the failure
    EXPECT_EQ(LerConfig()->Web.UltimoLive, kMeioDia + kSegundo);
    EXPECT_NE(LogDoDia().find("Erro na thread principal: nuvem fora do ar"), std::string::npos);
}

// While switched off, no calls are made even on pass 120. After the switch, calls fall on passes
// 240 and 360, multiples of the interval counted from the first pass, not from the moment it was
// switched on.
TEST_F(ServiceWorker, MenuOrdersRunOnTheirIntervalOnlyWhenSwitchedOn) {
    AlterarConfig([](TConfiguracao& c) { c.Cardapio.Tempo = 120; });
    TPassosTrabalhador passos(r.Acoes());
    Passos(passos, 120);
    EXPECT_TRUE(r.pedidosCardapio.empty());
    AlterarConfig([](TConfiguracao& c) { c.Cardapio.Ativo = true; });
    Passos(passos, 240);
    EXPECT_EQ(r.pedidosCardapio, (std::vector<int>{240, 360}));
}

// Downloads come every 10 passes. In every case the first download since the worker started is the
// only complete one: a failed first download still uses it up, and starting later still gets it.
TEST_F(ServiceWorker, MenuAssemblyIsCompleteOnlyOnTheFirstDownloadSinceStart) {
    struct Caso {
        const char* nome;
        bool falharPrimeiro;
        bool ligarDepois;  // switched on only after some cycles went by
    };
    const Caso casos[] = {
        {"ligado desde o início", false, false},
        {"primeiro download falha", true, false},
        {"ligado durante a execução", false, true},
    };
    for (const auto& c : casos) {
        Registro novo;
        r = novo;
        AlterarConfig([&](TConfiguracao& cfg) {
            cfg.MontagemCardapio.Tempo = 10;
            cfg.MontagemCardapio.Ativo = !c.ligarDepois;
        });
        r.falharDownload = c.falharPrimeiro;
        TPassosTrabalhador passos(r.Acoes());
        if (c.ligarDepois) {
            // Passes 1 to 25 run with the feature off, so downloads then fall on passes 30, 40 and
            // 50.
            Passos(passos, 25);
            AlterarConfig([](TConfiguracao& cfg) { cfg.MontagemCardapio.Ativo = true; });
        }
        Passos(passos, 10);
        // Only the download in the first ten passes fails.
        r.falharDownload = false;
        Passos(passos, 20);
        EXPECT_EQ(r.downloads, (std::vector<std::string>{"T", "F", "F"})) << c.nome;
    }
}

// Cases trace the rule "memory greater than the limit": 500 at 500 is kept, 501 is trimmed, and a
// zero limit still trims 1 MB, so zero does not mean "off".
TEST_F(ServiceWorker, MemoryIsTrimmedOnlyAboveTheLimit) {
    struct Caso {
        std::uint64_t memoria;
        int limite;
        int liberacoes;
    };
    const Caso casos[] = {{500, 500, 0}, {501, 500, 1}, {0, 500, 0}, {1, 0, 1}};
    for (const auto& c : casos) {
        // r is not reassigned here, so only the fields the check reads are reset.
        r.liberacoes = 0;
        r.memoria = c.memoria;
        AlterarConfig([&](TConfiguracao& cfg) { cfg.Config.MaxMemory = c.limite; });
        TPassosTrabalhador passos(r.Acoes());
        Passos(passos, 1);
        EXPECT_EQ(r.liberacoes, c.liberacoes) << c.memoria << " MB, limite " << c.limite;
    }
    EXPECT_NE(LogDoDia().find("Liberando memória..."), std::string::npos);
}

// Passes 1 to 5 run at 600 s with no cycle. After the change, cycles fall on passes 7 and 14,
// counted from the worker's first pass, not from the change.
TEST_F(ServiceWorker, ChangedIntervalIsUsedFromTheNextPass) {
    AlterarConfig([](TConfiguracao& c) {
        c.Web.Tempo = 600;
        c.Web.UsarWebMethods = true;
    });
    TPassosTrabalhador passos(r.Acoes());
    Passos(passos, 5);
    AlterarConfig([](TConfiguracao& c) { c.Web.Tempo = 7; });  // as the remote "CONFIGWEB" does
    Passos(passos, 9);
    EXPECT_EQ(r.webMethods, (std::vector<int>{7, 14}));
}

// Without the fixture, the config is reset and defaulted by hand. Only the memory action is set,
// and it counts passes.
TEST(ServiceWorkerThread, StopCutsTheSleepShort) {
    RedefinirConfig();
    AplicarPadroesInicio();
    std::promise<void> primeiro;
    std::atomic<int> passos{0};
    TAcoesTrabalhador acoes;
    acoes.MemoriaProcessoMB = [&] {
        // The first pass fulfils the promise, so the stop below lands during the one-second sleep
        // that follows it.
        if (passos.fetch_add(1) == 0) primeiro.set_value();
        return std::uint64_t{0};
    };
    TMyServiceThread trabalhador(acoes);  // one pass per second
    trabalhador.Resume();
    ASSERT_EQ(primeiro.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto inicio = std::chrono::steady_clock::now();
    // Stopping during the sleep must return well under the one-second sleep, with no second pass
    // started.
    trabalhador.Terminate();
    trabalhador.WaitFor();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(500));
    EXPECT_EQ(passos.load(), 1);
    RedefinirConfig();
}

// The first pass blocks inside the memory action until the test releases it, standing in for a
// slow cloud call.
TEST(ServiceWorkerThread, APassInProgressRunsToItsEnd) {
    RedefinirConfig();
    AplicarPadroesInicio();
    std::promise<void> dentro;
    std::promise<void> soltar;
    auto soltarFuturo = soltar.get_future().share();
    std::atomic<int> chamadas{0};
    std::atomic<bool> terminou{false};
    TAcoesTrabalhador acoes;
    acoes.MemoriaProcessoMB = [&] {
        if (chamadas.fetch_add(1) == 0) {
            dentro.set_value();
            soltarFuturo.wait();  // a long cloud call
            terminou = true;
        }
        return std::uint64_t{0};
    };
    // A 1 ms sleep means a second pass would come almost at once if the stop did not prevent it.
    TMyServiceThread trabalhador(acoes, std::chrono::milliseconds(1));
    trabalhador.Resume();
    ASSERT_EQ(dentro.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    trabalhador.Terminate();
    // WaitFor runs on another thread so the test can observe it still blocked 50 ms after the
    // stop.
    auto espera = std::async(std::launch::async, [&] { trabalhador.WaitFor(); });
    EXPECT_EQ(espera.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Releasing the action lets the pass finish; the thread must then end within five seconds,
    // with the action having finished and been called exactly once.
    soltar.set_value();
    ASSERT_EQ(espera.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(terminou.load());
    EXPECT_EQ(chamadas.load(), 1);  // no pass after the stop
    // The config is reset so these settings do not carry into later tests.
    RedefinirConfig();
}

}  // namespace
}  // namespace vorn
