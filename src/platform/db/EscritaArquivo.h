#pragma once

// The writes of this process's connections to one SQLite database file: the file's writer queue
// (FilaEscrita), the one session they write on (EscritorArquivo), and each connection's part in
// them (EscritaConexao: begin, run, commit, rollback of its transaction, and its writes outside one).
// Conexao (Conexao.cpp) keeps its sessions, renders its statements and decides, from what SQLite
// parsed of each, which session runs it and whether it needs the file's turn; this file decides
// everything about the turn, the writing session and the groups. Callers see only Conexao.
//
// What a writer can rely on:
//   - Writers of one file take turns in the order they arrive, one at a time, from BEGIN (or a lone
//     write) to COMMIT; a writer that waits longer than its connection's writerQueueTimeout gives
//     up ("database is locked") and leaves no trace. They queue here instead of in SQLite's busy
//     handler, which stays the last resort against other processes.
//   - They write on one session of the file, so the pages a write touches stay cached from one
//     write to the next (SQLite drops a connection's whole cache whenever another connection has
//     written the file). That session refuses, by what SQLite parsed, any statement that would make
//     something in it (TEMP objects, the temp schema however quoted, PRAGMA settings, ATTACH) or
//     control its transaction; Conexao runs those on the connection's own session.
//   - A statement committed on its own (EscritaConexao::Committed) may be written by the holder of
//     the turn together with its own and those of the writers waiting right behind it, one sync of
//     the file for all: each runs under its own caller's work limit and gets the result it would
//     have had alone (when one fails, each is written again alone, nobody having been answered).
//   - A commit may hand its open transaction on to the next writer when that one begins a
//     transaction too (a group, at most kMaxTransacoesGrupo transactions): the commit returns once
//     the group is committed, with the group's outcome, one sync for all. A group takes new members
//     for groupWaitLimit after it opens. A member's statements are never interrupted (interrupting
//     a write makes SQLite undo the whole transaction, the other members' work with it): between
//     its statements, a member past its caller's work limit, or running for longer than
//     groupWaitLimit since it joined, is undone by its savepoint and fails alone with "tente
//     novamente". So a commit waits at most twice groupWaitLimit plus the statement the member
//     running then is in (nothing but statements runs inside a transaction).
//   - A caller told "done" finds in the file exactly what its transaction wrote, with the values it
//     computed; a caller told it failed finds nothing of its call. When the engine itself undoes the
//     whole transaction (a full disk, an I/O error, no memory, a conflict clause ROLLBACK), the
//     member whose statement did it fails with that statement's error, every committer waiting in
//     the group fails with "tente novamente", and the member's later statements and commit fail
//     too, never running in autocommit on the shared session.
//   - A commit whose disk fails while it is written (an I/O error at COMMIT, or in a lone write) has
//     an unknown outcome: SQLite may have put the whole transaction in the journal before the sync
//     failed, and then recovery keeps it at the next open. Its callers get DbOutcomeUnknown ("pode
//     ter sido feita": check before sending again), never a plain failure. A full disk at COMMIT is
//     a failure: nothing of it is kept.
//
// Invariants. FilaEscrita::mutex_ guards the queue and the group's state; the session is used only
// as "Sessao" says; each EscritaConexao is used by its connection's thread only (Conexao serialises
// its calls). Each is named after the tests that hold it (tests/platform/db: the test suites of the
// same name).
//   Vez (FilaEscrita.*): at most one writer holds the turn (ocupada_), from Entrar answering Vez
//      until Sair or until it is passed on (PassarVez, PassarComGrupo). Waiters get it in arrival
//      order. A waiter whose limit passes leaves the queue; one whose statement was taken cannot.
//   Sessao (EscritorArquivo.*): only the holder of the turn uses the file's writing session; it is
//      opened, rolled back and closed in the turn. What a statement makes in a session (TEMP
//      objects, PRAGMA settings, attachments) is made only in its connection's own session: the
//      writing session's authorizer refuses it.
//   LimpaAoEmprestar (EscritorArquivo.TheWritingSessionIsLentClean, TransacaoDeixada.*,
//      SessaoCompartilhada.*): the writing session is inside a transaction only while its holder's
//      transaction or an open group is there, and holds no TEMP object. It is checked as it is lent
//      with no group open (SessaoLimpa rolls back, or closes and opens again, whatever it finds).
//   Autocommit (MotorDesfez.*, MotorDesfezNoDisco.*): whenever an EscritaConexao holds a transaction, or a
//   group is open,
//      sqlite3_get_autocommit() of its session says a transaction is open. Checked after every
//      failed statement of a transaction (Session::transactionGone) and before a group is handed on
//      or committed; when the engine has ended it, the group ends as failed for every waiting
//      committer and the connection's transaction is lost (perdida_): its statements and commit
//      fail with the cause and its rollback ends it, and its turn is given back at once.
//   Grupo (TransacoesAgrupadas.*): grupo_ is set exactly while the session holds a transaction that
//      its holder passed on. The turn then goes only to a waiter that begins a transaction (it joins
//      with the savepoint vorn_grupo); whoever holds the turn while a group is open either joins it
//      or ends it (FinalizarGrupo: commit, or rollback on failure) before anything else, and every
//      committer waiting in it (esperando_) is woken once, with the group's outcome. Who may undo
//      what: a member undoes only its own savepoint; only the holder of the turn ends the group.
//   SemInterrupcao (TempoDoGrupo.*, MotorDesfez.*): a statement of a member runs with no work
//      limit; the member's limit and its time in the group are checked between its statements
//      (EscritaConexao::Run), where undoing its savepoint undoes only its own work.
//   TempoDoGrupo (TempoDoGrupo.*): a group takes no member after fimGrupo_; a member is undone at
//      its next statement once it has run groupWaitLimit since it joined.
//   EscritaAgrupada (EscritaAgrupada.*): the holder may take the statements of the waiters at the
//      head of the queue, up to the first waiter without one. A taken waiter has left the queue and
//      is woken only with its result (feita), past its own limit, since its statement may be
//      written; each taken statement runs under its caller's work limit.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/db/ConnectionText.h"
#include "platform/db/DbError.h"
#include "platform/db/Session.h"
#include "platform/db/Value.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db::detail {

