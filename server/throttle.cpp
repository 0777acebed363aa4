#include "throttle.h"

#include "crypto.h"

#include <algorithm>
#include <cstdio>

namespace tankora::server {

void Throttle::Try::forget() noexcept {
    if (!store_) return;
    Store* store = store_;
    store_ = nullptr;
    try {
        store->dropLimitHit(hit_);
    } catch (const std::exception& e) {
        // The try then counts for its window: the safe side of a limit.
        std::fprintf(stderr, "tankora-server: a limit's try stays counted: %s\n", e.what());
    }
}

std::string Throttle::digest(const std::string& key) const {
    return crypto::hmac(secret_, "limit\n" + key);
}

Throttle::Try Throttle::begin(const std::string& key, int64_t nowMs, int64_t& waitMs) {
    const std::string k = digest(key);
    Try t(store_, store_.addLimitHit(k, nowMs + windowMs_, nowMs));
    // With this try among them, one more than the limit means this one is too many.
    if (store_.limitReopensAt(k, limit_ + 1, nowMs) == 0) {
        waitMs = 0;
        return t;
    }
    t.forget();
    waitMs = std::max<int64_t>(1, store_.limitReopensAt(k, limit_, nowMs) - nowMs);
    return Try();
}

bool Throttle::tried(const std::string& key, int64_t nowMs, int hits) {
    return store_.limitReopensAt(digest(key), hits, nowMs) != 0;
}

void Throttle::clear(const std::string& key) {
    store_.clearLimit(digest(key));
}

}  // namespace tankora::server
