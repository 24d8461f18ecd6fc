// The JSON reader: values as written, the first pair of a repeated name, the nesting limit, errors
// that do not echo the input, time that grows linearly with the text, and the memory it charges to
// the request being served.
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

TEST(JsonReader, ReadsValuesAsWrittenWithTheFirstPairOfARepeatedName) {
    struct Case {
        std::string text;
        std::string expected;  // compact dump; "<none>" for refused text
    };
    // An object past the size at which names are indexed, with its first name repeated last.
    std::string wide = "{";
    for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    wide += "\"k0\":\"late\"}";
    std::string wideExpected = "{";
    for (int i = 0; i < 40; ++i) wideExpected += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    wideExpected.back() = '}';

    const std::vector<Case> cases = {
        {R"({"b":1,"a":[true,null,"x",-2,2.5,18446744073709551615]})",
         R"({"b":1,"a":[true,null,"x",-2,2.5,18446744073709551615]})"},
        {" \n\t[ ] ", "[]"},
        {R"("ol\u00e1")", "\"ol\xC3\xA1\""},
        {R"({"a":1,"b":2,"a":3})", R"({"a":1,"b":2})"},
        {R"({"a":{"x":1},"a":{"y":[[[2]]],"z":{"w":3}},"c":4})", R"({"a":{"x":1},"c":4})"},
        {R"({"a":[1,{"a":2,"a":3}],"a":5})", R"({"a":[1,{"a":2}]})"},
        {R"([{"id":1,"id":2},{"id":3}])", R"([{"id":1},{"id":3}])"},
        {wide, wideExpected},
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

TEST(JsonReader, NestingPastTheLimitIsRefusedWithoutRecursion) {
    EXPECT_EQ(ReadJson(Nested(kJsonMaxDepth))->dump(), Nested(kJsonMaxDepth));
    for (const auto& text : {Nested(kJsonMaxDepth + 1), Nested(100000), NestedObjects(100000),
                             std::string(200000, '['), "{\"a\":" + Nested(5000)}) {
        std::string error;
        EXPECT_FALSE(ReadJson(text, &error).has_value());
        EXPECT_NE(error.find("nested deeper than 64 levels"), std::string::npos) << error;
    }
    // Depth counts inside a repeated name's dropped value too.
    EXPECT_FALSE(ReadJson("{\"a\":1,\"a\":" + Nested(100) + "}").has_value());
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
    // 300,000 empty objects, one object of 100,000 names and an array of 200,000 repeated-name
    // objects: each well under the time a quadratic reader needs (minutes at these sizes).
    std::string objects = "[";
    for (int i = 0; i < 300000; ++i) objects += "{},";
    objects.back() = ']';
    std::string names = "{";
    for (int i = 0; i < 100000; ++i) names += "\"n" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    names.back() = '}';
    std::string repeated = "[";
    for (int i = 0; i < 200000; ++i) repeated += R"({"a":1,"a":2},)";
    repeated.back() = ']';

    for (const auto* text : {&objects, &names, &repeated}) {
        const auto started = std::chrono::steady_clock::now();
        const auto value = ReadJson(*text);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(value.has_value());
        EXPECT_LT(took, std::chrono::seconds(10)) << text->size() << " bytes";
    }
    EXPECT_EQ(ReadJson(names)->size(), 100000u);
    EXPECT_EQ((*ReadJson(repeated))[199999].dump(), R"({"a":1})");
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
