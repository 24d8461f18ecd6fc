/*
 * Turns a Schema into ordered SchemaStep records. Each step pairs one guarded T-SQL batch with a
 * list of SQLite statements and the ExistenceTest that decides whether the step runs. The public
 * builders validate the schema, then make create-table steps from schema.tables, addition steps
 * from schema.additions (visited through AdditionRenderer) and index steps from schema.indexes.
 * TsqlGuard turns a test into the IF condition written into each batch, and ExistenceQuery turns
 * the same test into a query that answers with a count, so the SQLite runner can decide outside
 * the SQL. Both dialects share the quoting helpers, the key lookups and the explicitStorageOptions
 * switch.
 */
#include "sql/SchemaRender.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vorn::sql {

namespace {

// One indent unit; T-SQL bodies nest it two or three deep, SQLite create lines use it once.
constexpr std::string_view kIndent = "    ";
// Appended after key and index clauses only when the schema asks for explicit storage options.
constexpr std::string_view kIndexOptions =
    "WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF, IGNORE_DUP_KEY = OFF, "
    "ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]";

// ---- quoting (every name is a plain identifier, see ValidateSchema; quoting is still applied) ----

std::string Bracket(std::string_view name) {
    // Doubles every ']' inside the name so it cannot close the bracket early, e.g. a]b becomes
    // [a]]b].
    std::string out = "[";
    for (const char ch : name) {
        out += ch;
        if (ch == ']') out += ']';
    }
    out += ']';
    return out;
}

// Doubles each single quote so the text stays one literal, e.g. it's becomes 'it''s'.
std::string Quote(std::string_view text) {
    std::string out = "'";
    for (const char ch : text) {
        out += ch;
        if (ch == '\'') out += '\'';
    }
    out += '\'';
    return out;
}

// The N prefix makes SQL Server read the literal as Unicode, the form OBJECT_ID and COL_LENGTH
// take.
std::string NQuote(std::string_view text) {
    return "N" + Quote(text);
}

// Every T-SQL object name is qualified with the dbo schema; the SQLite side uses the bare table
// name.
std::string DboName(std::string_view name) {
    return "[dbo]." + Bracket(name);
}

// Maps each item through f and puts sep only between items, so empty input gives an empty string
// and one item gives no separator.
template <typename F>
std::string JoinMapped(const std::vector<std::string>& items, std::string_view sep, F f) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += sep;
        out += f(items[i]);
    }
    return out;
}

// Large-object types; only these make the create statement add TEXTIMAGE_ON when storage options
// are explicit.
bool HasLobColumn(const Table& t) {
    return std::any_of(t.columns.begin(), t.columns.end(), [](const Column& c) {
        return c.type == ColumnType::VarcharMax || c.type == ColumnType::VarbinaryMax ||
               c.type == ColumnType::Xml || c.type == ColumnType::Text;
    });
}

// Character types; on SQLite these get COLLATE NOCASE, both on the column and inside unique
// indexes.
bool IsTextType(ColumnType type) {
    return type == ColumnType::Varchar || type == ColumnType::Char || type == ColumnType::VarcharMax ||
           type == ColumnType::Text;
}

// Returns the first column flagged identity, or nullptr; any later identity flag in the same table
// is not looked at.
const Column* IdentityColumn(const Table& t) {
    const auto it =
        std::find_if(t.columns.begin(), t.columns.end(), [](const Column& c) { return c.identity; });
    return it == t.columns.end() ? nullptr : &*it;
}

// True only when the primary key has exactly one column and that column is the identity (names
// compared case-insensitively); then the SQLite INTEGER PRIMARY KEY can stand for the declared
// key.
bool IsIdentityKey(const Table& t) {
    const Column* id = IdentityColumn(t);
    return id != nullptr && t.primaryKey && t.primaryKey->columns.size() == 1 &&
           EqualsNoCase(t.primaryKey->columns.front(), id->name);
}

// False when the table has no primary key; otherwise a case-insensitive match of the column name
// against the key's columns.
bool InPrimaryKey(const Table& t, const Column& c) {
    return t.primaryKey && std::any_of(t.primaryKey->columns.begin(), t.primaryKey->columns.end(),
                                       [&](const std::string& k) { return EqualsNoCase(k, c.name); });
}

// ---- T-SQL ----

