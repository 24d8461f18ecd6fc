// Embedded SQLite through SQLite's own interface, so that every cell keeps the
// type it is stored with.
//
// A session keeps the statements it prepared (up to kStatementsKept, the least recently used
// goes first) and runs them again when the same text comes back: parsing and planning a
// statement costs more than running most of them. Statements of free SQL are never kept, so that
// the free-SQL authorizer, which SQLite consults while preparing, sees every one of them.
//
// The write-ahead journal stays bounded: journal_size_limit cuts it back after checkpoints, and a
// run that fails (a huge write stopped at its deadline, a rolled-back transaction) and leaves it
// past the limit has it checkpointed and emptied at once, since nothing else would shrink it. The
// session checkpoints the journal itself after a commit that leaves it past kCheckpointPages (as
// SQLite's own automatic checkpoint would), so that a checkpoint that fails is warned of (Avisos.h)
// instead of letting the journal grow unseen.
//
// Every session has one authorizer, consulted while SQLite prepares a statement: it tells what the
// statement is (StatementKind: it controls the transaction, or makes something that lives in the
// session: anything in the temp schema, however quoted, a PRAGMA that sets something, ATTACH and
// DETACH), refuses what free SQL may not do (FreeSql.h) and, on the file's writing session
// (SessionRole::Shared), refuses the statements that would make something in it or control its
// transaction: that session is lent to every writer of the file. The session's own transaction
// statements (BEGIN, COMMIT, ROLLBACK and the group's savepoint) are prepared and run past it.

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/db/Avisos.h"
#include "platform/db/DbError.h"
#include "platform/db/FreeSql.h"
#include "platform/db/Session.h"
#include "platform/db/SqlText.h"
#include "platform/db/SqliteFunctions.h"

namespace vorn::db::detail {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

struct DatabaseCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using DatabasePtr = std::unique_ptr<sqlite3, DatabaseCloser>;

// The database file, read-write, created when missing (the caller has checked whether it may be).
DatabasePtr openDatabase(const std::string& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    DatabasePtr db(raw);
    if (rc != SQLITE_OK)
        throw DbError(std::string("Cannot establish connection to the database. ") + sqlite3_errmsg(db.get()),
                      "SQLITE");
    return db;
}

// Statements kept by one session, by text.
constexpr std::size_t kStatementsKept = 64;

// The reason for the last refusal of the file writing session's authorizer on this thread ("" when
// none), cleared when read.
thread_local std::string tSessionRefusal;

[[noreturn]] void fail(sqlite3* db) {
    const int systemError = errno;  // of the failed call, before anything here makes another
    const int code = sqlite3_extended_errcode(db);
    if (code == SQLITE_INTERRUPT) {
        if (const auto limit = sys::CurrentWorkLimit(); limit.Reached()) throw workLimitError(limit);
    }
    // A statement an authorizer refused fails with its reason (SQLite reports a refused function as
    // a plain error, a refused ATTACH as an authorization error).
    if (auto refusal = takeFreeSqlRefusal(); !refusal.empty())
        throw DbError("Comando recusado: " + refusal + ".", "SQLITE", code);
    if (auto refusal = std::exchange(tSessionRefusal, std::string()); !refusal.empty())
        throw DbError("Comando recusado: " + refusal + ".", "SQLITE", code);
    // SQLite reports a read the disk failed (EIO) as a damaged file (SQLITE_CORRUPT, with no system
    // error kept for it): it is the disk's failure, and the file may well be sound.
    if ((code & 0xff) == SQLITE_CORRUPT && (systemError == EIO || sqlite3_system_errno(db) == EIO))
        throw DbError(
            "disk I/O error: erro de leitura do disco (EIO) no banco de dados; confira o disco (o "
            "arquivo pode estar são)",
            "SQLITE", SQLITE_IOERR_READ);
    throw DbError(sqlite3_errmsg(db), "SQLITE", code);
}

// What a statement is, told by the authorizer while SQLite prepares it.
struct Parsed {
    bool controlsTransaction = false;
    bool makesSessionState = false;
};

// SQLite's pragmas that take an argument and only report (as PRAGMA or as table-valued functions:
// pragma_table_info('t')): they make nothing in the session.
bool reportingPragma(const char* name) {
    static constexpr const char* kReporting[] = {
        "table_info",       "table_xinfo",       "index_info",      "index_xinfo", "index_list",
        "foreign_key_list", "foreign_key_check", "integrity_check", "quick_check", "table_list"};
    if (name == nullptr) return false;
    for (const char* reporting : kReporting) {
        if (strcasecmp(name, reporting) == 0) return true;
    }
    return false;
}

bool tempSchema(const char* database) {
    return database != nullptr && strcasecmp(database, "temp") == 0;
}

// Every SQLite connection of the process (ours and those the SQLite ODBC driver opens) stops the
// statement it runs once the work limit of the running thread is reached: SQLite asks the
// progress handler every kProgressSteps virtual-machine steps whether to go on, and the statement
// then fails with SQLITE_INTERRUPT (its transaction, if any, left for the caller to roll back).
constexpr int kProgressSteps = 1000;

int stopAtWorkLimit(void*) {
    return sys::WorkLimitReached() ? 1 : 0;
}

void refuseTokenizerPointer(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_error(context, "fts3_tokenizer() está desativada neste servidor.", -1);
}

// What every connection gets as it opens: the work-limit handler, and no fts3_tokenizer(), whose
// one-argument form gives the address of a tokenizer's code and whose two-argument form installs
// one (free SQL could read an address or hand SQLite one to call). Its switch is turned off and
// the function itself replaced by one that fails.
int secureConnection(sqlite3* db) {
    sqlite3_progress_handler(db, kProgressSteps, &stopAtWorkLimit, nullptr);
    int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    for (const int arguments : {1, 2}) {
        if (rc != SQLITE_OK) break;
        rc = sqlite3_create_function_v2(db, "fts3_tokenizer", arguments, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                        nullptr, &refuseTokenizerPointer, nullptr, nullptr, nullptr);
    }
    return rc;
}

int secureEveryConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    return secureConnection(db);
}

