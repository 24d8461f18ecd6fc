// Cart promotions on the SQLite store database: each kind through the real statements, the
// agenda, the quantity steps, the lists of kind L, the client's price conditions, the scratch
// rows (allowed columns, the call's order id, one order at a time) and the replies; the pure parts
// of the client conditions and of the relay (bar codes, request body, answer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cart/PromocoesCarrinhoAmbienteTest.h"
#include "cloud/unDMRest.h"
#include "support/CloudStubProcess.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

class PromocoesCarrinho : public AmbientePromocoesCarrinho {};

// Each case on a fresh store: promotions (SQL run after the common rows), a cart, and the
// expected "item:discount:surcharge:letter" of its lines. Amounts computed by hand in comments.
struct CasoTipo {
    const char* nome;
    std::string promocoes;
    std::string carrinho;
    std::string esperado;
};

std::string Promo(int id, char tipo, double Q, double X, double V, const std::string& produtos,
                  double limite = 0, int agenda = 1) {
    return SqlPromocao(id, tipo, Q, X, V, produtos, limite, agenda);
}

std::string LinhaJSON(int item, int produto, double qtde, double preco) {
    return fmt::format(R"({{"item":{},"cod_prod":{},"qtde":{},"vlr_preco_unit":{}}})", item, produto, qtde,
                       preco);
}

