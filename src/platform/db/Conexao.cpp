#include "platform/db/Conexao.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/SqlServerBrowser.h"
#include "platform/db/SqlText.h"
#include "platform/sys/Encoding.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db {

namespace {

void requireExisting(const std::string& path, const ConnectionOptions& options) {
    if (!options.createIfMissing && !std::filesystem::exists(path))
        throw DbError(fmt::format("Banco de dados não encontrado: {}", path));
}

// A database file that cannot be opened is named in the failure ("file is not a database", "disk
// I/O error" say nothing of which file).
template <class Open>
std::unique_ptr<detail::Session> openSqliteFile(const std::string& path, Open&& open) {
    try {
        return open();
    } catch (const DbError& e) {
        if (std::string_view(e.what()).find(path) != std::string_view::npos) throw;
        throw DbError(fmt::format("Erro ao abrir o banco de dados {}: {}", path, e.what()), e.code(),
                      e.nativeCode());
    }
}

// A SQL Server connection, found, connected and logged in within options.loginTimeout or the
// thread's work limit, whichever ends first. Its failures name the server.
std::unique_ptr<detail::Session> openSqlServerSession(const ConnectionParams& params,
                                                      const ConnectionOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto deadline = std::min(started + options.loginTimeout, sys::CurrentWorkLimit().deadline);
    const auto seconds = [&started](Clock::time_point until) {
        return static_cast<double>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(until - started).count()) /
               1000.0;
    };
    try {
        if (deadline <= started) throw DbError("o prazo da requisição terminou antes da conexão");
        const SqlServerName name = splitSqlServerName(params.server);
        std::optional<std::uint16_t> port;
        if (!name.instance.empty())
            port = sqlServerInstancePort(name.host, name.instance, options.sqlBrowserPort, deadline);
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            throw DbError("sem tempo para entrar depois de achar a instância", "HYT00");
        // The driver counts whole seconds.
        const auto login = std::max(std::chrono::ceil<std::chrono::seconds>(left), std::chrono::seconds{1});
        return detail::openOdbcSession(mssqlOdbcString(params, options, port), Engine::SqlServer,
                                       detail::OdbcValueForm::SqlServer, params.password, login);
    } catch (const DbError& e) {
        if (e.code() == "HYT00") {
            throw DbError(fmt::format("SQL Server {} não respondeu no limite de {:.1f} s: {}", params.server,
                                      seconds(deadline), e.what()),
                          e.code(), e.nativeCode());
        }
        throw DbError(fmt::format("SQL Server {}: {}", params.server, e.what()), e.code(), e.nativeCode());
    }
}

std::unique_ptr<detail::Session> openSession(const ConnectionParams& params,
                                             const ConnectionOptions& options) {
    switch (params.driver) {
        case DriverId::SQLite: {
            const auto path = sqliteFilePath(params);
            return openSqliteFile(path, [&] { return detail::openSqliteSession(path, options); });
        }
        case DriverId::SQLiteODBC: {
            const auto path = sqliteFilePath(params);
            requireExisting(path, options);
            return openSqliteFile(path, [&] {
                return detail::openOdbcSession(sqliteOdbcString(path, options), Engine::Sqlite,
                                               detail::OdbcValueForm::Sqlite, {});
            });
        }
        case DriverId::MSSQL:
            if (params.server.empty() || params.database.empty())
                throw DbError("Servidor ou banco não informado.");
            return openSqlServerSession(params, options);
    }
    throw DbError("Driver de banco não suportado.");
}

