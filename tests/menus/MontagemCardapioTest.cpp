// The generic table read and the menu-assembly queries and writes on a real store database
// (natively and through the SQLite ODBC driver): refused table names, column lists and conditions,
// the weekday and hours of the menu products, the menu tree against a golden file, the menu
// choices of an order and the table status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "menus/MontagemAmbienteTest.h"
#include "menus/unFuncoesMontagemCardapio_Server.h"
#include "support/TrabalhoApoio.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

class MontagemCardapio : public AmbienteMontagem, public ::testing::WithParamInterface<std::string> {
  protected:
    void SetUp() override {
        AmbienteMontagem::SetUp();
        CarregarCardapios();
    }
    std::string DriverBanco() const override { return GetParam(); }

    // (menu, product) pairs of RetornaCardapioProduto, or the error text of its row.
    std::string Produtos(const std::string& dia, const std::string& ini = "", const std::string& fim = "") {
        const ordered_json linhas = LerOuErroJSON(kErroCardapioProduto, [&] {
            return trabalho::RetornaCardapioProduto(BancoMatriz(), dia, ini, fim);
        });
        if (linhas.size() == 1 && linhas[0].contains("Erro")) return linhas[0]["Erro"];
        std::set<std::string> pares;
        for (const auto& l : linhas)
            pares.insert(l["id_cardapio"].get<std::string>() + "/" + l["cod_prod"].get<std::string>());
        std::string texto;
        for (const auto& p : pares) texto += (texto.empty() ? "" : " ") + p;
        return texto;
    }
};

TEST_P(MontagemCardapio, TableReadRefusesWhatIsNotANameAColumnListOrACondition) {
    EXPECT_EQ(
        trabalho::BuscarTabelaJSON(BancoMatriz(), "produto", "cod_prod, descricao as nome", "cod_prod = 101")
            .dump(),
        R"([{"COD_PROD":"101","nome":"X-Búrguer"}])");
    EXPECT_EQ(trabalho::BuscarTabelaJSON(BancoMatriz(), "MONTAGEM_CARDAPIO", "id, descricao", "id in (2, 3)")
                  .dump(),
              R"([{"id":"2","descricao":null},{"id":"3","descricao":"Fora de uso"}])");
    struct Caso {
        std::string tabela, campos, filtro, log;
    };
    const std::vector<Caso> casos{
        {"produto; delete from produto", "*", "", "Erro ao buscar tabela: nome de tabela inválido"},
        {"produto p, senha", "*", "", "Erro ao buscar tabela: nome de tabela inválido"},
        {"produto", "*, (select senha from senha)", "", "Erro ao buscar produto: lista de colunas recusada"},
        {"produto", "", "", "Erro ao buscar produto: lista de colunas recusada"},
        {"produto", "*", "1=1 union select senha from senha", "Erro ao buscar produto: filtro recusado"},
        {"produto", "*", "cod_prod = 1; delete from produto", "Erro ao buscar produto: filtro recusado"},
        {"nao_existe", "*", "", "Erro ao buscar nao_existe: "},
    };
    // The worker raises the refusal; the table rows answer the empty array and log their prefix
    // (ErroBuscarTabela) + the message.
    for (const auto& c : casos) {
        EXPECT_EQ(LerOuVazio(
                      ErroBuscarTabela(c.tabela),
                      [&] { return trabalho::BuscarTabelaJSON(BancoMatriz(), c.tabela, c.campos, c.filtro); })
                      .dump(),
                  "[]")
            << c.tabela;
        EXPECT_NE(Log().find(c.log), std::string::npos) << c.log;
    }
    EXPECT_EQ(Valor("select count(*) from produto"), "3");
}

TEST_P(MontagemCardapio, ProductsOfTheDayAndHours) {
    struct Caso {
        std::string dia, ini, fim, esperado;
    };
    const std::vector<Caso> casos{
        {"SEG", "", "", "1/101 1/202 4/202"},
        {"segunda-feira", "", "", "1/101 1/202 4/202"},
        {"2", "", "", "1/101 1/202 4/202"},
        {"Domingo", "", "", "2/303 4/202"},
        {"1", "", "", "2/303 4/202"},
        {"sab", "", "", "2/303 4/202"},
        {"quarta", "10:00:00", "16:00:00", "1/101 1/202"},
        {"QUA", "11:00:00", "14:59:59", ""},
        {"SEX", "21:00:00", "", "4/202"},
        {"3", "00:00:00", "10:00:00", ""},
        {"2; delete from produto", "", "",
         "Erro ao buscar montagem de cardápio produto: '2; DELETE FROM PRODUTO' is "
         "not a valid integer value"},
    };
    for (const auto& c : casos) EXPECT_EQ(Produtos(c.dia, c.ini, c.fim), c.esperado) << c.dia;
    EXPECT_EQ(Valor("select count(*) from produto"), "3");
}

