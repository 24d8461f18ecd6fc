// Test surroundings of the kitchen display: a store database on SQLite with the back-office tables,
// the service's printing and cart tables and the kitchen of tests/fixtures/kds/cozinha.sql, and a
// connection to it (as a pooled slot would be).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "connections/unDMConexao.h"
#include "connections/unPadraoConexao.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "sql/CartSchema.h"
#include "sql/PrintingSchema.h"
#include "sql/SchemaRender.h"
#include "support/PastaTemporaria.h"
#include "support/SqliteApoio.h"

namespace vorn::testes {

class AmbienteKDS : public ::testing::Test {
  protected:
    void SetUp() override {
        RedefinirConfig();
        DefinirDiretorioAplicacao(pasta.Texto());
        std::filesystem::copy_file(Modelo(), Banco());
        conexao.DefinirTextoConexao(MontarTextoConexao(pasta.Texto(), "loja", "", "", Driver()));
        conexao.Conectar();
    }

    void TearDown() override {
        conexao.Fechar();
        DefinirDiretorioAplicacao("");
        RedefinirConfig();
    }

    // The driver the store database is opened with ("SQLite" or "SQLiteODBC").
    virtual std::string Driver() const { return "SQLite"; }

    std::filesystem::path Banco() const { return pasta.Caminho() / "loja.db"; }
    void Sql(const std::string& sql) const { ExecutarSqlite(Banco(), sql); }
    // The first column of the first row; "<null>" for NULL, "<none>" without a row.
    std::string Valor(const std::string& sql) const {
        return ConsultarSqlite(Banco(), sql, "<null>", "<none>");
    }

    // The model database, built once per test program.
    static const std::filesystem::path& Modelo() {
        static const PastaTemporaria pastaModelo;
        static const std::filesystem::path modelo = [] {
            const auto arquivo = pastaModelo.Caminho() / "modelo.db";
            ExecutarSqlite(arquivo,
                           "PRAGMA journal_mode=DELETE; BEGIN;" +
                               LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "backoffice.sql") +
                               "; COMMIT;");
            TConexaoBanco esquema("esquema");
            esquema.DefinirTextoConexao(
                MontarTextoConexao(pastaModelo.Caminho().string(), "modelo", "", "", "SQLite"));
            esquema.Conectar();
            ExecutarPassosEsquema(esquema, sql::AllSteps(sql::PrintingSchema()));
            ExecutarPassosEsquema(esquema, sql::AllSteps(sql::CartSchema()));
            esquema.Fechar();
            ExecutarSqlite(arquivo,
                           "PRAGMA journal_mode=DELETE; BEGIN;" +
                               LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "kds/cozinha.sql") +
                               "; COMMIT;");
            return arquivo;
        }();
        return modelo;
    }

    PastaTemporaria pasta;
    TConexaoBanco conexao{"kds"};
};

}  // namespace vorn::testes
