// ODBC through the driver manager's own interface, with every value bound by
// type and every result read in full.

#include <fmt/format.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/db/DbError.h"
#include "platform/db/Session.h"
#include "platform/db/SqlText.h"

namespace vorn::db::detail {

namespace {

// Text and binary parameters longer than this many bytes are bound with the long SQL types; a
// 9000-byte string gets SQL_LONGVARCHAR, an 8000-byte one stays SQL_VARCHAR.
constexpr SQLULEN kLongValue = 8000;  // beyond this SQL Server wants the (max) types

// The diagnostic records of a handle as one message.
DbError diagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string_view fallback) {
    std::string message;
    std::string state;
    int native = 0;
    // Reads records from 1 upward until SQLGetDiagRec stops succeeding; SQLSTATE and native code
    // come from the first record only, while every record's text is joined with "; ", and with no
    // record at all the fallback becomes the message with an empty state and native code 0.
    for (SQLSMALLINT i = 1;; ++i) {
        // Five SQLSTATE characters plus the terminating NUL.
        std::array<SQLCHAR, 6> sqlState{};
        std::array<SQLCHAR, SQL_MAX_MESSAGE_LENGTH + 1> text{};
        SQLINTEGER nativeError = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRec(type, handle, i, sqlState.data(), &nativeError, text.data(),
                                           static_cast<SQLSMALLINT>(text.size()), &length);
        if (!SQL_SUCCEEDED(rc)) break;
        if (i == 1) {
            state = reinterpret_cast<const char*>(sqlState.data());
            native = static_cast<int>(nativeError);
        }
        if (!message.empty()) message += "; ";
        message += reinterpret_cast<const char*>(text.data());
    }
    return DbError(message.empty() ? std::string(fallback) : message, state, native);
}

// A secret (the password) is never part of a message.
std::string masked(std::string message, const std::string& secret) {
    // An empty secret would match at every position, so the message is returned unchanged.
    if (secret.empty()) return message;
    // The next search starts three characters after the replaced position, just past the inserted
    // "***", so the mask itself is not searched again.
    for (auto pos = message.find(secret); pos != std::string::npos; pos = message.find(secret, pos + 3))
        message.replace(pos, secret.size(), "***");
    return message;
}

// Why opening a connection failed: what was being done, and the first diagnostic record of the
// handle, with its SQLSTATE and native error.
DbError openingError(SQLSMALLINT type, SQLHANDLE handle, std::string_view doing, const std::string& secret) {
    std::array<SQLCHAR, 6> sqlState{};
    std::array<SQLCHAR, SQL_MAX_MESSAGE_LENGTH + 1> text{};
    SQLINTEGER nativeError = 0;
    SQLSMALLINT length = 0;
    // Used when the handle has no diagnostic record: the message then reads like "Error connecting
    // to database: no diagnostic record (SQL state 01000)" and the native error is reported as 0.
    std::string state = "01000";
    std::string message = "no diagnostic record";
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, sqlState.data(), &nativeError, text.data(),
                                    static_cast<SQLSMALLINT>(text.size()), &length))) {
        state = reinterpret_cast<const char*>(sqlState.data());
        message = reinterpret_cast<const char*>(text.data());
    } else {
        nativeError = 0;
    }
    // The whole text passes through masked, so a password echoed back inside a driver message does
    // not reach the caller.
    return DbError(masked(fmt::format("Error {}: {} (SQL state {})", doing, message, state), secret), state,
                   static_cast<int>(nativeError));
}

