#pragma once

// Free SQL: statements an administrator writes and the server runs as they stand. While a
// FreeSqlScope lives on a thread, the SQLite statements run for that thread cannot reach files
// beside the connection's own database: attaching a database (ATTACH, and VACUUM INTO, which
// attaches its target) and loading an extension are refused with DbError. SQL Server connections
// are not affected (their server runs the statements under the login's own rights).
//
// Threads: the scope is per thread; nestable. Errors: none of its own.

#include <string>

namespace vorn::db {

class FreeSqlScope {
  public:
    FreeSqlScope();
    ~FreeSqlScope();
    FreeSqlScope(const FreeSqlScope&) = delete;
    FreeSqlScope& operator=(const FreeSqlScope&) = delete;

    // True while a scope lives on the calling thread.
    static bool Active();
};

namespace detail {

// The SQLite authorizer of free SQL (sqlite3_set_authorizer's callback).
int freeSqlAuthorizer(void* data, int action, const char* first, const char* second, const char* database,
                      const char* trigger);
// The reason for the last refusal of freeSqlAuthorizer on this thread ("" when none), cleared by
// the call.
std::string takeFreeSqlRefusal();

}  // namespace detail

}  // namespace vorn::db
