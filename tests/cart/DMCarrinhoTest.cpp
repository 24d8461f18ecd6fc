// The cart module's database selection, its creation and its stored product statement.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart/DMCarrinhoAmbienteTest.h"
#include "core/unWindowsUtils.h"
#include "platform/db/Value.h"
#include "sql/Carrinho.h"

namespace vorn::testes {
namespace {

// Each database holds a table qual with its own name, so a query shows which file a connection
// opened; TARKO_LOJAS maps CNPJ 11222333000181 to loja_cnpj in the databases folder.
class DMCarrinhoBanco : public AmbienteCarrinho {
  protected:
    void SetUp() override {
        AmbienteCarrinho::SetUp();
        for (const char* nome : {"matriz", "terminal", "caixa", "m", "BancoXML_2024_01", "BancoXML_2024_07",
                                 "loja_cnpj", "1234567890123"}) {
            ExecutarSqlite(Banco(nome),
                           std::string("create table qual (nome varchar(60)); insert into qual values ('") +
                               nome + "');");
        }
        ExecutarSqlite(
            Banco("TARKO_LOJAS"),
            "CREATE TABLE LOJA (ID int PRIMARY KEY, INSTANCIA varchar(60), NOME_BANCO varchar(60), "
            "CNPJ varchar(14), FLG_ATIVO varchar(1), FLG_EMPRESA_REAL varchar(1));"
            "INSERT INTO LOJA VALUES (7, '" +
                PastaBancos().string() + "', 'loja_cnpj', '11222333000181', 'T', 'T');");
    }

