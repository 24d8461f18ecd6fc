/*
 * Queues the administrative commands and runs them on the server container. Commands are queued
 * through EnfileirarComando. TickTimer takes one per tick through ExecutarProximo, and
 * ForceCommand runs one at once through Forcar; both paths call ExecuteCommand while holding
 * mutexExecucao_, so commands run one at a time. mutex_ guards the queue and the current text and
 * is released while a command runs, which lets the command empty or refill the queue.
 * InteiroTolerante reads the numeric arguments.
 */
#include "server/ComandosServidor.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <exception>
#include <thread>

#include "cloud/unDMRest.h"
#include "core/FormatosBR.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"
#include "server/RegrasSessao.h"
#include "server/unPadraoServerContainer.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------
// The queue

void TFilaComandos::Enfileirar(const std::string& Comando) {
    const std::lock_guard lock(mutex_);
    // Each item gets an increasing id, so ExecutarProximo can tell whether the head is still the
    // same entry even when two commands share a text.
    fila_.push_back(TItemComando{proximoId_++, Comando});
}

std::vector<std::string> TFilaComandos::Textos() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> textos;
    // The texts are copied while the lock is held, so the caller gets a snapshot.
    for (const auto& item : fila_) textos.push_back(item.Texto);
    return textos;
}

std::string TFilaComandos::Atual() const {
    const std::lock_guard lock(mutex_);
    return atual_;
}

void TFilaComandos::Esvaziar() {
    const std::lock_guard lock(mutex_);
    fila_.clear();
    atual_.clear();
}

void TFilaComandos::DefinirAtual(const std::string& Comando) {
    const std::lock_guard lock(mutex_);
    atual_ = Comando;
}

std::optional<std::string> TFilaComandos::Forcar(const std::string& Comando, const Executor& Executar) {
    // DefinirAtual takes mutex_ on its own, and mutex_ is not held at this point.
    const std::lock_guard execucao(mutexExecucao_);
    DefinirAtual(Comando);
    std::optional<std::string> falha;
    try {
        Executar(Comando);
    } catch (const std::exception& e) {
        falha = e.what();
        GravaLog(std::string("Falha ao executar comando: ") + e.what(), 1);
    }
    // mutex_ is taken only after Executar returns, so the command may call Enfileirar or Esvaziar
    // without blocking.
    const std::lock_guard lock(mutex_);
    atual_.clear();
    return falha;
}

void TFilaComandos::ExecutarProximo(const Executor& Executar) {
    // The head is read under the execution lock, so a command dropped by a restart that ran
    // meanwhile is never executed.
    const std::lock_guard execucao(mutexExecucao_);
    TItemComando item;
    {
        const std::lock_guard lock(mutex_);
        if (fila_.empty()) return;
        // The head is copied rather than referenced because the deque may change while the command
        // runs.
        item = fila_.front();
        atual_ = item.Texto;
    }
    try {
        Executar(item.Texto);
    } catch (const std::exception& e) {
        GravaLog(std::string("Falha ao executar comando: ") + e.what(), 1);
    }
    const std::lock_guard lock(mutex_);
    atual_.clear();
    // A restart has emptied and refilled the queue meanwhile: then the head is another command.
    if (!fila_.empty() && fila_.front().Id == item.Id) fila_.pop_front();
}

// ---------------------------------------------------------------------------------------------
// The commands of the container

void TServerPadrao::Esperar(std::chrono::milliseconds tempo) const {
    // A wait supplied in the options replaces the thread sleep.
    if (opcoes_.Esperar) {
        opcoes_.Esperar(tempo);
    } else {
        std::this_thread::sleep_for(tempo);
    }
}

