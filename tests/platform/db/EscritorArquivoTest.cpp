// The writes of the process's connections to one SQLite file run on one session of that file (its
// pages stay cached from one write to the next), and transactions waiting behind one another share
// one commit there. What each connection writes and reads, and the outcome of each transaction,
// must stay what they would be on a session of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DbTestSupport.h"
#include "EsperaNaFila.h"
#include "platform/db/EscritaArquivo.h"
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
        opcoes.groupWaitLimit = tempoDoGrupo;
        c->open(sqliteParams(dir, banco, DriverId::SQLite), opcoes);
        return c;
    }
    std::int64_t Contar(const std::string& sql) { return Abrir()->scalar(sql).toInt64().value_or(-1); }

    TempDir dir;
    std::chrono::milliseconds tempoDoGrupo{10000};
};

// The file's writing session is lent with no transaction open, whatever its last user left.
TEST_F(EscritorArquivo, TheWritingSessionIsLentClean) {
    const auto arquivo = (dir.path() / "loja.db").string();
    detail::EscritorArquivo escritor(arquivo, ConnectionOptions{});
    detail::Session& sessao = escritor.Sessao();
    sessao.execute("BEGIN", {});
    sessao.execute("insert into t values (1)", {});
    detail::Session& emprestada = escritor.SessaoLimpa();
    EXPECT_FALSE(emprestada.rollbackLeftTransaction()) << "lent inside a transaction";
    emprestada.execute("insert into t values (2)", {});
    EXPECT_EQ(Contar("select count(*) from t where n = 1"), 0);
    EXPECT_EQ(Contar("select count(*) from t where n = 2"), 1);
}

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

// A member whose time is up is undone alone: undoing its savepoint is not refused by its limit
// (the owner's transaction, which wrote through a query, could not be written again).
TEST_F(TransacoesAgrupadas, AMemberWhoseTimeIsUpIsUndoneAlone) {
    auto dono = Abrir();
    dono->begin();
    dono->query("insert into t values (1) returning n");
    auto atrasada = NaFila([this] {
        auto c = Abrir();
        const sys::WorkLimitScope limite(sys::WorkLimit{std::chrono::steady_clock::now() + 400ms, nullptr});
        Transaction tx(*c);  // rolled back under the limit
        c->execute("insert into t values (2)");
        std::this_thread::sleep_for(600ms);
        c->execute("insert into t values (4)");  // refused: its time is up
        tx.commit();
    });
    auto depois = Inserir(8);
    dono->commit();
    EXPECT_THROW(atrasada.get(), DbError);
    depois.get();
    EXPECT_EQ(Contar("select sum(n) from t"), 9);
}

// When a member's statement makes SQLite undo the whole transaction (a write stopped at its own
// call's limit), that member fails alone: the transactions that had finished in the group are
// written again as they ran and committed, each commit answered with its own outcome, and the
// writers after the group go on.
class GrupoRefeito : public TransacoesAgrupadas {
  protected:
    // A member that writes, waits `antes`, and counts past its own limit of 50 ms.
    std::future<void> Interrompida(std::chrono::milliseconds antes = 0ms) {
        return NaFila([this, antes] {
            auto c = Abrir();
            Transaction tx(*c);
            c->execute("insert into t values (1000)");
            std::this_thread::sleep_for(antes);
            const sys::WorkLimitScope limite(
                sys::WorkLimit{std::chrono::steady_clock::now() + 50ms, nullptr});
            c->execute(
                "with recursive c(x) as (select 1 union all select x + 1 from c where x < 50000000) "
                "insert into t select max(x) from c");
            tx.commit();
        });
    }
    static void EsperarTenteNovamente(std::future<void>& chamada, const char* quem) {
        try {
            chamada.get();
            ADD_FAILURE() << quem << " reported a commit that is not there";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find("tente novamente"), std::string::npos)
                << quem << ": " << e.what();
        }
    }
};

TEST_F(GrupoRefeito, AMemberStoppedAtItsLimitFailsAloneAndTheOthersKeepTheirOutcome) {
    auto dono = Abrir();
    dono->begin();
    dono->execute("insert into t values (1)");
    dono->execute("update t set n = n + 1");  // 1 -> 2: the writes run again as they ran, in order
    auto segundo = Inserir(4);
    auto terceiro = Inserir(8);
    auto interrompida = Interrompida();
    auto depois = Inserir(16);
    dono->commit();
    segundo.get();
    terceiro.get();
    EXPECT_THROW(interrompida.get(), DbError);
    depois.get();
    EXPECT_EQ(Contar("select sum(n) from t"), 2 + 4 + 8 + 16);
    EXPECT_EQ(Contar("select count(*) from t"), 4);
    // The file's writing session goes on, with groups again.
    auto c = Abrir();
    c->begin();
    c->execute("insert into t values (32)");
    auto mais = Inserir(64);
    c->commit();
    mais.get();
    EXPECT_EQ(Contar("select sum(n) from t"), 126);
}

