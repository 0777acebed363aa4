// The online service against a hostile client on raw sockets: heads that never end or
// never stop, bodies where none belongs, declared lengths it must not wait for, bombs
// that inflate, objects of too many members, clients that trickle or hold connections,
// and spool files of uploads killed on the way. Every answer comes at once (well inside
// the service's 30 s read time-out), and the service lives through all of it.
#include "api_wait.h"
#include "core/strings.h"
#include "support/plain_http.h"
#include "support/test_env.h"
#include "support/test_server.h"
#include "sync/api_client.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using tankora::testing::PlainHttp;
using tankora::testing::TestServer;
using Json = nlohmann::ordered_json;

namespace {

// A TLS client's context that takes any certificate: these tests are about the service's
// limits, not its trust.
SSL_CTX* clientTls() {
    static SSL_CTX* ctx = [] {
        // OpenSSL writes with write(): a server that closed would end the test with SIGPIPE.
        ::signal(SIGPIPE, SIG_IGN);
        SSL_CTX* c = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
        return c;
    }();
    return ctx;
}

// One connection on a blocking socket, from a chosen loopback address, through TLS when
// `tls` (a handshake the server ends makes a connection that is closed).
class Conn {
  public:
    explicit Conn(int port, const char* from = "127.0.0.1", bool tls = false) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &src.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        if (!tls) return;
        // Every TLS read and write ends within a few seconds, whatever the server does.
        timeval bound{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        ssl_ = SSL_new(clientTls());
        SSL_set_fd(ssl_, fd_);
        if (SSL_connect(ssl_) != 1) closed_ = true;
        // A read that finds only the server's session tickets comes back soon after.
        timeval brief{0, 50 * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &brief, sizeof brief);
    }
    ~Conn() {
        if (ssl_) SSL_free(ssl_);
        if (fd_ >= 0) ::close(fd_);
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Sends what the server takes; a server that has closed ends the sending quietly.
    bool send(const std::string& bytes) {
        if (ssl_) {
            if (closed_) return false;
            ERR_clear_error();
            return bytes.empty() || SSL_write(ssl_, bytes.data(), int(bytes.size())) == int(bytes.size());
        }
        size_t at = 0;
        while (at < bytes.size()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 2000) <= 0) return false;
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }

    // Waits up to `ms` for what the server sends; false once it has closed.
    bool readFor(int ms) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            const int left = ms - int(t.elapsed());
            if (left <= 0) return true;
            if (closed_) return false;
            pollfd p{fd_, POLLIN, 0};
            if (!pending() && ::poll(&p, 1, left) <= 0) return true;
            char chunk[16384];
            const ssize_t n = receive(chunk, sizeof chunk);
            if (n == kNothingYet) continue;
            if (n <= 0) {
                closed_ = true;
                return false;
            }
            got_.append(chunk, size_t(n));
        }
    }

    // Reads until one whole answer is in (or the server closes, or `ms` pass).
    void readAnswer(int ms) {
        QElapsedTimer t;
        t.start();
        while (!closed_ && !whole() && t.elapsed() < ms) {
            pollfd p{fd_, POLLIN, 0};
            if (!pending() && ::poll(&p, 1, int(std::max<qint64>(1, ms - t.elapsed()))) <= 0) break;
            char chunk[16384];
            const ssize_t n = receive(chunk, sizeof chunk);
            if (n == kNothingYet) continue;
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got_.append(chunk, size_t(n));
        }
    }

    // The first answer's status, 0 when none came ("100 Continue" counts as one).
    int status() const { return got_.size() > 12 && got_.rfind("HTTP/1.", 0) == 0 ? std::atoi(got_.c_str() + 9) : 0; }
    std::string body() const {
        const size_t end = got_.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : got_.substr(end + 4);
    }
    int answers() const {
        int n = 0;
        for (size_t at = got_.find("HTTP/1.1 "); at != std::string::npos; at = got_.find("HTTP/1.1 ", at + 1)) ++n;
        return n;
    }
    bool closed() const { return closed_; }
    const std::string& got() const { return got_; }

  private:
    bool pending() const { return ssl_ && SSL_pending(ssl_) > 0; }
    // What arrived: bytes, 0 when the server has closed, kNothingYet when what came was
    // TLS's own (a session ticket).
    static constexpr ssize_t kNothingYet = -2;
    ssize_t receive(char* into, size_t size) {
        if (!ssl_) return ::recv(fd_, into, size, 0);
        ERR_clear_error();
        const int n = SSL_read(ssl_, into, int(size));
        if (n > 0) return n;
        const int e = SSL_get_error(ssl_, n);
        return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? kNothingYet : 0;
    }

    bool whole() const {
        const size_t end = got_.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        std::string head = got_.substr(0, end);
        for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
        const size_t at = head.find("\r\ncontent-length:");
        const size_t length = at == std::string::npos ? 0 : size_t(std::stoul(head.substr(at + 17)));
        return got_.size() >= end + 4 + length;
    }

    int fd_ = -1;
    SSL* ssl_ = nullptr;
    std::string got_;
    bool closed_ = false;
};

std::string gzip(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Json signupBody(const std::string& phone) {
    return {{"mode", "online"}, {"shop_name", "Shop " + phone}, {"owner_name", "Owner"}, {"phone", phone},
            {"password", "secret1"}, {"client", "desktop"}, {"app_build", "18"}, {"device", "test pc"}};
}

std::string post(const std::string& path, const std::string& headers, size_t length) {
    return "POST /backend/api" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// An upload of `sales` sales and nothing else, in `mode` ("replace" or "merge").
std::string snapshotBody(const std::string& mode, int sales) {
    std::string body = "{\"mode\":\"" + mode +
                       "\",\"data\":{\"format\":\"tankora-data\",\"schema\":1,"
                       "\"exported_at\":\"2026-05-01T10:00:00.000Z\",\"tables\":{";
    for (const char* t : {"cylinder_types", "customers", "suppliers", "price_history", "customer_prices",
                          "sale_items", "payments", "cylinder_returns", "purchases", "purchase_items",
                          "supplier_payments", "stock_moves", "held_moves"})
        body += "\"" + std::string(t) + "\":[],";
    body += "\"sales\":[";
    for (int i = 0; i < sales; ++i) {
        char uid[40];
        std::snprintf(uid, sizeof uid, "%032x", i + 1);
        body += std::string(i ? "," : "") + "{\"uid\":\"" + uid +
                "\",\"updated_at\":1777000000000,\"no\":" + std::to_string(i + 1) +
                ",\"customer_uid\":null,\"date\":\"2026-05-01 10:00:00\",\"subtotal\":1.0,\"deposit\":0.0,"
                "\"discount\":0.0,\"total\":1.0,\"paid\":1.0,\"note\":null,\"created_at\":null}";
    }
    body += "]}}}";
    return body;
}

// A push of `rows` new customers (none: an empty push, which still writes to the shop).
std::string pushBody(int rows, int from = 0) {
    Json list = Json::array();
    for (int i = 0; i < rows; ++i) {
        char uid[40];
        std::snprintf(uid, sizeof uid, "c%031x", from + i + 1);
        list.push_back({{"uid", uid}, {"updated_at", 1777000000000}, {"name", "Customer " + std::to_string(i)},
                        {"phone", "0300"}, {"address", nullptr}, {"type", "retail"}, {"opening_balance", 0.0},
                        {"note", nullptr}, {"active", 1}, {"created_at", "2026-01-01 10:00:00"}});
    }
    Json changes = Json::object();
    if (rows > 0) changes["customers"] = list;
    return Json{{"client_now", 1777000000000}, {"changes", changes}}.dump();
}

// The bearer header of a new shop's owner, "" when the sign-up failed.
std::string ownerOf(const TestServer& s, const std::string& phone) {
    PlainHttp h(s.port(), 30000);
    const PlainHttp::Answer a = h.send("POST", "/backend/api/auth/signup", {}, signupBody(phone).dump());
    const std::string token = Json::parse(a.body, nullptr, false).value("token", "");
    return token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n";
}

// Well inside the service's 30 s read time-out: an answer that waited for it is late.
constexpr int kAtOnceMs = 5000;

// The shop id of the owner whose bearer header is `auth`, 0 when unknown.
int64_t shopOf(const TestServer& s, const std::string& auth) {
    PlainHttp h(s.port(), 30000);
    const Json me = Json::parse(h.send("GET", "/backend/api/auth/me", auth).body, nullptr, false);
    return me.is_object() && me.contains("user") ? me["user"]["shop"].value("id", int64_t(0)) : 0;
}

// What a deleted shop `shopId` left in the store: its users, counters, profile, the
// sessions of logins that are gone, and the rows no shop holds (an upload's among them).
// "0" when nothing.
QString leftOf(const TestServer& s, int64_t shopId) {
    // A SQLite shop names its rows by a key of its own.
    const QString held = TestServer::onPostgres() ? QStringLiteral("SELECT id FROM shops")
                                                  : QStringLiteral("SELECT rows_key FROM shops");
    QString out;
    if (!s.sql(QStringLiteral("SELECT (SELECT count(*) FROM rows WHERE shop_id NOT IN (%1)) + "
                              "(SELECT count(*) FROM users WHERE shop_id = %2) + "
                              "(SELECT count(*) FROM counters WHERE shop_id = %2) + "
                              "(SELECT count(*) FROM shops WHERE id = %2) + "
                              "(SELECT count(*) FROM sessions WHERE user_id NOT IN (SELECT id FROM users))")
                   .arg(held)
                   .arg(shopId),
               &out))
        return QStringLiteral("no answer: ") + out;
    return out.trimmed();
}

// Whether no transaction of a killed server is still open on PostgreSQL (its locks gone).
bool noneLeftOpen(const TestServer& s) {
    QString open;
    return s.sql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                "AND state = 'idle in transaction'"),
                 &open) &&
           open.trimmed() == QLatin1String("0");
}

