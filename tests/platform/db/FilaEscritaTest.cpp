// Writers of one SQLite file in this process take turns in arrival order instead of sleeping in
// SQLite's busy handler; readers never wait for them.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DbTestSupport.h"
#include "EsperaNaFila.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db::test {
namespace {

using namespace std::chrono_literals;

// SQLite's own wait for a locked file is 1 ms: only the queue can keep writers apart.
ConnectionOptions Opcoes(std::chrono::milliseconds espera) {
    ConnectionOptions o = creating();
    o.busyTimeout = 1ms;
    o.writerQueueTimeout = espera;
    return o;
}

class FilaEscrita : public ::testing::Test {
  protected:
    void SetUp() override {
        Conexao c;
        c.open(sqliteParams(dir, "fila", DriverId::SQLite), creating());
        c.execute("create table t (n integer)");
    }
    std::unique_ptr<Conexao> Abrir(std::chrono::milliseconds espera = 10s) {
        auto c = std::make_unique<Conexao>();
        c->open(sqliteParams(dir, "fila", DriverId::SQLite), Opcoes(espera));
        return c;
    }
    TempDir dir;
};

// With a busy time-out of 1 ms, SQLite alone would refuse most of these writers.
TEST_F(FilaEscrita, ConcurrentWritersAllSucceedWithoutTheBusyHandler) {
    constexpr int kThreads = 8, kEscritas = 40;
    std::atomic<int> falhas{0};
    // Opened before any writer starts: what is measured is the writers' turn, and opening a file
    // (its WAL pragma) while others write meets SQLite's own 1 ms busy time-out.
    std::vector<std::unique_ptr<Conexao>> conexoes;
    for (int t = 0; t < kThreads; ++t) conexoes.push_back(Abrir());
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                Conexao* c = conexoes[static_cast<std::size_t>(t)].get();
                for (int i = 0; i < kEscritas; ++i) {
                    try {
                        if (i % 2 == 0) {
                            Transaction tx(*c);
                            c->execute("insert into t values (:n)", Params{{"n", t * 1000 + i}});
                            c->execute("insert into t values (:n)", Params{{"n", -(t * 1000 + i)}});
                            tx.commit();
                        } else if (i % 4 == 1) {
                            c->execute("insert into t values (:n)", Params{{"n", t * 1000 + i}});
                        } else if (c->executeCommitted("insert into t values (:n)",
                                                       Params{{"n", t * 1000 + i}}) != 1) {
                            ADD_FAILURE() << "a committed insert changed no row";
                        }
                    } catch (const std::exception& e) {
                        if (falhas++ == 0) ADD_FAILURE() << e.what();
                    }
                }
            });
        }
    }
    EXPECT_EQ(falhas.load(), 0);
    EXPECT_EQ(Abrir()->scalar("select count(*) from t").toInt64(), kThreads * kEscritas * 3 / 2);
}

TEST_F(FilaEscrita, AWriterThatWaitsTooLongGivesUpAndTheNextOneStillGetsItsTurn) {
    auto dono = Abrir();
    dono->begin();
    dono->execute("insert into t values (1)");

    auto impaciente = Abrir(50ms);
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_THROW(impaciente->begin(), DbError);
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 45ms);

    // A reader is not held up by the open write.
    EXPECT_EQ(Abrir()->scalar("select count(*) from t").toInt64(), 0);

    auto paciente = Abrir(5000ms);
    auto depois = std::async(std::launch::async, [&] {
        Transaction tx(*paciente);
        paciente->execute("insert into t values (2)");
        tx.commit();
    });
    std::this_thread::sleep_for(20ms);
    dono->commit();
    depois.get();  // the abandoned turn of the impatient writer was skipped
    EXPECT_EQ(Abrir()->scalar("select count(*) from t").toInt64(), 2);
}

