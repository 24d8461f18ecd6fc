// The same statements run on SQLite natively and through the ODBC driver, and
// must give the same results: what runs here runs on both code paths.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "DbTestSupport.h"
#include "platform/db/Conexao.h"

namespace vorn::db {
namespace {

using test::TempDir;

const char* const kValuesTable =
    "CREATE TABLE VALORES (ID int PRIMARY KEY, PRECO numeric(15,4), TOTAL money, QTD float, QUANDO datetime, "
    "DIA date, ATIVO bit, FOTO blob, NOME varchar(60) COLLATE NOCASE, OBS text)";

// Each test gets a fresh temporary directory holding the BancoTarkoMatriz database, opened through
// the driver named by the parameter, with the back-office fixture and VALORES already loaded.
class PortableSqlTest : public ::testing::TestWithParam<DriverId> {
  protected:
    void SetUp() override {
        // test::creating() lets open make the file; without it open refuses a database that does
        // not exist (see MissingDatabaseIsNotCreated).
        db.open(test::sqliteParams(dir, "BancoTarkoMatriz", GetParam()), test::creating());
        Transaction t(db);  // one commit: the fixture loads without a disk flush per table
        db.executeBatch(test::fixture("backoffice.sql"));
        db.executeBatch(kValuesTable);
        // If loading throws before this commit, the guard rolls the fixture back, so no test
        // starts from a half-loaded database.
        t.commit();
    }

    TempDir dir;
    Conexao db;
};

// Names each instance after its driver, so a failure shows which path broke.
std::string driverName(const ::testing::TestParamInfo<DriverId>& info) {
    return driverIdName(info.param);
}

TEST_P(PortableSqlTest, BackOfficeFixtureLoadsWhole) {
    const auto script = test::fixture("backoffice.sql");
    const std::regex createTable(R"(CREATE TABLE (\w+))");
    int expected = 0;
    // Every CREATE TABLE in the script is counted and must exist; the count must then equal the
    // tables actually present (VALORES aside), so the database holds nothing the script does not
    // create.
    for (auto it = std::sregex_iterator(script.begin(), script.end(), createTable);
         it != std::sregex_iterator(); ++it) {
        ++expected;
        EXPECT_TRUE(db.tableExists((*it)[1].str())) << (*it)[1].str();
    }
    // A lower bound, so a fixture that loads only a few tables cannot pass by matching itself.
    EXPECT_GE(expected, 40);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'VALORES'"),
              Value(expected));
    EXPECT_TRUE(db.tableExists("cmd_nota"));
    EXPECT_FALSE(db.tableExists("NAO_EXISTE"));
    EXPECT_TRUE(db.columnExists("CMD_ITEM", "flg_status_preparo"));
    EXPECT_FALSE(db.columnExists("CMD_ITEM", "NAO_EXISTE"));
    // A table that is not there gives false, not an error.
    EXPECT_FALSE(db.columnExists("NAO_EXISTE", "ID"));

