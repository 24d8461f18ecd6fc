// The catalogue and print operations end to end: the server executable on the demo store (tools/demo:
// tabs 101 and 102 open, the soda with the linked bar code 7894900011524), called over HTTP as the
// apps call it. The printers and the print list go into the service's own tables once it has created
// them.
#include <gtest/gtest.h>

#include <chrono>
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

// Runs the catalogue, print and read operations against one shared demo server and checks them
// through HTTP replies, direct queries on the central database, spool files and the server log.
// SetUpTestSuite starts the store, then polls every 20 ms for up to 30 s until the five service
// tables exist. It then inserts two active printers and print list 1, which sends department 1 to
// printer 1 and department 2 to printer 2. Each SetUp stops its test when the store failed to
// start. All tests share one server and the data the earlier tests leave.
class CatalogoFimAFim : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        loja_ = std::make_unique<LojaDemo>();
        // When startup fails, the tables are neither awaited nor filled, and SetUp reports the
        // failure.
        if (!loja_->Iniciar()) return;
        // The server answers before its start has created the printing tables.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The loop ends when all five names are present or the deadline passes; the inserts below
        // run next in either case.
        while (loja_->Valor("select count(*) from sqlite_master where name in ('CMD_IMPRESSAO', "
                            "'CMD_LISTA_IMPRESSAO', 'CMD_LISTA_IMPRESSAO_ITEM', 'IMP_CONTROLE', "
                            "'PRODUTO_CATEGORIA')") != "5" &&
               std::chrono::steady_clock::now() < limite) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Several statements in one Sql call. The list items refer to printers 1 and 2, the two
        // rows inserted just before.
        loja_->Sql(
            "INSERT INTO CMD_IMPRESSAO (DESCRICAO, PORTA_IMPRESSAO, COLUNAS, CHK_ATIVO) VALUES ('Cozinha', "
            "'COZINHA', 40, 'T'), ('Bar', 'BAR', 40, 'T');"
            "INSERT INTO CMD_LISTA_IMPRESSAO (DESCRICAO) VALUES ('Salão');"
            "INSERT INTO CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA, COD_DEPART, COD_SUBDEPART, COD_IMP) VALUES "
            "(1, 1, NULL, 1), (1, 2, NULL, 2);");
    }
    static void TearDownTestSuite() { loja_.reset(); }

    void SetUp() override { ASSERT_TRUE(loja_->Falha().empty()) << loja_->Falha(); }

    // The demo users: admin holds every role (the pre-service class), pelto the main app's.
    static net::HttpResponse Admin(const std::string& metodo, const std::string& caminho,
                                   const std::string& corpo = "") {
        // Calls as the demo user admin with password admin.
        return loja_->Chamar(metodo, caminho, corpo, "admin", "admin");
    }
    static std::string Documento(int comanda) {
        // Returns the highest open document (CHK_BAIXA F) of the tab.
        return loja_->Valor("select max(DOCUMENTO) from CMD_NOTA where CHK_BAIXA = 'F' and NUM_COMANDA = " +
                            std::to_string(comanda));
    }
    // The spool files of a printer in the server's data folder.
    static std::size_t ArquivosSpool(const std::string& impressora) {
        // Counts .tmp files anywhere under the data folder whose name contains "_" + impressora +
        // "_". The underscores keep COZINHA from matching a name such as COZINHA2.
        std::size_t n = 0;
        for (const auto& item : std::filesystem::recursive_directory_iterator(loja_->Dados())) {
            const std::string nome = item.path().filename().string();
            if (item.path().extension() == ".tmp" && nome.find("_" + impressora + "_") != std::string::npos)
                ++n;
        }
        return n;
    }

    // Declared inline static, so no definition is needed outside the class.
    static inline std::unique_ptr<LojaDemo> loja_;
};

