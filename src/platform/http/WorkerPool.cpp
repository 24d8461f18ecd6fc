#include "platform/http/WorkerPool.h"

#include <stdexcept>

namespace vorn::http {

namespace {
thread_local const WorkerPool* tCurrentPool = nullptr;
}

WorkerPool::WorkerPool(std::size_t threads, std::size_t capacity) : capacity_(capacity) {
    if (threads == 0 || capacity == 0) throw std::invalid_argument("worker pool needs threads and queue room");
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::TryPost(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= capacity_) return false;
        queue_.push_back(std::move(task));
    }
    ready_.notify_one();
    return true;
}

void WorkerPool::Stop() {
    if (OnWorkerThread()) throw std::logic_error("a worker pool cannot be stopped from one of its own tasks");
    const std::lock_guard stopLock(stopMutex_);
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
}

bool WorkerPool::OnWorkerThread() const { return tCurrentPool == this; }

void WorkerPool::Run() {
    tCurrentPool = this;
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping and nothing left
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (...) {
            // A task reports its own failures; one that escapes must not end the process.
        }
    }
}

}  // namespace vorn::http
