// The SQL operations of the standard server class on the auxiliary connection, run on SQLite
// databases made from the back-office fixture.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "connections/ConexaoTestApoio.h"
#include "connections/unDMConexao.h"
#include "server/unPadraoServerContainer.h"
#include "server/unPadraoServerMethods.h"

namespace vorn {
namespace {

class FacadeSql : public ::testing::Test {
  protected:
    void SetUp() override {
        ambiente.RegistroPadrao();
        ambiente.BancosPadrao();
        // Both databases get the same three products, and only product 1's description carries the
        // database name, so reading COD_PROD 1 shows which database answered. Product 2's price is
        // NULL, which the null-handling test relies on.
        for (const char* banco : {"BancoTarkoMatriz", "BancoAux"}) {
            teste::CriarBanco(ambiente.Bancos(), banco,
                              {std::string("INSERT INTO PRODUTO (COD_PROD, DESCRICAO, VLR_PRECO) VALUES "
                                           "(1, 'X-BURGUER ") +
                               banco +
                               "', 25.9), (2, 'REFRIGERANTE', NULL), "
                               "(3, 'BATATA', 14)"});
        }
        // The connection is installed only after both databases exist. TearDown sets it back to
        // nullptr, so each test starts with a new TDMConexao.
        DefinirConexao(std::make_shared<TDMConexao>());
    }
    void TearDown() override { DefinirConexao(nullptr); }

    TJSONValor Exec(TJSONValor params) { return facade.ExecSQL(params); }

    // These parameters point ExecSQL at BancoAux in the fixture's folder through the SQLite
    // driver. Tests change or erase single keys on the result to build their cases.
    TJSONValor ParametrosAux(const std::string& sql) const {
        return TJSONValor{{"instance", ambiente.PastaBancos()},
                          {"database", "BancoAux"},
                          {"username", "u"},
                          {"password", "p"},
                          {"sql", sql},
                          {"driver", "SQLite"}};
    }

    // A row without DESCRICAO becomes "<null>", so it still counts as a position when the vectors
    // are compared.
    std::vector<std::string> Descricoes(const TJSONValor& linhas) const {
        std::vector<std::string> d;
        for (const auto& l : linhas) d.push_back(l.value("DESCRICAO", std::string("<null>")));
        return d;
    }