// The transactions of different calls committed together at most.
inline constexpr std::size_t kMaxTransacoesGrupo = 16;

// The statements committed together at most (the turn holder's and those waiting).
inline constexpr std::size_t kMaxEscritasAgrupadas = 32;

// A callable by reference, for the statements the writer runs on the session it chooses.
template <class Signature>
class Chamada;

template <class R, class... Args>
class Chamada<R(Args...)> {
  public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Chamada>)
        Chamada(F&& f)  // NOLINT(google-explicit-constructor): a lambda stands for it
        : objeto_(const_cast<void*>(static_cast<const void*>(&f))),
          chamar_([](void* objeto, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(objeto))(std::forward<Args>(args)...);
          }) {}
    R operator()(Args... args) const { return chamar_(objeto_, std::forward<Args>(args)...); }

  private:
    void* objeto_;
    R (*chamar_)(void*, Args...);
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
    bool PassarComGrupo(EscritorArquivo* sessao, std::chrono::milliseconds prazo, bool esperar,
                        std::exception_ptr& erro);
    // Commits the open group (rolled back when that fails) and wakes its waiting committers with the
    // outcome. Nothing when no group is open. Never throws.
    void FinalizarGrupo() noexcept;
    // Wakes the waiting committers with `erro` (null: committed) once the holder has ended the
    // group's transaction itself, or the engine has; no group is open afterwards.
    void EncerrarGrupo(const std::exception_ptr& erro);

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
        bool fim = false;         // the group ended
        std::exception_ptr erro;  // why its work was not committed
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

// The session on which the process's connections of one SQLite file write (SessionRole::Shared).
// Opened at the first write; closed with the last connection of the file. In the file's turn only
// (Sessao).
class EscritorArquivo {
  public:
    using Abertura = std::function<std::unique_ptr<Session>()>;
    // `abrir` opens the session (tests hand in their own); empty: openSqliteSession with
    // SessionRole::Shared.
    EscritorArquivo(std::string caminho, ConnectionOptions opcoes, Abertura abrir = {});

