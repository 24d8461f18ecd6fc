// An app read whose statement would run without end, over real HTTP under a short request time
// limit: it is stopped at the request's deadline, and the next reads of the same client (the same
// pooled connection key) are answered at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "facades/FacadeTestServidor.h"
#include "facades/unFacadePelto.h"

namespace vorn::testes {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPrazoLeitura = 1500ms;

class PrazoLeitura : public ServidorFacades {
  protected:
    void SetUp() override {
        ServidorFacades::SetUp();
        servidor->DefinirClasse(DefinicaoPelto([this] { return NovaRecepcao(); }));
        auto ajustes = servidor->ServidorHTTP().Settings();
        ajustes.requestLimits.wallTime = kPrazoLeitura;
        servidor->ServidorHTTP().Reconfigure(ajustes);
        Iniciar();
    }
};

TEST_F(PrazoLeitura, LeituraSemFimTerminaNoPrazoEOClienteSegueAtendido) {
    CriarTabelasServicoComDados();
    Sql("DROP TABLE IF EXISTS TEF_BANDEIRAS");
    Sql("CREATE VIEW TEF_BANDEIRAS AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
        "SELECT count(*) AS BANDEIRA FROM r");

    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        const auto inicio = Clock::now();
        const auto lenta = Chamar("GET", "TPelto/func_GetTefBandeiras/M//");
        const auto levou = Clock::now() - inicio;
        EXPECT_GE(levou, kPrazoLeitura - 100ms);
        EXPECT_LT(levou, kPrazoLeitura + 3s) << lenta.body;
        EXPECT_EQ(lenta.body.find("BANDEIRA"), std::string::npos) << lenta.body;

        const auto depois = Clock::now();
        const auto loja = Chamar("GET", "TPelto/func_GetLoja/M//");
        EXPECT_EQ(loja.status, 200) << loja.body;
        EXPECT_NE(loja.body.find("Cantina"), std::string::npos) << loja.body;
        EXPECT_LT(Clock::now() - depois, 1s);
    }
}

}  // namespace
}  // namespace vorn::testes
