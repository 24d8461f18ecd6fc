/*
 * Serializes and batches this process's writes to one SQLite file. Each file has a FilaEscrita, a
 * FIFO turn held by one connection at a time, and an EscritorArquivo, a shared session that
 * batched work runs on. Lone statements sent through EscritaConexao::Committed wait in the queue
 * carrying their SQL; the turn holder takes a run of them with Tomar, writes them in one
 * transaction and wakes them with Concluir. Transactions on the shared session form a group: at
 * commit, PassarComGrupo hands the turn to the next waiting transaction without committing, each
 * member works inside a savepoint, and FinalizarGrupo or EncerrarGrupo ends the whole group and
 * tells every waiting member. Disk write failures at commit become DbOutcomeUnknown through
 * DesfechoDaGravacao, while work known to be undone is reported through TenteNovamente.
 */
#include "platform/db/EscritaArquivo.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

namespace vorn::db::detail {

namespace {

// Thrown when the wait for the turn runs past writerQueueTimeout.
DbError VezNaoVeio() {
    return DbError("database is locked: outras escritas no mesmo banco não terminaram a tempo");
}

// A writer whose work was undone, and why: nothing of it was kept, and it may be sent again.
std::exception_ptr TenteNovamente(const std::string& motivo, const DbError* causa = nullptr) {
    // The cause's code and native code are carried over, so callers can still tell what the engine
    // reported.
    return std::make_exception_ptr(DbError(fmt::format("{}: nada dela foi gravado; tente novamente.", motivo),
                                           causa ? causa->code() : std::string(),
                                           causa ? causa->nativeCode() : 0));
}

// What the committers of a group hear when the group's transaction was undone whole.
std::exception_ptr GrupoPerdido() {
    return TenteNovamente(
        "A gravação foi desfeita: o banco desfez a transação de que ela fazia parte, junto com a de outra "
        "chamada");
}

// The failure of a statement after which the engine had undone the whole transaction.
std::exception_ptr TransacaoDesfeita(const std::exception_ptr& causa) {
    try {
        std::rethrow_exception(causa);
    } catch (const DbError& e) {
        // Only the cause's message and codes survive; the result is always a plain DbError, since
        // the engine undid everything.
        return TenteNovamente(fmt::format("{} (o banco desfez a transação inteira)", e.what()), &e);
    } catch (const std::exception& e) {
        return TenteNovamente(fmt::format("{} (o banco desfez a transação inteira)", e.what()));
    } catch (...) {
        return TenteNovamente("O banco desfez a transação inteira");
    }
}

std::exception_ptr TempoDaChamada() {
    return TenteNovamente(
        "Tempo limite da requisição esgotado no meio de uma gravação em grupo: ela foi desfeita");
}

std::exception_ptr TempoNoGrupo(std::chrono::milliseconds prazo) {
    return TenteNovamente(fmt::format(
        "A gravação passou de {} ms dentro de um grupo de gravação e foi desfeita para não atrasar as outras",
        prazo.count()));
}

// An I/O error of the disk while writing; a failed read wrote nothing.
bool ErroDeDiscoAoGravar(const DbError& e) {
    // The low byte of an extended result code is its primary code, so every SQLITE_IOERR variant
    // passes this first test; read failures are excluded next because they change nothing on disk.
    if (e.code() != "SQLITE" || (e.nativeCode() & 0xff) != SQLITE_IOERR) return false;
    const int code = e.nativeCode();
    return code != SQLITE_IOERR_READ && code != SQLITE_IOERR_SHORT_READ && code != SQLITE_IOERR_CORRUPTFS;
}

// A failure of its own for each caller told of it: a caller's thread rethrows and drops its copy
// without touching another's.
std::exception_ptr CopiaDoErro(const std::exception_ptr& erro) {
    if (!erro) return nullptr;
    try {
        std::rethrow_exception(erro);
    } catch (const DbOutcomeUnknown& e) {
        return std::make_exception_ptr(DbOutcomeUnknown(e.what(), e.code(), e.nativeCode()));
    } catch (const DbError& e) {
        return std::make_exception_ptr(DbError(e.what(), e.code(), e.nativeCode()));
    } catch (const std::exception& e) {
        return std::make_exception_ptr(DbError(e.what()));
    } catch (...) {
        return erro;
    }
}

}  // namespace

std::exception_ptr DesfechoDaGravacao(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
    } catch (const DbOutcomeUnknown&) {
        return falha;
    } catch (const DbError& e) {
        // Only a disk I/O error while writing leaves the outcome open; every other failure,
        // including non-DbError exceptions, is returned unchanged.
        if (!ErroDeDiscoAoGravar(e)) return falha;
        return std::make_exception_ptr(DbOutcomeUnknown(
            fmt::format(
                "A gravação pode ter sido feita: o disco falhou ao confirmá-la ({}). Confira se ela está no "
                "banco antes de enviá-la de novo.",
                e.what()),
            e.code(), e.nativeCode()));
    } catch (...) {
        return falha;
    }
}

