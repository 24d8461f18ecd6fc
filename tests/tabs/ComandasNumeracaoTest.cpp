// Marketplace tab numbers, the marketplace link, blocked tabs and the employee login, on the SQLite
// store database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/unConfig.h"
#include "tabs/ComandasAmbienteTest.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

class ComandasNumeracao : public AmbienteComandas {
  protected:
    // The tab documents of the case: number and settlement flag.
    void Documentos(const std::vector<std::pair<int, const char*>>& documentos) const {
        // Every tab document is deleted first, so each case sees only its own rows.
        Sql("DELETE FROM CMD_NOTA");
        for (const auto& [numero, baixa] : documentos) {
            Sql("INSERT INTO CMD_NOTA (NUM_COMANDA, CHK_BAIXA) VALUES (" + std::to_string(numero) + ", '" +
                baixa + "')");
        }
    }
    // Changes the marketplace range in the configuration, not in the database, which is why it can
    // be static.
    static void Faixa(int ini, int fin) {
        AlterarConfig([&](TConfiguracao& c) {
            c.Marketplace.IntervaloIni = ini;
            c.Marketplace.IntervaloFin = fin;
        });
    }
};

TEST_F(ComandasNumeracao, ProximaComandaDaFaixa) {
    struct Caso {
        const char* nome;
        int ini, fin;
        std::vector<std::pair<int, const char*>> documentos;
        int esperado;
    };
    // Traced cases: 12 and 1000000 fall outside 100000–999999, giving 100000. The highest number
    // in range is 100007 (99999 is outside), giving 100008. When 999999 is in use, 100002 is
    // skipped because it also has an open row, so the lowest settled number, 100003, is chosen. In
    // 500–502, 500 is the first free number. 7 can be reused once settled.
    const std::vector<Caso> casos{
        {"faixa vazia", 100000, 999999, {{12, "F"}, {1000000, "F"}}, 100000},
        {"depois do maior em uso", 100000, 999999, {{100000, "T"}, {100007, "F"}, {99999, "F"}}, 100008},
        {"topo em uso: o menor baixado",
         100000,
         999999,
         {{999999, "F"}, {100001, "F"}, {100003, "T"}, {100002, "T"}, {100002, "F"}, {100005, "T"}},
         100003},
        {"topo em uso, nenhum baixado, o primeiro livre", 500, 502, {{502, "F"}, {501, "F"}}, 500},
        {"faixa de um número livre", 7, 7, {{7, "T"}}, 7},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Faixa(c.ini, c.fin);
        Documentos(c.documentos);
        EXPECT_EQ(ProximaComandaMarketplace(Banco()), c.esperado);
    }
}

