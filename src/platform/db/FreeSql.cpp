/*
 * Counts live FreeSqlScope objects per thread and supplies the SQLite authorizer callback that
 * denies attaching a named database file or calling load_extension, keeping a reason in a
 * thread-local string that takeFreeSqlRefusal hands out once and then clears.
 */
#include "platform/db/FreeSql.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace vorn::db {

namespace {

// Per-thread nesting depth; Active is true while it is above zero, so with two nested scopes it
// stays true until both are destroyed.
thread_local int tScopes = 0;
thread_local std::string tRefusal;

bool equalsIgnoreCase(const char* a, const char* b) {
    return a != nullptr && strcasecmp(a, b) == 0;
}

}  // namespace

FreeSqlScope::FreeSqlScope() {
    ++tScopes;
}

FreeSqlScope::~FreeSqlScope() {
    --tScopes;
}

bool FreeSqlScope::Active() {
    return tScopes > 0;
}

namespace detail {

int freeSqlAuthorizer(void*, int action, const char* first, const char* second, const char*, const char*) {
    // VACUUM attaches a temporary database without a name; only named files are refused.
    if (action == SQLITE_ATTACH && first != nullptr && first[0] != '\0') {
        tRefusal = "anexar outro arquivo de banco de dados (ATTACH, VACUUM INTO) não é permitido";
        return SQLITE_DENY;
    }
    if (action == SQLITE_FUNCTION && equalsIgnoreCase(second, "load_extension")) {
        tRefusal = "carregar extensões (load_extension) não é permitido";
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

std::string takeFreeSqlRefusal() {
    return std::exchange(tRefusal, std::string());
}

}  // namespace detail

}  // namespace vorn::db