std::string TsqlType(const Column& c) {
    // size doubles as length, precision or fractional-second digits depending on the type, e.g.
    // Numeric with size 15 and scale 2 gives numeric(15, 2).
    switch (c.type) {
        case ColumnType::Int:
            return "int";
        case ColumnType::Float:
            return "float";
        case ColumnType::Varchar:
            return fmt::format("varchar({})", c.size);
        case ColumnType::Char:
            return fmt::format("char({})", c.size);
        case ColumnType::Numeric:
            return fmt::format("numeric({}, {})", c.size, c.scale);
        case ColumnType::DateTime:
            return "datetime";
        case ColumnType::Time:
            return fmt::format("time({})", c.size);
        case ColumnType::VarcharMax:
            return "varchar(max)";
        case ColumnType::VarbinaryMax:
            return "varbinary(max)";
        case ColumnType::Xml:
            return "xml";
        case ColumnType::Text:
            return "text";
    }
    // Reached only when c.type holds a value that none of the cases lists.
    throw std::logic_error("unknown column type");
}

std::string TsqlDefaultExpression(const DefaultValue& d) {
    // Any kind other than CurrentDateTime renders as a quoted string literal, even a number:
    // literal 0 gives ('0').
    return d.kind == DefaultValue::Kind::CurrentDateTime ? "(getdate())" : "(" + Quote(d.literal) + ")";
}

// "[name] type [IDENTITY(1,1)] NULL|NOT NULL [[CONSTRAINT [DF]] DEFAULT (...)]"
std::string TsqlColumn(const Column& c, bool withDefault) {
    std::string out = Bracket(c.name) + " " + TsqlType(c);
    if (c.identity) out += " IDENTITY(1,1)";
    out += c.nullable ? " NULL" : " NOT NULL";
    // withDefault lets callers drop the default: TsqlCreateTable passes true only for unnamed
    // defaults, and ALTER COLUMN passes false, since T-SQL cannot put a DEFAULT clause in ALTER
    // COLUMN.
    if (withDefault && c.defaultValue) {
        if (!c.defaultValue->constraintName.empty())
            out += " CONSTRAINT " + Bracket(c.defaultValue->constraintName);
        out += " DEFAULT " + TsqlDefaultExpression(*c.defaultValue);
    }
    return out;
}

std::string TsqlKeyColumns(const std::vector<std::string>& columns) {
    // Every key column is ascending, e.g. columns A, B give ([A] ASC, [B] ASC).
    return "(" + JoinMapped(columns, ", ", [](const std::string& c) { return Bracket(c) + " ASC"; }) + ")";
}

// Primary keys always render clustered and unique keys nonclustered; an empty key name leaves out
// the CONSTRAINT clause, so SQL Server names it.
std::string TsqlKeyClause(const Key& key, bool primary, bool explicitOptions, std::string_view optionIndent) {
    std::string out;
    if (!key.name.empty()) out += "CONSTRAINT " + Bracket(key.name) + " ";
    out += primary ? "PRIMARY KEY CLUSTERED " : "UNIQUE NONCLUSTERED ";
    out += TsqlKeyColumns(key.columns);
    // The options go on their own line, one indent deeper than the column lines.
    if (explicitOptions) out += fmt::format("\n{}{}", optionIndent, kIndexOptions);
    return out;
}

