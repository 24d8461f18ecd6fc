/*
 * Checks the schema model before any database sees it. The printing and cart schemas must validate
 * with no problems and keep their table counts. Each fault case spoils a one-table schema that is
 * otherwise valid, and expects two things: ValidateSchema reports the fault in its first problem,
 * and AllSteps refuses to render the schema with std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sql/CartSchema.h"
#include "sql/PrintingSchema.h"
#include "sql/SchemaRender.h"

namespace vorn::sql {
namespace {

TEST(SchemaModel, ServiceSchemasAreSound) {
    EXPECT_EQ(ValidateSchema(PrintingSchema()), std::vector<std::string>{});
    EXPECT_EQ(ValidateSchema(CartSchema()), std::vector<std::string>{});
    // The counts pin how many tables each schema declares, so adding or dropping a table means
    // changing them here.
    EXPECT_EQ(PrintingSchema().tables.size(), 23U);
    EXPECT_EQ(CartSchema().tables.size(), 12U);
}

Schema OneTable() {
    Schema s;
    // The smallest valid schema: an identity int key and a sized varchar. Each fault case adds
    // exactly one fault to it.
    s.tables.push_back(Table{"T", {Int("ID").Identity(), Varchar("NOME", 30)}, Key{"PK_T", {"ID"}}, {}, {}});
    return s;
}

struct FaultCase {
    const char* name;
    std::function<void(Schema&)> spoil;
    const char* problem;  // a part of the first problem reported
};

// One instance runs per FaultCase, and each instance gets a fresh copy of OneTable.
class SchemaFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SchemaFaults, AreReportedAndNotRendered) {
    Schema s = OneTable();
    GetParam().spoil(s);
    const auto problems = ValidateSchema(s);
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.front().find(GetParam().problem), std::string::npos) << problems.front();
    // Rendering refuses the same faults validation reports, so a schema with problems yields no
    // steps at all.
    EXPECT_THROW((void)AllSteps(s), std::invalid_argument);
}

// The lambda below turns each case's name into the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Schema, SchemaFaults,
    ::testing::Values(
        FaultCase{"KeyOnUnknownColumn",
                  [](Schema& s) {
                      // NOMEE is not a column of T, so the unique key points at nothing.
                      s.tables[0].uniqueKeys.push_back(Key{"UK_T", {"NOMEE"}});
                  },
                  "unknown column NOMEE"},
        FaultCase{"NameWithBlank", [](Schema& s) { s.tables[0].columns.push_back(Int("COD PROD")); },
                  "not a plain identifier"},
        FaultCase{"NameWithQuote", [](Schema& s) { s.tables[0].name = "T]; DROP TABLE X--"; },
                  "not a plain identifier"},
        FaultCase{"DuplicateColumn", [](Schema& s) { s.tables[0].columns.push_back(Int("nome")); },
                  "declared twice"},
        FaultCase{"TextIdentity",
                  [](Schema& s) { s.tables[0].columns.push_back(Varchar("X", 5).Identity()); }, "is not int"},
        FaultCase{"UnsizedVarchar", [](Schema& s) { s.tables[0].columns.push_back(Varchar("X", 0)); },
                  "no size"},
        FaultCase{"ForeignKeyToUnknownTable",
                  [](Schema& s) {
                      s.tables[0].foreignKeys.push_back(ForeignKey{"FK_T", {"ID"}, "OUTRA", {"ID"}});
                  },
                  "unknown table OUTRA"},
        FaultCase{"AddedNotNullWithoutDefault",
                  [](Schema& s) {
                      s.additions.emplace_back(AddColumn{"T", Int("N").NotNull(), false});
                  },
                  "NOT NULL without default"},
        FaultCase{"AddedWithCurrentTimeDefault",
                  [](Schema& s) {
                      s.additions.emplace_back(AddColumn{"T", DateTime("D").DefaultNow(), false});
                  },
                  "current time"},
        FaultCase{"DefaultWithQuote",
                  [](Schema& s) { s.tables[0].columns.push_back(Varchar("X", 5).Default("a'b")); }, "quote"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn::sql