// A finished member that cannot be written again as it ran fails, and so does every member after
// it (they may have read its writes); the ones before it keep their outcome.
TEST_F(GrupoRefeito, AMemberThatCannotBeWrittenAgainFailsWithThoseAfterIt) {
    struct Case {
        const char* name;
        std::function<void(Conexao&)> escrever;  // the second member's work, inside its transaction
        std::chrono::milliseconds limite;        // of the second member's call, from its BEGIN
        std::chrono::milliseconds antes;         // the interrupted member's wait before it counts
    };
    const std::vector<Case> cases = {
        {"one of its writes had failed",
         [](Conexao& c) {
             c.execute("insert into t values (2)");
             EXPECT_THROW(c.execute("insert into nao_existe values (1)"), DbError);
         },
         10s, 0ms},
        {"a query of it wrote", [](Conexao& c) { c.query("insert into t values (2) returning n"); }, 10s,
         0ms},
        {"its call's time is up", [](Conexao& c) { c.execute("insert into t values (2)"); }, 400ms, 1000ms},
    };
    for (const Case& caso : cases) {
        SCOPED_TRACE(caso.name);
        Abrir()->execute("delete from t");
        auto dono = Abrir();
        dono->begin();
        dono->execute("insert into t values (1)");
        auto segundo = NaFila([this, &caso] {
            auto c = Abrir();
            Transaction tx(*c);
            const sys::WorkLimitScope limite(
                sys::WorkLimit{std::chrono::steady_clock::now() + caso.limite, nullptr});
            caso.escrever(*c);
            tx.commit();
        });
        auto terceiro = Inserir(4);
        auto interrompida = Interrompida(caso.antes);
        auto depois = Inserir(16);
        dono->commit();
        EsperarTenteNovamente(segundo, "the second");
        EsperarTenteNovamente(terceiro, "the third");
        EXPECT_THROW(interrompida.get(), DbError);
        depois.get();
        EXPECT_EQ(Contar("select sum(n) from t"), 1 + 16);
        EXPECT_EQ(Contar("select count(*) from t"), 2);
    }
}

// A group takes members for a limited time: a commit waits no longer than that for a member that is
// still running, which leaves the group at its next statement and goes on alone with every write it
// had made, as if it had begun after the group.
class TempoDoGrupo : public TransacoesAgrupadas {
  protected:
    void SetUp() override {
        TransacoesAgrupadas::SetUp();
        tempoDoGrupo = 100ms;
    }
    // Counting long enough to outlast the group's time (the statement is run twice: first in the
    // group, then again when its transaction leaves it).
    static constexpr const char* kLonga =
        "with recursive c(x) as (select 1 union all select x + 1 from c where x < 1500000) "
        "insert into t select max(x) from c";
};

TEST_F(TempoDoGrupo, ACommitWaitsForTheGroupOnlyThatLongAndTheMemberLeavesWithItsWrites) {
    auto dono = Abrir();
    dono->begin();
    dono->execute("insert into t values (1)");
    std::promise<void> donoRespondido;
    std::atomic<bool> respondidoAntes{false};
    auto membro = NaFila([&] {
        auto c = Abrir();
        Transaction tx(*c);
        c->execute("insert into t values (2)");
        c->execute(kLonga);                      // the group's time runs out meanwhile
        c->execute("insert into t values (3)");  // leaves the group first
        // The owner's commit has returned while this transaction is still open.
        respondidoAntes = donoRespondido.get_future().wait_for(20s) == std::future_status::ready;
        tx.commit();
    });
    dono->commit();
    donoRespondido.set_value();
    membro.get();
    EXPECT_TRUE(respondidoAntes.load()) << "the commit waited for the whole of a later member";
    EXPECT_EQ(Contar("select count(*) from t"), 4);
    EXPECT_EQ(Contar("select count(*) from t where n in (1, 2, 3, 1500000)"), 4);
}

// A member whose own write had failed inside the group cannot be run again as it was: leaving
// the group fails its call, and only its own work is undone.
TEST_F(TempoDoGrupo, AMemberThatCannotBeRunAgainFailsAloneWhenItLeaves) {
    Abrir()->execute("create unique index t_n on t (n)");
    auto dono = Abrir();
    dono->begin();
    dono->execute("insert into t values (1)");
    auto membro = NaFila([&] {
        auto c = Abrir();
        Transaction tx(*c);
        c->execute("insert into t values (2)");
        EXPECT_THROW(c->execute("insert into t values (1)"), DbError);  // the owner's row is there
        c->execute(kLonga);
        c->execute("insert into t values (3)");
        tx.commit();
    });
    dono->commit();
    try {
        membro.get();
        ADD_FAILURE() << "the member went on after leaving the group";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("tente novamente"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Contar("select group_concat(n) from t"), 1);
    // The file's writers go on.
    auto c = Abrir();
    c->execute("insert into t values (4)");
    EXPECT_EQ(Contar("select count(*) from t"), 2);
}

}  // namespace
}  // namespace vorn::db::test
