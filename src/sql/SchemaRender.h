#pragma once
// Renders a Schema into guarded steps for both engines.
//
// Running the steps (the connection module does it):
//  - SQL Server: execute each step's `tsql` as its own batch, in order. The text carries its own
//    existence guard (OBJECT_ID / COL_LENGTH), so a step whose object is already there does nothing.
//    Separate batches let a step use a column that an earlier step added.
//  - SQLite: run ExistenceQuery(step.test, db::Engine::Sqlite) (one row, one count); when
//    ShouldRun(step.test, count > 0) run the statements of `sqlite` in order, inside one transaction
//    (SQLite DDL is transactional, so a step is either done or not). An empty list does nothing.
//  - The first failing step ends the sequence; the next run repeats from the steps still missing.

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Dialect.h"
#include "sql/SchemaModel.h"

namespace vorn::sql {

struct SchemaStep {
    std::string description;  // operator-readable, for the log, e.g. "criar tabela IMP_CONTROLE"
    std::string table;        // the table the step changes
    ExistenceTest test;
    std::string tsql;                 // one guarded T-SQL batch
    std::vector<std::string> sqlite;  // SQLite statements, run in order when the test says so
};

// The create-table steps of a schema, in table order (the CreateTables script).
[[nodiscard]] std::vector<SchemaStep> SQL_CreateTables(const Schema& schema);
// The addition steps of a schema, in order (the CreateFields script).
[[nodiscard]] std::vector<SchemaStep> SQL_CreateFields(const Schema& schema);
// Both, CreateTables first.
[[nodiscard]] std::vector<SchemaStep> AllSteps(const Schema& schema);
// The index steps of a schema, in order (not part of AllSteps: they run after the additions, one by
// one, and a switch may leave them out). A step's test finds any index that serves, whatever its
// name; on SQL Server the batch carries the same test as its guard.
[[nodiscard]] std::vector<SchemaStep> SQL_CreateIndexes(const Schema& schema);

// A query answering one row with one integer: greater than 0 when the tested object exists.
[[nodiscard]] std::string ExistenceQuery(const ExistenceTest& test, db::Engine engine);
[[nodiscard]] bool ShouldRun(const ExistenceTest& test, bool objectExists);

// The T-SQL condition that is true when the step must run, e.g. "OBJECT_ID(N'dbo.X', N'U') IS NULL".
[[nodiscard]] std::string TsqlGuard(const ExistenceTest& test);

}  // namespace vorn::sql
