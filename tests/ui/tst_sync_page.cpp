// The sync screen against the real online service: the connect view's forms and checks,
// log-in with each way to join (asked or not), the refusals shown as they come, a
// screen closed before the answer, logging in again after the server ended the sign-in,
// the online view's rows and states, and going offline. Screenshots of every view and
// of the chip's states in both languages.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/strings.h"
#include "data/db.h"
#include "support/online_shop.h"
#include "support/sale_builder.h"
#include "support/test_server.h"
#include "support/ui_test.h"
#include "sync/api_client.h"
#include "sync/sync_service.h"
#include "ui/sync/connect_view.h"
#include "ui/sync/email_auth.h"
#include "ui/sync/sync_chip.h"
#include "ui/sync/sync_page.h"
#include "ui/sync/sync_parts.h"
#include "ui/sync/sync_rules.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/dialogs.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/paint_util.h"
#include "widgets/tiles.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

using namespace tankora;
using namespace tankora::testing;
using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace {

constexpr int kLong = 60000;

QStringList customerNames() {
    SQLite::Statement q(AppDb::db(), "SELECT name FROM customers ORDER BY name");
    QStringList out;
    while (q.executeStep()) out << QString::fromStdString(q.getColumn(0).getString());
    return out;
}

// A peer that keeps every request waiting until the test answers it.
class HeldPeer : public QTcpServer {
  public:
    HeldPeer() {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
            }
        });
    }
    QString base() const { return u"http://127.0.0.1:%1/backend"_s.arg(serverPort()); }
    // The JSON bodies of the log-in requests so far (the screen's other requests, such
    // as the service's e-mail switches, are held and answered alike but not listed).
    QList<json> bodies;
    void answer(int status, const json& body) {
        const QByteArray bytes = QByteArray::fromStdString(body.dump());
        for (QTcpSocket* s : std::exchange(waiting_, {})) {
            s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n" +
                     "Content-Length: " + QByteArray::number(bytes.size()) + "\r\nConnection: close\r\n\r\n" +
                     bytes);
            s->disconnectFromHost();
        }
    }

  private:
    void read(QTcpSocket* s) {
        QByteArray& buf = pending_[s];
        buf += s->readAll();
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0) return;
        qsizetype length = 0;
        for (const QByteArray& line : buf.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (buf.size() < end + 4 + length) return;
        if (buf.startsWith("POST /backend/api/auth/login "))
            bodies << json::parse(buf.mid(end + 4).toStdString(), nullptr, false);
        buf.clear();
        waiting_ << s;
    }
    QHash<QTcpSocket*, QByteArray> pending_;
    QList<QTcpSocket*> waiting_;
};

// A light and a dark chip on the engine, side by side, for the screenshots.
QWidget* chipStrip(SyncService* engine) {
    auto* strip = new QWidget;
    strip->setAutoFillBackground(true);
    auto* lay = new QHBoxLayout(strip);
    lay->setContentsMargins(12, 10, 12, 10);
    lay->addWidget(new SyncChip(false, engine));
    auto* dark = new QWidget;
    dark->setAutoFillBackground(true);
    QPalette pal = dark->palette();
    pal.setColor(QPalette::Window, QColor(0x02, 0x00, 0x33));
    dark->setPalette(pal);
    auto* dl = new QHBoxLayout(dark);
    dl->setContentsMargins(12, 8, 12, 8);
    dl->addWidget(new SyncChip(true, engine));
    lay->addWidget(dark);
    lay->addStretch();
    strip->resize(460, 56);
    return strip;
}

}  // namespace

class TstSyncPage : public QObject {
    Q_OBJECT

    SyncService& engine_ = SyncService::instance();
    std::vector<std::function<void()>> timers_;

    // The engine on `w`'s shop, published on its window, and the sync screen as the
    // window's first page.
    SyncPage* open(ShopWindow& w, bool fromSetup = false) {
        // An online shop starts a run once it has counted; the tests begin after it.
        bool ran = false;
        const auto watch = connect(&engine_, &SyncService::updated, this, [&] {
            if (engine_.state() == SyncState::syncing) ran = true;
        });
        const bool ready =
            finished(engine_.init(w.app.get()), kLong) &&
            (!w.app->isOnline() ||
             QTest::qWaitFor([&] { return ran && engine_.state() != SyncState::syncing; }, kLong));
        disconnect(watch);
        if (!ready) return nullptr;
        w.publish(nullptr, &engine_);
        return w.open(new SyncPage(fromSetup, false, &engine_));
    }
    bool startServer(TestServer& s) { return startOnline(s); }
    OnlineAccount signup(const char* phone, const char* shop = "Noor Gas") { return signUpShop(phone, shop); }
    static ConnectView* connectView(SyncPage* page) { return qobject_cast<ConnectView*>(page->view()); }
    static OnlineView* onlineView(SyncPage* page) { return qobject_cast<OnlineView*>(page->view()); }
    // Fills the log-in form (switching to it first) and presses the main button.
    void logIn(ConnectView* v, const QString& login, const QString& password) {
        QVERIFY(v);
        if (v->signupShown()) QVERIFY(click(v, u"haveAccount"_s));
        QVERIFY(!v->signupShown());
        typeInto(child<TxtField>(v, u"loginField"_s), login);
        typeInto(child<PasswordField>(v, u"passwordField"_s), password);
        QVERIFY(click(v, u"connectButton"_s));
    }
    static QString kv(QWidget* view, const char* name) {
        KV* row = child<KV>(view, QLatin1String(name));
        return row ? row->value() : QString();
    }

  private slots:
    void initTestCase() {
        useAppStyle();
        // The engine's own timers stay still: each test runs the syncs it means.
        engine_.setTimer([this](QObject* ctx, int, std::function<void()> fn) {
            timers_.push_back(std::move(fn));
            return new QObject(ctx);
        });
    }
    void init() {
        strings::setLang(u"en"_s);
        // No sign-in is left from the test before, nor the service's e-mail switches.
        QVERIFY(finished(engine_.writeToken(QString())));
        EmailConfig::clearCache();
    }

