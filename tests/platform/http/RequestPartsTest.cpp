// Parsing of credentials, session pragmas and prefixes, and argument conversion.
#include <gtest/gtest.h>

#include "platform/http/HttpTestClient.h"
#include "platform/http/RestUrl.h"
#include "platform/http/ServerClass.h"

namespace vorn::http {
namespace {

// Each case pairs an Authorization header with the expected user and password, or nullopt when it
// must be refused: the scheme name matches in any case, only the first colon splits user from
// password, and an empty user and password are still a valid pair.
TEST(RequestParts, BasicCredentialsAreDecodedOrRefused) {
    struct Case {
        std::string header;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    const std::vector<Case> cases = {
        {test::BasicAuth("ana", "pw"), std::pair{"ana", "pw"}},
        {"basic " + test::BasicAuth("ana", "p:w:x").substr(6), std::pair{"ana", "p:w:x"}},
        {test::BasicAuth("", ""), std::pair{"", ""}},
        {test::BasicAuth("jo\xC3\xA3o", "s"), std::pair{"jo\xC3\xA3o", "s"}},
        {"Basic YWxpY2U=", std::nullopt},    // no colon
        {"Basic !!!!", std::nullopt},        // not Base64
        {"Basic YW5hOnB3=x", std::nullopt},  // data after padding
        {"Basic", std::nullopt},
        {"Bearer YW5hOnB3", std::nullopt},
        {"BasicYW5hOnB3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const auto decoded = DecodeBasicAuthorization(c.header);
        // Presence is asserted first so the dereferences below never touch an empty optional.
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        if (decoded) {
            EXPECT_EQ(decoded->user, c.expected->first);
            EXPECT_EQ(decoded->password, c.expected->second);
        }
    }
}

// Directives are split on commas, the name matches in any case with blanks allowed around "=", and
// the value is trimmed; a longer name that starts with dssession, or an empty value, gives no id.
TEST(RequestParts, SessionIdIsFoundAmongPragmaDirectives) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"dssession=ABC", "ABC"},
        {"dssession=ABC,dssessionexpires=1200000", "ABC"},
        {"no-cache, DSSession = X1 ", "X1"},
        {"no-cache", std::nullopt},
        {"dssession=", std::nullopt},
        {"dssessionexpires=5", std::nullopt},
    };
    for (const auto& [pragma, expected] : cases) {
        SCOPED_TRACE(pragma);
        EXPECT_EQ(PragmaSessionId(pragma), expected);
    }
}

// Slashes on either part are normalised so the result starts and ends with exactly one slash; two
// empty parts give just "/".
TEST(RequestParts, RoutePrefixAcceptsContextsWithOrWithoutSlashes) {
    EXPECT_EQ(RoutePrefix("datasnap/", "rest/"), "/datasnap/rest/");
    EXPECT_EQ(RoutePrefix("/datasnap", "/rest"), "/datasnap/rest/");
    EXPECT_EQ(RoutePrefix("", "rest/"), "/rest/");
    EXPECT_EQ(RoutePrefix("", ""), "/");
}

// The flag turns '+' into a space as form data does; hex digits may be either case and decoded
// bytes are kept raw. A '%' not followed by two hex digits makes the whole result nullopt instead
// of passing it through.
TEST(RequestParts, PercentDecodingRefusesBrokenEscapes) {
    EXPECT_EQ(PercentDecode("a%20b+c", false), "a b+c");
    EXPECT_EQ(PercentDecode("a%20b+c", true), "a b c");
    EXPECT_EQ(PercentDecode("%e7%C3", false), "\xE7\xC3");
    for (const auto* broken : {"%", "%4", "%G0", "a%0"})
        EXPECT_EQ(PercentDecode(broken, false), std::nullopt) << broken;
}

// Path segments map to the parameters by position: a missing segment gives the type's zero value,
// extra segments are dropped, an integral text is taken for a Double, and Boolean accepts "true",
// "FALSE" and "0".
TEST(RequestParts, ArgumentsAreConvertedToTheDeclaredTypes) {
    const std::vector<ParamDef> params = {{"t", ParamType::Text},
                                          {"i", ParamType::Integer},
                                          {"d", ParamType::Double},
                                          {"b", ParamType::Boolean}};
    struct Case {
        std::vector<std::string> path;
        std::vector<ParamValue> expected;
    };
    const std::vector<Case> cases = {
        {{"x", "12", "1.5", "true"}, {std::string("x"), std::int64_t{12}, 1.5, true}},
        {{"", "-3", "2", "0"}, {std::string(""), std::int64_t{-3}, 2.0, false}},
        {{"x"}, {std::string("x"), std::int64_t{0}, 0.0, false}},
        {{"x", "1", "1", "FALSE", "extra"}, {std::string("x"), std::int64_t{1}, 1.0, false}},
    };
    for (const auto& c : cases) {
        RequestContext request;
        request.verb = "GET";
        request.pathParams = c.path;
        EXPECT_EQ(ConvertArguments(params, request), c.expected);
    }
    // Each must throw: a fraction for an Integer, a leading blank, "nan" and an out-of-range
    // number for a Double, and "yes" for a Boolean; the last segment names the failing case.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"x", "1.5"}, {"x", " 1"}, {"x", "1", "nan"}, {"x", "1", "1", "yes"}, {"x", "1", "1e999"}}) {
        RequestContext request;
        request.verb = "GET";
        request.pathParams = bad;
        EXPECT_THROW(ConvertArguments(params, request), std::runtime_error) << bad.back();
    }
}