// ---------------------------------------------------------------------------------------------
// The queue

FilaEscrita::Entrada FilaEscrita::Entrar(std::chrono::milliseconds limite, EscritaAgrupada* escrita,
                                         bool transacao) {
    std::unique_lock trava(mutex_);
    // When nobody holds the turn, the caller takes it at once without queueing.
    if (!ocupada_) {
        ocupada_ = true;
        return Entrada::Vez;
    }
    // minha lives on this frame. Every exit first removes it from fila_, or waits until PassarVez
    // or Concluir has taken it out under the lock, so the queue never keeps a dangling pointer.
    Espera minha;
    minha.escrita = escrita;
    minha.transacao = transacao;
    fila_.push_back(&minha);
    const auto pronta = [&] { return minha.vez || minha.feita; };
    if (!minha.cv.wait_for(trava, limite, pronta)) {
        // A statement already taken by another writer cannot leave, because that writer still uses
        // its EscritaAgrupada and will set feita; it waits without a limit instead.
        if (!minha.tomada) {
            std::erase(fila_, &minha);
            return Entrada::Esgotada;
        }
        minha.cv.wait(trava, pronta);  // EscritaAgrupada: a taken statement is waited for
    }
    // Vez means the turn passed here through PassarVez; Feita means another thread wrote this
    // caller's statement and left its result in the EscritaAgrupada.
    return minha.vez ? Entrada::Vez : Entrada::Feita;
}

std::vector<FilaEscrita::EscritaAgrupada*> FilaEscrita::Tomar(std::size_t maximo) {
    const std::lock_guard trava(mutex_);
    std::vector<EscritaAgrupada*> tomadas;
    tomadas.reserve(maximo);
    // Both vectors are reserved before the loop, so the push_backs inside cannot throw after an
    // entry has been popped.
    tomados_.reserve(tomados_.size() + maximo);
    // Taking stops at the first waiter without a statement, such as a transaction or a lone
    // command, so no entry behind it is moved ahead of it.
    while (!fila_.empty() && tomadas.size() < maximo && fila_.front()->escrita) {
        Espera* espera = fila_.front();
        fila_.pop_front();
        espera->tomada = true;
        tomados_.push_back(espera);
        tomadas.push_back(espera->escrita);
    }
    return tomadas;
}

void FilaEscrita::Concluir() {
    const std::lock_guard trava(mutex_);
    // Called by the writer after it has filled each taken entry's linhas or erro.
    for (Espera* espera : tomados_) {
        espera->feita = true;
        espera->cv.notify_one();  // under the lock: the waiter cannot leave before it is woken
    }
    tomados_.clear();
}

void FilaEscrita::Sair() {
    const std::lock_guard trava(mutex_);
    // With waiters present, the turn goes straight to the oldest one and ocupada_ stays true, so a
    // new arrival cannot jump ahead.
    if (fila_.empty()) {
        ocupada_ = false;
        return;
    }
    PassarVez();
}

void FilaEscrita::PassarVez() {
    // Requires mutex_ held and fila_ non-empty.
    Espera* proxima = fila_.front();
    fila_.pop_front();
    proxima->vez = true;
    proxima->cv.notify_one();  // under the lock: the waiter cannot leave before it is woken
}

