// The transport against hostile clients: bodies that nest deep or hold millions of values,
// transfer codings it does not understand, calls whose body would shift into the address
// parameters, floods of connections, bodies beyond the memory budget, work past its time, and a
// stop while workers are stuck.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/TransportFixture.h"

namespace vorn::http::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Array(std::size_t count, const std::string& element) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ",";
        text += element;
    }
    return text + "]";
}

// The CPU time of this process (the server's threads and the test's client together): the work done
// for a request, which the load of other processes on the machine does not inflate as it does the
// time on the clock.
std::chrono::nanoseconds ProcessCpuTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

Headers WithLength(Headers headers, std::size_t length) {
    headers.emplace_back("Content-Length", std::to_string(length));
    return headers;
}

class HostileClient : public TransportTest {
  protected:
    HttpResponse Post(const std::string& target, const std::string& body, Headers headers = AsAna()) {
        TestConnection connection(Port());
        return connection.Request("POST", target, headers, body);
    }
};

TEST_F(HostileClient, DeepAndHugeBodiesGetPromptRepliesAndTheServerGoesOn) {
    // What a reply must come within to count as not stuck: far beyond what a loaded two-core
    // machine takes (the huge body below took 40 s of clock with eight busy loops on two cores),
    // and within the test's own time-out.
    constexpr auto kNotStuck = 240s;
    auto settings = TestSettings();
    settings.maxBodyBytes = 4 * 1024 * 1024;
    // Moving 3 MB each way and the work on them get the same time: the fixture's 2 s for a whole
    // request or reply, and the minute of a request's work, are clock time that a loaded machine
    // spends waiting for a processor.
    settings.idleTimeout = kNotStuck;
    settings.requestLimits.wallTime = kNotStuck;
    Restart(settings);

    TestConnection deepConnection(Port());
    deepConnection.Send(BuildRequest("POST", "/datasnap/rest/TEcho/Body/abc", AsAna(),
                                     std::string(100000, '[') + std::string(100000, ']')));
    const auto deep = deepConnection.Read(kNotStuck);
    ASSERT_TRUE(deep.has_value());
    EXPECT_EQ(deep->status, 400);
    EXPECT_NE(Json(*deep).value("error", "").find("nested deeper than 64 levels"), std::string::npos)
        << deep->body;

    // One million empty objects (3 MB): read once, in linear time. The bound counts the work in
    // processor time, which leaves room for the sanitized build; a quadratic reader needs minutes.
    const auto started = Clock::now();
    const auto cpuStarted = ProcessCpuTime();
    TestConnection connection(Port());
    connection.Send(BuildRequest("POST", "/datasnap/rest/TEcho/Body/abc", AsAna(), Array(1000000, "{}")));
    const auto huge = connection.Read(kNotStuck);
    ASSERT_TRUE(huge.has_value());
    EXPECT_LT(ProcessCpuTime() - cpuStarted, 60s);
    EXPECT_LT(Clock::now() - started, kNotStuck);
    EXPECT_EQ(huge->status, 200);
    EXPECT_EQ(huge->body.size(), std::string(R"({"result":[["abc",]]})").size() + 3 * 1000000 + 1);

    // A name given twice in one object, in any spelling of it, is refused with its name.
    for (const char* body : {R"({"id":"first","id":"second"})", R"({"id":"first","\u0069d":"second"})"}) {
        const auto repeated = Post("/datasnap/rest/TEcho/Body/abc", body);
        EXPECT_EQ(repeated.status, 400) << body;
        EXPECT_EQ(Json(repeated).value("error", ""),
                  R"(The request body is not valid JSON (name "id" given twice in one object))")
            << repeated.body;
    }
    EXPECT_EQ(Get("/datasnap/rest/TEcho/Text/alive").body, R"({"result":["alive"]})");
}

