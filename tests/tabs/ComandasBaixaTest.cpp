// Cancelling and settling tabs on the SQLite store database: items against documents, skipped
// requests, blocked tabs, the stop at the first failure, the settlement check and the log lines.
// Failures are made by triggers of the test database, as a back office that refuses a change would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TrabalhoApoio.h"
#include "tabs/ComandasAmbienteTest.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

class ComandasBaixa : public AmbienteComandas {
  protected:
    // What the cancel and settle rows answer: "777" (the worker finished), "" or the failing request's
    // text.
    std::string Cancelar(const TJSONValor& jaReq) const {
        return RespostaDoTrabalho([&] { return trabalho::CancelarComanda(Banco(), jaReq); });
    }
    std::string Baixar(const TJSONValor& jaReq) const {
        return RespostaDoTrabalho([&] { return trabalho::BaixarComanda(Banco(), jaReq); });
    }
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
    EXPECT_EQ(Cancelar(ordered_json::parse(R"([{"autonum": 1, "cod_fun_canc": 12}])")), "777");
    EXPECT_EQ(Item(1), "T/T/12");
    EXPECT_EQ(Item(2), "-/F/-");
    // The item wins over the document; keys in any case, numbers as texts.
    EXPECT_EQ(Cancelar(ordered_json::parse(R"([{"AUTONUM": "2", "Documento": 1}])")), "777");
    EXPECT_EQ(Item(2), "T/T/-");
    EXPECT_EQ(Documento(1), "-/F/-/-");
    // The document and every item of it.
    EXPECT_EQ(Cancelar(ordered_json::parse(R"([{"documento": 2, "cod_fun_canc": 0}])")), "777");
    EXPECT_EQ(Documento(2), "T/T/-/-");
    EXPECT_EQ(Item(5), "T/T/-");
    EXPECT_EQ(NoLog("Item cancelado (autonum): 1"), 1U);
    EXPECT_EQ(NoLog("Comanda cancelada (doc): 2"), 1U);
}

TEST_F(ComandasBaixa, PedidosIgnoradosEListaVazia) {
    EXPECT_EQ(Cancelar(ordered_json::array()), "");
    EXPECT_EQ(Baixar(ordered_json::array()), "");
    EXPECT_EQ(Cancelar(ordered_json::parse(R"([{"autonum": 0, "documento": -1}, {"x": 1}])")), "");
    // Missing, null or empty: no row; any other spelling that is no whole number refuses the call.
    EXPECT_EQ(Cancelar(ordered_json::parse(R"([{"autonum": null, "documento": ""}])")), "");
    EXPECT_THROW(Cancelar(ordered_json::parse(R"([{"autonum": 2}, {"autonum": "abc"}])")),
                 std::invalid_argument);
    EXPECT_EQ(Item(2), "-/F/-");
    EXPECT_EQ(Cancelar(ordered_json::parse(R"([{"x": 1}, {"autonum": 2}])")), "777");
    EXPECT_EQ(Item(2), "T/T/-");
    EXPECT_THROW(Cancelar(ordered_json::parse(R"({"autonum": 2})")), std::invalid_argument);
    EXPECT_THROW(Baixar(ordered_json::parse(R"([{"autonum": 1}, 5])")), std::invalid_argument);
    EXPECT_EQ(Item(1), "F/F/-");
}

TEST_F(ComandasBaixa, ComandaBloqueadaInterrompeComErro) {
    const auto jaReq =
        ordered_json::parse(R"([{"autonum": 2, "num_comanda": 12}, {"autonum": 1, "num_comanda": 40},
                                               {"autonum": 5, "num_comanda": 13}])");
    for (const auto& operacao : {trabalho::CancelarComanda, trabalho::BaixarComanda}) {
        try {
            operacao(Banco(), jaReq);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "A comanda 40 está bloqueada.");
        }
    }
    // One transaction for the call: the request before the blocked one is undone too.
    EXPECT_EQ(Item(2), "-/F/-");
    EXPECT_EQ(Item(1), "F/F/-");
    EXPECT_EQ(Item(5), "F/F/-");
    EXPECT_EQ(NoLog("Item cancelado (autonum): 2"), 0U);
    EXPECT_EQ(NoLog("Item baixado (autonum): 2"), 0U);
}

