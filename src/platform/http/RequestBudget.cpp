/*
 * Keeps the accounting of request memory and time. MemoryBudget records, under its mutex, what
 * each client address holds, and counts an address against the others only up to its share. A
 * RequestBudget tracks one request's held_, body_ and room_. It takes from the shared budget as
 * the body arrives, when the body is whole and as values are built, then shrinks to its reply and
 * gives everything back when destroyed. BudgetScope's thread-local pointer lets the free functions
 * reach the request being served.
 */
#include "platform/http/RequestBudget.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

namespace vorn::http {

namespace {

// Null on threads that serve no request, where the free functions below do nothing.
thread_local RequestBudget* tCurrent = nullptr;

std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return std::chrono::nanoseconds(0);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Lets only one destructor trim the heap at a time; the others skip the trim.
std::atomic<bool> gTrimming{false};

}  // namespace

std::size_t MemoryBudget::HeldLocked(const std::string& address) const {
    const auto found = byAddress_.find(address);
    return found == byAddress_.end() ? 0 : found->second;
}

// Testing bytes against the limit first keeps limit_ - bytes from wrapping. Example, limit 100,
// share 75: an address holding 30 asks 40 while others count 20; 70 is within the share, and 40
// fits in 100 - 20 - 30.
bool MemoryBudget::FitsLocked(const std::string& address, std::size_t bytes, std::size_t requestHeld) const {
    if (bytes > limit_) return false;
    if (address.empty()) return counted_ <= limit_ - bytes;
    const std::size_t held = HeldLocked(address);
    if (!AddressRoom(held, bytes, requestHeld)) return false;
    // The others as they count, and this address with all it holds.
    const std::size_t others = counted_ - Counted(held);
    return others <= limit_ && held <= limit_ - others && bytes <= limit_ - others - held;
}

// counted_ grows only by what the address adds up to its share: with share 75, an address going
// from 70 to 80 adds 5. Zero bytes leave the map alone, so no address is entered holding nothing.
void MemoryBudget::AddLocked(const std::string& address, std::size_t bytes) {
    inUse_.fetch_add(bytes, std::memory_order_relaxed);
    if (address.empty()) {
        counted_ += bytes;
        return;
    }
    if (bytes == 0) return;
    auto& held = byAddress_[address];
    counted_ += Counted(held + bytes) - Counted(held);
    held += bytes;
}

// Because the test and the taking happen under one lock, two requests cannot both take the last
// room.
bool MemoryBudget::TryReserve(const std::string& address, std::size_t bytes, std::size_t requestHeld) {
    const std::lock_guard lock(mutex_);
    if (!FitsLocked(address, bytes, requestHeld)) return false;
    AddLocked(address, bytes);
    return true;
}

void MemoryBudget::Release(const std::string& address, std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    inUse_.fetch_sub(bytes, std::memory_order_relaxed);
    if (address.empty()) {
        counted_ -= std::min(counted_, bytes);
        return;
    }
    const auto found = byAddress_.find(address);
    if (found == byAddress_.end() || bytes == 0) return;
    const std::size_t before = found->second;
    // Releasing more than an address holds brings it to zero and drops its entry, so byAddress_
    // keeps only addresses that hold something.
    const std::size_t after = before <= bytes ? 0 : before - bytes;
    counted_ -= Counted(before) - Counted(after);
    if (after == 0) {
        byAddress_.erase(found);
    } else {
        found->second = after;
    }
}

void MemoryBudget::Force(const std::string& address, std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    AddLocked(address, bytes);
}

bool MemoryBudget::Fits(const std::string& address, std::size_t bytes, std::size_t requestHeld) const {
    const std::lock_guard lock(mutex_);
    return FitsLocked(address, bytes, requestHeld);
}

std::size_t MemoryBudget::InUseBy(const std::string& address) const {
    const std::lock_guard lock(mutex_);
    return HeldLocked(address);
}

RequestBudget::RequestBudget(std::shared_ptr<MemoryBudget> memory, RequestLimits limits,
                             std::chrono::milliseconds memoryWait, std::string address)
    : memory_(std::move(memory)), limits_(limits), memoryWait_(memoryWait), address_(std::move(address)) {}

RequestBudget::~RequestBudget() {
    // A budget made without a shared MemoryBudget took nothing, so nothing goes back and no trim
    // runs.
    if (!memory_) return;
    memory_->Release(address_, held_);
    // The last large request of a burst gives the heap back; a trim already under way is enough.
    if (peak_ >= kLargeRequest && memory_->InUse() < kLargeRequest && !gTrimming.exchange(true)) {
        ReturnFreeMemory();
        gTrimming.store(false);
    }
}

RequestBudget::Admission RequestBudget::CheckBody(std::size_t announced) const {
    if (!memory_) return Admission::Admitted;
    if (announced > memory_->Limit()) return Admission::TooLarge;
    // Only what the bytes already counted do not cover is asked: with 10 KB held, an announced 50
    // KB asks for 40 KB.
    const auto more = announced > held_ ? announced - held_ : 0;
    return memory_->Fits(address_, more, held_) ? Admission::Admitted : Admission::Busy;
}

RequestBudget::Admission RequestBudget::ChargeArriving(std::size_t bytes, std::size_t upTo) {
    if (!memory_) return Admission::Admitted;
    // The bytes exist already, so they are forced in even past the limits. held_ only grows here,
    // and the admission returned is for the growth to upTo.
    if (bytes > held_) {
        memory_->Force(address_, bytes - held_);
        held_ = bytes;
        peak_ = std::max(peak_, held_);
    }
    if (upTo > memory_->Limit()) return Admission::TooLarge;
    return memory_->Fits(address_, upTo > held_ ? upTo - held_ : 0, held_) ? Admission::Admitted
                                                                           : Admission::Busy;
}

RequestBudget::Admission RequestBudget::ReserveBody(std::size_t bytes) {
    // A body already admitted at this size or larger needs nothing new, so repeated calls take
    // nothing more.
    if (bytes <= body_) return Admission::Admitted;
    if (!memory_) {
        body_ = bytes;
        return Admission::Admitted;
    }
    if (bytes > memory_->Limit()) return Admission::TooLarge;
    // Room is 16 bytes per body byte, capped so that body and room stay within half the budget.
    // With a 64 MB limit, a 1 MB body gets 16 MB, 10 MB gets 22 MB and 40 MB gets none.
    const auto room = std::min(bytes * kValueRoomPerByte, std::max(memory_->Limit() / 2, bytes) - bytes);
    const auto wanted = bytes + room;
    const auto more = wanted > held_ ? wanted - held_ : 0;
    if (!memory_->TryReserve(address_, more, held_)) return Admission::Busy;
    held_ += more;
    peak_ = std::max(peak_, held_);
    body_ = bytes;
    // Room is everything the request holds beyond the body, including bytes counted past it while
    // it arrived.
    room_ = held_ - body_;
    return Admission::Admitted;
}

void RequestBudget::Charge(std::size_t bytes) {
    if (!memory_) return;
    // The value room pays first; only the rest is asked of the shared budget, at once and without
    // waiting.
    const auto fromRoom = std::min(bytes, room_);
    room_ -= fromRoom;
    bytes -= fromRoom;
    if (bytes == 0) return;
    if (memory_->TryReserve(address_, bytes, held_)) {
        held_ += bytes;
        peak_ = std::max(peak_, held_);
        return;
    }
    // 413 when the request alone would pass the whole limit, so that waiting could never help;
    // otherwise 503.
    if (held_ + bytes > memory_->Limit()) {
        throw RequestError(413, "Request too large to process: its data needs more than " +
                                    std::to_string(memory_->Limit() / (1024 * 1024)) + " MB");
    }
    throw RequestError(503, "Server busy: not enough memory for this request now, try again");
}

void RequestBudget::Reserve(std::size_t bytes) {
    if (!memory_ || bytes == 0) return;
    if (held_ + bytes > memory_->Limit()) {
        throw RequestError(413, "Reply too large to build: it needs more than " +
                                    std::to_string(memory_->Limit() / (1024 * 1024)) + " MB");
    }
    const auto deadline = std::chrono::steady_clock::now() + memoryWait_;
    // Polls every 20 ms until memoryWait_ passes. Calling Check inside lets the time limits and a
    // server stop end the wait. With no wait, one failed try throws.
    while (!memory_->TryReserve(address_, bytes, held_)) {
        Check();
        if (std::chrono::steady_clock::now() >= deadline) {
            throw RequestError(503, "Server busy: not enough memory for this request now, try again");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    held_ += bytes;
    peak_ = std::max(peak_, held_);
    // The reserved bytes become room, so the Charge calls that build the reply draw from them
    // first.
    room_ += bytes;
}

void RequestBudget::HoldOnly(std::size_t bytes) {
    if (!memory_) return;
    body_ = 0;
    room_ = 0;
    // Excess goes back; a lack is taken, forced when it does not fit, so nothing here can refuse.
    if (held_ > bytes) {
        memory_->Release(address_, held_ - bytes);
    } else if (held_ < bytes && !memory_->TryReserve(address_, bytes - held_, held_)) {
        memory_->Force(address_, bytes - held_);
    }
    held_ = bytes;
    peak_ = std::max(peak_, held_);
}

void RequestBudget::StartClocks() {
    started_ = std::chrono::steady_clock::now();
    cpuAtStart_ = ThreadCpuTime();
    clocksStarted_ = true;
}

void RequestBudget::Check() const {
    if (memory_ && memory_->Cancelled()) throw RequestError(503, "Server is stopping");
    if (!clocksStarted_) return;
    if (std::chrono::steady_clock::now() - started_ > limits_.wallTime ||
        ThreadCpuTime() - cpuAtStart_ > limits_.cpuTime) {
        throw RequestError(503, "Request processing time limit reached");
    }
}

// Saving the previous pointer lets scopes nest; the destructor puts it back.
BudgetScope::BudgetScope(RequestBudget& budget) : previous_(tCurrent) {
    tCurrent = &budget;
}

BudgetScope::~BudgetScope() {
    tCurrent = previous_;
}

void ChargeRequestMemory(std::size_t bytes) {
    if (tCurrent != nullptr) tCurrent->Charge(bytes);
}

void ReserveRequestMemory(std::size_t bytes) {
    if (tCurrent != nullptr) tCurrent->Reserve(bytes);
}

void CheckRequestBudget() {
    if (tCurrent != nullptr) tCurrent->Check();
}

void ReturnFreeMemory() {
    malloc_trim(0);
}

void KeepLargeBlocksOutOfTheHeap() {
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 256 * 1024); });
}

}  // namespace vorn::http
