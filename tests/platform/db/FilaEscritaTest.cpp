// Writers of one SQLite file in this process take turns in arrival order instead of sleeping in
// SQLite's busy handler; readers never wait for them.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "DbTestSupport.h"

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
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                auto c = Abrir();
                for (int i = 0; i < kEscritas; ++i) {
                    try {
                        if (i % 2 == 0) {
                            Transaction tx(*c);
                            c->execute("insert into t values (:n)", Params{{"n", t * 1000 + i}});
                            c->execute("insert into t values (:n)", Params{{"n", -(t * 1000 + i)}});
                            tx.commit();
                        } else {
                            c->execute("insert into t values (:n)", Params{{"n", t * 1000 + i}});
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
    auto dono = Abrir();
    dono->begin();
    std::mutex mutex;
    std::vector<int> ordem;
    std::vector<std::future<void>> escritores;
    for (int n = 1; n <= 4; ++n) {
        escritores.push_back(std::async(std::launch::async, [&, n] {
            auto c = Abrir();
            Transaction tx(*c);
            {
                const std::lock_guard trava(mutex);
                ordem.push_back(n);
            }
            c->execute("insert into t values (:n)", Params{{"n", n}});
            tx.commit();
        }));
        std::this_thread::sleep_for(30ms);  // this one is waiting before the next comes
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

}  // namespace
}  // namespace vorn::db::test