std::vector<CasoTipo> CasosTipos() {
    const std::string lista =
        "INSERT INTO PROMOCAO_LISTA_PRODUTOS (ID_PROMO, ID_LISTA, COD_PROD, CHK_ATIVO, CHK_OBRIGATORIO) "
        "VALUES "
        "(20, 1, 501, 'T', 'T'), (20, 2, 502, 'T', 'F'), (20, 2, 503, 'T', 'F'), (21, 3, 506, 'T', 'F');"
        "INSERT INTO PROMOCAO_QTDE (ID_PROMO, ID_AGENDA, FLG_TIPO, CHK_ATIVO, QTDE_PROD, PERC_DESCONTO, "
        "VLR_PRECO, "
        "QTDE_LIMITE) VALUES (20, 1, 'L', 'T', 2, 10, 0, 0), (21, 1, 'L', 'T', 1, 50, 0, 0);";
    return {
        // S, Q 3, X 100 over 3 x 10.00 and 1 x 6.00: the 6.00 unit gets 5.99, the 10.00 line nothing.
        // J, Q 2, V 7.00 over 3 x 10.00: (10 - 7) x 2 = 6.00. D, Q 2, X 10 over 3 x 8.00 and 1 x 5.00:
        // 15.00 and 5.00.
        {"S, J e D",
         Promo(1, 'S', 3, 100, 0, "501,502") + Promo(2, 'J', 2, 0, 7, "503") +
             Promo(3, 'D', 2, 10, 0, "504,505"),
         "[" + LinhaJSON(1, 501, 3, 10) + "," + LinhaJSON(2, 502, 1, 6) + "," + LinhaJSON(3, 503, 3, 10) +
             "," + LinhaJSON(4, 504, 3, 8) + "," + LinhaJSON(5, 505, 1, 5) + "]",
         "1:0:0:- 2:5.99:0:S 3:6:0:J 4:15:0:D 5:5:0:D"},
        // qtde_limite 1: 4 units fill J twice, it counts once (6.00, not 12.00).
        {"qtde_limite", Promo(2, 'J', 2, 0, 7, "503", 1), "[" + LinhaJSON(1, 503, 4, 10) + "]", "1:6:0:J"},
        // F, Q 2, V 4.50 over 2 + 1 units at 6.00: A = 1.5, 3 units: 3.00 and 1.50.
        {"F", Promo(4, 'F', 2, 0, 4.5, "502"),
         "[" + LinhaJSON(1, 502, 2, 6) + "," + LinhaJSON(2, 502, 1, 6) + "]", "1:3:0:F 2:1.5:0:F"},
        // T, Q 3, V 20.00 over 2 + 1 units at 8.00: rnd(8 x 3) - 20 = 4.00 on the line completing it.
        {"T", Promo(5, 'T', 3, 0, 20, "503"),
         "[" + LinhaJSON(1, 503, 2, 8) + "," + LinhaJSON(2, 503, 1, 8) + "]", "1:0:0:- 2:4:0:T"},
        // P, Q 1, X 10 and S, Q 1, X 50 over 501 (2 x 10.00): P writes 2.00, S then 10.00 (a later kind
        // overwrites); 502 (2 x 6.00) only in P: rnd(0.60) x 2 = 1.20.
        {"um tipo posterior sobrescreve",
         Promo(10, 'P', 1, 10, 0, "501,502") + Promo(11, 'S', 1, 50, 0, "501"),
         "[" + LinhaJSON(1, 501, 2, 10) + "," + LinhaJSON(2, 502, 2, 6) + "]", "1:10:0:S 2:1.2:0:P"},
        // In a cart the promotion needs its quantity: P with Q 3 over 2 units does nothing.
        {"carrinho abaixo da quantidade", Promo(12, 'P', 3, 10, 0, "501"),
         "[" + LinhaJSON(1, 501, 2, 10) + "]", "1:0:0:-"},
        // Agenda of Mondays only, agenda of 2023, inactive promotion, inactive product row: nothing.
        {"agenda e ativação",
         Promo(13, 'P', 1, 10, 0, "501", 0, 2) + Promo(14, 'P', 1, 10, 0, "502", 0, 3) +
             Promo(15, 'P', 1, 10, 0, "503") +
             "UPDATE PROMOCAO_QTDE SET CHK_ATIVO = 'F' WHERE ID_PROMO = 15;" +
             Promo(16, 'P', 1, 10, 0, "504") +
             "UPDATE PROMOCAO_QTDE_ITEM SET CHK_ATIVO = 'F' WHERE ID_PROMO = 16;",
         "[" + LinhaJSON(1, 501, 1, 10) + "," + LinhaJSON(2, 502, 1, 10) + "," + LinhaJSON(3, 503, 1, 10) +
             "," + LinhaJSON(4, 504, 1, 10) + "]",
         "1:0:0:- 2:0:0:- 3:0:0:- 4:0:0:-"},
        // Quantity steps: P, Q 2, X 5 over 4 units at 3.00; the step of 4 units (X 20, Q 4) applies:
        // A = 1, rnd(rnd(0.60) x 4) = 2.40 (without it: 0.15 x 4 = 0.60).
        {"escala de quantidade",
         Promo(17, 'P', 2, 5, 0, "506") +
             "INSERT INTO PROMOCAO_ESCALA_VALOR (ID_PROMO, QTDE_PROD, VLR_PRECO, VLR_DESCONTO, CHK_ATIVO) "
             "VALUES "
             "(17, 2, 0, 10, 'T'), (17, 4, 0, 20, 'T'), (17, 10, 0, 50, 'T'), (17, 3, 0, 99, 'F');",
         "[" + LinhaJSON(1, 506, 4, 3) + "]", "1:2.4:0:P"},
        // L with both lists and the mandatory one: 501 (10.00): 10 - rnd(9.00) = 1.00; 502 (2 x 6.00):
        // 12 - rnd(5.40 x 2) = 1.20; promotion 21 (50 %) on 506: 3 - 1.50 = 1.50.
        {"L com a lista obrigatória", lista,
         "[" + LinhaJSON(1, 501, 1, 10) + "," + LinhaJSON(2, 502, 2, 6) + "," + LinhaJSON(3, 506, 1, 3) + "]",
         "1:1:0:L 2:1.2:0:L 3:1.5:0:L"},
        // Without the mandatory list (501) kind L ends for the call: promotion 21 is skipped too.
        {"L sem a lista obrigatória encerra o tipo", lista,
         "[" + LinhaJSON(1, 502, 1, 6) + "," + LinhaJSON(2, 503, 1, 8) + "," + LinhaJSON(3, 506, 1, 3) + "]",
         "1:0:0:- 2:0:0:- 3:0:0:-"},
        // R: 4 units of 501 trigger 2 gifts of 504 at 50 %: 2.50 x 2 = 5.00.
        {"R",
         Promo(30, 'R', 2, 0, 0, "501") + "INSERT INTO PROMOCAO_QTDE_PRESENTE (ID_PROMO, COD_PROD, "
                                          "PERC_DESCONTO, CHK_ATIVO) VALUES (30, 504, 50, 'T');",
         "[" + LinhaJSON(1, 501, 4, 10) + "," + LinhaJSON(2, 504, 3, 5) + "]", "1:0:0:- 2:5:0:R"},
    };
}

