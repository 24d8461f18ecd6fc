// A fixed set of worker threads fed by a bounded queue. Tasks that do not fit
// are refused at once instead of piling up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorn::http {

class WorkerPool {
public:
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
    // True on one of this pool's threads.
    bool OnWorkerThread() const;

private:
    void Run();

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::mutex stopMutex_;  // one Stop at a time; guards threads_ after construction
    std::vector<std::thread> threads_;
};

}  // namespace vorn::http
