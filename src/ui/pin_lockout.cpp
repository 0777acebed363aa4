#include "ui/pin_lockout.h"

#include <algorithm>

#include "widgets/ui_clock.h"

namespace tankora {

PinLockout::PinLockout(std::function<qint64()> nowMs) : nowMs_(std::move(nowMs)) {}

qint64 PinLockout::now() const {
    return nowMs_ ? nowMs_() : ui_clock::nowMs();
}

bool PinLockout::waiting() const {
    return until_ && now() < *until_;
}

int PinLockout::secondsLeft() const {
    if (!waiting()) return 0;
    // The whole seconds left, fraction dropped, plus one: 30 as the wait starts, 1 in
    // its last second (at the exact start that would be 31; the count begins at 30).
    const qint64 left = *until_ - now();
    return int(std::min<qint64>(kWaitMs / 1000, left / 1000 + 1));
}

bool PinLockout::addWrong() {
    ++wrong_;
    if (wrong_ < kTries) return false;
    wrong_ = 0;
    until_ = now() + kWaitMs;
    return true;
}

bool PinLockout::expire() {
    if (!until_ || now() < *until_) return false;
    until_.reset();
    return true;
}

}  // namespace tankora
