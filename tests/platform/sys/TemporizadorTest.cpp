/*
 * Tests TTemporizador on two clocks. On TRelogioTarefasManual, time moves only when Avancar is
 * called and due tasks run synchronously in time order. On RelogioTarefasReal, tasks run on real
 * time. A timer repeats unless its last argument is false, and stopping or destroying it cancels
 * it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/Temporizador.h"

using namespace std::chrono_literals;
using vorn::sys::RelogioTarefasReal;
using vorn::sys::TRelogioTarefasManual;
using vorn::sys::TTemporizador;

// a repeats every 300 ms and b fires once at 200 ms. Advancing to 199 runs nothing. Advancing to
// 699 runs b at 200, then a at 300 and 600, and Agora inside each task reads its due time, not
// 699.
TEST(RelogioManual, RunsDueTasksInTimeOrderOnlyWhenAdvanced) {
    TRelogioTarefasManual relogio;
    std::vector<std::string> ordem;
    TTemporizador a(relogio, 300ms, [&] { ordem.push_back("a@" + std::to_string(relogio.Agora().count())); });
    TTemporizador b(
        relogio, 200ms, [&] { ordem.push_back("b@" + std::to_string(relogio.Agora().count())); }, false);
    EXPECT_TRUE(ordem.empty());
    relogio.Avancar(199ms);
    EXPECT_TRUE(ordem.empty());
    relogio.Avancar(500ms);  // up to 699 ms
    EXPECT_EQ(ordem, (std::vector<std::string>{"b@200", "a@300", "a@600"}));
    EXPECT_EQ(relogio.Pendentes(), 1u);  // the one-shot timer is gone
}

TEST(RelogioManual, StoppedTimerNeverRunsAgainAndATaskMayStopItself) {
    TRelogioTarefasManual relogio;
    int vezes = 0;
    TTemporizador proprio;
    // proprio is move-assigned from a default-constructed timer so the task can refer to it.
    // Stopping on the second run (200 ms) leaves nothing pending though the clock goes on to 1000.
    proprio = TTemporizador(relogio, 100ms, [&] {
        if (++vezes == 2) proprio.Parar();
    });
    relogio.Avancar(1000ms);
    EXPECT_EQ(vezes, 2);
    EXPECT_EQ(relogio.Pendentes(), 0u);
}

// A throwing task keeps repeating: it runs at 10, 20 and 30 ms within 35 ms, so 3 times.
TEST(RelogioManual, AFailingTaskDoesNotStopTheClock) {
    TRelogioTarefasManual relogio;
    int vezes = 0;
    TTemporizador t(relogio, 10ms, [&] {
        ++vezes;
        throw std::runtime_error("falha");
    });
    relogio.Avancar(35ms);
    EXPECT_EQ(vezes, 3);
}

TEST(RelogioManual, TimerDestroyedAtEndOfScopeIsCancelled) {
    TRelogioTarefasManual relogio;
    int vezes = 0;
    {
        TTemporizador t(relogio, 10ms, [&] { ++vezes; });
    }
    relogio.Avancar(100ms);
    EXPECT_EQ(vezes, 0);
}

// Each run sleeps 20 ms, so Parar returning while rodando is still true would fail. After the
// stop, the count must not move for 50 ms.
TEST(RelogioReal, RepeatsUntilStoppedAndStopWaitsForARunInProgress) {
    std::atomic<int> vezes{0};
    std::atomic<bool> rodando{false};
    TTemporizador t(RelogioTarefasReal(), 5ms, [&] {
        rodando = true;
        ++vezes;
        std::this_thread::sleep_for(20ms);
        rodando = false;
    });
    while (vezes < 2) std::this_thread::sleep_for(1ms);
    t.Parar();
    EXPECT_FALSE(rodando.load());
    const int final = vezes;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(vezes.load(), final);
}

TEST(RelogioReal, OneShotRunsOnce) {
    std::atomic<int> vezes{0};
    TTemporizador t(
        RelogioTarefasReal(), 1ms, [&] { ++vezes; }, false);
    // Waits up to about 500 ms for the first run, then 20 ms more to catch a second one.
    for (int i = 0; i < 500 && vezes == 0; ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(vezes.load(), 1);
}
