// Statements that open a transaction of their own (free SQL's BEGIN, SAVEPOINT) and leave it open:
// nothing of such a call stays, the call says so, and no other caller ever writes inside it. On
// SQLite every writer of a file in the process writes on one session of that file, so a
// transaction left there would hold every later write of the store, answered and never committed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DbTestSupport.h"
#include "platform/db/FreeSql.h"
#include "platform/db/Session.h"
#include "support/SqliteApoio.h"

namespace vorn::db {
namespace {

std::string Failure(const std::function<void()>& call) {
    try {
        call();
        return "";
    } catch (const DbError& e) {
        return e.what();
    }
}

struct Form {
    const char* name;
    std::function<void(Conexao&)> run;
    const char* says;  // in the call's failure
};

// Every way a statement can leave its session inside a transaction, as an administrator sends it.
const std::vector<Form>& Forms() {
    static const std::vector<Form> forms{
        {"BEGIN alone", [](Conexao& c) { c.execute("BEGIN"); }, "foi desfeita"},
        {"begin in another case and spacing", [](Conexao& c) { c.execute("  bEgIn \n\t ImMeDiAtE  "); },
         "foi desfeita"},
        {"BEGIN TRANSACTION in a batch", [](Conexao& c) { c.executeBatch("begin transaction;"); },
         "foi desfeita"},
        {"a batch that fails between BEGIN and COMMIT",
         [](Conexao& c) {
             c.executeBatch(
                 "BEGIN; insert into t values (100); update t set n = n where n = 1; update nosuch set x = "
                 "1; "
                 "COMMIT");
         },
         "no such table: nosuch"},
        {"a batch that never commits",
         [](Conexao& c) { c.executeBatch("BEGIN; insert into t values (100)"); }, "foi desfeita"},
        {"SAVEPOINT with a write",
         [](Conexao& c) { c.executeBatch("SAVEPOINT x; UPDATE t SET n = n WHERE 0"); }, "foi desfeita"},
        {"SAVEPOINT as a query", [](Conexao& c) { c.query("savepoint y"); }, "foi desfeita"},
        {"BEGIN IMMEDIATE as a query", [](Conexao& c) { c.query("BEGIN IMMEDIATE"); }, "foi desfeita"},
        {"BEGIN as a scalar", [](Conexao& c) { c.scalar("begin deferred"); }, "foi desfeita"},
    };
    return forms;
}

class TransacaoDeixada : public ::testing::Test {
  protected:
    void SetUp() override {
        Conexao c;
        c.open(test::sqliteParams(dir, "loja", DriverId::SQLite), test::creating());
        c.execute("create table t (n integer)");
        c.execute("insert into t values (1)");
    }
    std::unique_ptr<Conexao> Open() {
        auto c = std::make_unique<Conexao>();
        c->open(test::sqliteParams(dir, "loja", DriverId::SQLite));
        return c;
    }
    // What is committed in the file, read by a connection of SQLite's own outside this process's writers.
    std::int64_t Committed(const std::string& sql) const {
        return std::stoll(testes::ConsultarSqlite(dir.path() / "loja.db", sql, "-1", "-1"));
    }

