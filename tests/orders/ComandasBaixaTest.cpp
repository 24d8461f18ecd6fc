// Cancelling and settling tabs on the SQLite store database: items against documents, skipped
// requests, blocked tabs, the stop at the first failure, the settlement check and the log lines.
// Failures are made by triggers of the test database, as a back office that refuses a change would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orders/ComandasAmbienteTest.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

class ComandasBaixa : public AmbienteComandas {
  protected:
    // "CHK_CANCELADO/CHK_BAIXA/COD_FUN_CANC" of an item.
    std::string Item(int autonum) const {
        return Valor(
            "select coalesce(CHK_CANCELADO, '-') || '/' || CHK_BAIXA || '/' || coalesce(COD_FUN_CANC, '-') "
            "from CMD_ITEM where AUTONUM = " +
            std::to_string(autonum));
    }
    // "CHK_CANCELADO/CHK_BAIXA/COD_FUN_CANC/CUPOM" of a document.
    std::string Documento(int documento) const {
        return Valor(
            "select coalesce(CHK_CANCELADO, '-') || '/' || CHK_BAIXA || '/' || coalesce(COD_FUN_CANC, '-') "
            "|| "
            "'/' || coalesce(CUPOM, '-') from CMD_NOTA where DOCUMENTO = " +
            std::to_string(documento));
    }
    // Changes of these items are refused by the database ("travado").
    void RecusarMudancaDoItem(int autonum) const {
        Sql("CREATE TRIGGER recusa_" + std::to_string(autonum) +
            " BEFORE UPDATE ON CMD_ITEM WHEN old.AUTONUM = " + std::to_string(autonum) +
            " BEGIN SELECT RAISE(ABORT, 'travado'); END");
    }
    // Changes of these rows are silently dropped.
    void IgnorarMudanca(const char* tabela, const char* chave, int valor) const {
        Sql(std::string("CREATE TRIGGER ignora_") + tabela + " BEFORE UPDATE ON " + tabela + " WHEN old." +
            chave + " = " + std::to_string(valor) + " BEGIN SELECT RAISE(IGNORE); END");
    }
};

TEST_F(ComandasBaixa, CancelarItemOuDocumento) {
    EXPECT_EQ(CancelarComanda(Banco(), ordered_json::parse(R"([{"autonum": 1, "cod_fun_canc": 12}])")),
              "777");
    EXPECT_EQ(Item(1), "T/T/12");
    EXPECT_EQ(Item(2), "-/F/-");
    // The item wins over the document; keys in any case, numbers as texts.
    EXPECT_EQ(CancelarComanda(Banco(), ordered_json::parse(R"([{"AUTONUM": "2", "Documento": 1}])")), "777");
    EXPECT_EQ(Item(2), "T/T/-");
    EXPECT_EQ(Documento(1), "-/F/-/-");
    // The document and every item of it.
    EXPECT_EQ(CancelarComanda(Banco(), ordered_json::parse(R"([{"documento": 2, "cod_fun_canc": 0}])")),
              "777");
    EXPECT_EQ(Documento(2), "T/T/-/-");
    EXPECT_EQ(Item(5), "T/T/-");
    EXPECT_EQ(NoLog("Item cancelado (autonum): 1"), 1U);
    EXPECT_EQ(NoLog("Comanda cancelada (doc): 2"), 1U);
}

TEST_F(ComandasBaixa, PedidosIgnoradosEListaVazia) {
    EXPECT_EQ(CancelarComanda(Banco(), ordered_json::array()), "");
    EXPECT_EQ(BaixarComanda(Banco(), ordered_json::array()), "");
    EXPECT_EQ(CancelarComanda(Banco(), ordered_json::parse(R"([{"autonum": 0, "documento": -1}, {"x": 1}])")),
              "");
    EXPECT_EQ(CancelarComanda(Banco(), ordered_json::parse(R"([{"autonum": "abc"}, {"autonum": 2}])")),
              "777");
    EXPECT_EQ(Item(2), "T/T/-");
    EXPECT_THROW(CancelarComanda(Banco(), ordered_json::parse(R"({"autonum": 2})")), std::invalid_argument);
    EXPECT_THROW(BaixarComanda(Banco(), ordered_json::parse(R"([{"autonum": 1}, 5])")),
                 std::invalid_argument);
    EXPECT_EQ(Item(1), "F/F/-");
}

