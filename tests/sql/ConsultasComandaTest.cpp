// The stored tab and ticket queries, run on the SQLite back-office fixture with bound parameters.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/db/Dialect.h"
#include "sql/ConsultasComanda.h"
#include "sql/PrintingSchema.h"
#include "sql/SchemaRender.h"
#include "sql/SqliteTestDb.h"

namespace vorn::sql::test {
namespace {

// The clock installed in place of the current date, so kData's promotion windows are judged at
// noon of this day on every run. Product 15's promotion, ending at 23:59:59 today, still holds.
// Product 14's, which ended the day before, does not.
constexpr const char* kNow = "2024-07-01 12:00:00";

// Products: 10 no promotion; 11 promotion running; 12 promotion not started; 13 promotion with the
// zero start date; 14 promotion ended; 15 promotion ending later today.
constexpr const char* kData = R"SQL(
INSERT INTO LOJA (COD_LOJA, NOME_REDUZIDO, TELEFONE) VALUES (2, 'Outra Loja', '2100000000');
INSERT INTO LOJA (COD_LOJA, NOME_REDUZIDO, TELEFONE) VALUES (1, 'Vorn Centro', '1133334444');
INSERT INTO FUNCIONARIO (COD_FUNC, NOME) VALUES (7, 'Maria'), (8, 'João');
INSERT INTO PRODUTO (COD_PROD, DESCRICAO, FLG_UNIDADE_VENDA, VLR_PRECO, COD_DEPART, COD_SUBDEPART,
                     VLR_PRECO_PROMOCAO, DATA_PROM_INICIAL, DATA_PROM_FINAL) VALUES
  (10, 'PIZZA', 'UN', 50, 1, 1, NULL, NULL, NULL),
  (11, 'SUCO', 'UN', 8, 2, 5, 6, '2024-06-01 00:00:00', NULL),
  (12, 'CAFE', 'UN', 5, 3, 1, 4, '2024-08-01 00:00:00', NULL),
  (13, 'AGUA', 'UN', 7, 2, 6, 1, '1899-12-30 00:00:00', NULL),
  (14, 'PASTEL', 'UN', 9, 1, 2, 3, '2024-06-01 00:00:00', '2024-06-30 23:59:59'),
  (15, 'BOLO', 'KG', 12, 4, 1, 10, '2024-06-01 00:00:00', '2024-07-01 23:59:59');
INSERT INTO CMD_NOTA (DOCUMENTO, NUM_COMANDA, CHK_BAIXA, MESA, DATA, HORA, CONTATO) VALUES
  (1, 12, 'F', 5, '2024-07-01 00:00:00', '1900-01-01 11:00:00', 'Ana'),
  (2, 13, 'F', 0, '2024-07-01 00:00:00', '1900-01-01 11:05:00', NULL),
  (3, 14, 'T', 1, '2024-07-01 00:00:00', '1900-01-01 11:10:00', NULL),
  (4, 15, 'F', 2, '2024-07-01 00:00:00', '1900-01-01 11:20:00', NULL),
  (5, 20, 'F', 9, '2024-07-01 00:00:00', '1900-01-01 11:30:00', NULL);
INSERT INTO CMD_ITEM (AUTONUM, DOCUMENTO, NUM_ITEM, NUM_COMANDA, COD_PROD, VLR_QTDE, VLR_PRECO, VLR_TOTAL,
                      CHK_BAIXA, CHK_CANCELADO, COD_VEND, STS_IMP_ITENS, HORA, OBS) VALUES
  (1, 1, 1, 12, 10, 2, 50, 100, 'F', 'F', 7, 'F', '1900-01-01 11:00:00', 'sem cebola'),
  (2, 1, 2, 12, 11, 3, 7.5, 22.5, 'F', NULL, 8, NULL, '1900-01-01 11:01:00', NULL),
  (3, 1, 3, 12, 12, 1, 5, 5, 'F', 'F', 7, 'T', '1900-01-01 11:02:00', NULL),
  (4, 1, 4, 12, 10, 1, 50, 50, 'F', 'T', 7, 'F', '1900-01-01 11:03:00', NULL),
  (5, 1, 5, 12, 14, 1, 9, 9, 'F', 'F', 7, 'F', '1900-01-01 11:04:00', NULL),
  (6, 1, 6, 12, 15, 1, 12, 12, 'T', 'F', 8, NULL, '1900-01-01 11:05:00', NULL),
  (7, 2, 1, 13, 10, 1, 50, 50, 'F', 'T', 7, 'F', '1900-01-01 11:05:00', NULL),
  (8, 3, 1, 14, 10, 1, 50, 50, 'F', 'F', 7, 'F', '1900-01-01 11:10:00', NULL),
  (9, 4, 1, 15, 13, 2, 7, 14, 'F', 'F', 7, 'F', '1900-01-01 11:20:00', NULL),
  (10, 4, 2, 15, 15, 1, 12, 12, 'F', 'F', 7, 'F', '1900-01-01 11:21:00', NULL);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 105)
INSERT INTO CMD_ITEM (AUTONUM, DOCUMENTO, NUM_ITEM, NUM_COMANDA, COD_PROD, VLR_QTDE, VLR_PRECO, VLR_TOTAL,
                      CHK_BAIXA, CHK_CANCELADO, COD_VEND)
  SELECT 100 + i, 5, i, 20, 10, 1, 50, 50, 'F', 'F', 8 FROM n;
INSERT INTO CMD_IMPRESSAO (COD_IMP, DESCRICAO, PORTA_IMPRESSAO) VALUES (1, 'Cozinha', 'COZINHA'), (2, 'Bar', 'BAR'),
  (3, 'Caixa', 'CAIXA');
INSERT INTO CMD_LISTA_IMPRESSAO (COD_LISTA, DESCRICAO) VALUES (1, 'Principal'), (2, 'Bar');
INSERT INTO CMD_LISTA_IMPRESSAO_ITEM (COD_LISTA, COD_DEPART, COD_SUBDEPART, COD_IMP, CHK_ATIVO) VALUES
  (1, NULL, NULL, 3, NULL),
  (1, 1, NULL, 1, 'T'),
  (1, 1, 1, 2, 'T'),
  (1, 2, NULL, 2, NULL),
  (1, 2, 6, 1, 'F'),
  (2, 1, NULL, 2, 'T');
)SQL";

