#pragma once

// The SQL Server functions that the server's statements use, registered on
// every SQLite connection:
//   GETDATE()                          local date-time 'YYYY-MM-DD HH:MM:SS'
//   CONCAT(a, b, ...)                  2 to 254 values as text, NULL as ''
//   CHARINDEX(needle, text [, start])  1-based position, 0 when absent, ignoring
//                                      case like SQL Server's default collations
// The same file also builds a loadable SQLite extension with these functions
// (entry point sqlite3_extension_init), which the SQLite ODBC driver loads.

#include <filesystem>
#include <string>

struct sqlite3;

namespace vorn::db::detail {

// Registers the functions on a native connection; an SQLite result code.
int registerSqlFunctions(::sqlite3* db);

// Where the loadable extension is, for a program in `programFolder`: the first that exists of
// <programFolder>/../lib/vornserver05/vorn_sqlite_functions.so (an installed program: bin/ and lib/
// side by side under its prefix; also the test programs of a build tree) and
// <programFolder>/lib/vornserver05/vorn_sqlite_functions.so (the server of a build tree); the
// first when neither does. Nothing names the folder the program was built in.
std::string sqliteFunctionsExtensionIn(const std::filesystem::path& programFolder);

// The same for the running program (the folder of /proc/self/exe), found once.
std::string sqliteFunctionsExtension();

}  // namespace vorn::db::detail
