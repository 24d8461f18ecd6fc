#pragma once

// The SQL Server functions that the server's statements use, registered on
// every SQLite connection:
//   GETDATE()                          local date-time 'YYYY-MM-DD HH:MM:SS'
//   CONCAT(a, b, ...)                  2 to 254 values as text, NULL as ''
//   CHARINDEX(needle, text [, start])  1-based position, 0 when absent, ignoring
//                                      case like SQL Server's default collations
// The same file also builds a loadable SQLite extension with these functions
// (entry point sqlite3_extension_init), which the SQLite ODBC driver loads.

struct sqlite3;

namespace vorn::db::detail {

// Registers the functions on a native connection; an SQLite result code.
int registerSqlFunctions(::sqlite3* db);

}  // namespace vorn::db::detail