// Each test gets a freshly built SqliteDb, so what one test inserts or narrows never reaches
// another.
class StoredQueries : public ::testing::Test {
  protected:
    // The order matters. First the back-office tables, then the printing steps, then the fixed
    // date function, and kData last, once every table it writes to is in place.
    void SetUp() override {
        db.ExecFile(FixturePath("../backoffice.sql"));
        RunSteps(db, AllSteps(PrintingSchema()));
        // Registered before any stored query runs, since the queries' promotion checks read the
        // current date through it.
        db.RegisterGetDate(kNow);
        db.Exec(kData);
    }

    // Stored texts carry dialect markers in braces, such as {TOP 1} and {LIMIT 1}. They are
    // rendered for SQLite before running, and params are bound by name.
    Rows Run(std::string_view text, const Params& params = {}) {
        return db.Query(db::Dialect::of(db::Engine::Sqlite).applyMarkers(text), params);
    }

    // Inserts " AND <condition> " in front of the line starting with `keyword`, as the tab workers do.
    static std::string Narrowed(std::string_view text, std::string_view keyword, std::string_view condition) {
        std::string s(text);
        // Searching for a newline followed by the keyword matches it only at the start of a line.
        // at is the newline's position, so the condition lands at the end of the preceding line.
        const std::size_t at = s.find(std::string("\n") + std::string(keyword));
        EXPECT_NE(at, std::string::npos);
        // Searching again from at + 2, past the newline and the match's first letter, finds any
        // later copy, which would make the insertion point ambiguous. These are EXPECTs, so with
        // no match the insert below still runs at npos and throws std::out_of_range.
        EXPECT_EQ(s.find(keyword, at + 2), std::string::npos) << "a second " << keyword;
        // The text needs a WHERE ahead of the keyword line. For example, "...WHERE x\nGROUP BY"
        // becomes "...WHERE x AND CMD_NOTA.NUM_COMANDA = 12 \nGROUP BY".
        s.insert(at, " AND " + std::string(condition) + " ");
        return s;
    }

    static std::vector<std::string> Column(const Rows& r, std::string_view name) {
        std::vector<std::string> out;
        // NULL cells become "<null>" so whole columns compare as plain strings, NULLs included.
        for (std::size_t i = 0; i < r.rows.size(); ++i) out.push_back(r.At(i, name).value_or("<null>"));
        return out;
    }