std::string TsqlCreateTable(const Table& t, bool explicitOptions) {
    // Column lines sit two units in because the CREATE itself sits one unit inside the BEGIN … END
    // block built at the end.
    const std::string lineIndent = std::string(kIndent) + std::string(kIndent);
    const std::string optionIndent = lineIndent + std::string(kIndent);
    std::vector<std::string> lines;
    for (const auto& c : t.columns) {
        // Named defaults stay out of the column line; they are added below as separate ALTER TABLE
        // … ADD CONSTRAINT statements.
        const bool inlineDefault = c.defaultValue && c.defaultValue->constraintName.empty();
        lines.push_back(TsqlColumn(c, inlineDefault));
    }
    if (t.primaryKey) lines.push_back(TsqlKeyClause(*t.primaryKey, true, explicitOptions, optionIndent));
    for (const auto& k : t.uniqueKeys)
        lines.push_back(TsqlKeyClause(k, false, explicitOptions, optionIndent));

    std::string body = fmt::format("{}CREATE TABLE {} (\n", kIndent, DboName(t.name));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A comma follows every line but the last.
        body += lineIndent + lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
    }
    body += fmt::format("{})", kIndent);
    if (explicitOptions) {
        body += " ON [PRIMARY]";
        if (HasLobColumn(t)) body += " TEXTIMAGE_ON [PRIMARY]";
    }
    body += ";\n";

    // Foreign keys are added after the CREATE; the referenced table must already exist when the
    // batch runs, so creation follows the order of schema.tables. WITH CHECK validates existing
    // rows and the second statement enables the constraint.
    for (const auto& fk : t.foreignKeys) {
        body += fmt::format(
            "{}ALTER TABLE {} WITH CHECK ADD CONSTRAINT {} FOREIGN KEY ({}) REFERENCES {} ({});\n", kIndent,
            DboName(t.name), Bracket(fk.name), JoinMapped(fk.columns, ", ", Bracket),
            DboName(fk.referencedTable), JoinMapped(fk.referencedColumns, ", ", Bracket));
        body += fmt::format("{}ALTER TABLE {} CHECK CONSTRAINT {};\n", kIndent, DboName(t.name),
                            Bracket(fk.name));
    }
    for (const auto& c : t.columns) {
        if (c.defaultValue && !c.defaultValue->constraintName.empty()) {
            body += fmt::format("{}ALTER TABLE {} ADD CONSTRAINT {} DEFAULT {} FOR {};\n", kIndent,
                                DboName(t.name), Bracket(c.defaultValue->constraintName),
                                TsqlDefaultExpression(*c.defaultValue), Bracket(c.name));
        }
    }
    // The table-missing guard wraps the whole body, foreign keys and named defaults included, so a
    // rerun after the table exists does nothing.
    return fmt::format("IF {}\nBEGIN\n{}END", TsqlGuard(ExistenceTest::TableMissing(t.name)), body);
}

std::string TsqlGuarded(const ExistenceTest& test, std::string_view statement) {
    // Renders as "IF <guard>", a newline, then the indented statement and a semicolon.
    return fmt::format("IF {}\n{}{};", TsqlGuard(test), kIndent, statement);
}

// ---- SQLite ----

std::string SqliteType(const Column& c) {
    // Differs from TsqlType in numeric (no space), time (no precision), varchar(max) as text and
    // varbinary(max) as blob.
    switch (c.type) {
        case ColumnType::Int:
            return "int";
        case ColumnType::Float:
            return "float";
        case ColumnType::Varchar:
            return fmt::format("varchar({})", c.size);
        case ColumnType::Char:
            return fmt::format("char({})", c.size);
        case ColumnType::Numeric:
            return fmt::format("numeric({},{})", c.size, c.scale);
        case ColumnType::DateTime:
            return "datetime";
        case ColumnType::Time:
            return "time";
        case ColumnType::VarcharMax:
            return "text";
        case ColumnType::VarbinaryMax:
            return "blob";
        case ColumnType::Xml:
            return "xml";
        case ColumnType::Text:
            return "text";
    }
    throw std::logic_error("unknown column type");
}

std::string SqliteDefault(const DefaultValue& d) {
    std::string out;
    // Unlike T-SQL, the constraint name is written without brackets.
    if (!d.constraintName.empty()) out += " CONSTRAINT " + d.constraintName;
    // Same text form as the service's GETDATE(): local time 'YYYY-MM-DD HH:MM:SS'.
    out += d.kind == DefaultValue::Kind::CurrentDateTime ? " DEFAULT (datetime('now','localtime'))"
                                                         : " DEFAULT " + Quote(d.literal);
    return out;
}

// Text columns compare case-insensitively, as under SQL Server's default collations.
std::string SqliteColumn(const Column& c, bool forceNotNull) {
    // forceNotNull is set for primary-key columns: SQLite accepts NULL in a primary key that is
    // not an INTEGER PRIMARY KEY, so NOT NULL keeps the SQL Server rule.
    std::string out = c.name + " " + SqliteType(c);
    if (IsTextType(c.type)) out += " COLLATE NOCASE";
    if (!c.nullable || forceNotNull) out += " NOT NULL";
    if (c.defaultValue) out += SqliteDefault(*c.defaultValue);
    return out;
}

