#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/http/WorkerPool.h"

namespace vorn::http {
namespace {

using namespace std::chrono_literals;

// Counts finished tasks and lets a test wait for a number of them.
class Done {
  public:
    void Add() {
        const std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool WaitFor(int count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
    }
    int Count() {
        const std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Holds tasks inside the pool until opened.
class Latch {
  public:
    void Wait() {
        std::unique_lock lock(mutex_);
        open_.wait(lock, [this] { return isOpen_; });
    }
    void Open() {
        const std::lock_guard lock(mutex_);
        isOpen_ = true;
        open_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool isOpen_ = false;
};

TEST(WorkerPool, RefusesUnusableSizes) {
    EXPECT_THROW(WorkerPool(0, 1), std::invalid_argument);
    EXPECT_THROW(WorkerPool(1, 0), std::invalid_argument);
}

// Tasks posted in bursts and one by one, after the workers went back to sleep,
// from several posters at once: every task runs exactly once and none waits
// for a wake-up that never comes.
TEST(WorkerPool, EveryTaskRunsOnceWhateverThePattern) {
    struct Case {
        const char* name;
        std::size_t threads;
        int posters;
        int bursts;
        int burstSize;
        std::chrono::microseconds pause;  // between bursts: long enough for the workers to sleep
    };
    const std::vector<Case> cases = {
        {"single tasks to a sleeping pool", 4, 1, 20, 1, 2ms},
        {"bursts larger than the pool", 3, 1, 10, 40, 1ms},
        {"one worker, many posters", 1, 4, 20, 5, 300us},
        {"many workers, many posters, no pauses", 16, 4, 50, 20, 0us},
    };
    for (const auto& c : cases) {
        const int total = c.posters * c.bursts * c.burstSize;
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(total));
        Done done;
        WorkerPool pool(c.threads, 100000);  // after what its tasks use: stopped first
        std::vector<std::thread> posters;
        for (int p = 0; p < c.posters; ++p) {
            posters.emplace_back([&, p] {
                for (int b = 0; b < c.bursts; ++b) {
                    for (int k = 0; k < c.burstSize; ++k) {
                        const auto index = static_cast<std::size_t>((p * c.bursts + b) * c.burstSize + k);
                        ASSERT_TRUE(pool.TryPost([&runs, &done, index] {
                            ++runs[index];
                            done.Add();
                        }));
                    }
                    if (c.pause.count() > 0) std::this_thread::sleep_for(c.pause);
                }
            });
        }
        for (auto& poster : posters) poster.join();
        ASSERT_TRUE(done.WaitFor(total)) << c.name << ": " << done.Count() << " of " << total << " ran";
        pool.Stop();
        for (int i = 0; i < total; ++i)
            EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << c.name << " task " << i;
    }
}

// One task at a time, with pauses that let the workers fall asleep: each is run by the worker
// that went to sleep last, so a light load keeps to one warm thread.
TEST(WorkerPool, TheLastWorkerToSleepIsWokenFirst) {
    WorkerPool pool(8, 100);
    std::this_thread::sleep_for(20ms);  // every worker has started and fallen asleep
    std::mutex mutex;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 20; ++i) {
        Done done;
        ASSERT_TRUE(pool.TryPost([&] {
            {
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            done.Add();
        }));
        ASSERT_TRUE(done.WaitFor(1));
        std::this_thread::sleep_for(2ms);  // past the watch: the worker sleeps again
    }
    pool.Stop();
    EXPECT_LE(threads.size(), 2u);  // one, or two when a worker fell asleep late on a loaded machine
}

// A worker out of tasks watches the queue for a shorter time after each watch that found nothing
// (tasks far apart), and for longer again once watches find tasks (tasks close behind each other).
TEST(WorkerPool, WatchingTheQueueFollowsWhetherItPays) {
    WorkerPool pool(1, 10);
    // The start value is not checked: the worker may already have watched once (and found nothing).
    for (int i = 0; i < 20; ++i) {
        Done done;
        ASSERT_TRUE(pool.TryPost([&] { done.Add(); }));
        ASSERT_TRUE(done.WaitFor(1));
        std::this_thread::sleep_for(2ms);  // far past the longest watch
    }
    EXPECT_LT(pool.SpinTime(), WorkerPool::kMaxSpinTime / 8) << "watches that found nothing kept their time";
    const auto shrunk = pool.SpinTime();

    // Each task is posted as soon as the one before has run: the worker, watching or just asleep,
    // finds it close behind (on a loaded machine, in some of the rounds).
    std::atomic<int> finished{0};
    bool lengthened = false;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    for (int i = 0; !lengthened && std::chrono::steady_clock::now() < deadline; ++i) {
        ASSERT_TRUE(pool.TryPost([&] { finished.fetch_add(1, std::memory_order_release); }));
        while (finished.load(std::memory_order_acquire) <= i) {
        }
        lengthened = pool.SpinTime() > shrunk;
    }
    EXPECT_TRUE(lengthened) << "tasks close behind each other did not lengthen the watch";
    pool.Stop();
}

TEST(WorkerPool, RefusesTasksBeyondTheQueueCapacity) {
    Latch latch;
    Done started;
    Done done;
    WorkerPool pool(1, 2);
    ASSERT_TRUE(pool.TryPost([&] {
        started.Add();
        latch.Wait();
        done.Add();
    }));
    ASSERT_TRUE(started.WaitFor(1));  // the only worker is busy; the queue is empty
    EXPECT_TRUE(pool.TryPost([&] { done.Add(); }));
    EXPECT_TRUE(pool.TryPost([&] { done.Add(); }));
    EXPECT_FALSE(pool.TryPost([&] { done.Add(); }));
    latch.Open();
    EXPECT_TRUE(done.WaitFor(3));
    EXPECT_TRUE(pool.TryPost([&] { done.Add(); }));  // room again
    EXPECT_TRUE(done.WaitFor(4));
}

TEST(WorkerPool, OneKeyNeverHoldsEveryWorker) {
    struct Case {
        std::size_t threads;
        std::size_t limit;
    };
    for (const auto& c : std::vector<Case>{{1, 1}, {2, 1}, {4, 3}, {8, 6}, {32, 24}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " workers");
        Latch latch;
        Done started;
        Done done;
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        WorkerPool pool(c.threads, 1000);
        EXPECT_EQ(pool.KeyLimit(), c.limit);
        // The tasks of one key wait for each other; those past the limit wait in the queue.
        const auto blocked = [&] {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            started.Add();
            latch.Wait();
            --running;
            done.Add();
        };
        const int heavy = static_cast<int>(c.threads) + 2;
        for (int i = 0; i < heavy; ++i) ASSERT_TRUE(pool.TryPost(blocked, "10.0.0.1"));
        ASSERT_TRUE(started.WaitFor(static_cast<int>(c.limit)));
        EXPECT_FALSE(started.WaitFor(static_cast<int>(c.limit) + 1, 20ms));
        // Another key, and tasks without one, still find a worker (when there are two).
        if (c.threads > 1) {
            Done other;
            ASSERT_TRUE(pool.TryPost([&] { other.Add(); }, "10.0.0.2"));
            ASSERT_TRUE(pool.TryPost([&] { other.Add(); }));
            EXPECT_TRUE(other.WaitFor(2));
        }
        // The waiting ones run, in turn, as the first ones end; never more than the limit at once.
        latch.Open();
        EXPECT_TRUE(done.WaitFor(heavy));
        EXPECT_EQ(most.load(), static_cast<int>(c.limit));
        pool.Stop();
    }

    // The tasks waiting for their key count against the capacity, and run at a stop.
    Latch latch;
    Done started;
    Done done;
    {
        WorkerPool pool(2, 2);
        const auto blocked = [&] {
            started.Add();
            latch.Wait();
            done.Add();
        };
        ASSERT_TRUE(pool.TryPost(blocked, "10.0.0.1"));
        ASSERT_TRUE(started.WaitFor(1));
        ASSERT_TRUE(pool.TryPost(blocked, "10.0.0.1"));
        ASSERT_TRUE(pool.TryPost(blocked, "10.0.0.1"));
        EXPECT_FALSE(pool.TryPost([&] { done.Add(); }, "10.0.0.2"));
        std::thread opener([&] {
            std::this_thread::sleep_for(10ms);
            latch.Open();
        });
        pool.Stop();
        opener.join();
    }
    EXPECT_EQ(done.Count(), 3);
}

TEST(WorkerPool, StopRunsWhatIsQueuedAndRefusesWhatComesAfter) {
    Latch latch;
    Done started;
    Done done;
    WorkerPool pool(1, 10);
    ASSERT_TRUE(pool.TryPost([&] {
        started.Add();
        latch.Wait();
    }));
    ASSERT_TRUE(started.WaitFor(1));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.TryPost([&] { done.Add(); }));
    std::thread stopper([&] { pool.Stop(); });
    std::this_thread::sleep_for(5ms);  // Stop is now waiting for the busy worker
    latch.Open();
    stopper.join();
    EXPECT_EQ(done.Count(), 5);
    EXPECT_FALSE(pool.TryPost([&] { done.Add(); }));
    EXPECT_NO_THROW(pool.Stop());  // again: nothing to do
}

TEST(WorkerPool, SurvivesThrowingTasksAndRefusesStopFromATask) {
    Done done;
    std::atomic<bool> stopRefused{false};
    WorkerPool pool(1, 10);
    ASSERT_TRUE(pool.TryPost([] { throw std::runtime_error("task failed"); }));
    ASSERT_TRUE(pool.TryPost([&] {
        EXPECT_TRUE(pool.OnWorkerThread());
        try {
            pool.Stop();
        } catch (const std::logic_error&) {
            stopRefused = true;
        }
        done.Add();
    }));
    ASSERT_TRUE(done.WaitFor(1));  // the single worker outlived the throwing task
    EXPECT_TRUE(stopRefused);
    EXPECT_FALSE(pool.OnWorkerThread());
}

}  // namespace
}  // namespace vorn::http
