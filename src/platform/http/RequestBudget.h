// Limits of the work one request may cause: the memory of request bodies in flight (shared by
// every request of a server), and per request the memory its body's values take, its wall-clock
// time and the CPU time of the thread that serves it.
//
// The transport reserves each body's bytes before it keeps the body, and installs the request's
// budget on the worker thread while the request runs (BudgetScope). Readers whose work grows with
// the input (the JSON reader, long loops over client data) call ChargeRequestMemory and
// CheckRequestBudget, which do nothing on a thread that serves no request.
//
// Threads: MemoryBudget is thread-safe; a RequestBudget belongs to one request at a time (the I/O
// thread while it reads the body, then the worker). Errors: the charging and checking functions
// throw RequestError (413 or 503) when a limit is passed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/http/RestUrl.h"

namespace vorn::http {

// The memory that the requests of one server may hold at a time.
class MemoryBudget {
  public:
    explicit MemoryBudget(std::size_t limitBytes) : limit_(limitBytes) {}

    // Takes `bytes` from the budget; false (nothing taken) when they do not fit.
    bool TryReserve(std::size_t bytes);
    void Release(std::size_t bytes);
    // Takes `bytes` even past the limit (memory that exists already).
    void Force(std::size_t bytes) { inUse_.fetch_add(bytes, std::memory_order_relaxed); }
    std::size_t InUse() const { return inUse_.load(std::memory_order_relaxed); }
    std::size_t Limit() const { return limit_; }

    // Set when the server stops and its grace has passed: every budget check fails at once.
    void CancelAll() { cancelled_.store(true, std::memory_order_release); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  private:
    const std::size_t limit_;
    std::atomic<std::size_t> inUse_{0};
    std::atomic<bool> cancelled_{false};
};

struct RequestLimits {
    std::chrono::milliseconds wallTime{60000};  // from the moment the request starts on a worker
    std::chrono::milliseconds cpuTime{20000};   // CPU time of the worker thread for the request
};

// The budget of one request. A body is admitted with room for the values read from it (a request
// is taken whole or not at all, so concurrent large requests never starve each other half-way).
// Releases what it holds when destroyed; after a request that held a lot, gives freed heap memory
// back to the system once no other large request is in flight.
class RequestBudget {
  public:
    // Memory above which a request counts as large.
    static constexpr std::size_t kLargeRequest = 1024 * 1024;
    // Room reserved with a body for the values read from it, per byte of body (JSON values take
    // many times their text); a body and its room take at most half the budget, so that two
    // large requests can run at once.
    static constexpr std::size_t kValueRoomPerByte = 16;

    enum class Admission { Admitted, Busy, TooLarge };

    // memoryWait: how long Reserve waits for room.
    RequestBudget(std::shared_ptr<MemoryBudget> memory, RequestLimits limits,
                  std::chrono::milliseconds memoryWait = std::chrono::milliseconds(0));
    ~RequestBudget();
    RequestBudget(const RequestBudget&) = delete;
    RequestBudget& operator=(const RequestBudget&) = delete;

    // Reserves a body of `bytes` with its value room (never more than the whole budget). Busy:
    // nothing taken, others hold the budget now; TooLarge: the body alone passes the budget.
    Admission ReserveBody(std::size_t bytes);
    // Takes memory for values read; the value room goes first. Throws RequestError 413 when the
    // request alone would pass the whole budget, 503 when other requests hold the rest for now.
    void Charge(std::size_t bytes);
    // Takes `bytes` at once as room for the values about to be built (a large reply), waiting for
    // its turn while others hold the budget. Throws RequestError 413 when the request alone would
    // pass the whole budget, 503 when no room came within the wait (or the request's time ran out).
    void Reserve(std::size_t bytes);
    // Counts a reply already built until it is written: from the room left, then from the budget
    // even past its limit (so that other requests wait while it is held). Never throws.
    void HoldReply(std::size_t bytes);
    // Throws RequestError 503 when the request's time or CPU has run out or the server is stopping.
    void Check() const;
    // Starts the clocks (the worker calls it as the request begins there).
    void StartClocks();
    std::size_t Held() const { return held_; }

  private:
    const std::shared_ptr<MemoryBudget> memory_;
    const RequestLimits limits_;
    const std::chrono::milliseconds memoryWait_;
    std::size_t held_ = 0;  // taken from the shared budget
    std::size_t body_ = 0;  // the body admitted
    std::size_t room_ = 0;  // value room still unused
    std::chrono::steady_clock::time_point started_{};
    std::chrono::nanoseconds cpuAtStart_{0};
    bool clocksStarted_ = false;
};

// Makes `budget` the budget of the request served on this thread, for the scope's lifetime.
class BudgetScope {
  public:
    explicit BudgetScope(RequestBudget& budget);
    ~BudgetScope();
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

  private:
    RequestBudget* previous_;
};

// Charges memory to / checks the budget of the request served on this thread; nothing happens on
// a thread that serves no request.
void ChargeRequestMemory(std::size_t bytes);
// Reserves room for a large reply of the request served on this thread (RequestBudget::Reserve).
void ReserveRequestMemory(std::size_t bytes);
void CheckRequestBudget();

// Gives heap memory that is free back to the system.
void ReturnFreeMemory();
// From the first call on, blocks of 256 KB and more (request bodies, replies, large texts) are
// taken from the system one by one and given back as soon as they are freed, instead of staying
// with the heap (the allocator's own threshold otherwise grows with the largest block freed).
// Process-wide; the transport calls it when it starts.
void KeepLargeBlocksOutOfTheHeap();

}  // namespace vorn::http