TEST_F(PromocoesCarrinho, CadaTipoPelasInstrucoes) {
    for (const CasoTipo& c : CasosTipos()) {
        SCOPED_TRACE(c.nome);
        RecriarMatriz();
        Sql(kLinhasPromocoes);
        Sql(c.promocoes);
        EXPECT_EQ(Resumo(Carrinho("PED-1", c.carrinho)), c.esperado);
    }
}

TEST_F(PromocoesCarrinho, RespostaComOsParesDaLinha) {
    Promocao(1, 'S', 3, 100, 0, "501,502");
    const auto resposta = Carrinho("PED-1", R"([{"item":1,"cod_prod":501,"qtde":3,"vlr_preco_unit":10},
                              {"item":2,"cod_prod":502,"qtde":1,"vlr_preco_unit":6}])");
    EXPECT_EQ(
        resposta.dump(),
        R"([{"autonum":"1","id_pedido":"PED-1","item":"1","cod_prod":"501","qtde":"3","vlr_preco_unit":"10",)"
        R"("vlr_desconto":"0","vlr_acrescimo":"0"},)"
        R"({"autonum":"2","id_pedido":"PED-1","item":"2","cod_prod":"502","qtde":"1","vlr_preco_unit":"6",)"
        R"("vlr_desconto":"5.99","vlr_acrescimo":"0","flg_tipo_promocao":"S"}])");
}

// Client conditions on the store rows (see kLinhasPromocoes), computed by hand:
// client 7, class 10 %: 501 (own 100 %) 10 -> 9.00, 2 units: 2.00; 502 (own 50 %) 6 -> 5.70: 0.30;
//   503 has the differentiated price 7.25: 2 x 0.75 = 1.50 ("4").
// client 8, cost + 50 %: 501 cost 4 -> 6.00: 4.00; 502 at 2.50, cost 2 -> 3.00: a surcharge of 0.50;
//   504 has no cost: nothing.
// client 9, conditions: 501 (dept 1) sale price - 20 %: 2.00; 505 (dept 1, sub 2) cost 12 + 25 % =
//   15.00: 5.00; 506 (dept 2) flags X/V give no price, refused by the floor; 504 condition then its
//   differentiated 4.00: 1.00 ("4"); 501 priced 0: 0 - 20 % = 0, not below the floor: 0 ("3").
// client 10, class 0 %: every line "1" with 0, replacing the P discount of 501.
// client 6: no condition.
TEST_F(PromocoesCarrinho, CondicoesDoCliente) {
    Promocao(1, 'P', 1, 10, 0, "501");
    struct Caso {
        std::int64_t cliente;
        std::string carrinho;
        std::string esperado;
    };
    const Caso casos[] = {
        {7,
         "[" + LinhaJSON(1, 501, 2, 10) + "," + LinhaJSON(2, 502, 1, 6) + "," + LinhaJSON(3, 503, 2, 8) + "]",
         "1:2:0:1 2:0.3:0:1 3:1.5:0:4"},
        {8,
         "[" + LinhaJSON(1, 501, 1, 10) + "," + LinhaJSON(2, 502, 1, 2.5) + "," + LinhaJSON(3, 504, 1, 5) +
             "]",
         "1:4:0:2 2:0:0.5:2 3:0:0:-"},
        {9,
         "[" + LinhaJSON(1, 501, 1, 10) + "," + LinhaJSON(2, 505, 1, 20) + "," + LinhaJSON(3, 506, 1, 3) +
             "," + LinhaJSON(4, 504, 1, 5) + "," + LinhaJSON(5, 501, 1, 0) + "]",
         "1:2:0:3 2:5:0:3 3:0:0:- 4:1:0:4 5:0:0:3"},
        {10, "[" + LinhaJSON(1, 501, 1, 10) + "," + LinhaJSON(2, 506, 1, 3) + "]", "1:0:0:1 2:0:0:1"},
        {6, "[" + LinhaJSON(1, 501, 1, 10) + "]", "1:1:0:P"},
        {0, "[" + LinhaJSON(1, 501, 1, 10) + "]", "1:1:0:P"},
        {-3, "[" + LinhaJSON(1, 501, 1, 10) + "]", "1:1:0:P"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.cliente);
        EXPECT_EQ(Resumo(Carrinho("PED-C", c.carrinho, c.cliente)), c.esperado);
    }
}