const std::string kDeletion = Json{{"password", "secret1"}, {"confirm", "DELETE"}}.dump();

// A service whose disk can be filled up and freed again. On SQLite its process writes
// through full_disk_preload (every write to a file fails with ENOSPC while a flag file
// exists); on PostgreSQL, whose disk is the cluster's, a trigger fails every row written
// with the server's own disk_full error (SQLSTATE 53100), as a full disk there does.
class FullDisk {
  public:
    explicit FullDisk(TestServer& s) : s_(s), flag_(QDir(s.folder()).filePath(QStringLiteral("disk-full"))) {}

    bool start(const Json& config = Json::object()) {
        if (TestServer::onPostgres()) return s_.start(config);
        QByteArray preload = TANKORA_FULL_DISK_PRELOAD;
        // Under the address sanitizer its runtime must come first.
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (maps.open(QIODevice::ReadOnly))
            for (const QByteArray& line : maps.readAll().split('\n'))
                if (const qsizetype at = line.indexOf('/'); at >= 0 && line.contains("/libasan.so")) {
                    preload = line.mid(at) + ':' + preload;
                    break;
                }
        qputenv("LD_PRELOAD", preload);
        qputenv("TANKORA_TEST_FULL_DISK", flag_.toLocal8Bit());
        const bool ok = s_.start(config);
        qunsetenv("LD_PRELOAD");
        qunsetenv("TANKORA_TEST_FULL_DISK");
        return ok;
    }

    // Fills the disk (`full`) or frees it.
    bool fill(bool full) {
        if (TestServer::onPostgres())
            return s_.sql(full ? QStringLiteral(
                                     "CREATE FUNCTION no_room() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                     "RAISE EXCEPTION 'could not extend file: No space left on device' "
                                     "USING ERRCODE = 'disk_full'; END $$; "
                                     "CREATE TRIGGER no_room BEFORE INSERT OR UPDATE ON rows "
                                     "FOR EACH STATEMENT EXECUTE FUNCTION no_room();")
                               : QStringLiteral("DROP TRIGGER no_room ON rows; DROP FUNCTION no_room();"));
        if (!full) return QFile::remove(flag_);
        QFile f(flag_);
        return f.open(QIODevice::WriteOnly);
    }

  private:
    TestServer& s_;
    QString flag_;
};

}  // namespace