// An open DSN-less connection with its own environment; disconnected and freed when it goes.
class OdbcConnection {
  public:
    // Never prompts for what the connection string lacks.
    static OdbcConnection open(const std::string& odbcString, const std::string& secret,
                               std::chrono::seconds loginTimeout) {
        // Any step below that fails throws, and c's destructor then frees the handles already
        // allocated, disconnecting only if connected_ was set.
        OdbcConnection c;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &c.env_)))
            throw DbError("Unable to get environment handle");
        if (!SQL_SUCCEEDED(
                SQLSetEnvAttr(c.env_, SQL_ATTR_ODBC_VERSION,
                              reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_OV_ODBC3)), 0)))
            throw openingError(SQL_HANDLE_ENV, c.env_, "setting ODBC version 3", secret);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, c.env_, &c.dbc_)))
            throw openingError(SQL_HANDLE_ENV, c.env_, "allocating connection handle", secret);
        // A zero or negative timeout leaves the driver's own login timeout in place.
        if (loginTimeout.count() > 0 &&
            !SQL_SUCCEEDED(SQLSetConnectAttr(
                c.dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(loginTimeout.count())), 0)))
            throw openingError(SQL_HANDLE_DBC, c.dbc_, "setting the login time-out", secret);
        std::array<SQLCHAR, 1024> completed{};
        SQLSMALLINT completedLength = 0;
        // SQL_DRIVER_NOPROMPT with a null window handle makes a connection string that lacks
        // required attributes fail instead of opening a dialog.
        const SQLRETURN rc = SQLDriverConnect(
            c.dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(odbcString.c_str())), SQL_NTS,
            completed.data(), static_cast<SQLSMALLINT>(completed.size()), &completedLength,
            SQL_DRIVER_NOPROMPT);
        // SQL_NO_DATA from SQLDriverConnect is ODBC's result for a cancelled dialog, so it gets
        // its own message instead of the diagnostics.
        if (rc == SQL_NO_DATA) throw DbError("Connecting to the database cancelled by user.");
        if (!SQL_SUCCEEDED(rc)) throw openingError(SQL_HANDLE_DBC, c.dbc_, "connecting to database", secret);
        // Set right after the connect succeeds, so a failure in the autocommit step below still
        // disconnects in the destructor.
        c.connected_ = true;
        // Autocommit is switched on explicitly here; begin turns it off and endTransaction turns
        // it back on.
        if (!SQL_SUCCEEDED(SQLSetConnectAttr(
                c.dbc_, SQL_ATTR_AUTOCOMMIT,
                reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(SQL_AUTOCOMMIT_ON)), 0)))
            throw openingError(SQL_HANDLE_DBC, c.dbc_, "Set Auto Commit", secret);
        return c;
    }

    // Takes the handles and nulls them in the source, so only one object ever disconnects and
    // frees them; move assignment is deleted, so a connection is never replaced in place.
    OdbcConnection(OdbcConnection&& other) noexcept
        : env_(std::exchange(other.env_, SQLHENV{})),
          dbc_(std::exchange(other.dbc_, SQLHDBC{})),
          connected_(std::exchange(other.connected_, false)) {}
    OdbcConnection& operator=(OdbcConnection&&) = delete;
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // Disconnect comes before freeing the connection handle, and the connection handle before the
    // environment it was allocated from.
    ~OdbcConnection() {
        if (connected_) SQLDisconnect(dbc_);
        if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }

    SQLHDBC handle() const { return dbc_; }

  private:
    OdbcConnection() = default;

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
};

// Owns one statement handle for the span of one call and frees it on scope exit, which comes after
// underWorkLimit has removed it from the watchdog.
struct StatementHandle {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    explicit StatementHandle(SQLHDBC dbc) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle)))
            throw diagnostics(SQL_HANDLE_DBC, dbc, "Falha ao alocar comando ODBC.");
    }
    ~StatementHandle() { SQLFreeHandle(SQL_HANDLE_STMT, handle); }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
};

// SQL_NO_DATA counts as success here; callers that must tell it apart (run, nextResult, readLong,
// readResult) test for it themselves.
void checkStatement(SQLRETURN rc, SQLHSTMT stmt, std::string_view what) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw diagnostics(SQL_HANDLE_STMT, stmt, what);
}

