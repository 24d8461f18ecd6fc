// The service host: runs the service in the foreground under systemd (Type=notify).
//
// SIGTERM and SIGINT stop the service, SIGUSR1 pauses it, SIGUSR2 continues it and SIGHUP goes to
// its hang-up handler (the service logs it and goes on). The signals are blocked in the
// constructing thread (and so in every thread it starts later) and read by Run() through a signal
// descriptor, so handlers never run in signal context. The service manager is told "READY=1" after
// a successful start and "STOPPING=1" when a stop begins.
//
// The start runs on a thread of its own while Run() keeps reading signals: a stop that arrives
// during the start aborts it (abortStart), and the process ends without "READY=1" once the start
// has ended; a start that is still running a grace period after that is cut short by ending the
// process. Pause and continue requests that arrive during the start are served after it.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::sys {

enum class ServiceControl { Stop, Pause, Continue, Hangup };

struct ServiceHandlers {
    std::function<void()> start;  // raises when the start failed
    std::function<void()> stop;
    std::function<void()> pause;
    std::function<void()> resume;  // "continue"
    // A stop arrived while the start runs: makes the start end soon (raising, or returning when it
    // was done anyway; the stop handler then runs). Called on Run()'s thread; must return at once.
    std::function<void()> abortStart;
    std::function<void()> hangup;  // SIGHUP
};

struct HostSettings {
    // How long a start may go on after a stop reached it before the process is ended.
    std::chrono::milliseconds startAbortGrace{2000};
    // Ends the process when the grace has passed (default: std::_Exit with the code given). Tests
    // replace it; when it returns, the host goes on waiting for the start.
    std::function<void(int exitCode)> forceExit;
};

class ServiceHost {
  public:
    // A state line for the service manager ("READY=1", "STOPPING=1"); default: sd_notify.
    using Notifier = std::function<void(std::string_view state)>;
    // Where a handler's failure is reported; default: standard error.
    using Reporter = std::function<void(std::string_view text)>;

    static constexpr int kExitOk = 0;
    static constexpr int kExitStartFailed = 1;
    static constexpr int kExitStopFailed = 3;

    explicit ServiceHost(ServiceHandlers handlers, Notifier notifier = {}, Reporter reporter = {},
                         HostSettings settings = {});
    ~ServiceHost();
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    // Blocks the control signals in the calling thread; threads started afterwards inherit it.
    static void BlockControlSignals();

    // Starts the service, then serves control requests until a stop. Returns the exit code:
    // kExitOk after a stop (also one that aborted the start), kExitStartFailed when the start
    // raised, kExitStopFailed when the stop raised. A failing pause, continue or hang-up handler is
    // reported and the service goes on. A start that outlives the grace after a stop ends the
    // process with kExitStopFailed.
    int Run();

    // Queues a control request as if its signal had arrived. Thread-safe; callable from anywhere.
    // Requests queued before Run() are served once the start has ended.
    void Request(ServiceControl control);

  private:
    using Clock = std::chrono::steady_clock;
    enum class Waited { Control, StartEnded, Deadline };
    struct StartOutcome {
        bool started = false;
        bool stopRequested = false;
    };

    StartOutcome RunStart(std::deque<ServiceControl>& later);
    // Waits for a control request; returns early when `startEnded` becomes true or at `deadline`.
    Waited WaitControl(ServiceControl& control, const std::atomic<bool>* startEnded = nullptr,
                       std::optional<Clock::time_point> deadline = std::nullopt);
    void Serve(ServiceControl control);
    void Wake();
    void Notify(std::string_view state) const;
    void Report(std::string_view text) const;
    // Runs a handler; false (reported) when it raised.
    bool Call(const std::function<void()>& handler, std::string_view what) const;

    const ServiceHandlers handlers_;
    const Notifier notifier_;
    const Reporter reporter_;
    const HostSettings settings_;
    int signalFd_ = -1;
    int eventFd_ = -1;
    std::mutex mutex_;
    std::deque<ServiceControl> requests_;  // guarded by mutex_
};

}  // namespace vorn::sys
