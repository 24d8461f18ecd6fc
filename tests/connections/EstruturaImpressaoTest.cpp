// The printing and tab schema brought up on fresh SQLite databases made from the back-office
// fixture, and what happens when a step fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ConexaoTestApoio.h"
#include "connections/unDMConexao.h"
#include "core/unConfig.h"
#include "sql/Catraca.h"
#include "sql/Comandas.h"
#include "sql/ConsultasComanda.h"
#include "sql/Impressao.h"

namespace vorn {
namespace {

using teste::TAmbiente;

class EstruturaImpressaoTest : public ::testing::Test {
  protected:
    // Each test gets its own data root through TAmbiente. Only the central and terminal databases
    // are made, from the back-office fixture alone, so they have no LOJA row. The usual registry
    // also names auxiliary and cash-register databases, which do not exist here.
    void SetUp() override {
        for (const char* banco : {"BancoTarkoMatriz", "BancoTerminal"}) {
            teste::CriarBanco(ambiente.Bancos(), banco, {teste::Fixture("backoffice.sql")});
        }
        ambiente.RegistroPadrao();
    }

    // Everything the schema consists of, in a stable order.
    std::string Esquema(const std::string& banco) {
        // Esquema opens a fresh connection on each call, so it reads what the module left on disk.
        // It dumps every sqlite_master entry, ordered by type and name, so two schemas can be
        // compared as plain strings.
        TConexaoBanco conexao;
        conexao.DefinirTextoConexao(ambiente.TextoConexao(banco));
        conexao.Conectar();
        return DataSetParaJSON(
                   conexao.Consultar("select type as type, name as name, sql as sql from sqlite_master "
                                     "where name not like 'sqlite_%' order by type, name"),
                   true)
            .dump();
    }

    bool TemTabela(const std::string& banco, const std::string& tabela) {
        // The match includes the closing quote, so "CMD_ITEM" finds "name":"CMD_ITEM" but not
        // "name":"CMD_ITEM_DOCUMENTO". It matches any sqlite_master entry of that name, not only
        // tables.
        return Esquema(banco).find("\"name\":\"" + tabela + "\"") != std::string::npos;
    }

    // Only lines that start with the structure-check prefix count; rfind(..., 0) == 0 is a
    // starts-with test. Connection errors and index lines have other prefixes and are left out.
    // The log is never cleared here, so a second run's errors add to the first run's.
    std::vector<std::string> Erros() {
        std::vector<std::string> erros;
        for (const auto& linha : ambiente.Log()) {
            if (linha.rfind("Erro ao verificar estrutura do servidor: ", 0) == 0) erros.push_back(linha);
        }
        return erros;
    }

    TAmbiente ambiente;
};

// The first run must create the tables in both databases and leave the two schemas identical. The
// second run, on databases that now hold a row, must change neither schema.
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

