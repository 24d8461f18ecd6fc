// When SQLite itself ends a transaction (a conflict clause ROLLBACK here; a full disk, an I/O error
// or no memory in the tests with a failing disk), nothing of it may be kept and nothing written
// afterwards may land outside a transaction: the caller whose statement did it fails, its later
// statements and commit fail, and every committer waiting in the same group is told to try again.
// A member stopped between its statements leaves the others' work exactly as it was computed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "EscritorArquivoFixture.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db::test {
namespace {

class MotorDesfez : public TransacoesAgrupadas {
  protected:
    void SetUp() override {
        TransacoesAgrupadas::SetUp();
        Abrir()->execute("create unique index t_n on t (n)");
    }
};

// The first transaction of the turn, undone by the engine, writes nothing more: neither its later
// statements (they would run outside any transaction, committed at once) nor, through its commit,
// the transaction of the next writer (its savepoint would open a fresh one).
TEST_F(MotorDesfez, ATransactionTheEngineUndidWritesNothingMoreAndHandsNothingOn) {
    Abrir()->execute("insert into t values (100)");
    auto dono = Abrir();
    dono->begin();
    dono->execute("insert into t values (1)");
    auto proximo = Inserir(4);  // waits for the turn, and begins a transaction
    try {
        dono->execute("insert or rollback into t values (100)");
        ADD_FAILURE() << "the conflict was not reported";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("tente novamente"), std::string::npos) << e.what();
    }
    EXPECT_THROW(dono->execute("insert into t values (2)"), DbError);
    EXPECT_THROW(dono->query("insert into t values (3) returning n"), DbError);
    EXPECT_THROW(dono->commit(), DbError);
    EXPECT_FALSE(dono->inTransaction());
    proximo.get();
    EXPECT_EQ(Contar("select sum(n) from t"), 100 + 4);
    // The connection goes on with transactions of its own.
    Transaction tx(*dono);
    dono->execute("insert into t values (8)");
    tx.commit();
    EXPECT_EQ(Contar("select sum(n) from t"), 112);
}

// A member of a group whose statement makes the engine undo the whole transaction fails, and so
// does every committer waiting in the group ("tente novamente"): nothing of any of them is there.
// The writers after the group go on.
TEST_F(MotorDesfez, AMemberUndoneByTheEngineFailsTheWholeGroupAndNothingOfItIsKept) {
    auto dono = Abrir();
    dono->begin();
    dono->execute("insert into t values (1)");
    auto segundo = Inserir(2);
    std::atomic<bool> seguiuSemFalhar{false};
    auto desfeito = NaFila([&] {
        auto c = Abrir();
        Transaction tx(*c);
        c->execute("insert into t values (3)");
        EXPECT_THROW(c->execute("insert or rollback into t values (1)"), DbError);  // the owner's row
        try {
            c->execute("insert into t values (5)");
            seguiuSemFalhar = true;
        } catch (const DbError&) {
        }
        tx.commit();
    });
    auto depois = Inserir(16);
    auto commitDono = std::async(std::launch::async, [&] { dono->commit(); });
    EsperarFalha(commitDono, "the owner", "tente novamente");
    EsperarFalha(segundo, "the second", "tente novamente");
    EXPECT_THROW(desfeito.get(), DbError);
    depois.get();
    EXPECT_FALSE(seguiuSemFalhar.load()) << "a statement ran after the engine undid its transaction";
    EXPECT_EQ(Contar("select group_concat(n) from t"), 16);
    // The file's writers go on, with groups again.
    auto c = Abrir();
    c->begin();
    c->execute("insert into t values (32)");
    auto mais = Inserir(64);
    c->commit();
    mais.get();
    EXPECT_EQ(Contar("select sum(n) from t"), 16 + 32 + 64);
}

// A member stopped at its caller's limit is undone between its statements, alone; the transactions
// committed with the group keep exactly the values they computed (the time, random(), column
// defaults) and read back, and a later member's copy of a value matches the value.
TEST_F(MotorDesfez, AMemberStoppedAtItsLimitLeavesTheOthersValuesAsTheyComputedThem) {
    Abrir()->executeBatch(
        "create table v (n integer primary key, agora text default (GETDATE()), acaso integer default "
        "(random()), quando text); create table copia (acaso integer)");
    auto dono = Abrir();
    dono->begin();
    dono->execute("insert into v (n, quando) values (1, datetime('now', 'subsec'))");
    const Result lido = dono->query("select agora, acaso, quando from v where n = 1");
    auto parado = NaFila([this] {
        auto c = Abrir();
        Transaction tx(*c);
        c->execute("insert into v (n) values (2)");
        const sys::WorkLimitScope limite(sys::WorkLimit{std::chrono::steady_clock::now() + 50ms, nullptr});
        c->execute(
            "with recursive c(x) as (select 1 union all select x + 1 from c where x < 2000000) "
            "insert into t select max(x) from c");   // runs whole, past its limit
        c->execute("insert into v (n) values (3)");  // refused: its limit has passed
        tx.commit();
    });
    auto copiando = NaFila([this] {
        auto c = Abrir();
        Transaction tx(*c);
        c->execute("insert into copia select acaso from v where n = 1");
        c->execute("insert into v (n) values (4)");
        tx.commit();
    });
    dono->commit();
    EsperarFalha(parado, "the stopped member", "tente novamente");
    copiando.get();
    auto leitor = Abrir();
    const Result gravado = leitor->query("select agora, acaso, quando from v where n = 1");
    ASSERT_EQ(gravado.rows().size(), 1U);
    ASSERT_EQ(lido.rows().size(), 1U);
    EXPECT_EQ(gravado.rows()[0], lido.rows()[0]) << "the owner was told of values that are not the ones kept";
    EXPECT_EQ(
        leitor->scalar("select count(*) from copia join v on v.acaso = copia.acaso and v.n = 1").toInt64(),
        1);
    EXPECT_EQ(leitor->scalar("select group_concat(n) from (select n from v order by n)").toText(), "1,4");
    EXPECT_EQ(leitor->scalar("select count(*) from t").toInt64(), 0);
}

}  // namespace
}  // namespace vorn::db::test
