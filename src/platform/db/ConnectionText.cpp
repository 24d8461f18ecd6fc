/*
 * Parses and rebuilds the key=value connection text, then turns its parameters into what each
 * engine is opened with: a SQLite file path, or a DSN-less ODBC string for SQL Server or for the
 * SQLite ODBC driver. parseConnectionText splits on ';' and matches keys case-insensitively
 * against kKeys. A seen array indexed like kKeys refuses duplicates and a missing DriverID. For
 * SQL Server every value is braced by odbcBraced. For the SQLite ODBC driver, values are instead
 * checked by requirePlainOdbcValue and passed unbraced. splitSqlServerName serves both
 * mssqlOdbcString and odbcServerName and maps the local aliases to "localhost".
 */
#include "platform/db/ConnectionText.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "platform/db/DbError.h"
#include "platform/db/SqliteFunctions.h"
#include "platform/sys/Encoding.h"

namespace vorn::db {

namespace {

// True for any byte below 0x20 or DEL; the unsigned cast keeps bytes of 0x80 and above, as in
// UTF-8 text, out of the first test.
bool hasControl(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

// Spaces, tabs and letter case are ignored, so " sqlite " gives DriverId::SQLite; any other name
// gives nullopt, which the caller turns into a DbError.
std::optional<DriverId> driverFromName(std::string_view name) {
    const auto upper = sys::ToUpperAscii(sys::TrimSpacesTabs(name));
    if (upper == "MSSQL") return DriverId::MSSQL;
    if (upper == "SQLITE") return DriverId::SQLite;
    if (upper == "SQLITEODBC") return DriverId::SQLiteODBC;
    return std::nullopt;
}

enum class Key { Database, UserName, Password, Server, DriverId, Mars };
// The array must list keys in the order of the Key enum, because parseConnectionText uses the enum
// value of DriverId as an index into seen; the spellings are uppercase because parsed keys are
// uppercased before comparison.
constexpr std::array<std::pair<std::string_view, Key>, 6> kKeys{{
    {"DATABASE", Key::Database},
    {"USER_NAME", Key::UserName},
    {"PASSWORD", Key::Password},
    {"SERVER", Key::Server},
    {"DRIVERID", Key::DriverId},
    {"MARS", Key::Mars},
}};

// ".\TARKO" -> "localhost\TARKO"; "(local)" -> "localhost"; others unchanged.
std::string odbcServerName(std::string_view server) {
    const SqlServerName name = splitSqlServerName(server);
    // The backslash is put back only when an instance was given, so "srv\" yields just "srv".
    return name.instance.empty() ? name.host : name.host + "\\" + name.instance;
}

void requirePlainOdbcValue(std::string_view value, std::string_view what) {
    // An empty value is refused as well as one holding ';', '{', '}' or control bytes, since these
    // values go into the string without braces.
    if (value.empty() || hasControl(value) || value.find_first_of(";{}") != std::string_view::npos)
        throw DbError(fmt::format("Caminho não aceito pelo driver ODBC do SQLite ({}).", what));
}

}  // namespace

const char* driverIdName(DriverId driver) noexcept {
    switch (driver) {
        case DriverId::MSSQL:
            return "MSSQL";
        case DriverId::SQLite:
            return "SQLite";
        case DriverId::SQLiteODBC:
            return "SQLiteODBC";
    }
    // Every enumerator returns above; this line is reached only for a value outside the enum,
    // which falls back to "MSSQL".
    return "MSSQL";
}

Engine engineOf(DriverId driver) noexcept {
    // Both SQLite drivers open the same kind of file, so only MSSQL maps to SQL Server.
    return driver == DriverId::MSSQL ? Engine::SqlServer : Engine::Sqlite;
}

ConnectionParams parseConnectionText(std::string_view text) {
    ConnectionParams params;
    // seen[i] records that kKeys[i] was given; it serves both the duplicate check and the final
    // DriverID check.
    std::array<bool, kKeys.size()> seen{};
    std::size_t start = 0;
    // Using <= reads the last piece after the final ';' or the whole text when there is none. For
    // "A=1;" the loop reads "A=1", then the empty piece at offset 4, then start becomes 5 and the
    // loop ends.
    while (start <= text.size()) {
        auto end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const auto piece = text.substr(start, end - start);
        start = end + 1;
        // Blank pieces from ";;" or a trailing ';' are skipped; an empty text thus yields no keys
        // and is refused below for lacking DriverID.
        if (sys::TrimSpacesTabs(piece).empty()) continue;
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos) throw DbError("Texto de conexão inválido: parâmetro sem '='.");
        const auto key = sys::ToUpperAscii(sys::TrimSpacesTabs(piece.substr(0, eq)));
        // Only the key is trimmed and uppercased. The value is everything after the first '=',
        // kept exactly, so "Password= a=b" gives " a=b".
        const auto value = piece.substr(eq + 1);
        std::size_t index = kKeys.size();
        for (std::size_t i = 0; i < kKeys.size(); ++i)
            if (kKeys[i].first == key) index = i;
        if (index == kKeys.size()) throw DbError("Texto de conexão inválido: parâmetro desconhecido.");
        // The message names only the key's canonical spelling, never a value.
        if (seen[index])
            throw DbError(
                fmt::format("Texto de conexão inválido: parâmetro {} repetido.", kKeys[index].first));
        seen[index] = true;
        switch (kKeys[index].second) {
            case Key::Database:
                params.database = std::string(value);
                break;
            case Key::UserName:
                params.userName = std::string(value);
                break;
            case Key::Password:
                params.password = std::string(value);
                break;
            case Key::Server:
                params.server = std::string(value);
                break;
            case Key::Mars:
                // Only "yes" in any case, after trimming, turns MARS on; every other value,
                // including an empty one, turns it off.
                params.mars = sys::ToUpperAscii(sys::TrimSpacesTabs(value)) == "YES";
                break;
            case Key::DriverId: {
                const auto driver = driverFromName(value);
                if (!driver)
                    throw DbError(
                        fmt::format("Driver de banco não suportado: {}", sys::TrimSpacesTabs(value)));
                params.driver = *driver;
                break;
            }
        }
    }
    constexpr auto kDriverIndex = static_cast<std::size_t>(Key::DriverId);
    if (!seen[kDriverIndex]) throw DbError("Texto de conexão inválido: DriverID ausente.");
    return params;
}

// Values are written as they are, in the fixed key order, with DriverID spelled by driverIdName.
std::string buildConnectionText(const ConnectionParams& params) {
    return "Database=" + params.database + ";User_Name=" + params.userName + ";Password=" + params.password +
           ";Server=" + params.server + ";DriverID=" + driverIdName(params.driver) + ";MARS=Yes";
}

std::string defaultSqliteExtensionPath() {
    return detail::sqliteFunctionsExtension();
}

std::string sqliteFilePath(const ConnectionParams& params) {
    if (!isSafeDatabaseName(params.database))
        throw DbError(fmt::format("Nome de banco inválido: {}", params.database));
    if (params.server.empty()) throw DbError("Pasta dos bancos SQLite não informada (Server).");
    if (hasControl(params.server) || params.server.find('"') != std::string::npos)
        throw DbError("Pasta dos bancos SQLite inválida (Server).");
    // back() is only reached after the empty check above; with database "loja", server "/data" and
    // "/data/" both give "/data/loja.db".
    const bool slash = params.server.back() == '/';
    return params.server + (slash ? "" : "/") + params.database + ".db";
}

// Only '}' is doubled, so "a}b" becomes "{a}}b}"; '{' is copied unchanged.
std::string odbcBraced(std::string_view value) {
    std::string out = "{";
    for (const char c : value) {
        out.push_back(c);
        if (c == '}') out.push_back('}');
    }
    out.push_back('}');
    return out;
}

bool isTdsVersion(std::string_view version) {
    constexpr std::array<std::string_view, 6> kVersions{"7.0", "7.1", "7.2", "7.3", "7.4", "8.0"};
    // The match is exact, so "7.4 " or "7.40" is refused.
    return std::find(kVersions.begin(), kVersions.end(), version) != kVersions.end();
}

SqlServerName splitSqlServerName(std::string_view server) {
    const auto sep = server.find('\\');
    SqlServerName name;
    name.host = std::string(server.substr(0, sep));
    if (sep != std::string_view::npos) name.instance = std::string(server.substr(sep + 1));
    const auto upperHost = sys::ToUpperAscii(name.host);
    // The host is compared without case. For example "(Local)\SQL" gives host "localhost" and
    // instance "SQL", while "db1" gives host "db1" and no instance.
    if (upperHost == "." || upperHost == "(LOCAL)" || upperHost == "(LOCALDB)") name.host = "localhost";
    return name;
}

std::string mssqlOdbcString(const ConnectionParams& params, const ConnectionOptions& options,
                            std::optional<std::uint16_t> instancePort) {
    // The driver reads the version only unbraced: it must be one of the known plain values.
    if (!isTdsVersion(options.tdsVersion))
        throw DbError(fmt::format("Versão TDS não aceita: '{}' (use 7.0 a 7.4 ou 8.0).", options.tdsVersion));
    // With a port, the instance name is dropped and only the host is braced: "srv\INST" and port
    // 50000 give "{srv};Port=50000". Without a port, "(local)\INST" gives "{localhost\INST}".
    const std::string server = instancePort ? odbcBraced(splitSqlServerName(params.server).host) +
                                                  ";Port=" + std::to_string(*instancePort)
                                            : odbcBraced(odbcServerName(params.server));
    // tdsVersion is appended unbraced, which the isTdsVersion check above permits.
    return "Driver=" + odbcBraced(options.odbcDriver) + ";Server=" + server +
           ";Database=" + odbcBraced(params.database) + ";UID=" + odbcBraced(params.userName) +
           ";PWD=" + odbcBraced(params.password) + ";ClientCharset=UTF-8;TDS_Version=" + options.tdsVersion;
}

std::string sqliteOdbcString(const std::string& path, const ConnectionOptions& options) {
    const std::string extension =
        options.sqliteExtension.empty() ? defaultSqliteExtensionPath() : options.sqliteExtension;
    // The check runs after the default extension is chosen, so a default path holding forbidden
    // characters is refused too.
    requirePlainOdbcValue(path, "banco");
    requirePlainOdbcValue(extension, "extensão");
    // Timeout is the busy timeout in milliseconds, and NoCreat is 1 unless createIfMissing is set.
    return fmt::format(
        "Driver={};Database={};LoadExt={};Timeout={};SyncPragma=FULL;JournalMode=WAL;NoCreat={}",
        odbcBraced(options.sqliteOdbcDriver), path, extension, options.busyTimeout.count(),
        options.createIfMissing ? 0 : 1);
}

}  // namespace vorn::db