// ---------------------------------------------------------------------------------------------
// The group

EscritorArquivo* FilaEscrita::GrupoAberto() {
    const std::lock_guard trava(mutex_);
    return grupo_;
}

bool FilaEscrita::GrupoVencido() {
    const std::lock_guard trava(mutex_);
    // fimGrupo_ is set when the group opens and later members do not move it, so groupWaitLimit
    // bounds the group's whole life.
    return grupo_ != nullptr && std::chrono::steady_clock::now() >= fimGrupo_;
}

bool FilaEscrita::PassarComGrupo(EscritorArquivo* sessao, std::chrono::milliseconds prazo, bool esperar,
                                 std::exception_ptr& erro) {
    std::unique_lock trava(mutex_);
    const auto agora = std::chrono::steady_clock::now();
    // A handoff needs the next waiter to be a transaction that may join. With an empty queue, a
    // lone statement next, or a full group, the caller commits by itself instead.
    if (fila_.empty() || !fila_.front()->transacao || membros_ + 1 >= kMaxTransacoesGrupo) return false;
    if (grupo_ != nullptr && agora >= fimGrupo_) return false;  // TempoDoGrupo
    // Only the first handoff sets the deadline: with prazo 500 ms, a group opened at time t takes
    // no one after t+500 ms.
    if (grupo_ == nullptr) fimGrupo_ = agora + prazo;
    grupo_ = sessao;
    ++membros_;
    Membro eu;
    if (esperar) esperando_.push_back(&eu);
    // The caller's transaction stays open in the shared session; only the turn moves on.
    PassarVez();
    if (!esperar) return true;
    // eu stays in esperando_ until EncerrarGrupo clears the list under the lock, which happens
    // before this wait can return.
    eu.cv.wait(trava, [&] { return eu.fim; });
    erro = eu.erro;
    return true;
}

void FilaEscrita::FinalizarGrupo() noexcept {
    // Called by a turn holder that does not join the group, and by SairDaVez, so the group is
    // committed before the next holder's work.
    EscritorArquivo* grupo = GrupoAberto();
    if (grupo == nullptr) return;
    std::exception_ptr erro;
    Session* sessao = grupo->Aberta();
    if (sessao == nullptr || sessao->transactionGone()) {
        erro = GrupoPerdido();  // Autocommit: the engine ended it, nothing of the group is there
    } else {
        try {
            sessao->commit();
        } catch (...) {
            erro = DesfechoDaGravacao(std::current_exception());
            // If even the rollback fails, the writer's session is dropped, so the next use opens a
            // fresh one instead of continuing a half-ended transaction.
            try {
                sessao->rollback();
            } catch (...) {
                grupo->Descartar();
            }
        }
    }
    EncerrarGrupo(erro);
}