TEST_F(ComandasNumeracao, FaixaEsgotadaRecusa) {
    Faixa(500, 502);
    // 500 and 502 are open, and 501 has an open row beside its settled one, so no number in the
    // range is free.
    Documentos({{500, "F"}, {501, "F"}, {501, "T"}, {502, "F"}});
    // The catch checks the message and then rethrows, so EXPECT_THROW still sees the exception
    // type.
    EXPECT_THROW(
        {
            try {
                ProximaComandaMarketplace(Banco());
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Não há número de comanda livre na faixa de marketplace (500 a 502).");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(ComandasNumeracao, VinculaOPedidoAoDocumentoAberto) {
    // The settled document 7 also carries tab 12, yet the link records document 1 with flag C, so
    // the settled document is passed over.
    Sql("INSERT INTO CMD_NOTA (DOCUMENTO, NUM_COMANDA, CHK_BAIXA) VALUES (7, 12, 'T')");
    EXPECT_TRUE(VincularPedidoMarketplace(Banco(), "IFOOD", "A1", 12));
    EXPECT_EQ(Valor("select flg_vinc || '/' || doc_vinc from marketplace_pedidos where order_id = 'A1'"),
              "C/1");
    EXPECT_EQ(Valor("select flg_vinc || '/' || coalesce(doc_vinc, '-') from marketplace_pedidos where "
                    "order_id = 'A2'"),
              "F/-");
    // Texts of the request are values.
    EXPECT_TRUE(VincularPedidoMarketplace(Banco(), "IFOOD", "A2' or '1'='1", 13));
    EXPECT_EQ(Valor("select flg_vinc from marketplace_pedidos where order_id = 'A2'"), "F");
}

TEST_F(ComandasNumeracao, ComandaBloqueada) {
    // 40 and 42 are the fixture's blocked cards; 41, 12 and 99 are not blocked; 0 and -40 answer
    // false.
    const std::vector<std::pair<int, bool>> casos{{40, true},  {42, true}, {41, false}, {12, false},
                                                  {99, false}, {0, false}, {-40, false}};
    for (const auto& [numero, bloqueada] : casos)
        EXPECT_EQ(ComandaBloqueada(Banco(), numero), bloqueada) << numero;

    // 0 and negatives never reach the database: a closed connection answers them.
    TConexaoBanco fechada("fechada");
    EXPECT_FALSE(ComandaBloqueada(fechada, 0));
    EXPECT_FALSE(ComandaBloqueada(fechada, -1));
    EXPECT_THROW(ComandaBloqueada(fechada, 1), std::runtime_error);
}

TEST_F(ComandasNumeracao, LoginFunc) {
    struct Caso {
        const char* nome;
        ordered_json pedido;
        // nullptr: the login must return no row.
        const char* codigo;  // nullptr: no row
    };
    // Key names match in any case, and the code may be a number. A barcode alone logs in, and it
    // wins over a wrong password. Quotes in any field are data, and inactive employees get no row,
    // whether found by code or by barcode.
    const std::vector<Caso> casos{
        {"código e senha", {{"cod_func", "12"}, {"senha", "1234"}}, "12"},
        {"chaves em maiúsculas, código numérico", {{"COD_FUNC", 12}, {"Senha", "1234"}}, "12"},
        {"senha errada", {{"cod_func", "12"}, {"senha", "4321"}}, nullptr},
        {"código de barras sozinho", {{"codigo_barras", "789100"}}, "20"},
        {"código de barras e senha errada",
         {{"cod_func", "20"}, {"senha", "x"}, {"codigo_barras", "789100"}},
         "20"},
        {"tudo vazio", {{"cod_func", ""}, {"senha", ""}, {"codigo_barras", ""}}, nullptr},
        {"sem chaves", ordered_json::object(), nullptr},
        {"aspas na senha são dados", {{"cod_func", "20"}, {"senha", "a'b"}}, "20"},
        {"aspas não mudam a instrução", {{"cod_func", "12"}, {"senha", "' or '1'='1"}}, nullptr},
        {"aspas no código", {{"cod_func", "12' or '1'='1"}, {"senha", "x"}}, nullptr},
        {"aspas no código de barras", {{"codigo_barras", "' or '1'='1"}}, nullptr},
        {"inativo por código", {{"cod_func", "21"}, {"senha", "x"}}, nullptr},
        {"inativo por código de barras", {{"codigo_barras", "555"}}, nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const TJSONValor linhas = trabalho::LoginFunc(Banco(), c.pedido);
        // An empty result is still an array.
        ASSERT_TRUE(linhas.is_array());
        if (c.codigo == nullptr) {
            EXPECT_TRUE(linhas.empty()) << linhas.dump();
            continue;
        }
        ASSERT_EQ(linhas.size(), 1U) << linhas.dump();
        EXPECT_EQ(linhas[0]["cod_func"], c.codigo);
    }

    // Code, name and every column of the password row; null columns as JSON null.
    const TJSONValor davi = trabalho::LoginFunc(Banco(), {{"codigo_barras", "789100"}});
    // Keys come in this exact order. The quote in SENHA is stored and returned as it is.
    EXPECT_EQ(davi.dump(), R"([{"cod_func":"20","nome":"Davi","CODIGO":"20","FLG_ORIGEM":"F","SENHA":"a'b",)"
                           R"("CHK_CAIXA":"T","CHK_EXCLUIR_NOTA":null,"CHK_SANGRIAS":null,"CHK_FISCAL":null,)"
                           R"("CHK_VENDAS":null}])");
}

TEST_F(ComandasNumeracao, LoginFuncComErroDeBanco) {
    Sql("DROP TABLE SENHA");
    // With SENHA dropped, the read answers a one-element array holding an "Erro" text instead of
    // throwing.
    const TJSONValor r = LerOuErroJSON(kErroCredenciaisBanco, [&] {
        return trabalho::LoginFunc(Banco(), {{"cod_func", "12"}, {"senha", "1234"}});
    });
    ASSERT_EQ(r.size(), 1U);
    const std::string erro = r[0]["Erro"].get<std::string>();
    // rfind with position 0 is a starts-with test on the error prefix.
    EXPECT_EQ(erro.rfind("Erro ao procurar credenciais no banco: ", 0), 0U) << erro;
    // The same full error text is written to the log exactly once.
    EXPECT_EQ(NoLog(erro), 1U);
}

}  // namespace
}  // namespace vorn::testes