    // The session as it stands (inside the open group, when there is one); opened when closed.
    Session& Sessao();
    // The session when it is open; nullptr after Descartar.
    Session* Aberta();
    // The session for a holder that found no group open: a transaction it holds is rolled back,
    // and it is closed and opened again when that fails or it holds a TEMP object (LimpaAoEmprestar).
    Session& SessaoLimpa();
    // After a failure that may leave it inside a transaction: closed now, opened at the next write.
    void Descartar() noexcept;

  private:
    const std::string caminho_;
    const ConnectionOptions opcoes_;
    const Abertura abrir_;
    std::unique_ptr<Session> sessao_;
};

// A connection's part in the writes of its file. The connection's own session is handed in with
// each call that may run on it; `compartilhada` says that the call may run on the file's writing
// session (the connection has nothing of its own that the statements could name).
class EscritaConexao {
  public:
    // `escritor` null: the connection writes on its own session only (the SQLite ODBC driver).
    // `descartarPropria` closes the connection's own session when it cannot roll back (an engine may
    // still hold the transaction open then, and later writes would silently join it).
    EscritaConexao(std::shared_ptr<FilaEscrita> fila, std::shared_ptr<EscritorArquivo> escritor,
                   const ConnectionOptions& opcoes, std::function<void()> descartarPropria);
    ~EscritaConexao();
    EscritaConexao(const EscritaConexao&) = delete;
    EscritaConexao& operator=(const EscritaConexao&) = delete;

    // --- The connection's transaction.

    // Begins it in the file's turn: on the file's writing session when `compartilhada` (joining the
    // group open there when it can), otherwise on `propria`.
    void Begin(Session& propria, bool compartilhada);
    // Runs one statement of the open transaction on its session (Autocommit, SemInterrupcao).
    template <class F>
    auto Run(F&& comando) {
        using R = std::invoke_result_t<F&, Session&>;
        if constexpr (std::is_void_v<R>) {
            RunRef([&](Session& s) { comando(s); });
        } else {
            std::optional<R> resultado;
            RunRef([&](Session& s) { resultado.emplace(comando(s)); });
            return std::move(*resultado);
        }
    }
    // Commits it (possibly in a group, see above); on failure nothing of it is kept, except when the
    // outcome is unknown (DbOutcomeUnknown). Leaves no transaction open and the turn given back.
    void Commit();
    // Undoes it; nothing when none is open. Leaves the turn given back.
    void Rollback();
    bool EmTransacao() const { return transacao_; }

    // --- Outside a transaction.

    // A write in the file's turn, on the file's writing session when `compartilhada`, otherwise on
    // `propria`; any open group is ended first. An I/O error of the disk comes out as
    // DbOutcomeUnknown (the write may have been committed).
    template <class F>
    auto Sozinha(Session& propria, bool compartilhada, F&& comando) {
        using R = std::invoke_result_t<F&, Session&>;
        if constexpr (std::is_void_v<R>) {
            SozinhaRef(propria, compartilhada, [&](Session& s) { comando(s); });
        } else {
            std::optional<R> resultado;
            SozinhaRef(propria, compartilhada, [&](Session& s) { resultado.emplace(comando(s)); });
            return std::move(*resultado);
        }
    }
    // One statement in a transaction of its own, committed before the call returns: maybe written
    // by another holder of the turn together with its own (EscritaAgrupada), or by this one with the
    // statements waiting behind it. `executar` runs a statement on a session.
    using Executor = Chamada<std::int64_t(Session&, std::string_view, const Params&)>;
    std::int64_t Committed(Session& propria, bool compartilhada, std::string_view sql, const Params& valores,
                           Executor executar);

    // --- The turn held across statements (a batch on the connection's own session).

    // Takes the turn (any open group ended first); nothing when held.
    void TomarVez();
    // Gives it back; nothing when not held.
    void SairDaVez() noexcept;
    bool TemVez() const { return vez_; }
    // How long a statement of free SQL may write while holding the turn: half the writers' queue
    // time, so that the writers behind it never wait past theirs.
    std::chrono::milliseconds LimiteNaVez() const { return esperaVez_ / 2; }

