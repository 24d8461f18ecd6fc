#include "platform/http/WorkerPool.h"

#include <algorithm>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vorn::http {

namespace {

thread_local const WorkerPool* tCurrentPool = nullptr;

// Keys without tasks kept beyond those that can be active.
constexpr std::size_t kIdleKeysKept = 256;

// All the workers but a quarter, at least one kept for other keys once there are two.
std::size_t KeyLimitFor(std::size_t threads) {
    if (threads < 2) return threads;
    return threads - std::max<std::size_t>(1, threads / 4);
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

WorkerPool::WorkerPool(std::size_t threads, std::size_t capacity)
    : capacity_(capacity),
      keyLimit_(KeyLimitFor(threads)),
      sleepers_(threads == 0 || capacity == 0 ? 0 : threads) {
    if (threads == 0 || capacity == 0)
        throw std::invalid_argument("worker pool needs threads and queue room");
    asleep_.reserve(threads);
    threads_.reserve(threads);
    finished_.assign(threads, false);
    try {
        for (std::size_t i = 0; i < threads; ++i) {
            {
                const std::lock_guard lock(mutex_);
                ++running_;
            }
            try {
                threads_.emplace_back([this, i] { Run(i); });
            } catch (...) {
                const std::lock_guard lock(mutex_);
                --running_;
                finished_[i] = true;
                throw;
            }
        }
    } catch (...) {
        Stop();  // the threads that did start must not outlive the pool
        throw;
    }
}

WorkerPool::~WorkerPool() {
    Stop();
}

bool WorkerPool::TryPost(std::function<void()> task, std::string key) {
    Sleeper* wake = nullptr;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() + waiting_ >= capacity_) return false;
        if (!key.empty()) {
            auto& tasks = keys_[key];
            if (tasks.active >= keyLimit_) {
                tasks.waiting.push_back(Task{std::move(task), std::move(key)});
                ++waiting_;
                return true;  // it starts when a task of its key ends
            }
            ++tasks.active;
        }
        queue_.push_back(Task{std::move(task), std::move(key)});
        queued_.store(queue_.size(), std::memory_order_release);
        // The poster wakes a sleeper only when no worker is on its way to the
        // queue; the worker that takes a task wakes the next one if more wait.
        wake = WakeNeededLocked(1);
    }
    if (wake != nullptr) wake->wake.notify_one();
    return true;
}

WorkerPool::Sleeper* WorkerPool::WakeNeededLocked(std::size_t takers) {
    const auto coming = spinning_.load(std::memory_order_acquire) + wakesPending_;
    if (asleep_.empty() || coming >= takers) return nullptr;
    Sleeper& sleeper = sleepers_[asleep_.back()];
    asleep_.pop_back();
    sleeper.woken = true;
    ++wakesPending_;
    // A task that came soon after the worker gave up watching: a watch a little longer would have
    // found it for less than the wake-up costs.
    const auto gap = std::chrono::steady_clock::now() - sleeper.since;
    if (gap < kShortGap) {
        const auto longer =
            std::min<std::int64_t>(2 * std::chrono::nanoseconds(gap).count(), kMaxSpinTime.count());
        if (longer > spinNanos_.load(std::memory_order_relaxed))
            spinNanos_.store(longer, std::memory_order_relaxed);
    }
    return &sleeper;
}

void WorkerPool::Stop() {
    StopBy(std::chrono::steady_clock::time_point::max());
}

std::size_t WorkerPool::StopBy(std::chrono::steady_clock::time_point deadline) {
    if (OnWorkerThread()) throw std::logic_error("a worker pool cannot be stopped from one of its own tasks");
    const std::lock_guard stopLock(stopMutex_);
    std::deque<Task> dropped;
    std::vector<bool> finished;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        stopRequested_.store(true, std::memory_order_release);
        for (auto& sleeper : sleepers_) sleeper.wake.notify_all();
        exited_.wait_until(lock, deadline, [this] { return running_ == 0; });
        if (running_ > 0) {
            // Past the deadline: what has not started never will.
            dropped.swap(queue_);
            for (auto& [key, tasks] : keys_) {
                for (auto& task : tasks.waiting) dropped.push_back(std::move(task));
                tasks.waiting.clear();
            }
            waiting_ = 0;
            queued_.store(0, std::memory_order_release);
        }
        finished = finished_;
    }
    dropped.clear();  // outside the lock: a task's captured state may take other locks as it goes
    std::size_t left = 0;
    for (std::size_t i = 0; i < threads_.size(); ++i) {
        if (!threads_[i].joinable()) continue;
        if (finished[i]) {
            threads_[i].join();
        } else {
            threads_[i].detach();
            ++left;
        }
    }
    threads_.clear();
    return left;
}

