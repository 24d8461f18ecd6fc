#pragma once

// The few pieces of SQL that differ between SQL Server and SQLite. Statements
// are written once; what differs is rendered by the connection's Dialect.

#include <string>
#include <string_view>

#include "platform/db/Value.h"

namespace vorn::db {

enum class Engine { SqlServer, Sqlite };

// A plain identifier: a letter or '_' followed by letters, digits and '_'.
bool isPlainIdentifier(std::string_view name) noexcept;
// A database name that can also be a file stem and an alias: 1 to 128 of
// letters, digits, '_', '-', '$', '#', '@'; no blanks, dots, separators or quotes.
bool isSafeDatabaseName(std::string_view name) noexcept;

// Column types of the schema scripts.
struct DdlType {
    enum class Kind {
        Int,
        BigInt,
        SmallInt,
        Varchar,
        Char,
        Numeric,
        Float,
        Money,
        DateTime,
        Date,
        Bit,
        LongText,
        LongBinary,
        Xml
    };
    Kind kind = Kind::Int;
    int size = 0;       // Varchar, Char
    int precision = 0;  // Numeric
    int scale = 0;      // Numeric
};

class Dialect {
  public:
    static const Dialect& of(Engine engine) noexcept;

    Engine engine() const noexcept { return engine_; }

    // Row limits: "TOP n " after SELECT on SQL Server, " LIMIT n" at the end on SQLite.
    std::string top(int n) const;
    std::string limit(int n) const;
    // Renders the markers {TOP n} and {LIMIT n} written in code (not inside
    // literals or comments): each becomes its clause on its engine and nothing
    // on the other. Statements are run through this by the connection.
    std::string applyMarkers(std::string_view sql) const;

    // "[name]" for a plain identifier; DbError for anything else.
    std::string quoteName(std::string_view identifier) const;
    // A table of another database on the same server: "[db].[dbo].[table]" on
    // SQL Server, "[db].[table]" on SQLite, where the connection attaches the
    // other database under its own name (Conexao::otherDatabaseTable does both).
    std::string otherDatabaseTable(std::string_view database, std::string_view table) const;
    // "SET IDENTITY_INSERT [t] ON|OFF" on SQL Server; empty on SQLite, where an
    // identity column takes explicit values as they come.
    std::string identityInsert(std::string_view table, bool on) const;

    // Existence tests: one row with the integer column "existe" (0 or 1 / count).
    // Parameters :tabela (and :coluna).
    std::string tableExistsQuery() const;
    std::string columnExistsQuery() const;

    // DDL pieces.
    std::string typeName(const DdlType& type) const;
    // The whole definition after the column name of an auto-numbered key:
    // "int IDENTITY(1,1) NOT NULL"; on SQLite "INTEGER PRIMARY KEY AUTOINCREMENT"
    // (there the identity column is the table's primary key).
    std::string identityColumn() const;
    // Appended to text columns so that comparisons ignore case as SQL Server's
    // default collations do: "" on SQL Server, " COLLATE NOCASE" on SQLite.
    std::string textCollation() const;
    std::string defaultValue(std::string_view literal) const;  // " DEFAULT <literal>"
    std::string defaultNow() const;                            // default of the local date-time
    // A date-time written into SQL text: '2024-07-01T13:05:00' on SQL Server (read
    // the same under every language setting), '2024-07-01 13:05:00' on SQLite.
    std::string dateTimeLiteral(TDateTime value) const;
    // 'text' with every quote doubled (for DDL defaults; values are bound, never written).
    std::string textLiteral(std::string_view text) const;

  private:
    explicit constexpr Dialect(Engine engine) : engine_(engine) {}
    Engine engine_;
};

}  // namespace vorn::db