    // The connection closes: its transaction undone, its turn given back. Never throws.
    void Fechar() noexcept;
    // Closes `sessao` (the file's writing session, or the connection's own through
    // `descartarPropria`) after it failed to roll back. Never throws.
    void Descartar(Session& sessao) noexcept;

  private:
    void RunRef(Chamada<void(Session&)> comando);
    void SozinhaRef(Session& propria, bool compartilhada, Chamada<void(Session&)> comando);

    // The session of the open transaction.
    Session& SessaoDaTransacao();
    // In the turn with no group open: the file's writing session, lent clean, when `compartilhada`
    // and it can be opened; otherwise `propria`.
    Session& Escolher(Session& propria, bool compartilhada);
    // Takes the turn: false when it did not come within the queue time. `transacao`: the caller
    // begins a transaction that may join the open group.
    void Entrar(bool transacao);
    // The statement of the transaction failed: when the engine ended the transaction, it is lost
    // (Autocommit). `causa` is the statement's failure.
    void VerificarDepoisDeFalha(Session& sessao, const std::exception_ptr& causa);
    // The transaction is lost (`erro` for its later statements and commit); its turn given back.
    void Perder(std::exception_ptr erro);
    // A member past its limit or its time in the group: undone by its savepoint, the group handed
    // on or committed; the member's transaction is lost with `erro`.
    void Desistir(std::exception_ptr erro);
    // Undoes the member's savepoint; when that cannot be done, the group's whole transaction is
    // undone and its committers told to try again. Never throws.
    void DesfazerMembro() noexcept;
    // After the member's work is undone: the group goes to the next member, or is committed; the
    // turn leaves this connection either way.
    void SeguirGrupo() noexcept;
    // No transaction any more (the turn is released separately).
    void Encerrar() noexcept;
    // The statements of executeCommitted, in the turn.
    void EscreverGrupo(Session& sessao, FilaEscrita::EscritaAgrupada& minha, Executor executar) noexcept;
    bool EscreverJuntas(Session& sessao, FilaEscrita::EscritaAgrupada& minha,
                        const std::vector<FilaEscrita::EscritaAgrupada*>& outras, Executor executar) noexcept;
    void EscreverSozinha(Session& sessao, FilaEscrita::EscritaAgrupada& escrita, Executor executar) noexcept;
    // Ends what a failed write left open on `sessao`; a session that cannot roll back is closed.
    void Reverter(Session& sessao) noexcept;

    const std::shared_ptr<FilaEscrita> fila_;
    const std::shared_ptr<EscritorArquivo> escritor_;
    const std::chrono::milliseconds esperaVez_;   // writerQueueTimeout
    const std::chrono::milliseconds prazoGrupo_;  // groupWaitLimit
    const std::function<void()> descartarPropria_;

    bool vez_ = false;         // this connection holds the file's turn
    bool noEscritor_ = false;  // ... and its statements run on the file's writing session
    bool transacao_ = false;   // between Begin and Commit or Rollback
    bool membro_ = false;      // the transaction joined an open group (its savepoint)
    std::chrono::steady_clock::time_point entrouNoGrupo_{};
    Session* propria_ = nullptr;  // the session of a transaction on the connection's own session
    std::exception_ptr perdida_;  // the transaction was lost: why (Autocommit)
};

// The writer queue of a database file, by its canonical path (every connection of the file, also
// through the SQLite ODBC driver, shares it).
std::shared_ptr<FilaEscrita> FilaDoArquivo(const std::string& caminho);
// The writing session of a database file, by its path and the file itself (its inode), so that a
// file made anew under the same name (a restored copy) is never written through a session of the
// one it replaced.
std::shared_ptr<EscritorArquivo> EscritorDoArquivo(const std::string& caminho,
                                                   const ConnectionOptions& opcoes);

// The failure of a commit or a lone write as its caller must hear it: an I/O error of the disk while
// writing is an unknown outcome (DbOutcomeUnknown); anything else is the failure as it was.
std::exception_ptr DesfechoDaGravacao(const std::exception_ptr& falha);

}  // namespace vorn::db::detail
