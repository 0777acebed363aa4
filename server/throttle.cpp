#include "throttle.h"

namespace tankora::server {

void Throttle::prune(std::deque<int64_t>& d, int64_t nowMs) const {
    while (!d.empty() && d.front() <= nowMs - windowMs_) d.pop_front();
}

int64_t Throttle::waitMs(const std::string& key, int64_t nowMs) {
    std::lock_guard lock(mutex_);
    const auto it = hits_.find(key);
    if (it == hits_.end()) return 0;
    prune(it->second, nowMs);
    if (int(it->second.size()) < limit_) return 0;
    return it->second.front() + windowMs_ - nowMs;
}

void Throttle::hit(const std::string& key, int64_t nowMs) {
    std::lock_guard lock(mutex_);
    auto& d = hits_[key];
    prune(d, nowMs);
    d.push_back(nowMs);
    // Keeps the map from growing without bound under a spray of keys.
    if (hits_.size() > 100000) {
        for (auto i = hits_.begin(); i != hits_.end();) {
            prune(i->second, nowMs);
            i = i->second.empty() ? hits_.erase(i) : std::next(i);
        }
    }
}

void Throttle::clear(const std::string& key) {
    std::lock_guard lock(mutex_);
    hits_.erase(key);
}

}  // namespace tankora::server
