#pragma once

// The writes of this process's connections to one SQLite database file: the file's writer queue
// (FilaEscrita) and the one session they write on (EscritorArquivo). Used by Conexao (Conexao.cpp),
// which takes the turn for each write and chooses its session; callers see only Conexao.
//
// What a writer can rely on:
//   - Writers of one file take turns in the order they arrive, one at a time, from BEGIN (or a lone
//     write) to COMMIT; a writer that waits longer than its connection's writerQueueTimeout gives
//     up ("database is locked") and leaves no trace. They queue here instead of in SQLite's busy
//     handler, which stays the last resort against other processes.
//   - They write on one session of the file, so the pages a write touches stay cached from one
//     write to the next (SQLite drops a connection's whole cache whenever another connection has
//     written the file). A statement that makes something in its session (TEMP objects, PRAGMA
//     settings) or names another database makes its connection write on its own session instead.
//   - A statement committed on its own (Conexao::executeCommitted) may be written by the holder of
//     the turn together with its own and those of the writers waiting right behind it, one sync of
//     the file for all: each runs under its own caller's work limit and gets the result it would
//     have had alone (when one fails, each is written again alone).
//   - A commit may hand its open transaction on to the next writer when that one begins a
//     transaction too (a group, at most kMaxTransacoesGrupo transactions): the commit returns once
//     the group is committed, with the group's outcome, one sync for all. A group takes new
//     members for groupWaitLimit (ConnectionOptions) after it opens; a member still running then
//     leaves the group at its next statement: the group is committed without its work, and its
//     writes so far are run again in a transaction of its own before that statement, as they
//     first ran (the member holds the turn throughout, so they meet the same state; a different
//     count of changed rows fails the member's call). So a commit waits at most groupWaitLimit plus
//     the statement the member running then is in (each statement stops at its caller's work
//     limit; nothing but statements runs inside a transaction).
//   - Each member is undone alone by its rollback. When a member's statement makes SQLite undo the
//     whole transaction (a write stopped at its caller's limit), that member fails alone: the
//     transactions that had finished in the group are written again, in order, each as it first
//     ran and under its own caller's limit, and committed; each waiting commit gets its own
//     outcome. One that cannot be written again as it ran (one of its writes had failed, a query
//     of it wrote, it wrote more than the record keeps, its limit has passed, a write now changes
//     another count of rows) fails with "tente novamente", and so does every one after it, since
//     they may have read its writes. A failed commit of the group is every member's failure. None
//     reports work that is not there.
//
// Invariants. FilaEscrita::mutex_ guards the queue and the group's state; the session is used only
// as "Sessao" says. Each is named after the tests that hold it (tests/platform/db: the test suites
// of the same name).
//   Vez (FilaEscrita.*): at most one writer holds the turn (ocupada_), from Entrar answering Vez
//      until Sair or until it is passed on (PassarVez, PassarComGrupo). Waiters get it in arrival
//      order. A waiter whose limit passes leaves the queue; one whose statement was taken cannot.
//   Sessao (EscritorArquivo.*): only the holder of the turn uses the file's writing session; it is
//      opened, rolled back and closed in the turn. What a statement makes in its session (TEMP
//      objects, PRAGMA settings, attachments) stays with its connection's own session.
//   LimpaAoEmprestar (EscritorArquivo.TheWritingSessionIsLentClean, TransacaoDeixada.*): the
//      writing session is inside a transaction only while its holder's transaction or an open group
//      is there. It is checked as it is lent with no group open (SessaoLimpa rolls back, or closes,
//      whatever it finds), and Conexao checks the session of every statement a native SQLite
//      connection runs outside a transaction, rolling back what the statement left open.
//   Grupo (TransacoesAgrupadas.*): grupo_ is set exactly while the session holds a transaction that
//      its holder passed on. The turn then goes only to a waiter that begins a transaction (it joins
//      with the savepoint vorn_grupo); whoever holds the turn while a group is open either joins it
//      or ends it (FinalizarGrupo: commit, or rollback on failure) before anything else, and every
//      committer waiting in it (esperando_) is woken once, with the group's outcome. Who may undo
//      what: a member undoes only its own savepoint (ROLLBACK TO vorn_grupo); only the holder of the
//      turn ends the group, and a failure that undid the whole transaction ends it as a failure for
//      every waiting committer.
//   TempoDoGrupo (TempoDoGrupo.*): a group takes no member after fimGrupo_; a member still running
//      then leaves it at its next statement (ending it, as Grupo says, before writing again).
//   Registro (GrupoRefeito.*): every transaction on the writing session records its writes
//      (RegistroTransacao) until it ends; a committer hands its record to the group with its
//      Membro and the record lives as long as the Membro, until the group ends. Only the holder of
//      the turn reads the records (RegistrosDoGrupo), and only after the whole transaction was
//      lost; it ends the group with one outcome per waiting committer (EncerrarGrupoCada), in the
//      order they joined.
//   EscritaAgrupada (EscritaAgrupada.*): the holder may take the statements of the waiters at the
//      head of the queue, up to the first waiter without one. A taken waiter has left the queue and
//      is woken only with its result (feita), past its own limit, since its statement may be written;
//      each taken statement runs under its caller's work limit.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/ConnectionText.h"
#include "platform/db/Session.h"
#include "platform/db/Value.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db::detail {

