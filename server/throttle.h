#pragma once
// Counting tries per key in a sliding window. The hits live in the store, so every
// server process on one database counts the same tries, and a restart forgets nothing.
#include "store.h"

#include <cstdint>
#include <string>

namespace tankora::server {

class Throttle {
  public:
    // `secret` seals the keys: the store holds a digest, never the typed login (which may
    // be a password entered in the wrong field) or the address, and a key of any length
    // fits its index.
    Throttle(Store& store, const std::string& secret, int limit, int64_t windowMs)
        : store_(store), secret_(secret), limit_(limit), windowMs_(windowMs) {}

    // A try that counts while it is in flight: forgotten when it goes, unless kept.
    class Try {
      public:
        Try() = default;
        Try(Store& store, int64_t hit) : store_(&store), hit_(hit) {}
        Try(Try&& o) noexcept : store_(o.store_), hit_(o.hit_) { o.store_ = nullptr; }
        Try& operator=(Try&&) = delete;
        ~Try() { forget(); }
        // The try counts for the rest of its window (a failure).
        void keep() { store_ = nullptr; }
        void forget() noexcept;

      private:
        Store* store_ = nullptr;
        int64_t hit_ = 0;
    };

    // Counts a try of `key` at once, before its outcome is known, so that tries still in
    // flight, on this process or another, count against the limit too. `waitMs` is 0
    // when the try may go on; else the milliseconds until `key` may try again, and the
    // try is not counted.
    Try begin(const std::string& key, int64_t nowMs, int64_t& waitMs);
    // Whether `key` has at least `hits` tries counting now (in flight or kept).
    bool tried(const std::string& key, int64_t nowMs, int hits);
    // Forgets every try of `key` (a log-in that succeeded).
    void clear(const std::string& key);

  private:
    std::string digest(const std::string& key) const;
    Store& store_;
    const std::string& secret_;
    int limit_;
    int64_t windowMs_;
};

}  // namespace tankora::server
