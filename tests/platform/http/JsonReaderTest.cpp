// The JSON reader: values as written, a name given twice in one object refused with its name, the
// nesting limit, errors that do not echo the input, time that grows linearly with the text, and the
// memory it charges to the request being served.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/JsonReader.h"
#include "platform/http/RequestBudget.h"

namespace vorn::http {
namespace {

using Json = nlohmann::ordered_json;

std::string Nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string NestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
}

std::string Dump(const std::optional<Json>& value) {
    return value ? value->dump() : "<none>";
}

TEST(JsonReader, ReadsValuesAsWritten) {
    struct Case {
        std::string text;
        std::string expected;  // compact dump; "<none>" for refused text
    };
    const std::vector<Case> cases = {
        {R"({"b":1,"a":[true,null,"x",-2,2.5,18446744073709551615]})",
         R"({"b":1,"a":[true,null,"x",-2,2.5,18446744073709551615]})"},
        {" \n\t[ ] ", "[]"},
        {R"("ol\u00e1")", "\"ol\xC3\xA1\""},
        // The same name in other objects, and names that differ in case only, are other names.
        {R"([{"id":1,"x":{"id":2}},{"id":3,"ID":4}])", R"([{"id":1,"x":{"id":2}},{"id":3,"ID":4}])"},
        {"", "<none>"},
        {"{", "<none>"},
        {"[1,]", "<none>"},
        {"{\"a\":1}x", "<none>"},
        {"\"\xFF\"", "<none>"},
        {"[1] [2]", "<none>"},
        {"// comment\n1", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(Dump(ReadJson(c.text)), c.expected);
    }
}

// A name given twice in one object, however it is written, is refused with the name: which pair a
// reader would take is a guess.
TEST(JsonReader, ANameGivenTwiceInOneObjectIsRefusedWithItsName) {
    struct Case {
        std::string text;
        std::string name;  // as the reason quotes it
    };
    // Objects past the size at which names are indexed, with the first name repeated last.
    std::string wide = "{";
    for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    const std::string longName(100, 'n');
    const std::vector<Case> cases = {
        {R"([[],[{"AUTONUM":1,"NUM_COMANDA":5,"NUM_COMANDA":113}]])", R"("NUM_COMANDA")"},
        {R"([[],[{"AUTONUM":1,"NUM_COMANDA":5,"NUM_COMAND\u0041":113}]])", R"("NUM_COMANDA")"},
        {R"({"\u0061":1,"a":2})", R"("a")"},
        {R"({"a":{"x":1},"b":[{"c":1,"c":{"y":[[[2]]]}}]})", R"("c")"},
        {R"({"a":[1,{"b":2}],"a":5})", R"("a")"},
        {R"({"ol\u00e1":1,"olá":2})", R"("ol\u00e1")"},
        {R"({"a\nb":1,"a\nb":2})", R"("a\nb")"},
        {R"({"":1,"":2})", R"("")"},
        {wide + R"("k0":"late"})", R"("k0")"},
        {wide + R"("k\u0030":"late"})", R"("k0")"},
        {"{\"" + longName + "\":1,\"" + longName + "\":2}", "\"" + std::string(64, 'n') + "\" (cut)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        std::string error;
        EXPECT_FALSE(ReadJson(c.text, &error).has_value());
        EXPECT_EQ(error, "name " + c.name + " given twice in one object");
    }
}

// The options sections of the store's configuration keep the first pair of a repeated name.
TEST(JsonReader, KeepFirstReadsTheFirstPairOfARepeatedName) {
    std::string wide = "{";
    for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    std::string wideExpected = wide;
    wide += "\"k0\":\"late\"}";
    wideExpected.back() = '}';
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"a":1,"b":2,"a":3})", R"({"a":1,"b":2})"},
        {R"({"a":{"x":1},"\u0061":{"y":[[[2]]],"z":{"w":3}},"c":4})", R"({"a":{"x":1},"c":4})"},
        {R"({"a":[1,{"a":2,"a":3}],"a":5})", R"({"a":[1,{"a":2}]})"},
        {R"([{"id":1,"id":2},{"id":3}])", R"([{"id":1},{"id":3}])"},
        {wide, wideExpected},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(Dump(ReadJson(text, nullptr, kJsonMaxDepth, RepeatedNames::KeepFirst)), expected);
    }
    // Depth counts inside a repeated name's dropped value too.
    EXPECT_FALSE(
        ReadJson("{\"a\":1,\"a\":" + Nested(100) + "}", nullptr, kJsonMaxDepth, RepeatedNames::KeepFirst)
            .has_value());
}

