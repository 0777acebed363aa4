// The settings screen's account panel against the real service: the header and the
// e-mail row in each stored state; the row's refresh from "/auth/me" (kept values when it
// fails or has no sign-in, the verified flag only for a boolean true) and again after the
// e-mail page closes; the deletion dialog's checks, a refused password leaving every
// local record, and a deletion wiping this computer's shop and sign-in.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <QtTest>

#include "core/strings.h"
#include "core/theme.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/models.h"
#include "data/repo.h"
#include "support/test_server.h"
#include "support/ui_test.h"
#include "sync/api_client.h"
#include "sync/sync_service.h"
#include "ui/sync/account_panel.h"
#include "ui/sync/email_auth.h"
#include "widgets/button.h"
#include "widgets/fields.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/toast.h"

#include "../sync/relay.h"

using namespace tankora;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

const QString kDeadBase = u"http://127.0.0.1:9/backend"_s;

// A loopback port that counts who connects and hangs up on them: a service that is
// never reached says so with a count of nothing.
class Listener : public QTcpServer {
  public:
    Listener() {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                ++connections;
                s->abort();
                s->deleteLater();
            }
        });
    }
    QString base() const { return u"http://127.0.0.1:%1/backend"_s.arg(serverPort()); }
    int connections = 0;
};

void point(const QString& base) {
    qputenv("TANKORA_SERVICE_URL", base.toUtf8());
}

// The panel at the top of a page, as the settings screen's left column holds it.
struct Window : testing::ShopWindow {
    explicit Window(const AppState::Settings& s = {}, QSize size = testing::kWindowSize)
        : testing::ShopWindow(s, size) {
        publish(&bus, nullptr);
        auto* page = new QWidget;
        auto* lay = new QVBoxLayout(page);
        lay->setContentsMargins(16, 16, 16, 16);
        panel = new AccountPanel;
        panel->setFixedWidth(560);
        lay->addWidget(panel);
        lay->addStretch();
        open(page);
    }
    [[nodiscard]] bool settled() const {
        return QTest::qWaitFor([&] { return !panel->emailRow()->refreshing(); }, 15000);
    }
    QString setting(const char* key) const { return app->setting(QLatin1String(key)); }
    DataBus bus;
    AccountPanel* panel = nullptr;
};

}  // namespace

class TstAccountPanel : public QObject {
    Q_OBJECT

    testing::TestServer server_;

    OnlineAccount signup(const QString& email, const QString& phone) {
        QFuture<OnlineAccount> f =
            SyncService::instance().signup(email, QString(), u"Noor"_s, u"secret1"_s, phone, u"Noor Gas"_s);
        if (!testing::finished(f, 30000)) throw std::runtime_error("sign-up still running");
        return f.result();
    }
    bool alive(const OnlineAccount& acc) {
        QFuture<Json> me = ApiClient(server_.base(), acc.token).get(u"/auth/me"_s);
        if (!testing::finished(me, 15000)) return false;
        try {
            (void)me.result();
            return true;
        } catch (const ApiException&) {
            return false;
        }
    }

  private slots:
    void initTestCase() {
        testing::useAppStyle();
        QVERIFY(server_.start());
    }
    void init() { point(server_.base()); }
    void cleanup() {
        QVERIFY(testing::finished(SyncService::instance().writeToken(QString())));
        strings::setLang(u"en"_s);
    }

