// Who makes room at the connection limit: a logged-in connection in use is never closed for a new
// one, addresses that keep opening connections give way first, and a request already sent on the
// connection chosen is answered before it closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/RestUrl.h"
#include "platform/http/TransportFixture.h"

namespace vorn::http::test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

class ConnectionCap : public TransportTest {
  protected:
    // 40 connections (the last 5 kept for addresses that hold few), as many from one address; what
    // waits in the middle of a request is not ended by the time-outs or the rate.
    static ServerSettings FortyConnections() {
        auto settings = TestSettings();
        settings.maxConnections = 40;
        settings.maxConnectionsPerAddress = 40;
        settings.idleTimeout = 20s;
        settings.minimumRate = {20s, 1};
        return settings;
    }

    // A connection from `source` that has completed a call and now waits in the middle of its next.
    std::unique_ptr<TestConnection> Waiting(const std::string& source, const Headers& headers, int status) {
        auto connection = Open(source, headers, status);
        WaitInBody(*connection, headers);
        return connection;
    }

    // A connection from `source` that has completed a call, answered with `status`.
    std::unique_ptr<TestConnection> Open(const std::string& source, const Headers& headers, int status) {
        auto connection = std::make_unique<TestConnection>(Port(), source);
        EXPECT_EQ(connection->Request("GET", "/datasnap/rest/TEcho/Text/x", headers).status, status)
            << source;
        return connection;
    }

    // The connection waits in the middle of its next request (not for a header, so the short
    // header time of a crowded server does not end it).
    static void WaitInBody(TestConnection& connection, Headers headers) {
        headers.emplace_back("Content-Length", "100");
        connection.Send(BuildRequest("POST", "/datasnap/rest/TEcho/Text", headers) + "0123456789");
    }

    // 8 connections at most, a connection in use for 1 s after a request, and at the limit: five
    // addresses hold a connection each, waiting in the middle of a request (no address holds enough
    // to give way), and the device 127.0.0.90 holds three, logged in.
    struct EightAtTheLimit {
        std::vector<std::unique_ptr<TestConnection>> others;
        std::vector<std::unique_ptr<TestConnection>> device;
    };
    EightAtTheLimit FillEight() {
        auto settings = FortyConnections();
        settings.maxConnections = 8;
        settings.connectionInUse = 1s;
        Restart(settings);
        EightAtTheLimit limit;
        for (int i = 1; i <= 5; ++i) limit.others.push_back(Waiting("127.0.5." + std::to_string(i), {}, 401));
        for (int i = 0; i < 3; ++i) limit.device.push_back(Open("127.0.0.90", AsAna(), 200));
        return limit;
    }

    // Whether a new connection from `source` is served (false when it is refused for the limit).
    bool Served(const std::string& source) {
        TestConnection connection(Port(), source);
        connection.Send(BuildRequest("GET", "/datasnap/rest/TEcho/Text/x", AsAna()));
        const auto reply = connection.Read(2s);
        EXPECT_TRUE(reply.has_value()) << source;
        if (reply && reply->status != 200) {
            EXPECT_EQ(Json(*reply).value("error", ""), "Server busy: too many connections") << source;
        }
        return reply && reply->status == 200;
    }
};

// Keeps `perAddress` logged-in connections open from each of `addresses` loopback addresses
// (127.0.10.1 on, 250 to a block): each logs in on opening and then waits; a connection the server
// refuses or closes is opened again at once.
class LoggedInFlood {
  public:
    LoggedInFlood(std::uint16_t port, int addresses, int perAddress)
        : kept_(port, {addresses, perAddress, Address, 10ms}, LogIn,
                [this](KeptConnections::Member& member, Steady::time_point) { return Step(member); }) {}

    std::size_t LoggedIn() const { return loggedIn_.load(); }  // logins answered
    std::size_t Ended() const { return ended_.load(); }        // connections refused or closed

  private:
    static std::string Address(int index) {
        return "127.0." + std::to_string(10 + index / 250) + "." + std::to_string(1 + index % 250);
    }

    static void LogIn(KeptConnections::Member& member) {
        member.connection->Send(BuildRequest("GET", "/datasnap/rest/TEcho/Text/flood",
                                             {{"Authorization", BasicAuth("ana", "pw")}}));
        member.waiting = true;
    }

