// The server timer of the container: one tick every interval on a thread of its own, from its first
// start until the container shuts down, and the switch that says whether a tick does its work.
//
//   switch     Ligado: on once a configuration has started the server; a tick turns it off while it
//              runs (Desligar) and back on at its end, and leaves it off when the server is stopped
//   thread     started by Iniciar (once; never after Encerrar); without a thread of its own
//              (ThreadPropria false) nothing ticks but the calls of the container's TickTimer
//   shutdown   Encerrar is final: the switch goes off, the thread is stopped and waited for, and
//              AntesDoEncerramento refuses from then on, so a start run through it either happened
//              before the shutdown (which then stops what it started) or does not happen
//
// Threads: every member is thread-safe. Encerrar called on the timer's own thread does not wait
// for itself: the thread stays with the object, and the next Encerrar (the destructor's, from
// another thread) waits for it; the object must not be destroyed on that thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vorn {

class TTimerServidor {
  public:
    TTimerServidor(std::chrono::milliseconds Intervalo, bool ThreadPropria, std::function<void()> Tick);
    ~TTimerServidor();
    TTimerServidor(const TTimerServidor&) = delete;
    TTimerServidor& operator=(const TTimerServidor&) = delete;

    bool Ligado() const { return ligado_.load(); }
    void Ligar() { ligado_ = true; }
    // Turns the switch off; true when it was on.
    bool Desligar() { return ligado_.exchange(false); }

    void Iniciar();
    void Encerrar() noexcept;
    bool Encerrado() const;

    // Runs `Acao` under the shutdown lock unless the timer is shut down; false when it is.
    template <class Acao>
    bool AntesDoEncerramento(Acao&& acao) {
        const std::lock_guard lock(mutex_);
        if (encerrado_) return false;
        acao();
        return true;
    }

  private:
    void Laco(std::stop_token parada);

    const std::chrono::milliseconds intervalo_;
    const bool threadPropria_;
    const std::function<void()> tick_;

    std::atomic<bool> ligado_{false};

    mutable std::mutex mutex_;
    std::condition_variable_any sinal_;
    std::jthread thread_;     // guarded by mutex_
    bool encerrado_ = false;  // guarded by mutex_
};

}  // namespace vorn
