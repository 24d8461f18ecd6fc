// Dates in the rows the apps write: every value for a date or date-time column is read in the forms
// the apps send and bound as a date, natively and through the SQLite ODBC driver, whatever table it
// is; a value that is no date stops the whole write before anything is stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connections/ConexaoTestApoio.h"
#include "core/ComandosJSON.h"

namespace vorn::teste {
namespace {

class DatasGravadas : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        CriarBanco(
            pasta_.Caminho(), "datas",
            {"CREATE TABLE MOVIMENTO (ID int, QUANDO datetime, DIA date, NOME varchar(30), HORA datetime)"});
        conexao_.DefinirTextoConexao(MontarTextoConexao(pasta_.Texto(), "datas", "", "", GetParam()));
        conexao_.Conectar();
    }

    void Gravar(const char* json) {
        std::vector<TComandoSQL> comandos;
        GerarSQLInsert(TJSONValor::parse(json), "MOVIMENTO", {}, comandos);
        conexao_.ExecutarTransacao(comandos);
    }
    // "QUANDO|DIA|NOME" of a row as stored ("-" for NULL).
    std::string Linha(int id) {
        const db::Result r = conexao_.Consultar(
            "select coalesce(QUANDO || '', '-') || '|' || coalesce(DIA || '', '-') || '|' || "
            "coalesce(NOME, '-') as linha from MOVIMENTO where ID = :id",
            {{"id", id}});
        return r.empty() ? "<none>" : r.at(0, "linha").toText();
    }
    std::string Contar() {
        return conexao_.Consultar("select count(*) as n from MOVIMENTO").at(0, "n").toText();
    }

    TPastaTemp pasta_;
    TConexaoBanco conexao_{"datas"};
};

TEST_P(DatasGravadas, EveryFormIsStoredAsTheDateItNames) {
    struct Caso {
        const char* enviado;
        const char* guardado;  // QUANDO|DIA; the text column keeps what was sent
    };
    const Caso casos[] = {
        {"10/12/2026", "2026-12-10 00:00:00|2026-12-10 00:00:00"},
        {"2026-12-10", "2026-12-10 00:00:00|2026-12-10 00:00:00"},
        {"10/12/2026 14:30", "2026-12-10 14:30:00|2026-12-10 00:00:00"},
        {"10/12/2026 14:30:15", "2026-12-10 14:30:15|2026-12-10 00:00:00"},
        {"2026-12-10 14:30", "2026-12-10 14:30:00|2026-12-10 00:00:00"},
        {"2026-12-10 14:30:15", "2026-12-10 14:30:15|2026-12-10 00:00:00"},
        {"2026-12-13T00:00:00", "2026-12-13 00:00:00|2026-12-13 00:00:00"},
        {"2026-12-13T08:05:09.123", "2026-12-13 08:05:09|2026-12-13 00:00:00"},
    };
    int id = 0;
    for (const auto& c : casos) {
        ++id;
        const std::string json = "[{\"ID\": " + std::to_string(id) + ", \"QUANDO\": \"" + c.enviado +
                                 "\", \"dia\": \"" + c.enviado + "\", \"NOME\": \"" + c.enviado + "\"}]";
        Gravar(json.c_str());
        EXPECT_EQ(Linha(id), std::string(c.guardado) + "|" + c.enviado) << c.enviado;
    }
    // A bare time in a time column (tabs send HORA so) is SQL Server's day 0; blank and null are NULL.
    Gravar(R"([{"ID": 50, "HORA": "19:05:00", "DIA": null, "NOME": ""},
               {"ID": 51, "QUANDO": "  ", "DIA": "", "NOME": null, "hora": "2026-12-10 19:05"}])");
    EXPECT_EQ(Linha(50), "-|-|");
    EXPECT_EQ(Linha(51), "-|-|-");
    EXPECT_EQ(conexao_
                  .Consultar("select group_concat(h, ' ') as h from (select HORA || '' as h from MOVIMENTO "
                             "where ID in (50, 51) order by ID)")
                  .at(0, "h")
                  .toText(),
              "1900-01-01 19:05:00 2026-12-10 19:05:00");
}

