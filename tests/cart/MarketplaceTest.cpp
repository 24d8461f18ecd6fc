// The marketplace tables on a real store database: the reads with the app's column list, condition
// and join (and the fragments they refuse), and the insert-or-update writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart/Marketplace.h"
#include "cart/ReceberPedidoAmbienteTest.h"
#include "support/TrabalhoApoio.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// Each test starts from a tab row (documento 500, comanda 101, settled) and two posted orders: the
// ifood one linked to that tab through flg_vinc C and the rappi one linked to sale 1 through
// flg_vinc V. Every successful write in these tests answers 777.
class Marketplace : public AmbienteRecepcao {
  protected:
    void SetUp() override {
        AmbienteRecepcao::SetUp();
        Sql("INSERT INTO CMD_NOTA (DOCUMENTO, NUM_COMANDA, CHK_BAIXA) VALUES (500, 101, 'T')");
        ASSERT_EQ(
            Post(trabalho::PostMarketplacePedidos, kErroGravarMarketplacePedidos,
                 R"([{"id":"99","api":"ifood","order_id":"A1","order_status":"PLACED","flg_vinc":"C",)"
                 R"("doc_vinc":"500","vlr_total":"42.5"},)"
                 R"({"api":"rappi","order_id":"B2","order_status":"PLACED","flg_vinc":"V","doc_vinc":"1"}])"),
            "777");
    }

    // What a row answers and logs: its worker through the one boundary with the row's prefix.
    template <class Gravar>
    std::string Post(Gravar gravar, const char* prefixo, const std::string& jaReq) {
        // Runs the worker on a new reception module for bank M through ResponderOuErro, so a
        // thrown error comes back as text beginning with the given prefix instead of escaping the
        // test.
        return ResponderOuErro(prefixo,
                               [&] { return gravar(*NovaRecepcao(), "M", ordered_json::parse(jaReq)); });
    }
    ordered_json Pedidos(const std::string& select, const std::string& filtro, const std::string& join) {
        // Refused fragments and database errors both come back as a one-element array holding an
        // Erro text prefixed with the table name.
        return LerOuErroJSON(kErroConsultarMarketplacePedidos, [&] {
            return trabalho::GetMarketplacePedidos(*NovaRecepcao(), "M", select, filtro, join);
        });
    }
};

TEST_F(Marketplace, OrdersReadWithTheLinkedTabOrSale) {
    // Joining cmd_nota adds the linked tab's num_comanda and chk_baixa, matched through doc_vinc
    // 500; the join name is accepted in lower case.
    const ordered_json tab = Pedidos("", "MARKETPLACE_PEDIDOS.api = 'ifood'", "cmd_nota");
    ASSERT_EQ(tab.size(), 1u) << tab.dump();
    EXPECT_EQ(tab[0]["order_id"], "A1");
    EXPECT_EQ(tab[0]["vlr_total"], "42.5");
    EXPECT_EQ(tab[0]["num_comanda"], "101");
    EXPECT_EQ(tab[0]["chk_baixa"], "T");
    EXPECT_FALSE(tab[0].contains("cupom")) << "null columns are left out";
    EXPECT_FALSE(tab[0].contains("id") && tab[0]["id"] == "99") << "a posted id is not stored";

    // The listed columns come first, in the order given, and the join appends the sale's
    // cod_vnd_nota and nf_numero for the V link.
    const ordered_json venda = Pedidos("order_id, api", "order_id = 'B2'", "VND_NOTA");
    EXPECT_EQ(venda.dump(), R"([{"order_id":"B2","api":"rappi","cod_vnd_nota":"1","nf_numero":"41"}])");

    // With no condition and no join both rows return, each carrying only the listed columns.
    const ordered_json sozinhos = Pedidos("api, order_id", "", "");
    EXPECT_EQ(sozinhos.dump(), R"([{"api":"ifood","order_id":"A1"},{"api":"rappi","order_id":"B2"}])");
}