    // False when the member's connection has ended.
    bool Step(KeptConnections::Member& member) {
        if (!member.connection->Readable(0ms)) return true;
        if (member.waiting) {
            const auto answer = member.connection->Read(200ms);
            if (answer && answer->status == 200) {
                member.waiting = false;
                ++loggedIn_;
                return true;
            }
        }
        ++ended_;
        return false;
    }

    std::atomic<std::size_t> loggedIn_{0};
    std::atomic<std::size_t> ended_{0};
    KeptConnections kept_;  // last: its thread uses the members above
};

// Store devices, each holding logged-in connections from an address of its own, all asking for an
// echo on every connection at the same moment every `period`, each in the session its login opened,
// as a back office or the tablets keep their connections in use.
class PollingDevices {
  public:
    struct Device {
        std::string address;
        int connections;
    };

    PollingDevices(std::uint16_t port, const std::vector<Device>& devices, std::chrono::milliseconds period)
        : port_(port), period_(period) {
        for (const auto& device : devices) {
            for (int i = 0; i < device.connections; ++i) {
                addresses_.push_back(device.address);
                connections_.push_back(std::make_unique<TestConnection>(port, device.address));
                const auto login =
                    connections_.back()->Request("GET", "/datasnap/rest/TEcho/Text/x", Login());
                EXPECT_EQ(login.status, 200);
                const auto session = PragmaSessionId(login.Header("pragma").value_or(""));
                EXPECT_TRUE(session.has_value());
                sessions_.push_back({{"Pragma", "dssession=" + session.value_or("")}});
            }
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~PollingDevices() { Stop(); }
    PollingDevices(const PollingDevices&) = delete;
    PollingDevices& operator=(const PollingDevices&) = delete;

    // Before its next echo, the device closes connection `index` and opens it again (same address
    // and session), as an app does that lost its connection.
    void Reopen(std::size_t index) { reopen_ = static_cast<int>(index); }
    bool Reopened() const { return reopen_ < 0; }

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int Answered() const { return answered_.load(); }
    // The echoes without their reply, as "round-connection: what came instead".
    std::vector<std::string> Lost() {
        Stop();
        return lost_;
    }
    // The connections closed by the server.
    int Closed() {
        Stop();
        int closed = 0;
        for (const auto& connection : connections_) closed += connection->Readable(0ms) ? 1 : 0;
        return closed;
    }

  private:
    static Headers Login() { return {{"Authorization", BasicAuth("ana", "pw")}}; }

    void Run() {
        for (int round = 0; !stop_; ++round) {
            const auto next = Steady::now() + period_;
            if (const int index = reopen_.exchange(-1); index >= 0) {
                const auto at = static_cast<std::size_t>(index);
                connections_[at].reset();
                connections_[at] = std::make_unique<TestConnection>(port_, addresses_[at]);
            }
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                try {
                    connections_[i]->Send(
                        BuildRequest("GET", "/datasnap/rest/TEcho/Text/" + Tag(round, i), sessions_[i]));
                } catch (const std::exception&) {
                }
            }
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                const auto reply = connections_[i]->Read(3s);
                if (reply && reply->body == R"({"result":[")" + Tag(round, i) + R"("]})") {
                    ++answered_;
                } else {
                    lost_.push_back(Tag(round, i) + ": " + (reply ? reply->raw.substr(0, 400) : "no reply"));
                }
            }
            std::this_thread::sleep_until(next);
        }
    }

    static std::string Tag(int round, std::size_t connection) {
        return std::to_string(round) + "-" + std::to_string(connection);
    }

    const std::uint16_t port_;
    const std::chrono::milliseconds period_;
    std::vector<std::string> addresses_;  // per connection
    std::vector<std::unique_ptr<TestConnection>> connections_;
    std::vector<Headers> sessions_;  // per connection, the session its login opened
    std::atomic<bool> stop_{false};
    std::atomic<int> reopen_{-1};
    std::atomic<int> answered_{0};
    std::vector<std::string> lost_;  // the devices' thread, until stopped
    std::thread thread_;
};