void TServerPadrao::ExecuteCommand(const std::string& Comando) {
    // Only the upper-case form is compared, while `argumento` cuts the original text, so arguments
    // keep their case. The prefixes are ASCII, so they have the same length in both forms.
    const std::string maiusculo = sys::ToUpperAscii(Comando);
    const auto argumento = [&](std::string_view prefixo) { return Comando.substr(prefixo.size()); };

    if (maiusculo == "STOP") {
        GravaLog("Desligando servidor...", 1);
        servidor_.Stop();
    }
    if (maiusculo == "PAUSE") {
        // Reads the flag and stores its opposite; the load and the store are two separate steps.
        const bool pausar = !paused_.load();
        GravaLog(pausar ? "Pausando servidor..." : "Despausando servidor...", 1);
        paused_ = pausar;
    }
    if (maiusculo == "RESTART") {
        GravaLog("Reiniciando servidor...", 1);
        SetConfiguration();
        return;
    }
    if (maiusculo == "CLOSEALL") {
        Sessoes().TerminateAll();
        GravaLog("Sessões ociosas finalizadas.", 1);
    }
    if (maiusculo.starts_with("DROPCLASS_")) {
        const std::string nome = argumento("DROPCLASS_");
        // `DROPCLASS_all` in any case drops every class except NomeFacadePadrao.
        if (sys::ToUpperAscii(nome) == "ALL") {
            for (const auto& classe : servidor_.ClassNames()) {
                if (classe != NomeFacadePadrao) servidor_.DropClass(classe);
            }
        } else {
            servidor_.DropClass(nome);
        }
    }
    if (maiusculo.starts_with("SAVELOG_")) {
        // The comparison is exact here: `savelog_t` passes the prefix check but changes nothing.
        if (Comando == "SAVELOG_T" || Comando == "SAVELOG_F") {
            const bool ligado = Comando == "SAVELOG_T";
            AlterarConfig([&](TConfiguracao& c) { c.Config.Weblog = ligado; });
        }
    }
    if (maiusculo.starts_with("SENDLOG_")) {
        const TDateTime data = LerDataCurtaBR(argumento("SENDLOG_"), Agora());
        ModuloREST()->EnviaLogWeb(data, Estado().SERVER_CNPJ);
    }
    if (maiusculo.starts_with("EXTENDLOG_")) {
        if (Comando == "EXTENDLOG_T" || Comando == "EXTENDLOG_F") {
            const bool ligado = Comando == "EXTENDLOG_T";
            AlterarConfig([&](TConfiguracao& c) { c.Config.LogExtenso = ligado; });
        }
    }
    if (maiusculo.starts_with("LOGTHRESHOLD_")) {
        // `LOGTHRESHOLD_$1F` sets 31, and a text with no digits sets 0.
        const int limite = InteiroTolerante(argumento("LOGTHRESHOLD_"));
        AlterarConfig([&](TConfiguracao& c) { c.Config.LogThreshold = limite; });
    }
    if (maiusculo.starts_with("TIMEOUT_")) {
        const int tempo = InteiroTolerante(argumento("TIMEOUT_"));
        ModuloREST()->AlterarConfigRest([&](TConfigRest& c) { c.Timeout = tempo; });
    }
    if (maiusculo.starts_with("RETRY_")) {
        const int repeticoes = InteiroTolerante(argumento("RETRY_"));
        ModuloREST()->AlterarConfigRest([&](TConfigRest& c) { c.Retry = repeticoes; });
    }
    if (maiusculo == "FORCECLOSEALL") {
        // The server is stopped before the sessions are closed. A second pass after the wait
        // closes the sessions still present, and then the server starts again.
        servidor_.Stop();
        Sessoes().TerminateAll();
        Esperar(std::chrono::milliseconds(2000));
        Sessoes().TerminateAll();
        servidor_.Start();
        GravaLog("Todas as sessões foram encerradas.", 1);
    }
    if (maiusculo == "VERLOGWEB") ModuloREST()->VerificaLogWeb();
    // Only AfterCommand's exceptions are swallowed; a failing step above leaves the method before
    // reaching this point.
    try {
        AfterCommand();
    } catch (...) {
    }
}

std::optional<std::string> TServerPadrao::ForceCommand(const std::string& CMD) {
    return comandos_.Forcar(CMD, [this](const std::string& comando) { ExecuteCommand(comando); });
}

void TServerPadrao::EnfileirarComando(const std::string& Comando) {
    comandos_.Enfileirar(Comando);
}

std::vector<std::string> TServerPadrao::FilaComandos() const {
    return comandos_.Textos();
}

std::string TServerPadrao::ComandoAtual() const {
    return comandos_.Atual();
}

void TServerPadrao::TickTimer() {
    // When Desligar answers false, nothing runs this tick.
    if (!timer_.Desligar()) return;
    if (!servidor_.IsRunning()) return;  // stays off until the next configuration
    // Religar switches the timer back on as this scope ends, whether by return or by exception.
    // The early returns above happen before it exists, so they leave the timer off.
    struct Religar {
        TTimerServidor& timer;
        ~Religar() { timer.Ligar(); }
    } religar{timer_};
    try {
        const TEstadoServidor estado = Estado();
        if (estado.SERVER_NAME.empty() || estado.SERVER_CNPJ.empty()) {
            servidor_.Stop();
            GravaLog("O Servidor não foi configurado.", 0);
            return;
        }
        // Going over the limit terminates every session, not just the extra ones.
        if (Sessoes().Count() > opcoes_.LimiteSessoes) Sessoes().TerminateAll();
        limiteSenhas_.Varrer();  // the log line of a guessing episode that has ended
        // Runs at most one queued command per tick.
        comandos_.ExecutarProximo([this](const std::string& comando) { ExecuteCommand(comando); });
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro no timer do servidor: ") + e.what(), 0);
    } catch (...) {
        GravaLog("Erro no timer do servidor.", 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Arguments

int InteiroTolerante(std::string_view Texto) {
    std::size_t i = 0;
    while (i < Texto.size() && (Texto[i] == ' ' || Texto[i] == '\t')) ++i;
    bool negativo = false;
    if (i < Texto.size() && (Texto[i] == '-' || Texto[i] == '+')) {
        negativo = Texto[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < Texto.size() && Texto[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < Texto.size() && Texto[i] == '0' && (Texto[i + 1] == 'x' || Texto[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    std::int64_t valor = 0;
    for (; i < Texto.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(Texto[i]);
        int digito = -1;
        if (std::isdigit(c)) {
            digito = c - '0';
        } else if (base == 16 && std::isxdigit(c)) {
            // Hex letters of either case map through tolower, so `F` and `f` both give 15.
            digito = std::tolower(c) - 'a' + 10;
        }
        // Reading stops at the first character that does not belong: `12ab` in decimal gives 12.
        if (digito < 0) break;
        valor = valor * base + digito;
        // The cap keeps the int64 from overflowing on long input while still letting `-$80000000`
        // reach INT_MIN; the clamp turns a positive 2147483648 into INT_MAX.
        if (valor > static_cast<std::int64_t>(INT_MAX) + 1) valor = static_cast<std::int64_t>(INT_MAX) + 1;
    }
    if (negativo) valor = -valor;
    return static_cast<int>(std::clamp<std::int64_t>(valor, INT_MIN, INT_MAX));
}

}  // namespace vorn