TEST_P(DatasGravadas, ABadDateStopsTheWholeWrite) {
    const struct {
        const char* json;
        const char* erro;
    } casos[] = {
        {R"([{"ID": 1, "QUANDO": "2026-12-10"}, {"ID": 2, "QUANDO": "31/02/2026"}])",
         "Data inválida na coluna QUANDO: '31/02/2026'"},
        {R"([{"ID": 1, "DIA": "10/12/2026"}, {"ID": 2, "Dia": "14:30"}])",
         "Data inválida na coluna Dia: '14:30'"},
        // A time alone is no date in a date-time column that is not a time's.
        {R"([{"ID": 1, "HORA": "14:30"}, {"ID": 2, "QUANDO": "19:05"}])",
         "Data inválida na coluna QUANDO: '19:05'"},
        {R"([{"ID": 1, "QUANDO": 20261210}])", "Data inválida na coluna QUANDO: '20261210'"},
        {R"([{"ID": 1, "QUANDO": "12/10/2026 2:30 PM"}])",
         "Data inválida na coluna QUANDO: '12/10/2026 2:30 PM'"},
        // An object or a list is no date (its own text is empty, which would be NULL).
        {R"([{"ID": 1, "QUANDO": {"dia": "10/12/2026"}}])",
         "Data inválida na coluna QUANDO: um objeto ou uma lista não é uma data."},
        {R"([{"ID": 1, "DIA": []}])", "Data inválida na coluna DIA: um objeto ou uma lista não é uma data."},
        {R"([{"ID": 1, "DIA": "10/12/2026"}, {"ID": 2, "dia": ["10/12/2026"]}])",
         "Data inválida na coluna dia: um objeto ou uma lista não é uma data."},
    };
    for (const auto& c : casos) {
        try {
            Gravar(c.json);
            ADD_FAILURE() << "gravou " << c.json;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.erro, 0), 0U) << e.what();
        }
        EXPECT_EQ(Contar(), "0") << c.json;
    }
}

// A date key compares as a date: the same day sent in another form updates the row.
TEST_P(DatasGravadas, ADateKeyFindsTheRowWhateverTheForm) {
    for (const char* json : {R"([{"DIA": "10/12/2026", "NOME": "primeira"}])",
                             R"([{"DIA": "2026-12-10T00:00:00", "NOME": "segunda"}])"}) {
        std::vector<TComandoSQL> comandos;
        GerarSQLUpsert(TJSONValor::parse(json), "MOVIMENTO", {"DIA"}, {}, comandos);
        conexao_.ExecutarTransacao(comandos);
    }
    EXPECT_EQ(Contar(), "1");
    EXPECT_EQ(conexao_.Consultar("select NOME from MOVIMENTO").at(0, "NOME").toText(), "segunda");
}

INSTANTIATE_TEST_SUITE_P(Drivers, DatasGravadas, ::testing::Values("SQLite", "SQLiteODBC"),
                         [](const auto& info) { return info.param; });

// The types are those of the table when the write runs: changed through another connection
// between two writes of this one, the second binds by the new types. (The SQLite ODBC driver
// describes a statement's columns from the schema it read before, so it is left out here.)
using DatasGravadasNativo = DatasGravadas;

TEST_P(DatasGravadasNativo, ATableChangedByAnotherConnectionBindsByItsNewTypes) {
    Gravar(R"([{"ID": 1, "QUANDO": "10/12/2026", "NOME": "10/12/2026"}])");
    EXPECT_EQ(Linha(1), "2026-12-10 00:00:00|-|10/12/2026");
    CriarBanco(pasta_.Caminho(), "datas",
               {"DROP TABLE MOVIMENTO; CREATE TABLE MOVIMENTO (ID int, QUANDO varchar(30), DIA date, NOME "
                "datetime)"});
    Gravar(R"([{"ID": 2, "QUANDO": "10/12/2026", "NOME": "11/12/2026"}])");
    EXPECT_EQ(Linha(2), "10/12/2026|-|2026-12-11 00:00:00");
    EXPECT_THROW(Gravar(R"([{"ID": 3, "NOME": "31/02/2026"}])"), std::runtime_error);
    EXPECT_EQ(Linha(3), "<none>");
}

INSTANTIATE_TEST_SUITE_P(Drivers, DatasGravadasNativo, ::testing::Values("SQLite"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorn::teste
