#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/ServiceHost.h"

namespace vorn::sys {
namespace {

// Everything the host did, in order: handler calls and notifications.
class Events {
  public:
    void Add(std::string e) {
        const std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(e));
    }
    std::vector<std::string> All() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

struct Harness {
    Events events;
    std::promise<void> started;
    bool failStart = false;
    bool failPause = false;
    bool failStop = false;

    ServiceHandlers Handlers() {
        ServiceHandlers h;
        h.start = [this] {
            events.Add("start");
            if (failStart) throw std::runtime_error("central database unreachable");
            started.set_value();
        };
        h.stop = [this] {
            events.Add("stop");
            if (failStop) throw std::runtime_error("stop broke");
        };
        h.pause = [this] {
            events.Add("pause");
            if (failPause) throw std::runtime_error("pause broke");
        };
        h.resume = [this] { events.Add("continue"); };
        return h;
    }
};

TEST(ServiceHost, StartThenStopRequestNotifiesReadyAndStopping) {
    Harness h;
    ServiceHost host(h.Handlers(), [&](std::string_view s) { h.events.Add("notify " + std::string(s)); });
    host.Request(ServiceControl::Stop);  // queued before Run: served right after the start
    EXPECT_EQ(host.Run(), ServiceHost::kExitOk);
    EXPECT_EQ(h.events.All(),
              (std::vector<std::string>{"start", "notify READY=1", "notify STOPPING=1", "stop"}));
}

TEST(ServiceHost, FailedStartIsNotReadyAndExitsNonZero) {
    Harness h;
    h.failStart = true;
    ServiceHost host(
        h.Handlers(), [&](std::string_view s) { h.events.Add("notify " + std::string(s)); },
        [&](std::string_view t) { h.events.Add("report " + std::string(t)); });
    host.Request(ServiceControl::Stop);
    EXPECT_EQ(host.Run(), ServiceHost::kExitStartFailed);
    EXPECT_EQ(h.events.All(),
              (std::vector<std::string>{"start", "report start failed: central database unreachable"}));
}

TEST(ServiceHost, FailingPauseIsReportedAndTheServiceGoesOn) {
    Harness h;
    h.failPause = true;
    ServiceHost host(
        h.Handlers(), [&](std::string_view s) { h.events.Add("notify " + std::string(s)); },
        [&](std::string_view t) { h.events.Add("report " + std::string(t)); });
    host.Request(ServiceControl::Pause);
    host.Request(ServiceControl::Continue);
    host.Request(ServiceControl::Stop);
    EXPECT_EQ(host.Run(), ServiceHost::kExitOk);
    EXPECT_EQ(h.events.All(), (std::vector<std::string>{"start", "notify READY=1", "pause",
                                                        "report pause failed: pause broke", "continue",
                                                        "notify STOPPING=1", "stop"}));
}

TEST(ServiceHost, FailingStopGivesItsOwnExitCode) {
    Harness h;
    h.failStop = true;
    ServiceHost host(
        h.Handlers(), [](std::string_view) {}, [](std::string_view) {});
    host.Request(ServiceControl::Stop);
    EXPECT_EQ(host.Run(), ServiceHost::kExitStopFailed);
}

// Real signals sent to the thread that runs the host; each row lists the handlers it must reach.
TEST(ServiceHost, SignalsReachTheirHandlers) {
    struct Case {
        std::vector<int> signals;
        std::vector<std::string> handlers;
    };
    const Case cases[] = {
        {{SIGTERM}, {"start", "stop"}},
        {{SIGINT}, {"start", "stop"}},
        {{SIGUSR1, SIGUSR2, SIGTERM}, {"start", "pause", "continue", "stop"}},
    };
    for (const auto& c : cases) {
        Harness h;
        auto ready = h.started.get_future();
        ServiceHost host(
            h.Handlers(), [](std::string_view) {}, [](std::string_view) {});
        std::promise<int> exit;
        auto exitCode = exit.get_future();
        std::thread runner([&] { exit.set_value(host.Run()); });
        // The runner blocks the signals before it calls the start handler.
        ASSERT_EQ(ready.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        for (const int s : c.signals) {
            // One at a time: two pending instances of one signal would merge.
            const auto before = h.events.All().size();
            ASSERT_EQ(::pthread_kill(runner.native_handle(), s), 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (h.events.All().size() == before && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ASSERT_EQ(exitCode.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        runner.join();
        EXPECT_EQ(exitCode.get(), ServiceHost::kExitOk);
        EXPECT_EQ(h.events.All(), c.handlers);
    }
}

TEST(ServiceHost, RequestFromAnotherThreadWakesAWaitingHost) {
    Harness h;
    auto ready = h.started.get_future();
    ServiceHost host(
        h.Handlers(), [](std::string_view) {}, [](std::string_view) {});
    std::thread runner([&] { host.Run(); });
    ASSERT_EQ(ready.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    host.Request(ServiceControl::Stop);
    runner.join();
    EXPECT_EQ(h.events.All(), (std::vector<std::string>{"start", "stop"}));
}

}  // namespace
}  // namespace vorn::sys
