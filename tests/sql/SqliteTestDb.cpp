/*
 * Runs schema steps and queries against an in-memory SQLite database through the plain sqlite3
 * API. Query prepares a single statement, binds named parameters, steps through the rows and reads
 * every cell as text or nullopt into Rows; Scalar and the structure helpers are built on it.
 * RunSteps asks each step's existence query through Scalar and lets ShouldRun decide. Each step
 * that runs has its SQLite statements executed inside one transaction. StructureSnapshot flattens
 * sqlite_master and each table's columns and indexes into lines that can be compared.
 */
#include "sql/SqliteTestDb.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorn::sql::test {

namespace {

// Finalizes the statement when its Statement owner goes away, including when a later bind or step
// throws.
struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement Prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    // Passing the byte length lets sql be a string_view that is not null-terminated. Only the
    // first statement is prepared and the tail is ignored.
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    // Wrapped before rc is checked so that any handle returned is still finalized on the throw
    // below.
    Statement stmt(raw);
    if (rc != SQLITE_OK) throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db));
    // Text that holds only whitespace or comments prepares successfully but yields a null
    // statement.
    if (!stmt) throw std::runtime_error("prepare: empty statement");
    return stmt;
}

void Bind(sqlite3* db, sqlite3_stmt* stmt, const std::string& name, const Value& value) {
    // Names include their prefix, such as ":id". An index of 0 means the statement has no
    // parameter of that name.
    const int index = sqlite3_bind_parameter_index(stmt, name.c_str());
    if (index == 0) throw std::runtime_error("no parameter " + name);
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) {
        rc = sqlite3_bind_null(stmt, index);
    } else if (const auto* i = std::get_if<long long>(&value)) {
        rc = sqlite3_bind_int64(stmt, index, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(stmt, index, *d);
    } else {
        const auto& s = std::get<std::string>(value);
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away before the
        // statement steps.
        rc = sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) throw std::runtime_error(std::string("bind: ") + sqlite3_errmsg(db));
}

// Takes no arguments and answers the fixed time that RegisterGetDate handed over as the function's
// user data.
void GetDate(sqlite3_context* ctx, int, sqlite3_value**) {
    const auto* now = static_cast<const std::string*>(sqlite3_user_data(ctx));
    sqlite3_result_text(ctx, now->c_str(), static_cast<int>(now->size()), SQLITE_TRANSIENT);
}

// For example, the cells "id", nullopt and "0" give "id|<null>|0".
std::string Join(const std::vector<Cell>& row) {
    std::string out;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += '|';
        out += row[i].value_or("<null>");
    }
    return out;
}

}  // namespace

// Linear search for the first column with exactly this name; throws out_of_range when there is
// none.
std::size_t Rows::Column(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == name) return i;
    }
    throw std::out_of_range("no column " + std::string(name));
}

// A bad row index also throws out_of_range, from at.
Cell Rows::At(std::size_t row, std::string_view column) const {
    return rows.at(row).at(Column(column));
}

SqliteDb::SqliteDb() {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(":memory:", &raw);
    // The handle is taken into ownership before rc is checked, so a handle returned on failure is
    // still closed.
    db_.reset(raw);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open an in-memory database");
}

void SqliteDb::Exec(std::string_view sql) {
    char* error = nullptr;
    // Copied to get a null-terminated text for sqlite3_exec. Unlike Query, Exec runs every
    // statement in the text.
    const std::string text(sql);
    if (sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The error text belongs to SQLite, so it is copied and then released with sqlite3_free
        // before the throw.
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

void SqliteDb::ExecFile(const std::filesystem::path& file) {
    Exec(ReadFile(file));
}

long long SqliteDb::Scalar(std::string_view sql) {
    const Rows r = Query(sql);
    // Needs exactly one row holding one non-NULL cell. For example, "SELECT 1" gives 1, while an
    // empty result or a NULL throws.
    if (r.rows.size() != 1 || r.rows.front().size() != 1 || !r.rows.front().front()) {
        throw std::runtime_error("scalar query did not answer one value");
    }
    // The cell is text, so stoll turns it back into a number; text that is not numeric makes stoll
    // throw.
    return std::stoll(*r.rows.front().front());
}

Rows SqliteDb::Query(std::string_view sql, const Params& params) {
    const Statement stmt = Prepare(db_.get(), sql);
    for (const auto& [name, value] : params) Bind(db_.get(), stmt.get(), name, value);
    Rows out;
    // Column names are read before stepping, so a query with no rows still reports its columns.
    const int count = sqlite3_column_count(stmt.get());
    for (int i = 0; i < count; ++i) out.columns.emplace_back(sqlite3_column_name(stmt.get(), i));
    for (;;) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(db_.get()));
        std::vector<Cell> row;
        for (int i = 0; i < count; ++i) {
            if (sqlite3_column_type(stmt.get(), i) == SQLITE_NULL) {
                row.emplace_back(std::nullopt);
            } else {
                // sqlite3_column_text turns any non-NULL value into text. It is copied into the
                // Cell before the next step can invalidate it.
                row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i)));
            }
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