void FilaEscrita::EncerrarGrupo(const std::exception_ptr& erro) {
    const std::lock_guard trava(mutex_);
    for (Membro* membro : esperando_) {
        // Each waiting member gets its own copy of the error; with no error they all see success.
        membro->erro = CopiaDoErro(erro);
        membro->fim = true;
        membro->cv.notify_one();  // under the lock: the member cannot leave before it is woken
    }
    esperando_.clear();
    membros_ = 0;
    // Clearing grupo_ makes any later FinalizarGrupo a no-op, so a group is never committed twice.
    grupo_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The writing session

EscritorArquivo::EscritorArquivo(std::string caminho, ConnectionOptions opcoes, Abertura abrir)
    : caminho_(std::move(caminho)), opcoes_(std::move(opcoes)), abrir_(std::move(abrir)) {}

Session& EscritorArquivo::Sessao() {
    // The session is opened on first use, with the custom opener if one was given, otherwise as a
    // shared SQLite session on the path.
    if (!sessao_) sessao_ = abrir_ ? abrir_() : openSqliteSession(caminho_, opcoes_, SessionRole::Shared);
    return *sessao_;
}

Session* EscritorArquivo::Aberta() {
    return sessao_.get();
}

Session& EscritorArquivo::SessaoLimpa() {
    // This runs before work that is not a group member. A transaction left open is rolled back,
    // and a session holding session objects is closed; any failure also closes it, so the next
    // work starts on a fresh session.
    if (sessao_) {
        try {
            sessao_->rollbackLeftTransaction();
            if (sessao_->holdsSessionObjects()) sessao_.reset();
        } catch (...) {
            sessao_.reset();  // the engine drops what a closed session held
        }
    }
    return Sessao();
}

void EscritorArquivo::Descartar() noexcept {
    sessao_.reset();
}

// ---------------------------------------------------------------------------------------------
// A connection's part

EscritaConexao::EscritaConexao(std::shared_ptr<FilaEscrita> fila, std::shared_ptr<EscritorArquivo> escritor,
                               const ConnectionOptions& opcoes, std::function<void()> descartarPropria)
    : fila_(std::move(fila)),
      escritor_(std::move(escritor)),
      esperaVez_(opcoes.writerQueueTimeout),
      prazoGrupo_(opcoes.groupWaitLimit),
      descartarPropria_(std::move(descartarPropria)) {}

EscritaConexao::~EscritaConexao() {
    Fechar();
}

void EscritaConexao::Entrar(bool transacao) {
    // No statement is passed, so Tomar never takes this caller's place; transacao tells
    // PassarComGrupo whether the turn may be handed here.
    if (fila_->Entrar(esperaVez_, nullptr, transacao) == FilaEscrita::Entrada::Esgotada) throw VezNaoVeio();
    vez_ = true;
    noEscritor_ = false;
}

void EscritaConexao::TomarVez() {
    if (vez_) return;
    Entrar(false);
    // The turn is taken only if not held yet, and any open group is committed first, so the
    // caller's work does not land inside it.
    fila_->FinalizarGrupo();
}

void EscritaConexao::SairDaVez() noexcept {
    if (!vez_) return;
    // The group is finished before the turn is given away, since the next holder may not belong to
    // it.
    fila_->FinalizarGrupo();
    vez_ = false;
    noEscritor_ = false;
    fila_->Sair();
}

Session& EscritaConexao::Escolher(Session& propria, bool compartilhada) {
    noEscritor_ = false;
    // The connection's own session is used when sharing is off, there is no writer, or the writer
    // cannot be opened; noEscritor_ records the choice for later calls.
    if (!compartilhada || !escritor_) return propria;
    try {
        Session& sessao = escritor_->SessaoLimpa();
        noEscritor_ = true;
        return sessao;
    } catch (...) {
        return propria;  // the file's writing session cannot be opened now: this connection writes on its own
    }
}

Session& EscritaConexao::SessaoDaTransacao() {
    if (!noEscritor_) return *propria_;
    Session* sessao = escritor_->Aberta();
    if (sessao == nullptr)
        throw DbError(
            "A sessão de gravação do arquivo foi fechada no meio da transação; nada dela foi gravado.");
    return *sessao;
}

void EscritaConexao::Begin(Session& propria, bool compartilhada) {
    if (transacao_) throw DbError("Já existe uma transação aberta nesta conexão.");
    const bool podeJuntar = compartilhada && escritor_;
    Entrar(podeJuntar);
    try {
        // The group is inspected only after the turn is held. Joining needs an open group on this
        // connection's writer that is still within its deadline; a member works inside a savepoint
        // so it can be undone alone.
        if (podeJuntar && fila_->GrupoAberto() == escritor_.get() && !fila_->GrupoVencido()) {
            noEscritor_ = true;
            escritor_->Sessao().savepoint();
            membro_ = true;
            entrouNoGrupo_ = std::chrono::steady_clock::now();
        } else {
            // When not joining, any open group is committed first, then a fresh transaction begins
            // on the chosen session.
            fila_->FinalizarGrupo();
            Escolher(propria, compartilhada).begin();
        }
    } catch (...) {
        membro_ = false;
        // If starting fails, the turn is given back, which commits any open group, before the
        // error reaches the caller.
        SairDaVez();
        throw;
    }
    propria_ = &propria;
    perdida_ = nullptr;
    transacao_ = true;
}

void EscritaConexao::RunRef(Chamada<void(Session&)> comando) {
    if (!transacao_) throw DbError("Nenhuma transação aberta nesta conexão.");
    // After the transaction is lost, every later statement reports the same error until Commit or
    // Rollback ends it.
    if (perdida_) std::rethrow_exception(perdida_);
    Session& sessao = SessaoDaTransacao();
    if (membro_) {
        // Between the member's statements: its limit and its time in the group (TempoDoGrupo).
        if (sys::WorkLimitReached()) Desistir(TempoDaChamada());
        if (std::chrono::steady_clock::now() - entrouNoGrupo_ >= prazoGrupo_)
            Desistir(TempoNoGrupo(prazoGrupo_));
    }
    try {
        // SemInterrupcao: a member's statement is not stopped at its limit.
        const std::optional<sys::WorkLimitScope> semLimite =
            membro_ ? std::optional<sys::WorkLimitScope>(std::in_place, sys::WorkLimit{}) : std::nullopt;
        comando(sessao);
    } catch (...) {
        VerificarDepoisDeFalha(sessao, std::current_exception());
        throw;
    }
}

void EscritaConexao::VerificarDepoisDeFalha(Session& sessao, const std::exception_ptr& causa) {
    // When the engine kept the transaction, the failing statement's own error is rethrown by the
    // caller and work may continue.
    if (!sessao.transactionGone()) return;  // only the statement failed: the transaction goes on
    Perder(TransacaoDesfeita(causa));
    std::rethrow_exception(perdida_);
}

void EscritaConexao::Perder(std::exception_ptr erro) {
    // A lost member takes the whole group with it, so the waiting members hear GrupoPerdido; the
    // error is then stored for later calls and the turn is released.
    if (membro_) fila_->EncerrarGrupo(GrupoPerdido());
    membro_ = false;
    if (Session* sessao = noEscritor_ ? escritor_->Aberta() : propria_) Reverter(*sessao);
    perdida_ = std::move(erro);
    SairDaVez();
}

void EscritaConexao::Desistir(std::exception_ptr erro) {
    // Only this member's work is undone; the turn is then handed on or the group committed, and
    // the stored error makes Commit report it. This call always throws.
    DesfazerMembro();
    membro_ = false;
    SeguirGrupo();
    perdida_ = erro;
    std::rethrow_exception(erro);
}

void EscritaConexao::DesfazerMembro() noexcept {
    Session* sessao = escritor_->Aberta();
    if (sessao != nullptr) {
        try {
            const sys::WorkLimitScope semLimite(sys::WorkLimit{});
            // Without a work limit, so the undo is not cut short by the caller's deadline.
            sessao->rollbackToSavepoint();
            sessao->releaseSavepoint();
            // If the group's transaction survived the savepoint rollback, the other members' work
            // stays and nothing more is done.
            if (!sessao->transactionGone()) return;
        } catch (...) {
            // the group cannot keep its other work without this member's: it goes whole
        }
        // Otherwise the whole transaction is rolled back, and every waiting member is told its
        // group was lost.
        Reverter(*sessao);
    }
    fila_->EncerrarGrupo(GrupoPerdido());
}

void EscritaConexao::SeguirGrupo() noexcept {
    std::exception_ptr naoUsado;
    // After a member quits, the turn goes on to the next transaction without waiting for the
    // group's outcome, since this connection has nothing left in the group.
    if (escritor_ && fila_->GrupoAberto() == escritor_.get() && escritor_->Aberta() != nullptr &&
        !escritor_->Aberta()->transactionGone() &&
        fila_->PassarComGrupo(escritor_.get(), prazoGrupo_, false, naoUsado)) {
        vez_ = false;
        noEscritor_ = false;
        return;
    }
    SairDaVez();  // commits the open group and gives the turn on
}

void EscritaConexao::Encerrar() noexcept {
    // Only the transaction state is cleared; the turn is released by SairDaVez or handed on by
    // PassarComGrupo.
    transacao_ = false;
    membro_ = false;
    perdida_ = nullptr;
    propria_ = nullptr;
}

void EscritaConexao::Commit() {
    if (!transacao_) throw DbError("Nenhuma transação aberta nesta conexão.");
    if (perdida_) {
        const std::exception_ptr erro = perdida_;
        Encerrar();
        std::rethrow_exception(erro);
    }
    Session& sessao = SessaoDaTransacao();
    if (membro_) {
        // The member's savepoint is released first, folding its work into the group's transaction.
        try {
            const sys::WorkLimitScope semLimite(sys::WorkLimit{});
            sessao.releaseSavepoint();
        } catch (...) {
            const std::exception_ptr falha = std::current_exception();
            if (sessao.transactionGone()) {
                Perder(TransacaoDesfeita(falha));
            } else {  // its work cannot be kept: undone alone, the group goes on without it
                DesfazerMembro();
                membro_ = false;
                SeguirGrupo();
                perdida_ = falha;
            }
            const std::exception_ptr erro = perdida_;
            Encerrar();
            std::rethrow_exception(erro);
        }
        membro_ = false;
    }
    std::exception_ptr erro;
    if (noEscritor_) {
        if (sessao.transactionGone()) {  // Autocommit: nothing to hand on or commit
            fila_->EncerrarGrupo(GrupoPerdido());
            Reverter(sessao);
            Encerrar();
            SairDaVez();
            std::rethrow_exception(GrupoPerdido());
        }
        // If handed on, the transaction stays open and this call blocks until the group ends, then
        // reports the group's outcome as its own.
        if (fila_->PassarComGrupo(escritor_.get(), prazoGrupo_, true, erro)) {
            vez_ = false;
            noEscritor_ = false;
            Encerrar();
            if (erro) std::rethrow_exception(erro);
            return;
        }
    }
    try {
        // If not handed on, this connection commits the transaction itself, including any earlier
        // group members on the shared session.
        sessao.commit();
    } catch (...) {
        erro = DesfechoDaGravacao(std::current_exception());
        Reverter(sessao);
    }
    // EncerrarGrupo runs before SairDaVez, so waiting members get this commit's outcome and
    // FinalizarGrupo finds no group to commit again.
    if (noEscritor_) fila_->EncerrarGrupo(erro);
    Encerrar();
    SairDaVez();
    if (erro) std::rethrow_exception(erro);
}

void EscritaConexao::Rollback() {
    // With no open transaction this does nothing, which lets Fechar call it unconditionally.
    if (!transacao_) return;
    if (perdida_) {
        Encerrar();  // nothing of it is anywhere, and its turn was given back
        return;
    }
    if (membro_) {
        // A member undoes only its savepoint and lets the group go on.
        DesfazerMembro();
        Encerrar();
        SeguirGrupo();
        return;
    }
    Session* sessao = noEscritor_ ? escritor_->Aberta() : propria_;
    std::exception_ptr falha;
    if (sessao != nullptr) {
        try {
            sessao->rollback();
        } catch (...) {
            // The engine may still hold the transaction open (ODBC keeps manual commit after a failed
            // end), and later writes would silently join it: the session is closed instead.
            falha = std::current_exception();
            Descartar(*sessao);
        }
    }
    Encerrar();
    SairDaVez();
    if (falha) std::rethrow_exception(falha);
}

void EscritaConexao::Fechar() noexcept {
    try {
        Rollback();
    } catch (...) {
        // closing anyway: the session that could not roll back was closed
    }
    Encerrar();
    SairDaVez();
}

void EscritaConexao::Reverter(Session& sessao) noexcept {
    // When the rollback fails the session is dropped, so no later work runs inside a transaction
    // that may still be open.
    try {
        sessao.rollback();
    } catch (...) {
        Descartar(sessao);
    }
}

void EscritaConexao::Descartar(Session& sessao) noexcept {
    // Dropping the writer's session affects every connection sharing the file, and the next use
    // reopens it; the connection's own session is dropped through the callback given at
    // construction.
    if (escritor_ && &sessao == escritor_->Aberta()) {
        escritor_->Descartar();
        noEscritor_ = false;
        return;
    }
    if (descartarPropria_) descartarPropria_();
    propria_ = nullptr;
}

void EscritaConexao::SozinhaRef(Session& propria, bool compartilhada, Chamada<void(Session&)> comando) {
    // The turn is held for the whole command, and any open group is committed first. A failure is
    // classified by DesfechoDaGravacao, and the turn is released before it is rethrown.
    Entrar(false);
    try {
        fila_->FinalizarGrupo();
        comando(Escolher(propria, compartilhada));
    } catch (...) {
        const std::exception_ptr falha = DesfechoDaGravacao(std::current_exception());
        SairDaVez();
        std::rethrow_exception(falha);
    }
    SairDaVez();
}

std::int64_t EscritaConexao::Committed(Session& propria, bool compartilhada, std::string_view sql,
                                       const Params& valores, Executor executar) {
    if (transacao_) throw DbError("Já existe uma transação aberta nesta conexão.");
    // minha stays on this frame; FilaEscrita::Entrar does not return while another writer still
    // has it taken.
    FilaEscrita::EscritaAgrupada minha;
    minha.sql = sql;
    minha.params = &valores;
    minha.limite = sys::CurrentWorkLimit();
    // Feita means another turn holder ran this statement and left linhas or erro in minha, so the
    // turn was never held here.
    switch (fila_->Entrar(esperaVez_, &minha)) {
        case FilaEscrita::Entrada::Esgotada:
            throw VezNaoVeio();
        case FilaEscrita::Entrada::Feita:
            break;
        case FilaEscrita::Entrada::Vez:
            vez_ = true;
            fila_->FinalizarGrupo();
            EscreverGrupo(Escolher(propria, compartilhada), minha, executar);
            SairDaVez();
            break;
    }
    if (minha.erro) std::rethrow_exception(minha.erro);
    return minha.linhas;
}

void EscritaConexao::EscreverGrupo(Session& sessao, FilaEscrita::EscritaAgrupada& minha,
                                   Executor executar) noexcept {
    std::vector<FilaEscrita::EscritaAgrupada*> outras;
    try {
        // The caller's own statement counts toward kMaxEscritasAgrupadas, so at most that many
        // share one transaction.
        outras = fila_->Tomar(kMaxEscritasAgrupadas - 1);
    } catch (...) {
        // no memory to take the others: they keep their places, the caller's statement goes alone
    }
    // If the joint attempt fails with a known outcome, each statement is written alone, this
    // caller's first and then the others in taken order, so one bad statement fails only its own
    // caller.
    if (outras.empty() || !EscreverJuntas(sessao, minha, outras, executar)) {
        EscreverSozinha(sessao, minha, executar);
        for (auto* outra : outras) EscreverSozinha(sessao, *outra, executar);
    }
    // Concluir runs on every path, because taken callers wait for it without a limit.
    fila_->Concluir();
}

namespace {

// A statement of the group under its caller's work limit, not under the limit of the thread that
// writes it: one caller's time never pays for another's statement.
std::int64_t SobSeuLimite(Session& sessao, const FilaEscrita::EscritaAgrupada& escrita,
                          EscritaConexao::Executor executar) {
    const sys::WorkLimitScope dono(escrita.limite);
    return executar(sessao, escrita.sql, *escrita.params);
}

bool Incerto(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
    } catch (const DbOutcomeUnknown&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool EscritaConexao::EscreverJuntas(Session& sessao, FilaEscrita::EscritaAgrupada& minha,
                                    const std::vector<FilaEscrita::EscritaAgrupada*>& outras,
                                    Executor executar) noexcept {
    std::vector<std::int64_t> linhas;
    std::int64_t minhas = 0;
    try {
        // Reserved before any statement runs, so the push_back in the loop cannot throw after a
        // statement has run.
        linhas.reserve(outras.size());
        sessao.begin();
        minhas = SobSeuLimite(sessao, minha, executar);
        for (const auto* outra : outras) linhas.push_back(SobSeuLimite(sessao, *outra, executar));
    } catch (...) {
        // A failure before commit leaves nothing written, so returning false lets EscreverGrupo
        // retry each statement alone.
        Reverter(sessao);  // nobody was answered: each is written again alone
        return false;
    }
    try {
        sessao.commit();
    } catch (...) {
        const std::exception_ptr falha = DesfechoDaGravacao(std::current_exception());
        Reverter(sessao);
        // A commit failure known not to have reached the file is retried alone; an uncertain one
        // is reported to every statement, since each may already be in the file.
        if (!Incerto(falha)) return false;
        minha.erro = falha;  // all of them may be in the file: none is written again
        for (auto* outra : outras) outra->erro = CopiaDoErro(falha);
        return true;
    }
    minha.linhas = minhas;
    // Row counts are set only after the commit succeeds; linhas[i] belongs to outras[i] in taken
    // order.
    for (std::size_t i = 0; i < outras.size(); ++i) outras[i]->linhas = linhas[i];
    return true;
}

void EscritaConexao::EscreverSozinha(Session& sessao, FilaEscrita::EscritaAgrupada& escrita,
                                     Executor executar) noexcept {
    try {
        sessao.begin();
        escrita.linhas = SobSeuLimite(sessao, escrita, executar);
    } catch (...) {
        // Failures are stored in erro rather than thrown, because the waiting caller reads them
        // after Concluir.
        escrita.erro = std::current_exception();
        Reverter(sessao);
        return;
    }
    try {
        sessao.commit();
    } catch (...) {
        escrita.erro = DesfechoDaGravacao(std::current_exception());
        Reverter(sessao);
    }
}

// ---------------------------------------------------------------------------------------------
// One queue and one session per file

namespace {

// The key of a database file: its canonical path.
std::string ChaveDoArquivo(const std::string& caminho) {
    std::error_code erro;
    std::string chave = std::filesystem::weakly_canonical(caminho, erro).string();
    // If canonicalizing fails, the raw path is the key, so two spellings of one file may then get
    // separate queues.
    return erro ? caminho : chave;
}

// The key of the file itself: its path and its inode.
std::string ChaveDoConteudo(const std::string& chave) {
    struct stat estado {};
    // Adding device and inode gives a file replaced at the same path a new writer session instead
    // of one bound to the old file; if stat fails, the path alone is the key.
    if (::stat(chave.c_str(), &estado) != 0) return chave;
    return fmt::format("{}|{}|{}", chave, static_cast<unsigned long long>(estado.st_dev),
                       static_cast<unsigned long long>(estado.st_ino));
}

}  // namespace

std::shared_ptr<FilaEscrita> FilaDoArquivo(const std::string& caminho) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<FilaEscrita>> filas;  // guarded by mutex
    const std::string chave = ChaveDoArquivo(caminho);
    const std::lock_guard trava(mutex);
    // Queues are never removed and are keyed by path only, so connections to one path share a turn
    // even after the file is replaced.
    auto& fila = filas[chave];
    if (!fila) fila = std::make_shared<FilaEscrita>();
    return fila;
}

std::shared_ptr<EscritorArquivo> EscritorDoArquivo(const std::string& caminho,
                                                   const ConnectionOptions& opcoes) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<EscritorArquivo>> escritores;  // guarded by mutex
    const std::string chave = ChaveDoConteudo(ChaveDoArquivo(caminho));
    const std::lock_guard trava(mutex);
    for (auto it = escritores.begin(); it != escritores.end();) {
        // Writers are held weakly, so a writer lives only while some connection owns it; expired
        // entries are pruned on each call.
        it = it->second.expired() ? escritores.erase(it) : std::next(it);
    }
    auto& fraco = escritores[chave];
    auto escritor = fraco.lock();
    if (!escritor) {
        // The options of the caller that creates the writer are the ones its session opens with;
        // later callers get the existing writer whatever their options.
        escritor = std::make_shared<EscritorArquivo>(caminho, opcoes);
        fraco = escritor;
    }
    return escritor;
}

}  // namespace vorn::db::detail
