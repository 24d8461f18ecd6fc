// The administrator's SQL over real HTTP under a short request time limit: a statement that would
// run without end is stopped at the request's deadline with an error reply, and the auxiliary
// connection it held answers the next call at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "ServerFixture.h"
#include "connections/ConexaoTestApoio.h"
#include "connections/unDMConexao.h"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPrazo = 1500ms;
constexpr const char* kSemFim =
    "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM r) SELECT count(*) AS n FROM r";

class SqlNoPrazo : public ServidorTeste {
  protected:
    void SetUp() override {
        ServidorTeste::SetUp();
        bancos = pasta.path() / "bancos";
        teste::CriarBanco(bancos, "BancoAux",
                          {"CREATE TABLE PRODUTO (COD_PROD int, DESCRICAO varchar(20))",
                           "INSERT INTO PRODUTO VALUES (1, 'X')"});
        AlterarConfig([&](TConfiguracao& c) { c.Config.Instancia = bancos.string(); });
        DefinirConexao(std::make_shared<TDMConexao>());
        auto opcoes = Opcoes();
        opcoes.Transporte.requestLimits.wallTime = kPrazo;
        Criar(std::move(opcoes));
        servidor->SetConfiguration();
    }
    void TearDown() override {
        servidor.reset();
        DefinirConexao(nullptr);
        ServidorTeste::TearDown();
    }

    net::HttpResponse ExecSQL(const std::string& sql) const {
        const TJSONValor corpo{{"instance", bancos.string()},
                               {"database", "BancoAux"},
                               {"username", "u"},
                               {"password", "p"},
                               {"sql", sql},
                               {"driver", "SQLite"}};
        return Chamar("POST", "TFacadePadrao/ExecSQL", kAdmin, corpo.dump());
    }

    std::filesystem::path bancos;
};

TEST_F(SqlNoPrazo, ComandoSemFimTerminaNoPrazoEAConexaoAuxiliarSegueAtendendo) {
    // Twice: the second runaway call finds the connection free as well.
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        const auto inicio = Clock::now();
        const auto resposta = ExecSQL(kSemFim);
        const auto levou = Clock::now() - inicio;
        EXPECT_EQ(resposta.status, 500u) << resposta.body;
        const auto corpo = AnalisarJSON(resposta.body);
        ASSERT_TRUE(corpo && corpo->is_object()) << resposta.body;
        EXPECT_NE(corpo->value("error", "").find("Tempo limite"), std::string::npos) << resposta.body;
        EXPECT_GE(levou, kPrazo - 100ms);
        EXPECT_LT(levou, kPrazo + 3s);

        // The next administrator call gets the auxiliary connection and its answer at once.
        const auto depois = Clock::now();
        const auto seguinte = ExecSQL("SELECT DESCRICAO AS d FROM PRODUTO");
        EXPECT_EQ(seguinte.status, 200u) << seguinte.body;
        EXPECT_NE(seguinte.body.find("\"X\""), std::string::npos) << seguinte.body;
        EXPECT_LT(Clock::now() - depois, 1s);
    }
}

}  // namespace
}  // namespace vorn::testing
