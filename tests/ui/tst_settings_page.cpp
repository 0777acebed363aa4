// The settings screen on a shop window: which groups each role sees, the profile save
// and its refusal, language and paper, the PIN items (set, mismatch, remove, change with
// a wrong PIN, cancelled prompts), lock now, backup and the web data file with their
// busy flag, restore in its five outcomes, delete-all behind the PIN and two questions,
// and every file action's failure ending in an error toast with the flag cleared.
#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPromise>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "core/strings.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/fault.h"
#include "data/repo.h"
#include "services/backup.h"
#include "services/platform.h"
#include "services/support_info.h"
#include "support/test_server.h"
#include "support/ui_test.h"
#include "sync/api_client.h"
#include "sync/sync_service.h"
#include "ui/lock_page.h"
#include "ui/settings/settings_page.h"
#include "ui/settings/settings_rules.h"
#include "ui/stock/stock_page.h"
#include "ui/sync/sync_page.h"
#include "ui/updates/updates_page.h"
#include "widgets/button.h"
#include "widgets/fields.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/tiles.h"
#include "widgets/toast.h"

#include "../sync/relay.h"

using namespace tankora;
using namespace Qt::StringLiterals;
using settings_rules::Group;

namespace {

// Records as TestPlatform does; the share of a file fails while `failShare` is set.
struct Platform2 : TestPlatform {
    // When failShare is false the call goes to the base class, so the share is recorded as usual.
    // Otherwise it returns a future that has already failed, which lets the page's failure path
    // run without touching the disk.
    QFuture<QString> shareFile(const QString& path, const QString& mimeType, const QString& text,
                               const QString& subject) override {
        if (!failShare) return TestPlatform::shareFile(path, mimeType, text, subject);
        // The promise is started, given its exception and finished before the future is returned,
        // so the page receives a finished future whose result() rethrows the stored exception.
        QPromise<QString> p;
        p.start();
        // A test sets shareFailure to a FileError that carries an errno. When it stays null, a
        // plain runtime_error is thrown, and the rows of fileActionFailuresEndInAToast with
        // errnoCode 0 expect its text unchanged in the toast.
        p.setException(shareFailure ? shareFailure
                                    : std::make_exception_ptr(std::runtime_error("The disk is full")));
        p.finish();
        return p.future();
    }
    // Tests clear this flag partway through a run to prove that a second attempt after a failure
    // goes through.
    bool failShare = false;
    std::exception_ptr shareFailure;  // what a failed share throws; null: "The disk is full"
};

// A shop window with the Platform2 double installed and the bus published, and a SettingsPage
// opened on top. Tests drive the page only through children found by their object names.
struct Window : testing::ShopWindow {
    explicit Window(const AppState::Settings& s = {}, QSize size = testing::kWindowSize)
        : testing::ShopWindow(s, size) {
        // The double is installed before the page is built, so platform calls from the page reach
        // the recording double.
        Platform::install(platform);
        // No sync engine is given here. The tests that need one (deleteAllDuringAPull,
        // goingOffline) call publish again with SyncService::instance().
        publish(&bus, nullptr);
        page = open(new SettingsPage);
    }
    ~Window() override {
        // Both the platform and SupportInfo are global. Resetting them keeps one test's double or
        // contact from leaking into the next test.
        Platform::install(nullptr);
        SupportInfo::current().set(SupportInfo::empty());
    }
    SettingTile* tile(const QString& name) const { return testing::child<SettingTile>(page, name); }
    // A group the page never built counts as hidden. isVisibleTo(page) judges visibility relative
    // to the page, not to the screen.
    bool shown(Group g) const { return page->group(g) && page->group(g)->isVisibleTo(page); }
    // The modal on top of the window, when it is the one named `name`.
    QWidget* dialog(const QString& name = {}) const {
        // Only a modal on top counts, so a toast or a non-modal page returns null. An empty name
        // accepts any modal. Otherwise the top itself or any descendant must carry the name: the
        // PIN prompt is recognised by its askPin child.
        if (!root->topIsModal()) return nullptr;
        QWidget* top = root->top();
        if (name.isEmpty() || top->objectName() == name) return top;
        return top->findChild<QWidget*>(name) ? top : nullptr;
    }
    // Answers the PIN prompt on top with `pin` ("cancel" presses Cancel).
    [[nodiscard]] bool answerPin(const QString& pin) {
        // Each call waits up to 3 s for its own prompt. A prompt that never comes makes the call
        // return false, and every caller wraps that in QVERIFY.
        if (!QTest::qWaitFor([&] { return dialog(u"askPin"_s) != nullptr; }, 3000)) return false;
        QWidget* d = dialog();
        // The literal "cancel" is a reserved entry meaning press Cancel. A real PIN of that text
        // could not be typed through this helper.
        if (pin == u"cancel"_s) return testing::click(d, u"cancelButton"_s);
        auto* field = testing::child<QLineEdit>(d, u"pinField"_s);
        if (!field) return false;
        testing::typeInto(field, pin);
        return testing::click(d, u"okButton"_s);
    }
    // Answers the question on top.
    [[nodiscard]] bool answer(bool yes) {
        // Any modal counts here, so a PIN prompt still on top would also be answered. The OK or
        // Cancel button is pressed by its object name.
        if (!QTest::qWaitFor([&] { return dialog() != nullptr; }, 3000)) return false;
        return testing::click(dialog(), yes ? u"okButton"_s : u"cancelButton"_s);
    }
    [[nodiscard]] bool idle() const {
        // The 30 s limit leaves room for a backup copy on a slow machine. The call returns false
        // if the busy flag never clears.
        return QTest::qWaitFor([&] { return !page->busy(); }, 30000);
    }
    DataBus bus;
    // fileToOpen, shares and openTitles come from TestPlatform: what the open-file prompt returns,
    // what was shared, and the titles of each open prompt.
    std::shared_ptr<Platform2> platform = std::make_shared<Platform2>();
    SettingsPage* page = nullptr;
};

// A file that is no backup.
QString junkFile() {
    // The file has a .db name but holds plain text, so restoring it fails with the not-a-backup
    // message. The path is returned even if the write did not happen.
    const QString path = testing::dataDir().filePath(u"junk.db"_s);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write("this is no database, only text");
    return path;
}

}  // namespace

