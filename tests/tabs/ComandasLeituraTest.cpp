// The open-tab reads on the SQLite store database: the stored queries narrowed by the client's
// conditions (accepted and refused), the tab-number filter, the lookup and the blocked cards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TrabalhoApoio.h"
#include "tabs/ComandasAmbienteTest.h"

namespace vorn::testes {
namespace {

std::vector<std::string> ValoresColuna(const TJSONValor& linhas, const char* nome) {
    std::vector<std::string> valores;
    for (const auto& linha : linhas) valores.push_back(linha.value(nome, std::string("<null>")));
    return valores;
}

using Lista = std::vector<std::string>;

// Conditions the checker refuses, each with a harmless start so that only the dangerous part
// tells it apart.
const std::vector<std::string> kRecusados{
    "1=1; drop table CMD_NOTA",      "CMD_NOTA.MESA = 5 -- resto",
    "CMD_NOTA.MESA = 5 /* resto */", "CMD_NOTA.DOCUMENTO IN (select DOCUMENTO from CMD_NOTA)",
    "exec xp_cmdshell 'dir'",        "CMD_NOTA.MESA = 5) or (1=1",
    "CMD_NOTA.MESA = :p1",
};

class ComandasLeitura : public AmbienteComandas {
  protected:
    void EsperarTabelasIntactas() const {
        EXPECT_EQ(Valor("select count(*) from CMD_NOTA"), "3");
        EXPECT_EQ(Valor("select count(*) from CMD_ITEM"), "6");
    }
};

TEST_F(ComandasLeitura, ComandasAbertasComTotalAosPrecosAtuais) {
    const TJSONValor r = trabalho::MostrarComandasAbertas(Banco(), "");
    // Newest document first; the settled tab is not listed; cancelled and settled items count for nothing.
    EXPECT_EQ(ValoresColuna(r, "DOCUMENTO"), (Lista{"2", "1"}));
    EXPECT_EQ(ValoresColuna(r, "QtdeItens"), (Lista{"1", "2"}));
    EXPECT_EQ(ValoresColuna(r, "Total"), (Lista{"18", "37"}));
    EXPECT_EQ(r[1]["CONTATO"], "Ana");
    // Dates and the latest hour written like every date-time of the rows.
    EXPECT_EQ(r[1]["DATA"], "01/07/2024");
    EXPECT_EQ(r[1]["HORA"], "01/01/1900 11:00:00");
    EXPECT_TRUE(r[1]["CNPJ_CPF"].is_null());
}

TEST_F(ComandasLeitura, ComandasAbertasComFiltrosAceitos) {
    const std::vector<std::pair<std::string, Lista>> casos{
        {"CMD_NOTA.DATA >= '2024-07-02'", {"2"}},
        {"CMD_NOTA.DATA BETWEEN '2024-06-01' AND '2024-07-01 23:59:59'", {"1"}},
        {"CMD_NOTA.NUM_COMANDA IN (12, 14)", {"1"}},
        {"CMD_NOTA.CONTATO LIKE 'B%'", {"2"}},
        {"NOT (CMD_NOTA.MESA = 5) AND CMD_NOTA.CNPJ_CPF IS NULL", {"2"}},
        // The client's condition stays inside the open-tab conditions: the settled tab of table 1 is
        // not listed.
        {"CMD_NOTA.MESA = 3 OR CMD_NOTA.MESA = 1", {"2"}},
    };
    for (const auto& [filtro, documentos] : casos) {
        EXPECT_EQ(ValoresColuna(trabalho::MostrarComandasAbertas(Banco(), filtro), "DOCUMENTO"), documentos)
            << filtro;
    }
}

// The open tabs' row answers the refusal as the empty array, with its prefix in the log; the items
// read answers it itself.
TEST_F(ComandasLeitura, FiltrosRecusadosRespondemVazioEDeixamLinhaNoLog) {
    for (const std::string& filtro : kRecusados) {
        EXPECT_EQ(FalhaDoTrabalho([&] { return trabalho::MostrarComandasAbertas(Banco(), filtro); }),
                  "filtro recusado")
            << filtro;
        EXPECT_EQ(LerOuVazio(kErroComandasAbertas,
                             [&] { return trabalho::MostrarComandasAbertas(Banco(), filtro); }),
                  TJSONValor::array())
            << filtro;
        EXPECT_EQ(MostrarComandasItens(Banco(), filtro), TJSONValor::array()) << filtro;
    }
    EXPECT_EQ(NoLog("Erro ao retornar comandas abertas: filtro recusado"), kRecusados.size());
    EXPECT_EQ(NoLog("Erro ao retornar itens da comanda 0: filtro recusado"), kRecusados.size());
    EsperarTabelasIntactas();
}

TEST_F(ComandasLeitura, ItensAbertos) {
    const std::vector<std::pair<std::string, Lista>> casos{
        {"", {"5", "1", "2"}},  // by table, tab number, item key
        {"12", {"1", "2"}},     // a whole number is the tab number
        {"+13", {"5"}},
        {"14", {}},  // a settled tab
        {"CMD_NOTA.MESA = '5'", {"1", "2"}},
        {"CMD_ITEM.COD_PROD IN (202, 303)", {"5", "2"}},
        {"CMD_ITEM.OBS LIKE '%cebola%'", {"1"}},
        {"CMD_NOTA.DATA < '2024-07-02' AND CMD_ITEM.VLR_TOTAL > 10", {"1"}},
    };
    for (const auto& [filtro, itens] : casos) {
        EXPECT_EQ(ValoresColuna(MostrarComandasItens(Banco(), filtro), "AUTONUM"), itens) << filtro;
    }
    const TJSONValor item = MostrarComandasItens(Banco(), "12")[0];
    EXPECT_EQ(item["VLR_PRECO_CMD"], "15.5");
    EXPECT_EQ(item["DESCRICAO"], "X-Búrguer");
    EXPECT_TRUE(item["ACRESCIMO"].is_null());
}

TEST_F(ComandasLeitura, ItensAbertosLimitadosACem) {
    Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120) "
        "INSERT INTO CMD_ITEM (DOCUMENTO, NUM_ITEM, NUM_COMANDA, COD_PROD, VLR_QTDE, CHK_BAIXA) "
        "SELECT 2, i + 1, 13, 202, 1, 'F' FROM n");
    EXPECT_EQ(MostrarComandasItens(Banco(), "").size(), 100U);
    EXPECT_EQ(MostrarComandasItens(Banco(), "13").size(), 100U);
}

