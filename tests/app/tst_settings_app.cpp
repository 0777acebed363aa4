// The settings screen inside the real app: a restore and a deletion of all data rebuild
// the whole screen tree from the new file (no screen of the old shop stays), a restored
// file with a PIN opens on the start-up lock, and the profile saved there shows in the
// shell (a new currency symbol rebuilding the app on its home section).
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/db.h"
#include "data/repo.h"
#include "services/backup.h"
#include "services/platform.h"
#include "support/app_test.h"
#include "ui/desktop_shell.h"
#include "ui/lock_page.h"
#include "ui/settings/settings_page.h"
#include "ui/setup_page.h"
#include "widgets/fields.h"
#include "widgets/nav.h"
#include "widgets/platform_ui.h"
#include "widgets/toast.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A started MainWindow with setup finished, shop "Then", owner "Ali", English and Rs. It installs
// a TestPlatform whose fileToOpen a test sets, and the destructor uninstalls that platform again.
struct Running : testing::MainWindow {
    Running() {
        QVERIFY(save({{u"setup_done"_s, u"1"_s},
                      {u"shop_name"_s, u"Then"_s},
                      {u"owner_name"_s, u"Ali"_s},
                      {u"lang"_s, u"en"_s},
                      {u"currency"_s, u"Rs"_s}}));
        Platform::install(platform);
    }
    ~Running() { Platform::install(nullptr); }
    // The shell on its settings section.
    SettingsPage* settings() {
        // This is null when the root view shows no DesktopShell, for example on the start lock or
        // on setup.
        auto* shell = screen<DesktopShell>();
        if (!shell) return nullptr;
        shell->open(u"settings"_s);
        // This is null if anything other than a SettingsPage is on top of the content navigator
        // after opening "settings".
        return qobject_cast<SettingsPage*>(shell->contentNavigator()->top());
    }
    [[nodiscard]] bool answer(bool yes) {
        // Waits up to 3 s for a modal to reach the top of the navigator, then clicks OK or Cancel
        // on it. It returns false when no modal came or the click failed.
        if (!QTest::qWaitFor([&] { return nav()->topIsModal(); }, 3000)) return false;
        return testing::click(nav()->top(), yes ? u"okButton"_s : u"cancelButton"_s);
    }
    QString toastText() const {
        // currentToast takes a non-const window, hence the const_cast in this const method.
        auto* t = common::currentToast(const_cast<QMainWindow*>(&window));
        return t ? t->text() : QString();
    }
    std::shared_ptr<TestPlatform> platform = std::make_shared<TestPlatform>();
};

qint64 customerCount() {
    auto f = Repo::run([] { return qint64(Repo::customers().size()); });
    // The count is read on the Repo worker. It is -1 when that work does not finish, so a later
    // comparison fails instead of waiting forever.
    return testing::finished(f) ? f.result() : -1;
}

}  // namespace

