// Writing tabs on the SQLite store database: opening a tab and adding items, marketplace and cloud
// menu orders, the department surcharge and the price repair, blocked tabs, payloads that are
// refused, one transaction per operation, concurrent writes to one tab; updates and surcharges.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/unConfig.h"
#include "support/TrabalhoApoio.h"
#include "tabs/ComandasAmbienteTest.h"
#include "tabs/unFuncComandasTravas.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// [[documents], [items]].
ordered_json Comanda(const std::vector<ordered_json>& documentos, const std::vector<ordered_json>& itens) {
    // The workers take a two-element array: the first element is the list of documents (CMD_NOTA
    // rows), the second the list of items (CMD_ITEM rows); PayloadForaDaFormaRecusadoSemGravar
    // shows that other shapes are refused.
    ordered_json jaReq = ordered_json::array();
    jaReq.push_back(ordered_json(documentos));
    jaReq.push_back(ordered_json(itens));
    return jaReq;
}

ordered_json Documento(int numero) {
    // Every value goes as text, NUM_COMANDA included, so these tests also cover the workers
    // reading numbers out of strings; CHK_BAIXA "F" makes it an open document.
    return {{"NUM_COMANDA", std::to_string(numero)},
            {"CHK_BAIXA", "F"},
            {"MESA", "7"},
            {"DATA", "2024-07-03 00:00:00"}};
}

ordered_json Item(const std::string& produto, const std::string& qtde, const std::string& preco,
                  const std::string& total) {
    // Values are text so a test can send a decimal comma ("10,00"), a zero price ("0") or a
    // non-number ("abc") through the same helper.
    return {{"COD_PROD", produto},
            {"VLR_QTDE", qtde},
            {"VLR_PRECO", preco},
            {"VLR_TOTAL", total},
            {"CHK_BAIXA", "F"}};
}

class ComandasGravacao : public AmbienteComandas {
  protected:
    // Table and condition are spliced into the SQL as they are, so they must be fixed strings
    // written by the test.
    std::string Contar(const std::string& tabela, const std::string& condicao) const {
        return Valor("select count(*) from " + tabela + " where " + condicao);
    }
    // The items of a tab as "NUM_ITEM:COD_PROD:VLR_PRECO:VLR_TOTAL:ACRESCIMO", by item key.
    std::string Itens(int numero) const {
        // Rounding to two places and '-' for null keeps the comparison free of float noise;
        // ordering by AUTONUM lists items in the order they were stored.
        return Valor(
            "select group_concat(x, ' ') from (select NUM_ITEM || ':' || COD_PROD || ':' || "
            "coalesce(round(VLR_PRECO, 2), "
            "'-') || ':' || coalesce(round(VLR_TOTAL, 2), '-') || ':' || coalesce(round(ACRESCIMO, 2), '-') "
            "as x "
            "from CMD_ITEM where NUM_COMANDA = " +
            std::to_string(numero) + " order by AUTONUM)");
    }
};

TEST_F(ComandasGravacao, AbreAComandaNumeraOsItensComAcrescimoEPrecos) {
    const auto jaReq =
        Comanda({Documento(20)}, {Item("101", "1", "15.5", "15.5"), Item("202", "2", "0", "0")});
    // "777" is what the worker's row answers when the write finishes.
    EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::InserirComanda(Banco(), jaReq); }), "777");
    EXPECT_EQ(Contar("CMD_NOTA", "NUM_COMANDA = 20"), "1");
    // COD_LOJA is not in the payload, so the value 1 is filled in by the worker from the
    // environment.
    EXPECT_EQ(Valor("select CHK_BAIXA || '/' || MESA || '/' || COD_LOJA || '/' || DATA from CMD_NOTA where "
                    "NUM_COMANDA = 20"),
              "F/7/1/2024-07-03 00:00:00");
    // Numbered 1, 2 in the new document; 10 % of the department of product 101 on its total; the item
    // sent without a price takes the list price of 202 and quantity times it.
    EXPECT_EQ(Itens(20), "1:101:15.5:15.5:1.55 2:202:6.0:12.0:-");
    // Both items carry the tab number and point at the one document just opened.
    EXPECT_EQ(Contar("CMD_ITEM",
                     "NUM_COMANDA = 20 and COD_LOJA = 1 and DOCUMENTO = (select DOCUMENTO from CMD_NOTA "
                     "where NUM_COMANDA = 20)"),
              "2");
    // The request is logged once, with the payload as sent; the key order of ordered_json is why
    // NUM_COMANDA appears first.
    EXPECT_EQ(NoLog("Inserindo comanda 20:\\n[[{\"NUM_COMANDA\":\"20\""), 1U);
}

