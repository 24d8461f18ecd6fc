// The least a transfer must move (a request body being read, a reply being written), so that a
// client that trickles its request or never reads its reply cannot hold a connection and the
// memory behind it for long.
//
// A transfer is measured in periods. Judged period by period, the first one is free (the grace in
// which a client starts up) and each later one must move at least bytesPerSecond on average.
// Judged by window (a request body whose login holds), the periods that ended within the last
// window must move at least bytesPerSecond on average, judged from the first window's end on: a
// pause of several seconds is not held against an upload that otherwise keeps above the rate
// (at twice the rate, a pause of half the window). The owner counts what moves and asks at its own
// pace (its deadline sweep) whether the transfer is too slow.
//
// Threads: a TransferWatch belongs to one connection and is used under its lock.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>

namespace vorn::http {

struct MinimumRate {
    std::chrono::milliseconds period{5000};
    std::size_t bytesPerSecond = 1024;
    // The window, in periods, over which a body whose login holds is judged (at most
    // TransferWatch::kMaxWindowPeriods): 4 x 5 s.
    std::size_t windowPeriods = 4;

    std::chrono::milliseconds Window() const { return period * static_cast<long long>(WindowPeriods()); }
    std::size_t WindowPeriods() const;
};

class TransferWatch {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxWindowPeriods = 16;

    // Starts (or starts again) the watch of a transfer at `now`, with its grace.
    void Start(Clock::time_point now) {
        active_ = true;
        started_ = now;
        periodStart_ = now;
        moved_ = 0;
        ended_ = 0;
    }
    // The transfer is over or paused by the server itself (nothing is asked of the client).
    void Stop() { active_ = false; }
    bool Active() const { return active_; }
    void Moved(std::size_t bytes) { moved_ += bytes; }

    // True when the transfer is too slow by `now`: period by period, the period that has ended
    // (the first aside) moved less than the rate asks for its length; by window, the periods that
    // ended within the last window moved less than that for their length, once a whole window has
    // passed since the start. A period that has not ended yet is never judged.
    bool TooSlow(Clock::time_point now, const MinimumRate& rate, bool byWindow = false) {
        if (!active_ || now - periodStart_ < rate.period) return false;
        const Period ended{moved_, now - periodStart_};
        recent_[ended_ % kMaxWindowPeriods] = ended;
        ++ended_;
        periodStart_ = now;
        moved_ = 0;
        if (!byWindow) return ended_ > 1 && Below(ended, rate);
        if (now - started_ < rate.Window()) return false;
        Period window{};
        const auto count = std::min(ended_, rate.WindowPeriods());
        for (std::size_t i = 1; i <= count; ++i) {
            const auto& period = recent_[(ended_ - i) % kMaxWindowPeriods];
            window.moved += period.moved;
            window.length += period.length;
        }
        return Below(window, rate);
    }

  private:
    struct Period {
        unsigned long long moved = 0;
        Clock::duration length{};
    };

    static bool Below(const Period& period, const MinimumRate& rate) {
        const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(period.length);
        const auto wanted = static_cast<unsigned long long>(rate.bytesPerSecond) *
                            static_cast<unsigned long long>(length.count()) / 1000;
        return period.moved < wanted;
    }

    bool active_ = false;
    Clock::time_point started_{};
    Clock::time_point periodStart_{};
    unsigned long long moved_ = 0;                    // in the current period
    std::array<Period, kMaxWindowPeriods> recent_{};  // the periods ended, the last at ended_ - 1
    std::size_t ended_ = 0;                           // periods ended since the start
};

// Within 1 and the most periods a watch keeps.
inline std::size_t MinimumRate::WindowPeriods() const {
    return std::clamp<std::size_t>(windowPeriods, 1, TransferWatch::kMaxWindowPeriods);
}

}  // namespace vorn::http
