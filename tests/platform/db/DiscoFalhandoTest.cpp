// The file's writers on a failing disk (support/FalhasDisco.h, the process's SQLite VFS): a full
// disk or an I/O error in the middle of a group's transaction, whose pages spill to the journal,
// makes SQLite undo it whole, and no committer of the group is told its work is there; a full disk
// at COMMIT is every committer's failure, with nothing kept; an I/O error at COMMIT is an unknown
// outcome (the transaction may be whole in the journal, which recovery keeps at the next open),
// never told as a failure. Once the disk is sound the same writers go on. A checkpoint that keeps
// failing is warned of, at most once a minute per file; a read the disk refused is not called a
// damaged file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "EscritorArquivoFixture.h"
#include "platform/db/Avisos.h"
#include "support/FalhasDisco.h"

namespace vorn::db::test {
namespace {

using testes::AlvoSync;
using testes::FalhaDisco;
using testes::FalhaLigada;
using testes::FalhasDisco;

// A transaction's worth of pages: more than the session's page cache (2 MB) holds, so that its
// pages spill to the journal before the commit, and more than a journal left from earlier writes
// has room for.
constexpr const char* kMuitasPaginas =
    "insert into b select randomblob(4000) from (with recursive c(x) as (select 1 union all select x + 1 "
    "from c where x < 1500) select x from c)";

// The database layer's warnings, captured for a scope; they go back to standard error after it.
class AvisosCapturados {
  public:
    AvisosCapturados() {
        DefinirAvisos([this](const std::string& linha) {
            const std::lock_guard lock(mutex_);
            linhas_.push_back(linha);
        });
    }
    ~AvisosCapturados() { DefinirAvisos({}); }
    AvisosCapturados(const AvisosCapturados&) = delete;
    AvisosCapturados& operator=(const AvisosCapturados&) = delete;

    std::vector<std::string> Linhas() const {
        const std::lock_guard lock(mutex_);
        return linhas_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> linhas_;
};

class MotorDesfezNoDisco : public TransacoesAgrupadas {
  protected:
    void SetUp() override {
        falhas_.Zerar();
        falhas_.Vigiar(dir.path());
        TransacoesAgrupadas::SetUp();
        Abrir()->execute("create table b (x blob)");
    }
    void TearDown() override { falhas_.Zerar(); }

