// SQLite connections keep the statements they prepared and run them again for the same text:
// the results must be those of a fresh statement every time (new values, a changed schema, a
// failed run, many texts), and free SQL must never run a kept statement past its authorizer.
#include <gtest/gtest.h>

#include <string>

#include "DbTestSupport.h"
#include "platform/db/Conexao.h"
#include "platform/db/FreeSql.h"

namespace vorn::db {
namespace {

class KeptStatements : public ::testing::Test {
  protected:
    void SetUp() override {
        db.open(test::sqliteParams(dir, "kept", DriverId::SQLite), test::creating());
        db.execute("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER)");
    }

    test::TempDir dir;
    Conexao db;
};

TEST_F(KeptStatements, SameTextRunsWithEachCallsValues) {
    constexpr const char* kInsert =
        "insert into t (id, n) select :id, :n where not exists (select 1 from t where id = :id)";
    constexpr const char* kSelect = "select n as n from t where id = :id";
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(db.execute(kInsert, Params{{"id", "k" + std::to_string(i)}, {"n", i * 10}}), 1);
    }
    EXPECT_EQ(db.execute(kInsert, Params{{"id", "k3"}, {"n", 99}}), 0);  // already there
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(db.scalar(kSelect, Params{{"id", "k" + std::to_string(i)}}).toInt64(), i * 10);
    }
    EXPECT_TRUE(db.scalar(kSelect, Params{{"id", "none"}}).isNull());
}

TEST_F(KeptStatements, FailedRunLeavesTheStatementReady) {
    constexpr const char* kInsert = "insert into t (id, n) values (:id, :n)";
    db.execute(kInsert, Params{{"id", "a"}, {"n", 1}});
    EXPECT_THROW(db.execute(kInsert, Params{{"id", "a"}, {"n", 2}}), DbError);  // primary key
    EXPECT_EQ(db.execute(kInsert, Params{{"id", "b"}, {"n", 2}}), 1);

    // A query that fails on its second row, then runs whole once the row is gone.
    db.execute("insert into t (id, n) values ('min', -9223372036854775807 - 1)");
    constexpr const char* kAbs = "select abs(n) as v from t order by n desc";
    EXPECT_THROW(db.query(kAbs), DbError);  // integer overflow
    {
        Transaction transacao(db);  // the failed run holds no read transaction that would block it
        db.execute("delete from t where id = 'min'");
        transacao.commit();
    }
    EXPECT_EQ(db.query(kAbs).rowCount(), 2u);
}

TEST_F(KeptStatements, ChangedSchemaGivesTheNewColumns) {
    constexpr const char* kAll = "select * from t order by id";
    db.execute("insert into t (id, n) values ('a', 1)");
    ASSERT_EQ(db.query(kAll).columns().size(), 2u);

    // Changed by this connection...
    db.execute("ALTER TABLE t ADD COLUMN preco NUMERIC(15,4) DEFAULT 2.5");
    auto linhas = db.query(kAll);
    ASSERT_EQ(linhas.columns().size(), 3u);
    EXPECT_EQ(linhas.columns()[2].name, "preco");
    EXPECT_EQ(linhas.columns()[2].kind, ColumnKind::Decimal);
    EXPECT_TRUE(linhas.at(0, "preco").is<Decimal>());

    // ...and by another one: the table made again with other types.
    Conexao outra;
    outra.open(test::sqliteParams(dir, "kept", DriverId::SQLite));
    outra.executeBatch("DROP TABLE t; CREATE TABLE t (id TEXT, n TEXT); INSERT INTO t VALUES ('a', '7')");
    linhas = db.query(kAll);
    ASSERT_EQ(linhas.columns().size(), 2u);
    EXPECT_EQ(linhas.columns()[1].kind, ColumnKind::Text);
    EXPECT_EQ(linhas.at(0, "n"), Value(std::string("7")));
}

TEST_F(KeptStatements, ManyTextsEachGiveTheirOwnResult) {
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i) {
            const auto sql = "select :v + " + std::to_string(i) + " as r";
            ASSERT_EQ(db.scalar(sql, Params{{"v", round}}).toInt64(), i + round) << sql;
        }
    }
}

TEST_F(KeptStatements, FreeSqlIsCheckedEvenWhenTheTextRanBefore) {
    const auto outside = (dir.path() / "fora.db").string();
    const auto attach = "ATTACH DATABASE '" + outside + "' AS fora";
    db.execute(attach);  // the server's own statement: allowed, and the connection has seen it
    db.execute("DETACH DATABASE fora");
    const FreeSqlScope scope;
    try {
        db.execute(attach);
        FAIL() << "attached under free SQL";
    } catch (const DbError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Comando recusado: ", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace vorn::db
