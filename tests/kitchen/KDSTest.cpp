// The kitchen display operations on a SQLite store: which items a screen shows (states, departments,
// day and marketplace filters), the status totals, the last finished tabs, the status change of tab
// and marketplace items, and the screen and department writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kitchen/KDSAmbienteTest.h"
#include "kitchen/unFuncKDS.h"
#include "sql/KDS.h"

namespace vorn::testes {
namespace {

using nlohmann::ordered_json;

// "API|DOCUMENTO|NUM_ITEM" of each item, sorted.
std::vector<std::string> Itens(const TJSONValor& linhas) {
    std::vector<std::string> chaves;
    for (const auto& linha : linhas) {
        chaves.push_back(linha.value("API", "?") + "|" + linha.value("DOCUMENTO", "?") + "|" +
                         linha.value("NUM_ITEM", "?"));
    }
    std::sort(chaves.begin(), chaves.end());
    return chaves;
}

const TJSONValor* Linha(const TJSONValor& linhas, const std::string& chave, const std::string& valor) {
    for (const auto& linha : linhas) {
        if (linha.contains(chave) && linha[chave] == valor) return &linha;
    }
    return nullptr;
}

// Every case natively and through the SQLite ODBC driver.
class KDS : public AmbienteKDS, public ::testing::WithParamInterface<std::string> {
  protected:
    std::string Driver() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Drivers, KDS, ::testing::Values("SQLite", "SQLiteODBC"),
                         [](const auto& info) { return info.param; });

TEST(KDSEstados, FiltroDaTela) {
    const struct {
        std::string tela;
        std::string estados;
    } casos[] = {{"P", "AP"},  {"C", "C"},     {"E", "CE"},  {"p", "APCE"},
                 {"", "APCE"}, {"PC", "APCE"}, {"X", "APCE"}};
    for (const auto& c : casos) EXPECT_EQ(EstadosDaTela(c.tela), c.estados) << c.tela;
}

TEST_P(KDS, ItensDaTelaPorFiltroDeEstado) {
    const struct {
        std::string tela;
        std::vector<std::string> itens;
    } casos[] = {
        {"P", {"COMANDA|10|1", "IFOOD|PED-1|1"}},
        {"C", {"COMANDA|10|3", "COMANDA|11|1", "COMANDA|14|1", "IFOOD|PED-3|1"}},
        {"E",
         {"COMANDA|10|3", "COMANDA|11|1", "COMANDA|11|2", "COMANDA|12|1", "COMANDA|14|1", "IFOOD|PED-3|1"}},
        {"p",
         {"COMANDA|10|1", "COMANDA|10|3", "COMANDA|11|1", "COMANDA|11|2", "COMANDA|12|1", "COMANDA|14|1",
          "IFOOD|PED-1|1", "IFOOD|PED-3|1"}},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Itens(trabalho::GetPedidosItens(conexao, "1", c.tela, "", "IFOOD")), c.itens) << c.tela;
    }
}

TEST_P(KDS, ItemDeComandaEItemDeMarketplaceComTodosOsCampos) {
    const TJSONValor linhas = trabalho::GetPedidosItens(conexao, " 1 ", "P", "", "IFOOD");
    ASSERT_EQ(linhas.size(), 2U) << linhas.dump();
    const TJSONValor* comanda = Linha(linhas, "API", "COMANDA");
    ASSERT_NE(comanda, nullptr);
    // No observation of its own: the first observation chosen for it.
    EXPECT_EQ(comanda->dump(), ordered_json::parse(R"({"API":"COMANDA","DOCUMENTO":"10","NUM_COMANDA":"1001",
        "NUM_ITEM":"1","COD_PROD":"1","VLR_QTDE":"2","FLG_STATUS_PREPARO":"A",
        "DATA_HORA":"2024-03-15 12:00:00.0000000","OBS":"Bem passado; ","DESC_PROD":"X-BURGUER","COD_DEPART":"1",
        "COD_SUBDEPART":"1","NOME_FUNC":"MARIA","DESC_ETIQ":"XBURG","COMPOSICAO":"Pão, carne e queijo",
        "DESC_ASSOCIA":"BATATA","MESA":"5"})")
                                   .dump());
    const TJSONValor* marketplace = Linha(linhas, "API", "IFOOD");
    ASSERT_NE(marketplace, nullptr);
    EXPECT_EQ(marketplace->dump(),
              ordered_json::parse(R"({"API":"IFOOD","DOCUMENTO":"PED-1","NUM_COMANDA":"0",
        "NUM_ITEM":"1","COD_PROD":"1","VLR_QTDE":"2","FLG_STATUS_PREPARO":"A",
        "DATA_HORA":"2024-03-15 12:10:00.0000000","OBS":"sem sal","DESC_PROD":"X-BURGUER","COD_DEPART":"1",
        "COD_SUBDEPART":"1","NOME_FUNC":"JOAO PEDRO","DESC_ETIQ":"XBURG","COMPOSICAO":"Pão, carne e queijo",
        "DESC_ASSOCIA":"","MESA":null})")
                  .dump());
}