// Cancels the statements whose work limit is reached: ODBC's SQLCancel, called from this one
// thread of the process while the statement's own thread waits in the driver. Statements are
// registered for the time they run; cancelling happens under the lock, so a statement handle is
// never cancelled after its run has ended (its owner frees it only after leaving).
class CancelWatchdog {
  public:
    using Id = std::uint64_t;

    // A function-local static: created on first use and destroyed at process exit, where its
    // destructor stops and joins the thread.
    static CancelWatchdog& instance() {
        static CancelWatchdog watchdog;
        return watchdog;
    }

    Id watch(SQLHSTMT stmt, sys::WorkLimit limit) {
        const std::lock_guard lock(mutex_);
        // The cancelling thread starts lazily with the first watched statement, under the lock, so
        // two callers cannot both start it.
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
        // Ids count up from 1 and are never reused, so forgetting an id that is no longer watched
        // finds nothing and returns false.
        const Id id = ++lastId_;
        watched_.emplace(id, Watched{stmt, std::move(limit), false});
        // Wakes the loop so it recomputes its wake-up time, since the new deadline may be earlier
        // than the one it is sleeping until.
        changed_.notify_one();
        return id;
    }

    // Ends the watch; true when the statement was cancelled.
    bool forget(Id id) {
        const std::lock_guard lock(mutex_);
        const auto found = watched_.find(id);
        if (found == watched_.end()) return false;
        // The flag is read and the entry erased under the same lock the loop cancels under, so
        // once forget returns the loop can no longer call SQLCancel on this handle.
        const bool cancelled = found->second.cancelled;
        watched_.erase(found);
        return cancelled;
    }