// The store's limit of 4,096 connections against 600 addresses holding 7 logged-in connections each
// (reopening whatever is closed or refused), for 30 s: the store's devices, connected before, keep
// every connection and get every reply, whether they ask every second or every 3 s (longer than a
// crowded server waits for the next request of a connection not in use): a back office holding 12
// connections asking every second, another asking every 3 s and 6 tablets asking every 3 s. The
// second back office closes one of its connections during the flood and opens it again: its place
// was kept.
TEST_F(ConnectionCap, DevicesInUseKeepEveryConnectionAndReplyThroughAFloodOfLoggedInConnections) {
    RaiseDescriptorLimit();
    auto settings = TestSettings();
    settings.maxConnections = 4096;
    settings.idleTimeout = 20s;
    settings.workerThreads = 32;
    settings.queueCapacity = 512;
    Restart(settings);

    PollingDevices everySecond(Port(), {{"127.0.0.40", 12}}, 1s);
    std::vector<PollingDevices::Device> store{{"127.0.0.41", 12}};
    for (int i = 1; i <= 6; ++i) store.push_back({"127.0.0.5" + std::to_string(i), 1});
    PollingDevices everyThree(Port(), store, 3s);
    const LoggedInFlood flood(Port(), 600, 7);
    // At the limit: the flood's new connections are refused.
    ASSERT_TRUE(LoggedWithin("the server's limit", 1, 30s)) << flood.LoggedIn() << " logged in";
    const auto ended = flood.Ended();
    const auto started = Steady::now();
    std::this_thread::sleep_for(12s);  // the flood's first connections are no longer in use
    everyThree.Reopen(0);
    std::this_thread::sleep_until(started + 30s);

    EXPECT_TRUE(everyThree.Reopened());
    for (auto* devices : {&everySecond, &everyThree}) {
        const auto lost = devices->Lost();
        EXPECT_TRUE(lost.empty()) << lost.size() << " echoes lost, the first " << lost.front();
        EXPECT_EQ(devices->Closed(), 0);
    }
    EXPECT_GE(everySecond.Answered(), 12 * 25);
    EXPECT_GE(everyThree.Answered(), 18 * 9);
    // The flood was at the limit meanwhile: its connections were refused or closed.
    EXPECT_GT(flood.Ended(), ended);
}

// 12 connections at most, crowded from 9 on; a connection is in use for 4 s after a request. While
// crowded, a connection must send its next request within 2 s, unless it is logged in and in use; a
// request begun by then is answered, and then the connection closes.
TEST_F(ConnectionCap, WhileCrowdedOnlyConnectionsWithoutALoginOrUseMustSendTheirNextRequestSoon) {
    auto settings = FortyConnections();
    settings.maxConnections = 12;
    settings.connectionInUse = 4s;
    Restart(settings);
    std::vector<std::unique_ptr<TestConnection>> others;
    for (int i = 1; i <= 8; ++i) others.push_back(Waiting("127.0.5." + std::to_string(i), {}, 401));
    const auto inUse = Open("127.0.0.80", AsAna(), 200);
    const auto notInUse = Open("127.0.0.81", AsAna(), 200);
    const auto withoutLogin = Open("127.0.0.82", {}, 401);
    const auto begun = Open("127.0.0.83", {}, 401);
    const auto since = Steady::now();

    const auto late = BuildRequest("GET", "/datasnap/rest/TEcho/Text/late", AsAna());
    const auto firstLine = late.find("\r\n") + 2;
    std::this_thread::sleep_until(since + 1500ms);
    begun->Send(late.substr(0, firstLine));
    EXPECT_TRUE(withoutLogin->WaitClosed(1500ms));
    EXPECT_GE(Steady::now() - since, 1900ms);

    std::this_thread::sleep_until(since + 2600ms);
    inUse->Send(BuildRequest("GET", "/datasnap/rest/TEcho/Text/again", AsAna()));
    begun->Send(late.substr(firstLine));
    const auto again = inUse->Read(2s);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->body, R"({"result":["again"]})");
    EXPECT_FALSE(again->Header("connection").has_value());
    const auto answered = begun->Read(2s);
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->body, R"({"result":["late"]})");
    EXPECT_EQ(answered->Header("connection").value_or(""), "close");
    EXPECT_TRUE(begun->WaitClosed(2s));

    // The logged-in connection used once goes once it is no longer in use.
    EXPECT_TRUE(notInUse->WaitClosed(4s));
    EXPECT_GE(Steady::now() - since, 3900ms);
    EXPECT_FALSE(inUse->Readable(0ms));
    for (const auto& other : others) EXPECT_FALSE(other->Readable(0ms));
}

