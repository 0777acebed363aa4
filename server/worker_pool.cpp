#include "worker_pool.h"

#include <algorithm>

namespace tankora::server {

WorkerPool::WorkerPool(size_t standing, size_t most) : most_(std::max<size_t>(1, std::max(standing, most))) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < std::max<size_t>(1, standing); ++i) {
        ++starting_;
        threads_.emplace_back(&WorkerPool::work, this);
    }
}

WorkerPool::~WorkerPool() {
    shutdown();
}

void WorkerPool::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(fn));
        // Every waiting job needs a thread of its own: it may hold it for a long time.
        if (jobs_.size() > idle_ + starting_ && threads_.size() < most_) {
            ++starting_;
            threads_.emplace_back(&WorkerPool::work, this);
        }
    }
    ready_.notify_one();
}

bool WorkerPool::starved() {
    std::lock_guard lock(mutex_);
    // A thread that is still starting takes a job too: until it runs, its job only looks
    // as if it had none, and idle connections would be closed for nothing.
    return jobs_.size() > idle_ + starting_;
}

void WorkerPool::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    ready_.notify_all();
    for (std::thread& t : threads) t.join();
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    --starting_;
    for (;;) {
        ++idle_;
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace tankora::server
