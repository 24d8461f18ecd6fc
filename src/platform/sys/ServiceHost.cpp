/*
 * Runs a service's start, control requests and stop on the calling thread, fed by blocked signals
 * and by in-process requests. The constructor blocks SIGTERM, SIGINT, SIGUSR1, SIGUSR2 and SIGHUP
 * and opens a non-blocking signal descriptor and event descriptor. Request pushes onto the
 * mutex-guarded queue and writes the event descriptor, which wakes WaitControl. WaitControl merges
 * queued requests with signals read from the descriptor. Run hands the start to RunStart's thread,
 * then serves requests until a Stop, running every handler through Call so that a throw becomes a
 * reported line.
 */
#include "platform/sys/ServiceHost.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace vorn::sys {

namespace {

// The same set is blocked and read through signalFd_. A signal left out of the mask would take its
// default action instead of reaching the descriptor.
sigset_t ControlSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    sigaddset(&set, SIGHUP);
    return set;
}

// Setting fd to -1 after closing makes a later call on the same variable do nothing.
void CloseFd(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// pthread_sigmask returns its error number instead of setting errno, so rc is what goes into the
// exception.
void ServiceHost::BlockControlSignals() {
    const sigset_t set = ControlSignals();
    const int rc = ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_sigmask");
}

ServiceHost::ServiceHost(ServiceHandlers handlers, Notifier notifier, Reporter reporter,
                         HostSettings settings)
    : handlers_(std::move(handlers)),
      notifier_(std::move(notifier)),
      reporter_(std::move(reporter)),
      settings_(std::move(settings)) {
    // Blocking comes before the descriptor exists. Both descriptors are non-blocking so that
    // WaitControl's reads return at once when empty, and only poll waits.
    BlockControlSignals();
    const sigset_t set = ControlSignals();
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
    eventFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (eventFd_ < 0) {
        // errno is saved first because closing signalFd_ may overwrite it.
        const int erro = errno;
        CloseFd(signalFd_);
        throw std::system_error(erro, std::generic_category(), "eventfd");
    }
}

ServiceHost::~ServiceHost() {
    CloseFd(signalFd_);
    CloseFd(eventFd_);
}

// WaitControl checks requests_ after draining the event counter, so the write that follows the
// push is never lost.
void ServiceHost::Request(ServiceControl control) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(control);
    }
    Wake();
}

void ServiceHost::Wake() {
    const std::uint64_t one = 1;
    // A full counter still wakes the reader, so a failed write needs no handling.
    [[maybe_unused]] const auto written = ::write(eventFd_, &one, sizeof one);
}

// Without a notifier, sd_notify gets 0 for its first argument so the environment is kept. The
// state is copied into a std::string to get a terminated string.
void ServiceHost::Notify(std::string_view state) const {
    if (notifier_) {
        notifier_(state);
        return;
    }
    const std::string text(state);
    ::sd_notify(0, text.c_str());
}

void ServiceHost::Report(std::string_view text) const {
    // One line whatever the message holds, so that the journal shows it as one entry.
    std::string line(text);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    if (reporter_) {
        reporter_(line);
        return;
    }
    std::cerr << line << std::endl;
}

// An empty handler counts as success; false means only that it threw. For example, Run turns a
// false from the stop handler into kExitStopFailed.
bool ServiceHost::Call(const std::function<void()>& handler, std::string_view what) const {
    if (!handler) return true;
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        Report(std::string(what) + ": " + e.what());
    } catch (...) {
        Report(std::string(what) + ": unknown error");
    }
    return false;
}

// Each pass checks the queue, then one signal, then startEnded, then drains the counter and checks
// again before polling. Queued requests therefore come before pending signals.
ServiceHost::Waited ServiceHost::WaitControl(ServiceControl& control, const std::atomic<bool>* startEnded,
                                             std::optional<Clock::time_point> deadline) {
    // Run's main loop passes no flag, so it never gets StartEnded there.
    const auto ended = [startEnded] { return startEnded != nullptr && startEnded->load(); };
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!requests_.empty()) {
                control = requests_.front();
                requests_.pop_front();
                return Waited::Control;
            }
        }
        signalfd_siginfo info{};
        // On an empty descriptor the read returns -1, and the code goes on to the other checks.
        const auto n = ::read(signalFd_, &info, sizeof info);
        if (n == static_cast<ssize_t>(sizeof info)) {
            switch (info.ssi_signo) {
                case SIGTERM:
                case SIGINT:
                    control = ServiceControl::Stop;
                    return Waited::Control;
                case SIGUSR1:
                    control = ServiceControl::Pause;
                    return Waited::Control;
                case SIGUSR2:
                    control = ServiceControl::Continue;
                    return Waited::Control;
                case SIGHUP:
                    control = ServiceControl::Hangup;
                    return Waited::Control;
                default:
                    // Signals outside the set are skipped, and the loop reads the next one.
                    continue;
            }
        }
        if (ended()) return Waited::StartEnded;
        std::uint64_t count = 0;
        // Draining resets the counter so that the next poll blocks until a new Wake; the value
        // read is not used.
        [[maybe_unused]] const auto drained = ::read(eventFd_, &count, sizeof count);

        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {eventFd_, POLLIN, 0}};
        {
            // A request queued (or a start ended) between the checks above and the poll has
            // written the event descriptor after our drain, so the poll below sees it.
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!requests_.empty()) continue;
        }
        if (ended()) return Waited::StartEnded;
        int timeout = -1;
        if (deadline) {
            // Rounding up keeps a 0.4 ms remainder at 1 ms rather than 0, so poll does not spin.
            // The 60000 ms cap keeps the value within int; for example, 1999.4 ms left gives a
            // timeout of 2000.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return Waited::Deadline;
            timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60000));
        }
        // EINTR just loops again. Whatever poll found ready is read on the next pass.
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "poll");
        }
    }
}