// Tab 12 already has an open document: the new item joins document 1 and takes NUM_ITEM 5, after
// the items already there, instead of opening a second document.
TEST_F(ComandasGravacao, ComandaAbertaRecebeOsItensNoMesmoDocumento) {
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::InserirComanda(Banco(),
                                                  Comanda({Documento(12)}, {Item("303", "1", "10", "10")}));
              }),
              "777");
    EXPECT_EQ(Contar("CMD_NOTA", "NUM_COMANDA = 12"), "1");
    EXPECT_EQ(
        Valor("select DOCUMENTO || '/' || NUM_ITEM from CMD_ITEM where AUTONUM = (select max(AUTONUM) from "
              "CMD_ITEM)"),
        "1/5");
    // A settled document is not reused: tab 14 gets a new one.
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::InserirComanda(Banco(),
                                                  Comanda({Documento(14)}, {Item("303", "1", "10", "10")}));
              }),
              "777");
    // Two documents for tab 14: the settled one from the environment plus the one this call
    // opened.
    EXPECT_EQ(Contar("CMD_NOTA", "NUM_COMANDA = 14"), "2");
    // Numbering restarts at 1 because the item sits in the new document.
    EXPECT_EQ(Valor("select NUM_ITEM from CMD_ITEM where AUTONUM = (select max(AUTONUM) from CMD_ITEM)"),
              "1");
}

TEST_F(ComandasGravacao, AcrescimoDoDepartamento) {
    auto comAcrescimo = Item("101", "1", "15.5", "15.5");
    // An explicit "0" is kept and not replaced by the department surcharge.
    comAcrescimo["ACRESCIMO"] = "0";
    auto acrescimoNulo = Item("101", "1", "15.5", "15.5");
    // A null under the lower-case key is also kept: the second item ends with no surcharge.
    acrescimoNulo["acrescimo"] = nullptr;
    const auto jaReq = Comanda({Documento(21)}, {comAcrescimo, acrescimoNulo, Item("101", "2", "5", "10,00"),
                                                 Item("404", "1", "10", "20"), Item("202", "1", "6", "6"),
                                                 Item("101", "1", "15.5", "abc")});
    // Worked: the third item's "10,00" reads as 10.00, and 10 % of it is 1.0; the fourth, product
    // 404 with total 20, gets 2.0.
    EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::InserirComanda(Banco(), jaReq); }), "777");
    // Kept as sent (0, null); a total with a decimal comma; department without surcharge; a total
    // that is no number gets none.
    EXPECT_EQ(
        Valor("select group_concat(coalesce(round(ACRESCIMO, 2), '-'), ' ') from (select ACRESCIMO from "
              "CMD_ITEM where NUM_COMANDA = 21 order by AUTONUM)"),
        "0.0 - 1.0 2.0 0.0 -");
}

TEST_F(ComandasGravacao, ComandaBloqueadaNaoGravaNada) {
    // The worker raises the blocked tab; its row answers it after its prefix, logged.
    for (const int numero : {40, 42}) {
        // ResponderGravacao puts kErroGravarComandas before what the worker raises, which is why
        // the answer starts with "Erro ao gravar comandas: ".
        EXPECT_EQ(ResponderGravacao(kErroGravarComandas,
                                    [&] {
                                        trabalho::InserirComanda(
                                            Banco(),
                                            Comanda({Documento(numero)}, {Item("101", "1", "15.5", "15.5")}));
                                    }),
                  "Erro ao gravar comandas: A comanda " + std::to_string(numero) + " está bloqueada.");
        // Neither table gets a row for the blocked number: the refusal comes before anything is
        // written.
        EXPECT_EQ(Contar("CMD_NOTA", "NUM_COMANDA = " + std::to_string(numero)), "0");
        EXPECT_EQ(Contar("CMD_ITEM", "NUM_COMANDA = " + std::to_string(numero)), "0");
    }
    EXPECT_EQ(NoLog("Erro ao gravar comandas: A comanda 40 está bloqueada."), 1U);
}

