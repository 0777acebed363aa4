/*
 * Routes all screen timing through one switch, g_manual, choosing between real clocks and a manual
 * test clock. In manual mode, after() queues Pending entries, each with a handle object under the
 * context. advance() fires the queued entries in order of due time and then queue order, setting
 * g_manualNow to each due time first. A callback may queue new timers, and those fire in the same
 * advance() if they fall due. wallNow() follows the time given to setWall(), moved on by manual
 * time. onEachNewDay re-arms a one-shot after() at each check and compares dates.
 */
#include "widgets/ui_clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace tankora::ui_clock {
namespace {

bool g_manual = false;
qint64 g_manualNow = 0;
// While manual: how far the sleep-aware and wall clocks are ahead of the monotonic one.
qint64 g_manualSlept = 0;
qint64 g_manualWallBase = 0;

qint64 sleepAwareNowMs() {
#ifdef CLOCK_BOOTTIME
    timespec ts{};
    // CLOCK_BOOTTIME counts suspended time too, converted here to whole milliseconds.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0) return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
    // Without a clock that counts sleep the wall clock stands in for it.
    return QDateTime::currentMSecsSinceEpoch();
}

QElapsedTimer& monotonic() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

// A pending manual timer: its object lives under the context, so deleting either cancels.
struct Pending {
    qint64 due;
    quint64 order;
    QPointer<QObject> handle;
    std::function<void()> fn;
};
std::vector<Pending>& pending() {
    static std::vector<Pending> list;
    return list;
}
quint64 g_order = 0;

// The manual local time: g_wallBase at the manual clock's reading g_wallAt.
QDateTime g_wallBase;
qint64 g_wallAt = 0;

constexpr qint64 kDayCheckMs = 5 * 60 * 1000;
// A hair past midnight, so the date read when the timer fires is already the new one.
constexpr qint64 kPastMidnightMs = 50;

struct DayWatch {
    QDate last;
    std::function<void()> fn;
};

void armDay(QObject* ctx, const std::shared_ptr<DayWatch>& watch) {
    // Example: at 23:58 the wait is 120000 + 50 = 120050ms, and at noon it is capped at 300000.
    const qint64 wait = std::min(msToNextDay(wallNow()) + kPastMidnightMs, kDayCheckMs);
    after(ctx, int(wait), [ctx, watch] {
        // fn() may delete ctx, so the pointer is checked afterwards and a deleted context is never
        // re-armed.
        QPointer<QObject> alive(ctx);
        const QDate today = wallNow().date();
        if (today != watch->last) {
            watch->last = today;
            watch->fn();
        }
        if (alive) armDay(ctx, watch);
    });
}

}  // namespace

qint64 nowMs() {
    return g_manual ? g_manualNow : monotonic().elapsed();
}

Stamp stamp() {
    // The wall base was set so that this sum equals the real epoch time at the moment the clock
    // became manual.
    if (g_manual) return {g_manualNow, g_manualNow + g_manualSlept, g_manualWallBase + g_manualNow + g_manualSlept};
    return {monotonic().elapsed(), sleepAwareNowMs(), QDateTime::currentMSecsSinceEpoch()};
}

void sleep(qint64 ms) {
    if (g_manual) g_manualSlept += std::max<qint64>(ms, 0);
}

QObject* after(QObject* ctx, int ms, std::function<void()> fn) {
    if (g_manual) {
        auto* handle = new QObject(ctx);
        // Negative delays clamp to 0. The queue order breaks ties between equal due times.
        pending().push_back({g_manualNow + std::max(ms, 0), g_order++, handle, std::move(fn)});
        return handle;
    }
    auto* timer = new QTimer(ctx);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
        // The one-shot timer removes itself once it fires, so nothing under ctx piles up.
        timer->deleteLater();
        fn();
    });
    timer->start(std::max(ms, 0));
    return timer;
}

QDateTime wallNow() {
    if (g_manual && g_wallBase.isValid()) return g_wallBase.addMSecs(g_manualNow - g_wallAt);
    return QDateTime::currentDateTime();
}

qint64 msToNextDay(const QDateTime& now) {
    const QDateTime next = now.date().addDays(1).startOfDay();
    // The floor of 1 keeps a timer armed from this value above 0ms, even exactly at midnight.
    return std::max<qint64>(now.msecsTo(next), 1);
}

void onEachNewDay(QObject* ctx, std::function<void()> fn) {
    if (!ctx || !fn) return;
    armDay(ctx, std::make_shared<DayWatch>(DayWatch{wallNow().date(), std::move(fn)}));
}

void setManual(bool on) {
    // Only a switch from real to manual copies the real reading, so calling this twice keeps the
    // manual time.
    if (on && !g_manual) {
        g_manualNow = monotonic().elapsed();
        g_manualSlept = 0;
        g_manualWallBase = QDateTime::currentMSecsSinceEpoch() - g_manualNow;
    }
    g_manual = on;
    if (!on) {
        // Leaving manual mode drops queued manual timers without firing them.
        pending().clear();
        g_wallBase = QDateTime();
    }
}

void setWall(const QDateTime& now) {
    g_wallBase = now;
    g_wallAt = g_manualNow;
}

bool isManual() {
    return g_manual;
}

void advance(qint64 ms) {
    const qint64 target = g_manualNow + std::max<qint64>(ms, 0);
    for (;;) {
        auto& list = pending();
        // Entries whose handle or context was deleted are cancelled and are dropped each round.
        std::erase_if(list, [](const Pending& p) { return p.handle.isNull(); });
        auto next = std::min_element(list.begin(), list.end(), [](const Pending& a, const Pending& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == list.end() || next->due > target) break;
        // Taking the max keeps the clock from stepping backwards when a timer was queued already
        // overdue.
        g_manualNow = std::max(g_manualNow, next->due);
        // The entry is moved out and erased before fn runs, because fn may push new entries and
        // invalidate `next`.
        Pending fired = std::move(*next);
        list.erase(next);
        delete fired.handle.data();
        fired.fn();
    }
    g_manualNow = target;
}

}  // namespace tankora::ui_clock
