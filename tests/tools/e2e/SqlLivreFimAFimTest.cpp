// An administrator's SQL that opens a transaction and leaves it open, sent to the server executable
// on the demo store: the store goes on. After each form, an order, a tab write, its kitchen ticket, a
// cash withdrawal and the administrator's own next write are each answered, and each is still there
// after the server is killed and started again; the day log says what was undone.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/LojaDemo.h"

namespace vorn::testes {
namespace {

const std::string kCredenciaisSql = std::string("?cod_fun=1&senha=") + kSenhaDemo;

class SqlLivreFimAFim : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(loja_.Falha().empty()) << loja_.Falha();
        ASSERT_TRUE(loja_.Iniciar()) << loja_.Falha();
        // The server answers before its start has created the printing tables; then the kitchen's
        // printer for the dishes.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (loja_.Valor("select count(*) from sqlite_master where name in ('CMD_IMPRESSAO', "
                           "'CMD_LISTA_IMPRESSAO', 'CMD_LISTA_IMPRESSAO_ITEM')") != "3" &&
               std::chrono::steady_clock::now() < limite) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        loja_.Sql(
            "INSERT INTO CMD_IMPRESSAO (DESCRICAO, PORTA_IMPRESSAO, COLUNAS, CHK_ATIVO) VALUES ('Cozinha', "
            "'COZINHA', 40, 'T');"
            "INSERT INTO CMD_LISTA_IMPRESSAO (DESCRICAO) VALUES ('Salão');"
            "INSERT INTO CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA, COD_DEPART, COD_SUBDEPART, COD_IMP) VALUES "
            "(1, 1, NULL, 1);");
    }

    std::string Admin(const std::string& metodo, const std::string& caminho, const std::string& corpo = "") {
        const auto r = loja_.Chamar(metodo, caminho, corpo, "admin", "admin");
        return std::to_string(r.status) + " " + r.body;
    }
    // ExecSQL on the central database of the demo store, as an administrator sends it.
    std::string ExecSQL(const std::string& sql, bool retorno) {
        const nlohmann::json parametros{{"instance", (loja_.Dados() / "db").string()},
                                        {"database", "BancoTarkoMatriz"},
                                        {"username", "u"},
                                        {"password", "p"},
                                        {"driver", "SQLite"},
                                        {"return", retorno ? "true" : "false"},
                                        {"sql", sql}};
        return Admin("POST", "TFacadePadrao/ExecSQL", parametros.dump());
    }
    std::string ExecSQLURL(const std::string& sql) {
        return Admin("GET", CaminhoOperacao("TFacadePadrao", "ExecSQLURL", {"0", "FREE", sql, ""}));
    }
    std::string Texto(const std::string& classe, const std::string& caminho, const std::string& corpo,
                      const std::string& usuario = "admin") {
        const auto r =
            loja_.Chamar(corpo.empty() ? "GET" : "POST", classe + "/" + caminho, corpo, usuario, usuario);
        return TextoResposta(r);
    }

    std::string Pedido(const std::string& id) {
        return Texto("TPelto", "func_ReceberPedido/M/DEMO" + kCredenciaisSql, PedidoDemo(id), "pelto");
    }
    std::string Comanda(int numero) {
        return Texto(
            "TPelto", "func_InserirComanda/M",
            R"([[{"NUM_COMANDA":")" + std::to_string(numero) +
                R"(","CHK_BAIXA":"F","MESA":"4"}],[{"COD_PROD":"1","VLR_QTDE":"1","VLR_PRECO":"25.9",)"
                R"("VLR_TOTAL":"25.9","CHK_BAIXA":"F"}]])");
    }
    std::string Cozinha(int numero) {
        return Texto("TPreAtend", "func_ImprimirCozinhaS05/M/0/" + std::to_string(numero) + "/1", "");
    }
    std::string Sangria(int valor) {
        return Texto(
            "TPelto", "func_InserirSaidaCaixa/M" + kCredenciaisSql,
            R"([{"cod_func":"1","movimento":"15/12/2026 19:05","status":"S","forma_pag":"1","valor":")" +
                std::to_string(valor) + R"("}])");
    }

    LojaDemo loja_;
};

TEST_F(SqlLivreFimAFim, UmaTransacaoDeixadaAbertaNaoParaALoja) {
    struct Forma {
        const char* nome;
        std::function<std::string()> enviar;
    };
    const std::vector<Forma> formas{
        {"ExecSQL BEGIN", [&] { return ExecSQL("BEGIN", false); }},
        {"ExecSQL batch failing inside its transaction",
         [&] {
             return ExecSQL(
                 "BEGIN; update funcionario set nome = nome where cod_func = 1; update nosuch set x = 1; "
                 "COMMIT",
                 false);
         }},
        {"ExecSQL begin immediate with rows", [&] { return ExecSQL("begin immediate", true); }},
        {"ExecSQLURL FREE SAVEPOINT",
         [&] { return ExecSQLURL("SAVEPOINT x; UPDATE funcionario SET nome = nome WHERE 0"); }},
    };
    ASSERT_EQ(ExecSQL("CREATE TABLE notas_admin (n integer)", false), R"(200 {"result":[[]]})");
    std::vector<std::string> pedidos;
    std::vector<int> comandas, sangrias, notas;
    int n = 0;
    for (const auto& forma : formas) {
        SCOPED_TRACE(forma.nome);
        ++n;
        const std::string resposta = forma.enviar();
        EXPECT_EQ(resposta.find("cannot start a transaction"), std::string::npos) << resposta;

        pedidos.push_back("SQLLIVRE-" + std::to_string(n));
        EXPECT_EQ(Pedido(pedidos.back()), "777");
        comandas.push_back(700 + n);
        EXPECT_EQ(Comanda(comandas.back()), "777");
        EXPECT_EQ(Cozinha(comandas.back()), "777");
        sangrias.push_back(9000 + n);
        EXPECT_EQ(Sangria(sangrias.back()), "777");
        notas.push_back(n);
        EXPECT_EQ(ExecSQL("insert into notas_admin values (" + std::to_string(n) + ")", false),
                  R"(200 {"result":[[]]})");
    }

    loja_.Servidor().Matar();
    ASSERT_TRUE(loja_.Iniciar()) << loja_.Falha();
    for (const auto& id : pedidos) {
        EXPECT_EQ(loja_.Valor("select count(*) from NFE_DOCUMENTO_ELETRONICO where id = '" + id + "'"), "1")
            << id;
    }
    for (const int comanda : comandas) {
        EXPECT_EQ(loja_.Valor("select count(*) || '/' || coalesce(group_concat(STS_IMP_ITENS, ''), '') from "
                              "CMD_ITEM where NUM_COMANDA = " +
                              std::to_string(comanda)),
                  "1/T")
            << comanda << " "
            << loja_.Valor("select group_concat(NUM_COMANDA || ':' || DOCUMENTO) from CMD_NOTA");
    }
    for (const int valor : sangrias) {
        EXPECT_EQ(loja_.Valor("select count(*) from SAIDA_CAIXA where VALOR = " + std::to_string(valor)), "1")
            << valor;
    }
    EXPECT_EQ(loja_.Valor("select count(*) from notas_admin"), std::to_string(notas.size()));
    EXPECT_NE(loja_.Log().find("foi desfeita"), std::string::npos);
}

}  // namespace
}  // namespace vorn::testes
