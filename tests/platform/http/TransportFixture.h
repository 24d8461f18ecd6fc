// A running transport on a loopback ephemeral port with a few test server
// classes, test hooks and a hand-driven clock for session expiry.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/AppServer.h"
#include "platform/http/HttpTestClient.h"

namespace vorn::http::test {

// Steady time that moves only when a test says so.
class ManualClock {
  public:
    std::chrono::steady_clock::time_point Now() const {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(elapsed_.load()));
    }
    void Advance(std::chrono::milliseconds by) { elapsed_ += by.count(); }

  private:
    std::atomic<long long> elapsed_{1000000};
};

// Lets a test hold a method call inside the server and release it later.
class Gate {
  public:
    void Enter();  // called by the method: counts the entry and waits for Open
    bool WaitEntered(int count, std::chrono::milliseconds timeout);
    void Open();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

// Keeps `perAddress` connections open from each of `addresses` loopback addresses (`Address(a)` for
// the a-th), on a thread of its own that goes round them every `pause`: each new connection is
// handed to `opened`, each open one to `step`, and one whose step says it has ended (false) or
// throws is dropped and another opened at once. A flood of clients for the tests of the limits.
class KeptConnections {
  public:
    struct Member {
        std::unique_ptr<TestConnection> connection;
        std::chrono::steady_clock::time_point asked{};
        bool waiting = false;
    };
    struct Shape {
        int addresses;
        int perAddress;
        std::function<std::string(int)> address;
        std::chrono::milliseconds pause;
    };
    using OnOpen = std::function<void(Member&)>;
    using Step = std::function<bool(Member&, std::chrono::steady_clock::time_point now)>;

    KeptConnections(std::uint16_t port, Shape shape, OnOpen opened, Step step);
    ~KeptConnections();
    KeptConnections(const KeptConnections&) = delete;
    KeptConnections& operator=(const KeptConnections&) = delete;

    std::size_t Opened() const { return opened_.load(); }

  private:
    void Run();

    const std::uint16_t port_;
    const Shape shape_;
    const OnOpen onOpened_;
    const Step step_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> opened_{0};
    std::thread thread_;
};

class TransportTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Settings of the fixture's server: loopback, ephemeral port, short limits.
    static ServerSettings TestSettings();
    void Restart(const ServerSettings& settings);

    std::uint16_t Port() const { return server_->Port(); }
    // One request on a new connection, as user "ana" unless headers say otherwise.
    HttpResponse Get(const std::string& target,
                     Headers headers = {{"Authorization", BasicAuth("ana", "pw")}});
    static Headers AsAna() { return {{"Authorization", BasicAuth("ana", "pw")}}; }
    static Headers AsRoot() { return {{"Authorization", BasicAuth("root", "adm")}}; }
    static std::string SessionIdOf(const HttpResponse& response);  // "" when no session pragma
    static nlohmann::json Json(const HttpResponse& response);
    std::vector<std::string> LogLinesWith(const std::string& text);
    // Waits until `count` log lines contain `text` (the transport logs from its own threads).
    bool LoggedWithin(const std::string& text, std::size_t count, std::chrono::milliseconds limit);
    std::size_t AfterInvokeCalls();
    // Lets this process hold as many descriptors as the system allows it.
    static void RaiseDescriptorLimit();

    ManualClock clock_;
    Gate gate_;
    std::atomic<int> instancesCreated_{0};
    std::atomic<int> authCalls_{0};
    std::mutex seenMutex_;
    std::vector<std::string> dsMethodNamesSeen_;  // as the before-invoke hook received them
    std::vector<bool> afterInvokeSawRoles_;       // per after-invoke call: did the session hold roles
    std::vector<bool> methodInvokedSeen_;         // per after-invoke call: had the method been called
    std::vector<std::string> logLines_;           // what the transport logged
    std::unique_ptr<AppServer> server_;
};

}  // namespace vorn::http::test