    ~CancelWatchdog() {
        {
            const std::lock_guard lock(mutex_);
            // Setting ending_ under the lock and notifying makes the loop leave its wait and exit,
            // so the join below returns.
            ending_ = true;
            changed_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
    }
    CancelWatchdog(const CancelWatchdog&) = delete;
    CancelWatchdog& operator=(const CancelWatchdog&) = delete;

  private:
    // How often the stop of the service is looked at while statements run.
    static constexpr std::chrono::milliseconds kStopCheck{50};

    struct Watched {
        SQLHSTMT stmt;
        sys::WorkLimit limit;
        bool cancelled;
    };

    CancelWatchdog() = default;

    // Holds the mutex except while waiting; with nothing watched it sleeps until watch or the
    // destructor notifies.
    void loop() {
        std::unique_lock lock(mutex_);
        while (!ending_) {
            if (watched_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto now = sys::WorkLimit::Clock::now();
            // The loop wakes at least every kStopCheck (50 ms), so Reached is checked again even
            // when every deadline is far off; a deadline 20 ms away moves the wake-up to that
            // deadline.
            auto wake = now + kStopCheck;
            for (auto& [id, w] : watched_) {
                // A cancelled entry is skipped, so SQLCancel is sent at most once per watch; the
                // entry stays until forget removes it and reports the cancellation.
                if (w.cancelled) continue;
                if (w.limit.Reached(now)) {
                    SQLCancel(w.stmt);
                    w.cancelled = true;
                } else {
                    wake = std::min(wake, w.limit.deadline);
                }
            }
            changed_.wait_until(lock, wake);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Id, Watched> watched_;
    Id lastId_ = 0;
    bool ending_ = false;
    std::thread thread_;
};

// Runs `work` on `stmt` under the calling thread's work limit, and the driver's failure of a
// statement stopped at the limit becomes the limit's error. SQL Server statements are cancelled by
// the watchdog; the SQLite driver's connections stop by themselves at the running thread's limit
// (prepareSqliteProcess), which needs no second thread in a driver that is not made for one.
template <class Work>
auto underWorkLimit(SQLHSTMT stmt, Engine engine, Work&& work) {
    // The limit is read once; the checks below and the error they raise all use this copy.
    const auto limit = sys::CurrentWorkLimit();
    if (limit.Unlimited()) return work();
    // A limit already spent fails before anything is sent to the driver.
    if (limit.Reached()) throw workLimitError(limit);
    if (engine == Engine::Sqlite) {
        try {
            return work();
        } catch (const DbError&) {
            // Any DbError raised once the limit has been reached is reported as the limit's error,
            // whatever the driver's message said.
            if (limit.Reached()) throw workLimitError(limit);
            throw;
        }
    }
    auto& watchdog = CancelWatchdog::instance();
    const auto id = watchdog.watch(stmt, limit);
    try {
        // forget runs on every exit path, so the entry is gone before the caller's StatementHandle
        // frees the handle.
        auto result = work();
        watchdog.forget(id);
        return result;
    } catch (const DbError&) {
        // Only the failure of a statement the watchdog actually cancelled becomes the limit's
        // error; other driver errors pass through unchanged.
        if (watchdog.forget(id)) throw workLimitError(limit);
        throw;
    } catch (...) {
        // Exceptions other than DbError end the watch and are rethrown as they are.
        watchdog.forget(id);
        throw;
    }
}

// A parameter's buffer; kept at a fixed address until the statement has run.
struct Parameter {
    // The defaults describe a one-character VARCHAR with indicator 0; parameterOf changes them
    // according to the value's type.
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN columnSize = 1;
    SQLSMALLINT digits = 0;
    SQLLEN indicator = 0;
    std::int64_t integer = 0;
    double number = 0;
    unsigned char bit = 0;
    SQL_TIMESTAMP_STRUCT timestamp{};
    std::string bytes;

    // Returns the member that matches cType; SQLBindParameter keeps this pointer, so the Parameter
    // must not move before execution, which is why run keeps parameters in a deque.
    void* buffer() {
        switch (cType) {
            case SQL_C_SBIGINT:
                return &integer;
            case SQL_C_DOUBLE:
                return &number;
            case SQL_C_BIT:
                return &bit;
            case SQL_C_TYPE_TIMESTAMP:
                return &timestamp;
            default:
                return bytes.data();
        }
    }
};

void setText(Parameter& p, std::string text, SQLSMALLINT shortType, SQLSMALLINT longType, SQLSMALLINT cType) {
    p.cType = cType;
    p.bytes = std::move(text);
    // The indicator carries the byte length, so text is sent with an explicit length rather than
    // NUL-terminated; an empty string sends length 0.
    p.indicator = static_cast<SQLLEN>(p.bytes.size());
    // At least 1, so an empty string is bound with column size 1 and indicator 0.
    p.columnSize = std::max<SQLULEN>(p.bytes.size(), 1);
    // More than kLongValue bytes selects the long type: a 10000-byte blob becomes
    // SQL_LONGVARBINARY.
    p.sqlType = p.columnSize > kLongValue ? longType : shortType;
}

Parameter parameterOf(const Value& value, OdbcValueForm form) {
    Parameter p;
    if (value.isNull()) {
        // A null keeps the default VARCHAR types; only the indicator marks it as NULL.
        p.indicator = SQL_NULL_DATA;
    } else if (value.is<bool>()) {
        p.cType = SQL_C_BIT;
        p.sqlType = SQL_BIT;
        p.bit = value.get<bool>() ? 1 : 0;
    } else if (value.is<std::int64_t>()) {
        p.cType = SQL_C_SBIGINT;
        p.sqlType = SQL_BIGINT;
        // 19 digits, the width of the largest 64-bit signed integer, 9223372036854775807.
        p.columnSize = 19;
        p.integer = value.get<std::int64_t>();
    } else if (value.is<double>()) {
        p.cType = SQL_C_DOUBLE;
        p.sqlType = SQL_DOUBLE;
        p.columnSize = 15;
        p.number = value.get<double>();
    } else if (value.is<std::string>()) {
        setText(p, value.get<std::string>(), SQL_VARCHAR, SQL_LONGVARCHAR, SQL_C_CHAR);
    } else if (value.is<Bytes>()) {
        const auto& b = value.get<Bytes>().data;
        setText(p, std::string(b.begin(), b.end()), SQL_VARBINARY, SQL_LONGVARBINARY, SQL_C_BINARY);
    } else if (value.is<TDateTime>()) {
        const TPartesDataHora dt = DecodificarDataHora(value.get<TDateTime>());
        // For SQLite the date-time is sent as the text from dateTimeText; otherwise it is sent as
        // an ODBC timestamp with column size 23 and 3 fractional digits, whose fraction field is
        // always 0.
        if (form == OdbcValueForm::Sqlite) {
            setText(p, dateTimeText(value.get<TDateTime>()), SQL_VARCHAR, SQL_LONGVARCHAR, SQL_C_CHAR);
        } else {
            p.cType = SQL_C_TYPE_TIMESTAMP;
            p.sqlType = SQL_TYPE_TIMESTAMP;
            p.columnSize = 23;
            p.digits = 3;
            p.timestamp = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(dt.Ano),
                                               static_cast<SQLUSMALLINT>(dt.Mes),
                                               static_cast<SQLUSMALLINT>(dt.Dia),
                                               static_cast<SQLUSMALLINT>(dt.Hora),
                                               static_cast<SQLUSMALLINT>(dt.Minuto),
                                               static_cast<SQLUSMALLINT>(dt.Segundo),
                                               0};
        }
    } else if (value.is<Decimal>()) {
        const auto& d = value.get<Decimal>();
        // SQLite receives the decimal as a double; other forms bind its text as SQL_DECIMAL with
        // precision 19 and scale 4, which replace the length-based size setText chose.
        if (form == OdbcValueForm::Sqlite) {
            p.cType = SQL_C_DOUBLE;
            p.sqlType = SQL_DOUBLE;
            p.columnSize = 15;
            p.number = d.toDouble();
        } else {
            setText(p, d.text(), SQL_DECIMAL, SQL_DECIMAL, SQL_C_CHAR);
            p.columnSize = 19;
            p.digits = 4;
        }
    }
    // A value that matches none of the branches is bound with the defaults, as an empty VARCHAR
    // with indicator 0.
    return p;
}

// Fallback mapping from the ODBC SQL type, used when kindOfTypeName gives no kind for the driver's
// type name.
ColumnKind kindOfSqlType(SQLSMALLINT type) {
    switch (type) {
        case SQL_BIT:
            return ColumnKind::Bool;
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            return ColumnKind::Integer;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return ColumnKind::Float;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            return ColumnKind::Decimal;
        case SQL_TYPE_DATE:
        case SQL_DATE:
            return ColumnKind::Date;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            return ColumnKind::DateTime;
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR:
            return ColumnKind::Text;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return ColumnKind::Blob;
        default:
            return ColumnKind::Unknown;
    }
}

bool isBinaryType(SQLSMALLINT type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// Describes one column by its 1-based index; the driver truncates a name longer than the 512-byte
// buffer.
Column describeColumn(SQLHSTMT stmt, SQLUSMALLINT index) {
    std::array<SQLCHAR, 512> name{};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    checkStatement(SQLDescribeCol(stmt, index, name.data(), static_cast<SQLSMALLINT>(name.size()),
                                  &nameLength, &sqlType, &size, &digits, &nullable),
                   stmt, "Falha ao ler as colunas.");
    std::array<char, 256> typeName{};
    SQLSMALLINT typeLength = 0;
    // If the driver cannot report the type name, the buffer is cleared so no partial text is kept.
    if (!SQL_SUCCEEDED(SQLColAttribute(stmt, index, SQL_DESC_TYPE_NAME, typeName.data(),
                                       static_cast<SQLSMALLINT>(typeName.size()), &typeLength, nullptr)))
        typeName[0] = '\0';
    Column column;
    column.name = reinterpret_cast<const char*>(name.data());
    column.typeName = typeName.data();
    // Binary SQL types are always Blob whatever their type name says, so readCell reads them as
    // bytes.
    if (isBinaryType(sqlType))
        column.kind = ColumnKind::Blob;
    else
        column.kind = kindOfTypeName(column.typeName).value_or(kindOfSqlType(sqlType));
    return column;
}

// A character or binary value in pieces until the driver has handed over all of it.
Value readLong(SQLHSTMT stmt, SQLUSMALLINT index, bool binary) {
    constexpr SQLLEN kChunk = 4096;
    std::array<char, kChunk> buffer{};
    const SQLLEN usable = binary ? kChunk : kChunk - 1;  // character data ends with a NUL
    std::string out;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(stmt, index, binary ? SQL_C_BINARY : SQL_C_CHAR, buffer.data(), kChunk, &indicator);
        // SQL_NO_DATA ends the loop with what has been gathered so far.
        if (rc == SQL_NO_DATA) break;
        checkStatement(rc, stmt, "Falha ao ler um valor.");
        // A NULL value is reported on the first call, before anything is appended.
        if (indicator == SQL_NULL_DATA) return Null{};
        // A piece that did not fit fills the usable part of the buffer: a 10000-character text
        // arrives as 4095, 4095 and then 1810 characters, the last call returning SQL_SUCCESS with
        // indicator 1810.
        if (rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > usable)) {
            out.append(buffer.data(), static_cast<std::size_t>(usable));
            continue;
        }
        out.append(buffer.data(), static_cast<std::size_t>(indicator));
        break;
    }
    // The bytes gathered in a std::string are copied one by one into Bytes.
    if (binary) return Bytes{std::vector<std::uint8_t>(out.begin(), out.end())};
    return out;
}

Value readCell(SQLHSTMT stmt, SQLUSMALLINT index, ColumnKind kind) {
    // Float columns are fetched directly as doubles; every other kind is read as text or bytes and
    // then converted by convertCell.
    if (kind == ColumnKind::Float) {
        double number = 0;
        SQLLEN indicator = 0;
        checkStatement(SQLGetData(stmt, index, SQL_C_DOUBLE, &number, sizeof number, &indicator), stmt,
                       "Falha ao ler um valor.");
        if (indicator == SQL_NULL_DATA) return Null{};
        return number;
    }
    return convertCell(kind, readLong(stmt, index, kind == ColumnKind::Blob));
}

// Columns are described once, before any fetch; each row then reads its cells in ascending column
// order, as SQLGetData expects.
Result readResult(SQLHSTMT stmt, SQLSMALLINT columnCount) {
    std::vector<Column> columns;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columnCount); ++c)
        columns.push_back(describeColumn(stmt, c));
    std::vector<Result::Row> rows;
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) break;
        checkStatement(rc, stmt, "Falha ao ler as linhas.");
        Result::Row row;
        row.reserve(columns.size());
        for (SQLUSMALLINT c = 1; c <= columns.size(); ++c)
            row.push_back(readCell(stmt, c, columns[c - 1].kind));
        rows.push_back(std::move(row));
    }
    return Result(std::move(columns), std::move(rows));
}

