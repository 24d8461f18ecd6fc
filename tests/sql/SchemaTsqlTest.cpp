// The SQL Server renderings of the schema. They cannot run here, so they are held against golden
// text and against the rules every batch must keep (one guard in front, balanced text).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sql/CartSchema.h"
#include "sql/PrintingSchema.h"
#include "sql/SchemaRender.h"
#include "sql/SqliteTestDb.h"

namespace vorn::sql::test {
namespace {

// Joins the T-SQL of the steps into one script with a GO line between batches and one trailing
// newline. For example, steps "A" and "B" give "A\nGO\nB\n", and no steps give "\n". The golden
// files must match this layout byte for byte.
std::string JoinBatches(const std::vector<SchemaStep>& steps) {
    std::string out;
    for (const auto& s : steps) {
        if (!out.empty()) out += "\nGO\n";
        out += s.tsql;
    }
    return out + "\n";
}

// Keeps, in AllSteps order, the steps whose table equals the given name ignoring case, so a golden
// case may spell the table in any case.
std::vector<SchemaStep> StepsOfTable(const Schema& schema, std::string_view table) {
    std::vector<SchemaStep> out;
    for (const auto& s : AllSteps(schema)) {
        if (EqualsNoCase(s.table, table)) out.push_back(s);
    }
    return out;
}

// One golden comparison. name labels the test instance, and schema is a function returning the
// schema. table picks both the steps and the file golden/<table>.sql, and createOnly keeps only
// the first matching step.
struct GoldenCase {
    const char* name;
    const Schema& (*schema)();
    const char* table;
    bool createOnly;
};

// Parameterised fixture; each GoldenCase value becomes its own test instance.
class TsqlGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(TsqlGolden, MatchesTheDbaScript) {
    const auto& c = GetParam();
    auto steps = StepsOfTable(c.schema(), c.table);
    // Asserted first so that a table with no steps fails here rather than being compared as an
    // empty script. The resize below also needs at least one step to keep.
    ASSERT_FALSE(steps.empty());
    // Only the first step of the table is kept, so later steps for it stay out of the comparison
    // with the golden file.
    if (c.createOnly) steps.resize(1);
    EXPECT_EQ(JoinBatches(steps), ReadFile(FixturePath(std::string("golden/") + c.table + ".sql")));
}

// The lambda names each instance after its GoldenCase name, for example
// Schema/TsqlGolden.MatchesTheDbaScript/Transacao.
INSTANTIATE_TEST_SUITE_P(Schema, TsqlGolden,
                         ::testing::Values(GoldenCase{"ImpControle", &PrintingSchema, "IMP_CONTROLE", false},
                                           GoldenCase{"ListaImpressaoItem", &PrintingSchema,
                                                      "CMD_LISTA_IMPRESSAO_ITEM", false},
                                           GoldenCase{"Transacao", &CartSchema, "CMD_TRANSACAO", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The index batches of the printing schema, as a DBA would review them.
TEST(TsqlIndexes, MatchTheDbaScript) {
    // Index steps come from SQL_CreateIndexes rather than AllSteps, so they have their own golden
    // file.
    EXPECT_EQ(JoinBatches(SQL_CreateIndexes(PrintingSchema())), ReadFile(FixturePath("golden/indexes.sql")));
}

// Every step of a schema: tables, additions and indexes.
std::vector<SchemaStep> EveryStepOf(const Schema& schema) {
    // AllSteps gives table and column steps; the index steps are appended after them so the batch
    // tests cover both.
    auto steps = AllSteps(schema);
    const auto indexes = SQL_CreateIndexes(schema);
    steps.insert(steps.end(), indexes.begin(), indexes.end());
    return steps;
}

// Every batch starts with the guard of its step's existence test and holds no other IF, so nothing in
// it runs unguarded; an addition or an index is one statement.
TEST(TsqlBatches, EveryBatchIsGuardedByItsTest) {
    // Both schemas are checked through every one of their table, addition and index steps.
    for (const auto* schema : {&PrintingSchema(), &CartSchema()}) {
        for (const auto& step : EveryStepOf(*schema)) {
            // rfind(guard, 0) answers 0 only when the text starts with the guard, so the guarded
            // test must open the batch.
            const std::string guard = "IF " + TsqlGuard(step.test) + "\n";
            EXPECT_EQ(step.tsql.rfind(guard, 0), 0U) << step.description << "\n" << step.tsql;
            // A second IF at the start of a line would begin a statement that the leading guard
            // does not cover.
            EXPECT_EQ(step.tsql.find("\nIF "), std::string::npos) << step.description;
            // Table steps wrap their body in BEGIN ... END. Every other step is a single statement
            // ending in a semicolon.
            const bool create = step.test.object == ExistenceTest::Object::Table;
            if (create) {
                // The six characters right after the guard must be exactly "BEGIN\n".
                EXPECT_EQ(step.tsql.substr(guard.size(), 6), "BEGIN\n") << step.description;
                EXPECT_TRUE(step.tsql.ends_with("\nEND")) << step.description;
            } else {
                // Exactly one semicolon, and it is the last character, so the guarded statement is
                // the only one in the batch.
                EXPECT_EQ(std::count(step.tsql.begin(), step.tsql.end(), ';'), 1) << step.description;
                EXPECT_TRUE(step.tsql.ends_with(";")) << step.description;
            }
        }
    }
}

TEST(TsqlBatches, TextIsBalanced) {
    for (const auto* schema : {&PrintingSchema(), &CartSchema()}) {
        for (const auto& step : EveryStepOf(*schema)) {
            // Running counts of parentheses and brackets. A negative count means a closer came
            // before its opener, so the scan stops there.
            int parens = 0;
            int brackets = 0;
            for (const char ch : step.tsql) {
                parens += ch == '(' ? 1 : ch == ')' ? -1 : 0;
                brackets += ch == '[' ? 1 : ch == ']' ? -1 : 0;
                ASSERT_GE(parens, 0) << step.tsql;
                ASSERT_GE(brackets, 0) << step.tsql;
            }
            EXPECT_EQ(parens, 0) << step.tsql;
            EXPECT_EQ(brackets, 0) << step.tsql;
            // An even number of single quotes means no string literal is left open; a doubled
            // quote inside a literal adds two and keeps the parity.
            EXPECT_EQ(std::count(step.tsql.begin(), step.tsql.end(), '\'') % 2, 0) << step.tsql;
        }
    }
}

// Every table of the cart scripts is created under its OBJECT_ID test and every column addition sits
// under the COL_LENGTH test of that very column.
TEST(CartTsql, KeepsEveryGuard) {
    // Only AllSteps is searched here, so the constraint steps checked below must be among the
    // table and column steps.
    const auto steps = AllSteps(CartSchema());
    // True when some step starts with prefix and also contains body, so the guard and its
    // statement must sit in the same batch.
    const auto hasStep = [&](const std::string& prefix, const std::string& body) {
        return std::any_of(steps.begin(), steps.end(), [&](const SchemaStep& s) {
            return s.tsql.rfind(prefix, 0) == 0 && s.tsql.find(body) != std::string::npos;
        });
    };
    for (const char* table :
         {"nfe_documento_eletronico", "nfe_sat_documento", "CMD_TRANSACAO", "TEF_TRANSACAO",
          "AUX_CARRINHO_ITENS", "MARKETPLACE_PEDIDOS", "MARKETPLACE_PEDIDOS_ITEM", "MARKETPLACE_PRODUTOS",
          "MARKETPLACE_PEDIDOS_PGTO", "MARKETPLACE_CONFIG", "vnd_item_cancel_mobile", "device_token"}) {
        // For CMD_TRANSACAO, a step must start with "IF OBJECT_ID(N'dbo.CMD_TRANSACAO', N'U') IS
        // NULL\nBEGIN\n" and hold "CREATE TABLE [dbo].[CMD_TRANSACAO] (".
        EXPECT_TRUE(hasStep(std::string("IF OBJECT_ID(N'dbo.") + table + "', N'U') IS NULL\nBEGIN\n",
                            std::string("CREATE TABLE [dbo].[") + table + "] ("))
            << table;
    }

    struct Added {
        const char* table;
        std::vector<const char*> columns;
    };
    // The prefix match is case-sensitive, so each table and column name must be written in the
    // case the rendered text uses.
    const Added added[] = {
        {"nfe_documento_eletronico",
         {"json_config", "tipo_cartao", "bandeira", "cod_rede", "flg_dc", "nsu", "rede_adquirente",
          "autorizacao", "parcelas", "cnpj_adquirente", "num_cartao"}},
        {"nfe_sat_documento",
         {"id", "cod_fun", "cod_cli", "seq_cxa", "flg_gerar_venda", "chk_assinar", "tipo_cartao", "bandeira",
          "cod_rede", "flg_dc", "nsu", "rede_adquirente", "autorizacao", "parcelas", "cnpj_adquirente",
          "num_cartao", "chk_finalizado", "json_config"}},
        {"marketplace_pedidos", {"flg_canc_origem",
                                 "sigla_tipo_pedido",
                                 "num_pedido",
                                 "hora_pedido",
                                 "data_entrega",
                                 "ent_cep",
                                 "ent_endereco",
                                 "ent_numero",
                                 "ent_bairro",
                                 "ent_complemento",
                                 "vlr_taxa",
                                 "vlr_subtotal",
                                 "vlr_entrega",
                                 "vlr_desconto",
                                 "vlr_total",
                                 "cliente_nome",
                                 "obs",
                                 "ent_uf",
                                 "ent_cidade",
                                 "cliente_telefone",
                                 "atend_nome",
                                 "entregue_pelo",
                                 "cod_coleta",
                                 "cliente_cpf",
                                 "localizador",
                                 "vlr_desconto_merchant"}},
        {"marketplace_pedidos_item", {"obs", "cod_pdv", "item_id_principal", "item_code", "flg_status"}},
        {"marketplace_config", {"flg_tipo_op"}},
        {"marketplace_produtos", {"peso", "ean"}},
        {"tef_bandeiras", {"CHK_ATIVO", "CHK_EXIBIR_CAIXA", "ID_IMAGEM"}},
        {"AUX_CARRINHO_ITENS", {"qtde_promo"}},
    };
    // Counts the expected column additions (67 in the list above), so the size check below allows
    // only two further field steps.
    std::size_t additions = 0;
    for (const auto& a : added) {
        for (const char* column : a.columns) {
            ++additions;
            EXPECT_TRUE(
                hasStep(std::string("IF COL_LENGTH(N'dbo.") + a.table + "', N'" + column + "') IS NULL\n",
                        std::string("ALTER TABLE [dbo].[") + a.table + "] ADD [" + column + "] "))
                << a.table << "." << column;
        }
    }
    // The old unique key is dropped only while it exists. The new key is added only while it is
    // missing.
    EXPECT_TRUE(hasStep("IF OBJECT_ID(N'dbo.UK_MARKETPLACE_PEDIDOS_ITEM') IS NOT NULL\n", "DROP CONSTRAINT"));
    EXPECT_TRUE(hasStep("IF OBJECT_ID(N'dbo.UK2_MARKETPLACE_PEDIDOS_ITEM') IS NULL\n",
                        "([api] ASC, [order_id] ASC, [item_id] ASC, [item_id_principal] ASC)"));
    // With 67 additions, SQL_CreateFields must return exactly 69 steps.
    EXPECT_EQ(SQL_CreateFields(CartSchema()).size(), additions + 2);

    // The card columns come after json_config and before the SAT document's additions.
    const auto fields = SQL_CreateFields(CartSchema());
    // Indices 1 to 10 must be the ten card columns, tipo_cartao through num_cartao, in list order.
    EXPECT_EQ(fields.at(1).description, "adicionar coluna nfe_documento_eletronico.tipo_cartao");
    EXPECT_EQ(fields.at(10).description, "adicionar coluna nfe_documento_eletronico.num_cartao");
}

// On SQL Server every existence query answers 1 when the object is there and 0 when it is not,
// whatever the kind of test.
TEST(TsqlBatches, ExistenceQueriesOnSqlServer) {
    struct Case {
        ExistenceTest test;
        const char* query;
    };
    const Case cases[] = {
        {ExistenceTest::TableMissing("IMP_CONTROLE"),
         "SELECT CASE WHEN OBJECT_ID(N'dbo.IMP_CONTROLE', N'U') IS NULL THEN 0 ELSE 1 END"},
        {ExistenceTest::ColumnMissing("CMD_ITEM", "COD_ASSOCIA"),
         "SELECT CASE WHEN COL_LENGTH(N'dbo.CMD_ITEM', N'COD_ASSOCIA') IS NULL THEN 0 ELSE 1 END"},
        {ExistenceTest::ConstraintExists("CMD_LISTA_IMPRESSAO_ITEM", "UK_CMD_LISTA_IMPRESSAO_ITEM"),
         "SELECT CASE WHEN OBJECT_ID(N'dbo.UK_CMD_LISTA_IMPRESSAO_ITEM') IS NULL THEN 0 ELSE 1 END"},
        // Any enabled, unfiltered rowstore index whose first key columns are these, in order.
        {ExistenceTest::IndexMissing("CMD_NOTA", {"NUM_COMANDA", "CHK_BAIXA"}),
         "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM sys.indexes AS i WHERE i.object_id = "
         "OBJECT_ID(N'dbo.CMD_NOTA', N'U') AND i.type IN (1, 2) AND i.is_disabled = 0 AND i.is_hypothetical "
         "= 0 "
         "AND i.has_filter = 0 AND EXISTS (SELECT 1 FROM sys.index_columns AS c WHERE c.object_id = "
         "i.object_id "
         "AND c.index_id = i.index_id AND c.key_ordinal = 1 AND COL_NAME(c.object_id, c.column_id) = "
         "N'NUM_COMANDA') AND EXISTS (SELECT 1 FROM sys.index_columns AS c WHERE c.object_id = i.object_id "
         "AND "
         "c.index_id = i.index_id AND c.key_ordinal = 2 AND COL_NAME(c.object_id, c.column_id) = "
         "N'CHK_BAIXA')) "
         "THEN 0 ELSE 1 END"},
    };
    // Compared as exact strings, so any change of spacing in the renderer breaks this check.
    for (const auto& c : cases) EXPECT_EQ(ExistenceQuery(c.test, db::Engine::SqlServer), c.query);

    // ShouldRun receives the existence answer. A "missing" test runs its step only when the object
    // is absent, and ConstraintExists runs its step only when the object is present.
    EXPECT_TRUE(ShouldRun(ExistenceTest::TableMissing("X"), false));
    EXPECT_FALSE(ShouldRun(ExistenceTest::TableMissing("X"), true));
    EXPECT_TRUE(ShouldRun(ExistenceTest::ConstraintExists("X", "UK"), true));
    EXPECT_FALSE(ShouldRun(ExistenceTest::ConstraintExists("X", "UK"), false));
}

}  // namespace
}  // namespace vorn::sql::test