// A statement is not started past the thread's work limit.
void requireWithinWorkLimit() {
    if (sys::WorkLimitReached()) throw workLimitError(sys::CurrentWorkLimit());
}

// Interrupts what the connection runs once the work limit is reached, from a thread of its own: the
// check of a file's structure is one long step of SQLite's machine, between whose steps the
// progress handler would ask too late. Stops (and is waited for) when it goes out of scope.
class InterruptAtWorkLimit {
  public:
    InterruptAtWorkLimit(sqlite3* db, sys::WorkLimit limit) {
        if (limit.Unlimited()) return;
        watch_ = std::jthread([db, limit = std::move(limit)](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            while (!stop.stop_requested()) {
                if (limit.Reached()) {
                    sqlite3_interrupt(db);  // thread-safe; the connection outlives this thread
                    return;
                }
                wake.wait_for(lock, stop, std::chrono::milliseconds(10), [] { return false; });
            }
        });
    }

  private:
    std::jthread watch_;
};

// A file that is not a database, or a damaged one.
bool damagedFile(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// A file still in rollback-journal mode becomes a write-ahead file, which takes the file alone for a
// moment. Connections opened at that same moment are answered "busy" at once, without the busy
// handler (waiting could deadlock them), so they try again until the busy timeout has passed.
int enterWriteAheadMode(sqlite3* db, std::chrono::milliseconds busyTimeout) {
    const auto until = std::chrono::steady_clock::now() + busyTimeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() + pause > until) return rc;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) fail(db);
}

void bindValue(sqlite3* db, sqlite3_stmt* stmt, int index, const Value& value) {
    int rc = SQLITE_OK;
    if (value.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else if (value.is<bool>()) {
        rc = sqlite3_bind_int64(stmt, index, value.get<bool>() ? 1 : 0);
    } else if (value.is<std::int64_t>()) {
        rc = sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
    } else if (value.is<double>()) {
        rc = sqlite3_bind_double(stmt, index, value.get<double>());
    } else if (value.is<std::string>()) {
        const auto& s = value.get<std::string>();
        rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (value.is<TDateTime>()) {
        const auto text = dateTimeText(value.get<TDateTime>());
        rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (value.is<Decimal>()) {
        rc = sqlite3_bind_double(stmt, index, value.get<Decimal>().toDouble());
    } else if (value.is<Bytes>()) {
        const auto& b = value.get<Bytes>().data;
        rc = b.empty() ? sqlite3_bind_zeroblob(stmt, index, 0)
                       : sqlite3_bind_blob64(stmt, index, b.data(), b.size(), SQLITE_TRANSIENT);
    }
    check(db, rc);
}

Value rawCell(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt, col));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, col);
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, col));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
            return Bytes{std::vector<std::uint8_t>(data, data + size)};
        }
        default:
            return Null{};
    }
}

