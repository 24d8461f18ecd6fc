/*
 * Builds column descriptions, looks up tables and columns by case-insensitive name, and checks a
 * whole Schema for mistakes before it is rendered. Columns come from type factories that fill only
 * name, type, size and scale; the modifier methods each return an altered copy, so calls chain as
 * in Int("ID").Identity(). ValidateSchema walks the tables, then the additions through a visitor,
 * then the indexes, and appends one readable message per problem to a shared list instead of
 * stopping at the first. An empty result means every check passed.
 */
#include "sql/SchemaModel.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace vorn::sql {

namespace {

// Every other field keeps its declared default: nullable, not identity, no default value.
Column MakeColumn(std::string name, ColumnType type, int size = 0, int scale = 0) {
    Column c;
    c.name = std::move(name);
    c.type = type;
    c.size = size;
    c.scale = scale;
    return c;
}

// Tells whether an identity column sits in a composite key; names match case-insensitively, as in
// the engines.
bool HasColumnNamed(const std::vector<std::string>& names, std::string_view wanted) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return EqualsNoCase(n, wanted); });
}

// Reports a bad name and carries on, so one run lists every problem.
void CheckName(std::vector<std::string>& problems, std::string_view what, std::string_view name) {
    if (!IsPlainIdentifier(name)) {
        problems.push_back(fmt::format("{} '{}' is not a plain identifier", what, name));
    }
}

// An empty key name is accepted because it leaves the naming to the server; each unknown column
// gets its own message, so a key naming two missing columns adds two.
void CheckKeyColumns(std::vector<std::string>& problems, const Table& table, const Key& key,
                     std::string_view what) {
    if (key.columns.empty()) {
        problems.push_back(fmt::format("{} of {} has no columns", what, table.name));
    }
    for (const auto& col : key.columns) {
        if (table.FindColumn(col) == nullptr) {
            problems.push_back(
                fmt::format("{} {} of {} names unknown column {}", what, key.name, table.name, col));
        }
    }
    if (!key.name.empty()) CheckName(problems, what, key.name);
}

// Example: Varchar("X", 0) is reported as having no size, while Time("T", 0) passes because time
// is not among the sized types.
void CheckColumn(std::vector<std::string>& problems, std::string_view table, const Column& c) {
    CheckName(problems, "column", c.name);
    if (c.identity && c.type != ColumnType::Int) {
        problems.push_back(fmt::format("identity column {}.{} is not int", table, c.name));
    }
    if (c.identity && c.nullable) {
        problems.push_back(fmt::format("identity column {}.{} accepts NULL", table, c.name));
    }
    const bool sized =
        c.type == ColumnType::Varchar || c.type == ColumnType::Char || c.type == ColumnType::Numeric;
    if (sized && c.size <= 0) {
        problems.push_back(fmt::format("column {}.{} has no size", table, c.name));
    }
    // A default constraint name is checked only when given; empty means the server names it.
    if (c.defaultValue && !c.defaultValue->constraintName.empty()) {
        CheckName(problems, "default constraint", c.defaultValue->constraintName);
    }
    // The literal is stored without quotes, so any quote inside it is rejected.
    if (c.defaultValue && c.defaultValue->literal.find('\'') != std::string::npos) {
        problems.push_back(fmt::format("default of {}.{} holds a quote", table, c.name));
    }
}

// Each column is compared only with the ones before it, so a name declared three times yields two
// messages.
void CheckTable(std::vector<std::string>& problems, const Schema& schema, const Table& t) {
    CheckName(problems, "table", t.name);
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        CheckColumn(problems, t.name, t.columns[i]);
        for (std::size_t j = 0; j < i; ++j) {
            if (EqualsNoCase(t.columns[i].name, t.columns[j].name)) {
                problems.push_back(fmt::format("column {}.{} is declared twice", t.name, t.columns[i].name));
            }
        }
    }
    const auto identities =
        std::count_if(t.columns.begin(), t.columns.end(), [](const Column& c) { return c.identity; });
    if (identities > 1) problems.push_back(fmt::format("table {} has more than one identity", t.name));
    if (t.primaryKey) {
        CheckKeyColumns(problems, t, *t.primaryKey, "primary key");
        for (const auto& c : t.columns) {
            // Only composite keys are refused: a one-column primary key on an identity, such as
            // PK("", {"ID"}), passes.
            if (c.identity && t.primaryKey->columns.size() > 1 &&
                HasColumnNamed(t.primaryKey->columns, c.name)) {
                problems.push_back(fmt::format("identity {}.{} is part of a composite key", t.name, c.name));
            }
        }
    }
    for (const auto& k : t.uniqueKeys) {
        CheckKeyColumns(problems, t, k, "unique key");
        // Unlike the primary key, a unique key must carry a name.
        if (k.name.empty()) problems.push_back(fmt::format("unique key of {} has no name", t.name));
    }
    for (const auto& fk : t.foreignKeys) {
        CheckName(problems, "foreign key", fk.name);
        for (const auto& col : fk.columns) {
            if (t.FindColumn(col) == nullptr) {
                problems.push_back(fmt::format("foreign key {} names unknown column {}", fk.name, col));
            }
        }
        // The referenced table must be one of this schema's own tables; a reference to any other
        // table is reported.
        const Table* ref = schema.FindTable(fk.referencedTable);
        if (ref == nullptr) {
            problems.push_back(
                fmt::format("foreign key {} references unknown table {}", fk.name, fk.referencedTable));
        } else {
            for (const auto& col : fk.referencedColumns) {
                if (ref->FindColumn(col) == nullptr) {
                    problems.push_back(
                        fmt::format("foreign key {} references unknown column {}", fk.name, col));
                }
            }
        }
        // Runs even when the referenced table was not found. Example: columns {"A"} against
        // referenced {"A", "B"} is reported, and so are two empty lists.
        if (fk.columns.size() != fk.referencedColumns.size() || fk.columns.empty()) {
            problems.push_back(fmt::format("foreign key {} has mismatched columns", fk.name));
        }
    }
}