TEST_P(KDS, FiltrosDeDiaEDeMarketplace) {
    const struct {
        const char* nome;
        std::string dispositivo, data, api;
        std::vector<std::string> itens;
    } casos[] = {
        {"um dia", "1", "2024-03-14", "IFOOD", {"COMANDA|11|1", "COMANDA|11|2", "IFOOD|PED-3|1"}},
        {"dia com hora",
         "1",
         "2024-03-14 23:59:59",
         "IFOOD",
         {"COMANDA|11|1", "COMANDA|11|2", "IFOOD|PED-3|1"}},
        {"dia sem pedidos", "1", "2024-03-16", "IFOOD", {}},
        // Without a marketplace no marketplace order is shown; a finished order never is.
        {"sem marketplace",
         "1",
         "2024-03-15",
         "",
         {"COMANDA|10|1", "COMANDA|10|3", "COMANDA|12|1", "COMANDA|14|1"}},
        {"outro marketplace",
         "1",
         "2024-03-15",
         "RAPPI",
         {"COMANDA|10|1", "COMANDA|10|3", "COMANDA|12|1", "COMANDA|14|1", "RAPPI|PED-8|1"}},
        // The bar shows department 2 only; an empty screen code is screen 0, which shows nothing.
        {"bar", "2", "", "IFOOD", {"COMANDA|10|6", "IFOOD|PED-1|2"}},
        {"tela vazia", "", "", "IFOOD", {}},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Itens(trabalho::GetPedidosItens(conexao, c.dispositivo, "", c.data, c.api)), c.itens)
            << c.nome;
    }
}

// The lists of one day find the tab items of that day through an index on the day (the back
// office's), instead of reading every item the store ever sold.
class KDSDia : public AmbienteKDS {};

TEST_F(KDSDia, AsListasDeUmDiaBuscamOsItensPeloDia) {
    const db::Params parametros{{"dispositivo", 1},
                                {"api", "IFOOD"},
                                {"dia", "2024-03-14 00:00:00"},
                                {"dia_seguinte", "2024-03-15 00:00:00"},
                                {"e1", "A"},
                                {"e2", "P"},
                                {"e3", "A"},
                                {"e4", "P"}};
    for (const std::string_view texto : {sql::kds::ItensPedidosDia.Texto, sql::kds::TotaisPedidosDia.Texto}) {
        const db::Result plano = conexao.Consultar("EXPLAIN QUERY PLAN " + std::string(texto), parametros);
        std::string passos;
        for (const auto& linha : plano.rows()) passos += linha.back().toText() + "\n";
        EXPECT_NE(passos.find("CMD_ITEM USING INDEX IX_CMD_ITEM_DATA"), std::string::npos) << passos;
    }
}

TEST_P(KDS, SubDepartamentoZeroMostraTodosOsDoDepartamento) {
    // Screen 1 shows sub-department 1 of department 1 only: the fries (sub-department 2) are not shown
    // until the screen takes the whole department.
    EXPECT_EQ(Linha(trabalho::GetPedidosItens(conexao, "1", "", "", ""), "DESC_PROD", "BATATA"), nullptr);
    Sql("INSERT INTO MIDIA_DEVICE_DEPART (COD_DEVICE, COD_DEPART, COD_SUBDEPART, COD_PROD) VALUES (1, 1, 0, "
        "0)");
    EXPECT_NE(Linha(trabalho::GetPedidosItens(conexao, "1", "", "", ""), "DESC_PROD", "BATATA"), nullptr);
}