// 8 connections at most; a connection is in use for 1 s after a request. A device's connections in
// use that it closes keep their places at the limit while it uses another, for it to open them again.
TEST_F(ConnectionCap, AnAddressKeepsThePlacesOfItsConnectionsInUseWhileItStaysInUse) {
    auto [others, device] = FillEight();
    const auto use = [](TestConnection& connection) {
        EXPECT_EQ(connection.Request("GET", "/datasnap/rest/TEcho/Text/x", AsAna()).status, 200);
    };

    // The device closes one: another address does not take its place, the device opens it again.
    // The connection opened stands for the one closed from the start: the newcomer does not take
    // its place either before it has sent a request.
    use(*device.back());
    device.pop_back();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(Served("127.0.0.99"));
    device.push_back(std::make_unique<TestConnection>(Port(), "127.0.0.90"));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(Served("127.0.0.99"));
    use(*device.back());

    // It closes two, and goes on using the third past the time in use: their places stay kept.
    for (int i = 0; i < 2; ++i) {
        use(*device.front());
        device.erase(device.begin());
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(Served("127.0.0.99"));
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(300ms);
        use(*device.front());
    }
    const auto lastUse = Steady::now();
    EXPECT_FALSE(Served("127.0.0.99"));

    // Once the device is no longer in use, its places are given up.
    while (!Served("127.0.0.99") && Steady::now() < lastUse + 3s) std::this_thread::sleep_for(100ms);
    EXPECT_GE(Steady::now() - lastUse, 900ms);
    EXPECT_LT(Steady::now() - lastUse, 1800ms);
    for (const auto& other : others) EXPECT_FALSE(other->Readable(0ms));
}