// The writers of one SQLite database file in this process, served one at a time in the order they
// arrive, so that concurrent writers queue here instead of sleeping in SQLite's busy handler
// (which waits in growing steps). The busy time-out stays the last resort against other
// processes. A caller that gives up leaves its place to the next one. Each waiter has its own
// wake-up: the end of a turn wakes exactly the next writer, not all of them.
//
// A waiter may bring a statement to be committed on its own (EscritaAgrupada). The writer that
// holds the turn may take the statements of the waiters at the head of the queue and commit them
// with its own in one transaction (one sync of the file for all of them); those waiters are then
// woken with their results instead of the turn. A taken statement is always waited for, even past
// the caller's limit, since it may already be written.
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
    // `transacao`: the caller brings a transaction that may join a group (see PassarComGrupo).
    Entrada Entrar(std::chrono::milliseconds limite, EscritaAgrupada* escrita = nullptr,
                   bool transacao = false) {
        std::unique_lock trava(mutex_);
        if (!ocupada_) {
            ocupada_ = true;
            return Entrada::Vez;
        }
        Espera minha;
        minha.escrita = escrita;
        minha.transacao = transacao;
        fila_.push_back(&minha);
        const auto pronta = [&] { return minha.vez || minha.feita; };
        if (!minha.cv.wait_for(trava, limite, pronta)) {
            if (!minha.tomada) {
                std::erase(fila_, &minha);
                return Entrada::Esgotada;
            }
            minha.cv.wait(trava, pronta);
        }
        return minha.vez ? Entrada::Vez : Entrada::Feita;
    }

    // For the holder of the turn: the statements of the waiters at the head of the queue (up to
    // `maximo`, stopping at the first waiter without one, so that no writer is overtaken). They
    // leave the queue; Concluir hands back their results.
    std::vector<EscritaAgrupada*> Tomar(std::size_t maximo) {
        const std::lock_guard trava(mutex_);
        // Memory first: once a waiter is taken nothing may fail before its statement is written.
        std::vector<EscritaAgrupada*> tomadas;
        tomadas.reserve(maximo);
        tomados_.reserve(tomados_.size() + maximo);
        while (!fila_.empty() && tomadas.size() < maximo && fila_.front()->escrita) {
            Espera* espera = fila_.front();
            fila_.pop_front();
            espera->tomada = true;
            tomados_.push_back(espera);
            tomadas.push_back(espera->escrita);
        }
        return tomadas;
    }

    // For the holder of the turn: wakes the waiters whose statements it took (their results set).
    void Concluir() {
        const std::lock_guard trava(mutex_);
        for (Espera* espera : tomados_) {
            espera->feita = true;
            espera->cv.notify_one();  // under the lock: the waiter cannot leave before it is woken
        }
        tomados_.clear();
    }

    void Sair() {
        const std::lock_guard trava(mutex_);
        if (fila_.empty()) {
            ocupada_ = false;
            return;
        }
        PassarVez();
    }

    // --- The group: one transaction on the file's writing session (`sessao`) that holds the work of
    // several callers' transactions, committed once for all. The holder of the turn whose work is
    // in it passes the turn on with the group open only to a waiter that brings a transaction, and
    // then waits for the group's end; whoever holds the turn while a group is open either adds its
    // own transaction to it or ends it (EncerrarGrupo) before anything else.

    // The writing session that holds the open group; nullptr when none is open. For the holder of the
    // turn.
    EscritorArquivo* GrupoAberto() {
        const std::lock_guard trava(mutex_);
        return grupo_;
    }

    // For the holder of the turn, its work done in `sessao`'s transaction: when the waiter at the
    // head of the queue brings a transaction and the group has room for it (at most `maximo`
    // transactions), the turn goes to it with the group open and true is answered; with
    // `esperar`, after the group's end, with its failure in `erro` (null: committed). Otherwise
    // false, and the caller still holds the turn.
    bool PassarComGrupo(EscritorArquivo* sessao, std::size_t maximo, bool esperar, std::exception_ptr& erro) {
        std::unique_lock trava(mutex_);
        if (fila_.empty() || !fila_.front()->transacao || membros_ + 1 >= maximo) return false;
        grupo_ = sessao;
        ++membros_;
        Membro eu;
        if (esperar) esperando_.push_back(&eu);
        PassarVez();
        if (!esperar) return true;
        eu.cv.wait(trava, [&] { return eu.fim; });
        erro = eu.erro;
        return true;
    }

    // For the holder of the turn that committed (erro null) or lost the open group: its waiting
    // members are woken with that result, and no group is open any more.
    void EncerrarGrupo(const std::exception_ptr& erro) {
        const std::lock_guard trava(mutex_);
        for (Membro* membro : esperando_) {
            membro->erro = erro;
            membro->fim = true;
            membro->cv.notify_one();  // under the lock: the member cannot leave before it is woken
        }
        esperando_.clear();
        membros_ = 0;
        grupo_ = nullptr;
    }

  private:
    struct Espera {
        std::condition_variable cv;
        EscritaAgrupada* escrita = nullptr;  // its statement, when it brought one
        bool transacao = false;              // it brings a transaction that may join a group
        bool vez = false;                    // its turn has come (mutex_)
        bool tomada = false;                 // the holder of the turn took its statement (mutex_)
        bool feita = false;                  // ... and wrote it (mutex_)
    };

    // A transaction in the open group, waiting for its end.
    struct Membro {
        std::condition_variable cv;
        bool fim = false;         // the group ended (mutex_)
        std::exception_ptr erro;  // why its work was not committed
    };

    // Under mutex_, with a waiter at the head of the queue: the turn is its.
    void PassarVez() {
        Espera* proxima = fila_.front();
        fila_.pop_front();
        proxima->vez = true;
        proxima->cv.notify_one();  // under the lock: the waiter cannot leave before it is woken
    }

    std::mutex mutex_;
    bool ocupada_ = false;              // a writer holds the turn
    std::deque<Espera*> fila_;          // the writers waiting, in arrival order
    std::vector<Espera*> tomados_;      // the waiters whose statements the holder of the turn took
    EscritorArquivo* grupo_ = nullptr;  // the session holding the open group (its members keep it open)
    std::size_t membros_ = 0;           // transactions in the open group besides the holder's
    std::vector<Membro*> esperando_;    // members waiting for the group's end
};