    // Offline and never signed in: the stored values show and stay, and the service is
    // not asked.
    void rowStates_data() {
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("shownKey");  // empty: the address itself
        QTest::addColumn<QString>("tagKey");    // empty: no tag
        QTest::addColumn<uint>("tagColor");
        QTest::addColumn<QString>("buttonKey");
        QTest::addColumn<QString>("shot");
        QTest::newRow("no e-mail") << u"Bismillah Gas"_s << QString() << QString() << u"en"_s
                                   << u"no_email_yet"_s << QString() << 0u << u"add_email"_s
                                   << u"account_panel_none_en"_s;
        QTest::newRow("not verified") << u"Bismillah Gas"_s << u"ali@shop.pk"_s << u"0"_s << u"en"_s
                                      << QString() << u"email_not_verified"_s << uint(theme::muted)
                                      << u"change_email"_s << u"account_panel_unverified_en"_s;
        QTest::newRow("verified") << u"Bismillah Gas"_s << u"ali@shop.pk"_s << u"1"_s << u"en"_s << QString()
                                  << u"email_verified"_s << uint(theme::green) << u"change_email"_s
                                  << u"account_panel_verified_en"_s;
        QTest::newRow("a flag other than 1 is not verified")
            << u"Bismillah Gas"_s << u"ali@shop.pk"_s << u"true"_s << u"en"_s << QString()
            << u"email_not_verified"_s << uint(theme::muted) << u"change_email"_s << QString();
        QTest::newRow("verified, Roman Urdu")
            << u"Bismillah Gas"_s << u"ali@shop.pk"_s << u"1"_s << u"ur"_s << QString() << u"email_verified"_s
            << uint(theme::green) << u"change_email"_s << u"account_panel_verified_ur"_s;
        QTest::newRow("no shop name, Roman Urdu")
            << QString() << QString() << QString() << u"ur"_s << u"no_email_yet"_s << QString() << 0u
            << u"add_email"_s << u"account_panel_none_ur"_s;
    }
    void rowStates() {
        QFETCH(QString, shop);
        QFETCH(QString, email);
        QFETCH(QString, ok);
        QFETCH(QString, lang);
        QFETCH(QString, shownKey);
        QFETCH(QString, tagKey);
        QFETCH(QString, buttonKey);
        QFETCH(QString, shot);
        strings::setLang(lang);
        Listener service;
        QVERIFY(service.isListening());
        point(service.base());
        // The shop's own language setting decides the texts.
        Window w(
            {{u"shop_name"_s, shop}, {u"acc_email"_s, email}, {u"acc_email_ok"_s, ok}, {u"lang"_s, lang}});
        QCOMPARE(strings::currentLang(), lang);
        QVERIFY(w.settled());
        QCoreApplication::processEvents();
        QCOMPARE(service.connections, 0);
        QCOMPARE(w.setting("acc_email"), email);
        QCOMPARE(w.setting("acc_email_ok"), ok);
        QCOMPARE(testing::textOf(w.panel, u"accShop"_s), shop.isEmpty() ? u"-"_s : shop);
        QCOMPARE(testing::textOf(w.panel, u"accMode"_s), strings::t("mode_offline"));
        QCOMPARE(testing::child<IconBox>(w.panel, u"accModeIcon"_s)->icon(),
                 email_auth::glyph::phone_android);
        QCOMPARE(testing::textOf(w.panel, u"accEmail"_s), shownKey.isEmpty() ? email : strings::t(shownKey));
        auto* t = testing::child<Tag>(w.panel, u"accEmailTag"_s);
        QCOMPARE(t->isVisibleTo(w.panel), !tagKey.isEmpty());
        if (!tagKey.isEmpty()) {
            QCOMPARE(t->text(), strings::t(tagKey));
            QTEST(uint(t->color().rgba()), "tagColor");
        }
        QCOMPARE(testing::child<Button>(w.panel, u"accEmailButton"_s)->text(), strings::t(buttonKey));
        QCOMPARE(testing::child<Button>(w.panel, u"deleteAccount"_s)->text(), strings::t("delete_account"));
        if (!shot.isEmpty()) w.snap(shot);
    }

    void onlineHeader() {
        point(kDeadBase);
        Window w({{u"shop_name"_s, u"Noor Gas"_s},
                  {u"sync_mode"_s, u"online"_s},
                  {u"sync_role"_s, u"salesman"_s}});
        QCOMPARE(testing::textOf(w.panel, u"accMode"_s), u"Online mode"_s);
        QCOMPARE(testing::child<IconBox>(w.panel, u"accModeIcon"_s)->icon(), icons::cloud_done);
        // Every role may delete its login.
        QVERIFY(testing::child<Button>(w.panel, u"deleteAccount"_s)->isVisibleTo(w.panel));
    }