bool WorkerPool::OnWorkerThread() const {
    return tCurrentPool == this;
}

void WorkerPool::SpinForWork() {
    if (spinning_.fetch_add(1, std::memory_order_acq_rel) >= kMaxSpinners) {
        spinning_.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + SpinTime();
    bool found = false;
    for (unsigned round = 1;; ++round) {
        found = queued_.load(std::memory_order_acquire) > 0;
        if (found || stopRequested_.load(std::memory_order_acquire)) break;
        CpuRelax();
        if (round % 16 == 0 && std::chrono::steady_clock::now() >= deadline) break;
    }
    AdaptSpinTime(found);
    // Whatever made the watch end, the locked wait in Take decides: a task
    // queued meanwhile is never missed.
    spinning_.fetch_sub(1, std::memory_order_acq_rel);
}

void WorkerPool::AdaptSpinTime(bool found) {
    // Two watchers may adapt at once; one of their results stands, which is as good.
    const auto current = spinNanos_.load(std::memory_order_relaxed);
    const auto next =
        found ? std::min(2 * current, kMaxSpinTime.count()) : std::max(current / 2, kMinSpinTime.count());
    spinNanos_.store(next, std::memory_order_relaxed);
}

void WorkerPool::EndedLocked(const std::string& key) {
    const auto found = keys_.find(key);
    if (found == keys_.end()) return;
    auto& tasks = found->second;
    if (tasks.waiting.empty()) {
        // A key without tasks is kept for its next one (a client's requests come one after the
        // other); they go together once as many are kept as can be active and a few hundred more.
        if (--tasks.active == 0 && keys_.size() > capacity_ + sleepers_.size() + kIdleKeysKept) {
            std::erase_if(keys_, [](const auto& entry) { return entry.second.active == 0; });
        }
        return;
    }
    // The next one of the key takes the place of the one that ended (active stays the same).
    queue_.push_back(std::move(tasks.waiting.front()));
    tasks.waiting.pop_front();
    --waiting_;
    queued_.store(queue_.size(), std::memory_order_release);
}

bool WorkerPool::Take(std::size_t index, Task& task) {
    if (queued_.load(std::memory_order_acquire) == 0) SpinForWork();
    std::unique_lock lock(mutex_);
    if (!task.key.empty()) EndedLocked(task.key);
    task = Task{};
    Sleeper& me = sleepers_[index];
    while (!stopping_ && queue_.empty()) {
        me.woken = false;
        me.since = std::chrono::steady_clock::now();
        asleep_.push_back(index);
        me.wake.wait(lock, [&] { return me.woken || stopping_; });
        if (me.woken) {
            --wakesPending_;  // taken off asleep_ by the one that woke it
        } else {
            std::erase(asleep_, index);  // stopping
        }
    }
    if (queue_.empty()) return false;  // stopping and nothing left
    task = std::move(queue_.front());
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_release);
    Sleeper* next = queue_.empty() ? nullptr : WakeNeededLocked(queue_.size());
    lock.unlock();
    if (next != nullptr) next->wake.notify_one();
    return true;
}

void WorkerPool::Run(std::size_t index) {
    tCurrentPool = this;
    Task task;
    while (Take(index, task)) {
        try {
            task.run();
        } catch (...) {
            // A task reports its own failures; one that escapes must not end the process.
        }
        task.run = nullptr;  // captured state goes before the next wait; the key ends it in Take
    }
    const std::lock_guard lock(mutex_);
    finished_[index] = true;
    --running_;
    exited_.notify_all();
}

}  // namespace vorn::http
