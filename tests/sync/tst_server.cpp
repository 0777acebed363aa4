// The online service itself, through the client and through raw requests: accounts,
// e-mail codes from the outbox, reset, e-mail change, deletion, shops kept apart, roles,
// refusals of bad input, and an access log without secrets.
#include "api_wait.h"
#include "support/plain_http.h"
#include "support/test_env.h"
#include "support/test_server.h"
#include "sync/api_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <zlib.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace tankora;
using tankora::testing::await;
using tankora::testing::failure;
using tankora::testing::PlainHttp;
using tankora::testing::TestServer;
using Json = ApiClient::Json;

namespace {

QString str(const Json& j) {
    return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString::fromStdString(j.dump());
}

Json signupBody(const std::string& phone, const std::string& email = "", const std::string& code = "") {
    Json b = {
        {"mode", "online"},   {"shop_name", "Shop " + phone}, {"owner_name", "Owner"}, {"phone", phone},
        {"email", email},     {"password", "secret1"},        {"client", "desktop"},   {"app_build", "18"},
        {"device", "test pc"}};
    if (!code.empty()) b["email_code"] = code;
    return b;
}

// What a raw request yields: the HTTP status, the body parsed as JSON, and the Cache-Control
// header that publicConfig checks.
struct Raw {
    int status;
    Json body;
    QByteArray cacheControl;
};

// A request as bytes, for what the client would never send.
Raw raw(const QString& url, const QByteArray& method, const QByteArray& body, const QByteArray& token = {}) {
    // One network manager is created on first use and kept for the whole process, so every raw
    // request goes through it.
    static QNetworkAccessManager* nam = new QNetworkAccessManager;
    QNetworkRequest r{QUrl(url)};
    // The Authorization header is sent only when a token is given, so rows without a token reach
    // the server with no header at all.
    if (!token.isEmpty()) r.setRawHeader("Authorization", "Bearer " + token);
    // The JSON content type is set only when there is a body, so GET rows carry neither a body nor
    // this header.
    if (!body.isEmpty())
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // sendCustomRequest takes the method as bytes, so a verb the route does not serve, such as
    // DELETE on /auth/me, can be sent as it stands.
    QNetworkReply* reply = nam->sendCustomRequest(r, method, body);
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 30000);
    // Parsing with no callback and exceptions turned off gives a discarded value instead of
    // throwing when the body is not JSON. badInput then fails at its is_object check rather than
    // crashing.
    Raw out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            Json::parse(reply->readAll().toStdString(), nullptr, false), reply->rawHeader("Cache-Control")};
    // deleteLater leaves the reply to the event loop to free, not to this function.
    reply->deleteLater();
    return out;
}

// Inflates a whole gzip stream in one call and returns the text, or an empty string when inflation
// does not reach the stream's end.
std::string gunzip(const std::string& in) {
    z_stream z{};
    // Adding 16 to MAX_WBITS tells zlib to expect a gzip header and trailer rather than a bare
    // zlib stream.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {};
    // The output buffer is fixed before inflating: 20 times the input plus 1024 bytes. A 2000-byte
    // input, for example, gets 41024 bytes. Text that would inflate past this does not reach the
    // stream end.
    std::string out(in.size() * 20 + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    // Trims the buffer to the bytes actually written.
    out.resize(z.total_out);
    inflateEnd(&z);
    // Anything short of Z_STREAM_END, such as a truncated stream or a full buffer, gives an empty
    // string. The caller's comparison against the plain answer then fails.
    return rc == Z_STREAM_END ? out : std::string();
}

}  // namespace

// Each test starts its own TestServer, so accounts, limits and mail counts never carry over
// between tests. The exceptions are badInput and gzipWhenOffered, which share one server started
// for the whole class.
class TstServer : public QObject {
    Q_OBJECT

    // Signs a shop up and returns its token.
    QString signup(const TestServer& s, const std::string& phone, const std::string& email = "") {
        // Each helper builds a fresh ApiClient with no token. await yields the call's JSON answer;
        // failure yields the ApiException the call ends with.
        const Json r =
            await(ApiClient(s.base()).post(QStringLiteral("/auth/signup"), signupBody(phone, email)));
        // The session token of the new account, read as text.
        return str(r["token"]);
    }
    // The login may be a phone or an e-mail address in any spelling the server accepts.
    Json login(const TestServer& s, const std::string& id, const std::string& pw = "secret1") {
        return await(ApiClient(s.base()).post(QStringLiteral("/auth/login"),
                                              Json{{"login", id}, {"password", pw}, {"client", "desktop"}}));
    }
    // Returns the refusal, so the caller can check its status, code and message.
    ApiException loginFails(const TestServer& s, const std::string& id, const std::string& pw = "secret1") {
        return failure(ApiClient(s.base()).post(
            QStringLiteral("/auth/login"), Json{{"login", id}, {"password", pw}, {"client", "desktop"}}));
    }
    // Expects the code request to be refused and returns that refusal; successful requests are
    // made inline with await instead.
    ApiException askCode(const TestServer& s, const std::string& email, const std::string& purpose) {
        return failure(ApiClient(s.base()).post(QStringLiteral("/auth/email-code"),
                                                Json{{"email", email}, {"purpose", purpose}}));
    }

    // One server for the table of bad requests.
    std::unique_ptr<TestServer> shared_;
    // Set up in initTestCase with one signed-up shop. Every badInput row is refused, so this shop
    // stays unchanged for the tests that reuse it.
    QString sharedToken_;

  private slots:
    // Runs once before any test. If the server does not start, QVERIFY leaves shared_ without a
    // token, and badInput and gzipWhenOffered then fail.
    void initTestCase() {
        shared_ = std::make_unique<TestServer>();
        QVERIFY(shared_->start());
        sharedToken_ = signup(*shared_, "03009998887");
    }
    // The shared server is shut down only after the last test.
    void cleanupTestCase() { shared_.reset(); }