TEST_F(HostileClient, TransferCodingsOtherThanChunkedAreRefusedAndTheConnectionClosed) {
    struct Case {
        std::string name;
        std::string headers;  // framing headers of the request
        int status;
    };
    const std::string chunkedBody = "5\r\nhello\r\n0\r\n\r\n";
    const std::vector<Case> cases = {
        {"gzip", "Transfer-Encoding: gzip\r\n", 501},
        {"unknown name", "Transfer-Encoding: xchunked\r\n", 501},
        {"chunked twice", "Transfer-Encoding: chunked, chunked\r\n", 400},
        {"chunked twice in two fields", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 400},
        {"gzip then chunked", "Transfer-Encoding: gzip, chunked\r\n", 501},
        {"identity", "Transfer-Encoding: identity\r\n", 501},
        {"empty", "Transfer-Encoding: \r\n", 400},
        {"with a length", "Content-Length: 15\r\nTransfer-Encoding: chunked\r\n", 400},
    };
    const std::string auth = "Authorization: " + BasicAuth("ana", "pw") + "\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestConnection connection(Port());
        connection.Send("POST /datasnap/rest/TEcho/Text HTTP/1.1\r\nHost: x\r\n" + auth + c.headers + "\r\n" +
                        chunkedBody);
        const auto response = connection.Read();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, c.status);
        EXPECT_TRUE(Json(*response).contains("error"));
        EXPECT_EQ(response->Header("access-control-allow-origin").value_or(""), "*");
        // The bytes after the header are never read as another request.
        EXPECT_TRUE(connection.WaitClosed(2000ms));
    }
    {
        SCOPED_TRACE("HTTP/1.0");
        TestConnection connection(Port());
        connection.Send("POST /datasnap/rest/TEcho/Text HTTP/1.0\r\nHost: x\r\n" + auth +
                        "Transfer-Encoding: chunked\r\n\r\n" + chunkedBody);
        const auto response = connection.Read();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 400);
    }
    for (const std::string coding : {"chunked", "Chunked"}) {
        TestConnection connection(Port());
        connection.Send("POST /datasnap/rest/TEcho/Text HTTP/1.1\r\nHost: x\r\n" + auth +
                        "Transfer-Encoding: " + coding + "\r\n\r\n" + chunkedBody);
        const auto response = connection.Read();
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->body, R"({"result":["hello"]})");
    }
}

TEST_F(HostileClient, ABodyThatWouldShiftIntoTheAddressParametersIsRefusedWithoutEchoingIt) {
    const std::string order = R"({"pedido":{"id":"PEDIDO-SECRETO-42","total":10}})";
    const auto refused = Post("/datasnap/rest/TEcho/Body", order);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(Json(refused).value("error", ""),
              "Too few parameters in the request address: 0 given, 1 expected before the body");
    EXPECT_EQ(refused.body.find("PEDIDO-SECRETO"), std::string::npos);
    // The same with a text body, and with a trailing parameter after the JSON one.
    EXPECT_EQ(Post("/datasnap/rest/TEcho/Body", "plain text").status, 400);

    // Complete addresses, spread bodies and methods without a JSON parameter are served as before.
    EXPECT_EQ(Post("/datasnap/rest/TEcho/Body/abc", order).status, 200);
    EXPECT_EQ(Post("/datasnap/rest/TEcho/Body", R"({"_parameters":["abc",{"x":1}]})").body,
              R"({"result":[["abc",{"x":1}]]})");
    EXPECT_EQ(Post("/datasnap/rest/TEcho/Text", "plain text").body, R"({"result":["plain text"]})");
    EXPECT_EQ(Post("/datasnap/rest/TEcho/Two", R"({"a":1})").body, R"({"result":[[{"a":1},null,""]]})");
}

TEST_F(HostileClient, ConnectionsFromOneAddressAreCappedWhileOthersAreServed) {
    auto settings = TestSettings();
    settings.maxConnectionsPerAddress = 3;
    Restart(settings);

    std::vector<std::unique_ptr<TestConnection>> held;
    for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<TestConnection>(Port(), "127.0.0.1"));
    // Each is known to the server once it has answered on it.
    for (auto& connection : held) {
        EXPECT_EQ(connection->Request("GET", "/datasnap/rest/TEcho/Text/x", AsAna()).status, 200);
    }
    for (int i = 0; i < 5; ++i) {
        TestConnection extra(Port(), "127.0.0.1");
        const auto refused = extra.Read();
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->status, 503);
        EXPECT_EQ(Json(*refused).value("error", ""), "Too many connections from this address");
        EXPECT_EQ(refused->Header("retry-after").value_or(""), "1");
        EXPECT_TRUE(extra.WaitClosed(2000ms));
    }
    // One log line for the burst, naming the address.
    ASSERT_TRUE(LoggedWithin("the limit per address", 1, 2000ms));
    std::this_thread::sleep_for(50ms);
    const auto lines = LogLinesWith("the limit per address");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("client address 127.0.0.1"), std::string::npos) << lines[0];

    // Another client is served meanwhile.
    TestConnection other(Port(), "127.0.0.2");
    EXPECT_EQ(other.Request("GET", "/datasnap/rest/TEcho/Text/other", AsAna()).body,
              R"({"result":["other"]})");

    // A connection that ends frees its place.
    held.pop_back();
    const auto deadline = Clock::now() + 3s;
    bool served = false;
    while (!served && Clock::now() < deadline) {
        TestConnection again(Port(), "127.0.0.1");
        again.Send(BuildRequest("GET", "/datasnap/rest/TEcho/Text/again", AsAna()));
        const auto response = again.Read();
        served = response && response->status == 200;
        if (!served) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(served);
}