    // The name of the database the module's connection is on.
    static std::string BancoAberto(ModuloCarrinho& modulo) {
        return modulo.Conexao().Consultar("select nome from qual").at(0, "nome").toText();
    }
};

// "0" and "M" open the central database, but "m" is compared exactly and opens a database named m;
// "X" picks by half-year (30 June gives _2024_01, 1 July gives _2024_07); 14 digits, with or
// without punctuation, are looked up in LOJA, while 13 digits are taken as a plain name.
TEST_F(DMCarrinhoBanco, CodeChoosesTheDatabase) {
    struct Caso {
        std::string banco;
        std::chrono::system_clock::time_point agora;
        std::string esperado;
    };
    const auto marco = HoraLocal(2024, 3, 15);
    const std::vector<Caso> casos{
        {"0", marco, "matriz"},
        {"M", marco, "matriz"},
        {"m", marco, "m"},  // exact comparison: a database named m
        {"T", marco, "terminal"},
        {"C", marco, "caixa"},
        {"X", HoraLocal(2024, 6, 30), "BancoXML_2024_01"},
        {"X", HoraLocal(2024, 7, 1), "BancoXML_2024_07"},
        {"11.222.333/0001-81", marco, "loja_cnpj"},  // a CNPJ with its punctuation
        {"11222333000181", marco, "loja_cnpj"},
        {"1234567890123", marco, "1234567890123"},  // 13 digits: a database name
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.banco);
        // Each case gets its own connection clock, because the "X" choice depends on the date.
        ModuloCarrinho modulo(NovaConexao(caso.agora));
        ASSERT_TRUE(modulo.ConectarBanco(caso.banco));
        EXPECT_TRUE(modulo.Conexao().Conectado());
        EXPECT_EQ(BancoAberto(modulo), caso.esperado);
    }
}

// An m.db with the same table exists in another folder, so a false result shows that codes
// carrying ";Server=", ";DriverID=" or a relative path are not read as extra connection settings
// or as a path.
TEST_F(DMCarrinhoBanco, CodesThatOpenNothingGiveFalse) {
    const std::string outraPasta = (pasta.Caminho() / "outra").string();
    std::filesystem::create_directories(outraPasta);
    ExecutarSqlite(std::filesystem::path(outraPasta) / "m.db", "create table qual (nome varchar(60));");
    for (const std::string& banco : {std::string("naoexiste"), std::string(""), "m;Server=" + outraPasta,
                                     std::string("m;DriverID=SQLite"), std::string("../bancos/m")}) {
        SCOPED_TRACE(banco);
        ModuloCarrinho modulo(NovaConexao());
        EXPECT_FALSE(modulo.ConectarBanco(banco));
        EXPECT_FALSE(modulo.Conectado());
    }
}

// A second call repoints the same module; a failed call leaves it disconnected rather than still
// on the terminal database.
TEST_F(DMCarrinhoBanco, SecondCallRepointsTheConnection) {
    ModuloCarrinho modulo(NovaConexao());
    ASSERT_TRUE(modulo.ConectarBanco("M"));
    EXPECT_EQ(BancoAberto(modulo), "matriz");
    ASSERT_TRUE(modulo.ConectarBanco("T"));
    EXPECT_EQ(BancoAberto(modulo), "terminal");
    EXPECT_FALSE(modulo.ConectarBanco("naoexiste"));
    EXPECT_FALSE(modulo.Conectado());
}

// Without a connection module nothing opens, and the failure is logged exactly once.
TEST_F(DMCarrinhoBanco, WithoutConnectionModuleNothingOpens) {
    ModuloCarrinho modulo(nullptr);
    EXPECT_FALSE(modulo.ConectarBanco("M"));
    EXPECT_EQ(Ocorrencias(Log(), "Erro ao conectar no banco M"), 1);
}

// PATH_NFE is the executable folder ending in exactly one '/'; before any load, the fiscal model
// is 0 and the issuer CNPJ is empty.
TEST_F(AmbienteCarrinho, NewModuleKnowsTheExecutableFolder) {
    const ModuloCarrinho modulo(NovaConexao());
    EXPECT_EQ(modulo.PATH_NFE(), RetornaDiretorioExecutavel());
    ASSERT_GE(modulo.PATH_NFE().size(), 2u);
    EXPECT_EQ(modulo.PATH_NFE().back(), '/');
    EXPECT_NE(modulo.PATH_NFE()[modulo.PATH_NFE().size() - 2], '/');
    EXPECT_EQ(modulo.Cfg().vModeloNF, 0);
    EXPECT_TRUE(modulo.Emit().EmitCNPJ.empty());
}

// The stored product statement takes its code as p1; an unknown code returns no rows, and after
// configuracao is emptied the product still comes back with null PIS and COFINS rates.
TEST_F(AmbienteCarrinho, ProductIsFoundWithOrWithoutTheStoreRates) {
    CriarBancoLoja("matriz");
    ModuloCarrinho modulo(NovaConexao());
    ASSERT_TRUE(modulo.ConectarBanco("M"));
    auto& conexao = modulo.Conexao();
    const std::string qrProduto(sql::carrinho::Produto.Texto);

    auto produto = conexao.Consultar(qrProduto, db::Params{{"p1", db::Value(10)}});
    ASSERT_EQ(produto.rowCount(), 1u);
    EXPECT_EQ(produto.at(0, "descricao").toText(), "Suco de laranja");
    EXPECT_DOUBLE_EQ(produto.at(0, "perc_pis").toDouble().value_or(-1), 0.65);
    EXPECT_DOUBLE_EQ(produto.at(0, "perc_cofins").toDouble().value_or(-1), 3.0);

    EXPECT_TRUE(conexao.Consultar(qrProduto, db::Params{{"p1", db::Value(999)}}).empty());

    conexao.Executar("delete from configuracao");
    produto = conexao.Consultar(qrProduto, db::Params{{"p1", db::Value(10)}});
    ASSERT_EQ(produto.rowCount(), 1u);
    EXPECT_TRUE(produto.at(0, "perc_pis").isNull());
    EXPECT_TRUE(produto.at(0, "perc_cofins").isNull());
}

}  // namespace
}  // namespace vorn::testes
