// The menu assembly, the generic table reads, the marketplace, the client credit and the fiscal
// terminal end to end: the server executable on the demo store with the cloud stand-in serving the
// demo menus (tools/cloud/demo), called over HTTP as the apps call it, and the worker thread's
// menu-assembly cycle switched on through the server options.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Url.h"
#include "support/LojaDemo.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

const char* const kTodosOsTextos =
    "Cardapio Atualizado; Cardapio Produto Atualizado; Cardapio Etapa Atualizado; Etapa Atualizado; "
    "Etapa Item Atualizado; Etapa Item Obs Atualizado; Etapa Produto Atualizado; "
    "Etapa Item Produto Adicional Atualizado; ";

// The server answers before its start has made the service's own tables: wait for the last of
// them (the cart tables, terminal database last).
void EsperarEsquema(const LojaDemo& loja) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::string sql = "select count(*) from sqlite_master where name = 'vnd_item_cancel_mobile'";
    while (std::chrono::steady_clock::now() < limite) {
        if (ConsultarSqlite(loja.BancoMatriz(), sql) == "1" &&
            ConsultarSqlite(loja.BancoTerminal(), sql) == "1")
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// ---------------------------------------------------------------------------------------------
// The worker thread's cycle: the complete download first, into the terminal database.

class MontagemCicloFimAFim : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ::setenv("VORN_DEMO_SOPTIONS", R"([MONTAGEM_CARDAPIO]{\"Ativo\":\"SIM\",\"Tempo\":\"1\"})", 1);
        loja_ = std::make_unique<LojaDemo>();
        ::unsetenv("VORN_DEMO_SOPTIONS");
        if (loja_->Iniciar()) EsperarEsquema(*loja_);
    }
    static void TearDownTestSuite() { loja_.reset(); }
    void SetUp() override { ASSERT_TRUE(loja_->Falha().empty()) << loja_->Falha(); }

    static std::string Terminal(const std::string& sql) {
        return ConsultarSqlite(loja_->BancoTerminal(), sql, "<null>", "<none>");
    }

    static std::unique_ptr<LojaDemo> loja_;
};
std::unique_ptr<LojaDemo> MontagemCicloFimAFim::loja_;

TEST_F(MontagemCicloFimAFim, TheCycleDownloadsTheMenusIntoTheTerminalDatabase) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string contagem;
    while (std::chrono::steady_clock::now() < limite) {
        contagem = Terminal(
            "select (select count(*) from MONTAGEM_CARDAPIO) || '|' || "
            "(select count(*) from MONTAGEM_ETAPA_ITEM_PRODUTO_ADD)");
        if (contagem == "2|2") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(contagem, "2|2") << loja_->Log();
    EXPECT_EQ(Terminal("select nome from MONTAGEM_ETAPA_ITEM where id = 101"), "X-Burguer com batata");
    EXPECT_EQ(loja_->Valor("select count(*) from MONTAGEM_CARDAPIO"), "0")
        << "the cycle works on the terminal";

    // Then the cycle asks only for changed menus; the complete download ran once.
    const auto espera = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int completos = 0, incrementais = 0;
    while (std::chrono::steady_clock::now() < espera && incrementais == 0) {
        completos = incrementais = 0;
        for (const auto& c : loja_->Nuvem().Calls()) {
            completos += c["path"] == "/v1/montagem/dados/cardapios/completo";
            incrementais += c["path"] == "/v1/montagem/dados/cardapios";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(completos, 1);
    EXPECT_GE(incrementais, 1);

    // The apps read the downloaded tree, the same as the golden file.
    const auto r = loja_->Chamar(
        "GET", CaminhoOperacao("TPeltoCardapio", "func_RetornaCardapioCompleto", {"T", "1", "10"}), "",
        "admin", "admin");
    ASSERT_EQ(r.status, 200) << r.body;
    const ordered_json esperado = ordered_json::parse(
        LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "montagem" / "cardapio_demo.json"));
    EXPECT_EQ(ordered_json::parse(r.body).dump(2), esperado.dump(2));

    // Friday evening: both menus; Monday: the combo only.
    const auto sexta = loja_->Chamar(
        "GET",
        CaminhoOperacao("TPreAtend", "func_RetornaCardapioProduto", {"T", "sexta", "17:00:00", "23:30:00"}),
        "", "admin", "admin");
    EXPECT_EQ(ordered_json::parse(sexta.body).size(), 1u) << sexta.body;
    const auto segunda = loja_->Chamar(
        "GET", CaminhoOperacao("TPreAtend", "func_RetornaCardapioProduto", {"T", "SEG", "", ""}), "", "admin",
        "admin");
    EXPECT_EQ(ordered_json::parse(segunda.body).size(), 3u) << segunda.body;
}

// ---------------------------------------------------------------------------------------------
// The operations of the apps (no cycle).

class MontagemFimAFim : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        loja_ = std::make_unique<LojaDemo>();
        if (loja_->Iniciar()) EsperarEsquema(*loja_);
    }
    static void TearDownTestSuite() { loja_.reset(); }
    void SetUp() override { ASSERT_TRUE(loja_->Falha().empty()) << loja_->Falha(); }

    static net::HttpResponse Get(const std::string& classe, const std::string& operacao,
                                 const std::vector<std::string>& params) {
        return loja_->Chamar("GET", CaminhoOperacao(classe, operacao, params), "", "admin", "admin");
    }
    static net::HttpResponse Post(const std::string& classe, const std::string& operacao,
                                  const std::string& banco, const std::string& corpo) {
        return loja_->Chamar("POST", CaminhoOperacao(classe, operacao, {banco}), corpo, "admin", "admin");
    }

    static std::unique_ptr<LojaDemo> loja_;
};
std::unique_ptr<LojaDemo> MontagemFimAFim::loja_;