    Conexao stores;
    stores.open(test::sqliteParams(dir, "TARKO_LOJAS", GetParam()), test::creating());
    stores.executeBatch(test::fixture("storeslist.sql"));
    EXPECT_TRUE(stores.columnExists("LOJA", "NOME_BANCO"));
    EXPECT_FALSE(db.columnExists("LOJA", "NOME_BANCO"));  // a different LOJA
}

TEST_P(PortableSqlTest, InsertIfMissingAddsOnceThenNothing) {
    // :num appears twice but is bound once by name; on the second run NOT EXISTS finds the row, so
    // nothing is inserted and 0 is returned.
    const char* insert =
        "INSERT INTO COMANDA (NUM_COMANDA, BLOQUEADA, OBS) SELECT :num, 'F', :obs "
        "WHERE NOT EXISTS (SELECT 1 FROM COMANDA WHERE NUM_COMANDA = :num)";
    const Params p{{"num", 100123}, {"obs", "mesa 4"}};
    EXPECT_EQ(db.execute(insert, p), 1);
    EXPECT_EQ(db.execute(insert, p), 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM COMANDA WHERE NUM_COMANDA = :num", p), Value(1));
    EXPECT_EQ(db.execute("UPDATE COMANDA SET BLOQUEADA = 'T' WHERE NUM_COMANDA = :num", p), 1);
    // An update that matches no row reports 0 rather than failing.
    EXPECT_EQ(db.execute("UPDATE COMANDA SET BLOQUEADA = 'T' WHERE NUM_COMANDA = -1"), 0);
    // Deleting everything removes exactly one row, so the two inserts left a single COMANDA.
    EXPECT_EQ(db.execute("DELETE FROM COMANDA"), 1);
}

TEST_P(PortableSqlTest, TextsWithSqlCharactersAreStoredIntact) {
    // Quotes, brackets, comment markers, placeholder-like ":nome ?", a row-limit-like "{TOP 1}",
    // non-ASCII, control characters, the empty text and a 10003-character text; each must come
    // back identical, so values are bound and nothing inside them is read as SQL or rewritten.
    const std::string texts[] = {
        "O'Brien",
        "a]b[c",
        "x -- y",
        "a'; DROP TABLE LOJA; --",
        "100%",
        "c:\\temp\\x",
        "\"aspas\"",
        ":nome ?",
        "{TOP 1}",
        "ação ÁÉÍ çã €",
        "tab\tline\nbreak",
        "",
        std::string(10000, 'z') + "fim",
    };
    int id = 0;
    for (const auto& text : texts) {
        ++id;
        db.execute("INSERT INTO LOJA (COD_LOJA, RAZAO_SOCIAL) VALUES (:id, :texto)",
                   {{"id", id}, {"texto", text}});
        // The text itself is the search key, so exactly one match also shows that equality holds
        // for it as bound, the empty text included.
        const auto back =
            db.query("SELECT COD_LOJA AS cod, RAZAO_SOCIAL AS texto FROM LOJA WHERE RAZAO_SOCIAL = :texto",
                     {{"texto", text}});
        // Messages are cut to 40 characters so the long text does not flood the output.
        ASSERT_EQ(back.rowCount(), 1u) << text.substr(0, 40);
        EXPECT_EQ(back.at(0, "cod"), Value(id));
        EXPECT_EQ(back.at(0, "texto"), Value(text)) << text.substr(0, 40);
    }
    EXPECT_TRUE(db.tableExists("LOJA"));
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM LOJA"), Value(static_cast<int>(std::size(texts))));
    // the empty text is a text, not a null
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM LOJA WHERE RAZAO_SOCIAL IS NULL"), Value(0));
}

TEST_P(PortableSqlTest, TypedValuesRoundTrip) {
    const TDateTime when = CodificarData(2024, 7, 1) + CodificarHora(13, 5, 9);
    // Zero bytes at both ends: a value cut at a NUL, or trimmed, would not compare equal.
    const Bytes photo{{0x00, 0xFF, 0x27, 0x5D, 0x00}};
    db.execute(
        "INSERT INTO VALORES (ID, PRECO, TOTAL, QTD, QUANDO, DIA, ATIVO, FOTO, NOME, OBS) "
        "VALUES (:id, :preco, :total, :qtd, :quando, :dia, :ativo, :foto, :nome, :obs)",
        {{"id", 1},
         {"preco", Decimal::fromUnits(123456)},
         {"total", Decimal::parse("-0.1")},
         {"qtd", 2.5},
         {"quando", when},
         {"dia", dateText(CodificarData(2024, 2, 29))},
         {"ativo", true},
         {"foto", photo},
         {"nome", "Café"},
         {"obs", Value()}});
    const auto r = db.query("SELECT ID, PRECO, TOTAL, QTD, QUANDO, DIA, ATIVO, FOTO, NOME, OBS FROM VALORES");
    ASSERT_EQ(r.rowCount(), 1u);
    // Kind expected from each declared type in kValuesTable; numeric and money both give Decimal,
    // varchar and text both give Text; the failure message shows the type name the driver
    // reported.
    const std::pair<const char*, ColumnKind> kinds[] = {
        {"ID", ColumnKind::Integer}, {"PRECO", ColumnKind::Decimal},   {"TOTAL", ColumnKind::Decimal},
        {"QTD", ColumnKind::Float},  {"QUANDO", ColumnKind::DateTime}, {"DIA", ColumnKind::Date},
        {"ATIVO", ColumnKind::Bool}, {"FOTO", ColumnKind::Blob},       {"NOME", ColumnKind::Text},
        {"OBS", ColumnKind::Text},
    };
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(r.columns()[i].name, kinds[i].first);
        EXPECT_EQ(r.columns()[i].kind, kinds[i].second) << kinds[i].first << " " << r.columns()[i].typeName;
    }
    EXPECT_EQ(r.at(0, "ID"), Value(1));
    EXPECT_EQ(r.at(0, "PRECO"), Value(Decimal::fromUnits(123456)));
    // "-0.1" parses to -1000 units at four decimal places.
    EXPECT_EQ(r.at(0, "TOTAL"), Value(Decimal::fromUnits(-1000)));
    EXPECT_EQ(r.at(0, "QTD"), Value(2.5));
    EXPECT_EQ(r.at(0, "QUANDO"), Value(when));
    EXPECT_EQ(r.at(0, "DIA"), Value(CodificarData(2024, 2, 29)));
    EXPECT_EQ(r.at(0, "ATIVO"), Value(true));
    EXPECT_EQ(r.at(0, "FOTO"), Value(photo));
    EXPECT_EQ(r.at(0, "NOME"), Value("Café"));
    EXPECT_TRUE(r.at(0, "OBS").isNull());
    // date-times are stored as text that compares in order
    EXPECT_EQ(db.scalar("SELECT QUANDO FROM VALORES"), Value(when));
    EXPECT_EQ(db.scalar("SELECT typeof(QUANDO) FROM VALORES"), Value("text"));
    // The half-open range from 2024-07-01 to 2024-07-02 takes in 13:05:09 on the first day because
    // the stored text sorts in time order.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM VALORES WHERE QUANDO >= :ini AND QUANDO < :fim",
                        {{"ini", CodificarData(2024, 7, 1)}, {"fim", CodificarData(2024, 7, 2)}}),
              Value(1));
    // decimals are bound as numbers, so arithmetic and comparisons work on them
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM VALORES WHERE PRECO > :v", {{"v", Decimal::parse("12.3455")}}),
              Value(1));
    // The product comes back as the double 24.6912, not as a Decimal.
    EXPECT_EQ(db.query("SELECT PRECO * 2 AS dobro FROM VALORES").at(0, "dobro"), Value(24.6912));
}