// 8 connections at most; a connection is in use for 1 s after a request. A device closes a
// logged-in connection in use, and its place is kept; it opens a connection in the place and closes
// it without sending anything: the place is spent, not kept again, and a newcomer takes it.
TEST_F(ConnectionCap, AConnectionInAKeptPlaceKeepsNothingUntilItIsServedOnALogin) {
    auto [others, device] = FillEight();

    EXPECT_EQ(device.back()->Request("GET", "/datasnap/rest/TEcho/Text/x", AsAna()).status, 200);
    device.pop_back();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(Served("127.0.0.99"));  // the place is kept
    {
        const TestConnection bare(Port(), "127.0.0.90");
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(Served("127.0.0.99"));  // the bare connection stands in the place
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(Served("127.0.0.99")) << "a connection that never logged in kept the place";
    for (const auto& other : others) EXPECT_FALSE(other->Readable(0ms));
}

TEST_F(ConnectionCap, AtTheLimitTheAddressHoldingTheMostMakesRoomWithoutItsLoggedInConnections) {
    Restart(FortyConnections());
    // One address holds 33 connections: the oldest with a login, then 32 that completed a request
    // without one; another address holds two.
    const auto loggedIn = Waiting("127.0.0.20", AsAna(), 200);
    std::vector<std::unique_ptr<TestConnection>> anonymous;
    for (int i = 0; i < 32; ++i) anonymous.push_back(Waiting("127.0.0.20", {}, 401));
    std::vector<std::unique_ptr<TestConnection>> others;
    for (int i = 0; i < 2; ++i) others.push_back(Waiting("127.0.0.21", AsAna(), 200));
    // The reserve takes addresses that hold few, not the one that holds many.
    for (int i = 1; i <= 5; ++i) others.push_back(Waiting("127.0.5." + std::to_string(i), AsAna(), 200));
    {
        TestConnection more(Port(), "127.0.0.20");
        const auto refused = more.Read();
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(Json(*refused).value("error", ""), "Server busy: too many connections");
    }
    // At the limit, each newcomer closes one of the connections without a login of the address
    // holding the most, the oldest first, though each completed a request.
    for (int i = 1; i <= 10; ++i) others.push_back(Waiting("127.0.6." + std::to_string(i), AsAna(), 200));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(anonymous[static_cast<std::size_t>(i)]->WaitClosed(2000ms)) << i;
    for (std::size_t i = 10; i < anonymous.size(); ++i) EXPECT_FALSE(anonymous[i]->Readable(0ms)) << i;
    EXPECT_FALSE(loggedIn->Readable(0ms));
    for (const auto& other : others) EXPECT_FALSE(other->Readable(0ms));
}

// An address that keeps opening connections gives way before one that holds more but opened them
// once: both hold connections without a login, waiting in the middle of a request.
TEST_F(ConnectionCap, AddressesThatKeepOpeningConnectionsGiveWayFirst) {
    Restart(FortyConnections());
    std::vector<std::unique_ptr<TestConnection>> quiet;
    for (int i = 0; i < 12; ++i) quiet.push_back(Waiting("127.0.0.60", {}, 401));
    // The restless address opens 20 connections and closes them, then holds 6.
    for (int i = 0; i < 20; ++i) Open("127.0.0.61", {}, 401);
    std::vector<std::unique_ptr<TestConnection>> restless;
    for (int i = 0; i < 6; ++i) restless.push_back(Waiting("127.0.0.61", {}, 401));
    std::vector<std::unique_ptr<TestConnection>> others;
    for (int i = 1; i <= 22; ++i) others.push_back(Waiting("127.0.5." + std::to_string(i), AsAna(), 200));

    // At the limit, each newcomer takes the place of one of the restless address's, the oldest
    // first, while that address holds more than the newcomer's will.
    for (int i = 1; i <= 5; ++i) others.push_back(Waiting("127.0.6." + std::to_string(i), AsAna(), 200));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(restless[static_cast<std::size_t>(i)]->WaitClosed(2000ms)) << i;
    EXPECT_FALSE(restless.back()->Readable(0ms));
    for (const auto& connection : quiet) EXPECT_FALSE(connection->Readable(0ms));
    // Then the quiet address, which holds the most, gives way.
    others.push_back(Waiting("127.0.6.6", AsAna(), 200));
    EXPECT_TRUE(quiet.front()->WaitClosed(2000ms));
    for (std::size_t i = 1; i < quiet.size(); ++i) EXPECT_FALSE(quiet[i]->Readable(0ms)) << i;
    EXPECT_FALSE(restless.back()->Readable(0ms));
    for (const auto& other : others) EXPECT_FALSE(other->Readable(0ms));
}

// The connection chosen to make room has a request with the workers: it gets its reply, then closes.
TEST_F(ConnectionCap, ARequestAlreadySentOnTheConnectionChosenIsAnsweredFirst) {
    auto settings = TestSettings();
    settings.maxConnections = 10;  // the last one kept for addresses that hold few
    settings.idleTimeout = 20s;
    settings.minimumRate = {20s, 1};
    Restart(settings);
    // The oldest of the address holding the most waits for its reply (its login is not known yet).
    TestConnection pending(Port(), "127.0.0.70");
    pending.Send(BuildRequest("GET", "/datasnap/rest/TEcho/Block", AsAna()));
    ASSERT_TRUE(gate_.WaitEntered(1, 3000ms));
    std::vector<std::unique_ptr<TestConnection>> held;
    for (int i = 0; i < 7; ++i) {
        held.push_back(Open("127.0.0.70", {}, 401));
        WaitInBody(*held.back(), {});
    }
    held.push_back(Open("127.0.0.71", AsAna(), 200));
    held.push_back(Open("127.0.0.72", AsAna(), 200));

    // At the limit: the newcomer is served, and the pending request is answered before its
    // connection closes.
    const auto newcomer = Open("127.0.0.73", AsAna(), 200);
    EXPECT_FALSE(pending.Readable(200ms));
    gate_.Open();
    const auto reply = pending.Read();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->body, R"({"result":["done"]})");
    EXPECT_EQ(reply->Header("connection").value_or(""), "close");
    EXPECT_TRUE(pending.WaitClosed(2000ms));
    for (const auto& connection : held) EXPECT_FALSE(connection->Readable(0ms));
}

}  // namespace
}  // namespace vorn::http::test
