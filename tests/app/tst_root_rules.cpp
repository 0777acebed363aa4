// The root view's rules without widgets: the screen choice, the root key text and
// the re-lock after an absence.
#include "app/root_rules.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::root_rules;
using namespace Qt::StringLiterals;

class TstRootRules : public QObject {
    Q_OBJECT
  private slots:
    // Setup that is not done wins over any PIN or lock flag. The start lock shows only when both a
    // PIN and the lock flag are set. A lock flag with no PIN opens the app.
    void screenChoice_data() {
        QTest::addColumn<bool>("setupDone");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("mode");
        QTest::newRow("new install") << false << false << false << u"setup"_s;
        QTest::newRow("setup first, even with a PIN") << false << true << true << u"setup"_s;
        QTest::newRow("PIN and start lock") << true << true << true << u"locked"_s;
        QTest::newRow("PIN, unlocked") << true << true << false << u"app"_s;
        QTest::newRow("lock flag without PIN") << true << false << true << u"app"_s;
        QTest::newRow("plain") << true << false << false << u"app"_s;
    }
    void screenChoice() {
        QFETCH(bool, setupDone);
        QFETCH(bool, pin);
        QFETCH(bool, locked);
        // The mode comes back as a word, so the "mode" column is compared as a string.
        QTEST(modeWord(choose(setupDone, pin, locked)), "mode");
    }

    void rootKeyText_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("key");
        // The expected keys join the language, the currency and the mode word with "|". The mode
        // travels through the table as an int and is cast back to Mode before rootKey is called.
        QTest::newRow("first run") << u"en"_s << u"Rs"_s << int(Mode::setup) << u"en|Rs|setup"_s;
        QTest::newRow("shell in Urdu") << u"ur"_s << u"PKR"_s << int(Mode::app) << u"ur|PKR|app"_s;
        QTest::newRow("locked") << u"en"_s << u"Rs"_s << int(Mode::locked) << u"en|Rs|locked"_s;
    }
    void rootKeyText() {
        QFETCH(QString, lang);
        QFETCH(QString, currency);
        QFETCH(int, mode);
        QTEST(rootKey(lang, currency, Mode(mode)), "key");
    }

    // The rows place the re-lock threshold at 120000 ms inclusive: 119999 ms does not lock and
    // 120000 ms does. No PIN, a start lock already on screen, or a show with no hide before it
    // never lock, however long the absence.
    void relock_data() {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<qint64>("awayMs");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("startLocked");
        QTest::addColumn<bool>("lock");
        QTest::newRow("119 s") << true << qint64(119000) << true << false << false;
        QTest::newRow("just under 120 s") << true << qint64(119999) << true << false << false;
        QTest::newRow("120 s") << true << qint64(120000) << true << false << true;
        QTest::newRow("an hour") << true << qint64(3600000) << true << false << true;
        QTest::newRow("no PIN never locks") << true << qint64(3600000) << false << false << false;
        QTest::newRow("start lock still on screen") << true << qint64(3600000) << true << true << false;
        QTest::newRow("shown without a hide") << false << qint64(3600000) << true << false << false;
    }
    void relock() {
        QFETCH(bool, hidden);
        QFETCH(qint64, awayMs);
        QFETCH(bool, pin);
        QFETCH(bool, startLocked);
        Relock r;
        // Only the difference from t0 matters, so any base works. With t0 = 1000000 and the "120
        // s" row, the show comes at 1120000.
        const qint64 t0 = 1000000;
        if (hidden) r.hidden(t0);
        QTEST(r.shown(t0 + awayMs, pin, startLocked), "lock");
        // The hide time is used once: a second show adds nothing.
        QVERIFY(!r.isHidden());
        // This holds on every row. In the "an hour" row the second show comes at t0 + 7200000 ms
        // and still gives no lock, because the first show cleared the hide time.
        QVERIFY(!r.shown(t0 + 2 * awayMs, pin, startLocked));
    }

    // A suspend stops the monotonic clock; the clocks that count sleep still lock.
    void absenceCountsSleep_data() {
        // Each column is the time that passed on one clock between the hide and the show. The rows
        // lock when any one clock reaches 120000 ms, even if the others do not. A wall clock set
        // back by an hour does not cancel a monotonic 120000 ms.
        QTest::addColumn<qint64>("monotonic");
        QTest::addColumn<qint64>("sleepAware");
        QTest::addColumn<qint64>("wall");
        QTest::addColumn<bool>("lock");
        QTest::newRow("awake 30 s") << qint64(30000) << qint64(30000) << qint64(30000) << false;
        QTest::newRow("slept hours, 30 s awake") << qint64(30000) << qint64(4 * 3600000) << qint64(4 * 3600000)
                                                 << true;
        QTest::newRow("sleep-aware clock alone") << qint64(30000) << qint64(120000) << qint64(30000) << true;
        QTest::newRow("wall clock alone") << qint64(30000) << qint64(30000) << qint64(120000) << true;
        QTest::newRow("wall clock set back") << qint64(120000) << qint64(120000) << qint64(-3600000) << true;
        QTest::newRow("all under 120 s") << qint64(119999) << qint64(119999) << qint64(119999) << false;
    }
    void absenceCountsSleep() {
        QFETCH(qint64, monotonic);
        QFETCH(qint64, sleepAware);
        QFETCH(qint64, wall);
        Relock r;
        // Each clock gets a different base, so each offset can only be measured against its own
        // field of the hidden Moment.
        const Moment t0{5000, 9000, 1700000000000};
        r.hidden(t0);
        QTEST(r.shown(Moment{t0.monotonicMs + monotonic, t0.sleepAwareMs + sleepAware, t0.wallMs + wall}, true,
                      false),
              "lock");
    }

    void absenceStartsAtTheFirstHide() {
        // A second hide while hidden (the window minimised, then its screen locked)
        // does not move the start of the absence.
        Relock r;
        r.hidden(0);
        r.hidden(100000);
        // The absence is measured from the first hide: 120000 - 0 = 120000 ms reaches the
        // threshold and locks. Measured from the second hide it would be only 20000 ms, and the
        // show would not lock.
        QVERIFY(r.shown(120000, true, false));
    }
};

TANKORA_TEST_MAIN(TstRootRules)
#include "tst_root_rules.moc"
