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
//
// A task may name a key (the client address of a request). The tasks of one key
// run on at most KeyLimit() workers at a time, all but a quarter of the pool (at
// least one worker is kept for other keys once there are two): the others of
// that key wait, in order, while the tasks of other keys pass them, so that one
// client whose requests wait for something (memory, a database turn) never holds
// every worker. A worker that ends a task of a key takes the next waiting task
// of that key.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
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

    // Queues a task of `key` (none when empty); false when `capacity` tasks wait already (those
    // of every key) or the pool is stopping.
    bool TryPost(std::function<void()> task, std::string key = {});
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
    // The most workers the tasks of one key take at a time.
    std::size_t KeyLimit() const { return keyLimit_; }

  private:
    // A worker's own wake-up, so that the one to wake can be chosen.
    struct Sleeper {
        std::condition_variable wake;
        bool woken = false;                             // mutex_
        std::chrono::steady_clock::time_point since{};  // when it went to sleep (mutex_)
    };

    struct Task {
        std::function<void()> run;
        std::string key;
    };
    // The tasks of one key that run or may start now (in queue_), and those that wait for one of
    // them to end.
    struct KeyTasks {
        std::size_t active = 0;
        std::deque<Task> waiting;
    };

    void Run(std::size_t index);
    // Ends the task in `task` (a task of its key may start in its place) and moves the next task
    // into it; false once the pool stops with nothing queued.
    bool Take(std::size_t index, Task& task);
    // A task of `key` has ended: the next waiting one of that key goes to the queue. mutex_ held.
    void EndedLocked(const std::string& key);
    void SpinForWork();
    // The next watch's time, after a watch that found a task or not.
    void AdaptSpinTime(bool found);
    // The sleeper to wake (taken off the sleepers, counted as pending) when one
    // must be woken so that `takers` queued tasks have a worker coming, or
    // nullptr; mutex_ held. Notify it after unlocking.
    Sleeper* WakeNeededLocked(std::size_t takers);

    const std::size_t capacity_;
    const std::size_t keyLimit_;
    std::mutex mutex_;
    // Guarded by mutex_. queue_: the tasks that may start now, in order; keys_: the keys with tasks
    // running or waiting, and some without (active counts a key's tasks running and in queue_, at
    // most keyLimit_; a key has tasks waiting only while it has keyLimit_ active); waiting_: the
    // tasks in the keys' waiting lists. Tasks without a key go straight to queue_.
    std::deque<Task> queue_;
    std::map<std::string, KeyTasks, std::less<>> keys_;
    std::size_t waiting_ = 0;
    std::vector<Sleeper> sleepers_;    // one per thread
    std::vector<std::size_t> asleep_;  // sleeping workers, the last to sleep at the end (mutex_)
    std::size_t wakesPending_ = 0;     // notified, not yet awake (mutex_)
    bool stopping_ = false;            // mutex_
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
