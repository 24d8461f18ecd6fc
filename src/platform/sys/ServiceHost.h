// The service host: runs the service in the foreground under systemd (Type=notify).
//
// SIGTERM and SIGINT stop the service, SIGUSR1 pauses it and SIGUSR2 continues it. The signals are
// blocked in the constructing thread (and so in every thread it starts later) and read by Run()
// through a signal descriptor, so handlers never run in signal context. The service manager is told
// "READY=1" after a successful start and "STOPPING=1" when a stop begins.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vorn::sys {

enum class ServiceControl { Stop, Pause, Continue };

struct ServiceHandlers {
    std::function<void()> start;  // raises when the start failed
    std::function<void()> stop;
    std::function<void()> pause;
    std::function<void()> resume;  // "continue"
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

    explicit ServiceHost(ServiceHandlers handlers, Notifier notifier = {}, Reporter reporter = {});
    ~ServiceHost();
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    // Blocks the control signals in the calling thread; threads started afterwards inherit it.
    static void BlockControlSignals();

    // Starts the service, then serves control requests until a stop. Returns the exit code:
    // kExitOk after a stop, kExitStartFailed when the start raised, kExitStopFailed when the stop
    // raised. A failing pause or continue is reported and the service goes on.
    int Run();

    // Queues a control request as if its signal had arrived. Thread-safe; callable from anywhere.
    void Request(ServiceControl control);

  private:
    bool WaitControl(ServiceControl& control);
    void Notify(std::string_view state) const;
    void Report(std::string_view text) const;
    // Runs a handler; false (reported) when it raised.
    bool Call(const std::function<void()>& handler, std::string_view what) const;

    const ServiceHandlers handlers_;
    const Notifier notifier_;
    const Reporter reporter_;
    int signalFd_ = -1;
    int eventFd_ = -1;
    std::mutex mutex_;
    std::deque<ServiceControl> requests_;  // guarded by mutex_
};

}  // namespace vorn::sys
