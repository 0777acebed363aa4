#pragma once
// The lock screen's rule for wrong PINs, apart from its widgets: plain logic on the
// injectable monotonic clock, so its table tests need neither widgets nor waiting.
#include <QtGlobal>

#include <functional>
#include <optional>

namespace tankora {

// The wrong-PIN count and the wait after five wrong PINs in a row, on a monotonic clock
// (ui_clock by default), so setting the computer's clock neither ends nor extends a wait.
class PinLockout {
  public:
    static constexpr int kTries = 5;
    static constexpr qint64 kWaitMs = 30000;

    // `nowMs`: milliseconds on a monotonic clock; ui_clock::nowMs when empty.
    explicit PinLockout(std::function<qint64()> nowMs = {});

    // A wait is on and has not ended yet.
    bool waiting() const;
    // Whole seconds left of the wait with the fraction dropped, plus one (30 at its
    // start, 1 in its last second); 0 when not waiting.
    int secondsLeft() const;
    // Wrong PINs in a row since the last right one or the last wait.
    int wrong() const { return wrong_; }

    // A wrong PIN. The fifth in a row starts a wait (and counts from 0 again); returns
    // true then.
    bool addWrong();
    // The right PIN.
    void reset() { wrong_ = 0; }
    // Ends a wait whose time has passed; true when it did.
    bool expire();

  private:
    qint64 now() const;

    std::function<qint64()> nowMs_;
    int wrong_ = 0;
    std::optional<qint64> until_;
};

}  // namespace tankora