TEST_F(ComandasLeitura, FiltroQueQuebraAInstrucao) {
    EXPECT_EQ(MostrarComandasItens(Banco(), "abc"), TJSONValor::array());
    EXPECT_EQ(NoLog("Erro ao retornar itens da comanda 0: Erro ao montar JSONArray: "), 1U);
    EXPECT_EQ(
        LerOuVazio(kErroComandasAbertas,
                   [&] { return trabalho::MostrarComandasAbertas(Banco(), "CMD_NOTA.NAO_EXISTE = 1"); }),
        TJSONValor::array());
    EXPECT_EQ(NoLog("Erro ao retornar comandas abertas: Erro ao montar JSONArray: "), 1U);
    Sql("DROP TABLE CMD_ITEM");
    EXPECT_EQ(MostrarComandasItens(Banco(), "12"), TJSONValor::array());
    EXPECT_EQ(NoLog("Erro ao retornar itens da comanda 12: "), 1U);
}

TEST_F(ComandasLeitura, ComandasBloqueadas) {
    const TJSONValor r = trabalho::MostrarComandasBloqueadas(Banco());
    EXPECT_EQ(r.dump(), R"([{"num_comanda":"40","bloqueada":"T","sts_terminal":null,"sts_fechamento":null,)"
                        R"("obs":"perdida","documento_atual":null,"barras":null},)"
                        R"({"num_comanda":"42","bloqueada":"T","sts_terminal":null,"sts_fechamento":null,)"
                        R"("obs":null,"documento_atual":null,"barras":null}])");
    Sql("DROP TABLE CART_BLOQUEIO");
    EXPECT_EQ(
        LerOuVazio(kErroComandasBloqueadas, [&] { return trabalho::MostrarComandasBloqueadas(Banco()); }),
        TJSONValor::array());
    EXPECT_EQ(NoLog("Erro ao retornar comandas bloqueadas: "), 1U);
}

TEST_F(ComandasLeitura, ConsultarComanda) {
    struct Caso {
        std::string numero, campo;
        Lista itens;
    };
    const std::vector<Caso> casos{
        {"5", "CMD_NOTA.MESA", {"1", "2"}},
        {"12", "", {"1", "2"}},
        {"13", "[CMD_NOTA].[NUM_COMANDA]", {"5"}},
        {"Bia", "CMD_NOTA.CONTATO", {"5"}},
        {"Bia' or '1'='1", "CMD_NOTA.CONTATO", {}},  // the number is a value
        {"CMD_NOTA.MESA = 3", "", {"5"}},            // no column: the number is the filter
        {"abc", "", {}},                             // a filter that breaks the statement
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(ValoresColuna(ConsultarComanda(Banco(), c.numero, c.campo), "AUTONUM"), c.itens)
            << c.numero << " / " << c.campo;
    }
    // A column that is not a column reference is refused.
    for (const char* campo : {"CMD_NOTA.MESA = 5 or CMD_NOTA.MESA", "CMD_NOTA.MESA; drop table CMD_NOTA",
                              "CMD_NOTA.MESA --", "(select 1)", "1"}) {
        EXPECT_EQ(ConsultarComanda(Banco(), "5", campo), TJSONValor::array()) << campo;
    }
    for (const std::string& numero : kRecusados) {
        EXPECT_EQ(ConsultarComanda(Banco(), numero, ""), TJSONValor::array()) << numero;
    }
    EsperarTabelasIntactas();
}

}  // namespace
}  // namespace vorn::testes
