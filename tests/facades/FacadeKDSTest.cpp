// TPeltoKDS over HTTP on loopback: the screen reads with their day and marketplace filters from the
// query string, the status change of a tab and of a marketplace item, and the screen writes.
#include <gtest/gtest.h>

#include <string>

#include "connections/unDMConexao.h"
#include "facades/FacadeTestServidor.h"
#include "facades/unFacadePeltoKDS.h"
#include "sql/PrintingSchema.h"
#include "sql/SchemaRender.h"

namespace vorn::testes {
namespace {

// Builds the printing schema in the "matriz" SQLite database, loads the kitchen fixture and serves
// only TPeltoKDS, so other classes' operations are not reachable.
class FacadeKDS : public ServidorFacades {
  protected:
    void SetUp() override {
        ServidorFacades::SetUp();
        // Uses a separate connection for the schema and closes it before the fixture SQL runs.
        TConexaoBanco esquema("esquema");
        esquema.DefinirTextoConexao(MontarTextoConexao(PastaBancos().string(), "matriz", "", "", "SQLite"));
        esquema.Conectar();
        ExecutarPassosEsquema(esquema, sql::AllSteps(sql::PrintingSchema()));
        esquema.Fechar();
        Sql(LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "kds/cozinha.sql"));
        servidor->DefinirClasse(DefinicaoPeltoKDS());
        Iniciar();
    }

    net::HttpResponse Kds(const std::string& metodo, const std::string& caminho,
                          const std::string& corpo = "") {
        return Chamar(metodo, "TPeltoKDS/" + caminho, corpo, "admin", "qoxel");
    }

    // Counts the top-level elements of the JSON answer, that is, the rows returned.
    static std::size_t Itens(const net::HttpResponse& r) { return TJSONValor::parse(r.body).size(); }
};

TEST_F(FacadeKDS, FiltrosDaTelaVemDaConsulta) {
    // Without query parameters: every day, no marketplace.
    auto r = Kds("GET", "func_GetPedidosItens/M/1/P");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Itens(r), 1U) << r.body;
    // The "api" parameter adds that marketplace's items: 1 without it, 2 with it. Status E with
    // the day set gives 3.
    EXPECT_EQ(Itens(Kds("GET", "func_GetPedidosItens/M/1/P?api=IFOOD")), 2U);
    EXPECT_EQ(Itens(Kds("GET", "func_GetPedidosItens/M/1/E?data=2024-03-14&api=IFOOD")), 3U);

    r = Kds("GET", "func_GetPedidosTotais/M/1?data=2024-03-14&api=IFOOD");
    // Counts come back as text, one object per marketplace, each tagged with its api.
    EXPECT_NE(
        r.body.find(R"({"aguardando":"0","preparando":"0","concluido":"1","entregue":"0","api":"IFOOD"})"),
        std::string::npos)
        << r.body;
    // A refused value answers the error array.
    r = Kds("GET", "func_GetPedidosTotais/M/1?data=ontem");
    EXPECT_EQ(r.body,
              R"J([{"Erro":"Erro ao buscar totais de pedidos: data inválida: 'ontem' (use aaaa-mm-dd)"}])J");
}

TEST_F(FacadeKDS, PostStatusDeComandaEDeMarketplace) {
    auto r =
        Kds("POST", "func_PostStatus/M", R"({"documento":"10","num_item":"1","flg_status_preparo":"C"})");
    EXPECT_EQ(r.body, R"({"result":["777"]})");
    // Setting status "C" on a tab item also fills HORA_FINAL on the tab's note, which no longer
    // reads as "<null>".
    EXPECT_EQ(Valor("select FLG_STATUS_PREPARO from CMD_ITEM where DOCUMENTO = 10 and NUM_ITEM = 1"), "C");
    EXPECT_NE(Valor("select HORA_FINAL from CMD_NOTA where DOCUMENTO = 10"), "<null>");

    // With "api" present, "documento" is looked up as the marketplace order_id rather than a tab
    // document.
    r = Kds("POST", "func_PostStatus/M",
            R"({"documento":"PED-1","num_item":"1","flg_status_preparo":"P","api":"IFOOD"})");
    EXPECT_EQ(r.body, R"({"result":["777"]})");
    EXPECT_EQ(
        Valor("select flg_status from MARKETPLACE_PEDIDOS_ITEM where order_id = 'PED-1' and item_id = '1'"),
        "P");
    EXPECT_EQ(Itens(Kds("GET", "func_GetUltimosPedidos/M/1")), 3U);
}

TEST_F(FacadeKDS, TelasEDepartamentos) {
    EXPECT_EQ(Kds("GET", "func_GetDevice/M/TOK-BAR").body,
              R"([{"COD_DEVICE":"2","DESCRICAO":"Bar","IMEI":"350000000000002","TOKEN":"TOK-BAR"}])");
    EXPECT_EQ(Itens(Kds("GET", "func_GetDevice/M/")), 2U);
    EXPECT_EQ(Kds("POST", "func_PostDevice/M", R"([{"DESCRICAO":"Forno","TOKEN":"TOK-FORNO"}])").body,
              R"({"result":["777"]})");
    // The new screen gets code 3, the next one after the fixture's two.
    EXPECT_EQ(Valor("select COD_DEVICE from MIDIA_DEVICE where TOKEN = 'TOK-FORNO'"), "3");
    EXPECT_EQ(
        Kds("POST", "func_PostDeviceDepart/M", R"([{"COD_DEVICE":"3","COD_DEPART":"1","COD_SUBDEPART":"0"}])")
            .body,
        R"({"result":["777"]})");
    // The percent-encoded filter "cod_device = 3" finds the single link just posted.
    EXPECT_EQ(Itens(Kds("GET", "func_GetDeviceDepart/M/cod_device%20%3D%203")), 1U);

    // An empty screen code never widens the delete.
    EXPECT_EQ(ResultadoTexto(Kds("GET", "func_DeleteDeviceDepart/M//1//")),
              "Erro ao deletar midia device depart: cod_device não informado");
    EXPECT_EQ(Valor("select count(*) from MIDIA_DEVICE_DEPART"), "4");
    EXPECT_EQ(ResultadoTexto(Kds("GET", "func_DeleteDeviceDepart/M/1///")), "777");
    EXPECT_EQ(Valor("select count(*) from MIDIA_DEVICE_DEPART"), "2");
}

}  // namespace
}  // namespace vorn::testes
