// Cloud menu orders against the cloud stand-in into a real tab database: the order as a tab payload,
// a cycle that writes tabs and kitchen requests and acknowledges the orders, an order offered again
// after a failed acknowledgement (written once, its kitchen request pending again), and the cycles
// that fail (expired token, an answer that is not a list, a login without token): one log line, the
// token cleared, a new login in the next cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/unCloudContrato.h"
#include "menus/unCardapioWeb.h"
#include "support/CloudStubProcess.h"
#include "tabs/CatalogoAmbienteTest.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// Tab 50 at table 5 with two items; an order without a tab number; card 40 is blocked; tab 60.
constexpr const char* kPedidos = R"([
  {"id": "W1", "num_comanda": 50, "data": "10/05/2024", "hora": "19:05:00", "MESA": 5, "Nome": "Bruna",
   "Obs": "Rápido", "itens": [
     {"id": "11", "codigo": "101", "qtde": "2", "valor_item": "15,50", "total": "31,00", "obs": "sem cebola"},
     {"id": "12", "codigo": "202", "qtde": 1, "valor_item": 6, "total": 6, "obs": ""}]},
  {"id": "W0", "num_comanda": 0, "mesa": 1, "itens": [{"id": "1", "codigo": "101", "qtde": 1}]},
  {"id": "W2", "num_comanda": 40, "data": "2024-05-10", "hora": "19:06:00", "mesa": 2, "itens": [
     {"id": "21", "codigo": "202", "qtde": 1, "valor_item": 6, "total": 6, "obs": ""}]},
  {"id": 7, "num_comanda": "60", "data": "2024-05-10 19:10:00", "hora": "19:10:00", "mesa": 0, "nome": "Caio",
   "obs": "", "itens": [
     {"id": "31", "codigo": "303", "qtde": 1.5, "valor_item": 10, "total": 15, "obs": "gelado"}]}
])";

class CardapioWeb : public AmbienteCatalogo {
  protected:
    void SetUp() override {
        AmbienteCatalogo::SetUp();
        original_ = LerConfigServicosWeb();
        AlterarConfigServicosWeb([this](TConfigServicosWeb& s) {
            s.CardapioURL = nuvem.BaseUrl();
            s.CardapioEmail = "servico@loja.teste";
        });
        AlterarConfig([](TConfiguracao& c) {
            c.Cardapio.Ativo = true;
            c.Config.CNPJ = "11222333000181";
        });
        rest.AlterarConfigRest([](TConfigRest& c) {
            c.Retry = 0;
            c.Timeout = 10000;
        });
        nuvem.WriteAnswer("v1/pedido/in", kPedidos);
    }
    void TearDown() override {
        AlterarConfigServicosWeb([this](TConfigServicosWeb& s) { s = original_; });
        AmbienteCatalogo::TearDown();
    }

    void Ciclo() { BuscarPedidosCardapioWeb(Banco(), rest); }
    static std::string Token() { return LerConfig()->Cardapio.Token; }

    // Method and path of every call the stand-in received, in order.
    std::vector<std::string> Chamadas() const {
        std::vector<std::string> lista;
        for (const auto& c : nuvem.Calls()) {
            std::string linha = c["method"].get<std::string>() + " " + c["path"].get<std::string>();
            if (c["path"] == "/v1/pedido/comanda") linha += " " + c["body"].get<std::string>();
            lista.push_back(linha);
        }
        return lista;
    }
    // "NUM_ITEM/COD_PROD/ID_ITEM_CARDAPIO/VLR_QTDE/VLR_PRECO/VLR_TOTAL/OBS" of a tab's items.
    std::string Itens(int comanda) const {
        return Valor(
            "select coalesce(group_concat(x, ' | '), '') from (select NUM_ITEM || '/' || COD_PROD || '/' || "
            "ID_ITEM_CARDAPIO || '/' || VLR_QTDE || '/' || VLR_PRECO || '/' || VLR_TOTAL || '/' || OBS as x "
            "from CMD_ITEM where NUM_COMANDA = " +
            std::to_string(comanda) + " order by AUTONUM)");
    }
    // "ID_TABELA/TIPO/DOCUMENTO/FLG/IMPRESSORA/COD_LISTA" of every request.
    std::string Fila() const {
        return Valor(
            "select coalesce(group_concat(x, ' | '), '') from (select ID_TABELA || '/' || TIPO_IMPRESSAO || "
            "'/' "
            "|| DOCUMENTO || '/' || FLG_IMPRESSAO || '/' || IMPRESSORA || '/' || coalesce(COD_LISTA, '-') as "
            "x "
            "from IMP_CONTROLE order by ID)");
    }
    std::string Documento(int comanda) const {
        return Valor("select max(DOCUMENTO) from CMD_NOTA where NUM_COMANDA = " + std::to_string(comanda));
    }