// The starter thread writes started and failure before setting ended. Run's thread reads them only
// after join, which orders the accesses. Wake after the store lets WaitControl see ended without
// waiting.
ServiceHost::StartOutcome ServiceHost::RunStart(std::deque<ServiceControl>& later) {
    StartOutcome outcome;
    std::atomic<bool> ended{false};
    bool started = false;
    std::string failure;
    std::thread starter([&] {
        try {
            if (handlers_.start) handlers_.start();
            started = true;
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown error";
        }
        ended.store(true);
        Wake();
    });
    // No deadline until the first Stop. It then runs startAbortGrace from that moment.
    std::optional<Clock::time_point> deadline;
    for (;;) {
        ServiceControl control = ServiceControl::Stop;
        const Waited waited = WaitControl(control, &ended, deadline);
        if (waited == Waited::StartEnded) break;
        if (waited == Waited::Deadline) {
            Report("the start did not end within " + std::to_string(settings_.startAbortGrace.count()) +
                   " ms of the stop request; ending the process");
            // Resetting the deadline means that a forceExit that returns leaves the loop waiting
            // with no deadline, instead of reporting again at once.
            deadline.reset();
            if (settings_.forceExit) {
                settings_.forceExit(kExitStopFailed);
            } else {
                std::_Exit(kExitStopFailed);
            }
            continue;
        }
        switch (control) {
            case ServiceControl::Stop:
                // A repeated Stop is ignored, so abortStart runs once and the deadline is never
                // pushed back.
                if (outcome.stopRequested) break;
                outcome.stopRequested = true;
                Notify("STOPPING=1");
                Call(handlers_.abortStart, "abort of the start failed");
                deadline = Clock::now() + settings_.startAbortGrace;
                break;
            case ServiceControl::Hangup:
                Serve(control);
                break;
            case ServiceControl::Pause:
            case ServiceControl::Continue:
                // Appended behind the requests queued before Run, so arrival order is kept.
                later.push_back(control);
                break;
        }
    }
    starter.join();
    outcome.started = started;
    // failure is set whenever started is false. For example, a stop followed by a start that
    // raised "aborted" reports "start ended by the stop: aborted".
    if (!started) Report((outcome.stopRequested ? "start ended by the stop: " : "start failed: ") + failure);
    return outcome;
}

void ServiceHost::Serve(ServiceControl control) {
    switch (control) {
        case ServiceControl::Pause:
            Call(handlers_.pause, "pause failed");
            break;
        case ServiceControl::Continue:
            Call(handlers_.resume, "continue failed");
            break;
        case ServiceControl::Hangup:
            Call(handlers_.hangup, "hangup failed");
            break;
        // Stop never reaches the handlers here; Run and RunStart deal with it.
        case ServiceControl::Stop:
            break;
    }
}

int ServiceHost::Run() {
    // Blocks again because Run's thread may not be the constructing one. The starter thread
    // created in RunStart inherits this mask.
    BlockControlSignals();
    std::deque<ServiceControl> later;
    {
        // Requests queued before Run() wait for the end of the start.
        const std::lock_guard<std::mutex> lock(mutex_);
        later.swap(requests_);
    }
    const StartOutcome start = RunStart(later);
    // A start that completed while a stop was pending goes straight to the stop handler, and
    // "READY=1" is never sent.
    if (!start.started) return start.stopRequested ? kExitOk : kExitStartFailed;
    if (start.stopRequested) return Call(handlers_.stop, "stop failed") ? kExitOk : kExitStopFailed;
    Notify("READY=1");
    for (;;) {
        ServiceControl control = ServiceControl::Stop;
        // Deferred requests, a Stop among them, are served in order before any new wait.
        if (!later.empty()) {
            control = later.front();
            later.pop_front();
        } else {
            // With no flag and no deadline, WaitControl can only return Control, so its result is
            // not checked.
            WaitControl(control);
        }
        if (control == ServiceControl::Stop) {
            Notify("STOPPING=1");
            return Call(handlers_.stop, "stop failed") ? kExitOk : kExitStopFailed;
        }
        Serve(control);
    }
}

}  // namespace vorn::sys