TEST_P(PortableSqlTest, GetdateGivesLocalTime) {
    const test::ScopedTimeZone zone("<-03>3");  // three hours behind UTC, no daylight saving
    // datetime('now') is SQLite's UTC clock, giving a reference read in the same statement.
    const auto r = db.query("SELECT GETDATE() AS agora, datetime('now') AS utc");
    const auto local = parseDateTime(r.at(0, "agora").toText());
    const auto utc = parseDateTime(r.at(0, "utc").toText());
    ASSERT_TRUE(local && utc) << r.at(0, "agora").toText();
    // 19 characters is "YYYY-MM-DD HH:MM:SS": no fractional seconds.
    EXPECT_EQ(r.at(0, "agora").toText().size(), 19u);
    EXPECT_LE(std::abs(test::secondsBetween(*local, nowLocal())), 5);
    // Local time is three hours behind UTC under the zone set above; 5 seconds of slack covers
    // clock reads that do not coincide.
    EXPECT_NEAR(static_cast<double>(test::secondsBetween(*local, *utc)), 3 * 3600.0, 5.0);
    // stored into a datetime column it reads back as a date-time
    db.execute("INSERT INTO VALORES (ID, QUANDO) VALUES (1, GETDATE())");
    // A datetime column reads the stored text back as a TDateTime.
    EXPECT_TRUE(db.scalar("SELECT QUANDO FROM VALORES").is<TDateTime>());
}

// One scalar SQL expression, its named parameters and the single value it must give.
struct FunctionCase {
    const char* sql;
    Params params;
    Value expected;
};

