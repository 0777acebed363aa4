// The injectable clock's local time and its new-day callback: the time left to midnight,
// a callback once per new day (not before midnight, not twice), one caught up soon after
// the clock jumps (a computer woken from sleep), none once its context is gone.
#include <QtTest>

#include "support/test_env.h"
#include "widgets/ui_clock.h"

using namespace tankora;

class TstUiClock : public QObject {
    Q_OBJECT
  private slots:
    void init() { ui_clock::setManual(true); }
    void cleanup() { ui_clock::setManual(false); }

    void msToNextDay_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint64>("ms");
        const QDate d(2026, 6, 10);
        QTest::newRow("noon") << QDateTime(d, QTime(12, 0)) << qint64(12) * 3600 * 1000;
        QTest::newRow("ten seconds before") << QDateTime(d, QTime(23, 59, 50)) << qint64(10000);
        QTest::newRow("midnight itself: a whole day")
            << QDateTime(d, QTime(0, 0)) << qint64(24) * 3600 * 1000;
        QTest::newRow("the last millisecond") << QDateTime(d, QTime(23, 59, 59, 999)) << qint64(1);
    }
    void msToNextDay() {
        QFETCH(QDateTime, now);
        QTEST(ui_clock::msToNextDay(now), "ms");
    }

    void wallFollowsTheManualClock() {
        const QDateTime start(QDate(2026, 6, 10), QTime(8, 0));
        ui_clock::setWall(start);
        ui_clock::advance(90 * 1000);
        QCOMPARE(ui_clock::wallNow(), start.addSecs(90));
    }

    void onceEachNewDay() {
        ui_clock::setWall(QDateTime(QDate(2026, 6, 10), QTime(23, 59, 0)));
        QObject ctx;
        QList<QDate> seen;
        ui_clock::onEachNewDay(&ctx, [&] { seen << ui_clock::wallNow().date(); });
        ui_clock::advance(59 * 1000);
        QCOMPARE(seen.size(), 0);
        ui_clock::advance(2 * 1000);
        QCOMPARE(seen, QList<QDate>{QDate(2026, 6, 11)});
        ui_clock::advance(qint64(23) * 3600 * 1000);
        QCOMPARE(seen.size(), 1);
        ui_clock::advance(qint64(1) * 3600 * 1000);
        QCOMPARE(seen, (QList<QDate>{QDate(2026, 6, 11), QDate(2026, 6, 12)}));
    }

    void aJumpedClockIsCaughtUpWithinFiveMinutes() {
        ui_clock::setWall(QDateTime(QDate(2026, 6, 10), QTime(10, 0)));
        QObject ctx;
        int calls = 0;
        ui_clock::onEachNewDay(&ctx, [&] { ++calls; });
        // Asleep for two days: the timers did not run, the date moved on.
        ui_clock::setWall(QDateTime(QDate(2026, 6, 12), QTime(9, 0)));
        ui_clock::advance(5 * 60 * 1000);
        QCOMPARE(calls, 1);
    }

    void nothingOnceTheContextIsGone() {
        ui_clock::setWall(QDateTime(QDate(2026, 6, 10), QTime(23, 59, 0)));
        int calls = 0;
        {
            QObject ctx;
            ui_clock::onEachNewDay(&ctx, [&] { ++calls; });
        }
        ui_clock::advance(qint64(48) * 3600 * 1000);
        QCOMPARE(calls, 0);
    }
};

TANKORA_TEST_GUILESS_MAIN(TstUiClock)
#include "tst_ui_clock.moc"
