#include "ui/pin_lockout.h"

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
    const qint64 left = *until_ - now();
    return int((left + 999) / 1000);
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