TEST_F(Marketplace, ReadsRefuseFragmentsThatAreNotPlainColumnsAndConditions) {
    struct Caso {
        std::string select, filtro, join, motivo;
    };
    // Each fragment differs from a plain one in a single way: a table other than CMD_NOTA and
    // VND_NOTA, a semicolon, a subquery or a trailing comment. All are refused before the query
    // runs, with the reason after the table prefix.
    const std::vector<Caso> casos{
        {"", "", "CLIENTE", "junção não permitida (CMD_NOTA ou VND_NOTA)"},
        {"", "", "CMD_NOTA; DROP TABLE CMD_NOTA", "junção não permitida (CMD_NOTA ou VND_NOTA)"},
        {"api; delete from MARKETPLACE_PEDIDOS", "", "", "lista de colunas recusada"},
        {"(select senha from senha) as s", "", "", "lista de colunas recusada"},
        {"", "1=1; delete from MARKETPLACE_PEDIDOS", "", "filtro recusado"},
        {"", "order_id in (select senha from senha)", "", "filtro recusado"},
        {"", "api = 'ifood' --", "CMD_NOTA", "filtro recusado"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(
            Pedidos(c.select, c.filtro, c.join).dump(),
            ordered_json::array({{{"Erro", "Erro ao consultar tabela MARKETPLACE_PEDIDOS: " + c.motivo}}})
                .dump())
            << c.select << " | " << c.filtro << " | " << c.join;
    }
    // The items read applies the same check to its condition.
    EXPECT_EQ(
        LerOuErroJSON(
            kErroConsultarMarketplacePedidosItens,
            [&] { return trabalho::GetMarketplacePedidosItens(*NovaRecepcao(), "M", "*", "x or 1=1; --"); })
            .dump(),
        R"([{"Erro":"Erro ao consultar tabela MARKETPLACE_PEDIDOS_ITEM: filtro recusado"}])");
    // The unchanged row counts show that none of the refused statements ran.
    EXPECT_EQ(Valor("select count(*) from MARKETPLACE_PEDIDOS"), "2");
    EXPECT_EQ(Valor("select count(*) from senha"), "3");
    // A condition on a column that does not exist reaches the database and is answered as its error.
    const ordered_json erro = Pedidos("", "nao_existe = 1", "");
    ASSERT_EQ(erro.size(), 1u);
    EXPECT_EQ(erro[0]["Erro"].get<std::string>().rfind("Erro ao consultar tabela MARKETPLACE_PEDIDOS: ", 0),
              0u);
}

TEST_F(Marketplace, WritesUpdateTheRowOfTheirKeyInOneTransaction) {
    // Posting the same api and order_id again updates that row instead of adding one; fields the
    // post leaves out, such as doc_vinc, keep 500, and the posted id 5 does not make a new row.
    EXPECT_EQ(Post(trabalho::PostMarketplacePedidos, kErroGravarMarketplacePedidos,
                   R"([{"id":"5","api":"ifood","order_id":"A1","order_status":"DONE"}])"),
              "777");
    EXPECT_EQ(
        Valor("select count(*) || '|' || max(order_status) || '|' || max(doc_vinc) from MARKETPLACE_PEDIDOS "
              "where order_id = 'A1'"),
        "1|DONE|500");

    // One item row first, then a post that repeats its key with quantity 3 and adds a second
    // item_id_principal.
    const std::string item =
        R"({"api":"ifood","order_id":"A1","item_id":"I1","item_id_principal":"P","quantidade":"2"})";
    EXPECT_EQ(
        Post(trabalho::PostMarketplacePedidosItens, kErroGravarMarketplacePedidosItens, "[" + item + "]"),
        "777");
    EXPECT_EQ(
        Post(trabalho::PostMarketplacePedidosItens, kErroGravarMarketplacePedidosItens,
             R"([{"api":"ifood","order_id":"A1","item_id":"I1","item_id_principal":"P","quantidade":"3"},)"
             R"({"api":"ifood","order_id":"A1","item_id":"I1","item_id_principal":"Q","quantidade":"1"}])"),
        "777");
    // Items are told apart by item_id_principal as well: P is updated to 3 and Q is added, leaving
    // two rows; quantities are stored as reals, hence 3.0.
    EXPECT_EQ(Valor("select group_concat(item_id_principal || '=' || quantidade, ',') from "
                    "(select * from MARKETPLACE_PEDIDOS_ITEM order by item_id_principal)"),
              "P=3.0,Q=1.0");
    // The condition may compare columns, so only P passes quantidade > 2, and values come back as
    // text.
    const ordered_json itens = trabalho::GetMarketplacePedidosItens(
        *NovaRecepcao(), "M", "item_id_principal, quantidade", "order_id = 'A1' and quantidade > 2");
    EXPECT_EQ(itens.dump(), R"([{"item_id_principal":"P","quantidade":"3"}])");

    EXPECT_EQ(Post(trabalho::PostMarketplacePedidosPgto, kErroGravarMarketplacePedidosPgto,
                   R"([{"api":"ifood","order_id":"A1","pgto_id":"1","valor_pago":"10"}])"),
              "777");
    EXPECT_EQ(Post(trabalho::PostMarketplaceProdutos, kErroGravarMarketplaceProdutos,
                   R"([{"api":"ifood","id_produto":"X","cod_prod":"101"}])"),
              "777");
    // Both rows share api and a single row with cod_bandeira 4 remains: within one post the later
    // row overwrites the earlier.
    EXPECT_EQ(Post(trabalho::PostMarketplaceConfig, kErroGravarMarketplaceConfig,
                   R"([{"api":"ifood","cod_bandeira":"3"},{"api":"ifood","cod_bandeira":"4"}])"),
              "777");
    EXPECT_EQ(Valor("select count(*) || '|' || max(cod_bandeira) from MARKETPLACE_CONFIG"), "1|4");
    EXPECT_EQ(trabalho::GetMarketplaceConfig(*NovaRecepcao(), "M", "api, cod_bandeira", "").dump(),
              R"([{"api":"ifood","cod_bandeira":"4"}])");
    EXPECT_EQ(trabalho::GetMarketplacePedidosPgto(*NovaRecepcao(), "M", "valor_pago", "pgto_id = 1").dump(),
              R"([{"valor_pago":"10"}])");
    EXPECT_EQ(trabalho::GetMarketplaceProdutos(*NovaRecepcao(), "M", "cod_prod", "").dump(),
              R"([{"cod_prod":"101"}])");

    // A row the table refuses takes the rows before it back; a key that is no name is refused.
    const std::string falha =
        Post(trabalho::PostMarketplacePedidos, kErroGravarMarketplacePedidos,
             R"([{"api":"ifood","order_id":"C3"},{"api":"ifood","order_id":"C4","nao_existe":1}])");
    // C4 names a column the table lacks; its failure takes back C3, written before it in the same
    // transaction, and the answer carries the command error after the prefix.
    EXPECT_EQ(falha.rfind("Erro ao gravar MARKETPLACE_PEDIDOS: Erro ao executar comando! ", 0), 0u) << falha;
    EXPECT_EQ(Valor("select count(*) from MARKETPLACE_PEDIDOS where order_id = 'C3'"), "0");
    // A key that is not a plain column name is refused while the UPSERT text is generated, so
    // nothing reaches the database.
    EXPECT_EQ(
        Post(trabalho::PostMarketplaceProdutos, kErroGravarMarketplaceProdutos,
             R"([{"api":"x","id_produto":"Y","cod_prod) values (1); --":"1"}])"),
        "Erro ao gravar MARKETPLACE_PRODUTOS: Erro ao gerar SQL de UPSERT na tabela [MARKETPLACE_PRODUTOS]: "
        "Nome de coluna inválido: cod_prod) values (1); --");
}