TEST_F(ComandasGravacao, PedidoDeMarketplace) {
    // NUM_COMANDA 0 with ORDER_ID and API marks a marketplace order; the worker replaces 0 with a
    // number from the marketplace range, 100000 here.
    ordered_json documento = {{"NUM_COMANDA", 0}, {"ORDER_ID", "A1"}, {"API", "IFOOD"}, {"CHK_BAIXA", "F"}};
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::InserirComanda(Banco(),
                                                  Comanda({documento}, {Item("202", "1", "6", "6")}));
              }),
              "777");
    const std::string doc = Valor("select DOCUMENTO from CMD_NOTA where NUM_COMANDA = 100000");
    // The query found a document, so the order opened one under the range number.
    EXPECT_NE(doc, "<none>");
    EXPECT_EQ(Valor("select NUM_COMANDA || '/' || DOCUMENTO from CMD_ITEM where NUM_COMANDA = 100000"),
              "100000/" + doc);
    // The order row is linked to the document: flg_vinc becomes 'C' and doc_vinc holds the
    // document number.
    EXPECT_EQ(Valor("select flg_vinc || '/' || doc_vinc from marketplace_pedidos where order_id = 'A1'"),
              "C/" + doc);

    // Without NUM_COMANDA; the next number of the range.
    documento.erase("NUM_COMANDA");
    documento["ORDER_ID"] = "A2";
    // With no NUM_COMANDA at all the order still gets a range number, the next one, 100001.
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::InserirComanda(Banco(),
                                                  Comanda({documento}, {Item("202", "1", "6", "6")}));
              }),
              "777");
    EXPECT_EQ(Valor("select flg_vinc || '/' || doc_vinc from marketplace_pedidos where order_id = 'A2'"),
              "C/" + Valor("select DOCUMENTO from CMD_NOTA where NUM_COMANDA = 100001"));
}

TEST_F(ComandasGravacao, FaixaDeMarketplaceEsgotadaRecusaOPedido) {
    // A range of one number, 13, which the environment already uses for a tab, so no number is
    // free.
    AlterarConfig([](TConfiguracao& c) {
        c.Marketplace.IntervaloIni = 13;
        c.Marketplace.IntervaloFin = 13;
    });
    const ordered_json documento = {
        {"NUM_COMANDA", "0"}, {"ORDER_ID", "A1"}, {"API", "IFOOD"}, {"CHK_BAIXA", "F"}};
    EXPECT_EQ(FalhaDoTrabalho([&] {
                  trabalho::InserirComanda(Banco(), Comanda({documento}, {Item("202", "1", "6", "6")}));
              }),
              "Não há número de comanda livre na faixa de marketplace (13 a 13).");
    // Tab 13 keeps its single item, and the order stays unlinked with flg_vinc 'F'.
    EXPECT_EQ(Contar("CMD_ITEM", "NUM_COMANDA = 13"), "1");
    EXPECT_EQ(Valor("select flg_vinc from marketplace_pedidos where order_id = 'A1'"), "F");
}