    // The offline screen's forms: sign-up first, with the shop's profile filled in;
    // the switch keeps what was typed; from setup and after the login ended only the
    // log-in form, with no switch.
    void forms_data() {
        QTest::addColumn<bool>("fromSetup");
        QTest::addColumn<bool>("switchShown");
        QTest::addColumn<bool>("signup");
        QTest::addColumn<QString>("button");
        QTest::newRow("offline") << false << true << true << u"Create account and go online"_s;
        QTest::newRow("from setup") << true << false << false << u"Log in and go online"_s;
    }
    void forms() {
        QFETCH(bool, fromSetup);
        QFETCH(bool, switchShown);
        QFETCH(bool, signup);
        QFETCH(QString, button);
        ShopWindow w({{u"shop_name"_s, u"Bismillah Gas"_s},
                      {u"owner_name"_s, u"Imran Khan"_s},
                      {u"phone"_s, u"03001112223"_s}});
        SyncPage* page = open(w, fromSetup);
        QVERIFY(page);
        ConnectView* v = connectView(page);
        QVERIFY(v);
        QCOMPARE(page->titleKey(), u"online_sync"_s);
        QCOMPARE(v->findChildren<SegmentedChoice*>().size(), switchShown ? 1 : 0);
        QCOMPARE(v->signupShown(), signup);
        QCOMPARE(child<Button>(v, u"connectButton"_s)->text(), button);
        QCOMPARE(child<SectionHeader>(v, u"formTitle"_s)->title(),
                 signup ? u"Create account"_s : u"Log in"_s);
        QCOMPARE(child<TxtField>(v, u"shopField"_s)->text(), fromSetup ? QString() : u"Bismillah Gas"_s);
        QCOMPARE(child<TxtField>(v, u"ownerField"_s)->text(), fromSetup ? QString() : u"Imran Khan"_s);
        QCOMPARE(child<TxtField>(v, u"phoneField"_s)->text(), fromSetup ? QString() : u"03001112223"_s);
        QCOMPARE(child<TxtField>(v, u"loginField"_s)->isVisibleTo(v), !signup);
        QCOMPARE(child<TxtField>(v, u"shopField"_s)->isVisibleTo(v), signup);
        QCOMPARE(v->findChildren<QLabel*>(u"benefit"_s).size(), 4);
        QVERIFY(child<QLabel>(v, u"howText"_s));
        if (!switchShown) return;
        // Typed texts stay across the switch.
        typeInto(child<TxtField>(v, u"passwordField"_s), u"secret1"_s);
        QVERIFY(click(v, u"haveAccount"_s));
        QVERIFY(!v->signupShown());
        QCOMPARE(child<Button>(v, u"connectButton"_s)->text(), u"Log in and go online"_s);
        typeInto(child<TxtField>(v, u"loginField"_s), u"0300"_s);
        QVERIFY(click(v, u"newAccount"_s));
        QVERIFY(v->signupShown());
        QCOMPARE(child<TxtField>(v, u"passwordField"_s)->text(), u"secret1"_s);
        QVERIFY(click(v, u"haveAccount"_s));
        QCOMPARE(child<TxtField>(v, u"loginField"_s)->text(), u"0300"_s);
        // The eye shows the password in clear and hides it again.
        auto* pw = child<PasswordField>(v, u"passwordField"_s);
        QCOMPARE(pw->lineEdit()->echoMode(), QLineEdit::Password);
        QVERIFY(click(pw, u"eyeButton"_s));
        QCOMPARE(pw->lineEdit()->echoMode(), QLineEdit::Normal);
        QVERIFY(click(pw, u"eyeButton"_s));
        QCOMPARE(pw->lineEdit()->echoMode(), QLineEdit::Password);
    }