TEST_F(Marketplace, CancelledMobileItemsAreInsertedEveryTime) {
    // Cancelled items are inserted every time: the same post twice gives two rows, and the posted
    // autonum 77 is not kept, the lowest stored value being 1.
    const std::string item =
        R"([{"autonum":"77","id":"P1","cod_func":"12","cod_prod":"101","qtde_saida":"1","vlr_preco_total":"9.9"}])";
    EXPECT_EQ(Post(trabalho::PostVndItemCancel, kErroGravarVndItemCancel, item), "777");
    EXPECT_EQ(Post(trabalho::PostVndItemCancel, kErroGravarVndItemCancel, item), "777");
    EXPECT_EQ(Valor("select count(*) || '|' || min(autonum) from vnd_item_cancel_mobile where id = 'P1'"),
              "2|1");

    // A module without a connection makes the write answer an empty text and the read an empty
    // array, with no exception reaching the test.
    TDMCarrinhoPedidos semBanco(nullptr);
    EXPECT_EQ(RespostaDoTrabalho(
                  [&] { return trabalho::PostVndItemCancel(semBanco, "M", ordered_json::parse(item)); }),
              "");
    EXPECT_EQ(trabalho::GetMarketplaceConfig(semBanco, "M", "", "").dump(), "[]");
}

}  // namespace
}  // namespace vorn::testes