// The key of a database file: its canonical path.
std::string ChaveDoArquivo(const std::string& caminho) {
    std::error_code erro;
    std::string chave = std::filesystem::weakly_canonical(caminho, erro).string();
    return erro ? caminho : chave;
}

// The key of the file itself: its path and its inode, so that a file made anew under the same
// name (a restored backup) is never written through a session of the one it replaced.
std::string ChaveDoConteudo(const std::string& chave) {
    struct stat estado {};
    if (::stat(chave.c_str(), &estado) != 0) return chave;
    return fmt::format("{}|{}|{}", chave, static_cast<unsigned long long>(estado.st_dev),
                       static_cast<unsigned long long>(estado.st_ino));
}

std::shared_ptr<FilaEscrita> FilaDoArquivo(const std::string& chave) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<FilaEscrita>> filas;  // guarded by mutex
    const std::lock_guard trava(mutex);
    auto& fila = filas[chave];
    if (!fila) fila = std::make_shared<FilaEscrita>();
    return fila;
}

// The session on which the process's connections of one SQLite file write (transactions and lone
// writes, in the file's turn, so one connection at a time). SQLite drops a connection's whole page
// cache when another connection has written the file since that connection last looked: with every
// write on one session, the pages a write touches stay cached from one write to the next, instead
// of being read again by whichever connection writes next. Opened at the first write; closed with
// the last connection of the file.
class EscritorArquivo {
  public:
    EscritorArquivo(std::string caminho, ConnectionOptions opcoes)
        : caminho_(std::move(caminho)), opcoes_(std::move(opcoes)) {}

    // In the file's turn only.
    detail::Session& Sessao() {
        if (!sessao_) sessao_ = detail::openSqliteSession(caminho_, opcoes_);
        return *sessao_;
    }
    // In the file's turn only: after a failure that may leave it inside a transaction.
    void Descartar() noexcept { sessao_.reset(); }

  private:
    const std::string caminho_;
    const ConnectionOptions opcoes_;
    std::unique_ptr<detail::Session> sessao_;
};

std::shared_ptr<EscritorArquivo> EscritorDoArquivo(const std::string& chave, const std::string& caminho,
                                                   const ConnectionOptions& opcoes) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<EscritorArquivo>> escritores;  // guarded by mutex
    const std::lock_guard trava(mutex);
    for (auto it = escritores.begin(); it != escritores.end();) {
        it = it->second.expired() ? escritores.erase(it) : std::next(it);
    }
    auto& fraco = escritores[chave];
    auto escritor = fraco.lock();
    if (!escritor) {
        escritor = std::make_shared<EscritorArquivo>(caminho, opcoes);
        fraco = escritor;
    }
    return escritor;
}

// Whether a statement makes something that lives in the session that runs it: TEMP objects,
// PRAGMA settings, attached databases.
bool MexeNaSessao(std::string_view sql) {
    for (const auto& trecho : scanSql(sql)) {
        if (trecho.kind != SqlSegment::Kind::Code) continue;
        const std::string_view codigo = sql.substr(trecho.begin, trecho.end - trecho.begin);
        std::size_t i = 0;
        while (i < codigo.size()) {
            const auto letra = [&](std::size_t k) {
                const unsigned char c = static_cast<unsigned char>(codigo[k]);
                return std::isalnum(c) || c == '_' || c >= 0x80;
            };
            if (!letra(i)) {
                ++i;
                continue;
            }
            std::size_t fim = i;
            while (fim < codigo.size() && letra(fim)) ++fim;
            const std::string palavra = sys::ToUpperAscii(codigo.substr(i, fim - i));
            if (palavra == "TEMP" || palavra == "TEMPORARY" || palavra == "PRAGMA" || palavra == "ATTACH" ||
                palavra == "DETACH")
                return true;
            i = fim;
        }
    }
    return false;
}

}  // namespace

// SQLite's default limit of databases attached to one connection.
constexpr std::size_t kMaxAttached = 10;

// A hash of statement texts that finds a kept text by a view of it (no copy per look-up).
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// Statement texts already rendered by a connection (markers of the engine, positional
// parameters); the same texts come back call after call.
constexpr std::size_t kRenderedKept = 128;

// SQLite: the statements committed together at most (the turn holder's and those waiting).
constexpr std::size_t kMaxGrouped = 32;

// SQLite: the transactions of different calls committed together at most (see FilaEscrita's group).
constexpr std::size_t kMaxTransactionsGrouped = 16;

// A call whose statements opened a transaction and left it open.
constexpr std::string_view kLeftOpen =
    "O comando abriu uma transação sem encerrá-la (BEGIN ou SAVEPOINT sem COMMIT ou RELEASE); ela foi "
    "desfeita e nada do que o comando fez foi gravado.";