TEST(JsonReader, NestingPastTheLimitIsRefusedWithoutRecursion) {
    EXPECT_EQ(ReadJson(Nested(kJsonMaxDepth))->dump(), Nested(kJsonMaxDepth));
    for (const auto& text : {Nested(kJsonMaxDepth + 1), Nested(100000), NestedObjects(100000),
                             std::string(200000, '['), "{\"a\":" + Nested(5000)}) {
        std::string error;
        EXPECT_FALSE(ReadJson(text, &error).has_value());
        EXPECT_NE(error.find("nested deeper than 64 levels"), std::string::npos) << error;
    }
    // A repeated name is refused before its value is read.
    std::string repeated;
    EXPECT_FALSE(ReadJson("{\"a\":1,\"a\":" + Nested(100) + "}", &repeated).has_value());
    EXPECT_NE(repeated.find("given twice"), std::string::npos) << repeated;
    std::string error;
    EXPECT_FALSE(ReadJson("[1,2", &error, 8).has_value());
    EXPECT_NE(error.find("invalid JSON"), std::string::npos);
}

TEST(JsonReader, ErrorsGiveThePlaceButNotTheInput) {
    std::string error;
    EXPECT_FALSE(ReadJson(R"({"senha": 12x34})", &error).has_value());
    EXPECT_NE(error.find("line 1, column"), std::string::npos) << error;
    EXPECT_EQ(error.find("12x"), std::string::npos) << error;
    EXPECT_EQ(error.find("last read"), std::string::npos) << error;
}

TEST(JsonReader, TimeGrowsLinearlyWithTheText) {
    // 300,000 empty objects, one object of 100,000 names, the same with its first name repeated
    // last, and an array of 200,000 objects of the same two names: each well under the time a
    // quadratic reader needs (minutes at these sizes).
    std::string objects = "[";
    for (int i = 0; i < 300000; ++i) objects += "{},";
    objects.back() = ']';
    std::string names = "{";
    for (int i = 0; i < 100000; ++i) names += "\"n" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    names.back() = '}';
    std::string repeated = names;
    repeated.back() = ',';
    repeated += R"("n0":0})";
    std::string pairs = "[";
    for (int i = 0; i < 200000; ++i) pairs += R"({"a":1,"b":2},)";
    pairs.back() = ']';

    for (const auto* text : {&objects, &names, &repeated, &pairs}) {
        const auto started = std::chrono::steady_clock::now();
        const auto value = ReadJson(*text);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(value.has_value(), text != &repeated);
        EXPECT_LT(took, std::chrono::seconds(10)) << text->size() << " bytes";
    }
    EXPECT_EQ(ReadJson(names)->size(), 100000u);
    EXPECT_EQ((*ReadJson(pairs))[199999].dump(), R"({"a":1,"b":2})");
}