    SqliteDb db;
};

TEST_F(StoredQueries, OpenTabsCountAndTotalAtCurrentPrices) {
    const Rows r = Run(SQL_MostrarComandasAbertas);
    EXPECT_EQ(r.columns, (std::vector<std::string>{"DOCUMENTO", "NUM_COMANDA", "DATA", "MESA", "CONTATO",
                                                   "CNPJ_CPF", "HORA", "QtdeItens", "Total"}));
    // Newest document first; the tab whose items are all cancelled and the settled tab are not listed.
    EXPECT_EQ(Column(r, "DOCUMENTO"), (std::vector<std::string>{"5", "4", "1"}));

    struct Expected {
        std::size_t row;
        const char* items;
        double total;
    };
    // doc 1: 2 x 50 + 3 x 6 (promotion) + 1 x 5 (promotion not started) + 1 x 9 (promotion ended);
    //        the cancelled and the settled items count for nothing.
    // doc 4: 2 x 7 (zero start date is no promotion) + 1 x 10 (promotion until tonight).
    const Expected expected[] = {{0, "105", 5250.0}, {1, "2", 24.0}, {2, "4", 132.0}};
    // Totals use the product's current price, not the stored item total. Doc 1's item 2 stores
    // 22.5 (3 x 7.5) but counts as 3 x 6 = 18, so the sum is 100 + 18 + 5 + 9 = 132. Doc 5 is 105
    // items at 50 = 5250. Item 2's NULL CHK_CANCELADO counts as not cancelled.
    for (const auto& e : expected) {
        // Counts come back as text, so they are compared as strings.
        EXPECT_EQ(r.At(e.row, "QtdeItens"), std::optional<std::string>(e.items)) << e.row;
        // value() throws on a NULL Total, so a missing sum fails the test rather than comparing.
        EXPECT_DOUBLE_EQ(std::stod(r.At(e.row, "Total").value()), e.total) << e.row;
    }
    // Row 2 is doc 1, the oldest, and HORA is the tab's own 11:00 from CMD_NOTA.
    EXPECT_EQ(r.At(2, "HORA"), std::optional<std::string>("1900-01-01 11:00:00"));
    EXPECT_EQ(r.At(2, "CONTATO"), std::optional<std::string>("Ana"));
}

TEST_F(StoredQueries, OpenTabsTakeTheFilterBeforeGroupBy) {
    // Only doc 1 carries tab number 12, so filtering ahead of GROUP BY leaves that single tab.
    const Rows r = Run(Narrowed(SQL_MostrarComandasAbertas, "GROUP BY", "CMD_NOTA.NUM_COMANDA = 12"));
    EXPECT_EQ(Column(r, "DOCUMENTO"), (std::vector<std::string>{"1"}));
}

TEST_F(StoredQueries, OpenItemsAreLimitedAndOrdered) {
    const Rows r = Run(SQL_MostrarComandasItens);
    EXPECT_EQ(r.columns, (std::vector<std::string>{
                             "AUTONUM", "DOCUMENTO", "NUM_COMANDA", "DATA", "HORA", "NUM_ITEM", "COD_PROD",
                             "DESCRICAO", "VLR_PRECO", "FLG_UNIDADE_VENDA", "VLR_QTDE", "VLR_PRECO_CMD",
                             "ACRESCIMO", "MESA", "OBS", "STS_IMP_ITENS", "VLR_TOTAL", "COD_VEND"}));
    // The eligible items are doc 4's 9 and 10, doc 1's 1, 2, 3 and 5 (4 is cancelled, 6 settled),
    // and doc 5's 101 to 205. That makes 111 rows, cut to 100 by the row-limit marker. After the
    // first six, 94 rows of doc 5 remain (101 to 194), which gives the last key.
    ASSERT_EQ(r.rows.size(), 100U);
    // By table number, then tab number, then item key: table 2 (doc 4), table 5 (doc 1), table 9 (doc 5).
    const auto keys = Column(r, "AUTONUM");
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 7),
              (std::vector<std::string>{"9", "10", "1", "2", "3", "5", "101"}));
    EXPECT_EQ(keys.back(), "194");
}

