/*
 * Drives ServiceHost through its lifecycle with scripted handlers and checks the exact order of
 * handler calls, notify messages and reports. Harness records each handler call into a locked
 * Events list and can make start, pause or stop throw. BlockingStart instead holds the start
 * handler until released, to test controls that arrive while starting. Requests may be queued
 * before Run, which serves them after the start. Other tests run the host on its own thread and
 * reach it with pthread_kill or Request, waiting on promises with timeouts rather than fixed
 * sleeps.
 */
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
    // Locked because handlers run on the host's thread while the test thread reads the list.
    void Add(std::string e) {
        const std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(e));
    }
    // Returns a copy taken under the lock, so callers can count or compare it while the host keeps
    // adding.
    std::vector<std::string> All() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// The handlers capture this, so the Harness must outlive the host. started is fulfilled only by a
// start that does not throw, which tells a waiting test that the host is past its start handler.
// The fail flags must be set before Run.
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
        h.hangup = [this] { events.Add("hangup"); };
        return h;
    }
};

// A Stop queued before Run is kept. Run first calls start and sends READY=1, then serves the stop,
// sending STOPPING=1 before the stop handler runs.
TEST(ServiceHost, StartThenStopRequestNotifiesReadyAndStopping) {
    Harness h;
    ServiceHost host(h.Handlers(), [&](std::string_view s) { h.events.Add("notify " + std::string(s)); });
    host.Request(ServiceControl::Stop);  // queued before Run: served right after the start
    EXPECT_EQ(host.Run(), ServiceHost::kExitOk);
    EXPECT_EQ(h.events.All(),
              (std::vector<std::string>{"start", "notify READY=1", "notify STOPPING=1", "stop"}));
}

// When start throws there is no READY or STOPPING, and the queued Stop never reaches the stop
// handler. The exception text is reported after 'start failed: ' and Run returns kExitStartFailed.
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

// A throwing pause is reported and the service goes on, since the queued Continue and Stop are
// still served in order. The resume handler records itself as "continue".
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