// For GET the body is not read, so the JSON parameter gets a null value; for POST a lone JSON
// parameter takes the whole body.
TEST(RequestParts, BodyIsIgnoredForGetAndUsedForPost) {
    const std::vector<ParamDef> params = {{"j", ParamType::Json}};
    RequestContext request;
    request.body = R"({"a":1})";
    request.verb = "GET";
    EXPECT_EQ(ConvertArguments(params, request), std::vector<ParamValue>{nlohmann::ordered_json()});
    request.verb = "POST";
    const std::vector<ParamValue> object = {nlohmann::ordered_json{{"a", 1}}};
    EXPECT_EQ(ConvertArguments(params, request), object);
    // A lone JSON parameter whose object happens to carry "_parameters" among other keys stays whole.
    request.body = R"({"_parameters":[1],"b":2})";
    const std::vector<ParamValue> whole = {nlohmann::ordered_json::parse(R"({"_parameters":[1],"b":2})")};
    EXPECT_EQ(ConvertArguments(params, request), whole);
}

// In a POST body "_parameters" holds one array item per parameter; with PUT the path gives the
// first argument and the body the second; with GET all come from the path. Comparing serialised
// text checks that keys keep the client's order, not a sorted one.
TEST(RequestParts, JsonArgumentsKeepTheClientsKeyOrder) {
    const std::vector<ParamDef> params = {{"a", ParamType::Json}, {"b", ParamType::Json}};
    struct Case {
        std::string verb;
        std::vector<std::string> path;
        std::string body;
        std::vector<std::string> expected;  // each argument as serialised
    };
    const std::vector<Case> cases = {
        {"POST",
         {},
         R"({"_parameters":[{"z":1,"a":2,"m":3},{"y":[{"b":1,"a":0}],"c":null}]})",
         {R"({"z":1,"a":2,"m":3})", R"({"y":[{"b":1,"a":0}],"c":null})"}},
        {"PUT", {R"({"z":0,"a":1})"}, R"({"k":2,"b":1})", {R"({"z":0,"a":1})", R"({"k":2,"b":1})"}},
        {"GET", {R"({"z":0,"a":1})", R"({"b":1,"a":2})"}, "", {R"({"z":0,"a":1})", R"({"b":1,"a":2})"}},
    };
    for (const auto& c : cases) {
        RequestContext request;
        request.verb = c.verb;
        request.pathParams = c.path;
        request.body = c.body;
        const auto args = ConvertArguments(params, request);
        ASSERT_EQ(args.size(), c.expected.size());
        for (std::size_t i = 0; i < args.size(); ++i) {
            const auto* json = std::get_if<nlohmann::ordered_json>(&args[i]);
            ASSERT_NE(json, nullptr) << c.verb << " " << i;
            EXPECT_EQ(DumpJson(*json), c.expected[i]) << c.verb << " " << i;
        }
    }
}

TEST(RequestParts, ReplyJsonNeverFailsOnBrokenText) {
    // An invalid byte in the message must still give a body that parses as JSON, and a text result
    // holding a lone high byte still yields status 200.
    const auto reply = ErrorReply(500, "bad \xFF byte");
    EXPECT_EQ(reply.status, 500u);
    EXPECT_FALSE(nlohmann::json::parse(reply.body, nullptr, false).is_discarded());
    EXPECT_EQ(MethodResult::Text("\xC3").ToReply().status, 200u);
}

}  // namespace
}  // namespace vorn::http