// Visitor with one overload per Addition alternative; it appends to the caller's problem list
// through a reference, so it must not outlive that list.
struct AdditionChecker {
    std::vector<std::string>& problems;
    const Schema& schema;

    // The target table is not looked up, so columns may be added to tables this schema does not
    // declare.
    void operator()(const AddColumn& a) const {
        CheckName(problems, "table", a.table);
        CheckColumn(problems, a.table, a.column);
        // An added identity must also become the primary key (primaryKey set).
        if (a.column.identity && !a.primaryKey) {
            problems.push_back(fmt::format("identity {}.{} added without key", a.table, a.column.name));
        }
        // SQLite adds columns only with a constant default, and a NOT NULL column only with a default.
        if (a.column.defaultValue && a.column.defaultValue->kind == DefaultValue::Kind::CurrentDateTime) {
            problems.push_back(
                fmt::format("added column {}.{} defaults to the current time", a.table, a.column.name));
        }
        // Identity is excluded explicitly because Identity() clears nullable and identity columns
        // need no default.
        if (!a.column.nullable && !a.column.identity && !a.column.defaultValue) {
            problems.push_back(
                fmt::format("added column {}.{} is NOT NULL without default", a.table, a.column.name));
        }
    }
    // Only the column itself is checked; the guarding test in `when` is not.
    void operator()(const AlterColumn& a) const {
        CheckName(problems, "table", a.table);
        CheckColumn(problems, a.table, a.column);
        if (a.column.identity || a.column.defaultValue) {
            problems.push_back(fmt::format("altered column {}.{} may only change type and nullability",
                                           a.table, a.column.name));
        }
    }
    // Names only; the constraint is not looked up in the tables' keys.
    void operator()(const DropConstraint& d) const {
        CheckName(problems, "table", d.table);
        CheckName(problems, "constraint", d.name);
    }
    // The key's columns are checked as identifiers only, not against any table's columns.
    void operator()(const AddUniqueKey& u) const {
        CheckName(problems, "table", u.table);
        CheckName(problems, "unique key", u.key.name);
        if (u.key.columns.empty())
            problems.push_back(fmt::format("unique key {} has no columns", u.key.name));
        for (const auto& col : u.key.columns) CheckName(problems, "column", col);
    }
};

}  // namespace

// The sizes are compared first so std::equal never reads past the shorter string. Each char goes
// through unsigned char before tolower, which is undefined for negative values. Example:
// "Chk_Ativo" equals "CHK_ATIVO".
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Accepts 1 to 128 characters, starting with a letter or underscore and continuing with ASCII
// letters, digits or underscores. Example: "PK_cmd_rfid" passes; "1ABC", "" and "A-B" fail.
bool IsPlainIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    const auto first = static_cast<unsigned char>(name.front());
    if (!(std::isalpha(first) || first == '_')) return false;
    return std::all_of(name.begin(), name.end(), [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        // The u < 128 test keeps out bytes that a non-C locale's isalnum might accept.
        return u < 128 && (std::isalnum(u) || u == '_');
    });
}

// The receiver is left unchanged, so one base column can feed several variants.
Column Column::NotNull() const {
    Column c = *this;
    c.nullable = false;
    return c;
}

// Because nullable is cleared here and no modifier sets it back, the "identity accepts NULL" check
// fires only on a Column whose fields were set directly.
Column Column::Identity() const {
    Column c = *this;
    c.identity = true;
    c.nullable = false;
    return c;
}

// Replaces any earlier default, including one set by DefaultNow.
Column Column::Default(std::string literal, std::string constraintName) const {
    Column c = *this;
    c.defaultValue = DefaultValue{DefaultValue::Kind::Literal, std::move(literal), std::move(constraintName)};
    return c;
}

// The literal stays empty; AddColumn checking rejects this kind on added columns.
Column Column::DefaultNow(std::string constraintName) const {
    Column c = *this;
    c.defaultValue = DefaultValue{DefaultValue::Kind::CurrentDateTime, {}, std::move(constraintName)};
    return c;
}