// A column without a declared type (an expression) takes the kind of its first value.
ColumnKind kindOfCells(const std::vector<Result::Row>& rows, std::size_t col) {
    for (const auto& row : rows) {
        const auto& v = row[col];
        if (v.is<std::int64_t>()) return ColumnKind::Integer;
        if (v.is<double>()) return ColumnKind::Float;
        if (v.is<std::string>()) return ColumnKind::Text;
        if (v.is<Bytes>()) return ColumnKind::Blob;
    }
    return ColumnKind::Unknown;
}

// What a statement's rows look like: column names, declared types and the kinds those types
// declare. Kept with a kept statement and read again only when SQLite has prepared the statement
// anew (after a change of the schema a "select *" may have other columns).
struct Shape {
    std::vector<Column> columns;
    std::vector<bool> declared;  // the column's kind comes from its declared type
    int prepared = -1;           // the statement's re-prepare count when read
};

const Shape& describe(sqlite3_stmt* stmt, Shape& shape) {
    const int prepared = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    const int count = sqlite3_column_count(stmt);
    if (shape.prepared == prepared && shape.columns.size() == static_cast<std::size_t>(count)) return shape;
    shape.columns.clear();
    shape.declared.clear();
    for (int c = 0; c < count; ++c) {
        const char* declared = sqlite3_column_decltype(stmt, c);
        std::string typeName = declared ? declared : "";
        const auto kind = kindOfTypeName(typeName);
        shape.columns.push_back(
            {sqlite3_column_name(stmt, c), kind.value_or(ColumnKind::Unknown), std::move(typeName)});
        shape.declared.push_back(kind.has_value());
    }
    shape.prepared = prepared;
    return shape;
}

// A statement kept by a session.
struct Kept {
    StatementPtr stmt;
    Shape shape;
    Parsed parsed;
    std::uint64_t lastUse = 0;
    bool busy = false;
};

// A statement for one run: either kept by the session (reset and unbound when the run ends, so
// that it holds no read transaction and no values between runs) or prepared for this run alone.
class StatementUse {
  public:
    StatementUse() = default;
    explicit StatementUse(Kept& kept) : parsed_(kept.parsed), stmt_(kept.stmt.get()), kept_(&kept) {
        kept.busy = true;
    }
    StatementUse(StatementPtr own, Parsed parsed)
        : own_(std::move(own)), parsed_(parsed), stmt_(own_.get()) {}
    ~StatementUse() {
        if (kept_ == nullptr) return;
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        kept_->busy = false;
    }
    StatementUse(StatementUse&& other) noexcept
        : own_(std::move(other.own_)),
          ownShape_(std::move(other.ownShape_)),
          parsed_(other.parsed_),
          stmt_(std::exchange(other.stmt_, nullptr)),
          kept_(std::exchange(other.kept_, nullptr)) {}
    StatementUse& operator=(StatementUse&&) = delete;
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }
    const Parsed& parsed() const { return parsed_; }
    // The columns as the statement now stands.
    const Shape& shape() { return describe(stmt_, kept_ ? kept_->shape : ownShape_); }

  private:
    StatementPtr own_;
    Shape ownShape_;
    Parsed parsed_;
    sqlite3_stmt* stmt_ = nullptr;
    Kept* kept_ = nullptr;
};

// Once per process, before SQLite opens its first database: a connection is used by one thread
// at a time (Conexao serialises its calls), so SQLite needs no mutex of its own around every call
// on a connection or statement; and nothing reads SQLite's memory statistics, which would
// otherwise put one process-wide lock around every allocation. When SQLite was started already
// (another library of the process used it first), the settings stay as they are.
// Every connection opened from then on is secured (secureConnection), also those of the SQLite ODBC
// driver, which uses the same SQLite library.
void ConfigureSqliteOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&secureEveryConnection));
    });
}

