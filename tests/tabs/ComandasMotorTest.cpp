// The main road of the tab workers natively and through the SQLite ODBC driver (the code path of
// SQL Server): login, reads, writing a tab, surcharge, cancelling and settling. And the locks of the
// tab writers on their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/TrabalhoApoio.h"
#include "tabs/ComandasAmbienteTest.h"
#include "tabs/unFuncComandasTravas.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// Runs the same main flow once per database driver, so the native SQLite path and the ODBC path
// are held to identical results.
class ComandasMotor : public AmbienteComandas, public ::testing::WithParamInterface<std::string> {
  protected:
    // Banco() is opened with the driver named by the test parameter; the first assertion of the
    // test checks that the connection really took it.
    std::string DriverBanco() const override { return GetParam(); }
};

TEST_P(ComandasMotor, CaminhoPrincipal) {
    ASSERT_EQ(Banco().Parametro("DriverID"), GetParam());
    // The correct password gives one row, while a password made of quotes gives none, so the
    // password is compared as a value and never becomes part of the statement.
    EXPECT_EQ(trabalho::LoginFunc(Banco(), {{"cod_func", "12"}, {"senha", "1234"}}).size(), 1U);
    EXPECT_EQ(trabalho::LoginFunc(Banco(), {{"cod_func", "12"}, {"senha", "' or '1'='1"}}).size(), 0U);
    EXPECT_EQ(trabalho::LoginFunc(Banco(), {{"codigo_barras", "789100"}})[0]["nome"], "Davi");

    // The request holds two arrays: the tab header rows, then the item rows. The second item is
    // sent with price and total 0.
    const auto jaReq = ordered_json::parse(R"([[{"NUM_COMANDA": "60", "CHK_BAIXA": "F", "MESA": 2}],
        [{"COD_PROD": "101", "VLR_QTDE": "1", "VLR_PRECO": "15.5", "VLR_TOTAL": "15.5", "CHK_BAIXA": "F"},
         {"COD_PROD": "202", "VLR_QTDE": "2", "VLR_PRECO": "0", "VLR_TOTAL": "0", "CHK_BAIXA": "F"}]])");
    EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::InserirComanda(Banco(), jaReq); }), "777");
    const TJSONValor itens = MostrarComandasItens(Banco(), "60");
    ASSERT_EQ(itens.size(), 2U) << itens.dump();
    EXPECT_EQ(itens[0]["NUM_ITEM"], "1");
    // The surcharge is 10% of the item total: 15.5 × 0.1 = 1.55.
    EXPECT_EQ(itens[0]["ACRESCIMO"], "1.55");
    EXPECT_EQ(itens[1]["NUM_ITEM"], "2");
    // The item sent with total 0 comes back at 12, and the open tab's total adds it to the first
    // item: 15.5 + 12 = 27.5.
    EXPECT_EQ(itens[1]["VLR_TOTAL"], "12");
    EXPECT_EQ(trabalho::MostrarComandasAbertas(Banco(), "CMD_NOTA.NUM_COMANDA IN (60)")[0]["Total"], "27.5");
    EXPECT_EQ(ConsultarComanda(Banco(), "2", "CMD_NOTA.MESA").size(), 2U);
    // Only the fixture's two blocked cards are listed; tab 60 is not among them.
    EXPECT_EQ(trabalho::MostrarComandasBloqueadas(Banco()).size(), 2U);
    EXPECT_EQ(FalhaDoTrabalho([&] {
                  trabalho::InserirComanda(Banco(), ordered_json::parse(R"([[{"NUM_COMANDA": 40}], []])"));
              }),
              "A comanda 40 está bloqueada.");

    // The new tab's document number; the surcharge request takes it as an int and the settlement
    // request as text.
    const std::string documento = itens[0]["DOCUMENTO"];
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::AcrescimoComanda(Banco(),
                                                    {{"documento", std::stoi(documento)}, {"acrescimo", 10}});
              }),
              "777");
    // After a surcharge of 10 on the document, the second item carries 10% of 12 = 1.2.
    EXPECT_EQ(MostrarComandasItens(Banco(), "60")[1]["ACRESCIMO"], "1.2");
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::CancelarComanda(
                      Banco(), ordered_json::array({ordered_json{{"autonum", itens[0]["AUTONUM"]}}}));
              }),
              "777");
    // Settles the document with sale code 9, which the last line finds stored in CUPOM; after
    // that, no open item is listed for tab 60.
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::BaixarComanda(
                      Banco(),
                      ordered_json::array({ordered_json{{"documento", documento}, {"cod_vnd_nota", 9}}}));
              }),
              "777");
    EXPECT_EQ(MostrarComandasItens(Banco(), "60"), TJSONValor::array());
    EXPECT_EQ(Valor("select CUPOM from CMD_NOTA where DOCUMENTO = " + documento), "9");
}

INSTANTIATE_TEST_SUITE_P(Motores, ComandasMotor, ::testing::Values("SQLite", "SQLiteODBC"));

// Runs on the base fixture alone, with no driver parameter.
TEST_F(AmbienteComandas, TravasPorComandaEPorBanco) {
    TConexaoBanco outroBanco("outro");
    // A second SQLite database in the same folder, so the same tab number can be locked in two
    // databases.
    outroBanco.DefinirTextoConexao(MontarTextoConexao(PastaBancos().string(), "outro", "", "", "SQLite"));

    std::atomic<bool> segundaEntrou{false};
    {
        // Held through a unique_ptr so the lock can be released inside the scope while the second
        // thread is still waiting for it.
        auto primeira = std::make_unique<TTravaComanda>(TravarComanda(Banco(), 70));
        // Another tab and the same tab of another database do not wait.
        { const TTravaComanda outra = TravarComanda(Banco(), 71); }
        { const TTravaComanda outra = TravarComanda(outroBanco, 70); }
        { const TTravaComanda numeracao = TravarNumeracaoMarketplace(Banco()); }
        // A jthread joins when the scope closes, which happens after the first lock is released,
        // so the check after the scope sees the flag set.
        std::jthread segunda([&] {
            const TTravaComanda mesma = TravarComanda(Banco(), 70);
            segundaEntrou = true;
        });
        // 50 ms gives the thread time to reach the lock; the flag must still be false because tab
        // 70 of this database is held.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(segundaEntrou);
        primeira.reset();
    }
    EXPECT_TRUE(segundaEntrou);
    // Once every lock is gone, no active lock entry may remain.
    EXPECT_EQ(TravasComandaAtivas(), 0U);
}

}  // namespace
}  // namespace vorn::testes
