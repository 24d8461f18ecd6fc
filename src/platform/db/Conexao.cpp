#include "platform/db/Conexao.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/db/EscritaArquivo.h"
#include "platform/db/FreeSql.h"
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

// A call whose statements opened a transaction and left it open.
constexpr std::string_view kLeftOpen =
    "O comando abriu uma transação sem encerrá-la (BEGIN ou SAVEPOINT sem COMMIT ou RELEASE); ela foi "
    "desfeita e nada do que o comando fez foi gravado.";
constexpr std::string_view kLeftOpenUndone = "a transação que o comando abriu foi desfeita";

// Whether a statement outside a transaction must run in the file's turn: what writes, or controls a
// transaction (which may write later). A query the engine cannot describe runs without the turn
// (queries read), any other statement with it.
bool needsTurn(const detail::StatementKind& kind, bool query) {
    if (!kind.known) return !query;
    return !kind.readOnly || kind.controlsTransaction;
}

struct Conexao::Impl {
    mutable std::mutex mutex;
    ConnectionParams params;
    ConnectionOptions options;
    std::unique_ptr<detail::Session> session;  // the connection's own
    std::vector<std::string>
        attached;              // upper-cased names of attached SQLite databases, last used at the end
    bool transaction = false;  // engines without the writer queue (SQL Server): between begin and commit
    bool reading = false;      // between beginReading and endReading
    std::unordered_map<std::string, RenderedSql, TextHash, std::equal_to<>> rendered;  // by the text as given
    // A statement made something in this connection's own session (StatementKind::makesSessionState):
    // from then on it writes there, where its own queries see what it made.
    bool ownState = false;

    // SQLite: this connection's part in the writes of its file (EscritaArquivo.h), and whether the
    // file's writing session may run its statements (native SQLite only).
    std::unique_ptr<detail::EscritaConexao> writer;
    bool fileWriter = false;

    bool inTransaction() const { return writer ? writer->EmTransacao() : transaction; }

    // Native SQLite describes its statements (what SQLite parsed of them).
    bool nativeSqlite() const { return params.driver == DriverId::SQLite && writer != nullptr; }

    bool writesOnFileWriter() const { return fileWriter && attached.empty() && !ownState; }