    teste::TAmbiente ambiente;
    TServerPadrao servidor;
    TFacadePadrao facade{servidor, NomeFacadePadrao};
};

TEST_F(FacadeSql, ExecSQLDevolveLinhasComNulos) {
    const auto linhas =
        Exec(ParametrosAux("select COD_PROD as cod, VLR_PRECO as preco from PRODUTO order by COD_PROD"));
    ASSERT_EQ(linhas.size(), 3u);
    EXPECT_TRUE(linhas[1].contains("preco"));
    // Row 1 is COD_PROD 2, whose price is NULL. By default the key is present and holds null. With
    // addnull "FALSE" the key is left out, while row 0's price of 25.9 stays.
    EXPECT_TRUE(linhas[1]["preco"].is_null());
    auto semNulos =
        ParametrosAux("select COD_PROD as cod, VLR_PRECO as preco from PRODUTO order by COD_PROD");
    semNulos["addnull"] = "FALSE";
    const auto outras = Exec(semNulos);
    EXPECT_FALSE(outras[1].contains("preco"));
    EXPECT_TRUE(outras[0].contains("preco"));
}

TEST_F(FacadeSql, ExecSQLSemRetornoExecuta) {
    auto params = ParametrosAux("UPDATE PRODUTO SET DESCRICAO = 'NOVO' WHERE COD_PROD = 3");
    params["return"] = "false";
    // With return "false" the call yields an empty array, and the select that follows shows the
    // update was still applied.
    EXPECT_EQ(Exec(params), TJSONValor::array());
    const auto linhas = Exec(ParametrosAux("select DESCRICAO from PRODUTO where COD_PROD = 3"));
    EXPECT_EQ(Descricoes(linhas), std::vector<std::string>{"NOVO"});
}

TEST_F(FacadeSql, ExecSQLFalhasDeConexaoEParametros) {
    auto semBanco = ParametrosAux("select 1 as x");
    // Extra connection-string text in the database name makes the call return an empty array
    // rather than throw. A missing password, by contrast, throws runtime_error.
    semBanco["database"] = "NaoExiste;Server=outro";
    EXPECT_EQ(Exec(semBanco), TJSONValor::array());
    auto faltando = ParametrosAux("select 1 as x");
    faltando.erase("password");
    EXPECT_THROW(Exec(faltando), std::runtime_error);
}

TEST_F(FacadeSql, ExecSQLURLNoBancoCentral) {
    struct Caso {
        const char* p1;
        const char* p2;
        std::vector<std::string> esperado;
    };
    const std::string m = "X-BURGUER BancoTarkoMatriz";
    // Database "0" reads BancoTarkoMatriz. An empty p1 and p2 return all three rows. A numeric p1
    // caps the row count: "2" with the descending order gives BATATA, REFRIGERANTE. A non-numeric
    // p1 is expected to act as the ordering while p2 is ignored.
    const std::vector<Caso> casos = {
        {"", "", {m, "REFRIGERANTE", "BATATA"}},
        {"2", "order by COD_PROD desc", {"BATATA", "REFRIGERANTE"}},
        {"10", "where COD_PROD > 1 order by COD_PROD", {"REFRIGERANTE", "BATATA"}},
        {"order by DESCRICAO", "where ignorado", {"BATATA", "REFRIGERANTE", m}},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(Descricoes(facade.ExecSQLURL("0", "PRODUTO", caso.p1, caso.p2)), caso.esperado) << caso.p1;
    }
}

TEST_F(FacadeSql, ExecSQLURLPorNomeDeBanco) {
    // With the instance set to the fixture folder, a database name resolves to a file there. An
    // unknown name gives an empty array.
    AlterarConfig([&](TConfiguracao& c) { c.Config.Instancia = ambiente.PastaBancos(); });
    EXPECT_EQ(Descricoes(facade.ExecSQLURL("BancoAux", "produto", "1", "order by COD_PROD")),
              std::vector<std::string>{"X-BURGUER BancoAux"});
    EXPECT_EQ(facade.ExecSQLURL("BancoQueNaoExiste", "produto", "", ""), TJSONValor::array());
}

TEST_F(FacadeSql, ExecSQLURLTabelaEIdentificador) {
    // Table names carrying a separator, a comment, a subquery or nothing at all each throw. The
    // count of 3 afterwards shows the first one dropped nothing.
    for (const char* tabela : {"PRODUTO; DROP TABLE PRODUTO", "PRODUTO --", "(select 1)", ""}) {
        EXPECT_THROW(facade.ExecSQLURL("0", tabela, "", ""), std::runtime_error) << tabela;
    }
    EXPECT_EQ(facade.ExecSQLURL("0", "PRODUTO", "", "").size(), 3u) << "nothing was dropped";
}

TEST_F(FacadeSql, ExecSQLURLLivre) {
    // The table name "free", in either letter case, runs p1 as the SQL itself. An update run this
    // way returns an empty array.
    EXPECT_EQ(facade.ExecSQLURL("0", "free", "UPDATE PRODUTO SET DESCRICAO = 'LIVRE' WHERE COD_PROD = 2", ""),
              TJSONValor::array());
    EXPECT_EQ(
        Descricoes(facade.ExecSQLURL("0", "FREE", "select DESCRICAO from PRODUTO where COD_PROD = 2", "")),
        std::vector<std::string>{"LIVRE"});
}

TEST_F(FacadeSql, ConexaoAuxiliarSerializada) {
    // Two callers on different databases at once: each reads its own database.
    AlterarConfig([&](TConfiguracao& c) { c.Config.Instancia = ambiente.PastaBancos(); });
    std::vector<std::string> erros;
    std::mutex mutexErros;
    const auto ler = [&](const std::string& banco, const std::string& esperado) {
        // Each thread has its own facade over the shared servidor and reads product 1, twenty
        // times. A wrong description means one thread read the other thread's database.
        TFacadePadrao propria(servidor, NomeFacadePadrao);
        for (int i = 0; i < 20; ++i) {
            const auto linhas = propria.ExecSQLURL(banco, "PRODUTO", "1", "order by COD_PROD");
            const std::string obtido = linhas.empty() ? "" : linhas[0].value("DESCRICAO", "");
            if (obtido != esperado) {
                // erros is shared by both threads, so each push happens under the mutex.
                const std::lock_guard lock(mutexErros);
                erros.push_back(banco + ": " + obtido);
            }
        }
    };
    std::thread a(ler, "0", "X-BURGUER BancoTarkoMatriz");
    std::thread b(ler, "BancoAux", "X-BURGUER BancoAux");
    a.join();
    b.join();
    // gtest builds the failure message only when the check fails, so front() is read only on a
    // non-empty vector.
    EXPECT_TRUE(erros.empty()) << erros.front();
}

}  // namespace
}  // namespace vorn