class TstServerFlood : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> shared_;
    std::string auth_;  // "Authorization: Bearer <owner's token>\r\n"
    // The same on a service that ends TLS itself.
    std::unique_ptr<TestServer> sharedTls_;
    std::string authTls_;

    TestServer& sharedOf(bool tls) { return tls ? *sharedTls_ : *shared_; }
    const std::string& authOf(bool tls) const { return tls ? authTls_ : auth_; }

    // The service still answers an ordinary request.
    void stillServes(const TestServer& s) {
        PlainHttp h(s.port(), 10000);
        const PlainHttp::Answer a = h.send("GET", "/backend/api/auth/me", auth_);
        QCOMPARE(a.status, 200);
    }
    void stillServes(bool tls) {
        if (!tls) return stillServes(*shared_);
        Conn c(sharedTls_->port(), "127.0.0.1", true);
        QVERIFY(c.send("GET /backend/api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authTls_ + "\r\n"));
        c.readAnswer(kAtOnceMs);
        QCOMPARE(c.status(), 200);
    }

    // A server on TLS (a self-signed certificate) with `config`.
    static bool startTls(TestServer& s, Json config = Json::object()) {
        QString cert, key;
        if (!TestServer::makeCertificate(s.folder(), &cert, &key)) return false;
        config["tls_cert"] = cert.toStdString();
        config["tls_key"] = key.toStdString();
        return s.start(config);
    }
    static bool startOn(TestServer& s, bool tls, const Json& config) {
        return tls ? startTls(s, config) : s.start(config);
    }

  private slots:
    void initTestCase() {
        shared_ = std::make_unique<TestServer>();
        QVERIFY(shared_->start());
        PlainHttp h(shared_->port(), 30000);
        const PlainHttp::Answer a = h.send("POST", "/backend/api/auth/signup", {}, signupBody("03004445556").dump());
        QCOMPARE(a.status, 200);
        auth_ = "Authorization: Bearer " + Json::parse(a.body)["token"].get<std::string>() + "\r\n";
        sharedTls_ = std::make_unique<TestServer>();
        QVERIFY(startTls(*sharedTls_));
        Conn c(sharedTls_->port(), "127.0.0.1", true);
        const std::string signup = signupBody("03004445557").dump();
        QVERIFY(c.send(post("/auth/signup", {}, signup.size()) + signup));
        c.readAnswer(30000);
        QVERIFY2(c.status() == 200, c.got().substr(0, 200).c_str());
        authTls_ = "Authorization: Bearer " + Json::parse(c.body())["token"].get<std::string>() + "\r\n";
    }
    void cleanupTestCase() {
        shared_.reset();
        sharedTls_.reset();
    }

    // A head that breaks a cap, never ends its line, or frames its body in a way that a
    // proxy and the library could read apart, is answered at once and its connection
    // closed; a body where none belongs is never taken for a second request.
    void badHeads_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("tls");
        const std::string get = "GET /backend/api/public/config HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        std::string flood = get;
        for (int i = 0; i < 2000; ++i) flood += "X-Flood-" + std::to_string(i) + ": y\r\n";
        flood += "\r\n";
        const std::string second = "GET /backend/api/public/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // Each on the plain port and on the service's own TLS, under the same caps.
        const auto row = [](const char* name, const std::string& bytes, int status) {
            for (const bool tls : {false, true})
                QTest::addRow("%s%s", name, tls ? ", over TLS" : "") << QByteArray::fromStdString(bytes) << status
                                                                     << tls;
        };
        row("a flood of header lines", flood, 431);
        row("a request line without end", "GET /" + std::string(64 * 1024, 'a'), 414);
        row("a header without end", get + "X-Long: " + std::string(64 * 1024, 'a'), 431);
        row("a GET with a body", get + "Content-Length: " + std::to_string(second.size()) + "\r\n\r\n" + second,
            400);
        row("a HEAD with a body",
            "HEAD /backend/api/public/config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                std::to_string(second.size()) + "\r\n\r\n" + second,
            400);
        row("a chunked GET", get + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + second, 400);
        row("length and chunked at once",
            "POST /backend/api/auth/logout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
            "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + second,
            400);
        row("two lengths", "POST /backend/api/auth/logout HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n"
            "Content-Length: 40\r\n\r\n{}" + second, 400);
        row("a line ending in a bare LF", "GET /backend/api/public/config HTTP/1.1\nHost: 127.0.0.1\n\n" + second,
            400);
        std::string over = get;
        for (int i = 0; i < 200; ++i) over += "X-" + std::to_string(i) + ": y\r\n";
        row("200 headers", over + "\r\n", 431);
    }
    void badHeads() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(bool, tls);
        Conn c(sharedOf(tls).port(), "127.0.0.1", tls);
        QVERIFY(c.ok());
        QElapsedTimer t;
        t.start();
        c.send(request.toStdString());
        c.readFor(kAtOnceMs);
        QVERIFY2(c.status() == status, c.got().substr(0, 200).c_str());
        QVERIFY2(c.closed(), "the connection is closed after the refusal");
        QVERIFY2(t.elapsed() < kAtOnceMs + 1000, QByteArray::number(t.elapsed()).constData());
        QCOMPARE(c.answers(), 1);
        // In the service's form (an answer to HEAD has no body).
        if (!request.startsWith("HEAD")) QVERIFY(Json::parse(c.body(), nullptr, false).is_object());
        stillServes(tls);
    }

    // A declared length past the route's cap, and a push or upload without a valid
    // token, are refused on the head: before any of the body is read, and before a
    // "100 Continue" would ask the client to send it.
    void refusedBeforeTheBody_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("expectContinue");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("tls");
        const qint64 gib = qint64(1) << 30;
        QTest::newRow("a log-in of 1 GiB") << "/auth/login" << false << gib << false << 413 << "TOO_LARGE" << false;
        QTest::newRow("a log-in of 1 GiB, asking to continue")
            << "/auth/login" << false << gib << true << 413 << "TOO_LARGE" << false;
        QTest::newRow("a sign-up past 64 KiB") << "/auth/signup" << false << qint64(65 * 1024) << true << 413
                                               << "TOO_LARGE" << false;
        QTest::newRow("a push past 8 MiB") << "/sync/push" << true << qint64(9 << 20) << false << 413 << "TOO_LARGE" << false;
        QTest::newRow("a push without a token") << "/sync/push" << false << qint64(1 << 20) << true << 401
                                                << "AUTH_REQUIRED" << false;
        QTest::newRow("an upload without a token")
            << "/sync/import" << false << qint64(512 << 20) << false << 401 << "AUTH_REQUIRED" << false;
        QTest::newRow("an upload past 1 GiB") << "/sync/import" << true << gib + 1 << true << 413 << "TOO_LARGE" << false;
        QTest::newRow("an unknown path with a body") << "/nothing" << false << qint64(1 << 20) << false << 413
                                                     << "TOO_LARGE" << false;
        // The same refusals on the service's own TLS port.
        QTest::newRow("a push past 8 MiB, over TLS")
            << "/sync/push" << true << qint64(9 << 20) << false << 413 << "TOO_LARGE" << true;
        QTest::newRow("an upload without a token, over TLS")
            << "/sync/import" << false << qint64(512 << 20) << true << 401 << "AUTH_REQUIRED" << true;
        QTest::newRow("a log-in of 1 GiB, over TLS")
            << "/auth/login" << false << gib << false << 413 << "TOO_LARGE" << true;
    }
    void refusedBeforeTheBody() {
        QFETCH(QString, path);
        QFETCH(bool, withToken);
        QFETCH(qint64, length);
        QFETCH(bool, expectContinue);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(bool, tls);
        Conn c(sharedOf(tls).port(), "127.0.0.1", tls);
        QVERIFY(c.ok());
        const std::string headers = std::string(withToken ? authOf(tls) : std::string()) +
                                    (expectContinue ? "Expect: 100-continue\r\n" : "");
        // The head and a first KiB: the rest never comes.
        QVERIFY(c.send(post(path.toStdString(), headers, size_t(length)) + (expectContinue ? "" : std::string(1024, ' '))));
        c.readAnswer(kAtOnceMs);
        QVERIFY2(c.status() == status, c.got().substr(0, 200).c_str());
        QCOMPARE(QString::fromStdString(Json::parse(c.body(), nullptr, false).value("code", "")), code);
        c.readFor(kAtOnceMs);
        QVERIFY2(c.closed(), "the connection is closed: its body is never read");
        QCOMPARE(c.answers(), 1);
    }

    // A client that sends its whole body before it reads the answer (most do) still reads
    // the refusal of its head: the front takes the body in and drops it before it closes
    // (for a few seconds at most), where closing with the body unread would reset the
    // connection and lose the answer. The app shows the service's message, not a network
    // failure, for a push larger than any it sends whose sign-in has ended.
    void refusalReadAfterTheWholeBody() {
        const std::string body(9 << 20, ' ');
        Conn c(shared_->port());
        QVERIFY(c.ok());
        QVERIFY(c.send(post("/sync/push", auth_, body.size()) + body));
        c.readAnswer(kAtOnceMs);
        QVERIFY2(c.status() == 413, c.got().substr(0, 200).c_str());
        QCOMPARE(QString::fromStdString(Json::parse(c.body(), nullptr, false).value("message", "")),
                 QStringLiteral("The request is too large."));
        const tankora::ApiException e = tankora::testing::failure(
            tankora::ApiClient(shared_->base(), QStringLiteral("an-ended-sign-in"))
                .post(QStringLiteral("/sync/push"),
                      Json{{"client_now", 1}, {"changes", Json::object()}, {"x", std::string(2 << 20, 'a')}}));
        QCOMPARE(e.statusCode(), 401);
        QCOMPARE(e.message(), QStringLiteral("Please log in again."));
    }

    // A compressed body counts as it inflates: reading stops at the route's cap, before
    // the rest of the bomb has even been sent; an upload stops at what the parser would
    // have to hold whole (a text, a number, a run of blanks).
    void bombsStopEarly_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("inflated");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("a log-in of 64 MiB of blanks")
            << "/auth/login" << QByteArray(64 << 20, ' ') << 413 << "TOO_LARGE";
        QTest::newRow("a push of 64 MiB") << "/sync/push"
                                         << QByteArray("{\"changes\":{},\"x\":\"") + QByteArray(64 << 20, 'a') << 413
                                         << "TOO_LARGE";
        QTest::newRow("an upload with a text of 64 MiB")
            << "/sync/import"
            << QByteArray("{\"mode\":\"replace\",\"data\":{\"format\":\"tankora-data\",\"shop\":{\"name\":\"") +
                   QByteArray(64 << 20, 'a')
            << 400 << "BAD_SNAPSHOT";
        // The parser keeps what it read since its last text or number: this was 1 GiB.
        QTest::newRow("an upload with 64 MiB of blanks")
            << "/sync/import"
            << QByteArray("{\"mode\":\"replace\",\"data\":{\"format\":\"tankora-data\",") +
                   QByteArray(64 << 20, ' ')
            << 400 << "BAD_SNAPSHOT";
        QTest::newRow("an upload with a number of 64 MiB")
            << "/sync/import" << QByteArray("{\"mode\":\"replace\",\"data\":{\"schema\":") + QByteArray(64 << 20, '1')
            << 400 << "BAD_SNAPSHOT";
    }
    void bombsStopEarly() {
        QFETCH(QString, path);
        QFETCH(QByteArray, inflated);
        QFETCH(int, status);
        QFETCH(QString, code);
        const std::string bomb = gzip(inflated.toStdString());
        Conn c(shared_->port());
        QVERIFY(c.ok());
        // The declared whole, and only half of it sent.
        QVERIFY(c.send(post(path.toStdString(), auth_ + "Content-Encoding: gzip\r\n", bomb.size()) +
                       bomb.substr(0, bomb.size() / 2)));
        c.readAnswer(kAtOnceMs);
        QVERIFY2(c.status() == status, c.got().substr(0, 200).c_str());
        QCOMPARE(QString::fromStdString(Json::parse(c.body(), nullptr, false).value("code", "")), code);
        stillServes(*shared_);
    }

    // Objects are capped in members and values in depth: ordered_json builds an object
    // in the square of its members (100,000 took minutes), and a deep value is printed
    // and freed recursively.
    void objectsCapped_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        std::string wide = "{\"changes\":{},\"client_now\":1,\"profile\":{";
        for (int i = 0; i < 100000; ++i) wide += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
        wide += "}}";
        std::string login = "{\"login\":\"03001112223\",\"password\":\"secret1\"";
        for (int i = 0; i < 5000; ++i) login += ",\"" + std::to_string(i) + "\":0";
        login += "}";
        const std::string deep =
            "{\"changes\":{},\"client_now\":1,\"x\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
        QTest::newRow("a push with a profile of 100,000 members") << "/sync/push" << QByteArray::fromStdString(wide);
        QTest::newRow("a log-in of 5,000 members") << "/auth/login" << QByteArray::fromStdString(login);
        QTest::newRow("a push 5,000 deep") << "/sync/push" << QByteArray::fromStdString(deep);
    }
    void objectsCapped() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QElapsedTimer t;
        t.start();
        PlainHttp h(shared_->port(), 60000);
        const PlainHttp::Answer a = h.send("POST", "/backend/api" + path.toStdString(), auth_, body.toStdString());
        QCOMPARE(a.status, 413);
        QVERIFY(a.body.find("TOO_LARGE") != std::string::npos);
        QVERIFY2(t.elapsed() < kAtOnceMs, QByteArray::number(t.elapsed()).constData());
    }

    // A request must arrive whole within its time: a client that trickles its head or
    // its body is answered 408 or closed once that passes, long before the read
    // time-out that each single byte resets.
    void tricklingClientsCut_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("drop");
        QTest::addColumn<bool>("tls");
        for (const bool tls : {false, true}) {
            const char* over = tls ? ", over TLS" : "";
            QTest::addRow("a head, a header line at a time%s", over)
                << QByteArray("GET /backend/api/public/config HTTP/1.1\r\nHost: 127.0.0.1\r\n") << QByteArray("X: y\r\n")
                << tls;
            QTest::addRow("a body, a byte at a time%s", over)
                << QByteArray::fromStdString(post("/auth/login", {}, 1000)) << QByteArray(" ") << tls;
        }
    }
    void tricklingClientsCut() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, drop);
        QFETCH(bool, tls);
        TestServer s;
        QVERIFY(startOn(s, tls, {{"request_timeout_s", 2}}));
        Conn c(s.port(), "127.0.0.1", tls);
        QVERIFY(c.ok());
        QElapsedTimer t;
        t.start();
        QVERIFY(c.send(head.toStdString()));
        // Up to 200 drops, 100 ms apart, as long as the server takes them.
        for (int i = 0; i < 200 && !c.closed() && c.got().empty(); ++i) {
            if (!c.send(drop.toStdString())) break;
            c.readFor(100);
        }
        c.readFor(2000);
        QVERIFY2(c.closed(), "the server ended the request");
        QVERIFY2(t.elapsed() < 10000, QByteArray::number(t.elapsed()).constData());
        if (!c.got().empty()) QVERIFY2(c.status() == 408 || c.status() == 400, c.got().substr(0, 100).c_str());
    }

    // One address holds a bounded number of connections, idle or trickling, so it
    // cannot take every connection thread: the next is refused at once with 503, and
    // a client from another address is served meanwhile.
    // On the service's own TLS port the same: there a connection past the cap is closed
    // before any handshake, and idle ones are those that never send their ClientHello.
    void oneAddressCannotTakeAll_data() {
        QTest::addColumn<QByteArray>("hold");  // what each held connection sends
        QTest::addColumn<bool>("tls");
        for (const bool tls : {false, true}) {
            const char* over = tls ? ", over TLS" : "";
            QTest::addRow("idle connections%s", over) << QByteArray() << tls;
            QTest::addRow("heads that trickle%s", over)
                << QByteArray("GET /backend/api/public/config HTTP/1.1\r\nHost: 127.0.0.1\r\n") << tls;
            QTest::addRow("kept-alive after an answer%s", over)
                << QByteArray("GET /backend/api/public/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << tls;
        }
    }
    void oneAddressCannotTakeAll() {
        QFETCH(QByteArray, hold);
        QFETCH(bool, tls);
        TestServer s;
        QVERIFY(startOn(s, tls, {{"connections_per_address", 4}, {"max_connections", 8}, {"threads", 2}}));
        std::vector<std::unique_ptr<Conn>> held;
        for (int i = 0; i < 12; ++i) {
            // An idle one sends nothing at all, not even a ClientHello.
            held.push_back(std::make_unique<Conn>(s.port(), "127.0.0.1", tls && !hold.isEmpty()));
            QVERIFY(held.back()->ok());
            if (!hold.isEmpty()) held.back()->send(hold.toStdString());
        }
        // The ones past the cap are answered 503 (through TLS: nothing) and closed at once.
        int refused = 0;
        for (const auto& c : held) {
            c->readFor(300);
            if (c->closed() && (tls ? c->got().empty() : c->status() == 503)) ++refused;
        }
        QCOMPARE(refused, 8);
        // Another address is served at once, however long the held ones wait.
        {
            Conn other(s.port(), "127.0.0.2", tls);
            QVERIFY(other.ok());
            QElapsedTimer t;
            t.start();
            QVERIFY(other.send("GET /backend/api/public/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            other.readAnswer(kAtOnceMs);
            QCOMPARE(other.status(), 200);
            QVERIFY2(t.elapsed() < 2000, QByteArray::number(t.elapsed()).constData());
        }
        // The refusals are in the access log, and the address gets its slots back.
        QTRY_VERIFY(s.accessLog().contains(" 127.0.0.1 - - 503 "));
        held.clear();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                Conn again(s.port(), "127.0.0.1", tls);
                again.send("GET /backend/api/public/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                again.readAnswer(2000);
                return again.status() == 200;
            }(),
            10000);
    }

    // On the service's own TLS port a handshake ends within a few seconds of the
    // connection, however its client trickles it: a connection that sends nothing, a
    // record's header and then nothing, or a ClientHello's record a byte a second is
    // closed, and the service serves the next client meanwhile.
    void tlsHandshakeBounded_data() {
        QTest::addColumn<QByteArray>("start");  // sent at once
        QTest::addColumn<bool>("trickle");      // then a byte every 500 ms
        QTest::newRow("nothing") << QByteArray() << false;
        QTest::newRow("a record's header, then nothing") << QByteArray("\x16\x03\x01\x02\x00", 5) << false;
        QTest::newRow("a record a byte at a time") << QByteArray("\x16\x03\x01\x02\x00\x01", 6) << true;
    }
    void tlsHandshakeBounded() {
        QFETCH(QByteArray, start);
        QFETCH(bool, trickle);
        Conn c(sharedTls_->port());
        QVERIFY(c.ok());
        QElapsedTimer t;
        t.start();
        if (!start.isEmpty()) QVERIFY(c.send(start.toStdString()));
        bool refused = false;  // a byte sent after the server closed
        while (!c.closed() && !refused && t.elapsed() < 20000) {
            refused = trickle && !c.send(std::string(1, '\0'));
            c.readFor(500);
        }
        QVERIFY2(c.closed() || refused, "the server ended the handshake");
        QVERIFY2(t.elapsed() < 9000, QByteArray::number(t.elapsed()).constData());
        QVERIFY2(c.got().empty(), c.got().substr(0, 100).c_str());
        stillServes(true);
    }

    // Requests refused before their bodies (too large, no token, no such route) whose
    // clients then trickle the declared body a byte a second: each refused connection
    // keeps its address's slot until it is closed, and its drain ends within a few
    // seconds whatever length it declared. One address then holds no more than its cap
    // of threads, the rest of its connections are answered 503 at once, and a client from
    // another address is served meanwhile.
    void refusedConnectionsKeepTheirSlots_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("status");
        QTest::newRow("a push past its cap") << "/sync/push" << true << (qint64(64) << 20) << 413;
        QTest::newRow("an upload without a token") << "/sync/import" << false << (qint64(64) << 20) << 401;
        QTest::newRow("a body for no route") << "/nothing/here" << false << qint64(60 * 1024) << 404;
    }
    void refusedConnectionsKeepTheirSlots() {
        QFETCH(QString, path);
        QFETCH(bool, withToken);
        QFETCH(qint64, length);
        QFETCH(int, status);
        TestServer s;
        constexpr int kCap = 4, kThreads = 12, kHeld = 24;
        QVERIFY(s.start({{"connections_per_address", kCap}, {"max_connections", kThreads}, {"threads", 2}}));
        const std::string auth = withToken ? ownerOf(s, "03005550101") : std::string();
        QVERIFY(!withToken || !auth.empty());
        QElapsedTimer t;
        t.start();
        std::vector<std::unique_ptr<Conn>> held;
        for (int i = 0; i < kHeld; ++i) {
            held.push_back(std::make_unique<Conn>(s.port()));
            QVERIFY(held.back()->ok());
            held.back()->send(post(path.toStdString(), auth, size_t(length)) + " ");
        }
        // A byte a second from each, for as long as the server takes it: a send that
        // fails finds the connection closed (its answer and end read or not).
        std::vector<bool> gone(kHeld, false);
        const auto trickle = [&] {
            QElapsedTimer round;
            round.start();
            for (int i = 0; i < kHeld; ++i)
                if (!gone[i]) gone[i] = !held[i]->send(" ");
            for (const auto& c : held)
                if (!c->closed()) c->readFor(20);
            QThread::msleep(std::max<qint64>(0, 1000 - round.elapsed()));
        };
        int refused = 0, busy = 0;
        const auto count = [&] {
            refused = busy = 0;
            for (const auto& c : held) {
                if (c->status() == status) ++refused;
                if (c->status() == 503 && c->closed()) ++busy;
            }
        };
        // Every connection answered, within the first seconds of the trickle (a loaded
        // machine can take more than one round to send them all).
        do {
            trickle();
            count();
        } while (refused + busy < kHeld && t.elapsed() < 5000);
        QCOMPARE(refused, kCap);
        QCOMPARE(busy, kHeld - kCap);
        // Another address is served at once beside them.
        {
            Conn other(s.port(), "127.0.0.2");
            QVERIFY(other.ok());
            QElapsedTimer o;
            o.start();
            QVERIFY(other.send("GET /backend/api/public/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            other.readAnswer(kAtOnceMs);
            QCOMPARE(other.status(), 200);
            QVERIFY2(o.elapsed() < 2000, QByteArray::number(o.elapsed()).constData());
        }
        // The drain ends however long the trickle would go on, and then the address has
        // its slots back.
        while (t.elapsed() < 12000 && std::find(gone.begin(), gone.end(), false) != gone.end()) trickle();
        for (int i = 0; i < kHeld; ++i) QVERIFY2(gone[i], "the server ended the drain");
        QVERIFY2(t.elapsed() < 9000, QByteArray::number(t.elapsed()).constData());
        Conn again(s.port());
        QVERIFY(again.send("GET /backend/api/public/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        again.readAnswer(kAtOnceMs);
        QCOMPARE(again.status(), 200);
    }

    // Connections that hold a thread while they wait for their next request (kept alive
    // after an answer, or silent since they connected) give it up as soon as a new
    // connection waits for one: the new client, from an address of its own, is answered
    // at once, never after the idle ones' keep-alive time (30 s).
    void idleConnectionsNeverStarveANewClient_data() {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("tls");
        QTest::newRow("kept alive after an answer") << true << false;
        QTest::newRow("silent since they connected") << false << false;
        QTest::newRow("kept alive after an answer, over TLS") << true << true;
        QTest::newRow("no ClientHello since they connected, over TLS") << false << true;
    }
    void idleConnectionsNeverStarveANewClient() {
        QFETCH(bool, answered);
        QFETCH(bool, tls);
        TestServer s;
        // Every thread taken by 8 addresses' idle connections, each within its cap.
        constexpr int kAddresses = 8, kEach = 2;
        QVERIFY(startOn(s, tls,
                        {{"max_connections", kAddresses * kEach}, {"threads", 2}, {"connections_per_address", kEach}}));
        std::vector<std::unique_ptr<Conn>> idle;
        for (int a = 0; a < kAddresses; ++a)
            for (int i = 0; i < kEach; ++i) {
                const std::string from = "127.0.0." + std::to_string(a + 2);
                idle.push_back(std::make_unique<Conn>(s.port(), from.c_str(), tls && answered));
                QVERIFY(idle.back()->ok());
                if (!answered) continue;
                QVERIFY(idle.back()->send("GET /backend/api/public/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
                idle.back()->readAnswer(kAtOnceMs);
                QCOMPARE(idle.back()->status(), 200);
            }
        QElapsedTimer t;
        t.start();
        Conn other(s.port(), "127.0.0.30", tls);
        QVERIFY(other.ok());
        QVERIFY(other.send("GET /backend/api/public/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        other.readAnswer(kAtOnceMs);
        QCOMPARE(other.status(), 200);
        // The idle ones yield within a fraction of a second; the margin is for a loaded
        // machine, far below the 30 s a held thread would cost.
        QVERIFY2(t.elapsed() < 3000, QByteArray::number(t.elapsed()).constData());
    }

    // Idle connections give their threads up only when a new connection has none: while
    // threads can still be made, a burst of new clients (each taking a thread of its own
    // as it comes) closes none of the idle ones, past their yield time or not.
    void idleConnectionsKeptWhileThreadsAreFree() {
        TestServer s;
        // The standing threads and caps as shipped; room for every connection below.
        QVERIFY(s.start({{"max_connections", 512}}));
        const auto openAll = [&](std::vector<std::unique_ptr<Conn>>& into, int firstAddress, int each) {
            for (int a = 0; a < 8; ++a)
                for (int i = 0; i < each; ++i) {
                    const std::string from = "127.0.0." + std::to_string(firstAddress + a);
                    into.push_back(std::make_unique<Conn>(s.port(), from.c_str()));
                    QVERIFY(into.back()->ok());
                    QVERIFY(into.back()->send("GET /backend/api/public/config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
                    into.back()->readAnswer(kAtOnceMs);
                    QCOMPARE(into.back()->status(), 200);
                }
        };
        std::vector<std::unique_ptr<Conn>> idle, burst;
        openAll(idle, 2, 16);
        if (QTest::currentTestFailed()) return;
        QThread::msleep(400);
        openAll(burst, 20, 40);
        if (QTest::currentTestFailed()) return;
        QThread::msleep(400);
        int closed = 0;
        for (const auto* list : {&idle, &burst})
            for (const auto& c : *list) closed += c->readFor(1) ? 0 : 1;
        QCOMPARE(closed, 0);
    }

    // A client at its cap of connections that reconnects the moment an answer closes its
    // connection (its own "Connection: close", or the library's end of a kept-alive
    // connection after a few requests) finds its slot free: never a 503 within the cap.
    void reconnectingWithinTheCapIsServed() {
        TestServer s;
        constexpr int kCap = 16;
        QVERIFY(s.start({{"connections_per_address", kCap}}));
        std::atomic<int> busy{0}, failed{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < kCap; ++c)
            clients.emplace_back([&, c] {
                PlainHttp h(s.port(), 20000);
                for (int i = 0; i < 60; ++i) {
                    const std::string head = c % 2 == 0 ? "Connection: close\r\n" : "";
                    const PlainHttp::Answer a = h.send("GET", "/backend/api/public/config", head);
                    if (a.status == 503) ++busy;
                    else if (a.status != 200) ++failed;
                }
            });
        for (std::thread& t : clients) t.join();
        QCOMPARE(busy.load(), 0);
        QCOMPARE(failed.load(), 0);
    }

    // Behind a trusted proxy every client comes from the proxy's address, which has no
    // cap of its own: each forwarded address is held to the cap on its requests in flight
    // instead, and the others (and the proxy's own requests) go on.
    void forwardedAddressesCapped() {
        TestServer s;
        QVERIFY(s.start({{"trusted_proxies", Json::array({"127.0.0.1"})}, {"connections_per_address", 2}}));
        const auto slowLogin = [&](const std::string& forwardedFor) {
            auto c = std::make_unique<Conn>(s.port());
            // The head alone: the body (declared) is still to come, so the request stays in
            // flight.
            const std::string xff = forwardedFor.empty() ? "" : "X-Forwarded-For: " + forwardedFor + "\r\n";
            c->send(post("/auth/login", xff, 100));
            return c;
        };
        std::vector<std::unique_ptr<Conn>> inFlight;
        for (int i = 0; i < 2; ++i) inFlight.push_back(slowLogin("203.0.113.5"));
        for (int i = 0; i < 3; ++i) inFlight.push_back(slowLogin(""));
        for (const auto& c : inFlight) {
            c->readFor(300);
            QVERIFY2(c->got().empty(), c->got().substr(0, 200).c_str());
        }
        auto third = slowLogin("203.0.113.5");
        third->readAnswer(kAtOnceMs);
        QVERIFY2(third->status() == 503, third->got().substr(0, 200).c_str());
        QCOMPARE(QString::fromStdString(Json::parse(third->body(), nullptr, false).value("code", "")),
                 QStringLiteral("BUSY"));
        // The same client's /64 from IPv6 counts as one client.
        // Each of its two heads taken in, as above, before the third is sent: under load
        // the third could otherwise be counted first.
        for (int i = 0; i < 2; ++i) {
            inFlight.push_back(slowLogin("2001:db8:1:2::" + std::to_string(i + 1)));
            inFlight.back()->readFor(300);
            QVERIFY2(inFlight.back()->got().empty(), inFlight.back()->got().substr(0, 200).c_str());
        }
        auto sameBlock = slowLogin("2001:db8:1:2:ffff::9");
        sameBlock->readAnswer(kAtOnceMs);
        QVERIFY2(sameBlock->status() == 503, sameBlock->got().substr(0, 200).c_str());
        // Another forwarded address is served.
        PlainHttp h(s.port(), 10000);
        const PlainHttp::Answer a =
            h.send("GET", "/backend/api/public/config", "X-Forwarded-For: 203.0.113.6\r\n");
        QCOMPARE(a.status, 200);
    }

    // An upload is all or nothing, so it stays open while it writes; another shop's reads,
    // its sign-in check and its pull, go on beside it on read connections of their own and
    // never wait for it. The upload is held open once its rows are written (the test-only
    // hold), so the reads are known to run while it is under way, whatever the machine's
    // speed; a read that waited for it would wait out the hold's minute and fail.
    void readsBesideALongUpload() {
        TestServer s;
        const QString held = QDir(s.folder()).filePath(QStringLiteral("upload-held"));
        QVERIFY(s.start({{"test_push_hold_file", held.toStdString()}}));
        const std::string uploader = ownerOf(s, "03005550001"), other = ownerOf(s, "03005550002");
        QVERIFY(!uploader.empty() && !other.empty());
        const std::string body = snapshotBody("replace", 3000);
        std::atomic<bool> done{false};
        std::thread up([&] {
            PlainHttp h(s.port(), 120000);
            (void)h.send("POST", "/backend/api/sync/import", uploader, body);
            done = true;
        });
        const auto joinUpload = qScopeGuard([&] {
            s.kill();
            up.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);
        PlainHttp h(s.port(), 20000);
        for (const char* path : {"/backend/api/auth/me", "/backend/api/sync/pull?since=0"}) {
            const PlainHttp::Answer a = h.send("GET", path, other);
            QVERIFY2(a.status == 200, path);
            qInfo("%s beside the held upload: %.0f ms", path, a.ms);
        }
        QVERIFY2(!done, "the upload was still held while the other shop read");
    }

    // A push of as many rows as the app sends at a time, held once its rows are merged:
    // another shop signs in and pushes beside it at once, since the held push holds no
    // step of the store's writer; once it goes on, every row of it is taken and pulled.
    void otherShopBesideALargePush() {
        TestServer s;
        const QString held = QDir(s.folder()).filePath(QStringLiteral("push-held"));
        QVERIFY(s.start({{"test_push_hold_file", held.toStdString()}}));
        const std::string busy = ownerOf(s, "03005550031"), other = ownerOf(s, "03005550032");
        QVERIFY(!busy.empty() && !other.empty());
        PlainHttp::Answer large;
        std::thread push([&] {
            PlainHttp h(s.port(), 120000);
            large = h.send("POST", "/backend/api/sync/push", busy, pushBody(800));
        });
        const auto release = qScopeGuard([&] {
            QFile::remove(held);
            if (push.joinable()) push.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);
        PlainHttp h(s.port(), kAtOnceMs);
        const PlainHttp::Answer login = h.send("POST", "/backend/api/auth/login", {},
                                               R"({"login":"03005550032","password":"secret1","client":"desktop"})");
        QCOMPARE(login.status, 200);
        const PlainHttp::Answer small = h.send("POST", "/backend/api/sync/push", other, pushBody(0));
        QCOMPARE(small.status, 200);
        QVERIFY2(login.ms + small.ms < kAtOnceMs, qPrintable(QStringLiteral("%1 ms").arg(login.ms + small.ms)));

        QVERIFY(QFile::remove(held));
        push.join();
        QCOMPARE(large.status, 200);
        QCOMPARE(Json::parse(large.body)["accepted"], Json(800));
        const Json page =
            Json::parse(PlainHttp(s.port(), 30000).send("GET", "/backend/api/sync/pull?since=0&limit=5000", busy).body);
        QCOMPARE(page["changes"]["customers"].size(), size_t(800));
    }

    // An upload that names itself is asked after by its owner: under way while it is held,
    // then its answer as it was given, a refusal included; a name the service does not
    // know, or another shop's, is not found, and only the owner may ask.
    void uploadAskedAfter() {
        TestServer s;
        const QString held = QDir(s.folder()).filePath(QStringLiteral("upload-held"));
        QVERIFY(s.start({{"test_push_hold_file", held.toStdString()}}));
        const std::string owner = ownerOf(s, "03005550021"), other = ownerOf(s, "03005550022");
        QVERIFY(!owner.empty() && !other.empty());
        const std::string body = snapshotBody("replace", 50);
        PlainHttp::Answer posted;
        std::thread up([&] {
            PlainHttp h(s.port(), 120000);
            posted = h.send("POST", "/backend/api/sync/import?upload=first-1", owner, body);
        });
        const auto joinUpload = qScopeGuard([&] {
            QFile::remove(held);
            if (up.joinable()) up.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);
        PlainHttp h(s.port(), 20000);
        const auto ask = [&](const std::string& token, const char* name) {
            return h.send("GET", std::string("/backend/api/sync/import?upload=") + name, token);
        };
        const auto codeOf = [](const PlainHttp::Answer& a) {
            return Json::parse(a.body, nullptr, false).value("code", std::string());
        };
        PlainHttp::Answer a = ask(owner, "first-1");
        QCOMPARE(a.status, 200);
        QCOMPARE(Json::parse(a.body)["state"], Json("running"));
        a = ask(owner, "first-2");
        QCOMPARE(a.status, 404);
        QCOMPARE(codeOf(a), std::string("UPLOAD_UNKNOWN"));
        a = ask(other, "first-1");
        QCOMPARE(a.status, 404);
        QCOMPARE(ask(owner, "bad*name").status, 400);

        QVERIFY(QFile::remove(held));
        up.join();
        QCOMPARE(posted.status, 200);
        a = ask(owner, "first-1");
        QCOMPARE(a.status, 200);
        const Json done = Json::parse(a.body);
        QCOMPARE(done["state"], Json("done"));
        QCOMPARE(done["version"], Json::parse(posted.body)["version"]);
        QCOMPARE(done["counts"]["sales"], Json(50));

        // A refused upload's answer comes back as it was given.
        std::string broken = body;
        broken.replace(broken.find("tankora-data"), 12, "tankora-junk");
        const PlainHttp::Answer refused = h.send("POST", "/backend/api/sync/import?upload=second", owner, broken);
        QCOMPARE(refused.status, 400);
        a = ask(owner, "second");
        QCOMPARE(a.status, 400);
        QCOMPARE(codeOf(a), codeOf(refused));
        QCOMPARE(ask(owner, "first-1").status, 404);

        // A manager may not ask.
        const std::string shop = std::to_string(shopOf(s, owner));
        int rc = -1;
        s.cli({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--shop"), QString::fromStdString(shop),
               QStringLiteral("--name"), QStringLiteral("M"), QStringLiteral("--phone"), QStringLiteral("03005550023"),
               QStringLiteral("--role"), QStringLiteral("manager")},
              "userpass\n", &rc);
        QCOMPARE(rc, 0);
        const PlainHttp::Answer login =
            h.send("POST", "/backend/api/auth/login", "",
                   R"({"login":"03005550023","password":"userpass","client":"desktop"})");
        QCOMPARE(login.status, 200);
        QCOMPARE(ask("Authorization: Bearer " + Json::parse(login.body)["token"].get<std::string>() + "\r\n", "second")
                     .status,
                 403);
    }

    // A shop's upload, replace or merge, held open once its rows are written, with more
    // pushes of the same shop queued behind it than the store has connections: another
    // shop logs in, pulls and pushes beside it at once. The uploading shop's writers wait
    // for their own shop, holding nothing the other shop needs (the single writer of
    // SQLite, a pooled connection of PostgreSQL); one that held it would keep the other
    // shop waiting for the hold's minute.
    void otherShopsBesideAHeldUpload_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("replace") << "replace";
        QTest::newRow("merge") << "merge";
    }
    void otherShopsBesideAHeldUpload() {
        QFETCH(QString, mode);
        TestServer s;
        const QString held = QDir(s.folder()).filePath(QStringLiteral("upload-held"));
        constexpr int kPool = 3;
        // The shop's own pushes wait for it for as long as the hold lasts, however slow the
        // machine: none is answered busy while the other shop is served.
        QVERIFY(s.start({{"test_push_hold_file", held.toStdString()},
                         {"db_pool", kPool},
                         {"threads", 4},
                         {"db_wait_ms", 60000}}));
        const std::string uploader = ownerOf(s, "03005550011"), other = ownerOf(s, "03005550012");
        QVERIFY(!uploader.empty() && !other.empty());
        const std::string body = snapshotBody(mode.toStdString(), 2000);
        std::atomic<bool> uploaded{false};
        std::atomic<int> pushed{0};
        std::vector<std::thread> threads;
        const auto joinAll = qScopeGuard([&] {
            s.kill();
            for (std::thread& t : threads) t.join();
        });
        threads.emplace_back([&] {
            PlainHttp h(s.port(), 120000);
            (void)h.send("POST", "/backend/api/sync/import", uploader, body);
            uploaded = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);
        for (int i = 0; i < kPool + 1; ++i)
            threads.emplace_back([&] {
                PlainHttp h(s.port(), 120000);
                if (h.send("POST", "/backend/api/sync/push", uploader, pushBody(0)).status != 0) ++pushed;
            });
        // On PostgreSQL, pushes that took a connection would be seen waiting for the shop's
        // row lock: give them the moment to get there before the other shop asks.
        if (TestServer::onPostgres()) {
            QElapsedTimer t;
            t.start();
            QString waiting;
            while (t.elapsed() < 3000 &&
                   s.sql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                        "AND wait_event_type = 'Lock'"),
                         &waiting) &&
                   waiting.toInt() < kPool - 1)
                QThread::msleep(50);
        }
        PlainHttp h(s.port(), 20000);
        const std::string login = Json{{"login", "03005550012"}, {"password", "secret1"}, {"client", "desktop"},
                                       {"device", "second pc"}}
                                      .dump();
        const PlainHttp::Answer in = h.send("POST", "/backend/api/auth/login", {}, login);
        QVERIFY2(in.status == 200, in.body.c_str());
        const PlainHttp::Answer pull = h.send("GET", "/backend/api/sync/pull?since=0", other);
        QVERIFY2(pull.status == 200, pull.body.c_str());
        const PlainHttp::Answer push = h.send("POST", "/backend/api/sync/push", other, pushBody(10));
        QVERIFY2(push.status == 200, push.body.c_str());
        QCOMPARE(Json::parse(push.body, nullptr, false).value("accepted", 0), 10);
        qInfo("beside the held %s: log-in %.0f ms, pull %.0f ms, push %.0f ms", qPrintable(mode), in.ms, pull.ms,
              push.ms);
        QVERIFY2(!uploaded, "the upload was still held while the other shop wrote");
        QCOMPARE(pushed.load(), 0);  // the uploading shop's own pushes wait for it
    }

    // Uploads are bounded before their bodies are spooled: one per shop at a time (a
    // second is refused at once, not queued behind the first), and all of them together
    // to the spool's cap, past which an upload is answered 503 "busy" for the app to try
    // again; one that fits goes on.
    void uploadsBounded() {
        TestServer s;
        const QString held = QDir(s.folder()).filePath(QStringLiteral("upload-held"));
        QVERIFY(s.start({{"test_push_hold_file", held.toStdString()}, {"spool_max_mb", 1}}));
        const std::string first = ownerOf(s, "03005550031"), second = ownerOf(s, "03005550032"),
                          third = ownerOf(s, "03005550033");
        QVERIFY(!first.empty() && !second.empty() && !third.empty());
        // About 750 KB each: two do not fit in the spool's MiB at once.
        const std::string large = snapshotBody("replace", 3000), small = snapshotBody("replace", 10);
        std::thread up([&] {
            PlainHttp h(s.port(), 120000);
            (void)h.send("POST", "/backend/api/sync/import", first, large);
        });
        const auto joinUpload = qScopeGuard([&] {
            s.kill();
            up.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);
        const auto upload = [&](const std::string& owner, const std::string& body) {
            PlainHttp h(s.port(), 20000);
            const PlainHttp::Answer a = h.send("POST", "/backend/api/sync/import", owner, body);
            return std::make_pair(a.status, Json::parse(a.body, nullptr, false).value("code", ""));
        };
        QCOMPARE(upload(first, small), std::make_pair(409, std::string("UPLOAD_BUSY")));
        QCOMPARE(upload(second, large), std::make_pair(503, std::string("BUSY")));
        QCOMPARE(upload(third, small).first, 200);
    }

    // An upload the spool's disk has no room for, with its reserve kept, is refused
    // before its body is spooled, as a full disk is (not as busy, which the app would
    // send again at once).
    void uploadNeedsFreeSpace() {
        TestServer s;
        QVERIFY(s.start({{"spool_reserve_mb", int64_t(1) << 30}}));  // a PiB free
        const std::string owner = ownerOf(s, "03005550041");
        QVERIFY(!owner.empty());
        PlainHttp h(s.port(), 20000);
        const PlainHttp::Answer a = h.send("POST", "/backend/api/sync/import", owner, snapshotBody("replace", 10));
        QCOMPARE(a.status, 507);
        QCOMPARE(QString::fromStdString(Json::parse(a.body, nullptr, false).value("code", "")),
                 QStringLiteral("STORAGE_FULL"));
        QVERIFY(QDir(s.folder() + QStringLiteral("/spool")).isEmpty());
    }

    // The service's disk is full: a push or an upload is refused with a code of its own,
    // which the app says in its own words ("no room, try later"), never as the service's
    // fault or as busy (which the app would send again at once); nothing of it is kept,
    // and once there is room again the same request is taken whole.
    void fullDiskSaidAsSuch_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("a push") << "/sync/push";
        QTest::newRow("an upload") << "/sync/import";
    }
    void fullDiskSaidAsSuch() {
        QFETCH(QString, path);
        TestServer s;
        FullDisk disk(s);
        QVERIFY(disk.start());
        const std::string owner = ownerOf(s, "03005550091");
        QVERIFY(!owner.empty());
        const bool upload = path == QLatin1String("/sync/import");
        const std::string body = upload ? snapshotBody("merge", 5) : pushBody(5);
        const auto counts = [&] {
            PlainHttp h(s.port(), 20000);
            return Json::parse(h.send("GET", "/backend/api/sync/status", owner).body, nullptr, false)
                .value("counts", Json::object())
                .dump();
        };
        const std::string before = counts();
        QVERIFY(disk.fill(true));
        {
            const auto freeAgain = qScopeGuard([&] { disk.fill(false); });
            PlainHttp h(s.port(), 20000);
            const PlainHttp::Answer a = h.send("POST", "/backend/api" + path.toStdString(), owner, body);
            QVERIFY2(a.status == 507, a.body.c_str());
            const Json refusal = Json::parse(a.body, nullptr, false);
            QCOMPARE(QString::fromStdString(refusal.value("code", "")), QStringLiteral("STORAGE_FULL"));
            QCOMPARE(QString::fromStdString(refusal.value("message", "")),
                     QStringLiteral("The online service has no room to save this. Try again later."));
            // What the app makes of it.
            const std::string token = owner.substr(std::strlen("Authorization: Bearer "), owner.size() - 24);
            const tankora::ApiClient api(s.base(), QString::fromStdString(token));
            const tankora::ApiException e =
                tankora::testing::failure(api.post(path, Json::parse(body)));
            QCOMPARE(e.statusCode(), 507);
            QCOMPARE(e.message(), tankora::strings::t("online_no_room"));
        }
        QCOMPARE(counts(), before);
        PlainHttp h(s.port(), 20000);
        const PlainHttp::Answer a = h.send("POST", "/backend/api" + path.toStdString(), owner, body);
        QVERIFY2(a.status == 200, a.body.c_str());
        QVERIFY(counts() != before);
    }

    // A request that finds no database connection free within the store's wait is
    // answered 503 "busy" (the app tries it again), never left holding its thread until
    // one frees. Here the one connection is an upload's, held open.
    void noFreeConnectionIsBusy() {
        if (!TestServer::onPostgres()) QSKIP("the embedded store has no pool of connections to wait for");
        TestServer s;
        const QString held = QDir(s.folder()).filePath(QStringLiteral("upload-held"));
        QVERIFY(s.start({{"test_push_hold_file", held.toStdString()}, {"db_pool", 1}, {"db_wait_ms", 300}}));
        const std::string uploader = ownerOf(s, "03005550021"), other = ownerOf(s, "03005550022");
        QVERIFY(!uploader.empty() && !other.empty());
        std::thread up([&] {
            PlainHttp h(s.port(), 120000);
            (void)h.send("POST", "/backend/api/sync/import", uploader, snapshotBody("replace", 10));
        });
        const auto joinUpload = qScopeGuard([&] {
            s.kill();
            up.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);
        PlainHttp h(s.port(), 20000);
        const PlainHttp::Answer a = h.send("GET", "/backend/api/auth/me", other);
        QVERIFY2(a.status == 503, a.body.c_str());
        QCOMPARE(QString::fromStdString(Json::parse(a.body, nullptr, false).value("code", "")), QStringLiteral("BUSY"));
    }

    // A push of a shop whose upload another process holds (with the shop's row locked)
    // waits for the lock no longer than for a connection: answered 503 "busy", which the
    // app tries again, and taken once the upload is gone.
    void shopHeldByAnotherProcessIsBusy() {
        if (!TestServer::onPostgres()) QSKIP("a SQLite store is served by one process");
        TestServer a, b;
        const QString held = QDir(a.folder()).filePath(QStringLiteral("upload-held"));
        constexpr int kWaitMs = 300;
        QVERIFY(a.start({{"test_push_hold_file", held.toStdString()}, {"db_wait_ms", kWaitMs}}));
        Json second = a.storeConfig();
        second["db_wait_ms"] = kWaitMs;
        QVERIFY(b.start(second));
        const std::string owner = ownerOf(a, "03005550031");
        QVERIFY(!owner.empty());
        std::thread up([&] {
            PlainHttp h(a.port(), 120000);
            (void)h.send("POST", "/backend/api/sync/import", owner, snapshotBody("replace", 10));
        });
        const auto joinUpload = qScopeGuard([&] {
            a.kill();
            up.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);

        PlainHttp h(b.port(), 20000);
        const PlainHttp::Answer busy = h.send("POST", "/backend/api/sync/push", owner, pushBody(3));
        QVERIFY2(busy.status == 503, busy.body.c_str());
        QCOMPARE(QString::fromStdString(Json::parse(busy.body, nullptr, false).value("code", "")),
                 QStringLiteral("BUSY"));
        // The lock's wait and a little more, far below the hold's minute.
        QVERIFY2(busy.ms < kAtOnceMs, qPrintable(QString::number(busy.ms)));

        // The upload's process gone, its transaction rolls back and frees the row.
        a.kill();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QString open;
                return b.sql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                            "current_database() AND state = 'idle in transaction'"),
                             &open) &&
                       open.trimmed() == QLatin1String("0");
            }(),
            30000);
        const PlainHttp::Answer in = h.send("POST", "/backend/api/sync/push", owner, pushBody(3));
        QVERIFY2(in.status == 200, in.body.c_str());
        QCOMPARE(Json::parse(in.body, nullptr, false).value("accepted", 0), 3);
    }

    // The owner deletes his account while his shop's upload is held open with its rows
    // written: the deletion (and a push of the shop) waits for the shop no longer than
    // "db_wait_ms" and is answered 503 "busy" (the app tries again), holding nothing
    // meanwhile that another shop needs, whose log-in and push are answered at once. Once
    // the upload is through, or the server was restarted in the middle of it, the
    // deletion goes and leaves nothing of the shop.
    void deleteBesideAHeldUpload_data() {
        QTest::addColumn<bool>("restart");
        QTest::newRow("upload finishes") << false;
        QTest::newRow("server restarted mid-upload") << true;
    }
    void deleteBesideAHeldUpload() {
        QFETCH(bool, restart);
        TestServer s;
        const QString held = QDir(s.folder()).filePath(QStringLiteral("upload-held"));
        constexpr int kWaitMs = 300;
        QVERIFY(
            s.start({{"test_push_hold_file", held.toStdString()}, {"db_wait_ms", kWaitMs}, {"threads", 4}}));
        const std::string owner = ownerOf(s, "03005550051"), other = ownerOf(s, "03005550052");
        QVERIFY(!owner.empty() && !other.empty());
        const int64_t shopId = shopOf(s, owner);
        QVERIFY(shopId > 0);
        std::atomic<int> uploaded{-1};
        const std::string body = snapshotBody("replace", 2000);
        std::thread up([&] {
            PlainHttp h(s.port(), 120000);
            uploaded = h.send("POST", "/backend/api/sync/import", owner, body).status;
        });
        const auto joinUpload = qScopeGuard([&] {
            QFile::remove(held);
            s.kill();
            if (up.joinable()) up.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);

        PlainHttp h(s.port(), 20000);
        const PlainHttp::Answer busy = h.send("POST", "/backend/api/auth/delete-account", owner, kDeletion);
        QVERIFY2(busy.status == 503, busy.body.c_str());
        QCOMPARE(QString::fromStdString(Json::parse(busy.body, nullptr, false).value("code", "")),
                 QStringLiteral("BUSY"));
        QVERIFY2(busy.ms < kAtOnceMs, qPrintable(QString::number(busy.ms)));
        // So is a push of the shop.
        const PlainHttp::Answer ownPush = h.send("POST", "/backend/api/sync/push", owner, pushBody(3));
        QVERIFY2(ownPush.status == 503 && ownPush.ms < kAtOnceMs, ownPush.body.c_str());
        const std::string login =
            Json{{"login", "03005550052"}, {"password", "secret1"}, {"client", "desktop"}}.dump();
        const PlainHttp::Answer in = h.send("POST", "/backend/api/auth/login", {}, login);
        QVERIFY2(in.status == 200, in.body.c_str());
        const PlainHttp::Answer push = h.send("POST", "/backend/api/sync/push", other, pushBody(10));
        QVERIFY2(push.status == 200, push.body.c_str());
        QCOMPARE(Json::parse(push.body, nullptr, false).value("accepted", 0), 10);
        QVERIFY2(in.ms < kAtOnceMs && push.ms < kAtOnceMs,
                 qPrintable(QStringLiteral("%1 ms, %2 ms").arg(in.ms).arg(push.ms)));
        QCOMPARE(uploaded.load(), -1);

        int port = s.port();
        if (restart) {
            s.kill();
            up.join();
            QVERIFY(s.restart());
            port = s.port();
            if (TestServer::onPostgres()) QTRY_VERIFY_WITH_TIMEOUT(noneLeftOpen(s), 30000);
        } else {
            QFile::remove(held);
            QTRY_COMPARE_WITH_TIMEOUT(uploaded.load(), 200, 60000);
        }
        PlainHttp after(port, 20000);
        const PlainHttp::Answer gone =
            after.send("POST", "/backend/api/auth/delete-account", owner, kDeletion);
        QVERIFY2(gone.status == 200, gone.body.c_str());
        QCOMPARE(QString::fromStdString(Json::parse(gone.body, nullptr, false).value("scope", "")),
                 QStringLiteral("shop"));
        // A killed upload's rows go at the start that follows it.
        QTRY_COMPARE_WITH_TIMEOUT(leftOf(s, shopId), QStringLiteral("0"), 10000);
        QCOMPARE(after.send("GET", "/backend/api/auth/me", other).status, 200);
    }

    // The owner deletes the shop from one computer while another's upload is still on its
    // way: the upload is answered as any request of an ended sign-in (401, which signs
    // the app out), and leaves nothing of the shop behind.
    void uploadCutByTheShopsDeletion() {
        TestServer s;
        QVERIFY(s.start());
        const std::string owner = ownerOf(s, "03005550081"), other = ownerOf(s, "03005550082");
        QVERIFY(!owner.empty() && !other.empty());
        const int64_t shopId = shopOf(s, owner);
        QVERIFY(shopId > 0);
        const std::string body = snapshotBody("replace", 200);
        Conn up(s.port());
        QVERIFY(up.ok());
        QVERIFY(up.send(post("/sync/import", owner, body.size()) + body.substr(0, body.size() / 2)));
        up.readFor(300);
        QVERIFY2(up.got().empty(), up.got().substr(0, 200).c_str());
        PlainHttp h(s.port(), 20000);
        const PlainHttp::Answer gone = h.send("POST", "/backend/api/auth/delete-account", owner, kDeletion);
        QVERIFY2(gone.status == 200, gone.body.c_str());
        QVERIFY(up.send(body.substr(body.size() / 2)));
        up.readAnswer(30000);
        QVERIFY2(up.status() == 401, up.got().substr(0, 300).c_str());
        QCOMPARE(QString::fromStdString(Json::parse(up.body(), nullptr, false).value("code", "")),
                 QStringLiteral("AUTH_REQUIRED"));
        QTRY_COMPARE_WITH_TIMEOUT(leftOf(s, shopId), QStringLiteral("0"), 10000);
        QCOMPARE(h.send("GET", "/backend/api/auth/me", other).status, 200);
    }

    // A deletion of a shop whose upload another process holds, with the shop's row locked,
    // waits for the lock no longer than "db_wait_ms": answered 503 "busy", while that
    // process serves another shop at once. The upload's process killed, its transaction
    // rolls back, and the deletion goes and leaves nothing of the shop.
    void deleteWhileAnotherProcessUploads() {
        if (!TestServer::onPostgres()) QSKIP("a SQLite store is served by one process");
        TestServer a, b;
        const QString held = QDir(a.folder()).filePath(QStringLiteral("upload-held"));
        constexpr int kWaitMs = 300;
        QVERIFY(a.start({{"test_push_hold_file", held.toStdString()}, {"db_wait_ms", kWaitMs}}));
        Json second = a.storeConfig();
        second["db_wait_ms"] = kWaitMs;
        QVERIFY(b.start(second));
        const std::string owner = ownerOf(a, "03005550071"), other = ownerOf(a, "03005550072");
        QVERIFY(!owner.empty() && !other.empty());
        const int64_t shopId = shopOf(a, owner);
        QVERIFY(shopId > 0);
        std::thread up([&] {
            PlainHttp h(a.port(), 120000);
            (void)h.send("POST", "/backend/api/sync/import", owner, snapshotBody("replace", 2000));
        });
        const auto joinUpload = qScopeGuard([&] {
            a.kill();
            up.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);

        PlainHttp h(b.port(), 20000);
        const PlainHttp::Answer busy = h.send("POST", "/backend/api/auth/delete-account", owner, kDeletion);
        QVERIFY2(busy.status == 503, busy.body.c_str());
        QCOMPARE(QString::fromStdString(Json::parse(busy.body, nullptr, false).value("code", "")),
                 QStringLiteral("BUSY"));
        QVERIFY2(busy.ms < kAtOnceMs, qPrintable(QString::number(busy.ms)));
        const std::string login =
            Json{{"login", "03005550072"}, {"password", "secret1"}, {"client", "desktop"}}.dump();
        const PlainHttp::Answer in = h.send("POST", "/backend/api/auth/login", {}, login);
        QVERIFY2(in.status == 200 && in.ms < kAtOnceMs, in.body.c_str());
        const PlainHttp::Answer push = h.send("POST", "/backend/api/sync/push", other, pushBody(10));
        QVERIFY2(push.status == 200 && push.ms < kAtOnceMs, push.body.c_str());

        a.kill();
        QTRY_VERIFY_WITH_TIMEOUT(noneLeftOpen(b), 30000);
        const PlainHttp::Answer gone = h.send("POST", "/backend/api/auth/delete-account", owner, kDeletion);
        QVERIFY2(gone.status == 200, gone.body.c_str());
        QCOMPARE(leftOf(b, shopId), QStringLiteral("0"));
    }

    // An upload killed on its way (kill -9) leaves its spool file; the next start
    // removes it, but never the file of another process that is still uploading.
    void spoolOfKilledUploadsRemoved() {
        TestServer s;
        QVERIFY(s.start());
        const QString spool = s.folder() + QStringLiteral("/spool");
        QVERIFY(QDir(spool).exists());
        // A pid that runs no process, and this test's own, which does.
        pid_t gone = 999999;
        while (::kill(gone, 0) == 0 || errno != ESRCH) --gone;
        const QString stale = spool + QStringLiteral("/import-%1-AbCdEf").arg(gone);
        const QString live = spool + QStringLiteral("/import-%1-GhIjKl").arg(::getpid());
        const QString other = spool + QStringLiteral("/notes.txt");
        for (const QString& f : {stale, live, other}) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"mode\":\"replace\",\"data\":");
        }
        QVERIFY(s.restart());
        QVERIFY(!QFile::exists(stale));
        QVERIFY(QFile::exists(live));
        QVERIFY(QFile::exists(other));
        QVERIFY(!(QFile(spool).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther)));
    }
};

TANKORA_TEST_MAIN(TstServerFlood)
#include "tst_server_flood.moc"
