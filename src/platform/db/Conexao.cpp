#include "platform/db/Conexao.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/SqlText.h"
#include "platform/sys/Encoding.h"

namespace vorn::db {

namespace {

void requireExisting(const std::string& path, const ConnectionOptions& options) {
    if (!options.createIfMissing && !std::filesystem::exists(path))
        throw DbError(fmt::format("Banco de dados não encontrado: {}", path));
}

std::unique_ptr<detail::Session> openSession(const ConnectionParams& params,
                                             const ConnectionOptions& options) {
    switch (params.driver) {
        case DriverId::SQLite:
            return detail::openSqliteSession(sqliteFilePath(params), options);
        case DriverId::SQLiteODBC: {
            const auto path = sqliteFilePath(params);
            requireExisting(path, options);
            return detail::openOdbcSession(sqliteOdbcString(path, options), Engine::Sqlite,
                                           detail::OdbcValueForm::Sqlite, {});
        }
        case DriverId::MSSQL:
            if (params.server.empty() || params.database.empty())
                throw DbError("Servidor ou banco não informado.");
            return detail::openOdbcSession(mssqlOdbcString(params, options.odbcDriver), Engine::SqlServer,
                                           detail::OdbcValueForm::SqlServer, params.password);
    }
    throw DbError("Driver de banco não suportado.");
}

// The writers of one SQLite database file in this process, served one at a time in the order they
// arrive, so that concurrent writers queue here instead of sleeping in SQLite's busy handler
// (which waits in growing steps). The busy time-out stays the last resort against other
// processes. A caller that gives up leaves its place to the next one. Each waiter has its own
// wake-up: the end of a turn wakes exactly the next writer, not all of them.
class FilaEscrita {
  public:
    // Waits for the caller's turn; false when `limite` passed first.
    bool Entrar(std::chrono::milliseconds limite) {
        std::unique_lock trava(mutex_);
        if (!ocupada_) {
            ocupada_ = true;
            return true;
        }
        Espera minha;
        fila_.push_back(&minha);
        if (minha.cv.wait_for(trava, limite, [&] { return minha.vez; })) return true;
        std::erase(fila_, &minha);
        return false;
    }

    void Sair() {
        const std::lock_guard trava(mutex_);
        if (fila_.empty()) {
            ocupada_ = false;
            return;
        }
        Espera* proxima = fila_.front();
        fila_.pop_front();
        proxima->vez = true;
        proxima->cv.notify_one();  // under the lock: the waiter cannot leave before it is woken
    }

  private:
    struct Espera {
        std::condition_variable cv;
        bool vez = false;  // its turn has come (mutex_)
    };

    std::mutex mutex_;
    bool ocupada_ = false;      // a writer holds the turn
    std::deque<Espera*> fila_;  // the writers waiting, in arrival order
};

std::shared_ptr<FilaEscrita> FilaDoArquivo(const std::string& caminho) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<FilaEscrita>> filas;  // guarded by mutex
    std::error_code erro;
    std::string chave = std::filesystem::weakly_canonical(caminho, erro).string();
    if (erro) chave = caminho;
    const std::lock_guard trava(mutex);
    auto& fila = filas[chave];
    if (!fila) fila = std::make_shared<FilaEscrita>();
    return fila;
}

}  // namespace

// SQLite's default limit of databases attached to one connection.
constexpr std::size_t kMaxAttached = 10;

// Statement texts already rendered by a connection (markers of the engine, positional
// parameters); the same texts come back call after call.
constexpr std::size_t kRenderedKept = 128;

struct Conexao::Impl {
    mutable std::mutex mutex;
    ConnectionParams params;
    ConnectionOptions options;
    std::unique_ptr<detail::Session> session;
    std::vector<std::string>
        attached;  // upper-cased names of attached SQLite databases, last used at the end
    bool transaction = false;
    std::shared_ptr<FilaEscrita> writers;                   // SQLite: the writer queue of the database file
    bool writing = false;                                   // this connection holds the file's turn
    std::unordered_map<std::string, RenderedSql> rendered;  // by the text as given

    void takeTurn() {
        if (!writers || writing) return;
        if (!writers->Entrar(options.writerQueueTimeout)) {
            throw DbError("database is locked: outras escritas no mesmo banco não terminaram a tempo");
        }
        writing = true;
    }

    void releaseTurn() noexcept {
        if (!writing) return;
        writing = false;
        writers->Sair();
    }

    // Runs a write outside a transaction in the file's turn.
    template <class F>
    auto inTurn(F&& write) {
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
        const std::string key(sql);
        if (const auto found = rendered.find(key); found != rendered.end()) return found->second;
        RenderedSql text = renderParameters(dialect().applyMarkers(sql));
        if (rendered.size() >= kRenderedKept) rendered.clear();
        return rendered.emplace(key, std::move(text)).first->second;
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
        auto& session = requireSession();
        const RenderedSql& text = render(sql);
        return session.query(text.sql, ordered(text, values));
    }

    std::int64_t execute(std::string_view sql, const Params& values) {
        auto& session = requireSession();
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
        if (session && transaction) {
            try {
                session->rollback();
            } catch (...) {
                // closing anyway: the engine drops what was not committed
            }
        }
        transaction = false;
        attached.clear();
        rendered.clear();
        session.reset();
        releaseTurn();
        writers.reset();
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
    if (engineOf(params.driver) == Engine::Sqlite) impl_->writers = FilaDoArquivo(sqliteFilePath(params));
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
    return impl_->query(sql, params);
}

std::int64_t Conexao::execute(std::string_view sql, const Params& params) {
    const std::lock_guard lock(impl_->mutex);
    return impl_->inTurn([&] { return impl_->execute(sql, params); });
}

Value Conexao::scalar(std::string_view sql, const Params& params) {
    const std::lock_guard lock(impl_->mutex);
    return impl_->scalar(sql, params);
}

std::int64_t Conexao::executeBatch(std::string_view batch) {
    const std::lock_guard lock(impl_->mutex);
    return impl_->inTurn([&] { return impl_->requireSession().executeBatch(batch); });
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
    auto& session = impl_->requireSession();
    if (impl_->transaction) throw DbError("Já existe uma transação aberta nesta conexão.");
    impl_->takeTurn();
    try {
        session.begin();
    } catch (...) {
        impl_->releaseTurn();
        throw;
    }
    impl_->transaction = true;
}

void Conexao::commit() {
    const std::lock_guard lock(impl_->mutex);
    auto& session = impl_->requireSession();
    if (!impl_->transaction) throw DbError("Nenhuma transação aberta nesta conexão.");
    session.commit();
    impl_->transaction = false;
    impl_->releaseTurn();
}

void Conexao::rollback() {
    const std::lock_guard lock(impl_->mutex);
    if (!impl_->session || !impl_->transaction) return;
    try {
        impl_->session->rollback();
    } catch (...) {
        // The engine may still hold the transaction open (ODBC keeps manual commit after a failed
        // end), and later writes would silently join it. Closing the session discards it; the
        // next call finds the connection closed instead of losing data.
        impl_->transaction = false;
        impl_->attached.clear();
        impl_->session.reset();
        impl_->releaseTurn();
        throw;
    }
    impl_->transaction = false;
    impl_->releaseTurn();
}

bool Conexao::inTransaction() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->transaction;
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
