// Timers for the service's periodic and one-shot work (print cycles, turnstile ticks and start
// sequence, ...), on a clock that tests replace.
//
// IRelogioTarefas is where timers run. The real one (RelogioTarefasReal) gives each timer its own
// thread, woken at its due time by a steady clock. TRelogioTarefasManual runs nothing by itself: a
// test calls Avancar, which runs every task that falls due, in time order, on the test's thread, so
// no test sleeps through a real interval.
//
// A task that raises is caught and ignored by the clock (tasks log their own failures). Cancelling
// is final: once Cancelar returns, the task does not start again, and a run in progress on another
// thread has ended (a task that cancels its own timer is not waited for).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vorn::sys {

class IRelogioTarefas {
  public:
    using Id = std::uint64_t;
    virtual ~IRelogioTarefas() = default;
    // Runs `Tarefa` once `Intervalo` has passed and, when `Repetir`, every `Intervalo` after that
    // (measured from the end of the previous run).
    virtual Id Agendar(std::chrono::milliseconds Intervalo, bool Repetir, std::function<void()> Tarefa) = 0;
    virtual void Cancelar(Id Tarefa) = 0;
};

// The process's real clock. Thread-safe.
IRelogioTarefas& RelogioTarefasReal();

// A clock that moves only when told. Thread-safe; tasks run on the thread that calls Avancar.
class TRelogioTarefasManual : public IRelogioTarefas {
  public:
    Id Agendar(std::chrono::milliseconds Intervalo, bool Repetir, std::function<void()> Tarefa) override;
    void Cancelar(Id Tarefa) override;

    // Moves the clock forward, running each task as its due time is passed.
    void Avancar(std::chrono::milliseconds Tempo);
    std::chrono::milliseconds Agora() const;
    // Timers scheduled and not cancelled (a one-shot timer counts until it runs).
    std::size_t Pendentes() const;

  private:
    struct TEntrada {
        std::chrono::milliseconds Vencimento;
        std::chrono::milliseconds Intervalo;
        bool Repetir = false;
        std::shared_ptr<std::function<void()>> Tarefa;
    };
    mutable std::mutex mutex_;
    std::chrono::milliseconds agora_{0};
    Id proximo_ = 1;
    std::map<Id, TEntrada> entradas_;
};

// One timer, cancelled when it goes out of scope. Move-only.
class TTemporizador {
  public:
    TTemporizador() = default;
    TTemporizador(IRelogioTarefas& Relogio, std::chrono::milliseconds Intervalo, std::function<void()> Tarefa,
                  bool Repetir = true);
    ~TTemporizador();
    TTemporizador(TTemporizador&& Outro) noexcept;
    TTemporizador& operator=(TTemporizador&& Outro) noexcept;
    TTemporizador(const TTemporizador&) = delete;
    TTemporizador& operator=(const TTemporizador&) = delete;

    // Cancels the timer (see IRelogioTarefas::Cancelar); safe to call twice.
    void Parar();
    bool Ativo() const { return relogio_ != nullptr; }

  private:
    IRelogioTarefas* relogio_ = nullptr;
    IRelogioTarefas::Id id_ = 0;
};

}  // namespace vorn::sys