TEST(JsonReader, ChargesTheValuesToTheRequestBeingServed) {
    std::string numbers = "[";
    for (int i = 0; i < 100000; ++i) numbers += "0,";
    numbers.back() = ']';

    // Alone and over the whole budget: too large to process at all.
    {
        auto memory = std::make_shared<MemoryBudget>(256 * 1024);
        RequestBudget budget(memory, {});
        const BudgetScope scope(budget);
        try {
            ReadJson(numbers);
            FAIL() << "no error";
        } catch (const RequestError& e) {
            EXPECT_EQ(e.Status(), 413u);
        }
    }
    // Within the budget, but others hold most of it now: busy.
    {
        auto memory = std::make_shared<MemoryBudget>(8 * 1024 * 1024);
        ASSERT_TRUE(memory->TryReserve(8 * 1024 * 1024 - 64 * 1024));
        RequestBudget budget(memory, {});
        const BudgetScope scope(budget);
        try {
            ReadJson(numbers);
            FAIL() << "no error";
        } catch (const RequestError& e) {
            EXPECT_EQ(e.Status(), 503u);
        }
    }
    // Room enough: the value is read and its memory is held by the request until it ends.
    auto memory = std::make_shared<MemoryBudget>(64 * 1024 * 1024);
    {
        RequestBudget budget(memory, {});
        const BudgetScope scope(budget);
        EXPECT_TRUE(ReadJson(numbers).has_value());
        EXPECT_GE(memory->InUse(), 100000 * sizeof(Json));
        EXPECT_EQ(memory->InUse(), budget.Held());
    }
    EXPECT_EQ(memory->InUse(), 0u);
    // Outside a request nothing is charged.
    EXPECT_TRUE(ReadJson(numbers).has_value());
}

TEST(JsonReader, StopsWhenTheRequestsTimeIsSpent) {
    std::string numbers = "[";
    for (int i = 0; i < 100000; ++i) numbers += "0,";
    numbers.back() = ']';
    auto memory = std::make_shared<MemoryBudget>(64 * 1024 * 1024);
    RequestBudget budget(memory,
                         RequestLimits{std::chrono::milliseconds(0), std::chrono::milliseconds(20000)});
    budget.StartClocks();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const BudgetScope scope(budget);
    try {
        ReadJson(numbers);
        FAIL() << "no error";
    } catch (const RequestError& e) {
        EXPECT_EQ(e.Status(), 503u);
        EXPECT_STREQ(e.what(), "Request processing time limit reached");
    }
    // A stopping server cancels every budget.
    RequestBudget other(memory, {});
    other.StartClocks();
    other.Check();
    memory->CancelAll();
    EXPECT_THROW(other.Check(), RequestError);
}

TEST(MemoryBudget, ReservesWithinItsLimitAndGivesBack) {
    MemoryBudget memory(1000);
    EXPECT_TRUE(memory.TryReserve(600));
    EXPECT_FALSE(memory.TryReserve(401));
    EXPECT_TRUE(memory.TryReserve(400));
    EXPECT_FALSE(memory.TryReserve(1));
    memory.Release(1000);
    EXPECT_EQ(memory.InUse(), 0u);
    EXPECT_FALSE(memory.TryReserve(1001));

    auto shared = std::make_shared<MemoryBudget>(1000);
    {
        using Admission = RequestBudget::Admission;
        RequestBudget budget(shared, {});
        // A body is taken with room for its values, a body and its room at most half the budget.
        EXPECT_EQ(budget.ReserveBody(20), Admission::Admitted);
        EXPECT_EQ(shared->InUse(), 20u * (1 + RequestBudget::kValueRoomPerByte));
        EXPECT_EQ(budget.ReserveBody(20), Admission::Admitted);   // the same body: nothing more
        EXPECT_EQ(budget.ReserveBody(300), Admission::Admitted);  // a chunked body's final size
        EXPECT_EQ(shared->InUse(), 500u);
        RequestBudget other(shared, {});
        EXPECT_EQ(other.ReserveBody(600), Admission::Busy);
        EXPECT_EQ(other.ReserveBody(1001), Admission::TooLarge);
        // Values read go into the room first, then into what the budget has left; past the whole
        // budget the request is too large.
        budget.Charge(200);
        EXPECT_EQ(shared->InUse(), 500u);
        budget.Charge(100);
        EXPECT_EQ(shared->InUse(), 600u);
        try {
            budget.Charge(401);
            FAIL() << "no error";
        } catch (const RequestError& e) {
            EXPECT_EQ(e.Status(), 413u);
        }
        EXPECT_EQ(budget.Held(), 600u);
    }
    EXPECT_EQ(shared->InUse(), 0u);
}

}  // namespace
}  // namespace vorn::http