    // Four spellings of the same phone and e-mail address used at sign-up in loginSpellings: with
    // a dash, international, with an exit code, and mixed case with spaces.
    void loginSpellings_data() {
        QTest::addColumn<QString>("login");
        QTest::newRow("national with dash") << "0300-1234567";
        QTest::newRow("international") << "+92 300 1234567";
        QTest::newRow("exit code") << "0092 300 1234567";
        QTest::newRow("e-mail in capitals") << "  Asad@Example.COM ";
    }
    // A new server for each row, so the one sign-up never meets an account left over from an
    // earlier row.
    void loginSpellings() {
        QFETCH(QString, login);
        TestServer s;
        QVERIFY(s.start());
        const Json r = await(ApiClient(s.base()).post(QStringLiteral("/auth/signup"),
                                                      signupBody("03001234567", "asad@example.com")));
        // A fresh sign-up is the shop owner, not a super account, and without email_verify its
        // address starts unverified.
        QCOMPARE(str(r["user"]["role"]), QStringLiteral("owner"));
        QCOMPARE(r["user"]["is_super"].get<bool>(), false);
        QCOMPARE(r["user"]["email_verified"].get<bool>(), false);
        const Json in = this->login(s, login.toStdString());
        // The login reaches the same user and shop that the sign-up created, whatever the
        // spelling.
        QCOMPARE(in["user"]["id"], r["user"]["id"]);
        QCOMPARE(in["user"]["shop"]["id"], r["user"]["shop"]["id"]);
        // A login opens a new session instead of handing back the sign-up's token.
        QVERIFY(str(in["token"]) != str(r["token"]));
        // The same spelling with the wrong password is refused as BAD_LOGIN, not as an unknown
        // login.
        QCOMPARE(loginFails(s, login.toStdString(), "secret2").code(),
                 std::optional<QString>(QStringLiteral("BAD_LOGIN")));
    }

