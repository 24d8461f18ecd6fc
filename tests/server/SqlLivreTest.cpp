// The administrator's free SQL (ExecSQL, ExecSQLURL "free") on SQLite databases made from the
// back-office fixture: statements that would create or read files beside the database are
// refused, and no file appears; ordinary statements run as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "connections/ConexaoTestApoio.h"
#include "connections/unDMConexao.h"
#include "server/unPadraoServerContainer.h"
#include "server/unPadraoServerMethods.h"

namespace vorn {
namespace {

class SqlLivre : public ::testing::Test {
  protected:
    void SetUp() override {
        ambiente.RegistroPadrao();
        ambiente.BancosPadrao();
        for (const char* banco : {"BancoTarkoMatriz", "BancoAux"}) {
            teste::CriarBanco(ambiente.Bancos(), banco,
                              {"INSERT INTO PRODUTO (COD_PROD, DESCRICAO, VLR_PRECO) VALUES (1, 'X', 1)"});
        }
        DefinirConexao(std::make_shared<TDMConexao>());
    }
    void TearDown() override { DefinirConexao(nullptr); }

    TJSONValor Parametros(const std::string& sql, bool retorno) const {
        return TJSONValor{{"instance", ambiente.PastaBancos()},
                          {"database", "BancoAux"},
                          {"username", "u"},
                          {"password", "p"},
                          {"sql", sql},
                          {"driver", "SQLite"},
                          {"return", retorno ? "true" : "false"}};
    }

    std::string Falha(const std::function<void()>& chamada) {
        try {
            chamada();
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    teste::TAmbiente ambiente;
    TServerPadrao servidor;
    TFacadePadrao facade{servidor, NomeFacadePadrao};
};

TEST_F(SqlLivre, AnexarVacuumIntoEExtensoesSaoRecusados) {
    const auto fora = (std::filesystem::path(ambiente.PastaBancos()) / "fora.db").string();
    const auto copia = (std::filesystem::path(ambiente.PastaBancos()) / "copia.db").string();
    const std::vector<std::string> comandos = {
        "ATTACH DATABASE '" + fora + "' AS fora",
        "VACUUM INTO '" + copia + "'",
        "SELECT load_extension('/tmp/nada.so')",
    };
    for (const auto& sql : comandos) {
        SCOPED_TRACE(sql);
        EXPECT_NE(Falha([&] { facade.ExecSQL(Parametros(sql, true)); }).find("Comando recusado: "),
                  std::string::npos);
        EXPECT_NE(Falha([&] { facade.ExecSQLURL("0", "FREE", sql, ""); }).find("Comando recusado: "),
                  std::string::npos);
        // Without a result the failure is only logged, and nothing is created either.
        facade.ExecSQL(Parametros(sql, false));
    }
    EXPECT_FALSE(std::filesystem::exists(fora));
    EXPECT_FALSE(std::filesystem::exists(copia));

    // Ordinary free SQL still runs.
    EXPECT_EQ(facade.ExecSQL(Parametros("UPDATE PRODUTO SET DESCRICAO = 'Y'", false)), TJSONValor::array());
    const auto linhas = facade.ExecSQLURL("0", "FREE", "select DESCRICAO as d from PRODUTO", "");
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].value("d", ""), "X");
}

}  // namespace
}  // namespace vorn