TEST_F(PromocoesCarrinho, DescontoClienteSomaAsDiferencas) {
    Carrinho("PED-S", "[" + LinhaJSON(1, 501, 2, 10) + "," + LinhaJSON(2, 502, 1, 6) + "," +
                          LinhaJSON(3, 503, 2, 8) + "]");
    TConexaoBanco conexao("teste");
    conexao.DefinirTextoConexao(MontarTextoConexao(PastaBancos().string(), "matriz", "", "", "SQLite"));
    conexao.Conectar();
    EXPECT_DOUBLE_EQ(DescontoCliente(*conexao.Banco(), "PED-S", 7), 2.00 + 0.30 + 1.50);
    EXPECT_DOUBLE_EQ(DescontoCliente(*conexao.Banco(), "PED-S", 0), 0);
    EXPECT_DOUBLE_EQ(DescontoCliente(*conexao.Banco(), "NENHUM", 7), 0);
}

TEST(PrecoCliente, AsQuatroCondicoesEOPiso) {
    struct Caso {
        const char* nome;
        double pu, q;
        TCondicoesCliente condicoes;
        std::optional<std::pair<char, double>> esperado;  // letter and difference
    };
    const Caso casos[] = {
        {"nenhuma", 10, 1, {}, std::nullopt},
        // (100 - 10 x 50 / 100) / 100 x 10 = 9.50; 3 units: 1.50.
        {"classe", 10, 3, {TClasseCliente{10, 50}, {}, {}, {}}, std::pair{'1', 1.50}},
        {"classe 0 %", 10, 3, {TClasseCliente{0, 100}, {}, {}, {}}, std::pair{'1', 0.0}},
        // 4 + 4 x 25 % = 5.00 over 10.00: 5.00 a unit.
        {"acréscimo sobre o custo", 10, 1, {{}, TAcrescimoCliente{25, 4}, {}, {}}, std::pair{'2', 5.00}},
        {"acréscimo acima do preço", 4, 2, {{}, TAcrescimoCliente{50, 4}, {}, {}}, std::pair{'2', -4.00}},
        {"acréscimo sem custo", 10, 1, {{}, TAcrescimoCliente{25, 0}, {}, {}}, std::nullopt},
        {"acréscimo zero", 10, 1, {{}, TAcrescimoCliente{0, 4}, {}, {}}, std::nullopt},
        {"departamento arredondado", 10, 1, {{}, {}, 8.005, {}}, std::pair{'3', 2.00}},
        {"diferenciado vence a classe", 10, 2, {TClasseCliente{10, 100}, {}, {}, 7.5}, std::pair{'4', 5.00}},
        {"preço abaixo de um centésimo recusado",
         10,
         1,
         {TClasseCliente{10, 100}, {}, 0.09, {}},
         std::nullopt},
        {"um centésimo aceito", 10, 1, {{}, {}, 0.10, {}}, std::pair{'3', 9.90}},
        {"linha de preço zero", 0, 1, {{}, {}, 0.0, {}}, std::pair{'3', 0.0}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto preco = PrecoCliente(c.pu, c.q, c.condicoes);
        ASSERT_EQ(preco.has_value(), c.esperado.has_value());
        if (preco) {
            EXPECT_EQ(preco->Letra, c.esperado->first);
            EXPECT_DOUBLE_EQ(preco->Diferenca, c.esperado->second);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Scratch rows and replies

TEST_F(PromocoesCarrinho, SoAsColunasPermitidasSobOIdDaChamada) {
    const auto resposta = Carrinho("PED-2", R"([
        {"ITEM":"1","cod_prod":"501","qtde":"2.5","vlr_preco_unit":"10","id_pedido":"OUTRO",
         "vlr_desconto":99,"flg_tipo_promocao":"Z","codigo_barras":"7891234567895","autonum":77},
        {"item":2,"cod_prod":502,"qtde":1}])");
    EXPECT_EQ(Resumo(resposta), "1:0:0:- 2:0:0:-");
    EXPECT_EQ(resposta[0].value("qtde", ""), "2.5");
    EXPECT_FALSE(resposta[1].contains("vlr_preco_unit"));  // null columns are left out
    EXPECT_EQ(Valor("select count(*) from aux_carrinho_itens where id_pedido = 'OUTRO'"), "0");
    EXPECT_EQ(Valor("select count(*) from aux_carrinho_itens where id_pedido = 'PED-2'"), "2");
    EXPECT_EQ(Valor("select autonum from aux_carrinho_itens where item = 1"), "1");
}

TEST_F(PromocoesCarrinho, UmaNovaChamadaSubstituiAsLinhasDoPedido) {
    Carrinho("PED-3", "[" + LinhaJSON(1, 501, 1, 10) + "," + LinhaJSON(2, 502, 1, 6) + "]");
    Carrinho("PED-4", "[" + LinhaJSON(1, 503, 1, 8) + "]");
    const auto resposta =
        Carrinho("PED-3", "[" + LinhaJSON(7, 504, 1, 5) + "," + LinhaJSON(7, 505, 2, 9) + "]");
    EXPECT_EQ(Resumo(resposta), "7:0:0:-");  // a repeated item is left out
    EXPECT_EQ(resposta[0].value("cod_prod", ""), "504");
    EXPECT_EQ(Valor("select count(*) from aux_carrinho_itens"), "2");  // PED-3's one line and PED-4's
}

TEST_F(PromocoesCarrinho, EntradasRecusadas) {
    struct Caso {
        const char* nome;
        std::string id;
        std::string carrinho;
        std::string erro;  // empty: the empty array
    };
    const std::string prefixo = "Erro ao buscar promoções do carrinho: ";
    const Caso casos[] = {
        {"quantidade que não é número", "PED-5", R"([{"item":1,"cod_prod":501,"qtde":"dois"}])",
         prefixo + R"(Valor inválido para qtde: "dois")"},
        {"decimal com vírgula", "PED-5", R"([{"item":1,"cod_prod":501,"qtde":"1,5"}])",
         prefixo + R"(Valor inválido para qtde: "1,5")"},
        {"item fracionário", "PED-5", R"([{"item":1.5,"cod_prod":501}])",
         prefixo + "Valor inválido para item: 1.5"},
        {"produto objeto", "PED-5", R"([{"item":1,"cod_prod":{"a":1}}])",
         prefixo + R"(Valor inválido para cod_prod: {"a":1})"},
        {"linha que não é objeto", "PED-5", R"([1])", prefixo + "Linha do carrinho não é um objeto JSON."},
        {"carrinho que não é array", "PED-5", R"({"item":1})", prefixo + "O carrinho não é um array JSON."},
        {"id longo", std::string(33, 'x'), "[]",
         prefixo + "O id do pedido tem mais de 32 caracteres: " + std::string(33, 'x')},
        {"id vazio", "", "[" + LinhaJSON(1, 501, 1, 10) + "]", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto resposta = Carrinho(c.id, c.carrinho);
        if (c.erro.empty()) {
            EXPECT_EQ(resposta, ordered_json::array());
        } else {
            EXPECT_EQ(resposta, RespostaErroJSON(c.erro));
            EXPECT_NE(Log().find(c.erro), std::string::npos);
        }
    }
    EXPECT_EQ(Valor("select count(*) from aux_carrinho_itens"), "0");
}

TEST_F(PromocoesCarrinho, IdVazioNaoTocaOBanco) {
    TDMCarrinhoPedidos semBanco(nullptr);
    EXPECT_EQ(trabalho::CarrinhoPromocao(semBanco, "M", "", 7, "123", ordered_json::parse("[]")),
              ordered_json::array());
    EXPECT_EQ(Log().find("Erro ao conectar"), std::string::npos);
    EXPECT_EQ(trabalho::CarrinhoPromocao(semBanco, "M", "PED", 7, "123", ordered_json::parse("[]")),
              ordered_json::array());
    EXPECT_NE(Log().find("Erro ao conectar"), std::string::npos);
}

TEST_F(PromocoesCarrinho, UmaFalhaDeInstrucaoDesfazAChamada) {
    Carrinho("PED-6", "[" + LinhaJSON(1, 501, 1, 10) + "]");
    Promocao(1, 'P', 1, 10, 0, "501");
    Sql("DROP TABLE PROMOCAO_AGENDA");
    const auto resposta = Carrinho("PED-6", "[" + LinhaJSON(2, 502, 1, 6) + "]");
    ASSERT_EQ(resposta.size(), 1u);
    EXPECT_EQ(resposta[0]["Erro"].get<std::string>().rfind(
                  "Erro ao buscar promoções do carrinho: Erro em desconto promoção: ", 0),
              0u)
        << resposta.dump();
    // The scratch rows of the earlier call are still there: the failed call wrote nothing.
    EXPECT_EQ(Valor("select group_concat(item) from aux_carrinho_itens where id_pedido = 'PED-6'"), "1");
}

TEST_F(PromocoesCarrinho, FalhaAoGravarAsLinhas) {
    Sql("DROP TABLE AUX_CARRINHO_ITENS");
    const auto resposta = Carrinho("PED-7", "[" + LinhaJSON(1, 501, 1, 10) + "]");
    ASSERT_EQ(resposta.size(), 1u);
    EXPECT_EQ(resposta[0]["Erro"].get<std::string>().rfind(
                  "Erro ao buscar promoções do carrinho: Erro ao executar comando! ", 0),
              0u)
        << resposta.dump();
}

// Calls for one order wait for each other until their answer is read: the relay's call (here to a
// closed port, with a short pause before its repetition) lies between the written rows and the
// answer, and each call must still answer its own cart.
TEST_F(PromocoesCarrinho, UmPedidoDeCadaVez) {
    Promocao(1, 'P', 1, 10, 0, "501");
    TAmbienteRest ambiente;
    ambiente.Dormir = [](std::chrono::milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    DefinirModuloREST(std::make_shared<TDMRest>(ambiente));
    AlterarConfig([](TConfiguracao& c) {
        c.ConfigPromocoes.Ativo = true;
        c.ConfigPromocoes.ServerURL = "127.0.0.1:" + std::to_string(vorn::testing::ClosedPort()) + "/";
    });
    constexpr int kChamadas = 6;
    std::vector<std::string> respostas(kChamadas);
    std::vector<std::thread> threads;
    for (int t = 0; t < kChamadas; ++t) {
        threads.emplace_back([&, t] {
            std::string carrinho = "[";
            for (int i = 1; i <= 8; ++i) carrinho += (i > 1 ? "," : "") + LinhaJSON(t * 100 + i, 501, 1, 10);
            respostas[t] = Resumo(Carrinho("PED-CONC", carrinho + "]", 0, "12345678909"));
        });
    }
    for (auto& t : threads) t.join();
    DefinirModuloREST(nullptr);
    for (int t = 0; t < kChamadas; ++t) {
        std::string esperado;
        for (int i = 1; i <= 8; ++i) esperado += (i > 1 ? " " : "") + std::to_string(t * 100 + i) + ":1:0:P";
        EXPECT_EQ(respostas[t], esperado) << "chamada " << t;
    }
    EXPECT_EQ(Valor("select count(*) from aux_carrinho_itens"), "8");
    EXPECT_NE(Log().find("Erro ao enviar carrinho para API Dun Maris: "), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The relay's pure parts

TEST(PromocoesExternas, CodigoDeBarrasOuCodigoDoProduto) {
    struct Caso {
        const char* barras;
        std::int64_t produto;
        bool barrasUsado;
    };
    const Caso casos[] = {
        {"01234565", 1, true},         {"78912343", 1, false},
        {"12345670", 1, true},         {"7891234567895", 1, false},
        {"2000000000015", 1, false},   {"2000000012348", 1234, false},
        {"2000000012348", 99, true},   {"200000000ABC4", 1, true},
        {"5601234567892", 1, true},    {"012345678905", 1, true},
        {"17891234567891", 1, true},   {"1234567", 1, false},
        {"123456789012345", 1, false}, {"", 1, false},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(UsarCodigoBarras(c.barras, c.produto), c.barrasUsado) << c.barras << " / " << c.produto;
    }
}

TEST(PromocoesExternas, CorpoDaRequisicao) {
    const auto carrinho = ordered_json::parse(R"([
        {"item":1,"cod_prod":501,"qtde":2,"vlr_preco_unit":10.5,"id_pedido":"P","codigo_barras":"01234565"},
        {"item":2,"cod_prod":"502","qtde":"0.25","vlr_preco_unit":"6","codigo_barras":"7891234567895"},
        {"item":3,"cod_prod":1234,"qtde":1,"vlr_preco_unit":3,"codigo_barras":"2000000012348"},
        {"item":4,"cod_prod":505,"qtde":1,"vlr_preco_unit":0.1,"codigo_barras":""}])");
    EXPECT_EQ(CorpoPromocoesExternas("123.456.789-09", carrinho).dump(),
              R"({"registration":"12345678909","items":[)"
              R"({"category":"departamento","subcategory":"subdepartamento","product_name":"produto",)"
              R"("unit_value":"10.5","quantity":"2","code":"01234565"},)"
              R"({"category":"departamento","subcategory":"subdepartamento","product_name":"produto",)"
              R"("unit_value":"6","quantity":"0.25","code":"502"},)"
              R"({"category":"departamento","subcategory":"subdepartamento","product_name":"produto",)"
              R"("unit_value":"3","quantity":"1","code":"1234"},)"
              R"({"category":"departamento","subcategory":"subdepartamento","product_name":"produto",)"
              R"("unit_value":"0.1","quantity":"1","code":"505"}]})");
    EXPECT_EQ(CorpoPromocoesExternas("", ordered_json::array()).dump(), R"({"registration":"","items":[]})");
}

TEST(PromocoesExternas, DescontosDaResposta) {
    const auto descontos = DescontosExternos(ordered_json::parse(R"([{"response":{"discounts":{"products":[
        {"code":"501","discount_value":3.0,"discount_item":1.005,"quantity":6},
        {"code":502,"discount_value":0,"discount_item":0,"quantity":2},
        {"code":"503","discount_value":"2","discount_item":"0","quantity":"1"},
        {"code":"504","discount_value":0,"discount_item":0.5,"quantity":1}]}}}])"));
    ASSERT_EQ(descontos.size(), 4u);
    EXPECT_EQ(descontos[0].Codigo, "501");
    EXPECT_DOUBLE_EQ(descontos[0].DescontoUnitario, 1.00);
    ASSERT_TRUE(descontos[0].QtdePromo);
    EXPECT_NEAR(*descontos[0].QtdePromo, 6 / (3.0 / 1.005), 1e-12);
    EXPECT_EQ(descontos[1].Codigo, "502");
    EXPECT_FALSE(descontos[1].QtdePromo);  // 0 / 0
    EXPECT_FALSE(descontos[2].QtdePromo);  // 2 / 0
    EXPECT_FALSE(descontos[3].QtdePromo);  // 1 / (0 / 0.5)

    const char* invalidas[] = {
        "[]",
        R"([{"result":"error: (func_DunmarisCarrinhoInicial) REST Request Failed: refused|"}])",
        R"([{"response":{"discounts":{}}}])",
        R"([{"response":{"discounts":{"products":{}}}}])",
        R"([{"response":{"discounts":{"products":[{"code":"1","discount_item":1,"quantity":1}]}}}])",
        R"([{"response":{"discounts":{"products":[{"code":"1","discount_value":"x","discount_item":1,"quantity":1}]}}}])",
        R"(["texto"])"};
    for (const char* resposta : invalidas) {
        EXPECT_THROW(DescontosExternos(ordered_json::parse(resposta)), std::runtime_error) << resposta;
    }
}

}  // namespace
}  // namespace vorn::testes