TEST_F(StoredQueries, OpenItemsTakeTheFilterBeforeOrderBy) {
    const Rows r = Run(Narrowed(SQL_MostrarComandasItens, "ORDER BY", "CMD_NOTA.NUM_COMANDA = 12"));
    // Item 3 is listed even though already sent (STS_IMP_ITENS 'T'), and items 4 and 6 stay out.
    EXPECT_EQ(Column(r, "AUTONUM"), (std::vector<std::string>{"1", "2", "3", "5"}));
    // The item's own price next to the product's price.
    EXPECT_EQ(r.At(1, "VLR_PRECO_CMD"), std::optional<std::string>("7.5"));
    // The product's price was inserted as 8 and reads "8.0", SQLite's text form of a real value.
    EXPECT_EQ(r.At(1, "VLR_PRECO"), std::optional<std::string>("8.0"));
    EXPECT_EQ(r.At(0, "OBS"), std::optional<std::string>("sem cebola"));
}

TEST_F(StoredQueries, TabTicketListsTheDocumentNewestFirst) {
    // The ticket query takes a single named parameter, the document.
    EXPECT_EQ(db.ParameterNames(db::Dialect::of(db::Engine::Sqlite).applyMarkers(SQL_ImprimirComanda)),
              (std::vector<std::string>{":pDOC"}));
    const Rows r = Run(SQL_ImprimirComanda, {{":pDOC", 1LL}});
    // Not cancelled, whether or not already sent to the kitchen or settled.
    EXPECT_EQ(Column(r, "NUM_ITEM"), (std::vector<std::string>{"6", "5", "3", "2", "1"}));
    // Each item's COD_VEND (8 or 7) is resolved to the seller's name from FUNCIONARIO.
    EXPECT_EQ(Column(r, "NOME_FUNC"), (std::vector<std::string>{"João", "Maria", "Maria", "João", "Maria"}));
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
        // LOJA holds codes 2 and 1, with 2 inserted first, yet every row carries code 1's name and
        // phone.
        EXPECT_EQ(r.At(i, "NOME_LOJA"), std::optional<std::string>("Vorn Centro"));
        EXPECT_EQ(r.At(i, "TELEFONE"), std::optional<std::string>("1133334444"));
        EXPECT_EQ(r.At(i, "MESA"), std::optional<std::string>("5"));
        EXPECT_EQ(r.At(i, "DATA"), std::optional<std::string>("2024-07-01 00:00:00"));
    }
    // Row 0 is item 6, product 15, which is sold by KG.
    EXPECT_EQ(r.At(0, "UNIDADE"), std::optional<std::string>("KG"));
    EXPECT_EQ(r.At(4, "HORA_ITEM"), std::optional<std::string>("1900-01-01 11:00:00"));
    // Row 4 is item 1. This ticket prints the stored VLR_TOTAL, whereas the open-tabs list
    // recomputes prices.
    EXPECT_EQ(r.At(4, "VLR_TOTAL"), std::optional<std::string>("100.0"));

    // An unknown document yields no rows rather than an error.
    EXPECT_TRUE(Run(SQL_ImprimirComanda, {{":pDOC", 99LL}}).rows.empty());
}