    // Ten wrong passwords for one login stop it for a quarter hour, the right password
    // too and in any spelling of the number; another login goes on.
    void failedLoginsThrottled() {
        // Two accounts: the first is throttled, and the second shows that the limit is kept per
        // login.
        TestServer s;
        QVERIFY(s.start());
        (void)signup(s, "03001234567");
        (void)signup(s, "03007654321");
        // All ten wrong attempts still answer BAD_LOGIN; the limit shows only from the eleventh
        // attempt on.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(loginFails(s, "03001234567", "wrong1").code(),
                     std::optional<QString>(QStringLiteral("BAD_LOGIN")));
        // Attempts eleven and twelve use the right password, in two spellings of the number. Both
        // are refused with 429, so the count follows the normalised login, not the raw text.
        for (const char* spelling : {"03001234567", "+92 300 1234567"}) {
            const ApiException e = loginFails(s, spelling);
            QCOMPARE(e.statusCode(), 429);
            QCOMPARE(e.code(), std::optional<QString>(QStringLiteral("RATE_LIMIT")));
            QCOMPARE(e.message(), QStringLiteral("Too many attempts. Try again in 15 minutes."));
        }
        // The other account still logs in after the first one has been stopped.
        QVERIFY(!str(login(s, "03007654321")["token"]).isEmpty());
    }

    // Two sessions of one account, ended one at a time.
    void sessionsEndWithLogout() {
        TestServer s;
        QVERIFY(s.start());
        const QString token = signup(s, "03001234567");
        // A second session opened by login, kept to show that logout ends only the token it is
        // sent with.
        const QString second = str(login(s, "03001234567")["token"]);
        await(ApiClient(s.base(), token).post(QStringLiteral("/auth/logout")));
        // After logout the first token is refused with 401, while the second still reads the user.
        QCOMPARE(failure(ApiClient(s.base(), token).get(QStringLiteral("/auth/me"))).statusCode(), 401);
        QCOMPARE(str(await(ApiClient(s.base(), second).get(QStringLiteral("/auth/me")))["user"]["name"]),
                 QStringLiteral("Owner"));
        // An already dead token logs out fine.
        QCOMPARE(await(ApiClient(s.base(), token).post(QStringLiteral("/auth/logout")))["ok"].get<bool>(),
                 true);
        // The same number in international form is refused as ACCOUNT_EXISTS, so phones are
        // compared after normalising.
        QCOMPARE(
            failure(ApiClient(s.base()).post(QStringLiteral("/auth/signup"), signupBody("+923001234567")))
                .code(),
            std::optional<QString>(QStringLiteral("ACCOUNT_EXISTS")));
    }

    // A sign-up that needs an e-mail code: first without a code, then with a wrong one, then with
    // the right one.
    void signupWithVerification() {
        TestServer s;
        // Starts the server with e-mail verification on; this option is also reported by
        // /public/config.
        QVERIFY(s.start({{"email_verify", true}}));
        const ApiClient c(s.base());
        QCOMPARE(str(await(c.get(QStringLiteral("/public/config")))["email_verify"]), QStringLiteral("true"));
        const auto body = [](const std::string& code) {
            return signupBody("03001234567", "New@Example.com", code);
        };
        // With verification on, a sign-up without any code member is refused as CODE_REQUIRED.
        QCOMPARE(failure(c.post(QStringLiteral("/auth/signup"), body(""))).code().value_or(QString()),
                 QStringLiteral("CODE_REQUIRED"));
        // Asking for a code answers how many seconds must pass before another may be asked: 60.
        const Json sent = await(c.post(QStringLiteral("/auth/email-code"),
                                       Json{{"email", "New@Example.com"}, {"purpose", "signup"}}));
        QCOMPARE(sent["resend_in"].get<int>(), 60);
        // The outbox is read under the lower-case address, although the request wrote it with
        // capitals.
        const QString code = s.lastCode(QStringLiteral("new@example.com"));
        QCOMPARE(code.size(), 6);
        // Picks a six-digit code that surely differs from the real one: 111111 if the real one
        // happens to be 000000, and 000000 otherwise.
        const QString wrong =
            code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        QCOMPARE(failure(c.post(QStringLiteral("/auth/signup"), body(wrong.toStdString())))
                     .code()
                     .value_or(QString()),
                 QStringLiteral("CODE_INVALID"));
        const Json r = await(c.post(QStringLiteral("/auth/signup"), body(code.toStdString())));
        // The account keeps the address in lower case and marked as verified.
        QCOMPARE(str(r["user"]["email"]), QStringLiteral("new@example.com"));
        QCOMPARE(r["user"]["email_verified"].get<bool>(), true);
        // Used once.
        QCOMPARE(askCode(s, "new@example.com", "signup").code().value_or(QString()),
                 QStringLiteral("EMAIL_IN_USE"));
    }

    // The limits on e-mail codes: time between requests, wrong attempts, and lifetime.
    void codeRules() {
        TestServer s;
        // A code lifetime of 2 seconds, so expiry can be shown within the test.
        QVERIFY(s.start({{"email_verify", true}, {"code_lifetime_s", 2}}));
        const ApiClient c(s.base());
        const std::string email = "a@example.com";
        await(c.post(QStringLiteral("/auth/email-code"), Json{{"email", email}, {"purpose", "signup"}}));
        // A second request for the same address straight away is refused with 429 and CODE_WAIT.
        const ApiException wait = askCode(s, email, "signup");
        QCOMPARE(wait.statusCode(), 429);
        QCOMPARE(wait.code().value_or(QString()), QStringLiteral("CODE_WAIT"));
        // The wait may read 59 or 60 seconds, depending on whether a second boundary passed
        // between the two requests.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^Please wait (59|60) seconds before asking for a new code\\.$"))
                     .match(wait.message())
                     .hasMatch(),
                 qPrintable(wait.message()));
        // The refused request sent no mail; only the first one did.
        QCOMPARE(s.mailCount(), 1);
        const QString code = s.lastCode(QString::fromStdString(email));
        const std::string wrong = code == QStringLiteral("000000") ? "111111" : "000000";
        // Five wrong codes in a row. Attempts one to four say the code is wrong; the fifth (i
        // equals 5) already says there were too many.
        for (int i = 1; i <= 5; ++i) {
            const ApiException e =
                failure(c.post(QStringLiteral("/auth/signup"), signupBody("03001234567", email, wrong)));
            QCOMPARE(e.message(), i < 5 ? QStringLiteral("The code is wrong. Check it or ask for a new code.")
                                        : QStringLiteral("Too many wrong codes. Ask for a new code."));
        }
        // Even the right code is refused after five wrong ones.
        QCOMPARE(failure(c.post(QStringLiteral("/auth/signup"),
                                signupBody("03001234567", email, code.toStdString())))
                     .message(),
                 QStringLiteral("Too many wrong codes. Ask for a new code."));

        // A different address has its own code, its own wait and its own count of wrong attempts.
        await(c.post(QStringLiteral("/auth/email-code"),
                     Json{{"email", "b@example.com"}, {"purpose", "signup"}}));
        const QString late = s.lastCode(QStringLiteral("b@example.com"));
        // 2200 ms is 200 ms past the 2-second lifetime.
        QTest::qWait(2200);
        // The code was right but is now too old, so the sign-up is refused as CODE_EXPIRED.
        QCOMPARE(failure(c.post(QStringLiteral("/auth/signup"),
                                signupBody("03001234567", "b@example.com", late.toStdString())))
                     .code()
                     .value_or(QString()),
                 QStringLiteral("CODE_EXPIRED"));
    }

    // Password reset by e-mail code ends every existing session and replaces the old password.
    void passwordReset() {
        TestServer s;
        QVERIFY(s.start());
        const QString t1 = signup(s, "03001234567", "owner@example.com");
        // A second session, opened by logging in with the e-mail address.
        const QString t2 = str(login(s, "owner@example.com")["token"]);
        const ApiClient c(s.base());
        // An unknown address is answered alike, and gets no mail.
        await(c.post(QStringLiteral("/auth/email-code"),
                     Json{{"email", "nobody@example.com"}, {"purpose", "reset"}}));
        QCOMPARE(s.mailCount(), 0);
        await(c.post(QStringLiteral("/auth/email-code"),
                     Json{{"email", "Owner@Example.com"}, {"purpose", "reset"}}));
        // The code went to the account's address, stored in lower case, though it was asked for
        // with capitals.
        const std::string code = s.lastCode(QStringLiteral("owner@example.com")).toStdString();
        QCOMPARE(failure(c.post(QStringLiteral("/auth/reset-password"),
                                Json{{"email", "owner@example.com"}, {"code", code}, {"password", "short"}}))
                     .code()
                     .value_or(QString()),
                 QStringLiteral("PASSWORD_SHORT"));
        await(c.post(QStringLiteral("/auth/reset-password"),
                     Json{{"email", "Owner@Example.com"}, {"code", code}, {"password", "newpass1"}}));
        // The reset ended both sessions, the sign-up's and the login's.
        for (const QString& t : {t1, t2})
            QCOMPARE(failure(ApiClient(s.base(), t).get(QStringLiteral("/auth/me"))).statusCode(), 401);
        // The old password no longer works, and the new one does.
        QCOMPARE(loginFails(s, "03001234567").statusCode(), 401);
        QVERIFY(!str(login(s, "03001234567", "newpass1")["token"]).isEmpty());

        // A second server with e-mail reset turned off refuses reset codes with 403 and RESET_OFF.
        TestServer off;
        QVERIFY(off.start({{"email_reset", false}}));
        const ApiException e = failure(ApiClient(off.base())
                                           .post(QStringLiteral("/auth/email-code"),
                                                 Json{{"email", "owner@example.com"}, {"purpose", "reset"}}));
        QCOMPARE(e.statusCode(), 403);
        QCOMPARE(e.code().value_or(QString()), QStringLiteral("RESET_OFF"));
    }

    // Changing an account's e-mail address takes a code sent to the new address and a logged-in
    // session.
    void emailChange() {
        TestServer s;
        QVERIFY(s.start());
        const QString token = signup(s, "03001234567", "old@example.com");
        signup(s, "03011111111", "taken@example.com");
        // An address that another account already holds is refused with 409 before any code is
        // sent.
        QCOMPARE(askCode(s, "taken@example.com", "change").statusCode(), 409);
        await(ApiClient(s.base()).post(QStringLiteral("/auth/email-code"),
                                       Json{{"email", "fresh@example.com"}, {"purpose", "change"}}));
        const std::string code = s.lastCode(QStringLiteral("fresh@example.com")).toStdString();
        QCOMPARE(failure(ApiClient(s.base()).post(QStringLiteral("/auth/email-change"),
                                                  Json{{"email", "fresh@example.com"}, {"code", code}}))
                     .statusCode(),
                 401);
        // Applied with the owner's token and a capitalised address; the address is stored in lower
        // case and marked as verified.
        const Json r = await(ApiClient(s.base(), token)
                                 .post(QStringLiteral("/auth/email-change"),
                                       Json{{"email", "Fresh@example.com"}, {"code", code}}));
        QCOMPARE(str(r["user"]["email"]), QStringLiteral("fresh@example.com"));
        QCOMPARE(r["user"]["email_verified"].get<bool>(), true);
        // Login now works with the new address and is refused with 401 for the old one.
        QVERIFY(!str(login(s, "fresh@example.com")["token"]).isEmpty());
        QCOMPARE(loginFails(s, "old@example.com").statusCode(), 401);
    }

    // Deleting a staff account removes only that user, while the owner's deletion removes the
    // whole shop with its staff.
    void deletion() {
        TestServer s;
        QVERIFY(s.start());
        const QString owner = signup(s, "03001234567");
        const Json me = await(ApiClient(s.base(), owner).get(QStringLiteral("/auth/me")));
        const QString shopId = str(me["user"]["shop"]["id"]);
        int rc = -1;
        // Adds a manager to the shop through the server's command-line tool. The password is given
        // on standard input, and rc receives the exit status.
        s.cli({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--shop"), shopId,
               QStringLiteral("--name"), QStringLiteral("Mgr"), QStringLiteral("--phone"),
               QStringLiteral("03110000000"), QStringLiteral("--role"), QStringLiteral("manager")},
              "mgrpass1\n", &rc);
        QCOMPARE(rc, 0);
        const QString mgr = str(login(s, "03110000000", "mgrpass1")["token"]);
        // Sends a delete-account request with the given password and confirmation word.
        const auto del = [&](const QString& t, const std::string& pw, const std::string& confirm) {
            return ApiClient(s.base(), t)
                .post(QStringLiteral("/auth/delete-account"), Json{{"password", pw}, {"confirm", confirm}});
        };
        // The confirmation must be exactly "DELETE"; the lower-case word is refused as
        // CONFIRM_REQUIRED.
        QCOMPARE(failure(del(mgr, "mgrpass1", "delete")).code().value_or(QString()),
                 QStringLiteral("CONFIRM_REQUIRED"));
        // A wrong password is refused with 403 and WRONG_PASSWORD, not with 401, since the token
        // itself is valid.
        const ApiException wrong = failure(del(mgr, "nope123", "DELETE"));
        QCOMPARE(wrong.statusCode(), 403);
        QCOMPARE(wrong.code().value_or(QString()), QStringLiteral("WRONG_PASSWORD"));
        // A manager deleting their account removes only that user (scope "user"). Their token
        // dies, and the owner's session carries on.
        QCOMPARE(str(await(del(mgr, "mgrpass1", "DELETE"))["scope"]), QStringLiteral("user"));
        QCOMPARE(failure(ApiClient(s.base(), mgr).get(QStringLiteral("/auth/me"))).statusCode(), 401);
        QCOMPARE(str(await(ApiClient(s.base(), owner).get(QStringLiteral("/auth/me")))["user"]["name"]),
                 QStringLiteral("Owner"));

        s.cli({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--shop"), shopId,
               QStringLiteral("--name"), QStringLiteral("Sam"), QStringLiteral("--phone"),
               QStringLiteral("03120000000"), QStringLiteral("--role"), QStringLiteral("salesman")},
              "salepass1\n", &rc);
        // The owner's deletion has scope "shop": the owner's token, the salesman's login and the
        // phone number are all released.
        QCOMPARE(str(await(del(owner, "secret1", "DELETE"))["scope"]), QStringLiteral("shop"));
        QCOMPARE(failure(ApiClient(s.base(), owner).get(QStringLiteral("/auth/me"))).statusCode(), 401);
        QCOMPARE(loginFails(s, "03120000000", "salepass1").statusCode(), 401);
        // The phone is free again.
        QVERIFY(!signup(s, "03001234567").isEmpty());
    }

    // Two shops' data stay apart, each shop gets its own starting data, and roles limit what a
    // session may do.
    void shopsApartAndRoles() {
        TestServer s;
        QVERIFY(s.start());
        const QString a = signup(s, "03001234567");
        const QString b = signup(s, "03007654321");
        // Pulls every change of the token's shop from version 0.
        const auto pull = [&](const QString& t) {
            return await(ApiClient(s.base(), t)
                             .get(QStringLiteral("/sync/pull"),
                                  ApiClient::Query{{QStringLiteral("since"), QStringLiteral("0")}}));
        };
        const Json pa = pull(a), pb = pull(b);
        QCOMPARE(str(pa["shop"]["name"]), QStringLiteral("Shop 03001234567"));
        QCOMPARE(str(pb["shop"]["name"]), QStringLiteral("Shop 03007654321"));
        // Each shop holds the four factory types and their opening prices, its own copy.
        QCOMPARE(pa["changes"]["cylinder_types"].size(), size_t(4));
        QCOMPARE(pa["changes"]["price_history"].size(), size_t(4));
        QCOMPARE(str(pa["changes"]["cylinder_types"][1]["uid"]),
                 QStringLiteral("seedtype000000000000000000000002"));
        QCOMPARE(str(pa["changes"]["cylinder_types"][1]["name"]), QStringLiteral("11.8 kg"));
        QCOMPARE(str(pa["changes"]["price_history"][1]["type_uid"]),
                 QStringLiteral("seedtype000000000000000000000002"));
        QCOMPARE(pa["changes"]["price_history"][1]["updated_at"].get<int>(), 1);
        // A full pull reports version 8 and nothing more to fetch.
        QCOMPARE(pa["version"].get<int>(), 8);
        QCOMPARE(pa["more"].get<bool>(), false);
        // Paging: since=3 with limit=2 stops at version 3 + 2 = 5 and reports more to come.
        const Json page = await(ApiClient(s.base(), a)
                                    .get(QStringLiteral("/sync/pull"),
                                         ApiClient::Query{{QStringLiteral("since"), QStringLiteral("3")},
                                                          {QStringLiteral("limit"), QStringLiteral("2")}}));
        QCOMPARE(page["version"].get<int>(), 5);
        QCOMPARE(page["more"].get<bool>(), true);
        // Shop B deletes itself. Shop A still pulls its own four types, so its starting data was
        // never shared with B.
        await(ApiClient(s.base(), b)
                  .post(QStringLiteral("/auth/delete-account"),
                        Json{{"password", "secret1"}, {"confirm", "DELETE"}}));
        QCOMPARE(pull(a)["changes"]["cylinder_types"].size(), size_t(4));
        const Json status = await(ApiClient(s.base(), a).get(QStringLiteral("/sync/status")));
        // A new shop counts zero customers, sales, payments and purchases, in this key order.
        QCOMPARE(QString::fromStdString(status["counts"].dump()),
                 QStringLiteral(R"({"customers":0,"sales":0,"payments":0,"purchases":0})"));

        // Only the owner uploads; a super account gets no session at all.
        const QString shopId =
            str(await(ApiClient(s.base(), a).get(QStringLiteral("/auth/me")))["user"]["shop"]["id"]);
        int rc = -1;
        s.cli({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--shop"), shopId,
               QStringLiteral("--name"), QStringLiteral("Mgr"), QStringLiteral("--phone"),
               QStringLiteral("03110000000"), QStringLiteral("--role"), QStringLiteral("manager")},
              "mgrpass1\n", &rc);
        QCOMPARE(rc, 0);
        const QString mgr = str(login(s, "03110000000", "mgrpass1")["token"]);
        // A manager's token may pull but not upload; importing is refused with 403.
        const ApiException up = failure(
            ApiClient(s.base(), mgr)
                .post(QStringLiteral("/sync/import"), Json{{"mode", "replace"}, {"data", Json::object()}}));
        QCOMPARE(up.statusCode(), 403);
        QCOMPARE(up.message(), QStringLiteral("Only the shop owner can upload phone data."));
        // A super account made with the tool cannot log in through this route. It is refused with
        // 403 and SUPER_ACCOUNT, not with a bad-login error.
        s.cli({QStringLiteral("super"), QStringLiteral("add"), QStringLiteral("--name"),
               QStringLiteral("Admin"), QStringLiteral("--phone"), QStringLiteral("03339999999")},
              "superpass\n", &rc);
        QCOMPARE(rc, 0);
        const ApiException sup = loginFails(s, "03339999999", "superpass");
        QCOMPARE(sup.statusCode(), 403);
        QCOMPARE(sup.message(), QStringLiteral("Use a shop account on the phone."));
        QCOMPARE(sup.code().value_or(QString()), QStringLiteral("SUPER_ACCOUNT"));
        // A role change counts at once, on the token already held.
        s.cli({QStringLiteral("user"), QStringLiteral("role"), QStringLiteral("--login"),
               QStringLiteral("03110000000"), QStringLiteral("--role"), QStringLiteral("salesman")},
              {}, &rc);
        QCOMPARE(str(await(ApiClient(s.base(), mgr).get(QStringLiteral("/sync/pull")))["role"]),
                 QStringLiteral("salesman"));
    }

    // Each row is a raw request that must be refused with the given status and error code.
    // withToken says whether the shared shop's token is sent.
    void badInput_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // A login value of 100 KiB of x inside otherwise valid JSON; the row is refused for its
        // size with 413.
        const QByteArray huge = "{\"login\":\"" + QByteArray(100 * 1024, 'x') + "\",\"password\":\"p\"}";
        QTest::newRow("malformed JSON") << QByteArray("POST") << "/auth/login" << QByteArray("{\"login\":")
                                        << false << 400 << "BAD_REQUEST";
        QTest::newRow("a list, not an object")
            << QByteArray("POST") << "/auth/signup" << QByteArray("[1,2]") << false << 400 << "BAD_REQUEST";
        QTest::newRow("number for text")
            << QByteArray("POST") << "/auth/login" << QByteArray(R"({"login":300,"password":"secret1"})")
            << false << 400 << "BAD_REQUEST";
        QTest::newRow("missing member")
            << QByteArray("POST") << "/auth/login" << QByteArray(R"({"login":"03001234567"})") << false << 400
            << "BAD_REQUEST";
        // A lookup by it would stop at U+0000 on PostgreSQL and match another address.
        QTest::newRow("U+0000 in a log-in") << QByteArray("POST") << "/auth/login"
                                            << QByteArray(R"({"login":"a@b.pk\u0000x","password":"secret1"})")
                                            << false << 400 << "BAD_REQUEST";
        QTest::newRow("huge body") << QByteArray("POST") << "/auth/login" << huge << false << 413
                                   << "TOO_LARGE";
        QTest::newRow("unknown path")
            << QByteArray("GET") << "/auth/nothing" << QByteArray() << false << 404 << "NOT_FOUND";
        // A known path with a method it does not serve answers 404 NOT_FOUND, just like an unknown
        // path.
        QTest::newRow("wrong method")
            << QByteArray("DELETE") << "/auth/me" << QByteArray() << true << 404 << "NOT_FOUND";
        QTest::newRow("no token") << QByteArray("GET") << "/auth/me" << QByteArray() << false << 401
                                  << "AUTH_REQUIRED";
        QTest::newRow("no token, delete")
            << QByteArray("POST") << "/auth/delete-account"
            << QByteArray(R"({"password":"secret1","confirm":"DELETE"})") << false << 401 << "AUTH_REQUIRED";
        QTest::newRow("no token, pull")
            << QByteArray("GET") << "/sync/pull" << QByteArray() << false << 401 << "AUTH_REQUIRED";
        // A negative since is refused even with a valid token.
        QTest::newRow("bad since") << QByteArray("GET") << "/sync/pull?since=-1" << QByteArray() << true
                                   << 400 << "BAD_REQUEST";
        QTest::newRow("unknown table")
            << QByteArray("POST") << "/sync/push" << QByteArray(R"({"changes":{"x":[]}})") << true << 400
            << "UNKNOWN_TABLE";
        // The upload, read from its spooled body row by row, still refuses what is not one.
        QTest::newRow("import, malformed JSON")
            << QByteArray("POST") << "/sync/import" << QByteArray(R"({"mode":"replace","data":{"format":)")
            << true << 400 << "BAD_REQUEST";
        QTest::newRow("import, a list") << QByteArray("POST") << "/sync/import" << QByteArray("[1]") << true
                                        << 400 << "BAD_REQUEST";
        QTest::newRow("import, no mode") << QByteArray("POST") << "/sync/import"
                                         << QByteArray(R"({"data":{"format":"tankora-data"}})") << true << 400
                                         << "BAD_REQUEST";
        QTest::newRow("import, no data") << QByteArray("POST") << "/sync/import"
                                         << QByteArray(R"({"mode":"replace"})") << true << 400 << "BAD_SNAPSHOT";
        QTest::newRow("import, data a list") << QByteArray("POST") << "/sync/import"
                                             << QByteArray(R"({"mode":"merge","data":[]})") << true << 400
                                             << "BAD_SNAPSHOT";
        QTest::newRow("import, not Tankora data")
            << QByteArray("POST") << "/sync/import" << QByteArray(R"({"mode":"replace","data":{"format":"x"}})")
            << true << 400 << "BAD_SNAPSHOT";
        QTest::newRow("import, unknown table")
            << QByteArray("POST") << "/sync/import"
            << QByteArray(R"({"mode":"replace","data":{"tables":{"x":[]}}})") << true << 400 << "BAD_SNAPSHOT";
        // The same table named twice in one upload is refused as a bad snapshot.
        QTest::newRow("import, a table twice")
            << QByteArray("POST") << "/sync/import"
            << QByteArray(R"({"mode":"replace","data":{"tables":{"sales":[],"sales":[]}}})") << true << 400
            << "BAD_SNAPSHOT";
        QTest::newRow("import, a row no object")
            << QByteArray("POST") << "/sync/import"
            << QByteArray(R"({"mode":"replace","data":{"tables":{"sales":[7]}}})") << true << 400
            << "BAD_SNAPSHOT";
        // An upload cut off inside a row counts as malformed JSON (BAD_REQUEST), not as a bad
        // snapshot.
        QTest::newRow("import, a row that never ends")
            << QByteArray("POST") << "/sync/import"
            << QByteArray(R"({"mode":"replace","data":{"tables":{"sales":[{"uid":"a")") << true << 400
            << "BAD_REQUEST";
        QTest::newRow("bad purpose") << QByteArray("POST") << "/auth/email-code"
                                     << QByteArray(R"({"email":"a@b.c","purpose":"spam"})") << false << 400
                                     << "BAD_REQUEST";
        // A password of only spaces is refused as PASSWORD_WEAK; the request carries no e-mail
        // address at all.
        QTest::newRow("blank password")
            << QByteArray("POST") << "/auth/signup"
            << QByteArray(
                   R"({"mode":"online","shop_name":"S","owner_name":"O","phone":"03001112223","password":"       "})")
            << false << 400 << "PASSWORD_WEAK";
    }
    // Runs one row against the shared server and checks that the refusal is JSON with a code and a
    // non-empty message.
    void badInput() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, withToken);
        QFETCH(int, status);
        QFETCH(QString, code);
        TestServer* s = shared_.get();
        QVERIFY(s);
        const QString token = sharedToken_;
        // Raw requests put /api before the route.
        const Raw r = raw(s->base() + QStringLiteral("/api") + path, method, body,
                          withToken ? token.toUtf8() : QByteArray());
        QCOMPARE(r.status, status);
        QVERIFY2(r.body.is_object(), "the refusal is JSON");
        QCOMPARE(str(r.body["code"]), code);
        QVERIFY(r.body["message"].is_string() && !r.body["message"].get<std::string>().empty());
        // A forged token is refused like a missing one.
        if (withToken) {
            // The valid token with one extra character appended must be refused with 401 on
            // /auth/me.
            const Raw forged =
                raw(s->base() + QStringLiteral("/api/auth/me"), "GET", {}, token.toUtf8() + "x");
            QCOMPARE(forged.status, 401);
        }
    }

    // The public configuration lists its flags and fills in every missing support field.
    void publicConfig() {
        TestServer s;
        QVERIFY(s.start({{"support", {{"company", "Kelvaro Tech"}, {"phone", "0300-1112223"}}}}));
        const Raw r = raw(s.base() + QStringLiteral("/api/public/config"), "GET", {});
        QCOMPARE(r.status, 200);
        // Clients may cache the public configuration for 600 seconds.
        QCOMPARE(r.cacheControl, QByteArray("max-age=600"));
        QCOMPARE(
            QString::fromStdString(r.body.dump()),
            QStringLiteral(R"({"email_verify":false,"email_reset":true,"support":{"company":"Kelvaro Tech",)"
                           R"("phone":"0300-1112223","whatsapp":"","email":"","hours":""}})"));
    }

    // An answer of some size comes gzip-compressed to a client that offers gzip, and as
    // it is to one that does not; both read the same.
    void gzipWhenOffered_data() {
        // The Accept-Encoding value to offer, or empty to send no such header.
        QTest::addColumn<QByteArray>("offer");
        QTest::addColumn<bool>("gzipped");
        QTest::newRow("gzip") << QByteArray("gzip") << true;
        // gzip counts when offered among other encodings, in capitals and with a weight above
        // zero.
        QTest::newRow("among others, weighted") << QByteArray("br, deflate, GZIP;q=0.5") << true;
        // A weight of zero means the client refuses gzip, so the answer is sent uncompressed.
        QTest::newRow("refused") << QByteArray("gzip;q=0") << false;
        QTest::newRow("another") << QByteArray("br") << false;
        QTest::newRow("none") << QByteArray() << false;
    }
    void gzipWhenOffered() {
        QFETCH(QByteArray, offer);
        QFETCH(bool, gzipped);
        // A socket-level client on the shared server's port. Both requests below go over this one
        // connection.
        PlainHttp h(shared_->port(), 30000);
        const std::string auth = "Authorization: Bearer " + sharedToken_.toStdString() + "\r\n";
        // Requests at the socket level use the /backend/api prefix, and the limit is set high
        // enough for one answer to hold the whole pull.
        const std::string pull = "/backend/api/sync/pull?since=0&limit=5000";
        // The reference answer is asked for without any Accept-Encoding header.
        const PlainHttp::Answer plain = h.send("GET", pull, auth);
        const PlainHttp::Answer a = h.send(
            "GET", pull,
            auth + (offer.isEmpty() ? std::string() : "Accept-Encoding: " + offer.toStdString() + "\r\n"));
        QCOMPARE(plain.status, 200);
        QCOMPARE(a.status, 200);
        // The answer must be over 1024 bytes, so that it is large enough to be compressed.
        QVERIFY2(plain.body.size() > 1024, "an answer worth compressing");
        // The searches look for lower-case header names, each following a CRLF in the head.
        QCOMPARE(plain.head.find("\r\ncontent-encoding:"), std::string::npos);
        QCOMPARE(a.head.find("\r\ncontent-encoding: gzip\r") != std::string::npos, gzipped);
        const std::string body = gzipped ? gunzip(a.body) : a.body;
        // A gzipped answer must be at least three times smaller than what it inflates to.
        if (gzipped) QVERIFY2(a.body.size() * 3 < body.size(), "compressed");
        // server_time is removed before comparing, since it differs between the two requests.
        const auto withoutClock = [](const std::string& text) {
            Json j = Json::parse(text, nullptr, false);
            if (j.is_object()) j.erase("server_time");
            return QString::fromStdString(j.dump());
        };
        QCOMPARE(withoutClock(body), withoutClock(plain.body));
    }

    // Many clients at once are all answered in good time, with the default settings:
    // idle kept-alive connections (an app keeps one open between syncs) do not hold up
    // the others, nor does an access log on standard output that nobody reads (this
    // test's event loop, which would read it, stands still while its threads ask).
    void manyClientsAnswered_data() {
        // Per row: whether the access log goes to standard output that nobody reads, how many idle
        // connections are held open, and how many threads each send how many requests.
        QTest::addColumn<bool>("unreadLog");
        QTest::addColumn<int>("idle");
        QTest::addColumn<int>("clients");
        QTest::addColumn<int>("requests");
        // Forty idle connections while 20 threads send 5 requests each; then 50 threads send 40
        // requests each, 2000 in all, with the log unread.
        QTest::newRow("idle kept-alive connections") << false << 40 << 20 << 5;
        QTest::newRow("an access log nobody reads") << true << 0 << 50 << 40;
    }
    void manyClientsAnswered() {
        QFETCH(bool, unreadLog);
        QFETCH(int, idle);
        QFETCH(int, clients);
        QFETCH(int, requests);
        // Both the socket timeout and the slowest allowed answer are 5000 ms.
        constexpr int kWithinMs = 5000;
        TestServer s;
        // Setting access_log to an empty value is the unread standard-output log described above;
        // the other row keeps the default settings.
        QVERIFY(s.start(unreadLog ? Json{{"access_log", ""}} : Json::object()));
        const std::string auth = "Authorization: Bearer " + signup(s, "03001234567").toStdString() + "\r\n";
        // Each held connection is used once and then left idle and open until the end of the test.
        std::vector<std::unique_ptr<PlainHttp>> held;
        for (int i = 0; i < idle; ++i) {
            held.push_back(std::make_unique<PlainHttp>(s.port(), kWithinMs));
            QCOMPARE(held.back()->send("GET", "/backend/api/auth/me", auth).status, 200);
        }
        // Threads count failures in an atomic and record the slowest answer under a mutex, since
        // all of them write these at the same time.
        std::atomic<int> failed{0};
        std::mutex worstMutex;
        double worst = 0;
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&] {
                PlainHttp h(s.port(), kWithinMs);
                for (int i = 0; i < requests; ++i) {
                    const PlainHttp::Answer a = h.send("GET", "/backend/api/auth/me", auth);
                    // An answer fails if its status is not 200 or if the body does not show the
                    // owner's role.
                    if (a.status != 200 || a.body.find("\"role\":\"owner\"") == std::string::npos) ++failed;
                    std::lock_guard lock(worstMutex);
                    worst = std::max(worst, a.ms);
                }
            });
        for (std::thread& t : threads) t.join();
        QCOMPARE(failed.load(), 0);
        // The slowest of all answers must be under 5000 ms. It is printed if the check fails.
        QVERIFY2(worst < kWithinMs, QByteArray::number(worst).constData());
        // The held connections are still served.
        for (const auto& h : held) QCOMPARE(h->send("GET", "/backend/api/auth/me", auth).status, 200);
    }

    // Sign-ups are limited per client address (20 an hour). Behind a trusted proxy that
    // is the last X-Forwarded-For hop that no trusted proxy has; from any other address
    // the header is not believed. The access log shows the same address.
    void signupLimitBehindProxy_data() {
        // Per row: the trusted proxies, the X-Forwarded-For sent with the 20 sign-ups that fill
        // the hour, the X-Forwarded-For of the 21st sign-up, its expected status, and the address
        // the log must show.
        QTest::addColumn<QStringList>("trusted");
        QTest::addColumn<QString>("filledBy");  // X-Forwarded-For of the hour's 20 sign-ups
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("logged");
        const QString a = QStringLiteral("203.0.113.5"), b = QStringLiteral("198.51.100.7");
        const QStringList local{QStringLiteral("127.0.0.1")};
        // Headers in which a client address (a or b) is followed by a second hop.
        const QString viaB = b + QStringLiteral(", 10.0.0.2"), viaA = a + QStringLiteral(", 10.0.0.2");
        // With no trusted proxy the header is ignored. All sign-ups count against the loopback
        // peer, so the 21st is refused and the log shows loopback.
        QTest::newRow("no trusted proxy: header ignored") << QStringList() << a << b << 429 << "127.0.0.1";
        QTest::newRow("trusted proxy: another client") << local << a << b << 200 << a;
        QTest::newRow("trusted proxy: the same client") << local << a << a << 429 << a;
        // "b, a": a is the last hop that is not a trusted proxy, so it is a that is counted and
        // limited, whatever first hop the client wrote.
        QTest::newRow("trusted proxy: a forged first hop")
            << local << a << b + QStringLiteral(", ") + a << 429 << a;
        // With the second hop trusted too, the client is the address before it: a fills the limit
        // and b is still let in.
        QTest::newRow("two trusted proxies")
            << (local + QStringList{QStringLiteral("10.0.0.2")}) << viaA << viaB << 200 << a;
        // The second hop is not trusted here, so it becomes the client for both headers, and the
        // 21st sign-up is refused.
        QTest::newRow("an untrusted proxy between") << local << viaA << viaB << 429 << "10.0.0.2";
        // The loopback peer is matched even when it is trusted in its IPv6-mapped form.
        QTest::newRow("trusted as IPv6-mapped")
            << QStringList{QStringLiteral("::ffff:127.0.0.1")} << a << b << 200 << a;
        // A last hop that is not an address falls back to the proxy's own address, which has not
        // filled its limit, so the sign-up passes.
        QTest::newRow("a last hop that is no address: the proxy's")
            << local << a << QStringLiteral("unknown") << 200 << a;
    }
    void signupLimitBehindProxy() {
        QFETCH(QStringList, trusted);
        QFETCH(QString, filledBy);
        QFETCH(QString, next);
        QFETCH(int, status);
        QFETCH(QString, logged);
        Json proxies = Json::array();
        for (const QString& t : trusted) proxies.push_back(t.toStdString());
        TestServer s;
        // The trusted proxies are passed to the server as a JSON array of strings.
        QVERIFY(s.start({{"trusted_proxies", proxies}}));
        PlainHttp h(s.port(), 30000);
        // Each sign-up uses its own phone: n = 0 gives "03001000000" and n = 20 gives
        // "03001000020".
        const auto signupFrom = [&](const QString& forwarded, int n) {
            return h.send("POST", "/backend/api/auth/signup",
                          "X-Forwarded-For: " + forwarded.toStdString() + "\r\n",
                          signupBody("0300" + std::to_string(1000000 + n)).dump());
        };
        // Twenty accepted sign-ups fill the hour's limit for the address they count against.
        for (int i = 0; i < 20; ++i) QCOMPARE(signupFrom(filledBy, i).status, 200);
        const PlainHttp::Answer last = signupFrom(next, 20);
        QCOMPARE(last.status, status);
        if (status == 429) QVERIFY(last.body.find("RATE_LIMIT") != std::string::npos);
        // At least one accepted sign-up must be logged with the address the row expects to be
        // counted.
        QVERIFY(s.accessLog().contains(" " + logged.toUtf8() + " POST /backend/api/auth/signup 200"));
    }

    // Secrets must not appear in the access log, and the database must not hold tokens or
    // passwords in the clear.
    void accessLogHoldsNoSecret() {
        TestServer s;
        QVERIFY(s.start({{"email_verify", true}}));
        const ApiClient c(s.base());
        await(c.post(QStringLiteral("/auth/email-code"),
                     Json{{"email", "log@example.com"}, {"purpose", "signup"}}));
        const QString code = s.lastCode(QStringLiteral("log@example.com"));
        const Json r = await(c.post(QStringLiteral("/auth/signup"),
                                    signupBody("03001234567", "log@example.com", code.toStdString())));
        const QByteArray token = str(r["token"]).toUtf8();
        await(ApiClient(s.base(), QString::fromUtf8(token)).get(QStringLiteral("/auth/me")));
        (void)loginFails(s, "03001234567", "wrongpass9");
        const QByteArray log = s.accessLog();
        QVERIFY(log.contains("POST /backend/api/auth/signup 200"));
        QVERIFY(log.contains("GET /backend/api/auth/me 200"));
        // Neither the log nor its lines may hold the token, the code, either password or the
        // e-mail address.
        for (const QByteArray& secret : {token, code.toUtf8(), QByteArray("secret1"),
                                         QByteArray("wrongpass9"), QByteArray("log@example.com")})
            QVERIFY2(!log.contains(secret), secret.constData());
        // The database keeps only hashes of tokens, and no live code.
        QByteArray bytes;
        // On PostgreSQL the rows of sessions, users and e-mail codes are read as text. Otherwise
        // the database file and its write-ahead log are read as raw bytes.
        if (TestServer::onPostgres()) {
            QString dump;
            QVERIFY(s.sql(QStringLiteral("SELECT (SELECT string_agg(t::text, ' ') FROM sessions t) || "
                                         "(SELECT string_agg(u::text, ' ') FROM users u) || "
                                         "(SELECT string_agg(e::text, ' ') FROM email_codes e)"),
                          &dump));
            bytes = dump.toUtf8();
            // Checks that the dump really holds rows, so the checks below cannot pass on empty
            // text.
            QVERIFY(bytes.contains("log@example.com"));  // the dump does hold the tables
        } else {
            QFile db(s.folder() + QStringLiteral("/tankora-server.db"));
            QVERIFY(db.open(QIODevice::ReadOnly));
            bytes = db.readAll();
            QFile wal(s.folder() + QStringLiteral("/tankora-server.db-wal"));
            // Recent writes may exist only in the write-ahead log, so it is added whenever it can
            // be opened.
            if (wal.open(QIODevice::ReadOnly)) bytes += wal.readAll();
        }
        // Only the token and the sign-up password are looked for in storage; the address is
        // expected there.
        for (const QByteArray& secret : {token, QByteArray("secret1")})
            QVERIFY2(!bytes.contains(secret), secret.constData());
    }
};

TANKORA_TEST_MAIN(TstServer)
#include "tst_server.moc"
