#pragma once
// The one source of time for behaviour on screen (how long a toast stays, debounces,
// countdowns). In the app it follows the monotonic clock and real timers; a test switches
// it to manual and moves it forward with advance(), so nothing sleeps.
#include <QObject>

#include <functional>

namespace tankora::ui_clock {

// Milliseconds on a monotonic clock (or the manual clock while it is on).
qint64 nowMs();

// The three clocks an absence is measured on. The monotonic one stops while the
// computer sleeps; the sleep-aware one (CLOCK_BOOTTIME on Linux) keeps counting; the
// wall clock is a second witness that also counts sleep.
struct Stamp {
    qint64 monotonicMs = 0;
    qint64 sleepAwareMs = 0;
    qint64 wallMs = 0;
};
Stamp stamp();

// Calls `fn` once, `ms` from now, on `ctx`'s thread, unless `ctx` is destroyed first or
// the returned timer object is deleted (it is a child of `ctx`, so deleting it cancels).
QObject* after(QObject* ctx, int ms, std::function<void()> fn);

// Tests: switch to the manual clock (pending real timers keep running) or back.
void setManual(bool on);
bool isManual();
// Moves the manual clock forward by `ms`, firing every timer that falls due, in order.
// All three clocks of stamp() move with it.
void advance(qint64 ms);
// Tests: the computer sleeps for `ms`: the sleep-aware and wall clocks move, the
// monotonic one and its timers do not.
void sleep(qint64 ms);

}  // namespace tankora::ui_clock
