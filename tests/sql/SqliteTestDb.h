#pragma once
// A small SQLite harness for the schema and query tests: plain sqlite3 API, in-memory database.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sql/SchemaRender.h"

namespace vorn::sql::test {

using Value = std::variant<std::nullptr_t, long long, double, std::string>;
using Params = std::vector<std::pair<std::string, Value>>;  // names with their ':' prefix
using Cell = std::optional<std::string>;                    // every value read as text; NULL = nullopt

struct Rows {
    std::vector<std::string> columns;
    std::vector<std::vector<Cell>> rows;

    [[nodiscard]] std::size_t Column(std::string_view name) const;  // throws when absent
    [[nodiscard]] Cell At(std::size_t row, std::string_view column) const;
};

class SqliteDb {
  public:
    SqliteDb();
    void Exec(std::string_view sql);
    void ExecFile(const std::filesystem::path& file);
    [[nodiscard]] long long Scalar(std::string_view sql);
    [[nodiscard]] Rows Query(std::string_view sql, const Params& params = {});
    // Names of the parameters of a statement, in order (":name").
    [[nodiscard]] std::vector<std::string> ParameterNames(std::string_view sql);
    // Registers GETDATE() answering a fixed local time, as the service's SQLite connections register it.
    void RegisterGetDate(std::string fixedNow);
    [[nodiscard]] sqlite3* Handle() const { return db_.get(); }

  private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
    std::unique_ptr<std::string> now_;
};

// Runs schema steps the way the connection module runs them on SQLite: test, then the statements of
// the step in one transaction. Returns the descriptions of the steps that ran statements. A failing
// step throws std::runtime_error("<description>: <message>") after rolling back that step.
std::vector<std::string> RunSteps(SqliteDb& db, const std::vector<SchemaStep>& steps);

// Everything that describes the structure: sqlite_master, and per table its columns and indexes.
std::vector<std::string> StructureSnapshot(SqliteDb& db);

// The declared columns of a table as "name|type|notnull|default".
std::vector<std::string> TableColumns(SqliteDb& db, std::string_view table);

// A file of tests/fixtures/schema.
std::filesystem::path FixturePath(std::string_view name);
// A file of tests/fixtures.
std::filesystem::path TopFixturePath(std::string_view name);
std::string ReadFile(const std::filesystem::path& file);

}  // namespace vorn::sql::test
