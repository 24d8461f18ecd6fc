#pragma once

// The connection text of the server's connections and its translation into
// what each engine is opened with.
//
// Connection text: "Database=...;User_Name=...;Password=...;Server=...;DriverID=...;MARS=Yes"
// (keys in any case). DriverID:
//   MSSQL       SQL Server through ODBC (FreeTDS by default); Server is the instance.
//   SQLite      embedded SQLite; Server is a folder, the file is <Server>/<Database>.db.
//   SQLiteODBC  the same SQLite file opened through the SQLite ODBC driver, so that
//               the ODBC code path runs against a real database in tests.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Dialect.h"

namespace vorn::db {

enum class DriverId { MSSQL, SQLite, SQLiteODBC };

const char* driverIdName(DriverId driver) noexcept;  // "MSSQL", "SQLite", "SQLiteODBC"
Engine engineOf(DriverId driver) noexcept;

struct ConnectionParams {
    std::string database;
    std::string userName;
    std::string password;
    std::string server;
    DriverId driver = DriverId::MSSQL;
    bool mars = true;
};

// Reads a connection text. Refused (DbError): a piece without '=', an unknown
// key, a key given twice, a missing or unsupported DriverID. A value can thus
// never add or replace a key. Messages never repeat the text (it holds the password).
ConnectionParams parseConnectionText(std::string_view text);

// The connection text of the parameters, in the fixed key order:
// "Database=d;User_Name=u;Password=p;Server=s;DriverID=x;MARS=Yes".
std::string buildConnectionText(const ConnectionParams& params);

// Settings of how connections are opened.
struct ConnectionOptions {
    std::string odbcDriver = "FreeTDS";        // ODBC driver name for MSSQL
    std::string sqliteOdbcDriver = "SQLite3";  // ODBC driver name for SQLiteODBC
    // The loadable SQLite extension with the server's SQL functions, loaded by
    // the SQLite ODBC driver (empty: the one beside this program's libraries,
    // defaultSqliteExtensionPath).
    std::string sqliteExtension;
    std::chrono::milliseconds busyTimeout{10000};  // SQLite wait for a locked database (other processes)
    // SQLite: wait for the turn of this process's writers of the same file (they queue, one at a
    // time, in arrival order).
    std::chrono::milliseconds writerQueueTimeout{10000};
    // SQLite: how long a group of transactions committed together takes new members once it opens
    // (see EscritaArquivo.h); a commit waits about this long at most for the others in its group.
    std::chrono::milliseconds groupWaitLimit{500};
    bool createIfMissing = false;  // SQLite: create a missing database file
    // SQL Server: how long finding a named instance, connecting and logging in may take in all
    // (the current work limit of the thread shortens it, sys::CurrentWorkLimit).
    std::chrono::seconds loginTimeout{10};
    // SQL Server: the TDS protocol version the driver speaks (isTdsVersion). Pinned so that a
    // freetds.conf of another version cannot turn date columns into text.
    std::string tdsVersion = "7.4";
    // SQL Server: UDP port of the SQL Server Browser, which gives the TCP port of a named instance.
    std::uint16_t sqlBrowserPort = 1434;
    // SQLite: the write-ahead journal of a file is kept under this many bytes. It is cut back to
    // this size once checkpointed (journal_size_limit), and a statement or transaction that fails
    // and leaves it larger (a huge write stopped at its deadline, or rolled back) has it
    // checkpointed and emptied at once. Negative: no limit.
    std::int64_t journalSizeLimit = 16 * 1024 * 1024;
};

// Path of the loadable extension of this program, beside its libraries (see
// detail::sqliteFunctionsExtensionIn).
std::string defaultSqliteExtensionPath();

// "<Server>/<Database>.db"; DbError when the database name is not a plain name
// (no separators, dots or quotes: a name from a client stays inside the folder)
// or the folder is empty or holds quotes or control characters.
std::string sqliteFilePath(const ConnectionParams& params);

// An ODBC attribute value between braces with every '}' doubled.
std::string odbcBraced(std::string_view value);

// The TDS versions a SQL Server connection may be pinned to: "7.0" to "7.4" and "8.0".
bool isTdsVersion(std::string_view version);

// A SQL Server as the connection text names it: "host", "host\INSTANCE", ".\INSTANCE",
// "(local)". A host of ".", "(local)" or "(localdb)" is this machine ("localhost").
struct SqlServerName {
    std::string host;
    std::string instance;  // empty: the default instance
};
SqlServerName splitSqlServerName(std::string_view server);

// The DSN-less ODBC string for SQL Server: every value braced, so that no value can add keywords,
// and the TDS version of `options` (DbError when it is not one, isTdsVersion). A server written
// as ".\INSTANCE" or "(local)" names this machine. With `instancePort` (the TCP port of a named
// instance, as the SQL Server Browser gave it) the host and that port are named instead of the
// instance, so that the driver does not look the instance up itself.
std::string mssqlOdbcString(const ConnectionParams& params, const ConnectionOptions& options,
                            std::optional<std::uint16_t> instancePort = std::nullopt);

// The ODBC string of the SQLite ODBC driver for a database file. That driver
// takes values as they are (no braces), so a path holding ';', '{', '}' or
// control characters is refused.
std::string sqliteOdbcString(const std::string& path, const ConnectionOptions& options);

}  // namespace vorn::db
