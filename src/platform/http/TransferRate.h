// The least a transfer must move (a request body being read, a reply being written), so that a
// client that trickles its request or never reads its reply cannot hold a connection and the
// memory behind it for long.
//
// A transfer is measured in periods: the first one is free (the grace in which a client starts
// up), each later one must move at least bytesPerSecond on average. The owner counts what moves
// and asks at its own pace (its deadline sweep) whether the period that has ended was too slow.
//
// Threads: a TransferWatch belongs to one connection and is used under its lock.
#pragma once

#include <chrono>
#include <cstddef>

namespace vorn::http {

struct MinimumRate {
    std::chrono::milliseconds period{5000};
    std::size_t bytesPerSecond = 1024;
};

class TransferWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // Starts (or starts again) the watch of a transfer at `now`, with its grace.
    void Start(Clock::time_point now) {
        active_ = true;
        graceOver_ = false;
        periodStart_ = now;
        moved_ = 0;
    }
    // The transfer is over or paused by the server itself (nothing is asked of the client).
    void Stop() { active_ = false; }
    bool Active() const { return active_; }
    void Moved(std::size_t bytes) { moved_ += bytes; }

    // True when the period that has ended by `now` (the grace aside) moved less than the rate asks
    // for its length; a period that has not ended yet is never judged.
    bool TooSlow(Clock::time_point now, const MinimumRate& rate) {
        if (!active_ || now - periodStart_ < rate.period) return false;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - periodStart_);
        const auto wanted = static_cast<unsigned long long>(rate.bytesPerSecond) *
                            static_cast<unsigned long long>(elapsed.count()) / 1000;
        const bool slow = graceOver_ && moved_ < wanted;
        graceOver_ = true;
        periodStart_ = now;
        moved_ = 0;
        return slow;
    }

  private:
    bool active_ = false;
    bool graceOver_ = false;
    Clock::time_point periodStart_{};
    unsigned long long moved_ = 0;
};

}  // namespace vorn::http