// The rows answer what the workers raise (and log it): the workers through the one boundary with
// each row's prefix.
TEST_P(KDS, EntradasRecusadasDasLeituras) {
    const struct {
        const char* nome;
        TJSONValor resposta;
        std::string erro;
    } casos[] = {
        {"tela não numérica",
         LerOuErroJSON(kErroBuscarPedidosItens,
                       [&] { return trabalho::GetPedidosItens(conexao, "1 or 1=1", "", "", ""); }),
         "Erro ao buscar itens de pedidos: cod_device não é um número inteiro: '1 or 1=1'"},
        {"data inválida",
         LerOuErroJSON(kErroBuscarPedidosTotais,
                       [&] { return trabalho::GetPedidosTotais(conexao, "1", "15/03/2024", ""); }),
         "Erro ao buscar totais de pedidos: data inválida: '15/03/2024' (use aaaa-mm-dd)"},
        {"últimos pedidos",
         LerOuErroJSON(kErroBuscarUltimosPedidos,
                       [&] { return trabalho::GetUltimosPedidos(conexao, "abc"); }),
         "Erro ao buscar últimos pedidos: cod_device não é um número inteiro: 'abc'"},
        {"filtro com comando",
         LerOuErroJSON(kErroBuscarDeviceDepart,
                       [&] { return trabalho::GetDeviceDepart(conexao, "1=1; delete from MIDIA_DEVICE"); }),
         "Erro ao buscar Midia Device Depart: filtro recusado: 1=1; delete from MIDIA_DEVICE"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(c.resposta, RespostaErroJSON(c.erro)) << c.nome;
    }
    EXPECT_EQ(Valor("select count(*) from MIDIA_DEVICE"), "2");
}

TEST_P(KDS, TotaisDaTela) {
    const auto totais = [&](const std::string& dispositivo, const std::string& data, const std::string& api) {
        const TJSONValor linhas = trabalho::GetPedidosTotais(conexao, dispositivo, data, api);
        std::vector<std::string> textos;
        for (const auto& linha : linhas) textos.push_back(linha.dump());
        std::sort(textos.begin(), textos.end());
        return textos;
    };
    EXPECT_EQ(totais("1", "", "IFOOD"),
              (std::vector<std::string>{
                  R"({"aguardando":"1","preparando":"0","concluido":"1","entregue":"0","api":"IFOOD"})",
                  R"({"aguardando":"1","preparando":"0","concluido":"3","entregue":"2","api":"COMANDA"})"}));
    EXPECT_EQ(totais("1", "2024-03-14", "IFOOD"),
              (std::vector<std::string>{
                  R"({"aguardando":"0","preparando":"0","concluido":"1","entregue":"0","api":"IFOOD"})",
                  R"({"aguardando":"0","preparando":"0","concluido":"1","entregue":"1","api":"COMANDA"})"}));
    // Nothing of RAPPI on the bar: the sums are null.
    EXPECT_EQ(
        totais("2", "", "RAPPI"),
        (std::vector<std::string>{
            R"({"aguardando":"0","preparando":"1","concluido":"0","entregue":"0","api":"COMANDA"})",
            R"({"aguardando":null,"preparando":null,"concluido":null,"entregue":null,"api":"RAPPI"})"}));
}

TEST_P(KDS, UltimosPedidosConcluidos) {
    // 1003 and 1002 were stamped (newest first); 1005 never was, so it comes last. 1001 still has
    // waiting items and 1004 is settled.
    const TJSONValor linhas = trabalho::GetUltimosPedidos(conexao, "1");
    std::vector<std::string> comandas;
    for (const auto& l : linhas) comandas.push_back(l.value("NUM_COMANDA", "?"));
    EXPECT_EQ(comandas, (std::vector<std::string>{"1003", "1002", "1005"}));
    ASSERT_EQ(linhas.size(), 3U);
    EXPECT_EQ(linhas[1].dump(),
              R"({"NUM_COMANDA":"1002","DOCUMENTO":"11","ITENS_CONCLUIDOS":"2","ITENS_TOTAIS":"2",)"
              R"("ULT_HORA_ITEM":"01/01/1900 11:05:00","HORA_FINAL":"15/03/2024 12:30:00"})");
    EXPECT_TRUE(linhas[2]["HORA_FINAL"].is_null());

    // Done items count in any department, the tab's items only in the departments some screen shows:
    // with the fries (shown by no screen) done, 1001 has four done items of three shown ones.
    Sql("UPDATE CMD_ITEM SET FLG_STATUS_PREPARO = 'C' WHERE DOCUMENTO = 10");
    EXPECT_EQ(trabalho::GetUltimosPedidos(conexao, "").size(), 3U);
    // Once any screen shows the fries, the tab is listed whatever the screen asking.
    Sql("INSERT INTO MIDIA_DEVICE_DEPART (COD_DEVICE, COD_DEPART, COD_SUBDEPART, COD_PROD) VALUES (2, 1, 2, "
        "0)");
    // Neither 1001 nor 1005 was stamped: the newest item time comes first.
    comandas.clear();
    for (const auto& l : trabalho::GetUltimosPedidos(conexao, ""))
        comandas.push_back(l.value("NUM_COMANDA", "?"));
    EXPECT_EQ(comandas, (std::vector<std::string>{"1003", "1002", "1001", "1005"}));
}

TEST_P(KDS, PostStatusDeItemDeComanda) {
    const std::string antes = Valor(
        "select flg_status from MARKETPLACE_PEDIDOS_ITEM where order_id = 'PED-1' "
        "and item_id = '1'");
    EXPECT_EQ(ResponderGravacao(
                  kErroAtualizarStatusKDS,
                  [&] {
                      trabalho::PostStatus(
                          conexao,
                          ordered_json::parse(
                              R"({"documento":"10","num_item":"1","flg_status_preparo":"P","api":""})"));
                  }),
              "777");
    EXPECT_EQ(Valor("select FLG_STATUS_PREPARO from CMD_ITEM where DOCUMENTO = 10 and NUM_ITEM = 1"), "P");
    EXPECT_EQ(Valor("select FLG_STATUS_PREPARO from CMD_ITEM where DOCUMENTO = 10 and NUM_ITEM = 2"), "P");
    EXPECT_NE(Valor("select HORA_FINAL from CMD_NOTA where DOCUMENTO = 10"), "<null>");
    EXPECT_EQ(Valor("select HORA_FINAL from CMD_NOTA where DOCUMENTO = 12"), "2024-03-15 13:00:00");
    EXPECT_EQ(
        Valor("select flg_status from MARKETPLACE_PEDIDOS_ITEM where order_id = 'PED-1' and item_id = '1'"),
        antes);
}

TEST_P(KDS, PostStatusDeItemDeMarketplace) {
    // Names in any case; the same document and item numbers as a tab item, which stays as it was.
    Sql("UPDATE MARKETPLACE_PEDIDOS_ITEM SET order_id = '10' WHERE api = 'IFOOD' AND order_id = 'PED-1'");
    EXPECT_EQ(ResponderGravacao(
                  kErroAtualizarStatusKDS,
                  [&] {
                      trabalho::PostStatus(
                          conexao,
                          ordered_json::parse(
                              R"({"DOCUMENTO":"10","Num_Item":"1","FLG_STATUS_PREPARO":"C","API":"IFOOD"})"));
                  }),
              "777");
    EXPECT_EQ(
        Valor("select flg_status from MARKETPLACE_PEDIDOS_ITEM where order_id = '10' and item_id = '1'"),
        "C");
    EXPECT_EQ(
        Valor("select flg_status from MARKETPLACE_PEDIDOS_ITEM where order_id = '10' and item_id = '2'"),
        "A");
    EXPECT_EQ(Valor("select FLG_STATUS_PREPARO from CMD_ITEM where DOCUMENTO = 10 and NUM_ITEM = 1"), "A");
    EXPECT_EQ(Valor("select HORA_FINAL from CMD_NOTA where DOCUMENTO = 10"), "<null>");
}

TEST_P(KDS, PostStatusRecusado) {
    const std::string resposta = ResponderGravacao(kErroAtualizarStatusKDS, [&] {
        trabalho::PostStatus(conexao,
                             ordered_json::parse(R"({"documento":"10; drop table CMD_ITEM","num_item":"1",)"
                                                 R"("flg_status_preparo":"E"})"));
    });
    EXPECT_EQ(
        resposta,
        "Erro ao atualizar status de pedido: documento não é um número inteiro: '10; drop table CMD_ITEM'");
    EXPECT_EQ(Valor("select count(*) from CMD_ITEM where FLG_STATUS_PREPARO = 'E'"), "3");
    // The status column holds one letter.
    EXPECT_EQ(ResponderGravacao(
                  kErroAtualizarStatusKDS,
                  [&] {
                      trabalho::PostStatus(
                          conexao, ordered_json::parse(
                                       R"({"documento":"12","num_item":"1","flg_status_preparo":"CX"})"));
                  }),
              "777");
    EXPECT_EQ(Valor("select FLG_STATUS_PREPARO from CMD_ITEM where DOCUMENTO = 12"), "C");
}

TEST_P(KDS, PostDeviceComCodigoDoServidor) {
    Sql("DELETE FROM MIDIA_DEVICE");
    EXPECT_EQ(ResponderGravacao(kErroAtualizarDevice,
                                [&] {
                                    trabalho::PostDevice(
                                        conexao,
                                        ordered_json::parse(R"([{"DESCRICAO":"Chapa","IMEI":"1","TOKEN":"T1"},
                                                         {"descricao":"Bar","imei":"2","token":"T2"}])"));
                                }),
              "777");
    EXPECT_EQ(Valor("select group_concat(COD_DEVICE || ':' || DESCRICAO, ',') from MIDIA_DEVICE"),
              "1:Chapa,2:Bar");

    // With a code the screen is updated; a value in parentheses is a value like any other.
    EXPECT_EQ(ResponderGravacao(
                  kErroAtualizarDevice,
                  [&] {
                      trabalho::PostDevice(
                          conexao, ordered_json::parse(R"J([{"COD_DEVICE":"2","DESCRICAO":"(select 'x')"},
                                                         {"COD_DEVICE":7,"DESCRICAO":"Forno"}])J"));
                  }),
              "777");
    EXPECT_EQ(Valor("select group_concat(COD_DEVICE || ':' || DESCRICAO, ',') from MIDIA_DEVICE"),
              "1:Chapa,2:(select 'x'),7:Forno");
    EXPECT_EQ(
        ResponderGravacao(
            kErroAtualizarDevice,
            [&] { trabalho::PostDevice(conexao, ordered_json::parse(R"([{"DESCRICAO":"Fritadeira"}])")); }),
        "777");
    EXPECT_EQ(Valor("select DESCRICAO from MIDIA_DEVICE where COD_DEVICE = 8"), "Fritadeira");

    EXPECT_EQ(ResponderGravacao(
                  kErroAtualizarDevice,
                  [&] { trabalho::PostDevice(conexao, ordered_json::parse(R"({"DESCRICAO":"x"})")); }),
              "Erro ao atualizar midia device: os dados não são uma lista");
    EXPECT_EQ(
        ResponderGravacao(
            kErroAtualizarDevice,
            [&] { trabalho::PostDevice(conexao, ordered_json::parse(R"([{"DESCRICAO=1,IMEI":"x"}])")); }),
        "Erro ao atualizar midia device: Erro ao gerar SQL de UPSERT na tabela [MIDIA_DEVICE]: Nome de "
        "coluna inválido: DESCRICAO=1,IMEI");
    EXPECT_EQ(Valor("select count(*) from MIDIA_DEVICE"), "4");
}

TEST_P(KDS, PostDeviceDepartInsereOuAtualiza) {
    EXPECT_EQ(ResponderGravacao(kErroAtualizarDeviceDepart,
                                [&] {
                                    trabalho::PostDeviceDepart(conexao, ordered_json::parse(R"([
        {"COD_DEVICE":"1","COD_DEPART":"1","COD_SUBDEPART":"1","COD_PROD":"0","TEMPO_PRIORIDADE1":"7.5"},
        {"COD_DEVICE":"2","COD_DEPART":"4","COD_SUBDEPART":"0","COD_PROD":"0","TEMPO_PRIORIDADE1":"3"}])"));
                                }),
              "777");
    EXPECT_EQ(Valor("select count(*) from MIDIA_DEVICE_DEPART"), "4");
    EXPECT_EQ(
        Valor("select TEMPO_PRIORIDADE1 from MIDIA_DEVICE_DEPART where COD_DEVICE = 1 and COD_DEPART = 1"),
        "7.5");
    EXPECT_EQ(
        Valor("select TEMPO_PRIORIDADE1 from MIDIA_DEVICE_DEPART where COD_DEVICE = 2 and COD_DEPART = 4"),
        "3.0");
}

TEST_P(KDS, DeleteDeviceDepart) {
    const struct {
        const char* nome;
        std::string device, depart, subdepart, prod;
        std::string resposta;
        std::string restantes;  // "device/depart" of the rows left
    } casos[] = {
        {"só a tela", "1", "", "", "", "777", "2/2"},
        {"tela e departamento", "1", "3", "", "", "777", "1/1,2/2"},
        {"todos os códigos", "1", "1", "1", "0", "777", "1/3,2/2"},
        {"nada a excluir", "1", "9", "", "", "777", "1/1,1/3,2/2"},
        {"sem tela", "", "1", "", "", "Erro ao deletar midia device depart: cod_device não informado",
         "1/1,1/3,2/2"},
        {"tela com expressão", "1 or 1=1", "", "", "",
         "Erro ao deletar midia device depart: cod_device não é um número inteiro: '1 or 1=1'",
         "1/1,1/3,2/2"},
        {"departamento com expressão", "1", "1) or (1=1", "", "",
         "Erro ao deletar midia device depart: cod_depart não é um número inteiro: '1) or (1=1'",
         "1/1,1/3,2/2"},
    };
    for (const auto& c : casos) {
        Sql("DELETE FROM MIDIA_DEVICE_DEPART; INSERT INTO MIDIA_DEVICE_DEPART (COD_DEVICE, COD_DEPART, "
            "COD_SUBDEPART, COD_PROD) VALUES (1, 1, 1, 0), (1, 3, 0, 0), (2, 2, 0, 0)");
        EXPECT_EQ(
            ResponderGravacao(
                kErroDeletarDeviceDepart,
                [&] { trabalho::DeleteDeviceDepart(conexao, c.device, c.depart, c.subdepart, c.prod); }),
            c.resposta)
            << c.nome;
        EXPECT_EQ(Valor("select group_concat(COD_DEVICE || '/' || COD_DEPART, ',') from (select * from "
                        "MIDIA_DEVICE_DEPART order by COD_DEVICE, COD_DEPART)"),
                  c.restantes)
            << c.nome;
    }
}

TEST_P(KDS, TelasEDepartamentos) {
    EXPECT_EQ(trabalho::GetDevice(conexao, "").size(), 2U);
    EXPECT_EQ(trabalho::GetDevice(conexao, "TOK-BAR").dump(),
              R"([{"COD_DEVICE":"2","DESCRICAO":"Bar","IMEI":"350000000000002","TOKEN":"TOK-BAR"}])");
    EXPECT_EQ(trabalho::GetDevice(conexao, "350000000000001")[0]["DESCRICAO"], "Chapa");
    EXPECT_EQ(trabalho::GetDevice(conexao, "x' or '1'='1"), TJSONValor::array());

    const TJSONValor todos = trabalho::GetDeviceDepart(conexao, "");
    ASSERT_EQ(todos.size(), 3U);
    EXPECT_EQ(
        todos[0].dump(),
        R"({"COD_DEVICE":"1","COD_DEPART":"1","COD_SUBDEPART":"1","COD_PROD":"0","TEMPO_PRIORIDADE1":"5",)"
        R"("TEMPO_PRIORIDADE2":null,"TEMPO_PRIORIDADE1_RETIRADA":null,"TEMPO_PRIORIDADE2_RETIRADA":null})");
    EXPECT_EQ(todos[2]["COD_DEVICE"], "2");
    EXPECT_EQ(trabalho::GetDeviceDepart(conexao, "cod_device = 1 and cod_subdepart = 0").size(), 1U);
}

}  // namespace
}  // namespace vorn::testes
