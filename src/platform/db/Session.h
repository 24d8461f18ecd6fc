#pragma once

#include <chrono>

// Internal: what a connection needs from an open engine session. Statements
// arrive with positional '?' parameters and their values in order.

#include <cstdint>
#include <memory>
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

// Sessions stop a statement at the calling thread's work limit (sys::CurrentWorkLimit) and leave
// the connection ready for the next statement; a statement started past the limit does not run.
class Session {
  public:
    virtual ~Session() = default;

    // One statement; its rows read in full. A statement without rows gives an empty result.
    virtual Result query(const std::string& sql, const std::vector<Value>& values) = 0;
    // One statement; the number of rows it changed.
    virtual std::int64_t execute(const std::string& sql, const std::vector<Value>& values) = 0;
    // Several statements without parameters; the rows they changed together.
    virtual std::int64_t executeBatch(std::string_view batch) = 0;

    // The rows changed by the session's statements since it opened, to tell whether a query wrote;
    // -1 where the engine does not say.
    virtual std::int64_t changesSoFar() { return -1; }

    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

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
std::unique_ptr<Session> openSqliteSession(const std::string& path, const ConnectionOptions& options);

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