// SQL Server unique keys hold one NULL per column combination; SQLite's unique indexes accept any
// number. Indexing a nullable column as ifnull(col, X'') keeps the SQL Server rule: every NULL maps to
// the same empty blob, and a blob never equals a number or a text.
struct IndexedColumn {
    std::string name;
    // True wraps the column in ifnull(col, X'') inside the index.
    bool nullable = true;
    // Adds COLLATE NOCASE to the wrapped expression, which does not inherit the column's
    // collation.
    bool text = false;
};

// Example: A nullable text and B not null give CREATE UNIQUE INDEX IF NOT EXISTS UQ ON T
// (ifnull(A, X'') COLLATE NOCASE, B); IF NOT EXISTS makes a rerun harmless.
std::string SqliteUniqueIndex(std::string_view indexName, std::string_view table,
                              const std::vector<IndexedColumn>& columns) {
    std::string list;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) list += ", ";
        const auto& c = columns[i];
        list += c.nullable ? fmt::format("ifnull({}, X'')", c.name) : c.name;
        if (c.nullable && c.text) list += " COLLATE NOCASE";
    }
    return fmt::format("CREATE UNIQUE INDEX IF NOT EXISTS {} ON {} ({})", indexName, table, list);
}

std::vector<IndexedColumn> IndexedColumnsOf(const Table& t, const Key& key) {
    std::vector<IndexedColumn> out;
    for (const auto& name : key.columns) {
        const Column* c = t.FindColumn(name);
        // A key column not found in the table counts as nullable and not text; primary-key columns
        // count as not nullable because SqliteColumn forces NOT NULL on them.
        out.push_back(IndexedColumn{name, c == nullptr || (c->nullable && !InPrimaryKey(t, *c)),
                                    c != nullptr && IsTextType(c->type)});
    }
    return out;
}

std::vector<std::string> SqliteCreateTable(const Table& t) {
    const Column* identity = IdentityColumn(t);
    const bool identityKey = IsIdentityKey(t);
    std::vector<std::string> lines;
    for (const auto& c : t.columns) {
        // Pointer comparison picks out the exact column IdentityColumn found.
        if (identity == &c) {
            // Only an INTEGER PRIMARY KEY numbers itself on SQLite.
            std::string line = c.name + " INTEGER NOT NULL";
            // The key's name goes on this line only when the identity is the declared key;
            // otherwise the name moves to the unique index built below.
            if (identityKey && !t.primaryKey->name.empty()) line += " CONSTRAINT " + t.primaryKey->name;
            line += " PRIMARY KEY AUTOINCREMENT";
            lines.push_back(std::move(line));
        } else {
            lines.push_back(SqliteColumn(c, InPrimaryKey(t, c)));
        }
    }
    std::vector<std::string> extra;
    // An identity key is already declared on the identity column line, so nothing more is added
    // for it.
    if (t.primaryKey && !identityKey) {
        if (identity == nullptr) {
            // With no identity the declared key becomes a table-level PRIMARY KEY, with an
            // optional CONSTRAINT name.
            std::string line = t.primaryKey->name.empty() ? "" : "CONSTRAINT " + t.primaryKey->name + " ";
            line += "PRIMARY KEY (" +
                    JoinMapped(t.primaryKey->columns, ", ", [](const std::string& s) { return s; }) + ")";
            lines.push_back(std::move(line));
        } else {
            // The identity holds the SQLite key; the declared key becomes a unique index of the same name.
            const std::string name = t.primaryKey->name.empty() ? "PK_" + t.name : t.primaryKey->name;
            // An unnamed key falls back to PK_ plus the table name, e.g. table T gives index PK_T.
            extra.push_back(SqliteUniqueIndex(name, t.name, IndexedColumnsOf(t, *t.primaryKey)));
        }
    }
    for (const auto& fk : t.foreignKeys) {
        const auto plain = [](const std::string& s) { return s; };
        // Foreign keys go inline, because SQLite's ALTER TABLE cannot add constraints to an
        // existing table.
        lines.push_back(fmt::format("CONSTRAINT {} FOREIGN KEY ({}) REFERENCES {} ({})", fk.name,
                                    JoinMapped(fk.columns, ", ", plain), fk.referencedTable,
                                    JoinMapped(fk.referencedColumns, ", ", plain)));
    }
    // Unique keys are named indexes, so that a later step can drop or test them by name.
    for (const auto& k : t.uniqueKeys)
        extra.push_back(SqliteUniqueIndex(k.name, t.name, IndexedColumnsOf(t, k)));

    // IF NOT EXISTS lets the statements run again after a partial earlier run.
    std::string create = fmt::format("CREATE TABLE IF NOT EXISTS {} (\n", t.name);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        create += std::string(kIndent) + lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
    }
    create += ")";
    // The CREATE comes first and the unique indexes after it, since each index needs the table.
    std::vector<std::string> out{std::move(create)};
    out.insert(out.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
    return out;
}

