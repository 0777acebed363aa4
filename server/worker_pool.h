#pragma once
// The request threads: a standing few, and one more for each connection beyond them, up
// to a cap. The HTTP library gives a connection its thread until the connection closes,
// and an idle kept-alive connection keeps it for the whole keep-alive time (30 s): with
// a fixed pool, as many idle clients as there are threads stop every other client for
// that long. Threads made for a burst stay for the next one.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tankora::server {

class WorkerPool : public httplib::TaskQueue {
  public:
    WorkerPool(size_t standing, size_t most);
    ~WorkerPool() override;

    void enqueue(std::function<void()> fn) override;
    // Whether a job waits with no thread free for it (every thread up to the cap is busy).
    bool starved();
    // Runs what is queued, then ends every thread.
    void shutdown() override;

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t most_;
    size_t idle_ = 0;
    size_t starting_ = 0;  // made, and not yet waiting for a job
    bool stopping_ = false;
};

}  // namespace tankora::server
