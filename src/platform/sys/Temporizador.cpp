/*
 * Runs delayed and repeating tasks on two clocks behind IRelogioTarefas. The real clock gives each
 * TTimer to both its map and its thread. The thread waits on the condition variable for the
 * interval or for cancellation, then runs the task through RodarProtegido. Encerrar sets the
 * cancelled flag, notifies the thread and joins it. The manual clock stores due times, and Avancar
 * runs whatever falls due with its lock released. TTemporizador holds a clock pointer and an Id
 * and cancels them when destroyed, moved over or stopped.
 */
#include "platform/sys/Temporizador.h"

#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

namespace vorn::sys {

namespace {

void RodarProtegido(const std::function<void()>& tarefa) {
    try {
        tarefa();
    } catch (...) {
        // Tasks report their own failures; the clock goes on.
    }
}

// The real clock: a thread per timer.
class TRelogioReal final : public IRelogioTarefas {
  public:
    // The timers are swapped out under the lock and joined without it. A task that is still
    // running can then call this clock without blocking on mutex_.
    ~TRelogioReal() override {
        std::map<Id, std::shared_ptr<TTimer>> restantes;
        {
            const std::lock_guard<std::mutex> trava(mutex_);
            restantes.swap(timers_);
        }
        for (auto& [id, timer] : restantes) Encerrar(*timer);
    }

    Id Agendar(std::chrono::milliseconds Intervalo, bool Repetir, std::function<void()> Tarefa) override {
        auto timer = std::make_shared<TTimer>();
        const std::lock_guard<std::mutex> trava(mutex_);
        // Ids start at 1 and only grow, so 0, which TTemporizador uses for "no timer", is never
        // issued.
        const Id id = proximo_++;
        // The entry and the thread are set up while mutex_ is held, so Cancelar cannot find the
        // timer before timer->thread is assigned.
        timers_[id] = timer;
        // The lambda holds its own shared_ptr. The TTimer therefore outlives its map entry for as
        // long as the thread runs, detached ones included.
        timer->thread = std::thread([timer, Intervalo, Repetir, tarefa = std::move(Tarefa)] {
            Executar(*timer, Intervalo, Repetir, tarefa);
        });
        return id;
    }

    void Cancelar(Id Tarefa) override {
        std::shared_ptr<TTimer> timer;
        {
            const std::lock_guard<std::mutex> trava(mutex_);
            const auto it = timers_.find(Tarefa);
            if (it == timers_.end()) return;
            // The entry is taken out under the lock, and the join happens outside it. Joining
            // while holding mutex_ would deadlock with a task that calls this clock.
            timer = std::move(it->second);
            timers_.erase(it);
        }
        Encerrar(*timer);
    }

  private:
    struct TTimer {
        std::mutex mutex;
        std::condition_variable acordar;
        bool cancelado = false;  // guarded by mutex
        std::thread thread;
    };

    static void Executar(TTimer& timer, std::chrono::milliseconds intervalo, bool repetir,
                         const std::function<void()>& tarefa) {
        do {
            {
                std::unique_lock<std::mutex> trava(timer.mutex);
                // wait_for returns true only when cancelado is set, and a spurious wake just
                // checks again. The wait restarts after each run, so the interval counts from the
                // end of the previous run.
                if (timer.acordar.wait_for(trava, intervalo, [&] { return timer.cancelado; })) return;
            }
            RodarProtegido(tarefa);
        } while (repetir);
    }

    static void Encerrar(TTimer& timer) {
        {
            const std::lock_guard<std::mutex> trava(timer.mutex);
            timer.cancelado = true;
        }
        timer.acordar.notify_all();
        if (!timer.thread.joinable()) return;
        // Joining its own thread is not possible, so the thread is detached and keeps the TTimer
        // alive through its shared_ptr.
        if (timer.thread.get_id() == std::this_thread::get_id()) {
            timer.thread.detach();  // a task cancelling its own timer: the thread ends after it
        } else {
            timer.thread.join();
        }
    }

