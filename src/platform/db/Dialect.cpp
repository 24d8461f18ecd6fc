/*
 * Renders the SQL fragments that differ between SQL Server and SQLite for one engine, held by one
 * of two static Dialect instances returned by Dialect::of. Names that reach SQL text are first
 * checked with isPlainIdentifier or isSafeDatabaseName and then bracketed. Row counts, text sizes
 * and numeric precision are range-checked, and every refusal is a DbError. applyMarkers walks the
 * segments from scanSql and rewrites {TOP n} and {LIMIT n} only in code segments, with markerAt
 * doing the matching.
 */
#include "platform/db/Dialect.h"

#include <fmt/format.h>

#include <optional>

#include "platform/db/DbError.h"
#include "platform/db/SqlText.h"
#include "platform/sys/Encoding.h"

namespace vorn::db {

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Only s is uppercased, so prefix must be written in uppercase: "top" in s matches prefix "TOP".
bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = (s[i] >= 'a' && s[i] <= 'z') ? static_cast<char>(s[i] - 32) : s[i];
        if (a != prefix[i]) return false;
    }
    return true;
}

// count keeps the digits as written, for example "007". length is the number of characters the
// marker spans, braces included.
struct Marker {
    bool isTop = false;
    std::string count;
    std::size_t length = 0;
};

// "{TOP 10}" or "{LIMIT 10}" at the start of `s` (keywords in any case).
std::optional<Marker> markerAt(std::string_view s) {
    if (s.empty() || s.front() != '{') return std::nullopt;
    Marker m;
    std::size_t i = 1;
    if (startsWithIgnoreCase(s.substr(i), "TOP")) {
        m.isTop = true;
        i += 3;
    } else if (startsWithIgnoreCase(s.substr(i), "LIMIT")) {
        i += 5;
    } else {
        return std::nullopt;
    }
    // At least one space must follow the keyword, so "{TOP10}" and "{TOPS 1}" are not markers.
    const std::size_t blanks = i;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == blanks) return std::nullopt;
    const std::size_t digits = i;
    while (i < s.size() && sys::IsAsciiDigit(s[i])) ++i;
    // One to nine digits must be followed directly by '}', so "{LIMIT 10 }" and "{TOP 1234567890}"
    // stay as plain text.
    if (i == digits || i - digits > 9 || i >= s.size() || s[i] != '}') return std::nullopt;
    m.count = std::string(s.substr(digits, i - digits));
    // For "{TOP 10}" the scan stops at i == 7, the '}', so length is 8.
    m.length = i + 1;
    return m;
}

void requireCount(int n) {
    // Zero is allowed and renders "TOP 0 " or " LIMIT 0".
    if (n < 0) throw DbError("Limite de linhas negativo.");
}

}  // namespace

bool isPlainIdentifier(std::string_view name) noexcept {
    // This first test also covers the empty name, so front() is only read on a non-empty string.
    if (name.empty() || !(isAsciiLetter(name.front()) || name.front() == '_')) return false;
    for (const char c : name)
        if (!(isAsciiLetter(c) || sys::IsAsciiDigit(c) || c == '_')) return false;
    return true;
}

bool isSafeDatabaseName(std::string_view name) noexcept {
    // Unlike a plain identifier, a name here may start with a digit or hold '-', '$', '#' or '@'.
    if (name.empty() || name.size() > 128) return false;
    for (const char c : name) {
        if (!(isAsciiLetter(c) || sys::IsAsciiDigit(c) || c == '_' || c == '-' || c == '$' || c == '#' ||
              c == '@'))
            return false;
    }
    return true;
}

const Dialect& Dialect::of(Engine engine) noexcept {
    static constexpr Dialect sqlServer(Engine::SqlServer);
    static constexpr Dialect sqlite(Engine::Sqlite);
    // Any engine other than SqlServer gets the SQLite dialect; both instances are constant
    // statics, so the returned reference stays valid for the program's life.
    return engine == Engine::SqlServer ? sqlServer : sqlite;
}

std::string Dialect::top(int n) const {
    requireCount(n);
    // top and limit each render on one engine only, so a statement written with both gets exactly
    // one clause.
    return engine_ == Engine::SqlServer ? fmt::format("TOP {} ", n) : std::string{};
}

std::string Dialect::limit(int n) const {
    requireCount(n);
    return engine_ == Engine::Sqlite ? fmt::format(" LIMIT {}", n) : std::string{};
}

std::string Dialect::applyMarkers(std::string_view sql) const {
    std::string out;
    out.reserve(sql.size());
    for (const auto& seg : scanSql(sql)) {
        const auto text = sql.substr(seg.begin, seg.end - seg.begin);
        if (seg.kind != SqlSegment::Kind::Code) {
            // Literals and comments are copied unchanged, so "{TOP 5}" inside a quoted string
            // stays text.
            out.append(text);
            continue;
        }
        std::size_t i = 0;
        while (i < text.size()) {
            const auto marker = text[i] == '{' ? markerAt(text.substr(i)) : std::nullopt;
            if (!marker) {
                // A '{' that does not open a well-formed marker is copied as a single character
                // and the scan continues.
                out.push_back(text[i++]);
                continue;
            }
            // No spaces are added around a marker. "SELECT {TOP 5} a FROM t {LIMIT 5}" gives
            // "SELECT TOP 5 a FROM t " on SQL Server and "SELECT  a FROM t LIMIT 5" on SQLite.
            const bool mine = marker->isTop == (engine_ == Engine::SqlServer);
            if (mine) out.append(fmt::format("{} {}", marker->isTop ? "TOP" : "LIMIT", marker->count));
            i += marker->length;
        }
    }
    return out;
}

