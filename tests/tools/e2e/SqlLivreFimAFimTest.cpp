// An administrator's free SQL sent to the server executable on the demo store does not stop or
// divert the store's writes:
//   - SQL that opens a transaction and leaves it open: after each form, an order, a tab write, its
//     kitchen ticket, a cash withdrawal and the administrator's own next write are each answered,
//     and each is still there after the server is killed and started again; the day log says what
//     was undone.
//   - SQL that makes objects in its session's TEMP schema, naming the schema in quotes: the
//     devices' cash withdrawals and tab items that follow are answered and in the file, also after
//     a restart.
//   - A long read-only statement: the devices' tabs written meanwhile are all answered "777", none
//     refused because the file was busy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/DispositivoLoja.h"
#include "support/LojaDemo.h"

namespace vorn::testes {
namespace {

const std::string kCredenciaisSql = std::string("?cod_fun=1&senha=") + kSenhaDemo;
// The reply to free SQL that returns no rows; ExecSQL (`return` false) and ExecSQLURL FREE give it
// also for a statement refused as it runs, whose failure only the day log tells (kSqlRecusadoNoLog).
const std::string kSqlFeito = R"(200 {"result":[[]]})";
const std::string kSqlRecusadoNoLog = "Erro ao executar comando! ";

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
    ASSERT_EQ(ExecSQL("CREATE TABLE notas_admin (n integer)", false), kSqlFeito);
    // The till, from the administrator's own address (the server keys its database connections by
    // the client's address).
    DispositivoLoja caixa(loja_.Porta(), "127.0.0.1");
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
        EXPECT_EQ(caixa.Sangria(sangrias.back()), "777");
        notas.push_back(n);
        EXPECT_EQ(ExecSQL("insert into notas_admin values (" + std::to_string(n) + ")", false), kSqlFeito);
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

// Each form makes objects in the TEMP schema that would take the place of the store's tables (a
// table of the same name, a trigger that skips what is written, a view with a trigger that writes
// nothing) if they were made in the session the store's writes run on. Each is sent through ExecSQL
// (`return` false) and through ExecSQLURL FREE, one statement per call (a view and its trigger in
// one call: a call's TEMP objects are not there for the next call), and removed through both after
// the writes that follow it (what a call did is not left to the next case). None of these
// statements may be refused, or the writes after it would show nothing.
TEST_F(SqlLivreFimAFim, ObjetosTempComAspasNaoDesviamAsEscritasDaLoja) {
    struct Forma {
        const char* nome;
        std::vector<std::string> criar;
        std::vector<std::string> remover;
    };
    const auto tabelas = [](const std::string& temp, const std::string& abre, const std::string& fecha) {
        std::vector<std::string> criar, remover;
        for (const char* tabela : {"SAIDA_CAIXA", "CMD_ITEM"}) {
            const std::string nome = temp + "." + abre + tabela + fecha;
            criar.push_back("CREATE TABLE " + nome + " AS SELECT * FROM main." + tabela + " WHERE 0");
            remover.push_back("DROP TABLE IF EXISTS " + nome);
        }
        return std::pair{criar, remover};
    };
    const auto [criarAspas, removerAspas] = tabelas("\"temp\"", "\"", "\"");
    const auto [criarColchetes, removerColchetes] = tabelas("[temp]", "", "");
    const auto [criarCrases, removerCrases] = tabelas("`temp`", "`", "`");
    const std::vector<Forma> formas{
        {"table \"temp\"", criarAspas, removerAspas},
        {"table [temp]", criarColchetes, removerColchetes},
        {"table `temp`", criarCrases, removerCrases},
        {"trigger \"temp\"",
         {R"(CREATE TRIGGER "temp"."VORN_SEM_SAIDA" BEFORE INSERT ON "SAIDA_CAIXA" BEGIN SELECT RAISE(IGNORE); END)",
          R"(CREATE TRIGGER "temp"."VORN_SEM_ITEM" BEFORE INSERT ON "CMD_ITEM" BEGIN SELECT RAISE(IGNORE); END)"},
         {R"(DROP TRIGGER IF EXISTS "temp"."VORN_SEM_SAIDA")",
          R"(DROP TRIGGER IF EXISTS "temp"."VORN_SEM_ITEM")"}},
        {"view [temp]",
         {"CREATE VIEW [temp].[SAIDA_CAIXA] AS SELECT * FROM main.SAIDA_CAIXA; CREATE TRIGGER "
          "[temp].[VORN_VISTA_SAIDA] INSTEAD OF INSERT ON [SAIDA_CAIXA] BEGIN SELECT 1; END",
          "CREATE VIEW [temp].[CMD_ITEM] AS SELECT * FROM main.CMD_ITEM; CREATE TRIGGER "
          "[temp].[VORN_VISTA_ITEM] "
          "INSTEAD OF INSERT ON [CMD_ITEM] BEGIN SELECT 1; END"},
         {"DROP VIEW IF EXISTS [temp].[SAIDA_CAIXA]", "DROP VIEW IF EXISTS [temp].[CMD_ITEM]"}},
    };
    struct Via {
        const char* nome;
        std::function<std::string(const std::string&)> enviar;
    };
    const std::vector<Via> vias{
        {"ExecSQL", [&](const std::string& sql) { return ExecSQL(sql, false); }},
        {"ExecSQLURL FREE", [&](const std::string& sql) { return ExecSQLURL(sql); }},
    };
    // What the devices wrote after each form, to be found again after the restart.
    struct Escrito {
        std::string caso;
        int sangria;
        long long comanda;
    };
    std::vector<Escrito> escritos;
    const auto conferir = [&](const Escrito& e, const char* quando) {
        EXPECT_EQ(loja_.Valor("select count(*) from SAIDA_CAIXA where VALOR = " + std::to_string(e.sangria)),
                  "1")
            << e.caso << ", withdrawal " << e.sangria << ", " << quando;
        EXPECT_EQ(
            loja_.Valor("select count(*) || '/' || (select count(*) from CMD_ITEM where NUM_COMANDA = " +
                        std::to_string(e.comanda) +
                        ") from CMD_NOTA where NUM_COMANDA = " + std::to_string(e.comanda)),
            "1/" + std::to_string(kItensComanda))
            << e.caso << ", tab " << e.comanda << " (documents/items), " << quando;
    };
    // Free SQL refused so far (each refusal a line of the day log).
    const auto recusasNoLog = [&] {
        const std::string log = loja_.Log();
        int n = 0;
        for (auto i = log.find(kSqlRecusadoNoLog); i != std::string::npos;
             i = log.find(kSqlRecusadoNoLog, i + 1))
            ++n;
        return n;
    };
    DispositivoLoja caixa(loja_.Porta(), "127.0.0.71");
    DispositivoLoja garcom(loja_.Porta(), "127.0.0.72");
    int n = 0;
    for (const auto& via : vias) {
        for (const auto& forma : formas) {
            const std::string caso = std::string(forma.nome) + " through " + via.nome;
            SCOPED_TRACE(caso);
            const int antesDeCriar = recusasNoLog();
            for (const auto& sql : forma.criar) EXPECT_EQ(via.enviar(sql), kSqlFeito) << sql;
            EXPECT_EQ(recusasNoLog(), antesDeCriar) << "a statement that makes the objects was refused";
            for (DispositivoLoja* dispositivo : {&caixa, &garcom}) {
                ++n;
                const Escrito e{caso, 7000 + n, 7000 + n};
                EXPECT_EQ(dispositivo->Sangria(e.sangria), "777");
                EXPECT_EQ(dispositivo->Comanda(e.comanda), "777");
                conferir(e, "with the server running");
                escritos.push_back(e);
            }
            // Removed through both ways, wherever a way put them.
            const int antesDeRemover = recusasNoLog();
            for (const auto& remocao : vias) {
                for (const auto& sql : forma.remover)
                    EXPECT_EQ(remocao.enviar(sql), kSqlFeito) << remocao.nome << ": " << sql;
            }
            EXPECT_EQ(recusasNoLog(), antesDeRemover) << "a removal was refused";
        }
    }

    loja_.Servidor().Matar();
    ASSERT_TRUE(loja_.Iniciar()) << loja_.Falha();
    for (const auto& e : escritos) conferir(e, "after a restart");
}

// A read-only statement of free SQL that runs longer than a writer waits for its turn (10 s), while
// eight devices write tabs, each about ten a second, from addresses of their own.
class SqlLivreLeituraLonga : public SqlLivreFimAFim, public ::testing::WithParamInterface<const char*> {};

TEST_P(SqlLivreLeituraLonga, NaoRecusaAsEscritasDosDispositivos) {
    // Counts until 12 s have passed by the server's clock.
    const std::string sql =
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE GETDATE() < "
        "(SELECT datetime('now', 'localtime', '+12 seconds'))) SELECT count(*) FROM r";
    const bool porUrl = std::string_view(GetParam()) == "ExecSQLURL FREE";
    std::atomic<bool> terminou{false};
    std::string resposta;
    std::chrono::steady_clock::duration duracao{};
    std::thread administrador([&] {
        const auto inicio = std::chrono::steady_clock::now();
        resposta = porUrl ? ExecSQLURL(sql) : ExecSQL(sql, false);
        duracao = std::chrono::steady_clock::now() - inicio;
        terminou = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::mutex mutex;
    std::vector<std::pair<long long, std::optional<std::string>>> respostas;
    std::vector<std::thread> dispositivos;
    for (int d = 1; d <= 8; ++d) {
        dispositivos.emplace_back([&, d] {
            DispositivoLoja dispositivo(loja_.Porta(), "127.0.0." + std::to_string(80 + d));
            for (long long numero = 10000LL * d; !terminou.load(); ++numero) {
                auto r = dispositivo.Comanda(numero);
                {
                    const std::lock_guard lock(mutex);
                    respostas.emplace_back(numero, std::move(r));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    administrador.join();
    for (auto& t : dispositivos) t.join();

    ASSERT_GE(duracao, std::chrono::seconds(11)) << "the statement outlasts the writers' wait: " << resposta;
    EXPECT_EQ(resposta.substr(0, 4), "200 ") << resposta;
    ASSERT_GE(respostas.size(), 8u);
    int recusadas = 0;
    for (const auto& [numero, r] : respostas) {
        EXPECT_EQ(r.value_or("<no reply>"), "777") << "tab " << numero;
        if (r && r->find("database is locked") != std::string::npos) ++recusadas;
    }
    EXPECT_EQ(recusadas, 0) << "of " << respostas.size() << " tabs";
}

INSTANTIATE_TEST_SUITE_P(Vias, SqlLivreLeituraLonga, ::testing::Values("ExecSQL", "ExecSQLURL FREE"),
                         [](const auto& info) {
                             return std::string(info.param) == "ExecSQL" ? "ExecSQL" : "ExecSQLURL_FREE";
                         });

}  // namespace
}  // namespace vorn::testes
