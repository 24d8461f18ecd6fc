// Rows as JSON, the reply texts, string lists and the in-memory dataset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LinhasJSON.h"
#include "platform/sys/DataHora.h"

namespace vorn {
namespace {

using db::ColumnKind;

// ---------------------------------------------------------------------------------------------
// DataSetParaJSON: one cell per case, its column kind and the expected JSON string.

struct CasoCelula {
    // Case name the runner prints, supplied by the name generator at the end of the instantiation.
    const char* nome;
    ColumnKind tipo;
    // The cell as the database hands it in; esperado is the JSON string it must become.
    db::Value valor;
    std::string esperado;
};

class TextoCelulaTest : public ::testing::TestWithParam<CasoCelula> {};

// One column "c", one row: the cell must come out as a JSON string whatever the column kind.
TEST_P(TextoCelulaTest, CelulaViraTextoDoTipo) {
    const CasoCelula& caso = GetParam();
    const db::Result linhas({{"c", caso.tipo, ""}}, {{caso.valor}});
    const TJSONValor dados = DataSetParaJSON(linhas, false);
    ASSERT_EQ(dados.size(), 1U);
    ASSERT_TRUE(dados[0]["c"].is_string()) << dados.dump();
    EXPECT_EQ(dados[0]["c"].get<std::string>(), caso.esperado);
}

// Nonzero seconds make the date-time format show them; kMeiaNoite is the same day at midnight,
// where the time is dropped.
const TDateTime kTarde = CodificarData(2024, 7, 1) + CodificarHora(13, 5, 9);
const TDateTime kMeiaNoite = CodificarData(2024, 7, 1);

// Numbers use a dot, and a Decimal of 125000 units reads 12.5, so 10000 units make one. Dates
// print dd/mm/yyyy, and a Date column drops the time even when the value has one. Booleans print
// True and False, and typographic quotes become plain ones. Text bytes that are not UTF-8 are
// converted as the cp1252 case name says, and a blob is read as text.
INSTANTIATE_TEST_SUITE_P(
    Tipos, TextoCelulaTest,
    ::testing::Values(
        CasoCelula{"inteiro", ColumnKind::Integer, db::Value(42), "42"},
        CasoCelula{"inteiro_negativo", ColumnKind::Integer, db::Value(-7), "-7"},
        CasoCelula{"float_com_ponto", ColumnKind::Float, db::Value(12.5), "12.5"},
        CasoCelula{"float_decimo", ColumnKind::Float, db::Value(0.1), "0.1"},
        CasoCelula{"moeda", ColumnKind::Decimal, db::Value(db::Decimal::fromUnits(125000)), "12.5"},
        CasoCelula{"moeda_lida_como_double", ColumnKind::Decimal, db::Value(1234.5), "1234.5"},
        CasoCelula{"data_hora", ColumnKind::DateTime, db::Value(kTarde), "01/07/2024 13:05:09"},
        CasoCelula{"data_hora_meia_noite", ColumnKind::DateTime, db::Value(kMeiaNoite), "01/07/2024"},
        CasoCelula{"data", ColumnKind::Date, db::Value(kTarde), "01/07/2024"},
        CasoCelula{"verdadeiro", ColumnKind::Bool, db::Value(true), "True"},
        CasoCelula{"falso", ColumnKind::Bool, db::Value(false), "False"},
        CasoCelula{"texto", ColumnKind::Text, db::Value("Pão de queijo"), "Pão de queijo"},
        CasoCelula{"aspas_tipograficas", ColumnKind::Text, db::Value("\u2018a\u2019 \u201Cb\u201D"),
                   "'a' \"b\""},
        CasoCelula{"texto_cp1252", ColumnKind::Text, db::Value(std::string("a\xe7\xe3o")), "ação"},
        CasoCelula{"blob_texto", ColumnKind::Blob, db::Value(db::Bytes{{'o', 'k'}}), "ok"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A null cell is left out of its object unless the second argument asks for it, then it is written
// as JSON null.
TEST(DataSetParaJSONTest, NulosFicamDeForaOuViramNull) {
    const db::Result linhas({{"a", ColumnKind::Integer, ""}, {"b", ColumnKind::Text, ""}},
                            {{db::Value(1), db::Value()}});
    EXPECT_EQ(DataSetParaJSON(linhas, false).dump(), R"([{"a":"1"}])");
    EXPECT_EQ(DataSetParaJSON(linhas, true).dump(), R"([{"a":"1","b":null}])");
}

// Keys follow column order instead of sorting, and a name equal to an earlier one ignoring case
// gets a _1 suffix, Z becoming Z_1 in every row.
TEST(DataSetParaJSONTest, OrdemDasColunasENomesRepetidos) {
    const db::Result linhas(
        {{"z", ColumnKind::Integer, ""}, {"a", ColumnKind::Integer, ""}, {"Z", ColumnKind::Integer, ""}},
        {{db::Value(1), db::Value(2), db::Value(3)}, {db::Value(4), db::Value(5), db::Value(6)}});
    EXPECT_EQ(DataSetParaJSON(linhas, false).dump(),
              R"([{"z":"1","a":"2","Z_1":"3"},{"z":"4","a":"5","Z_1":"6"}])");
}

// No rows give an empty array even with nulls requested.
TEST(DataSetParaJSONTest, SemLinhasDaListaVazia) {
    const db::Result linhas({{"a", ColumnKind::Integer, ""}}, {});
    EXPECT_EQ(DataSetParaJSON(linhas, true).dump(), "[]");
}

// Newlines, quotes, tabs, backslashes and byte 1 leave as JSON escapes, and parsing the dump gives
// the exact bytes back.
TEST(DataSetParaJSONTest, TextoComQuebraEAspasDaJSONValido) {
    const db::Result linhas({{"obs", ColumnKind::Text, ""}},
                            {{db::Value(std::string("linha1\nlinha \"2\"\t\\\x01"))}});
    const std::string texto = DataSetParaJSON(linhas, false).dump();
    EXPECT_EQ(texto, R"([{"obs":"linha1\nlinha \"2\"\t\\\u0001"}])");
    const auto lido = TJSONValor::parse(texto);
    EXPECT_EQ(lido[0]["obs"].get<std::string>(), "linha1\nlinha \"2\"\t\\\x01");
}

// ---------------------------------------------------------------------------------------------
// Reply helpers

TEST(RespostaJSONTest, EscaparTextoJSONNaOrdemDaRegra) {
    // Each backslash is doubled and tab, CR and LF become \t, \r and \n without the added
    // backslashes being doubled again; typographic quotes turn plain.
    EXPECT_EQ(EscaparTextoJSON("a\\b\tc\rd\ne"), "a\\\\b\\tc\\rd\\ne");
    EXPECT_EQ(EscaparTextoJSON("\u2019x\u2018 \u201Cy\u201D"), "'x' \"y\"");
}

TEST(RespostaJSONTest, RespostaErroJSONUmParErro) {
    // The error reply is an array of one object whose only name is Erro; the message stays raw
    // until the dump escapes it.
    EXPECT_EQ(RespostaErroJSON("Falhou \"x\"\n").dump(), R"([{"Erro":"Falhou \"x\"\n"}])");
}

// ---------------------------------------------------------------------------------------------
// JSONParaStringList

TEST(JSONParaStringListTest, ParesViramLinhasComLinhaVaziaPorObjeto) {
    // Each pair becomes a name=value line: null and the string "null" both give an empty value,
    // numbers print as JSON text, and only the first "=" separates. An empty line closes each
    // object, and the earlier "sobra" entry is gone.
    const auto dados = TJSONValor::parse(R"([{"a":"1","b":null,"c":5},{"d":"null","e":"x=y"}])");
    std::vector<std::string> lista{"sobra"};
    ASSERT_TRUE(JSONParaStringList(dados, lista));
    EXPECT_EQ(lista, (std::vector<std::string>{"a=1", "b=", "c=5", "", "d=", "e=x=y", ""}));
}

TEST(JSONParaStringListTest, ElementoQueNaoEObjetoFalha) {
    std::vector<std::string> lista;
    try {
        JSONParaStringList(TJSONValor::parse(R"([{"a":"1"},3])"), lista);
        FAIL() << "esperava erro";
    } catch (const std::runtime_error& e) {
        // rfind from position 0 checks that the message starts with the fixed prefix.
        EXPECT_EQ(std::string(e.what()).rfind("Erro ao montar StringList: ", 0), 0U) << e.what();
    }
}

// ---------------------------------------------------------------------------------------------
// In-memory dataset

TEST(ClientDataSetTest, SufixosDefinemTiposERenomeiamOsPares) {
    // A suffix such as _ftInteger or _ftFloat gives the field type and is cut from the name,
    // matched ignoring case (_ftDatetime gives ftDateTime). Names without a suffix become
    // ftString. Values use the comma and date rules of the readers.
    auto dados = TJSONValor::parse(
        R"([{"cod_ftInteger":"5","nome":"x","valor_ftFloat":"12,5","data_ftDate":"01/07/2024",)"
        R"("dh_ftDatetime":"2024-07-01 10:30:00","preco_ftCurrency":"3.5","obs_ftString":"o"}])");
    TClientDataSet ds;
    ASSERT_TRUE(JSONParaClientDataSet(dados, ds));

    const std::vector<std::pair<std::string, TTipoCampo>> esperado{
        {"cod", TTipoCampo::ftInteger}, {"nome", TTipoCampo::ftString}, {"valor", TTipoCampo::ftFloat},
        {"data", TTipoCampo::ftDate},   {"dh", TTipoCampo::ftDateTime}, {"preco", TTipoCampo::ftCurrency},
        {"obs", TTipoCampo::ftString}};
    ASSERT_EQ(ds.Campos().size(), esperado.size());
    for (std::size_t i = 0; i < esperado.size(); ++i) {
        EXPECT_EQ(ds.Campos()[i].Nome, esperado[i].first);
        EXPECT_EQ(ds.Campos()[i].Tipo, esperado[i].second) << esperado[i].first;
    }
    ASSERT_EQ(ds.Registros().size(), 1U);
    EXPECT_EQ(std::get<int>(*ds.Valor(0, "cod")), 5);
    EXPECT_DOUBLE_EQ(std::get<double>(*ds.Valor(0, "valor")), 12.5);
    EXPECT_DOUBLE_EQ(std::get<double>(*ds.Valor(0, "preco")), 3.5);
    EXPECT_EQ(std::get<TValorDataHora>(*ds.Valor(0, "data")).Valor, CodificarData(2024, 7, 1));
    EXPECT_EQ(std::get<TValorDataHora>(*ds.Valor(0, "dh")).Valor,
              CodificarData(2024, 7, 1) + CodificarHora(10, 30, 0));
    // Valor takes a record index and a field name matched ignoring case, returning an optional
    // value.
    EXPECT_EQ(std::get<std::string>(*ds.Valor(0, "NOME")), "x");
    // the data now carries the new names
    EXPECT_TRUE(dados[0].contains("cod"));
    EXPECT_FALSE(dados[0].contains("cod_ftInteger"));
}

TEST(ClientDataSetTest, NuloLimpaPareSemColunaIgnoradoTextoCortado) {
    TClientDataSet ds;
    // Fields created beforehand are kept and filled. Text over the size 255 is cut to it, null
    // leaves the cell empty, and a pair with no field is ignored.
    ds.AdicionarCampo("nome", TTipoCampo::ftString, 255);
    ds.AdicionarCampo("qtd", TTipoCampo::ftInteger);
    auto dados = TJSONValor::array();
    dados.push_back({{"nome", std::string(300, 'a')}, {"qtd", nullptr}, {"extra", "1"}});
    ASSERT_TRUE(JSONParaClientDataSet(dados, ds));
    EXPECT_EQ(std::get<std::string>(*ds.Valor(0, "nome")).size(), 255U);
    EXPECT_FALSE(ds.Valor(0, "qtd").has_value());
    EXPECT_EQ(ds.Campos().size(), 2U);
}

// Loading again replaces the earlier records instead of appending.
TEST(ClientDataSetTest, RecarregarEsvaziaOsRegistrosAnteriores) {
    TClientDataSet ds;
    auto dados = TJSONValor::parse(R"([{"a":"1"},{"a":"2"}])");
    ASSERT_TRUE(JSONParaClientDataSet(dados, ds));
    auto outros = TJSONValor::parse(R"([{"a":"3"}])");
    ASSERT_TRUE(JSONParaClientDataSet(outros, ds));
    ASSERT_EQ(ds.Registros().size(), 1U);
    EXPECT_EQ(std::get<std::string>(*ds.Valor(0, "a")), "3");
}

// An empty array is accepted and creates neither fields nor records.
TEST(ClientDataSetTest, ListaVaziaSemColunasDeixaSemColunas) {
    TClientDataSet ds;
    auto dados = TJSONValor::array();
    ASSERT_TRUE(JSONParaClientDataSet(dados, ds));
    EXPECT_TRUE(ds.Campos().empty());
    EXPECT_TRUE(ds.Registros().empty());
}

TEST(ClientDataSetTest, TodosTextoMantemNomes) {
    TClientDataSet ds;
    auto dados = TJSONValor::parse(R"([{"cod_ftInteger":"5"}])");
    // With the third argument true every field is ftString and names keep their suffixes.
    ASSERT_TRUE(CriarCamposClientDataSet(dados, ds, true));
    ASSERT_EQ(ds.Campos().size(), 1U);
    EXPECT_EQ(ds.Campos()[0].Nome, "cod_ftInteger");
    EXPECT_EQ(ds.Campos()[0].Tipo, TTipoCampo::ftString);
}

TEST(ClientDataSetTest, ElementoQueNaoEObjetoFalhaComTexto) {
    TClientDataSet ds;
    auto dados = TJSONValor::parse(R"([{"a":"1"},"x"])");
    try {
        JSONParaClientDataSet(dados, ds);
        FAIL() << "esperava erro";
    } catch (const std::runtime_error& e) {
        // A non-object element throws with this prefix.
        EXPECT_EQ(std::string(e.what()).rfind("Erro ao montar ClientDataSet: ", 0), 0U) << e.what();
    }
}

}  // namespace
}  // namespace vorn
