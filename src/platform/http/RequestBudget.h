// Limits of the work one request may cause: the memory of request bodies in flight (shared by
// every request of a server, with a bounded share for each client address), and per request the
// memory its body's values take, its wall-clock time and the CPU time of the thread that serves it.
//
// The transport charges a body's bytes as they arrive (never the length a header announces), takes
// the room for its values once the body is whole, and installs the request's budget on the worker
// thread while the request runs (BudgetScope). Readers whose work grows with the input (the JSON
// reader, long loops over client data) call ChargeRequestMemory and CheckRequestBudget, which do
// nothing on a thread that serves no request.
//
// Threads: MemoryBudget is thread-safe; a RequestBudget belongs to one request at a time (the I/O
// thread while it reads the body, then the worker). Errors: the charging and checking functions
// throw RequestError (413 or 503) when a limit is passed.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http/RestUrl.h"

namespace vorn::http {

// The memory that the requests of one server may hold at a time. Memory taken for a client
// address counts against the whole budget and against that address's share of it: the requests
// of one address together hold at most the share, or a single request of it more (up to the whole
// budget, as one read of the largest catalogue needs) while the address holds nothing else.
//
// What one address holds counts for the other addresses only up to its share: memory it holds
// past the share (bodies and replies that exist already and are counted past the limits, or the
// one request that may take more) makes its own requests wait, never those of other addresses,
// which keep the rest of the budget.
//
// Threads: every member is thread-safe. mutex_ guards byAddress_ and counted_, and the writes of
// inUse_ (read without it). Invariants, under mutex_: inUse_ is the sum of what was taken and not
// given back, with or without an address; byAddress_ holds the addresses holding more than
// nothing, with what each holds; counted_ is what was taken without an address plus, per address,
// what it holds up to the share.
class MemoryBudget {
  public:
    // The share of the budget the requests of one client address may hold together: three
    // quarters, so that a large request (a body and its value room take at most half the budget)
    // and the small ones of the same client fit while other addresses keep a quarter.
    static constexpr std::size_t kAddressShareNumerator = 3;
    static constexpr std::size_t kAddressShareDenominator = 4;

    explicit MemoryBudget(std::size_t limitBytes)
        : limit_(limitBytes), addressShare_(limitBytes / kAddressShareDenominator * kAddressShareNumerator) {}

    // Takes `bytes` from the budget; false (nothing taken) when they do not fit. With an address
    // (not empty), they must also fit in that address's share; `requestHeld` is what the asking
    // request holds already (of the address's memory).
    bool TryReserve(std::size_t bytes) { return TryReserve({}, bytes); }
    bool TryReserve(const std::string& address, std::size_t bytes, std::size_t requestHeld = 0);
    void Release(std::size_t bytes) { Release({}, bytes); }
    void Release(const std::string& address, std::size_t bytes);
    // Takes `bytes` even past the limits (memory that exists already).
    void Force(std::size_t bytes) { Force({}, bytes); }
    void Force(const std::string& address, std::size_t bytes);
    // True when `bytes` more would fit now (nothing taken).
    bool Fits(const std::string& address, std::size_t bytes, std::size_t requestHeld = 0) const;
    std::size_t InUse() const { return inUse_.load(std::memory_order_relaxed); }
    std::size_t InUseBy(const std::string& address) const;
    std::size_t Limit() const { return limit_; }
    std::size_t AddressShare() const { return addressShare_; }