TEST_F(MontagemFimAFim, DownloadOnRequestAndAFailureInTheMiddleKeepsTheOldRows) {
    // No chk_limpar: a complete download.
    EXPECT_EQ(TextoResposta(Get("TPreAtend", "func_BaixarMontagemCardapioWeb", {"M", ""})), kTodosOsTextos);
    EXPECT_EQ(loja_->Valor("select count(*) from MONTAGEM_ETAPA_ITEM"), "5");

    // The cloud answers the items with a row the table refuses, once.
    loja_->Nuvem().Control(
        "POST", "__behaviour",
        R"({"function":"v1/montagem/dados/etapas_itens","mode":"answer","count":1,"body":[)"
        R"({"id":100,"id_etapa":10,"nome":"Trocado","ordem":1,"chk_ativo":"T"},{"id":300,"id_etapa":10,"nome":null}]})");
    const std::string falha =
        TextoResposta(Get("TPeltoCardapio", "func_BaixarMontagemCardapioWeb", {"M", "T"}));
    EXPECT_EQ(falha.rfind("Erro ao baixar montagem de cardápio da web: Erro ao executar comando! ", 0), 0u)
        << falha;
    EXPECT_EQ(loja_->Valor("select count(*) || '|' || min(nome) from MONTAGEM_ETAPA_ITEM"), "5|Caramelo");
    EXPECT_EQ(loja_->Valor("select nome from MONTAGEM_ETAPA_ITEM where id = 100"), "X-Burguer");
    EXPECT_EQ(loja_->Valor("select count(*) from MONTAGEM_ETAPA_ITEM_OBS"), "3");

    // The next download puts the cloud's rows back.
    EXPECT_EQ(TextoResposta(Get("TPreAtend", "func_BaixarMontagemCardapioWeb", {"M", "T"})), kTodosOsTextos);
    EXPECT_EQ(loja_->Valor("select count(*) from MONTAGEM_ETAPA_ITEM"), "5");
}