    test::TempDir dir;
};

// After each form, on free SQL's connection and on others: the call failed saying so, nothing it
// wrote is there, and the next transaction, lone write and committed write of other connections
// are each committed when they are answered.
TEST_F(TransacaoDeixada, NoFormLeavesATransactionForOtherWriters) {
    auto admin = Open();
    auto tablet = Open();
    auto caixa = Open();
    int n = 1000;
    for (const auto& form : Forms()) {
        SCOPED_TRACE(form.name);
        {
            const FreeSqlScope free;
            const std::string failure = Failure([&] { form.run(*admin); });
            EXPECT_NE(failure.find(form.says), std::string::npos) << failure;
            EXPECT_NE(failure.find("desfeita"), std::string::npos) << failure;
        }
        EXPECT_FALSE(admin->inTransaction());
        EXPECT_EQ(Committed("select count(*) from t where n = 100"), 0);

        {
            Transaction tx(*tablet);
            tablet->execute("insert into t values (:n)", Params{{"n", ++n}});
            tx.commit();
        }
        EXPECT_EQ(Committed("select count(*) from t where n = " + std::to_string(n)), 1);
        tablet->execute("insert into t values (:n)", Params{{"n", ++n}});
        EXPECT_EQ(Committed("select count(*) from t where n = " + std::to_string(n)), 1);
        EXPECT_EQ(caixa->executeCommitted("insert into t values (:n)", Params{{"n", ++n}}), 1);
        EXPECT_EQ(Committed("select count(*) from t where n = " + std::to_string(n)), 1);
        // the administrator's own next write too
        admin->execute("insert into t values (:n)", Params{{"n", ++n}});
        EXPECT_EQ(Committed("select count(*) from t where n = " + std::to_string(n)), 1);
    }
}

// Transaction control that ends within its call is the administrator's to use: the batch commits
// or rolls back as written.
TEST_F(TransacaoDeixada, ABatchThatEndsItsOwnTransactionRunsAsWritten) {
    auto admin = Open();
    const FreeSqlScope free;
    admin->executeBatch("BEGIN; insert into t values (7); insert into t values (8); COMMIT");
    admin->executeBatch("begin; insert into t values (9); rollback");
    admin->executeBatch("savepoint a; insert into t values (10); release a");
    EXPECT_EQ(Committed("select count(*) from t where n in (7, 8, 10)"), 3);
    EXPECT_EQ(Committed("select count(*) from t where n = 9"), 0);
    // Ending a transaction that is not there is the statement's own failure, and harms nothing.
    for (const char* end : {"COMMIT", "END", "ROLLBACK", "RELEASE nada"}) {
        EXPECT_FALSE(Failure([&] { admin->execute(end); }).empty()) << end;
    }
    admin->execute("insert into t values (11)");
    EXPECT_EQ(Committed("select count(*) from t where n = 11"), 1);
}

// The connection's own transactions and readings are not touched by the check.
TEST_F(TransacaoDeixada, TheConnectionsOwnTransactionsAndReadingsAreNotEnded) {
    auto c = Open();
    {
        Transaction tx(*c);
        c->execute("insert into t values (2)");
        EXPECT_EQ(c->scalar("select count(*) from t").toInt64(), 2);
        EXPECT_TRUE(c->inTransaction());
        tx.commit();
    }
    {
        const ReadSnapshot snapshot(*c);
        EXPECT_EQ(c->scalar("select count(*) from t").toInt64(), 2);
        EXPECT_TRUE(c->reading());
        EXPECT_EQ(c->scalar("select count(*) from t").toInt64(), 2);
    }
    EXPECT_FALSE(c->rollbackLeftTransaction());
    EXPECT_EQ(Committed("select count(*) from t"), 2);
}

// Through the SQLite ODBC driver the engine's state cannot be read at no cost: the call that ends
// free SQL asks, and rolls back what was left.
TEST_F(TransacaoDeixada, ThroughTheOdbcDriverTheLeftTransactionIsRolledBackWhenAsked) {
    Conexao odbc;
    odbc.open(test::sqliteParams(dir, "loja", DriverId::SQLiteODBC));
    EXPECT_FALSE(odbc.rollbackLeftTransaction());
    odbc.executeBatch("BEGIN; insert into t values (50)");
    EXPECT_TRUE(odbc.rollbackLeftTransaction());
    EXPECT_FALSE(odbc.rollbackLeftTransaction());
    EXPECT_EQ(Committed("select count(*) from t where n = 50"), 0);
    auto outro = Open();
    outro->execute("insert into t values (51)");
    EXPECT_EQ(Committed("select count(*) from t where n = 51"), 1);
}

}  // namespace
}  // namespace vorn::db