    // Set when the server stops and its grace has passed: every budget check fails at once.
    void CancelAll() { cancelled_.store(true, std::memory_order_release); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  private:
    // Whether an address holding `held` may take `bytes` more for a request holding `requestHeld`.
    bool AddressRoom(std::size_t held, std::size_t bytes, std::size_t requestHeld) const {
        return held + bytes <= std::max(addressShare_, requestHeld + bytes);
    }
    // What an address holding `held` counts for the others.
    std::size_t Counted(std::size_t held) const { return std::min(held, addressShare_); }
    std::size_t HeldLocked(const std::string& address) const;
    bool FitsLocked(const std::string& address, std::size_t bytes, std::size_t requestHeld) const;
    void AddLocked(const std::string& address, std::size_t bytes);

    const std::size_t limit_;
    const std::size_t addressShare_;
    std::atomic<std::size_t> inUse_{0};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::map<std::string, std::size_t, std::less<>> byAddress_;
    std::size_t counted_ = 0;
};

struct RequestLimits {
    std::chrono::milliseconds wallTime{60000};  // from the moment the request starts on a worker
    std::chrono::milliseconds cpuTime{20000};   // CPU time of the worker thread for the request
};

// The budget of one request. A body's bytes are counted as they arrive; once it is whole, it is
// admitted with room for the values read from it (a request is taken whole or not at all, so
// concurrent large requests never starve each other half-way). Releases what it holds when
// destroyed; after a request that held a lot, gives freed heap memory back to the system once no
// other large request is in flight.
class RequestBudget {
  public:
    // Memory above which a request counts as large.
    static constexpr std::size_t kLargeRequest = 1024 * 1024;
    // Room reserved with a body for the values read from it, per byte of body (JSON values take
    // many times their text); a body and its room take at most half the budget, so that two
    // large requests can run at once.
    static constexpr std::size_t kValueRoomPerByte = 16;

    enum class Admission { Admitted, Busy, TooLarge };

    // memoryWait: how long Reserve waits for room. address: the client address whose share the
    // request's memory counts against (none when empty).
    RequestBudget(std::shared_ptr<MemoryBudget> memory, RequestLimits limits,
                  std::chrono::milliseconds memoryWait = std::chrono::milliseconds(0),
                  std::string address = {});
    ~RequestBudget();
    RequestBudget(const RequestBudget&) = delete;
    RequestBudget& operator=(const RequestBudget&) = delete;

    // Whether a body of the announced length could be read now; nothing is taken. Busy: it does
    // not fit beside what the requests hold now; TooLarge: it can never fit.
    Admission CheckBody(std::size_t announced) const;
    // Counts the memory of a body being read: `bytes` is what it holds now (it exists already, so
    // it is counted even past the limits), and tells whether it may grow to `upTo` with the next
    // part. Busy: no room for that now (reading waits, then asks again); TooLarge: the request
    // alone would pass what it may hold.
    Admission ChargeArriving(std::size_t bytes, std::size_t upTo);
    // Admits a whole body of `bytes` with its value room (never more than the whole budget), taking
    // what the bytes already counted do not cover. Busy: not taken, others hold the budget now;
    // TooLarge: the body alone passes what the request may hold.
    Admission ReserveBody(std::size_t bytes);
    // Takes memory for values read; the value room goes first. Throws RequestError 413 when the
    // request alone would pass what it may hold, 503 when other requests hold the rest for now.
    void Charge(std::size_t bytes);
    // Takes `bytes` at once as room for the values about to be built (a large reply), waiting for
    // its turn while others hold the budget. Throws RequestError 413 when the request alone would
    // pass what it may hold, 503 when no room came within the wait (or the request's time ran out).
    void Reserve(std::size_t bytes);
    // From now on the request holds `bytes` only (its reply, built or being written): what it held
    // beyond them (its body, the room for its values, the values) goes back, and what it lacks is
    // taken, past the limits if need be (the reply exists). Never throws.
    void HoldOnly(std::size_t bytes);
    // Throws RequestError 503 when the request's time or CPU has run out or the server is stopping.
    void Check() const;
    // Starts the clocks (the worker calls it as the request begins there).
    void StartClocks();
    std::size_t Held() const { return held_; }

  private:
    const std::shared_ptr<MemoryBudget> memory_;
    const RequestLimits limits_;
    const std::chrono::milliseconds memoryWait_;
    const std::string address_;
    std::size_t held_ = 0;  // taken from the shared budget
    std::size_t body_ = 0;  // the body admitted
    std::size_t room_ = 0;  // value room still unused
    std::size_t peak_ = 0;  // the most held at a time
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