// -1 stands for an unknown count, both when SQLRowCount fails and when the driver reports a
// negative count.
std::int64_t rowCount(SQLHSTMT stmt) {
    SQLLEN count = 0;
    if (!SQL_SUCCEEDED(SQLRowCount(stmt, &count)) || count < 0) return -1;
    return count;
}

// Moves to the next result; false when there is none.
bool nextResult(SQLHSTMT stmt) {
    const SQLRETURN rc = SQLMoreResults(stmt);
    if (rc == SQL_NO_DATA) return false;
    checkStatement(rc, stmt, "Falha ao ler o resultado seguinte.");
    return true;
}

class OdbcSession final : public Session {
  public:
    // dbc_ is initialized after connection_ has been moved in, so it refers to the handle this
    // session owns.
    OdbcSession(OdbcConnection connection, Engine engine, OdbcValueForm form)
        : connection_(std::move(connection)), dbc_(connection_.handle()), engine_(engine), form_(form) {}

    // Each call gets a fresh statement handle, freed when the call returns or throws.
    Result query(const std::string& sql, const std::vector<Value>& values) override {
        StatementHandle stmt(dbc_);
        return underWorkLimit(stmt.handle, engine_, [&] { return queryOn(stmt.handle, sql, values); });
    }

    std::int64_t execute(const std::string& sql, const std::vector<Value>& values) override {
        StatementHandle stmt(dbc_);
        return underWorkLimit(stmt.handle, engine_, [&] { return executeOn(stmt.handle, sql, values); });
    }