constexpr std::string_view kLeftOpenUndone = "a transação que o comando abriu foi desfeita";

// The savepoint of a transaction added to an open group, so that it can be undone alone.
constexpr std::string_view kSavepointGroup = "SAVEPOINT vorn_grupo";
constexpr std::string_view kReleaseGroup = "RELEASE vorn_grupo";
constexpr std::string_view kRollbackToGroup = "ROLLBACK TO vorn_grupo";

struct Conexao::Impl {
    mutable std::mutex mutex;
    ConnectionParams params;
    ConnectionOptions options;
    std::unique_ptr<detail::Session> session;
    std::vector<std::string>
        attached;  // upper-cased names of attached SQLite databases, last used at the end
    bool transaction = false;
    bool reading = false;                  // between beginReading and endReading
    std::shared_ptr<FilaEscrita> writers;  // SQLite: the writer queue of the database file
    bool writing = false;                  // this connection holds the file's turn
    std::unordered_map<std::string, RenderedSql, TextHash, std::equal_to<>> rendered;  // by the text as given
    std::shared_ptr<EscritorArquivo> fileWriter;  // SQLite: the file's writing session
    bool ownState = false;  // a statement made something in this connection's own session (MexeNaSessao)
    detail::Session* turnSession = nullptr;  // where the statements of the turn run
    bool turnOnFileWriter = false;           // ... and it is the file's writing session
    bool groupMember = false;                // this transaction was added to an open group (a savepoint)

    // The session of the statements now: the turn's while this connection holds the file's turn,
    // otherwise its own.
    detail::Session& current() const {
        if (writing && turnSession) return *turnSession;
        return requireSession();
    }

    bool writesOnFileWriter() const { return fileWriter && attached.empty() && !ownState; }

    // Takes the file's turn and chooses the session of its statements: the file's writing session,
    // unless this connection has other databases attached (its statements may name them). A group
    // left open by the previous holder is ended first, unless a transaction begins (begin() joins it).
    void takeTurn(bool transactionBegins = false) {
        if (!writers || writing) return;
        requireSession();
        if (writers->Entrar(options.writerQueueTimeout, nullptr, transactionBegins && writesOnFileWriter()) ==
            FilaEscrita::Entrada::Esgotada)
            throw turnNotCome();
        writing = true;
        chooseTurnSession();
        if (!transactionBegins) endOpenGroup();
    }

    void chooseTurnSession() noexcept {
        turnSession = session.get();
        turnOnFileWriter = false;
        if (!writesOnFileWriter()) return;
        try {
            turnSession = &fileWriter->Sessao();
            turnOnFileWriter = true;
        } catch (...) {
            // the file's writing session cannot be opened now: this connection writes on its own
        }
    }

    // In the turn: whether a transaction that begins now joins the group left open (on the session
    // it writes on); any other open group is ended.
    bool joinsOpenGroup() noexcept {
        EscritorArquivo* grupo = writers ? writers->GrupoAberto() : nullptr;
        if (grupo == nullptr) return false;
        if (turnOnFileWriter && grupo == fileWriter.get()) return true;
        endOpenGroup();
        return false;
    }

    // In the turn: commits the group left open by the previous holder and wakes its members with the
    // result (the group's work lost: its failure).
    void endOpenGroup() noexcept {
        EscritorArquivo* grupo = writers ? writers->GrupoAberto() : nullptr;
        if (grupo == nullptr) return;
        std::exception_ptr erro;
        try {
            grupo->Sessao().commit();
        } catch (...) {
            erro = std::current_exception();
            try {
                grupo->Sessao().rollback();
            } catch (...) {
                grupo->Descartar();
            }
        }
        writers->EncerrarGrupo(erro);
    }

    // The turn went to the next writer with the group open.
    void turnPassed() noexcept {
        writing = false;
        turnSession = nullptr;
        turnOnFileWriter = false;
    }

    // Commits the transaction of the turn on the file's writing session: passed on to the next
    // writer when it brings a transaction (then committed with it, by whoever ends the group), or
    // committed now with the group it ends. On failure nothing of the group is kept, and the
    // members are told. Leaves no transaction open and the turn released.
    void commitOnFileWriter() {
        if (groupMember) {
            current().execute(std::string(kReleaseGroup), {});  // on failure the caller rolls back
            groupMember = false;
        }
        std::exception_ptr erro;
        if (writers->PassarComGrupo(fileWriter.get(), kMaxTransactionsGrouped, true, erro)) {
            turnPassed();
            transaction = false;
            if (erro) std::rethrow_exception(erro);
            return;
        }
        try {
            current().commit();
        } catch (...) {
            erro = std::current_exception();
            try {
                current().rollback();
            } catch (...) {
                fileWriter->Descartar();
            }
        }
        writers->EncerrarGrupo(erro);
        transaction = false;
        releaseTurn();
        if (erro) std::rethrow_exception(erro);
    }

