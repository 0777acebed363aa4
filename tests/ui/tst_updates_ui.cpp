// The update screens: the size and progress texts and the status looks as tables; the
// offer dialog (optional and required), the progress dialog and its failure toast, the
// app updates screen against the real server's update folder, and the check after the
// shell has appeared.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QtTest>

#include "core/strings.h"
#include "core/theme.h"
#include "core/version.h"
#include "support/test_server.h"
#include "support/ui_test.h"
#include "sync/updates.h"
#include "ui/updates/offer_dialog.h"
#include "ui/updates/progress_dialog.h"
#include "ui/updates/update_texts.h"
#include "ui/updates/updates_page.h"
#include "ui/updates/updates_ui.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/switch_button.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// Builds a version 1.4.0 manifest with the given build numbers. The tests expect a minBuild equal
// to build (19, 19) to give the required offer and a minBuild of 0 to give the optional one. The
// default size of 52428800 bytes is 50 × 1024 × 1024, which the texts show as "50.0 MB". The
// checksum is 64 characters long, the length of a hex SHA-256.
UpdateInfo manifest(int build, int minBuild, qint64 size = 52428800,
                    const QString& notes = u"Faster sales list.\nReceipts show the deposit."_s) {
    UpdateInfo m;
    m.version = u"1.4.0"_s;
    m.build = build;
    m.minBuild = minBuild;
    m.size = size;
    m.notes = notes;
    m.url = u"https://127.0.0.1:9/downloads/x"_s;
    m.sha256 = QString(64, u'a');
    return m;
}

// The offer dialog is whatever sits on top of the window's root. qobject_cast gives null when
// something else is on top, so the tests use this both to find the dialog and to check that it
// closed.
OfferDialog* offerOn(const testing::GuiWindow& w) {
    return qobject_cast<OfferDialog*>(w.root->top());
}

// The label of a label-value row.
QString valueOf(const QObject* root, const QString& name) {
    auto* kv = testing::child<KV>(root, name);
    return kv ? kv->value() : QString();
}

}  // namespace

// One test server is started for the whole case. Its downloads folder is where publish writes the
// manifest the update check reads, so each test that depends on the server's answer removes or
// rewrites that file first.
class TstUpdatesUi : public QObject {
    Q_OBJECT

    testing::TestServer server_;
    // Local folder served under the downloads prefix; it is set in initTestCase before the server
    // starts.
    QString downloads_;