TEST_F(ComandasBaixa, CancelarParaNoSegundoDeTres) {
    RecusarMudancaDoItem(2);
    const std::string r =
        Cancelar(ordered_json::parse(R"([{"autonum": 1}, {"autonum": 2}, {"autonum": 5}])"));
    EXPECT_EQ(r, "Erro ao cancelar item 2: Erro ao executar comando! travado");
    EXPECT_EQ(Item(1), "F/F/-");
    EXPECT_EQ(Item(2), "-/F/-");
    EXPECT_EQ(Item(5), "F/F/-");
    EXPECT_EQ(NoLog(r), 1U);

    // A document whose items cannot be cancelled stays as it was, with its items.
    RecusarMudancaDoItem(5);
    EXPECT_EQ(Cancelar(ordered_json::parse(R"([{"documento": 2}])")),
              "Erro ao cancelar documento 2: Erro ao executar comando! travado");
    EXPECT_EQ(Documento(2), "-/F/-/-");
}

TEST_F(ComandasBaixa, BaixarItemOuDocumento) {
    // The item only, although its document stays open.
    EXPECT_EQ(Baixar(ordered_json::parse(R"([{"autonum": 5, "documento": 40, "num_comanda": 12}])")), "777");
    EXPECT_EQ(Item(5), "F/T/-");
    EXPECT_EQ(Documento(2), "-/F/-/-");
    // The document with the sale document, and all its items.
    EXPECT_EQ(Baixar(ordered_json::parse(R"([{"documento": 1, "cod_vnd_nota": 778}])")), "777");
    EXPECT_EQ(Documento(1), "-/T/-/778");
    EXPECT_EQ(Valor("select group_concat(CHK_BAIXA, '') from CMD_ITEM where DOCUMENTO = 1"), "TTTT");
    // An item that does not exist is not open afterwards either.
    EXPECT_EQ(Baixar(ordered_json::parse(R"([{"autonum": 999}])")), "777");
    EXPECT_EQ(NoLog("Baixando: [{\"autonum\":5,\"documento\":40,\"num_comanda\":12}]"), 1U);
    EXPECT_EQ(NoLog("Item baixado (autonum): 5"), 1U);
    EXPECT_EQ(NoLog("Comanda baixada (doc): 1"), 1U);
}

TEST_F(ComandasBaixa, BaixaNaoConfirmadaParaNoSegundoDeTres) {
    IgnorarMudanca("CMD_ITEM", "AUTONUM", 5);
    const std::string r = Baixar(ordered_json::parse(R"([{"autonum": 1}, {"autonum": 5}, {"autonum": 2}])"));
    EXPECT_EQ(r, "Erro ao baixar item 5: O item 5não foi baixado.");
    EXPECT_EQ(Item(1), "F/F/-");
    EXPECT_EQ(Item(5), "F/F/-");
    EXPECT_EQ(Item(2), "-/F/-");
    EXPECT_EQ(NoLog(r), 1U);

    IgnorarMudanca("CMD_NOTA", "DOCUMENTO", 2);
    EXPECT_EQ(Baixar(ordered_json::parse(R"([{"documento": 2}])")),
              "Erro ao baixar documento 2: O documento 2não foi baixado.");
    RecusarMudancaDoItem(2);
    EXPECT_EQ(Baixar(ordered_json::parse(R"([{"autonum": 2}])")),
              "Erro ao baixar item 2: Erro ao executar comando! travado");
}

