/*
 * Tests of Dialect, the SQL each engine is given, taken from Dialect::of for SQL Server and for
 * SQLite. They cover rewriting the {TOP n} and {LIMIT n} markers, SQL Server's quoted names,
 * literals, type names and table-exists query, and the refusal of names and types that are not
 * plain. The last test runs the SQLite DDL pieces on a real file and checks that the table behaves
 * as its SQL Server twin would.
 */
#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "platform/db/Dialect.h"

namespace vorn::db {
namespace {

const Dialect& server() {
    return Dialect::of(Engine::SqlServer);
}
const Dialect& lite() {
    return Dialect::of(Engine::Sqlite);
}

struct MarkerCase {
    const char* sql;
    const char* onServer;
    const char* onSqlite;
};

// Each engine turns its own marker into its clause and drops the other's, in any letter case: {top
// 1} becomes "TOP 1" on SQL Server, and on SQLite it is removed, leaving "select  a". Markers
// inside quotes or after "--" are left alone. So are markers with a non-numeric count, an unclosed
// marker, and other braces such as {fn now()}.
TEST(DialectTest, RowLimitMarkersBecomeTheClauseOfEachEngine) {
    const MarkerCase cases[] = {
        {"select {TOP 100} a from t order by a {LIMIT 100}", "select TOP 100 a from t order by a ",
         "select  a from t order by a LIMIT 100"},
        {"select {top 1} a from t {limit 1}", "select TOP 1 a from t ", "select  a from t LIMIT 1"},
        {"select '{TOP 5}' -- {LIMIT 5}\n", "select '{TOP 5}' -- {LIMIT 5}\n",
         "select '{TOP 5}' -- {LIMIT 5}\n"},
        {"select {fn now()}, {TOP x}, {TOP 1", "select {fn now()}, {TOP x}, {TOP 1",
         "select {fn now()}, {TOP x}, {TOP 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server().applyMarkers(c.sql), c.onServer) << c.sql;
        EXPECT_EQ(lite().applyMarkers(c.sql), c.onSqlite) << c.sql;
    }
    // Called directly, top and limit carry their own spacing: TOP is followed by a space and LIMIT
    // is preceded by one. The other engine's call returns "", and a negative count throws.
    EXPECT_EQ(server().top(10), "TOP 10 ");
    EXPECT_EQ(lite().top(10), "");
    EXPECT_EQ(server().limit(10), "");
    EXPECT_EQ(lite().limit(10), " LIMIT 10");
    EXPECT_THROW(server().top(-1), DbError);
}

// Another database's table is rendered as a bracketed three-part name with the dbo schema. A
// date-time becomes a quoted ISO literal with 'T'. A day before year 1 throws.
TEST(DialectTest, SqlServerRenderings) {
    EXPECT_EQ(server().otherDatabaseTable("BancoXML_2024_07", "NFE_DOCUMENTO"),
              "[BancoXML_2024_07].[dbo].[NFE_DOCUMENTO]");
    EXPECT_EQ(server().identityInsert("CARDAPIO", true), "SET IDENTITY_INSERT [CARDAPIO] ON");
    EXPECT_EQ(server().identityInsert("CARDAPIO", false), "SET IDENTITY_INSERT [CARDAPIO] OFF");
    EXPECT_EQ(server().identityColumn(), "int IDENTITY(1,1) NOT NULL");
    EXPECT_EQ(server().typeName({DdlType::Kind::LongText}), "varchar(max)");
    EXPECT_EQ(server().typeName({DdlType::Kind::LongBinary}), "varbinary(max)");
    EXPECT_EQ(server().defaultNow(), " DEFAULT GETDATE()");
    EXPECT_EQ(server().textCollation(), "");
    EXPECT_EQ(server().dateTimeLiteral(CodificarData(2024, 7, 1) + CodificarHora(13, 5, 9)),
              "'2024-07-01T13:05:09'");
    EXPECT_THROW(server().dateTimeLiteral(CodificarData(1, 1, 1) - std::chrono::days{1}), DbError);
    EXPECT_EQ(server().tableExistsQuery(),
              "SELECT CASE WHEN OBJECT_ID(:tabela, N'U') IS NULL THEN 0 ELSE 1 END AS existe");
}

TEST(DialectTest, RefusesNamesThatAreNotPlain) {
    // Names with ']', a space, a leading digit, ';' or '.', and the empty name, are refused both
    // when quoted and in IDENTITY_INSERT. Bad pieces of another database's table are refused too.
    for (const char* bad : {"a]b", "a b", "1a", "", "a;drop", "a.b"}) {
        EXPECT_THROW(server().quoteName(bad), DbError) << bad;
        EXPECT_THROW(server().identityInsert(bad, true), DbError) << bad;
    }
    EXPECT_THROW(server().otherDatabaseTable("x].[y", "t"), DbError);
    EXPECT_THROW(server().otherDatabaseTable("db", "t]"), DbError);
    // A Varchar of length 0 and the Numeric shape given here are refused, and a text literal
    // doubles its single quote.
    EXPECT_THROW(server().typeName({DdlType::Kind::Varchar, 0}), DbError);
    EXPECT_THROW(server().typeName({DdlType::Kind::Numeric, 0, 5, 6}), DbError);
    EXPECT_EQ(server().textLiteral("it's"), "'it''s'");
}

// The SQLite DDL pieces must build tables that behave like their SQL Server twins.
TEST(DialectTest, SqliteDdlPiecesRunOnSqlite) {
    test::TempDir dir;
    // "<-03>3" is the POSIX form of a zone three hours behind UTC, so local time differs from UTC
    // here.
    test::ScopedTimeZone zone("<-03>3");
    Conexao c;
    c.open(test::sqliteParams(dir, "ddl", DriverId::SQLite), test::creating());
    const auto& d = c.dialect();
    using K = DdlType::Kind;
    // The table is built only from the dialect's pieces: an identity column, text with its
    // collation, a default and NOT NULL, a decimal, a date-time defaulting to now, long text, long
    // binary and a bit.
    const std::string ddl = "CREATE TABLE T (ID " + d.identityColumn() + ", NOME " +
                            d.typeName({K::Varchar, 20}) + d.textCollation() + " NOT NULL" +
                            d.defaultValue(d.textLiteral("sem nome")) + ", VALOR " +
                            d.typeName({K::Numeric, 15, 4}) + ", QUANDO " + d.typeName({K::DateTime}) +
                            d.defaultNow() + ", OBS " + d.typeName({K::LongText}) + ", FOTO " +
                            d.typeName({K::LongBinary}) + ", ATIVO " + d.typeName({K::Bit}) + ")";
    c.executeBatch(ddl);
    // SQLite needs no switch to insert an explicit ID, so identityInsert gives "" there.
    EXPECT_EQ(d.identityInsert("T", true), "");
    c.execute("INSERT INTO T (VALOR) VALUES (:v)", {{"v", Decimal::fromUnits(15)}});
    // The explicit ID 10 raises the identity counter. After that row is deleted, the next plain
    // insert gets 11, not 2.
    c.execute("INSERT INTO T (ID, NOME) VALUES (:id, :n)", {{"id", 10}, {"n", "x"}});
    c.execute("DELETE FROM T WHERE ID = 10");
    c.execute("INSERT INTO T (NOME) VALUES ('y')");
    const auto r = c.query("SELECT ID, NOME, VALOR, QUANDO FROM T ORDER BY ID");
    ASSERT_EQ(r.rowCount(), 2u);
    EXPECT_EQ(r.at(0, "ID"), Value(1));
    EXPECT_EQ(r.at(0, "NOME"), Value("sem nome"));
    EXPECT_EQ(r.at(0, "VALOR"), Value(Decimal::fromUnits(15)));
    EXPECT_EQ(r.columns()[3].kind, ColumnKind::DateTime);
    // identity numbers are not reused after a delete, as on SQL Server
    EXPECT_EQ(r.at(1, "ID"), Value(11));
    // the default date-time is local time
    const auto stored = r.at(0, "QUANDO");
    ASSERT_TRUE(stored.is<TDateTime>()) << stored.toText();
    // Both times are in the zone set above, and the default must be within 5 seconds of now.
    EXPECT_LE(std::abs(test::secondsBetween(stored.get<TDateTime>(), nowLocal())), 5);
    // the collation ignores case as SQL Server does
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM T WHERE NOME = 'SEM NOME'"), Value(1));
}

}  // namespace
}  // namespace vorn::db