// Prints tab 101 to printer 0, marks that request as handled, then prints it again to CAIXA. One
// row must remain, pending again (P) and now on CAIXA, so the repeated request updates the row
// instead of adding one.
TEST_F(CatalogoFimAFim, PedidoDeImpressaoRepetidoDeixaUmaLinhaPendente) {
    const std::string documento = Documento(101);
    EXPECT_EQ(TextoResposta(Admin("GET", "TPreAtend/func_ImprimirComanda/M/0/101")), "777");
    // Stands in for a printer that has handled the first request and written its reply.
    loja_->Sql("UPDATE IMP_CONTROLE SET FLG_IMPRESSAO = 'F', RESPOSTA = 'impresso'");
    EXPECT_EQ(TextoResposta(Admin("GET", "TPreAtend/func_ImprimirComanda/M/CAIXA/101")), "777");
    EXPECT_EQ(
        loja_->Valor("select count(*) || '/' || max(FLG_IMPRESSAO) || '/' || max(IMPRESSORA) from "
                     "IMP_CONTROLE where ID_TABELA = 3 and TIPO_IMPRESSAO = 'COMANDA' and DOCUMENTO = '" +
                     documento + "'"),
        "1/P/CAIXA");

    // Read back as the food app follows its requests.
    const auto lidos =
        ordered_json::parse(Admin("GET", "TPeltoFood/func_GetImpControle/M/comanda/" + documento + "/").body);
    // The food app reads the same row back: the flag is P again, and it still holds the RESPOSTA
    // written before.
    ASSERT_EQ(lidos.size(), 1u);
    EXPECT_EQ(lidos[0]["FLG_IMPRESSAO"], "P");
    EXPECT_EQ(lidos[0]["RESPOSTA"], "impresso");
}

TEST_F(CatalogoFimAFim, CozinhaQueFalhaNaoMarcaOsItens) {
    // Resets the item marks first, so the test does not depend on tab 102 having been printed
    // earlier.
    loja_->Sql("UPDATE CMD_ITEM SET STS_IMP_ITENS = 'F' WHERE NUM_COMANDA = 102");
    const auto marcas = [] {
        return loja_->Valor("select group_concat(STS_IMP_ITENS, '') from CMD_ITEM where NUM_COMANDA = 102");
    };
    // A ".pdf" printer and a printer name that would leave the print folder: no ticket handed over.
    EXPECT_EQ(TextoResposta(Admin("GET", "TPreAtend/func_ImprimirCozinhaS05/M/cozinha.pdf/102/1")), "");
    EXPECT_EQ(TextoResposta(Admin("GET", "TPreAtend/func_ImprimirCozinhaS05/M/" +
                                             net::PercentEncode("../COZINHA") + "/102/1")),
              "");
    // Both refused calls answer an empty text and leave the one item of tab 102 unmarked.
    EXPECT_EQ(marcas(), "F");

    // Printer 0 goes through: the item is marked T, one spool file for COZINHA appears, and the
    // log names the tab.
    EXPECT_EQ(TextoResposta(Admin("GET", "TPreAtend/func_ImprimirCozinhaS05/M/0/102/1")), "777");
    EXPECT_EQ(marcas(), "T");
    EXPECT_EQ(ArquivosSpool("COZINHA"), 1u);
    EXPECT_NE(loja_->Log().find("Impressão de cozinha da comanda 102"), std::string::npos);
}

