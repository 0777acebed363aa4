// Start-up and the root view on a real main window: the first run on an empty data
// folder, setup into the shell, the start-up lock, the re-lock after an absence on the
// injectable clock, rebuilds (language, currency) that discard the old tree but keep
// an overlay lock, and the failure message with exit code 1.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/db.h"
#include "data/repo.h"
#include "support/app_test.h"
#include "support/shop_builder.h"
#include "support/test_server.h"
#include "sync/sync_service.h"
#include "ui/dashboard/dashboard_page.h"
#include "ui/desktop_shell.h"
#include "ui/lock_page.h"
#include "ui/sales/new_sale_page.h"
#include "ui/setup_page.h"
#include "ui/sync/sync_page.h"
#include "widgets/dialogs.h"
#include "widgets/fields.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// The program's start on a main window, with the overlay locks it shows and an
// absence from the screen on the injectable clock.
struct Running : testing::MainWindow {
    LockPage* overlay() const {
        auto* lock = qobject_cast<LockPage*>(nav()->top());
        return lock && !lock->isStart() ? lock : nullptr;
    }
    int overlays() const {
        int n = 0;
        for (int i = 0; i < nav()->depth(); ++i)
            if (auto* l = qobject_cast<LockPage*>(nav()->pageAt(i)); l && !l->isStart()) ++n;
        return n;
    }
    // Away for `ms` awake, then `asleepMs` with the computer suspended.
    void away(qint64 ms, qint64 asleepMs = 0) {
        window.hide();
        ui_clock::advance(ms);
        ui_clock::sleep(asleepMs);
        window.show();
    }
    static void enter(LockPage* lock, const QString& pin) {
        for (QChar c : pin) testing::click(lock, u"key%1"_s.arg(c.digitValue()));
    }
};

}  // namespace

