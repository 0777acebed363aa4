// The online service client against a scripted peer and the real server: the address
// rules, the headers, the error mapping in its order, the three time-outs, gzip, the
// body cap and the secure-transport rule.
#include "api_wait.h"
#include "core/strings.h"
#include "fault_server.h"
#include "support/test_env.h"
#include "support/test_server.h"
#include "sync/api_client.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tankora;
using tankora::testing::await;
using tankora::testing::failure;
using Json = ApiClient::Json;

// Registers the peer's mode with Qt's meta-type system so that it can be a QTest data column in
// timeouts_data.
Q_DECLARE_METATYPE(FaultServer::Mode)

class TstApiClient : public QObject {
    Q_OBJECT

  private slots:
    // Runs before every test function, so any limits that timeouts, connectionNeverMade or bodyCap
    // set are put back before the next test starts.
    void init() {
        // Qt reports a reply's error twice when the reply is aborted after it failed.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
        // A default Timeouts holds the shipped limits (connectionNeverMade checks two of them).
        // Only the pause between busy retries is shortened here, so the retry tests finish
        // quickly.
        ApiClient::Timeouts t;
        t.busyPause = std::chrono::milliseconds(20);
        ApiClient::setTimeoutsForTest(t);
        // 64LL * 1024 * 1024 is 67,108,864 bytes, computed in 64-bit. The cap is high enough that
        // only bodyCap, which lowers it to 1000, ever reaches it.
        ApiClient::setMaxBodyBytesForTest(64LL * 1024 * 1024);
    }