    // The failure a call was told: "" when it was told its work is there.
    template <class F>
    static std::string Falha(F&& chamada) {
        try {
            chamada();
            return "";
        } catch (const DbOutcomeUnknown& e) {
            return std::string("incerta: ") + e.what();
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // A group: the owner's transaction (a row of t, base + 1) handed on to `membros` waiting
    // transactions, each a row of t (base + 10, base + 11, ...); the last one runs `antesDoCommit`
    // before its commit. The failures each was told, the owner's first.
    std::vector<std::string> Grupo(int membros, const std::function<void(Conexao&)>& ultimoAntesDoCommit,
                                   int base = 0) {
        auto dono = Abrir();
        dono->begin();
        dono->execute("insert into t values (:n)", Params{{"n", base + 1}});
        std::vector<std::future<std::string>> outros;
        for (int i = 0; i < membros; ++i) {
            const bool ultimo = i + 1 == membros;
            outros.push_back(NaFila([this, i, ultimo, base, &ultimoAntesDoCommit] {
                auto c = Abrir();
                return Falha([&] {
                    Transaction tx(*c);
                    c->execute("insert into t values (:n)", Params{{"n", base + 10 + i}});
                    if (ultimo) ultimoAntesDoCommit(*c);
                    tx.commit();
                });
            }));
        }
        std::vector<std::string> falhas{Falha([&] { dono->commit(); })};
        for (auto& outro : outros) falhas.push_back(outro.get());
        return falhas;
    }
    // The file's writers go on: a lone write and a group, with values of their own (whatever of the
    // earlier writes the file kept is not counted).
    void SeguemGravando() {
        EXPECT_NO_THROW(Abrir()->execute("insert into t values (1100)"));
        const auto nadaAntes = [](Conexao&) {};
        const auto falhas = Grupo(2, nadaAntes, 1000);
        for (const auto& falha : falhas) EXPECT_EQ(falha, "");
        EXPECT_EQ(Abrir()
                      ->scalar("select group_concat(n) from (select n from t where n >= 1000 order by n)")
                      .toText(),
                  "1001,1010,1011,1100");
    }

    FalhasDisco& falhas_ = FalhasDisco::Instalar();
};

// A member whose writes spill to a full disk: SQLite undoes the whole transaction; the member and
// every committer of the group fail, and nothing of any of them is in the file.
TEST_F(MotorDesfezNoDisco, AFullDiskInTheMiddleOfASpillingTransactionFailsTheWholeGroup) {
    const auto falhas = Grupo(2, [&](Conexao& c) {
        const FalhaLigada cheio(FalhaDisco::Cheio);
        EXPECT_THROW(c.execute(kMuitasPaginas), DbError);
        EXPECT_THROW(c.execute("insert into t values (99)"), DbError) << "a statement ran after the undo";
    });
    EXPECT_GT(falhas_.Injetadas(FalhaDisco::Cheio), 0);
    ASSERT_EQ(falhas.size(), 3U);
    for (const auto& falha : falhas) {
        EXPECT_NE(falha, "") << "told its work is there";
        EXPECT_EQ(falha.find("incerta"), std::string::npos) << falha;
    }
    EXPECT_NE(falhas[0].find("tente novamente"), std::string::npos) << falhas[0];
    EXPECT_EQ(Contar("select count(*) from t"), 0);
    EXPECT_EQ(Contar("select count(*) from b"), 0);
    SeguemGravando();
}

// A full disk at the group's COMMIT: every committer fails with it (a certain failure), nothing is
// kept, and the writers go on once there is room.
TEST_F(MotorDesfezNoDisco, AFullDiskAtCommitFailsEveryCommitOfTheGroupAndKeepsNothing) {
    const auto falhas = Grupo(2, [&](Conexao& c) {
        c.execute("insert into b select randomblob(4000) from (select 1 union all select 2)");
        falhas_.Ligar(FalhaDisco::Cheio);
    });
    falhas_.Desligar(FalhaDisco::Cheio);
    EXPECT_GT(falhas_.Injetadas(FalhaDisco::Cheio), 0);
    for (const auto& falha : falhas) EXPECT_NE(falha.find("full"), std::string::npos) << falha;
    EXPECT_EQ(Contar("select count(*) from t"), 0);
    SeguemGravando();
}

// The journal's sync fails at COMMIT: the transaction may be whole in the journal, so every
// committer of the group, a lone write and statements committed together are told the outcome is
// unknown, never that they failed.
TEST_F(MotorDesfezNoDisco, AnIoErrorAtCommitIsAnUnknownOutcomeNeverAFailure) {
    const auto falhas = Grupo(2, [&](Conexao&) { falhas_.Ligar(FalhaDisco::Sync); });
    for (const auto& falha : falhas)
        EXPECT_EQ(falha.find("incerta: A gravação pode ter sido feita"), 0U) << falha;
    EXPECT_EQ(Falha([&] { Abrir()->execute("insert into t values (50)"); }).find("incerta"), 0U);
    auto c = Abrir();
    EXPECT_EQ(Falha([&] { c->executeCommitted("insert into t values (51)"); }).find("incerta"), 0U);
    falhas_.Desligar(FalhaDisco::Sync);
    EXPECT_GT(falhas_.Injetadas(FalhaDisco::Sync), 0);
    SeguemGravando();
}

// The disk fails a read: the caller hears of the disk, not of a damaged file.
TEST_F(MotorDesfezNoDisco, AReadTheDiskRefusedIsNotCalledADamagedFile) {
    auto leitor = Abrir();
    EXPECT_EQ(leitor->scalar("select count(*) from t").toInt64(), 0);
    Abrir()->execute("insert into t values (1)");  // the reader's pages are read again
    falhas_.LeituraComoEio(true);
    const FalhaLigada leitura(FalhaDisco::Leitura);
    const std::string falha = Falha([&] { leitor->scalar("select count(*) from t"); });
    EXPECT_NE(falha.find("EIO"), std::string::npos) << falha;
    EXPECT_EQ(falha.find("malformed"), std::string::npos) << falha;
}

// A checkpoint that keeps failing after the commits it follows is warned of, naming the file and
// the error, at most once a minute per file; the commits themselves are not failed by it.
TEST_F(MotorDesfezNoDisco, ACheckpointThatKeepsFailingIsWarnedOfOnceAMinuteNamingTheFile) {
    std::vector<std::string> avisos;
    {
        const AvisosCapturados captura;
        falhas_.SyncSo(AlvoSync::Banco);  // the journal syncs: the commits go through
        const FalhaLigada sync(FalhaDisco::Sync);
        std::int64_t antes = 0;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("commit " + std::to_string(i + 1));
            auto c = Abrir();
            Transaction tx(*c);
            c->execute(kMuitasPaginas);  // past the pages after which a commit is checkpointed
            EXPECT_NO_THROW(tx.commit());
            // Every commit's checkpoint fails, the ones after the first warning too.
            EXPECT_GT(falhas_.Injetadas(FalhaDisco::Sync), antes) << "no checkpoint met the failing sync";
            antes = falhas_.Injetadas(FalhaDisco::Sync);
        }
        avisos = captura.Linhas();
    }
    ASSERT_EQ(avisos.size(), 1U);
    EXPECT_NE(avisos[0].find(std::filesystem::canonical(dir.path() / "loja.db").string()), std::string::npos)
        << avisos[0];
    EXPECT_NE(avisos[0].find("disk I/O error"), std::string::npos) << avisos[0];
    EXPECT_EQ(Contar("select count(*) from b"), 3 * 1500);
}

}  // namespace
}  // namespace vorn::db::test