class TstTankoraApp : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testing::useAppStyle(); }
    // Every case but the first run starts from a fresh shop that has been set up, so a
    // case that failed half-way (in Roman Urdu, with a PIN) leaves nothing for the next.
    void init() {
        ui_clock::setManual(true);
        if (QByteArray(QTest::currentTestFunction()) == "firstRunCreatesTheShopAndShowsSetup") return;
        // The test thread writes the shop itself before the app starts on it again.
        AppDb::setWorkerOnly(false);
        testing::freshShop();
        Repo::saveSettings({{u"shop_name"_s, u"Bismillah Gas"_s},
                            {u"owner_name"_s, u"Imran Khan"_s},
                            {u"lang"_s, u"en"_s},
                            {u"setup_done"_s, u"1"_s}});
        AppDb::close();
    }
    void cleanup() {
        ui_clock::setManual(false);
        LockScreen::forget();
    }

    void firstRunCreatesTheShopAndShowsSetup() {
        const QString folder = testing::dataDir().path();
        QVERIFY(!QFileInfo::exists(folder + u"/data"_s));
        Running r;
        QVERIFY(!r.startup.failed());
        QVERIFY(QFileInfo(folder + u"/data"_s).isDir());
        QVERIFY(QFileInfo::exists(folder + u"/data/tankora.db"_s));
        QCOMPARE(AppDb::filePath(), folder + u"/data/tankora.db"_s);
        auto types = Repo::run([] { return Repo::types(false); });
        QVERIFY(testing::finished(types));
        QCOMPARE(types.result().size(), 4);
        QCOMPARE(r.root()->rootKey(), u"en|Rs|setup"_s);
        QVERIFY(r.screen<SetupPage>());
        // Every statement runs on the worker from here on.
        QVERIFY(AppDb::workerOnly());
        QVERIFY(strings::desktopWording());

        QCOMPARE(r.window.windowTitle(), u"Tankora"_s);
        QCOMPARE(r.window.size(), QSize(1280, 800));
        QCOMPARE(r.window.minimumSize(), QSize(1100, 680));
        QVERIFY(r.window.isVisible());
        r.snap(u"setup"_s);

        auto* setup = r.screen<SetupPage>();
        auto* shop = testing::child<TxtField>(setup, u"shopField"_s);
        auto* owner = testing::child<TxtField>(setup, u"ownerField"_s);
        QVERIFY(shop && owner);
        testing::typeInto(shop, u"Bismillah Gas"_s);
        QTest::keyClicks(owner->lineEdit(), u"Imran Khan"_s);
        QVERIFY(testing::click(setup, u"startButton"_s));
        QTRY_COMPARE(r.root()->rootKey(), u"en|Rs|app"_s);
        auto* shell = r.screen<DesktopShell>();
        QVERIFY(shell);
        QCOMPARE(shell->current(), u"home"_s);
        auto* tab = qobject_cast<desktop_shell::TabPage*>(shell->contentNavigator()->top());
        QVERIFY(tab);
        QVERIFY(qobject_cast<DashboardPage*>(tab->page()));
        QCOMPARE(tab->title(), strings::t("dashboard"));
        QCOMPARE(r.nav()->depth(), 1);
        r.snap(u"shell"_s);
    }

    void relockAfterAnAbsence_data() {
        QTest::addColumn<bool>("pin");
        QTest::addColumn<qint64>("awayMs");
        QTest::addColumn<qint64>("asleepMs");
        QTest::addColumn<int>("locks");
        QTest::newRow("119 s stays open") << true << qint64(119000) << qint64(0) << 0;
        QTest::newRow("120 s locks") << true << qint64(120000) << qint64(0) << 1;
        QTest::newRow("no PIN never locks") << false << qint64(600000) << qint64(0) << 0;
        // Minimised, suspended for hours, restored within a minute of waking.
        QTest::newRow("suspend locks") << true << qint64(60000) << qint64(5 * 3600000) << 1;
    }
    void relockAfterAnAbsence() {
        QFETCH(bool, pin);
        QFETCH(qint64, awayMs);
        QFETCH(qint64, asleepMs);
        Running r;
        QVERIFY(r.screen<DesktopShell>());
        if (pin) QVERIFY(r.setPin(u"1234"_s));
        r.away(awayMs, asleepMs);
        QTEST(r.overlays(), "locks");
        // Shown twice after the one absence, then away long again: still one lock.
        QShowEvent again;
        QCoreApplication::sendEvent(r.root(), &again);
        QTEST(r.overlays(), "locks");
        if (r.overlays() == 1) {
            r.snap(u"lock_overlay"_s);
            r.away(600000);
            QCOMPARE(r.overlays(), 1);
            Running::enter(r.overlay(), u"1234"_s);
            QCOMPARE(r.overlays(), 0);
            QVERIFY(!LockScreen::showing());
            QVERIFY(r.screen<DesktopShell>()->isVisible());
        }
        if (pin) QVERIFY(r.clearPin());
    }

    // A half-made sale, the window away long enough to lock, the PIN: the focus is back
    // on the sale's control that had it, so the next key goes on with the sale. Before,
    // the lock was put up while the window was not active yet and handed the focus to
    // the sidebar's first row, where Enter opened the dashboard and dropped the sale.
    void relockGivesTheFocusBackToTheOpenScreen() {
        Running r;
        auto* shell = r.screen<DesktopShell>();
        QVERIFY(shell);
        QVERIFY(r.setPin(u"1234"_s));
        shell->newSale();
        auto* page = qobject_cast<NewSalePage*>(shell->contentNavigator()->top());
        QVERIFY(page);
        QTRY_VERIFY(page->loaded());
        shell->contentNavigator()->finishTransition();
        QWidget* qty = page->focusChain().value(2);
        QVERIFY(qty);
        qty->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(qty->hasFocus());
        r.away(130000);
        QCOMPARE(r.overlays(), 1);
        // The window manager makes the window active again, after it has shown.
        QApplication::setActiveWindow(&r.window);
        QTRY_VERIFY(r.window.isActiveWindow());
        Running::enter(r.overlay(), u"1234"_s);
        QCOMPARE(r.overlays(), 0);
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(testing::namesOf({QApplication::focusWidget()}), testing::namesOf({qty}));
        QVERIFY(QApplication::focusWidget() == qty);
        QVERIFY(r.clearPin());
    }

    void rebuildWhileLockedKeepsTheLock() {
        Running r;
        QVERIFY(r.setPin(u"1234"_s));
        auto* oldShell = r.screen<DesktopShell>();
        QPointer<QWidget> oldTree = r.nav();
        QTest::mouseClick(oldShell->navRow(u"lock"_s), Qt::LeftButton);
        QCOMPARE(r.overlays(), 1);
        // A currency symbol that arrives while the lock shows rebuilds the tree.
        QVERIFY(r.save({{u"currency"_s, u"PKR"_s}}));
        QCOMPARE(r.root()->rootKey(), u"en|PKR|app"_s);
        QVERIFY(oldTree.isNull());
        QVERIFY(r.screen<DesktopShell>());
        QCOMPARE(r.overlays(), 1);
        QVERIFY(!r.screen<DesktopShell>()->isVisible());
        QVERIFY(LockScreen::showing());
        Running::enter(r.overlay(), u"1234"_s);
        QCOMPARE(r.nav()->depth(), 1);
        QCOMPARE(fmt::currencySymbol(), u"PKR"_s);
        QVERIFY(r.save({{u"currency"_s, u"Rs"_s}}));
        QVERIFY(r.clearPin());
    }

    void rebuildDiscardsDialogsAndReturnsToTheDashboard() {
        Running r;
        QPointer<DesktopShell> shell = r.screen<DesktopShell>();
        QVERIFY(shell);
        QTest::mouseClick(shell->navRow(u"sales"_s), Qt::LeftButton);
        QVERIFY(testing::click(shell, u"newSaleButton"_s));
        common::confirmDialog(shell->contentNavigator()->top(), u"Question"_s, u"Sure?"_s, [](bool) {});
        QCOMPARE(r.nav()->depth(), 2);
        QVERIFY(testing::click(shell, u"languageToggle"_s));
        QTRY_COMPARE(r.root()->rootKey(), u"ur|Rs|app"_s);
        QVERIFY(r.settle());
        // The old shell is gone (a new one may well be given its address).
        QVERIFY(shell.isNull());
        auto* fresh = r.screen<DesktopShell>();
        QVERIFY(fresh);
        QCOMPARE(r.nav()->depth(), 1);
        QCOMPARE(fresh->current(), u"home"_s);
        QCOMPARE(fresh->contentNavigator()->depth(), 1);
        auto* toggle = testing::child<QAbstractButton>(fresh, u"languageToggle"_s);
        QVERIFY(toggle);
        QCOMPARE(toggle->text(), u"Roman Urdu"_s);
        QCOMPARE(fresh->navRow(u"sales"_s)->text(), strings::t("sales"));
        r.snap(u"shell_urdu"_s);
        // The new tree holds the keyboard focus, so F2 works at once.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && fresh->isAncestorOf(focus));
        QTest::keyClick(focus, Qt::Key_F2);
        QCOMPARE(fresh->contentNavigator()->depth(), 2);
        QVERIFY(r.save({{u"lang"_s, u"en"_s}}));
        QCOMPARE(r.root()->rootKey(), u"en|Rs|app"_s);
    }

    void logInFromSetupOpensSyncOnTheNewTree() {
        Running r;
        // A reload that finds setup undone goes back to setup.
        QVERIFY(r.save({{u"setup_done"_s, u"0"_s}}));
        QCOMPARE(r.root()->rootKey(), u"en|Rs|setup"_s);
        QPointer<SetupPage> setup = r.screen<SetupPage>();
        QVERIFY(setup);
        QVERIFY(testing::click(setup, u"langUrdu"_s));
        QVERIFY(testing::click(setup, u"loginButton"_s));
        // Storing Roman Urdu rebuilds the tree; the sync screen opens over the new setup.
        QTRY_COMPARE(r.root()->rootKey(), u"ur|Rs|setup"_s);
        QTRY_COMPARE(r.nav()->depth(), 2);
        // A new setup page, the old one gone (the new one may well take its address).
        QTRY_VERIFY(setup.isNull());
        QVERIFY(r.screen<SetupPage>());
        auto* sync = qobject_cast<SyncPage*>(r.nav()->top());
        QVERIFY(sync);
        QCOMPARE(sync->titleKey(), u"online_sync"_s);
        QVERIFY(sync->fromSetup());
        QVERIFY(r.save({{u"setup_done"_s, u"1"_s}, {u"lang"_s, u"en"_s}}));
        QCOMPARE(r.root()->rootKey(), u"en|Rs|app"_s);
    }

    void startLockThenShell() {
        {
            Running first;
            QVERIFY(first.setPin(u"2468"_s));
        }
        Running r;
        QCOMPARE(r.root()->rootKey(), u"en|Rs|locked"_s);
        auto* lock = r.screen<LockPage>();
        QVERIFY(lock && lock->isStart());
        r.snap(u"lock_start"_s);
        // Coming back from an absence while the start-up lock shows adds nothing.
        r.away(600000);
        QCOMPARE(r.nav()->depth(), 1);
        Running::enter(lock, u"2468"_s);
        QTRY_COMPARE(r.root()->rootKey(), u"en|Rs|app"_s);
        QVERIFY(r.screen<DesktopShell>());
        QVERIFY(!r.app()->locked());
        QVERIFY(r.clearPin());
    }

    void failureShowsAMessageAndEndsWithOne_data() {
        QTest::addColumn<QString>("broken");
        QTest::newRow("data folder is a file") << u"folder"_s;
        QTest::newRow("database is no database") << u"database"_s;
    }
    void failureShowsAMessageAndEndsWithOne() {
        QFETCH(QString, broken);
        QTemporaryDir elsewhere;
        const QByteArray before = qgetenv("TANKORA_DATA_DIR");
        QString dataDir = elsewhere.path() + u"/shop"_s;
        if (broken == u"folder"_s) {
            QFile f(dataDir);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a folder");
        } else {
            QVERIFY(QDir().mkpath(dataDir + u"/data"_s));
            QFile f(dataDir + u"/data/tankora.db"_s);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        AppDb::close();
        qputenv("TANKORA_DATA_DIR", dataDir.toUtf8());
        {
            Running r;
            QVERIFY(r.startup.failed());
            QVERIFY(!r.root());
            QVERIFY(r.window.isVisible());
            auto* view = r.window.centralWidget();
            QCOMPARE(view->objectName(), u"startupFailure"_s);
            QCOMPARE(testing::textOf(view, u"failureTitle"_s), strings::t("startup_failed"));
            QCOMPARE(testing::textOf(view, u"failureMessage"_s), strings::t("db_open_failed"));
            if (broken == u"folder"_s) {
                QVERIFY(testing::textOf(view, u"failureDetail"_s).contains(u"shop"_s));
                r.snap(u"startup_failed"_s);
            }
            QCOMPARE(r.startup.exitCode(0), 1);
            QVERIFY(testing::click(view, u"closeAppButton"_s));
            QVERIFY(!r.window.isVisible());
        }
        // The broken file is left as it was.
        if (broken == u"database"_s) QCOMPARE(QFileInfo(dataDir + u"/data/tankora.db"_s).size(), 4096);
        AppDb::close();
        qputenv("TANKORA_DATA_DIR", before);
        AppDb::setFolder(testing::dataDir().path() + u"/data"_s);
    }

    // A log-in from first-run setup joins the online shop; going online ends setup, so
    // the whole screen tree gives way to the shell, and the toast that the shop is online
    // shows there.
    void joinFromSetupSaysOnlineOnTheShell() {
        testing::TestServer server;
        QVERIFY(server.start());
        const QByteArray url = qgetenv("TANKORA_SERVICE_URL");
        qputenv("TANKORA_SERVICE_URL", server.base().toUtf8());
        const auto back = qScopeGuard([url] { qputenv("TANKORA_SERVICE_URL", url); });
        SyncService& engine = SyncService::instance();
        // The online shop, made on another computer.
        QFuture<OnlineAccount> made =
            engine.signup(QString(), QString(), u"Noor"_s, u"secret1"_s, u"03001234567"_s, u"Noor Gas"_s);
        QVERIFY(testing::finished(made, 30000));
        made.waitForFinished();

        Running r;
        QVERIFY(r.save({{u"setup_done"_s, u"0"_s}}));
        auto* setup = r.screen<SetupPage>();
        QVERIFY(setup);
        QVERIFY(testing::click(setup, u"loginButton"_s));
        QTRY_COMPARE(r.nav()->depth(), 2);
        auto* page = qobject_cast<SyncPage*>(r.nav()->top());
        QVERIFY(page && page->fromSetup());
        testing::typeInto(testing::child<TxtField>(page, u"loginField"_s), u"03001234567"_s);
        testing::typeInto(testing::child<TxtField>(page, u"passwordField"_s), u"secret1"_s);
        QVERIFY(testing::click(page, u"connectButton"_s));
        // Nothing on this computer yet: the online shop comes down unasked.
        QTRY_VERIFY_WITH_TIMEOUT(r.screen<DesktopShell>(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(common::currentToast(&r.window), 60000);
        QCOMPARE(common::currentToast(&r.window)->text(), u"You are online. Data syncs by itself."_s);
        QVERIFY(!common::currentToast(&r.window)->isError());
        QVERIFY(r.app()->isOnline());
        QCOMPARE(r.app()->shopName(), u"Noor Gas"_s);
        QCOMPARE(engine.state(), SyncState::idle);
        r.snap(u"shell_online_after_setup"_s);
        // Offline again for whatever runs after.
        QFuture<void> off = engine.goOffline();
        QVERIFY(testing::finished(off, 30000));
        off.waitForFinished();
    }
};

TANKORA_TEST_MAIN(TstTankoraApp)
#include "tst_tankora_app.moc"
