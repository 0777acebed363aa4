// The wait after five wrong PINs in a row, on its own: the count, the whole seconds
// left, and the end of the wait, on an injected clock and on the app's monotonic one.
#include <QtTest>

#include "support/test_env.h"
#include "ui/pin_lockout.h"
#include "widgets/ui_clock.h"

using namespace tankora;

class TstPinLockout : public QObject {
    Q_OBJECT
  private slots:
    void init() { ui_clock::setManual(true); }
    void cleanup() { ui_clock::setManual(false); }

    void countsDown_data() {
        QTest::addColumn<int>("wrongs");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<int>("wrongCount");
        QTest::newRow("four wrong: no wait") << 4 << qint64(0) << false << 0 << 4;
        QTest::newRow("fifth wrong: 30 at once") << 5 << qint64(0) << true << 30 << 0;
        QTest::newRow("a fraction in: still 30") << 5 << qint64(400) << true << 30 << 0;
        QTest::newRow("one second in: still 30") << 5 << qint64(1000) << true << 30 << 0;
        QTest::newRow("past one second: 29") << 5 << qint64(1001) << true << 29 << 0;
        QTest::newRow("29 s in: 2") << 5 << qint64(29000) << true << 2 << 0;
        QTest::newRow("last second: 1") << 5 << qint64(29999) << true << 1 << 0;
        QTest::newRow("30 s: over") << 5 << qint64(30000) << false << 0 << 0;
        QTest::newRow("six wrong: counts on after the wait began") << 6 << qint64(0) << true << 30 << 1;
    }
    void countsDown() {
        QFETCH(int, wrongs);
        QFETCH(qint64, elapsedMs);
        qint64 now = 5000;
        PinLockout lockout([&now] { return now; });
        for (int i = 0; i < wrongs; ++i) lockout.addWrong();
        now += elapsedMs;
        QTEST(lockout.waiting(), "waiting");
        QTEST(lockout.secondsLeft(), "secondsLeft");
        QTEST(lockout.wrong(), "wrongCount");
    }

    void runsOnTheMonotonicClock() {
        // The wait is measured on the app's monotonic clock, so a wall clock set back
        // or forward neither ends nor stretches it.
        PinLockout lockout;
        for (int i = 0; i < PinLockout::kTries; ++i) lockout.addWrong();
        QVERIFY(lockout.waiting());
        ui_clock::advance(10001);
        QCOMPARE(lockout.secondsLeft(), 20);
        ui_clock::advance(19999);
        QVERIFY(!lockout.waiting());
        QVERIFY(lockout.expire());
        QVERIFY(!lockout.expire());
    }
};

TANKORA_TEST_GUILESS_MAIN(TstPinLockout)
#include "tst_pin_lockout.moc"
