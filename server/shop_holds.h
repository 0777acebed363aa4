#pragma once
// One writing call per shop at a time within this process. A request waits here, holding
// nothing another shop needs, before it takes a database connection: a shop's upload and
// the pushes queued behind it keep at most one connection between them. The wait is
// bounded: a request still behind its shop's upload then is answered busy (BusyError),
// which the app tries again, rather than holding its thread and connection for as long
// as the upload takes.
#include "store.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace tankora::server {

class ShopHolds {
  public:
    class Hold {
      public:
        Hold(ShopHolds& holds, int64_t shopId, int waitMs) : holds_(holds), shopId_(shopId) {
            std::unique_lock l(holds_.mutex_);
            if (!holds_.freed_.wait_for(l, std::chrono::milliseconds(waitMs),
                                        [&] { return !holds_.busy_.count(shopId_); }))
                throw BusyError("another request of the shop held it");
            holds_.busy_.insert(shopId_);
        }
        ~Hold() {
            {
                std::lock_guard l(holds_.mutex_);
                holds_.busy_.erase(shopId_);
            }
            holds_.freed_.notify_all();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        ShopHolds& holds_;
        int64_t shopId_;
    };

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::set<int64_t> busy_;
};

}  // namespace tankora::server