    std::int64_t executeBatch(std::string_view batch) override {
        // SQL Server receives the batch as one text; for SQLite it is split into statements below.
        if (engine_ == Engine::SqlServer) return runBatch(std::string(batch));
        // The SQLite driver takes one statement at a time; a trigger body keeps its ';'.
        std::int64_t changed = 0;
        // sqlite3_complete tells splitStatements whether a candidate piece forms a whole
        // statement, so a ';' inside a trigger body does not split it.
        const auto complete = [](std::string_view s) {
            return sqlite3_complete(std::string(s).c_str()) != 0;
        };
        // The result is the sum of runBatch's positive counts over all statements.
        for (const auto& statement : splitStatements(batch, complete)) changed += runBatch(statement);
        return changed;
    }

    // Only switches autocommit off; under ODBC manual commit the transaction starts with the next
    // statement on the connection.
    void begin() override { setAutocommit(false); }
    void commit() override { endTransaction(SQL_COMMIT); }
    void rollback() override { endTransaction(SQL_ROLLBACK); }

    // SQL Server counts the open transactions of the session; the SQLite driver says nothing of
    // them, so a transaction is begun to see whether one is open already (SQLite refuses a second).
    bool rollbackLeftTransaction() override {
        if (engine_ == Engine::SqlServer) {
            // An empty result or a zero count means there is nothing to roll back.
            const Result open = query("SELECT @@TRANCOUNT AS abertas", {});
            if (open.empty() || open.rows().front().front().toInt64().value_or(0) == 0) return false;
            // The IF repeats the check within the batch itself.
            runBatch("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
            return true;
        }
        try {
            // A failing BEGIN is taken to mean a transaction is already open, which is then rolled
            // back; a BEGIN that succeeds is rolled back at once, leaving no transaction open.
            runBatch("BEGIN");
        } catch (const DbError&) {
            runBatch("ROLLBACK");
            return true;
        }
        runBatch("ROLLBACK");
        return false;
    }

  private:
    Result queryOn(SQLHSTMT stmt, const std::string& sql, const std::vector<Value>& values) {
        // A statement the driver reports as touching nothing yields an empty Result. Only the
        // first result that has columns is read; every later result is still stepped through, so
        // the statement's remaining results are consumed.
        if (!run(stmt, sql, values)) return {};
        Result result;
        bool read = false;
        do {
            SQLSMALLINT columns = 0;
            checkStatement(SQLNumResultCols(stmt, &columns), stmt, "Falha ao ler as colunas.");
            if (columns > 0 && !read) {
                result = readResult(stmt, columns);
                read = true;
            }
        } while (nextResult(stmt));
        return result;
    }

    // Returns 0 when the statement touched nothing; otherwise the last non-negative count over all
    // results.
    std::int64_t executeOn(SQLHSTMT stmt, const std::string& sql, const std::vector<Value>& values) {
        std::int64_t changed = 0;
        if (!run(stmt, sql, values)) return 0;
        do {
            // The statement's own count comes last (after those of any triggers).
            if (const auto count = rowCount(stmt); count >= 0) changed = count;
        } while (nextResult(stmt));
        return changed;
    }

    // Binds and runs; false when the driver says the statement touched nothing.
    bool run(SQLHSTMT stmt, const std::string& sql, const std::vector<Value>& values) {
        // A deque keeps each Parameter at a fixed address while more are appended, so the buffers
        // already bound stay valid until SQLExecDirect.
        std::deque<Parameter> parameters;
        for (const auto& value : values) parameters.push_back(parameterOf(value, form_));
        SQLUSMALLINT index = 1;
        for (auto& p : parameters) {
            // The buffer length is the byte size; for numeric, bit and timestamp values bytes is
            // empty, so it is 0 and the driver goes by the C type.
            const auto length = static_cast<SQLLEN>(p.bytes.size());
            checkStatement(SQLBindParameter(stmt, index++, SQL_PARAM_INPUT, p.cType, p.sqlType, p.columnSize,
                                            p.digits, p.buffer(), length, &p.indicator),
                           stmt, "Falha ao associar um parâmetro.");
        }
        // The SQLite driver takes any ';' outside quotes, comments included, for a
        // second statement; comments mean nothing to the engine, so they go.
        const std::string text = engine_ == Engine::Sqlite ? withoutComments(sql) : sql;
        // The length is passed as SQLINTEGER, so text longer than its maximum is refused instead
        // of being cut by the cast.
        if (text.size() > static_cast<std::size_t>(std::numeric_limits<SQLINTEGER>::max()))
            throw DbError("Comando longo demais.");
        const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                           static_cast<SQLINTEGER>(text.size()));
        checkStatement(rc, stmt, "Falha ao executar o comando.");
        // SQL_NO_DATA from SQLExecDirect, as for a searched UPDATE or DELETE that matched no rows,
        // is reported as false.
        return rc != SQL_NO_DATA;
    }

