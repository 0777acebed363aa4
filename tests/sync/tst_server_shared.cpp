// The service's store under stress: two server processes writing one shop at once on
// PostgreSQL (nothing lost, no number twice, a reader following the change log misses
// nothing), a server killed in the middle of a push (nothing half-applied, the retry
// converges), and the start-up refusals of a store it cannot use.
#include "api_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"
#include "sync/api_client.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <map>
#include <set>

using namespace tankora;
using tankora::testing::await;
using tankora::testing::TestServer;
using Json = ApiClient::Json;

namespace {

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

std::string uidOf(int writer, int n) {
    char out[40];
    std::snprintf(out, sizeof out, "%08x%024x", unsigned(writer), unsigned(n));
    return out;
}

Json sale(const std::string& uid, qint64 at) {
    return {{"uid", uid},
            {"updated_at", at},
            {"no", nullptr},
            {"customer_uid", nullptr},
            {"date", "2026-01-02 10:00:00"},
            {"subtotal", 100.0},
            {"deposit", 0.0},
            {"discount", 0.0},
            {"total", 100.0},
            {"paid", 100.0},
            {"note", nullptr},
            {"created_at", nullptr},
            {"deleted", 0}};
}

Json pushBody(const std::vector<std::string>& uids) {
    Json sales = Json::array();
    const qint64 at = nowMs();
    for (const std::string& u : uids) sales.push_back(sale(u, at));
    return {{"client_now", at}, {"changes", {{"sales", sales}}}};
}

QFuture<Json> pull(const QString& base, const QString& token, qint64 since, int limit) {
    return ApiClient(base, token)
        .get(QStringLiteral("/sync/pull"),
             ApiClient::Query{{QStringLiteral("since"), QString::number(since)},
                              {QStringLiteral("limit"), QString::number(limit)}});
}

// Every sale of the shop from the start of its change log: uid -> number.
std::map<std::string, int64_t> allSales(const QString& base, const QString& token) {
    std::map<std::string, int64_t> out;
    qint64 since = 0;
    for (;;) {
        const Json page = await(pull(base, token, since, 5000));
        for (const Json& r : page["changes"].value("sales", Json::array()))
            out[r["uid"].get<std::string>()] = r["no"].is_number_integer() ? r["no"].get<int64_t>() : -1;
        since = page["version"].get<qint64>();
        if (!page["more"].get<bool>()) return out;
    }
}

QString signup(const QString& base) {
    const Json r = await(ApiClient(base).post(QStringLiteral("/auth/signup"), Json{{"mode", "online"},
                                                                                   {"shop_name", "S"},
                                                                                   {"owner_name", "O"},
                                                                                   {"phone", "03001234567"},
                                                                                   {"password", "secret1"},
                                                                                   {"client", "desktop"}}));
    return QString::fromStdString(r["token"].get<std::string>());
}

// The numbers are exactly 1..n: none twice, none lost to a rolled-back push.
bool numbersDense(const std::map<std::string, int64_t>& sales) {
    std::set<int64_t> numbers;
    for (const auto& [uid, no] : sales) numbers.insert(no);
    return numbers.size() == sales.size() && *numbers.begin() == 1 &&
           *numbers.rbegin() == int64_t(sales.size());
}

}  // namespace

class TstServerShared : public QObject {
    Q_OBJECT

  private slots:
    // Writers on two processes push new sales into one shop at once while a reader
    // follows the change log page by page, through either process.
    void twoProcessesOneShop() {
        if (!TestServer::onPostgres()) QSKIP("a SQLite store is served by one process");
        TestServer a, b;
        QVERIFY(a.start());
        QVERIFY(b.start(a.storeConfig()));
        const QString token = signup(a.base());
        const QString bases[] = {a.base(), b.base()};

        constexpr int kWriters = 6, kPushes = 12, kPerPush = 4;
        struct Writer {
            int done = 0;
            QFuture<Json> reply;
        };
        std::vector<Writer> writers(kWriters);
        int failures = 0, rejected = 0;
        const auto send = [&](int w) {
            std::vector<std::string> uids;
            for (int i = 0; i < kPerPush; ++i) uids.push_back(uidOf(w + 1, writers[w].done * kPerPush + i));
            writers[w].reply =
                ApiClient(bases[w % 2], token).post(QStringLiteral("/sync/push"), pushBody(uids));
        };
        for (int w = 0; w < kWriters; ++w) send(w);

        std::vector<std::string> seen;  // uids in the order the reader met them
        qint64 cursor = 0, lastVersion = 0;
        bool versionsRise = true;
        int reads = 0;
        QFuture<Json> reading = pull(bases[0], token, cursor, 7);
        const auto writing = [&] {
            for (const Writer& w : writers)
                if (w.done < kPushes) return true;
            return false;
        };
        QDeadlineTimer deadline(240000);
        bool tail = false;  // the last reads, after every write
        while (!deadline.hasExpired()) {
            QTest::qWait(2);
            for (int w = 0; w < kWriters; ++w) {
                Writer& wr = writers[w];
                if (wr.done >= kPushes || !wr.reply.isFinished()) continue;
                try {
                    rejected += int(wr.reply.result()["rejected"].size());
                } catch (const ApiException&) {
                    ++failures;
                }
                if (++wr.done < kPushes) send(w);
            }
            if (!reading.isFinished()) continue;
            const Json page = reading.result();
            for (const Json& r : page["changes"].value("sales", Json::array())) seen.push_back(r["uid"]);
            const qint64 v = page["version"].get<qint64>();
            if (!page["changes"].empty()) {
                versionsRise = versionsRise && v > lastVersion;
                lastVersion = v;
            }
            cursor = v;
            ++reads;
            if (!page["more"].get<bool>() && page["changes"].empty() && tail) break;
            if (!writing()) tail = true;
            reading = pull(bases[reads % 2], token, cursor, 7);
        }
        QVERIFY2(!deadline.hasExpired(), "the pushes and reads did not finish");
        QCOMPARE(failures, 0);
        QCOMPARE(rejected, 0);
        QVERIFY(versionsRise);

        const int total = kWriters * kPushes * kPerPush;
        // The reader met every row once, though it read while rows were committing.
        std::set<std::string> distinct(seen.begin(), seen.end());
        QCOMPARE(int(seen.size()), total);
        QCOMPARE(int(distinct.size()), total);
        const auto sales = allSales(b.base(), token);
        QCOMPARE(int(sales.size()), total);
        QVERIFY(numbersDense(sales));
    }