    // Without a sign-in the values stay; with one they follow the account; after the
    // e-mail page closes the row asks again.
    void refreshFollowsTheAccount() {
        const OnlineAccount acc = signup(u"Sara@Shop.pk"_s, u"03004440001"_s);
        {
            Window w({{u"acc_email"_s, u"old@shop.pk"_s}, {u"acc_email_ok"_s, u"1"_s}});
            QVERIFY(w.settled());
            QCOMPARE(w.setting("acc_email"), u"old@shop.pk"_s);
            QCOMPARE(w.setting("acc_email_ok"), u"1"_s);
        }
        QVERIFY(testing::finished(SyncService::instance().writeToken(acc.token)));
        Window w({{u"acc_email"_s, u"old@shop.pk"_s}, {u"acc_email_ok"_s, u"1"_s}});
        QVERIFY(w.settled());
        QTRY_COMPARE(w.setting("acc_email"), u"sara@shop.pk"_s);
        QCOMPARE(w.setting("acc_email_ok"), u"0"_s);
        QCOMPARE(testing::textOf(w.panel, u"accEmail"_s), u"sara@shop.pk"_s);
        QCOMPARE(testing::child<Tag>(w.panel, u"accEmailTag"_s)->text(), u"Not verified"_s);

        QVERIFY(testing::click(w.panel, u"accEmailButton"_s));
        // The page opens once the token is read, off the UI thread.
        QTRY_VERIFY(qobject_cast<ChangeEmailPage*>(w.root->top()));
        auto* page = qobject_cast<ChangeEmailPage*>(w.root->top());
        QCOMPARE(testing::child<KV>(page, u"currentEmail"_s)->value(), u"sara@shop.pk"_s);
        auto* email = testing::child<EmailField>(page, u"emailField"_s);
        auto* code = testing::child<EmailCodeField>(page, u"emailCodeField"_s);
        testing::typeInto(email, u"sara.new@shop.pk"_s);
        QTest::mouseClick(code->button(), Qt::LeftButton);
        QTRY_VERIFY(!code->sending());
        const QString mailed = server_.lastCode(u"sara.new@shop.pk"_s);
        QCOMPARE(mailed.size(), 6);
        testing::typeInto(code->codeField(), mailed);
        QVERIFY(testing::click(page, u"saveEmail"_s));
        QTRY_VERIFY(w.root->top() != page);
        QTRY_COMPARE(w.setting("acc_email"), u"sara.new@shop.pk"_s);
        QTRY_COMPARE(w.setting("acc_email_ok"), u"1"_s);
        QCOMPARE(testing::child<Tag>(w.panel, u"accEmailTag"_s)->text(), u"Verified"_s);
    }

    // The confirmation field shows its caption alone while idle and its hint only once
    // the caption has floated; in a short window the dialog's body scrolls and its
    // buttons stay in sight.
    void deleteDialogKeepsHintApartAndScrolls() {
        Window w({{u"shop_name"_s, u"Doomed Gas"_s}, {u"setup_done"_s, u"1"_s}}, QSize(900, 300));
        QVERIFY(testing::click(w.panel, u"deleteAccount"_s));
        QTRY_VERIFY(w.root->topIsModal());
        QWidget* d = w.root->top();
        auto* typed = testing::child<TxtField>(d, u"deleteConfirm"_s);
        auto* pw = testing::child<TxtField>(d, u"deletePassword"_s);
        QVERIFY(typed && pw);
        // The password goes to the shop group's own service, which the dialog names.
        QCOMPARE(testing::textOf(d, u"serviceAddress"_s),
                 strings::t("service_address", {{"address", ApiClient::builtInBase()}}));
        pw->editor()->setFocus();
        QTRY_VERIFY(pw->editor()->hasFocus());
        QVERIFY(!typed->frame()->floating());
        QCOMPARE(typed->lineEdit()->placeholderText(), QString());
        QTest::keyClick(pw->editor(), Qt::Key_Tab);
        QTRY_VERIFY(typed->editor()->hasFocus());
        QVERIFY(typed->frame()->floating());
        QCOMPARE(typed->lineEdit()->placeholderText(), u"DELETE"_s);
        // The floated caption stands above the editor that shows the hint.
        QVERIFY(typed->editor()->geometry().top() >= 2 * FieldFrame::kTopRoom - 2);

        const QRect window = w.win->rect();
        const QRect frame(d->mapTo(w.win.get(), QPoint(0, 0)), d->size());
        QVERIFY2(window.contains(frame), qPrintable(u"dialog %1 high"_s.arg(frame.height())));
        auto* body = testing::child<QScrollArea>(d, u"dialogBody"_s);
        QVERIFY(body);
        QVERIFY2(body->verticalScrollBar()->maximum() > 0,
                 qPrintable(u"body %1 of %2, dialog %3"_s.arg(body->height())
                                .arg(body->widget()->minimumSizeHint().height())
                                .arg(frame.height())));
        // The focused field was scrolled into view, whole.
        const QRect field(typed->mapTo(body->viewport(), QPoint(0, 0)), typed->frame()->size());
        QVERIFY2(body->viewport()->rect().contains(field), qPrintable(u"field at %1"_s.arg(field.top())));
        for (const QString& name : {u"deleteForever"_s, u"cancelButton"_s}) {
            auto* b = testing::child<Button>(d, name);
            QVERIFY(frame.contains(QRect(b->mapTo(w.win.get(), QPoint(0, 0)), b->size())));
        }
        w.snap(u"delete_account_short_window"_s);
        testing::child<Button>(d, u"cancelButton"_s)->click();
        QTRY_VERIFY(!w.root->topIsModal());
    }