    // Undoes the transaction of the turn that joined an open group: its savepoint only, the group's
    // other work kept and passed on or committed. When the whole transaction is gone (SQLite undid
    // it after a failure), the group is lost and its members are told. Leaves the turn released.
    void rollbackGroupMember() noexcept {
        groupMember = false;
        transaction = false;
        try {
            current().execute(std::string(kRollbackToGroup), {});
            current().execute(std::string(kReleaseGroup), {});
        } catch (...) {
            try {
                current().rollback();
            } catch (...) {
                fileWriter->Descartar();
            }
            writers->EncerrarGrupo(std::make_exception_ptr(
                DbError("A gravação foi desfeita junto com a de outra chamada; tente novamente.")));
            releaseTurn();
            return;
        }
        std::exception_ptr naoUsado;
        if (writers->PassarComGrupo(fileWriter.get(), kMaxTransactionsGrouped, false, naoUsado)) {
            turnPassed();
            return;
        }
        releaseTurn();  // commits the group
    }

    static DbError turnNotCome() {
        return DbError("database is locked: outras escritas no mesmo banco não terminaram a tempo");
    }

    // Ends the shared read, if any: writes, transactions and attachments do not run inside it.
    void endReading() noexcept {
        if (!reading) return;
        reading = false;
        if (session) session->endRead();
    }

    // Gives the turn back; a group still open is ended first (the holder of the turn answers for it).
    void releaseTurn() noexcept {
        if (!writing) return;
        endOpenGroup();
        turnPassed();
        writers->Sair();
    }

    // A write outside a transaction that makes something in the session that runs it: from then
    // on this connection writes on its own session, where its own queries see what it made.
    void noteOwnState(std::string_view sql) {
        if (!ownState && !transaction && fileWriter && MexeNaSessao(sql)) ownState = true;
    }

    // Runs a write outside a transaction in the file's turn.
    template <class F>
    auto inTurn(F&& write) {
        endReading();
        if (transaction || !writers) return write();
        takeTurn();
        try {
            auto result = write();
            releaseTurn();
            return result;
        } catch (...) {
            releaseTurn();
            throw;
        }
    }

    // Native SQLite tells at no cost whether a session is inside a transaction: statements run
    // outside a transaction and a reading of the connection are checked as they end.
    bool checksLeftTransactions() const { return params.driver == DriverId::SQLite; }

    // Runs statements outside a transaction of the connection. A transaction they opened themselves
    // and left open (free SQL's BEGIN, or SAVEPOINT without its RELEASE) is rolled back before the
    // session serves anything else, and the call fails saying so: nothing written inside it is kept
    // or reported as written, and no later statement, of this connection or of another writing on
    // the same session, runs inside it.
    template <class F>
    auto leavingNoTransaction(F&& run) {
        if (transaction || reading || !checksLeftTransactions()) return run();
        try {
            auto result = run();
            if (rollbackLeftOver()) throw DbError(std::string(kLeftOpen));
            return result;
        } catch (const DbError& e) {
            if (!rollbackLeftOver()) throw;
            throw DbError(fmt::format("{} ({})", e.what(), kLeftOpenUndone), e.code(), e.nativeCode());
        }
    }

    // Rolls back what the session of the statements holds open, true when it held something; a
    // session that cannot roll back is closed (the engine drops what it held).
    bool rollbackLeftOver() noexcept {
        if (!session) return false;
        try {
            return current().rollbackLeftTransaction();
        } catch (...) {
            discardSession();
            return true;
        }
    }

    // One statement in a transaction of its own (see Conexao::executeCommitted).
    std::int64_t executeCommitted(std::string_view sql, const Params& values) {
        requireSession();
        if (transaction) throw DbError("Já existe uma transação aberta nesta conexão.");
        endReading();
        FilaEscrita::EscritaAgrupada minha;
        minha.sql = sql;
        minha.params = &values;
        minha.limite = sys::CurrentWorkLimit();
        if (!writers) {
            writeAlone(minha);  // SQL Server queues its writers itself
        } else {
            switch (writers->Entrar(options.writerQueueTimeout, &minha)) {
                case FilaEscrita::Entrada::Esgotada:
                    throw turnNotCome();
                case FilaEscrita::Entrada::Feita:
                    break;
                case FilaEscrita::Entrada::Vez:
                    writing = true;
                    chooseTurnSession();
                    endOpenGroup();
                    writeGroup(minha);
                    releaseTurn();
                    break;
            }
        }
        if (minha.erro) std::rethrow_exception(minha.erro);
        return minha.linhas;
    }