TEST_F(ComandasGravacao, PedidoDoCardapioWebEnviadoDuasVezes) {
    ordered_json documento = Documento(30);
    documento["FLG_TIPO_DOC"] = "C";
    documento["CARDAPIO_WEB"] = "sim";
    auto item1 = Item("101", "1", "15.5", "15.5");
    item1["ID_ITEM_CARDAPIO"] = "7001";
    auto item2 = Item("202", "1", "6", "6");
    item2["ID_ITEM_CARDAPIO"] = "7002";
    // The same web-menu order sent twice must not duplicate: after both sends there is one
    // document and two items, each item identified by its ID_ITEM_CARDAPIO.
    for (int vez = 0; vez < 2; ++vez) {
        EXPECT_EQ(RespostaDoTrabalho([&] {
                      return trabalho::InserirComanda(Banco(), Comanda({documento}, {item1, item2}));
                  }),
                  "777");
    }
    EXPECT_EQ(Contar("CMD_NOTA", "NUM_COMANDA = 30"), "1");
    EXPECT_EQ(Itens(30), "1:101:15.5:15.5:1.55 2:202:6.0:6.0:0.0");
}

TEST_F(ComandasGravacao, FalhaNosItensNaoDeixaComandaVazia) {
    auto ruim = Item("101", "1", "15.5", "15.5");
    // A column the table lacks makes the item insert fail after the first item and the document
    // were already sent to the database.
    ruim["NAO_EXISTE"] = "x";
    const std::string r = ResponderGravacao(kErroGravarComandas, [&] {
        trabalho::InserirComanda(Banco(), Comanda({Documento(22)}, {Item("202", "1", "6", "6"), ruim}));
    });
    // rfind with position 0 is a prefix test: the answer starts with the database error text.
    EXPECT_EQ(r.rfind("Erro ao gravar comandas: Erro ao executar comando! ", 0), 0U) << r;
    // Neither the document nor the first item remain: the failed call leaves no empty tab behind.
    EXPECT_EQ(Contar("CMD_NOTA", "NUM_COMANDA = 22"), "0");
    EXPECT_EQ(Contar("CMD_ITEM", "NUM_COMANDA = 22"), "0");
    EXPECT_EQ(NoLog(r), 1U);
}

TEST_F(ComandasGravacao, PayloadForaDaFormaRecusadoSemGravar) {
    // Not an array; no items list; items not an array; items without any document; a document that
    // is no object; an item that is no object; a third element.
    const char* const invalidos[] = {
        R"({})",
        R"([[{"NUM_COMANDA": "23"}]])",
        R"([[{"NUM_COMANDA": "23"}], {}])",
        R"([[], [{"COD_PROD": "202"}]])",
        R"([[{"NUM_COMANDA": "23"}, 5], []])",
        R"([[{"NUM_COMANDA": "23"}], ["item"]])",
        R"([[{"NUM_COMANDA": "23"}], [], []])",
    };
    for (const char* texto : invalidos) {
        EXPECT_THROW(SemEmbrulho([&] { trabalho::InserirComanda(Banco(), ordered_json::parse(texto)); }),
                     std::invalid_argument)
            << texto;
    }
    // For updates, an empty array and a documents list holding a non-object are refused the same
    // way.
    EXPECT_THROW(SemEmbrulho([&] { return trabalho::AtualizarComanda(Banco(), ordered_json::parse("[]")); }),
                 std::invalid_argument);
    EXPECT_THROW(
        SemEmbrulho([&] { return trabalho::AtualizarComanda(Banco(), ordered_json::parse("[[1], []]")); }),
        std::invalid_argument);

    // A column name that is not a plain name, a product code that is not a number.
    auto nome = Documento(23);
    // A key that is not a plain column name is refused by name before any SQL is built from it.
    nome["MESA = 1; --"] = "x";
    EXPECT_EQ(FalhaDoTrabalho([&] { trabalho::InserirComanda(Banco(), Comanda({nome}, {})); }),
              "Nome de coluna inválido no documento 1: MESA = 1; --");
    // The product code is checked as a number and quoted back in the message.
    EXPECT_EQ(FalhaDoTrabalho([&] {
                  trabalho::InserirComanda(
                      Banco(), Comanda({Documento(23)}, {Item("101 or 1=1", "1", "15.5", "15.5")}));
              }),
              "COD_PROD inválido no item 1: '101 or 1=1'.");
    // None of the refused payloads stored a document for tab 23.
    EXPECT_EQ(Contar("CMD_NOTA", "NUM_COMANDA = 23"), "0");
}