// The transactions of different calls committed together at most.
inline constexpr std::size_t kMaxTransacoesGrupo = 16;

// A write of a transaction on the file's writing session, as its connection ran it.
struct EscritaFeita {
    std::string sql;  // as the connection was given it
    Params params;
    bool lote = false;  // several statements without parameters
    std::int64_t linhas = 0;
};

// What a transaction on the file's writing session wrote so far, kept so that it can be written
// again as it ran (Registro). Past kMaxEscritasRegistro writes or kMaxBytesRegistro of statement
// text it keeps no more and cannot be written again.
struct RegistroTransacao {
    static constexpr std::size_t kMaxEscritasRegistro = 2000;
    static constexpr std::size_t kMaxBytesRegistro = 1 << 20;

    std::vector<EscritaFeita> escritas;
    bool refazivel = true;
    std::size_t bytes = 0;  // of the statement texts kept
    sys::WorkLimit limite;  // its caller's, once it commits

    void Anotar(std::string_view sql, const Params& params, bool lote, std::int64_t linhas);
    // It cannot be written again as it ran.
    void Perder() noexcept;
    void Limpar() noexcept;
};

class EscritorArquivo;

class FilaEscrita {
  public:
    // A statement written in a transaction of its own, possibly together with others'.
    struct EscritaAgrupada {
        std::string_view sql;
        const Params* params = nullptr;
        sys::WorkLimit limite;    // its caller's: whoever writes it, it runs under this limit
        std::int64_t linhas = 0;  // rows changed, when written
        std::exception_ptr erro;  // why it was not written
    };

    enum class Entrada {
        Vez,       // the caller holds the turn
        Feita,     // another writer wrote the caller's statement (linhas or erro set)
        Esgotada,  // the limit passed first
    };

    // Waits for the caller's turn, or for its statement to be written by the holder of the turn.
    // `transacao`: the caller begins a transaction that may join an open group.
    Entrada Entrar(std::chrono::milliseconds limite, EscritaAgrupada* escrita = nullptr,
                   bool transacao = false);

    // For the holder of the turn: the statements of the waiters at the head of the queue (up to
    // `maximo`, stopping at the first waiter without one, so that no writer is overtaken). They
    // leave the queue; Concluir hands back their results. Memory is taken first: once a waiter is
    // taken nothing fails before its statement is written.
    std::vector<EscritaAgrupada*> Tomar(std::size_t maximo);
    // For the holder of the turn: wakes the waiters whose statements it took (their results set).
    void Concluir();
    // For the holder of the turn: gives the turn to the next waiter, or frees it.
    void Sair();

    // --- The group (Grupo, TempoDoGrupo). For the holder of the turn.

