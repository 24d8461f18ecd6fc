#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/net/HttpClient.h"
#include "platform/net/Url.h"
#include "support/CloudStubProcess.h"

namespace vorn::net {
namespace {

using json = nlohmann::ordered_json;
using testing::CloudStubProcess;
using Clock = std::chrono::steady_clock;

class HttpClientTest : public ::testing::Test {
  protected:
    HttpRequest Request(const std::string& method, const std::string& path) const {
        HttpRequest r;
        r.method = method;
        r.url = stub.BaseUrl() + path;
        r.timeout = std::chrono::seconds(10);
        return r;
    }
    CloudStubProcess stub;
};

TEST_F(HttpClientTest, SendsEachMethodWithItsBody) {
    struct Case {
        std::string method;
        std::optional<std::string> body;
    };
    const std::vector<Case> cases = {
        {"GET", std::nullopt}, {"GET", "ignorado"},      {"POST", R"({"par1":"a"})"}, {"POST", std::nullopt},
        {"PUT", R"({"x":1})"}, {"DELETE", std::nullopt}, {"PATCH", "texto simples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        stub.ClearCalls();
        auto r = Request(c.method, "getdadosjson/weblog/");
        r.body = c.body;
        const auto result = Perform(r);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.response.status, 200);
        const json calls = stub.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0]["method"], c.method);
        EXPECT_EQ(calls[0]["body"], c.method == "GET" ? "" : c.body.value_or(""));
        EXPECT_FALSE(calls[0]["headers"].contains("content-type"));
    }
}

TEST_F(HttpClientTest, SendsHeadersAuthenticationAndAgent) {
    auto r = Request("GET", "getdadosfuncao/ctrimportacfg/1/");
    r.headers = {{"Accept", "application/json"}, {"X-Vazio", ""}};
    r.basicAuth = BasicAuth{"", ""};
    r.userAgent = "ServerComandas 5010";
    ASSERT_TRUE(Perform(r).ok());
    const json h = stub.Calls()[0]["headers"];
    EXPECT_EQ(h["accept"], "application/json");
    EXPECT_EQ(h["x-vazio"], "");
    EXPECT_EQ(h["authorization"], "Basic Og==");  // ":" in Base64
    EXPECT_EQ(h["user-agent"], "ServerComandas 5010");
    EXPECT_TRUE(h.contains("accept-encoding"));
    EXPECT_FALSE(h.contains("expect"));
}

TEST(BasicAuthorizationTest, EncodesUserAndPassword) {
    EXPECT_EQ(BasicAuthorization("tarko", "vumor"), "Basic dGFya286dnVtb3I=");
    EXPECT_EQ(BasicAuthorization("a", ""), "Basic YTo=");
    EXPECT_EQ(BasicAuthorization("", ""), "Basic Og==");
}

TEST_F(HttpClientTest, ServerErrorIsAnAnswerNotAFailure) {
    stub.SetBehaviour("weblog", "fail500");
    const auto result = Perform(Request("POST", "getdadosjson/weblog/"));
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.response.status, 500);
    EXPECT_EQ(result.response.reason, "Internal Server Error");
    EXPECT_EQ(result.response.header("CONTENT-TYPE").value_or(""), "text/html");
    EXPECT_NE(result.response.body.find("<html>"), std::string::npos);
}

TEST_F(HttpClientTest, RefusesHeadersThatCouldSplitTheRequest) {
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"X-A", "valor\r\nX-Injetado: 1"},
        {"X-A", "a\nb"},
        {"X A", "v"},
        {"X:A", "v"},
        {"", "v"},
        {std::string("X-A"), std::string("a\0b", 3)},
    };
    for (const auto& [name, value] : bad) {
        SCOPED_TRACE(name + "=" + value);
        auto r = Request("GET", "getdadosfuncao/ctrimportacfg/1/");
        r.headers = {{name, value}};
        EXPECT_FALSE(Perform(r).ok());
    }
    auto agent = Request("GET", "getdadosfuncao/ctrimportacfg/1/");
    agent.userAgent = "x\r\nX-Injetado: 1";
    EXPECT_FALSE(Perform(agent).ok());
    EXPECT_TRUE(stub.Calls().empty());
}

TEST_F(HttpClientTest, DroppedConnectionIsAFailure) {
    stub.SetBehaviour("weblog", "drop");
    const auto result = Perform(Request("POST", "getdadosjson/weblog/"));
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(result.failure, HttpFailure::Other) << result.error;
}

TEST_F(HttpClientTest, AnswerLargerThanTheLimitIsAFailure) {
    stub.WriteAnswer("weblog", std::string(5000, 'x'));
    auto r = Request("POST", "getdadosjson/weblog/");
    r.maxResponseBytes = 1000;
    const auto result = Perform(r);
    EXPECT_FALSE(result.ok());
    r.maxResponseBytes = 5000;
    EXPECT_TRUE(Perform(r).ok());
}

TEST(HttpClientTimeoutTest, SilentServerFailsWithinTheConfiguredTimeout) {
    const testing::SilentListener silent;
    HttpRequest r;
    r.url = silent.BaseUrl() + "x";
    r.connectTimeout = std::chrono::milliseconds(200);
    r.timeout = std::chrono::milliseconds(300);
    const auto start = Clock::now();
    const auto result = Perform(r);
    const auto elapsed = Clock::now() - start;
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure, HttpFailure::TimedOut) << result.error;
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000));
}

