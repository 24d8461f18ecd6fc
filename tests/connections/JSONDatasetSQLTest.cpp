// Statements from JSON, run on SQLite: what reaches the table is what the client sent, and nothing
// a client sends can change a statement.
#include <gtest/gtest.h>

#include "ConexaoTestApoio.h"
#include "connections/unPadraoConexao.h"
#include "core/ComandosJSON.h"
#include "core/LinhasJSON.h"

namespace vorn {
namespace {

// Each test gets its own folder and "Teste" database. T has no key constraint, so duplicates are
// possible. V starts empty, and the hostile-value tests check it afterwards: the count would throw
// if V were dropped.
class GerarSQLTest : public ::testing::Test {
  protected:
    void SetUp() override {
        teste::CriarBanco(
            pasta.Caminho(), "Teste",
            {"CREATE TABLE T (cod int, nome varchar(60), obs varchar(60), qtd int, data datetime)",
             "CREATE TABLE V (id INTEGER PRIMARY KEY, cod int)"});
        conexao.DefinirTextoConexao("Database=Teste;User_Name=;Password=;Server=" + pasta.Texto() +
                                    ";DriverID=SQLite;MARS=Yes");
        conexao.Conectar();
    }

    // All commands run in one transaction.
    void Rodar(const std::vector<TComandoSQL>& comandos) { conexao.ExecutarTransacao(comandos); }

    // With true, NULL columns appear as null, and numbers come back as text, for example
    // "cod":"5".
    TJSONValor Linhas(const std::string& consulta =
                          "select cod as cod, nome as nome, obs as obs, qtd as qtd "
                          "from T order by cod, nome") {
        return DataSetParaJSON(conexao.Consultar(consulta), true);
    }