    // The writing session holding the open group; nullptr when none is open.
    EscritorArquivo* GrupoAberto();
    // An open group whose time for new members is over.
    bool GrupoVencido();
    // The holder's work done in `sessao`'s transaction: when the waiter at the head of the queue
    // begins a transaction and the group has room and time for it, the turn goes to it with the
    // group open (opened now, for `prazo`, when none was) and true is answered; with `esperar`,
    // once the group has ended, with its failure in `erro` (null: committed). Otherwise false, and
    // the caller still holds the turn.
    // A waiting committer hands its `registro` to the group (Registro).
    bool PassarComGrupo(EscritorArquivo* sessao, std::chrono::milliseconds prazo, bool esperar,
                        std::exception_ptr& erro, RegistroTransacao* registro = nullptr);
    // Commits the open group (rolled back when that fails) and wakes its waiting committers with the
    // outcome. Nothing when no group is open. Never throws.
    void FinalizarGrupo() noexcept;
    // Wakes the waiting committers with `erro` (null: committed) once the holder has ended the
    // group's transaction itself; no group is open afterwards.
    void EncerrarGrupo(const std::exception_ptr& erro);
    // The records of the open group's waiting committers, in the order they joined (Registro).
    std::vector<const RegistroTransacao*> RegistrosDoGrupo();
    // As EncerrarGrupo, each waiting committer with its own outcome: erros[i] for the i-th record
    // of RegistrosDoGrupo (committers past the end of erros get `faltando`).
    void EncerrarGrupoCada(const std::vector<std::exception_ptr>& erros, const std::exception_ptr& faltando);

  private:
    struct Espera {
        std::condition_variable cv;
        EscritaAgrupada* escrita = nullptr;  // its statement, when it brought one
        bool transacao = false;              // it begins a transaction that may join a group
        bool vez = false;                    // its turn has come
        bool tomada = false;                 // the holder of the turn took its statement
        bool feita = false;                  // ... and wrote it
    };

    // A committer of the open group, waiting for its end.
    struct Membro {
        std::condition_variable cv;
        bool fim = false;            // the group ended
        std::exception_ptr erro;     // why its work was not committed
        RegistroTransacao registro;  // what it wrote (Registro)
    };

    // With mutex_ held and a waiter at the head of the queue: the turn is its.
    void PassarVez();

    std::mutex mutex_;
    bool ocupada_ = false;              // a writer holds the turn
    std::deque<Espera*> fila_;          // the writers waiting, in arrival order
    std::vector<Espera*> tomados_;      // the waiters whose statements the holder of the turn took
    EscritorArquivo* grupo_ = nullptr;  // the session holding the open group
    std::size_t membros_ = 0;           // transactions in the open group besides the first
    std::chrono::steady_clock::time_point fimGrupo_{};  // the open group takes no member after this
    std::vector<Membro*> esperando_;                    // committers waiting for the group's end
};

// The session on which the process's connections of one SQLite file write. Opened at the first
// write; closed with the last connection of the file. In the file's turn only (Sessao).
class EscritorArquivo {
  public:
    EscritorArquivo(std::string caminho, ConnectionOptions opcoes);

    // The session as it stands (inside the open group, when there is one).
    Session& Sessao();
    // The session for a holder that found no group open: a transaction it holds is rolled back, or
    // the session closed and opened again when that fails (LimpaAoEmprestar). Opened when needed.
    Session& SessaoLimpa();
    // After a failure that may leave it inside a transaction: closed now, opened at the next write.
    void Descartar() noexcept;

  private:
    const std::string caminho_;
    const ConnectionOptions opcoes_;
    std::unique_ptr<Session> sessao_;
};

// The writer queue of a database file, by its canonical path (every connection of the file, also
// through the SQLite ODBC driver, shares it).
std::shared_ptr<FilaEscrita> FilaDoArquivo(const std::string& caminho);
// The writing session of a database file, by its path and the file itself (its inode), so that a
// file made anew under the same name (a restored copy) is never written through a session of the
// one it replaced.
std::shared_ptr<EscritorArquivo> EscritorDoArquivo(const std::string& caminho,
                                                   const ConnectionOptions& opcoes);

}  // namespace vorn::db::detail