    // The server dies while a large push is in its transaction; after the restart the
    // shop holds all of it or none, and the client's retry lands it exactly once.
    void killedMidPush() {
        TestServer s;
        QVERIFY(s.start());
        const QString token = signup(s.base());
        constexpr int kRows = 1500;
        std::vector<std::string> uids;
        for (int i = 0; i < kRows; ++i) uids.push_back(uidOf(7, i));
        const Json body = pushBody(uids);

        QFuture<Json> reply = ApiClient(s.base(), token).post(QStringLiteral("/sync/push"), body);
        if (TestServer::onPostgres()) {
            // Killed only once the push's transaction is open in the database.
            QString open;
            QTRY_VERIFY_WITH_TIMEOUT(
                s.sql(
                    QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                   "AND xact_start IS NOT NULL AND pid <> pg_backend_pid()"),
                    &open) &&
                    open.toInt() > 0,
                60000);
        } else {
            QTest::qWait(150);
        }
        s.kill();
        QTRY_VERIFY_WITH_TIMEOUT(reply.isFinished(), 30000);

        QVERIFY(s.restart());
        const auto after = allSales(s.base(), token);
        QVERIFY2(after.empty() || int(after.size()) == kRows, qPrintable(QString::number(after.size())));

        const Json retry = await(ApiClient(s.base(), token).post(QStringLiteral("/sync/push"), body), 120000);
        QCOMPARE(retry["rejected"].size(), size_t(0));
        QCOMPARE(retry["accepted"].get<int>(), kRows);
        const auto sales = allSales(s.base(), token);
        QCOMPARE(int(sales.size()), kRows);
        QVERIFY(numbersDense(sales));
    }

    // A store the server cannot use stops it at start, with the reason on its log.
    void startupRefusals_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("newer schema") << "schema"
                                      << "newer than this server's (1)";
        QTest::newRow("PostgreSQL unreachable") << "pg down"
                                                << "cannot reach the PostgreSQL database";
        QTest::newRow("SQLite file unopenable") << "no folder"
                                                << "unable to open database file";
    }
    void startupRefusals() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        TestServer s;
        QVERIFY(s.start());
        s.stop();
        Json config;
        {
            QFile f(QDir(s.folder()).filePath(QStringLiteral("config.json")));
            QVERIFY(f.open(QIODevice::ReadOnly));
            config = Json::parse(f.readAll().toStdString());
        }
        if (fault == QLatin1String("schema")) {
            QVERIFY(s.sql(config["store"] == "postgres"
                              ? QStringLiteral("UPDATE schema_version SET version = 2")
                              : QStringLiteral("PRAGMA user_version = 2")));
        } else if (fault == QLatin1String("pg down")) {
            QTcpServer closed;  // a port known to be free: taken, then given back
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            config["store"] = "postgres";
            config["database"] =
                "host=127.0.0.1 port=" + std::to_string(port) + " dbname=x user=x connect_timeout=5";
        } else {
            config["store"] = "sqlite";
            config["database"] = "no-such-folder/x.db";
        }
        const QString path = QDir(s.folder()).filePath(QStringLiteral("refused.json"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString(config.dump()));
        }
        QProcess p;
        p.start(TestServer::program(), {QStringLiteral("serve"), QStringLiteral("--config"), path});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        const QString log = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(log.contains(message), qPrintable(log));
        QVERIFY2(!log.contains(QLatin1String("listening")), qPrintable(log));
    }
};

TANKORA_TEST_MAIN(TstServerShared)
#include "tst_server_shared.moc"
