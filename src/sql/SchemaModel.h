#pragma once
// The service's own tables, described once as data. The renderers in SchemaRender.h turn a Schema
// into guarded steps for SQL Server (T-SQL) and for SQLite.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorn::sql {

enum class ColumnType {
    Int,
    Float,
    Varchar,  // varchar(size)
    Char,     // char(size)
    Numeric,  // numeric(size, scale)
    DateTime,
    Time,          // time(size): size = fractional second digits
    VarcharMax,    // varchar(max)
    VarbinaryMax,  // varbinary(max)
    Xml,
    Text,
};

struct DefaultValue {
    enum class Kind { Literal, CurrentDateTime };
    Kind kind = Kind::Literal;
    std::string literal;         // the text of a Literal default, without quotes
    std::string constraintName;  // empty: the server names the default constraint
};

struct Column {
    std::string name;
    ColumnType type = ColumnType::Int;
    int size = 0;   // length of varchar/char, precision of numeric, fractional digits of time
    int scale = 0;  // scale of numeric
    bool nullable = true;
    bool identity = false;  // IDENTITY(1,1)
    std::optional<DefaultValue> defaultValue;

    [[nodiscard]] Column NotNull() const;
    [[nodiscard]] Column Identity() const;  // implies NOT NULL
    [[nodiscard]] Column Default(std::string literal, std::string constraintName = {}) const;
    [[nodiscard]] Column DefaultNow(std::string constraintName = {}) const;
    [[nodiscard]] Column Renamed(std::string newName) const;
};

// Column factories, named after the SQL Server types.
[[nodiscard]] Column Int(std::string name);
[[nodiscard]] Column Float(std::string name);
[[nodiscard]] Column Varchar(std::string name, int length);
[[nodiscard]] Column Char(std::string name, int length);
[[nodiscard]] Column Numeric(std::string name, int precision, int scale);
[[nodiscard]] Column DateTime(std::string name);
[[nodiscard]] Column Time(std::string name, int fractionalDigits);
[[nodiscard]] Column VarcharMax(std::string name);
[[nodiscard]] Column VarbinaryMax(std::string name);
[[nodiscard]] Column Xml(std::string name);
[[nodiscard]] Column Text(std::string name);

// A primary or unique key. An empty name leaves the naming to the server.
struct Key {
    std::string name;
    std::vector<std::string> columns;
};

struct ForeignKey {
    std::string name;
    std::vector<std::string> columns;
    std::string referencedTable;
    std::vector<std::string> referencedColumns;
};

struct Table {
    std::string name;
    std::vector<Column> columns;
    std::optional<Key> primaryKey;  // clustered
    std::vector<Key> uniqueKeys;    // nonclustered
    std::vector<ForeignKey> foreignKeys;

    // Case-insensitive look-up, as on both engines; nullptr when absent.
    [[nodiscard]] const Column* FindColumn(std::string_view columnName) const;
};

// What must (not) exist for a step to run. The SQL Server text carries the same test as its guard;
// on SQLite the runner evaluates ExistenceQuery(test, db::Engine::Sqlite) and calls ShouldRun.
struct ExistenceTest {
    enum class Object { Table, Column, Constraint, Index };
    Object object = Object::Table;
    std::string table;
    std::string name;            // the column (Object::Column) or the constraint (Object::Constraint)
    bool runWhenExists = false;  // false: the step runs when the object is missing
    // Object::Index: the leading key columns, in order, of any index of `table` that serves (its
    // name does not matter).
    std::vector<std::string> columns{};

    static ExistenceTest TableMissing(std::string table);
    static ExistenceTest ColumnMissing(std::string table, std::string column);
    static ExistenceTest ConstraintMissing(std::string table, std::string constraint);
    static ExistenceTest ConstraintExists(std::string table, std::string constraint);
    static ExistenceTest IndexMissing(std::string table, std::vector<std::string> columns);
};

// Additions to tables that already exist (ours or the back office's).
struct AddColumn {
    std::string table;
    Column column;
    bool primaryKey = false;  // ADD ... PRIMARY KEY (server-named)
};

// Changes a column's type or nullability when `when` holds. SQLite has no such change: the step does
// nothing there (the tables the service creates on SQLite already have the final shape).
struct AlterColumn {
    std::string table;
    Column column;
    ExistenceTest when;
};

struct DropConstraint {
    std::string table;
    std::string name;
};

struct AddUniqueKey {
    std::string table;
    Key key;
};

using Addition = std::variant<AddColumn, AlterColumn, DropConstraint, AddUniqueKey>;

// An index that the service's statements need on a table (mostly the back office's, whose owner may
// have made it already under a name of their own). It counts as present when the table has an
// index, key or constraint whose first key columns are `columns`, in this order, whatever its name;
// a missing one is created (not unique) under `name`, the service's own.
struct Index {
    std::string name;
    std::string table;
    std::vector<std::string> columns;
};

struct Schema {
    std::vector<Table> tables;        // created in this order when missing
    std::vector<Addition> additions;  // applied in this order, each under its own guard
    std::vector<Index> indexes;       // checked after the additions, each on its own (see SchemaRender.h)
    // When true the T-SQL keys carry the explicit index options and tables and keys go on [PRIMARY].
    bool explicitStorageOptions = false;

    [[nodiscard]] const Table* FindTable(std::string_view tableName) const;
};

// Problems in a schema description (names that are not plain identifiers, keys naming unknown
// columns, identity columns that are not int, ...). Empty when the description is sound.
[[nodiscard]] std::vector<std::string> ValidateSchema(const Schema& schema);

[[nodiscard]] bool IsPlainIdentifier(std::string_view name);
[[nodiscard]] bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace vorn::sql
