// A connection's shared read (ReadSnapshot): its queries see the database as it was when the first
// of them ran, whatever other connections commit meanwhile, and anything that writes on the
// connection ends it first, so that no write is ever held back or lost by it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "platform/db/Conexao.h"

namespace vorn::db {
namespace {

class ReadSnapshotSqlite : public ::testing::Test {
  protected:
    void SetUp() override {
        db.open(test::sqliteParams(dir, "leitura", DriverId::SQLite), test::creating());
        db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER)");
        db.execute("insert into t (id, n) values (1, 10)");
        outra.open(test::sqliteParams(dir, "leitura", DriverId::SQLite));
    }

    std::int64_t Soma(Conexao& c) { return c.scalar("select sum(n) as s from t").toInt64().value_or(-1); }

    test::TempDir dir;
    Conexao db;
    Conexao outra;
};

TEST_F(ReadSnapshotSqlite, QueriesSeeOneStateUntilTheEnd) {
    {
        const ReadSnapshot leitura(db);
        EXPECT_TRUE(db.reading());
        EXPECT_EQ(Soma(db), 10);
        // Another connection commits while the read is open: neither its writes nor its commit wait.
        EXPECT_EQ(outra.execute("insert into t (id, n) values (2, 5)"), 1);
        EXPECT_EQ(outra.executeCommitted("update t set n = n + 1 where id = 1"), 1);
        EXPECT_EQ(Soma(db), 10);
        EXPECT_EQ(db.query("select n as n from t where id = 2").rowCount(), 0u);
    }
    EXPECT_FALSE(db.reading());
    EXPECT_EQ(Soma(db), 16);
}

TEST_F(ReadSnapshotSqlite, EveryKindOfWriteEndsTheReadFirst) {
    struct Caso {
        const char* nome;
        std::function<void(Conexao&)> escrever;
    };
    const std::vector<Caso> casos{
        {"execute", [](Conexao& c) { c.execute("update t set n = n + 1"); }},
        {"executeCommitted", [](Conexao& c) { c.executeCommitted("update t set n = n + 1"); }},
        {"executeBatch", [](Conexao& c) { c.executeBatch("update t set n = n + 1;"); }},
        {"transaction",
         [](Conexao& c) {
             Transaction transacao(c);
             c.execute("update t set n = n + 1");
             transacao.commit();
         }},
    };
    std::int64_t esperada = Soma(db);
    for (const Caso& caso : casos) {
        const ReadSnapshot leitura(db);
        EXPECT_EQ(Soma(db), esperada) << caso.nome;
        outra.execute("update t set n = n + 100");  // unseen while the read lasts
        EXPECT_EQ(Soma(db), esperada) << caso.nome;
        caso.escrever(db);  // ends the read: the write sees, and keeps, the other's commit
        esperada += 101;
        EXPECT_FALSE(db.reading()) << caso.nome;
        EXPECT_EQ(Soma(db), esperada) << caso.nome;
        EXPECT_EQ(Soma(outra), esperada) << caso.nome;  // committed, not held in an open transaction
    }
}

TEST_F(ReadSnapshotSqlite, RefusedInsideATransactionOrAnotherRead) {
    {
        Transaction transacao(db);
        EXPECT_THROW(db.beginReading(), DbError);
        transacao.commit();
    }
    const ReadSnapshot leitura(db);
    EXPECT_THROW(db.beginReading(), DbError);
    EXPECT_EQ(Soma(db), 10);
}

TEST_F(ReadSnapshotSqlite, AFailedQueryOrAClosedConnectionLeavesNothingOpen) {
    {
        const ReadSnapshot leitura(db);
        EXPECT_THROW(db.query("select * from nao_existe"), DbError);
        EXPECT_EQ(Soma(db), 10);
    }
    EXPECT_EQ(db.execute("update t set n = 11"), 1);  // no read left open in the way of the write
    {
        std::optional<ReadSnapshot> leitura;
        leitura.emplace(db);
        EXPECT_EQ(Soma(db), 11);
        db.close();  // closes with the read open; the guard then ends nothing
        EXPECT_FALSE(db.reading());
    }
    db.open(test::sqliteParams(dir, "leitura", DriverId::SQLite));
    EXPECT_EQ(outra.executeCommitted("update t set n = 12"), 1);  // the file is not held
    EXPECT_EQ(Soma(db), 12);
}

}  // namespace
}  // namespace vorn::db