    // In the file's turn: the caller's statement and those of the writers waiting behind it, in
    // one transaction. When that fails, each in a transaction of its own, so that each gets the
    // result it would have had alone. The results are in the statements; the waiters are woken.
    void writeGroup(FilaEscrita::EscritaAgrupada& minha) noexcept {
        std::vector<FilaEscrita::EscritaAgrupada*> outras;
        try {
            outras = writers->Tomar(kMaxGrouped - 1);
        } catch (...) {
            // no memory to take the others: they keep their places, the caller's statement goes alone
        }
        if (outras.empty() || !writeTogether(minha, outras)) {
            writeAlone(minha);
            for (auto* outra : outras) writeAlone(*outra);
        }
        writers->Concluir();
    }

    bool writeTogether(FilaEscrita::EscritaAgrupada& minha,
                       const std::vector<FilaEscrita::EscritaAgrupada*>& outras) noexcept {
        try {
            auto& session = current();
            std::vector<std::int64_t> linhas;
            linhas.reserve(outras.size());
            session.begin();
            transaction = true;
            const std::int64_t minhas = executeUnderItsLimit(minha);
            for (const auto* outra : outras) linhas.push_back(executeUnderItsLimit(*outra));
            session.commit();
            transaction = false;
            minha.linhas = minhas;
            for (std::size_t i = 0; i < outras.size(); ++i) outras[i]->linhas = linhas[i];
            return true;
        } catch (...) {
            rollbackQuietly();
            return false;
        }
    }

    void writeAlone(FilaEscrita::EscritaAgrupada& escrita) noexcept {
        try {
            auto& session = current();
            session.begin();
            transaction = true;
            escrita.linhas = executeUnderItsLimit(escrita);
            session.commit();
            transaction = false;
        } catch (...) {
            escrita.erro = std::current_exception();
            rollbackQuietly();
        }
    }

    // A statement of the group under its caller's work limit, not under the limit of the thread that
    // writes it: one caller's time never pays for another's statement.
    std::int64_t executeUnderItsLimit(const FilaEscrita::EscritaAgrupada& escrita) {
        const sys::WorkLimitScope dono(escrita.limite);
        return execute(escrita.sql, *escrita.params);
    }

    // Ends an open transaction without committing it. A session that cannot roll back may still
    // hold the transaction open (ODBC keeps manual commit after a failed end), and later writes
    // would silently join it: it is closed instead, and the next call finds the connection closed.
    void rollbackQuietly() noexcept {
        if (!session || !transaction) return;
        try {
            current().rollback();
        } catch (...) {
            discardSession();
        }
        transaction = false;
    }

    // Closes the session of the statements now (the file's writing session is opened again at the
    // next write; this connection's own session leaves the connection closed).
    void discardSession() noexcept {
        transaction = false;
        if (writing && turnOnFileWriter) {
            fileWriter->Descartar();
            turnSession = nullptr;
            turnOnFileWriter = false;
            return;
        }
        reading = false;
        attached.clear();
        session.reset();
    }

    detail::Session& requireSession() const {
        if (!session) throw DbError("Conexão não está aberta.");
        return *session;
    }

    const Dialect& dialect() const {
        requireSession();
        return Dialect::of(engineOf(params.driver));
    }

    // The statement with the engine's markers and positional parameters.
    const RenderedSql& render(std::string_view sql) {
        if (const auto found = rendered.find(sql); found != rendered.end()) return found->second;
        RenderedSql text = renderParameters(dialect().applyMarkers(sql));
        if (rendered.size() >= kRenderedKept) rendered.clear();
        return rendered.emplace(std::string(sql), std::move(text)).first->second;
    }

    // The values of the statement's parameters in order.
    static std::vector<Value> ordered(const RenderedSql& text, const Params& values) {
        std::vector<Value> out;
        out.reserve(text.names.size());
        for (const auto& name : text.names) {
            const Value* value = values.find(name);
            if (!value) throw DbError(fmt::format("Parâmetro sem valor: :{}", name));
            out.push_back(*value);
        }
        return out;
    }

    Result query(std::string_view sql, const Params& values) {
        auto& session = current();
        const RenderedSql& text = render(sql);
        return session.query(text.sql, ordered(text, values));
    }

    std::int64_t execute(std::string_view sql, const Params& values) {
        auto& session = current();
        const RenderedSql& text = render(sql);
        return session.execute(text.sql, ordered(text, values));
    }

    Value scalar(std::string_view sql, const Params& values) {
        const auto result = query(sql, values);
        if (result.empty() || result.columns().empty()) return Null{};
        return result.rows().front().front();
    }

