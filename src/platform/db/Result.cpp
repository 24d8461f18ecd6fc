/*
 * Maps declared column type names to a ColumnKind, converts each raw engine cell to the value type
 * of its column's kind, and looks cells up in a query's rows by row number and column name.
 * kindOfTypeName reduces a name to its lower-case base, matches it exactly against one table and
 * then by substring against a second. convertCell dispatches on the kind to one converter per
 * family, and each converter hands the cell back unchanged when it does not convert. Result only
 * holds the columns and rows it is given, and at() resolves the column name before it checks the
 * row.
 */
#include "platform/db/Result.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "platform/db/DbError.h"
#include "platform/sys/Encoding.h"

namespace vorn::db {

namespace {

// Changes only the ASCII letters A-Z, so bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// "numeric(15, 4)" -> "numeric"; "int identity" -> "int"; "INT UNSIGNED" -> "int unsigned".
std::string baseTypeName(std::string_view typeName) {
    // Cuts at the first '(' (the whole name when there is none), trims spaces and tabs, then
    // lower-cases, so both tables below need only lower-case entries.
    std::string name = lowerAscii(sys::TrimSpacesTabs(typeName.substr(0, typeName.find('('))));
    constexpr std::string_view kIdentity = " identity";
    // Strips one trailing " identity" only when a type name comes before it, e.g. "bigint
    // identity" -> "bigint".
    if (name.size() > kIdentity.size() && name.ends_with(kIdentity))
        name.resize(name.size() - kIdentity.size());
    return name;
}

struct NamedKind {
    std::string_view name;
    ColumnKind kind;
};

// Matched against the whole base name, before any substring rule, so "time" becomes Text and "bit"
// becomes Bool even though the contained rules would not place them.
constexpr std::array kExactNames{
    NamedKind{"bit", ColumnKind::Bool},
    NamedKind{"bool", ColumnKind::Bool},
    NamedKind{"boolean", ColumnKind::Bool},
    NamedKind{"date", ColumnKind::Date},
    NamedKind{"datetime", ColumnKind::DateTime},
    NamedKind{"datetime2", ColumnKind::DateTime},
    NamedKind{"smalldatetime", ColumnKind::DateTime},
    NamedKind{"timestamp", ColumnKind::DateTime},
    NamedKind{"money", ColumnKind::Decimal},
    NamedKind{"smallmoney", ColumnKind::Decimal},
    NamedKind{"numeric", ColumnKind::Decimal},
    NamedKind{"decimal", ColumnKind::Decimal},
    NamedKind{"float", ColumnKind::Float},
    NamedKind{"real", ColumnKind::Float},
    NamedKind{"double", ColumnKind::Float},
    NamedKind{"double precision", ColumnKind::Float},
    NamedKind{"time", ColumnKind::Text},
    NamedKind{"xml", ColumnKind::Text},
    NamedKind{"uniqueidentifier", ColumnKind::Text},
    NamedKind{"sysname", ColumnKind::Text},
    NamedKind{"image", ColumnKind::Blob},
    NamedKind{"binary", ColumnKind::Blob},
    NamedKind{"varbinary", ColumnKind::Blob},
    NamedKind{"blob", ColumnKind::Blob},
};

// SQLite's own rules for declared types it does not name exactly.
constexpr std::array kContainedNames{
    NamedKind{"int", ColumnKind::Integer}, NamedKind{"char", ColumnKind::Text},
    NamedKind{"clob", ColumnKind::Text},   NamedKind{"text", ColumnKind::Text},
    NamedKind{"blob", ColumnKind::Blob},   NamedKind{"binary", ColumnKind::Blob},
    NamedKind{"real", ColumnKind::Float},  NamedKind{"floa", ColumnKind::Float},
    NamedKind{"doub", ColumnKind::Float},
};

// from_chars must consume the whole text: "12 ", " 12", "+12" and "1.0" all give nullopt, as do
// values outside int64.
std::optional<std::int64_t> parseInt64(std::string_view s) {
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Same whole-text rule as parseInt64; exponents such as "1e3" are read, while a leading '+' or
// blank is refused.
std::optional<double> parseDouble(std::string_view s) {
    double v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// A double that is (to rounding) a value of four decimals, as a Decimal.
std::optional<Decimal> exactDecimal(double d) {
    // Scaled by the four-decimal scale, 1.2345 lands a hair from 12345 and passes the tolerance;
    // 1.23456 lands 0.4 away from 12346 and gives nullopt, so the caller keeps the double.
    if (!std::isfinite(d) || std::fabs(d) >= 9.0e14) return std::nullopt;
    const double scaled = d * static_cast<double>(Decimal::kScale);
    const double rounded = std::round(scaled);
    if (std::fabs(scaled - rounded) > 1e-6 + std::fabs(rounded) * 1e-15) return std::nullopt;
    return Decimal::fromUnits(static_cast<std::int64_t>(rounded));
}

// 3.0 becomes int64 3, while 3.5, infinities and doubles at or beyond 9e18 in magnitude stay
// doubles; text becomes int64 only when it is a whole integer ("42" yes, "4.0" no).
Value toInteger(Value raw) {
    if (raw.is<double>()) {
        const double d = raw.get<double>();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18)
            return static_cast<std::int64_t>(d);
    } else if (raw.is<std::string>()) {
        if (const auto v = parseInt64(raw.get<std::string>())) return *v;
    }
    return raw;
}

Value toFloat(Value raw) {
    if (raw.is<std::int64_t>()) return static_cast<double>(raw.get<std::int64_t>());
    if (raw.is<std::string>()) {
        if (const auto v = parseDouble(raw.get<std::string>())) return *v;
    }
    return raw;
}

// Integers and exact four-decimal values become Decimal; text goes through Decimal::parse first,
// and text that only from_chars reads is converted as a double by recursing on it.
Value toDecimal(Value raw) {
    if (raw.is<std::int64_t>()) {
        const auto v = raw.get<std::int64_t>();
        // Integers strictly inside this bound become Decimal units (7 -> fromUnits(7 * kScale),
        // seven whole units); larger magnitudes are returned as a double instead.
        if (v > -922337203685477 && v < 922337203685477) return Decimal::fromUnits(v * Decimal::kScale);
        return static_cast<double>(v);
    }
    if (raw.is<double>()) {
        if (const auto d = exactDecimal(raw.get<double>())) return *d;
        return raw;
    }
    if (raw.is<std::string>()) {
        const auto& s = raw.get<std::string>();
        if (const auto d = Decimal::parse(s)) return *d;
        if (const auto v = parseDouble(s)) return toDecimal(*v);
    }
    return raw;
}

Value toDateTime(Value raw) {
    if (raw.is<std::string>()) {
        if (const auto dt = parseDateTime(raw.get<std::string>())) return *dt;
    }
    return raw;
}

// Goes through toInteger, so 1.0 and "1" both give true; any other number returns the original raw
// cell, not the integer made from it, so "2" stays text.
Value toBool(Value raw) {
    if (const auto i = toInteger(raw); i.is<std::int64_t>()) {
        const auto v = i.get<std::int64_t>();
        if (v == 0 || v == 1) return v == 1;
    }
    return raw;
}

// Numbers become their text form; text, blobs and date-times are handed back as they came.
Value toText(Value raw) {
    if (raw.is<std::int64_t>() || raw.is<double>()) return raw.toText();
    return raw;
}

}  // namespace

const char* columnKindName(ColumnKind kind) noexcept {
    switch (kind) {
        case ColumnKind::Integer:
            return "Integer";
        case ColumnKind::Float:
            return "Float";
        case ColumnKind::Decimal:
            return "Decimal";
        case ColumnKind::Text:
            return "Text";
        case ColumnKind::DateTime:
            return "DateTime";
        case ColumnKind::Date:
            return "Date";
        case ColumnKind::Bool:
            return "Bool";
        case ColumnKind::Blob:
            return "Blob";
        case ColumnKind::Unknown:
            return "Unknown";
    }
    // Reached only by a value outside the listed enumerators, e.g. one made by a cast.
    return "Unknown";
}

// The exact table wins over the substring rules, and the substring rules are tried in table order:
// "bigint" and "int unsigned" give Integer through "int", "varchar(20)" gives Text through "char",
// "float8" gives Float through "floa".
std::optional<ColumnKind> kindOfTypeName(std::string_view typeName) {
    const std::string name = baseTypeName(typeName);
    if (name.empty()) return std::nullopt;
    for (const auto& entry : kExactNames)
        if (name == entry.name) return entry.kind;
    for (const auto& entry : kContainedNames)
        if (name.find(entry.name) != std::string::npos) return entry.kind;
    return std::nullopt;
}

Value convertCell(ColumnKind kind, Value raw) {
    // A null cell stays null whatever the kind.
    if (raw.isNull()) return raw;
    switch (kind) {
        case ColumnKind::Integer:
            return toInteger(std::move(raw));
        case ColumnKind::Float:
            return toFloat(std::move(raw));
        case ColumnKind::Decimal:
            return toDecimal(std::move(raw));
        case ColumnKind::DateTime:
        case ColumnKind::Date:
            return toDateTime(std::move(raw));
        case ColumnKind::Bool:
            return toBool(std::move(raw));
        case ColumnKind::Text:
            return toText(std::move(raw));
        case ColumnKind::Blob:
        case ColumnKind::Unknown:
            break;
    }
    return raw;
}

Result::Result(std::vector<Column> columns, std::vector<Row> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)) {}

// A linear scan with ASCII case folding; with duplicate names the earliest column wins.
std::optional<std::size_t> Result::columnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (sys::EqualsIgnoreCaseAscii(columns_[i].name, name)) return i;
    return std::nullopt;
}

const Value& Result::at(std::size_t row, std::string_view column) const {
    const auto index = columnIndex(column);
    // The column is looked up first, so a bad column name is reported even when the row number is
    // also out of range.
    if (!index) throw DbError(fmt::format("Coluna inexistente no resultado: {}", column));
    if (row >= rows_.size()) throw DbError(fmt::format("Linha {} inexistente no resultado.", row));
    return rows_[row][*index];
}

}  // namespace vorn::db