TEST_F(HostileClient, ConnectionsInTotalAreCapped) {
    auto settings = TestSettings();
    settings.maxConnections = 4;
    Restart(settings);
    std::vector<std::unique_ptr<TestConnection>> held;
    for (int i = 2; i < 6; ++i) {
        held.push_back(std::make_unique<TestConnection>(Port(), "127.0.0." + std::to_string(i)));
        EXPECT_EQ(held.back()->Request("GET", "/datasnap/rest/TEcho/Text/x", AsAna()).status, 200);
    }
    TestConnection extra(Port(), "127.0.0.9");
    const auto refused = extra.Read();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(Json(*refused).value("error", ""), "Server busy: too many connections");
    EXPECT_TRUE(LoggedWithin("the server's limit", 1, 2000ms));
}

// Keeps `perAddress` idle connections open from each of `addresses` loopback addresses
// (127.0.1.1 on): a connection the server refuses or closes is opened again at once.
class ConnectionFlood {
  public:
    ConnectionFlood(std::uint16_t port, int addresses, int perAddress)
        : kept_(port, {addresses, perAddress, [](int a) { return "127.0.1." + std::to_string(a + 1); }, 5ms},
                nullptr,
                // A refusal or a close makes the connection readable: it is replaced.
                [](KeptConnections::Member& member, Clock::time_point) {
                    return !member.connection->Readable(0ms);
                }) {}

    std::size_t Opened() const { return kept_.Opened(); }

  private:
    KeptConnections kept_;
};

// 20 addresses keep 25 idle connections each against a limit of 400 (the proportions of 4,096
// against 20 x 250), reconnecting whatever is closed.
TEST_F(HostileClient, AFloodOfIdleConnectionsFromManyAddressesLeavesRoomForNewClients) {
    RaiseDescriptorLimit();
    auto settings = TestSettings();
    settings.maxConnections = 400;
    settings.maxConnectionsPerAddress = 26;
    settings.idleTimeout = 20s;
    settings.connectionInUse = 1s;
    Restart(settings);

    // A client that has been served and now waits idle between requests.
    TestConnection regular(Port(), "127.0.0.2");
    ASSERT_EQ(regular.Request("GET", "/datasnap/rest/TEcho/Text/x", AsAna()).status, 200);

    const ConnectionFlood flood(Port(), 20, 25);
    ASSERT_TRUE(LoggedWithin("the server's limit", 1, 10s)) << flood.Opened() << " connections opened";

    // New clients from new addresses are served promptly, each on the connection it opens.
    for (int i = 1; i <= 3; ++i) {
        const auto started = Clock::now();
        TestConnection fresh(Port(), "127.0.2." + std::to_string(i));
        fresh.Send(BuildRequest("GET", "/datasnap/rest/TEcho/Text/fresh", AsAna()));
        const auto response = fresh.Read(3s);
        ASSERT_TRUE(response.has_value()) << "client " << i;
        EXPECT_EQ(response->body, R"({"result":["fresh"]})");
        EXPECT_LT(Clock::now() - started, 2s) << "client " << i;
    }
    // While crowded, a connection waiting for its next request gets a short time, not the idle
    // time-out, once it is no longer in use (no request within connectionInUse).
    const auto waiting = Clock::now();
    EXPECT_TRUE(regular.WaitClosed(8s));
    EXPECT_LT(Clock::now() - waiting, 8s);
}