    std::string attach(std::string_view database, std::string_view table) {
        if (!isSafeDatabaseName(database)) throw DbError(fmt::format("Nome de banco inválido: {}", database));
        if (sys::ToUpperAscii(database) == sys::ToUpperAscii(params.database))
            return "[main]." + dialect().quoteName(table);
        const auto key = sys::ToUpperAscii(database);
        if (const auto found = std::find(attached.begin(), attached.end(), key); found != attached.end()) {
            std::rotate(found, found + 1, attached.end());
            return dialect().otherDatabaseTable(database, table);
        }
        if (transaction) throw DbError("Não é possível anexar outro banco dentro de uma transação.");
        endReading();
        ConnectionParams other = params;
        other.database = std::string(database);
        const auto path = sqliteFilePath(other);
        if (!std::filesystem::exists(path))
            throw DbError(fmt::format("Banco de dados não encontrado: {}", path));
        // A kept connection meets more databases over the months (one per half-year) than SQLite
        // attaches at a time: the one used longest ago makes room. Callers ask for the name before
        // each statement, so a detached database is attached again when it is next used.
        if (attached.size() >= kMaxAttached) {
            execute(fmt::format("DETACH DATABASE [{}]", attached.front()), Params{});
            attached.erase(attached.begin());
        }
        execute(fmt::format("ATTACH DATABASE :arquivo AS [{}]", database), Params{{"arquivo", path}});
        attached.push_back(key);
        return dialect().otherDatabaseTable(database, table);
    }

    void closeSession() noexcept {
        endReading();
        if (session && transaction && groupMember) {
            rollbackGroupMember();
        } else if (session && transaction) {
            try {
                current().rollback();
            } catch (...) {
                // closing anyway: the engine drops what was not committed (the file's writing
                // session is closed, so that no other connection writes inside this transaction)
                if (writing && turnOnFileWriter) fileWriter->Descartar();
            }
        }
        transaction = false;
        attached.clear();
        rendered.clear();
        releaseTurn();
        session.reset();
        writers.reset();
        fileWriter.reset();
        ownState = false;
    }
};

namespace detail {

void openWithSession(Conexao& connection, std::unique_ptr<Session> session, const ConnectionParams& params) {
    const std::lock_guard lock(connection.impl_->mutex);
    connection.impl_->closeSession();
    connection.impl_->session = std::move(session);
    connection.impl_->params = params;
    connection.impl_->rendered.clear();
    connection.impl_->options = {};
}

}  // namespace detail

Conexao::Conexao() : impl_(std::make_unique<Impl>()) {}

Conexao::~Conexao() {
    close();
}

void Conexao::open(std::string_view connectionText, const ConnectionOptions& options) {
    open(parseConnectionText(connectionText), options);
}

void Conexao::open(const ConnectionParams& params, const ConnectionOptions& options) {
    const std::lock_guard lock(impl_->mutex);
    impl_->closeSession();
    impl_->session = openSession(params, options);
    impl_->params = params;
    impl_->options = options;
    if (engineOf(params.driver) == Engine::Sqlite) {
        const std::string caminho = sqliteFilePath(params);
        const std::string chave = ChaveDoArquivo(caminho);
        impl_->writers = FilaDoArquivo(chave);
        if (params.driver == DriverId::SQLite)
            impl_->fileWriter = EscritorDoArquivo(ChaveDoConteudo(chave), caminho, options);
    }
}

void Conexao::close() noexcept {
    const std::lock_guard lock(impl_->mutex);
    impl_->closeSession();
}

bool Conexao::isOpen() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->session != nullptr;
}

ConnectionParams Conexao::params() const {
    const std::lock_guard lock(impl_->mutex);
    impl_->requireSession();
    return impl_->params;
}

Engine Conexao::engine() const {
    return dialect().engine();
}

const Dialect& Conexao::dialect() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->dialect();
}

Result Conexao::query(std::string_view sql, const Params& params) {
    const std::lock_guard lock(impl_->mutex);
    return impl_->leavingNoTransaction([&] { return impl_->query(sql, params); });
}

std::int64_t Conexao::execute(std::string_view sql, const Params& params) {
    const std::lock_guard lock(impl_->mutex);
    impl_->noteOwnState(sql);
    return impl_->inTurn(
        [&] { return impl_->leavingNoTransaction([&] { return impl_->execute(sql, params); }); });
}

Value Conexao::scalar(std::string_view sql, const Params& params) {
    const std::lock_guard lock(impl_->mutex);
    return impl_->leavingNoTransaction([&] { return impl_->scalar(sql, params); });
}

std::int64_t Conexao::executeCommitted(std::string_view sql, const Params& params) {
    const std::lock_guard lock(impl_->mutex);
    return impl_->executeCommitted(sql, params);
}

std::int64_t Conexao::executeBatch(std::string_view batch) {
    const std::lock_guard lock(impl_->mutex);
    impl_->noteOwnState(batch);
    return impl_->inTurn(
        [&] { return impl_->leavingNoTransaction([&] { return impl_->current().executeBatch(batch); }); });
}