TEST_P(PortableSqlTest, CharindexAndConcatFollowSqlServer) {
    // CHARINDEX is 1-based and ignores case; "é e" gives 3, so it counts characters rather than
    // bytes and é does not match e. A start of 3 in "banana" finds the "a" at 4; 0 and -4 act as
    // 1; 7 is past the end and gives 0. An empty needle gives 0, a null one null. CONCAT skips
    // nulls, turns numbers into text, and gives "" when every argument is null.
    const FunctionCase cases[] = {
        {"SELECT CHARINDEX(:n, :h) AS r", {{"n", "b"}, {"h", "abc"}}, Value(2)},
        {"SELECT CHARINDEX(:n, :h) AS r", {{"n", "B"}, {"h", "abc"}}, Value(2)},
        {"SELECT CHARINDEX(:n, :h) AS r", {{"n", "x"}, {"h", "abc"}}, Value(0)},
        {"SELECT CHARINDEX(:n, :h) AS r", {{"n", ""}, {"h", "abc"}}, Value(0)},
        {"SELECT CHARINDEX(:n, :h) AS r", {{"n", "ção"}, {"h", "inspeÇÃO"}}, Value(6)},
        {"SELECT CHARINDEX(:n, :h) AS r", {{"n", "e"}, {"h", "é e"}}, Value(3)},  // accents still count
        {"SELECT CHARINDEX(:n, :h, :s) AS r", {{"n", "a"}, {"h", "banana"}, {"s", 3}}, Value(4)},
        {"SELECT CHARINDEX(:n, :h, :s) AS r", {{"n", "a"}, {"h", "banana"}, {"s", 0}}, Value(2)},
        {"SELECT CHARINDEX(:n, :h, :s) AS r", {{"n", "a"}, {"h", "banana"}, {"s", -4}}, Value(2)},
        {"SELECT CHARINDEX(:n, :h, :s) AS r", {{"n", "a"}, {"h", "banana"}, {"s", 7}}, Value(0)},
        {"SELECT CHARINDEX(:n, :h) AS r", {{"n", Value()}, {"h", "abc"}}, Value()},
        {"SELECT CONCAT(:a, :b, :c) AS r", {{"a", "x"}, {"b", Value()}, {"c", "y"}}, Value("xy")},
        {"SELECT CONCAT(:a, :b) AS r", {{"a", 1}, {"b", "º"}}, Value("1º")},
        {"SELECT CONCAT(:a, :b) AS r", {{"a", Value()}, {"b", Value()}}, Value("")},
    };
    for (const auto& c : cases) {
        const auto r = db.scalar(c.sql, c.params);
        EXPECT_EQ(r, c.expected) << c.sql << " -> " << r.toText();
    }
    db.execute("INSERT INTO COMANDA (NUM_COMANDA, OBS) VALUES (7, 'x')");
    EXPECT_EQ(db.scalar("SELECT CONCAT('N', NUM_COMANDA, '-', OBS) AS r FROM COMANDA"), Value("N7-x"));
    // OBS is "x", so searching for "X" gives 1: case is ignored on columns too.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM COMANDA WHERE CHARINDEX('X', OBS) = 1"), Value(1));
    // CONCAT with a single argument is refused.
    EXPECT_THROW(db.scalar("SELECT CONCAT('a')"), DbError);
}

TEST_P(PortableSqlTest, TransactionGuardRollsBackUnlessCommitted) {
    {
        Transaction t(db);
        db.execute("INSERT INTO COMANDA (NUM_COMANDA) VALUES (1)");
        EXPECT_TRUE(db.inTransaction());
        // A transaction cannot be opened inside another.
        EXPECT_THROW(db.begin(), DbError);
    }
    // Leaving the scope without commit rolled back, and the connection is no longer in a
    // transaction.
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM COMANDA"), Value(0));
    {
        Transaction t(db);
        db.execute("INSERT INTO COMANDA (NUM_COMANDA) VALUES (2)");
        db.execute("INSERT INTO COMANDA (NUM_COMANDA) VALUES (3)");
        t.commit();
    }
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM COMANDA"), Value(2));
    // With no open transaction, commit is an error.
    EXPECT_THROW(db.commit(), DbError);
    // a failed statement inside the transaction: the guard undoes the earlier ones
    try {
        Transaction t(db);
        db.execute("INSERT INTO COMANDA (NUM_COMANDA) VALUES (4)");
        db.execute("INSERT INTO COMANDA (NUM_COMANDA) VALUES (2)");  // duplicate key
        t.commit();
        FAIL() << "duplicate key accepted";
    } catch (const DbError&) {
    }
    // Still two rows: the insert of 4 was undone along with the failed one.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM COMANDA"), Value(2));
}

