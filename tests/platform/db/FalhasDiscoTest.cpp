// The disk faults of the database tests (support/FalhasDisco.h): each fault turned on fails the
// calls it names with SQLite's own error for it, and only those, only for the watched files, and is
// counted; the database layer meets them too, since it opens its files with the default VFS.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DbTestSupport.h"
#include "platform/db/Conexao.h"
#include "support/FalhasDisco.h"

namespace vorn::testes::falhas_vfs {
namespace {

using db::test::TempDir;

struct Fechar {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Banco = std::unique_ptr<sqlite3, Fechar>;

class FalhasDiscoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        falhas_.Zerar();
        falhas_.Vigiar(pasta_.path());
    }
    void TearDown() override { falhas_.Zerar(); }

    // A file of the watched folder (or of `outra`), write-ahead and synced at each commit, as the
    // database layer opens them.
    Banco Abrir(const std::string& nome, const TempDir* outra = nullptr) const {
        sqlite3* bruto = nullptr;
        const auto caminho = (outra != nullptr ? *outra : pasta_).path() / nome;
        const int rc = sqlite3_open(caminho.c_str(), &bruto);
        Banco banco(bruto);
        EXPECT_EQ(rc, SQLITE_OK);
        EXPECT_EQ(Executar(banco.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL"), SQLITE_OK);
        return banco;
    }
    static int Executar(sqlite3* banco, const std::string& sql) {
        return sqlite3_exec(banco, sql.c_str(), nullptr, nullptr, nullptr);
    }
    static std::string Contar(sqlite3* banco, const std::string& tabela) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(banco, ("SELECT count(*) FROM " + tabela).c_str(), -1, &raw, nullptr) !=
            SQLITE_OK)
            return sqlite3_errmsg(banco);
        const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, &sqlite3_finalize);
        if (sqlite3_step(raw) != SQLITE_ROW) return sqlite3_errmsg(banco);
        return std::to_string(sqlite3_column_int64(raw, 0));
    }

    FalhasDisco& falhas_ = FalhasDisco::Instalar();
    TempDir pasta_;
};

