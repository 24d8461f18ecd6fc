// The writes of the process's connections to one SQLite file run on one session of that file (its
// pages stay cached from one write to the next), and transactions waiting behind one another share
// one commit there. What each connection writes and reads, and the outcome of each transaction,
// must stay what they would be on a session of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "DbTestSupport.h"
#include "EsperaNaFila.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db::test {
namespace {

using namespace std::chrono_literals;

class EscritorArquivo : public ::testing::Test {
  protected:
    void SetUp() override {
        Conexao c;
        c.open(sqliteParams(dir, "loja", DriverId::SQLite), creating());
        c.execute("create table t (n integer)");
        Conexao outro;
        outro.open(sqliteParams(dir, "outro", DriverId::SQLite), creating());
        outro.execute("create table o (n integer)");
    }
    std::unique_ptr<Conexao> Abrir(const std::string& banco = "loja",
                                   std::chrono::milliseconds espera = 10s) {
        auto c = std::make_unique<Conexao>();
        ConnectionOptions opcoes;
        opcoes.writerQueueTimeout = espera;
        c->open(sqliteParams(dir, banco, DriverId::SQLite), opcoes);
        return c;
    }
    std::int64_t Contar(const std::string& sql) { return Abrir()->scalar(sql).toInt64().value_or(-1); }

