// Fiscal profile of the device, issuer data, next document number and municipality codes, read
// from a store database natively and through the ODBC driver.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cart/DMCarrinhoAmbienteTest.h"

namespace vorn::testes {
namespace {

// Fixture run once per driver name ("SQLite" and "SQLiteODBC", see the instantiation at the end),
// each run on a new "matriz" store database and a cart module already connected to it.
class ConfigFiscal : public AmbienteCarrinho, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        AmbienteCarrinho::SetUp();
        // The registry is rewritten with the test parameter as the driver, so ConectarBanco("M")
        // opens the database through that driver; the DriverID check below stops the test if it
        // ended up on the other one.
        EscreverRegistro("", GetParam());
        // The file path is kept so that tests can change the database directly with ExecutarSqlite
        // while the module stays connected.
        banco = CriarBancoLoja("matriz");
        modulo = std::make_unique<ModuloCarrinho>(NovaConexao());
        ASSERT_TRUE(modulo->ConectarBanco("M"));
        ASSERT_EQ(modulo->Conexao().Parametro("DriverID"), GetParam());
    }

    // The message raised by `operacao`, or "" when it raised nothing.
    static std::string Falha(const std::function<void()>& operacao) {
        // Only std::runtime_error is caught, so any other exception still fails the test; the
        // empty return on success is what tests compare against when an operation must pass.
        try {
            operacao();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    }

    std::filesystem::path banco;
    std::unique_ptr<ModuloCarrinho> modulo;
};

TEST_P(ConfigFiscal, NfceDeviceProfile) {
    // A token selects its terminal row; on a fresh module the SAT fields stay at 0 and empty for
    // model 65.
    modulo->CarregarConfigFiscal("TOKEN-NFCE");
    EXPECT_EQ(modulo->Cfg().vRegimeTrib, 1);
    EXPECT_EQ(modulo->Cfg().vTipoAmbiente, 2);
    EXPECT_EQ(modulo->Cfg().vSerieNF, 3);
    EXPECT_EQ(modulo->Cfg().vModeloNF, 65);
    EXPECT_EQ(modulo->Cfg().vCFeNumCaixa, 0);
    EXPECT_TRUE(modulo->Cfg().vCFeSign.empty());
}

// Loads on one module build on each other: the SAT values read for model 59 survive a later model
// 65 load.
TEST_P(ConfigFiscal, SatDeviceReadsTheSatConfigurationAndNfceLeavesIt) {
    modulo->CarregarConfigFiscal("TOKEN-SAT");
    EXPECT_EQ(modulo->Cfg().vModeloNF, 59);
    EXPECT_EQ(modulo->Cfg().vSerieNF, 1);
    EXPECT_DOUBLE_EQ(modulo->Cfg().vCFeLayout, 0.08);
    EXPECT_EQ(modulo->Cfg().vCFeSign, "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA");
    EXPECT_EQ(modulo->Cfg().vCFeNumCaixa, 7);

    modulo->CarregarConfigFiscal("TOKEN-NFCE");  // model 65 keeps the SAT fields as they were
    EXPECT_EQ(modulo->Cfg().vModeloNF, 65);
    EXPECT_DOUBLE_EQ(modulo->Cfg().vCFeLayout, 0.08);
    EXPECT_EQ(modulo->Cfg().vCFeNumCaixa, 7);

    // With no SAT row, a SAT load resets the SAT fields (0.08 becomes 0.0, 7 becomes 0) rather
    // than keeping the earlier values.
    ExecutarSqlite(banco, "delete from nfe_sat_cfg");
    modulo->CarregarConfigFiscal("TOKEN-SAT");  // an empty SAT table loads as zero and empty
    EXPECT_EQ(modulo->Cfg().vModeloNF, 59);
    EXPECT_DOUBLE_EQ(modulo->Cfg().vCFeLayout, 0.0);
    EXPECT_TRUE(modulo->Cfg().vCFeSign.empty());
    EXPECT_EQ(modulo->Cfg().vCFeNumCaixa, 0);
}

TEST_P(ConfigFiscal, OtherModelLoadsWithoutError) {
    // Model 55 is neither NFC-e nor SAT and still loads its series without raising.
    EXPECT_NO_THROW(modulo->CarregarConfigFiscal("TOKEN-NFE"));
    EXPECT_EQ(modulo->Cfg().vModeloNF, 55);
    EXPECT_EQ(modulo->Cfg().vSerieNF, 2);
}

TEST_P(ConfigFiscal, UnknownTokenFailsWithTheDeviceMessage) {
    // "-1", a text with quotes and a token one character longer than a real one each match no row,
    // and each failure must end with the token exactly as passed.
    for (const std::string token : {"-1", "x' or '1'='1", "TOKEN-NFCEX"}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(
            Falha([&] { modulo->CarregarConfigFiscal(token); }),
            "Erro ao carregar tabelas NFE_CFG e NFE_TERMINAL: Nenhuma configuração encontrada para este "
            "dispositivo: " +
                token);
    }
    // Once a row with token '-1' exists the same text loads, so the failures above came only from
    // the missing row.
    ExecutarSqlite(banco, "insert into nfe_terminal (token, serie_nf, tipo_nf) values ('-1', 5, 65)");
    modulo->CarregarConfigFiscal("-1");
    EXPECT_EQ(modulo->Cfg().vSerieNF, 5);
}

// The expected state and city codes fit the municipality test below: "23" followed by "4400"
// padded to five digits gives 2304400.
TEST_P(ConfigFiscal, IssuerFieldsAreFilteredAsRegistered) {
    modulo->CarregarEmitente();
    EXPECT_EQ(modulo->Emit().EmitCNPJ, "11222333000181");
    EXPECT_EQ(modulo->Emit().EmitIE, "061234567");
    EXPECT_EQ(modulo->Emit().EmitRazao, "Restaurante Exemplo Ltda");
    EXPECT_EQ(modulo->Emit().EmitFantasia, "Exemplo");
    EXPECT_EQ(modulo->Emit().EmitTelefone, "8533334444");
    EXPECT_EQ(modulo->Emit().EmitLogradouro, "Rua das Flores");
    EXPECT_EQ(modulo->Emit().EmitNumero, "100");
    EXPECT_EQ(modulo->Emit().EmitComplemento, "Loja 2");
    EXPECT_EQ(modulo->Emit().EmitBairro, "Centro");
    EXPECT_EQ(modulo->Emit().EmitMunicipio, "Fortaleza");
    EXPECT_EQ(modulo->Emit().EmitUF, "CE");
    EXPECT_EQ(modulo->Emit().EmitCEP, "60010000");
    EXPECT_EQ(modulo->Emit().EmitCodUF, "23");
    EXPECT_EQ(modulo->Emit().EmitCodMunicipio, "4400");

    // With the store row gone, loading succeeds and clears the issuer fields instead of keeping
    // the previous ones.
    ExecutarSqlite(banco, "delete from loja");
    modulo->CarregarEmitente();
    EXPECT_TRUE(modulo->Emit().EmitCNPJ.empty());
    EXPECT_TRUE(modulo->Emit().EmitRazao.empty());
    EXPECT_TRUE(modulo->Emit().EmitCodUF.empty());
}

// Series and model select the number together: series 3 gives 42 for model 65 but 951 for model
// 59; pairs with no notes, and an empty vnd_nota table, give 1.
TEST_P(ConfigFiscal, NextNumberOfSeriesAndModel) {
    struct Caso {
        int serie, modelo, esperado;
    };
    for (const auto& caso :
         std::vector<Caso>{{3, 65, 42}, {4, 65, 901}, {3, 59, 951}, {9, 65, 1}, {3, 55, 1}}) {
        SCOPED_TRACE(::testing::Message() << caso.serie << "/" << caso.modelo);
        EXPECT_EQ(modulo->ProximoNumeroNota(caso.serie, caso.modelo), caso.esperado);
    }
    ExecutarSqlite(banco, "delete from vnd_nota");
    EXPECT_EQ(modulo->ProximoNumeroNota(3, 65), 1);
}

TEST_P(ConfigFiscal, MunicipalityCodeJoinsStateAndPaddedCity) {
    struct Caso {
        std::string uf, cidade;
        int esperado;
    };
    // Each code is the state's two digits followed by the city code padded to five, e.g. "35" and
    // 308 give 3500308; a city under the wrong state, an unknown name or a quoted text gives 0
    // instead of raising, while a name with an apostrophe still matches its row.
    for (const auto& caso : std::vector<Caso>{{"SP", "São Paulo", 3550308},
                                              {"SP", "Cidade Pequena", 3500308},
                                              {"SP", "Santa Bárbara d'Oeste", 3545803},
                                              {"CE", "Fortaleza", 2304400},
                                              {"CE", "São Paulo", 0},
                                              {"SP", "Atlântida", 0},
                                              {"SP", "x' or '1'='1", 0}}) {
        SCOPED_TRACE(caso.cidade);
        EXPECT_EQ(modulo->CodigoMunicipioIBGE(caso.uf, caso.cidade), caso.esperado);
    }
}

// Each case renames one table away, expects the prefix followed by the driver's own text, then
// renames it back and expects the same module to succeed without reconnecting; every table is
// restored before the next case runs.
TEST_P(ConfigFiscal, DatabaseFailuresCarryTheOperationPrefix) {
    struct Caso {
        std::string tabela;
        std::string prefixo;
        std::function<void(ModuloCarrinho&)> operacao;
    };
    const std::vector<Caso> casos{
        {"nfe_terminal", "Erro ao carregar tabelas NFE_CFG e NFE_TERMINAL: ",
         [](ModuloCarrinho& m) { m.CarregarConfigFiscal("TOKEN-NFCE"); }},
        {"nfe_sat_cfg", "Erro ao carregar tabelas NFE_CFG e NFE_TERMINAL: ",
         [](ModuloCarrinho& m) { m.CarregarConfigFiscal("TOKEN-SAT"); }},
        {"loja", "Erro ao carregar tabela LOJA: ", [](ModuloCarrinho& m) { m.CarregarEmitente(); }},
        {"vnd_nota",
         "Erro ao retornar próxima nota: ", [](ModuloCarrinho& m) { m.ProximoNumeroNota(3, 65); }},
        {"ibge", "Erro ao retornar código de município: ",
         [](ModuloCarrinho& m) { m.CodigoMunicipioIBGE("SP", "São Paulo"); }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.tabela);
        ExecutarSqlite(banco, "alter table " + caso.tabela + " rename to " + caso.tabela + "_fora");
        const std::string falha = Falha([&] { caso.operacao(*modulo); });
        EXPECT_EQ(falha.rfind(caso.prefixo, 0), 0u) << falha;
        EXPECT_GT(falha.size(), caso.prefixo.size()) << falha;
        ExecutarSqlite(banco, "alter table " + caso.tabela + "_fora rename to " + caso.tabela);
        EXPECT_EQ(Falha([&] { caso.operacao(*modulo); }), "");
    }
}

// Texts stored in numeric columns ('A1' as a series, 'X' as a city code) must raise with the
// operation's prefix rather than be read as a number.
TEST_P(ConfigFiscal, ColumnsThatDoNotReadAsNumbersFail) {
    ExecutarSqlite(banco,
                   "update nfe_terminal set serie_nf = 'A1' where token = 'TOKEN-NFCE';"
                   "update ibge set cod_cidade = 'X' where nome_cidade = 'Fortaleza'");
    EXPECT_EQ(Falha([&] {
                  modulo->CarregarConfigFiscal("TOKEN-NFCE");
              }).rfind("Erro ao carregar tabelas NFE_CFG", 0),
              0u);
    EXPECT_EQ(Falha([&] {
                  modulo->CodigoMunicipioIBGE("CE", "Fortaleza");
              }).rfind("Erro ao retornar código de município: ", 0),
              0u);
}

// A module that never called ConectarBanco raises with the LOJA prefix instead of returning empty
// issuer data.
TEST_P(ConfigFiscal, ModuleWithoutOpenDatabaseFailsWithThePrefix) {
    ModuloCarrinho fechado(NovaConexao());
    EXPECT_EQ(Falha([&] { fechado.CarregarEmitente(); }).rfind("Erro ao carregar tabela LOJA: ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ConfigFiscal, ::testing::Values("SQLite", "SQLiteODBC"));

}  // namespace
}  // namespace vorn::testes
