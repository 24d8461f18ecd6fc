// Seeing from a test that a thread waits in the writer queue of a database file (or in any other
// wait of a condition variable).
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace vorn::db::test {

// A writer is seen waiting for its turn from outside the queue: its thread sleeps in the wait of a
// condition variable. glibc's condition variables wait with FUTEX_WAIT_BITSET and its mutexes
// never do, and nothing else on a writer's way from its first step to the queue waits on a
// condition, so the order in which writers are seen waiting is the order in which they came.
inline pid_t IdDaThread() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

inline bool DormeEmCondicao(pid_t thread) {
    std::ifstream arquivo("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long chamada = -1;
    std::string endereco;
    std::string operacao;
    if (!(arquivo >> chamada >> endereco >> operacao) || chamada != SYS_futex) return false;
    return (std::stoul(operacao, nullptr, 16) & FUTEX_CMD_MASK) == FUTEX_WAIT_BITSET;
}

// Waits until the thread (0 until it has said which) is seen waiting; false after a limit that only
// a writer that never reaches the queue misses.
inline bool VistaEsperando(const std::atomic<pid_t>& thread) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limite) {
        const pid_t id = thread.load();
        if (id != 0 && DormeEmCondicao(id)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace vorn::db::test
