#pragma once
// Counting failures per key in a sliding window, in memory (a restart forgets them).
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tankora::server {

class Throttle {
  public:
    Throttle(int limit, int64_t windowMs) : limit_(limit), windowMs_(windowMs) {}
    // 0 while `key` may try again, else the milliseconds until it may.
    int64_t waitMs(const std::string& key, int64_t nowMs);
    void hit(const std::string& key, int64_t nowMs);
    void clear(const std::string& key);

  private:
    void prune(std::deque<int64_t>& d, int64_t nowMs) const;
    int limit_;
    int64_t windowMs_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<int64_t>> hits_;
};

}  // namespace tankora::server