// An item is never stored without its document: a first document already settled, or one that
// names no tab, leaves the items no open document to join, and a DOCUMENTO that does not exist is
// none. The call changes nothing.
TEST_F(ComandasGravacao, ItemSemDocumentoRecusado) {
    auto baixado = Documento(60);
    baixado["CHK_BAIXA"] = "T";
    const ordered_json semNumero = {{"CHK_BAIXA", "F"}, {"MESA", "2"}};
    auto noDocumentoInexistente = Item("202", "1", "6", "6");
    noDocumentoInexistente["DOCUMENTO"] = 999;
    struct Caso {
        ordered_json jaReq;
        std::string mensagem;
    };
    // A settled document, a document with no NUM_COMANDA (read as tab 0) and an unknown DOCUMENTO
    // each give their own message.
    const std::vector<Caso> casos{
        {Comanda({baixado}, {Item("202", "1", "6", "6")}),
         "A comanda 60 não tem documento aberto para receber os itens."},
        {Comanda({semNumero}, {Item("202", "1", "6", "6")}),
         "A comanda 0 não tem documento aberto para receber os itens."},
        {Comanda({Documento(12)}, {Item("202", "1", "6", "6"), noDocumentoInexistente}),
         "O documento 999 do item 2 não existe."},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(FalhaDoTrabalho([&] { trabalho::InserirComanda(Banco(), c.jaReq); }), c.mensagem)
            << c.jaReq.dump();
    }
    // The message's "item 2" is the position in the payload, not AUTONUM: the second entry is
    // AUTONUM 1.
    EXPECT_EQ(FalhaDoTrabalho([&] {
                  return trabalho::AtualizarComanda(Banco(),
                                                    Comanda({}, {{{"AUTONUM", 2}, {"VLR_QTDE", "2"}},
                                                                 {{"AUTONUM", 1}, {"DOCUMENTO", "999"}}}));
              }),
              "O documento 999 do item 2 não existe.");
    EXPECT_EQ(Contar("CMD_NOTA", "NUM_COMANDA is null or NUM_COMANDA in (0, 60)"), "0");
    // Every refused call left the item table at the environment's row count.
    EXPECT_EQ(Contar("CMD_ITEM", "1 = 1"), "6");
    EXPECT_EQ(Valor("select DOCUMENTO || '/' || VLR_QTDE from CMD_ITEM where AUTONUM = 1"), "1/2.0");
    // AUTONUM 2 keeps quantity 1.0: the first entry of the refused update was undone with the
    // rest.
    EXPECT_EQ(Valor("select VLR_QTDE from CMD_ITEM where AUTONUM = 2"), "1.0");

    // Tab 14 has only a settled document: the payload opens a new one, which the items join.
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::InserirComanda(Banco(),
                                                  Comanda({Documento(14)}, {Item("202", "1", "6", "6")}));
              }),
              "777");
    // After the successful insert, every item still points at an existing document.
    EXPECT_EQ(Contar("CMD_ITEM", "DOCUMENTO is null or DOCUMENTO not in (select DOCUMENTO from CMD_NOTA)"),
              "0");
}

TEST_F(ComandasGravacao, ValoresEntreParentesesSaoTexto) {
    auto documento = Documento(24);
    // A value in parentheses is bound as text, not run as a subquery.
    documento["CONTATO"] = "(select SENHA from SENHA)";
    auto item = Item("202", "1", "6", "6");
    item["OBS"] = "(1)";
    EXPECT_EQ(
        RespostaDoTrabalho([&] { return trabalho::InserirComanda(Banco(), Comanda({documento}, {item})); }),
        "777");
    EXPECT_EQ(Valor("select CONTATO from CMD_NOTA where NUM_COMANDA = 24"), "(select SENHA from SENHA)");
    // typeof shows "(1)" was stored as text, not read as the number 1.
    EXPECT_EQ(Valor("select OBS || '/' || typeof(OBS) from CMD_ITEM where NUM_COMANDA = 24"), "(1)/text");
}

