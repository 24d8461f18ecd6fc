// The administrator's free SQL (ExecSQL, ExecSQLURL "free") on SQLite databases made from the
// back-office fixture: statements that would create or read files beside the database are
// refused, and no file appears; ordinary statements run as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connections/ConexaoTestApoio.h"
#include "connections/unDMConexao.h"
#include "server/unPadraoServerContainer.h"
#include "server/unPadraoServerMethods.h"
#include "support/SqliteApoio.h"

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

// Transaction control in the administrator's SQL, in any form the operations take, never reaches
// another caller: a transaction the statements leave open is undone as the call ends and the log
// says so; the next writes of other connections, and the administrator's own next lone write, are
// each committed when they are answered.
TEST_F(SqlLivre, UmaTransacaoDeixadaAbertaNaoAlcancaOutrasEscritas) {
    struct Forma {
        const char* nome;
        std::string banco;  // the database file it runs on
        std::function<void()> chamar;
    };
    const std::string aux = "BancoAux", matriz = "BancoTarkoMatriz";
    const std::vector<Forma> formas{
        {"ExecSQL BEGIN without a result", aux, [&] { facade.ExecSQL(Parametros("BEGIN", false)); }},
        {"ExecSQL batch failing between BEGIN and COMMIT", aux,
         [&] {
             facade.ExecSQL(
                 Parametros("BEGIN; update PRODUTO set DESCRICAO = 'Z' where COD_PROD = 1; "
                            "update nosuch set x = 1; COMMIT",
                            false));
         }},
        {"ExecSQL begin immediate with rows", aux,
         [&] { Falha([&] { facade.ExecSQL(Parametros("  Begin   Immediate ", true)); }); }},
        {"ExecSQLURL FREE SAVEPOINT with an UPDATE", matriz,
         [&] {
             facade.ExecSQLURL("0", "FREE", "SAVEPOINT x; UPDATE PRODUTO SET DESCRICAO = 'Z' WHERE 0", "");
         }},
        {"ExecSQLURL FREE begin as a query", matriz,
         [&] { Falha([&] { facade.ExecSQLURL("0", "free", "begin transaction", ""); }); }},
    };
    int n = 100;
    for (const auto& forma : formas) {
        SCOPED_TRACE(forma.nome);
        const auto arquivo = std::filesystem::path(ambiente.PastaBancos()) / (forma.banco + ".db");
        const auto gravados = [&](int cod) {
            return testes::ConsultarSqlite(
                arquivo, "select count(*) from PRODUTO where COD_PROD = " + std::to_string(cod));
        };
        forma.chamar();
        EXPECT_EQ(testes::ConsultarSqlite(arquivo, "select DESCRICAO from PRODUTO where COD_PROD = 1"), "X");

        // Another connection of the store on the same file: a transaction and a lone write.
        TConexaoBanco loja("loja");
        loja.DefinirTextoConexao(ambiente.TextoConexao(forma.banco));
        loja.Conectar();
        loja.ExecutarTransacao({TComandoSQL{
            "INSERT INTO PRODUTO (COD_PROD, DESCRICAO, VLR_PRECO) VALUES (:c, 'T', 1)", {{"c", ++n}}}});
        EXPECT_EQ(gravados(n), "1");
        loja.Executar("INSERT INTO PRODUTO (COD_PROD, DESCRICAO, VLR_PRECO) VALUES (:c, 'L', 1)",
                      {{"c", ++n}});
        EXPECT_EQ(gravados(n), "1");
        // The administrator's next lone write.
        const std::string insert = "INSERT INTO PRODUTO (COD_PROD, DESCRICAO, VLR_PRECO) VALUES (" +
                                   std::to_string(++n) + ", 'A', 1)";
        if (forma.banco == aux) {
            facade.ExecSQL(Parametros(insert, false));
        } else {
            facade.ExecSQLURL("0", "FREE", insert, "");
        }
        EXPECT_EQ(gravados(n), "1");
    }
    const std::string log = ambiente.LogInteiro();
    std::size_t desfeitas = 0;
    for (auto at = log.find("foi desfeita"); at != std::string::npos; at = log.find("foi desfeita", at + 1))
        ++desfeitas;
    EXPECT_GE(desfeitas, 3u) << "the calls without rows are logged, each saying so:\n" << log;
}

}  // namespace
}  // namespace vorn
