// Joining and leaving the online shop against the real service: the three joins and what
// each leaves behind, the refusals (an upload by a manager, a service account), the
// counts, the token file ending a sign-in when it is damaged or foreign, going offline
// and forgetting the sign-in. A scripted peer stands in where the request itself is
// checked or where our service would never answer as another one might.
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QTimer>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include "api_wait.h"
#include "data/app_state.h"
#include "data/db.h"
#include "data/repo.h"
#include "fault_server.h"
#include "held_protector.h"
#include "relay.h"
#include "support/online_shop.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"
#include "support/test_server.h"
#include "sync/api_client.h"
#include "sync/sync_service.h"
#include "sync/token_store.h"
#include "sync_dump.h"

using namespace tankora;
using namespace tankora::testing;
using json = nlohmann::ordered_json;

namespace {

// One computer of the shop: its data folder and settings.
struct Computer {
    QTemporaryDir dir;
    std::unique_ptr<AppState> app;
};

template <typename T>
bool finish(const QFuture<T>& f) {
    return QTest::qWaitFor([&] { return f.isFinished(); }, 60000);
}

qint64 count(const std::string& sql) {
    return AppDb::db().execAndGet(sql).getInt64();
}

qint64 dirtyRows() {
    qint64 n = 0;
    for (const SyncTable& t : sync_tables::syncTables)
        n += count("SELECT COUNT(*) FROM " + t.name.toString().toStdString() + " WHERE dirty = 1");
    return n;
}

QString uidOf(const char* table, qint64 id) {
    SQLite::Statement q(AppDb::db(), std::string("SELECT uid FROM ") + table + " WHERE id = ?");
    q.bind(1, static_cast<int64_t>(id));
    return q.executeStep() ? QString::fromStdString(q.getColumn(0).getString()) : QString();
}

QStringList uids(const char* table) {
    SQLite::Statement q(AppDb::db(), std::string("SELECT uid FROM ") + table + " ORDER BY uid");
    QStringList out;
    while (q.executeStep()) out << QString::fromStdString(q.getColumn(0).getString());
    return out;
}

// The names of the shop's indexes, sorted.
QStringList indexNames() {
    SQLite::Statement q(AppDb::db(), "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name");
    QStringList out;
    while (q.executeStep()) out << QString::fromStdString(q.getColumn(0).getString());
    return out;
}

// How many moves name the document `ref`: stock and held-cylinder moves, price history.
qint64 refs(const char* ref) {
    const std::string r = std::string("'") + ref + "'";
    return count("SELECT (SELECT COUNT(*) FROM stock_moves WHERE ref = " + r +
                 ") + (SELECT COUNT(*) FROM held_moves WHERE ref = " + r +
                 ") + (SELECT COUNT(*) FROM price_history WHERE note = " + r + ")");
}

// The whole request body the peer received, as JSON.
json bodyOf(const QByteArray& request) {
    return json::parse(request.mid(request.indexOf("\r\n\r\n") + 4).toStdString(), nullptr, false);
}

QByteArray jsonReply(int status, const json& body) {
    return httpReply(status, QByteArray::fromStdString(body.dump()),
                     "Content-Type: application/json; charset=utf-8\r\n");
}

}  // namespace

class TstJoin : public QObject {
    Q_OBJECT

    SyncService& engine_ = SyncService::instance();
    std::vector<std::function<void()>> timers_;

    // Makes `c` the computer in use, offline: its database, its settings, the engine.
    void use(Computer& c) {
        AppDb::close();
        AppDb::setFolder(c.dir.path());
        if (!c.app) c.app = std::make_unique<AppState>();
        c.app->loadNow();
        QFuture<void> f = engine_.init(c.app.get());
        QTRY_VERIFY(f.isFinished());
    }
    void point(const QString& base) { qputenv("TANKORA_SERVICE_URL", base.toUtf8()); }
    bool startServer(TestServer& s) { return startOnline(s); }
    OnlineAccount signup(const char* phone, const char* shop = "Noor Gas") { return signUpShop(phone, shop); }
    QString setting(const Computer& c, const char* key) { return c.app->setting(QLatin1String(key)); }
    // A second login of shop 1 with `role`.
    OnlineAccount addUser(const TestServer& s, const char* phone, const char* role) {
        if (!addShopUser(s, phone, role)) throw std::runtime_error("user add failed");
        return valueOf(engine_.login(QLatin1String(phone), QStringLiteral("userpass")));
    }
    // The server's answer to /auth/me with `token`: "" when the sign-in lives.
    QString meWith(const TestServer& s, const QString& token) {
        try {
            await(ApiClient(s.base(), token).get(QStringLiteral("/auth/me")));
        } catch (const ApiException& e) {
            return e.message();
        }
        return {};
    }
    qint64 serverVersion(const TestServer& s) {
        SQLite::Database db(QDir(s.folder()).filePath(QStringLiteral("tankora-server.db")).toStdString(),
                            SQLite::OPEN_READONLY);
        db.setBusyTimeout(5000);
        return db.execAndGet("SELECT version FROM shops WHERE id = 1").getInt64();
    }
    // The uids of shop 1's live rows of `table` on the service up to its version `upTo`,
    // sorted: what a pull from 0 has brought once its cursor is `upTo`.
    QStringList serverUids(const TestServer& s, const char* table, qint64 upTo) {
        SQLite::Database db(QDir(s.folder()).filePath(QStringLiteral("tankora-server.db")).toStdString(),
                            SQLite::OPEN_READONLY);
        db.setBusyTimeout(5000);
        SQLite::Statement q(db,
                            "SELECT uid FROM rows WHERE shop_id = (SELECT rows_key FROM shops WHERE id = 1) "
                            "AND tbl = ? AND version <= ? AND deleted = 0 ORDER BY uid");
        q.bind(1, table);
        q.bind(2, static_cast<int64_t>(upTo));
        QStringList out;
        while (q.executeStep()) out << QString::fromStdString(q.getColumn(0).getString());
        return out;
    }
    // Pages of 1,000 rows for the test's length: the service runs a page on to the end of
    // the push it would split, so pages of 2,000 over pushes of 700 would each end where
    // the test's shop does.
    struct PullLimit {
        PullLimit() { SyncService::setPullLimit(1000); }
        ~PullLimit() { SyncService::setPullLimit(SyncService::kPullLimit); }
    };

  private slots:
    void initTestCase() {
        engine_.setTimer([this](QObject* ctx, int, std::function<void()> fn) {
            timers_.push_back(std::move(fn));
            return new QObject(ctx);
        });
    }