    TempDir dir;
};

// A connection with another database attached names its tables in its writes: they run on its own
// session, which has the attachment, and the others' writes go on.
TEST_F(EscritorArquivo, AConnectionWithAnAttachedDatabaseWritesThroughIt) {
    auto comum = Abrir();
    comum->execute("insert into t values (1)");
    auto anexando = Abrir();
    const std::string tabela = anexando->otherDatabaseTable("outro", "o");
    {
        Transaction tx(*anexando);
        anexando->execute("insert into " + tabela + " select count(*) from t");
        anexando->execute("insert into t values (2)");
        tx.commit();
    }
    comum->execute("insert into t values (3)");
    EXPECT_EQ(Contar("select count(*) from t"), 3);
    EXPECT_EQ(Abrir("outro")->scalar("select n from o").toInt64(), 1);
}

// What a write makes in the session that runs it (a TEMP table) is seen by the connection's own
// queries, and is no other connection's.
TEST_F(EscritorArquivo, SessionObjectsStayWithTheConnectionThatMadeThem) {
    auto dono = Abrir();
    auto outro = Abrir();
    outro->execute("insert into t values (1)");
    dono->execute("create temp table rascunho (n integer)");
    dono->execute("insert into rascunho values (7)");
    {
        Transaction tx(*dono);
        dono->execute("insert into t select n from rascunho");
        tx.commit();
    }
    EXPECT_EQ(dono->scalar("select count(*) from rascunho").toInt64(), 1);
    EXPECT_THROW(outro->query("select * from rascunho"), DbError);
    outro->execute("insert into t values (2)");
    EXPECT_EQ(Contar("select sum(n) from t"), 10);
}

// A file made anew under the same name (a restored copy) is written as the new file, never through
// a session that still holds the file it replaced.
TEST_F(EscritorArquivo, AFileMadeAnewUnderTheSameNameIsWrittenAsTheNewFile) {
    auto antigo = Abrir();
    antigo->execute("insert into t values (1)");  // the old file's writing session is open
    const auto caminho = dir.path() / "loja.db";
    std::filesystem::rename(caminho, dir.path() / "loja-antiga.db");
    std::filesystem::remove(dir.path() / "loja.db-wal");
    std::filesystem::remove(dir.path() / "loja.db-shm");
    {
        Conexao nova;
        nova.open(sqliteParams(dir, "loja", DriverId::SQLite), creating());
        nova.execute("create table t (n integer)");
    }
    auto novo = Abrir();
    novo->execute("insert into t values (2)");
    {
        Transaction tx(*novo);
        novo->execute("insert into t values (3)");
        tx.commit();
    }
    EXPECT_EQ(Contar("select sum(n) from t"), 5);
}

// A connection that closes or rolls back in the middle of its transaction leaves nothing of it on
// the shared session: the next writer's transaction is its own.
TEST_F(EscritorArquivo, AnUnfinishedTransactionIsNotInheritedByTheNextWriter) {
    {
        auto c = Abrir();
        c->begin();
        c->execute("insert into t values (1)");
        // closed while writing
    }
    {
        auto c = Abrir();
        Transaction tx(*c);
        c->execute("insert into t values (2)");
        EXPECT_THROW(c->execute("insert into nao_existe values (1)"), DbError);
        // rolled back by the guard
    }
    auto c = Abrir();
    Transaction tx(*c);
    c->execute("insert into t values (4)");
    tx.commit();
    EXPECT_EQ(Contar("select sum(n) from t"), 4);
}

// Transactions of other connections waiting for the file behind a committing one share its commit:
// each commit returns once the last of them is committed, and nothing of them shows before.
class TransacoesAgrupadas : public EscritorArquivo {
  protected:
    // Starts `escrever` on its own thread and returns once that thread waits in the file's queue
    // (`escrever` begins by opening its connection and asking for the file's turn).
    template <class F>
    auto NaFila(F escrever) {
        auto thread = std::make_shared<std::atomic<pid_t>>(0);
        auto futuro = std::async(std::launch::async, [thread, escrever = std::move(escrever)]() mutable {
            thread->store(IdDaThread());
            return escrever();
        });
        EXPECT_TRUE(VistaEsperando(*thread)) << "a writer was never seen waiting for its turn";
        return futuro;
    }
    // A transaction that inserts `n` and commits; its connection is closed after it.
    std::future<void> Inserir(int n) {
        return NaFila([this, n] {
            auto c = Abrir();
            Transaction tx(*c);
            c->execute("insert into t values (:n)", Params{{"n", n}});
            tx.commit();
        });
    }
};

TEST_F(TransacoesAgrupadas, WaitingTransactionsShareOneCommitAndEachKeepsItsOutcome) {
    auto dono = Abrir();
    dono->begin();
    dono->execute("insert into t values (1)");
    auto dois = Inserir(2);
    // The third waits inside the group until the test lets it go, then fails: only its own row goes.
    std::promise<void> inseriu, pode;
    auto tres = NaFila([&] {
        auto c = Abrir();
        Transaction tx(*c);
        c->execute("insert into t values (3)");
        inseriu.set_value();
        pode.get_future().wait();
        throw std::runtime_error("a chamada desistiu");
    });
    auto quatro = Inserir(4);
    auto commitDono = std::async(std::launch::async, [&] { dono->commit(); });

    inseriu.get_future().wait();  // the first two are in the group, the third is writing
    EXPECT_EQ(commitDono.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(dois.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(Contar("select count(*) from t"), 0);  // nothing committed yet
    pode.set_value();

    commitDono.get();
    dois.get();
    EXPECT_THROW(tres.get(), std::runtime_error);
    quatro.get();
    EXPECT_EQ(Contar("select sum(n) from t"), 7);
    EXPECT_EQ(Contar("select count(*) from t"), 3);
}

// A connection closed in the middle of its transaction in a group takes only its own writes away.
TEST_F(TransacoesAgrupadas, AConnectionClosedInsideTheGroupUndoesOnlyItsOwnWrites) {
    auto dono = Abrir();
    dono->begin();
    dono->execute("insert into t values (1)");
    auto fechada = NaFila([this] {
        auto c = Abrir();
        c->begin();
        c->execute("insert into t values (2)");
        // closed while writing
    });
    auto tres = Inserir(3);
    dono->commit();
    fechada.get();
    tres.get();
    EXPECT_EQ(Contar("select sum(n) from t"), 4);
}

// When a failure makes SQLite undo the whole transaction (a statement stopped at its call's time
// limit), the writes of the group's earlier members are gone too: their commits fail instead of
// reporting writes that are not there, and the writers after them go on.
TEST_F(TransacoesAgrupadas, AFailureThatUndoesTheWholeTransactionFailsEveryMemberOfTheGroup) {
    auto dono = Abrir();
    dono->begin();
    dono->execute("insert into t values (1)");
    auto segundo = Inserir(2);
    auto interrompida = NaFila([this] {
        auto c = Abrir();
        Transaction tx(*c);
        const sys::WorkLimitScope limite(
            sys::WorkLimit{std::chrono::steady_clock::now() + 50ms, nullptr});  // met while it counts
        c->execute(
            "with recursive c(x) as (select 1 union all select x + 1 from c where x < 50000000) "
            "insert into t select max(x) from c");
        tx.commit();
    });
    auto depois = Inserir(4);
    EXPECT_THROW(dono->commit(), DbError);
    EXPECT_THROW(segundo.get(), DbError);
    EXPECT_THROW(interrompida.get(), DbError);
    depois.get();
    EXPECT_EQ(Contar("select sum(n) from t"), 4);
    // The file's writing session goes on.
    auto c = Abrir();
    Transaction tx(*c);
    c->execute("insert into t values (5)");
    tx.commit();
    EXPECT_EQ(Contar("select sum(n) from t"), 9);
}

}  // namespace
}  // namespace vorn::db::test