    // The own session refuses last_insert_rowid() and the like while the writes run elsewhere.
    void noteWhereWritesRun() {
        if (session) session->setWritesElsewhere(writesOnFileWriter());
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

    Result queryOn(detail::Session& on, std::string_view sql, const Params& values) {
        const RenderedSql& text = render(sql);
        return on.query(text.sql, ordered(text, values));
    }

    std::int64_t executeOn(detail::Session& on, std::string_view sql, const Params& values) {
        const RenderedSql& text = render(sql);
        return on.execute(text.sql, ordered(text, values));
    }

    // What SQLite parsed of a statement about to run outside a transaction (prepared on the own
    // session, where it is kept): one that makes something in its session moves this connection's
    // writes to its own session for good.
    detail::StatementKind describe(std::string_view sql) {
        if (!nativeSqlite()) return {};
        const detail::StatementKind kind = requireSession().describe(render(sql).sql);
        if (kind.makesSessionState && !ownState) {
            ownState = true;
            noteWhereWritesRun();
        }
        return kind;
    }

    // Statements outside a transaction run on the file's writing session only when they neither make
    // something in a session nor control a transaction.
    bool sharedFor(const detail::StatementKind& kind) const {
        return writesOnFileWriter() && !kind.makesSessionState && !kind.controlsTransaction;
    }

    // A statement outside a transaction: in the file's turn when it needs it, otherwise on the own
    // session; a transaction it leaves open is undone either way.
    template <class F>
    auto outside(const detail::StatementKind& kind, bool query, F&& run)
        -> std::invoke_result_t<F&, detail::Session&> {
        endReading();
        if (!writer || !needsTurn(kind, query)) {
            auto& own = requireSession();
            return leavingNoTransaction(own, [&] { return run(own); });
        }
        return writer->Sozinha(requireSession(), sharedFor(kind), [&](detail::Session& on) {
            return holdingTheTurn([&] { return leavingNoTransaction(on, [&] { return run(on); }); });
        });
    }

    // Free SQL that writes in the file's turn stops after LimiteNaVez (half the writers' queue time),
    // so that the writers behind it never wait past their own queue time.
    template <class F>
    auto holdingTheTurn(F&& run) -> std::invoke_result_t<F&> {
        if (!FreeSqlScope::Active()) return run();
        const sys::WorkLimit outer = sys::CurrentWorkLimit();
        sys::WorkLimit inner = outer;
        inner.deadline = std::min(outer.deadline, sys::WorkLimit::Clock::now() + writer->LimiteNaVez());
        try {
            const sys::WorkLimitScope scope(inner);
            return run();
        } catch (const DbError& e) {
            if (outer.Reached() || !inner.Reached()) throw;
            throw heldTheTurnTooLong(e);
        }
    }

    DbError heldTheTurnTooLong(const DbError& e) const {
        return DbError(
            fmt::format("O SQL livre gravou por mais de {} ms com a vez de gravação do arquivo e foi "
                        "interrompido para não atrasar as gravações das outras conexões; o comando "
                        "interrompido foi desfeito ({}).",
                        writer->LimiteNaVez().count(), e.what()),
            e.code(), e.nativeCode());
    }

    Result query(std::string_view sql, const Params& values) {
        if (inTransaction()) return inside([&](detail::Session& on) { return queryOn(on, sql, values); });
        if (reading) return queryOn(requireSession(), sql, values);
        return outside(describe(sql), true, [&](detail::Session& on) { return queryOn(on, sql, values); });
    }

    std::int64_t execute(std::string_view sql, const Params& values) {
        if (inTransaction()) return inside([&](detail::Session& on) { return executeOn(on, sql, values); });
        return outside(describe(sql), false, [&](detail::Session& on) { return executeOn(on, sql, values); });
    }

    Value scalar(std::string_view sql, const Params& values) {
        const auto result = query(sql, values);
        if (result.empty() || result.columns().empty()) return Null{};
        return result.rows().front().front();
    }

    // A statement of the connection's transaction.
    template <class F>
    auto inside(F&& run) -> std::invoke_result_t<F&, detail::Session&> {
        if (writer) return writer->Run(std::forward<F>(run));
        return run(requireSession());
    }

    // Several statements as written. On native SQLite they run on the own session, each in the file's
    // turn only when it writes, controls a transaction or runs inside one the batch opened.
    std::int64_t executeBatch(std::string_view batch) {
        if (inTransaction()) return inside([&](detail::Session& on) { return on.executeBatch(batch); });
        if (!nativeSqlite()) {
            detail::StatementKind unknown;
            return outside(unknown, false, [&](detail::Session& on) { return on.executeBatch(batch); });
        }
        endReading();
        auto& own = requireSession();
        std::optional<sys::WorkLimit::Clock::time_point> held;  // free SQL: the end of its hold of the turn
        const sys::WorkLimit outer = sys::CurrentWorkLimit();
        const auto beforeEach = [&](const detail::StatementKind& kind) -> std::optional<sys::WorkLimit> {
            if (kind.makesSessionState && !ownState) {
                ownState = true;
                noteWhereWritesRun();
            }
            const bool turn = !kind.readOnly || kind.controlsTransaction || kind.insideTransaction;
            if (turn && !writer->TemVez()) {
                writer->TomarVez();
                held = sys::WorkLimit::Clock::now() + writer->LimiteNaVez();
            } else if (!turn && writer->TemVez()) {
                writer->SairDaVez();
                held.reset();
            }
            if (!held || !FreeSqlScope::Active()) return std::nullopt;
            sys::WorkLimit inner = outer;
            inner.deadline = std::min(outer.deadline, *held);
            return inner;
        };
        try {
            const std::int64_t rows =
                leavingNoTransaction(own, [&] { return own.executeBatch(batch, beforeEach); });
            writer->SairDaVez();
            return rows;
        } catch (const DbError& e) {
            const bool wrote = writer->TemVez();
            writer->SairDaVez();
            if (held && FreeSqlScope::Active() && !outer.Reached() && sys::WorkLimit::Clock::now() >= *held)
                throw heldTheTurnTooLong(e);
            if (wrote) std::rethrow_exception(detail::DesfechoDaGravacao(std::current_exception()));
            throw;
        } catch (...) {
            writer->SairDaVez();
            throw;
        }
    }

    // One statement in a transaction of its own (see Conexao::executeCommitted).
    std::int64_t executeCommitted(std::string_view sql, const Params& values) {
        auto& own = requireSession();
        if (inTransaction()) throw DbError("Já existe uma transação aberta nesta conexão.");
        endReading();
        if (writer) {
            return writer->Committed(own, writesOnFileWriter(), sql, values,
                                     [this](detail::Session& on, std::string_view text, const Params& p) {
                                         return executeOn(on, text, p);
                                     });
        }
        // SQL Server queues its writers itself.
        own.begin();
        transaction = true;
        try {
            const std::int64_t rows = executeOn(own, sql, values);
            own.commit();
            transaction = false;
            return rows;
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

    // Native SQLite tells at no cost whether a session is inside a transaction: statements run
    // outside a transaction are checked as they end.
    bool checksLeftTransactions() const { return params.driver == DriverId::SQLite; }

    // Runs statements outside a transaction of the connection. A transaction they opened themselves
    // and left open (free SQL's BEGIN, or SAVEPOINT without its RELEASE) is rolled back before the
    // session serves anything else, and the call fails saying so: nothing written inside it is kept
    // or reported as written, and no later statement runs inside it.
    template <class F>
    auto leavingNoTransaction(detail::Session& on, F&& run) -> std::invoke_result_t<F&> {
        if (!checksLeftTransactions()) return run();
        try {
            auto result = run();
            if (rollbackLeftOver(on)) throw DbError(std::string(kLeftOpen));
            return result;
        } catch (const DbError& e) {
            if (!rollbackLeftOver(on)) throw;
            throw DbError(fmt::format("{} ({})", e.what(), kLeftOpenUndone), e.code(), e.nativeCode());
        }
    }

    // Rolls back what `on` holds open, true when it held something; a session that cannot roll back
    // is closed (the engine drops what it held).
    bool rollbackLeftOver(detail::Session& on) noexcept {
        try {
            return on.rollbackLeftTransaction();
        } catch (...) {
            if (&on == session.get()) {
                discardOwnSession();
            } else if (writer) {
                writer->Descartar(on);
            }
            return true;
        }
    }

    // Ends an open transaction of an engine without the writer queue. A session that cannot roll
    // back may still hold the transaction open (ODBC keeps manual commit after a failed end), and
    // later writes would silently join it: it is closed instead.
    void rollbackQuietly() noexcept {
        if (!session || !transaction) return;
        try {
            session->rollback();
        } catch (...) {
            discardOwnSession();
        }
        transaction = false;
    }

    // Closes the own session now; the connection is closed afterwards.
    void discardOwnSession() noexcept {
        transaction = false;
        reading = false;
        attached.clear();
        session.reset();
    }

    // Ends the shared read, if any: writes, transactions and attachments do not run inside it.
    void endReading() noexcept {
        if (!reading) return;
        reading = false;
        if (session) session->endRead();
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
        if (inTransaction()) throw DbError("Não é possível anexar outro banco dentro de uma transação.");
        endReading();
        ConnectionParams other = params;
        other.database = std::string(database);
        const auto path = sqliteFilePath(other);
        if (!std::filesystem::exists(path))
            throw DbError(fmt::format("Banco de dados não encontrado: {}", path));
        // A kept connection meets more databases over the months (one per half-year) than SQLite
        // attaches at a time: the one used longest ago makes room. Callers ask for the name before
        // each statement, so a detached database is attached again when it is next used.
        auto& own = requireSession();
        if (attached.size() >= kMaxAttached) {
            executeOn(own, fmt::format("DETACH DATABASE [{}]", attached.front()), Params{});
            attached.erase(attached.begin());
        }
        executeOn(own, fmt::format("ATTACH DATABASE :arquivo AS [{}]", database), Params{{"arquivo", path}});
        attached.push_back(key);
        noteWhereWritesRun();
        return dialect().otherDatabaseTable(database, table);
    }

    void closeSession() noexcept {
        endReading();
        if (writer) writer->Fechar();
        writer.reset();
        rollbackQuietly();
        transaction = false;
        attached.clear();
        rendered.clear();
        session.reset();
        fileWriter = false;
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
        std::shared_ptr<detail::EscritorArquivo> escritor;
        if (params.driver == DriverId::SQLite) escritor = detail::EscritorDoArquivo(caminho, options);
        impl_->fileWriter = escritor != nullptr;
        impl_->writer = std::make_unique<detail::EscritaConexao>(
            detail::FilaDoArquivo(caminho), std::move(escritor), options,
            [impl = impl_.get()] { impl->discardOwnSession(); });
        impl_->noteWhereWritesRun();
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
    impl_->requireSession();
    return impl_->query(sql, params);
}

std::int64_t Conexao::execute(std::string_view sql, const Params& params) {
    const std::lock_guard lock(impl_->mutex);
    impl_->requireSession();
    return impl_->execute(sql, params);
}

Value Conexao::scalar(std::string_view sql, const Params& params) {
    const std::lock_guard lock(impl_->mutex);
    impl_->requireSession();
    return impl_->scalar(sql, params);
}

std::int64_t Conexao::executeCommitted(std::string_view sql, const Params& params) {
    const std::lock_guard lock(impl_->mutex);
    return impl_->executeCommitted(sql, params);
}

std::int64_t Conexao::executeBatch(std::string_view batch) {
    const std::lock_guard lock(impl_->mutex);
    impl_->requireSession();
    return impl_->executeBatch(batch);
}

IntegrityReport Conexao::quickCheck(std::chrono::milliseconds limit, int maxProblems) {
    const std::lock_guard lock(impl_->mutex);
    auto& session = impl_->requireSession();
    IntegrityReport report;
    if (impl_->dialect().engine() != Engine::Sqlite) return report;
    if (impl_->inTransaction()) throw DbError("Já existe uma transação aberta nesta conexão.");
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
    auto& own = impl_->requireSession();
    if (impl_->inTransaction()) throw DbError("Já existe uma transação aberta nesta conexão.");
    impl_->endReading();
    if (impl_->writer) return impl_->writer->Begin(own, impl_->writesOnFileWriter());
    own.begin();
    impl_->transaction = true;
}

void Conexao::commit() {
    const std::lock_guard lock(impl_->mutex);
    impl_->requireSession();
    if (!impl_->inTransaction()) throw DbError("Nenhuma transação aberta nesta conexão.");
    if (impl_->writer) return impl_->writer->Commit();
    impl_->session->commit();
    impl_->transaction = false;
}

void Conexao::rollback() {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->writer) return impl_->writer->Rollback();
    if (!impl_->session || !impl_->transaction) return;
    try {
        impl_->session->rollback();
    } catch (...) {
        // The engine may still hold the transaction open: see rollbackQuietly.
        impl_->discardOwnSession();
        throw;
    }
    impl_->transaction = false;
}

bool Conexao::rollbackLeftTransaction() {
    const std::lock_guard lock(impl_->mutex);
    impl_->requireSession();
    if (impl_->inTransaction() || impl_->reading) return false;
    try {
        return impl_->requireSession().rollbackLeftTransaction();
    } catch (...) {
        impl_->discardOwnSession();  // the engine drops what a closed session held
        throw;
    }
}

bool Conexao::inTransaction() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->inTransaction();
}

void Conexao::beginReading() {
    const std::lock_guard lock(impl_->mutex);
    auto& session = impl_->requireSession();
    if (impl_->inTransaction()) throw DbError("Já existe uma transação aberta nesta conexão.");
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
