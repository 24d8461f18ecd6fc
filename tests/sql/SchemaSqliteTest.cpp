// The service's schema, run on SQLite the way the connection module runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "sql/CartSchema.h"
#include "sql/PrintingSchema.h"
#include "sql/SchemaRender.h"
#include "sql/SqliteTestDb.h"

namespace vorn::sql::test {
namespace {

// Printing steps come before cart steps; every test here that runs both uses this order.
std::vector<SchemaStep> EveryStep() {
    auto steps = AllSteps(PrintingSchema());
    auto cart = AllSteps(CartSchema());
    steps.insert(steps.end(), cart.begin(), cart.end());
    return steps;
}

// A positive count from the TableMissing query means the table is present.
bool TableExists(SqliteDb& db, const std::string& table) {
    return db.Scalar(ExistenceQuery(ExistenceTest::TableMissing(table), db::Engine::Sqlite)) > 0;
}

// An empty table name looks the constraint or index up by its name alone, on whatever table it
// sits.
bool IndexExists(SqliteDb& db, const std::string& name) {
    return db.Scalar(ExistenceQuery(ExistenceTest::ConstraintMissing("", name), db::Engine::Sqlite)) > 0;
}

std::string ColumnInfo(SqliteDb& db, const std::string& table, const std::string& column) {
    // Matched with NOCASE, so asking for CMD_RFID's CHK_ATIVO finds chk_ativo.
    for (const auto& row : db.Query("SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('" +
                                    table + "') WHERE name = '" + column + "' COLLATE NOCASE")
                               .rows) {
        std::string type = *row[1];  // type names are case-insensitive; SQLite upper-cases the standard ones
        std::transform(type.begin(), type.end(), type.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        // Returns "type|notnull|default". The default is the SQL text SQLite stores, so 'T' keeps
        // its quotes and no default reads "<null>". A missing column returns "<missing>".
        return type + "|" + *row[2] + "|" + row[3].value_or("<null>");
    }
    return "<missing>";
}

std::string MasterSql(SqliteDb& db, const std::string& name) {
    // The stored CREATE text, or empty when nothing by that name exists or it has no text.
    const Rows r = db.Query("SELECT sql FROM sqlite_master WHERE name = '" + name + "' COLLATE NOCASE");
    return r.rows.empty() ? std::string() : r.rows.front().front().value_or("");
}

class SchemaOnBackOffice : public ::testing::Test {
  protected:
    // Each test starts from the back-office fixture only and runs the service's steps itself.
    void SetUp() override { db.ExecFile(FixturePath("../backoffice.sql")); }
    SqliteDb db;
};

TEST_F(SchemaOnBackOffice, SecondRunChangesNothing) {
    // Captured before any step runs, for comparison once both runs are done.
    const std::string backOfficeNfe = MasterSql(db, "NFE_DOCUMENTO_ELETRONICO");
    const auto steps = EveryStep();

    // RunSteps returns the steps it actually ran, so the first run must do something and the
    // second nothing.
    const auto firstRun = RunSteps(db, steps);
    EXPECT_FALSE(firstRun.empty());
    const auto afterFirst = StructureSnapshot(db);

    const auto secondRun = RunSteps(db, steps);
    // gtest streams the message only on failure, so front() is read only when secondRun has an
    // entry.
    EXPECT_TRUE(secondRun.empty()) << "ran again: " << secondRun.front();
    // An equal snapshot shows the second run altered no structure silently.
    EXPECT_EQ(StructureSnapshot(db), afterFirst);

    for (const auto* schema : {&PrintingSchema(), &CartSchema()}) {
        for (const auto& table : schema->tables) EXPECT_TRUE(TableExists(db, table.name)) << table.name;
    }
    // The back office's own table is only extended, never recreated.
    EXPECT_EQ(MasterSql(db, "NFE_DOCUMENTO_ELETRONICO"), backOfficeNfe);
}

TEST_F(SchemaOnBackOffice, NewTablesAutoNumberAndKeepTheirKeys) {
    RunSteps(db, EveryStep());
    db.Exec(
        "INSERT INTO IMP_CONTROLE (DATA, ID_TABELA, TIPO_IMPRESSAO, DOCUMENTO) VALUES ('2024-07-01 "
        "10:00:00', 3, 'COMANDA', '12')");
    db.Exec(
        "INSERT INTO IMP_CONTROLE (DATA, ID_TABELA, TIPO_IMPRESSAO, DOCUMENTO) VALUES ('2024-07-01 "
        "10:00:00', 3, 'COZINHA', '12')");
    // The two rows differ only in TIPO_IMPRESSAO, so the key admits both, and the new table
    // numbers them 1 and 2.
    EXPECT_EQ(db.Scalar("SELECT max(ID) FROM IMP_CONTROLE"), 2);
    // UK_IMP_CONTROLE, compared case-insensitively as on SQL Server.
    EXPECT_THROW(db.Exec("INSERT INTO IMP_CONTROLE (DATA, ID_TABELA, TIPO_IMPRESSAO, DOCUMENTO) VALUES "
                         "('2024-07-01 11:00:00', 3, 'comanda', '12')"),
                 std::runtime_error);
    // Leaving DATA out is refused.
    EXPECT_THROW(
        db.Exec("INSERT INTO IMP_CONTROLE (ID_TABELA, TIPO_IMPRESSAO, DOCUMENTO) VALUES (3, 'X', '1')"),
        std::runtime_error);

    // The SAT document numbers itself while COD_VND_NOTA stays its (unique, not null) key.
    db.Exec("INSERT INTO nfe_sat_documento (COD_VND_NOTA) VALUES (-1)");
    db.Exec("INSERT INTO nfe_sat_documento (COD_VND_NOTA) VALUES (-2)");
    // The second row gets AUTONUM 2, numbered independently of COD_VND_NOTA.
    EXPECT_EQ(db.Scalar("SELECT AUTONUM FROM nfe_sat_documento WHERE COD_VND_NOTA = -2"), 2);
    // A repeated COD_VND_NOTA is refused, and so is a row without one.
    EXPECT_THROW(db.Exec("INSERT INTO nfe_sat_documento (COD_VND_NOTA) VALUES (-1)"), std::runtime_error);
    EXPECT_THROW(db.Exec("INSERT INTO nfe_sat_documento (DATA_EMISSAO) VALUES ('2024-07-01 10:00:00')"),
                 std::runtime_error);
}

TEST_F(SchemaOnBackOffice, DefaultsMatchTheServerDefaults) {
    RunSteps(db, EveryStep());
    // Each insert names only what has no default, leaving the checked columns to their defaults.
    db.Exec("INSERT INTO CMD_OBS (OBSERVACAO) VALUES ('sem cebola')");
    db.Exec("INSERT INTO CMD_RFID (serial) VALUES ('04A1B2')");
    db.Exec("INSERT INTO CMD_CONFIG_MOBILE (ID) VALUES (1)");
    db.Exec("INSERT INTO CMD_TRANSACAO (DOCUMENTO, NUM_SESSAO) VALUES (10, 'S1')");

    struct Case {
        const char* query;
        const char* expected;
    };
    const Case cases[] = {
        {"SELECT CHK_ATIVO FROM CMD_OBS", "T"},
        {"SELECT chk_ativo FROM CMD_RFID", "T"},
        {"SELECT CHK_CANCELA_ITEM FROM CMD_CONFIG_MOBILE", "N"},
    };
    for (const auto& c : cases) {
        const Rows r = db.Query(c.query);
        ASSERT_EQ(r.rows.size(), 1U) << c.query;
        EXPECT_EQ(r.rows[0][0], std::optional<std::string>(c.expected)) << c.query;
    }
    // GETDATE()-like default: local time in the text form every date-time column uses.
    const auto stamp = db.Query("SELECT DATA_HORA FROM CMD_TRANSACAO").rows.at(0).at(0);
    // A NULL here would mean the column got no default.
    ASSERT_TRUE(stamp.has_value());
    EXPECT_TRUE(std::regex_match(*stamp, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << *stamp;
}

TEST_F(SchemaOnBackOffice, UniqueKeysTreatNullAsOneValueLikeSqlServer) {
    RunSteps(db, EveryStep());
    // This list gets COD_LISTA 1 as its first auto number, and the items below use it.
    db.Exec("INSERT INTO CMD_LISTA_IMPRESSAO (DESCRICAO) VALUES ('Cozinha')");
    // The catch-all entry of a print list (no department, no sub-department) exists once per printer.
    db.Exec("INSERT INTO CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA, COD_IMP) VALUES (1, 7)");
    // A plain SQLite unique index admits two rows with NULLs. This refusal shows the key treats
    // NULL as one value.
    EXPECT_THROW(db.Exec("INSERT INTO CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA, COD_IMP) VALUES (1, 7)"),
                 std::runtime_error);
    // A department of 0 differs from NULL, so this row is accepted.
    db.Exec("INSERT INTO CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA, COD_DEPART, COD_IMP) VALUES (1, 0, 7)");
    // Same NULL department, another printer: accepted, which shows COD_IMP is part of the key.
    db.Exec("INSERT INTO CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA, COD_IMP) VALUES (1, 8)");
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM CMD_LISTA_IMPRESSAO_ITEM"), 3);
}

// After the first run the key of marketplace items includes the main item, so one order may carry
// the same item id under different main items.
TEST_F(SchemaOnBackOffice, MarketplaceItemKeyIsReplacedInTheSameRun) {
    RunSteps(db, EveryStep());
    // After the run, the old key is gone and UK2 stands in its place.
    EXPECT_FALSE(IndexExists(db, "UK_MARKETPLACE_PEDIDOS_ITEM"));
    ASSERT_TRUE(IndexExists(db, "UK2_MARKETPLACE_PEDIDOS_ITEM"));

    struct Insert {
        const char* values;  // api, order_id, item_id, item_id_principal
        bool accepted;
    };
    const Insert inserts[] = {
        {"'ifood', '100', 'A', 'P1'", true},
        {"'ifood', '100', 'A', 'P2'", true},
        {"'ifood', '100', 'A', 'P1'", false},
        {"'IFOOD', '100', 'a', 'p1'", false},  // case-insensitive, as on SQL Server
        {"'ifood', '100', 'B', NULL", true},
        {"'ifood', '100', 'B', NULL", false},  // one NULL per key, as on SQL Server
        {"'ifood', '101', 'A', 'P1'", true},
    };
    // Traced: the first two rows share everything but the main item and both pass. A repeat fails,
    // even in other letter case, and a second NULL main item fails. Another order passes.
    for (const auto& ins : inserts) {
        const std::string sql =
            std::string(
                "INSERT INTO MARKETPLACE_PEDIDOS_ITEM (api, order_id, item_id, item_id_principal) VALUES (") +
            ins.values + ")";
        if (ins.accepted) {
            EXPECT_NO_THROW(db.Exec(sql)) << ins.values;
        } else {
            EXPECT_THROW(db.Exec(sql), std::runtime_error) << ins.values;
        }
    }
}

// An installation made by older versions of the service and of the back office.
constexpr const char* kOlderInstallation = R"SQL(
CREATE TABLE PRODUTO (COD_PROD int PRIMARY KEY, DESCRICAO varchar(100));
CREATE TABLE CMD_NOTA (DOCUMENTO INTEGER PRIMARY KEY, NUM_COMANDA int, OBS varchar(100));
CREATE TABLE CMD_ITEM (AUTONUM INTEGER PRIMARY KEY, DOCUMENTO int, OBS varchar(100));
CREATE TABLE TEF_BANDEIRAS (COD_BANDEIRA int PRIMARY KEY, DESCRICAO varchar(50));
CREATE TABLE CMD_OBS (COD_OBS INTEGER PRIMARY KEY AUTOINCREMENT, OBSERVACAO varchar(100));
CREATE TABLE CMD_IMPRESSAO (COD_IMP INTEGER PRIMARY KEY AUTOINCREMENT, DESCRICAO varchar(50), PORTA_IMPRESSAO varchar(128));
CREATE TABLE CMD_LISTA_IMPRESSAO (COD_LISTA INTEGER PRIMARY KEY AUTOINCREMENT, DESCRICAO varchar(50));
CREATE TABLE CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA int, COD_DEPART int, COD_SUBDEPART int, COD_IMP int);
CREATE UNIQUE INDEX UK_CMD_LISTA_IMPRESSAO_ITEM ON CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA, COD_DEPART);
CREATE TABLE CMD_CONFIG_MOBILE (ID int PRIMARY KEY, QTDE_MESA int);
CREATE TABLE CMD_RFID (id INTEGER PRIMARY KEY AUTOINCREMENT, serial varchar(32) NOT NULL, num_comanda int, chk_ativo varchar(1) NOT NULL DEFAULT 'T');
CREATE TABLE MIDIA_DEVICE (COD_DEVICE int PRIMARY KEY, IMEI varchar(30), DESCRICAO varchar(30));
CREATE TABLE MIDIA_DEVICE_DEPART (COD_DEVICE int NOT NULL, COD_DEPART int NOT NULL, COD_SUBDEPART int);
CREATE TABLE nfe_documento_eletronico (autonum INTEGER PRIMARY KEY AUTOINCREMENT, id varchar(32) NOT NULL, nf_modelo int);
CREATE TABLE nfe_sat_documento (AUTONUM INTEGER PRIMARY KEY AUTOINCREMENT, COD_VND_NOTA int NOT NULL UNIQUE, DATA_EMISSAO datetime);
CREATE TABLE MARKETPLACE_PEDIDOS (id INTEGER PRIMARY KEY AUTOINCREMENT, api varchar(30), order_id varchar(255));
CREATE TABLE MARKETPLACE_PEDIDOS_ITEM (id INTEGER PRIMARY KEY AUTOINCREMENT, api varchar(30), order_id varchar(255), item_id varchar(255));
CREATE UNIQUE INDEX UK_MARKETPLACE_PEDIDOS_ITEM ON MARKETPLACE_PEDIDOS_ITEM (api, order_id, item_id);
CREATE TABLE AUX_CARRINHO_ITENS (autonum INTEGER PRIMARY KEY AUTOINCREMENT, id_pedido varchar(32), item int);
INSERT INTO CMD_OBS (OBSERVACAO) VALUES ('bem passado');
INSERT INTO CMD_LISTA_IMPRESSAO_ITEM VALUES (1, 2, NULL, 3);
INSERT INTO nfe_documento_eletronico (id, nf_modelo) VALUES ('ABC', 65);
)SQL";

// A database built from kOlderInstallation alone, without the back-office fixture.
TEST(SchemaOnOlderInstallation, AddsWhatIsMissingAndKeepsTheRows) {
    SqliteDb db;
    db.Exec(kOlderInstallation);
    const auto steps = EveryStep();
    RunSteps(db, steps);

    struct Expected {
        const char* table;
        const char* column;
        const char* info;  // declared type | not null | default
    };
    const Expected expected[] = {
        {"PRODUTO", "COD_CATEGORIA", "int|0|<null>"},
        {"CMD_OBS", "ID_SUB_DEPARTAMENTO", "int|0|<null>"},
        {"CMD_OBS", "CHK_ATIVO", "varchar(1)|0|'T'"},
        {"CMD_IMPRESSAO", "FONTE_ESTILO", "varchar(50)|0|<null>"},
        {"CMD_LISTA_IMPRESSAO", "CHK_ATIVO", "varchar(1)|0|'T'"},
        {"CMD_LISTA_IMPRESSAO_ITEM", "CHK_ATIVO", "varchar(1)|0|'T'"},
        {"CMD_CONFIG_MOBILE", "CONFIG_JSON", "text|0|<null>"},
        {"CMD_RFID", "serial_nfc", "varchar(32)|0|<null>"},
        {"CMD_ITEM", "FLG_STATUS_PREPARO", "varchar(1)|0|'A'"},
        {"CMD_ITEM", "COD_ASSOCIA", "int|0|<null>"},
        {"CMD_NOTA", "COD_CONDICAO_PRECO", "int|0|<null>"},
        {"MIDIA_DEVICE", "TOKEN", "varchar(50)|0|<null>"},
        {"MIDIA_DEVICE_DEPART", "COD_PROD", "int|0|<null>"},
        {"MIDIA_DEVICE_DEPART", "TEMPO_PRIORIDADE2_RETIRADA", "float|0|<null>"},
        {"nfe_documento_eletronico", "json_config", "text|0|<null>"},
        {"nfe_documento_eletronico", "tipo_cartao", "int|0|<null>"},
        {"nfe_documento_eletronico", "bandeira", "varchar(50)|0|<null>"},
        {"nfe_documento_eletronico", "cod_rede", "varchar(2)|0|<null>"},
        {"nfe_documento_eletronico", "nsu", "varchar(25)|0|<null>"},
        {"nfe_documento_eletronico", "cnpj_adquirente", "varchar(14)|0|<null>"},
        {"nfe_documento_eletronico", "num_cartao", "varchar(16)|0|<null>"},
        {"nfe_sat_documento", "id", "varchar(32)|0|<null>"},
        {"nfe_sat_documento", "num_cartao", "varchar(16)|0|<null>"},
        {"nfe_sat_documento", "json_config", "text|0|<null>"},
        {"MARKETPLACE_PEDIDOS", "vlr_desconto_merchant", "float|0|<null>"},
        {"MARKETPLACE_PEDIDOS", "localizador", "varchar(50)|0|<null>"},
        {"MARKETPLACE_PEDIDOS_ITEM", "item_id_principal", "varchar(255)|0|<null>"},
        {"MARKETPLACE_CONFIG", "flg_tipo_op", "varchar(1)|0|<null>"},
        {"MARKETPLACE_PRODUTOS", "ean", "varchar(20)|0|<null>"},
        {"TEF_BANDEIRAS", "ID_IMAGEM", "int|0|<null>"},
        {"TEF_BANDEIRAS", "CHK_EXIBIR_CAIXA", "varchar(1)|0|<null>"},
        {"AUX_CARRINHO_ITENS", "qtde_promo", "float|0|<null>"},
    };
    // Every column added to an existing table is nullable, with its declared type lower-cased.
    // MARKETPLACE_CONFIG and MARKETPLACE_PRODUTOS were absent, so their columns come with the new
    // tables.
    for (const auto& e : expected) {
        EXPECT_EQ(ColumnInfo(db, e.table, e.column), e.info) << e.table << "." << e.column;
    }

    // The old key on (COD_LISTA, COD_DEPART) is replaced by UK2, and MIDIA_DEVICE_DEPART gains its
    // key.
    EXPECT_FALSE(IndexExists(db, "UK_CMD_LISTA_IMPRESSAO_ITEM"));
    EXPECT_TRUE(IndexExists(db, "UK2_CMD_LISTA_IMPRESSAO_ITEM"));
    EXPECT_TRUE(IndexExists(db, "UK_MIDIA_DEVICE_DEPART"));
    EXPECT_FALSE(IndexExists(db, "UK_MARKETPLACE_PEDIDOS_ITEM"));
    EXPECT_TRUE(IndexExists(db, "UK2_MARKETPLACE_PEDIDOS_ITEM"));

    // Rows survive; an added column with a default reads it on old rows.
    EXPECT_EQ(db.Query("SELECT OBSERVACAO, CHK_ATIVO FROM CMD_OBS").rows.at(0),
              (std::vector<Cell>{"bem passado", "T"}));
    // The old row (1, 2, NULL, 3) survives the swap of keys.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM CMD_LISTA_IMPRESSAO_ITEM WHERE COD_LISTA = 1 AND COD_IMP = 3"),
              1);
    EXPECT_EQ(db.Scalar("SELECT nf_modelo FROM nfe_documento_eletronico WHERE id = 'ABC'"), 65);

