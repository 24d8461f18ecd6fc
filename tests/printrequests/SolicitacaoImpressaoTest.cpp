// The print-request queue IMP_CONTROLE on the SQLite central database of the back-office fixture
// with the service's printing tables: one pending row per origin, kind and document, values bound,
// texts longer than their columns refused.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "connections/ConexaoTestApoio.h"
#include "printrequests/unSolicitacaoImpressao.h"
#include "support/SqliteApoio.h"

namespace vorn {
namespace {

class SolicitacaoImpressao : public ::testing::Test {
  protected:
    void SetUp() override {
        ambiente.BancosComEsquemaImpressao();
        conexao.DefinirTextoConexao(ambiente.TextoConexao());
        conexao.Conectar();
    }

    // The first column of the first row of the central database; "<null>" for NULL.
    std::string Valor(const std::string& sql) const {
        return testes::ConsultarSqlite(ambiente.Bancos() / "BancoTarkoMatriz.db", sql, "<null>", "<none>");
    }
    // "ID_TABELA/TIPO/DOCUMENTO/FLG/IMPRESSORA/COD_LISTA" of every request, in ID order.
    std::string Fila() const {
        return Valor(
            "select group_concat(x, ' | ') from (select ID_TABELA || '/' || TIPO_IMPRESSAO || '/' || "
            "DOCUMENTO "
            "|| '/' || coalesce(FLG_IMPRESSAO, '-') || '/' || coalesce(IMPRESSORA, '-') || '/' || "
            "coalesce(COD_LISTA, '-') as x from IMP_CONTROLE order by ID)");
    }

    teste::TAmbiente ambiente;
    TConexaoBanco conexao;
};

TEST_F(SolicitacaoImpressao, EscritorReutilizavelPorOrigemTipoEDocumento) {
    SolicitarImpressao(conexao, kOrigemMarketplace, "PEDIDO_IFOOD", "A-1", "");
    SolicitarImpressao(conexao, kOrigemMarketplace, "COZINHA_IFOOD", "A-1", "COZINHA", 1);
    SolicitarImpressao(conexao, kOrigemMarketplace, "PEDIDO_IFOOD", "A-1", "BAR");
    SolicitarImpressao(conexao, kOrigemDanfe, "DANFE_IFOOD", "A-1", "BAR");
    // A repeated request without a list keeps the row's list.
    SolicitarImpressao(conexao, kOrigemMarketplace, "COZINHA_IFOOD", "A-1", "BAR");
    EXPECT_EQ(Fila(),
              "23/PEDIDO_IFOOD/A-1/P/BAR/- | 23/COZINHA_IFOOD/A-1/P/BAR/1 | 25/DANFE_IFOOD/A-1/P/BAR/-");

    // Values are bound: quotes and SQL stay text.
    SolicitarImpressao(conexao, kOrigemComanda, "COMANDA", "1' OR '1'='1",
                       "x'); DROP TABLE IMP_CONTROLE; --");
    EXPECT_EQ(Valor("select IMPRESSORA from IMP_CONTROLE where DOCUMENTO = '1'' OR ''1''=''1'"),
              "x'); DROP TABLE IMP_CONTROLE; --");

    // Texts longer than their columns are refused before anything is written.
    EXPECT_THROW(SolicitarImpressao(conexao, kOrigemMarketplace, std::string(26, 'T'), "A-2", ""),
                 std::runtime_error);
    EXPECT_THROW(SolicitarImpressao(conexao, kOrigemMarketplace, "PEDIDO", "A-2", std::string(51, 'i')),
                 std::runtime_error);
    // The limit counts characters, not bytes.
    std::string acentuada;
    for (int i = 0; i < 50; ++i) acentuada += "ã";
    EXPECT_NO_THROW(SolicitarImpressao(conexao, kOrigemMarketplace, "PEDIDO", "A-2", acentuada));
    EXPECT_EQ(Valor("select count(*) from IMP_CONTROLE where DOCUMENTO = 'A-2'"), "1");
}

TEST_F(SolicitacaoImpressao, FalhaDoBancoComOPrefixoDosComandos) {
    conexao.Executar("DROP TABLE IMP_CONTROLE");
    try {
        SolicitarImpressao(conexao, kOrigemComanda, "COMANDA", "1", "CAIXA");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Erro ao executar comando! ", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace vorn