TEST_P(PortableSqlTest, TablesOfAnotherDatabaseAreReachedByName) {
    {
        Conexao xml;
        // Always made natively, whatever the parameter, as BancoXML_2024_07.db beside the main
        // database; closed at the end of the block before the main connection reaches it.
        xml.open(test::sqliteParams(dir, "BancoXML_2024_07", DriverId::SQLite), test::creating());
        xml.executeBatch(test::fixture("xmldb.sql"));
        xml.execute("INSERT INTO NFE_DOCUMENTO (COD_VND_NOTA, DOCUMENTO_XML) VALUES (5, '<NFe/>')");
    }
    db.execute("INSERT INTO VND_NOTA (COD_VND_NOTA, NF_NUMERO) VALUES (5, 900)");
    const auto table = db.otherDatabaseTable("BancoXML_2024_07", "NFE_DOCUMENTO");
    // The name comes back bracketed as [database].[table], ready to splice into SQL.
    EXPECT_EQ(table, "[BancoXML_2024_07].[NFE_DOCUMENTO]");
    const auto r = db.query("SELECT v.NF_NUMERO AS numero, x.DOCUMENTO_XML AS xml FROM VND_NOTA v JOIN " +
                            table + " x ON x.COD_VND_NOTA = v.COD_VND_NOTA");
    ASSERT_EQ(r.rowCount(), 1u);
    EXPECT_EQ(r.at(0, "xml"), Value("<NFe/>"));
    EXPECT_EQ(db.otherDatabaseTable("bancoxml_2024_07", "NFE_DOCUMENTO"),
              "[bancoxml_2024_07].[NFE_DOCUMENTO]");
    // The connection's own database maps to main.
    EXPECT_EQ(db.otherDatabaseTable("BancoTarkoMatriz", "LOJA"), "[main].[LOJA]");

    // a database that does not exist is neither reached nor created
    EXPECT_THROW(db.otherDatabaseTable("BancoXML_2023_01", "NFE_DOCUMENTO"), DbError);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "BancoXML_2023_01.db"));
    // A name with a path part is refused too.
    EXPECT_THROW(db.otherDatabaseTable("../BancoXML_2024_07", "NFE_DOCUMENTO"), DbError);
}

// A kept connection reaches more half-year databases over the months than SQLite attaches at a
// time; every one stays reachable, also one reached long before.
TEST_P(PortableSqlTest, MoreOtherDatabasesThanSqliteAttachesAtATimeStayReachable) {
    constexpr int kBancos = 14;
    // Fourteen files, BancoXML_2010_01 through BancoXML_2023_01; file i holds a single row
    // numbered i.
    const auto nome = [](int i) { return fmt::format("BancoXML_{}_01", 2010 + i); };
    for (int i = 0; i < kBancos; ++i) {
        Conexao xml;
        xml.open(test::sqliteParams(dir, nome(i), DriverId::SQLite), test::creating());
        xml.executeBatch(test::fixture("xmldb.sql"));
        xml.execute("INSERT INTO NFE_DOCUMENTO (COD_VND_NOTA, DOCUMENTO_XML) VALUES (:n, '<NFe/>')",
                    {{"n", i}});
    }
    // Visits every file, then goes back to 0, 13 and 5; MAX must equal i, so reaching the wrong
    // file, or losing one visited earlier, shows up.
    for (const int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 13, 5}) {
        const auto table = db.otherDatabaseTable(nome(i), "NFE_DOCUMENTO");
        EXPECT_EQ(db.scalar("SELECT MAX(COD_VND_NOTA) FROM " + table), Value(i)) << nome(i);
    }
}

