// The e-mail pieces of an online account against the real service: the address check and
// the reply rules as tables; the e-mail switches and their 10-minute copy; the e-mail and
// code inputs' typing rules; the code button through a sent code, its countdown, a
// too-early request and a 409, an invalid address and a dead network; the password reset
// (help block, form checks, a wrong code, the whole reset read from the outbox) and the
// e-mail change (its result, a failure, a late answer after the screen closed).
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "core/strings.h"
#include "core/theme.h"
#include "support/test_server.h"
#include "support/ui_test.h"
#include "sync/api_client.h"
#include "sync/sync_service.h"
#include "ui/sync/email_auth.h"
#include "widgets/button.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

using namespace tankora;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// A base address the tests point at to make every request fail: codeRefusals expects
// ApiClient::kConnectMessage as an error toast there, and configIsKeptTenMinutes expects a fresh
// config load to come back with both switches off.
const QString kDeadBase = u"http://127.0.0.1:9/backend"_s;

// Sets TANKORA_SERVICE_URL, which the tests use to choose the service the code under test talks
// to; init sets it back to the test server before every test, so a test that points at kDeadBase
// changes only itself.
void point(const QString& base) {
    qputenv("TANKORA_SERVICE_URL", base.toUtf8());
}

// An e-mail field and a code field on one page, as a form holds them.
struct CodeForm : QWidget {
    // The code field is given the e-mail field so it can read the address to send to; the callback
    // both records each text it gets and shows it under the e-mail field, so a test can check that
    // the callback ran even when it was handed an empty string.
    explicit CodeForm(const QString& purpose) {
        auto* lay = new QVBoxLayout(this);
        email = new EmailField;
        lay->addWidget(email);
        code = new EmailCodeField(email, purpose, [this](const QString& e) {
            errors << e;
            email->setErrorText(e);
        });
        lay->addWidget(code);
        lay->addStretch();
    }
    EmailField* email;
    EmailCodeField* code;
    // Every text the code field passed to its error callback, in order; a successful send leaves
    // exactly one empty string here (see codeSentThenCountdown).
    QStringList errors;
};

// The whole text replaced in one edit by the user (as a paste over a selection does).
void retype(TxtField* f, const QString& text) {
    // Selecting all and inserting makes a single edit, so the field sees the old text replaced at
    // once instead of first being handed an empty text; the compare then proves the field's own
    // filters left the new text as it was.
    QLineEdit* le = f->lineEdit();
    le->setFocus();
    le->selectAll();
    le->insert(text);
    QCOMPARE(f->text(), text);
}

// Counts the server's logged /public/config requests; tests read it before and after a load to
// tell a real request from a use of the cached EmailConfig.
int configRequests(const testing::TestServer& s) {
    return int(s.accessLog().count("/public/config"));
}

}  // namespace

// Runs every test against one TestServer started in initTestCase, which also signs up the account
// whose e-mail is taken; the other tests sign up their own accounts with their own phones and
// addresses, so each works on an account of its own.
class TstEmailAuth : public QObject {
    Q_OBJECT

    testing::TestServer server_;
    // An account whose e-mail is taken (for the 409), with its phone and token.
    OnlineAccount taken_;

    // Blocks for up to 30 s on the sign-up future and returns the account; it throws rather than
    // using QVERIFY because the Qt test macros return void and cannot be used in a function that
    // returns a value.
    OnlineAccount signup(const QString& email, const QString& phone) {
        QFuture<OnlineAccount> f =
            SyncService::instance().signup(email, QString(), u"Noor"_s, u"secret1"_s, phone, u"Noor Gas"_s);
        if (!testing::finished(f, 30000)) throw std::runtime_error("sign-up still running");
        return f.result();
    }

  private slots:
    void initTestCase() {
        testing::useAppStyle();
        // Reset by e-mail is switched on and the resend wait set to 45 s: configIsKeptTenMinutes
        // expects emailReset true from this server, and codeSentThenCountdown expects the
        // countdown to start at 45.
        QVERIFY(server_.start({{"email_reset", true}, {"code_resend_s", 45}}));
        point(server_.base());
        taken_ = signup(u"taken@shop.pk"_s, u"03001112223"_s);
        QVERIFY(!taken_.token.isEmpty());
    }
    // Clearing the EmailConfig copy makes each test's first config load a real request, which
    // configIsKeptTenMinutes counts on.
    void init() {
        point(server_.base());
        EmailConfig::clearCache();
    }
    // Several tests switch to the manual clock or to Roman Urdu and leave it so; resetting here
    // keeps the next test on the real clock and in English.
    void cleanup() {
        ui_clock::setManual(false);
        strings::setLang(u"en"_s);
    }

