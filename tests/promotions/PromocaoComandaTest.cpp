// Tab promotions on the SQLite store database: the answer lines of each kind over CMD_ITEM, the
// per-document evaluation, the agenda, the eight-kind answer and the error replies.
#include <gtest/gtest.h>

#include <string>

#include "promotions/PromocoesAmbienteTest.h"
#include "promotions/unFuncComandasPromocao.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

const TDateTime kSextaFeira = CodificarData(2024, 5, 10) + CodificarHora(14, 30, 0);

class PromocaoComanda : public AmbientePromocoes {
  protected:
    void SetUp() override {
        AmbientePromocoes::SetUp();
        conexao.DefinirTextoConexao(MontarTextoConexao(PastaBancos().string(), "matriz", "", "", "SQLite"));
        conexao.Conectar();
    }
    void TearDown() override {
        conexao.Fechar();
        AmbientePromocoes::TearDown();
    }

    // An item of a tab document (tab number 7).
    void Item(int autonum, int documento, int item, int produto, double qtde, double preco) const {
        Sql(fmt::format(
            "INSERT INTO CMD_ITEM (AUTONUM, DOCUMENTO, NUM_ITEM, NUM_COMANDA, COD_PROD, VLR_QTDE, "
            "VLR_PRECO, VLR_TOTAL, CHK_CANCELADO) VALUES ({}, {}, {}, 7, {}, {}, {}, {}, 'F')",
            autonum, documento, item, produto, qtde, preco, qtde * preco));
    }

    ordered_json Buscar(const std::string& documento, const std::string& tipo) {
        return GetPromocaoComanda(conexao, documento, tipo, kSextaFeira);
    }

    // "document/item:discount" of every answer line.
    static std::string Resumo(const ordered_json& resposta) {
        std::string r;
        for (const auto& linha : resposta) {
            if (!r.empty()) r += ' ';
            r += linha.value("documento", "?") + "/" + linha.value("item", "?") + ":" +
                 linha.value("vlr_desconto", "?");
        }
        return r;
    }

    TConexaoBanco conexao{"comanda"};
};

TEST_F(PromocaoComanda, TipoSRelataTambemALinhaQueNaoRecebeu) {
    // Q 3, X 100 over three units at 10.00 and one at 6.00: A = 1, the 6.00 line first with 5.99;
    // the 10.00 line is reported with 0 (its line is listed, the applications were used up).
    Promocao(1, 'S', 3, 100, 0, "501,502");
    Item(1, 40, 1, 501, 3, 10);
    Item(2, 40, 2, 502, 1, 6);
    EXPECT_EQ(Buscar("40", "S").dump(),
              R"([{"documento":"40","comanda":"7","autonum":"2","item":"2","flg_tipo":"S","qtde_saida":"1",)"
              R"("vlr_preco_unit":"6","vlr_preco_total":"6","vlr_desconto":"5.99"},)"
              R"({"documento":"40","comanda":"7","autonum":"1","item":"1","flg_tipo":"S","qtde_saida":"3",)"
              R"("vlr_preco_unit":"10","vlr_preco_total":"30","vlr_desconto":"0"}])");
}

TEST_F(PromocaoComanda, ExemplosPorTipo) {
    struct Caso {
        const char* nome;
        char tipo;
        double Q, X, V, limite;
        std::vector<std::tuple<int, double, double>> itens;  // product, quantity, price
        std::string esperado;
    };
    const std::vector<Caso> casos{
        // J, Q 2, V 7.00, 3 units: two at 7.00 -> 6.00.
        {"J", 'J', 2, 0, 7, 0, {{503, 3, 10}}, "41/1:6"},
        // D, Q 2, X 10, lines of 3 and 1 units: 15.00 and the remaining 5.00.
        {"D", 'D', 2, 10, 0, 0, {{504, 3, 8}, {505, 1, 5}}, "41/1:15 41/2:5"},
        // qtde_limite 1 filled twice counts once.
        {"qtde_limite", 'J', 2, 0, 7, 1, {{503, 4, 10}}, "41/1:6"},
        // P, Q 3, one unit: no minimum on a tab, the unit gets the percentage (rnd(0.999) = 1.00).
        {"P abaixo da quantidade", 'P', 3, 10, 0, 0, {{501, 1, 9.99}}, "41/1:1"},
        // P, Q 2, C 3: A = 1.5, lowered to 1 by qtde_limite: 2 units; the later line is reported with 0.
        {"P depois da quantidade", 'P', 2, 10, 0, 1, {{501, 2, 10}, {502, 1, 6}}, "41/1:2 41/2:0"},
    };
    int promocao = 100;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Sql("DELETE FROM CMD_ITEM");
        ++promocao;
        std::string produtos;
        int item = 0;
        for (const auto& [produto, qtde, preco] : c.itens) {
            produtos += (produtos.empty() ? "" : ",") + std::to_string(produto);
            ++item;
            Item(promocao * 10 + item, 41, item, produto, qtde, preco);
        }
        Promocao(promocao, c.tipo, c.Q, c.X, c.V, produtos, c.limite);
        EXPECT_EQ(Resumo(Buscar("41", std::string(1, c.tipo))), c.esperado);
        Sql(fmt::format("UPDATE PROMOCAO_QTDE SET CHK_ATIVO = 'F' WHERE ID_PROMO = {}", promocao));
    }
}

