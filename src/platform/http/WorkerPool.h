// A fixed set of worker threads fed by a bounded queue. Tasks that do not fit
// are refused at once instead of piling up.
//
// Waking a sleeping thread costs far more than a short request takes, so a
// worker that runs out of tasks watches the queue for a few microseconds
// before it sleeps (at most kMaxSpinners at a time). How long it watches follows
// what watching has paid lately: the time doubles after a watch that found a task
// and halves after one that found none, between kMinSpinTime and kMaxSpinTime, so
// that watches that seldom find work (sparse requests, or a machine whose cores
// are all busy) cost little processor time. A worker woken for a task that came
// within kShortGap of its falling asleep (less than a wake-up costs) stretches
// the time to twice that gap. TryPost wakes a sleeper
// only when no worker is on its way to the queue; a worker that takes a task
// while more wait wakes the next one, so bursts wake the pool in a chain
// without holding up the poster. The sleeper woken is the one that went to
// sleep last: under a steady load the tasks go to the few workers that are
// warm (caches, and often still watching the queue), and the others sleep on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn::http {

class WorkerPool {
  public:
    static constexpr unsigned kMaxSpinners = 2;
    static constexpr std::chrono::nanoseconds kMinSpinTime{std::chrono::microseconds(1)};
    static constexpr std::chrono::nanoseconds kMaxSpinTime{std::chrono::microseconds(50)};
    static constexpr std::chrono::nanoseconds kShortGap{std::chrono::microseconds(10)};

    // threads and capacity must be at least 1 (std::invalid_argument otherwise).
    WorkerPool(std::size_t threads, std::size_t capacity);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a task; false when the queue holds `capacity` waiting tasks or the pool is stopping.
    bool TryPost(std::function<void()> task);
    // Runs the tasks already queued, then joins the threads. Idempotent; not
    // callable from a task (std::logic_error).
    void Stop();
    // The same within a deadline: tasks still queued at the deadline are dropped
    // unrun, and threads still running a task then are left to finish it on their
    // own (detached). Returns how many were left; while any runs, the pool must
    // not be destroyed.
    std::size_t StopBy(std::chrono::steady_clock::time_point deadline);
    // True on one of this pool's threads.
    bool OnWorkerThread() const;
    // How long the next worker out of tasks watches the queue.
    std::chrono::nanoseconds SpinTime() const { return std::chrono::nanoseconds(spinNanos_.load()); }

  private:
    // A worker's own wake-up, so that the one to wake can be chosen.
    struct Sleeper {
        std::condition_variable wake;
        bool woken = false;                             // mutex_
        std::chrono::steady_clock::time_point since{};  // when it went to sleep (mutex_)
    };

    void Run(std::size_t index);
    // Moves the next task into `task`; false once the pool stops with nothing queued.
    bool Take(std::size_t index, std::function<void()>& task);
    void SpinForWork();
    // The next watch's time, after a watch that found a task or not.
    void AdaptSpinTime(bool found);
    // The sleeper to wake (taken off the sleepers, counted as pending) when one
    // must be woken so that `takers` queued tasks have a worker coming, or
    // nullptr; mutex_ held. Notify it after unlocking.
    Sleeper* WakeNeededLocked(std::size_t takers);

    const std::size_t capacity_;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;  // guarded by mutex_
    std::vector<Sleeper> sleepers_;            // one per thread
    std::vector<std::size_t> asleep_;          // sleeping workers, the last to sleep at the end (mutex_)
    std::size_t wakesPending_ = 0;             // notified, not yet awake (mutex_)
    bool stopping_ = false;                    // mutex_
    // Read without the lock by watching workers; written under mutex_.
    std::atomic<std::size_t> queued_{0};
    std::atomic<bool> stopRequested_{false};
    std::atomic<unsigned> spinning_{0};
    std::atomic<std::int64_t> spinNanos_{kMaxSpinTime.count()};  // adapted by the watching workers
    std::condition_variable exited_;
    std::vector<bool> finished_;  // per thread: its loop has ended (mutex_)
    std::size_t running_ = 0;     // threads whose loop has not ended (mutex_)
    std::mutex stopMutex_;        // one Stop at a time; guards threads_ after construction
    std::vector<std::thread> threads_;
};

}  // namespace vorn::http
