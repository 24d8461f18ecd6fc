/*
 * Tests the value layer of the database code: parsing and writing the stored date-time text, a
 * fixed-point Decimal held as int64 units with four decimals, Value conversions between text,
 * integers, doubles and date-times, and Params lookup by name. The table-driven tests pair each
 * input with whether it must be accepted and, only when accepted, the exact result. A wrong
 * acceptance and a wrong value are therefore reported as separate failures.
 */
#include <gtest/gtest.h>

#include "platform/db/DbError.h"
#include "platform/db/Value.h"

namespace vorn::db {
namespace {

// One row of the date table: expected is left default for refused rows and is never compared for
// them.
struct DateCase {
    const char* text;
    bool ok;
    TDateTime expected;
};

// Accepted forms are a date alone, a date with hours and minutes, or a date with seconds after a
// space or 'T', plus an optional fraction after the seconds that is dropped: "13:05:09.997" equals
// "13:05:09". Refused are impossible calendar dates (2023 has no 29 February), hour 24, day-first
// text, a trailing dot, single-digit fields, a separator with no time and any leading or trailing
// space.
TEST(DateTimeTest, ParsesTheStoredFormsAndRefusesOthers) {
    const DateCase cases[] = {
        {"2024-07-01", true, CodificarData(2024, 7, 1)},
        {"2024-07-01 13:05", true, CodificarData(2024, 7, 1) + CodificarHora(13, 5, 0)},
        {"2024-07-01 13:05:09", true, CodificarData(2024, 7, 1) + CodificarHora(13, 5, 9)},
        {"2024-07-01T13:05:09", true, CodificarData(2024, 7, 1) + CodificarHora(13, 5, 9)},
        {"2024-07-01 13:05:09.997", true, CodificarData(2024, 7, 1) + CodificarHora(13, 5, 9)},
        {"1900-01-01 08:30:00", true, CodificarData(1900, 1, 1) + CodificarHora(8, 30, 0)},
        {"2024-02-29 00:00:00", true, CodificarData(2024, 2, 29)},
        {"2023-02-29", false, {}},
        {"2024-13-01", false, {}},
        {"2024-07-01 24:00:00", false, {}},
        {"01/07/2024", false, {}},  // day-first text is never a stored date
        {"2024-07-01 13:05:09.", false, {}},
        {"2024-07-01X13:05:09", false, {}},
        {"2024-07-1", false, {}},
        {"", false, {}},
        {"2024-07-01T", false, {}},         // a separator without a time
        {"2024-07-01 13:05.5", false, {}},  // a fraction only after the seconds
        {"2024-07-01 1:05", false, {}},     // a two-digit hour
        {" 2024-07-01", false, {}},         // nothing trimmed
        {"2024-07-01 13:05:09 ", false, {}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseDateTime(c.text);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
        // The value is compared only when both the row and the parser say accepted; a disagreement
        // is already reported above, and dereferencing an empty optional would be undefined.
        if (c.ok && parsed) {
            EXPECT_EQ(*parsed, c.expected) << c.text;
        }
    }
}

// Writing gives zero-padded fields to the second; the round trip through dateTimeText and back
// through parseDateTime is exact here only because dt carries no milliseconds.
TEST(DateTimeTest, WritesTheStoredForm) {
    const TDateTime dt = CodificarData(2024, 7, 1) + CodificarHora(3, 4, 5);
    EXPECT_EQ(dateTimeText(dt), "2024-07-01 03:04:05");
    EXPECT_EQ(dateText(dt), "2024-07-01");
    EXPECT_EQ(parseDateTime(dateTimeText(dt)), dt);
    // a value holds the second: the milliseconds are dropped
    EXPECT_EQ(Value(dt + CodificarHora(0, 0, 0, 999)), Value(dt));
    EXPECT_EQ(Value(dt + CodificarHora(0, 0, 0, 999)).toText(), "2024-07-01 03:04:05");
}

// units is the value times 10,000; written is the shortest text, with trailing zeros dropped and a
// "0" put before a bare fraction.
struct DecimalCase {
    const char* text;
    bool ok;
    std::int64_t units;
    const char* written;
};

// The bounds follow from int64 units: 922337203685477.5807 is INT64_MAX units, so one more unit is
// refused rather than wrapped. A fifth decimal is refused, not rounded. Only '.' is a decimal
// point, exponents are refused, and a lone '.' is not a number.
TEST(DecimalTest, ParsesAndWritesFourDecimals) {
    const DecimalCase cases[] = {
        {"12.5", true, 125000, "12.5"},
        {"12.50000", true, 125000, "12.5"},
        {"-0.0001", true, -1, "-0.0001"},
        {"3", true, 30000, "3"},
        {".25", true, 2500, "0.25"},
        {"+7.1234", true, 71234, "7.1234"},
        {"922337203685477.5807", true, 9223372036854775807, "922337203685477.5807"},
        {"922337203685477.5808", false, 0, ""},
        {"0.12345", false, 0, ""},  // five decimals do not fit
        {"12,5", false, 0, ""},     // the SQL decimal point is '.'
        {"1e3", false, 0, ""},
        {"", false, 0, ""},
        {".", false, 0, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = Decimal::parse(c.text);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
        if (c.ok && parsed) {
            EXPECT_EQ(parsed->units(), c.units) << c.text;
            EXPECT_EQ(parsed->text(), c.written) << c.text;
        }
    }
    // fromUnits accepts INT64_MIN, one unit past the negated largest value, and text must still
    // write it in full with its sign.
    EXPECT_EQ(Decimal::fromUnits(INT64_MIN).text(), "-922337203685477.5808");
}

// Halves round away from zero: 2.00005 sits halfway between 20000 and 20001 units and becomes
// 20001, and its negative becomes -20001, not -20000. 0.1, which is inexact in binary, still lands
// on 1000 units. A double whose units cannot fit in int64 throws DbError.
TEST(DecimalTest, RoundsDoublesHalfAwayFromZero) {
    EXPECT_EQ(Decimal::fromDouble(0.1).units(), 1000);
    EXPECT_EQ(Decimal::fromDouble(2.00005).units(), 20001);
    EXPECT_EQ(Decimal::fromDouble(-2.00005).units(), -20001);
    EXPECT_DOUBLE_EQ(Decimal::fromUnits(123456).toDouble(), 12.3456);
    EXPECT_THROW(Decimal::fromDouble(1e300), DbError);
}

// A null Value writes as empty text. toInt64 gives a number only for an exact integer: "17x", a
// Decimal of 30001 units (3.0001) and the double 2.5 all give nullopt instead of a truncated
// number, while 30000 units gives 3. An empty optional<int> builds a null Value.
TEST(ValueTest, ConvertsToTextAndNumbers) {
    EXPECT_EQ(Value().toText(), "");
    EXPECT_TRUE(Value().isNull());
    EXPECT_EQ(Value(true).toText(), "1");
    EXPECT_EQ(Value(42).toText(), "42");
    EXPECT_EQ(Value(12.5).toText(), "12.5");
    EXPECT_EQ(Value(0.1).toText(), "0.1");
    EXPECT_EQ(Value(Decimal::fromUnits(125000)).toText(), "12.5");
    EXPECT_EQ(Value(CodificarData(2024, 1, 2) + CodificarHora(3, 4, 5)).toText(), "2024-01-02 03:04:05");

    EXPECT_EQ(Value("17").toInt64(), 17);
    EXPECT_EQ(Value("17x").toInt64(), std::nullopt);
    EXPECT_EQ(Value(Decimal::fromUnits(30000)).toInt64(), 3);
    EXPECT_EQ(Value(Decimal::fromUnits(30001)).toInt64(), std::nullopt);
    EXPECT_EQ(Value(2.5).toInt64(), std::nullopt);
    EXPECT_EQ(Value("2.5").toDouble(), 2.5);
    EXPECT_EQ(Value(std::optional<int>{}).isNull(), true);
    EXPECT_EQ(Value(std::optional<int>{4}).toInt64(), 4);

    // date-times: typed, or text in a stored form (what SQLite gives back for an aggregate)
    const TDateTime tarde = CodificarData(2024, 7, 1) + CodificarHora(13, 5, 9);
    // toDateTime takes a typed date-time, or text in a stored form with its fraction dropped, so
    // ".500" still equals tarde. It refuses day-first text and any double, and a null gives
    // nullopt.
    EXPECT_EQ(Value(tarde).toDateTime(), tarde);
    EXPECT_EQ(Value("2024-07-01 13:05:09.500").toDateTime(), tarde);
    EXPECT_EQ(Value("01/07/2024").toDateTime(), std::nullopt);
    EXPECT_EQ(Value(45474.5).toDateTime(), std::nullopt);
    EXPECT_EQ(Value().toDateTime(), std::nullopt);
}

// Keys match ignoring case and a leading ':', so "Cod", "COD" and ":cod" are one key. set on an
// existing key replaces its value instead of adding an entry, which keeps size at 2.
TEST(ParamsTest, MatchesNamesIgnoringCaseAndColon) {
    Params p{{"Cod", 1}, {":nome", "a"}};
    ASSERT_NE(p.find("COD"), nullptr);
    EXPECT_EQ(p.find(":cod")->toInt64(), 1);
    EXPECT_EQ(p.find("NOME")->toText(), "a");
    EXPECT_EQ(p.find("outro"), nullptr);
    p.set("cod", 2);
    EXPECT_EQ(p.size(), 2u);
    EXPECT_EQ(p.find("Cod")->toInt64(), 2);
}

}  // namespace
}  // namespace vorn::db
