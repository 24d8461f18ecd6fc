// The administrative commands of the container and their queue.
//
// Commands (compared upper-cased unless exact; a prefix matches at the start, its argument is the
// rest in its own case; numbers read with InteiroTolerante); TServerPadrao::ExecuteCommand runs them:
//   STOP             stops the server            PAUSE          switches the pause over
//   RESTART          configures again (SetConfiguration); nothing else runs, no AfterCommand
//   CLOSEALL         terminates every session    FORCECLOSEALL  stop, close all, 2 s, close all, start
//   DROPCLASS_name   drops that class; "ALL" (any case) every class but TFacadePadrao
//   SAVELOG_T|F      the web log switch          EXTENDLOG_T|F  the long log switch (exact texts)
//   SENDLOG_date     sends that day's log to the cloud (a date that is none fails the command)
//   LOGTHRESHOLD_n   the log's error count       TIMEOUT_n, RETRY_n   the REST module's settings
//   VERLOGWEB        reads the cloud's web-log settings
// Any other text does nothing. After every command but RESTART, AfterCommand runs (its exceptions
// ignored); the failure of an effect goes to the caller of ExecuteCommand.
//
// The queue (TFilaComandos): the commands that methods leave in their sessions (moved here by the
// request trace) and the "[DROPCLASS]" commands of a configuration, oldest first, and the command
// being executed.
//
//   queued   run one at a time by the server timer (ExecutarProximo), one per tick; a command is
//            removed from the head once executed, also when it failed, unless the queue was
//            emptied and refilled meanwhile (a "RESTART" configures again), so a dropped command
//            never runs
//   forced   Forcar runs a command at once (the cloud's remote command), after the command in
//            execution ends and without touching the queue
//   failure  an executor's std::exception is logged at level 1 ("Falha ao executar comando: " +
//            message) and never passed on; Forcar also answers its message
//
// Threads: every member is thread-safe. One command executes at a time; the executor may empty
// and refill the queue (Esvaziar, Enfileirar) from inside, but must not call Forcar or
// ExecutarProximo.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

class TFilaComandos {
  public:
    using Executor = std::function<void(const std::string& Comando)>;

    void Enfileirar(const std::string& Comando);
    // The queued commands, oldest first.
    std::vector<std::string> Textos() const;
    // The command in execution; empty when none.
    std::string Atual() const;
    // Drops the queued commands and forgets the current one (a configuration).
    void Esvaziar();

    // Executes `Comando` at once as the current command. Returns the failure's message.
    std::optional<std::string> Forcar(const std::string& Comando, const Executor& Executar);
    // Executes the oldest queued command, if any, as the current command.
    void ExecutarProximo(const Executor& Executar);

  private:
    struct TItemComando {
        std::uint64_t Id = 0;
        std::string Texto;
    };

    void DefinirAtual(const std::string& Comando);

    std::mutex mutexExecucao_;  // one command at a time (timer and Forcar)

    mutable std::mutex mutex_;
    std::deque<TItemComando> fila_;  // guarded by mutex_
    std::string atual_;              // guarded by mutex_
    std::uint64_t proximoId_ = 1;    // guarded by mutex_
};

// The lenient integer conversion of command arguments: leading blanks skipped, a sign, "$" or
// "0x" for hexadecimal; reading stops at the first character that does not belong; no digits
// give 0. Values beyond the int range are clamped.
int InteiroTolerante(std::string_view Texto);

}  // namespace vorn