    // The password's eye from the keyboard: Tab reaches it after the password, with the
    // focus ring; the key shows the password and hides it again, and never sends the
    // form; the next Tab goes on to the forgotten-password link.
    void eyeByKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void eyeByKeyboard() {
        QFETCH(int, key);
        HeldPeer peer;
        qputenv("TANKORA_SERVICE_URL", peer.base().toUtf8());
        ShopWindow w;
        SyncPage* page = open(w, true);
        QVERIFY(page);
        ConnectView* v = connectView(page);
        auto* pw = child<PasswordField>(v, u"passwordField"_s);
        typeInto(pw, u"secret1"_s);
        QVERIFY(pressKey(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), pw->eye());
        QVERIFY(focus_look::showRing(pw->eye()));
        QVERIFY(pressKey(Qt::Key(key)));
        QCOMPARE(pw->lineEdit()->echoMode(), QLineEdit::Normal);
        QVERIFY(pw->revealed());
        if (key == Qt::Key_Space) w.snap(u"sync_password_eye_focus"_s);
        QVERIFY(pressKey(Qt::Key(key)));
        QCOMPARE(pw->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(QApplication::focusWidget(), pw->eye());
        QTest::qWait(100);
        QVERIFY(!v->busy());
        QVERIFY(peer.bodies.isEmpty());
        QVERIFY(pressKey(Qt::Key_Tab));
        QVERIFY(child<QWidget>(v, u"forgotPasswordLink"_s)->isAncestorOf(QApplication::focusWidget()));
        // Back again; a click on the eye leaves the focus where it was.
        QVERIFY(pressKey(Qt::Key_Tab, Qt::ShiftModifier));
        QCOMPARE(QApplication::focusWidget(), pw->eye());
        QVERIFY(pressKey(Qt::Key_Tab, Qt::ShiftModifier));
        QCOMPARE(QApplication::focusWidget(), pw->lineEdit());
        QTest::mouseClick(pw->eye(), Qt::LeftButton);
        QVERIFY(pw->revealed());
        QCOMPARE(QApplication::focusWidget(), pw->lineEdit());
    }

    // The checks stop a bad form before anything is sent; a good one sends the log-in
    // trimmed and the password exactly as typed, blanks and all.
    void checksBeforeSending_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("loginError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("two letters") << u"ab"_s << u"secret1"_s << u"Required"_s << QString();
        QTest::newRow("five characters")
            << u"abc"_s << u"12345"_s << QString() << strings::t("password_short");
        QTest::newRow("blanks around, six blanks") << u"  abc  "_s << u"      "_s << QString() << QString();
    }
    void checksBeforeSending() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, loginError);
        QFETCH(QString, passwordError);
        HeldPeer peer;
        qputenv("TANKORA_SERVICE_URL", peer.base().toUtf8());
        ShopWindow w;
        SyncPage* page = open(w);
        QVERIFY(page);
        ConnectView* v = connectView(page);
        logIn(v, login, password);
        QCOMPARE(child<TxtField>(v, u"loginField"_s)->error(), loginError);
        QCOMPARE(child<TxtField>(v, u"passwordField"_s)->error(), passwordError);
        if (!loginError.isEmpty() || !passwordError.isEmpty()) {
            QVERIFY(!v->busy());
            QTest::qWait(100);
            QVERIFY(peer.bodies.isEmpty());
            return;
        }
        QVERIFY(v->busy());
        QVERIFY(child<Button>(v, u"connectButton"_s)->busy());
        QTRY_COMPARE(peer.bodies.size(), 1);
        QCOMPARE(peer.bodies[0]["login"], json("abc"));
        QCOMPARE(peer.bodies[0]["password"], json("      "));
        // A refusal: its message as it came, the busy state over, the fields as typed.
        peer.answer(401, {{"message", "Wrong phone/e-mail or password."}, {"code", "BAD_LOGIN"}});
        QTRY_VERIFY(!v->busy());
        QCOMPARE(w.toastText(), u"Wrong phone/e-mail or password."_s);
        QVERIFY(w.toast()->isError());
        QVERIFY(!child<Button>(v, u"connectButton"_s)->busy());
        QVERIFY(child<Button>(v, u"connectButton"_s)->isEnabled());
        QCOMPARE(child<TxtField>(v, u"loginField"_s)->text(), login);
        QCOMPARE(child<TxtField>(v, u"passwordField"_s)->text(), password);
    }

    // Sign-up with e-mail codes: the field shows when the service's switch says so, or
    // when the service refuses a sign-up for want of a code; the code from the mail then
    // signs the shop up and it goes online.
    // A failure of a form that sends stays above its button until the user acts on the
    // form: the toast goes after two seconds, the words do not; typing clears them.
    void failureStaysOnTheForm_data() {
        QTest::addColumn<bool>("signup");
        QTest::newRow("log-in") << false;
        QTest::newRow("sign-up") << true;
    }
    void failureStaysOnTheForm() {
        QFETCH(bool, signup);
        // Nothing listens there: the connection is refused at once.
        qputenv("TANKORA_SERVICE_URL", "http://127.0.0.1:9/backend");
        ShopWindow w({{u"shop_name"_s, u"Bismillah Gas"_s},
                      {u"owner_name"_s, u"Imran Khan"_s},
                      {u"phone"_s, u"03001112223"_s}});
        SyncPage* page = open(w);
        QVERIFY(page);
        ConnectView* v = connectView(page);
        QVERIFY(v);
        ui_clock::setManual(true);
        const auto real = qScopeGuard([] { ui_clock::setManual(false); });
        if (signup) {
            QVERIFY(v->signupShown());
            typeInto(child<TxtField>(v, u"emailField"_s), u"imran@shop.pk"_s);
            typeInto(child<PasswordField>(v, u"passwordField"_s), u"secret1"_s);
            QVERIFY(click(v, u"connectButton"_s));
            QVERIFY(v->busy());
        } else {
            logIn(v, u"03001112223"_s, u"secret1"_s);
        }
        QTRY_VERIFY(!v->busy());
        QCOMPARE(v->errorText(), ApiClient::kConnectMessage);
        QCOMPARE(w.toastText(), ApiClient::kConnectMessage);
        ui_clock::advance(common::Toast::kDurationMs + 100);
        QTRY_VERIFY(!w.toast());
        QCOMPARE(v->errorText(), ApiClient::kConnectMessage);
        auto* note = child<QLabel>(v, u"formErrorText"_s);
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->text(), ApiClient::kConnectMessage);
        w.snap(signup ? u"connect_failure_signup"_s : u"connect_failure_login"_s);
        // The user acts: the note goes, the fields stay as typed.
        typeInto(child<PasswordField>(v, u"passwordField"_s), u"2"_s);
        QCOMPARE(v->errorText(), QString());
        QCOMPARE(child<PasswordField>(v, u"passwordField"_s)->text(), u"secret12"_s);
    }

    void signupWithEmailCode_data() {
        QTest::addColumn<bool>("knownAtStart");
        QTest::newRow("switch on") << true;
        QTest::newRow("switch unknown, refusal") << false;
    }
    void signupWithEmailCode() {
        QFETCH(bool, knownAtStart);
        TestServer s;
        QVERIFY(s.start({{"email_verify", true}}));
        // Unknown: the switches cannot be read, so they count as off.
        qputenv("TANKORA_SERVICE_URL",
                knownAtStart ? s.base().toUtf8() : QByteArray("http://127.0.0.1:9/backend"));
        ShopWindow w({{u"shop_name"_s, u"Bismillah Gas"_s},
                      {u"owner_name"_s, u"Imran Khan"_s},
                      {u"phone"_s, u"03001112223"_s}});
        SyncPage* page = open(w);
        QVERIFY(page);
        ConnectView* v = connectView(page);
        QVERIFY(v->signupShown());
        auto* code = child<EmailCodeField>(v, u"emailCodeField"_s);
        QVERIFY(code);
        if (knownAtStart) {
            QTRY_VERIFY_WITH_TIMEOUT(v->codeShown(), kLong);
        } else {
            QVERIFY(finished(EmailConfig::load(), kLong));
            QTest::qWait(100);
            QVERIFY(!v->codeShown());
            qputenv("TANKORA_SERVICE_URL", s.base().toUtf8());
        }
        QCOMPARE(code->isVisibleTo(v), v->codeShown());
        typeInto(child<TxtField>(v, u"emailField"_s), u"noor@example.pk"_s);
        typeInto(child<TxtField>(v, u"passwordField"_s), u"secret1"_s);
        QVERIFY(click(v, u"connectButton"_s));
        if (knownAtStart) {
            // The code is checked with the form: nothing is sent without one.
            QCOMPARE(code->codeField()->error(), strings::t("code_needed"));
            QVERIFY(!v->busy());
            snap(w.win.get(), u"sync_connect_signup_code"_s);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!v->busy(), kLong);
            QCOMPARE(w.toastText(), u"Enter the code we sent to your e-mail."_s);
            QVERIFY(w.toast()->isError());
            QVERIFY(v->codeShown());
            QVERIFY(code->isVisibleTo(v));
            QVERIFY(!w.app->isOnline());
            // What was typed stays for the next press.
            QCOMPARE(child<TxtField>(v, u"emailField"_s)->text(), u"noor@example.pk"_s);
            QCOMPARE(child<TxtField>(v, u"passwordField"_s)->text(), u"secret1"_s);
        }
        QVERIFY(click(code, u"codeButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!s.lastCode(u"noor@example.pk"_s).isEmpty(), kLong);
        typeInto(code->codeField(), s.lastCode(u"noor@example.pk"_s));
        QVERIFY(click(v, u"connectButton"_s));
        // Nothing on this computer: the new online shop's data comes down unasked.
        QTRY_VERIFY_WITH_TIMEOUT(onlineView(page), kLong);
        QTRY_VERIFY_WITH_TIMEOUT(!w.root->topIsModal(), kLong);
        QCOMPARE(w.app->setting(u"sync_role"_s), u"owner"_s);
        QCOMPARE(w.app->setting(u"sync_user"_s), u"Imran Khan"_s);
        QCOMPARE(w.app->shopName(), u"Bismillah Gas"_s);
        QCOMPARE(failureOf(engine_.login(u"noor@example.pk"_s, u"secret1"_s)), QString());
    }

    // The screen closed while the request runs: the late answer shows nothing, opens no
    // sheet and joins nothing.
    void closedScreenIgnoresTheAnswer() {
        HeldPeer peer;
        qputenv("TANKORA_SERVICE_URL", peer.base().toUtf8());
        ShopWindow w;
        QVERIFY(finished(engine_.init(w.app.get()), kLong));
        w.publish(nullptr, &engine_);
        auto* home = w.open(new QWidget);
        auto* page = new SyncPage(false, true, &engine_);
        w.root->push(page);
        QPointer<SyncPage> alive(page);
        logIn(connectView(page), u"03001234567"_s, u"secret1"_s);
        QTRY_COMPARE(peer.bodies.size(), 1);
        // The password leaves its field as the screen goes.
        QString lastPassword = u"secret1"_s;
        connect(child<PasswordField>(page, u"passwordField"_s), &TxtField::textChanged, this,
                [&](const QString& t) { lastPassword = t; });
        w.root->finishTransition();
        nav::back(page);
        QTRY_VERIFY(!alive);
        QCOMPARE(lastPassword, QString());
        QCOMPARE(w.root->top(), home);
        peer.answer(200, {{"token", "tok-1"}, {"user", {{"name", "Noor"}, {"role", "owner"}}}});
        QTest::qWait(300);
        QVERIFY(!w.toast());
        QCOMPARE(w.root->depth(), 1);
        QCOMPARE(peer.bodies.size(), 1);
        QCOMPARE(engine_.state(), SyncState::offline);
        QVERIFY(!w.app->isOnline());
    }

    // Log-in and the join: asked only when both sides have records; upload offered to
    // the owner alone; every join behind the progress dialog, ending on the online view
    // with this computer's records as the join leaves them.
    void logInJoins_data() {
        QTest::addColumn<bool>("localRecords");
        QTest::addColumn<bool>("serverRecords");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("choice");  // the sheet's tile; empty: no sheet
        QTest::addColumn<QStringList>("customers");
        QTest::addColumn<qint64>("serverCustomers");  // -1: not checked (cancelled)
        const QString srv = u"On the server"_s, loc = u"Only here"_s;
        QTest::newRow("nothing here: download unasked")
            << false << true << u"owner"_s << QString() << QStringList{srv} << qint64(1);
        QTest::newRow("empty online shop, owner: upload unasked")
            << true << false << u"owner"_s << QString() << QStringList{loc} << qint64(1);
        QTest::newRow("both: merge") << true << true << u"owner"_s << u"joinMerge"_s << QStringList{srv, loc}
                                     << qint64(2);
        QTest::newRow("both: download")
            << true << true << u"owner"_s << u"joinDownload"_s << QStringList{srv} << qint64(1);
        QTest::newRow("both: upload")
            << true << true << u"owner"_s << u"joinUpload"_s << QStringList{loc} << qint64(1);
        QTest::newRow("both: cancel")
            << true << true << u"owner"_s << u"chooseCancel"_s << QStringList{loc} << qint64(-1);
        QTest::newRow("empty online shop, manager: asked, no upload")
            << true << false << u"manager"_s << u"joinMerge"_s << QStringList{loc} << qint64(1);
    }
    void logInJoins() {
        QFETCH(bool, localRecords);
        QFETCH(bool, serverRecords);
        QFETCH(QString, role);
        QFETCH(QString, choice);
        QFETCH(QStringList, customers);
        QFETCH(qint64, serverCustomers);
        TestServer s;
        QVERIFY(startServer(s));
        ShopWindow w;
        QVERIFY(finished(engine_.init(w.app.get()), kLong));
        const OnlineAccount owner = signup("03001234567");
        if (serverRecords) {
            // The online shop's record comes from this computer's earlier join.
            addCustomer(u"On the server"_s);
            QCOMPARE(failureOf(engine_.goOnline(owner, JoinMode::merge)), QString());
            QCOMPARE(failureOf(engine_.goOffline()), QString());
            SyncService::wipeLocal();
        }
        if (localRecords) addCustomer(u"Only here"_s);
        const char* phone = "03001234567";
        const char* password = "secret1";
        if (role != u"owner"_s) {
            QVERIFY(addShopUser(s, "03110000000", "manager"));
            phone = "03110000000";
            password = "userpass";
        }
        SyncPage* page = open(w);
        QVERIFY(page);
        bool sawProgress = false;
        connect(w.root, &Navigator::stackChanged, page, [&] {
            if (qobject_cast<JoinProgress*>(w.root->top())) sawProgress = true;
        });
        logIn(connectView(page), QLatin1String(phone), QLatin1String(password));
        if (!choice.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(w.root->findChild<ChooseSheet*>(), kLong);
            auto* sheet = w.root->findChild<ChooseSheet*>();
            QVERIFY(!sawProgress);
            QCOMPARE(sheet->findChildren<QWidget*>(u"joinUpload"_s).size(), role == u"owner"_s ? 1 : 0);
            QCOMPARE(sheet->findChildren<QWidget*>(u"joinMerge"_s).size(), 1);
            QCOMPARE(sheet->findChildren<QWidget*>(u"joinDownload"_s).size(), 1);
            QCOMPARE(textOf(child<QWidget>(sheet, u"countsLocal"_s), u"count_customers"_s), u"1 customers"_s);
            QCOMPARE(textOf(child<QWidget>(sheet, u"countsServer"_s), u"count_customers"_s),
                     serverRecords ? u"1 customers"_s : u"0 customers"_s);
            QVERIFY(connectView(page)->busy());
            QVERIFY(click(sheet, choice));
        }
        if (choice == u"chooseCancel"_s) {
            // No message, the button ready again, still offline.
            QTRY_VERIFY(!connectView(page)->busy());
            QVERIFY(child<Button>(page, u"connectButton"_s)->isEnabled());
            QVERIFY(!w.toast());
            QVERIFY(!sawProgress);
            QVERIFY(!w.app->isOnline());
            QCOMPARE(customerNames(), customers);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(onlineView(page), kLong);
        QVERIFY(sawProgress);
        // The dialog closes when the join with its first sync is over, and the toast
        // says so, though the connect view has given way to the online view by then.
        QTRY_VERIFY_WITH_TIMEOUT(!w.root->topIsModal(), kLong);
        QTRY_COMPARE(w.toastText(), u"You are online. Data syncs by itself."_s);
        QVERIFY(!w.toast()->isError());
        QCOMPARE(engine_.state(), SyncState::idle);
        QCOMPARE(engine_.pending(), 0);
        QCOMPARE(w.root->depth(), 1);
        QVERIFY(w.app->isOnline());
        QCOMPARE(customerNames(), customers);
        const auto counts =
            valueOf(engine_.serverCounts(valueOf(engine_.login(u"03001234567"_s, u"secret1"_s))));
        QCOMPARE(counts.value(u"customers"_s), serverCustomers);
    }

    // A wrong password: the service's message, the busy state over, nothing joined.
    void refusedLogIn() {
        TestServer s;
        QVERIFY(startServer(s));
        ShopWindow w;
        QVERIFY(finished(engine_.init(w.app.get()), kLong));
        (void)signup("03001234567");
        SyncPage* page = open(w);
        QVERIFY(page);
        ConnectView* v = connectView(page);
        logIn(v, u"03001234567"_s, u"wrong12"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!v->busy(), kLong);
        QCOMPARE(w.toastText(), u"Wrong phone/e-mail or password."_s);
        QCOMPARE(child<TxtField>(v, u"passwordField"_s)->text(), u"wrong12"_s);
        QVERIFY(!w.app->isOnline());
    }

    // The online view: the status line, the rows and "sync now"; a failed run shows
    // "Not synced" and its reason; going offline asks first, then shows the connect view.
    void onlineViewAndGoingOffline() {
        TestServer s;
        QVERIFY(startServer(s));
        ShopWindow w({{u"shop_name"_s, u"Bismillah Gas"_s}});
        QVERIFY(finished(engine_.init(w.app.get()), kLong));
        QCOMPARE(failureOf(engine_.goOnline(signup("03001234567"), JoinMode::merge)), QString());
        SyncPage* page = open(w);
        QVERIFY(page);
        OnlineView* v = onlineView(page);
        QVERIFY(v);
        QCOMPARE(textOf(v, u"headerTitle"_s), u"Online mode"_s);
        QCOMPARE(textOf(v, u"headerLine"_s), w.app->displayShop());
        QCOMPARE(textOf(v, u"statusText"_s), u"Online"_s);
        QCOMPARE(child<StatusDot>(v, u"statusDot"_s)->color().name(), u"#2e7d32"_s);
        QVERIFY(!child<QLabel>(v, u"statusError"_s)->isVisibleTo(v));
        QCOMPARE(kv(v, "lastSyncRow"), u"Just now"_s);
        QCOMPARE(kv(v, "pendingRow"), u"0"_s);
        QCOMPARE(kv(v, "userRow"), u"Noor · Owner"_s);
        // This shop's service is not the built-in one: the explanation names it.
        QCOMPARE(textOf(v, u"howText"_s), strings::t("online_how") + u"\n\n"_s +
                                              strings::t("service_address", {{"address", s.base()}}));

        // A change waits; "sync now" sends it, the button turning while it runs.
        addCustomer(u"Waiting"_s);
        engine_.changed();
        QTRY_COMPARE(kv(v, "pendingRow"), u"1"_s);
        auto* syncNow = child<Button>(v, u"syncNowButton"_s);
        QVERIFY(click(v, u"syncNowButton"_s));
        QCOMPARE(engine_.state(), SyncState::syncing);
        QVERIFY(syncNow->busy());
        QVERIFY(!syncNow->isEnabled());
        QCOMPARE(textOf(v, u"statusText"_s), u"Syncing"_s);
        // The view hears the run's end after the recount.
        QTRY_COMPARE_WITH_TIMEOUT(kv(v, "pendingRow"), u"0"_s, kLong);
        QCOMPARE(engine_.state(), SyncState::idle);
        QCOMPARE(textOf(v, u"statusText"_s), u"Online"_s);
        QVERIFY(!syncNow->busy());
        QVERIFY(syncNow->isEnabled());
        QVERIFY(!w.toast());

        // The service down: not synced, with the reason under the status line.
        s.stop();
        QVERIFY(click(v, u"syncNowButton"_s));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(v, u"statusText"_s), u"Not synced"_s, kLong);
        QCOMPARE(engine_.state(), SyncState::error);
        QCOMPARE(child<StatusDot>(v, u"statusDot"_s)->color().name(), u"#e09a00"_s);
        QVERIFY(child<QLabel>(v, u"statusError"_s)->isVisibleTo(v));
        QCOMPARE(textOf(v, u"statusError"_s), ApiClient::kConnectMessage);
        QVERIFY(!w.toast());
        QVERIFY(s.restart());
        qputenv("TANKORA_SERVICE_URL", s.base().toUtf8());

        // A server row this computer cannot store (a customer without a name, written
        // into the server's store by hand) is kept, and the screen says so as its own
        // state: the sync itself worked.
        QVERIFY(!child<QWidget>(v, u"keptRow"_s)->isVisibleTo(v));
        QVERIFY(!child<QLabel>(v, u"keptNote"_s)->isVisibleTo(v));
        {
            QString out;
            QVERIFY2(s.sql(u"UPDATE shops SET version = version + 1 WHERE id = 1; "
                           "INSERT INTO rows (shop_id, tbl, uid, version, updated_at, data) VALUES "
                           "(1, 'customers', '77777777777777777777777777777777', "
                           "(SELECT version FROM shops WHERE id = 1), 5, "
                           "'{\"name\":null,\"type\":\"retail\",\"opening_balance\":0,\"active\":1}')"_s,
                           &out),
                     qPrintable(out));
        }
        QVERIFY(click(v, u"syncNowButton"_s));
        QTRY_COMPARE_WITH_TIMEOUT(kv(v, "keptRow"), u"1"_s, kLong);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(v, u"statusText"_s), u"Online"_s, kLong);
        QCOMPARE(engine_.state(), SyncState::idle);
        QVERIFY(!child<QLabel>(v, u"statusError"_s)->isVisibleTo(v));
        QVERIFY(child<QLabel>(v, u"keptNote"_s)->isVisibleTo(v));
        QCOMPARE(
            textOf(v, u"keptNote"_s),
            u"Records from the online shop that could not be stored on this computer: 1 (customers: 1). "
            "Everything else is synced. They are tried again at every sync; if they stay, update Tankora "
            "on this computer, or have the owner correct these records online."_s);
        QCOMPARE(kv(v, "lastSyncRow"), u"Just now"_s);
        w.snap(u"sync_kept_rows_en"_s);
        QCOMPARE(AppDb::db().execAndGet("SELECT COUNT(*) FROM sync_refused").getInt(), 1);
        // A change of this computer's that the service refused with a reason (kept as
        // a push refused it) is its own state beside them, and the sync still works.
        QVERIFY(!child<QWidget>(v, u"refusedRow"_s)->isVisibleTo(v));
        AppDb::db().exec(
            "INSERT INTO sync_refused (tbl, uid, version, reason, row) VALUES "
            "('cylinder_types', '88888888888888888888888888888888', " +
            std::to_string(SyncService::kRefusedOnPush) + ", 'ROLE', '{}')");
        QVERIFY(click(v, u"syncNowButton"_s));
        QTRY_COMPARE_WITH_TIMEOUT(kv(v, "refusedRow"), u"1"_s, kLong);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(v, u"statusText"_s), u"Online"_s, kLong);
        QCOMPARE(engine_.state(), SyncState::idle);
        QCOMPARE(kv(v, "keptRow"), u"1"_s);
        QCOMPARE(textOf(v, u"refusedNote"_s),
                 u"Changes from this computer that the online shop refused: 1 (cylinder types: 1). Everything "
                 "else is synced. They stay on this computer only, so the online shop's figures differ from this "
                 "computer's by them: ask the owner or manager to enter them online."_s);
        w.snap(u"sync_refused_rows_en"_s);

        // Cancelling the question changes nothing.
        QVERIFY(click(v, u"goOfflineTile"_s));
        QWidget* ask = w.root->top();
        QVERIFY(w.root->topIsModal());
        QVERIFY(click(ask, u"cancelButton"_s));
        QTest::qWait(100);
        QVERIFY(w.app->isOnline());
        QCOMPARE(onlineView(page), v);
        // Confirmed: offline, the toast, the connect view in its place.
        QVERIFY(click(v, u"goOfflineTile"_s));
        QVERIFY(click(w.root->top(), u"okButton"_s));
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), u"You are in offline mode"_s, kLong);
        QVERIFY(!w.toast()->isError());
        QTRY_VERIFY(connectView(page));
        QCOMPARE(engine_.state(), SyncState::offline);
        QVERIFY(!w.app->isOnline());
        QVERIFY(!connectView(page)->signedOut());
        QCOMPARE(w.root->depth(), 1);
        // Offline, nothing is kept for a later run.
        QCOMPARE(AppDb::db().execAndGet("SELECT COUNT(*) FROM sync_refused").getInt(), 0);
    }

    // A service whose clock is days off this computer's (or this computer's off it): the
    // online view says by how much and which way, in words; a few minutes off says
    // nothing. The engine takes the gap from the service's own answers.
    void clockFarOff_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<qint64>("skew");
        QTest::addColumn<QString>("words");
        const qint64 day = 86400000;
        QTest::newRow("this clock 3 days ahead") << u"en"_s << -3 * day << u"3 days ahead"_s;
        QTest::newRow("this clock 5 hours behind") << u"en"_s << qint64(5 * 3600000 + 600000) << u"5 hours behind"_s;
        QTest::newRow("Roman Urdu, 3 days ahead") << u"ur"_s << -3 * day << u"3 din aage"_s;
        QTest::newRow("two minutes off") << u"en"_s << qint64(2 * 60000) << QString();
    }
    void clockFarOff() {
        QFETCH(QString, lang);
        QFETCH(qint64, skew);
        QFETCH(QString, words);
        TestServer s;
        QVERIFY(s.start(nlohmann::ordered_json{{"test_clock_skew_ms", skew}}));
        qputenv("TANKORA_SERVICE_URL", s.base().toUtf8());
        strings::setLang(lang);
        ShopWindow w({{u"shop_name"_s, u"Bismillah Gas"_s}, {u"lang"_s, lang}});
        QVERIFY(finished(engine_.init(w.app.get()), kLong));
        QCOMPARE(failureOf(engine_.goOnline(signup("03001234567"), JoinMode::merge)), QString());
        // Within the time a request takes on this computer.
        QVERIFY2(qAbs(engine_.clockOffset() - skew) < 60000, qPrintable(QString::number(engine_.clockOffset())));
        SyncPage* page = open(w);
        QVERIFY(page);
        OnlineView* v = onlineView(page);
        QVERIFY(v);
        auto* warning = child<QLabel>(v, u"clockWarning"_s);
        QVERIFY(warning);
        QCOMPARE(warning->isVisibleTo(v), !words.isEmpty());
        if (words.isEmpty()) return;
        QVERIFY2(warning->text().contains(words), qPrintable(warning->text()));
        QCOMPARE(warning->text(), sync_rules::clockWarning(engine_.clockOffset()));
        QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_').replace(u',', u'_');
        w.snap(u"sync_clock_off_"_s + tag);
    }

    // The server ends the sign-in: the screen turns to "log in again" (no switch, no
    // benefits, no explanation); logging in again to the same shop merges at once,
    // with no sheet and no progress dialog.
    void logInAgainAfterRevoke() {
        TestServer s;
        QVERIFY(startServer(s));
        ShopWindow w;
        QVERIFY(finished(engine_.init(w.app.get()), kLong));
        addCustomer(u"Kept here"_s);
        QCOMPARE(failureOf(engine_.goOnline(signup("03001234567"), JoinMode::merge)), QString());
        SyncPage* page = open(w);
        QVERIFY(page);
        QVERIFY(onlineView(page));
        int rc = -1;
        s.cli({u"user"_s, u"revoke"_s, u"--login"_s, u"03001234567"_s}, {}, &rc);
        QCOMPARE(rc, 0);
        // A change made while signed out waits for the next log-in.
        addCustomer(u"Made while out"_s);
        (void)engine_.sync();
        QTRY_COMPARE_WITH_TIMEOUT(engine_.state(), SyncState::signedOut, kLong);
        QTRY_VERIFY(connectView(page));
        ConnectView* v = connectView(page);
        QVERIFY(v->signedOut());
        QVERIFY(!v->signupShown());
        QCOMPARE(v->findChildren<SegmentedChoice*>().size(), 0);
        QCOMPARE(v->findChildren<QLabel*>(u"benefit"_s).size(), 0);
        QCOMPARE(v->findChildren<QLabel*>(u"howText"_s).size(), 0);
        QCOMPARE(textOf(v, u"headerTitle"_s), u"Log in again"_s);
        // It says how much waits here for the log-in.
        QTRY_COMPARE(textOf(v, u"headerLine"_s),
                     strings::t("signed_out_msg") +
                         u"\nChanges waiting on this computer: 1. They go up once you log in again."_s);
        QCOMPARE(child<Button>(v, u"connectButton"_s)->text(), u"Log in"_s);
        QCOMPARE(textOf(v, u"serviceAddress"_s), strings::t("service_address", {{"address", s.base()}}));
        SyncChip chip(false, &engine_);
        QCOMPARE(chip.label(), u"Log in again"_s);

        bool sawDialog = false;
        connect(w.root, &Navigator::stackChanged, page,
                [&] { sawDialog = sawDialog || w.root->topIsModal(); });
        logIn(v, u"03001234567"_s, u"secret1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(onlineView(page), kLong);
        // The join's first sync sends everything; then the toast.
        QTRY_VERIFY_WITH_TIMEOUT(engine_.lastSync() && engine_.pending() == 0, kLong);
        QTRY_COMPARE_WITH_TIMEOUT(w.toastText(), u"You are online. Data syncs by itself."_s, kLong);
        QCOMPARE(engine_.state(), SyncState::idle);
        QVERIFY(!sawDialog);
        QCOMPARE(customerNames(), (QStringList{u"Kept here"_s, u"Made while out"_s}));
        const auto counts =
            valueOf(engine_.serverCounts(valueOf(engine_.login(u"03001234567"_s, u"secret1"_s))));
        QCOMPARE(counts.value(u"customers"_s), qint64(2));
    }

    // Logging in again with an account of another online shop does not merge this
    // shop into it unasked: the join is chosen as at a first log-in (here a manager of
    // an empty shop: asked, without upload), and cancelling leaves the shop signed out.
    void logInAgainToAnotherShopAsks() {
        TestServer s;
        QVERIFY(startServer(s));
        ShopWindow w;
        QVERIFY(finished(engine_.init(w.app.get()), kLong));
        addCustomer(u"Mine"_s);
        QCOMPARE(failureOf(engine_.goOnline(signup("03001234567"), JoinMode::merge)), QString());
        (void)signup("03007654321", "Other Shop");
        QVERIFY(addShopUser(s, "03110000000", "manager", "2"));
        SyncPage* page = open(w);
        QVERIFY(page);
        QVERIFY(onlineView(page));
        int rc = -1;
        s.cli({u"user"_s, u"revoke"_s, u"--login"_s, u"03001234567"_s}, {}, &rc);
        QCOMPARE(rc, 0);
        (void)engine_.sync();
        QTRY_COMPARE_WITH_TIMEOUT(engine_.state(), SyncState::signedOut, kLong);
        QTRY_VERIFY(connectView(page));
        logIn(connectView(page), u"03110000000"_s, u"userpass"_s);
        QTRY_VERIFY_WITH_TIMEOUT(w.root->findChild<ChooseSheet*>(), kLong);
        auto* sheet = w.root->findChild<ChooseSheet*>();
        QCOMPARE(sheet->findChildren<QWidget*>(u"joinUpload"_s).size(), 0);
        QCOMPARE(textOf(child<QWidget>(sheet, u"countsServer"_s), u"count_customers"_s), u"0 customers"_s);
        QVERIFY(click(sheet, u"chooseCancel"_s));
        QTRY_VERIFY(!connectView(page)->busy());
        QCOMPARE(engine_.state(), SyncState::signedOut);
        QCOMPARE(w.app->setting(u"sync_role"_s), u"owner"_s);
        QCOMPARE(customerNames(), QStringList{u"Mine"_s});
    }

    // Every view and the chip's states, in both languages, for the screenshots; the
    // texts shown follow the language.
    void screens_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void screens() {
        QFETCH(QString, lang);
        TestServer s;
        QVERIFY(startServer(s));
        strings::setLang(lang);
        ShopWindow w({{u"shop_name"_s, u"Bismillah Gas"_s},
                      {u"owner_name"_s, u"Imran Khan"_s},
                      {u"phone"_s, u"03001112223"_s},
                      {u"lang"_s, lang}});
        SyncPage* page = open(w);
        QVERIFY(page);
        std::unique_ptr<QWidget> strip(chipStrip(&engine_));
        strip->show();
        QVERIFY(QTest::qWaitForWindowExposed(strip.get()));
        // The chips follow the engine's updated signal, which a run sends after its state
        // has changed (once its counts are read again): wait for what they show, not for
        // the state alone. False, with the chip that differs, when they never show it.
        const auto chipShot = [&](const char* state, const char* key) {
            QString wrong;
            const auto showing = [&] {
                wrong.clear();
                for (SyncChip* chip : strip->findChildren<SyncChip*>())
                    if (!chip->label().startsWith(strings::t(key))) wrong = chip->label();
                return wrong.isEmpty();
            };
            if (!QTest::qWaitFor(showing, kLong)) {
                qWarning("%s: a chip shows \"%s\"", state, qPrintable(wrong));
                return false;
            }
            snap(strip.get(), u"sync_chip_%1_%2"_s.arg(QLatin1String(state), lang));
            return true;
        };
        QCOMPARE(page->title(), strings::t("online_sync"));
        QCOMPARE(child<Button>(page, u"connectButton"_s)->text(), strings::t("upgrade_btn_new"));
        w.snap(u"sync_connect_signup_"_s + lang);
        QVERIFY(chipShot("offline", "offline"));
        QVERIFY(click(page, u"haveAccount"_s));
        w.snap(u"sync_connect_login_"_s + lang);

        auto* sheet = new ChooseSheet({{u"customers"_s, 12}, {u"sales"_s, 340}, {u"payments"_s, 96}},
                                      {{u"customers"_s, 9}, {u"sales"_s, 122}, {u"payments"_s, 40}}, true);
        common::showAppSheet(sheet, page);
        QCOMPARE(textOf(child<QWidget>(sheet, u"countsLocal"_s), u"count_sales"_s),
                 u"340 "_s + strings::t("sales").toLower());
        w.snap(u"sync_choose_"_s + lang);
        nav::pop(sheet);
        auto* progress = new JoinProgress;
        progress->setStep(u"merge"_s);
        auto placement = common::dialogPlacement();
        placement.maxWidth = 420;
        w.root->pushModal(progress, placement);
        QCOMPARE(progress->text(), strings::t("working_merge"));
        w.snap(u"sync_progress_"_s + lang);
        nav::pop(progress);
        auto* setup = new SyncPage(true, true, &engine_);
        w.root->push(setup);
        w.root->finishTransition();
        w.snap(u"sync_connect_setup_"_s + lang);
        nav::pop(setup);
        w.root->finishTransition();

        // Online.
        QCOMPARE(failureOf(engine_.goOnline(signup("03001234567"), JoinMode::merge)), QString());
        QTRY_VERIFY(onlineView(page));
        OnlineView* v = onlineView(page);
        addCustomer(u"Waiting"_s);
        engine_.changed();
        QTRY_COMPARE(engine_.pending(), 1);
        QCOMPARE(textOf(v, u"headerTitle"_s), strings::t("mode_online"));
        w.snap(u"sync_online_"_s + lang);
        QVERIFY(chipShot("online", "st_online"));
        (void)engine_.sync();
        QCOMPARE(engine_.state(), SyncState::syncing);
        QVERIFY(chipShot("syncing", "st_syncing"));
        QTRY_COMPARE_WITH_TIMEOUT(engine_.state(), SyncState::idle, kLong);
        s.stop();
        (void)engine_.sync();
        QTRY_COMPARE_WITH_TIMEOUT(engine_.state(), SyncState::error, kLong);
        w.snap(u"sync_online_error_"_s + lang);
        QVERIFY(chipShot("error", "st_error"));
        QVERIFY(click(v, u"goOfflineTile"_s));
        QVERIFY(w.root->topIsModal());
        w.snap(u"sync_go_offline_"_s + lang);
        QVERIFY(click(w.root->top(), u"cancelButton"_s));

        // Signed out.
        QVERIFY(s.restart());
        qputenv("TANKORA_SERVICE_URL", s.base().toUtf8());
        int rc = -1;
        s.cli({u"user"_s, u"revoke"_s, u"--login"_s, u"03001234567"_s}, {}, &rc);
        QCOMPARE(rc, 0);
        (void)engine_.sync();
        QTRY_COMPARE_WITH_TIMEOUT(engine_.state(), SyncState::signedOut, kLong);
        QTRY_VERIFY(connectView(page));
        w.snap(u"sync_signed_out_"_s + lang);
        QVERIFY(chipShot("signed_out", "st_signed_out"));
        QCOMPARE(child<Button>(page, u"connectButton"_s)->text(), strings::t("login"));
    }

    void progressTexts_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << u"en"_s << QString() << u"Syncing"_s;
        QTest::newRow("merge") << u"en"_s << u"merge"_s << u"Merging data"_s;
        QTest::newRow("download") << u"en"_s << u"download"_s << u"Downloading online data"_s;
        QTest::newRow("upload") << u"en"_s << u"upload"_s << u"Uploading this computer's data"_s;
        QTest::newRow("sync") << u"en"_s << u"sync"_s << u"Syncing"_s;
        QTest::newRow("upload ur") << u"ur"_s << u"upload"_s << u"Is computer ka data upload ho raha hai"_s;
        QTest::newRow("merge ur") << u"ur"_s << u"merge"_s << u"Data mil raha hai"_s;
    }
    void progressTexts() {
        QFETCH(QString, lang);
        QFETCH(QString, step);
        strings::LangScope scope(lang);
        JoinProgress p;
        p.setStep(u"merge"_s);
        p.setStep(step);
        QTEST(p.text(), "text");
    }

    // The upload choice speaks of this computer's data, as the rest of the sheet does.
    void theUploadChoiceSpeaksOfThisComputer_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("sub");
        QTest::newRow("en") << u"en"_s << u"Upload this computer's data"_s
                            << u"Online data becomes exactly what is on this computer."_s;
        QTest::newRow("ur") << u"ur"_s << u"Is computer ka data upload karein"_s
                            << u"Online data bilkul wohi ho jayega jo is computer mein hai."_s;
    }
    void theUploadChoiceSpeaksOfThisComputer() {
        QFETCH(QString, lang);
        strings::LangScope scope(lang);
        HomeWindow w;
        const QMap<QString, qint64> counts{{u"customers"_s, 1}, {u"sales"_s, 2}};
        auto* sheet = new ChooseSheet(counts, counts, true);
        common::showAppSheet(sheet, w.home);
        QWidget* upload = child<QWidget>(sheet, u"joinUpload"_s);
        QVERIFY(upload);
        QTEST(textOf(upload, u"optionTitle"_s), "title");
        QTEST(textOf(upload, u"optionSub"_s), "sub");
        QTEST(upload->accessibleName(), "title");
        w.snap(u"sync_join_choice_"_s + lang);
    }
};

TANKORA_TEST_MAIN(TstSyncPage)
#include "tst_sync_page.moc"
