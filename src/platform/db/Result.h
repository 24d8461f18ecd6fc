#pragma once

// The rows of a query, read in full before the connection runs anything else.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Value.h"

namespace vorn::db {

enum class ColumnKind {
    Integer,   // int, bigint, smallint, tinyint, integer
    Float,     // float, real, double
    Decimal,   // money, smallmoney, numeric(p,s), decimal(p,s)
    Text,      // char, varchar, nvarchar, text, xml, ...
    DateTime,  // datetime, datetime2, smalldatetime
    Date,      // date
    Bool,      // bit
    Blob,      // binary, varbinary, image, blob
    Unknown,   // no declared type and nothing to tell it by
};

const char* columnKindName(ColumnKind kind) noexcept;

// The kind of a declared type name, as SQL Server names its types and as the
// SQLite tables declare them ("varchar(20)", "numeric(15,4)", "INT", "datetime").
// nullopt when the name says nothing known (empty, or a name of no known family).
std::optional<ColumnKind> kindOfTypeName(std::string_view typeName);

// Converts a cell read from the engine (null, integer, double, text or bytes)
// to the value type of its column's kind. A cell that does not convert keeps
// its own value, so nothing read is ever lost:
// Integer: integral numbers and integer text -> int64;
// Float: numbers and numeric text -> double;
// Decimal: values exact to four decimals -> Decimal, other numbers -> double;
// DateTime / Date: 'YYYY-MM-DD[ HH:MM:SS]' text -> DateTime;
// Bool: 0/1 -> bool; Text: numbers -> their text; Blob and Unknown: unchanged.
Value convertCell(ColumnKind kind, Value raw);

struct Column {
    std::string name;
    ColumnKind kind = ColumnKind::Unknown;
    std::string typeName;  // the engine's declared type name, may be empty
};

class Result {
  public:
    using Row = std::vector<Value>;

    Result() = default;
    Result(std::vector<Column> columns, std::vector<Row> rows);

    const std::vector<Column>& columns() const noexcept { return columns_; }
    const std::vector<Row>& rows() const noexcept { return rows_; }
    std::size_t rowCount() const noexcept { return rows_.size(); }
    bool empty() const noexcept { return rows_.empty(); }

    // Index of the first column with this name (ignoring case).
    std::optional<std::size_t> columnIndex(std::string_view name) const;
    // The cell of a row by column name; throws DbError for an unknown column or row.
    const Value& at(std::size_t row, std::string_view column) const;

  private:
    std::vector<Column> columns_;
    std::vector<Row> rows_;
};

}  // namespace vorn::db