TEST_F(ComandasBaixa, ComandaBloqueadaInterrompeComErro) {
    const auto jaReq =
        ordered_json::parse(R"([{"autonum": 2, "num_comanda": 12}, {"autonum": 1, "num_comanda": 40},
                                               {"autonum": 5, "num_comanda": 13}])");
    for (const auto& operacao : {CancelarComanda, BaixarComanda}) {
        try {
            operacao(Banco(), jaReq);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "A comanda 40 está bloqueada.");
        }
    }
    // The request before the blocked one stays applied; the one after it never runs.
    EXPECT_EQ(Item(2), "T/T/-");
    EXPECT_EQ(Item(1), "F/F/-");
    EXPECT_EQ(Item(5), "F/F/-");
}

TEST_F(ComandasBaixa, CancelarParaNoSegundoDeTres) {
    RecusarMudancaDoItem(2);
    const std::string r =
        CancelarComanda(Banco(), ordered_json::parse(R"([{"autonum": 1}, {"autonum": 2}, {"autonum": 5}])"));
    EXPECT_EQ(r, "Erro ao cancelar item 2: Erro ao executar comando! travado");
    EXPECT_EQ(Item(1), "T/T/-");
    EXPECT_EQ(Item(2), "-/F/-");
    EXPECT_EQ(Item(5), "F/F/-");
    EXPECT_EQ(NoLog(r), 1U);

    // A document whose items cannot be cancelled stays as it was, with its items.
    RecusarMudancaDoItem(5);
    EXPECT_EQ(CancelarComanda(Banco(), ordered_json::parse(R"([{"documento": 2}])")),
              "Erro ao cancelar documento 2: Erro ao executar comando! travado");
    EXPECT_EQ(Documento(2), "-/F/-/-");
}

TEST_F(ComandasBaixa, BaixarItemOuDocumento) {
    // The item only, although its document stays open.
    EXPECT_EQ(BaixarComanda(Banco(),
                            ordered_json::parse(R"([{"autonum": 5, "documento": 40, "num_comanda": 12}])")),
              "777");
    EXPECT_EQ(Item(5), "F/T/-");
    EXPECT_EQ(Documento(2), "-/F/-/-");
    // The document with the sale document, and all its items.
    EXPECT_EQ(BaixarComanda(Banco(), ordered_json::parse(R"([{"documento": 1, "cod_vnd_nota": 778}])")),
              "777");
    EXPECT_EQ(Documento(1), "-/T/-/778");
    EXPECT_EQ(Valor("select group_concat(CHK_BAIXA, '') from CMD_ITEM where DOCUMENTO = 1"), "TTTT");
    // An item that does not exist is not open afterwards either.
    EXPECT_EQ(BaixarComanda(Banco(), ordered_json::parse(R"([{"autonum": 999}])")), "777");
    EXPECT_EQ(NoLog("Baixando: [{\"autonum\":5,\"documento\":40,\"num_comanda\":12}]"), 1U);
    EXPECT_EQ(NoLog("Item baixado (autonum): 5"), 1U);
    EXPECT_EQ(NoLog("Comanda baixada (doc): 1"), 1U);
}

TEST_F(ComandasBaixa, BaixaNaoConfirmadaParaNoSegundoDeTres) {
    IgnorarMudanca("CMD_ITEM", "AUTONUM", 5);
    const std::string r =
        BaixarComanda(Banco(), ordered_json::parse(R"([{"autonum": 1}, {"autonum": 5}, {"autonum": 2}])"));
    EXPECT_EQ(r, "Erro ao baixar item 5: O item 5não foi baixado.");
    EXPECT_EQ(Item(1), "F/T/-");
    EXPECT_EQ(Item(5), "F/F/-");
    EXPECT_EQ(Item(2), "-/F/-");
    EXPECT_EQ(NoLog(r), 1U);

    IgnorarMudanca("CMD_NOTA", "DOCUMENTO", 2);
    EXPECT_EQ(BaixarComanda(Banco(), ordered_json::parse(R"([{"documento": 2}])")),
              "Erro ao baixar documento 2: O documento 2não foi baixado.");
    RecusarMudancaDoItem(2);
    EXPECT_EQ(BaixarComanda(Banco(), ordered_json::parse(R"([{"autonum": 2}])")),
              "Erro ao baixar item 2: Erro ao executar comando! travado");
}

}  // namespace
}  // namespace vorn::testes