    std::mutex mutex_;
    Id proximo_ = 1;
    std::map<Id, std::shared_ptr<TTimer>> timers_;  // guarded by mutex_
};

}  // namespace

IRelogioTarefas& RelogioTarefasReal() {
    // Built on the first call and destroyed at exit, which cancels and joins the timers still
    // left.
    static TRelogioReal relogio;
    return relogio;
}

// ---------------------------------------------------------------------------------------------

IRelogioTarefas::Id TRelogioTarefasManual::Agendar(std::chrono::milliseconds Intervalo, bool Repetir,
                                                   std::function<void()> Tarefa) {
    const std::lock_guard<std::mutex> trava(mutex_);
    const Id id = proximo_++;
    // The task is held by shared_ptr so that Avancar can copy it and run it unlocked even after
    // the entry is erased or cancelled.
    entradas_[id] = TEntrada{agora_ + Intervalo, Intervalo, Repetir,
                             std::make_shared<std::function<void()>>(std::move(Tarefa))};
    return id;
}

void TRelogioTarefasManual::Cancelar(Id Tarefa) {
    const std::lock_guard<std::mutex> trava(mutex_);
    entradas_.erase(Tarefa);
}

void TRelogioTarefasManual::Avancar(std::chrono::milliseconds Tempo) {
    std::unique_lock<std::mutex> trava(mutex_);
    // Tasks scheduled during this call with a due time at or before alvo also run. For example, a
    // 30 ms repeating task from time 0 with Avancar(100) runs at 30, 60 and 90, then agora_
    // becomes 100.
    const std::chrono::milliseconds alvo = agora_ + Tempo;
    for (;;) {
        // The earliest due task (ties: the one scheduled first).
        auto proxima = entradas_.end();
        for (auto it = entradas_.begin(); it != entradas_.end(); ++it) {
            if (it->second.Vencimento <= alvo &&
                (proxima == entradas_.end() || it->second.Vencimento < proxima->second.Vencimento)) {
                proxima = it;
            }
        }
        if (proxima == entradas_.end()) break;
        agora_ = proxima->second.Vencimento;
        const auto tarefa = proxima->second.Tarefa;
        if (proxima->second.Repetir) {
            // At least 1 ms keeps a zero-interval repeating task from looping forever within one
            // Avancar; one due at 10 next falls due at 11.
            proxima->second.Vencimento =
                agora_ + std::max(proxima->second.Intervalo, std::chrono::milliseconds(1));
        } else {
            entradas_.erase(proxima);
        }
        // Unlocked so that the task may call Agendar or Cancelar. proxima is not used after
        // relocking, because each pass scans again.
        trava.unlock();
        RodarProtegido(*tarefa);
        trava.lock();
    }
    agora_ = alvo;
}

std::chrono::milliseconds TRelogioTarefasManual::Agora() const {
    const std::lock_guard<std::mutex> trava(mutex_);
    return agora_;
}

std::size_t TRelogioTarefasManual::Pendentes() const {
    const std::lock_guard<std::mutex> trava(mutex_);
    return entradas_.size();
}

// ---------------------------------------------------------------------------------------------

TTemporizador::TTemporizador(IRelogioTarefas& Relogio, std::chrono::milliseconds Intervalo,
                             std::function<void()> Tarefa, bool Repetir)
    : relogio_(&Relogio), id_(Relogio.Agendar(Intervalo, Repetir, std::move(Tarefa))) {}

TTemporizador::~TTemporizador() {
    Parar();
}

// The moved-from timer is left with a null clock, so its destructor cancels nothing.
TTemporizador::TTemporizador(TTemporizador&& Outro) noexcept
    : relogio_(std::exchange(Outro.relogio_, nullptr)), id_(std::exchange(Outro.id_, 0)) {}

TTemporizador& TTemporizador::operator=(TTemporizador&& Outro) noexcept {
    if (this != &Outro) {
        // The current timer is cancelled before the other's is taken over.
        Parar();
        relogio_ = std::exchange(Outro.relogio_, nullptr);
        id_ = std::exchange(Outro.id_, 0);
    }
    return *this;
}

void TTemporizador::Parar() {
    if (relogio_ == nullptr) return;
    // relogio_ is cleared before Cancelar, so a second Parar returns early.
    std::exchange(relogio_, nullptr)->Cancelar(id_);
}

}  // namespace vorn::sys