class TstSettingsApp : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testing::useAppStyle(); }
    void cleanup() { LockScreen::forget(); }

    void restoreRebuildsTheWholeTree_data() {
        QTest::addColumn<bool>("pin");
        QTest::newRow("no PIN: the shell of the restored shop") << false;
        QTest::newRow("a PIN: the start-up lock") << true;
    }
    void restoreRebuildsTheWholeTree() {
        QFETCH(bool, pin);
        Running r;
        // The PIN is set before the backup so the backup file carries it. It is cleared again
        // below, so only the restored file can bring the start lock back.
        if (pin) QVERIFY(r.setPin(u"1357"_s));
        const qint64 customersThen = customerCount();
        // makeBackupNow runs on the database worker and yields the backup's path. That file is
        // copied to chosen.db, which stands as the file the user picks.
        auto made = AppDb::run([] { return Backup::makeBackupNow(); });
        QVERIFY(testing::finished(made, 10000));
        const QString chosen = testing::dataDir().filePath(u"chosen.db"_s);
        QFile::remove(chosen);
        QVERIFY(QFile::copy(made.result(), chosen));
        if (pin) QVERIFY(r.clearPin());
        // The shop moves on after the backup.
        QVERIFY(r.save({{u"shop_name"_s, u"Now"_s}}));
        auto added = Repo::run([] {
            Customer c;
            c.name = u"Asif"_s;
            return Repo::saveCustomer(c);
        });
        QVERIFY(testing::finished(added));
        QCOMPARE(customerCount(), customersThen + 1);

        SettingsPage* page = r.settings();
        QVERIFY(page);
        // A QPointer turns null when its widget is deleted, which proves the old shell and page
        // were destroyed and not reused.
        QPointer<QWidget> oldShell = r.screen<DesktopShell>();
        QPointer<QWidget> oldPage = page;
        QCOMPARE(r.screen<DesktopShell>()->shopText(), u"Now"_s);
        r.platform->fileToOpen = chosen;
        QVERIFY(testing::click(page, u"restoreTile"_s));
        QVERIFY(r.answer(true));
        QTRY_VERIFY(oldShell.isNull());
        QVERIFY(r.settle());
        QVERIFY(oldPage.isNull());
        QTRY_COMPARE(r.toastText(), u"Backup restored"_s);
        QCOMPARE(r.app()->shopName(), u"Then"_s);
        QCOMPARE(customerCount(), customersThen);
        if (pin) {
            auto* lock = r.screen<LockPage>();
            QVERIFY(lock && lock->isStart());
            // The root key is language|currency|mode, and the restored PIN gives the locked mode.
            QCOMPARE(r.root()->rootKey(), u"en|Rs|locked"_s);
            QVERIFY(r.clearPin());
            r.app()->unlockStart();
            QVERIFY(r.settle());
        } else {
            auto* shell = r.screen<DesktopShell>();
            QVERIFY(shell);
            QCOMPARE(shell->shopText(), u"Then"_s);
            // The rebuilt shell opens on its home section, not on settings where the restore
            // started.
            QCOMPARE(shell->current(), u"home"_s);
        }
    }

    void deleteAllOpensFirstRunSetup() {
        Running r;
        SettingsPage* page = r.settings();
        QVERIFY(page);
        QPointer<QWidget> oldShell = r.screen<DesktopShell>();
        QVERIFY(testing::click(page, u"deleteAllTile"_s));
        QVERIFY(r.answer(true));
        // Deleting all data asks twice, and both answers are yes.
        QVERIFY(r.answer(true));
        QTRY_VERIFY(r.screen<SetupPage>());
        QVERIFY(oldShell.isNull());
        // The new setup screen keeps "en" and "Rs" in its root key. The shop name and the
        // customers are gone.
        QCOMPARE(r.root()->rootKey(), u"en|Rs|setup"_s);
        QCOMPARE(r.app()->shopName(), QString());
        QCOMPARE(customerCount(), 0);
        // No toast follows a deletion.
        QCOMPARE(r.toastText(), QString());
    }

    // Backup now with the system's save window closed: the copy stays only in the app's
    // folder, and the toast says it is no backup yet, in the shop's language.
    void cancelledBackupSaysThereIsNoBackup_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("start");  // how the toast begins
        QTest::newRow("English") << u"en"_s << u"The backup was not saved"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s << u"Backup save nahi hua"_s;
    }
    void cancelledBackupSaysThereIsNoBackup() {
        QFETCH(QString, lang);
        QFETCH(QString, start);
        Running r;
        QVERIFY(r.save({{u"lang"_s, lang}}));
        // The app's own platform, with the real save window.
        platform_ui::install();
        SettingsPage* page = r.settings();
        QVERIFY(page);
        QVERIFY(testing::click(page, u"backupTile"_s));
        QFileDialog* dlg = nullptr;
        // Scans the top-level widgets for a visible QFileDialog and keeps the last one found.
        const auto saveWindow = [&dlg] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dlg = d;
            return dlg != nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(saveWindow(), 30000);
        // Rejecting the dialog is the same as closing the save window without saving.
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 30000);
        QTRY_COMPARE(r.toastText(), strings::t("backup_not_saved"));
        // The full text must match the translated string, and its beginning must match this row's
        // language.
        QVERIFY(r.toastText().startsWith(start));
        auto* toast = common::currentToast(&r.window);
        QVERIFY(toast && toast->isError());
        r.snap(u"settings_backup_not_saved_"_s + lang);
    }

    void profileShowsInTheShellAndACurrencyRebuilds() {
        Running r;
        SettingsPage* page = r.settings();
        QVERIFY(page);
        auto* shop = testing::child<TxtField>(page, u"shopField"_s);
        auto* currency = testing::child<TxtField>(page, u"currencyField"_s);
        QVERIFY(shop && currency);
        // The field is cleared first so that the typed text replaces the saved name.
        shop->lineEdit()->clear();
        testing::typeInto(shop, u"Madina Gas"_s);
        QCOMPARE(shop->text(), u"Madina Gas"_s);
        QVERIFY(testing::click(page, u"saveProfile"_s));
        // The save goes through the worker, so the shop name is waited for for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(r.app()->shopName(), u"Madina Gas"_s, 10000);
        QTRY_COMPARE(r.screen<DesktopShell>()->shopText(), u"Madina Gas"_s);
        // The root key is unchanged by a new shop name, so the tree is not rebuilt.
        QCOMPARE(r.root()->rootKey(), u"en|Rs|app"_s);
        // Still the same tree: only a new language, currency or mode rebuilds.
        QCOMPARE(r.screen<DesktopShell>()->current(), u"settings"_s);

        currency->lineEdit()->clear();
        testing::typeInto(currency, u"PKR"_s);
        QVERIFY(testing::click(page, u"saveProfile"_s));
        // A new currency changes the root key, which rebuilds the app, and the shell then opens on
        // home.
        QTRY_COMPARE(r.root()->rootKey(), u"en|PKR|app"_s);
        QVERIFY(r.settle());
        QCOMPARE(fmt::currencySymbol(), u"PKR"_s);
        QCOMPARE(r.screen<DesktopShell>()->current(), u"home"_s);
        QVERIFY(r.save({{u"currency"_s, u"Rs"_s}}));
    }
};

TANKORA_TEST_MAIN(TstSettingsApp)
#include "tst_settings_app.moc"
