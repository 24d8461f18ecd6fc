// Test surroundings of the workers on a store database: a temporary data folder with the registry
// store and the log, a folder of SQLite store databases (back-office tables, the cart tables of the
// service and the rows of tests/fixtures/road/loja_pedidos.sql) and a connection module that reaches
// them. Every NFC-e a test stored is checked against the schemas when it ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "connections/unDMConexao.h"
#include "connections/unPadraoConexao.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "sql/CartSchema.h"
#include "sql/SchemaRender.h"
#include "support/DocumentosGravadosTest.h"
#include "support/PastaTemporaria.h"
#include "support/RegistroSqlite.h"
#include "support/SqliteApoio.h"

namespace vorn::testes {

class AmbienteLoja : public ::testing::Test {
  protected:
    void SetUp() override {
        RedefinirConfig();
        DefinirDiretorioAplicacao(pasta.Texto());
        AlterarConfig([this](TConfiguracao& c) {
            c.Config.Instancia = PastaBancos().string();
            c.Config.LogExtenso = true;
        });
        std::filesystem::create_directories(PastaBancos());
        EscreverRegistro(DriverBanco());
        CriarBancoLoja("matriz");
    }

    void TearDown() override {
        // Every NFC-e the test stored is a document the tax authority's schemas accept.
        if (VerificarDocumentosGravados()) {
            EXPECT_EQ(ErrosDeEsquemaDosDocumentos(DocumentosNFCeGravados(PastaBancos())), "");
        }
        DefinirArquivoRegistro("");
        DefinirDiretorioAplicacao("");
        RedefinirConfig();
    }

    // Whether the NFC-e stored by the test are checked against the schemas when it ends; a test
    // that stores documents of its own making on purpose turns it off.
    virtual bool VerificarDocumentosGravados() const { return true; }

    // The driver the store databases are opened with ("SQLite" or "SQLiteODBC").
    virtual std::string DriverBanco() const { return "SQLite"; }

    std::filesystem::path PastaBancos() const { return pasta.Caminho() / "bancos"; }
    std::filesystem::path Banco(const std::string& nome) const { return PastaBancos() / (nome + ".db"); }
    std::filesystem::path Matriz() const { return Banco("matriz"); }

    // A store database with the back-office tables, the service's cart tables and the test rows:
    // a copy of a model built once per test program.
    void CriarBancoLoja(const std::string& nome) const {
        std::filesystem::copy_file(BancoModelo(), Banco(nome),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    static const std::filesystem::path& BancoModelo() {
        static const PastaTemporaria pastaModelo;
        static const std::filesystem::path modelo = [] {
            const auto pastaBancos = pastaModelo.Caminho();
            ExecutarSqlite(pastaBancos / "modelo.db",
                           "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; BEGIN;" +
                               LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "backoffice.sql") +
                               "; COMMIT;");
            TConexaoBanco conexao("esquema");
            conexao.DefinirTextoConexao(MontarTextoConexao(pastaBancos.string(), "modelo", "", "", "SQLite"));
            conexao.Conectar();
            ExecutarPassosEsquema(conexao, sql::SQL_CreateTables(sql::CartSchema()));
            ExecutarPassosEsquema(conexao, sql::SQL_CreateFields(sql::CartSchema()));
            conexao.Fechar();
            ExecutarSqlite(
                pastaBancos / "modelo.db",
                "PRAGMA journal_mode=DELETE; BEGIN;" +
                    LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "road/loja_pedidos.sql") +
                    "; COMMIT;");
            return pastaBancos / "modelo.db";
        }();
        return modelo;
    }

    // The central database as the fixture makes it, whatever a test did to it.
    void RecriarMatriz() const {
        // Connections kept open would still see the file being replaced.
        conexao->Resetar_ConexTemp();
        for (const char* sufixo : {"", "-wal", "-shm"}) {
            std::filesystem::remove(Matriz().string() + sufixo);
        }
        CriarBancoLoja("matriz");
    }

    void Sql(const std::string& sql) const { ExecutarSqlite(Matriz(), sql); }
    // The first column of the first row of the central database; "<null>" for NULL, "<none>" without a row.
    std::string Valor(const std::string& sql) const {
        return ConsultarSqlite(Matriz(), sql, "<null>", "<none>");
    }

    void EscreverRegistro(const std::string& driver) const {
        EscreverRegistroSqlite(pasta, PastaBancos(), driver);
    }

    std::shared_ptr<TConexaoPadrao> NovaConexao() const {
        TConexaoPadrao::TOpcoes opcoes;
        opcoes.Esperar = [](std::chrono::milliseconds) {};
        return std::make_shared<TConexaoPadrao>(std::move(opcoes));
    }

    // Every log line written so far.
    std::string Log() const {
        std::string texto;
        for (const auto& item : std::filesystem::recursive_directory_iterator(pasta.Caminho())) {
            if (item.is_regular_file() && item.path().extension() == ".log")
                texto += LerArquivoTexto(item.path());
        }
        return texto;
    }

    PastaTemporaria pasta;
    std::shared_ptr<TConexaoPadrao> conexao = NovaConexao();
};

}  // namespace vorn::testes
