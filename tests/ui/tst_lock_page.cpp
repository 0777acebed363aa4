// The PIN lock: the keypad of both lock modes with the wait after five wrong PINs, the
// overlay lock that only the right PIN removes, the PIN prompt and the forgot-PIN text
// of the desktop. (The wait's rule alone: tst_pin_lockout.)
#include <QLabel>
#include <QLineEdit>

#include "core/strings.h"
#include "data/db.h"
#include "support/ui_test.h"
#include "ui/lock_page.h"
#include "widgets/nav.h"
#include "widgets/ui_clock.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A window whose whole area is a root navigator with a plain home page, and the
// settings with PIN 1234.
struct Window : testing::ShopWindow {
    // The plain page under any lock, with a line edit that keyboard input could reach if the lock
    // let it through.
    QWidget* home = new QWidget;

    // With withPin false, no PIN is set, which is what noPinNoOverlay needs.
    explicit Window(bool withPin = true) {
        if (withPin) QVERIFY(setPin(u"1234"_s));
        home->setObjectName(u"home"_s);
        auto* edit = new QLineEdit(home);
        edit->setObjectName(u"edit"_s);
        open(home);
    }
    // Null when the top page is not a LockPage.
    LockPage* top() const { return qobject_cast<LockPage*>(root->top()); }
};

// The caller's location is passed on, so a missing key is reported at the test line that asked for
// it.
QAbstractButton* key(LockPage* lock, int digit, std::source_location at = std::source_location::current()) {
    return testing::child<QAbstractButton>(lock, u"key%1"_s.arg(digit), at);
}

// Each character is turned into its digit value and the matching keyN button is clicked, so "1234"
// presses key1 to key4 in order.
void enter(LockPage* lock, const QString& digits) {
    for (QChar c : digits) testing::click(lock, u"key%1"_s.arg(c.digitValue()));
}

// The line shown during the wait is the translated text, a space, the seconds, then " s". For
// example, waitLine(30) is that text followed by " 30 s".
QString waitLine(int seconds) {
    return strings::t("too_many_tries") + u" "_s + QString::number(seconds) + u" s"_s;
}

}  // namespace