// A stop of the process ends a request that waits for a silent server: set before the request
// (nothing is sent) and while it waits. Without it, the request would wait its 30 s.
TEST(HttpClientTimeoutTest, StopFlagEndsAWaitingRequest) {
    const testing::SilentListener silent;
    for (const bool stopFirst : {true, false}) {
        auto stop = std::make_shared<std::atomic<bool>>(stopFirst);
        HttpRequest r;
        r.url = silent.BaseUrl() + "x";
        r.timeout = std::chrono::seconds(30);
        r.stop = stop;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop->store(true);
        });
        const auto start = Clock::now();
        const auto result = Perform(r);
        const auto elapsed = Clock::now() - start;
        stopper.join();
        EXPECT_EQ(result.error, kStoppedError) << stopFirst;
        EXPECT_EQ(result.failure, HttpFailure::Stopped) << stopFirst;
        EXPECT_LT(elapsed, std::chrono::seconds(10)) << stopFirst;
    }
    // A flag that stays down changes nothing.
    CloudStubProcess stub;
    HttpRequest r;
    r.url = stub.BaseUrl() + "__calls";
    r.stop = std::make_shared<std::atomic<bool>>(false);
    const auto result = Perform(r);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.response.status, 200);
}

TEST(HttpClientTimeoutTest, RefusedConnectionFailsAtOnce) {
    HttpRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/x";
    const auto start = Clock::now();
    const auto result = Perform(r);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure, HttpFailure::Refused) << result.error;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
}

TEST(HttpClientSchemeTest, OnlyHttpAndHttpsAreSpoken) {
    for (const std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        SCOPED_TRACE(url);
        HttpRequest r;
        r.url = url;
        EXPECT_FALSE(Perform(r).ok());
    }
    HttpRequest bad;
    bad.method = "TRACE";
    bad.url = "http://127.0.0.1:1/";
    EXPECT_FALSE(Perform(bad).ok());
}

// A peer's text quoted for a log line or a reply: readable text kept, everything else escaped, at
// most the bytes asked for, never a character or an escape cut in two, and the length when cut.
TEST(QuotePeerTextTest, EscapesAndCutsAPeersText) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t maxBytes;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"short text", "Token não encontrado.", 200, "Token não encontrado."},
        {"line breaks and tabs", "a\r\nb\tc", 200, "a\\r\\nb\\tc"},
        {"controls, backslash", std::string("x\0y\x1B\x7F\\z", 7), 200, "x\\x00y\\x1B\\x7F\\\\z"},
        {"bytes that are not UTF-8", "\xFF\xC3(\xE2\x82", 200, "\\xFF\\xC3(\\xE2\\x82"},
        {"overlong and surrogate", "\xC0\xAF\xED\xA0\x80", 200, "\\xC0\\xAF\\xED\\xA0\\x80"},
        {"C1 control and line separator", "\xC2\x85|\xE2\x80\xA8", 200, "\\u0085|\\u2028"},
        {"cut on a character", "ação", 2, "a... (6 bytes)"},
        {"cut before an escape", "ab\n", 3, "ab... (3 bytes)"},
        {"exactly the room", "abc", 3, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuotePeerText(c.text, c.maxBytes), c.quoted);
    }
    // 400 KB of every byte value: about 200 bytes of text, then the length.
    std::string body;
    for (int i = 0; body.size() < 400 * 1024; ++i) body.push_back(static_cast<char>(i % 256));
    const std::string quoted = QuotePeerText(body);
    const std::string tail = "... (409600 bytes)";
    ASSERT_GT(quoted.size(), tail.size());
    EXPECT_EQ(quoted.substr(quoted.size() - tail.size()), tail);
    EXPECT_LE(quoted.size() - tail.size(), kQuotedPeerBytes);
    EXPECT_GT(quoted.size() - tail.size(), kQuotedPeerBytes - 6);
    for (const char ch : quoted) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << static_cast<int>(ch);
    // The beginning of a longer text, with the whole length.
    EXPECT_EQ(QuotePeerText("abc", 200, 5000), "abc... (5000 bytes)");
}

TEST(UrlTest, PercentEncodeKeepsOneSegment) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"12345678000190", "12345678000190"},
        {"12.345.678/0001-90", "12.345.678%2F0001-90"},
        {"a b?c#d%e&f=g", "a%20b%3Fc%23d%25e%26f%3Dg"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"a..b", "a..b"},
        {"São", "S%C3%A3o"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(PercentEncode(in), out) << in;
        EXPECT_EQ(PercentDecode(PercentEncode(in)), in) << in;
    }
    EXPECT_EQ(PercentDecode("a+b%2"), "a+b%2");
    EXPECT_EQ(PercentDecode("a+b%41", true), "a bA");
}

TEST(UrlTest, RedactUrlDropsCredentialsQueryAndFragment) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://api.example/sistema/getTerminal?token=abc", "https://api.example/sistema/getTerminal"},
        {"http://user:pass@host:8080/a/b", "http://host:8080/a/b"},
        {"http://host/a#frag", "http://host/a"},
        {"host/a?senha=1", "host/a"},
        {"http://host/a/b/", "http://host/a/b/"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RedactUrl(in), out) << in;
}

}  // namespace
}  // namespace vorn::net