std::vector<std::string> SqliteDb::ParameterNames(std::string_view sql) {
    const Statement stmt = Prepare(db_.get(), sql);
    std::vector<std::string> names;
    // SQLite numbers parameters from 1. A bare "?" parameter has no name and is listed as "?".
    for (int i = 1; i <= sqlite3_bind_parameter_count(stmt.get()); ++i) {
        const char* name = sqlite3_bind_parameter_name(stmt.get(), i);
        names.emplace_back(name != nullptr ? name : "?");
    }
    return names;
}

void SqliteDb::RegisterGetDate(std::string fixedNow) {
    // The string is held on the heap and owned by this object, so the pointer handed to SQLite as
    // user data stays valid while the database is open.
    now_ = std::make_unique<std::string>(std::move(fixedNow));
    if (sqlite3_create_function(db_.get(), "getdate", 0, SQLITE_UTF8, now_.get(), GetDate, nullptr,
                                nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot register getdate");
    }
}

std::vector<std::string> RunSteps(SqliteDb& db, const std::vector<SchemaStep>& steps) {
    std::vector<std::string> ran;
    for (const auto& step : steps) {
        // The existence query answers 1 or 0, turned here into whether the object exists;
        // ShouldRun then decides by the kind of test.
        const bool exists = db.Scalar(ExistenceQuery(step.test, db::Engine::Sqlite)) > 0;
        // Steps with no SQLite statements are skipped and not reported as run.
        if (!ShouldRun(step.test, exists) || step.sqlite.empty()) continue;
        try {
            // All statements of a step commit together or not at all.
            db.Exec("BEGIN");
            for (const auto& statement : step.sqlite) db.Exec(statement);
            db.Exec("COMMIT");
        } catch (const std::exception& e) {
            // Rolls back the step's partial work, then rethrows with the step description in front
            // of the message.
            db.Exec("ROLLBACK");
            throw std::runtime_error(step.description + ": " + e.what());
        }
        ran.push_back(step.description);
    }
    return ran;
}

std::vector<std::string> TableColumns(SqliteDb& db, std::string_view table) {
    std::string sql = "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('";
    sql += table;
    sql += "') ORDER BY cid";
    std::vector<std::string> out;
    for (const auto& row : db.Query(sql).rows) out.push_back(Join(row));
    return out;
}

std::vector<std::string> StructureSnapshot(SqliteDb& db) {
    std::vector<std::string> out;
    // Ordered by type and name so that two snapshots of the same structure compare equal line by
    // line.
    const Rows master = db.Query("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    for (const auto& row : master.rows) out.push_back("master " + Join(row));
    for (const auto& row : master.rows) {
        // Only tables get column and index lines. Other kinds of entry appear only in the master
        // lines above.
        if (row[0] != "table") continue;
        const std::string& table = *row[1];
        for (const auto& col : TableColumns(db, table)) out.push_back("column " + table + " " + col);
        // The unique, origin and partial flags tell apart indexes that differ only in how they
        // were made.
        const Rows indexes = db.Query("SELECT name, \"unique\", origin, partial FROM pragma_index_list('" +
                                      table + "') ORDER BY name");
        for (const auto& idx : indexes.rows) out.push_back("index " + table + " " + Join(idx));
    }
    return out;
}

std::filesystem::path FixturePath(std::string_view name) {
    // Fixtures of the schema tests sit in the schema folder under VORN_FIXTURES.
    return std::filesystem::path(VORN_FIXTURES) / "schema" / std::string(name);
}

std::filesystem::path TopFixturePath(std::string_view name) {
    return std::filesystem::path(VORN_FIXTURES) / std::string(name);
}

std::string ReadFile(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as they are, line endings included, so golden text compares
    // exactly.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace vorn::sql::test