// ---- additions ----

// Nullability and kind of a column named by a later unique key: from the table of the schema or from
// a column addition; unknown columns count as nullable text (the index then still holds the rule).
IndexedColumn LookUpColumn(const Schema& schema, std::string_view table, std::string_view column) {
    // Columns of a table declared in the schema win; primary-key columns count as not nullable, as
    // in IndexedColumnsOf.
    if (const Table* t = schema.FindTable(table)) {
        if (const Column* c = t->FindColumn(column)) {
            return IndexedColumn{std::string(column), c->nullable && !InPrimaryKey(*t, *c),
                                 IsTextType(c->type)};
        }
    }
    // Otherwise the first column addition for that table and column name is used, both compared
    // case-insensitively.
    for (const auto& addition : schema.additions) {
        if (const auto* add = std::get_if<AddColumn>(&addition)) {
            if (EqualsNoCase(add->table, table) && EqualsNoCase(add->column.name, column)) {
                return IndexedColumn{std::string(column), add->column.nullable, IsTextType(add->column.type)};
            }
        }
    }
    // The fallback counts as nullable text, so the index still wraps the column and compares it
    // case-insensitively.
    return IndexedColumn{std::string(column), true, true};
}

// One overload for each kind of addition, applied through std::visit; the schema reference is read
// only by the unique-key overload, for storage options and column lookup.
struct AdditionRenderer {
    const Schema& schema;

    SchemaStep operator()(const AddColumn& a) const {
        const auto test = ExistenceTest::ColumnMissing(a.table, a.column.name);
        // Passing true keeps the default on the column: inline when unnamed, with a CONSTRAINT
        // clause when named.
        std::string tsql = fmt::format("ALTER TABLE {} ADD {}", DboName(a.table), TsqlColumn(a.column, true));
        if (a.primaryKey) tsql += " PRIMARY KEY";
        std::vector<std::string> sqlite;
        // SQLite cannot add a key column to a table; the tables the service creates there already have it.
        if (!a.column.identity && !a.primaryKey) {
            sqlite.push_back(
                fmt::format("ALTER TABLE {} ADD COLUMN {}", a.table, SqliteColumn(a.column, false)));
        }
        return SchemaStep{fmt::format("adicionar coluna {}.{}", a.table, a.column.name), a.table, test,
                          TsqlGuarded(test, tsql), std::move(sqlite)};
    }

    // The step runs under the caller's own test a.when; the SQLite list is empty because SQLite
    // has no ALTER COLUMN.
    SchemaStep operator()(const AlterColumn& a) const {
        const std::string tsql =
            fmt::format("ALTER TABLE {} ALTER COLUMN {}", DboName(a.table), TsqlColumn(a.column, false));
        return SchemaStep{fmt::format("alterar coluna {}.{}", a.table, a.column.name),
                          a.table,
                          a.when,
                          TsqlGuarded(a.when, tsql),
                          {}};
    }

    SchemaStep operator()(const DropConstraint& d) const {
        // Runs only while the constraint exists; on SQLite the matching object is an index of the
        // same name, since unique keys are created there as named indexes.
        const auto test = ExistenceTest::ConstraintExists(d.table, d.name);
        const std::string tsql =
            fmt::format("ALTER TABLE {} DROP CONSTRAINT {}", DboName(d.table), Bracket(d.name));
        return SchemaStep{fmt::format("remover restrição {} de {}", d.name, d.table),
                          d.table,
                          test,
                          TsqlGuarded(test, tsql),
                          {fmt::format("DROP INDEX IF EXISTS {}", d.name)}};
    }