    void deleteAccount_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("error");  // empty: deleted
        QTest::addColumn<QString>("lang");
        QTest::newRow("a letter missing") << u"secret1"_s << u"DELET"_s << u"type_delete"_s << u"en"_s;
        QTest::newRow("no password") << QString() << u"DELETE"_s << u"type_delete"_s << u"ur"_s;
        QTest::newRow("wrong password")
            << u"secret2"_s << u"DELETE"_s << u"The password is wrong."_s << u"en"_s;
        QTest::newRow("lower case with blanks around")
            << u"secret1"_s << u"  delete "_s << QString() << u"en"_s;
    }
    void deleteAccount() {
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, error);
        QFETCH(QString, lang);
        strings::setLang(lang);
        static int n = 0;
        const OnlineAccount acc = signup(QString(), u"0300999000"_s + QString::number(++n));
        QVERIFY(testing::finished(SyncService::instance().writeToken(acc.token)));
        Window w({{u"shop_name"_s, u"Doomed Gas"_s},
                  {u"setup_done"_s, u"1"_s},
                  {u"sync_mode"_s, u"online"_s},
                  {u"lang"_s, lang}});
        QCOMPARE(strings::currentLang(), lang);
        Customer c;
        c.name = u"Asif"_s;
        const qint64 customer = Repo::saveCustomer(c);
        QVERIFY(w.settled());

        QVERIFY(testing::click(w.panel, u"deleteAccount"_s));
        QTRY_VERIFY(w.root->topIsModal());
        QWidget* d = w.root->top();
        QCOMPARE(d->objectName(), u"deleteAccountDialog"_s);
        auto* pw = testing::child<TxtField>(d, u"deletePassword"_s);
        QCOMPARE(pw->lineEdit()->echoMode(), QLineEdit::Password);
        testing::typeInto(pw, password);
        auto* typed = testing::child<TxtField>(d, u"deleteConfirm"_s);
        testing::typeInto(typed, confirm);
        QCOMPARE(typed->text(), confirm.toUpper());
        auto* ok = testing::child<Button>(d, u"deleteForever"_s);
        QTest::mouseClick(ok, Qt::LeftButton);
        const bool local = error == u"type_delete"_s;
        if (!local) QVERIFY(ok->busy());
        if (error.isEmpty()) {
            QTRY_VERIFY(!w.app->setupDone());
            QVERIFY(!w.root->topIsModal());
            // The toast follows once the reload has finished.
            QTRY_COMPARE(w.toastText(), strings::t("account_deleted"));
            QVERIFY(!Repo::customer(customer).has_value());
            QCOMPARE(w.app->shopName(), QString());
            QVERIFY(!w.app->isOnline());
            QTRY_VERIFY(!QFile::exists(SyncService::authFile()));
            QVERIFY(!alive(acc));
            return;
        }
        const QString shown = local ? strings::t("type_delete") : error;
        QTRY_COMPARE(testing::textOf(d, u"deleteError"_s), shown);
        QVERIFY(!ok->busy());
        QVERIFY(ok->isEnabled());
        QVERIFY(testing::child<Button>(d, u"cancelButton"_s)->isEnabled());
        w.snap(u"delete_account_"_s + (local ? u"check_"_s : u"refused_"_s) + lang);
        // Nothing here or there was touched.
        QVERIFY(w.app->setupDone());
        QVERIFY(Repo::customer(customer).has_value());
        const QFuture<QString> kept = SyncService::instance().readToken();
        QVERIFY(testing::finished(kept));
        QCOMPARE(kept.result(), acc.token);
        QVERIFY(alive(acc));
        QVERIFY(testing::click(d, u"cancelButton"_s));
        QTRY_VERIFY(!w.root->topIsModal());
        QVERIFY(w.app->setupDone());
    }

    // The account is deleted while a sync run waits for a pull's answer: the run is
    // stopped and waited for before the shop's file goes, so the answer, when it comes,
    // writes nothing of the old online shop into the new, empty one.
    void deleteAccountDuringAPull() {
        Relay relay(server_.port());
        point(relay.base());
        SyncService& engine = SyncService::instance();
        Window w({{u"setup_done"_s, u"1"_s}, {u"shop_name"_s, u"Noor Gas"_s}});
        const auto offline = qScopeGuard([&] { (void)testing::finished(engine.goOffline(), 30000); });
        QVERIFY(testing::finished(engine.init(w.app.get())));
        const OnlineAccount acc = signup(QString(), u"03009990100"_s);
        QFuture<void> join = engine.goOnline(acc, JoinMode::upload);
        QVERIFY(testing::finished(join, 30000));
        join.waitForFinished();
        QTRY_VERIFY(engine.state() == SyncState::idle);
        QVERIFY(w.settled());
        const QString cursor = w.setting("sync_cursor");
        // A customer of the online shop that this computer has not pulled yet.
        {
            QString out;
            const QString shop = acc.shopId();
            QVERIFY(!shop.isEmpty());
            QVERIFY2(server_.sql(u"UPDATE shops SET version = version + 1 WHERE id = %1; "
                                 "INSERT INTO rows (shop_id, tbl, uid, version, updated_at, data) "
                                 "SELECT id, 'customers', '77777777777777777777777777777777', version, 5, "
                                 "'{\"name\":\"Old shop\",\"type\":\"retail\",\"opening_balance\":0,"
                                 "\"active\":1}' FROM shops WHERE id = %1"_s.arg(shop),
                                 &out),
                     qPrintable(out));
        }
        relay.fault = [](const QByteArray& line) {
            return line.contains("/sync/pull") ? Relay::Fault::delayAnswer : Relay::Fault::none;
        };
        QFuture<void> run = engine.sync();
        QTRY_VERIFY_WITH_TIMEOUT(relay.delayed() > 0, 30000);
        QCOMPARE(engine.state(), SyncState::syncing);

        QVERIFY(testing::click(w.panel, u"deleteAccount"_s));
        QTRY_VERIFY(w.root->topIsModal());
        QWidget* d = w.root->top();
        testing::typeInto(testing::child<TxtField>(d, u"deletePassword"_s), u"secret1"_s);
        testing::typeInto(testing::child<TxtField>(d, u"deleteConfirm"_s), u"DELETE"_s);
        QTest::mouseClick(testing::child<Button>(d, u"deleteForever"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.app->setupDone(), 30000);
        QTRY_COMPARE(w.toastText(), strings::t("account_deleted"));
        // The held answer comes now, after the shop was deleted.
        relay.release();
        QTRY_VERIFY_WITH_TIMEOUT(run.isFinished(), 30000);
        // Whatever the stopped run still had queued has run.
        QVERIFY(testing::finished(Repo::run([] {})));
        QFuture<int> customers =
            Repo::run([] { return AppDb::db().execAndGet("SELECT COUNT(*) FROM customers").getInt(); });
        QVERIFY(testing::finished(customers));
        QCOMPARE(customers.result(), 0);
        QCOMPARE(engine.state(), SyncState::offline);
        QVERIFY(!w.app->isOnline());
        QVERIFY(w.setting("sync_cursor") == QString() || w.setting("sync_cursor") == u"0"_s);
        QVERIFY(cursor != u"0"_s);
        QCOMPARE(Repo::getSettings().value(u"sync_cursor"_s, u"0"_s), u"0"_s);
        QVERIFY(!QFile::exists(SyncService::authFile()));
        QVERIFY(!alive(acc));
    }
};

TANKORA_TEST_MAIN(TstAccountPanel)
#include "tst_account_panel.moc"
