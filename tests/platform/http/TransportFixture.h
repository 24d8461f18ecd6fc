// A running transport on a loopback ephemeral port with a few test server
// classes, test hooks and a hand-driven clock for session expiry.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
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