// Writes two categories, one of them with an IMAGEM_BASE64 text, and reads them back through the
// main app class. The image must return as the same text and be stored as bytes, checked through
// the hex of its first four stored bytes.
TEST_F(CatalogoFimAFim, CategoriaComImagemIdaEVolta) {
    const std::string imagem =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    const auto gravar =
        Admin("POST", "TPreAtend/func_PostCategorias/M",
              ordered_json::array({{{"DESCRICAO", "LANCHES"}, {"ORDEM", "1"}, {"IMAGEM_BASE64", imagem}},
                                   {{"DESCRICAO", "BEBIDAS"}, {"ORDEM", "2"}}})
                  .dump());
    EXPECT_EQ(TextoResposta(gravar), "777");
    // The filter is percent-encoded into the last path segment.
    const auto ler = loja_->Chamar("GET", "TPelto/func_GetCategorias/M/" + net::PercentEncode("ORDEM >= 1"));
    ASSERT_EQ(ler.status, 200) << ler.body;
    const auto categorias = ordered_json::parse(ler.body);
    ASSERT_EQ(categorias.size(), 2u) << ler.body;
    EXPECT_EQ(categorias[0]["COD_CATEGORIA"], "1");
    EXPECT_EQ(categorias[0]["IMAGEM_BASE64"], imagem);
    // A category posted without IMAGEM_BASE64 reads back as JSON null.
    EXPECT_TRUE(categorias[1]["IMAGEM_BASE64"].is_null());
    EXPECT_EQ(loja_->Valor("select hex(substr(IMAGEM, 1, 4)) from PRODUTO_CATEGORIA where COD_CATEGORIA = 1"),
              "89504E47");
}

// The reads apply SQL conditions sent in the path. A condition with a second statement returns an
// empty array with status 200, logs the refusal and leaves PRODUTO with its rows.
TEST_F(CatalogoFimAFim, LeiturasComFiltrosAceitosERecusados) {
    const auto porBarras =
        ordered_json::parse(loja_
                                ->Chamar("GET", "TPelto/func_GetProdutos/M/" +
                                                    net::PercentEncode("CODIGO_BARRAS = '7894900011524'"))
                                .body);
    ASSERT_EQ(porBarras.size(), 1u);
    EXPECT_EQ(porBarras[0]["cod_prod"], "2");
    EXPECT_EQ(porBarras[0]["vlr_preco_real"], "6.5");

    const auto subdepartamentos = ordered_json::parse(
        loja_->Chamar("GET", "TPelto/func_GetSubDepartamentos/M/" + net::PercentEncode("COD_DEPART = 1"))
            .body);
    // Department 1 of the demo has two subdepartments.
    EXPECT_EQ(subdepartamentos.size(), 2u);

    const auto recusado =
        loja_->Chamar("GET", "TPelto/func_GetProdutos/M/" + net::PercentEncode("1=1; DELETE FROM PRODUTO"));
    EXPECT_EQ(recusado.status, 200);
    EXPECT_EQ(recusado.body, "[]");
    EXPECT_EQ(loja_->Valor("select count(*) > 0 from PRODUTO"), "1");
    EXPECT_NE(loja_->Log().find("Erro ao buscar produtos: filtro recusado"), std::string::npos);

    const auto impressoras = ordered_json::parse(Admin("GET", "TPreAtend/func_GetImpressoras/M/").body);
    // These are the two printers inserted in SetUpTestSuite.
    EXPECT_EQ(impressoras.size(), 2u);
    const auto departamentos =
        ordered_json::parse(Admin("GET", "TPreAtend/func_GetListaImpressaoDepartamentos/M/1/2").body);
    // List 1 with department 2: three rows come back, and the second one is department 2, counted
    // once for that list.
    ASSERT_EQ(departamentos.size(), 3u);
    EXPECT_EQ(departamentos[1]["COD_DEPART"], "2");
    EXPECT_EQ(departamentos[1]["COUNT_DEPART_IMPRESSAO"], "1");

    // Employee 1 of the demo store (the demo has other employees with fewer permissions).
    const auto funcionarios =
        ordered_json::parse(Admin("GET", "TPreAtend/func_GetFuncionarios/M/COD_FUNC%20%3D%201").body);
    ASSERT_EQ(funcionarios.size(), 1u);
    // The password row travels as the apps expect, but never to the log.
    EXPECT_EQ(funcionarios[0]["SENHA"], "1234");
    // Searches the whole log for the quoted key, so any logged reply that carries the column fails
    // the test.
    EXPECT_EQ(loja_->Log().find("\"SENHA\""), std::string::npos);
}

}  // namespace
}  // namespace vorn::testes
