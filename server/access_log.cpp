#include "access_log.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace tankora::server {

namespace {
// About ten thousand lines.
constexpr size_t kWaitingMax = 1 << 20;
}  // namespace

struct AccessLog::State {
    std::FILE* out = nullptr;
    bool own = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::string waiting;
    size_t dropped = 0;
    bool stopping = false;
    bool finished = false;

    ~State() {
        if (own && out) std::fclose(out);
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !waiting.empty() || dropped > 0; });
            if (waiting.empty() && dropped == 0) break;
            std::string lines;
            lines.swap(waiting);
            const size_t lost = dropped;
            dropped = 0;
            lock.unlock();
            // Outside the lock: this is the write that may block.
            std::fwrite(lines.data(), 1, lines.size(), out);
            if (lost > 0)
                std::fprintf(out, "access log: %zu lines dropped while the log could not be written\n", lost);
            std::fflush(out);
            lock.lock();
        }
        finished = true;
        wake.notify_all();
    }
};

AccessLog::AccessLog(const std::string& path) : state_(std::make_shared<State>()) {
    if (path.empty()) {
        state_->out = stdout;
    } else {
        state_->out = std::fopen(path.c_str(), "a");
        if (!state_->out) throw std::runtime_error("cannot open the access log " + path);
        state_->own = true;
    }
    thread_ = std::thread([state = state_] { state->run(); });
}

AccessLog::~AccessLog() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    const bool done =
        state_->wake.wait_for(lock, std::chrono::seconds(2), [this] { return state_->finished; });
    lock.unlock();
    // A thread stuck in its write keeps its own share of the state; the process is ending.
    if (done)
        thread_.join();
    else
        thread_.detach();
}

void AccessLog::write(const std::string& line) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->waiting.size() + line.size() > kWaitingMax) {
            ++state_->dropped;
            return;
        }
        state_->waiting += line;
    }
    state_->wake.notify_one();
}

}  // namespace tankora::server
