// Fuzz target: the checker of the SQL pieces the client apps send (a condition, a column list).
// Whatever it accepts is put into a read on a scratch SQLite database: it must stay one statement,
// and SQLite must see nothing but reads of columns and the LIKE operator (no write, no attach, no
// pragma, no other function, no sub-select of another table).
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/db/SqlFragmento.h"

namespace {

sqlite3* Banco() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        if (sqlite3_open(":memory:", &d) != SQLITE_OK) std::abort();
        sqlite3_exec(d, "CREATE TABLE t (a INTEGER, b TEXT, c REAL, [col x] TEXT); CREATE TABLE u (d);",
                     nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

// Anything but reading the table and LIKE/GLOB is a hole in the checker.
int Vigiar(void*, int action, const char* first, const char* second, const char*, const char*) {
    switch (action) {
        case SQLITE_SELECT:
            return SQLITE_OK;
        case SQLITE_READ:
            if (first != nullptr && std::strcmp(first, "t") == 0) return SQLITE_OK;
            break;
        case SQLITE_FUNCTION:
            if (second != nullptr && (strcasecmp(second, "like") == 0 || strcasecmp(second, "glob") == 0))
                return SQLITE_OK;
            break;
        default:
            break;
    }
    std::abort();
}

void Preparar(const std::string& sql) {
    sqlite3* db = Banco();
    sqlite3_set_authorizer(db, Vigiar, nullptr);
    sqlite3_stmt* stmt = nullptr;
    const char* resto = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &resto);
    if (rc == SQLITE_OK && resto != nullptr) {
        // One statement only: what follows it may be blanks.
        for (; *resto != '\0'; ++resto) {
            if (*resto != ' ' && *resto != '\t' && *resto != '\r' && *resto != '\n') std::abort();
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_set_authorizer(db, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    if (texto.find('\0') != std::string_view::npos) return 0;  // no SQL text holds one
    if (vorn::db::FiltroSeguro(texto) && !texto.empty())
        Preparar("SELECT a FROM t WHERE (" + std::string(texto) + ")");
    if (vorn::db::ListaColunasSegura(texto)) Preparar("SELECT " + std::string(texto) + " FROM t");
    return 0;
}
