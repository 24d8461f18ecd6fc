/*
 * Runs the tick on a jthread that waits one interval per round and stops when its stop token is
 * requested. Iniciar and Encerrar share mutex_ and the `encerrado_` flag, so a shut-down timer is
 * never started again.
 */
#include "server/TimerServidor.h"

#include <utility>

namespace vorn {

TTimerServidor::TTimerServidor(std::chrono::milliseconds Intervalo, bool ThreadPropria,
                               std::function<void()> Tick)
    : intervalo_(Intervalo), threadPropria_(ThreadPropria), tick_(std::move(Tick)) {}

TTimerServidor::~TTimerServidor() {
    Encerrar();
}

void TTimerServidor::Iniciar() {
    if (!threadPropria_) return;
    const std::lock_guard lock(mutex_);
    // Starts at most once; an existing thread or an earlier shutdown leaves things as they are.
    if (encerrado_ || thread_.joinable()) return;
    thread_ = std::jthread([this](std::stop_token parada) { Laco(std::move(parada)); });
}

void TTimerServidor::Encerrar() noexcept {
    std::jthread timer;
    {
        const std::lock_guard lock(mutex_);
        encerrado_ = true;
        if (thread_.get_id() == std::this_thread::get_id()) {
            // Called by the timer itself: it cannot wait for itself, and it keeps using this object
            // until its tick ends.
            thread_.request_stop();
        } else {
            // Moved out and joined after the lock is released, since Laco takes mutex_ for each
            // wait and would block the join.
            timer = std::move(thread_);
        }
    }
    ligado_ = false;
    if (timer.joinable()) {
        timer.request_stop();
        sinal_.notify_all();
        timer.join();
    }
}

bool TTimerServidor::Encerrado() const {
    const std::lock_guard lock(mutex_);
    return encerrado_;
}

void TTimerServidor::Laco(std::stop_token parada) {
    while (!parada.stop_requested()) {
        {
            std::unique_lock lock(mutex_);
            // The predicate is always false, so the wait ends only on timeout or on a stop
            // request, which wakes it at once.
            sinal_.wait_for(lock, parada, intervalo_, [] { return false; });
        }
        if (parada.stop_requested()) break;
        // The tick runs without the lock, so Encerrar can take it meanwhile.
        tick_();
    }
}

}  // namespace vorn