// A commit that leaves the journal past this many pages is followed by a checkpoint (SQLite's own
// automatic checkpoint, which this replaces, has the same threshold).
constexpr int kCheckpointPages = 1000;

class SqliteSession final : public Session {
  public:
    SqliteSession(DatabasePtr connection, const ConnectionOptions& options, SessionRole role)
        : connection_(std::move(connection)),
          db_(connection_.get()),
          journalLimit_(options.journalSizeLimit),
          role_(role) {
        const auto ms = options.busyTimeout.count();
        check(db_, sqlite3_busy_timeout(
                       db_, static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max()))));
        check(db_, enterWriteAheadMode(db_, options.busyTimeout));
        check(db_, sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr));
        const std::string limit =
            fmt::format("PRAGMA journal_size_limit={}", std::max<std::int64_t>(-1, journalLimit_));
        check(db_, sqlite3_exec(db_, limit.c_str(), nullptr, nullptr, nullptr));
        check(db_, registerSqlFunctions(db_));
        check(db_, secureConnection(db_));  // the hook did it already; kept so that no open misses it
        check(db_, registerConnectionFunctions());
        sqlite3_wal_hook(db_, &checkpointAfterCommit, this);
        sqlite3_set_authorizer(db_, &authorize, this);
    }

    std::vector<std::string> quickCheck(int maxProblems) override {
        requireWithinWorkLimit();
        std::vector<std::string> problems;
        try {
            const InterruptAtWorkLimit watch(db_, sys::CurrentWorkLimit());
            const OwnControl own(*this);  // the check's PRAGMA is the session's own
            const StatementUse stmt(compile("PRAGMA quick_check(" + std::to_string(maxProblems) + ")", 0),
                                    Parsed{});
            while (stmt && step(stmt.get())) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
                problems.emplace_back(text != nullptr ? text : "");
            }
        } catch (const DbError& e) {
            // A file too damaged to be checked is a finding of the check, not its failure.
            if (e.code() != "SQLITE" || !damagedFile(e.nativeCode())) throw;
            problems.assign(1, e.what());
        }
        if (problems.size() == 1 && problems.front() == "ok") problems.clear();
        return problems;
    }

    Result query(const std::string& sql, const std::vector<Value>& values) override {
        const JournalGuard journal(*this);
        requireWithinWorkLimit();
        auto stmt = prepareOne(sql, values);
        if (!stmt) return {};
        std::vector<Result::Row> rows;
        while (step(stmt.get())) {
            const int count = sqlite3_column_count(stmt.get());
            Result::Row row;
            row.reserve(static_cast<std::size_t>(count));
            for (int c = 0; c < count; ++c) row.push_back(rawCell(stmt.get(), c));
            rows.push_back(std::move(row));
        }
        const Shape& shape = stmt.shape();
        std::vector<Column> columns = shape.columns;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (!shape.declared[c]) columns[c].kind = kindOfCells(rows, c);
        }
        for (auto& row : rows)
            for (std::size_t c = 0; c < columns.size(); ++c)
                row[c] = convertCell(columns[c].kind, std::move(row[c]));
        return Result(std::move(columns), std::move(rows));
    }

    std::int64_t execute(const std::string& sql, const std::vector<Value>& values) override {
        const JournalGuard journal(*this);
        requireWithinWorkLimit();
        const auto before = sqlite3_total_changes64(db_);
        const auto stmt = prepareOne(sql, values);
        if (!stmt) return 0;
        while (step(stmt.get())) {
        }
        return sqlite3_total_changes64(db_) == before ? 0 : sqlite3_changes64(db_);
    }

    std::int64_t executeBatch(std::string_view batch) override { return executeBatch(batch, BatchStep{}); }

    std::int64_t executeBatch(std::string_view batch, const BatchStep& beforeEach) override {
        const JournalGuard journal(*this);
        requireWithinWorkLimit();
        const auto before = sqlite3_total_changes64(db_);
        const char* next = batch.data();
        const char* const end = batch.data() + batch.size();
        while (next < end) {
            sqlite3_stmt* raw = nullptr;
            const char* tail = nullptr;
            parsed_ = Parsed{};
            if (sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &raw, &tail) != SQLITE_OK)
                fail(db_);
            const StatementPtr stmt(raw);
            next = tail;
            if (!stmt) continue;  // blanks or comments
            refuseTransactionControlInside(parsed_);
            std::optional<sys::WorkLimit> limit;
            if (beforeEach) {
                StatementKind kind = kindOf(stmt.get(), parsed_);
                kind.insideTransaction = sqlite3_get_autocommit(db_) == 0;
                limit = beforeEach(kind);
            }
            const std::optional<sys::WorkLimitScope> scope =
                limit ? std::optional<sys::WorkLimitScope>(std::in_place, *limit) : std::nullopt;
            requireWithinWorkLimit();
            while (step(stmt.get())) {
            }
        }
        return sqlite3_total_changes64(db_) - before;
    }

    StatementKind describe(const std::string& sql) override {
        const StatementUse stmt = statementFor(sql);
        if (!stmt) return StatementKind{true, true, false, false, false};  // blanks: nothing runs
        return kindOf(stmt.get(), stmt.parsed());
    }

    void begin() override {
        run(begin_);
        connectionTransaction_ = true;
    }
    void commit() override {
        run(commit_);
        connectionTransaction_ = false;
    }
    void rollback() override {
        connectionTransaction_ = false;
        if (sqlite3_get_autocommit(db_) == 0) run(rollback_);
        trimJournals();
    }

    bool transactionGone() const override {
        return connectionTransaction_ && sqlite3_get_autocommit(db_) != 0;
    }

    void savepoint() override { run(savepoint_); }
    void releaseSavepoint() override { run(release_); }
    void rollbackToSavepoint() override { run(rollbackTo_); }

    bool holdsSessionObjects() override {
        bool holds = false;
        runOwn(tempObjects_, [&](sqlite3_stmt* stmt) { holds = sqlite3_step(stmt) == SQLITE_ROW; });
        return holds;
    }

    void setWritesElsewhere(bool elsewhere) override { writesElsewhere_ = elsewhere; }

    bool rollbackLeftTransaction() override {
        if (sqlite3_get_autocommit(db_) != 0) return false;
        run(rollback_);  // also ends every savepoint
        trimJournals();
        return true;
    }

    // A deferred transaction: its first query starts the read that the later ones share (one
    // check of the file's state and one filling of the page cache instead of one per query).
    void beginRead() override { run(beginRead_); }
    void endRead() noexcept override {
        if (sqlite3_get_autocommit(db_) != 0) return;
        try {
            run(rollback_);  // nothing was written: rolling back only ends the read
        } catch (...) {
            // the next statement finds the transaction and reports it
        }
    }

  private:
    // Declared before the statement of a run, so that it acts once the statement is finalized or
    // reset: a run that ends by an exception trims the journals it may have grown.
    class JournalGuard {
      public:
        explicit JournalGuard(SqliteSession& session)
            : session_(session), exceptions_(std::uncaught_exceptions()) {}
        ~JournalGuard() {
            if (std::uncaught_exceptions() > exceptions_) session_.trimJournals();
        }
        JournalGuard(const JournalGuard&) = delete;
        JournalGuard& operator=(const JournalGuard&) = delete;

      private:
        SqliteSession& session_;
        const int exceptions_;
    };

    // While it lives, the statements the session prepares and runs are its own (its transaction
    // statements, the check of its temp schema): the authorizer lets them through unlooked at.
    class OwnControl {
      public:
        explicit OwnControl(SqliteSession& session) : session_(session), was_(session.ownControl_) {
            session_.ownControl_ = true;
        }
        ~OwnControl() { session_.ownControl_ = was_; }
        OwnControl(const OwnControl&) = delete;
        OwnControl& operator=(const OwnControl&) = delete;

      private:
        SqliteSession& session_;
        const bool was_;
    };

    // The one authorizer of the session (see the file's header). SQLite calls it with the action
    // and, for most actions, the database the action is on ("temp" for the session's temp schema
    // however the statement quoted it).
    static int authorize(void* data, int action, const char* first, const char* second, const char* database,
                         const char* trigger) {
        auto& self = *static_cast<SqliteSession*>(data);
        if (self.ownControl_) return SQLITE_OK;
        if (FreeSqlScope::Active()) {
            const int freeSql = freeSqlAuthorizer(nullptr, action, first, second, database, trigger);
            if (freeSql != SQLITE_OK) return freeSql;
        }
        const bool control = action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT;
        const bool sessionState = tempSchema(database) ||
                                  (action >= SQLITE_CREATE_TEMP_INDEX && action <= SQLITE_CREATE_TEMP_VIEW) ||
                                  (action >= SQLITE_DROP_TEMP_INDEX && action <= SQLITE_DROP_TEMP_VIEW) ||
                                  action == SQLITE_ATTACH || action == SQLITE_DETACH ||
                                  (action == SQLITE_PRAGMA && second != nullptr && !reportingPragma(first));
        self.parsed_.controlsTransaction = self.parsed_.controlsTransaction || control;
        self.parsed_.makesSessionState = self.parsed_.makesSessionState || sessionState;
        if (self.role_ != SessionRole::Shared || (!control && !sessionState)) return SQLITE_OK;
        tSessionRefusal =
            control
                ? "controle de transação (BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE) não roda na sessão "
                  "de gravação compartilhada do arquivo"
                : "um comando que cria algo na sessão (TEMP, o esquema temp, PRAGMA, ATTACH, DETACH) não "
                  "roda na sessão de gravação compartilhada do arquivo; rode-o fora de uma transação";
        return SQLITE_DENY;
    }

    static StatementKind kindOf(sqlite3_stmt* stmt, const Parsed& parsed) {
        StatementKind kind;
        kind.known = true;
        kind.readOnly = sqlite3_stmt_readonly(stmt) != 0;
        kind.controlsTransaction = parsed.controlsTransaction;
        kind.makesSessionState = parsed.makesSessionState;
        return kind;
    }

    // Inside the transaction the connection opened, only the connection ends it.
    void refuseTransactionControlInside(const Parsed& parsed) const {
        if (parsed.controlsTransaction && connectionTransaction_)
            throw DbError(
                "Comandos de controle de transação (BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE) não rodam "
                "dentro de uma transação aberta pela conexão.");
    }

    // last_insert_rowid(), changes() and total_changes(): SQLite's own answers on a session whose
    // connection writes here; refused where they would answer for another session's writes.
    enum class Counter { LastInsertRowid, Changes, TotalChanges };

    int registerConnectionFunctions() {
        int rc = sqlite3_create_function_v2(db_, "last_insert_rowid", 0, SQLITE_UTF8, this,
                                            &connectionFunction<Counter::LastInsertRowid>, nullptr, nullptr,
                                            nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_create_function_v2(db_, "changes", 0, SQLITE_UTF8, this,
                                            &connectionFunction<Counter::Changes>, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_create_function_v2(db_, "total_changes", 0, SQLITE_UTF8, this,
                                            &connectionFunction<Counter::TotalChanges>, nullptr, nullptr,
                                            nullptr);
        return rc;
    }

    template <Counter Which>
    static void connectionFunction(sqlite3_context* context, int, sqlite3_value**) {
        const auto& self = *static_cast<const SqliteSession*>(sqlite3_user_data(context));
        static constexpr const char* kNames[] = {"last_insert_rowid", "changes", "total_changes"};
        if (self.role_ == SessionRole::Shared || self.writesElsewhere_) {
            const std::string message = fmt::format(
                "{}() não é confiável nesta conexão: as gravações dela correm na sessão de gravação "
                "compartilhada do arquivo, junto com as de outras conexões; use RETURNING para saber o que "
                "o comando gravou.",
                kNames[static_cast<int>(Which)]);
            sqlite3_result_error(context, message.c_str(), -1);
            return;
        }
        sqlite3* db = sqlite3_context_db_handle(context);
        switch (Which) {
            case Counter::LastInsertRowid:
                sqlite3_result_int64(context, sqlite3_last_insert_rowid(db));
                return;
            case Counter::Changes:
                sqlite3_result_int64(context, sqlite3_changes64(db));
                return;
            case Counter::TotalChanges:
                sqlite3_result_int64(context, sqlite3_total_changes64(db));
                return;
        }
    }

    // After each commit: the journal checkpointed once past kCheckpointPages; a failure other than
    // the file being in use is warned of (at most once a minute per file).
    static int checkpointAfterCommit(void* data, sqlite3* db, const char* name, int pages) {
        if (pages < kCheckpointPages) return SQLITE_OK;
        const int rc = sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        static_cast<SqliteSession*>(data)->warnFailedCheckpoint(name, rc);
        return SQLITE_OK;  // the commit succeeded whatever the checkpoint did
    }

    void warnFailedCheckpoint(const char* name, int rc) const noexcept {
        if (rc == SQLITE_OK || (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) return;
        try {
            const char* file = sqlite3_db_filename(db_, name);
            std::string error = sqlite3_errstr(rc);
            if (const int errnum = sqlite3_system_errno(db_); errnum != 0)
                error += fmt::format(" ({})", std::strerror(errnum));
            AvisarCheckpoint(file != nullptr ? file : name, error);
        } catch (...) {
        }
    }

    // Outside a transaction, every database file of the connection whose journal is past the limit
    // is checkpointed and its journal emptied. The checkpoint waits for other readers and writers
    // of the file as long as the busy timeout; when they stay, journal_size_limit cuts the file
    // back at a later checkpoint. Never throws.
    void trimJournals() noexcept {
        if (journalLimit_ < 0 || sqlite3_get_autocommit(db_) == 0) return;  // its rollback trims
        for (const std::string& name : databaseNames()) {
            const char* file = sqlite3_db_filename(db_, name.c_str());
            if (file == nullptr || *file == '\0') continue;  // in memory or temporary
            std::error_code error;
            const auto size = std::filesystem::file_size(std::string(file) + "-wal", error);
            if (error || size <= static_cast<std::uintmax_t>(journalLimit_)) continue;
            warnFailedCheckpoint(
                name.c_str(),
                sqlite3_wal_checkpoint_v2(db_, name.c_str(), SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr));
        }
    }

    // The schema names of the connection's databases ("main" and the attached ones).
    std::vector<std::string> databaseNames() const noexcept {
        std::vector<std::string> names;
        try {
#if SQLITE_VERSION_NUMBER >= 3039000
            for (int i = 0; const char* name = sqlite3_db_name(db_, i); ++i) names.emplace_back(name);
#else
            names.emplace_back("main");
#endif
        } catch (...) {
        }
        return names;
    }

    // A statement of the session's own, prepared when first needed and kept, run by `use` past the
    // authorizer (also when SQLite prepares it again after a change of the schema).
    template <class Use>
    void runOwn(StatementPtr& stmt, Use&& use) {
        const OwnControl own(*this);
        if (!stmt) {
            sqlite3_stmt* raw = nullptr;
            if (sqlite3_prepare_v3(db_, ownText(stmt), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
                SQLITE_OK)
                fail(db_);
            stmt.reset(raw);
        }
        try {
            use(stmt.get());
        } catch (...) {
            sqlite3_reset(stmt.get());
            throw;
        }
        sqlite3_reset(stmt.get());
    }

    const char* ownText(const StatementPtr& stmt) const {
        if (&stmt == &begin_) return "BEGIN IMMEDIATE";
        if (&stmt == &beginRead_) return "BEGIN DEFERRED";
        if (&stmt == &commit_) return "COMMIT";
        if (&stmt == &savepoint_) return "SAVEPOINT vorn_grupo";
        if (&stmt == &release_) return "RELEASE vorn_grupo";
        if (&stmt == &rollbackTo_) return "ROLLBACK TO vorn_grupo";
        if (&stmt == &tempObjects_) return "SELECT 1 FROM temp.sqlite_master LIMIT 1";
        return "ROLLBACK";
    }

    // One of the transaction statements.
    void run(StatementPtr& stmt) {
        runOwn(stmt, [this](sqlite3_stmt* s) {
            const int rc = sqlite3_step(s);
            if (rc != SQLITE_DONE && rc != SQLITE_ROW)
                throw DbError(sqlite3_errmsg(db_), "SQLITE", sqlite3_extended_errcode(db_));
        });
    }

    // Prepares `sql`, which must hold one statement (or none); `tail` gets what follows it. What the
    // authorizer told of it is in parsed_.
    StatementPtr compile(const std::string& sql, unsigned flags) {
        if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw DbError("Comando longo demais.");
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        parsed_ = Parsed{};
        if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), flags, &raw, &tail) !=
            SQLITE_OK)
            fail(db_);
        StatementPtr stmt(raw);
        const std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
        if (!isBlankSql(rest)) throw DbError("Apenas um comando por vez é aceito; use um lote para vários.");
        return stmt;
    }

    // The statement of `sql`: the kept one when the session has it, otherwise prepared (and kept,
    // outside free SQL).
    StatementUse statementFor(const std::string& sql) {
        if (FreeSqlScope::Active()) {
            StatementPtr stmt = compile(sql, 0);
            return stmt ? StatementUse(std::move(stmt), parsed_) : StatementUse();
        }
        const auto found = kept_.find(sql);
        if (found != kept_.end() && !found->second.busy) {
            found->second.lastUse = ++uses_;
            return StatementUse(found->second);
        }
        if (found != kept_.end()) {  // in use by an outer run
            StatementPtr stmt = compile(sql, 0);
            return StatementUse(std::move(stmt), parsed_);
        }
        StatementPtr stmt = compile(sql, SQLITE_PREPARE_PERSISTENT);
        if (!stmt) return StatementUse();
        if (kept_.size() >= kStatementsKept) dropLeastRecent();
        auto& entry = kept_[sql];
        entry.stmt = std::move(stmt);
        entry.parsed = parsed_;
        entry.lastUse = ++uses_;
        return StatementUse(entry);
    }

    void dropLeastRecent() {
        auto oldest = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->second.busy) continue;
            if (oldest == kept_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
        }
        if (oldest != kept_.end()) kept_.erase(oldest);
    }

    StatementUse prepareOne(const std::string& sql, const std::vector<Value>& values) {
        StatementUse stmt = statementFor(sql);
        if (!stmt) {
            if (!values.empty()) throw DbError("O comando está vazio, mas recebeu parâmetros.");
            return stmt;
        }
        refuseTransactionControlInside(stmt.parsed());
        // Every marker SQLite sees must be one of ours: '@x' or '$x' would run as NULL.
        if (sqlite3_bind_parameter_count(stmt.get()) != static_cast<int>(values.size()))
            throw DbError("O comando tem marcadores de parâmetro que não são da forma :nome.");
        for (std::size_t i = 0; i < values.size(); ++i)
            bindValue(db_, stmt.get(), static_cast<int>(i + 1), values[i]);
        return stmt;
    }

    // One step: true while there is a row.
    bool step(sqlite3_stmt* stmt) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_);
    }

    DatabasePtr connection_;
    sqlite3* db_;
    const std::int64_t journalLimit_;  // bytes; negative: none
    const SessionRole role_;
    Parsed parsed_;                       // what the authorizer told of the statement being prepared
    bool ownControl_ = false;             // the session runs a statement of its own (OwnControl)
    bool connectionTransaction_ = false;  // between begin() and commit() or rollback()
    bool writesElsewhere_ = false;        // setWritesElsewhere
    // Declared after the connection: statements are finalized before it closes.
    std::unordered_map<std::string, Kept> kept_;
    std::uint64_t uses_ = 0;
    StatementPtr begin_;
    StatementPtr beginRead_;
    StatementPtr commit_;
    StatementPtr rollback_;
    StatementPtr savepoint_;
    StatementPtr release_;
    StatementPtr rollbackTo_;
    StatementPtr tempObjects_;
};

}  // namespace

void prepareSqliteProcess() {
    ConfigureSqliteOnce();
}

std::unique_ptr<Session> openSqliteSession(const std::string& path, const ConnectionOptions& options,
                                           SessionRole role) {
    if (!options.createIfMissing && !std::filesystem::exists(path))
        throw DbError(fmt::format("Banco de dados não encontrado: {}", path));
    ConfigureSqliteOnce();
    return std::make_unique<SqliteSession>(openDatabase(path), options, role);
}

}  // namespace vorn::db::detail