// Each fault fails the statement that meets it with SQLite's error for that failure, leaves nothing
// of the statement in the file, is counted alone, and is gone once turned off.
TEST_F(FalhasDiscoTest, CadaFalhaLigadaFalhaOComandoQueAEncontraComOErroDoSqlite) {
    const struct {
        const char* nome;
        FalhaDisco falha;
        const char* sql;
        int codigo;  // extended result code
        const char* mensagem;
    } casos[] = {
        {"disco cheio", FalhaDisco::Cheio, "INSERT INTO T VALUES (randomblob(100000))", SQLITE_FULL,
         "database or disk is full"},
        {"sync do commit", FalhaDisco::Sync, "INSERT INTO T VALUES (x'01')", SQLITE_IOERR_FSYNC,
         "disk I/O error"},
        {"leitura", FalhaDisco::Leitura, "SELECT count(*) FROM T", SQLITE_IOERR_READ, "disk I/O error"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        falhas_.Zerar();
        falhas_.Vigiar(pasta_.path());
        const std::string nome = std::string(caso.nome) + ".db";
        {
            const Banco banco = Abrir(nome);
            ASSERT_EQ(Executar(banco.get(), "CREATE TABLE T (B blob); INSERT INTO T VALUES (x'00')"),
                      SQLITE_OK);
        }
        // A new connection: nothing of the file cached, the journal checkpointed and gone.
        const Banco banco = Abrir(nome);
        {
            const FalhaLigada ligada(caso.falha);
            EXPECT_NE(Executar(banco.get(), caso.sql), SQLITE_OK);
            EXPECT_EQ(sqlite3_extended_errcode(banco.get()), caso.codigo);
            EXPECT_STREQ(sqlite3_errmsg(banco.get()), caso.mensagem);
        }
        EXPECT_GE(falhas_.Injetadas(caso.falha), 1);
        for (const FalhaDisco outra : {FalhaDisco::Cheio, FalhaDisco::Sync, FalhaDisco::Leitura}) {
            if (outra != caso.falha) {
                EXPECT_EQ(falhas_.Injetadas(outra), 0);
            }
        }
        const auto injetadas = falhas_.Injetadas(caso.falha);
        EXPECT_EQ(Contar(banco.get(), "T"), "1") << "nothing of the failed statement is in the file";
        EXPECT_EQ(Executar(banco.get(), caso.sql), SQLITE_OK) << sqlite3_errmsg(banco.get());
        EXPECT_EQ(falhas_.Injetadas(caso.falha), injetadas) << "turned off, it fails nothing";
    }
}

// The VFS's calls themselves: a full disk refuses exactly the writes and truncations that would make
// the file longer, writing nothing of them; writes inside the file and a shrinking truncate go on.
TEST_F(FalhasDiscoTest, DiscoCheioRecusaSoOQueAumentariaOArquivo) {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    ASSERT_STREQ(vfs->zName, "vorn-falhas-disco") << "registered as the default";
    std::vector<char> memoria(static_cast<std::size_t>(vfs->szOsFile));
    auto* arquivo = reinterpret_cast<sqlite3_file*>(memoria.data());
    // Opened as SQLite opens a file: by its resolved path (xFullPathname resolves symbolic links).
    const std::string caminho = (std::filesystem::canonical(pasta_.path()) / "cru.db").string();
    int saida = 0;
    ASSERT_EQ(vfs->xOpen(vfs, caminho.c_str(), arquivo,
                         SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE, &saida),
              SQLITE_OK);
    const std::string zeros(4096, '\0');
    const std::string uns(4096, '\1');
    ASSERT_EQ(arquivo->pMethods->xWrite(arquivo, zeros.data(), 4096, 0), SQLITE_OK);
    const auto tamanho = [&] {
        sqlite3_int64 t = -1;
        EXPECT_EQ(arquivo->pMethods->xFileSize(arquivo, &t), SQLITE_OK);
        return t;
    };
    {
        const FalhaLigada cheio(FalhaDisco::Cheio);
        const struct {
            const char* nome;
            std::optional<sqlite3_int64> escrita;  // the offset of a write of 200 bytes
            std::optional<sqlite3_int64> truncar;  // or the size to truncate to
            int esperado;
        } casos[] = {
            {"escrita dentro do arquivo", 1000, std::nullopt, SQLITE_OK},
            {"escrita que termina no fim", 4096 - 200, std::nullopt, SQLITE_OK},
            {"escrita que passa do fim", 4000, std::nullopt, SQLITE_FULL},
            {"escrita depois do fim", 4096, std::nullopt, SQLITE_FULL},
            {"truncar aumentando", std::nullopt, 8192, SQLITE_FULL},
            {"truncar diminuindo", std::nullopt, 2048, SQLITE_OK},
        };
        const auto conteudo = [&] {
            std::string lido(static_cast<std::size_t>(tamanho()), '\2');
            EXPECT_EQ(arquivo->pMethods->xRead(arquivo, lido.data(), static_cast<int>(lido.size()), 0),
                      SQLITE_OK);
            return lido;
        };
        std::int64_t recusas = 0;
        for (const auto& caso : casos) {
            SCOPED_TRACE(caso.nome);
            const std::string antes = conteudo();
            const int rc = caso.escrita ? arquivo->pMethods->xWrite(arquivo, uns.data(), 200, *caso.escrita)
                                        : arquivo->pMethods->xTruncate(arquivo, *caso.truncar);
            EXPECT_EQ(rc, caso.esperado);
            if (rc == SQLITE_FULL) {
                ++recusas;
                EXPECT_EQ(conteudo(), antes) << "nothing of a refused call is written";
            }
        }
        EXPECT_EQ(falhas_.Injetadas(FalhaDisco::Cheio), recusas);
    }
    EXPECT_EQ(tamanho(), 2048);
    EXPECT_EQ(arquivo->pMethods->xWrite(arquivo, uns.data(), 4096, 4096), SQLITE_OK) << "room again";
    EXPECT_EQ(arquivo->pMethods->xClose(arquivo), SQLITE_OK);
}

// A full disk with a write-ahead journal that has room: a commit that fits in the journal as it is
// goes through, one that would make it longer fails.
TEST_F(FalhasDiscoTest, DiscoCheioDeixaPassarOCommitQueCabeNoDiario) {
    const Banco banco = Abrir("diario.db");
    ASSERT_EQ(Executar(banco.get(),
                       "PRAGMA wal_autocheckpoint=0; CREATE TABLE T (N int, B blob); "
                       "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 20) "
                       "INSERT INTO T SELECT n, randomblob(3000) FROM r; "
                       "PRAGMA wal_checkpoint(RESTART)"),
              SQLITE_OK)
        << sqlite3_errmsg(banco.get());
    const FalhaLigada cheio(FalhaDisco::Cheio);
    // The next writer starts the journal from its beginning, inside its size.
    EXPECT_EQ(Executar(banco.get(), "UPDATE T SET N = -N WHERE N = 1"), SQLITE_OK)
        << sqlite3_errmsg(banco.get());
    EXPECT_EQ(falhas_.Injetadas(FalhaDisco::Cheio), 0);
    EXPECT_EQ(Executar(banco.get(), "INSERT INTO T SELECT 0, randomblob(200000)"), SQLITE_FULL);
    EXPECT_GE(falhas_.Injetadas(FalhaDisco::Cheio), 1);
    EXPECT_EQ(Contar(banco.get(), "T WHERE N = -1"), "1");
    EXPECT_EQ(Contar(banco.get(), "T"), "20");
}

// Faults touch only the watched files; a sync fault of the journal alone leaves a file in
// rollback-journal mode alone.
TEST_F(FalhasDiscoTest, SoOsArquivosVigiadosFalham) {
    const TempDir outra;
    const Banco fora = Abrir("fora.db", &outra);
    const Banco semWal = Abrir("sem-wal.db");
    ASSERT_EQ(Executar(semWal.get(), "PRAGMA journal_mode=DELETE"), SQLITE_OK);
    falhas_.SyncSo(AlvoSync::Diario);
    {
        const FalhaLigada cheio(FalhaDisco::Cheio);
        const FalhaLigada sync(FalhaDisco::Sync);
        const FalhaLigada leitura(FalhaDisco::Leitura);
        EXPECT_EQ(Executar(fora.get(), "CREATE TABLE T (B blob); INSERT INTO T VALUES (randomblob(100000))"),
                  SQLITE_OK)
            << sqlite3_errmsg(fora.get());
        EXPECT_EQ(Contar(fora.get(), "T"), "1");
    }
    for (const FalhaDisco falha : {FalhaDisco::Cheio, FalhaDisco::Sync, FalhaDisco::Leitura})
        EXPECT_EQ(falhas_.Injetadas(falha), 0);
    {
        const FalhaLigada sync(FalhaDisco::Sync);
        EXPECT_EQ(Executar(semWal.get(), "CREATE TABLE T (N int); INSERT INTO T VALUES (1)"), SQLITE_OK)
            << sqlite3_errmsg(semWal.get());
    }
    EXPECT_EQ(falhas_.Injetadas(FalhaDisco::Sync), 0);
}

// The database layer opens its files through the default VFS: a lone write on a full disk and a
// transaction whose commit cannot be synced fail with SQLite's failure (its code, or its words when
// the layer words the failure itself), and the faults were met.
TEST_F(FalhasDiscoTest, AConexaoDoServidorEncontraAsFalhas) {
    db::Conexao conexao;
    conexao.open(db::test::sqliteParams(pasta_, "camada", db::DriverId::SQLite), db::test::creating());
    conexao.executeBatch("CREATE TABLE T (B blob)");
    const struct {
        const char* nome;
        FalhaDisco falha;
        std::function<void()> escrever;
        int primario;  // SQLite's primary result code
        const char* palavras;
    } casos[] = {
        {"escrita sozinha, disco cheio", FalhaDisco::Cheio,
         [&] { conexao.execute("INSERT INTO T VALUES (randomblob(100000))"); }, SQLITE_FULL,
         "database or disk is full"},
        {"transação, sync do commit", FalhaDisco::Sync,
         [&] {
             db::Transaction transacao(conexao);
             conexao.execute("INSERT INTO T VALUES (x'01')");
             transacao.commit();
         },
         SQLITE_IOERR, "disk I/O error"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const FalhaLigada ligada(caso.falha);
        try {
            caso.escrever();
            ADD_FAILURE() << "the write went through";
        } catch (const db::DbError& e) {
            EXPECT_TRUE((e.nativeCode() & 0xff) == caso.primario ||
                        std::string_view(e.what()).find(caso.palavras) != std::string_view::npos)
                << e.nativeCode() << " " << e.what();
        }
        EXPECT_GE(falhas_.Injetadas(caso.falha), 1);
    }
}

}  // namespace
}  // namespace vorn::testes::falhas_vfs
