// The writes of the process's connections to one SQLite file run on one session of that file (its
// pages stay cached from one write to the next), and the reads of a write operation may run there
// too, in the file's turn (ReadInTurn). What each connection writes and reads must stay what it
// would be on a session of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "DbTestSupport.h"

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

// Reads in the file's turn see the committed state, other writers wait for their end, and a write
// of the reading connection ends them first.
TEST_F(EscritorArquivo, ReadsInTheTurnHoldOtherWritersBackUntilTheyEnd) {
    auto leitor = Abrir();
    auto escritor = Abrir();
    escritor->execute("insert into t values (1)");
    std::future<std::int64_t> espera;
    {
        const ReadInTurn leitura(*leitor);
        EXPECT_EQ(leitor->scalar("select sum(n) from t").toInt64(), 1);
        espera = std::async(std::launch::async,
                            [&] { return escritor->executeCommitted("insert into t values (2)"); });
        EXPECT_EQ(espera.wait_for(100ms), std::future_status::timeout);
        EXPECT_EQ(leitor->scalar("select sum(n) from t").toInt64(), 1);
    }
    EXPECT_EQ(espera.get(), 1);
    EXPECT_EQ(leitor->scalar("select sum(n) from t").toInt64(), 3);

    std::optional<ReadInTurn> leitura;
    leitura.emplace(*leitor);
    EXPECT_THROW(leitor->beginReading(), DbError);
    EXPECT_EQ(leitor->execute("insert into t values (4)"), 1);  // ends the read, then writes
    EXPECT_FALSE(leitor->reading());
    EXPECT_EQ(escritor->executeCommitted("insert into t values (5)"), 1);  // not held back
    leitura.reset();
    EXPECT_EQ(Contar("select sum(n) from t"), 12);
}

TEST_F(EscritorArquivo, ReadsInTheTurnAreRefusedInsideATransaction) {
    auto c = Abrir();
    Transaction tx(*c);
    EXPECT_THROW(c->beginReadingInTurn(), DbError);
}

}  // namespace
}  // namespace vorn::db::test