    vorn::testing::CloudStubProcess nuvem;
    TRestPadrao rest;

  private:
    TConfigServicosWeb original_;
};

// ---------------------------------------------------------------------------------------------
// The tab payload

TEST_F(CardapioWeb, PedidoViraOPayloadDaComanda) {
    const ordered_json pedidos = ordered_json::parse(kPedidos);
    EXPECT_EQ(ComandaCardapioWeb(pedidos[0], pedidos[0]["itens"]), ordered_json::parse(R"([[
        {"NUM_COMANDA": 50, "DATA": "2024-05-10 00:00:00", "HORA": "19:05:00", "MESA": 5, "CONTATO": "Bruna",
         "OBS": "Rápido", "CHK_BAIXA": "F", "COD_LOJA": "1", "FLG_TIPO_DOC": "C", "CARDAPIO_WEB": "SIM"}],
       [{"NUM_COMANDA": "50", "DATA": "2024-05-10 00:00:00", "HORA": "19:05:00", "CHK_BAIXA": "F",
         "COD_LOJA": "1", "ID_ITEM_CARDAPIO": "11", "COD_PROD": "101", "VLR_QTDE": "2", "VLR_PRECO": "15.5",
         "VLR_TOTAL": "31", "OBS": "Mesa 5 - sem cebola"},
        {"NUM_COMANDA": "50", "DATA": "2024-05-10 00:00:00", "HORA": "19:05:00", "CHK_BAIXA": "F",
         "COD_LOJA": "1", "ID_ITEM_CARDAPIO": "12", "COD_PROD": "202", "VLR_QTDE": "1", "VLR_PRECO": "6",
         "VLR_TOTAL": "6", "OBS": "Mesa 5 - "}]])"));

    // Without a table the observation stands alone; a date with its time keeps the date.
    const ordered_json semMesa = ComandaCardapioWeb(pedidos[3], pedidos[3]["itens"]);
    EXPECT_EQ(semMesa[0][0]["DATA"], "2024-05-10 00:00:00");
    EXPECT_EQ(semMesa[0][0]["NUM_COMANDA"], 60);
    EXPECT_EQ(semMesa[1][0]["OBS"], "gelado");
    EXPECT_EQ(semMesa[1][0]["VLR_QTDE"], "1.5");

    EXPECT_THROW(ComandaCardapioWeb(ordered_json::array(), ordered_json::array()), std::invalid_argument);
    EXPECT_THROW(ComandaCardapioWeb(pedidos[0], ordered_json::object()), std::invalid_argument);
    EXPECT_THROW(ComandaCardapioWeb(pedidos[0], ordered_json::parse(R"([1])")), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------------
// The cycle

TEST_F(CardapioWeb, CicloGravaComandasPedeCozinhaEInformaOsPedidosTomados) {
    Ciclo();
    EXPECT_EQ(
        Valor("select MESA || '/' || CONTATO || '/' || OBS || '/' || FLG_TIPO_DOC || '/' || DATA || '/' || "
              "HORA || '/' || CHK_BAIXA from CMD_NOTA where NUM_COMANDA = 50"),
        "5/Bruna/Rápido/C/2024-05-10 00:00:00/1900-01-01 19:05:00/F");  // HORA: the time on day 0
    EXPECT_EQ(Itens(50), "1/101/11/2.0/15.5/31.0/Mesa 5 - sem cebola | 2/202/12/1.0/6.0/6.0/Mesa 5 - ");
    EXPECT_EQ(Itens(60), "1/303/31/1.5/10.0/15.0/gelado");
    EXPECT_EQ(Valor("select count(*) from CMD_NOTA where NUM_COMANDA in (0, 40)"), "0")
        << "no tab number, a blocked card";
    EXPECT_EQ(Fila(), "3/COZINHA/" + Documento(50) + "/P//1 | 3/COZINHA/" + Documento(60) + "/P//1");

    const std::vector<std::string> esperadas{
        "POST /v1/users/login/servico/",
        "GET /v1/pedido/in",
        R"(POST /v1/pedido/comanda {"id":"W1"})",
        R"(POST /v1/pedido/comanda {"id":"7"})",
    };
    EXPECT_EQ(Chamadas(), esperadas);
    const ordered_json chamadas = nuvem.Calls();
    EXPECT_EQ(ordered_json::parse(chamadas[0]["body"].get<std::string>()).dump(),
              R"({"email":"servico@loja.teste","senha":"k7rdul5x@","cnpj":"11222333000181"})");
    EXPECT_EQ(chamadas[1]["headers"]["authorization"], "Bearer token-cardapio-local");
    EXPECT_EQ(Token(), "token-cardapio-local");

    const std::string log = Log();
    EXPECT_NE(log.find(R"(Buscando pedidos cardápio: \n[{"id":"W1")"), std::string::npos);
    EXPECT_NE(log.find(R"(Baixa comanda cardápio: [{"status":"ok"}])"), std::string::npos);
    EXPECT_EQ(NoLog("A comanda 40 está bloqueada."), 1u);
    EXPECT_EQ(log.find("k7rdul5x@"), std::string::npos) << "the service password reached the log";
    EXPECT_EQ(log.find("token-cardapio-local"), std::string::npos) << "the token reached the log";

    // The next cycle keeps the token and finds only what was not taken.
    nuvem.ClearCalls();
    Ciclo();
    EXPECT_EQ(Chamadas(), std::vector<std::string>{"GET /v1/pedido/in"});
    EXPECT_EQ(Itens(50), "1/101/11/2.0/15.5/31.0/Mesa 5 - sem cebola | 2/202/12/1.0/6.0/6.0/Mesa 5 - ");
    EXPECT_EQ(Valor("select count(*) from IMP_CONTROLE"), "2");
}

TEST_F(CardapioWeb, PedidoOferecidoDeNovoNaoDuplicaOsItens) {
    // The acknowledgement of the first order fails: the cycle ends there.
    nuvem.SetBehaviour("v1/pedido/comanda", "fail500");
    Ciclo();
    EXPECT_EQ(Itens(50), "1/101/11/2.0/15.5/31.0/Mesa 5 - sem cebola | 2/202/12/1.0/6.0/6.0/Mesa 5 - ");
    EXPECT_EQ(Itens(60), "") << "the orders after the failure wait for the next cycle";
    EXPECT_EQ(
        NoLog("Erro ao buscar pedidos do cardápio web: Erro ao baixar comanda do cardápio web: Erro HTTP "
              "500: Internal Server Error"),
        1u);
    EXPECT_EQ(Token(), "");

    // The kitchen printed the ticket; the order comes again.
    Sql("UPDATE IMP_CONTROLE SET FLG_IMPRESSAO = 'F'");
    nuvem.ClearCalls();
    Ciclo();
    EXPECT_EQ(Itens(50), "1/101/11/2.0/15.5/31.0/Mesa 5 - sem cebola | 2/202/12/1.0/6.0/6.0/Mesa 5 - ")
        << "written once";
    EXPECT_EQ(Valor("select count(*) from CMD_NOTA where NUM_COMANDA = 50"), "1");
    EXPECT_EQ(Fila(), "3/COZINHA/" + Documento(50) + "/P//1 | 3/COZINHA/" + Documento(60) + "/P//1")
        << "the kitchen request is pending again";
    const std::vector<std::string> esperadas{
        "POST /v1/users/login/servico/",
        "GET /v1/pedido/in",
        R"(POST /v1/pedido/comanda {"id":"W1"})",
        R"(POST /v1/pedido/comanda {"id":"7"})",
    };
    EXPECT_EQ(Chamadas(), esperadas);
}

TEST_F(CardapioWeb, CicloQueFalhaRegistraUmaVezELimpaOToken) {
    struct Caso {
        std::string comportamento, mensagem;
        bool buscaPedidos;
    };
    const std::vector<Caso> casos{
        {R"({"function":"v1/pedido/in","mode":"answer","status":401,"body":{"error":"Token expirado"}})",
         "Erro HTTP 401: Unauthorized", true},
        {R"({"function":"v1/pedido/in","mode":"answer","status":403,"body":[]})", "Erro HTTP 403: Forbidden",
         true},
        {R"({"function":"v1/pedido/in","mode":"answer","body":{"pedidos":[]}})",
         "a resposta de pedidos não é uma lista JSON", true},
        {R"({"function":"v1/pedido/in","mode":"garbage"})", "a resposta de pedidos não é uma lista JSON",
         true},
        {R"({"function":"v1/users/login/servico","mode":"answer","body":{"erro":"senha inválida"}})",
         "Token inválido.", false},
        {R"({"function":"v1/users/login/servico","mode":"answer","status":401,"body":{"token":""}})",
         "Token inválido.", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.comportamento);
        // A token from an earlier cycle, or none: the failure clears it either way.
        AlterarConfig([&c](TConfiguracao& cfg) { cfg.Cardapio.Token = c.buscaPedidos ? "antigo" : ""; });
        nuvem.ClearCalls();
        ASSERT_EQ(nuvem.Control("POST", "__behaviour", c.comportamento).response.status, 200);
        const std::string linha = "Erro ao buscar pedidos do cardápio web: " + c.mensagem;
        const std::size_t antes = NoLog("Erro ao buscar pedidos do cardápio web: ");
        const std::size_t antesDesta = NoLog(linha);
        Ciclo();
        EXPECT_EQ(NoLog("Erro ao buscar pedidos do cardápio web: "), antes + 1)
            << "one line per failed cycle";
        EXPECT_EQ(NoLog(linha), antesDesta + 1);
        EXPECT_EQ(Token(), "");
        EXPECT_EQ(Valor("select count(*) from CMD_NOTA where NUM_COMANDA in (50, 60)"), "0");
        bool buscou = false;
        for (const auto& linha : Chamadas()) buscou = buscou || linha == "GET /v1/pedido/in";
        EXPECT_EQ(buscou, c.buscaPedidos);
    }
    EXPECT_EQ(Log().find("antigo"), std::string::npos);

    // The next cycle logs in again and takes the orders.
    nuvem.ClearCalls();
    Ciclo();
    EXPECT_EQ(Chamadas().front(), "POST /v1/users/login/servico/");
    EXPECT_EQ(Valor("select count(*) from CMD_NOTA where NUM_COMANDA in (50, 60)"), "2");
}

TEST_F(CardapioWeb, PedidoSemListaDeItensTerminaOCiclo) {
    nuvem.WriteAnswer("v1/pedido/in", R"([{"id":"W9","num_comanda":70,"itens":{"id":"1"}},)"
                                      R"({"id":"W10","num_comanda":71,"itens":[]}])");
    Ciclo();
    EXPECT_EQ(NoLog("Erro ao buscar pedidos do cardápio web: o pedido W9 não traz a lista de itens"), 1u);
    EXPECT_EQ(Valor("select count(*) from CMD_NOTA where NUM_COMANDA in (70, 71)"), "0");
}

TEST_F(CardapioWeb, CicloDesligadoNaoChamaAApi) {
    AlterarConfig([](TConfiguracao& c) { c.Cardapio.Ativo = false; });
    Ciclo();
    EXPECT_TRUE(nuvem.Calls().empty());
    EXPECT_EQ(Valor("select count(*) from CMD_NOTA where NUM_COMANDA = 50"), "0");
}

}  // namespace
}  // namespace vorn::testes