IntegrityReport Conexao::quickCheck(std::chrono::milliseconds limit, int maxProblems) {
    const std::lock_guard lock(impl_->mutex);
    auto& session = impl_->requireSession();
    IntegrityReport report;
    if (impl_->dialect().engine() != Engine::Sqlite) return report;
    if (impl_->transaction) throw DbError("Já existe uma transação aberta nesta conexão.");
    impl_->endReading();
    report.file = sqliteFilePath(impl_->params);
    const sys::WorkLimit outer = sys::CurrentWorkLimit();
    sys::WorkLimit inner = outer;
    inner.deadline = std::min(outer.deadline, sys::WorkLimit::Clock::now() + limit);
    try {
        const sys::WorkLimitScope scope(inner);
        report.problems = session.quickCheck(std::max(1, maxProblems));
    } catch (const DbError&) {
        if (outer.Reached() || !inner.Reached()) throw;
        report.outcome = IntegrityReport::Outcome::Unfinished;
        return report;
    }
    report.outcome =
        report.problems.empty() ? IntegrityReport::Outcome::Sound : IntegrityReport::Outcome::Damaged;
    return report;
}

bool Conexao::tableExists(std::string_view table) {
    const std::lock_guard lock(impl_->mutex);
    const auto found = impl_->scalar(impl_->dialect().tableExistsQuery(), Params{{"tabela", table}});
    return found.toInt64().value_or(0) > 0;
}

bool Conexao::columnExists(std::string_view table, std::string_view column) {
    const std::lock_guard lock(impl_->mutex);
    const auto found =
        impl_->scalar(impl_->dialect().columnExistsQuery(), Params{{"tabela", table}, {"coluna", column}});
    return found.toInt64().value_or(0) > 0;
}

std::string Conexao::otherDatabaseTable(std::string_view database, std::string_view table) {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->dialect().engine() == Engine::SqlServer)
        return impl_->dialect().otherDatabaseTable(database, table);
    return impl_->attach(database, table);
}

void Conexao::begin() {
    const std::lock_guard lock(impl_->mutex);
    impl_->requireSession();
    if (impl_->transaction) throw DbError("Já existe uma transação aberta nesta conexão.");
    impl_->endReading();
    impl_->takeTurn(true);
    try {
        if (impl_->joinsOpenGroup()) {
            impl_->current().execute(std::string(kSavepointGroup), {});
            impl_->groupMember = true;
        } else {
            impl_->current().begin();
        }
    } catch (...) {
        impl_->releaseTurn();
        throw;
    }
    impl_->transaction = true;
}

void Conexao::commit() {
    const std::lock_guard lock(impl_->mutex);
    impl_->requireSession();
    if (!impl_->transaction) throw DbError("Nenhuma transação aberta nesta conexão.");
    if (impl_->writing && impl_->turnOnFileWriter) return impl_->commitOnFileWriter();
    impl_->current().commit();
    impl_->transaction = false;
    impl_->releaseTurn();
}

void Conexao::rollback() {
    const std::lock_guard lock(impl_->mutex);
    if (!impl_->session || !impl_->transaction) return;
    if (impl_->groupMember) return impl_->rollbackGroupMember();
    try {
        impl_->current().rollback();
    } catch (...) {
        // The engine may still hold the transaction open: see rollbackQuietly.
        impl_->discardSession();
        impl_->releaseTurn();
        throw;
    }
    impl_->transaction = false;
    impl_->releaseTurn();
}

bool Conexao::rollbackLeftTransaction() {
    const std::lock_guard lock(impl_->mutex);
    impl_->requireSession();
    if (impl_->transaction || impl_->reading) return false;
    try {
        return impl_->requireSession().rollbackLeftTransaction();
    } catch (...) {
        impl_->discardSession();  // the engine drops what a closed session held
        throw;
    }
}

bool Conexao::inTransaction() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->transaction;
}

void Conexao::beginReading() {
    const std::lock_guard lock(impl_->mutex);
    auto& session = impl_->requireSession();
    if (impl_->transaction) throw DbError("Já existe uma transação aberta nesta conexão.");
    if (impl_->reading) throw DbError("Já existe uma leitura aberta nesta conexão.");
    session.beginRead();
    impl_->reading = true;
}

void Conexao::endReading() noexcept {
    const std::lock_guard lock(impl_->mutex);
    impl_->endReading();
}

bool Conexao::reading() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->reading;
}

ReadSnapshot::ReadSnapshot(Conexao& connection) : connection_(connection) {
    connection_.beginReading();
}

ReadSnapshot::~ReadSnapshot() {
    connection_.endReading();
}

Transaction::Transaction(Conexao& connection) : connection_(connection) {
    connection_.begin();
}

Transaction::~Transaction() {
    if (finished_) return;
    try {
        connection_.rollback();
    } catch (...) {
        // a failed rollback leaves nothing committed; the connection reports it on its next call
    }
}

void Transaction::commit() {
    connection_.commit();
    finished_ = true;
}

}  // namespace vorn::db