    // Overwrites the manifest at the file name Updates::target() gives, so the next check sees
    // exactly body; Truncate drops any longer earlier content. A failing QVERIFY here returns only
    // from this helper, not from the calling test.
    void publish(const QByteArray& body) {
        QFile f(QDir(downloads_).filePath(Updates::target().manifest));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body);
    }

  private slots:
    // The folder must exist before the server starts serving it. TANKORA_SERVICE_URL is then set
    // to the local server's base address for the checks made below.
    void initTestCase() {
        testing::useAppStyle();
        downloads_ = QDir(server_.folder()).filePath(u"downloads"_s);
        QVERIFY(QDir().mkpath(downloads_));
        QVERIFY(server_.start({{"downloads", "downloads"}}));
        qputenv("TANKORA_SERVICE_URL", server_.base().toUtf8());
    }
    // Runs after every test function, so a test that switched the UI clock to manual does not
    // leave later tests on it.
    void cleanup() { ui_clock::setManual(false); }

    // ---- Texts ------------------------------------------------------------------

    void texts_data() {
        // Each row gives a byte size, a progress fraction, the expected megabyte text and the
        // expected progress line. 1572864 bytes is 1.5 × 1048576, so "1.5 MB", and 0.374 shows as
        // 37%. 0.995 shows as 100%, so the percentage is rounded, not truncated. A 1-byte size
        // still prints "0.0 MB", while size 0 gives an empty MB text and a line that ends after
        // its last separator.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("mb");
        QTest::addColumn<QString>("line");
        QTest::newRow("50 MB at the start")
            << qint64(52428800) << 0.0 << u"50.0 MB"_s << u"v1.4.0  \u00b7  0%  \u00b7  50.0 MB"_s;
        QTest::newRow("37 %") << qint64(1572864) << 0.374 << u"1.5 MB"_s
                              << u"v1.4.0  \u00b7  37%  \u00b7  1.5 MB"_s;
        QTest::newRow("rounds up") << qint64(1) << 0.995 << u"0.0 MB"_s
                                   << u"v1.4.0  \u00b7  100%  \u00b7  0.0 MB"_s;
        QTest::newRow("no size") << qint64(0) << 0.5 << QString() << u"v1.4.0  \u00b7  50%  \u00b7  "_s;
    }
    void texts() {
        QFETCH(qint64, size);
        QFETCH(double, value);
        // QTEST compares with the column of the same name in the current data row.
        QTEST(updates_ui::mb(size), "mb");
        QTEST(updates_ui::progressLine(u"1.4.0"_s, value, size), "line");
    }

    // statusLooks passes 18 as the last argument, so build 19 reads as newer and 18 as up to date.
    // While checking, the glyph is sync and the title upd_checking in both rows, but the colour
    // still follows what is known: orange with a newer build, navy with nothing read.
    void statusLooks_data() {
        QTest::addColumn<bool>("checking");
        QTest::addColumn<int>("build");  // 0: no manifest read
        QTest::addColumn<int>("glyph");
        QTest::addColumn<uint>("color");
        QTest::addColumn<QString>("title");
        using G = updates_ui::StatusLook::Glyph;
        QTest::newRow("nothing read")
            << false << 0 << int(G::info) << uint(theme::navy) << u"check_updates"_s;
        QTest::newRow("newer") << false << 19 << int(G::update) << uint(theme::accentOrange)
                               << u"upd_available"_s;
        QTest::newRow("up to date") << false << 18 << int(G::verified) << uint(theme::green)
                                    << u"upd_up_to_date"_s;
        QTest::newRow("checking, newer shown")
            << true << 19 << int(G::sync) << uint(theme::accentOrange) << u"upd_checking"_s;
        QTest::newRow("checking, nothing yet")
            << true << 0 << int(G::sync) << uint(theme::navy) << u"upd_checking"_s;
    }
    void statusLooks() {
        QFETCH(bool, checking);
        QFETCH(int, build);
        // A build of 0 stands for no manifest and is passed as nullopt; any other build is wrapped
        // in a manifest with minBuild 0.
        const auto look =
            updates_ui::statusLook(checking, build ? std::optional(manifest(build, 0)) : std::nullopt, 18);
        QTEST(int(look.glyph), "glyph");
        QTEST(uint(look.color), "color");
        QTEST(QString::fromLatin1(look.titleKey), "title");
        // The look's dots flag must equal checking in every row.
        QCOMPARE(look.dots, checking);
    }

    // ---- Offer ------------------------------------------------------------------

    void optionalOffer_data() {
        // Both languages run the same checks; only the translated texts and the snapshot names
        // differ.
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void optionalOffer() {
        QFETCH(QString, lang);
        testing::ShopWindow w({{u"lang"_s, lang}});
        auto* home = w.open(new QWidget);
        // minBuild 0 makes this the optional form, so the required line is absent and both Skip
        // and Later exist.
        updates_ui::offerUpdate(home, manifest(19, 0));
        OfferDialog* dlg = offerOn(w);
        QVERIFY(dlg);
        QCOMPARE(dlg->titleLabel()->text(), strings::t("upd_available"));
        QCOMPARE(valueOf(dlg, u"offerCurrent"_s), u"v"_s + QString::fromLatin1(version::name()));
        QCOMPARE(valueOf(dlg, u"offerLatest"_s), u"v1.4.0"_s);
        QCOMPARE(valueOf(dlg, u"offerSize"_s), u"50.0 MB"_s);
        QVERIFY(dlg->findChildren<QWidget*>(u"offerRequired"_s).isEmpty());
        QVERIFY(testing::child<QAbstractButton>(dlg, u"offerSkip"_s));
        QVERIFY(testing::child<QAbstractButton>(dlg, u"offerLater"_s));
        QVERIFY(testing::child<QAbstractButton>(dlg, u"offerNow"_s)->width() >= 150);
        // The main button has the focus: an Enter at once updates, it never skips.
        QTRY_COMPARE(QApplication::focusWidget(), testing::child<QWidget>(dlg, u"offerNow"_s));
        w.snap(u"update_offer_optional_"_s + lang);
        // Dismissed with Escape: nothing stored.
        QVERIFY(testing::pressKey(Qt::Key_Escape));
        QVERIFY(!offerOn(w));
        // Escape differs from Skip, which does store the build (see skipStoresTheBuild).
        QCOMPARE(w.app->setting(u"update_skip"_s), QString());
    }

    void skipStoresTheBuild() {
        testing::ShopWindow w;
        auto* home = w.open(new QWidget);
        // Size 0 and empty notes: the dialog leaves out the size row and the notes label rather
        // than showing empty values.
        updates_ui::offerUpdate(home, manifest(19, 0, 0, QString()));
        OfferDialog* dlg = offerOn(w);
        QVERIFY(dlg);
        QVERIFY(dlg->findChildren<KV*>(u"offerSize"_s).isEmpty());  // no size, no row
        QVERIFY(dlg->findChildren<QLabel*>(u"offerNotes"_s).isEmpty());
        QVERIFY(testing::click(dlg, u"offerSkip"_s));
        // QTRY_COMPARE retries, for five seconds by default, because the setting and the toast may
        // land after the click returns.
        QTRY_COMPARE(w.app->setting(u"update_skip"_s), u"19"_s);
        QTRY_COMPARE(w.toastText(), strings::t("upd_skipped"));
        QVERIFY(!offerOn(w));
    }

    void requiredOffer_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void requiredOffer() {
        QFETCH(QString, lang);
        testing::ShopWindow w({{u"lang"_s, lang}});
        auto* home = w.open(new QWidget);
        // minBuild equal to build gives the required form: with no Skip and no Later, Update now
        // is the only way on.
        updates_ui::offerUpdate(home, manifest(19, 19));
        OfferDialog* dlg = offerOn(w);
        QVERIFY(dlg);
        QCOMPARE(testing::textOf(dlg, u"offerRequired"_s), strings::t("upd_required"));
        QVERIFY(dlg->findChildren<QWidget*>(u"offerSkip"_s).isEmpty());
        QVERIFY(dlg->findChildren<QWidget*>(u"offerLater"_s).isEmpty());
        w.snap(u"update_offer_required_"_s + lang);
        // Neither Escape nor a click on the scrim closes it.
        QVERIFY(testing::pressKey(Qt::Key_Escape));
        // A click near the window's top-left corner lands on the scrim, outside the dialog.
        QTest::mouseClick(w.root->window(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(offerOn(w), dlg);
        // Update now opens the progress dialog; its address fails and says so.
        QVERIFY(testing::click(dlg, u"offerNow"_s));
        // After the click the offer gives way to the progress dialog. That dialog closes once the
        // download fails, leaving no modal on top, and an error toast remains.
        QTRY_VERIFY(!w.root->topIsModal());
        QTRY_VERIFY(w.toast() && w.toast()->isError());
    }

    // ---- Progress ---------------------------------------------------------------

    void progressDialog_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void progressDialog() {
        QFETCH(QString, lang);
        testing::ShopWindow w({{u"lang"_s, lang}});
        w.open(new QWidget);
        // The progress dialog is opened on its own, without an offer, and the test sets its value
        // by hand.
        auto* dlg = new ProgressDialog(manifest(19, 0));
        QVERIFY(dlg->open(w.root->top()));
        QCOMPARE(testing::textOf(dlg, u"progressLine"_s), u"v1.4.0  \u00b7  0%  \u00b7  50.0 MB"_s);
        QCOMPARE(testing::textOf(dlg, u"progressNote"_s), strings::t("upd_installing"));
        w.snap(u"update_progress_start_"_s + lang);
        dlg->setValue(0.374);
        // The size text stays at 50.0 MB for any value; only the percentage moves, so 0.374
        // becomes 37%.
        QCOMPARE(testing::textOf(dlg, u"progressLine"_s), u"v1.4.0  \u00b7  37%  \u00b7  50.0 MB"_s);
        QCOMPARE(testing::child<UpdateProgressBar>(dlg, u"progressBar"_s)->height(), 8);
        w.snap(u"update_progress_"_s + lang);
        // Escape does not dismiss the progress dialog: it stays on top.
        QVERIFY(testing::pressKey(Qt::Key_Escape));
        QCOMPARE(w.root->top(), dlg);
    }

    void failedDownloadClosesTheDialogWithAToast_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("message");
        // Three ways a download fails: a plain-http address, a version holding a path step, and an
        // address where nobody answers. The first two carry fixed messages from update_rules. The
        // last has no fixed text, so the test only checks that some text is shown.
        QTest::newRow("not https") << u"http://127.0.0.1:9/x"_s << u"1.4.0"_s << update_rules::kNotSecure;
        QTest::newRow("bad version") << u"https://127.0.0.1:9/x"_s << u"../1"_s << update_rules::kBadVersion;
        QTest::newRow("nobody listens") << u"https://127.0.0.1:9/x"_s << u"1.4.0"_s << QString();
    }
    void failedDownloadClosesTheDialogWithAToast() {
        QFETCH(QString, url);
        QFETCH(QString, version);
        QFETCH(QString, message);
        testing::ShopWindow w;
        auto* home = w.open(new QWidget);
        UpdateInfo m = manifest(19, 0);
        m.url = url;
        m.version = version;
        // startUpdate is called directly, without an offer first. In every row the modal must end
        // up closed, with an error toast left behind.
        updates_ui::startUpdate(home, m);
        QTRY_VERIFY(!w.root->topIsModal());
        QTRY_VERIFY(w.toast());
        QVERIFY(w.toast()->isError());
        if (!message.isEmpty())
            QCOMPARE(w.toastText(), message);
        else
            QVERIFY(!w.toastText().isEmpty());
    }

    // ---- The app updates screen -------------------------------------------------

    void updatesPage_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QByteArray>("served");  // empty: no manifest on the server
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("updateButton");
        QTest::addColumn<bool>("failed");
        // The installed app is v1.3.0 build 18, as updCurrent shows below, so build 19 counts as
        // newer and build 18 as current. An empty body means no manifest is served. The check then
        // fails, the title falls back to check_updates, no latest row is compared, and the error
        // line shows.
        const QByteArray newer =
            "{\"version\":\"1.4.0\",\"build\":19,\"size\":52428800,\"notes\":\"Faster sales list.\"}";
        const QByteArray same = "{\"version\":\"1.3.0\",\"build\":18}";
        QTest::newRow("newer") << u"en"_s << newer << u"upd_available"_s << u"v1.4.0 (19)"_s << true << false;
        QTest::newRow("newer, Roman Urdu")
            << u"ur"_s << newer << u"upd_available"_s << u"v1.4.0 (19)"_s << true << false;
        QTest::newRow("up to date") << u"en"_s << same << u"upd_up_to_date"_s << u"v1.3.0 (18)"_s << false
                                    << false;
        QTest::newRow("failed, Roman Urdu")
            << u"ur"_s << QByteArray() << u"check_updates"_s << QString() << false << true;
    }
    void updatesPage() {
        QFETCH(QString, lang);
        QFETCH(QByteArray, served);
        QFETCH(bool, failed);
        // Removed first so that a manifest left by an earlier row or test cannot answer this
        // check.
        QFile::remove(QDir(downloads_).filePath(Updates::target().manifest));
        if (!served.isEmpty()) publish(served);
        // A skipped build plays no part here.
        testing::ShopWindow w({{u"lang"_s, lang}, {u"update_skip"_s, u"19"_s}, {u"update_auto"_s, u"0"_s}});
        auto* page = w.open(new UpdatesPage);
        // The page starts its check as it opens, so the first title is the checking text with
        // three dots appended.
        QVERIFY(page->checking());
        QCOMPARE(testing::textOf(page, u"updStatusTitle"_s), strings::t("upd_checking") + u"..."_s);
        QTRY_VERIFY(!page->checking());
        QFETCH(QString, title);
        // The title column holds a string key, which is translated here in the row's language.
        QCOMPARE(testing::textOf(page, u"updStatusTitle"_s), strings::t(title.toLatin1().constData()));
        QCOMPARE(valueOf(page, u"updCurrent"_s), u"v1.3.0 (18)"_s);
        QFETCH(QString, latest);
        if (!latest.isEmpty()) QCOMPARE(valueOf(page, u"updLatest"_s), latest);
        QFETCH(bool, updateButton);
        QCOMPARE(testing::child<QAbstractButton>(page, u"updNow"_s)->isVisibleTo(page), updateButton);
        QCOMPARE(testing::child<QLabel>(page, u"updError"_s)->isVisibleTo(page), failed);
        if (failed) QCOMPARE(testing::textOf(page, u"updError"_s), strings::t("upd_check_failed"));
        // A successful check is stored and shown; a failed one leaves nothing.
        QTRY_COMPARE(w.app->setting(u"update_checked"_s).isEmpty(), failed);
        QTRY_COMPARE(testing::child<QLabel>(page, u"updLastChecked"_s)->isVisibleTo(page), !failed);
        QVERIFY(!testing::child<SwitchButton>(page, u"updAuto"_s)->isChecked());
        // The data tag becomes part of the snapshot name, with spaces turned into underscores and
        // commas dropped: "newer, Roman Urdu" gives "updates_page_newer_Roman_Urdu".
        w.snap(u"updates_page_"_s +
               QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_').remove(u','));
    }

    void switchStoresTheSetting() {
        // Serves an up-to-date manifest for the page's check; this test only looks at the switch.
        publish("{\"version\":\"1.3.0\",\"build\":18}");
        testing::ShopWindow w;
        auto* page = w.open(new UpdatesPage);
        auto* sw = testing::child<SwitchButton>(page, u"updAuto"_s);
        QVERIFY(sw->isChecked());  // empty setting: on
        sw->setFocus();
        // Space turns the focused switch off, stored as "0", and Return turns it back on, stored
        // as "1", so both keys toggle it.
        QVERIFY(testing::pressKey(Qt::Key_Space));
        QTRY_COMPARE(w.app->setting(u"update_auto"_s), u"0"_s);
        QVERIFY(testing::pressKey(Qt::Key_Return));
        QTRY_COMPARE(w.app->setting(u"update_auto"_s), u"1"_s);
    }

    // ---- After the shell appears ------------------------------------------------

    void checkAfterTheShellAppears_data() {
        // shown says whether the window is still visible when the delay ends, and offered whether
        // an offer dialog is expected. A hidden window brings no request at all, and a failed
        // check with no manifest brings no offer.
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("offered");
        const QByteArray newer = "{\"version\":\"1.4.0\",\"build\":19}";
        QTest::newRow("offered 3 s after") << newer << true << true;
        QTest::newRow("hidden by then") << newer << false << false;
        QTest::newRow("no offer on failure") << QByteArray() << true << false;
    }
    void checkAfterTheShellAppears() {
        QFETCH(QByteArray, served);
        QFETCH(bool, shown);
        QFile::remove(QDir(downloads_).filePath(Updates::target().manifest));
        if (!served.isEmpty()) publish(served);
        // On the manual clock the test sets the time itself with advance, so it can stop one
        // millisecond before kStartDelayMs and then step across it.
        ui_clock::setManual(true);
        testing::ShopWindow w;
        auto* shell = w.open(new QWidget);
        // Counts GET lines for the downloads folder in the server's access log; a larger count
        // later means the check reached the server.
        const int before = int(server_.accessLog().count(" GET /downloads/"));
        updates_ui::checkUpdatesOnStart(shell);
        ui_clock::advance(updates_ui::kStartDelayMs - 1);
        // A real wait lets queued work run. The delay has not been reached yet, so no request may
        // appear.
        QTest::qWait(200);
        QCOMPARE(int(server_.accessLog().count(" GET /downloads/")), before);  // not yet
        // Hiding the window before the delay ends must stop the check, so with shown false the
        // count has to stay at before.
        if (!shown) w.win->hide();
        ui_clock::advance(1);
        QFETCH(bool, offered);
        if (offered) {
            QTRY_VERIFY(offerOn(w));
        } else {
            // With no offer expected there is nothing to wait for, so a fixed 600 ms wait gives a
            // late dialog time to appear before the test asserts that none did.
            QTest::qWait(600);
            QVERIFY(!offerOn(w));
        }
        QCOMPARE(int(server_.accessLog().count(" GET /downloads/")) > before, shown);
    }
};

TANKORA_TEST_MAIN(TstUpdatesUi)
#include "tst_updates_ui.moc"