    SchemaStep operator()(const AddUniqueKey& u) const {
        const auto test = ExistenceTest::ConstraintMissing(u.table, u.key.name);
        std::string tsql = fmt::format("ALTER TABLE {} ADD CONSTRAINT {} UNIQUE NONCLUSTERED {}",
                                       DboName(u.table), Bracket(u.key.name), TsqlKeyColumns(u.key.columns));
        if (schema.explicitStorageOptions) tsql += fmt::format("\n{}{}{}", kIndent, kIndent, kIndexOptions);
        std::vector<IndexedColumn> columns;
        // Each column's nullability and kind are looked up so the SQLite index keeps the one-NULL
        // rule of the T-SQL constraint.
        for (const auto& c : u.key.columns) columns.push_back(LookUpColumn(schema, u.table, c));
        return SchemaStep{fmt::format("adicionar restrição {} em {}", u.key.name, u.table),
                          u.table,
                          test,
                          TsqlGuarded(test, tsql),
                          {SqliteUniqueIndex(u.key.name, u.table, columns)}};
    }
};

void ThrowIfInvalid(const Schema& schema) {
    const auto problems = ValidateSchema(schema);
    // Only the first problem reported by ValidateSchema goes into the exception message.
    if (!problems.empty()) throw std::invalid_argument("invalid schema: " + problems.front());
}

}  // namespace

namespace {

// An index of the table whose first key columns are the test's, in order: an enabled, unfiltered
// rowstore index (a key or unique constraint included), whatever its name.
std::string TsqlServingIndex(const ExistenceTest& test) {
    // Types 1 and 2 are clustered and nonclustered rowstore indexes. Test column k must sit at
    // key_ordinal k + 1, and later key columns may follow: for columns A, B an index on (A, B, C)
    // serves, while (B, A) does not.
    std::string out = fmt::format(
        "SELECT 1 FROM sys.indexes AS i WHERE i.object_id = OBJECT_ID({}, N'U') AND i.type IN (1, 2) "
        "AND i.is_disabled = 0 AND i.is_hypothetical = 0 AND i.has_filter = 0",
        NQuote("dbo." + test.table));
    for (std::size_t k = 0; k < test.columns.size(); ++k) {
        out += fmt::format(
            " AND EXISTS (SELECT 1 FROM sys.index_columns AS c WHERE c.object_id = i.object_id AND "
            "c.index_id = i.index_id AND c.key_ordinal = {} AND COL_NAME(c.object_id, c.column_id) = {})",
            k + 1, NQuote(test.columns[k]));
    }
    return out;
}

// The same on SQLite: a complete (not partial) index of the table, its first columns named in order
// (an index on expressions names none). The table's INTEGER PRIMARY KEY is no index here.
std::string SqliteServingIndex(const ExistenceTest& test) {
    // seqno counts from 0. An index on an expression has a NULL column name there, so the
    // comparison fails and that index is not counted; names compare case-insensitively.
    std::string out = fmt::format("SELECT count(*) FROM pragma_index_list({}) AS il WHERE il.partial = 0",
                                  Quote(test.table));
    for (std::size_t k = 0; k < test.columns.size(); ++k) {
        out += fmt::format(
            " AND (SELECT ii.name FROM pragma_index_info(il.name) AS ii WHERE ii.seqno = {}) = {} COLLATE "
            "NOCASE",
            k, Quote(test.columns[k]));
    }
    return out;
}

}  // namespace

std::string TsqlGuard(const ExistenceTest& test) {
    // Used for the object kinds that SQL Server reports by a NULL lookup result.
    const std::string_view is = test.runWhenExists ? "IS NOT NULL" : "IS NULL";
    switch (test.object) {
        case ExistenceTest::Object::Index:
            // Index tests use an EXISTS subquery, negated when the step runs on a missing index.
            return fmt::format("{}EXISTS ({})", test.runWhenExists ? "" : "NOT ", TsqlServingIndex(test));
        case ExistenceTest::Object::Table:
            return fmt::format("OBJECT_ID({}, N'U') {}", NQuote("dbo." + test.table), is);
        case ExistenceTest::Object::Column:
            return fmt::format("COL_LENGTH({}, {}) {}", NQuote("dbo." + test.table), NQuote(test.name), is);
        case ExistenceTest::Object::Constraint:
            // Constraints are looked up by name within dbo alone; the table name plays no part.
            return fmt::format("OBJECT_ID({}) {}", NQuote("dbo." + test.name), is);
    }
    throw std::logic_error("unknown existence test");
}

