#include "platform/db/SqliteFunctions.h"

// Built twice: into the library (calls go straight to SQLite) and, with
// VORN_SQLITE_EXTENSION_MODULE defined, as a loadable extension whose calls go
// through the routine table that SQLite hands to sqlite3_extension_init.
#ifdef VORN_SQLITE_EXTENSION_MODULE
#include <sqlite3ext.h>

#include <atomic>

namespace {
// Every connection of the process hands over the same table; it is kept atomic
// because connections on different threads may load the extension at once.
std::atomic<const sqlite3_api_routines*> g_routines{nullptr};
const sqlite3_api_routines* routines() noexcept {
    return g_routines.load(std::memory_order_acquire);
}
}  // namespace
// sqlite3ext.h maps every sqlite3_xxx call to sqlite3_api->xxx.
#define sqlite3_api routines()
#else
#include <sqlite3.h>
#endif

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>

// Where the build installs the extension, under the install prefix (CMakeLists.txt), and its file.
#ifndef VORN_SQLITE_EXTENSION_FOLDER
#define VORN_SQLITE_EXTENSION_FOLDER "lib/vornserver05"
#endif
#ifndef VORN_SQLITE_EXTENSION_FILE
#define VORN_SQLITE_EXTENSION_FILE "vorn_sqlite_functions.so"
#endif

namespace vorn::db::detail {

namespace {

constexpr int kMaxConcatArguments = 254;

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// SQL Server's default collations ignore case: ASCII and Latin-1 letters fold
// to lower case (accents still count, as in the *_CI_AS collations).
char32_t foldCase(char32_t cp) {
    if (cp >= U'A' && cp <= U'Z') return cp + 32;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
    return cp;
}

// UTF-8 to code points, case folded; a byte that is not valid UTF-8 stands for itself.
std::u32string foldedCodePoints(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
        std::size_t len = 1;
        char32_t cp = 0xDC00 + c;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < s.size() && isContinuation(at(1))) {
            cp = ((c & 0x1Fu) << 6) | (at(1) & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < s.size() && isContinuation(at(1)) && isContinuation(at(2))) {
            cp = ((c & 0x0Fu) << 12) | ((at(1) & 0x3Fu) << 6) | (at(2) & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < s.size() && isContinuation(at(1)) && isContinuation(at(2)) &&
                   isContinuation(at(3))) {
            cp = ((c & 0x07u) << 18) | ((at(1) & 0x3Fu) << 12) | ((at(2) & 0x3Fu) << 6) | (at(3) & 0x3Fu);
            len = 4;
        }
        out.push_back(foldCase(cp));
        i += len;
    }
    return out;
}

std::int64_t charIndex(std::string_view needle, std::string_view haystack, std::int64_t start) {
    const auto n = foldedCodePoints(needle);
    const auto h = foldedCodePoints(haystack);
    if (n.empty()) return 0;
    const std::size_t from = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
    if (from >= h.size()) return 0;
    const auto pos = h.find(n, from);
    return pos == std::u32string::npos ? 0 : static_cast<std::int64_t>(pos) + 1;
}

std::string_view textOf(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int bytes = sqlite3_value_bytes(value);
    return text ? std::string_view(text, static_cast<std::size_t>(bytes)) : std::string_view{};
}

void resultText(sqlite3_context* ctx, const std::string& text) {
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void getDate(sqlite3_context* ctx, int, sqlite3_value**) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    sqlite3_result_text(ctx, text, n, SQLITE_TRANSIENT);
}

void concat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc < 2 || argc > kMaxConcatArguments) {
        sqlite3_result_error(ctx, "A função CONCAT requer de 2 a 254 argumentos.", -1);
        return;
    }
    std::string out;
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) != SQLITE_NULL) out.append(textOf(argv[i]));
    resultText(ctx, out);
}

void charIndexFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    }
    // Copies: textOf of the second value may invalidate the first's buffer.
    const std::string needle(textOf(argv[0]));
    const std::string haystack(textOf(argv[1]));
    const std::int64_t start = argc > 2 ? sqlite3_value_int64(argv[2]) : 0;
    sqlite3_result_int64(ctx, charIndex(needle, haystack, start));
}

int registerAll(sqlite3* db) {
    constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function_v2(db, "GETDATE", 0, SQLITE_UTF8, nullptr, getDate, nullptr, nullptr,
                                        nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "CONCAT", -1, kPure, nullptr, concat, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "CHARINDEX", 2, kPure, nullptr, charIndexFunction, nullptr,
                                        nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "CHARINDEX", 3, kPure, nullptr, charIndexFunction, nullptr,
                                        nullptr, nullptr);
    return rc;
}

}  // namespace

int registerSqlFunctions(::sqlite3* db) {
    return registerAll(db);
}

#ifndef VORN_SQLITE_EXTENSION_MODULE
std::string sqliteFunctionsExtensionIn(const std::filesystem::path& programFolder) {
    const std::filesystem::path relative =
        std::filesystem::path(VORN_SQLITE_EXTENSION_FOLDER) / VORN_SQLITE_EXTENSION_FILE;
    const std::filesystem::path installed = programFolder / ".." / relative;
    const std::filesystem::path buildTree = programFolder / relative;
    std::error_code error;
    if (!std::filesystem::exists(installed, error) && std::filesystem::exists(buildTree, error)) {
        return buildTree.lexically_normal().string();
    }
    return installed.lexically_normal().string();
}

std::string sqliteFunctionsExtension() {
    // The program does not move while it runs: found once, at the first SQLite ODBC connection.
    static const std::string found = [] {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        return sqliteFunctionsExtensionIn(error ? std::filesystem::current_path(error)
                                                : program.parent_path());
    }();
    return found;
}
#endif

}  // namespace vorn::db::detail

#ifdef VORN_SQLITE_EXTENSION_MODULE
namespace {

bool equalsIgnoreCase(const char* a, std::string_view b) {
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) return false;
    }
    return a[i] == '\0' && i == b.size();
}

// The ODBC driver switches extension loading on to load this file and leaves
// it on; statements on such a connection may not load further code.
int refuseExtensionLoading(void*, int action, const char*, const char* function, const char*, const char*) {
    if (action == SQLITE_FUNCTION && function != nullptr && equalsIgnoreCase(function, "load_extension"))
        return SQLITE_DENY;
    return SQLITE_OK;
}

}  // namespace

extern "C" int sqlite3_extension_init(sqlite3* db, char**, const sqlite3_api_routines* api) {
    g_routines.store(api, std::memory_order_release);
    const int rc = vorn::db::detail::registerSqlFunctions(db);
    if (rc != SQLITE_OK) return rc;
    return sqlite3_set_authorizer(db, refuseExtensionLoading, nullptr);
}
#endif
