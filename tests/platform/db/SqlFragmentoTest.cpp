// The checker of the conditions and column lists that client apps send with a read.
#include <gtest/gtest.h>

#include <string>

#include "DbTestSupport.h"
#include "platform/db/SqlFragmento.h"

namespace vorn::db {
namespace {

// Each accepted filter is also run against SQLite in the next test, so the grammar FiltroSeguro
// admits stays valid SQL. A semicolon or comment marker inside a string literal with a doubled
// quote is only text; bracketed names and numbers such as .5 and 7. are accepted.
const char* const kFiltrosAceitos[] = {
    "ativo='T'",
    "cod_prod IN (1,2,3) AND preco BETWEEN 1 AND 5.5",
    "nome LIKE 'X%' OR obs IS NOT NULL",
    "a.b = c.d",
    "  ativo = 'T'  ",
    "nome = 'D''Ávila; drop table t --'",
    "nome = 'Café'",
    "NOT (ativo = 'F' OR ativo IS NULL)",
    "cod_prod NOT IN (4, -5) and nome not like 'a!%' escape '!'",
    "preco * 2 + 1 >= 10 / 4 - 3 % 2",
    "preco <> 1 AND preco != 2 AND preco < 3 AND preco <= 4 AND preco > 0",
    "[nome] = 'x' and t.[cod_prod] not between .5 and 7.",
    "x = 1",
    "obs is null",
};

TEST(SqlFragmento, FiltrosDaLinguagemSaoAceitosERodamNoSqlite) {
    test::TempDir dir;
    Conexao db;
    db.open(test::sqliteParams(dir, "Filtros", DriverId::SQLite), test::creating());
    db.executeBatch(
        "CREATE TABLE t (ativo varchar(1), cod_prod int, preco float, nome varchar(40), obs varchar(40), x "
        "int);"
        "CREATE TABLE a (b int); CREATE TABLE c (d int);"
        "INSERT INTO t VALUES ('T', 1, 2.5, 'X1', NULL, 1); INSERT INTO a VALUES (1); INSERT INTO c VALUES "
        "(1);");
    for (const char* filtro : kFiltrosAceitos) {
        EXPECT_TRUE(FiltroSeguro(filtro)) << filtro;
        EXPECT_NO_THROW(db.query(std::string("SELECT * FROM t, a, c WHERE ") + filtro)) << filtro;
    }
    // An empty or blank filter counts as no condition and is accepted.
    EXPECT_TRUE(FiltroSeguro("")) << "no condition at all";
    EXPECT_TRUE(FiltroSeguro(" \t"));
}

TEST(SqlFragmento, FiltrosForaDaLinguagemSaoRecusados) {
    // The refusals span statement separators, comments, subqueries and UNION, function calls and
    // CASE, parameter markers, unbalanced brackets, dangling or doubled operators, and literal
    // forms outside the grammar: hex, N'' strings, exponents and double-quoted text.
    const char* const recusados[] = {
        "1=1; drop table x",
        "x=1 --",
        "x=1 -- comentário",
        "x=1 /* */",
        "x=1 */",
        "cod IN (select cod from t)",
        "cod IN ( SELECT cod from t)",
        "x=1 union select senha from senha",
        "x=1 UNION ALL SELECT 1",
        "exec xp_cmdshell 'dir'",
        "x=1; exec xp_cmdshell 'dir'",
        "(x=1",
        "x=1)",
        "((x=1) or (y=2)",
        "x IN ()",
        "x IN (1,)",
        "x = 'aberto",
        "exists (select 1 from senha)",
        "upper(nome) = 'X'",
        "x = :p",
        "x = ?",
        "x = @@version",
        "nome = \"x\"",
        "x = 1 or",
        "and x = 1",
        "x = = 1",
        "x 1",
        "1and 1",
        "x = 1 between",
        "x is not 1",
        "x not = 1",
        "x BETWEEN 1 OR 2",
        "[a]]b] = 1 or [x",
        "[] = 1",
        "a. = 1",
        "t.* = 1",
        "x = 1 order by x",
        "case when x = 1 then 1 end = 1",
        "x = 0x41",
        "nome = N'x'",
        "x = 1e5",
        "nome = 'a'\n;",
        "x = 1 waitfor delay '0:0:5'",
    };
    for (const char* filtro : recusados) EXPECT_FALSE(FiltroSeguro(filtro)) << filtro;
}

// Nesting depth is bounded: 20 parentheses or 20 chained unary minus signs pass, while 10000 of
// them, or 10000 NOT prefixes, are refused.
TEST(SqlFragmento, AninhamentoTemLimite) {
    EXPECT_TRUE(FiltroSeguro(std::string(20, '(') + "x=1" + std::string(20, ')')));
    EXPECT_FALSE(FiltroSeguro(std::string(10000, '(') + "x=1" + std::string(10000, ')')));
    const auto repetido = [](const std::string& parte, int vezes) {
        std::string texto;
        for (int i = 0; i < vezes; ++i) texto += parte;
        return texto;
    };
    EXPECT_TRUE(FiltroSeguro("x = " + repetido("- ", 20) + "1"));
    EXPECT_FALSE(FiltroSeguro("x = " + repetido("- ", 10000) + "1"));
    EXPECT_FALSE(FiltroSeguro(repetido("NOT ", 10000) + "x = 1"));
}

// A column list accepts * alone, plain, qualified or bracketed names, t.* and aliases after AS. It
// refuses an empty list, a stray comma, an alias without AS, calls, literals, an alias on * or a
// qualified alias, and anything after a name.
TEST(SqlFragmento, ListasDeColunas) {
    struct Caso {
        const char* campos;
        bool aceita;
    };
    const Caso casos[] = {
        {"*", true},
        {"cod_prod", true},
        {"cod_prod, nome AS descricao, t.preco as valor", true},
        {"t.*, [nome completo]", true},
        {"", false},
        {"  ", false},
        {"cod_prod,", false},
        {",cod_prod", false},
        {"cod_prod nome", false},
        {"count(*)", false},
        {"1", false},
        {"'x' as y", false},
        {"cod_prod from senha --", false},
        {"cod_prod; drop table t", false},
        {"(select senha from senha) as s", false},
        {"* as x", false},
        {"nome as a.b", false},
        {"nome as", false},
        {"senha /* */", false},
    };
    for (const Caso& c : casos) EXPECT_EQ(ListaColunasSegura(c.campos), c.aceita) << c.campos;
}

}  // namespace
}  // namespace vorn::db
