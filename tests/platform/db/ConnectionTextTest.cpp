/*
 * Tests of the connection-text layer. parseConnectionText reads ';'-separated key=value pieces
 * into ConnectionParams, and buildConnectionText writes them back in a fixed order that parses
 * again. mssqlOdbcString turns params and ConnectionOptions into an ODBC string whose values sit
 * in braces. sqliteFilePath and sqliteOdbcString turn a folder and a database name into a file
 * path and an unbraced ODBC string. Every refusal is a DbError. The last test checks where the
 * SQLite functions extension is looked for, relative to a program's folder, and that the default
 * ODBC string loads it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "DbTestSupport.h"
#include "platform/db/ConnectionText.h"
#include "platform/db/DbError.h"
#include "platform/db/SqliteFunctions.h"

namespace vorn::db {
namespace {

// The password keeps its own '=' ("s3=cret" comes back whole), so a piece is split only at its
// first '='. "Yes" for MARS reads as true.
TEST(ConnectionTextTest, ReadsTheServersForm) {
    const auto p = parseConnectionText(
        "Database=BancoTarkoMatriz;User_Name=administrador;Password=s3=cret;Server=.\\Tarko;DriverID=MSSQL;"
        "MARS=Yes");
    EXPECT_EQ(p.database, "BancoTarkoMatriz");
    EXPECT_EQ(p.userName, "administrador");
    EXPECT_EQ(p.password, "s3=cret");
    EXPECT_EQ(p.server, ".\\Tarko");
    EXPECT_EQ(p.driver, DriverId::MSSQL);
    EXPECT_TRUE(p.mars);
}

// Keys match in any case, and the driver value "sqlite" is read as SQLite. Build writes all six
// keys in the order Database, User_Name, Password, Server, DriverID, MARS. It writes empty user
// and password as empty values and MARS as Yes, although the text read here said No.
TEST(ConnectionTextTest, KeysIgnoreCaseAndBuildGivesTheFixedOrder) {
    const auto p = parseConnectionText("driverid=sqlite;server=/var/db;DATABASE=loja;mars=No;");
    EXPECT_EQ(p.driver, DriverId::SQLite);
    EXPECT_EQ(p.server, "/var/db");
    EXPECT_EQ(p.database, "loja");
    EXPECT_FALSE(p.mars);
    EXPECT_EQ(buildConnectionText(p),
              "Database=loja;User_Name=;Password=;Server=/var/db;DriverID=SQLite;MARS=Yes");
    // Parsing the built text gives back the same database and driver.
    const auto again = parseConnectionText(buildConnectionText(p));
    EXPECT_EQ(again.database, p.database);
    EXPECT_EQ(again.driver, DriverId::SQLite);
}

TEST(ConnectionTextTest, RefusesTextsThatAValueCouldHaveBent) {
    // Each of these must throw. A key given twice (Server, DriverID) is refused. So is a password
    // holding ';', whose tail "b" becomes a piece with no '='. A key outside the known set, a
    // missing DriverID, a driver such as MySQL that is not supported, and the empty text are
    // refused too.
    const char* refused[] = {
        // a database name from a client that tries to move the connection elsewhere
        "Database=x;Server=evil;User_Name=u;Password=p;Server=real;DriverID=MSSQL;MARS=Yes",
        "Database=x;DriverID=SQLite;User_Name=u;Password=p;Server=s;DriverID=MSSQL;MARS=Yes",
        "Database=x;User_Name=u;Password=a;b;Server=s;DriverID=MSSQL;MARS=Yes",   // piece without '='
        "Database=x;User_Name=u;Password=p;Server=s;DriverID=MSSQL;Trusted=yes",  // unknown key
        "Database=x;User_Name=u;Password=p;Server=s;MARS=Yes",                    // no driver
        "Database=x;User_Name=u;Password=p;Server=s;DriverID=MySQL;MARS=Yes",     // unsupported driver
        "",
    };
    // Streaming the text names the failing case in the test output.
    for (const char* text : refused) EXPECT_THROW(parseConnectionText(text), DbError) << text;
}

// The error for an unknown key quotes neither the password's value nor the unknown key's name.
TEST(ConnectionTextTest, MessagesNeverRepeatThePassword) {
    try {
        parseConnectionText("Database=x;Password=segredo;parte=1;DriverID=MSSQL");
        FAIL() << "accepted an unknown key";
    } catch (const DbError& e) {
        EXPECT_EQ(std::string(e.what()).find("segredo"), std::string::npos);
        EXPECT_EQ(std::string(e.what()).find("parte"), std::string::npos);
    }
}

// One translation case: the params given and the exact ODBC string expected back.
struct OdbcCase {
    ConnectionParams params;
    const char* odbc;
};

// With default options the driver is FreeTDS, and Server, Database, UID and PWD are each braced.
// ClientCharset=UTF-8 and TDS_Version=7.4 follow unbraced. A '}' inside a value is doubled, so the
// password "a;b}c" becomes {a;b}}c}. "." becomes localhost but keeps its "\instance", while
// "(local)" becomes plain localhost.
TEST(ConnectionTextTest, TranslatesToABracedOdbcString) {
    const OdbcCase cases[] = {
        {{"BancoTarkoMatriz", "administrador", "5908150931059810dc", "SRV\\TARKO", DriverId::MSSQL, true},
         "Driver={FreeTDS};Server={SRV\\TARKO};Database={BancoTarkoMatriz};UID={administrador};"
         "PWD={5908150931059810dc};ClientCharset=UTF-8;TDS_Version=7.4"},
        // the name stays one value: its '}' is doubled and its ';' and '=' are inside braces
        {{"x};Driver={evil", "u", "p", "host,1433", DriverId::MSSQL, true},
         "Driver={FreeTDS};Server={host,1433};Database={x}};Driver={evil};UID={u};PWD={p};ClientCharset=UTF-"
         "8;TDS_Version=7.4"},
        {{"db", "u", "a;b}c", ".\\Tarko", DriverId::MSSQL, true},
         "Driver={FreeTDS};Server={localhost\\Tarko};Database={db};UID={u};PWD={a;b}}c};ClientCharset=UTF-8;"
         "TDS_Version=7.4"},
        {{"db", "", "", "(local)", DriverId::MSSQL, true},
         "Driver={FreeTDS};Server={localhost};Database={db};UID={};PWD={};ClientCharset=UTF-8;TDS_Version=7."
         "4"},
    };
    const ConnectionOptions options;
    for (const auto& c : cases) EXPECT_EQ(mssqlOdbcString(c.params, options), c.odbc);
    // Another odbcDriver replaces only the Driver piece. Its first 39 characters are exactly
    // "Driver={" (8), the 29-character name and "};" (2).
    ConnectionOptions other;
    other.odbcDriver = "ODBC Driver 18 for SQL Server";
    EXPECT_EQ(mssqlOdbcString(cases[0].params, other).substr(0, 39),
              "Driver={ODBC Driver 18 for SQL Server};");
}

// A named instance whose port was found is reached at its host and port: the driver then does not
// look the instance up itself (which takes 16 s when nothing answers).
TEST(ConnectionTextTest, NamedInstanceWithItsPort) {
    // Given port 49712, the local named instance is written as host localhost followed by
    // Port=49712, with no instance name left in Server.
    ConnectionParams p{"db", "u", "p", ".\\Tarko", DriverId::MSSQL, true};
    EXPECT_EQ(
        mssqlOdbcString(p, ConnectionOptions{}, 49712),
        "Driver={FreeTDS};Server={localhost};Port=49712;Database={db};UID={u};PWD={p};ClientCharset=UTF-8;"
        "TDS_Version=7.4");
    // A '}' in the host is still doubled when a port is given, and the part after '\' is dropped.
    // The 47 characters are "Driver={FreeTDS};" (17), "Server={loja-srv}}};" (20) and "Port=1433;"
    // (10).
    p.server = "loja-srv}\\SQL2019";
    EXPECT_EQ(mssqlOdbcString(p, ConnectionOptions{}, 1433).substr(0, 47),
              "Driver={FreeTDS};Server={loja-srv}}};Port=1433;");

    // splitSqlServerName maps ".", "(local)" in any case and "(localdb)" to localhost. The part
    // after '\' is the instance, empty when there is none. Any other host, such as an address, is
    // kept as written.
    const struct {
        const char* server;
        const char* host;
        const char* instance;
    } names[] = {{".\\Tarko", "localhost", "Tarko"},       {"(local)", "localhost", ""},
                 {"(LOCAL)\\X", "localhost", "X"},         {"srv", "srv", ""},
                 {"10.0.0.5\\TARKO", "10.0.0.5", "TARKO"}, {"(localdb)\\a", "localhost", "a"}};
    for (const auto& n : names) {
        const SqlServerName name = splitSqlServerName(n.server);
        EXPECT_EQ(name.host, n.host) << n.server;
        EXPECT_EQ(name.instance, n.instance) << n.server;
    }
}

// The TDS version goes unbraced (the driver reads it only so): only the known values pass.
TEST(ConnectionTextTest, TdsVersionIsOneOfTheKnownValues) {
    const ConnectionParams p{"db", "u", "p", "srv", DriverId::MSSQL, true};
    // Each known version ends the string. The last 16 characters are ";TDS_Version=" (13) plus the
    // three-character version.
    for (const char* version : {"7.0", "7.1", "7.2", "7.3", "7.4", "8.0"}) {
        ConnectionOptions o;
        o.tdsVersion = version;
        const std::string odbc = mssqlOdbcString(p, o);
        EXPECT_EQ(odbc.substr(odbc.size() - 16), std::string(";TDS_Version=") + version) << version;
    }
    // Every other value throws and fails isTdsVersion: empty, a word, an unlisted number, a
    // leading space, no dot. Because the version is not braced, "7.4;Driver={x}" would otherwise
    // add a piece of its own.
    for (const char* version : {"", "auto", "5.0", "7.4;Driver={x}", " 7.4", "7.5", "74"}) {
        ConnectionOptions o;
        o.tdsVersion = version;
        EXPECT_THROW(mssqlOdbcString(p, o), DbError) << version;
        EXPECT_FALSE(isTdsVersion(version)) << version;
    }
}

// The file is the folder joined with the name plus ".db", and a trailing '/' on the folder makes
// no difference.
TEST(ConnectionTextTest, SqliteFileStaysInItsFolder) {
    ConnectionParams p;
    p.server = "/var/lib/vorn/db";
    p.driver = DriverId::SQLite;
    p.database = "BancoXML_2024_07";
    EXPECT_EQ(sqliteFilePath(p), "/var/lib/vorn/db/BancoXML_2024_07.db");
    p.server = "/var/lib/vorn/db/";
    EXPECT_EQ(sqliteFilePath(p), "/var/lib/vorn/db/BancoXML_2024_07.db");

    // Names with a path separator, "..", a leading dot, a space, a quote, ';' or brackets are
    // refused, and so is the empty name.
    const char* refusedNames[] = {"../etc/passwd", "a/b",  "a\\b", "..",  ".hidden",
                                  "a b",           "x\"y", "",     "a;b", "[a]"};
    for (const char* name : refusedNames) {
        p.database = name;
        EXPECT_THROW(sqliteFilePath(p), DbError) << name;
    }
    // An empty folder, or a folder holding '"', is refused as well.
    p.database = "ok";
    p.server = "";
    EXPECT_THROW(sqliteFilePath(p), DbError);
    p.server = "/tmp/a\"b";
    EXPECT_THROW(sqliteFilePath(p), DbError);
}

// Values here are not braced, so a space in the path passes. ';', braces, a newline, the empty
// path and an extension holding ';' are refused. Timeout is busyTimeout in milliseconds (2500),
// and the sync, journal and no-create pieces are fixed.
TEST(ConnectionTextTest, SqliteOdbcStringRefusesWhatTheDriverCannotQuote) {
    ConnectionOptions o;
    o.sqliteExtension = "/opt/ext.so";
    o.busyTimeout = std::chrono::milliseconds(2500);
    EXPECT_EQ(sqliteOdbcString("/var/db/a b.db", o),
              "Driver={SQLite3};Database=/var/db/a b.db;LoadExt=/opt/ext.so;Timeout=2500;SyncPragma=FULL;"
              "JournalMode=WAL;NoCreat=1");
    for (const char* path : {"/var/d;b.db", "/var/{x}.db", "/var/x\n.db", ""})
        EXPECT_THROW(sqliteOdbcString(path, o), DbError) << path;
    o.sqliteExtension = "/opt/e;x.so";
    EXPECT_THROW(sqliteOdbcString("/var/db/a.db", o), DbError);
}

// The extension is looked for beside the program's libraries, relative to the program's folder:
// <prefix>/bin/../lib/vornserver05 for an installed program (and the test programs of a build
// tree), <folder>/lib/vornserver05 for the server of a build tree. No build path is compiled in.
TEST(ConnectionTextTest, TheExtensionIsFoundBesideTheProgramsLibraries) {
    // Both layouts are built under a temporary folder, each holding a one-byte placeholder file.
    const test::TempDir dir;
    const std::filesystem::path root = dir.path();
    const auto place = [](const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    };
    const std::filesystem::path installed = root / "prefix/lib/vornserver05/vorn_sqlite_functions.so";
    const std::filesystem::path buildTree = root / "build/lib/vornserver05/vorn_sqlite_functions.so";
    place(installed);
    place(buildTree);
    // From prefix/bin the file is found through ../lib. From build it is found through lib, and
    // from build/tests through ../lib, which reaches the same file.
    EXPECT_EQ(detail::sqliteFunctionsExtensionIn(root / "prefix/bin"), installed.string());
    EXPECT_EQ(detail::sqliteFunctionsExtensionIn(root / "build"), buildTree.string());
    EXPECT_EQ(detail::sqliteFunctionsExtensionIn(root / "build/tests"), buildTree.string());
    // Found nowhere: the installed place, which a failing open then names.
    EXPECT_EQ(detail::sqliteFunctionsExtensionIn(root / "elsewhere/bin"),
              (root / "elsewhere/lib/vornserver05/vorn_sqlite_functions.so").string());
    // This test program finds the one built with it, and the ODBC driver is handed that one.
    EXPECT_TRUE(std::filesystem::exists(defaultSqliteExtensionPath())) << defaultSqliteExtensionPath();
    // The default options carry the default extension path as a whole LoadExt piece, delimited by
    // ';' on both sides.
    EXPECT_NE(sqliteOdbcString("/var/db/a.db", ConnectionOptions{})
                  .find(";LoadExt=" + defaultSqliteExtensionPath() + ";"),
              std::string::npos);
}

}  // namespace
}  // namespace vorn::db