TEST_F(StoredQueries, KitchenTicketRoutesEachItemToTheMostSpecificActiveEntry) {
    auto names = db.ParameterNames(db::Dialect::of(db::Engine::Sqlite).applyMarkers(SQL_ImprimirCozinha));
    // Sorted so the check does not depend on the order in which the names are reported.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{":p1", ":p2"}));

    struct Case {
        long long documento;
        long long lista;
        std::vector<std::string> portaPorProduto;  // "<printer or NULL>:<product>", ordered by printer
    };
    // Catch-all and department 2 entries have a NULL CHK_ATIVO and still route, so only 'F'
    // disables an entry. Item 6 is settled yet routed, and items 2 and 6, with a NULL
    // STS_IMP_ITENS, count as not yet sent.
    const Case cases[] = {
        // 10: department + sub-department entry beats the department entry; 11: department entry;
        // 14: department entry; 15: the list's catch-all. 12 was already sent, the cancelled item is out.
        {1, 1, {"BAR:10", "BAR:11", "CAIXA:15", "COZINHA:14"}},
        // A list without catch-all: items without an entry come first, with no printer.
        {1, 2, {"<null>:11", "<null>:15", "BAR:10", "BAR:14"}},
        // 13: the inactive sub-department entry is skipped, the department entry holds.
        {4, 1, {"BAR:13", "CAIXA:15"}},
        {99, 1, {}},
    };
    for (const auto& c : cases) {
        const Rows r = Run(SQL_ImprimirCozinha, {{":p1", c.documento}, {":p2", c.lista}});
        std::vector<std::string> got;
        for (std::size_t i = 0; i < r.rows.size(); ++i) {
            got.push_back(r.At(i, "PORTA_IMPRESSAO").value_or("<null>") + ":" +
                          r.At(i, "COD_PROD").value_or(""));
        }
        // Rows come grouped by printer; the order inside a group is free.
        std::vector<std::string> printers;
        // The printer is the part before the first ':', for example "BAR" from "BAR:10".
        for (const auto& g : got) printers.push_back(g.substr(0, g.find(':')));
        EXPECT_TRUE(std::is_sorted(printers.begin(), printers.end(),
                                   [](const std::string& a, const std::string& b) {
                                       // Names must ascend (BAR, CAIXA, COZINHA), with "<null>"
                                       // rows before any name. Two "<null>" rows compare equal.
                                       return a != "<null>" && b != "<null>"
                                                  ? a < b
                                                  : (a == "<null>" && b != "<null>");
                                   }))
            << c.documento << "/" << c.lista;
        // Both sides are sorted, so within a printer group the rows compare as sets.
        std::sort(got.begin(), got.end());
        auto expected = c.portaPorProduto;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << c.documento << "/" << c.lista;
    }
}

TEST_F(StoredQueries, KitchenTicketCarriesTheHeaderColumns) {
    // Doc 4 on list 1 has items 9 and 10, routed to BAR and CAIXA.
    const Rows r = Run(SQL_ImprimirCozinha, {{":p1", 4LL}, {":p2", 1LL}});
    ASSERT_EQ(r.rows.size(), 2U);
    for (const char* column : {"NOME_LOJA", "TELEFONE",  "MESA",       "DATA",          "HORA_CMD",
                               "HORA_ITEM", "COD_PROD",  "DESCRICAO",  "UNIDADE",       "NUM_COMANDA",
                               "OBS",       "VLR_QTDE",  "NUM_ITEM",   "VLR_PRECO",     "VLR_TOTAL",
                               "COD_VEND",  "NOME_FUNC", "COD_DEPART", "COD_SUBDEPART", "PORTA_IMPRESSAO"}) {
        // Column throws for a name the result lacks, so this requires every header column to be
        // present.
        EXPECT_NO_THROW((void)r.Column(column)) << column;
    }
    // Row 0 is the BAR row, item 9. HORA_CMD and NUM_COMANDA come from the tab in CMD_NOTA.
    EXPECT_EQ(r.At(0, "HORA_CMD"), std::optional<std::string>("1900-01-01 11:20:00"));
    EXPECT_EQ(r.At(0, "NOME_FUNC"), std::optional<std::string>("Maria"));
    EXPECT_EQ(r.At(0, "NUM_COMANDA"), std::optional<std::string>("15"));
}

TEST(RowLimits, StoredTextsRenderWithoutMarkersOnBothEngines) {
    for (const auto text :
         {SQL_MostrarComandasAbertas, SQL_MostrarComandasItens, SQL_ImprimirComanda, SQL_ImprimirCozinha}) {
        for (const auto engine : {db::Engine::SqlServer, db::Engine::Sqlite}) {
            const std::string rendered = db::Dialect::of(engine).applyMarkers(text);
            // No brace left means every marker was resolved for both engines.
            EXPECT_EQ(rendered.find_first_of("{}"), std::string::npos) << rendered;
        }
    }
    // The SQL Server form puts TOP 100 in the item query and TOP 1 in the subquery that picks one
    // printer per item.
    EXPECT_NE(db::Dialect::of(db::Engine::SqlServer)
                  .applyMarkers(SQL_MostrarComandasItens)
                  .find("SELECT TOP 100 CMD_ITEM.AUTONUM"),
              std::string::npos);
    EXPECT_NE(db::Dialect::of(db::Engine::SqlServer)
                  .applyMarkers(SQL_ImprimirCozinha)
                  .find("(SELECT TOP 1 ci.PORTA_IMPRESSAO"),
              std::string::npos);
}

}  // namespace
}  // namespace vorn::sql::test
