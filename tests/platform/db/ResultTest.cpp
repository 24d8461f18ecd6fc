/*
 * Checks three steps of reading a result set: mapping a column's declared type name, as either
 * engine spells it, to a ColumnKind; converting each raw cell to the value that kind calls for;
 * and finding a Result's cells by row and column name. Each table-driven loop streams the input
 * after its EXPECT, so a failure names its case.
 */
#include <gtest/gtest.h>

#include "platform/db/DbError.h"
#include "platform/db/Result.h"

namespace vorn::db {
namespace {

// Matching ignores case and reads only the leading type word, so trailing words ("int identity")
// and a precision with or without a space ("DECIMAL (18, 2)") still map. "time" and
// "uniqueidentifier" map to Text; an empty or unknown name yields nullopt.
TEST(ColumnKindTest, DeclaredTypeNamesOfBothEngines) {
    const std::pair<const char*, std::optional<ColumnKind>> cases[] = {
        {"int", ColumnKind::Integer},
        {"INTEGER", ColumnKind::Integer},
        {"bigint", ColumnKind::Integer},
        {"int identity", ColumnKind::Integer},
        {"float", ColumnKind::Float},
        {"real", ColumnKind::Float},
        {"double", ColumnKind::Float},
        {"money", ColumnKind::Decimal},
        {"numeric(15,4)", ColumnKind::Decimal},
        {"DECIMAL (18, 2)", ColumnKind::Decimal},
        {"varchar(20)", ColumnKind::Text},
        {"nvarchar", ColumnKind::Text},
        {"TEXT", ColumnKind::Text},
        {"xml", ColumnKind::Text},
        {"time", ColumnKind::Text},
        {"datetime", ColumnKind::DateTime},
        {"smalldatetime", ColumnKind::DateTime},
        {"date", ColumnKind::Date},
        {"bit", ColumnKind::Bool},
        {"varbinary", ColumnKind::Blob},
        {"image", ColumnKind::Blob},
        {"blob", ColumnKind::Blob},
        {"uniqueidentifier", ColumnKind::Text},
        {"", std::nullopt},
        {"geography", std::nullopt},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(kindOfTypeName(name), kind) << name;
}

// One conversion: the column's kind, the cell as the driver gave it, and what convertCell must
// return.
struct CellCase {
    ColumnKind kind;
    Value raw;
    Value expected;
};

TEST(ConvertCellTest, TakesTheTypeOfTheColumnAndLosesNothing) {
    // A cell changes type only when the new value is exact: 3.0 becomes 3 but 3.5 stays a double,
    // and 2 in a Bool column stays an integer because only 0 and 1 map. Decimal counts units of
    // 1/10000, so 12.5 gives 125000 and 0.1 + 0.2 rounds to 3000, while a sixth decimal keeps the
    // double. Date-times parse only the ISO form, dropping fractional seconds; null stays null.
    const CellCase cases[] = {
        {ColumnKind::Integer, Value(std::int64_t{7}), Value(7)},
        {ColumnKind::Integer, Value("12"), Value(12)},
        {ColumnKind::Integer, Value(3.0), Value(3)},
        {ColumnKind::Integer, Value(3.5), Value(3.5)},  // not integral: kept
        {ColumnKind::Integer, Value("abc"), Value("abc")},
        {ColumnKind::Float, Value(std::int64_t{2}), Value(2.0)},
        {ColumnKind::Float, Value("1.25"), Value(1.25)},
        {ColumnKind::Decimal, Value(12.5), Value(Decimal::fromUnits(125000))},
        {ColumnKind::Decimal, Value(0.1 + 0.2), Value(Decimal::fromUnits(3000))},
        {ColumnKind::Decimal, Value(std::int64_t{3}), Value(Decimal::fromUnits(30000))},
        {ColumnKind::Decimal, Value("12.3456"), Value(Decimal::fromUnits(123456))},
        {ColumnKind::Decimal, Value("1.234567"), Value(1.234567)},  // more than four decimals: kept as double
        {ColumnKind::Decimal, Value(1.234567), Value(1.234567)},
        {ColumnKind::DateTime, Value("2024-07-01 13:05:00"),
         Value(CodificarData(2024, 7, 1) + CodificarHora(13, 5, 0))},
        {ColumnKind::DateTime, Value("2024-07-01 13:05:00.123"),
         Value(CodificarData(2024, 7, 1) + CodificarHora(13, 5, 0))},
        {ColumnKind::DateTime, Value("01/07/2024"), Value("01/07/2024")},
        {ColumnKind::Date, Value("2024-07-01"), Value(CodificarData(2024, 7, 1))},
        {ColumnKind::Bool, Value(std::int64_t{1}), Value(true)},
        {ColumnKind::Bool, Value("0"), Value(false)},
        {ColumnKind::Bool, Value(std::int64_t{2}), Value(std::int64_t{2})},
        {ColumnKind::Text, Value(std::int64_t{5}), Value("5")},
        {ColumnKind::Text, Value("x"), Value("x")},
        {ColumnKind::Unknown, Value(2.5), Value(2.5)},
        {ColumnKind::Integer, Value(), Value()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convertCell(c.kind, c.raw), c.expected) << columnKindName(c.kind) << " " << c.raw.toText();
}

// Result takes column descriptors as name, kind and declared type, then rows of cells in column
// order; lookups ignore the case of the name.
TEST(ResultTest, FindsCellsByColumnNameIgnoringCase) {
    const Result r({{"COD", ColumnKind::Integer, "int"}, {"Nome", ColumnKind::Text, "varchar(10)"}},
                   {{Value(1), Value("a")}, {Value(2), Value()}});
    EXPECT_EQ(r.rowCount(), 2u);
    EXPECT_EQ(r.columnIndex("nome"), 1u);
    EXPECT_EQ(r.at(1, "cod").toInt64(), 2);
    EXPECT_TRUE(r.at(1, "NOME").isNull());
    // An unknown column name and a row index equal to rowCount() both throw DbError instead of
    // returning a value.
    EXPECT_THROW(r.at(0, "outra"), DbError);
    EXPECT_THROW(r.at(2, "cod"), DbError);
}

}  // namespace
}  // namespace vorn::db
