#pragma once
// A stand-in for the system's secret protector that holds every call until the test
// lets it through, as a locked keyring holds its caller until the password is typed, and
// notes the threads the calls ran on. A blob is "held:" and the plain text.
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "sync/secret_protector.h"

namespace tankora::testing {

class HeldProtector : public SecretProtector {
  public:
    // Lets `n` more calls through.
    void release(int n = 1) { gate_.release(n); }
    // The calls that have come in so far, held or through.
    int entered() const { return entered_.load(); }
    bool ranOn(const QThread* t) const {
        const QMutexLocker lock(&mutex_);
        return threads_.count(t) > 0;
    }

    std::optional<std::string> protect(std::string_view plain) const override {
        hold();
        return "held:" + std::string(plain);
    }
    std::optional<std::string> unprotect(std::string_view blob) const override {
        hold();
        if (!blob.starts_with("held:")) return std::nullopt;
        return std::string(blob.substr(5));
    }

  private:
    void hold() const {
        {
            const QMutexLocker lock(&mutex_);
            threads_.insert(QThread::currentThread());
        }
        ++entered_;
        // Never for ever: a call held on the test's own thread would otherwise never end;
        // after 10 s it goes on, and the test sees the time lost and the thread.
        (void)gate_.tryAcquire(1, 10000);
    }

    mutable QSemaphore gate_;
    mutable std::atomic<int> entered_{0};
    mutable QMutex mutex_;
    mutable std::set<const QThread*> threads_;
};

}  // namespace tankora::testing