TEST_F(MontagemFimAFim, RefusedFragmentsOnRealQueries) {
    // Table reads: a refused column list or condition answers the empty array.
    EXPECT_EQ(Get("TPelto", "func_GetClientes", {"M", "nome; delete from cliente", ""}).body, "[]");
    EXPECT_EQ(Get("TPelto", "func_GetLoja", {"M", "", "1=1 union select senha from senha"}).body, "[]");
    EXPECT_EQ(Get("TPelto", "func_GetLoja", {"M", "cod_loja as codigo", "uf = 'SP'"}).body,
              R"([{"codigo":"1"}])");

    // The food app's products stay the active ones whatever the app's condition says.
    loja_->Sql(
        "INSERT OR REPLACE INTO PRODUTO (COD_PROD, DESCRICAO, VLR_PRECO, COD_DEPART, CHK_ATIVO) "
        "VALUES (41, 'FORA DE LINHA', 1, 2, 'F')");
    const ordered_json produtos = ordered_json::parse(
        Get("TPeltoFood", "func_GetProdutos", {"M", "cod_prod", "cod_depart = 2 or 1 = 1"}).body);
    ASSERT_FALSE(produtos.empty());
    for (const auto& p : produtos) EXPECT_NE(p["COD_PROD"], "41") << produtos.dump();

    // Marketplace reads: a join outside the two fixed ones, a sub-select, a comment.
    const auto juncao = Get("TGestorPedidosDelivery", "func_GetMarketplacePedidos", {"M", "", "", "CLIENTE"});
    EXPECT_EQ(
        juncao.body,
        R"x([{"Erro":"Erro ao consultar tabela MARKETPLACE_PEDIDOS: junção não permitida (CMD_NOTA ou VND_NOTA)"}])x");
    EXPECT_EQ(
        Get("TPeltoFood", "func_GetMarketplacePedidosItens", {"M", "(select senha from senha)", ""}).body,
        R"([{"Erro":"Erro ao consultar tabela MARKETPLACE_PEDIDOS_ITEM: lista de colunas recusada"}])");
    EXPECT_EQ(Get("TPeltoFood", "func_GetMarketplaceConfig", {"M", "", "api = 'x' --"}).body,
              R"([{"Erro":"Erro ao consultar tabela MARKETPLACE_CONFIG: filtro recusado"}])");

    // A marketplace order linked to tab 101 reads with its tab.
    EXPECT_EQ(
        TextoResposta(Post("TGestorPedidosDelivery", "func_PostMarketplacePedidos", "M",
                           R"([{"api":"ifood","order_id":"E2E","flg_vinc":"C","doc_vinc":")" +
                               loja_->Valor("select max(DOCUMENTO) from CMD_NOTA where NUM_COMANDA = 101") +
                               R"("}])")),
        "777");
    const auto pedido = Get("TGestorPedidosDelivery", "func_GetMarketplacePedidos",
                            {"M", "order_id", "api = 'ifood'", "cmd_nota"});
    EXPECT_EQ(pedido.body, R"([{"order_id":"E2E","num_comanda":"101","chk_baixa":"F"}])");
}

TEST_F(MontagemFimAFim, CreditCheckTerminalRegistrationAndTableStatus) {
    loja_->Sql(
        "INSERT OR REPLACE INTO CLIENTE (COD_CLI, CNPJ_CPF, NOME, CHK_CADERNETA, LIMITE_PAGAMENTO_DIAS, "
        "VLR_LIMITE_COMPRAS, CHK_SENHA_SEMPRE, OBS) VALUES (5, '12345678901', 'Cliente Demo', 'T', 30, 250, "
        "'F', '')");
    EXPECT_EQ(Get("TPelto", "func_VerificaCliente", {"M", "123.456.789-01", "F"}).body,
              R"([{"cod_cli":"5","nome":"Cliente Demo","cnpj_cpf":"12345678901","permite_vendaprazo":"T",)"
              R"("prazo_valido":"T","saldo_limite":"250","senha_obrigatoria":"F","senha":"","obs":""}])");

    // The demo cloud knows terminal CAIXA2.
    EXPECT_EQ(TextoResposta(Get("TPreAtend", "func_GerarNFeTerminal", {"M", "CAIXA2", "65", "APP"})), "777");
    EXPECT_EQ(Get("TPelto", "func_GetNFeTerminal", {"M", "token, serie_nf", "token = 'CAIXA2'"}).body,
              R"([{"TOKEN":"CAIXA2","SERIE_NF":"2"}])");
    EXPECT_EQ(TextoResposta(Get("TPeltoFood", "func_GerarNFeTerminal", {"M", "CAIXA2", "65", "APP"})),
              "Erro ao gerar token NFE_TERMINAL: Token já existe.");

    EXPECT_EQ(
        TextoResposta(Post("TPeltoKDS", "func_PostMesaStatus", "M", R"([{"mesa":3,"flg_status":"O"}])")),
        "777");
    EXPECT_EQ(
        TextoResposta(Post("TPeltoCardapio", "func_PostMesaStatus", "M", R"([{"mesa":3,"flg_status":"L"}])")),
        "777");
    EXPECT_EQ(Get("TPeltoKDS", "func_GetMesaStatus", {"M", "mesa, flg_status", ""}).body,
              R"([{"MESA":"3","FLG_STATUS":"L"}])");
}

}  // namespace
}  // namespace vorn::testes
