// The employee permission check of the client-app operations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart/DMCarrinhoAmbienteTest.h"

namespace vorn::testes {
namespace {

// Prefix of the log line written when validation fails with an error; counting it tells such an
// error apart from a plain refusal.
constexpr const char* kErroLogin = "Erro ao validar funcionário: ";

// Parameterised by driver name: SetUp registers the driver, creates a store database named matriz
// and asserts that connecting to bank M really uses that driver, so each test runs against the
// driver it names.
class Login : public AmbienteCarrinho, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        AmbienteCarrinho::SetUp();
        EscreverRegistro("", GetParam());
        banco = CriarBancoLoja("matriz");
        ModuloCarrinho modulo(NovaConexao());
        ASSERT_TRUE(modulo.ConectarBanco("M"));
        ASSERT_EQ(modulo.Conexao().Parametro("DriverID"), GetParam());
    }

    // Each call builds a new module on a new connection, so no state carries from one case to the
    // next; bank M is the one SetUp checked.
    bool Validar(const std::string& cod, const std::string& senha, const std::string& permissao,
                 const std::string& codigoBanco = "M") {
        TDMCarrinhoPedidos modulo(NovaConexao());
        return modulo.ValidarLoginFunc(codigoBanco, cod, senha, permissao);
    }

    std::filesystem::path banco;
};

TEST_P(Login, PermissionTable) {
    struct Caso {
        std::string cod, senha, permissao;
        bool esperado;
    };
    // Only an exact upper-case T grants, while 'F', NULL and lower-case 't' refuse. Permission
    // names match columns in any case, the password must be that employee's own, and texts
    // carrying quotes or comment marks are refused like any other wrong value.
    const std::vector<Caso> casos{
        {"1", "abc", "CHK_CAIXA", true},          // 'T'
        {"1", "abc", "chk_vendas", true},         // column names in any case
        {"1", "abc", "CHK_EXCLUIR_NOTA", false},  // 'F'
        {"1", "abc", "CHK_SANGRIAS", false},      // NULL
        {"1", "abc", "CHK_FISCAL", false},        // lower-case 't'
        {"2", "xyz", "CHK_EXCLUIR_NOTA", true},
        {"2", "abc", "CHK_EXCLUIR_NOTA", false},  // another employee's password
        {"1", "errada", "CHK_CAIXA", false},
        {"99", "abc", "CHK_CAIXA", false},  // no such employee
        {"3", "cli", "CHK_CAIXA", false},   // a client's password row
        {"1", "' or '1'='1", "CHK_CAIXA", false},
        {"1' or '1'='1", "abc", "CHK_CAIXA", false},
        {"1", "abc' --", "CHK_CAIXA", false},
        {"", "", "CHK_CAIXA", false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.cod + " / " + caso.senha + " / " + caso.permissao);
        EXPECT_EQ(Validar(caso.cod, caso.senha, caso.permissao), caso.esperado);
    }
    // A refusal is not an error, so none of these cases writes the error line.
    EXPECT_EQ(Ocorrencias(Log(), kErroLogin), 0);
}

TEST_P(Login, PermissionThatIsNoKnownColumnRefusesAndLogs) {
    // Real columns such as SENHA and NOME, unknown names, text with SQL syntax and the empty name
    // are each refused and logged once; the senha table keeps its 3 rows, so none of the text ran
    // as SQL.
    const std::vector<std::string> nomes{
        "CHK_OUTRA", "SENHA", "NOME", "CHK_CAIXA from senha; drop table senha --", "1 as CHK_CAIXA", ""};
    for (const auto& nome : nomes) {
        SCOPED_TRACE(nome);
        EXPECT_FALSE(Validar("1", "abc", nome));
    }
    const std::string log = Log();
    EXPECT_EQ(Ocorrencias(log, kErroLogin), static_cast<int>(nomes.size()));
    EXPECT_EQ(ConsultarSqlite(banco, "select count(*) from senha"), "3");
}

TEST_P(Login, KnownPermissionMissingFromTheDatabaseLogs) {
    // With the column gone, a known permission fails at the database and logs once, while another
    // permission of the same employee still grants.
    ExecutarSqlite(banco, "alter table senha drop column chk_fiscal");
    EXPECT_FALSE(Validar("2", "xyz", "CHK_FISCAL"));
    EXPECT_EQ(Ocorrencias(Log(), kErroLogin), 1);
    EXPECT_TRUE(Validar("2", "xyz", "CHK_SANGRIAS"));
}

TEST_P(Login, DatabaseErrorLogsWithoutSecrets) {
    // Renaming the table makes the query fail; the log gets the prefix once and never the password
    // that was passed in.
    ExecutarSqlite(banco, "alter table funcionario rename to funcionario_fora");
    EXPECT_FALSE(Validar("1", "segredo123", "CHK_CAIXA"));
    const std::string log = Log();
    EXPECT_EQ(Ocorrencias(log, kErroLogin), 1);
    EXPECT_EQ(Ocorrencias(log, "segredo123"), 0) << log;
}

TEST_P(Login, UnavailableDatabaseGivesFalseWithoutItsOwnLogLine) {
    // A bank code with no database gives false without the validation's own error line.
    EXPECT_FALSE(Validar("1", "abc", "CHK_CAIXA", "naoexiste"));
    EXPECT_EQ(Ocorrencias(Log(), kErroLogin), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Login, ::testing::Values("SQLite", "SQLiteODBC"));

}  // namespace
}  // namespace vorn::testes
