/*
 * Keeps each thread's WorkLimit in a thread_local. WorkLimitScope swaps a new limit in and
 * restores the previous one when destroyed, so nested scopes unwind in stack order.
 */
#include "platform/sys/WorkLimit.h"

#include <utility>

namespace vorn::sys {

namespace {

thread_local WorkLimit tCurrentLimit;

}  // namespace

bool WorkLimit::Reached(Clock::time_point now) const {
    if (stopped && stopped->load(std::memory_order_acquire)) return true;
    return now >= deadline;
}

WorkLimitScope::WorkLimitScope(WorkLimit limit) : previous_(std::exchange(tCurrentLimit, std::move(limit))) {}

WorkLimitScope::~WorkLimitScope() {
    tCurrentLimit = std::move(previous_);
}

WorkLimit CurrentWorkLimit() {
    return tCurrentLimit;
}

bool WorkLimitReached() {
    const WorkLimit& limit = tCurrentLimit;
    // Unlimited is checked first, which skips reading the clock.
    return !limit.Unlimited() && limit.Reached();
}

}  // namespace vorn::sys