TEST_P(PortableSqlTest, RowLimitMarkersLimitOnThisEngine) {
    for (int i = 1; i <= 5; ++i) db.execute("INSERT INTO COMANDA (NUM_COMANDA) VALUES (:n)", {{"n", i}});
    // Both row-limit markers are written into one statement; only two rows come back, highest
    // first (5, 4), so this engine applies the limit and the markers cause no syntax error.
    const auto r =
        db.query("SELECT {TOP 2} NUM_COMANDA AS n FROM COMANDA ORDER BY NUM_COMANDA DESC {LIMIT 2}");
    ASSERT_EQ(r.rowCount(), 2u);
    EXPECT_EQ(r.at(0, "n"), Value(5));
    EXPECT_EQ(r.at(1, "n"), Value(4));
}

TEST_P(PortableSqlTest, BatchesRunEveryStatementIncludingTriggerBodies) {
    // Semicolons inside the trigger body, inside a comment and inside a quoted text must not split
    // statements.
    const auto changed = db.executeBatch(
        "CREATE TABLE LOG_T (N int);\n"
        "CREATE TRIGGER TR_COMANDA AFTER INSERT ON COMANDA BEGIN\n"
        "  INSERT INTO LOG_T (N) VALUES (NEW.NUM_COMANDA);\n"
        "  INSERT INTO LOG_T (N) VALUES (-NEW.NUM_COMANDA);\n"
        "END;\n"
        "-- a comment; with a semicolon\n"
        "INSERT INTO COMANDA (NUM_COMANDA, OBS) VALUES (9, 'a;b');\n"
        "UPDATE COMANDA SET OBS = 'c' WHERE NUM_COMANDA = 9;");
    // The insert and the update each change a row; at least, since whether rows written by the
    // trigger are counted is left open.
    EXPECT_GE(changed, 2);
    // Two LOG_T rows: both statements of the trigger body ran for the one insert.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM LOG_T"), Value(2));
    // "c" shows the update after the quoted "a;b" ran as well.
    EXPECT_EQ(db.scalar("SELECT OBS FROM COMANDA"), Value("c"));
}

TEST_P(PortableSqlTest, FailuresAreReportedWithoutTheirValues) {
    db.execute("INSERT INTO LOJA (COD_LOJA, RAZAO_SOCIAL) VALUES (1, 'x')");
    try {
        db.execute("INSERT INTO LOJA (COD_LOJA, RAZAO_SOCIAL) VALUES (:c, :r)",
                   {{"c", 1}, {"r", "segredo-123"}});
        FAIL() << "duplicate key accepted";
    } catch (const DbError& e) {
        const std::string message = e.what();
        // The engine's reason stays in the message, but bound values never do.
        EXPECT_NE(message.find("UNIQUE"), std::string::npos) << message;
        EXPECT_EQ(message.find("segredo-123"), std::string::npos) << message;
    }
    EXPECT_THROW(db.query("SELECT * FROM LOJA WHERE COD_LOJA = :c"), DbError);  // no value for :c
    EXPECT_THROW(db.query("SELECT * FROM NAO_EXISTE"), DbError);
    // query takes one statement per call.
    EXPECT_THROW(db.query("SELECT 1; SELECT 2"), DbError);                      // one statement per call
    EXPECT_THROW(db.query("SELECT * FROM LOJA WHERE COD_LOJA = @c"), DbError);  // not a named parameter
    // A positional marker with no value bound is refused.
    EXPECT_THROW(db.execute("DELETE FROM LOJA WHERE COD_LOJA = ?"), DbError);
    // None of the failures above wrote anything.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM LOJA"), Value(1));
}

TEST_P(PortableSqlTest, DatabaseFileIsDurableAndLoadsNoOtherCode) {
    EXPECT_EQ(db.scalar("PRAGMA journal_mode"), Value("wal"));
    // WAL journal with FULL sync on both paths.
    EXPECT_EQ(db.scalar("PRAGMA synchronous"), Value(2));  // FULL
    // statements cannot load code: refused before the file is even looked for
    try {
        db.scalar("SELECT load_extension(:p)", {{"p", (dir.path() / "lib.so").string()}});
        FAIL() << "load_extension ran";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("not authorized"), std::string::npos) << e.what();
    }
}