    // ---- Rules ------------------------------------------------------------------

    void emailCheck_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("key");  // empty: valid
        // Null and all-blank input give the "required" message, not "invalid"; blanks around the
        // address and capitals pass while a blank inside fails, so surrounding blanks are trimmed
        // before the check.
        QTest::newRow("null") << QString() << u"email_required"_s;
        QTest::newRow("blanks only") << u"   "_s << u"email_required"_s;
        QTest::newRow("no at sign") << u"ali.shop.pk"_s << u"email_invalid"_s;
        QTest::newRow("no dot after the at sign") << u"ali@shop"_s << u"email_invalid"_s;
        QTest::newRow("two at signs") << u"ali@home@shop.pk"_s << u"email_invalid"_s;
        QTest::newRow("a blank inside") << u"ali @shop.pk"_s << u"email_invalid"_s;
        QTest::newRow("nothing after the dot") << u"ali@shop."_s << u"email_invalid"_s;
        QTest::newRow("plain") << u"ali@shop.pk"_s << QString();
        QTest::newRow("capitals and blanks around") << u"  Ali@Shop.PK "_s << QString();
        QTest::newRow("dot before the at sign too") << u"a.b@c.d"_s << QString();
    }
    void emailCheck() {
        QFETCH(QString, value);
        QFETCH(QString, key);
        // The table holds string keys, so the compare is made against their translation in the
        // current language rather than fixed English text.
        QCOMPARE(email_auth::emailRequiredValidator(value),
                 key.isEmpty() ? QString() : strings::t(key));
    }

    // Replies as JSON text ("" for an empty body).
    void replyRules_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("seconds");
        // Without a usable resend_in the wait defaults to 60 s: a missing key, an empty body and
        // the text "30" all give 60; a number is cut to its whole part, so 12.9 gives 12, and 0
        // stays 0.
        QTest::newRow("no resend_in") << uR"({"expires_in": 600})"_s << 60;
        QTest::newRow("empty reply") << QString() << 60;
        QTest::newRow("30") << uR"({"resend_in": 30})"_s << 30;
        QTest::newRow("0") << uR"({"resend_in": 0})"_s << 0;
        QTest::newRow("a fraction: its whole part") << uR"({"resend_in": 12.9})"_s << 12;
        QTest::newRow("a text is no number") << uR"({"resend_in": "30"})"_s << 60;
    }
    void replyRules() {
        QFETCH(QString, reply);
        // An empty row stands for an empty body and is passed as a null Json instead of being
        // parsed, since nlohmann's parse throws on an empty string.
        const Json j = reply.isEmpty() ? Json() : Json::parse(reply.toStdString());
        QTEST(email_auth::resendSeconds(j), "seconds");
    }

    void waitRule_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("seconds");
        // waitSeconds takes the first run of digits in the message: "Wait 7 or 8 seconds" gives 7,
        // and a message with no digits falls back to 60.
        QTest::newRow("45") << u"Please wait 45 seconds before asking for a new code."_s << 45;
        QTest::newRow("no digits") << u"Please wait a little."_s << 60;
        QTest::newRow("the first run") << u"Wait 7 or 8 seconds"_s << 7;
    }
    void waitRule() {
        QFETCH(QString, message);
        QTEST(email_auth::waitSeconds(message), "seconds");
    }

    void configSwitches_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<bool>("reset");
        // Only a JSON true turns a switch on: the text "true" and the number 1 both leave it off,
        // a missing key is off, and a reply that is not an object gives both off.
        QTest::newRow("both on") << uR"({"email_verify": true, "email_reset": true})"_s << true << true;
        QTest::newRow("a text true") << uR"({"email_verify": "true", "email_reset": true})"_s << false
                                     << true;
        QTest::newRow("the number 1") << uR"({"email_verify": true, "email_reset": 1})"_s << true << false;
        QTest::newRow("missing") << u"{}"_s << false << false;
        QTest::newRow("no object") << u"[true, true]"_s << false << false;
    }
    void configSwitches() {
        QFETCH(QString, reply);
        const EmailConfig c = EmailConfig::fromReply(Json::parse(reply.toStdString()));
        QTEST(c.emailVerify, "verify");
        QTEST(c.emailReset, "reset");
    }

    // One request in 10 minutes unless fresh; a failed load gives both off and keeps the
    // copy.
    void configIsKeptTenMinutes() {
        // The manual clock lets the test cross the 10-minute line with advance() in milliseconds
        // instead of waiting.
        ui_clock::setManual(true);
        // Throws rather than using QVERIFY since the lambda returns a value.
        const auto load = [](bool fresh) {
            QFuture<EmailConfig> f = EmailConfig::load(fresh);
            if (!testing::finished(f, 15000)) throw std::runtime_error("config still loading");
            return f.result();
        };
        const int before = configRequests(server_);
        QVERIFY(load(false).emailReset);
        QVERIFY(load(false).emailReset);
        QTRY_COMPARE(configRequests(server_), before + 1);
        // fresh=true skips the copy and makes a request even inside the 10 minutes, and it starts
        // the window anew: the advances below are measured from this load.
        QVERIFY(load(true).emailReset);
        QTRY_COMPARE(configRequests(server_), before + 2);
        // 599,000 ms after the fresh load is still inside the window, so no request; the 50 ms
        // wait gives any stray request time to be logged before the count is read. One more 1,000
        // ms makes 600,000 ms, exactly 10 minutes, and the next plain load asks again.
        ui_clock::advance(599'000);
        (void)load(false);
        QTest::qWait(50);
        QCOMPARE(configRequests(server_), before + 2);
        ui_clock::advance(1'000);
        (void)load(false);
        QTRY_COMPARE(configRequests(server_), before + 3);

        // The failed load is made fresh so it cannot be answered from the copy, which is what lets
        // the plain load after it show the copy untouched.
        point(kDeadBase);
        const EmailConfig failed = load(true);
        QVERIFY(!failed.emailReset && !failed.emailVerify);
        // The copy from the server stays.
        QVERIFY(load(false).emailReset);
    }

    // ---- Inputs -----------------------------------------------------------------

    void emailInput_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // Blanks are dropped as they are typed, inside the address as well as around it.
        QTest::newRow("blanks refused") << u" ali @ shop.pk "_s << u"ali@shop.pk"_s;
        const QString longest = QString(150, u'a') + u"@shop.pk"_s;  // 158
        // 150 'a's plus "@shop.pk" is 158 characters; of the three typed after it only "xy" fit
        // under the 160 limit and the "z" is refused.
        QTest::newRow("cut at 160") << longest + u"xyz"_s << longest + u"xy"_s;
    }
    void emailInput() {
        QFETCH(QString, typed);
        testing::HomeWindow w;
        auto* f = new EmailField;
        w.home->setLayout(new QVBoxLayout);
        w.home->layout()->addWidget(f);
        testing::typeInto(f, typed);
        QTEST(f->text(), "kept");
        // Neither row leaves an error, so dropping blanks and cutting at 160 happen without a
        // message.
        QVERIFY(f->error().isEmpty());
    }

    // The password's eye shows the kit's focus ring round its glyph when Tab reaches it
    // from the password; a click presses it and leaves no ring (the typing stays in the
    // password).
    void eyeRingForKeyboardFocusOnly_data() {
        QTest::addColumn<bool>("byTab");
        QTest::newRow("Tab") << true;
        QTest::newRow("click") << false;
    }
    void eyeRingForKeyboardFocusOnly() {
        QFETCH(bool, byTab);
        testing::HomeWindow w(QSize(500, 200));
        auto* lay = new QVBoxLayout(w.home);
        auto* pw = new PasswordField(u"Password"_s, {});
        lay->addWidget(pw);
        lay->addStretch(1);
        QAbstractButton* eye = pw->eye();
        QTRY_VERIFY(eye->isVisible() && eye->width() > 0);
        // Focus starts in the password's line edit, so one Tab moves it to the eye as a keyboard
        // user would reach it.
        pw->lineEdit()->setFocus(Qt::OtherFocusReason);
        if (byTab) {
            QVERIFY(testing::pressKey(Qt::Key_Tab));
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(eye));
        } else {
            QSignalSpy pressed(pw, &PasswordField::eyePressed);
            // A click emits eyePressed once and leaves the focus in the line edit, so no keyboard
            // ring is due.
            QTest::mouseClick(eye, Qt::LeftButton);
            QCOMPARE(pressed.count(), 1);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pw->lineEdit()));
        }
        // The eye's box is mapped into the field's coordinates because the pixels are read from
        // the field's grab, not the eye's.
        const QImage img = pw->grab().toImage();
        const QRect box(eye->mapTo(pw, QPoint(0, 0)), eye->size());
        // Down the eye's middle from under the field's border (navy while the password has
        // the focus) to above the glyph: the ring crosses it.
        bool navy = false;
        for (int y = box.top() + 4; y < box.center().y() - 12; ++y) {
            const QRgb px = img.pixel(box.center().x(), y);
            navy = navy || (qRed(px) < 60 && qGreen(px) < 60 && qBlue(px) < 110);
        }
        // The ring must be found in the Tab row and be absent in the click row; either mismatch
        // fails.
        QCOMPARE(navy, byTab);
    }

    void codeInput() {
        testing::HomeWindow w;
        auto* form = new CodeForm(u"change"_s);
        w.home->setLayout(new QVBoxLayout);
        w.home->layout()->addWidget(form);
        TxtField* code = form->code->codeField();
        // Only digits are kept: "12a3-4 5" loses the letter, the dash and the blank and becomes
        // "12345"; with five digits the field shows the 6-digit error.
        testing::typeInto(code, u"12a3-4 5"_s);
        QCOMPARE(code->text(), u"12345"_s);
        QCOMPARE(code->error(), u"Enter the 6-digit code from your email"_s);
        // Typing "67" onto five digits adds the 6 and refuses the 7, since the code holds six
        // digits; at six the error clears.
        testing::typeInto(code, u"67"_s);
        QCOMPARE(code->text(), u"123456"_s);
        QVERIFY(code->error().isEmpty());
        // Nothing was sent: the code field leaves that to its form.
        QCOMPARE(form->code->sentTo(), QString());
    }

    // ---- The code button ----------------------------------------------------------

    void codeSentThenCountdown() {
        // On the manual clock the countdown moves only when the test advances it, so the button
        // texts can be read at exact seconds.
        ui_clock::setManual(true);
        testing::HomeWindow w;
        auto* form = new CodeForm(u"change"_s);
        nav::push(w.home, form);
        EmailCodeField* code = form->code;
        QCOMPARE(code->button()->text(), u"Get code"_s);
        QCOMPARE(testing::textOf(code, u"codeHint"_s),
                 u"Tap Get code, then enter the 6 digits from the email."_s);
        // Typed in mixed capitals; sentTo and the outbox key come out in lowercase, so the address
        // is lowercased before it is sent.
        testing::typeInto(form->email, u"Ali@Shop.PK"_s);
        QTest::mouseClick(code->button(), Qt::LeftButton);
        // Right after the click, before the reply, the button is busy and disabled, so it cannot
        // be clicked again while the send runs.
        QVERIFY(code->sending());
        QVERIFY(code->button()->busy());
        QVERIFY(!code->button()->isEnabled());
        QTRY_VERIFY(!code->sending());
        // A successful send calls the form's error callback once with an empty string, which
        // clears any old error under the e-mail field.
        QCOMPARE(form->errors, QStringList{QString()});
        QCOMPARE(code->sentTo(), u"ali@shop.pk"_s);
        QCOMPARE(server_.lastCode(u"ali@shop.pk"_s).size(), 6);
        // 45 matches the code_resend_s the server was started with in initTestCase.
        QCOMPARE(code->resendIn(), 45);
        QCOMPARE(code->button()->text(), u"Resend (45s)"_s);
        QVERIFY(!code->button()->isEnabled());
        QCOMPARE(testing::textOf(code, u"codeHint"_s), u"Code sent to ali@shop.pk. Check Spam too."_s);
        QCOMPARE(w.toastText(), u"Code sent. Check your email."_s);
        w.snap(u"email_code_countdown_en"_s);

        // One second on the manual clock takes the countdown from 45 to 44 and the label with it.
        ui_clock::advance(1000);
        QCOMPARE(code->button()->text(), u"Resend (44s)"_s);
        // The same address in other capitals keeps the countdown.
        retype(form->email, u"ALI@shop.pk"_s);
        QCOMPARE(code->resendIn(), 44);
        // 44 more seconds reach 0: the label drops the count and the button is enabled again.
        ui_clock::advance(44'000);
        QCOMPARE(code->resendIn(), 0);
        QCOMPARE(code->button()->text(), u"Resend"_s);
        QVERIFY(code->button()->isEnabled());

        // Asked again before the service's 45 s are over: it names the wait, no toast.
        const int mails = server_.mailCount();
        QTest::mouseClick(code->button(), Qt::LeftButton);
        QTRY_VERIFY(!code->sending());
        // No new mail reached the outbox, so the service refused this request.
        QCOMPARE(server_.mailCount(), mails);
        QVERIFY(!w.toast());
        // The 45 s passed only on the manual ui_clock; the refusal's own wait becomes the new
        // countdown, which the check accepts anywhere from 31 to 45 instead of one exact number.
        QVERIFY2(code->resendIn() > 30 && code->resendIn() <= 45,
                 qPrintable(QString::number(code->resendIn())));
        QCOMPARE(code->sentTo(), u"ali@shop.pk"_s);

        // Another address stops the countdown.
        retype(form->email, u"other@shop.pk"_s);
        // Another address clears sentTo and the countdown and restores "Get code"; the 5 s advance
        // after it shows that no countdown keeps running behind the label.
        QCOMPARE(code->resendIn(), 0);
        QCOMPARE(code->sentTo(), QString());
        QCOMPARE(code->button()->text(), u"Get code"_s);
        QVERIFY(code->button()->isEnabled());
        ui_clock::advance(5000);
        QCOMPARE(code->resendIn(), 0);
    }

    // A 409 (the address is another account's) goes under the e-mail field; an address
    // that fails the check never leaves; a dead network is an error toast.
    void codeRefusals_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("dead");
        QTest::addColumn<QString>("fieldError");
        QTest::addColumn<QString>("toast");
        // The 409 row types the taken address in other capitals; the invalid and empty rows fail
        // the field's own check, and the no-network row is the only one with a toast and no field
        // error.
        QTest::newRow("409") << u"Taken@Shop.pk"_s << false
                             << u"This e-mail is already used by another account."_s << QString();
        QTest::newRow("invalid address") << u"ali@shop"_s << false << u"Enter a valid email"_s << QString();
        QTest::newRow("empty") << QString() << false << u"Enter your email"_s << QString();
        QTest::newRow("no network") << u"ali@shop.pk"_s << true << QString() << ApiClient::kConnectMessage;
    }
    void codeRefusals() {
        QFETCH(QString, address);
        QFETCH(bool, dead);
        QFETCH(QString, fieldError);
        QFETCH(QString, toast);
        // The dead base is set only for the no-network row; init points back at the server for the
        // next row.
        if (dead) point(kDeadBase);
        testing::HomeWindow w;
        auto* form = new CodeForm(u"change"_s);
        nav::push(w.home, form);
        testing::typeInto(form->email, address);
        const int mails = server_.mailCount();
        QTest::mouseClick(form->code->button(), Qt::LeftButton);
        QTRY_VERIFY(!form->code->sending());
        QCOMPARE(form->email->error(), fieldError);
        QCOMPARE(w.toastText(), toast);
        if (!toast.isEmpty()) QVERIFY(w.toast()->isError());
        QCOMPARE(form->code->resendIn(), 0);
        QCOMPARE(form->code->sentTo(), QString());
        QVERIFY(form->code->button()->isEnabled());
        // Each row ends as it began: no countdown, no sentTo, the button enabled and the outbox
        // unchanged.
        QCOMPARE(server_.mailCount(), mails);
        // The next edit of the address clears a form's error (as the pages do it).
        if (!fieldError.isEmpty() && !address.isEmpty()) {
            form->email->setErrorText(QString());
            QCOMPARE(form->email->error(), address.contains(u'.') ? QString() : u"Enter a valid email"_s);
        }
    }

    // ---- Password reset -------------------------------------------------------------

    void resetHelpWhenTheServiceOffersNone_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void resetHelpWhenTheServiceOffersNone() {
        QFETCH(QString, lang);
        strings::setLang(lang);
        // With the service unreachable the config load fails, so reset by e-mail counts as off and
        // the page shows the help block instead of the form.
        point(kDeadBase);
        testing::HomeWindow w;
        auto* page = new ForgotPasswordPage;
        nav::push(w.home, page);
        // The spinner is checked at once, before the event loop runs, while the config is still
        // loading.
        QVERIFY(testing::child<QWidget>(page, u"configSpinner"_s)->isVisibleTo(page));
        QTRY_VERIFY(page->findChild<QLabel*>(u"resetHelp"_s));
        QCOMPARE(testing::textOf(page, u"resetHelp"_s), strings::t("forgot_password_help"));
        // No e-mail field at all: the form is not built when reset is off.
        QVERIFY(!page->findChild<EmailField*>());
        QCOMPARE(page->appBar()->title(), strings::t("forgot_title"));
        w.snap(u"forgot_help_"_s + lang);
        // The support link opens something modal on top of the navigator.
        QVERIFY(testing::click(page, u"helpSupport"_s));
        QTRY_VERIFY(w.root->topIsModal());
    }

    // Clicking the link pushes a ForgotPasswordPage onto the navigator; the link's button stays in
    // the home widget with its text unchanged.
    void linkOpensTheResetPage() {
        testing::HomeWindow w;
        w.home->setLayout(new QVBoxLayout);
        w.home->layout()->addWidget(new ForgotPasswordLink);
        QVERIFY(testing::click(w.home, u"forgotPasswordButton"_s));
        QVERIFY(qobject_cast<ForgotPasswordPage*>(w.root->top()));
        QCOMPARE(testing::child<Button>(w.home, u"forgotPasswordButton"_s)->text(), u"Forgot password?"_s);
    }

    void resetFormChecks_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("againError");
        QTest::newRow("5 long") << u"abcde"_s << u"abcdef"_s << u"password_short"_s << u"password_mismatch"_s;
        QTest::newRow("two different") << u"abcdef"_s << u"abcdeg"_s << QString() << u"password_mismatch"_s;
        QTest::newRow("two equal, 5 long") << u"abcde"_s << u"abcde"_s << u"password_short"_s << QString();
        // Six blanks pass both checks, so the length counts blanks and the password is not
        // trimmed; the mismatch check compares the two texts exactly, as "abcdef" and "abcdeg"
        // show.
        QTest::newRow("6 blanks") << u"      "_s << u"      "_s << QString() << QString();
    }
    void resetFormChecks() {
        QFETCH(QString, password);
        QFETCH(QString, again);
        QFETCH(QString, passwordError);
        QFETCH(QString, againError);
        testing::HomeWindow w;
        auto* page = new ForgotPasswordPage;
        nav::push(w.home, page);
        // The form appears only once the config load reports reset on, which this server does, so
        // the test waits for it.
        QTRY_VERIFY(page->findChild<EmailField*>());
        // The shop group's own service: the form names where the code and password go.
        QCOMPARE(testing::textOf(page, u"serviceAddress"_s),
                 strings::t("service_address", {{"address", ApiClient::builtInBase()}}));
        auto* pw = testing::child<PasswordField>(page, u"newPassword"_s);
        auto* pw2 = testing::child<PasswordField>(page, u"passwordAgain"_s);
        testing::typeInto(pw, password);
        testing::typeInto(pw2, again);
        // Nothing typed in the e-mail or code: those fail too, and nothing is sent.
        QVERIFY(testing::click(page, u"setNewPassword"_s));
        // The page is not busy after the click, so the empty e-mail and code stopped the request
        // before anything was sent.
        QVERIFY(!page->busy());
        // Turns an empty key into no error and any other key into its translation.
        const auto msg = [](const QString& key) {
            return key.isEmpty() ? QString() : strings::t(key);
        };
        QCOMPARE(pw->error(), msg(passwordError));
        QCOMPARE(pw2->error(), msg(againError));
        QCOMPARE(testing::child<EmailField>(page, u"emailField"_s)->error(), u"Enter your email"_s);
        QCOMPARE(testing::child<TxtField>(page, u"codeField"_s)->error(), strings::t("code_needed"));
        // One eye shows and hides both.
        QCOMPARE(pw->lineEdit()->echoMode(), QLineEdit::Password);
        QTest::mouseClick(pw2->eye(), Qt::LeftButton);
        QCOMPARE(pw->lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(pw2->lineEdit()->echoMode(), QLineEdit::Normal);
        QTest::mouseClick(pw->eye(), Qt::LeftButton);
        QCOMPARE(pw2->lineEdit()->echoMode(), QLineEdit::Password);
    }

    // A wrong code: the service's message as an error toast, every field kept; the right
    // one from the outbox: the toast, the page closed, the new password works, and the
    // closed page keeps no password.
    void resetWithTheMailedCode() {
        // A fresh account for this test; its phone is used to log in with the new password at the
        // end.
        const OnlineAccount acc = signup(u"reza@shop.pk"_s, u"03005556667"_s);
        testing::HomeWindow w;
        auto* page = new ForgotPasswordPage;
        nav::push(w.home, page);
        QTRY_VERIFY(page->findChild<EmailField*>());
        auto* email = testing::child<EmailField>(page, u"emailField"_s);
        auto* code = testing::child<EmailCodeField>(page, u"emailCodeField"_s);
        // The e-mail field takes the focus when the form appears.
        QTRY_VERIFY(email->lineEdit()->hasFocus());
        testing::typeInto(email, u"Reza@Shop.PK"_s);
        QTest::mouseClick(code->button(), Qt::LeftButton);
        QTRY_VERIFY(!code->sending());
        const QString mailed = server_.lastCode(u"reza@shop.pk"_s);
        QCOMPARE(mailed.size(), 6);
        // Any six digits other than the mailed code make a wrong code; 111111 is used only when
        // the mailed code is 000000.
        const QString wrong = mailed == u"000000"_s ? u"111111"_s : u"000000"_s;
        testing::typeInto(code->codeField(), wrong);
        auto* pw = testing::child<PasswordField>(page, u"newPassword"_s);
        testing::typeInto(pw, u"newpass1"_s);
        testing::typeInto(testing::child<PasswordField>(page, u"passwordAgain"_s), u"newpass1"_s);
        w.snap(u"forgot_form_en"_s);
        // The manual clock holds the error toast on screen until the test advances past its
        // duration.
        ui_clock::setManual(true);
        QVERIFY(testing::click(page, u"setNewPassword"_s));
        // busy is checked right after the click, while the request runs, on the page and on its
        // button.
        QVERIFY(page->busy());
        QVERIFY(testing::child<Button>(page, u"setNewPassword"_s)->busy());
        QTRY_VERIFY(!page->busy());
        QCOMPARE(w.toastText(), u"The code is wrong. Check it or ask for a new code."_s);
        QVERIFY(w.toast()->isError());
        // The words stay on the form after the toast has gone, until the user acts.
        ui_clock::advance(common::Toast::kDurationMs + 100);
        QTRY_VERIFY(!w.toast());
        QCOMPARE(page->errorText(), u"The code is wrong. Check it or ask for a new code."_s);
        w.snap(u"forgot_form_failed"_s);
        ui_clock::setManual(false);
        // The e-mail keeps the capitals as typed; only what is sent is lowercased.
        QCOMPARE(email->text(), u"Reza@Shop.PK"_s);
        QCOMPARE(code->code(), wrong);
        QCOMPARE(pw->text(), u"newpass1"_s);

        // Retyping the code clears the page's error text before the second try.
        retype(code->codeField(), mailed);
        QCOMPARE(page->errorText(), QString());
        // What the password fields hold the moment the page leaves its navigator.
        QPointer<PasswordField> kept = pw;
        QStringList atClose;
        // On each stack change, once the password field is no longer in the navigator, its text
        // and its line edit's text are recorded; both must already be empty at that moment.
        connect(w.root, &Navigator::stackChanged, this, [&] {
            if (kept && w.root->indexOf(kept) < 0) atClose << kept->text() << kept->lineEdit()->text();
        });
        QVERIFY(testing::click(page, u"setNewPassword"_s));
        // Success pops the page, leaving home on top.
        QTRY_COMPARE(w.root->top(), w.home);
        QCOMPARE(w.toastText(), u"Password changed. Log in with the new password."_s);
        QCOMPARE(atClose, (QStringList{QString(), QString()}));
        // The new password logs in by phone.
        QFuture<OnlineAccount> login = SyncService::instance().login(u"03005556667"_s, u"newpass1"_s);
        QVERIFY(testing::finished(login, 15000));
        QCOMPARE(login.result().token.isEmpty(), false);
        // The new password ended the old sign-in.
        QFuture<Json> me = ApiClient(server_.base(), acc.token).get(u"/auth/me"_s);
        QVERIFY(testing::finished(me, 15000));
        QVERIFY_THROWS_EXCEPTION(ApiException, me.result());
    }

    void resetFormInRomanUrdu() {
        // The page is built in Roman Urdu, and the button must carry the Urdu string.
        strings::setLang(u"ur"_s);
        testing::HomeWindow w;
        auto* page = new ForgotPasswordPage;
        nav::push(w.home, page);
        QTRY_VERIFY(page->findChild<EmailField*>());
        QCOMPARE(testing::child<Button>(page, u"setNewPassword"_s)->text(), strings::t("set_new_password"));
        w.snap(u"forgot_form_ur"_s);
    }

    // ---- E-mail change ------------------------------------------------------------

    void changeEmail_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void changeEmail() {
        QFETCH(QString, lang);
        strings::setLang(lang);
        // Each row signs up its own account, so the phone and both addresses differ by language
        // and the second row never meets the first row's data on the shared server.
        const QString phone = lang == u"en"_s ? u"03007770001"_s : u"03007770002"_s;
        const QString fresh = u"new-"_s + lang + u"@shop.pk"_s;
        const OnlineAccount acc = signup(u"old-"_s + lang + u"@shop.pk"_s, phone);
        testing::HomeWindow w;
        // Filled by the navigator's callback when the page closes; empty while it is open.
        std::optional<Json> result;
        bool closed = false;
        auto* page = new ChangeEmailPage(acc.token, u"old-"_s + lang + u"@shop.pk"_s);
        // The callback runs when the page leaves the stack and receives its result; nav::as<Json>
        // reads the page's JSON from it.
        nav::push(w.home, page, [&](const NavResult& r) {
            closed = true;
            result = nav::as<Json>(r);
        });
        // The current address is shown in a KV row named currentEmail.
        QCOMPARE(testing::child<KV>(page, u"currentEmail"_s)->value(), u"old-"_s + lang + u"@shop.pk"_s);
        QCOMPARE(testing::textOf(page, u"serviceAddress"_s),
                 strings::t("service_address", {{"address", ApiClient::builtInBase()}}));
        QCOMPARE(page->appBar()->title(), strings::t("change_email"));
        auto* email = testing::child<EmailField>(page, u"emailField"_s);
        auto* code = testing::child<EmailCodeField>(page, u"emailCodeField"_s);
        testing::typeInto(email, fresh);
        QTest::mouseClick(code->button(), Qt::LeftButton);
        QTRY_VERIFY(!code->sending());
        const QString mailed = server_.lastCode(fresh);
        QCOMPARE(mailed.size(), 6);
        // A wrong code: 999999 unless that is the mailed one, then 888888.
        testing::typeInto(code->codeField(), mailed == u"999999"_s ? u"888888"_s : u"999999"_s);
        w.snap(u"change_email_"_s + lang);
        QVERIFY(testing::click(page, u"saveEmail"_s));
        // saving is true right after the click and false once the reply arrives.
        QVERIFY(page->saving());
        QTRY_VERIFY(!page->saving());
        QVERIFY(w.toast() && w.toast()->isError());
        QVERIFY(!page->errorText().isEmpty());
        // The same text shows on the page and in the error toast, the typed address stays, and the
        // page stays open.
        QCOMPARE(page->errorText(), w.toastText());
        QCOMPARE(email->text(), fresh);
        QVERIFY(!closed);

        // The mailed code clears the error; this save closes the page and hands back the account's
        // JSON with the new address marked verified.
        retype(code->codeField(), mailed);
        QCOMPARE(page->errorText(), QString());
        QVERIFY(testing::click(page, u"saveEmail"_s));
        QTRY_VERIFY(closed);
        QCOMPARE(w.toastText(), strings::t("email_changed"));
        QVERIFY(result.has_value());
        // value("email", "") gives the default when the key is missing, so a reply without it
        // fails as "" against the fresh address.
        QCOMPARE(QString::fromStdString(result->value("email", "")), fresh);
        QCOMPARE(result->value("email_verified", false), true);
    }

    void changeEmailWithoutAnAddressShowsNoRow() {
        testing::HomeWindow w;
        // With an empty current address the page builds no currentEmail row.
        auto* page = new ChangeEmailPage(u"token"_s, QString());
        nav::push(w.home, page);
        QVERIFY(!page->findChild<KV*>(u"currentEmail"_s));
    }

    // Closed while its request runs: no toast, and it is not closed a second time.
    void lateAnswersAreDropped() {
        testing::HomeWindow w;
        // A page under the change page, so a second pop would show: it would take `below` off and
        // leave home on top.
        auto* below = new QWidget;
        nav::push(w.home, below);
        // taken_'s token so the save is a real request to the server.
        auto* page = new ChangeEmailPage(taken_.token, QString());
        nav::push(below, page);
        testing::typeInto(testing::child<EmailField>(page, u"emailField"_s), u"late@shop.pk"_s);
        testing::typeInto(testing::child<TxtField>(page, u"codeField"_s), u"123456"_s);
        QVERIFY(testing::click(page, u"saveEmail"_s));
        QVERIFY(page->saving());
        // The page is popped while saving is still true.
        nav::pop(page);
        // 1.5 s gives the reply time to come back; the checks after it show that it was ignored.
        QTest::qWait(1500);
        QVERIFY(!w.toast());
        QCOMPARE(w.root->top(), below);
    }
};

TANKORA_TEST_MAIN(TstEmailAuth)
#include "tst_email_auth.moc"