    void normalize_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << "   "
                               << "";
        QTest::newRow("no scheme, slash") << " shop.example/backend/ "
                                          << "http://shop.example/backend";
        QTest::newRow("api and slashes") << "https://h/backend/api//"
                                         << "https://h/backend";
        QTest::newRow("api twice") << "https://h/api/api"
                                   << "https://h/api";
        QTest::newRow("kept") << "https://h/backend"
                              << "https://h/backend";
    }
    void normalize() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(ApiClient::normalize(in), out);
    }

    void builtInBaseIsTheTestOverride() {
        qputenv("TANKORA_SERVICE_URL", "127.0.0.1:9/backend/api/");
        QCOMPARE(ApiClient::builtInBase(), QStringLiteral("http://127.0.0.1:9/backend"));
        qunsetenv("TANKORA_SERVICE_URL");
        QVERIFY(ApiClient::builtInBase().startsWith(QStringLiteral("https://")));
    }

    // One reply from the peer, and what the caller gets.
    void answers_data() {
        // Each row is the raw HTTP answer the scripted peer sends, followed by what the caller
        // must see.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");       // -1: success
        QTest::addColumn<QString>("message");  // or the success's JSON text
        QTest::addColumn<QString>("code");     // "-" for none
        // Used where a body is not JSON or not valid UTF-8. Such rows expect status 0 even when
        // the HTTP status was 200 or 502.
        const QString format = ApiClient::kFormatMessage;
        // An empty 200 body reads as JSON null, which dumps as "null".
        QTest::newRow("empty success") << httpReply(200, "") << -1 << "null"
                                       << "-";
        QTest::newRow("list success") << httpReply(201, "[1,\"a\"]") << -1 << "[1,\"a\"]"
                                      << "-";
        // When the message is a list, its first element becomes the message and the string code is
        // kept.
        QTest::newRow("message list")
            << httpReply(400, R"({"message":["first","second"],"code":"CODE_X"})") << 400 << "first"
            << "CODE_X";
        QTest::newRow("numeric message") << httpReply(422, R"({"message":123})") << 422 << "123"
                                         << "-";
        // With no usable message, the text falls back to "Server error" followed by the status. An
        // empty message list falls back the same way.
        QTest::newRow("no message") << httpReply(404, R"({"code":"NOT_FOUND"})") << 404 << "Server error 404"
                                    << "NOT_FOUND";
        QTest::newRow("empty message list")
            << httpReply(400, R"({"message":[]})") << 400 << "Server error 400"
            << "-";
        // A numeric code 7 reaches the caller as the text "7".
        QTest::newRow("numeric code") << httpReply(409, R"({"message":"Taken","code":7})") << 409 << "Taken"
                                      << "7";
        QTest::newRow("empty 503") << httpReply(503, "") << 503 << "Server error 503"
                                   << "-";
        // An HTML body on a failure status is reported as a format failure with status 0, not as a
        // refusal with status 502.
        QTest::newRow("html 502") << httpReply(502, "<html><body>Bad Gateway</body></html>",
                                               "Content-Type: text/html\r\n")
                                  << 0 << format << "-";
        QTest::newRow("html 200") << httpReply(200, "<html/>") << 0 << format << "-";
        // The quoted body is not valid UTF-8, so it counts as a format failure although the status
        // is 200.
        QTest::newRow("bad utf-8") << httpReply(200, "\"\xff\xfe\"") << 0 << format << "-";
        // The client does not follow the Location header. It reports the 302 itself, as a refusal
        // with the fallback text.
        QTest::newRow("redirect not followed")
            << httpReply(302, "", "Location: http://127.0.0.1:9/elsewhere\r\n") << 302 << "Server error 302"
            << "-";
        // The gzip body is inflated before it is parsed, and the ü comes back intact as UTF-8.
        QTest::newRow("gzip") << httpReply(200, gzip(R"({"ok":true,"n":"ü"})"), "Content-Encoding: gzip\r\n")
                              << -1 << R"({"ok":true,"n":"ü"})"
                              << "-";
        // A compressed refusal is also inflated before its message and code are read.
        QTest::newRow("gzip refusal")
            << httpReply(401, gzip(R"({"message":"Please log in again.","code":"AUTH_REQUIRED"})"),
                         "Content-Encoding: gzip\r\n")
            << 401 << "Please log in again."
            << "AUTH_REQUIRED";
    }
    // The peer serves the one scripted reply. A negative status means success, and the dumped JSON
    // is compared with the message column. Otherwise failure() yields the ApiException, and a
    // missing code reads as "-".
    void answers() {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, code);
        FaultServer peer(reply);
        const auto f = ApiClient(peer.base(), QStringLiteral("tok")).get(QStringLiteral("/auth/me"));
        if (status < 0) {
            QCOMPARE(QString::fromStdString(await(f).dump()), message);
            return;
        }
        const ApiException e = failure(f);
        QCOMPARE(e.statusCode(), status);
        QCOMPARE(e.message(), message);
        QCOMPARE(e.code().value_or(QStringLiteral("-")), code);
    }

    // A busy answer (503) is sent again after a pause, a few times, before it counts: a
    // request the service could not take in now gets through without the caller seeing
    // it. An upload is read from its file's start again on every try.
    void busyAnswersTriedAgain_data() {
        // The 503 answers are queued in firstReplies, and the peer serves them before its default
        // success reply.
        QTest::addColumn<int>("busy");  // 503s before the success
        QTest::addColumn<bool>("upload");
        QTest::newRow("once") << 1 << false;
        // Four busy answers still end in success. Because busyTooOftenFails sees busyTries + 1
        // requests, this row needs busyTries to be at least 4.
        QTest::newRow("as often as it may") << 4 << false;
        QTest::newRow("an upload, twice") << 2 << true;
    }
    void busyAnswersTriedAgain() {
        QFETCH(int, busy);
        QFETCH(bool, upload);
        FaultServer peer(httpReply(200, R"({"ok":true})"));
        for (int i = 0; i < busy; ++i)
            peer.firstReplies << httpReply(503, R"({"message":"The service is busy. Try again in a moment.","code":"BUSY"})");
        // The inner block closes the QFile, so the content is on disk before postFile reads it.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("upload.json"));
        const QByteArray content = R"({"mode":"replace","data":{}})";
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const ApiClient api(peer.base(), QStringLiteral("tok"));
        const auto f = upload ? api.postFile(QStringLiteral("/sync/import"), file) : api.get(QStringLiteral("/auth/me"));
        QCOMPARE(QString::fromStdString(await(f).dump()), QStringLiteral(R"({"ok":true})"));
        // There is one request per busy answer, plus the final successful one.
        QCOMPARE(peer.requests.size(), busy + 1);
        // Every recorded request ends with the whole file. This shows each retry read the file
        // again from its first byte; a retry on a used-up stream would send a shorter body.
        if (upload)
            for (const QByteArray& r : peer.requests) QVERIFY2(r.endsWith(content), r.constData());
    }
    // Every answer is busy. After the first try and busyTries retries, the 503 reaches the caller
    // with the service's own message.
    void busyTooOftenFails() {
        FaultServer peer(httpReply(503, R"({"message":"The service is busy. Try again in a moment.","code":"BUSY"})"));
        const ApiException e = failure(ApiClient(peer.base(), QStringLiteral("tok")).get(QStringLiteral("/auth/me")));
        QCOMPARE(e.statusCode(), 503);
        QCOMPARE(e.message(), QStringLiteral("The service is busy. Try again in a moment."));
        QCOMPARE(peer.requests.size(), ApiClient::Timeouts{}.busyTries + 1);
    }

    // The service's disk is full: the app says so in its own words, in the user's
    // language, keeps the service's code and status, and does not send the request again.
    void noRoomInTheUsersLanguage_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("message");
        QTest::newRow("English") << "en" << "The online service has no room to save this right now. Try again later.";
        QTest::newRow("Roman Urdu")
            << "ur" << "Online service ke paas abhi isay save karne ki jagah nahi hai. Baad mein dobara koshish karein.";
    }
    // The guard puts English back on every exit, including an early return from a failed QCOMPARE,
    // so later tests keep their English texts.
    void noRoomInTheUsersLanguage() {
        QFETCH(QString, lang);
        QFETCH(QString, message);
        strings::setLang(lang);
        const auto back = qScopeGuard([] { strings::setLang(QStringLiteral("en")); });
        // The service's own wording is replaced by the app's text in the current language, while
        // status 507 and the STORAGE_FULL code pass through unchanged.
        FaultServer peer(httpReply(
            507, R"({"message":"The online service has no room to save this. Try again later.","code":"STORAGE_FULL"})"));
        const ApiException e = failure(ApiClient(peer.base(), QStringLiteral("tok")).post(QStringLiteral("/sync/push"), Json::object()));
        QCOMPARE(e.statusCode(), 507);
        QCOMPARE(e.message(), message);
        QCOMPARE(e.code().value_or(QString()), QStringLiteral("STORAGE_FULL"));
        // Exactly one request was made: unlike a 503, a 507 is not tried again.
        QCOMPARE(peer.requests.size(), 1);
    }

    // The server closes the connection before the whole answer: an HTTP protocol
    // failure, with its own text, never one of the client's fixed ones. Qt tells a close
    // inside the head from a connection that broke before any answer by nothing: that
    // one reads as a broken connection, never as one of the other fixed texts.
    void protocolFailureKeepsItsOwnText_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("headCame");
        QTest::newRow("closed inside the body")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":") << true;
        QTest::newRow("closed inside the body of a refusal")
            << QByteArray("HTTP/1.1 500 X\r\nContent-Length: 100\r\n\r\n{\"message\":") << true;
        // The head is cut off part-way through a header name, so no status line is ever complete.
        QTest::newRow("closed inside the head") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << false;
    }
    void protocolFailureKeepsItsOwnText() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, headCame);
        FaultServer peer(reply);
        const ApiException e = failure(ApiClient(peer.base()).get(QStringLiteral("/public/config")));
        QCOMPARE(e.statusCode(), 0);
        QVERIFY(!e.message().isEmpty());
        // The message must be none of the client's fixed texts. It must be the protocol failure's
        // own text.
        QList<QString> fixed = {ApiClient::kTimeoutMessage, ApiClient::kTlsMessage, ApiClient::kFormatMessage,
                                ApiClient::kCancelledMessage};
        // Once a head has arrived, the connect text is excluded too. Without a head, the connect
        // text is exactly what the caller sees.
        if (headCame)
            fixed << ApiClient::kConnectMessage;
        else
            QCOMPARE(e.message(), ApiClient::kConnectMessage);
        for (const QString& f : fixed) QVERIFY2(e.message() != f, qPrintable(e.message()));
    }

    // All four requests go to one peer, which records them in arrival order, so requests[0] to
    // requests[3] match the calls below.
    void requestHeaders() {
        FaultServer peer(httpReply(200, "{}"));
        // The space and the ampersand in the query arrive percent-encoded as %20 and %26, as the
        // check on the pull request shows.
        await(ApiClient(peer.base(), QStringLiteral("t0k"))
                  .get(QStringLiteral("/sync/pull"),
                       ApiClient::Query{{QStringLiteral("since"), QStringLiteral("5")},
                                        {QStringLiteral("a b"), QStringLiteral("x&y")}}));
        await(ApiClient(peer.base()).get(QStringLiteral("/auth/me")));
        await(ApiClient(peer.base(), QStringLiteral("t0k")).post(QStringLiteral("/auth/logout")));
        await(ApiClient(peer.base()).post(QStringLiteral("/auth/login"), Json{{"login", "ü"}}));
        QCOMPARE(peer.requests.size(), 4);
        // The whole request is lower-cased so that header-name case does not matter. The token t0k
        // is already lower case, so it still matches.
        const QByteArray pull = peer.requests[0].toLower();
        QVERIFY(pull.startsWith("get /backend/api/sync/pull?since=5&a%20b=x%26y http/1.1"));
        QVERIFY(pull.contains("\r\nauthorization: bearer t0k\r\n"));
        QVERIFY(pull.contains("\r\naccept: application/json\r\n"));
        QVERIFY(pull.contains("\r\naccept-encoding: gzip\r\n"));
        // A client built without a token sends no Authorization header at all.
        QVERIFY(!peer.requests[1].toLower().contains("authorization:"));
        const QByteArray logout = peer.requests[2].toLower();
        // A post with no body sends no Content-Type.
        QVERIFY(!logout.contains("content-type:"));
        // Kept in its original case so the body bytes compare exactly: ü goes out as its two UTF-8
        // bytes, not as a JSON escape.
        const QByteArray login = peer.requests[3];
        QVERIFY(login.toLower().contains("\r\ncontent-type: application/json; charset=utf-8\r\n"));
        QVERIFY(login.endsWith("\r\n\r\n{\"login\":\"\xc3\xbc\"}"));
    }

    // The rows cover one phase each: opening (the TLS handshake), waiting for headers, and waiting
    // for the rest of the body.
    void timeouts_data() {
        QTest::addColumn<FaultServer::Mode>("mode");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("tls");
        QTest::newRow("opening: TLS handshake never answered")
            << FaultServer::Mode::silent << QByteArray() << true;
        QTest::newRow("headers never come") << FaultServer::Mode::silent << QByteArray() << false;
        QTest::newRow("body stalls") << FaultServer::Mode::headersOnly
                                     << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":")
                                     << false;
    }
    void timeouts() {
        QFETCH(FaultServer::Mode, mode);
        QFETCH(QByteArray, reply);
        QFETCH(bool, tls);
        FaultServer peer(reply, mode);
        // Each phase alone runs past its limit; the others are long.
        ApiClient::Timeouts t{std::chrono::milliseconds(60000), std::chrono::milliseconds(60000),
                              std::chrono::milliseconds(60000)};
        // The data tag's first letter picks the limit to shorten. For example, "opening: …" starts
        // with o, so only open drops to 400 ms, and the other limits stay at 60000 ms.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        if (tag.startsWith(u'o')) t.open = std::chrono::milliseconds(400);
        if (tag.startsWith(u'h')) t.headers = std::chrono::milliseconds(400);
        if (tag.startsWith(u'b')) t.body = std::chrono::milliseconds(400);
        ApiClient::setTimeoutsForTest(t);
        QString base = peer.base();
        // Switching to https makes the client start a TLS handshake. The silent peer never answers
        // it, so the wait falls under the opening limit.
        if (tls) base.replace(QStringLiteral("http://"), QStringLiteral("https://"));
        QElapsedTimer clock;
        clock.start();
        // The second argument lets failure() wait up to 20000 ms, well past the 400 ms limit under
        // test.
        const ApiException e = failure(ApiClient(base).get(QStringLiteral("/public/config")), 20000);
        QCOMPARE(e.statusCode(), 0);
        QCOMPARE(e.message(), ApiClient::kTimeoutMessage);
        // At least 350 ms allows for timer slack around the 400 ms limit. Under 10000 ms is far
        // below the 60000 ms limits, so only the shortened one can have fired.
        QVERIFY2(clock.elapsed() >= 350 && clock.elapsed() < 10000,
                 qPrintable(QString::number(clock.elapsed())));
    }

    // A peer whose queue of connections is full drops the client's opening, so the
    // connection is never made: the client gives up at its connection limit, long before
    // the opening's. The shipped limits are 10 s to connect and 20 s of idleness.
    void connectionNeverMade() {
        // Both checks run on a default Timeouts, so they pin the shipped values that the comment
        // above states.
        QCOMPARE(ApiClient::Timeouts{}.connect, std::chrono::milliseconds(10000));
        QCOMPARE(ApiClient::Timeouts{}.idle, std::chrono::seconds(20));
        // A raw socket is used so the listener is never accepted from and its queue stays full.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // The guard closes the socket on every exit, including a failed check further down.
        const auto closeIt = qScopeGuard([fd] { ::close(fd); });
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // The port is left at 0, so bind chooses a free one, which getsockname reads back below.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
        // A queue of one, never accepted from: filled by the first connection.
        QCOMPARE(::listen(fd, 0), 0);
        QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        const quint16 port = ntohs(addr.sin_port);
        // The filler connection takes the queue's only place before the client tries to connect.
        QTcpSocket filler;
        filler.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(filler.waitForConnected(5000));
        // Only the fourth limit is short (400 ms); the first three are 60000 ms. The elapsed-time
        // bounds then show that this fourth limit ended the attempt.
        ApiClient::Timeouts t{std::chrono::milliseconds(60000), std::chrono::milliseconds(60000),
                              std::chrono::milliseconds(60000), std::chrono::milliseconds(400)};
        ApiClient::setTimeoutsForTest(t);
        QElapsedTimer clock;
        clock.start();
        const ApiException e = failure(ApiClient(QStringLiteral("http://127.0.0.1:%1/backend").arg(port))
                                           .get(QStringLiteral("/auth/me")),
                                       20000);
        QCOMPARE(e.statusCode(), 0);
        QCOMPARE(e.message(), ApiClient::kTimeoutMessage);
        QVERIFY2(clock.elapsed() >= 350 && clock.elapsed() < 10000,
                 qPrintable(QString::number(clock.elapsed())));
    }

    // A kept-alive connection left idle past the client's idle limit is closed by the
    // client; one request after another within it shares the connection.
    void idleConnectionClosed() {
        // In keepAlive mode the peer answers every request with this fixed two-byte "{}" and
        // leaves the connection open.
        FaultServer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: application/json\r\n\r\n{}",
                         FaultServer::Mode::keepAlive);
        ApiClient::Timeouts t;
        t.idle = std::chrono::seconds(1);
        ApiClient::setTimeoutsForTest(t);
        // The guard restores the default limits on every exit, so the 1 s idle limit does not
        // outlive this test.
        const auto restore = qScopeGuard([] { ApiClient::setTimeoutsForTest({}); });
        await(ApiClient(peer.base()).get(QStringLiteral("/public/config")));
        await(ApiClient(peer.base()).get(QStringLiteral("/public/config")));
        // The second request reused the first one's connection, and nothing has closed it yet.
        QCOMPARE(peer.connections, 1);
        QCOMPARE(peer.closed, 0);
        // After the 1 s idle limit, the client closes the connection and the peer counts it. The
        // 10 s wait leaves room for slow machines.
        QTRY_COMPARE_WITH_TIMEOUT(peer.closed, 1, 10000);
    }

    void bodyCap_data() {
        QTest::addColumn<QByteArray>("reply");
        // big is 5002 bytes (5000 letters and two quotes), well over the 1000-byte cap that
        // bodyCap sets.
        const QByteArray big = "\"" + QByteArray(5000, 'a') + "\"";
        QTest::newRow("plain") << httpReply(200, big);
        // Chunk size 1388 in hex is 5000, matching big.left(5000), so the cap must also hold when
        // no Content-Length is given.
        QTest::newRow("chunked") << QByteArray(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n" + big.left(5000) +
            "\r\n0\r\n\r\n");
        // The compressed body may be small; it is the 5002 inflated bytes that exceed the cap.
        QTest::newRow("small gzip, large inflated")
            << httpReply(200, gzip(big), "Content-Encoding: gzip\r\n");
        // Only the first 12 bytes of a gzip stream are sent, and inflating a cut-off stream counts
        // as a format failure.
        QTest::newRow("damaged gzip") << httpReply(200, gzip("{}").left(12), "Content-Encoding: gzip\r\n");
        // The client only offers gzip in Accept-Encoding, so any other encoding is treated as a
        // format failure.
        QTest::newRow("encoding not offered") << httpReply(200, "{}", "Content-Encoding: br\r\n");
    }
    // Every row, whether too large, damaged or in an unknown encoding, ends as status 0 with the
    // format text. The 1000-byte cap stays until the next init.
    void bodyCap() {
        QFETCH(QByteArray, reply);
        ApiClient::setMaxBodyBytesForTest(1000);
        FaultServer peer(reply);
        const ApiException e = failure(ApiClient(peer.base()).get(QStringLiteral("/public/config")));
        QCOMPARE(e.statusCode(), 0);
        QCOMPARE(e.message(), ApiClient::kFormatMessage);
    }

    // Listening on port 0 yields a free port. The server closes at the end of the block, so the
    // connection is then refused and reported with the connect text.
    void connectionRefused() {
        quint16 port;
        {
            QTcpServer s;
            QVERIFY(s.listen(QHostAddress::LocalHost, 0));
            port = s.serverPort();
        }
        const ApiException e = failure(ApiClient(QStringLiteral("http://127.0.0.1:%1/backend").arg(port))
                                           .get(QStringLiteral("/auth/me")));
        QCOMPARE(e.statusCode(), 0);
        QCOMPARE(e.message(), ApiClient::kConnectMessage);
    }

    // Secrets go in clear only to this machine: through a proxy that would reach any
    // host, the request with a secret never leaves, the same one without does.
    void plainHttpToAnotherHost_data() {
        // A secret is a token, or a body member named password, code or email_code. A body with
        // only email counts as not secret.
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("member");
        QTest::addColumn<bool>("sent");
        QTest::newRow("token") << "t0k"
                               << "" << false;
        QTest::newRow("password") << ""
                                  << "password" << false;
        QTest::newRow("e-mail code") << ""
                                     << "code" << false;
        QTest::newRow("sign-up code") << ""
                                      << "email_code" << false;
        QTest::newRow("nothing secret") << ""
                                        << "email" << true;
    }
    void plainHttpToAnotherHost() {
        QFETCH(QString, token);
        QFETCH(QString, member);
        QFETCH(bool, sent);
        // The scripted peer acts as the application proxy, so every request that leaves the client
        // shows up as one of its connections.
        FaultServer proxy(httpReply(200, "{}"));
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.serverPort()));
        const auto restore = qScopeGuard([] { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); });
        // Plain http to another host: without the proxy it would not be reachable at all.
        const ApiClient client(QStringLiteral("http://shop.example/backend"), token);
        // The body holds one member, named by the row, with the value "x". An empty member column
        // means no body.
        const std::optional<Json> body =
            member.isEmpty() ? std::nullopt : std::optional<Json>(Json{{member.toStdString(), "x"}});
        const auto f = client.post(QStringLiteral("/auth/login"), body);
        // A request with no secret goes through the proxy, gets "{}", and the proxy sees exactly
        // one connection.
        if (sent) {
            QCOMPARE(QString::fromStdString(await(f).dump()), QStringLiteral("{}"));
            QCOMPARE(proxy.connections, 1);
            return;
        }
        const ApiException e = failure(f);
        QCOMPARE(e.statusCode(), 0);
        // A request carrying a secret is stopped in the client itself and reported with the
        // secure-transport text.
        QCOMPARE(e.message(), ApiClient::kTlsMessage);
        // The 100 ms wait gives any late connection time to reach the proxy before the count is
        // checked.
        QTest::qWait(100);
        QCOMPARE(proxy.connections, 0);
    }

    // A certificate this computer does not trust says so, and what to install, rather
    // than a secure connection that failed for a while.
    void selfSignedCertificate_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("words");
        QTest::newRow("English") << "en"
                                 << QStringLiteral(
                                        "This computer does not trust the certificate of Tankora Online. The "
                                        "certificate of the authority that signed it must be installed on "
                                        "this computer (the TLS step of the service's README); then try "
                                        "again.");
        QTest::newRow("Roman Urdu") << "ur"
                                    << QStringLiteral(
                                           "Yeh computer Tankora Online ke certificate par bharosa nahi "
                                           "karta. Jis authority ne is par dastakhat kiye, us ka "
                                           "certificate is computer par install karna zaroori hai (service "
                                           "ki README ka TLS qadam); phir dobara koshish karein.");
    }
    void selfSignedCertificate() {
        QFETCH(QString, lang);
        QFETCH(QString, words);
        QString cert, key;
        // The certificate and key are made in the test data directory, and the server started with
        // them serves https, as the next check confirms.
        QVERIFY(testing::TestServer::makeCertificate(testing::dataDir().path(), &cert, &key));
        testing::TestServer server;
        QVERIFY(server.start({{"tls_cert", cert.toStdString()}, {"tls_key", key.toStdString()}}));
        QVERIFY(server.base().startsWith(QStringLiteral("https://")));
        strings::setLang(lang);
        const auto english = qScopeGuard([] { strings::setLang(QStringLiteral("en")); });
        // This computer does not trust the new certificate, so the client fails with the
        // translated explanation and status 0, not with a plain connection failure.
        const ApiException e = failure(ApiClient(server.base()).get(QStringLiteral("/public/config")));
        QCOMPARE(e.statusCode(), 0);
        QCOMPARE(e.message(), words);
    }

    // The real server: its refusals reach the caller as it words them, and a revoked
    // sign-in is a 401.
    void realServer() {
        testing::TestServer server;
        QVERIFY(server.start());
        const ApiClient anon(server.base());
        // Signing up with no token returns the new account's token, which the later requests use.
        const Json signup = await(anon.post(QStringLiteral("/auth/signup"), Json{{"mode", "online"},
                                                                                 {"shop_name", "Gas Point"},
                                                                                 {"owner_name", "Asad"},
                                                                                 {"phone", "0300-1234567"},
                                                                                 {"email", ""},
                                                                                 {"password", "secret1"},
                                                                                 {"client", "desktop"},
                                                                                 {"app_build", "18"},
                                                                                 {"device", "test"}}));
        const QString token = QString::fromStdString(signup["token"].get<std::string>());
        const Json me = await(ApiClient(server.base(), token).get(QStringLiteral("/auth/me")));
        QCOMPARE(QString::fromStdString(me["user"]["name"].get<std::string>()), QStringLiteral("Asad"));
        // The login is the sign-up phone without its dash; with the wrong password the refusal
        // keeps the server's status, wording and code.
        const ApiException bad = failure(
            anon.post(QStringLiteral("/auth/login"), Json{{"login", "03001234567"}, {"password", "wrong!"}}));
        QCOMPARE(bad.statusCode(), 401);
        QCOMPARE(bad.message(), QStringLiteral("Wrong phone/e-mail or password."));
        QCOMPARE(bad.code(), std::optional<QString>(QStringLiteral("BAD_LOGIN")));
        int rc = -1;
        // The revoke command names the login in another written form of the same phone number. Its
        // output and exit code must match, and the 401 below shows the revocation reached the
        // account.
        QCOMPARE(server
                     .cli({QStringLiteral("user"), QStringLiteral("revoke"), QStringLiteral("--login"),
                           QStringLiteral("+92 300 1234567")},
                          {}, &rc)
                     .trimmed(),
                 QByteArray("1"));
        QCOMPARE(rc, 0);
        // The token that worked before is now refused as a request to sign in again.
        const ApiException gone = failure(ApiClient(server.base(), token).get(QStringLiteral("/auth/me")));
        QCOMPARE(gone.statusCode(), 401);
        QCOMPARE(gone.message(), QStringLiteral("Please log in again."));
        QCOMPARE(gone.code(), std::optional<QString>(QStringLiteral("AUTH_REQUIRED")));
    }
};

TANKORA_TEST_MAIN(TstApiClient)
#include "tst_api_client.moc"