std::string Dialect::quoteName(std::string_view identifier) const {
    if (!isPlainIdentifier(identifier)) throw DbError(fmt::format("Nome inválido: {}", identifier));
    // A plain identifier holds no ']', so the name cannot close the bracket early.
    return fmt::format("[{}]", identifier);
}

std::string Dialect::otherDatabaseTable(std::string_view database, std::string_view table) const {
    // The database is checked with isSafeDatabaseName rather than quoteName, since names such as
    // "loja-2" are allowed; that character set holds no ']'.
    if (!isSafeDatabaseName(database)) throw DbError(fmt::format("Nome de banco inválido: {}", database));
    if (engine_ == Engine::SqlServer) return fmt::format("[{}].[dbo].{}", database, quoteName(table));
    return fmt::format("[{}].{}", database, quoteName(table));
}

std::string Dialect::identityInsert(std::string_view table, bool on) const {
    if (engine_ == Engine::Sqlite) return {};
    return fmt::format("SET IDENTITY_INSERT {} {}", quoteName(table), on ? "ON" : "OFF");
}

std::string Dialect::tableExistsQuery() const {
    if (engine_ == Engine::SqlServer)
        return "SELECT CASE WHEN OBJECT_ID(:tabela, N'U') IS NULL THEN 0 ELSE 1 END AS existe";
    // Table names are compared without case, so at most one row of sqlite_master matches and
    // existe is 0 or 1.
    return "SELECT COUNT(*) AS existe FROM sqlite_master WHERE type = 'table' AND name = :tabela COLLATE "
           "NOCASE";
}

std::string Dialect::columnExistsQuery() const {
    if (engine_ == Engine::SqlServer)
        return "SELECT CASE WHEN COL_LENGTH(:tabela, :coluna) IS NULL THEN 0 ELSE 1 END AS existe";
    return "SELECT COUNT(*) AS existe FROM pragma_table_info(:tabela) WHERE name = :coluna COLLATE NOCASE";
}

std::string Dialect::typeName(const DdlType& type) const {
    using K = DdlType::Kind;
    const bool server = engine_ == Engine::SqlServer;
    switch (type.kind) {
        case K::Int:
            return "int";
        case K::BigInt:
            return "bigint";
        case K::SmallInt:
            return "smallint";
        case K::Varchar:
        case K::Char:
            // Text sizes must be 1 to 8000 on both engines.
            if (type.size < 1 || type.size > 8000)
                throw DbError(fmt::format("Tamanho de texto inválido: {}", type.size));
            return fmt::format("{}({})", type.kind == K::Varchar ? "varchar" : "char", type.size);
        case K::Numeric:
            // numeric(10,2) passes; (5,6) is refused because the scale exceeds the precision, and
            // (39,0) because the precision is above 38.
            if (type.precision < 1 || type.precision > 38 || type.scale < 0 || type.scale > type.precision)
                throw DbError(fmt::format("Precisão numérica inválida: ({},{})", type.precision, type.scale));
            return fmt::format("numeric({},{})", type.precision, type.scale);
        case K::Float:
            return "float";
        case K::Money:
            return "money";
        case K::DateTime:
            return "datetime";
        case K::Date:
            return "date";
        case K::Bit:
            return "bit";
        case K::LongText:
            return server ? "varchar(max)" : "text";
        case K::LongBinary:
            return server ? "varbinary(max)" : "blob";
        case K::Xml:
            return "xml";
    }
    // Reached only for a kind outside the enum, since every enumerator returns above.
    throw DbError("Tipo de coluna desconhecido.");
}

std::string Dialect::identityColumn() const {
    return engine_ == Engine::SqlServer ? "int IDENTITY(1,1) NOT NULL" : "INTEGER PRIMARY KEY AUTOINCREMENT";
}

std::string Dialect::textCollation() const {
    return engine_ == Engine::SqlServer ? "" : " COLLATE NOCASE";
}

std::string Dialect::defaultValue(std::string_view literal) const {
    // The literal is inserted as given; text defaults are expected to come through textLiteral.
    return fmt::format(" DEFAULT {}", literal);
}

std::string Dialect::defaultNow() const {
    return engine_ == Engine::SqlServer ? " DEFAULT GETDATE()" : " DEFAULT (datetime('now','localtime'))";
}

std::string Dialect::dateTimeLiteral(TDateTime value) const {
    if (!storable(value)) throw DbError("Data inválida.");
    std::string text = dateTimeText(value);
    // Position 10 is the space between date and time in the "YYYY-MM-DD HH:MM:SS" text, so only
    // SQL Server gets a 'T' there.
    if (engine_ == Engine::SqlServer) text[10] = 'T';
    return fmt::format("'{}'", text);
}

std::string Dialect::textLiteral(std::string_view text) const {
    std::string out = "'";
    for (const char c : text) {
        out.push_back(c);
        // Each quote is doubled, so "it's" becomes "'it''s'".
        if (c == '\'') out.push_back('\'');
    }
    out.push_back('\'');
    return out;
}

}  // namespace vorn::db