// Type, flags and default, including its constraint name, carry over unchanged.
Column Column::Renamed(std::string newName) const {
    Column c = *this;
    c.name = std::move(newName);
    return c;
}

Column Int(std::string name) {
    return MakeColumn(std::move(name), ColumnType::Int);
}
Column Float(std::string name) {
    return MakeColumn(std::move(name), ColumnType::Float);
}
Column Varchar(std::string name, int length) {
    return MakeColumn(std::move(name), ColumnType::Varchar, length);
}
Column Char(std::string name, int length) {
    return MakeColumn(std::move(name), ColumnType::Char, length);
}
// Precision goes into size, which the sized-column check requires to be positive.
Column Numeric(std::string name, int precision, int scale) {
    return MakeColumn(std::move(name), ColumnType::Numeric, precision, scale);
}
Column DateTime(std::string name) {
    return MakeColumn(std::move(name), ColumnType::DateTime);
}
// The digit count goes into size; zero passes validation.
Column Time(std::string name, int fractionalDigits) {
    return MakeColumn(std::move(name), ColumnType::Time, fractionalDigits);
}
Column VarcharMax(std::string name) {
    return MakeColumn(std::move(name), ColumnType::VarcharMax);
}
Column VarbinaryMax(std::string name) {
    return MakeColumn(std::move(name), ColumnType::VarbinaryMax);
}
Column Xml(std::string name) {
    return MakeColumn(std::move(name), ColumnType::Xml);
}
Column Text(std::string name) {
    return MakeColumn(std::move(name), ColumnType::Text);
}

// Returns the first match, so of duplicate names only the earlier one is found. The pointer points
// into `columns` and becomes invalid once that vector reallocates.
const Column* Table::FindColumn(std::string_view columnName) const {
    const auto it = std::find_if(columns.begin(), columns.end(),
                                 [&](const Column& c) { return EqualsNoCase(c.name, columnName); });
    return it == columns.end() ? nullptr : &*it;
}

// Same rules as FindColumn: first case-insensitive match, pointer valid only while `tables` does
// not reallocate.
const Table* Schema::FindTable(std::string_view tableName) const {
    const auto it = std::find_if(tables.begin(), tables.end(),
                                 [&](const Table& t) { return EqualsNoCase(t.name, tableName); });
    return it == tables.end() ? nullptr : &*it;
}

// All factories but ConstraintExists leave runWhenExists false, so the step runs when the object
// is missing.
ExistenceTest ExistenceTest::TableMissing(std::string table) {
    return ExistenceTest{Object::Table, std::move(table), {}, false, {}};
}

ExistenceTest ExistenceTest::ColumnMissing(std::string table, std::string column) {
    return ExistenceTest{Object::Column, std::move(table), std::move(column), false, {}};
}

ExistenceTest ExistenceTest::ConstraintMissing(std::string table, std::string constraint) {
    return ExistenceTest{Object::Constraint, std::move(table), std::move(constraint), false, {}};
}

ExistenceTest ExistenceTest::ConstraintExists(std::string table, std::string constraint) {
    return ExistenceTest{Object::Constraint, std::move(table), std::move(constraint), true, {}};
}

// The name stays empty: an index is matched by its leading columns, not its name.
ExistenceTest ExistenceTest::IndexMissing(std::string table, std::vector<std::string> columns) {
    return ExistenceTest{Object::Index, std::move(table), {}, false, std::move(columns)};
}

// Messages come in a fixed order: tables, then additions, then indexes. An empty schema gives an
// empty list.
std::vector<std::string> ValidateSchema(const Schema& schema) {
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < schema.tables.size(); ++i) {
        CheckTable(problems, schema, schema.tables[i]);
        for (std::size_t j = 0; j < i; ++j) {
            if (EqualsNoCase(schema.tables[i].name, schema.tables[j].name)) {
                problems.push_back(fmt::format("table {} is declared twice", schema.tables[i].name));
            }
        }
    }
    const AdditionChecker checker{problems, schema};
    // std::visit calls the AdditionChecker overload that matches the alternative each addition
    // holds.
    for (const auto& addition : schema.additions) std::visit(checker, addition);
    for (std::size_t i = 0; i < schema.indexes.size(); ++i) {
        const Index& index = schema.indexes[i];
        CheckName(problems, "index", index.name);
        CheckName(problems, "table", index.table);
        if (index.columns.empty()) problems.push_back(fmt::format("index {} has no columns", index.name));
        // Index columns and the index's table are checked only as identifiers, never looked up in
        // `tables`.
        for (const auto& col : index.columns) CheckName(problems, "column", col);
        // Duplicate index names are matched case-insensitively, one message per earlier match.
        for (std::size_t j = 0; j < i; ++j) {
            if (EqualsNoCase(index.name, schema.indexes[j].name)) {
                problems.push_back(fmt::format("index {} is declared twice", index.name));
            }
        }
    }
    return problems;
}

}  // namespace vorn::sql
