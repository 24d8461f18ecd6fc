#pragma once

#include <chrono>

// Internal: what a connection needs from an open engine session. Statements
// arrive with positional '?' parameters and their values in order.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/ConnectionText.h"
#include "platform/db/DbError.h"
#include "platform/db/Result.h"
#include "platform/db/Value.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db::detail {

// The failure of a statement that was stopped (or not started) because the work limit of its
// thread was reached: the deadline of the request it serves, or the stop of the service.
inline DbError workLimitError(const sys::WorkLimit& limit) {
    if (limit.stopped && limit.stopped->load(std::memory_order_acquire))
        return DbError("O servidor está parando: o comando foi interrompido.");
    return DbError("Tempo limite da requisição esgotado: o comando foi interrompido.");
}

// What the engine parsed of a statement (SQLite: its authorizer and sqlite3_stmt_readonly). Engines
// that cannot tell answer `known` false, and the statement is taken for a write.
struct StatementKind {
    bool known = false;
    bool readOnly = false;             // changes no database file (BEGIN and SAVEPOINT included)
    bool controlsTransaction = false;  // BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE
    bool makesSessionState = false;    // TEMP objects, the temp schema, PRAGMA settings, ATTACH, DETACH
    bool insideTransaction = false;    // batches: the session is inside a transaction before it runs
};

// Called before each statement of a batch runs (SQLite): may take or give back the file's turn, and
// answers the work limit the statement runs under (none: the thread's).
using BatchStep = std::function<std::optional<sys::WorkLimit>(const StatementKind&)>;

// The role of a SQLite session.
enum class SessionRole {
    Own,     // a connection's own session: everything runs there
    Shared,  // the file's writing session, lent to the process's writers in turn: a statement that
             // would make something in the session or control its transaction is refused
};

// Sessions stop a statement at the calling thread's work limit (sys::CurrentWorkLimit) and leave
// the connection ready for the next statement; a statement started past the limit does not run.
class Session {
  public:
    virtual ~Session() = default;

    // One statement; its rows read in full. A statement without rows gives an empty result.
    virtual Result query(const std::string& sql, const std::vector<Value>& values) = 0;
    // One statement; the number of rows it changed.
    virtual std::int64_t execute(const std::string& sql, const std::vector<Value>& values) = 0;
    // Several statements without parameters; the rows they changed together. SQLite calls `step`
    // (when given) before each statement with what it parsed of it; other engines ignore it.
    virtual std::int64_t executeBatch(std::string_view batch) = 0;
    virtual std::int64_t executeBatch(std::string_view batch, const BatchStep& step) {
        (void)step;
        return executeBatch(batch);
    }

    // What the engine parsed of one statement, prepared (and kept, as `query` and `execute` keep
    // it) without running it. A statement the engine refuses to prepare raises its error.
    virtual StatementKind describe(const std::string& sql) {
        (void)sql;
        return {};
    }

    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // True when the transaction opened with begin() is no longer open because the engine ended it
    // (SQLite undoes a whole transaction on some failures: a full disk, an I/O error, no memory, an
    // interrupted write, a conflict clause ROLLBACK). False outside such a transaction, and on
    // engines that cannot tell.
    virtual bool transactionGone() const { return false; }

    // The savepoint of a transaction added to a group (SQLite's file writing session), so that it
    // can be undone alone: opened, ended with its work kept, or undone.
    virtual void savepoint() { execute("SAVEPOINT vorn_grupo", {}); }
    virtual void releaseSavepoint() { execute("RELEASE vorn_grupo", {}); }
    virtual void rollbackToSavepoint() { execute("ROLLBACK TO vorn_grupo", {}); }

    // SQLite: whether the session holds something a statement made in it (a TEMP table, view,
    // trigger or index).
    virtual bool holdsSessionObjects() { return false; }

    // SQLite: the statements of this session's connection are written on another session, whose
    // last_insert_rowid(), changes() and total_changes() are not this connection's: while set, those
    // functions fail with a message saying so.
    virtual void setWritesElsewhere(bool elsewhere) { (void)elsewhere; }

    // Ends a transaction that statements of their own (BEGIN, SAVEPOINT, BEGIN TRAN) opened on the
    // session outside begin() and left open: rolled back, and true; false when none was open.
    // Asked only outside begin()/commit() and beginRead()/endRead(). SQLite sessions read the
    // engine's own state (no statement runs); others ask their server.
    virtual bool rollbackLeftTransaction() = 0;

    // Queries from beginRead to endRead may share one read of the database (see
    // Conexao::beginReading); engines without the notion ignore the pair. endRead never throws.
    virtual void beginRead() {}
    virtual void endRead() noexcept {}

    // SQLite's quick check of the database file (at most `maxProblems` findings); the problems
    // found, empty when it found none. Stopped at the calling thread's work limit like any
    // statement. Only asked of SQLite sessions; this form runs it as a plain query.
    virtual std::vector<std::string> quickCheck(int maxProblems) {
        const Result rows = query("PRAGMA quick_check(" + std::to_string(maxProblems) + ")", {});
        std::vector<std::string> problems;
        for (const auto& row : rows.rows()) {
            if (!row.empty()) problems.push_back(row.front().toText());
        }
        if (problems.size() == 1 && problems.front() == "ok") problems.clear();
        return problems;
    }
};

// Once per process, before the first SQLite connection (ours or the SQLite ODBC driver's): SQLite's
// threading settings, and the set-up every connection gets when it opens (the work-limit handler,
// fts3_tokenizer off).
void prepareSqliteProcess();

// Embedded SQLite on the file `path` (which must exist unless options.createIfMissing).
std::unique_ptr<Session> openSqliteSession(const std::string& path, const ConnectionOptions& options,
                                           SessionRole role = SessionRole::Own);

// How values are handed to an ODBC driver.
enum class OdbcValueForm {
    SqlServer,  // date-times as ODBC timestamps, decimals as numeric(19,4)
    Sqlite,     // date-times as 'YYYY-MM-DD HH:MM:SS' text, decimals as doubles
};

// A DSN-less ODBC connection. `secret` (the password) is masked out of any message.
// `loginTimeout` above zero: the driver's time to connect and log in (SQL_ATTR_LOGIN_TIMEOUT).
std::unique_ptr<Session> openOdbcSession(const std::string& odbcString, Engine engine, OdbcValueForm form,
                                         const std::string& secret,
                                         std::chrono::seconds loginTimeout = std::chrono::seconds{0});

}  // namespace vorn::db::detail