// A call that answers or raises an error has changed nothing, whatever request failed and however
// the list mixes items and documents; a list without a failure is carried out whole.
TEST_F(ComandasBaixa, UmaChamadaUmaTransacao) {
    RecusarMudancaDoItem(6);                   // a database that refuses a change
    IgnorarMudanca("CMD_ITEM", "AUTONUM", 2);  // a change that does not take
    Sql("INSERT INTO COMANDA (NUM_COMANDA, BLOQUEADA) VALUES (13, 'T')");
    const auto tabelas = [&] {
        return Valor(
                   "select group_concat(x, ' ') from (select coalesce(CHK_CANCELADO, '-') || CHK_BAIXA || "
                   "coalesce(CUPOM, '-') as x from CMD_NOTA order by DOCUMENTO)") +
               " | " +
               Valor(
                   "select group_concat(x, ' ') from (select coalesce(CHK_CANCELADO, '-') || CHK_BAIXA as x "
                   "from CMD_ITEM order by AUTONUM)");
    };
    const std::string antes = tabelas();
    using Operacao = TRespostaPropria (*)(TConexaoBanco&, const TJSONValor&);
    struct Caso {
        const char* nome;
        Operacao operacao;
        const char* jaReq;
        std::string resposta;  // the reply, or "raised: " + the message
    };
    const std::vector<Caso> casos{
        {"cancelar: item livre, item bloqueado", trabalho::CancelarComanda,
         R"([{"autonum": 1}, {"autonum": 5}])", "raised: A comanda 13 está bloqueada."},
        {"cancelar: documento livre, documento bloqueado", trabalho::CancelarComanda,
         R"([{"documento": 1}, {"documento": 2}])", "raised: A comanda 13 está bloqueada."},
        {"cancelar: item livre, documento bloqueado", trabalho::CancelarComanda,
         R"([{"autonum": 3}, {"documento": 2}])", "raised: A comanda 13 está bloqueada."},
        {"cancelar: documento livre, item recusado pelo banco", trabalho::CancelarComanda,
         R"([{"documento": 1}, {"autonum": 6}])",
         "Erro ao cancelar item 6: Erro ao executar comando! travado"},
        {"cancelar: item livre, grafia inválida", trabalho::CancelarComanda,
         R"([{"autonum": 1}, {"documento": "3.0"}])",
         "raised: Requisição inválida: documento inválido no pedido 2: \"3.0\" (use um número inteiro)."},
        {"baixar: item livre, item bloqueado", trabalho::BaixarComanda, R"([{"autonum": 1}, {"autonum": 5}])",
         "raised: A comanda 13 está bloqueada."},
        {"baixar: documento livre, documento bloqueado", trabalho::BaixarComanda,
         R"([{"documento": 1, "cod_vnd_nota": 7}, {"documento": 2}])",
         "raised: A comanda 13 está bloqueada."},
        {"baixar: documento livre, item que não baixa", trabalho::BaixarComanda,
         R"([{"documento": 1, "cod_vnd_nota": 7}, {"autonum": 2}])",
         "Erro ao baixar item 2: O item 2não foi baixado."},
        {"baixar: item livre, item recusado pelo banco", trabalho::BaixarComanda,
         R"([{"autonum": 1}, {"autonum": 6}])", "Erro ao baixar item 6: Erro ao executar comando! travado"},
    };
    for (const Caso& c : casos) {
        std::string resposta;
        try {
            resposta = RespostaDoTrabalho([&] { return c.operacao(Banco(), ordered_json::parse(c.jaReq)); });
        } catch (const std::exception& e) {
            resposta = std::string("raised: ") + e.what();
        }
        EXPECT_EQ(resposta, c.resposta) << c.nome;
        EXPECT_EQ(tabelas(), antes) << c.nome;
    }
    EXPECT_EQ(NoLog("Item cancelado"), 0U);
    EXPECT_EQ(NoLog("Comanda cancelada"), 0U);
    EXPECT_EQ(NoLog("Item baixado"), 0U);
    EXPECT_EQ(NoLog("Comanda baixada"), 0U);

    // Without a failure the whole list is carried out, items and documents.
    Sql("DROP TRIGGER recusa_6; DROP TRIGGER ignora_CMD_ITEM");
    EXPECT_EQ(Cancelar(ordered_json::parse(R"([{"autonum": 1, "cod_fun_canc": 12}, {"x": 0},
                                                               {"autonum": 2}])")),
              "777");
    EXPECT_EQ(Baixar(ordered_json::parse(R"([{"documento": 1, "cod_vnd_nota": 778},
                                                             {"autonum": 1}])")),
              "777");
    EXPECT_EQ(Item(1), "T/T/12");
    EXPECT_EQ(Item(2), "T/T/-");
    EXPECT_EQ(Documento(1), "-/T/-/778");
    EXPECT_EQ(Valor("select group_concat(CHK_BAIXA, '') from CMD_ITEM where DOCUMENTO = 1"), "TTTT");
    EXPECT_EQ(NoLog("Item cancelado (autonum): 1"), 1U);
    EXPECT_EQ(NoLog("Item cancelado (autonum): 2"), 1U);
    EXPECT_EQ(NoLog("Comanda baixada (doc): 1"), 1U);
}

}  // namespace
}  // namespace vorn::testes