TEST_P(MontagemCardapio, MenuTreeMatchesTheGoldenFile) {
    const ordered_json arvore = trabalho::RetornaCardapioCompleto(BancoMatriz(), "1", "3");
    const ordered_json esperado = ordered_json::parse(
        LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "montagem" / "cardapio_completo.json"));
    EXPECT_EQ(arvore.dump(2), esperado.dump(2));

    EXPECT_EQ(trabalho::RetornaCardapioCompleto(BancoMatriz(), "3", "3").dump(), "[]")
        << "inactive menus are left out";
    EXPECT_EQ(
        LerOuErroJSON(kErroCardapioCompleto,
                      [&] { return trabalho::RetornaCardapioCompleto(BancoMatriz(), "1", "x"); })
            .dump(),
        R"([{"Erro":"Erro ao buscar montagem de cardápio completo: 'x' is not a valid integer value"}])");

    // An item with two extra products comes once per product.
    Sql("INSERT INTO MONTAGEM_ETAPA_ITEM_PRODUTO_ADD (id, id_etapa, id_etapa_item, cod_prod) VALUES (2, 10, "
        "101, 202)");
    const ordered_json itens =
        trabalho::RetornaCardapioCompleto(BancoMatriz(), "2", "2")[0]["etapas"][0]["itens"];
    std::vector<std::pair<std::string, std::string>> pares;
    for (const auto& i : itens) pares.emplace_back(i["id_etapa_item"], i.value("cod_prod", std::string("-")));
    std::sort(pares.begin(), pares.end());
    EXPECT_EQ(pares, (std::vector<std::pair<std::string, std::string>>{
                         {"100", "-"}, {"101", "202"}, {"101", "303"}}));
}

TEST_P(MontagemCardapio, MenuChoicesAreRecordedOnce) {
    const std::string escolha =
        R"({"num_pedido":"P-1","id_cardapio":"1","id_etapa":"10","id_etapa_item":"101","id_etapa_item_obs":"1001",)"
        R"("data":"2024-05-10 12:00:00"})";
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::PostCardapioHistorico(
                      BancoMatriz(), ordered_json::parse("[" + escolha + "," + escolha + "]"));
              }),
              "777");
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::PostCardapioHistorico(BancoMatriz(),
                                                         ordered_json::parse("[" + escolha + "]"));
              }),
              "777");
    EXPECT_EQ(Valor("select count(*) from MONTAGEM_CARDAPIO_HISTORICO"), "1");
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::PostCardapioHistorico(
                      BancoMatriz(),
                      ordered_json::parse(
                          R"([{"num_pedido":"P-1","id_cardapio":"1","id_etapa":"11","id_etapa_item":"110",)"
                          R"("id_etapa_item_obs":"1003"}])"));
              }),
              "777");
    EXPECT_EQ(Valor("select count(*) from MONTAGEM_CARDAPIO_HISTORICO"), "2");

    const std::string falha = ResponderGravacao(kErroCardapioHistorico, [&] {
        trabalho::PostCardapioHistorico(
            BancoMatriz(),
            ordered_json::parse(R"([{"num_pedido":"P-2","id_cardapio":"1"},{"num_pedido":"P-2","x":"1"}])"));
    });
    EXPECT_EQ(falha.rfind("Erro ao gravar histórico da montagem de cardápio: Erro ao executar comando! ", 0),
              0u)
        << falha;
    EXPECT_EQ(Valor("select count(*) from MONTAGEM_CARDAPIO_HISTORICO where num_pedido = 'P-2'"), "0");
}

TEST_P(MontagemCardapio, TableStatusKeepsOneRowPerTable) {
    const TDateTime primeiro = CodificarData(2024, 5, 10) + CodificarHora(12, 0, 0);
    const TDateTime depois = CodificarData(2024, 5, 10) + CodificarHora(12, 30, 0);
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::PostMesaStatus(
                      BancoMatriz(), ordered_json::parse(R"([{"mesa":"5","flg_status":"O"}])"), primeiro);
              }),
              "777");
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::PostMesaStatus(
                      BancoMatriz(),
                      ordered_json::parse(
                          R"([{"mesa":5,"flg_status":"L"},)"
                          R"({"mesa":6,"flg_status":"O","data_atualizacao":"2024-05-09 20:00:00"}])"),
                      depois);
              }),
              "777");
    EXPECT_EQ(Valor("select group_concat(MESA || '=' || FLG_STATUS || '@' || DATA_ATUALIZACAO, ',') from "
                    "(select * from MESA_STATUS order by MESA)"),
              "5=L@2024-05-10 12:30:00,6=O@2024-05-09 20:00:00");
    EXPECT_EQ(
        trabalho::BuscarTabelaJSON(BancoMatriz(), "mesa_status", "mesa, data_atualizacao", "mesa = 5").dump(),
        R"([{"MESA":"5","DATA_ATUALIZACAO":"10/05/2024 12:30:00"}])");
    const std::string falha = ResponderGravacao(kErroMesaStatus, [&] {
        trabalho::PostMesaStatus(BancoMatriz(), ordered_json::parse(R"({"mesa":"7"})"));
    });
    EXPECT_EQ(falha, "Erro ao gravar Mesa Status: os dados não são uma lista");
}

INSTANTIATE_TEST_SUITE_P(Drivers, MontagemCardapio, ::testing::Values("SQLite", "SQLiteODBC"));

}  // namespace
}  // namespace vorn::testes
