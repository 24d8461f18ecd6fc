#include "platform/http/RequestBudget.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

namespace vorn::http {

namespace {

thread_local RequestBudget* tCurrent = nullptr;

std::chrono::nanoseconds ThreadCpuTime() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return std::chrono::nanoseconds(0);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::atomic<bool> gTrimming{false};

}  // namespace

bool MemoryBudget::TryReserveTotal(std::size_t bytes) {
    auto current = inUse_.load(std::memory_order_relaxed);
    do {
        if (bytes > limit_ || current > limit_ - bytes) return false;
    } while (!inUse_.compare_exchange_weak(current, current + bytes, std::memory_order_relaxed));
    return true;
}

bool MemoryBudget::TryReserve(const std::string& address, std::size_t bytes, std::size_t requestHeld) {
    if (address.empty() || bytes > limit_) return TryReserveTotal(bytes);
    const std::lock_guard lock(addressesMutex_);
    const auto found = byAddress_.find(address);
    const std::size_t held = found == byAddress_.end() ? 0 : found->second;
    if (!AddressRoom(held, bytes, requestHeld)) return false;
    if (!TryReserveTotal(bytes)) return false;
    if (bytes > 0) byAddress_[address] = held + bytes;
    return true;
}

void MemoryBudget::Release(const std::string& address, std::size_t bytes) {
    inUse_.fetch_sub(bytes, std::memory_order_relaxed);
    if (address.empty() || bytes == 0) return;
    const std::lock_guard lock(addressesMutex_);
    const auto found = byAddress_.find(address);
    if (found == byAddress_.end()) return;
    if (found->second <= bytes) {
        byAddress_.erase(found);
    } else {
        found->second -= bytes;
    }
}

void MemoryBudget::Force(const std::string& address, std::size_t bytes) {
    inUse_.fetch_add(bytes, std::memory_order_relaxed);
    if (address.empty() || bytes == 0) return;
    const std::lock_guard lock(addressesMutex_);
    byAddress_[address] += bytes;
}

bool MemoryBudget::Fits(const std::string& address, std::size_t bytes, std::size_t requestHeld) const {
    const auto total = InUse();
    if (bytes > limit_ || total > limit_ - bytes) return false;
    return address.empty() || AddressRoom(InUseBy(address), bytes, requestHeld);
}

std::size_t MemoryBudget::InUseBy(const std::string& address) const {
    const std::lock_guard lock(addressesMutex_);
    const auto found = byAddress_.find(address);
    return found == byAddress_.end() ? 0 : found->second;
}

RequestBudget::RequestBudget(std::shared_ptr<MemoryBudget> memory, RequestLimits limits,
                             std::chrono::milliseconds memoryWait, std::string address)
    : memory_(std::move(memory)), limits_(limits), memoryWait_(memoryWait), address_(std::move(address)) {}

RequestBudget::~RequestBudget() {
    if (!memory_) return;
    memory_->Release(address_, held_);
    // The last large request of a burst gives the heap back; a trim already under way is enough.
    if (held_ >= kLargeRequest && memory_->InUse() < kLargeRequest && !gTrimming.exchange(true)) {
        ReturnFreeMemory();
        gTrimming.store(false);
    }
}

RequestBudget::Admission RequestBudget::CheckBody(std::size_t announced) const {
    if (!memory_) return Admission::Admitted;
    if (announced > memory_->Limit()) return Admission::TooLarge;
    const auto more = announced > held_ ? announced - held_ : 0;
    return memory_->Fits(address_, more, held_) ? Admission::Admitted : Admission::Busy;
}

RequestBudget::Admission RequestBudget::ChargeArriving(std::size_t bytes, std::size_t upTo) {
    if (!memory_) return Admission::Admitted;
    if (bytes > held_) {
        memory_->Force(address_, bytes - held_);
        held_ = bytes;
    }
    if (upTo > memory_->Limit()) return Admission::TooLarge;
    return memory_->Fits(address_, upTo > held_ ? upTo - held_ : 0, held_) ? Admission::Admitted
                                                                           : Admission::Busy;
}

RequestBudget::Admission RequestBudget::ReserveBody(std::size_t bytes) {
    if (bytes <= body_) return Admission::Admitted;
    if (!memory_) {
        body_ = bytes;
        return Admission::Admitted;
    }
    if (bytes > memory_->Limit()) return Admission::TooLarge;
    const auto room = std::min(bytes * kValueRoomPerByte, std::max(memory_->Limit() / 2, bytes) - bytes);
    const auto wanted = bytes + room;
    const auto more = wanted > held_ ? wanted - held_ : 0;
    if (!memory_->TryReserve(address_, more, held_)) return Admission::Busy;
    held_ += more;
    body_ = bytes;
    room_ = held_ - body_;
    return Admission::Admitted;
}

void RequestBudget::Charge(std::size_t bytes) {
    if (!memory_) return;
    const auto fromRoom = std::min(bytes, room_);
    room_ -= fromRoom;
    bytes -= fromRoom;
    if (bytes == 0) return;
    if (memory_->TryReserve(address_, bytes, held_)) {
        held_ += bytes;
        return;
    }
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
    while (!memory_->TryReserve(address_, bytes, held_)) {
        Check();
        if (std::chrono::steady_clock::now() >= deadline) {
            throw RequestError(503, "Server busy: not enough memory for this request now, try again");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    held_ += bytes;
    room_ += bytes;
}

void RequestBudget::HoldReply(std::size_t bytes) {
    if (!memory_) return;
    const auto fromRoom = std::min(bytes, room_);
    room_ -= fromRoom;
    bytes -= fromRoom;
    if (bytes == 0) return;
    if (!memory_->TryReserve(address_, bytes, held_)) memory_->Force(address_, bytes);
    held_ += bytes;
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