    const auto snapshot = StructureSnapshot(db);
    // A second run on the upgraded database does nothing and changes no structure.
    EXPECT_TRUE(RunSteps(db, steps).empty());
    EXPECT_EQ(StructureSnapshot(db), snapshot);
}

TEST(SchemaOnOlderInstallation, AFailingStepStopsTheRunAndTheNextRunResumes) {
    SqliteDb db;
    db.Exec(kOlderInstallation);
    // A row that the new unique key refuses: the step adding it fails, the steps before it stay done.
    db.Exec("INSERT INTO MIDIA_DEVICE_DEPART VALUES (1, 2, NULL)");
    // Two identical rows, which collide under the new key since NULL counts as one value.
    db.Exec("INSERT INTO MIDIA_DEVICE_DEPART VALUES (1, 2, NULL)");
    const auto steps = AllSteps(PrintingSchema());
    try {
        RunSteps(db, steps);
        FAIL() << "the unique key was added over duplicate rows";
    } catch (const std::runtime_error& e) {
        // The error names the refused constraint.
        EXPECT_NE(std::string(e.what()).find("UK_MIDIA_DEVICE_DEPART"), std::string::npos) << e.what();
    }
    // A column added by an earlier step stays in place after the failure.
    EXPECT_EQ(ColumnInfo(db, "MIDIA_DEVICE_DEPART", "TEMPO_PRIORIDADE2_RETIRADA"), "float|0|<null>");
    EXPECT_FALSE(IndexExists(db, "UK_MIDIA_DEVICE_DEPART"));

    // Removes the copy with the highest rowid, leaving one row.
    db.Exec("DELETE FROM MIDIA_DEVICE_DEPART WHERE rowid = (SELECT max(rowid) FROM MIDIA_DEVICE_DEPART)");
    // The resumed run does only the refused step, named "adicionar restrição <key> em <table>".
    EXPECT_EQ(
        RunSteps(db, steps),
        (std::vector<std::string>{"adicionar restrição UK_MIDIA_DEVICE_DEPART em MIDIA_DEVICE_DEPART"}));
}

// An index serves when its first key columns are the wanted ones, in order, whatever its name; a
// partial index or one on expressions does not. The table holds T(a, b, c) and the index of the case.
TEST(SchemaIndexes, AnIndexThatServesIsFoundWhateverItsName) {
    struct Case {
        const char* index;  // statement creating the index, or empty
        std::vector<std::string> wanted;
        bool serves;
    };
    const Case cases[] = {
        {"", {"a"}, false},
        {"CREATE INDEX dono_a ON T (a)", {"a"}, true},
        {"CREATE INDEX dono_a ON T (A)", {"a"}, true},
        {"CREATE INDEX dono_ab ON T (a, b)", {"a"}, true},
        {"CREATE INDEX dono_ab ON T (a, b)", {"a", "b"}, true},
        {"CREATE INDEX dono_ba ON T (b, a)", {"a", "b"}, false},
        {"CREATE INDEX dono_a ON T (a)", {"a", "b"}, false},
        {"CREATE INDEX dono_b ON T (b)", {"a"}, false},
        {"CREATE UNIQUE INDEX dono_abc ON T (a, b, c)", {"a", "b"}, true},
        {"CREATE INDEX dono_parcial ON T (a) WHERE c > 0", {"a"}, false},
        {"CREATE INDEX dono_expr ON T (lower(a))", {"a"}, false},
    };
    for (const auto& c : cases) {
        SqliteDb db;
        db.Exec("CREATE TABLE T (a int, b varchar(10) COLLATE NOCASE, c int)");
        // An empty statement means the table gets no index.
        if (*c.index != '\0') db.Exec(c.index);
        const auto test = ExistenceTest::IndexMissing("T", c.wanted);
        // Traced: (A) serves a, since names compare without case. (a, b) serves a. (b, a) does not
        // serve (a, b), and neither does (a). Partial and expression indexes never serve.
        EXPECT_EQ(db.Scalar(ExistenceQuery(test, db::Engine::Sqlite)) > 0, c.serves) << c.index;
    }
    // A key declared with the table serves too; a table that is not there has no index.
    SqliteDb db;
    // An inline UNIQUE yields an automatic index without CREATE text, and it is still found.
    db.Exec("CREATE TABLE K (a int, b int, UNIQUE (a, b))");
    EXPECT_GT(db.Scalar(ExistenceQuery(ExistenceTest::IndexMissing("K", {"a"}), db::Engine::Sqlite)), 0);
    // A missing table yields 0 rather than an error.
    EXPECT_EQ(db.Scalar(ExistenceQuery(ExistenceTest::IndexMissing("Nada", {"a"}), db::Engine::Sqlite)), 0);
}

// On the back office without its indexes, the index steps create them once; they then serve.
TEST(SchemaIndexes, CreatedOnceOnTheBackOffice) {
    SqliteDb db;
    db.ExecFile(FixturePath("../backoffice.sql"));
    // Only indexes with CREATE text can be dropped; automatic ones from keys have NULL sql and
    // stay.
    for (const auto& row : db.Query("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name IN "
                                    "('CMD_NOTA', 'CMD_ITEM') AND sql IS NOT NULL")
                               .rows) {
        db.Exec("DROP INDEX " + *row[0]);
    }
    RunSteps(db, AllSteps(PrintingSchema()));
    const auto indexes = SQL_CreateIndexes(PrintingSchema());
    // Every index step still runs after AllSteps, so those steps leave these indexes to
    // SQL_CreateIndexes. Once they are created, a second run does nothing.
    EXPECT_EQ(RunSteps(db, indexes).size(), indexes.size());
    EXPECT_TRUE(RunSteps(db, indexes).empty());
    // Each schema index is found by its columns, whatever it was named.
    for (const auto& index : PrintingSchema().indexes) {
        EXPECT_GT(db.Scalar(ExistenceQuery(ExistenceTest::IndexMissing(index.table, index.columns),
                                           db::Engine::Sqlite)),
                  0)
            << index.name;
    }
}

}  // namespace
}  // namespace vorn::sql::test