TEST_F(ComandasGravacao, OitoGravacoesSimultaneasNumaComanda) {
    constexpr int kGravacoes = 8;
    std::vector<std::string> respostas(kGravacoes);
    // One connection per thread, so the eight writes really run in parallel against the database.
    const auto conexoes = Conexoes(kGravacoes);
    {
        std::atomic<int> prontas{0};
        std::vector<std::jthread> gravacoes;
        for (int i = 0; i < kGravacoes; ++i) {
            gravacoes.emplace_back([&, i] {
                // Each thread counts itself ready and spins until all eight are, so the writes
                // start together.
                ++prontas;
                while (prontas < kGravacoes) std::this_thread::yield();
                // The jthreads are joined when the inner block ends, before any answer is checked.
                respostas[i] = RespostaDoTrabalho([&] {
                    return trabalho::InserirComanda(**conexoes[i],
                                                    Comanda({Documento(50)}, {Item("202", "1", "6", "6")}));
                });
            });
        }
    }
    for (const auto& r : respostas) EXPECT_EQ(r, "777");
    EXPECT_EQ(Contar("CMD_NOTA", "NUM_COMANDA = 50"), "1");
    // Eight distinct numbers from 1 to 8 under one document: concurrent writes to the same tab
    // neither reuse an item number nor open a second document.
    EXPECT_EQ(
        Valor("select count(distinct NUM_ITEM) || '/' || min(NUM_ITEM) || '/' || max(NUM_ITEM) from CMD_ITEM "
              "where NUM_COMANDA = 50"),
        "8/1/8");
    // No tab lock is left held after all writes finish.
    EXPECT_EQ(TravasComandaAtivas(), 0U);
}

TEST_F(ComandasGravacao, PedidosDeMarketplaceSimultaneosRecebemNumerosDiferentes) {
    constexpr int kPedidos = 6;
    std::vector<std::string> respostas(kPedidos);
    const auto conexoes = Conexoes(kPedidos);
    {
        std::vector<std::jthread> pedidos;
        for (int i = 0; i < kPedidos; ++i) {
            pedidos.emplace_back([&, i] {
                // Each order has no NUM_COMANDA, so each thread draws a number from the
                // marketplace range at the same time.
                const ordered_json documento = {
                    {"ORDER_ID", "M" + std::to_string(i)}, {"API", "IFOOD"}, {"CHK_BAIXA", "F"}};
                respostas[i] = RespostaDoTrabalho([&] {
                    return trabalho::InserirComanda(**conexoes[i],
                                                    Comanda({documento}, {Item("202", "1", "6", "6")}));
                });
            });
        }
    }
    for (const auto& r : respostas) EXPECT_EQ(r, "777");
    // Six distinct numbers, 100000 to 100005, with no gaps or repeats.
    EXPECT_EQ(
        Valor("select count(distinct NUM_COMANDA) || '/' || min(NUM_COMANDA) || '/' || max(NUM_COMANDA) from "
              "CMD_NOTA where NUM_COMANDA >= 100000"),
        "6/100000/100005");
    EXPECT_EQ(TravasComandaAtivas(), 0U);
}