    // CHK_ATIVO is not given, yet the row reads back with 'T'. So the column default the first run
    // set is still there after the second run, and the row was not lost.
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
    // The registry names only the central database, so the terminal connection cannot be resolved.
    ambiente.Registro("[SOFTWARE\\Vorn\\VornServer05]\ninstancia=" + ambiente.PastaBancos() +
                      "\nbanco=BancoTarkoMatriz\ndriver=SQLite\n");
    TDMConexao modulo;
    modulo.VerificarEstruturaImpressao();
    // The central schema is complete, which shows the central steps finish before the terminal
    // connection is tried.
    EXPECT_TRUE(TemTabela("BancoTarkoMatriz", "IMP_CONTROLE"));
    EXPECT_FALSE(TemTabela("BancoTerminal", "IMP_CONTROLE"));
    EXPECT_TRUE(ambiente.LogContem("Erro ao conectar no banco terminal: Instância e banco não encontrados."));
    // The connection failure is logged under its own message. The structure check then adds
    // exactly one error, naming the terminal connection that is not open.
    ASSERT_EQ(Erros().size(), 1U) << ambiente.LogInteiro();
    EXPECT_EQ(Erros()[0],
              "Erro ao verificar estrutura do servidor: A conexão FDConexaoTerminal não está aberta.");
}

TEST_F(EstruturaImpressaoTest, FalhaNaCentralEncerraASequencia) {
    // A central database without the back office's tab items: the tables are created, the first
    // addition to CMD_ITEM fails, and nothing else runs (not even on the terminal database).
    TConexaoBanco conexao;
    // The table is dropped through a separate connection, which is closed before the module runs.
    // The same object is reopened further down to put the table back.
    conexao.DefinirTextoConexao(ambiente.TextoConexao());
    conexao.Conectar();
    conexao.ExecutarLote("DROP TABLE CMD_ITEM");
    conexao.Fechar();

    TDMConexao modulo;
    modulo.VerificarEstruturaImpressao();
    // The single error names CMD_ITEM. MESA_STATUS exists, so the table steps ran before the
    // column additions failed. The terminal has no IMP_CONTROLE, so the failure stops the terminal
    // steps as well.
    ASSERT_EQ(Erros().size(), 1U) << ambiente.LogInteiro();
    EXPECT_NE(Erros()[0].find("CMD_ITEM"), std::string::npos) << Erros()[0];
    EXPECT_TRUE(TemTabela("BancoTarkoMatriz", "MESA_STATUS"));
    EXPECT_FALSE(TemTabela("BancoTarkoMatriz", "CMD_ITEM"));
    EXPECT_FALSE(TemTabela("BancoTerminal", "IMP_CONTROLE"));

    // Once the table is back, the next run completes what was missing.
    conexao.Conectar();
    // The table comes back with only three columns. The next run must add the columns it lacks,
    // such as ID_ITEM_CARDAPIO.
    conexao.ExecutarLote(
        "CREATE TABLE CMD_ITEM (AUTONUM INTEGER PRIMARY KEY, DOCUMENTO int, OBS varchar(100))");
    conexao.Fechar();
    modulo.VerificarEstruturaImpressao();
    // The count still includes the first run's line. A count of 1 means the second run logged no
    // new error.
    EXPECT_EQ(Erros().size(), 1U) << ambiente.LogInteiro();
    EXPECT_TRUE(TemTabela("BancoTerminal", "IMP_CONTROLE"));
    EXPECT_NE(Esquema("BancoTarkoMatriz").find("ID_ITEM_CARDAPIO"), std::string::npos);
}

TEST_F(EstruturaImpressaoTest, CentralInalcancavelNaoLevanta) {
    // An empty registry leaves no central database to connect to. The check must log this and not
    // throw.
    ambiente.Registro("");
    TDMConexao modulo;
    EXPECT_NO_THROW(modulo.VerificarEstruturaImpressao());
    ASSERT_EQ(Erros().size(), 1U);
    EXPECT_EQ(Erros()[0],
              "Erro ao verificar estrutura do servidor: A conexão FDConexaoMatriz não está aberta.");
}

// ---------------------------------------------------------------------------------------------
// The indexes of the tab tables

class IndicesComandaTest : public EstruturaImpressaoTest {
  protected:
    // These are the two databases that receive the schema and the indexes in these tests.
    static constexpr const char* kBancos[] = {"BancoTarkoMatriz", "BancoTerminal"};

    // Each call returns a new connection that the caller owns. Where it is used in one expression,
    // such as Conectar(banco)->Consultar(...), the connection is destroyed at the end of that
    // statement.
    std::unique_ptr<TConexaoBanco> Conectar(const std::string& banco) {
        auto conexao = std::make_unique<TConexaoBanco>();
        conexao->DefinirTextoConexao(ambiente.TextoConexao(banco));
        conexao->Conectar();
        return conexao;
    }

    // The back office as one that never made its indexes.
    void SemIndicesDaRetaguarda() {
        // These five back-office indexes are dropped in both databases. Without them the tab
        // tables have nothing the service's own indexes would duplicate.
        for (const char* banco : kBancos) {
            const auto conexao = Conectar(banco);
            for (const char* indice : {"IX_CMD_NOTA_COMANDA_BAIXA", "IX_CMD_NOTA_BAIXA",
                                       "IX_CMD_ITEM_DOCUMENTO", "IX_CMD_ITEM_COMANDA", "IX_CMD_ITEM_DATA"}) {
                conexao->ExecutarLote(std::string("DROP INDEX ") + indice);
            }
        }
    }

    // Writes the service's ini and reads it as the start does.
    void Ini(const std::string& texto) {
        {
            // The inner block closes the stream before the file is read, so LerIniServico sees the
            // whole text. TAmbiente resets the settings it loads at the end of the test.
            std::ofstream saida(ambiente.Dados() / "VornServer05.ini", std::ios::trunc);
            saida << texto;
        }
        LerIniServico(ArquivoIniServico);
    }