TEST_F(HostileClient, BodiesBeyondTheMemoryBudgetWaitTheirTurnOrAreTooLarge) {
    auto settings = TestSettings();
    settings.maxBodyBytes = 80 * 1024;
    settings.requestMemoryBudget = 100 * 1024;
    settings.memoryWait = 300ms;
    Restart(settings);

    // A request holds 60 KB of body inside the server...
    TestConnection holder(Port());
    const std::string big(60 * 1024, 'x');
    holder.Send(BuildRequest("POST", "/datasnap/rest/TEcho/Block", AsAna(), big));
    ASSERT_TRUE(gate_.WaitEntered(1, 3000ms));
    // ...so another 60 KB does not fit now: it waits for room, then is refused on its header,
    // before the body is sent.
    TestConnection second(Port());
    const auto asked = Clock::now();
    second.Send(BuildRequest("POST", "/datasnap/rest/TEcho/Text", WithLength(AsAna(), big.size())));
    const auto busy = second.Read();
    ASSERT_TRUE(busy.has_value());
    EXPECT_GE(Clock::now() - asked, 300ms);
    EXPECT_EQ(busy->status, 503);
    EXPECT_EQ(busy->Header("retry-after").value_or(""), "1");
    EXPECT_TRUE(second.WaitClosed(2000ms));
    EXPECT_TRUE(LoggedWithin("memory budget for request data", 1, 2000ms));

    // Small requests still fit beside it.
    EXPECT_EQ(Post("/datasnap/rest/TEcho/Text", "small").body, R"({"result":["small"]})");
    // One that does not fit waits, and is served once the first is done.
    TestConnection patient(Port());
    patient.Send(BuildRequest("POST", "/datasnap/rest/TEcho/Text", AsAna(), std::string(45 * 1024, 'p')));
    std::this_thread::sleep_for(50ms);
    gate_.Open();
    const auto held = holder.Read();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->status, 200);
    const auto served = patient.Read();
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->status, 200);
    // The budget is free again once the first request is done.
    const auto deadline = Clock::now() + 3s;
    int status = 0;
    while (status != 200 && Clock::now() < deadline) {
        status = Post("/datasnap/rest/TEcho/Text", big).status;
        if (status != 200) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, 200);

    // 40 KB of numbers make more values than the whole budget holds: too large, not busy.
    const auto tooLarge = Post("/datasnap/rest/TEcho/Body/x", Array(20000, "0"));
    EXPECT_EQ(tooLarge.status, 413) << tooLarge.body;
    EXPECT_EQ(Get("/datasnap/rest/TEcho/Text/alive").status, 200);
}

TEST_F(HostileClient, WorkPastTheRequestsTimeIsEnded) {
    auto settings = TestSettings();
    settings.maxBodyBytes = 1024 * 1024;
    settings.requestLimits.wallTime = 0ms;
    Restart(settings);
    const auto ended = Post("/datasnap/rest/TEcho/Body/x", Array(100000, "0"));
    EXPECT_EQ(ended.status, 503);
    EXPECT_EQ(Json(ended).value("error", ""), "Request processing time limit reached");
    EXPECT_EQ(Post("/datasnap/rest/TEcho/Body/x", "[1]").status, 200);  // small work is not checked
}

TEST_F(HostileClient, StopEndsInBoundedTimeFailingWhatIsStillRunning) {
    auto settings = TestSettings();
    settings.stopGrace = 200ms;
    Restart(settings);
    const auto callsBefore = AfterInvokeCalls();
    TestConnection stuck(Port());
    stuck.Send(BuildRequest("GET", "/datasnap/rest/TEcho/Block", AsAna()));
    ASSERT_TRUE(gate_.WaitEntered(1, 3000ms));

    const auto started = Clock::now();
    server_->Stop();
    const auto took = Clock::now() - started;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 6s);
    EXPECT_FALSE(server_->IsRunning());
    EXPECT_EQ(server_->AbandonedRequests(), 1u);

    const auto failed = stuck.Read();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->status, 503);
    EXPECT_EQ(Json(*failed).value("error", ""), "Server is stopping");
    EXPECT_TRUE(stuck.WaitClosed(2000ms));
    EXPECT_EQ(LogLinesWith("were failed").size(), 1u);
    EXPECT_EQ(LogLinesWith("left running").size(), 1u);

    // The stuck worker ends later on its own; the server starts again meanwhile.
    server_->Start();
    EXPECT_EQ(Get("/datasnap/rest/TEcho/Text/back").body, R"({"result":["back"]})");
    gate_.Open();
    const auto deadline = Clock::now() + 3s;
    while (AfterInvokeCalls() < callsBefore + 2 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(300ms);  // the worker's last steps after the hook
}

TEST_F(HostileClient, TheAuthenticationHookMayAnswerARefusalOfItsOwn) {
    const auto held = Get("/datasnap/rest/TEcho/Text/x", {{"Authorization", BasicAuth("held", "any")}});
    EXPECT_EQ(held.status, 429);
    EXPECT_EQ(held.Header("retry-after").value_or(""), "7");
    EXPECT_EQ(SessionIdOf(held), "");
}

TEST_F(HostileClient, TheHooksLearnWhetherTheMethodRan) {
    Get("/datasnap/rest/TEcho/Text/x");            // ran
    Get("/datasnap/rest/TEcho/Nope");              // unknown method
    Get("/datasnap/rest/TRestricted/Ping");        // role refused
    Get("/datasnap/rest/TEcho/Typed/notanumber");  // arguments do not fit
    Get("/datasnap/rest/TEcho/Fail");              // ran and failed
    const std::lock_guard lock(seenMutex_);
    EXPECT_EQ(methodInvokedSeen_, (std::vector<bool>{true, false, false, false, true}));
}

}  // namespace
}  // namespace vorn::http::test
