/*
 * Each poke deletes any waiting timer and starts a new one; the timer that survives runs the
 * action under the parent's guard.
 */
#include "widgets/debouncer.h"

#include "widgets/guard.h"
#include "widgets/ui_clock.h"

namespace tankora {

Debouncer::Debouncer(int delayMs, std::function<void()> action, QObject* parent)
    : QObject(parent), delay_(delayMs), action_(std::move(action)) {}

void Debouncer::poke() {
    cancel();
    if (delay_ <= 0) {
        common::guard(parent(), action_);
        return;
    }
    timer_ = ui_clock::after(this, delay_, [this] {
        // Cleared first, so a poke inside the action never deletes this firing timer.
        timer_ = nullptr;
        common::guard(parent(), action_);
    });
}

void Debouncer::flush() {
    if (!timer_) return;
    cancel();
    common::guard(parent(), action_);
}

void Debouncer::cancel() {
    if (timer_) delete timer_.data();
    timer_ = nullptr;
}

}  // namespace tankora
