// The cart tables brought up at service start on the central and terminal databases.

#include <gtest/gtest.h>

#include <string>

#include "cart/DMCarrinhoAmbienteTest.h"

namespace vorn::testes {
namespace {

// Every structure failure logged begins with this prefix; tests count its occurrences to learn how
// many start-ups failed.
constexpr const char* kErroEstrutura = "Erro ao verificar estrutura de pedidos do servidor: ";

class EstruturaCarrinho : public AmbienteCarrinho {
  protected:
    // One service start: a new connection module and a new cart module.
    void Iniciar() const {
        TDMCarrinhoPedidos modulo(NovaConexao());
        modulo.VerificarEstruturaCarrinho();
    }

    static std::string Contar(const std::filesystem::path& banco, const std::string& sql) {
        return ConsultarSqlite(banco, "select count(*) from " + sql);
    }
    // Counts how many of the already quoted names in `nomes` are columns of `tabela`, compared in
    // lower case; "'peso', 'ean'" gives "2" when both exist.
    static std::string Colunas(const std::filesystem::path& banco, const std::string& tabela,
                               const std::string& nomes) {
        return Contar(banco, "pragma_table_info('" + tabela + "') where lower(name) in (" + nomes + ")");
    }
    // Gives "1" when an index of exactly this name exists, otherwise "0".
    static std::string Indice(const std::filesystem::path& banco, const std::string& nome) {
        return Contar(banco, "sqlite_master where type = 'index' and name = '" + nome + "'");
    }
};

// The first start creates all 11 tables on both the central and the terminal database without
// logging; a second start must leave the whole sqlite_master dump of each unchanged and log
// nothing.
TEST_F(EstruturaCarrinho, SecondStartChangesNothingAndLogsNothing) {
    const auto matriz = CriarBancoLoja("matriz");
    const auto terminal = CriarBancoLoja("terminal");
    Iniciar();
    for (const auto& banco : {matriz, terminal}) {
        SCOPED_TRACE(banco.string());
        EXPECT_EQ(Contar(banco,
                         "sqlite_master where type = 'table' and lower(name) in ('nfe_sat_documento', "
                         "'cmd_transacao', 'tef_transacao', 'aux_carrinho_itens', 'marketplace_pedidos', "
                         "'marketplace_pedidos_item', 'marketplace_produtos', 'marketplace_pedidos_pgto', "
                         "'marketplace_config', 'vnd_item_cancel_mobile', 'device_token')"),
                  "11");
        EXPECT_EQ(Colunas(banco, "aux_carrinho_itens", "'qtde_promo'"), "1");
        EXPECT_EQ(Colunas(banco, "marketplace_produtos", "'peso', 'ean'"), "2");
    }
    EXPECT_EQ(Log(), "");

    const std::string antesMatriz = EstruturaSqlite(matriz);
    const std::string antesTerminal = EstruturaSqlite(terminal);
    Iniciar();
    EXPECT_EQ(EstruturaSqlite(matriz), antesMatriz);
    EXPECT_EQ(EstruturaSqlite(terminal), antesTerminal);
    EXPECT_EQ(Log(), "");
}

// A missing NF-e table is created with the 10 card columns, and a SAT table that has only AUTONUM
// and COD_VND_NOTA gains them along with the other listed columns.
TEST_F(EstruturaCarrinho, DocumentTablesGetTheCardColumns) {
    const std::string cartao =
        "'tipo_cartao', 'bandeira', 'cod_rede', 'flg_dc', 'nsu', 'rede_adquirente', 'autorizacao', "
        "'parcelas', "
        "'cnpj_adquirente', 'num_cartao'";
    // A store whose NF-e table is missing and whose SAT table has an older shape.
    const auto matriz = CriarBancoLoja(
        "matriz",
        "drop table nfe_documento_eletronico;"
        "create table NFE_SAT_DOCUMENTO (AUTONUM INTEGER PRIMARY KEY, COD_VND_NOTA int not null);");
    // The terminal database must exist; without it the start would log a failure (see the
    // unreachable-terminal test).
    CriarBancoLoja("terminal");
    Iniciar();
    EXPECT_EQ(Colunas(matriz, "nfe_documento_eletronico", cartao), "10");
    EXPECT_EQ(Colunas(matriz, "nfe_documento_eletronico", "'json_config', 'chk_assinar', 'chk_finalizado'"),
              "3");
    EXPECT_EQ(Colunas(matriz, "nfe_sat_documento", cartao), "10");
    EXPECT_EQ(
        Colunas(matriz, "nfe_sat_documento", "'id', 'json_config', 'chk_finalizado', 'flg_gerar_venda'"),
        "4");
    EXPECT_EQ(Log(), "");
}

// The old key is dropped and the new one accepts rows that differ only in item_id_principal, while
// repeating all four values is refused.
TEST_F(EstruturaCarrinho, MarketplaceItemKeyIsReplacedInTheSameRun) {
    const auto matriz = CriarBancoLoja("matriz");
    CriarBancoLoja("terminal");
    Iniciar();
    EXPECT_EQ(Indice(matriz, "UK_MARKETPLACE_PEDIDOS_ITEM"), "0");
    EXPECT_EQ(Indice(matriz, "UK2_MARKETPLACE_PEDIDOS_ITEM"), "1");
    ExecutarSqlite(matriz,
                   "insert into marketplace_pedidos_item (api, order_id, item_id, item_id_principal) "
                   "values ('ifood', 'P1', 'I1', 'A'), ('ifood', 'P1', 'I1', 'B')");
    EXPECT_THROW(ExecutarSqlite(matriz,
                                "insert into marketplace_pedidos_item (api, order_id, item_id, "
                                "item_id_principal) values ('ifood', 'P1', 'I1', 'A')"),
                 std::runtime_error);
}

// Without matriz.db the central database cannot be reached; the start logs once and leaves the
// terminal exactly as it was.
TEST_F(EstruturaCarrinho, UnreachableCentralLeavesTerminalUntouched) {
    const auto terminal = CriarBancoLoja("terminal");
    const std::string antes = EstruturaSqlite(terminal);
    Iniciar();
    EXPECT_EQ(EstruturaSqlite(terminal), antes);
    EXPECT_EQ(Ocorrencias(Log(), kErroEstrutura), 1);
}

// Renaming tef_bandeiras breaks one step in the middle: the steps before it stay applied, the ones
// after it and the whole terminal are skipped, and a single line is logged.
TEST_F(EstruturaCarrinho, FirstFailingStepEndsTheSequenceAndTheNextStartResumes) {
    // The back-office table that the second script extends is missing on the central database.
    const auto matriz = CriarBancoLoja("matriz", "alter table tef_bandeiras rename to tef_bandeiras_fora");
    const auto terminal = CriarBancoLoja("terminal");
    const std::string antesTerminal = EstruturaSqlite(terminal);
    Iniciar();
    const std::string log = Log();
    EXPECT_EQ(Ocorrencias(log, kErroEstrutura), 1);
    EXPECT_NE(log.find("tef_bandeiras"), std::string::npos) << log;
    EXPECT_EQ(Indice(matriz, "UK2_MARKETPLACE_PEDIDOS_ITEM"), "1");         // the steps before it ran
    EXPECT_EQ(Colunas(matriz, "aux_carrinho_itens", "'qtde_promo'"), "0");  // the steps after it did not
    EXPECT_EQ(EstruturaSqlite(terminal), antesTerminal);

    // With the table restored, the next start completes the remaining steps on both databases
    // without logging a new failure.
    ExecutarSqlite(matriz, "alter table tef_bandeiras_fora rename to tef_bandeiras");
    Iniciar();
    EXPECT_EQ(Ocorrencias(Log(), kErroEstrutura), 1);  // no new failure
    EXPECT_EQ(Colunas(matriz, "aux_carrinho_itens", "'qtde_promo'"), "1");
    EXPECT_EQ(Colunas(terminal, "aux_carrinho_itens", "'qtde_promo'"), "1");
}

// The central database is fully updated first; then the missing terminal database produces the
// single log line.
TEST_F(EstruturaCarrinho, UnreachableTerminalIsLoggedAfterTheCentralIsDone) {
    const auto matriz = CriarBancoLoja("matriz");
    Iniciar();
    EXPECT_EQ(Colunas(matriz, "aux_carrinho_itens", "'qtde_promo'"), "1");
    EXPECT_EQ(Ocorrencias(Log(), kErroEstrutura), 1);
}

// A module without a connection module only logs one failure and does not raise.
TEST_F(EstruturaCarrinho, WithoutConnectionModuleLogsOnce) {
    TDMCarrinhoPedidos modulo(nullptr);
    modulo.VerificarEstruturaCarrinho();
    EXPECT_EQ(Ocorrencias(Log(), kErroEstrutura), 1);
}

}  // namespace
}  // namespace vorn::testes