    // Runs one text without parameters on its own handle, under the work limit, and adds only
    // positive counts over all results: counts 3, -1 and 2 give 5.
    std::int64_t runBatch(const std::string& sql) {
        StatementHandle stmt(dbc_);
        return underWorkLimit(stmt.handle, engine_, [&] {
            std::int64_t changed = 0;
            if (!run(stmt.handle, sql, {})) return changed;
            do {
                if (const auto count = rowCount(stmt.handle); count > 0) changed += count;
            } while (nextResult(stmt.handle));
            return changed;
        });
    }

    void setAutocommit(bool on) {
        const auto value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
        if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                             reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(value)),
                                             0)))
            throw diagnostics(SQL_HANDLE_DBC, dbc_, "Falha ao mudar o modo de transação.");
    }

    // Automatic commit comes back only once the transaction has ended: switching it on with a
    // transaction still open would commit that transaction. When the end fails the transaction
    // stays open in manual-commit mode; the connection then rolls it back or closes the session.
    void endTransaction(SQLSMALLINT how) {
        // When ending fails, autocommit stays off and the error is thrown.
        if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, how)))
            throw diagnostics(SQL_HANDLE_DBC, dbc_, "Falha ao encerrar a transação.");
        setAutocommit(true);
    }

    // Declared before dbc_, which is initialized from it.
    OdbcConnection connection_;
    SQLHDBC dbc_;
    Engine engine_;
    OdbcValueForm form_;
};

}  // namespace

std::unique_ptr<Session> openOdbcSession(const std::string& odbcString, Engine engine, OdbcValueForm form,
                                         const std::string& secret, std::chrono::seconds loginTimeout) {
    // prepareSqliteProcess runs before connecting, each time a SQLite session is opened.
    if (engine == Engine::Sqlite) prepareSqliteProcess();
    // OdbcConnection::open throws on failure, so no session is made for a connection that did not
    // open.
    return std::make_unique<OdbcSession>(OdbcConnection::open(odbcString, secret, loginTimeout), engine,
                                         form);
}

}  // namespace vorn::db::detail
