#pragma once
// The one source of time for behaviour on screen (how long a toast stays, debounces,
// countdowns, the day shown as today). In the app it follows the monotonic clock, the
// system's local time and real timers; a test switches it to manual and moves it forward
// with advance(), so nothing sleeps.
#include <QDateTime>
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

// The local date and time: the system's, or while the clock is manual the time set with
// setWall() moved on by advance() (the system's until one is set).
QDateTime wallNow();
// Milliseconds from `now` to the next local midnight (at least 1).
qint64 msToNextDay(const QDateTime& now);
// Calls `fn` on `ctx`'s thread each time the local date has moved on, until `ctx` is
// destroyed: looked at just after each midnight and at least every 5 minutes besides,
// so a computer woken from sleep or a clock set by hand is caught up soon.
void onEachNewDay(QObject* ctx, std::function<void()> fn);

// Tests: switch to the manual clock (pending real timers keep running) or back.
void setManual(bool on);
bool isManual();
// Moves the manual clock forward by `ms`, firing every timer that falls due, in order.
// All three clocks of stamp() move with it.
void advance(qint64 ms);
// Tests: the computer sleeps for `ms`: the sleep-aware and wall clocks move, the
// monotonic one and its timers do not.
void sleep(qint64 ms);
// Sets the manual clock's local date and time (manual clock only).
void setWall(const QDateTime& now);

}  // namespace tankora::ui_clock
