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

// A device holding `connections` logged-in connections from `source`, each asking for an echo
// every second in the session its login opened, as a back office or a kitchen screen keeps its
// connections in use.
class EchoingDevice {
  public:
    EchoingDevice(std::uint16_t port, const std::string& source, int connections) {
        for (int i = 0; i < connections; ++i) {
            connections_.push_back(std::make_unique<TestConnection>(port, source));
            const auto login = connections_.back()->Request("GET", "/datasnap/rest/TEcho/Text/x", Login());
            EXPECT_EQ(login.status, 200);
            const auto session = PragmaSessionId(login.Header("pragma").value_or(""));
            EXPECT_TRUE(session.has_value());
            sessions_.push_back({{"Pragma", "dssession=" + session.value_or("")}});
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~EchoingDevice() { Stop(); }
    EchoingDevice(const EchoingDevice&) = delete;
    EchoingDevice& operator=(const EchoingDevice&) = delete;

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int Answered() const { return answered_.load(); }
    // The echoes without their reply, as "second-connection: what came instead".
    std::vector<std::string> Lost() {
        Stop();
        return lost_;
    }
    bool AnyClosed() {
        Stop();
        for (const auto& connection : connections_) {
            if (connection->Readable(0ms)) return true;
        }
        return false;
    }

  private:
    static Headers Login() { return {{"Authorization", BasicAuth("ana", "pw")}}; }

    void Run() {
        for (int second = 0; !stop_; ++second) {
            const auto next = Steady::now() + 1s;
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                try {
                    connections_[i]->Send(
                        BuildRequest("GET", "/datasnap/rest/TEcho/Text/" + Tag(second, i), sessions_[i]));
                } catch (const std::exception&) {
                }
            }
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                const auto reply = connections_[i]->Read(3s);
                if (reply && reply->body == R"({"result":[")" + Tag(second, i) + R"("]})") {
                    ++answered_;
                } else {
                    lost_.push_back(Tag(second, i) + ": " + (reply ? reply->raw.substr(0, 400) : "no reply"));
                }
            }
            std::this_thread::sleep_until(next);
        }
    }

    static std::string Tag(int second, std::size_t connection) {
        return std::to_string(second) + "-" + std::to_string(connection);
    }

    std::vector<std::unique_ptr<TestConnection>> connections_;
    std::vector<Headers> sessions_;  // per connection, the session its login opened
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::vector<std::string> lost_;  // the device's thread, until stopped
    std::thread thread_;
};

// The store's limit of 4,096 connections against 600 addresses holding 7 logged-in connections each
// (reopening whatever is closed or refused): a back office holding 12 connections, each asking for
// an echo every second, keeps every connection and gets every reply.
TEST_F(ConnectionCap, ALoggedInDeviceInUseKeepsItsConnectionsThroughAFloodOfLoggedInConnections) {
    RaiseDescriptorLimit();
    auto settings = TestSettings();
    settings.maxConnections = 4096;
    settings.idleTimeout = 20s;
    settings.workerThreads = 32;
    settings.queueCapacity = 512;
    Restart(settings);

    EchoingDevice device(Port(), "127.0.0.40", 12);
    const LoggedInFlood flood(Port(), 600, 7);
    // Past the limit: more connections have logged in than the limit leaves room for.
    const auto full = Steady::now() + 30s;
    while (flood.LoggedIn() < 4096 && Steady::now() < full) std::this_thread::sleep_for(10ms);
    ASSERT_GE(flood.LoggedIn(), 4096u);
    const auto ended = flood.Ended();
    std::this_thread::sleep_for(12s);

    const auto lost = device.Lost();
    EXPECT_TRUE(lost.empty()) << lost.size() << " echoes lost, the first " << lost.front();
    EXPECT_GE(device.Answered(), 12 * 12);
    EXPECT_FALSE(device.AnyClosed());
    // The flood was at the limit meanwhile: its connections were refused or closed.
    EXPECT_GT(flood.Ended(), ended);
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