TEST_F(FilaEscrita, WaitingWritersAreServedInTheOrderTheyCame) {
    constexpr int kEscritores = 4;
    auto dono = Abrir();
    dono->begin();
    // Opened before the writers start: a writer's way to the queue is then its first step alone.
    std::vector<std::unique_ptr<Conexao>> conexoes;
    for (int n = 1; n <= kEscritores; ++n) conexoes.push_back(Abrir());
    std::array<std::atomic<pid_t>, kEscritores> threads{};
    std::mutex mutex;
    std::vector<int> ordem;
    std::vector<std::future<void>> escritores;
    for (int n = 1; n <= kEscritores; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        escritores.push_back(std::async(std::launch::async, [&, n, i] {
            Conexao& c = *conexoes[i];
            threads[i] = IdDaThread();
            Transaction tx(c);
            {
                const std::lock_guard trava(mutex);
                ordem.push_back(n);
            }
            c.execute("insert into t values (:n)", Params{{"n", n}});
            tx.commit();
        }));
        // This one is waiting before the next comes.
        ASSERT_TRUE(VistaEsperando(threads[i])) << "writer " << n << " was never seen waiting for its turn";
    }
    dono->commit();
    for (auto& e : escritores) e.get();
    EXPECT_EQ(ordem, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(FilaEscrita, ARolledBackOrClosedWriterGivesItsTurnBack) {
    {
        auto c = Abrir();
        c->begin();
        c->execute("insert into t values (1)");
        c->rollback();
        c->begin();
        c->execute("insert into t values (2)");
        // closed while writing
    }
    auto outro = Abrir(200ms);
    Transaction tx(*outro);
    outro->execute("insert into t values (3)");
    tx.commit();
    EXPECT_EQ(Abrir()->scalar("select count(*) from t").toInt64(), 1);
}

// Statements committed on their own wait in the same queue; the holder of the turn commits those
// waiting right behind it together with its own, on its connection. A temporary trigger that only
// the first writer's connection has shows on which connection each statement ran.
class EscritaAgrupada : public FilaEscrita {
  protected:
    void SetUp() override {
        FilaEscrita::SetUp();
        Conexao c;
        c.open(sqliteParams(dir, "fila", DriverId::SQLite), creating());
        c.execute("create table u (n integer unique)");
        c.execute("insert into u values (5)");
        c.execute("create table marca (n integer)");
    }
    std::unique_ptr<Conexao> AbrirMarcando() {
        auto c = Abrir();
        c->execute(
            "create temp trigger marcar after insert on main.u begin insert into marca values (new.n); end");
        return c;
    }
    std::vector<std::int64_t> Coluna(const std::string& sql) {
        const Result resultado = Abrir()->query(sql);
        std::vector<std::int64_t> valores;
        for (const auto& linha : resultado.rows()) valores.push_back(linha.front().toInt64().value_or(0));
        return valores;
    }
    // Starts `escrever` on its own thread and returns once it waits in the queue.
    template <class F>
    std::future<std::int64_t> NaFila(F escrever) {
        auto thread = std::make_shared<std::atomic<pid_t>>(0);
        auto futuro = std::async(std::launch::async, [thread, escrever = std::move(escrever)]() mutable {
            *thread = IdDaThread();
            return escrever();
        });
        EXPECT_TRUE(VistaEsperando(*thread)) << "a writer was never seen waiting for its turn";
        return futuro;
    }
};

TEST_F(EscritaAgrupada, WaitingStatementsShareACommitUpToTheFirstOrdinaryWriterAndKeepTheirOrder) {
    auto primeiro = AbrirMarcando();
    auto dono = Abrir();
    dono->begin();
    auto c2 = Abrir(), c3 = Abrir(), c4 = Abrir();
    const auto inserir = [](Conexao& c, int n) {
        return [&c, n] { return c.executeCommitted("insert into u values (:n)", Params{{"n", n}}); };
    };
    auto f1 = NaFila(inserir(*primeiro, 1));
    auto f2 = NaFila(inserir(*c2, 2));
    auto f3 = NaFila([&] {
        Transaction tx(*c3);
        const auto linhas = c3->execute("insert into u values (3)");
        tx.commit();
        return linhas;
    });
    auto f4 = NaFila(inserir(*c4, 4));
    dono->rollback();
    for (auto* f : {&f1, &f2, &f3, &f4}) EXPECT_EQ(f->get(), 1);

    EXPECT_EQ(Coluna("select n from u where n <> 5 order by rowid"), (std::vector<std::int64_t>{1, 2, 3, 4}));
    // The second ran with the first; the ordinary writer after them was not overtaken, so the
    // fourth came after it, on its own connection.
    EXPECT_EQ(Coluna("select n from marca order by rowid"), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(EscritaAgrupada, AStatementThatFailsInAGroupFailsAloneAndTheOthersAreStored) {
    auto primeiro = AbrirMarcando();
    auto dono = Abrir();
    dono->begin();
    auto c2 = Abrir(), c3 = Abrir();
    const auto inserir = [](Conexao& c, int n) {
        return [&c, n] { return c.executeCommitted("insert into u values (:n)", Params{{"n", n}}); };
    };
    auto f1 = NaFila(inserir(*primeiro, 1));
    auto repetido = NaFila(inserir(*c2, 5));  // already there: the unique index refuses it
    auto f3 = NaFila(inserir(*c3, 6));
    dono->rollback();
    EXPECT_EQ(f1.get(), 1);
    EXPECT_THROW(repetido.get(), DbError);
    EXPECT_EQ(f3.get(), 1);
    EXPECT_EQ(Coluna("select n from u order by n"), (std::vector<std::int64_t>{1, 5, 6}));
    EXPECT_EQ(Coluna("select n from marca order by rowid"), (std::vector<std::int64_t>{1, 6}));

    // A duplicate test inside a statement sees the rows written before it in the same group.
    const auto inserirSete = [](Conexao& c) {
        return [&c] {
            return c.executeCommitted(
                "insert into u select 7 where not exists (select 1 from u where n = 7)");
        };
    };
    dono->begin();
    auto sete = NaFila(inserirSete(*primeiro));
    auto seteDeNovo = NaFila(inserirSete(*c2));
    dono->rollback();
    EXPECT_EQ(sete.get(), 1);
    EXPECT_EQ(seteDeNovo.get(), 0);
    EXPECT_EQ(Coluna("select count(*) from u where n = 7"), (std::vector<std::int64_t>{1}));
}

// A waiter whose statement was taken must wait for it even past its own limit: the statement may
// be written, and reporting the lock would tell the caller the opposite.
TEST_F(EscritaAgrupada, ATakenStatementIsWaitedForPastTheCallersLimit) {
    auto dono = Abrir();
    dono->begin();
    auto lento = Abrir();
    auto impaciente = Abrir(150ms);
    auto f1 = NaFila([&] {
        // Counting to two million keeps the turn long after the impatient writer's limit.
        return lento->executeCommitted(
            "with recursive c(x) as (select 1 union all select x + 1 from c where x < 2000000) "
            "insert into u select max(x) from c");
    });
    auto f2 = NaFila([&] { return impaciente->executeCommitted("insert into u values (2)"); });
    dono->rollback();
    EXPECT_EQ(f1.get(), 1);
    EXPECT_EQ(f2.get(), 1);
    EXPECT_EQ(Coluna("select n from u order by n"), (std::vector<std::int64_t>{2, 5, 2000000}));
}

// Each statement of a group runs under its own caller's work limit, whoever writes it: the one whose
// limit runs out fails alone, and the others keep their outcome.
TEST_F(EscritaAgrupada, AStatementRunsUnderItsOwnCallersLimitAndFailsAloneWhenItRunsOut) {
    auto primeiro = AbrirMarcando();  // holds the turn for the group, without a limit of its own
    auto dono = Abrir();
    dono->begin();
    auto apressado = Abrir(), c3 = Abrir();
    auto f1 = NaFila([&] { return primeiro->executeCommitted("insert into u values (1)"); });
    auto f2 = NaFila([&] {
        const sys::WorkLimitScope limite(sys::WorkLimit{std::chrono::steady_clock::now() + 300ms, nullptr});
        // Counting to fifty million takes far longer than the caller may wait.
        return apressado->executeCommitted(
            "with recursive c(x) as (select 1 union all select x + 1 from c where x < 50000000) "
            "insert into u select max(x) from c");
    });
    auto f3 = NaFila([&] { return c3->executeCommitted("insert into u values (3)"); });
    dono->rollback();
    EXPECT_EQ(f1.get(), 1);
    try {
        f2.get();
        ADD_FAILURE() << "the statement ran past its caller's limit";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Tempo limite"), std::string::npos) << e.what();
    }
    EXPECT_EQ(f3.get(), 1);
    EXPECT_EQ(Coluna("select n from u order by n"), (std::vector<std::int64_t>{1, 3, 5}));
    // The first writer took the others' statements.
    EXPECT_EQ(Coluna("select n from marca order by rowid"), (std::vector<std::int64_t>{1, 3}));
}

TEST_F(EscritaAgrupada, IsRefusedInsideAnOpenTransaction) {
    auto c = Abrir();
    Transaction tx(*c);
    EXPECT_THROW(c->executeCommitted("insert into u values (1)"), DbError);
}

}  // namespace
}  // namespace vorn::db::test