class TstLockPage : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testing::useAppStyle(); }
    // Under a manual clock the wait moves only on ui_clock::advance. cleanup turns it back off and
    // forgets any overlay lock, so nothing carries into the next test.
    void init() { ui_clock::setManual(true); }
    void cleanup() {
        ui_clock::setManual(false);
        LockScreen::forget();
    }

    // ---- The keypad ---------------------------------------------------------------

    void fourWrongThenRightUnlocksTheStartLock() {
        Window w;
        // With a PIN set, loading puts the app in its locked start state.
        w.app->loadNow();  // a PIN is set: the start-of-app lock is on
        QVERIFY(w.app->locked());
        auto* lock = new LockPage(w.app.get(), true);
        w.root->push(lock);
        // Each full four-digit entry is checked and then cleared. Four misses stay one short of
        // the five that start the wait, and the right PIN then sets the count back to 0.
        for (int i = 0; i < 4; ++i) {
            enter(lock, u"9999"_s);
            QCOMPARE(lock->message(), strings::t("pin_wrong"));
            QCOMPARE(lock->entered(), QString());
        }
        QCOMPARE(lock->lockout().wrong(), 4);
        QSignalSpy unlocked(lock, &LockPage::unlocked);
        enter(lock, u"1234"_s);
        QCOMPARE(unlocked.count(), 1);
        QVERIFY(!w.app->locked());
        QCOMPARE(lock->lockout().wrong(), 0);
    }

    void fifthWrongStartsTheWaitAndItEnds() {
        Window w;
        auto* lock = new LockPage(w.app.get(), true);
        w.root->push(lock);
        QAbstractButton* zero = key(lock, 0);
        QAbstractButton* one = key(lock, 1);
        QAbstractButton* five = key(lock, 5);
        QAbstractButton* back = testing::child<QAbstractButton>(lock, u"backspaceKey"_s);
        QVERIFY(zero && one && five && back);
        // A second round shows the wait can start again once it has ended, because the count
        // returns to 0.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 5; ++i) enter(lock, u"1111"_s);
            QCOMPARE(lock->message(), waitLine(30));
            QVERIFY(!five->isEnabled());
            QVERIFY(!zero->isEnabled());
            QVERIFY(back->isEnabled());
            if (round == 0) w.snap(u"lock_wait"_s);
            // Digits do nothing during the wait.
            QTest::mouseClick(one, Qt::LeftButton);
            one->click();
            QCOMPARE(lock->entered(), QString());
            // Whole seconds left, fraction dropped, plus one: 30 through the first second.
            ui_clock::advance(1000);
            QCOMPARE(lock->message(), waitLine(30));
            ui_clock::advance(1);
            QCOMPARE(lock->message(), waitLine(29));
            ui_clock::advance(28000);
            QCOMPARE(lock->message(), waitLine(1));
            ui_clock::advance(999);
            // Over: the keys come back and the line shows the last error again.
            QCOMPARE(lock->message(), strings::t("pin_wrong"));
            QVERIFY(five->isEnabled());
            QCOMPARE(lock->lockout().wrong(), 0);
        }
        // After two full waits, the right PIN still unlocks.
        enter(lock, u"1234"_s);
        QVERIFY(!w.app->locked());
    }

    void backspaceKeepsTheErrorUntilTheNextDigit() {
        Window w;
        auto* lock = new LockPage(w.app.get(), true);
        w.root->push(lock);
        auto* back = testing::child<QAbstractButton>(lock, u"backspaceKey"_s);
        QVERIFY(back);
        // Backspace on an empty entry changes nothing.
        QTest::mouseClick(back, Qt::LeftButton);  // empty: nothing
        QCOMPARE(lock->entered(), QString());
        enter(lock, u"12"_s);
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(lock->entered(), u"1"_s);
        // This clears the remaining "1", so the next four digits make a whole wrong PIN.
        QTest::mouseClick(back, Qt::LeftButton);
        enter(lock, u"5555"_s);
        QCOMPARE(lock->message(), strings::t("pin_wrong"));
        // Backspace leaves the error showing. Only the next digit clears it and starts a new
        // entry.
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(lock->message(), strings::t("pin_wrong"));
        enter(lock, u"7"_s);
        QCOMPARE(lock->message(), QString());
        QCOMPARE(lock->entered(), u"7"_s);
    }

    void keyboardEntersNoDigitsAndNothingCloses() {
        Window w;
        // This puts the overlay lock on top of home. Typed digits and Escape must neither enter
        // the PIN nor close it.
        LockScreen::show(w.root);
        LockPage* lock = w.top();
        QVERIFY(lock);
        lock->setFocus();
        QTest::keyClicks(lock, u"1234"_s);
        QTest::keyClick(lock, Qt::Key_Escape);
        QCOMPARE(lock->entered(), QString());
        QCOMPARE(w.top(), lock);
        QVERIFY(LockScreen::showing());
    }

    // ---- The overlay lock ------------------------------------------------------------

    void overlayLockGoesUpOnceAndOnlyThePinRemovesIt() {
        Window w;
        LockScreen::show(w.root);
        // A second show is ignored: the depth stays at home plus one lock.
        LockScreen::show(w.root);
        QCOMPARE(w.root->depth(), 2);
        LockPage* lock = w.top();
        QVERIFY(lock && !lock->isStart());
        QVERIFY(!w.home->isVisible());
        w.snap(u"lock_overlay"_s);
        // A wrong PIN leaves the overlay in place.
        enter(lock, u"4321"_s);
        QCOMPARE(w.root->depth(), 2);
        enter(lock, u"1234"_s);
        QCOMPARE(w.root->depth(), 1);
        QVERIFY(!LockScreen::showing());
        QVERIFY(w.home->isVisible());
        // The start-of-app lock is not touched by an overlay.
        QVERIFY(!w.app->locked());
    }

    void noPinNoOverlay() {
        // With no PIN set, show pushes nothing and the overlay does not count as showing.
        Window w(false);
        LockScreen::show(w.root);
        QCOMPARE(w.root->depth(), 1);
        QVERIFY(!LockScreen::showing());
    }

    // ---- The PIN prompt and the forgot-PIN dialog ---------------------------------------

    void askPin_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");  // ok, cancel, escape, enter
        QTest::addColumn<bool>("open");    // still open afterwards
        QTest::addColumn<QString>("error");
        // value_or turns a missing PIN into "-", so one column covers both outcomes.
        QTest::addColumn<QString>("result");  // "-" for none
        QTest::newRow("four digits") << u"1234"_s << u"ok"_s << false << QString() << u"1234"_s;
        QTest::newRow("three digits") << u"123"_s << u"ok"_s << true << strings::t("pin_4_digits") << u"-"_s;
        QTest::newRow("empty") << QString() << u"ok"_s << true << strings::t("pin_4_digits") << u"-"_s;
        // The letter is refused and digits past the fourth are cut, leaving 1234, which OK
        // accepts.
        QTest::newRow("letters refused, five cut")
            << u"12a345"_s << u"ok"_s << false << QString() << u"1234"_s;
        QTest::newRow("cancel") << u"1234"_s << u"cancel"_s << false << QString() << u"-"_s;
        QTest::newRow("escape") << u"1234"_s << u"escape"_s << false << QString() << u"-"_s;
        // Only OK confirms: Enter in the field (keypad's too) leaves the prompt open and
        // says nothing; Enter on the focused OK button is a press of OK.
        QTest::newRow("enter does not confirm") << u"1234"_s << u"enter"_s << true << QString() << u"-"_s;
        QTest::newRow("keypad enter does not confirm")
            << u"1234"_s << u"keypad enter"_s << true << QString() << u"-"_s;
        QTest::newRow("enter, three digits") << u"123"_s << u"enter"_s << true << QString() << u"-"_s;
        QTest::newRow("enter on OK") << u"1234"_s << u"enter on ok"_s << false << QString() << u"1234"_s;
    }
    void askPin() {
        QFETCH(QString, typed);
        QFETCH(QString, how);
        Window w;
        int calls = 0;
        std::optional<QString> got;
        // The callback counts its calls and keeps what it is given. An empty optional means no PIN
        // was confirmed.
        QWidget* dialog = lock_page::askPin(w.home, strings::t("enter_pin"), [&](std::optional<QString> pin) {
            ++calls;
            got = pin;
        });
        QVERIFY(dialog);
        auto* field = testing::child<QLineEdit>(dialog, u"pinField"_s);
        QVERIFY(field);
        QVERIFY(field->hasFocus());
        QTest::keyClicks(field, typed);
        if (how == u"ok"_s) QVERIFY(testing::click(dialog, u"okButton"_s));
        if (how == u"cancel"_s) QVERIFY(testing::click(dialog, u"cancelButton"_s));
        if (how == u"escape"_s) QTest::keyClick(field, Qt::Key_Escape);
        if (how == u"enter"_s) QTest::keyClick(field, Qt::Key_Return);
        if (how == u"keypad enter"_s) QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
        // OK takes focus by tab, and Return then goes to the focused widget, which counts as a
        // press of OK.
        if (how == u"enter on ok"_s) {
            auto* ok = testing::child<QWidget>(dialog, u"okButton"_s);
            QVERIFY(ok);
            ok->setFocus(Qt::TabFocusReason);
            QVERIFY(testing::pressKey(Qt::Key_Return));
        }
        QFETCH(bool, open);
        // A modal still on top means the prompt is open. The callback must have run once when it
        // closed and never while it stays open.
        QCOMPARE(w.root->topIsModal(), open);
        QCOMPARE(calls, open ? 0 : 1);
        QFETCH(QString, error);
        if (open) {
            auto* err = testing::child<QLabel>(dialog, u"pinError"_s);
            QVERIFY(err);
            // A hidden error label counts as empty text, so rows that expect no error pass while
            // the label is hidden.
            QCOMPARE(err->isVisible() ? err->text() : QString(), error);
        } else {
            QFETCH(QString, result);
            QCOMPARE(got.value_or(u"-"_s), result);
        }
        if (how == u"enter"_s) w.snap(u"ask_pin"_s);
    }

    void forgotPinSpeaksOfTheComputer_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void forgotPinSpeaksOfTheComputer() {
        QFETCH(QString, lang);
        // Desktop wording and the row's language are set before the window is built. English is
        // set back at the end so later tests read English text.
        strings::setDesktopWording(true);
        strings::setLang(lang);
        Window w;
        auto* lock = new LockPage(w.app.get(), true);
        w.root->push(lock);
        QVERIFY(testing::click(lock, u"forgotPin"_s));
        QVERIFY(w.root->topIsModal());
        auto* text = testing::child<QLabel>(w.root->top(), u"forgotPinText"_s);
        QVERIFY(text);
        QCOMPARE(text->text(), strings::t("forgot_pin_msg"));
        // No phone settings on a desktop: the data folder, and the backup to restore.
        QVERIFY(!text->text().contains(u"Android"_s, Qt::CaseInsensitive));
        QVERIFY(!text->text().contains(u"phone"_s, Qt::CaseInsensitive));
        QVERIFY(text->text().contains(u"computer"_s));
        QVERIFY(text->text().contains(u"backup"_s));
        // The folder line must show the app's data folder with the platform's own separators.
        QCOMPARE(testing::textOf(w.root->top(), u"forgotPinFolder"_s),
                 QDir::toNativeSeparators(AppDb::appFolder()));
        if (lang == u"en"_s) w.snap(u"forgot_pin"_s);
        // OK closes the forgot-PIN dialog and leaves the lock page on top.
        QVERIFY(testing::click(w.root->top(), u"okButton"_s));
        QVERIFY(!w.root->topIsModal());
        strings::setLang(u"en"_s);
    }
};

TANKORA_TEST_MAIN(TstLockPage)
#include "tst_lock_page.moc"
