#include "platform/sys/ServiceHost.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace vorn::sys {

namespace {

sigset_t ControlSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    return set;
}

void CloseFd(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

void ServiceHost::BlockControlSignals() {
    const sigset_t set = ControlSignals();
    const int rc = ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_sigmask");
}

ServiceHost::ServiceHost(ServiceHandlers handlers, Notifier notifier, Reporter reporter)
    : handlers_(std::move(handlers)), notifier_(std::move(notifier)), reporter_(std::move(reporter)) {
    BlockControlSignals();
    const sigset_t set = ControlSignals();
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
    eventFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (eventFd_ < 0) {
        const int erro = errno;
        CloseFd(signalFd_);
        throw std::system_error(erro, std::generic_category(), "eventfd");
    }
}

ServiceHost::~ServiceHost() {
    CloseFd(signalFd_);
    CloseFd(eventFd_);
}

void ServiceHost::Request(ServiceControl control) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(control);
    }
    const std::uint64_t one = 1;
    // A full counter still wakes the reader, so a failed write needs no handling.
    [[maybe_unused]] const auto written = ::write(eventFd_, &one, sizeof one);
}

void ServiceHost::Notify(std::string_view state) const {
    if (notifier_) {
        notifier_(state);
        return;
    }
    const std::string text(state);
    ::sd_notify(0, text.c_str());
}

void ServiceHost::Report(std::string_view text) const {
    if (reporter_) {
        reporter_(text);
        return;
    }
    std::cerr << text << std::endl;
}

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

bool ServiceHost::WaitControl(ServiceControl& control) {
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!requests_.empty()) {
                control = requests_.front();
                requests_.pop_front();
                return true;
            }
        }
        signalfd_siginfo info{};
        const auto n = ::read(signalFd_, &info, sizeof info);
        if (n == static_cast<ssize_t>(sizeof info)) {
            switch (info.ssi_signo) {
                case SIGTERM:
                case SIGINT:
                    control = ServiceControl::Stop;
                    return true;
                case SIGUSR1:
                    control = ServiceControl::Pause;
                    return true;
                case SIGUSR2:
                    control = ServiceControl::Continue;
                    return true;
                default:
                    continue;
            }
        }
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = ::read(eventFd_, &count, sizeof count);

        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {eventFd_, POLLIN, 0}};
        {
            // A request queued between the check above and the poll has written the event
            // descriptor after our drain, so the poll below sees it.
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!requests_.empty()) continue;
        }
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "poll");
        }
    }
}

int ServiceHost::Run() {
    BlockControlSignals();
    if (!Call(handlers_.start, "start failed")) {
        return kExitStartFailed;
    }
    Notify("READY=1");
    for (;;) {
        ServiceControl control = ServiceControl::Stop;
        WaitControl(control);
        switch (control) {
            case ServiceControl::Stop:
                Notify("STOPPING=1");
                return Call(handlers_.stop, "stop failed") ? kExitOk : kExitStopFailed;
            case ServiceControl::Pause:
                Call(handlers_.pause, "pause failed");
                break;
            case ServiceControl::Continue:
                Call(handlers_.resume, "continue failed");
                break;
        }
    }
}

}  // namespace vorn::sys