    // Sign-up sends the members in order, the build as a number, and no "email_code"
    // when the code is empty.
    void signupBody_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("no code") << QString();
        QTest::newRow("code") << QStringLiteral("123456");
    }
    void signupBody() {
        QFETCH(QString, code);
        FaultServer peer(jsonReply(400, {{"message", "Enter the shop's name."}, {"code", "BAD_REQUEST"}}));
        point(peer.base());
        QCOMPARE(failureOf(engine_.signup(QStringLiteral("a@b.pk"), code, QStringLiteral("Noor"),
                                          QStringLiteral("secret1"), QStringLiteral("03001112223"),
                                          QStringLiteral("Noor Gas"))),
                 QStringLiteral("Enter the shop's name."));
        QCOMPARE(peer.requests.size(), 1);
        QVERIFY(peer.requests[0].startsWith("POST /backend/api/auth/signup "));
        const json body = bodyOf(peer.requests[0]);
        std::vector<std::string> keys;
        for (const auto& [k, _] : body.items()) keys.push_back(k);
        std::vector<std::string> want{"mode", "shop_name", "owner_name", "phone", "email"};
        if (!code.isEmpty()) want.push_back("email_code");
        for (const char* k : {"password", "client", "app_build", "device"}) want.push_back(k);
        QCOMPARE(keys, want);
        QCOMPARE(body["mode"], json("online"));
        QCOMPARE(body["client"], json("mobile"));
        QCOMPARE(body["app_build"], json(18));
        if (!code.isEmpty()) QCOMPARE(body["email_code"], json("123456"));
    }

    // Sign-up and log-in give the account of the real service; a wrong password is
    // the service's refusal as it is.
    void signupAndLogin() {
        TestServer s;
        QVERIFY(startServer(s));
        const OnlineAccount a = signup("03001234567");
        QCOMPARE(a.syncServer, s.base());
        QVERIFY(!a.token.isEmpty());
        QCOMPARE(a.role(), QStringLiteral("owner"));
        QVERIFY(a.isOwner());
        QVERIFY(!a.shopId().isEmpty());
        const OnlineAccount b = valueOf(engine_.login(QStringLiteral("0300-1234567"), QStringLiteral("secret1")));
        QCOMPARE(b.shopId(), a.shopId());
        QCOMPARE(b.user["name"], json("Noor"));
        QVERIFY(b.token != a.token);
        QCOMPARE(failureOf(engine_.login(QStringLiteral("03001234567"), QStringLiteral("wrong12"))),
                 QStringLiteral("Wrong phone/e-mail or password."));
    }

    // A service account never becomes a shop's sign-in: our service refuses it before a
    // token exists; a token another service hands out for one is logged out at once.
    void superAccountRefused() {
        TestServer s;
        QVERIFY(startServer(s));
        int rc = -1;
        s.cli({QStringLiteral("super"), QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Admin"),
               QStringLiteral("--phone"), QStringLiteral("03009999999")},
              "superpass\n", &rc);
        QCOMPARE(rc, 0);
        QCOMPARE(failureOf(engine_.login(QStringLiteral("03009999999"), QStringLiteral("superpass"))),
                 QStringLiteral("Use a shop account on the phone."));

        FaultServer other(jsonReply(
            200, {{"token", "tok-of-super"}, {"user", {{"name", "Admin"}, {"role", "owner"}, {"is_super", true}}}}));
        point(other.base());
        QFuture<OnlineAccount> f = engine_.login(QStringLiteral("03009999999"), QStringLiteral("superpass"));
        QVERIFY(finish(f));
        try {
            f.waitForFinished();
            QFAIL("a service account was let in");
        } catch (const ApiException& e) {
            QCOMPARE(e.statusCode(), 403);
            QCOMPARE(e.message(), QStringLiteral("Use a shop account on the phone."));
        }
        QTRY_COMPARE(other.requests.size(), 2);
        QVERIFY(other.requests[1].startsWith("POST /backend/api/auth/logout "));
        QVERIFY(other.requests[1].toLower().contains("\r\nauthorization: bearer tok-of-super\r\n"));
    }

    // An upload by a manager is refused before the token file or any setting is written.
    void uploadByManagerRefused() {
        TestServer s;
        QVERIFY(startServer(s));
        (void)signup("03001234567");
        Computer c;
        use(c);
        const OnlineAccount m = addUser(s, "03110000000", "manager");
        QCOMPARE(m.role(), QStringLiteral("manager"));
        const AppState::Settings before = c.app->settings();
        QCOMPARE(failureOf(engine_.goOnline(m, JoinMode::upload)),
                 QStringLiteral("Only the shop owner can upload phone data."));
        QVERIFY(!QFileInfo::exists(SyncService::authFile()));
        c.app->loadNow();
        QCOMPARE(c.app->settings(), before);
        QCOMPARE(engine_.state(), SyncState::offline);
        QVERIFY(!c.app->isOnline());
    }

    // Download: the local shop is replaced by what the pull brings (the seed types and
    // the profile included), from a cursor of "0".
    void downloadJoin() {
        TestServer s;
        QVERIFY(startServer(s));
        Computer a, b;
        const OnlineAccount acc = signup("03001234567", "Online Shop");
        use(a);
        const qint64 kept = addCustomer(QStringLiteral("On the server"));
        const QString keptUid = uidOf("customers", kept);
        QCOMPARE(failureOf(engine_.goOnline(acc, JoinMode::merge)), QString());
        use(b);
        b.app->saveNow({{QStringLiteral("shop_name"), QStringLiteral("Local name")}});
        const qint64 mine = addCustomer(QStringLiteral("Only here"));
        const qint64 type = addCylType(QStringLiteral("Local type"), 11.8, 3000, 2900, 4);
        sell(mine, {cylLine(type, 1)});
        QVERIFY(Repo::deleteCustomer(addCustomer(QStringLiteral("Deleted here"))));
        QVERIFY(count("SELECT COUNT(*) FROM sync_tombstones") > 0);
        QStringList steps;
        bool emptyAtSync = false;
        QString cursorAtSync;
        QFuture<void> f = engine_.goOnline(acc, JoinMode::download, [&](const QString& step) {
            steps << step;
            if (step != QLatin1String("sync")) return;
            qint64 rows = count("SELECT COUNT(*) FROM customer_cylinders") +
                          count("SELECT COUNT(*) FROM sync_tombstones");
            for (const SyncTable& t : sync_tables::syncTables)
                rows += count("SELECT COUNT(*) FROM " + t.name.toString().toStdString());
            emptyAtSync = rows == 0;
            cursorAtSync = setting(b, "sync_cursor");
        });
        QCOMPARE(failureOf(f), QString());
        QCOMPARE(steps, (QStringList{QStringLiteral("download"), QStringLiteral("sync")}));
        QVERIFY(emptyAtSync);
        QCOMPARE(cursorAtSync, QStringLiteral("0"));
        QCOMPARE(uids("customers"), QStringList{keptUid});
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), qint64(0));
        QCOMPARE(count("SELECT COUNT(*) FROM sync_tombstones"), qint64(0));
        QCOMPARE(count("SELECT COUNT(*) FROM cylinder_types"), qint64(4));
        QCOMPARE(count("SELECT COUNT(*) FROM cylinder_types WHERE uid LIKE 'seedtype%'"), qint64(4));
        QCOMPARE(count("SELECT COUNT(*) FROM price_history"), qint64(4));
        QCOMPARE(b.app->shopName(), QStringLiteral("Online Shop"));
        QCOMPARE(setting(b, "sync_mode"), QStringLiteral("online"));
        QCOMPARE(setting(b, "setup_done"), QStringLiteral("1"));
        QCOMPARE(setting(b, "sync_role"), QStringLiteral("owner"));
        QCOMPARE(setting(b, "sync_user"), QStringLiteral("Noor"));
        QCOMPARE(setting(b, "sync_server"), s.base());
        QCOMPARE(engine_.state(), SyncState::idle);
        QVERIFY(Repo::serverNumbering());
        QVERIFY(setting(b, "sync_cursor").toLongLong() > 0);
    }

    // A download join cut on its way to each page in turn (the connection dropped before
    // the request reaches the service), the first page's included: after every run the
    // shop here is exactly the online shop up to the cursor, whole pages and nothing of
    // the next, and it says it is still downloading; the next run goes on from there, and
    // the run that reaches the shop's version ends the download with every row here.
    void downloadCutAtEveryPage() {
        // 2,100 customers in pushes of 700 and the seed rows: two pages, the first run on
        // to its push's end (1,408 rows), the second the rest.
        constexpr int kCustomers = 2100;
        const PullLimit pages;
        TestServer s;
        QVERIFY(startServer(s));
        const OnlineAccount acc = signup("03001234567", "Online Shop");
        QVERIFY(pushCustomers(s, acc, kCustomers));
        const qint64 version = serverVersion(s);
        Relay relay(s.port());
        point(relay.base());
        // Each page's request is cut until a run has failed on it (the network layer sends
        // a request again on its own when its connection closes before any answer).
        QSet<QString> cut;
        QString cutting;
        relay.fault = [&](const QByteArray& line) {
            static const QRegularExpression since(QStringLiteral("/sync/pull\\?since=([0-9]+)"));
            const QRegularExpressionMatch m = since.match(QString::fromLatin1(line));
            if (!m.hasMatch() || cut.contains(m.captured(1))) return Relay::Fault::none;
            cutting = m.captured(1);
            return Relay::Fault::cut;
        };
        Computer b;
        use(b);
        const QStringList indexes = indexNames();
        QVERIFY(indexes.contains(QStringLiteral("ix_sales_customer_date")));
        QString failure = failureOf(engine_.goOnline(acc, JoinMode::download));
        QVERIFY(!failure.isEmpty());
        qint64 cursor = 0;
        int runs = 1;
        for (; !failure.isEmpty() && runs < 10; ++runs) {
            QVERIFY(!cutting.isEmpty());
            cut.insert(cutting);
            cutting.clear();
            // Cut: still downloading, and what is here is whole pages of the online shop.
            QVERIFY(engine_.downloading());
            QCOMPARE(setting(b, "sync_download"), QStringLiteral("1"));
            const qint64 now = setting(b, "sync_cursor").toLongLong();
            QVERIFY2(now >= cursor && now < version, qPrintable(QString::number(now)));
            cursor = now;
            QCOMPARE(uids("customers"), serverUids(s, "customers", cursor));
            QCOMPARE(uids("cylinder_types"), serverUids(s, "cylinder_types", cursor));
            if (runs == 2) {
                // Stopped after a page: written without some lookup indexes, which an
                // opening meanwhile leaves to the download's end.
                QVERIFY(!indexNames().contains(QStringLiteral("ix_sales_customer_date")));
                AppDb::close();
                QVERIFY(!indexNames().contains(QStringLiteral("ix_sales_customer_date")));
                QCOMPARE(uids("customers"), serverUids(s, "customers", cursor));
            }
            failure = failureOf(engine_.sync(true));
        }
        QCOMPARE(failure, QString());
        // Both pages' requests were cut, each until a run had failed on it.
        QCOMPARE(cut.size(), qsizetype(2));
        QCOMPARE(runs, 3);
        QVERIFY(!engine_.downloading());
        QCOMPARE(setting(b, "sync_download"), QString());
        QCOMPARE(setting(b, "sync_cursor").toLongLong(), version);
        QCOMPARE(engine_.state(), SyncState::idle);
        QCOMPARE(count("SELECT COUNT(*) FROM customers"), qint64(kCustomers));
        QCOMPARE(uids("customers"), serverUids(s, "customers", version));
        QCOMPARE(count("SELECT COUNT(*) FROM cylinder_types"), qint64(4));
        QCOMPARE(count("SELECT COUNT(*) FROM price_history"), qint64(4));
        QCOMPARE(dirtyRows(), qint64(0));
        // The lookup indexes the download wrote without are back.
        QCOMPARE(indexNames(), indexes);
    }

    // A download join left midway for offline work: going offline makes the lookup
    // indexes the download went without, so the shop left here is quick to read.
    void downloadLeftMidwayGetsItsIndexes() {
        const PullLimit pages;
        TestServer s;
        QVERIFY(startServer(s));
        const OnlineAccount acc = signup("03001234567", "Online Shop");
        QVERIFY(pushCustomers(s, acc, 2100));
        Relay relay(s.port());
        point(relay.base());
        // Every request after the first page's is cut.
        relay.fault = [](const QByteArray& line) {
            return line.contains("/sync/pull") && !line.contains("since=0&") ? Relay::Fault::cut
                                                                            : Relay::Fault::none;
        };
        Computer b;
        use(b);
        const QStringList indexes = indexNames();
        QVERIFY(!failureOf(engine_.goOnline(acc, JoinMode::download)).isEmpty());
        QVERIFY(engine_.downloading());
        QVERIFY(count("SELECT COUNT(*) FROM customers") > 0);
        QVERIFY(!indexNames().contains(QStringLiteral("ix_payments_customer_date")));
        QCOMPARE(failureOf(engine_.goOffline()), QString());
        QVERIFY(!engine_.downloading());
        QCOMPARE(indexNames(), indexes);
        AppDb::close();
        QCOMPARE(indexNames(), indexes);
    }

    // A download join asks for the next pages while the database worker is still busy
    // with the first, and writes the pages that came meanwhile in one transaction: the
    // cursor goes from the first page's version straight to the shop's, and the download
    // ends whole.
    void downloadPagesComeWhileTheWorkerWrites() {
        // Three pages, each run on to the end of its push.
        constexpr int kCustomers = 4100;
        const PullLimit pages;
        TestServer s;
        QVERIFY(startServer(s));
        const OnlineAccount acc = signup("03001234567", "Online Shop");
        QVERIFY(pushCustomers(s, acc, kCustomers));
        const qint64 version = serverVersion(s);
        Relay relay(s.port());
        point(relay.base());
        // From the first page's request on, the worker waits for the test.
        QSemaphore gate;
        QFuture<void> held;
        const auto open = qScopeGuard([&] {
            gate.release(100);
            held.waitForFinished();
        });
        int pulls = 0;
        relay.fault = [&](const QByteArray& line) {
            if (line.contains("/sync/pull") && ++pulls == 1) held = Repo::run([&gate] { gate.acquire(); });
            return Relay::Fault::none;
        };
        Computer b;
        use(b);
        const QStringList indexes = indexNames();
        QStringList cursors;
        const QMetaObject::Connection watch = QObject::connect(b.app.get(), &AppState::changed, this, [&] {
            const QString c = setting(b, "sync_cursor");
            if (!c.isEmpty() && c != QStringLiteral("0") && (cursors.isEmpty() || cursors.last() != c))
                cursors << c;
        });
        const auto unwatch = qScopeGuard([&watch] { QObject::disconnect(watch); });
        QFuture<void> joined = engine_.goOnline(acc, JoinMode::download);
        // All three pages are asked for while the worker has not yet written the first.
        QTRY_COMPARE_WITH_TIMEOUT(pulls, 3, 60000);
        QVERIFY(!held.isFinished());
        QVERIFY(cursors.isEmpty());
        gate.release();
        QCOMPARE(failureOf(joined), QString());
        QCOMPARE(cursors.size(), qsizetype(2));
        QVERIFY(cursors.first().toLongLong() > 0 && cursors.first().toLongLong() < version);
        QCOMPARE(cursors.last().toLongLong(), version);
        QCOMPARE(pulls, 3);
        QVERIFY(!engine_.downloading());
        QCOMPARE(setting(b, "sync_download"), QString());
        QCOMPARE(count("SELECT COUNT(*) FROM customers"), qint64(kCustomers));
        QCOMPARE(uids("customers"), serverUids(s, "customers", version));
        QCOMPARE(dirtyRows(), qint64(0));
        QCOMPARE(indexNames(), indexes);
    }

    // Upload: this computer's data replaces the online shop's; nothing is dirty, no
    // tombstones, the cursor is the import's version; a sale without a number gets the
    // server's through the first pull.
    void uploadJoin() {
        TestServer s;
        QVERIFY(startServer(s));
        Computer a;
        const OnlineAccount acc = signup("03001234567", "Online Shop");
        use(a);
        a.app->saveNow({{QStringLiteral("shop_name"), QStringLiteral("Local name")}});
        const qint64 cust = addCustomer(QStringLiteral("Local"));
        rawSale(cust, QStringLiteral("2026-01-01 10:00:00"), 500, 7);
        const qint64 unnumbered = rawSale(cust, QStringLiteral("2026-01-02 10:00:00"), 600);
        QVERIFY(Repo::deleteCustomer(addCustomer(QStringLiteral("Gone"))));
        qint64 dirtyAtSync = -1, tombsAtSync = -1;
        QString cursorAtSync;
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QFuture<void> f = engine_.goOnline(acc, JoinMode::upload, [&](const QString& step) {
            if (step != QLatin1String("sync")) return;
            dirtyAtSync = dirtyRows();
            tombsAtSync = count("SELECT COUNT(*) FROM sync_tombstones");
            cursorAtSync = setting(a, "sync_cursor");
        });
        QCOMPARE(failureOf(f), QString());
        QCOMPARE(dirtyAtSync, qint64(0));
        QCOMPARE(tombsAtSync, qint64(0));
        // The import numbered the one sale without a number after the version it
        // answered: that change reached this computer with the first pull.
        QCOMPARE(cursorAtSync.toLongLong(), serverVersion(s) - 1);
        QCOMPARE(setting(a, "sync_cursor").toLongLong(), serverVersion(s));
        QCOMPARE(count("SELECT no FROM sales WHERE id = " + std::to_string(unnumbered)), qint64(8));
        QCOMPARE(a.app->shopName(), QStringLiteral("Local name"));
        QVERIFY(setting(a, "sync_profile_at").toLongLong() >= before);
        QCOMPARE(setting(a, "sync_profile_pushed"), setting(a, "sync_profile_at"));
        QCOMPARE(engine_.pending(), 0);
        const QMap<QString, qint64> online = valueOf(engine_.serverCounts(acc));
        QCOMPARE(online.value(QStringLiteral("customers")), qint64(1));
        QCOMPARE(online.value(QStringLiteral("sales")), qint64(2));
    }

    // An upload cut on its way leaves the online shop as it was and no copy of the shop's
    // data behind; the next upload puts every row there exactly once.
    void uploadCutOnTheWay() {
        TestServer s;
        QVERIFY(s.start());
        Relay relay(s.port());
        point(relay.base());
        bool cut = true;
        relay.cutBodyAfter = [&](const QByteArray& line) {
            return cut && line.contains("/sync/import") ? qsizetype(200) : qsizetype(-1);
        };
        Computer a;
        const OnlineAccount acc = signup("03001234567");
        use(a);
        for (int i = 0; i < 30; ++i)
            rawSale(addCustomer(QStringLiteral("Customer %1").arg(i)), QStringLiteral("2026-01-01 10:00:00"),
                    100 + i, i + 1);
        const QMap<QString, qint64> local = SyncService::localCountsNow();
        const QString upload = AppDb::folder() + QStringLiteral("/tkr_upload.json");

        QVERIFY(!failureOf(engine_.goOnline(acc, JoinMode::upload)).isEmpty());
        QVERIFY(relay.requests.last().contains("/sync/import"));
        QVERIFY(!QFile::exists(upload));
        QMap<QString, qint64> online = valueOf(engine_.serverCounts(acc));
        QCOMPARE(online.value(QStringLiteral("customers")), qint64(0));
        QCOMPARE(online.value(QStringLiteral("sales")), qint64(0));

        cut = false;
        QCOMPARE(failureOf(engine_.goOnline(acc, JoinMode::upload)), QString());
        QVERIFY(!QFile::exists(upload));
        online = valueOf(engine_.serverCounts(acc));
        for (const QString& table : local.keys()) QCOMPARE(online.value(table), local.value(table));
        QCOMPARE(local.value(QStringLiteral("sales")), qint64(30));
        QCOMPARE(engine_.pending(), 0);
    }

    // An upload whose answer never comes: the wait for it runs out, or the connection
    // breaks. When the service took the upload all the same, the app learns so from the
    // service and the join goes on as if the answer had come; when the request never
    // reached it, the join fails with the failure it had, and the online shop is as it was.
    void uploadAnswerLost_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("taken");
        QTest::newRow("answer held past the wait") << int(Relay::Fault::holdAnswer) << true;
        QTest::newRow("request cut before the service") << int(Relay::Fault::cut) << false;
    }
    void uploadAnswerLost() {
        QFETCH(int, fault);
        QFETCH(bool, taken);
        TestServer s;
        QVERIFY(s.start());
        Relay relay(s.port());
        point(relay.base());
        ApiClient::Timeouts t;
        t.headers = std::chrono::milliseconds(1500);
        ApiClient::setTimeoutsForTest(t);
        const auto restore = qScopeGuard([] { ApiClient::setTimeoutsForTest({}); });
        Computer a;
        const OnlineAccount acc = signup("03001234567");
        use(a);
        for (int i = 0; i < 5; ++i)
            rawSale(addCustomer(QStringLiteral("Customer %1").arg(i)), QStringLiteral("2026-01-01 10:00:00"),
                    100 + i, i + 1);
        const QMap<QString, qint64> local = SyncService::localCountsNow();
        // The answer is held once; a cut request is cut every time (the network layer sends
        // a request again on its own when its connection closes before any answer).
        bool faulted = false;
        relay.fault = [&](const QByteArray& line) {
            if (!line.startsWith("POST") || !line.contains("/sync/import")) return Relay::Fault::none;
            if (faulted && taken) return Relay::Fault::none;
            faulted = true;
            return Relay::Fault(fault);
        };

        const QString failure = failureOf(engine_.goOnline(acc, JoinMode::upload));
        QVERIFY(faulted);
        const QMap<QString, qint64> online = valueOf(engine_.serverCounts(acc));
        if (taken) {
            QCOMPARE(failure, QString());
            QVERIFY(engine_.isOnline());
            for (const QString& table : local.keys()) QCOMPARE(online.value(table), local.value(table));
            QCOMPARE(engine_.pending(), 0);
            QCOMPARE(setting(a, "sync_cursor").toLongLong(), serverVersion(s));
        } else {
            QCOMPARE(failure, ApiClient::kConnectMessage);
            QVERIFY(!engine_.isOnline());
            QCOMPARE(online.value(QStringLiteral("sales")), qint64(0));
        }
    }

    // Merge: every local row goes up at the first push, documents without numbers, and
    // the server numbers them in the order they were made.
    void mergeJoin() {
        TestServer s;
        QVERIFY(startServer(s));
        Computer a;
        const OnlineAccount acc = signup("03001234567");
        use(a);
        const qint64 cust = addCustomer(QStringLiteral("Local"));
        rawSale(cust, QStringLiteral("2026-01-01 10:00:00"), 500, 41);
        rawSale(std::nullopt, QStringLiteral("2026-01-02 10:00:00"), 600, 42);
        rawPayment(cust, QStringLiteral("2026-01-03 10:00:00"), 100, std::nullopt, 9);
        AppDb::db().exec("UPDATE customers SET dirty = 0");
        const qint64 rows = [] {
            qint64 n = 0;
            for (const SyncTable& t : sync_tables::syncTables)
                n += count("SELECT COUNT(*) FROM " + t.name.toString().toStdString());
            return n;
        }();
        qint64 dirtyAtSync = -1, numberedAtSync = -1;
        QFuture<void> f = engine_.goOnline(acc, JoinMode::merge, [&](const QString& step) {
            if (step != QLatin1String("sync")) return;
            dirtyAtSync = dirtyRows();
            numberedAtSync = count("SELECT (SELECT COUNT(no) FROM sales) + (SELECT COUNT(no) FROM payments) + "
                                   "(SELECT COUNT(no) FROM purchases)");
        });
        QCOMPARE(failureOf(f), QString());
        QCOMPARE(dirtyAtSync, rows);
        QCOMPARE(numberedAtSync, qint64(0));
        QCOMPARE(engine_.pending(), 0);
        SQLite::Statement q(AppDb::db(), "SELECT no FROM sales ORDER BY id");
        QList<qint64> nos;
        while (q.executeStep()) nos << q.getColumn(0).getInt64();
        QCOMPARE(nos, (QList<qint64>{1, 2}));
        QCOMPARE(count("SELECT no FROM payments"), qint64(1));
        // The server's seed types match the local ones by uid: no doubles.
        QCOMPARE(count("SELECT COUNT(*) FROM cylinder_types"), qint64(4));
        const QMap<QString, qint64> online = valueOf(engine_.serverCounts(acc));
        QCOMPARE(online, valueOf(SyncService::localCounts()));
        QCOMPARE(online.value(QStringLiteral("payments")), qint64(1));
    }

    // Two computers: A sells and buys online (the server's S-00001 and P-00001); B, offline,
    // made its own S-00001 and P-00001 and then merges, so the server numbers them 2. B's
    // stock moves, held-cylinder moves and price history name S-00002 and P-00002 from
    // then on, go up with the new names, and both computers end alike: no reference names
    // the other computer's documents. B's S-00002 and P-00002, deleted before the merge,
    // had numbers the server gives to others: their moves name no document any more.
    void mergeKeepsReferencesTrue() {
        TestServer s;
        QVERIFY(startServer(s));
        Computer a, b;
        const OnlineAccount acc = signup("03001234567");
        use(a);
        QCOMPARE(failureOf(engine_.goOnline(acc, JoinMode::merge)), QString());
        buy(std::nullopt, {buyLine(1, 5, 0, 1111)}, 0);
        sell(addCustomer(QStringLiteral("Online")), {cylLine(1, 1)});
        QCOMPARE(failureOf(engine_.sync(true)), QString());
        QCOMPARE(count("SELECT no FROM sales"), qint64(1));
        QCOMPARE(count("SELECT no FROM purchases"), qint64(1));

        use(b);
        buy(std::nullopt, {buyLine(1, 10, 0, 2222)}, 0);
        sell(addCustomer(QStringLiteral("Offline")), {cylLine(1, 2)});
        Repo::deletePurchase(buy(std::nullopt, {buyLine(1, 3, 0, 3333)}, 0));
        Repo::deleteSale(sell(addCustomer(QStringLiteral("Taken back")), {cylLine(1, 1)}));
        // A stock and a held move for the sale; a stock move and a price for the purchase;
        // the deleted ones' and their deletions' moves.
        QCOMPARE(refs("S-00001"), qint64(2));
        QCOMPARE(refs("P-00001"), qint64(2));
        QCOMPARE(refs("S-00002"), qint64(4));
        QCOMPARE(refs("P-00002"), qint64(3));
        const OnlineAccount again =
            valueOf(engine_.login(QStringLiteral("03001234567"), QStringLiteral("secret1")));
        QCOMPARE(failureOf(engine_.goOnline(again, JoinMode::merge)), QString());
        QCOMPARE(
            count("SELECT no FROM sales s JOIN customers c ON c.id = s.customer_id WHERE c.name = 'Offline'"),
            qint64(2));
        QCOMPARE(count("SELECT no FROM purchases WHERE total = 22220"), qint64(2));
        QCOMPARE(refs("S-00001"), qint64(0));
        QCOMPARE(refs("P-00001"), qint64(0));
        QCOMPARE(refs("S-00002"), qint64(2));
        QCOMPARE(refs("P-00002"), qint64(2));
        QCOMPARE(
            count(
                "SELECT COUNT(*) FROM stock_moves WHERE reason IN ('sale_del', 'purchase_del') AND ref = ''"),
            qint64(2));
        // Renamed with their documents, they wait to go up.
        QVERIFY(engine_.pending() > 0);
        // A hears of the merge before B's next run: B's moves went up naming no bill, so
        // none of them shows under A's S-00001 or P-00001.
        use(a);
        QTRY_VERIFY_WITH_TIMEOUT(engine_.state() == SyncState::idle, 30000);
        QCOMPARE(failureOf(engine_.sync(true)), QString());
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), qint64(2));
        QCOMPARE(refs("S-00001"), qint64(0));
        QCOMPARE(refs("P-00001"), qint64(0));
        use(b);
        QTRY_VERIFY_WITH_TIMEOUT(engine_.state() == SyncState::idle, 30000);
        QCOMPARE(failureOf(engine_.sync(true)), QString());
        QCOMPARE(engine_.pending(), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM sync_doc_refs"), qint64(0));
        const std::string dumpB = syncDump();
        // A, online, syncs as it starts.
        use(a);
        QTRY_COMPARE_WITH_TIMEOUT(refs("S-00002"), qint64(2), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(engine_.state() == SyncState::idle, 30000);
        QCOMPARE(failureOf(engine_.sync(true)), QString());
        QCOMPARE(refs("P-00002"), qint64(2));
        QCOMPARE(syncDump(), dumpB);
    }

    // Two computers: A sells and buys online (the server's S-00001 and P-00001). B made its
    // own S-00001 and P-00001 offline and merged, but its first sync never reached the
    // server and it went offline again, its documents still waiting for numbers. Its owner
    // then uploads: the import numbers them 2, and B's moves follow as after a merge, go up
    // with the new names, and both computers end alike.
    void uploadKeepsReferencesTrue() {
        TestServer s;
        QVERIFY(startServer(s));
        Relay relay(s.port());
        point(relay.base());
        bool cut = false;
        relay.fault = [&](const QByteArray& line) {
            return cut && line.contains("/sync/") ? Relay::Fault::cut : Relay::Fault::none;
        };
        const auto login = [this] {
            return valueOf(engine_.login(QStringLiteral("03001234567"), QStringLiteral("secret1")));
        };
        Computer a, b;
        const OnlineAccount acc = signup("03001234567");
        use(a);
        QCOMPARE(failureOf(engine_.goOnline(acc, JoinMode::merge)), QString());
        buy(std::nullopt, {buyLine(1, 5, 0, 1111)}, 0);
        sell(addCustomer(QStringLiteral("Online")), {cylLine(1, 1)});
        QCOMPARE(failureOf(engine_.sync(true)), QString());
        QCOMPARE(count("SELECT no FROM sales"), qint64(1));

        use(b);
        buy(std::nullopt, {buyLine(1, 10, 0, 2222)}, 0);
        sell(addCustomer(QStringLiteral("Offline")), {cylLine(1, 2)});
        cut = true;
        QVERIFY(!failureOf(engine_.goOnline(login(), JoinMode::merge)).isEmpty());
        QCOMPARE(failureOf(engine_.goOffline()), QString());
        QCOMPARE(count("SELECT COUNT(no) FROM sales") + count("SELECT COUNT(no) FROM purchases"), qint64(0));
        // Their moves name no number, as their documents hold none, and still know them.
        QCOMPARE(refs("S-00001"), qint64(0));
        QCOMPARE(refs("P-00001"), qint64(0));
        QCOMPARE(count("SELECT COUNT(*) FROM sync_doc_refs"), qint64(4));
        cut = false;
        QCOMPARE(failureOf(engine_.goOnline(login(), JoinMode::upload)), QString());
        QCOMPARE(count("SELECT no FROM sales"), qint64(2));
        QCOMPARE(count("SELECT no FROM purchases"), qint64(2));
        QCOMPARE(refs("S-00001"), qint64(0));
        QCOMPARE(refs("P-00001"), qint64(0));
        QCOMPARE(refs("S-00002"), qint64(2));
        QCOMPARE(refs("P-00002"), qint64(2));
        QCOMPARE(failureOf(engine_.sync(true)), QString());
        QCOMPARE(engine_.pending(), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM sync_doc_refs"), qint64(0));
        // A, online, syncs as it starts: its own documents went with the upload, B's came
        // with their names. (The import moves every row's time, so the two files differ
        // in those.)
        use(a);
        QTRY_VERIFY_WITH_TIMEOUT(engine_.state() == SyncState::idle, 30000);
        QCOMPARE(failureOf(engine_.sync(true)), QString());
        QCOMPARE(count("SELECT no FROM sales"), qint64(2));
        QCOMPARE(refs("S-00002"), qint64(2));
        QCOMPARE(refs("P-00002"), qint64(2));
    }

    // An upload keeps this computer's numbers, and the service goes on from the highest a
    // document holds: a sale or purchase deleted here above it had the number the next
    // online one gets. After the upload their moves name no document, here and on the
    // computer that downloads the shop.
    void uploadDropsNumbersGivenAgain() {
        TestServer s;
        QVERIFY(startServer(s));
        Computer a, b;
        const OnlineAccount acc = signup("03001234567");
        use(a);
        buy(std::nullopt, {buyLine(1, 10, 0, 2222)}, 0);
        Repo::deletePurchase(buy(std::nullopt, {buyLine(1, 3, 0, 3333)}, 0));
        sell(addCustomer(QStringLiteral("Kept")), {cylLine(1, 1)});
        Repo::deleteSale(sell(addCustomer(QStringLiteral("Taken back")), {cylLine(1, 1)}));
        QCOMPARE(refs("S-00002"), qint64(4));
        QCOMPARE(refs("P-00002"), qint64(3));
        QCOMPARE(failureOf(engine_.goOnline(acc, JoinMode::upload)), QString());
        QCOMPARE(refs("S-00001"), qint64(2));
        QCOMPARE(refs("P-00001"), qint64(2));
        QCOMPARE(refs("S-00002"), qint64(0));
        QCOMPARE(refs("P-00002"), qint64(0));
        QCOMPARE(engine_.pending(), 0);
        // The next sale and purchase online take those numbers.
        sell(addCustomer(QStringLiteral("Next")), {cylLine(1, 1)});
        buy(std::nullopt, {buyLine(1, 1, 0, 2222)}, 0);
        QCOMPARE(failureOf(engine_.sync(true)), QString());
        QCOMPARE(count("SELECT MAX(no) FROM sales"), qint64(2));
        QCOMPARE(count("SELECT MAX(no) FROM purchases"), qint64(2));
        QCOMPARE(refs("S-00002") + refs("P-00002"), qint64(0));
        const auto unnamed = [] {
            return count(
                "SELECT COUNT(*) FROM stock_moves WHERE reason IN ('sale_del', 'purchase_del') AND ref = ''");
        };
        QCOMPARE(unnamed(), qint64(2));
        use(b);
        const OnlineAccount again =
            valueOf(engine_.login(QStringLiteral("03001234567"), QStringLiteral("secret1")));
        QCOMPARE(failureOf(engine_.goOnline(again, JoinMode::download)), QString());
        QCOMPARE(count("SELECT MAX(no) FROM sales"), qint64(2));
        QCOMPARE(refs("S-00001"), qint64(2));
        QCOMPARE(refs("S-00002") + refs("P-00002"), qint64(0));
        QCOMPARE(unnamed(), qint64(2));
    }

    // A failure to fetch the counts, or counts that did not all come, fail: never an
    // empty online shop.
    void serverCountsFailures_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("server error") << jsonReply(500, {{"message", "Something went wrong on the server. Try "
                                                                     "again later."}})
                                      << QStringLiteral("Something went wrong on the server. Try again later.");
        QTest::newRow("no counts") << jsonReply(200, {{"version", 3}}) << ApiClient::kFormatMessage;
        QTest::newRow("a count missing")
            << jsonReply(200, {{"counts", {{"customers", 0}, {"sales", 0}, {"payments", 0}}}})
            << ApiClient::kFormatMessage;
        QTest::newRow("a count no number")
            << jsonReply(200, {{"counts", {{"customers", 0}, {"sales", "0"}, {"payments", 0}, {"purchases", 0}}}})
            << ApiClient::kFormatMessage;
        QTest::newRow("not an object") << jsonReply(200, json::array()) << ApiClient::kFormatMessage;
    }
    void serverCountsFailures() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        FaultServer peer(reply);
        OnlineAccount acc;
        acc.syncServer = peer.base();
        acc.token = QStringLiteral("t");
        QCOMPARE(failureOf(engine_.serverCounts(acc)), message);
        QVERIFY(peer.requests.value(0).startsWith("GET /backend/api/sync/status "));
    }

    // A token file that is damaged, or holds a token the service does not know, ends
    // the next run signed out.
    void damagedTokenFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("damaged") << QByteArray("\x01\x02{\"tok");
        QTest::newRow("no object") << QByteArray("[\"token\"]");
        QTest::newRow("no token") << QByteArray("{\"user\":\"x\"}");
        QTest::newRow("foreign token") << QByteArray("{\"token\":\"nN2rfS0wHq7lYb1Xk3pZQ8vJt5cE9aUd4gM6oIyWsBf\"}");
        QTest::newRow("number token") << QByteArray("{\"token\":12345}");
    }
    void damagedTokenFile() {
        QFETCH(QByteArray, content);
        TestServer s;
        QVERIFY(startServer(s));
        Computer a;
        const OnlineAccount acc = signup("03001234567");
        use(a);
        QCOMPARE(failureOf(engine_.goOnline(acc, JoinMode::merge)), QString());
        QCOMPARE(valueOf(engine_.readToken()), acc.token);
        {
            QFile f(SyncService::authFile());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        QCOMPARE(failureOf(engine_.sync(true)), QStringLiteral("Please log in again."));
        QCOMPARE(engine_.state(), SyncState::signedOut);
        QCOMPARE(engine_.lastError(), QStringLiteral("Please log in again."));
    }

    // Logging in again after being signed out may merge silently only into the same
    // online shop.
    void sameShopOnly() {
        TestServer s;
        QVERIFY(startServer(s));
        Computer a;
        const OnlineAccount first = signup("03001234567", "First");
        const OnlineAccount other = signup("03007654321", "Other");
        QVERIFY(first.shopId() != other.shopId());
        use(a);
        QVERIFY(!engine_.sameShop(first));
        QCOMPARE(failureOf(engine_.goOnline(first, JoinMode::merge)), QString());
        QCOMPARE(setting(a, "sync_shop"), first.shopId());
        const OnlineAccount again = valueOf(engine_.login(QStringLiteral("03001234567"), QStringLiteral("secret1")));
        const OnlineAccount colleague = addUser(s, "03110000000", "salesman");
        QVERIFY(engine_.sameShop(again));
        QVERIFY(engine_.sameShop(colleague));
        QVERIFY(!engine_.sameShop(other));
        OnlineAccount noShop = again;
        noShop.user.erase("shop");
        QVERIFY(!engine_.sameShop(noShop));
    }

    // Going offline sends what is left, logs out, drops the token and the mode; every
    // local record stays, also when the service cannot be reached.
    void goOffline_data() {
        QTest::addColumn<bool>("serverUp");
        QTest::newRow("service up") << true;
        QTest::newRow("service down") << false;
    }
    // The computer's shop goes (its settings with it) while a run waits for the service:
    // the run ends there, without reading what is gone.
    void runOutlivingItsShopStops() {
        TestServer s;
        QVERIFY(startServer(s));
        Relay relay(s.port());
        point(relay.base());
        bool hold = false;
        relay.fault = [&](const QByteArray& line) {
            return hold && line.contains("/sync/push") ? Relay::Fault::delayAnswer : Relay::Fault::none;
        };
        const OnlineAccount acc = signup("03001234567");
        Computer a;
        use(a);
        QCOMPARE(failureOf(engine_.goOnline(acc, JoinMode::merge)), QString());
        QTRY_COMPARE(engine_.state(), SyncState::idle);
        addCustomer(QStringLiteral("Waiting to go"));
        hold = true;
        const QFuture<void> run = engine_.sync(true);
        QTRY_COMPARE(relay.delayed(), 1);
        a.app.reset();
        relay.release();
        QVERIFY(finish(run));
        QVERIFY(!engine_.isOnline());
    }

    void goOffline() {
        QFETCH(bool, serverUp);
        TestServer s;
        QVERIFY(startServer(s));
        Computer a;
        const OnlineAccount acc = signup("03001234567");
        use(a);
        addCustomer(QStringLiteral("Before"));
        QCOMPARE(failureOf(engine_.goOnline(acc, JoinMode::merge)), QString());
        const qint64 late = addCustomer(QStringLiteral("Late"));
        QCOMPARE(dirtyRows(), qint64(1));
        const QString base = s.base();
        if (!serverUp) s.stop();
        QCOMPARE(failureOf(engine_.goOffline()), QString());
        QCOMPARE(engine_.state(), SyncState::offline);
        QCOMPARE(engine_.lastError(), QString());
        QVERIFY(!QFileInfo::exists(SyncService::authFile()));
        QCOMPARE(setting(a, "sync_mode"), QString());
        QCOMPARE(setting(a, "sync_role"), QString());
        QCOMPARE(setting(a, "sync_cursor"), QStringLiteral("0"));
        QCOMPARE(setting(a, "sync_user"), QStringLiteral("Noor"));
        QCOMPARE(setting(a, "sync_server"), base);
        QVERIFY(!Repo::serverNumbering());
        QCOMPARE(count("SELECT COUNT(*) FROM customers"), qint64(2));
        QCOMPARE(count("SELECT COUNT(*) FROM cylinder_types"), qint64(4));
        if (serverUp) {
            // The late change went up before the log-out, which ended the sign-in.
            QCOMPARE(dirtyRows(), qint64(0));
            QCOMPARE(meWith(s, acc.token), QStringLiteral("Please log in again."));
        } else {
            QCOMPARE(count("SELECT dirty FROM customers WHERE id = " + std::to_string(late)), qint64(1));
        }
        // Offline already: nothing is sent, the file and settings are still set.
        QFile f(SyncService::authFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"token\":\"x\"}");
        f.close();
        // The service writes a request's log line after its answer: the last one (the
        // refused "me" above) is waited for, and a marker after the step, so that any
        // request the step made has its line in by then.
        const char* refusedMe = "auth/me 401";
        if (serverUp) QTRY_VERIFY(s.accessLog().contains(refusedMe));
        const QByteArray log = s.accessLog();
        QCOMPARE(failureOf(engine_.goOffline()), QString());
        if (serverUp) {
            QCOMPARE(meWith(s, acc.token), QStringLiteral("Please log in again."));
            QTRY_COMPARE(s.accessLog().count(refusedMe), log.count(refusedMe) + 1);
            const QByteArray now = s.accessLog();
            QVERIFY(now.startsWith(log));
            QCOMPARE(now.mid(log.size()).count('\n'), 1);  // the marker's line alone
        } else {
            QCOMPARE(s.accessLog(), log);
        }
        QVERIFY(!QFileInfo::exists(SyncService::authFile()));
        QCOMPARE(setting(a, "sync_cursor"), QStringLiteral("0"));
    }

    // A database that fails as the shop goes offline (here the kept server rows cannot
    // be dropped) leaves it online as it was: its sign-in, mode, role and kept rows stay,
    // and it syncs again. Once the database works, going offline drops them all.
    void goOfflineFailingLeavesItOnline() {
        TestServer s;
        QVERIFY(startServer(s));
        Computer a;
        const OnlineAccount acc = signup("03001234567");
        use(a);
        QCOMPARE(failureOf(engine_.goOnline(acc, JoinMode::merge)), QString());
        AppDb::db().exec(
            "INSERT INTO sync_refused (tbl, uid, version, reason, row) VALUES "
            "('customers', '77777777777777777777777777777777', 1, 'kept', '{}');"
            "CREATE TRIGGER test_block BEFORE DELETE ON sync_refused "
            "BEGIN SELECT RAISE(ABORT, 'the disk failed'); END");
        QVERIFY(failureOf(engine_.goOffline()).contains(QStringLiteral("the disk failed")));
        QVERIFY(QFileInfo::exists(SyncService::authFile()));
        QCOMPARE(setting(a, "sync_mode"), QStringLiteral("online"));
        QCOMPARE(setting(a, "sync_role"), QStringLiteral("owner"));
        QVERIFY(setting(a, "sync_cursor").toLongLong() > 0);
        QCOMPARE(count("SELECT COUNT(*) FROM sync_refused"), qint64(1));
        QVERIFY(Repo::serverNumbering());
        QVERIFY(engine_.state() != SyncState::offline);
        addCustomer(QStringLiteral("After"));
        QCOMPARE(failureOf(engine_.sync(true)), QString());
        QCOMPARE(engine_.pending(), 0);
        AppDb::db().exec("DROP TRIGGER test_block");
        QCOMPARE(failureOf(engine_.goOffline()), QString());
        QVERIFY(!QFileInfo::exists(SyncService::authFile()));
        QCOMPARE(setting(a, "sync_mode"), QString());
        QCOMPARE(count("SELECT COUNT(*) FROM sync_refused"), qint64(0));
    }

    // Forgetting drops the token and the numbering but no setting; the server's
    // sign-in ends without being waited for.
    void forget() {
        TestServer s;
        QVERIFY(startServer(s));
        Computer a;
        const OnlineAccount acc = signup("03001234567");
        use(a);
        QCOMPARE(failureOf(engine_.goOnline(acc, JoinMode::merge)), QString());
        const AppState::Settings before = a.app->settings();
        const QFuture<void> forgotten = engine_.forget();
        QCOMPARE(engine_.state(), SyncState::offline);
        QVERIFY(finish(forgotten));
        QVERIFY(!QFileInfo::exists(SyncService::authFile()));
        QVERIFY(!Repo::serverNumbering());
        QCOMPARE(a.app->settings(), before);
        QCOMPARE(setting(a, "sync_mode"), QStringLiteral("online"));
        QTRY_VERIFY_WITH_TIMEOUT(s.accessLog().contains("POST /backend/api/auth/logout 200"), 30000);
        QCOMPARE(meWith(s, acc.token), QStringLiteral("Please log in again."));
        // Without the service the call still ends at once.
        s.stop();
        (void)engine_.writeToken(QStringLiteral("some-token"));
        QVERIFY(finish(engine_.forget()));
        QVERIFY(!QFileInfo::exists(SyncService::authFile()));
    }

    // The token's store may keep its caller waiting (a locked keyring asks for its
    // password): joining, a sync run and going offline wait for it without holding the
    // UI thread, and its calls come in the order asked, the token stored before the
    // account's settings and before any read of it.
    void slowTokenStore() {
        TestServer s;
        QVERIFY(startServer(s));
        Computer a;
        const OnlineAccount acc = signup("03001234567");
        use(a);
        const auto held = std::make_shared<HeldProtector>();
        token_store::setProtector(held);
        const auto restore = qScopeGuard([&] {
            held->release(100);
            token_store::setProtector(nullptr);
        });
        // The UI thread's event loop ticks on while a call is held.
        int ticks = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
        tick.start();
        const auto heldNow = [&](int calls) {
            if (!QTest::qWaitFor([&] { return held->entered() == calls; }, 10000)) return false;
            const int before = ticks;
            return QTest::qWaitFor([&] { return ticks >= before + 5; }, 10000);
        };

        QElapsedTimer started;
        started.start();
        const QFuture<void> join = engine_.goOnline(acc, JoinMode::merge);
        QVERIFY(started.elapsed() < 5000);
        QVERIFY(heldNow(1));  // the token's store
        QVERIFY(!join.isFinished());
        QCOMPARE(setting(a, "sync_server"), QString());
        held->release();
        QVERIFY(heldNow(2));  // the first sync's read of it
        QVERIFY(!join.isFinished());
        QCOMPARE(setting(a, "sync_server"), s.base());
        held->release();
        QCOMPARE(failureOf(join), QString());
        QCOMPARE(engine_.state(), SyncState::idle);

        const QFuture<void> run = engine_.sync(true);
        QVERIFY(heldNow(3));
        QCOMPARE(engine_.state(), SyncState::syncing);
        held->release();
        QCOMPARE(failureOf(run), QString());
        QCOMPARE(engine_.state(), SyncState::idle);

        // Going offline reads the token for its last sync, then for the log-out.
        const QFuture<void> off = engine_.goOffline();
        QVERIFY(heldNow(4));
        held->release();
        QVERIFY(heldNow(5));
        QVERIFY(!off.isFinished());
        held->release();
        QCOMPARE(failureOf(off), QString());
        QCOMPARE(engine_.state(), SyncState::offline);
        QVERIFY(!QFileInfo::exists(SyncService::authFile()));
        QCOMPARE(meWith(s, acc.token), QStringLiteral("Please log in again."));
        QCOMPARE(held->entered(), 5);
        QVERIFY(!held->ranOn(QThread::currentThread()));
    }
};

TANKORA_TEST_MAIN(TstJoin)
#include "tst_join.moc"