class TstSettingsPage : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testing::useAppStyle(); }
    // Several rows open the window in Roman Urdu, which changes the global language. Resetting
    // after every test keeps the English strings compared by later tests valid.
    void cleanup() { strings::setLang(u"en"_s); }

    // cylinders and danger tell whether those two groups show. canSave tells whether the profile
    // Save button is enabled. shot names a screenshot, and empty means none. Offline, every group
    // shows whatever role is stored. Online, a manager loses the danger zone, and a salesman also
    // loses cylinders and the ability to save.
    void groupsFollowTheRole_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("cylinders");
        QTest::addColumn<bool>("danger");
        QTest::addColumn<bool>("canSave");
        QTest::addColumn<QString>("shot");
        QTest::newRow("offline owner")
            << u"offline"_s << u"owner"_s << u"en"_s << true << true << true << u"settings_owner_en"_s;
        QTest::newRow("offline owner, Roman Urdu")
            << u"offline"_s << u"owner"_s << u"ur"_s << true << true << true << u"settings_owner_ur"_s;
        QTest::newRow("offline, a stored salesman role is ignored")
            << u"offline"_s << u"salesman"_s << u"en"_s << true << true << true << QString();
        QTest::newRow("online owner")
            << u"online"_s << u"owner"_s << u"en"_s << true << true << true << QString();
        QTest::newRow("online manager")
            << u"online"_s << u"manager"_s << u"en"_s << true << false << true << QString();
        QTest::newRow("online salesman") << u"online"_s << u"salesman"_s << u"en"_s << false << false << false
                                         << u"settings_salesman_en"_s;
        QTest::newRow("online salesman, Roman Urdu") << u"online"_s << u"salesman"_s << u"ur"_s << false
                                                     << false << false << u"settings_salesman_ur"_s;
    }
    void groupsFollowTheRole() {
        QFETCH(QString, mode);
        QFETCH(QString, role);
        QFETCH(QString, lang);
        QFETCH(bool, cylinders);
        QFETCH(bool, danger);
        QFETCH(bool, canSave);
        QFETCH(QString, shot);
        // A screenshot row gets a 1100×1480 window so the whole page fits in the shot. Other rows
        // keep the default size.
        Window w({{u"sync_mode"_s, mode},
                  {u"sync_role"_s, role},
                  {u"lang"_s, lang},
                  {u"shop_name"_s, u"Bismillah Gas"_s},
                  {u"owner_name"_s, u"Imran Khan"_s}},
                 // Tall enough for a screenshot of the whole page.
                 shot.isEmpty() ? testing::kWindowSize : QSize(1100, 1480));
        // These ten groups show for every mode and role in the table. Only cylinders and
        // dangerZone depend on the row.
        for (Group g :
             {Group::account, Group::onlineSync, Group::shopProfile, Group::language, Group::security,
              Group::printer, Group::support, Group::backup, Group::updates, Group::about})
            QVERIFY2(w.shown(g), qPrintable(u"group %1"_s.arg(int(g))));
        QCOMPARE(w.shown(Group::cylinders), cylinders);
        QCOMPARE(w.shown(Group::dangerZone), danger);
        // For a salesman the button is still present but disabled, so the lookup must succeed in
        // every row.
        auto* save = testing::child<Button>(w.page, u"saveProfile"_s);
        QVERIFY(save);
        QCOMPARE(save->isEnabled(), canSave);
        // The account panel, online sync and the profile at the left, in that order; the
        // rest at the right.
        const auto x = [&](Group g) { return w.page->group(g)->mapTo(w.page, QPoint()).x(); };
        const auto y = [&](Group g) { return w.page->group(g)->mapTo(w.page, QPoint()).y(); };
        QCOMPARE(x(Group::account), x(Group::onlineSync));
        QCOMPARE(x(Group::onlineSync), x(Group::shopProfile));
        QVERIFY(y(Group::account) < y(Group::onlineSync));
        QVERIFY(y(Group::onlineSync) < y(Group::shopProfile));
        // The right column is recognised by a larger x than the profile. Security and about then
        // share one x, showing they stack in that column.
        QVERIFY(x(Group::language) > x(Group::shopProfile));
        QVERIFY(x(Group::security) > x(Group::shopProfile));
        QCOMPARE(x(Group::security), x(Group::about));
        // The card at the top repeats the stored shop and owner names exactly as given in the
        // settings.
        QCOMPARE(testing::textOf(w.page, u"cardShop"_s), u"Bismillah Gas"_s);
        QCOMPARE(testing::textOf(w.page, u"cardOwner"_s), u"Imran Khan"_s);
        // The sync row shows only online.
        QCOMPARE(testing::child<SettingTile>(w.page, u"syncTile"_s)->isVisibleTo(w.page),
                 mode == u"online"_s);
        // The switch mirrors the stored sync_mode. tilesOpenTheirScreens shows that pressing it
        // does not flip it by itself.
        QCOMPARE(testing::child<SwitchTile>(w.page, u"onlineTile"_s)->isOn(), mode == u"online"_s);
        QCOMPARE(testing::textOf(w.page, u"aboutLine"_s), u"Tankora · v1.3.0"_s);
        // The expected note goes through strings::t with a key chosen by mode, so the check holds
        // in both languages of the table.
        QCOMPARE(testing::textOf(w.page, u"aboutNote"_s),
                 strings::t(mode == u"online"_s ? "online_how" : "offline_note_long"));
        if (!shot.isEmpty()) w.snap(shot);
    }

    void emptyShopNameShowsTheProductName() {
        Window w;
        // With no shop_name stored, the card falls back to the fixed product name.
        QCOMPARE(testing::textOf(w.page, u"cardShop"_s), u"Tankora"_s);
    }

    // The currency is trimmed, and an empty or all-blank entry falls back to Rs. For example, "
    // PKR " is stored as PKR, while "" and "   " are both stored as Rs.
    void profileSaveStoresSevenKeys_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("stored");
        QTest::newRow("a symbol") << u" PKR "_s << u"PKR"_s;
        QTest::newRow("empty is Rs") << QString() << u"Rs"_s;
        QTest::newRow("blanks are Rs") << u"   "_s << u"Rs"_s;
    }
    void profileSaveStoresSevenKeys() {
        QFETCH(QString, currency);
        QFETCH(QString, stored);
        Window w({{u"shop_name"_s, u"Old"_s}, {u"currency"_s, u"Rs"_s}});
        auto* shop = testing::child<TxtField>(w.page, u"shopField"_s);
        auto* owner = testing::child<TxtField>(w.page, u"ownerField"_s);
        auto* address = testing::child<TxtField>(w.page, u"addressField"_s);
        auto* note = testing::child<TxtField>(w.page, u"noteField"_s);
        auto* cur = testing::child<TxtField>(w.page, u"currencyField"_s);
        QVERIFY(shop && owner && address && note && cur);
        QCOMPARE(shop->text(), u"Old"_s);
        // The field opens with the stored value Old. It is cleared so the typed text replaces it
        // instead of joining it.
        shop->lineEdit()->clear();
        // "  Bismillah   Gas " is stored as "Bismillah Gas", so the shop name loses its outer
        // spaces and its inner run collapses to one. The owner's double space collapses the same
        // way. Address and note lose their outer spaces.
        testing::typeInto(shop, u"  Bismillah   Gas "_s);
        testing::typeInto(owner, u"Imran  Khan"_s);
        testing::typeInto(address, u"  Main Bazar  "_s);
        testing::typeInto(note->editor(), u"Thank you "_s);
        cur->lineEdit()->clear();
        testing::typeInto(cur, currency);
        // The save stamps sync_profile_at in milliseconds. The check allows 1 s of slack below the
        // time taken here.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(testing::click(w.page, u"saveProfile"_s));
        QTRY_COMPARE(w.toastText(), u"Saved"_s);
        QCOMPARE(w.app->shopName(), u"Bismillah Gas"_s);
        QCOMPARE(w.app->ownerName(), u"Imran Khan"_s);
        QCOMPARE(w.app->address(), u"Main Bazar"_s);
        QCOMPARE(w.app->receiptNote(), u"Thank you"_s);
        QCOMPARE(w.app->setting(u"currency"_s), stored);
        QVERIFY(w.app->setting(u"sync_profile_at"_s).toLongLong() >= before - 1000);
        // Stored, not only in memory.
        QCOMPARE(Repo::getSettings().value(u"shop_name"_s), u"Bismillah Gas"_s);
        // The card at the top refreshes from the saved name without the page being reopened.
        QCOMPARE(testing::textOf(w.page, u"cardShop"_s), u"Bismillah Gas"_s);
    }

    // The receipt footer is two lines tall; saving from further down the page leaves the
    // page where it was.
    void footerHasTwoLinesAndSaveKeepsTheScroll() {
        // At 520 px tall the page must scroll, which the next part needs.
        Window w({{u"shop_name"_s, u"Old"_s}, {u"owner_name"_s, u"Ali"_s}}, QSize(1000, 520));
        auto* note = testing::child<TxtField>(w.page, u"noteField"_s);
        QVERIFY(note && note->textEdit());
        // The footer's visible area must hold at least two lines of its own font. On failure the
        // actual height is printed.
        const int lineSpacing = QFontMetrics(note->textEdit()->font()).lineSpacing();
        QVERIFY2(note->textEdit()->viewport()->height() >= 2 * lineSpacing,
                 qPrintable(QString::number(note->textEdit()->viewport()->height())));
        auto* save = testing::child<Button>(w.page, u"saveProfile"_s);
        QVERIFY(save);
        QScrollArea* area = nullptr;
        // The nearest QScrollArea above the Save button is the one that scrolls the page.
        for (QWidget* p = save->parentWidget(); p && !area; p = p->parentWidget())
            area = qobject_cast<QScrollArea*>(p);
        QVERIFY(area);
        QScrollBar* bar = area->verticalScrollBar();
        // The range is zero until layout settles, so the test waits before scrolling.
        QTRY_VERIFY(bar->maximum() > 0);
        // Bringing Save into view with zero margins scrolls down. A value above zero proves the
        // page really moved.
        area->ensureWidgetVisible(save, 0, 0);
        QTRY_VERIFY(bar->value() > 0);
        const int at = bar->value();
        // Typing into the footer must not scroll the page either.
        testing::typeInto(note->editor(), u"Thank you"_s);
        QCOMPARE(bar->value(), at);
        // A real mouse press at the button's centre is used, as a user would save.
        QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
        QTRY_COMPARE(w.toastText(), u"Saved"_s);
        // Save is disabled while the save runs. Once it is enabled again, processEvents flushes
        // any queued relayout before the scroll position is compared.
        QTRY_VERIFY(save->isEnabled());
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), at);
        QCOMPARE(w.app->receiptNote(), u"Thank you"_s);
    }

    void enterInAFieldSaves() {
        Window w({{u"shop_name"_s, u"Old"_s}, {u"owner_name"_s, u"Ali"_s}});
        auto* cur = testing::child<TxtField>(w.page, u"currencyField"_s);
        QVERIFY(cur);
        // selectAll makes the typed AED replace the stored currency. Return in the line edit then
        // triggers the same save as the button.
        cur->lineEdit()->selectAll();
        testing::typeInto(cur, u"AED"_s);
        QVERIFY(testing::pressKey(Qt::Key_Return));
        QTRY_COMPARE(w.app->currencySym(), u"AED"_s);
        QCOMPARE(w.toastText(), u"Saved"_s);
    }

    void invalidProfileSavesNothing() {
        Window w({{u"shop_name"_s, u"Old"_s}});
        auto* shop = testing::child<TxtField>(w.page, u"shopField"_s);
        QVERIFY(shop);
        // The shop name is required. An empty one blocks the save, marks the field and shows an
        // error toast.
        shop->lineEdit()->clear();
        QVERIFY(testing::click(w.page, u"saveProfile"_s));
        QTRY_COMPARE(w.toastText(), u"Please fix the marked fields"_s);
        QVERIFY(w.toast()->isError());
        QVERIFY(!shop->error().isEmpty());
        // The 50 ms pause gives a wrongly started save time to reach storage before the stored
        // value is checked.
        QTest::qWait(50);
        QCOMPARE(Repo::getSettings().value(u"shop_name"_s), u"Old"_s);
    }

    void paperAndLanguageSaveAtOnce() {
        Window w;
        auto* paper = testing::child<SegmentedChoice>(w.page, u"paperChoice"_s);
        QVERIFY(paper);
        QCOMPARE(paper->selected(), 1);  // never chosen: 80 mm
        // Segment 3 is A4. The choice is stored at once, and unlike the profile save it shows no
        // toast.
        QVERIFY(testing::click(w.page, u"paper_a4"_s));
        QTRY_COMPARE(w.app->setting(u"print_paper"_s), u"a4"_s);
        QCOMPARE(paper->selected(), 3);
        QVERIFY(!w.toast());
        // From the keyboard: a segment takes Space.
        paper->segment(0)->setFocus(Qt::TabFocusReason);
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QTRY_COMPARE(w.app->setting(u"print_paper"_s), u"58"_s);
        QCOMPARE(paper->selected(), 0);
        auto* lang = testing::child<SegmentedChoice>(w.page, u"langChoice"_s);
        // English is segment 0. Choosing Urdu stores ur both in memory and in the settings table.
        QCOMPARE(lang->selected(), 0);
        QVERIFY(testing::click(w.page, u"langUrdu"_s));
        QTRY_COMPARE(w.app->lang(), u"ur"_s);
        QCOMPARE(Repo::getSettings().value(u"lang"_s), u"ur"_s);
    }

    // Entries answer the prompts in order, and "cancel" presses Cancel. Setting asks for the PIN
    // twice. Removing asks once for the current PIN. Changing asks for the current PIN, then the
    // new one twice. A wrong current PIN stops before any further prompt. Those rows give a single
    // entry, so an extra prompt would stay modal and fail the check after the entries.
    void pinItems_data() {
        QTest::addColumn<QString>("pinBefore");
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("pinAfter");  // empty: no PIN
        QTest::addColumn<QString>("toast");     // empty: none
        QTest::newRow("set") << QString() << u"lockTile"_s << QStringList{u"1234"_s, u"1234"_s} << u"1234"_s
                             << u"App lock is on"_s;
        QTest::newRow("two different PINs") << QString() << u"lockTile"_s << QStringList{u"1234"_s, u"4321"_s}
                                            << QString() << u"PINs do not match"_s;
        QTest::newRow("first prompt cancelled")
            << QString() << u"lockTile"_s << QStringList{u"cancel"_s} << QString() << QString();
        QTest::newRow("second prompt cancelled")
            << QString() << u"lockTile"_s << QStringList{u"1234"_s, u"cancel"_s} << QString() << QString();
        QTest::newRow("remove") << u"1111"_s << u"lockTile"_s << QStringList{u"1111"_s} << QString()
                                << u"App lock is off"_s;
        QTest::newRow("remove, wrong PIN")
            << u"1111"_s << u"lockTile"_s << QStringList{u"2222"_s} << u"1111"_s << u"Wrong PIN"_s;
        QTest::newRow("change") << u"1111"_s << u"changePinTile"_s
                                << QStringList{u"1111"_s, u"2468"_s, u"2468"_s} << u"2468"_s
                                << u"App lock is on"_s;
        QTest::newRow("change, wrong PIN asks nothing more")
            << u"1111"_s << u"changePinTile"_s << QStringList{u"9999"_s} << u"1111"_s << u"Wrong PIN"_s;
        QTest::newRow("change, mismatch keeps the old PIN")
            << u"1111"_s << u"changePinTile"_s << QStringList{u"1111"_s, u"2468"_s, u"2469"_s} << u"1111"_s
            << u"PINs do not match"_s;
    }
    void pinItems() {
        QFETCH(QString, pinBefore);
        QFETCH(QString, tile);
        QFETCH(QStringList, entries);
        QFETCH(QString, pinAfter);
        QFETCH(QString, toast);
        Window w;
        // setPin comes from ShopWindow and gives the app a PIN before the page is used.
        if (!pinBefore.isEmpty()) QVERIFY(w.setPin(pinBefore));
        auto* lock = testing::child<SwitchTile>(w.page, u"lockTile"_s);
        QCOMPARE(lock->isOn(), !pinBefore.isEmpty());
        // Change PIN is offered only while a PIN exists.
        QCOMPARE(w.tile(u"changePinTile"_s)->isVisibleTo(w.page), !pinBefore.isEmpty());
        QVERIFY(testing::click(w.page, tile));
        for (const QString& e : entries) QVERIFY2(w.answerPin(e), qPrintable(e));
        // Once every listed entry is answered, no modal may remain. This is what proves a wrong or
        // cancelled entry asks nothing more.
        QTRY_VERIFY(!w.root->topIsModal());
        if (toast.isEmpty()) {
            // In cancelled rows the 100 ms pause gives a toast time to appear before its absence
            // is checked.
            QTest::qWait(100);
            QVERIFY(!w.toast());
        } else {
            QTRY_COMPARE(w.toastText(), toast);
            // Only the wrong-PIN and mismatch toasts are errors. The on and off toasts are not.
            QCOMPARE(w.toast()->isError(), toast == u"Wrong PIN"_s || toast == u"PINs do not match"_s);
        }
        QCOMPARE(w.app->pinEnabled(), !pinAfter.isEmpty());
        // A kept or newly set PIN must also be the one the app accepts, not just any PIN.
        if (!pinAfter.isEmpty()) QVERIFY(w.app->checkPin(pinAfter));
        QCOMPARE(lock->isOn(), !pinAfter.isEmpty());
        // Lock now is offered only while a PIN exists after the action.
        QCOMPARE(w.tile(u"lockNowTile"_s)->isVisibleTo(w.page), !pinAfter.isEmpty());
    }

    void lockNowCoversTheWindow() {
        Window w;
        QVERIFY(w.setPin(u"1234"_s));
        QVERIFY(testing::click(w.page, u"lockNowTile"_s));
        // The lock covers the window as a LockPage on top. isStart() is false, so this is not the
        // lock shown at start.
        auto* lock = qobject_cast<LockPage*>(w.root->top());
        QVERIFY(lock);
        QVERIFY(!lock->isStart());
        QVERIFY(LockScreen::showing());
    }

    void tilesOpenTheirScreens_data() {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("opened");
        // Each tile gets keyboard focus and takes Return, and each must push its own page on top.
        QTest::newRow("cylinder types") << u"cylindersTile"_s << u"stock"_s;
        QTest::newRow("updates") << u"updatesTile"_s << u"updates"_s;
        QTest::newRow("online switch") << u"onlineTile"_s << u"sync"_s;
    }
    void tilesOpenTheirScreens() {
        QFETCH(QString, tile);
        QFETCH(QString, opened);
        Window w;
        w.tile(tile)->setFocus(Qt::TabFocusReason);
        QVERIFY(testing::pressKey(Qt::Key_Return));
        QWidget* top = w.root->top();
        if (opened == u"stock"_s) QVERIFY(qobject_cast<StockPage*>(top));
        if (opened == u"updates"_s) QVERIFY(qobject_cast<UpdatesPage*>(top));
        if (opened == u"sync"_s) {
            QVERIFY(qobject_cast<SyncPage*>(top));
            // When opened from settings the sync page is not in setup mode.
            QCOMPARE(qobject_cast<SyncPage*>(top)->fromSetup(), false);
            // The switch shows the stored mode; it does not flip by itself.
            QVERIFY(!testing::child<SwitchTile>(w.page, u"onlineTile"_s)->isOn());
        }
        // Each comes back to the settings with its back arrow.
        auto* bar = top->findChild<AppBar*>();
        QVERIFY(bar && bar->backButton());
        QTest::mouseClick(bar->backButton(), Qt::LeftButton);
        QTRY_COMPARE(w.root->top(), w.page);
    }

    void updatesTileShowsTheVersion() {
        Window w;
        // The subtitle carries the same version as the about line.
        QCOMPARE(w.tile(u"updatesTile"_s)->subtitle(), u"Your version: v1.3.0"_s);
    }

    void backupSharesTheCopyBehindTheBusyFlag() {
        Window w;
        QVERIFY(testing::click(w.page, u"backupTile"_s));
        // The busy flag and the busy ring are set as soon as the click returns, before the copy
        // finishes.
        QVERIFY(w.page->busy());
        QVERIFY(testing::child<QWidget>(w.page, u"busyRing"_s)->isVisibleTo(w.page));
        // While busy the page takes no clicks: no second backup starts.
        QVERIFY(testing::click(w.page, u"backupTile"_s));
        QVERIFY(testing::click(w.page, u"webFileTile"_s));
        QVERIFY(w.idle());
        QCOMPARE(w.platform->shares.size(), 1);
        // The backup is shared as a .db file. After that, the web data file shares a .json.
        QVERIFY(w.platform->shares.first().path.endsWith(u".db"_s));
        QVERIFY(!testing::child<QWidget>(w.page, u"busyRing"_s)->isVisibleTo(w.page));
        QVERIFY(testing::click(w.page, u"webFileTile"_s));
        QVERIFY(w.page->busy());
        QVERIFY(w.idle());
        // QTRY waits in case the share is recorded a little after the flag clears.
        QTRY_COMPARE(w.platform->shares.size(), 2);
        QVERIFY(w.platform->shares.last().path.endsWith(u".json"_s));
    }

    void fileActionFailuresEndInAToast_data() {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("lang");
        // Zero throws the plain runtime_error. A non-zero code throws a FileError whose text is
        // the system's strerror, yet the toast must show the fault's own advice, in the window's
        // language.
        QTest::addColumn<int>(
            "errnoCode");  // the system's refusal of the copy; 0: a failure of no known kind
        QTest::addColumn<QString>("message");
        QTest::newRow("backup") << u"backupTile"_s << u"en"_s << 0 << u"The disk is full"_s;
        QTest::newRow("web data file") << u"webFileTile"_s << u"en"_s << 0 << u"The disk is full"_s;
        // The restore row fails on the junk file chosen below, not on a share.
        QTest::newRow("restore of no backup")
            << u"restoreTile"_s << u"en"_s << 0 << u"This is not a Tankora backup file"_s;
        // The system's own words never show: the fault's text says what to do.
        QTest::newRow("backup onto a full disk") << u"backupTile"_s << u"en"_s << ENOSPC
                                                 << u"The disk is full, so this could not be saved. Free "
                                                    u"some space on the disk (delete or move files "
                                                    "you do not need), then try again."_s;
        QTest::newRow("backup onto a full disk, Roman Urdu")
            << u"backupTile"_s << u"ur"_s << ENOSPC
            << u"Disk bhar chuki hai, is liye yeh save nahi ho saka. Disk par kuch jagah khali karein (ghair "
               "zaroori files delete ya kahin aur move karein), phir dobara koshish karein."_s;
        QTest::newRow("web data file into a read-only folder")
            << u"webFileTile"_s << u"en"_s << EROFS
            << u"The file or its folder is read-only, or the app may not write there. Check the folder (its "
               "permissions, or whether the drive is write-protected), then restart the app."_s;
    }
    void fileActionFailuresEndInAToast() {
        QFETCH(QString, tile);
        QFETCH(QString, lang);
        QFETCH(int, errnoCode);
        QFETCH(QString, message);
        // Kept is checked after the failure to show that a failed file action changes no setting.
        Window w({{u"shop_name"_s, u"Kept"_s}, {u"lang"_s, lang}});
        w.platform->failShare = true;
        if (errnoCode != 0)
            w.platform->shareFailure = std::make_exception_ptr(
                FileError(u"/home/noor/Documents/Tankora_backup_20261214_1331.db"_s,
                          QString::fromLocal8Bit(std::strerror(errnoCode)), errnoCode));
        // The junk path is set for every row, but only restore opens it. Restore first asks a
        // question, which is answered yes.
        w.platform->fileToOpen = junkFile();
        QVERIFY(testing::click(w.page, tile));
        if (tile == u"restoreTile"_s) QVERIFY(w.answer(true));
        // The toast shows as the flag clears (a backup takes long on a busy machine).
        QVERIFY(w.idle());
        QVERIFY(w.toast());
        QVERIFY(w.toast()->isError());
        QCOMPARE(w.toastText(), message);
        // Only the disk-full rows are saved as screenshots, one per language.
        if (errnoCode == ENOSPC) w.snap(u"settings_backup_disk_full_"_s + lang);
        QCOMPARE(Repo::getSettings().value(u"shop_name"_s), u"Kept"_s);
        // The flag is clear: the action can be tried again.
        w.platform->failShare = false;
        // With no file to open, the retried restore ends quietly. The check is only that the page
        // is no longer busy.
        w.platform->fileToOpen.clear();
        const int shares = int(w.platform->shares.size());
        QVERIFY(testing::click(w.page, tile));
        if (tile == u"restoreTile"_s) QVERIFY(w.answer(true));
        QVERIFY(w.idle());
        // For the share tiles, exactly one new share proves the second attempt really ran.
        if (tile != u"restoreTile"_s) QTRY_COMPARE(int(w.platform->shares.size()), shares + 1);
    }

    // file is empty for no file chosen, or good for a real backup. That backup is taken while the
    // shop is named Then and renamed Now afterwards, so shopAfter Then means the backup was
    // restored.
    void restore_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("file");  // "", "good"
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("shopAfter");
        QTest::newRow("online: refused before any question")
            << u"online"_s << u"good"_s << true << u"Switch to offline mode before restoring a backup."_s
            << u"Now"_s;
        QTest::newRow("question cancelled") << u"offline"_s << u"good"_s << false << QString() << u"Now"_s;
        QTest::newRow("no file chosen") << u"offline"_s << QString() << true << QString() << u"Now"_s;
        QTest::newRow("a good backup")
            << u"offline"_s << u"good"_s << true << u"Backup restored"_s << u"Then"_s;
    }
    void restore() {
        QFETCH(QString, mode);
        QFETCH(QString, file);
        QFETCH(bool, confirm);
        QFETCH(QString, toast);
        QFETCH(QString, shopAfter);
        Window w({{u"shop_name"_s, u"Then"_s}});
        QString backup;
        if (file == u"good"_s) {
            // makeBackupNow runs through AppDb::run. Its copy is then placed at chosen.db,
            // removing any earlier copy first because QFile::copy does not overwrite.
            auto made = AppDb::run([] { return Backup::makeBackupNow(); });
            QVERIFY(testing::finished(made, 10000));
            backup = testing::dataDir().filePath(u"chosen.db"_s);
            QFile::remove(backup);
            QVERIFY(QFile::copy(made.result(), backup));
        }
        // The rename and the mode are saved after the backup was taken, so the backup still holds
        // Then.
        QVERIFY(testing::finished(w.app->save({{u"shop_name"_s, u"Now"_s}, {u"sync_mode"_s, mode}})));
        w.platform->fileToOpen = backup;
        int bumps = 0;
        // The connection is made after the setup save, so any bump comes from the restore alone.
        connect(&w.bus, &DataBus::changed, this, [&] { ++bumps; });
        QVERIFY(testing::click(w.page, u"restoreTile"_s));
        if (mode == u"online"_s) {
            // Online, the restore is refused with a toast and no question ever opens.
            QVERIFY(!w.dialog());
        } else {
            QVERIFY(w.answer(confirm));
            QVERIFY(w.idle());
        }
        if (toast.isEmpty()) {
            QTest::qWait(100);
            QVERIFY(!w.toast());
        } else {
            QTRY_COMPARE(w.toastText(), toast);
        }
        QCOMPARE(w.app->shopName(), shopAfter);
        QCOMPARE(Repo::getSettings().value(u"shop_name"_s), shopAfter);
        // The bus reports a change only when a backup was actually restored.
        QCOMPARE(bumps > 0, shopAfter == u"Then"_s);
        // The file prompt opens once, only after an offline confirmation. It also opens in the
        // no-file row, where it returns nothing. Online refusal and a declined question open none.
        QCOMPARE(w.platform->openTitles.size(), mode == u"offline"_s && confirm ? 1 : 0);
    }

    // pin empty means no PIN is set and no prompt comes. answers are the two questions in order. A
    // wrong or cancelled PIN stops before any question, and declining either question keeps the
    // data. Only a wrong PIN shows a toast.
    void deleteAll_data() {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QStringList>("pinEntries");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("toast");
        QTest::newRow("PIN prompt cancelled")
            << u"1234"_s << QStringList{u"cancel"_s} << QList<bool>{} << false << QString();
        QTest::newRow("wrong PIN") << u"1234"_s << QStringList{u"0000"_s} << QList<bool>{} << false
                                   << u"Wrong PIN"_s;
        QTest::newRow("first question declined")
            << QString() << QStringList{} << QList<bool>{false} << false << QString();
        QTest::newRow("second question declined")
            << QString() << QStringList{} << QList<bool>{true, false} << false << QString();
        QTest::newRow("both confirmed")
            << QString() << QStringList{} << QList<bool>{true, true} << true << QString();
        QTest::newRow("right PIN, both confirmed")
            << u"1234"_s << QStringList{u"1234"_s} << QList<bool>{true, true} << true << QString();
    }
    void deleteAll() {
        QFETCH(QString, pin);
        QFETCH(QStringList, pinEntries);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, deleted);
        QFETCH(QString, toast);
        // setup_done is 1 so the deletion shows as setupDone() turning false.
        Window w({{u"shop_name"_s, u"Doomed"_s}, {u"setup_done"_s, u"1"_s}});
        if (!pin.isEmpty()) QVERIFY(w.setPin(pin));
        Customer c;
        c.name = u"Asif"_s;
        const qint64 customer = Repo::saveCustomer(c);
        QVERIFY(customer > 0);
        // A sign-in left from an online time goes with the data.
        QVERIFY(testing::finished(SyncService::instance().writeToken(u"stale-token"_s)));
        QVERIFY(testing::click(w.page, u"deleteAllTile"_s));
        for (const QString& e : pinEntries) QVERIFY(w.answerPin(e));
        for (bool a : answers) QVERIFY(w.answer(a));
        if (deleted) {
            // A deletion is awaited until setup is undone. Other rows get a fixed 100 ms for
            // anything wrongly started to show.
            QTRY_VERIFY(!w.app->setupDone());
        } else {
            QTest::qWait(100);
        }
        QTRY_VERIFY(!w.root->topIsModal());
        QCOMPARE(w.app->setupDone(), !deleted);
        QCOMPARE(w.app->shopName(), deleted ? QString() : u"Doomed"_s);
        QCOMPARE(Repo::customer(customer).has_value(), !deleted);
        // QTRY allows the token file's removal to lag behind the data.
        QTRY_COMPARE(QFile::exists(SyncService::authFile()), !deleted);
        // Writing an empty token leaves later tests starting with no token.
        QVERIFY(testing::finished(SyncService::instance().writeToken(QString())));
        if (toast.isEmpty())
            QVERIFY(!w.toast());
        else
            QCOMPARE(w.toastText(), toast);
    }

    // The first question says which copies of the shop go (the app's own, in its folder,
    // named) and which stay (those saved elsewhere), in the shop's language.
    void deleteAllSaysWhichCopiesGo_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("stay");  // the sentence about the copies that stay
        QTest::newRow("English") << u"en"_s
                                 << u"Backups you saved in another folder or on a USB drive stay."_s;
        QTest::newRow("Roman Urdu")
            << u"ur"_s << u"Jo backup aap ne kisi aur folder ya USB mein save kiye hain woh rahenge."_s;
    }
    void deleteAllSaysWhichCopiesGo() {
        QFETCH(QString, lang);
        QFETCH(QString, stay);
        Window w({{u"shop_name"_s, u"Doomed"_s}, {u"setup_done"_s, u"1"_s}, {u"lang"_s, lang}});
        QVERIFY(testing::click(w.page, u"deleteAllTile"_s));
        QTRY_VERIFY(w.dialog());
        // The folder is compared in native separators, since that is how the question shows it.
        const QString folder = QDir::toNativeSeparators(AppDb::folder());
        // The message label holds the question as rich text, its paragraphs apart.
        const QString said = testing::visibleLabelTexts(w.dialog()).join(u"\n"_s);
        // The question is rich text. The translated message followed by two <br> tags proves the
        // paragraphs are apart.
        QVERIFY2(said.contains(strings::t("delete_all_msg") + u"<br><br>"_s), qPrintable(said));
        // The app's own folder appears in parentheses.
        QVERIFY2(said.contains(u"("_s + folder + u")"_s), qPrintable(said));
        QVERIFY2(said.contains(stay), qPrintable(said));
        w.snap(u"settings_delete_all_"_s + lang);
        // Declining the first question leaves setup done and the data in place.
        QVERIFY(w.answer(false));
        QTRY_VERIFY(!w.root->topIsModal());
        QVERIFY(w.app->setupDone());
    }

    // Delete-all while a sync run waits for a pull's answer: the run is stopped and waited
    // for before the shop's file goes, so the answer, when it comes, writes nothing of the
    // old online shop into the new, empty one, and the engine stays offline.
    void deleteAllDuringAPull() {
        testing::TestServer server;
        QVERIFY(server.start());
        // The relay sits between the engine and the test server so pull answers can be held.
        Relay relay(server.port());
        qputenv("TANKORA_SERVICE_URL", relay.base().toUtf8());
        // Whatever the outcome, the service URL goes back to a local port where nothing answers.
        const auto back = qScopeGuard([] { qputenv("TANKORA_SERVICE_URL", "http://127.0.0.1:9/backend"); });
        SyncService& engine = SyncService::instance();
        Window w({{u"setup_done"_s, u"1"_s}, {u"shop_name"_s, u"Noor Gas"_s}});
        // The engine is initialised with this window's app and published on the bus, so the page's
        // delete-all sees it.
        QVERIFY(testing::finished(engine.init(w.app.get())));
        w.publish(&w.bus, &engine);
        QFuture<OnlineAccount> up =
            engine.signup(QString(), QString(), u"Noor"_s, u"secret1"_s, u"03002220002"_s, u"Noor Gas"_s);
        QVERIFY(testing::finished(up, 30000));
        QFuture<void> join = engine.goOnline(up.result(), JoinMode::upload);
        QVERIFY(testing::finished(join, 30000));
        join.waitForFinished();
        // The shop is online and idle before the held pull starts.
        QTRY_VERIFY(engine.state() == SyncState::idle);
        // A customer of the online shop that this computer has not pulled yet.
        {
            QString out;
            // The shop's version is raised and a customer row is written at that version. The next
            // pull therefore has a row to bring in. On failure, the server's output is printed.
            QVERIFY2(
                server.sql(
                    u"UPDATE shops SET version = version + 1 WHERE id = 1; "
                    "INSERT INTO rows (shop_id, tbl, uid, version, updated_at, data) VALUES "
                    "(1, 'customers', '66666666666666666666666666666666', "
                    "(SELECT version FROM shops WHERE id = 1), 5, "
                    "'{\"name\":\"Old shop\",\"type\":\"retail\",\"opening_balance\":0,\"active\":1}')"_s,
                    &out),
                qPrintable(out));
        }
        // Every request line containing /sync/pull gets its answer held. Everything else passes
        // through.
        relay.fault = [](const QByteArray& line) {
            return line.contains("/sync/pull") ? Relay::Fault::delayAnswer : Relay::Fault::none;
        };
        QFuture<void> run = engine.sync();
        // The test waits until a pull answer is actually held before deleting.
        QTRY_VERIFY_WITH_TIMEOUT(relay.delayed() > 0, 30000);
        QVERIFY(testing::click(w.page, u"deleteAllTile"_s));
        // No PIN is set, so delete-all asks just its two questions.
        QVERIFY(w.answer(true));
        QVERIFY(w.answer(true));
        // The deletion completes while the pull answer is still held.
        QTRY_VERIFY_WITH_TIMEOUT(!w.app->setupDone(), 30000);
        // The held answer comes now, after the shop was deleted.
        relay.release();
        QTRY_VERIFY_WITH_TIMEOUT(run.isFinished(), 30000);
        // The count runs through Repo::run. Zero customers proves the released answer wrote
        // nothing into the new shop.
        QFuture<int> customers =
            Repo::run([] { return AppDb::db().execAndGet("SELECT COUNT(*) FROM customers").getInt(); });
        QVERIFY(testing::finished(customers));
        QCOMPARE(customers.result(), 0);
        QCOMPARE(engine.state(), SyncState::offline);
        // An empty sync cursor and a missing token file show that nothing of the online shop
        // survived.
        QCOMPARE(w.app->setting(u"sync_cursor"_s), QString());
        QVERIFY(!QFile::exists(SyncService::authFile()));
    }

    // Online against the real service: the switch asks first; cancelled nothing changes,
    // confirmed the shop leaves (token gone, sign-in ended on the service) with its toast.
    void goingOffline() {
        testing::TestServer server;
        QVERIFY(server.start());
        qputenv("TANKORA_SERVICE_URL", server.base().toUtf8());
        // Whatever the outcome, the service URL goes back to a local port where nothing answers.
        const auto back = qScopeGuard([] { qputenv("TANKORA_SERVICE_URL", "http://127.0.0.1:9/backend"); });
        SyncService& engine = SyncService::instance();
        Window w({{u"setup_done"_s, u"1"_s}, {u"shop_name"_s, u"Noor Gas"_s}});
        QVERIFY(testing::finished(engine.init(w.app.get())));
        w.publish(&w.bus, &engine);
        QFuture<OnlineAccount> up =
            engine.signup(QString(), QString(), u"Noor"_s, u"secret1"_s, u"03002220001"_s, u"Noor Gas"_s);
        QVERIFY(testing::finished(up, 30000));
        const OnlineAccount acc = up.result();
        QFuture<void> join = engine.goOnline(acc, JoinMode::upload);
        QVERIFY(testing::finished(join, 30000));
        join.waitForFinished();
        // After joining, the switch shows online.
        QTRY_VERIFY(testing::child<SwitchTile>(w.page, u"onlineTile"_s)->isOn());

        QVERIFY(testing::click(w.page, u"onlineTile"_s));
        QTRY_VERIFY(w.dialog());
        // The confirmation is recognised by its visible Switch to offline label.
        QVERIFY(testing::visibleLabelTexts(w.dialog()).contains(u"Switch to offline"_s));
        w.snap(u"settings_go_offline_en"_s);
        // Declining keeps the shop online with the same token.
        QVERIFY(w.answer(false));
        QTRY_VERIFY(!w.root->topIsModal());
        QVERIFY(w.app->isOnline());
        QFuture<QString> token = engine.readToken();
        QVERIFY(testing::finished(token));
        QCOMPARE(token.result(), acc.token);

        // From the keyboard, and the tile keeps the focus while the shop leaves: never the
        // shop name with all of its text selected, which the next key would replace.
        auto* tile = testing::child<SwitchTile>(w.page, u"onlineTile"_s);
        auto* shop = testing::child<TxtField>(w.page, u"shopField"_s);
        tile->setFocus(Qt::TabFocusReason);
        // Space on the focused switch opens the same confirmation as a click.
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QVERIFY(w.answer(true));
        QTRY_VERIFY(!w.root->topIsModal());
        // While the shop leaves, focus must not land in the shop name, where its selected text
        // would be overwritten by the next key.
        QVERIFY(!shop->lineEdit()->hasFocus());
        QTRY_COMPARE(w.toastText(), u"You are in offline mode"_s);
        QVERIFY(!w.app->isOnline());
        // The switch is disabled while leaving. Once it is enabled again, the focus must be back
        // on it.
        QTRY_VERIFY(tile->isEnabled());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tile));
        QVERIFY(!shop->lineEdit()->hasSelectedText());
        QVERIFY(!testing::child<SwitchTile>(w.page, u"onlineTile"_s)->isOn());
        token = engine.readToken();
        QVERIFY(testing::finished(token));
        QVERIFY(token.result().isEmpty());
        // A request made with the old token is refused by the service, which proves the sign-in
        // was ended there, not only forgotten locally.
        QFuture<ApiClient::Json> me = ApiClient(server.base(), acc.token).get(u"/auth/me"_s);
        QVERIFY(testing::finished(me, 15000));
        QVERIFY_THROWS_EXCEPTION(ApiException, me.result());
    }

    // Without a company the title falls back to the generic help text. A known phone is put before
    // the fixed subtitle text with a middle dot.
    void supportTileFollowsTheContact_data() {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("nothing known")
            << QString() << QString() << u"Help & support"_s << u"WhatsApp or call us"_s;
        QTest::newRow("company and phone") << u"Kelvaro Tech"_s << u"0300 1234567"_s << u"Kelvaro Tech"_s
                                           << u"0300 1234567 · WhatsApp or call us"_s;
        QTest::newRow("phone only") << QString() << u"042-111"_s << u"Help & support"_s
                                    << u"042-111 · WhatsApp or call us"_s;
    }
    void supportTileFollowsTheContact() {
        QFETCH(QString, company);
        QFETCH(QString, phone);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        Window w;
        // The contact is set after the window opens, so the tile must follow changes while shown.
        // The window's destructor clears the contact again.
        SupportInfo::current().set(
            SupportInfo(company, phone, support::waDigits(phone), QString(), QString()));
        QCOMPARE(w.tile(u"supportTile"_s)->title(), title);
        QCOMPARE(w.tile(u"supportTile"_s)->subtitle(), subtitle);
        // The page's title and settings_rules::supportTitle agree on the same contact.
        QCOMPARE(settings_rules::supportTitle(SupportInfo::current().value()), title);
    }
};

TANKORA_TEST_MAIN(TstSettingsPage)
#include "tst_settings_page.moc"
