// The fixture of the tests of the file's writers: connections of one SQLite file (a table t of
// integers in "loja", a table o in "outro"), and writers started on their own threads that are seen
// waiting in the file's queue before the test goes on.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "DbTestSupport.h"
#include "EsperaNaFila.h"
#include "platform/db/Conexao.h"

namespace vorn::db::test {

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
    // The call ends in a DbError whose message holds `trecho` (it was not told its work is there).
    static void EsperarFalha(std::future<void>& chamada, const char* quem, const char* trecho) {
        try {
            chamada.get();
            ADD_FAILURE() << quem << " was told its work is there";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find(trecho), std::string::npos) << quem << ": " << e.what();
        }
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

}  // namespace vorn::db::test