    // Returns the message of any std::exception, or an empty string when nothing is thrown. An
    // empty string fails the rfind(prefix, 0) == 0 checks, so a missing throw still fails those
    // tests.
    static std::string Erro(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    teste::TPastaTemp pasta;
    TConexaoBanco conexao;
};

// With a key, the single command inserts only when no row has that key. The second run therefore
// leaves one row.
TEST_F(GerarSQLTest, InsertComChaveSoInsereUmaVez) {
    const auto dados = TJSONValor::parse(R"([{"cod":"5","nome":"abc"}])");
    for (int vez = 0; vez < 2; ++vez) {
        std::vector<TComandoSQL> lista;
        ASSERT_TRUE(GerarSQLInsert(dados, "T", {"cod"}, lista));
        ASSERT_EQ(lista.size(), 1U);
        Rodar(lista);
    }
    EXPECT_EQ(Linhas().dump(), R"([{"cod":"5","nome":"abc","obs":null,"qtd":null}])");
}

TEST_F(GerarSQLTest, InsertSemChaveInsereSempreEmOrdem) {
    const auto dados = TJSONValor::parse(R"([{"cod":1,"nome":"a"},{"cod":2,"nome":"b"}])");
    std::vector<TComandoSQL> lista;
    ASSERT_TRUE(GerarSQLInsert(dados, "T", {}, lista));
    // Both calls append to the same list: 2 objects × 2 calls = 4 plain inserts.
    ASSERT_TRUE(GerarSQLInsert(dados, "T", {}, lista));
    ASSERT_EQ(lista.size(), 4U);
    Rodar(lista);
    EXPECT_EQ(conexao.Consultar("select count(*) as n from T").at(0, "n").toInt64(), 4);
    // Numbers travel as their text and the column's type takes them.
    EXPECT_EQ(conexao.Consultar("select typeof(cod) as t from T limit 1").at(0, "t").toText(), "integer");
}

struct CasoValor {
    const char* nome;
    TJSONValor valor;
    std::optional<std::string> guardado;  // nullopt: NULL
};

class ValorHostilTest : public GerarSQLTest, public ::testing::WithParamInterface<CasoValor> {};

// The same object goes through insert-with-key and then upsert, in one transaction. This must end
// with one row whose nome is the value as sent, while V stays empty and present.
TEST_P(ValorHostilTest, ValorChegaIntactoNaTabela) {
    TJSONValor objeto = {{"cod", 1}, {"nome", GetParam().valor}};
    std::vector<TComandoSQL> lista;
    ASSERT_TRUE(GerarSQLInsert(TJSONValor::array({objeto}), "T", {"cod"}, lista));
    ASSERT_TRUE(GerarSQLUpsert(TJSONValor::array({objeto}), "T", {"cod"}, {}, lista));
    Rodar(lista);
    const auto linhas = conexao.Consultar("select nome from T");
    ASSERT_EQ(linhas.rowCount(), 1U);
    if (GetParam().guardado) {
        EXPECT_EQ(linhas.at(0, "nome").toText(), *GetParam().guardado);
    } else {
        EXPECT_TRUE(linhas.at(0, "nome").isNull());
    }
    EXPECT_EQ(conexao.Consultar("select count(*) as n from V").at(0, "n").toInt64(), 0);  // untouched
}

// The text "null" is stored as an empty string, while a JSON null is stored as NULL. Numbers and
// booleans are stored as their JSON text, for example 12.5 as "12.5".
INSTANTIATE_TEST_SUITE_P(
    Valores, ValorHostilTest,
    ::testing::Values(CasoValor{"aspa_simples", "O'Brien", "O'Brien"},
                      CasoValor{"fim_de_comando", "x'); DROP TABLE V; --", "x'); DROP TABLE V; --"},
                      CasoValor{"entre_parenteses", "(select count(*) from V)", "(select count(*) from V)"},
                      CasoValor{"subselect_do_cliente", "(select 1)", "(select 1)"},
                      CasoValor{"parametro_no_texto", ":p1 ? [x] \"y\"", ":p1 ? [x] \"y\""},
                      CasoValor{"barra_e_acentos", "C:\\pão\\ação", "C:\\pão\\ação"},
                      CasoValor{"texto_null_vira_vazio", "null", ""},
                      CasoValor{"json_null", nullptr, std::nullopt}, CasoValor{"numero", 12.5, "12.5"},
                      CasoValor{"booleano", true, "true"}),
    [](const auto& info) { return std::string(info.param.nome); });

struct CasoNome {
    const char* nome;
    std::string coluna;
};

class ColunaHostilTest : public GerarSQLTest, public ::testing::WithParamInterface<CasoNome> {};

// All three generators must refuse the name. Only the INSERT message is checked past its prefix.
TEST_P(ColunaHostilTest, NomeDeColunaRecusado) {
    TJSONValor objeto = TJSONValor::object();
    objeto["cod"] = "1";
    objeto[GetParam().coluna] = "x";
    const auto dados = TJSONValor::array({objeto});
    std::vector<TComandoSQL> lista;
    const std::string erroInsert = Erro([&] { GerarSQLInsert(dados, "T", {"cod"}, lista); });
    EXPECT_EQ(erroInsert.rfind("Erro ao gerar SQL de INSERT na tabela [T]: Nome de coluna inválido", 0), 0U)
        << erroInsert;
    EXPECT_EQ(Erro([&] {
                  GerarSQLUpdate(dados, "T", {"cod"}, {}, lista);
              }).rfind("Erro ao gerar SQL de UPDATE na tabela [T]: ", 0),
              0U);
    EXPECT_EQ(Erro([&] {
                  GerarSQLUpsert(dados, "T", {"cod"}, {}, lista);
              }).rfind("Erro ao gerar SQL de UPSERT na tabela [T]: ", 0),
              0U);
    // A refused object adds nothing to the list.
    EXPECT_TRUE(lista.empty());
}

INSTANTIATE_TEST_SUITE_P(Nomes, ColunaHostilTest,
                         ::testing::Values(CasoNome{"ponto_e_virgula", "nome;DROP TABLE V"},
                                           CasoNome{"espaco", "nome obs"}, CasoNome{"colchete", "nome]=1;--"},
                                           CasoNome{"comeca_com_digito", "1nome"}, CasoNome{"vazio", ""},
                                           CasoNome{"aspas_simples", "no'me"}, CasoNome{"ponto", "T.nome"},
                                           CasoNome{"acento", "descrição"},
                                           // refused as sent, never read as "nome" or "cod"
                                           CasoNome{"aspas_duplas", "no\"me"}, CasoNome{"so_aspas", "\"\""},
                                           CasoNome{"aspas_em_chave", "c\"od"}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(GerarSQLTest, TabelaComNomeInvalidoRecusada) {
    std::vector<TComandoSQL> lista;
    const auto dados = TJSONValor::parse(R"([{"cod":"1"}])");
    EXPECT_EQ(Erro([&] {
                  // The table name is checked too, and the message echoes the name as sent, in
                  // brackets.
                  GerarSQLInsert(dados, "T; DROP TABLE V", {}, lista);
              }).rfind("Erro ao gerar SQL de INSERT na tabela [T; DROP TABLE V]: Nome de tabela inválido", 0),
              0U);
    EXPECT_TRUE(lista.empty());
}

// The second object's column has a space. The first object's command is already in the list when
// the throw comes, and it stays there: the list is not rolled back.
TEST_F(GerarSQLTest, ComandosJaGeradosFicamNaLista) {
    const auto dados = TJSONValor::parse(R"([{"cod":"1"},{"co d":"2"},{"cod":"3"}])");
    std::vector<TComandoSQL> lista;
    EXPECT_THROW(GerarSQLInsert(dados, "T", {}, lista), std::runtime_error);
    EXPECT_EQ(lista.size(), 1U);
}

TEST_F(GerarSQLTest, ChaveNulaProcuraPorNulo) {
    // The existing row has a NULL cod. The insert-with-key must find it by NULL and skip, which
    // leaves one row.
    Rodar({{"insert into T (cod, nome) values (NULL, 'sem codigo')", {}}});
    const auto dados = TJSONValor::parse(R"([{"cod":null,"nome":"outro"}])");
    std::vector<TComandoSQL> lista;
    ASSERT_TRUE(GerarSQLInsert(dados, "T", {"COD"}, lista));  // key names ignore case
    Rodar(lista);
    EXPECT_EQ(conexao.Consultar("select count(*) as n from T").at(0, "n").toInt64(), 1);

    lista.clear();
    // The update also finds the row by NULL key and changes its nome.
    ASSERT_TRUE(GerarSQLUpdate(dados, "T", {"cod"}, {}, lista));
    Rodar(lista);
    EXPECT_EQ(conexao.Consultar("select nome from T").at(0, "nome").toText(), "outro");
}

TEST_F(GerarSQLTest, UpdateSoMudaALinhaDaChaveESemOsExcluidos) {
    Rodar({{"insert into T (cod, nome, obs) values (1, 'um', 'o1')", {}},
           {"insert into T (cod, nome, obs) values (2, 'dois', 'o2')", {}}});
    const auto dados = TJSONValor::parse(R"([{"cod":"2","nome":"DOIS","obs":"nova","qtd":null}])");
    std::vector<TComandoSQL> lista;
    // The excluded "OBS" matches the column "obs" regardless of case. Row 2 keeps obs "o2", while
    // qtd is set to NULL. Row 1 is not touched.
    ASSERT_TRUE(GerarSQLUpdate(dados, "T", {"cod"}, {"OBS"}, lista));
    Rodar(lista);
    EXPECT_EQ(
        Linhas().dump(),
        R"([{"cod":"1","nome":"um","obs":"o1","qtd":null},{"cod":"2","nome":"DOIS","obs":"o2","qtd":null}])");
}

TEST_F(GerarSQLTest, UpdateSemCampoParaMudarFalhaAoRodar) {
    Rodar({{"insert into T (cod) values (1)", {}}});
    std::vector<TComandoSQL> lista;
    // The only field is the key, so nothing is left to set. Generation succeeds, but the statement
    // fails when run.
    ASSERT_TRUE(GerarSQLUpdate(TJSONValor::parse(R"([{"cod":"1"}])"), "T", {"cod"}, {}, lista));
    EXPECT_ANY_THROW(Rodar(lista));
}

TEST_F(GerarSQLTest, UpsertInsereDepoisAtualiza) {
    std::vector<TComandoSQL> lista;
    ASSERT_TRUE(GerarSQLUpsert(TJSONValor::parse(R"([{"cod":"1","nome":"um"}])"), "T", {"cod"}, {}, lista));
    Rodar(lista);
    lista.clear();
    // cod 1 exists, so it is updated without qtd, and its "3" is never stored. cod 2 is missing,
    // so it is inserted.
    ASSERT_TRUE(
        GerarSQLUpsert(TJSONValor::parse(R"([{"cod":"1","nome":"UM","qtd":"3"},{"cod":"2","nome":"dois"}])"),
                       "T", {"cod"}, {"qtd"}, lista));
    Rodar(lista);
    EXPECT_EQ(
        Linhas().dump(),
        R"([{"cod":"1","nome":"UM","obs":null,"qtd":null},{"cod":"2","nome":"dois","obs":null,"qtd":null}])");
}

TEST_F(GerarSQLTest, UpsertSoComChavesInsereSeFaltar) {
    std::vector<TComandoSQL> lista;
    const auto dados = TJSONValor::parse(R"([{"cod":"7"}])");
    // With only key fields, one command inserts the row if it is missing, so running it twice
    // leaves one row.
    ASSERT_TRUE(GerarSQLUpsert(dados, "T", {"cod"}, {}, lista));
    ASSERT_EQ(lista.size(), 1U);
    Rodar(lista);
    Rodar(lista);
    EXPECT_EQ(conexao.Consultar("select count(*) as n from T").at(0, "n").toInt64(), 1);
}

TEST_F(GerarSQLTest, UpsertSemChavesEInsertSimples) {
    std::vector<TComandoSQL> lista;
    const auto dados = TJSONValor::parse(R"([{"cod":"7"}])");
    // With no keys, upsert is a plain insert, so two runs give two rows.
    ASSERT_TRUE(GerarSQLUpsert(dados, "T", {}, {}, lista));
    Rodar(lista);
    Rodar(lista);
    EXPECT_EQ(conexao.Consultar("select count(*) as n from T").at(0, "n").toInt64(), 2);
}

TEST_F(GerarSQLTest, ValoresDoServidorExpressaoETipado) {
    Rodar({{"insert into V (id, cod) values (1, 40)", {}}});
    // The date is built by adding CodificarData and CodificarHora, and bound as a typed value. It
    // reads back as "2024-07-01 13:05:00".
    const TCamposServidor servidor{{"cod", TExpressaoSQL{"(select coalesce(max(cod), 0) + 1 from V)"}},
                                   {"data", db::Value(CodificarData(2024, 7, 1) + CodificarHora(13, 5, 0))}};
    // The client's own "cod" is replaced by the server's expression; "data" is added.
    const auto dados = TJSONValor::parse(R"J([{"cod":"(select 999)","nome":"a"},{"nome":"b"}])J");
    std::vector<TComandoSQL> lista;
    ASSERT_TRUE(GerarSQLInsert(dados, "T", {}, lista, servidor));
    Rodar(lista);
    const auto linhas = conexao.Consultar("select cod, nome, data from T order by nome");
    ASSERT_EQ(linhas.rowCount(), 2U);
    // The expression runs in the database for each row. max(cod) in V is 40, and only T receives
    // rows, so both rows get 41. The client's "(select 999)" is never used.
    EXPECT_EQ(linhas.at(0, "cod").toInt64(), 41);
    EXPECT_EQ(linhas.at(1, "cod").toInt64(), 41);
    EXPECT_EQ(linhas.at(0, "data").toText(), "2024-07-01 13:05:00");
}

TEST_F(GerarSQLTest, ExpressaoDoServidorNaChave) {
    // The server expression replaces the client's qtd of "5", also in the key comparison. The
    // second run finds cod 1 with qtd 2 and inserts nothing.
    const TCamposServidor servidor{{"qtd", TExpressaoSQL{"(select 1 + 1)"}}};
    std::vector<TComandoSQL> lista;
    const auto dados = TJSONValor::parse(R"([{"cod":"1","qtd":"5"}])");
    ASSERT_TRUE(GerarSQLInsert(dados, "T", {"cod", "qtd"}, lista, servidor));
    Rodar(lista);
    Rodar(lista);
    EXPECT_EQ(Linhas("select cod as cod, qtd as qtd from T").dump(), R"([{"cod":"1","qtd":"2"}])");
}

// One object naming a column twice, in another case: refused, whichever generator.
TEST_F(GerarSQLTest, ColunaInformadaDuasVezesRecusada) {
    // The error names the second spelling as sent ("NOME", "COD"), and the whole message must
    // match exactly.
    const auto dados = TJSONValor::parse(R"([{"cod":"1","nome":"a","NOME":"b"}])");
    std::vector<TComandoSQL> lista;
    EXPECT_EQ(Erro([&] { GerarSQLInsert(dados, "T", {"cod"}, lista); }),
              "Erro ao gerar SQL de INSERT na tabela [T]: Coluna informada mais de uma vez: NOME");
    EXPECT_EQ(Erro([&] { GerarSQLUpdate(dados, "T", {"cod"}, {}, lista); }),
              "Erro ao gerar SQL de UPDATE na tabela [T]: Coluna informada mais de uma vez: NOME");
    EXPECT_EQ(Erro([&] {
                  GerarSQLUpsert(TJSONValor::parse(R"([{"cod":"1","COD":"2"}])"), "T", {"cod"}, {}, lista);
              }),
              "Erro ao gerar SQL de UPSERT na tabela [T]: Coluna informada mais de uma vez: COD");
    EXPECT_TRUE(lista.empty());
}

TEST_F(GerarSQLTest, ElementoQueNaoEObjeto) {
    std::vector<TComandoSQL> lista;
    // An array element that is not an object is refused with the INSERT prefix.
    EXPECT_EQ(Erro([&] {
                  GerarSQLInsert(TJSONValor::parse(R"([1])"), "T", {}, lista);
              }).rfind("Erro ao gerar SQL de INSERT na tabela [T]: ", 0),
              0U);
}

// The same statements through the ODBC code path (the SQLite ODBC driver on the same file).
TEST_F(GerarSQLTest, PeloCaminhoODBC) {
    // The native connection is closed before the ODBC path opens the same file.
    conexao.Fechar();
    TConexaoBanco odbc;
    odbc.DefinirTextoConexao("Database=Teste;User_Name=;Password=;Server=" + pasta.Texto() +
                             ";DriverID=SQLiteODBC;MARS=Yes");
    odbc.Conectar();
    const auto dados =
        TJSONValor::parse(R"([{"cod":"1","nome":"O'Brien; --","qtd":3},{"cod":"2","nome":null}])");
    // On the second pass, the insert-with-key finds both rows and skips them, and the upsert sets
    // cod 2's obs again.
    for (int vez = 0; vez < 2; ++vez) {
        std::vector<TComandoSQL> lista;
        ASSERT_TRUE(GerarSQLInsert(dados, "T", {"cod"}, lista));
        ASSERT_TRUE(GerarSQLUpsert(TJSONValor::parse(R"([{"cod":"2","obs":"atualizado"}])"), "T", {"cod"}, {},
                                   lista));
        odbc.ExecutarTransacao(lista);
    }
    // With false, NULL columns are left out of each object. So cod 1 has no obs, and cod 2 has
    // neither nome nor qtd.
    EXPECT_EQ(
        DataSetParaJSON(
            odbc.Consultar("select cod as cod, nome as nome, obs as obs, qtd as qtd from T order by cod"),
            false)
            .dump(),
        R"([{"cod":"1","nome":"O'Brien; --","qtd":"3"},{"cod":"2","obs":"atualizado"}])");
}

}  // namespace
}  // namespace vorn