TEST_F(PromocaoComanda, CadaDocumentoAvaliadoSozinho) {
    // S, Q 2, X 50: document 40 has 2 units (A = 1), document 41 only 1 (A = 0). Together they would
    // have made A = 1 with 3 units.
    Promocao(1, 'S', 2, 50, 0, "501");
    Item(1, 40, 1, 501, 2, 10);
    Item(2, 41, 1, 501, 1, 10);
    Item(3, 42, 1, 501, 5, 10);
    EXPECT_EQ(Resumo(Buscar(" 41, 40 ,40", "S")), "40/1:5");
    EXPECT_EQ(Resumo(Buscar("42,40", "s")), "40/1:5 42/1:10");
}

TEST_F(PromocaoComanda, AgendaDoDia) {
    Promocao(1, 'P', 1, 10, 0, "501", 0, 2);  // Mondays only
    Promocao(2, 'P', 1, 10, 0, "502", 0, 3);  // 2023
    Item(1, 40, 1, 501, 1, 10);
    Item(2, 40, 2, 502, 1, 10);
    EXPECT_EQ(Buscar("40", "P"), ordered_json::array());
    EXPECT_EQ(
        Resumo(GetPromocaoComanda(conexao, "40", "P", CodificarData(2024, 5, 13) + CodificarHora(9, 0, 0))),
        "40/1:1");
}

TEST_F(PromocaoComanda, OsOitoTipos) {
    Item(1, 40, 1, 503, 3, 10);
    EXPECT_EQ(Buscar("40", "").dump(), "[[],[],[],[],[],[],[],[]]");
    Promocao(1, 'J', 2, 0, 7, "503");
    const auto todas = Buscar("40", "");
    ASSERT_EQ(todas.size(), 8u);
    for (std::size_t i = 0; i < todas.size(); ++i) {
        EXPECT_EQ(Resumo(todas[i]), i == 2 ? "40/1:6" : "") << i;
    }
    EXPECT_EQ(Buscar("40", "X"), ordered_json::array());
}

TEST_F(PromocaoComanda, Erros) {
    const std::string prefixo = "Erro ao buscar promoções de comandas: ";
    EXPECT_EQ(Buscar("40; delete from cmd_item", "P"),
              RespostaErroJSON(prefixo + "Documento inválido: '40; delete from cmd_item'"));
    EXPECT_EQ(Buscar("40,,41", "P"), RespostaErroJSON(prefixo + "Documento inválido: ''"));
    EXPECT_EQ(Buscar("", "P"), RespostaErroJSON(prefixo + "Documento inválido: ''"));
    const auto todas = Buscar("x", "");
    ASSERT_EQ(todas.size(), 8u);
    for (const auto& resposta : todas)
        EXPECT_EQ(resposta, RespostaErroJSON(prefixo + "Documento inválido: 'x'"));
    Sql("DROP TABLE PROMOCAO_AGENDA");
    const auto resposta = Buscar("40", "P");
    ASSERT_EQ(resposta.size(), 1u);
    EXPECT_EQ(resposta[0]["Erro"].get<std::string>().rfind(prefixo, 0), 0u);
    EXPECT_NE(Log().find(resposta[0]["Erro"].get<std::string>()), std::string::npos);
}

}  // namespace
}  // namespace vorn::testes