std::string ExistenceQuery(const ExistenceTest& test, db::Engine engine) {
    if (engine == db::Engine::SqlServer) {
        // Forcing the missing form fixes the result's meaning: the guard is true when the object
        // is absent, so the CASE gives 0 then and 1 when it exists, whatever the step's direction.
        ExistenceTest missing = test;
        missing.runWhenExists = false;
        return fmt::format("SELECT CASE WHEN {} THEN 0 ELSE 1 END", TsqlGuard(missing));
    }
    switch (test.object) {
        // Names compare NOCASE, matching SQL Server's case-insensitive object names.
        case ExistenceTest::Object::Table:
            return fmt::format(
                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = {} COLLATE NOCASE",
                Quote(test.table));
        case ExistenceTest::Object::Column:
            return fmt::format("SELECT count(*) FROM pragma_table_info({}) WHERE name = {} COLLATE NOCASE",
                               Quote(test.table), Quote(test.name));
        case ExistenceTest::Object::Constraint:
            // Constraints exist on SQLite only as named indexes, so this looks up an index by
            // name.
            return fmt::format(
                "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = {} COLLATE NOCASE",
                Quote(test.name));
        case ExistenceTest::Object::Index:
            return SqliteServingIndex(test);
    }
    throw std::logic_error("unknown existence test");
}

bool ShouldRun(const ExistenceTest& test, bool objectExists) {
    // A test with runWhenExists false runs only when the object is absent; one with true runs only
    // when it is present.
    return objectExists == test.runWhenExists;
}

std::vector<SchemaStep> SQL_CreateTables(const Schema& schema) {
    // Validation comes first, so an invalid schema throws before any step is built.
    ThrowIfInvalid(schema);
    std::vector<SchemaStep> steps;
    for (const auto& t : schema.tables) {
        // One step per table in schema order; the outer test matches the guard already inside the
        // T-SQL batch.
        steps.push_back(SchemaStep{fmt::format("criar tabela {}", t.name), t.name,
                                   ExistenceTest::TableMissing(t.name),
                                   TsqlCreateTable(t, schema.explicitStorageOptions), SqliteCreateTable(t)});
    }
    return steps;
}

std::vector<SchemaStep> SQL_CreateFields(const Schema& schema) {
    ThrowIfInvalid(schema);
    std::vector<SchemaStep> steps;
    const AdditionRenderer renderer{schema};
    // Each addition becomes exactly one step, in the order of schema.additions.
    for (const auto& addition : schema.additions) steps.push_back(std::visit(renderer, addition));
    return steps;
}

std::vector<SchemaStep> SQL_CreateIndexes(const Schema& schema) {
    ThrowIfInvalid(schema);
    std::vector<SchemaStep> steps;
    for (const auto& index : schema.indexes) {
        // The test looks for columns, not a name, so an index serving the same columns under
        // another name makes this step skip.
        const auto test = ExistenceTest::IndexMissing(index.table, index.columns);
        std::string tsql = fmt::format("CREATE NONCLUSTERED INDEX {} ON {} {}", Bracket(index.name),
                                       DboName(index.table), TsqlKeyColumns(index.columns));
        if (schema.explicitStorageOptions) tsql += fmt::format("\n{}{}{}", kIndent, kIndent, kIndexOptions);
        const auto plain = [](const std::string& s) { return s; };
        steps.push_back(SchemaStep{fmt::format("índice {} em {} ({})", index.name, index.table,
                                               JoinMapped(index.columns, ", ", plain)),
                                   index.table,
                                   test,
                                   TsqlGuarded(test, tsql),
                                   {fmt::format("CREATE INDEX IF NOT EXISTS {} ON {} ({})", index.name,
                                                index.table, JoinMapped(index.columns, ", ", plain))}});
    }
    return steps;
}

std::vector<SchemaStep> AllSteps(const Schema& schema) {
    // Table steps come first so that additions find their tables; index steps are left out.
    auto steps = SQL_CreateTables(schema);
    auto fields = SQL_CreateFields(schema);
    steps.insert(steps.end(), std::make_move_iterator(fields.begin()), std::make_move_iterator(fields.end()));
    return steps;
}

}  // namespace vorn::sql
