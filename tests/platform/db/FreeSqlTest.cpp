// Free SQL on SQLite: under FreeSqlScope, statements cannot reach files beside the connection's
// database (ATTACH, VACUUM INTO, load_extension); the rest of SQL, and every statement outside
// the scope, runs as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DbTestSupport.h"
#include "platform/db/Conexao.h"
#include "platform/db/FreeSql.h"

namespace vorn::db {
namespace {

class FreeSql : public ::testing::Test {
  protected:
    void SetUp() override {
        db.open(test::sqliteParams(dir, "livre", DriverId::SQLite), test::creating());
        db.execute("CREATE TABLE t (a INTEGER)");
        db.execute("INSERT INTO t (a) VALUES (1)");
    }

    std::string Refusal(const std::string& sql) {
        try {
            db.query(sql);
            return "";
        } catch (const DbError& e) {
            return e.what();
        }
    }

    test::TempDir dir;
    Conexao db;
};

TEST_F(FreeSql, StatementsThatReachOtherFilesAreRefusedInTheScope) {
    const auto outside = (dir.path() / "fora.db").string();
    const auto copy = (dir.path() / "copia.db").string();
    const std::vector<std::string> refused = {
        "ATTACH DATABASE '" + outside + "' AS fora",
        "ATTACH '" + outside + "' AS fora",
        "ATTACH 'file:" + outside + "?mode=rwc' AS fora",
        "ATTACH ':memory:' AS m",
        "VACUUM INTO '" + copy + "'",
        "VACUUM main INTO '" + copy + "'",
        "SELECT load_extension('/tmp/nada.so')",
        "select LOAD_EXTENSION('x', 'y')",
    };
    const FreeSqlScope scope;
    for (const auto& sql : refused) {
        SCOPED_TRACE(sql);
        const auto reason = Refusal(sql);
        EXPECT_EQ(reason.rfind("Comando recusado: ", 0), 0u) << reason;
        EXPECT_THROW(db.executeBatch(sql), DbError);
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(copy));

    // Everything else still runs, also a plain VACUUM of the database itself.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM t").toText(), "1");
    EXPECT_EQ(db.execute("UPDATE t SET a = 2"), 1);
    EXPECT_NO_THROW(db.executeBatch("VACUUM"));
    EXPECT_EQ(db.scalar("SELECT a FROM t").toText(), "2");
}

TEST_F(FreeSql, OutsideTheScopeTheServersOwnStatementsAreUnchanged) {
    const auto other = (dir.path() / "outro.db").string();
    {
        const FreeSqlScope scope;
        EXPECT_NE(Refusal("ATTACH '" + other + "' AS o"), "");
    }
    EXPECT_FALSE(FreeSqlScope::Active());
    EXPECT_NO_THROW(db.executeBatch("ATTACH '" + other + "' AS o; CREATE TABLE o.x (b); DETACH o;"));
    EXPECT_TRUE(std::filesystem::exists(other));
    // An error that is not a refusal keeps the database's own message.
    const FreeSqlScope scope;
    EXPECT_NE(Refusal("SELECT * FROM nao_existe").find("no such table"), std::string::npos);
}

TEST_F(FreeSql, ScopesNestAndBelongToTheirThread) {
    const FreeSqlScope outer;
    {
        const FreeSqlScope inner;
        EXPECT_TRUE(FreeSqlScope::Active());
    }
    EXPECT_TRUE(FreeSqlScope::Active());
    bool otherThread = true;
    std::thread([&] { otherThread = FreeSqlScope::Active(); }).join();
    EXPECT_FALSE(otherThread);
}

}  // namespace
}  // namespace vorn::db
