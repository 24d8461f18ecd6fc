// The main road of the catalogue and print-request workers natively and through the SQLite ODBC
// driver (the code path of SQL Server): a category with its picture written and read back, the
// products, the departments of a print list, a print-list item, and a repeated print request.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/Catalogo.h"
#include "support/TrabalhoApoio.h"
#include "tabs/CatalogoAmbienteTest.h"
#include "tabs/unFuncImpressao.h"

namespace vorn::testes {
namespace {

class CatalogoMotor : public AmbienteCatalogo, public ::testing::WithParamInterface<std::string> {
  protected:
    std::string DriverBanco() const override { return GetParam(); }
};

TEST_P(CatalogoMotor, CaminhoPrincipal) {
    ASSERT_EQ(Banco().Parametro("DriverID"), GetParam());

    const TJSONValor categoria =
        TJSONValor::parse(R"([{"DESCRICAO": "Sobremesas", "ORDEM": "0", "IMAGEM_BASE64": "AAECA/8="}])");
    EXPECT_EQ(RespostaDoTrabalho([&] { return trabalho::PostCategorias(Banco(), categoria); }), "777");
    const TJSONValor categorias = trabalho::GetCategorias(Banco(), "ORDEM <= 1");
    ASSERT_EQ(categorias.size(), 2u) << categorias.dump();
    EXPECT_EQ(categorias[0]["COD_CATEGORIA"], "3");
    EXPECT_EQ(categorias[0]["IMAGEM_BASE64"], "AAECA/8=");
    EXPECT_EQ(categorias[1]["IMAGEM_BASE64"], "/9j/AA==");

    EXPECT_EQ(trabalho::GetProdutos(Banco(), "CODIGO_BARRAS = '7890000000202'").size(), 1u);
    EXPECT_EQ(trabalho::GetListaImpressaoDepartamentos(Banco(), "1", "1").size(), 2u);
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::PostListaImpressaoItem(
                      Banco(), TJSONValor::parse(R"([{"COD_LISTA": "1", "COD_DEPART": "1",
                                                                     "COD_SUBDEPART": null, "COD_IMP": "2"}])"));
              }),
              "777");
    EXPECT_EQ(
        Valor("select COD_IMP from CMD_LISTA_IMPRESSAO_ITEM where COD_DEPART = 1 and COD_SUBDEPART is null"),
        "2");
    EXPECT_EQ(RespostaDoTrabalho([&] {
                  return trabalho::PostObservacoes(
                      Banco(), TJSONValor::parse(R"([{"COD_OBS": "9", "OBSERVACAO": "Nova"}])"));
              }),
              "777");

    EXPECT_EQ(RespostaDoTrabalho(
                  [&] { return trabalho::SolicitarImpressaoCozinha(Banco(), "COZINHA", 12, 1, false); }),
              "777");
    EXPECT_EQ(
        RespostaDoTrabalho([&] { return trabalho::SolicitarImpressaoCozinha(Banco(), "BAR", 12, 2, false); }),
        "777");
    EXPECT_EQ(Valor("select count(*) || '/' || FLG_IMPRESSAO || '/' || IMPRESSORA || '/' || COD_LISTA from "
                    "IMP_CONTROLE"),
              "1/P/BAR/2");
    EXPECT_EQ(trabalho::GetImpControle(Banco(), "COZINHA", 3, "1").size(), 1u);
    EXPECT_EQ(NoLog("Erro ao"), 0u) << Log();
}

INSTANTIATE_TEST_SUITE_P(Motores, CatalogoMotor, ::testing::Values("SQLite", "SQLiteODBC"));

}  // namespace
}  // namespace vorn::testes