    // The indexes of a database under the service's names.
    std::vector<std::string> IndicesDoServico(const std::string& banco) {
        std::vector<std::string> nomes;
        // Only names with the service's prefix are kept. They are ordered by name so the list can
        // be compared with kIndicesServico.
        const db::Result linhas = Conectar(banco)->Consultar(
            "select name as name from sqlite_master where type = 'index' and name like 'IX_S05_%' order by "
            "name");
        for (const auto& linha : linhas.rows()) nomes.push_back(linha.front().toText());
        return nomes;
    }

    // The lines of the log about indexes.
    std::vector<std::string> LinhasIndices() {
        std::vector<std::string> linhas;
        for (const auto& linha : ambiente.Log()) {
            // "ndice" matches both "índice" and "Índice" without depending on the case of the
            // accented first letter.
            if (linha.find("ndice") != std::string::npos) linhas.push_back(linha);
        }
        return linhas;
    }

    // The indexes a statement's plan searches with ("... USING [COVERING ]INDEX <name> ...").
    std::vector<std::string> IndicesDoPlano(const std::string& banco, std::string_view texto,
                                            const db::Params& parametros) {
        // For each plan step, the last column holds the detail text. An example is "SEARCH
        // CMD_ITEM USING INDEX IX_S05_CMD_ITEM_DOCUMENTO (DOCUMENTO=?)".
        const std::string plano = "EXPLAIN QUERY PLAN " + std::string(texto);
        std::vector<std::string> indices;
        const db::Result linhas = Conectar(banco)->Consultar(plano, parametros);
        for (const auto& linha : linhas.rows()) {
            const std::string passo = linha.back().toText();
            const auto usando = passo.find(" USING ");
            // "INDEX " is searched for only after " USING ". Steps such as "USING INTEGER PRIMARY
            // KEY" or full scans yield npos and are skipped.
            const auto indice = usando == std::string::npos ? usando : passo.find("INDEX ", usando);
            if (indice == std::string::npos) continue;
            // The 6 is the length of "INDEX ". In the example above, the name runs from there to
            // the next space. If the name is the last word, find returns npos and substr takes the
            // rest of the text.
            const auto inicio = indice + 6;
            indices.push_back(passo.substr(inicio, passo.find(' ', inicio) - inicio));
        }
        return indices;
    }
};

// The list is in name order, as IndicesDoServico returns it. Its first entry is the DATA index and
// its last the VINC_PRODUTO_OBS index, and later tests rely on that when they drop the first or
// the last entry.
const std::vector<std::string> kIndicesServico = {
    "IX_S05_CMD_ITEM_DATA",      "IX_S05_CMD_ITEM_DOCUMENTO",   "IX_S05_CMD_ITEM_NUM_COMANDA",
    "IX_S05_CMD_NOTA_CHK_BAIXA", "IX_S05_CMD_NOTA_NUM_COMANDA", "IX_S05_VINC_PRODUTO_OBS_ITEM"};

TEST_F(IndicesComandaTest, CriaOsQueFaltamUmaVezComUmaLinhaCada) {
    SemIndicesDaRetaguarda();
    TDMConexao modulo;
    modulo.VerificarEstruturaImpressao();
    ASSERT_TRUE(Erros().empty()) << ambiente.LogInteiro();
    std::vector<std::string> esperadas;
    for (const char* banco : kBancos) {
        EXPECT_EQ(IndicesDoServico(banco), kIndicesServico) << banco;
        // The expected lines follow creation order, not name order. For each database, central
        // first, there are six lines, twelve in all, and the whole log must match exactly.
        for (const char* indice :
             {"IX_S05_CMD_NOTA_NUM_COMANDA em CMD_NOTA (NUM_COMANDA, CHK_BAIXA)",
              "IX_S05_CMD_NOTA_CHK_BAIXA em CMD_NOTA (CHK_BAIXA)",
              "IX_S05_CMD_ITEM_DOCUMENTO em CMD_ITEM (DOCUMENTO, NUM_ITEM)",
              "IX_S05_CMD_ITEM_NUM_COMANDA em CMD_ITEM (NUM_COMANDA, DOCUMENTO, NUM_ITEM)",
              "IX_S05_CMD_ITEM_DATA em CMD_ITEM (DATA)",
              "IX_S05_VINC_PRODUTO_OBS_ITEM em VINC_PRODUTO_OBS (ID_DOCUMENTO, ID_NUM_ITEM)"}) {
            esperadas.push_back(std::string("Criado o índice ") + indice + " no banco " + banco + ".");
        }
    }
    EXPECT_EQ(LinhasIndices(), esperadas);

    // The statements then search by them instead of reading the tables whole.
    struct Plano {
        std::string_view texto;
        db::Params parametros;
        const char* indice;
    };
    // The plans are checked on the central database only. RepararPrecos appears twice because its
    // plan must use both the CMD_NOTA index and the CMD_ITEM index.
    const Plano planos[] = {
        {sql::impressao::RetornarDocumento, {{"num_comanda", 12}}, "IX_S05_CMD_NOTA_NUM_COMANDA"},
        {sql::catraca::ComandaAberta, {{"piComanda", 12}}, "IX_S05_CMD_NOTA_NUM_COMANDA"},
        {sql::comandas::RepararPrecos, {{"num_comanda", 12}}, "IX_S05_CMD_NOTA_NUM_COMANDA"},
        {sql::comandas::RepararPrecos, {{"num_comanda", 12}}, "IX_S05_CMD_ITEM_DOCUMENTO"},
        {sql::impressao::MarcarItensImpressos, {{"documento", 7}}, "IX_S05_CMD_ITEM_DOCUMENTO"},
        {sql::SQL_ImprimirCozinha, {{"p1", 7}, {"p2", 1}}, "IX_S05_CMD_ITEM_DOCUMENTO"},
        {sql::catraca::ComandasTec, {}, "IX_S05_CMD_NOTA_CHK_BAIXA"},
        {"SELECT count(*) FROM CMD_ITEM WHERE NUM_COMANDA = :n", {{"n", 12}}, "IX_S05_CMD_ITEM_NUM_COMANDA"},
        // The duplicate test of an item write reads the index alone, not the tab number's history.
        {"SELECT 1 FROM CMD_ITEM WHERE DOCUMENTO = :d AND NUM_COMANDA = :n AND NUM_ITEM = :i",
         {{"d", 7}, {"n", 12}, {"i", 2}},
         "IX_S05_CMD_ITEM_NUM_COMANDA"},
        {"SELECT count(*) FROM CMD_ITEM WHERE DATA >= :dia AND DATA < :dia_seguinte",
         {{"dia", "2024-07-01 00:00:00"}, {"dia_seguinte", "2024-07-02 00:00:00"}},
         "IX_S05_CMD_ITEM_DATA"},
    };
    for (const auto& p : planos) {
        const auto usados = IndicesDoPlano("BancoTarkoMatriz", p.texto, p.parametros);
        EXPECT_NE(std::find(usados.begin(), usados.end(), p.indice), usados.end()) << p.indice << "\n"
                                                                                   << p.texto;
    }

    // A second start finds them all and says nothing.
    const std::string central = Esquema("BancoTarkoMatriz");
    // Clearing the log makes the second run's silence measurable on its own, apart from the first
    // run's twelve lines.
    ambiente.LimparLog();
    modulo.VerificarEstruturaImpressao();
    EXPECT_TRUE(LinhasIndices().empty()) << ambiente.LogInteiro();
    EXPECT_EQ(Esquema("BancoTarkoMatriz"), central);
}

TEST_F(IndicesComandaTest, OsDaRetaguardaSaoMantidosComSeusNomes) {
    // The back office of the fixture has its own indexes on the tab tables; only the index of the
    // service's own table is made.
    TDMConexao modulo;
    // The back-office indexes are left in place, so only the VINC_PRODUTO_OBS index is made. That
    // gives two log lines, one per database.
    modulo.VerificarEstruturaImpressao();
    ASSERT_TRUE(Erros().empty()) << ambiente.LogInteiro();
    for (const char* banco : kBancos) {
        EXPECT_EQ(IndicesDoServico(banco), std::vector<std::string>{"IX_S05_VINC_PRODUTO_OBS_ITEM"}) << banco;
        EXPECT_NE(Esquema(banco).find("IX_CMD_NOTA_COMANDA_BAIXA"), std::string::npos);
    }
    EXPECT_EQ(LinhasIndices().size(), 2U) << ambiente.LogInteiro();
}

TEST_F(IndicesComandaTest, ComAChaveDesligadaSoAvisaOsAusentes) {
    SemIndicesDaRetaguarda();
    // With the switch off, nothing is created. Each missing index gives one warning per database:
    // 2 × 6 = 12 lines.
    Ini("[CONFIG]\nCriarIndices=NAO\n");
    TDMConexao modulo;
    modulo.VerificarEstruturaImpressao();
    ASSERT_TRUE(Erros().empty()) << ambiente.LogInteiro();
    for (const char* banco : kBancos) EXPECT_TRUE(IndicesDoServico(banco).empty()) << banco;
    const auto linhas = LinhasIndices();
    ASSERT_EQ(linhas.size(), 2 * kIndicesServico.size()) << ambiente.LogInteiro();
    EXPECT_EQ(linhas.front(),
              "Falta o índice IX_S05_CMD_NOTA_NUM_COMANDA em CMD_NOTA (NUM_COMANDA, CHK_BAIXA) no banco "
              "BancoTarkoMatriz (CriarIndices=NAO): as consultas dessa tabela a leem inteira.");
    for (const auto& linha : linhas) EXPECT_EQ(linha.rfind("Falta o índice IX_S05_", 0), 0U) << linha;

    // Switched on again, the next start makes them.
    Ini("[CONFIG]\nCriarIndices=sim\n");
    modulo.VerificarEstruturaImpressao();
    for (const char* banco : kBancos) EXPECT_EQ(IndicesDoServico(banco), kIndicesServico) << banco;
}

TEST_F(IndicesComandaTest, UmIndiceQueFalhaNaoImpedeOsOutros) {
    // A central CMD_ITEM without the DATA column: that index cannot be made, the others are.
    SemIndicesDaRetaguarda();
    // Without the DATA column, only IX_S05_CMD_ITEM_DATA fails, and it fails only on the central
    // database.
    Conectar("BancoTarkoMatriz")->ExecutarLote("ALTER TABLE CMD_ITEM DROP COLUMN DATA");
    TDMConexao modulo;
    modulo.VerificarEstruturaImpressao();
    // An index failure is logged with its own "Erro ao criar o índice" prefix, not the
    // structure-check prefix, so Erros stays empty.
    EXPECT_TRUE(Erros().empty()) << ambiente.LogInteiro();
    std::vector<std::string> semData = kIndicesServico;
    // This removes the first entry, which is IX_S05_CMD_ITEM_DATA.
    semData.erase(semData.begin());
    EXPECT_EQ(IndicesDoServico("BancoTarkoMatriz"), semData);
    EXPECT_EQ(IndicesDoServico("BancoTerminal"), kIndicesServico);
    int falhas = 0;
    for (const auto& linha : LinhasIndices()) {
        if (linha.rfind("Erro ao criar o índice IX_S05_CMD_ITEM_DATA em CMD_ITEM (DATA) no banco "
                        "BancoTarkoMatriz: ",
                        0) == 0) {
            ++falhas;
        }
    }
    EXPECT_EQ(falhas, 1) << ambiente.LogInteiro();
}

TEST_F(IndicesComandaTest, UmaTabelaQueOBancoNaoTemEPulada) {
    SemIndicesDaRetaguarda();
    const auto conexao = Conectar("BancoTarkoMatriz");
    // The index step runs alone on the central database, with the module's own index list. The
    // table steps that create VINC_PRODUTO_OBS did not run, so that entry is skipped.
    VerificarIndices(*conexao, TDMConexao::SQL_CreateIndexes(), true);
    // VINC_PRODUTO_OBS is made by the table steps, which did not run here.
    EXPECT_EQ(IndicesDoServico("BancoTarkoMatriz"),
              std::vector<std::string>(kIndicesServico.begin(), kIndicesServico.end() - 1));
    // Five lines for five indexes means the skipped table writes no index line.
    EXPECT_EQ(LinhasIndices().size(), kIndicesServico.size() - 1) << ambiente.LogInteiro();
}

// The global module holder must start empty in this process. It is reset to null at the end so
// later tests find it empty. The comparisons check the identity of the shared pointer.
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