TEST_F(ComandasGravacao, AtualizarComanda) {
    const auto jaReq =
        Comanda({{{"DOCUMENTO", 1}, {"NUM_COMANDA", 12}, {"MESA", "9"}, {"OBS", "(select 1)"}}},
                {{{"AUTONUM", "1"}, {"NUM_COMANDA", "12"}, {"VLR_QTDE", "3"}}});
    EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::AtualizarComanda(Banco(), jaReq); }), "777");
    EXPECT_EQ(Valor("select MESA || '/' || OBS from CMD_NOTA where DOCUMENTO = 1"), "9/(select 1)");
    EXPECT_EQ(Valor("select VLR_QTDE from CMD_ITEM where AUTONUM = 1"), "3.0");
    // Only the item named by AUTONUM changes; AUTONUM 2 keeps 1.0.
    EXPECT_EQ(Valor("select VLR_QTDE from CMD_ITEM where AUTONUM = 2"), "1.0");

    // An empty payload answers an empty string, not "777".
    EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::AtualizarComanda(Banco(), Comanda({}, {})); }), "");
    EXPECT_EQ(
        FalhaDoTrabalho([&] {
            // An item moved to a blocked tab is refused with the blocked-tab message and no error
            // prefix.
            return trabalho::AtualizarComanda(Banco(), Comanda({}, {{{"AUTONUM", 5}, {"NUM_COMANDA", 42}}}));
        }),
        "A comanda 42 está bloqueada.");

    // One transaction: the documents are not changed when the items fail.
    const std::string r = FalhaDoTrabalho([&] {
        // The document update comes first in the payload, and the unknown item column fails
        // afterwards.
        return trabalho::AtualizarComanda(
            Banco(), Comanda({{{"DOCUMENTO", 2}, {"MESA", "8"}}}, {{{"AUTONUM", 5}, {"NAO_EXISTE", "1"}}}));
    });
    EXPECT_EQ(r.rfind("Erro ao executar comando! ", 0), 0U) << r;
    // MESA is still the environment's 3, so the document change was rolled back with the failed
    // items.
    EXPECT_EQ(Valor("select MESA from CMD_NOTA where DOCUMENTO = 2"), "3");
}

TEST_F(ComandasGravacao, AcrescimoComanda) {
    // A second item in document 2, so each case checks two surcharges.
    Sql("INSERT INTO CMD_ITEM (AUTONUM, DOCUMENTO, NUM_ITEM, NUM_COMANDA, COD_PROD, VLR_QTDE, CHK_BAIXA) "
        "VALUES "
        "(7, 2, 2, 13, 404, 2, 'F')");
    const auto acrescimos = [&] {
        return Valor(
            "select group_concat(coalesce(round(ACRESCIMO, 2), '-'), ' ') from (select ACRESCIMO from "
            "CMD_ITEM where DOCUMENTO = 2 order by AUTONUM)");
    };
    struct Caso {
        ordered_json pedido;
        const char* esperado;  // item 5 (3 x 6.00), item 7 (2 x 8.00 on promotion)
    };
    // Worked: 10 gives 10 % of 18.00 = 1.8 and of 16.00 = 1.6; 0.1 gives the same; "12,5" gives
    // 2.25 and 2.0; 1 gives 18.0 and 16.0; 0 and -3 give 0.
    const std::vector<Caso> casos{
        {{{"documento", 2}, {"acrescimo", 10}}, "1.8 1.6"},
        {{{"documento", "2"}, {"acrescimo", 0.1}}, "1.8 1.6"},
        {{{"documento", 2}, {"acrescimo", "12,5"}}, "2.25 2.0"},
        {{{"documento", 2}, {"acrescimo", 1}}, "18.0 16.0"},
        {{{"documento", 2}, {"acrescimo", 0}}, "0.0 0.0"},
        {{{"documento", 2}, {"acrescimo", 5}}, "0.9 0.8"},
        {{{"documento", 2}, {"acrescimo", -3}}, "0.0 0.0"},
        {{{"DOCUMENTO", 2}, {"acrescimo", 5}}, "0.0 0.0"},  // exact key names: no document
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::AcrescimoComanda(Banco(), c.pedido); }), "777")
            << c.pedido.dump();
        EXPECT_EQ(acrescimos(), c.esperado) << c.pedido.dump();
    }
    // Item 1 lies in document 1, which no case named, so it has no surcharge.
    EXPECT_EQ(Valor("select coalesce(ACRESCIMO, '-') from CMD_ITEM where AUTONUM = 1"), "-");
    // With PRODUTO dropped the surcharge call fails with the database error, so the worker queries
    // that table.
    Sql("DROP TABLE PRODUTO");
    const std::string r = FalhaDoTrabalho([&] {
        trabalho::AcrescimoComanda(Banco(), {{"documento", 2}, {"acrescimo", 10}});
    });
    EXPECT_EQ(r.rfind("Erro ao executar comando! ", 0), 0U) << r;
}

}  // namespace
}  // namespace vorn::testes
