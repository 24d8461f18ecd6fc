// The time by which the work of the current thread must end, and the signal that the service is
// stopping. A request worker sets them for the request it serves (WorkLimitScope); long-running
// work below it (a database statement) reads them with CurrentWorkLimit and stops once the limit
// is reached, without knowing where the limit came from.
//
// Threads: the scope is per thread and nestable (the inner one wins while it lives). A WorkLimit is
// a value: it may be copied to another thread (a watchdog) and read there. Errors: none.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace vorn::sys {

struct WorkLimit {
    using Clock = std::chrono::steady_clock;

    Clock::time_point deadline = Clock::time_point::max();
    // Set (to true) when the whole service stops; empty when nothing can stop the work early.
    std::shared_ptr<const std::atomic<bool>> stopped;

    // True when there is neither a deadline nor a stop signal.
    bool Unlimited() const { return deadline == Clock::time_point::max() && !stopped; }
    bool Reached(Clock::time_point now) const;
    bool Reached() const { return Reached(Clock::now()); }
};

// Makes `limit` the current thread's limit for the scope's lifetime.
class WorkLimitScope {
  public:
    explicit WorkLimitScope(WorkLimit limit);
    ~WorkLimitScope();
    WorkLimitScope(const WorkLimitScope&) = delete;
    WorkLimitScope& operator=(const WorkLimitScope&) = delete;

  private:
    WorkLimit previous_;
};

// The current thread's limit (Unlimited on a thread without a scope).
WorkLimit CurrentWorkLimit();
// CurrentWorkLimit().Reached(), without copying the limit (cheap enough to ask very often).
bool WorkLimitReached();

}  // namespace vorn::sys
