// The printing and tab schema brought up on fresh SQLite databases made from the back-office
// fixture, and what happens when a step fails.
#include <gtest/gtest.h>

#include "ConexaoTestApoio.h"
#include "connections/unDMConexao.h"

namespace vorn {
namespace {

using teste::TAmbiente;

class EstruturaImpressaoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* banco : {"BancoTarkoMatriz", "BancoTerminal"}) {
            teste::CriarBanco(ambiente.Bancos(), banco, {teste::Fixture("backoffice.sql")});
        }
        ambiente.RegistroPadrao();
    }

    // Everything the schema consists of, in a stable order.
    std::string Esquema(const std::string& banco) {
        TConexaoBanco conexao;
        conexao.DefinirTextoConexao("Database=" + banco + ";User_Name=;Password=;Server=" +
                                    ambiente.PastaBancos() + ";DriverID=SQLite;MARS=Yes");
        conexao.Conectar();
        return DataSetParaJSON(
                   conexao.Consultar("select type as type, name as name, sql as sql from sqlite_master "
                                     "where name not like 'sqlite_%' order by type, name"),
                   true)
            .dump();
    }

    bool TemTabela(const std::string& banco, const std::string& tabela) {
        return Esquema(banco).find("\"name\":\"" + tabela + "\"") != std::string::npos;
    }

    std::vector<std::string> Erros() {
        std::vector<std::string> erros;
        for (const auto& linha : ambiente.Log()) {
            if (linha.rfind("Erro ao verificar estrutura do servidor: ", 0) == 0) erros.push_back(linha);
        }
        return erros;
    }

    TAmbiente ambiente;
};

TEST_F(EstruturaImpressaoTest, DuasVezesSegundaNaoMudaNada) {
    TDMConexao modulo;
    modulo.VerificarEstruturaImpressao();
    ASSERT_TRUE(Erros().empty()) << ambiente.LogInteiro();
    for (const char* banco : {"BancoTarkoMatriz", "BancoTerminal"}) {
        for (const char* tabela :
             {"PRODUTO_CATEGORIA", "CMD_IMPRESSAO", "CMD_LISTA_IMPRESSAO_ITEM", "IMP_CONTROLE",
              "MONTAGEM_CARDAPIO", "MESA_STATUS", "MIDIA_DEVICE_DEPART"}) {
            EXPECT_TRUE(TemTabela(banco, tabela)) << banco << " " << tabela;
        }
    }
    const std::string central = Esquema("BancoTarkoMatriz");
    const std::string terminal = Esquema("BancoTerminal");
    EXPECT_EQ(central, terminal);

    modulo.ExecutaComandoSQL(
        "INSERT INTO CMD_IMPRESSAO (DESCRICAO, PORTA_IMPRESSAO) VALUES ('Cozinha', 'cozinha')");
    modulo.VerificarEstruturaImpressao();
    EXPECT_TRUE(Erros().empty()) << ambiente.LogInteiro();
    EXPECT_EQ(Esquema("BancoTarkoMatriz"), central);
    EXPECT_EQ(Esquema("BancoTerminal"), terminal);
    EXPECT_EQ(modulo.GerarJSONTable("select DESCRICAO as d, CHK_ATIVO as a from CMD_IMPRESSAO", false).dump(),
              R"([{"d":"Cozinha","a":"T"}])");
}

TEST_F(EstruturaImpressaoTest, TerminalInalcancavelDepoisDaCentral) {
    ambiente.Registro("[SOFTWARE\\Vorn\\VornServer05]\ninstancia=" + ambiente.PastaBancos() +
                      "\nbanco=BancoTarkoMatriz\ndriver=SQLite\n");
    TDMConexao modulo;
    modulo.VerificarEstruturaImpressao();
    EXPECT_TRUE(TemTabela("BancoTarkoMatriz", "IMP_CONTROLE"));
    EXPECT_FALSE(TemTabela("BancoTerminal", "IMP_CONTROLE"));
    EXPECT_TRUE(ambiente.LogContem("Erro ao conectar no banco terminal: Instância e banco não encontrados."));
    ASSERT_EQ(Erros().size(), 1U) << ambiente.LogInteiro();
    EXPECT_EQ(Erros()[0],
              "Erro ao verificar estrutura do servidor: A conexão FDConexaoTerminal não está aberta.");
}

TEST_F(EstruturaImpressaoTest, FalhaNaCentralEncerraASequencia) {
    // A central database without the back office's tab items: the tables are created, the first
    // addition to CMD_ITEM fails, and nothing else runs (not even on the terminal database).
    TConexaoBanco conexao;
    conexao.DefinirTextoConexao("Database=BancoTarkoMatriz;User_Name=;Password=;Server=" +
                                ambiente.PastaBancos() + ";DriverID=SQLite;MARS=Yes");
    conexao.Conectar();
    conexao.ExecutarLote("DROP TABLE CMD_ITEM");
    conexao.Fechar();

    TDMConexao modulo;
    modulo.VerificarEstruturaImpressao();
    ASSERT_EQ(Erros().size(), 1U) << ambiente.LogInteiro();
    EXPECT_NE(Erros()[0].find("CMD_ITEM"), std::string::npos) << Erros()[0];
    EXPECT_TRUE(TemTabela("BancoTarkoMatriz", "MESA_STATUS"));
    EXPECT_FALSE(TemTabela("BancoTarkoMatriz", "CMD_ITEM"));
    EXPECT_FALSE(TemTabela("BancoTerminal", "IMP_CONTROLE"));

    // Once the table is back, the next run completes what was missing.
    conexao.Conectar();
    conexao.ExecutarLote(
        "CREATE TABLE CMD_ITEM (AUTONUM INTEGER PRIMARY KEY, DOCUMENTO int, OBS varchar(100))");
    conexao.Fechar();
    modulo.VerificarEstruturaImpressao();
    EXPECT_EQ(Erros().size(), 1U) << ambiente.LogInteiro();
    EXPECT_TRUE(TemTabela("BancoTerminal", "IMP_CONTROLE"));
    EXPECT_NE(Esquema("BancoTarkoMatriz").find("ID_ITEM_CARDAPIO"), std::string::npos);
}

TEST_F(EstruturaImpressaoTest, CentralInalcancavelNaoLevanta) {
    ambiente.Registro("");
    TDMConexao modulo;
    EXPECT_NO_THROW(modulo.VerificarEstruturaImpressao());
    ASSERT_EQ(Erros().size(), 1U);
    EXPECT_EQ(Erros()[0],
              "Erro ao verificar estrutura do servidor: A conexão FDConexaoMatriz não está aberta.");
}

TEST(ConexaoGlobalTest, DefinirELer) {
    EXPECT_EQ(LerConexao(), nullptr);
    auto modulo = std::make_shared<TDMConexao>();
    DefinirConexao(modulo);
    EXPECT_EQ(LerConexao(), modulo);
    DefinirConexao(nullptr);
    EXPECT_EQ(LerConexao(), nullptr);
}

}  // namespace
}  // namespace vorn