TEST_P(PortableSqlTest, MissingDatabaseIsNotCreated) {
    Conexao other;
    // Without creating(), opening a name with no file fails, leaves the connection closed and
    // makes no file.
    EXPECT_THROW(other.open(test::sqliteParams(dir, "NaoExiste", GetParam())), DbError);
    EXPECT_FALSE(other.isOpen());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NaoExiste.db"));
    // A connection that never opened refuses queries rather than running them.
    EXPECT_THROW(other.query("SELECT 1"), DbError);
}

TEST_P(PortableSqlTest, LockedDatabaseWaitsForTheBusyTimeoutThenFails) {
    ConnectionOptions quick;
    // A short busy timeout keeps the expected wait brief.
    quick.busyTimeout = std::chrono::milliseconds(100);
    Conexao other;
    other.open(test::sqliteParams(dir, "BancoTarkoMatriz", GetParam()), quick);
    Transaction writing(db);
    db.execute("INSERT INTO COMANDA (NUM_COMANDA) VALUES (1)");
    // readers are not blocked by the writer (WAL) ...
    EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM COMANDA"), Value(0));
    // ... a second writer waits, then fails
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(other.execute("INSERT INTO COMANDA (NUM_COMANDA) VALUES (2)"), DbError);
    // Checks the writer waited for about the timeout before failing, rather than failing at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    writing.commit();
    // Once the first writer commits, the same insert on the waiting connection goes through.
    EXPECT_EQ(other.execute("INSERT INTO COMANDA (NUM_COMANDA) VALUES (2)"), 1);
}

// Every PortableSqlTest runs twice: native SQLite and SQLite through ODBC.
INSTANTIATE_TEST_SUITE_P(BothPaths, PortableSqlTest,
                         ::testing::Values(DriverId::SQLite, DriverId::SQLiteODBC), driverName);

// One database, read natively and through ODBC: the same rows, names, kinds and values.
TEST(SamePathsTest, NativeAndOdbcReadTheSame) {
    TempDir dir;
    Conexao native;
    native.open(test::sqliteParams(dir, "loja", DriverId::SQLite), test::creating());
    native.executeBatch(kValuesTable);
    native.execute(
        "INSERT INTO VALORES (ID, PRECO, TOTAL, QTD, QUANDO, DIA, ATIVO, FOTO, NOME, OBS) VALUES "
        "(1, 12.5, 3, 0.25, '2024-01-02 03:04:05', '2024-01-02', 1, x'00ff', 'a''b', 'longo'), "
        "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    Conexao odbc;
    // Opened through ODBC without creating(): the file is the one the native connection made.
    odbc.open(test::sqliteParams(dir, "loja", DriverId::SQLiteODBC));
    const char* queries[] = {
        "SELECT * FROM VALORES ORDER BY ID",
        "SELECT ID AS id, PRECO * 2 AS dobro, COALESCE(NOME, '-') AS nome, QUANDO AS quando FROM VALORES "
        "ORDER BY ID",
        "SELECT COUNT(*) AS n, SUM(QTD) AS soma, MAX(QUANDO) AS ultimo FROM VALORES",
    };
    for (const char* sql : queries) {
        const auto a = native.query(sql);
        const auto b = odbc.query(sql);
        // Fatal on a column-count mismatch, so the index loop below stays within both results.
        ASSERT_EQ(a.columns().size(), b.columns().size()) << sql;
        for (std::size_t i = 0; i < a.columns().size(); ++i) {
            EXPECT_EQ(a.columns()[i].name, b.columns()[i].name) << sql;
            EXPECT_EQ(a.columns()[i].kind, b.columns()[i].kind) << sql << " " << a.columns()[i].name;
        }
        EXPECT_EQ(a.rows(), b.rows()) << sql;
    }
}

}  // namespace
}  // namespace vorn::db