// Only the exit code matters here, so both callbacks discard their text.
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
    // SIGTERM and SIGINT reach stop, SIGUSR1 reaches pause, SIGUSR2 reaches resume, and each
    // SIGHUP reaches hangup. Every row ends with a stopping signal so Run returns.
    const Case cases[] = {
        {{SIGTERM}, {"start", "stop"}},
        {{SIGINT}, {"start", "stop"}},
        {{SIGUSR1, SIGUSR2, SIGTERM}, {"start", "pause", "continue", "stop"}},
        {{SIGHUP, SIGHUP, SIGTERM}, {"start", "hangup", "hangup", "stop"}},
    };
    for (const auto& c : cases) {
        Harness h;
        auto ready = h.started.get_future();
        ServiceHost host(
            h.Handlers(), [](std::string_view) {}, [](std::string_view) {});
        std::promise<int> exit;
        auto exitCode = exit.get_future();
        // Run's result comes back through a promise so the test can wait for it with a timeout.
        std::thread runner([&] { exit.set_value(host.Run()); });
        // The runner blocks the signals before it calls the start handler.
        ASSERT_EQ(ready.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        for (const int s : c.signals) {
            // One at a time: two pending instances of one signal would merge.
            const auto before = h.events.All().size();
            ASSERT_EQ(::pthread_kill(runner.native_handle(), s), 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // Polls until the host records one more event or 5 s pass. A timeout falls through and
            // shows up in the final comparison.
            while (h.events.All().size() == before && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // The last signal of each row must make Run return within 5 s.
        ASSERT_EQ(exitCode.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        runner.join();
        EXPECT_EQ(exitCode.get(), ServiceHost::kExitOk);
        EXPECT_EQ(h.events.All(), c.handlers);
    }
}

// A Request from the test thread must wake a host that is idle after a successful start.
// Notifications are discarded, so only handler calls are expected.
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

// A start that waits until it is told to end (by the abort handler or by the test), then ends as
// `succeed` says.
struct BlockingStart {
    // running is fulfilled when the start handler is entered, and released is what it waits on.
    // releaseOnce guards the release, because the abort handler and the test or forceExit may both
    // release, and a second set_value on a promise throws std::future_error. succeed decides
    // whether start throws after release, and abortReleases false makes the start ignore the
    // abort.
    Events events;
    std::promise<void> running;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::once_flag releaseOnce;
    bool succeed = false;
    bool abortReleases = true;

    void Release() {
        std::call_once(releaseOnce, [this] { release.set_value(); });
    }

    ServiceHandlers Handlers() {
        ServiceHandlers h;
        // "start ends" is recorded before the optional throw, so it appears in both outcomes.
        h.start = [this] {
            events.Add("start");
            running.set_value();
            released.wait();
            events.Add("start ends");
            if (!succeed) throw std::runtime_error("interrupted");
        };
        h.abortStart = [this] {
            events.Add("abort");
            if (abortReleases) Release();
        };
        h.stop = [this] { events.Add("stop"); };
        h.pause = [this] { events.Add("pause"); };
        h.hangup = [this] { events.Add("hangup"); };
        return h;
    }
};

// A stop that arrives while the start runs aborts it: no READY, and the stop handler runs only for
// a start that still completed.
TEST(ServiceHost, StopDuringTheStartAbortsIt) {
    struct Case {
        bool startSucceeds;
        std::vector<std::string> events;
    };
    // Both rows agree up to "start ends": the hangup is served during the start, and the stop
    // sends STOPPING=1 and then calls abortStart. A start that then throws is reported as ended by
    // the stop and skips the stop handler. One that succeeds gets the stop handler, still without
    // READY. The pause appears in neither, and the exit is kExitOk.
    const Case cases[] = {
        {false,
         {"start", "hangup", "notify STOPPING=1", "abort", "start ends",
          "report start ended by the stop: interrupted"}},
        {true, {"start", "hangup", "notify STOPPING=1", "abort", "start ends", "stop"}},
    };
    for (const auto& c : cases) {
        BlockingStart b;
        b.succeed = c.startSucceeds;
        auto running = b.running.get_future();
        ServiceHost host(
            b.Handlers(), [&](std::string_view s) { b.events.Add("notify " + std::string(s)); },
            [&](std::string_view t) { b.events.Add("report " + std::string(t)); });
        std::promise<int> exit;
        auto exitCode = exit.get_future();
        std::thread runner([&] { exit.set_value(host.Run()); });
        ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        // A hang-up and a pause during the start: the hang-up is served at once, the pause would
        // wait for the end of the start and is dropped by the stop.
        ASSERT_EQ(::pthread_kill(runner.native_handle(), SIGHUP), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits until "hangup" follows "start", so the pause and SIGTERM below arrive after it.
        while (b.events.All().size() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        host.Request(ServiceControl::Pause);
        ASSERT_EQ(::pthread_kill(runner.native_handle(), SIGTERM), 0);
        ASSERT_EQ(exitCode.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        runner.join();
        EXPECT_EQ(exitCode.get(), ServiceHost::kExitOk);
        EXPECT_EQ(b.events.All(), c.events) << c.startSucceeds;
    }
}

// A pause requested during the start is kept and served after READY=1. The notify callback fulfils
// ready, so the Stop is sent only after READY and reaches the stop handler.
TEST(ServiceHost, PauseDuringTheStartIsServedAfterReady) {
    BlockingStart b;
    b.succeed = true;
    auto running = b.running.get_future();
    std::promise<void> ready;
    auto isReady = ready.get_future();
    ServiceHost host(b.Handlers(), [&](std::string_view s) {
        b.events.Add("notify " + std::string(s));
        if (s == "READY=1") ready.set_value();
    });
    std::thread runner([&] { host.Run(); });
    ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    host.Request(ServiceControl::Pause);
    b.Release();
    ASSERT_EQ(isReady.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    host.Request(ServiceControl::Stop);
    runner.join();
    EXPECT_EQ(b.events.All(), (std::vector<std::string>{"start", "start ends", "notify READY=1", "pause",
                                                        "notify STOPPING=1", "stop"}));
}

// A start that does not end within the grace after a stop ends the process (here: the test's
// exit, which then lets the start end).
TEST(ServiceHost, StartThatIgnoresTheStopEndsTheProcessAfterTheGrace) {
    BlockingStart b;
    // With the abort ignored, only the 50 ms grace can end the wait. forceExit stands in for
    // ending the process: it records the code and releases the start so Run can return. The report
    // shows the grace formatted in milliseconds, and the start's own failure is still reported
    // afterwards.
    b.abortReleases = false;
    auto running = b.running.get_future();
    HostSettings settings;
    settings.startAbortGrace = std::chrono::milliseconds(50);
    std::vector<int> exits;
    settings.forceExit = [&](int code) {
        exits.push_back(code);
        b.Release();
    };
    ServiceHost host(
        b.Handlers(), [&](std::string_view s) { b.events.Add("notify " + std::string(s)); },
        [&](std::string_view t) { b.events.Add("report " + std::string(t)); }, settings);
    std::promise<int> exit;
    auto exitCode = exit.get_future();
    std::thread runner([&] { exit.set_value(host.Run()); });
    ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    host.Request(ServiceControl::Stop);
    ASSERT_EQ(exitCode.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    runner.join();
    EXPECT_EQ(exits, std::vector<int>{ServiceHost::kExitStopFailed});
    EXPECT_EQ(b.events.All(),
              (std::vector<std::string>{
                  "start", "notify STOPPING=1", "abort",
                  "report the start did not end within 50 ms of the stop request; ending the process",
                  "start ends", "report start ended by the stop: interrupted"}));
}

// Each line break character in the exception text becomes one space, so "first line\nsecond
// line\r\n" turns into "first line second line  " with two trailing spaces, on one line.
TEST(ServiceHost, AFailureIsReportedOnOneLine) {
    Harness h;
    h.failStart = true;
    ServiceHandlers handlers = h.Handlers();
    handlers.start = [] { throw std::runtime_error("first line\nsecond line\r\n"); };
    std::vector<std::string> reports;
    ServiceHost host(
        handlers, [](std::string_view) {}, [&](std::string_view t) { reports.emplace_back(t); });
    EXPECT_EQ(host.Run(), ServiceHost::kExitStartFailed);
    EXPECT_EQ(reports, std::vector<std::string>{"start failed: first line second line  "});
}

}  // namespace
}  // namespace vorn::sys
