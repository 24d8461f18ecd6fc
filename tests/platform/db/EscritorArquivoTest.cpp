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

#include "ComandoLongo.h"
#include "EscritorArquivoFixture.h"
#include "platform/db/EscritaArquivo.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db::test {
namespace {

// The file's writing session is lent with no transaction open and no TEMP object, whatever its last
// user left: a transaction is rolled back, a session holding a TEMP object is closed and opened anew.
TEST_F(EscritorArquivo, TheWritingSessionIsLentClean) {
    const auto arquivo = (dir.path() / "loja.db").string();
    detail::EscritorArquivo escritor(arquivo, ConnectionOptions{});
    detail::Session& sessao = escritor.Sessao();
    sessao.begin();
    sessao.execute("insert into t values (1)", {});
    detail::Session& emprestada = escritor.SessaoLimpa();
    EXPECT_FALSE(emprestada.rollbackLeftTransaction()) << "lent inside a transaction";
    emprestada.execute("insert into t values (2)", {});
    EXPECT_EQ(Contar("select count(*) from t where n = 1"), 0);
    EXPECT_EQ(Contar("select count(*) from t where n = 2"), 1);

    // A session that holds a TEMP table (the writing session refuses to make one; this one was
    // opened as a connection's own) is not lent as it is.
    int aberturas = 0;
    detail::EscritorArquivo comTemp(arquivo, ConnectionOptions{}, [&] {
        ++aberturas;
        return detail::openSqliteSession(arquivo, ConnectionOptions{}, detail::SessionRole::Own);
    });
    comTemp.Sessao().execute("create temp table t (n integer)", {});
    ASSERT_TRUE(comTemp.Sessao().holdsSessionObjects());
    detail::Session& limpa = comTemp.SessaoLimpa();
    EXPECT_EQ(aberturas, 2);
    EXPECT_FALSE(limpa.holdsSessionObjects());
    limpa.execute("insert into t values (3)", {});  // the file's table, not a TEMP one
    EXPECT_EQ(Contar("select count(*) from t where n = 3"), 1);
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

// A member whose time is up is undone alone: undoing its savepoint is not refused by its limit,
// and the owner's work (written through a query) is kept as it ran.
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

// A member whose own write had failed inside the group (the statement only) goes on in it: its
// other writes are kept, the failed one is not there.
TEST_F(TransacoesAgrupadas, AFailedStatementOfAMemberUndoesOnlyThatStatement) {
    Abrir()->execute("create unique index t_n on t (n)");
    auto dono = Abrir();
    dono->begin();
    dono->execute("insert into t values (1)");
    auto membro = NaFila([&] {
        auto c = Abrir();
        Transaction tx(*c);
        c->execute("insert into t values (2)");
        EXPECT_THROW(c->execute("insert into t values (1)"), DbError);  // the owner's row is there
        c->execute("insert into t values (3)");
        tx.commit();
    });
    dono->commit();
    membro.get();
    EXPECT_EQ(Contar("select sum(n) from t"), 6);
    EXPECT_EQ(Contar("select count(*) from t"), 3);
}

// A group takes members for a limited time, and a member runs in it for that long at most: a commit
// waits no longer than about twice that for a member that is still running. The member is undone at
// its next statement, alone, and fails with "tente novamente"; its long statement itself is never
// interrupted (that would make SQLite undo the whole group).
class TempoDoGrupo : public TransacoesAgrupadas {
  protected:
    void SetUp() override {
        TransacoesAgrupadas::SetUp();
        tempoDoGrupo = 100ms;
        longo_.Preparar(3 * tempoDoGrupo);
    }
    // Counting for three times the group's time by the clock: it outlasts the group's time on any
    // machine.
    const std::string kLonga = std::string(ComandoLongo::kContagem) + "insert into t select max(x) from c";

    ComandoLongo longo_;
};

TEST_F(TempoDoGrupo, AMemberPastItsTimeIsUndoneAloneAndTheCommitIsAnsweredWithoutIt) {
    auto dono = Abrir();
    dono->begin();
    dono->execute("insert into t values (1)");
    std::atomic<bool> longaTerminou{false};
    auto membro = NaFila([&] {
        auto c = Abrir();
        Transaction tx(*c);
        c->execute("insert into t values (2)");
        c->execute(kLonga);  // runs whole, past the group's time
        longaTerminou = true;
        c->execute("insert into t values (3)");  // refused: the member is undone first
        tx.commit();
    });
    auto depois = Inserir(4);
    const auto inicio = std::chrono::steady_clock::now();
    dono->commit();
    const auto espera = std::chrono::steady_clock::now() - inicio;
    EsperarFalha(membro, "the member past its time", "tente novamente");
    depois.get();
    EXPECT_TRUE(longaTerminou.load()) << "the member's statement was interrupted";
    EXPECT_EQ(Contar("select sum(n) from t"), 1 + 4) << "the owner's and the later writer's rows only";
    EXPECT_EQ(Contar("select count(*) from t"), 2);
    EXPECT_LT(espera, 10s);
}

}  // namespace
}  // namespace vorn::db::test
