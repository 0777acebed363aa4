// The service's store under stress: two server processes writing one shop at once on
// PostgreSQL (nothing lost, no number twice, a reader following the change log misses
// nothing), a server killed in the middle of a push or an upload (nothing half-applied
// or left over, the retry converges), other shops' writes beside a held upload, attempt
// limits counted across processes, the upgrade of a first-schema database, and the
// start-up refusals of a store it cannot use.
#include "api_wait.h"
#include "support/plain_http.h"
#include "support/test_env.h"
#include "support/test_server.h"
#include "sync/api_client.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <map>
#include <set>
#include <thread>

using namespace tankora;
using tankora::testing::await;
using tankora::testing::failure;
using tankora::testing::PlainHttp;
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

QString signup(const QString& base, const std::string& phone = "03001234567") {
    const Json r = await(ApiClient(base).post(QStringLiteral("/auth/signup"), Json{{"mode", "online"},
                                                                                   {"shop_name", "S"},
                                                                                   {"owner_name", "O"},
                                                                                   {"phone", phone},
                                                                                   {"password", "secret1"},
                                                                                   {"client", "desktop"}}));
    return QString::fromStdString(r["token"].get<std::string>());
}

// An upload that replaces the shop by `sales` numbered sales and nothing else.
Json uploadBody(int sales) {
    Json tables = Json::object();
    for (const char* t : {"cylinder_types", "customers", "suppliers", "price_history", "customer_prices",
                          "sales", "sale_items", "payments", "cylinder_returns", "purchases",
                          "purchase_items", "supplier_payments", "stock_moves", "held_moves"})
        tables[t] = Json::array();
    const qint64 at = nowMs();
    for (int i = 0; i < sales; ++i) {
        Json row = sale(uidOf(5, i), at);
        row["no"] = i + 1;
        tables["sales"].push_back(std::move(row));
    }
    return {{"mode", "replace"},
            {"data",
             {{"format", "tankora-data"},
              {"schema", 1},
              {"exported_at",
               QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODateWithMs).toStdString()},
              {"tables", tables}}}};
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
        const QString held = QDir(s.folder()).filePath(QStringLiteral("push-held"));
        QVERIFY(s.start({{"test_push_hold_file", held.toStdString()}}));
        const QString token = signup(s.base());
        constexpr int kRows = 1500;
        std::vector<std::string> uids;
        for (int i = 0; i < kRows; ++i) uids.push_back(uidOf(7, i));
        const Json body = pushBody(uids);

        QFuture<Json> reply = ApiClient(s.base(), token).post(QStringLiteral("/sync/push"), body);
        // Killed once the push has written its rows inside its open transaction.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);
        if (TestServer::onPostgres()) {
            QString open;
            QVERIFY(s.sql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                         "AND xact_start IS NOT NULL AND pid <> pg_backend_pid()"),
                          &open));
            QVERIFY2(open.toInt() > 0, "the held push has no open transaction");
        }
        s.kill();
        QTRY_VERIFY_WITH_TIMEOUT(reply.isFinished(), 30000);

        // Nothing of the killed transaction stays.
        QVERIFY(s.restart());
        const auto after = allSales(s.base(), token);
        QVERIFY2(after.empty(), qPrintable(QString::number(after.size())));

        const Json retry = await(ApiClient(s.base(), token).post(QStringLiteral("/sync/push"), body), 120000);
        QCOMPARE(retry["rejected"].size(), size_t(0));
        QCOMPARE(retry["accepted"].get<int>(), kRows);
        const auto sales = allSales(s.base(), token);
        QCOMPARE(int(sales.size()), kRows);
        QVERIFY(numbersDense(sales));
    }

    // An upload that replaces a shop, held once its rows are written: another shop's
    // log-in (which writes its session) and push are answered meanwhile, and the
    // uploading shop reads as it was, on SQLite too, whose one writer the upload must not
    // hold for all its rows.
    void writesBesideAHeldUpload() {
        TestServer s;
        const QString held = QDir(s.folder()).filePath(QStringLiteral("upload-held"));
        QVERIFY(s.start({{"test_push_hold_file", held.toStdString()}}));
        const QString uploader = signup(s.base());
        (void)signup(s.base(), "03001234568");
        const Json before = await(pull(s.base(), uploader, 0, 5000));
        QFuture<Json> upload =
            ApiClient(s.base(), uploader).post(QStringLiteral("/sync/import"), uploadBody(3000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);

        QElapsedTimer t;
        t.start();
        const Json login =
            await(ApiClient(s.base()).post(
                      QStringLiteral("/auth/login"),
                      Json{{"login", "03001234568"}, {"password", "secret1"}, {"client", "desktop"}}),
                  20000);
        const QString other = QString::fromStdString(login["token"].get<std::string>());
        std::vector<std::string> uids;
        for (int i = 0; i < 10; ++i) uids.push_back(uidOf(8, i));
        const Json push =
            await(ApiClient(s.base(), other).post(QStringLiteral("/sync/push"), pushBody(uids)), 20000);
        QCOMPARE(push["accepted"].get<int>(), 10);
        qInfo("log-in and push beside the held upload: %lld ms", t.elapsed());

        const Json during = await(pull(s.base(), uploader, 0, 5000));
        QCOMPARE(during["changes"], before["changes"]);
        QCOMPARE(during["version"], before["version"]);
        QVERIFY(!upload.isFinished());
        s.kill();
    }

    // The server dies in an upload: held with every row written, or at a moment of its
    // writing (a share of the time the same upload takes whole). After the restart the
    // shop is as it was, or, killed once it was taken, the whole upload; never a part of
    // it. Nothing else of the upload stays in the store, and the upload sent again lands
    // whole.
    void killedMidUpload_data() {
        QTest::addColumn<int>("atPercent");  // 0: held
        QTest::newRow("held with its rows written") << 0;
        QTest::newRow("half way") << 50;
        QTest::newRow("near its end") << 90;
        QTest::newRow("about its answer") << 100;
    }
    void killedMidUpload() {
        QFETCH(int, atPercent);
        TestServer s;
        const QString held = QDir(s.folder()).filePath(QStringLiteral("upload-held"));
        QVERIFY(atPercent > 0 ? s.start() : s.start({{"test_push_hold_file", held.toStdString()}}));
        constexpr int kSales = 3000;
        const Json body = uploadBody(kSales);
        qint64 killAfterMs = 0;
        if (atPercent > 0) {
            // The time of the same upload on this server, by another shop.
            const QString other = signup(s.base(), "03001234569");
            QElapsedTimer t;
            t.start();
            (void)await(ApiClient(s.base(), other).post(QStringLiteral("/sync/import"), body), 120000);
            killAfterMs = t.elapsed() * atPercent / 100;
        }
        const QString token = signup(s.base());
        const Json before = await(pull(s.base(), token, 0, 5000));
        QString rows;
        QVERIFY(s.sql(QStringLiteral("SELECT count(*) FROM rows"), &rows));
        QElapsedTimer sent;
        sent.start();
        const ApiClient::Query name{{QStringLiteral("upload"), QStringLiteral("killed")}};
        QFuture<Json> reply = ApiClient(s.base(), token).send("POST", QStringLiteral("/sync/import"), body, name);
        if (atPercent > 0) {
            while (sent.elapsed() < killAfterMs && !reply.isFinished()) QTest::qWait(1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);
            QString during;
            if (TestServer::onPostgres()) {
                QVERIFY(s.sql(
                    QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                   "AND xact_start IS NOT NULL AND pid <> pg_backend_pid()"),
                    &during));
                QVERIFY2(during.toInt() > 0, "the held upload has no open transaction");
            } else {
                // Every row of it written, under a key the shop does not hold yet.
                QVERIFY(s.sql(QStringLiteral("SELECT count(*) FROM rows"), &during));
                QVERIFY2(during.toInt() >= rows.toInt() + kSales, qPrintable(during));
            }
        }
        s.kill();
        QTRY_VERIFY_WITH_TIMEOUT(reply.isFinished(), 30000);

        QVERIFY(s.restart());
        const Json after = await(pull(s.base(), token, 0, 5000));
        const auto left = [&] {
            QString n;
            return s.sql(QStringLiteral("SELECT count(*) FROM rows"), &n) ? n.toInt() : -1;
        };
        const bool asItWas = after["changes"] == before["changes"] && after["version"] == before["version"];
        if (atPercent == 0) QVERIFY2(asItWas, "a held upload changed the shop");
        // The app asking after it is never told it was taken when it was not, and is told
        // so when it was, though its process died before it answered (both stores keep
        // the upload taken in the database, in its last step).
        QFuture<Json> state = ApiClient(s.base(), token).get(QStringLiteral("/sync/import"), name);
        if (asItWas) {
            const ApiException e = failure(state);
            QCOMPARE(e.statusCode(), 404);
            QCOMPARE(e.code().value_or(QString()), QStringLiteral("UPLOAD_UNKNOWN"));
        } else {
            const Json done = await(state);
            QCOMPARE(done["state"], Json("done"));
            QCOMPARE(done["counts"]["sales"], Json(kSales));
        }
        if (asItWas) {
            QTRY_COMPARE_WITH_TIMEOUT(left(), rows.toInt(), 10000);
        } else {
            // Taken whole: every sale with its number, the shop's rows before it deleted.
            const auto sales = allSales(s.base(), token);
            QCOMPARE(int(sales.size()), kSales);
            QVERIFY(numbersDense(sales));
            for (const Json& t : after["changes"].value("cylinder_types", Json::array()))
                QCOMPARE(t.value("deleted", 0), 1);
            QTRY_COMPARE_WITH_TIMEOUT(left(), rows.toInt() + kSales, 10000);
        }
        qInfo("killed after %lld ms: the shop %s", qint64(sent.elapsed()), asItWas ? "as it was" : "uploaded whole");

        const Json retry =
            await(ApiClient(s.base(), token).post(QStringLiteral("/sync/import"), body), 120000);
        QCOMPARE(retry["counts"]["sales"].get<int>(), kSales);
        const auto sales = allSales(s.base(), token);
        QCOMPARE(int(sales.size()), kSales);
        QVERIFY(numbersDense(sales));
    }

    // The app follows its upload by name through any process that serves the shop: under
    // way while its process works on it (and a second upload of the shop refused there
    // too), then its answer; and when the process that took it dies before it is taken,
    // it ended, never under way for ever and never taken. On SQLite, whose one process is
    // started again, the same.
    void uploadFollowedByAnyProcess() {
        const bool pg = TestServer::onPostgres();
        TestServer a, b;
        const QString held = QDir(a.folder()).filePath(QStringLiteral("upload-held"));
        QVERIFY(a.start({{"test_push_hold_file", held.toStdString()}}));
        if (pg) QVERIFY(b.start(a.storeConfig()));
        const std::string head = "Authorization: Bearer " + signup(a.base()).toStdString() + "\r\n";
        const std::string body = uploadBody(50).dump();
        // Sent to `a` on a thread of its own.
        struct Upload {
            std::thread thread;
            PlainHttp::Answer answer;
        };
        const auto upload = [&](Upload& u, const std::string& name) {
            u.thread = std::thread([&, name, port = a.port()] {
                PlainHttp h(port, 120000);
                u.answer = h.send("POST", "/backend/api/sync/import?upload=" + name, head, body);
            });
        };
        Upload first, second;
        const auto joinAll = qScopeGuard([&] {
            QFile::remove(held);
            for (Upload* u : {&first, &second})
                if (u->thread.joinable()) u->thread.join();
        });
        const auto ask = [&](TestServer& s, const std::string& name) {
            return PlainHttp(s.port(), 20000).send("GET", "/backend/api/sync/import?upload=" + name, head);
        };
        const auto code = [](const PlainHttp::Answer& x) {
            return Json::parse(x.body, nullptr, false).value("code", std::string());
        };
        const auto state = [](const PlainHttp::Answer& x) {
            return Json::parse(x.body, nullptr, false).value("state", std::string());
        };
        TestServer& other = pg ? b : a;

        if (pg) {
            upload(first, "first");
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);
            PlainHttp::Answer x = ask(b, "first");
            QCOMPARE(x.status, 200);
            QCOMPARE(state(x), std::string("running"));
            const PlainHttp::Answer busy =
                PlainHttp(b.port(), 20000).send("POST", "/backend/api/sync/import?upload=beside", head, body);
            QCOMPARE(busy.status, 409);
            QCOMPARE(code(busy), std::string("UPLOAD_BUSY"));
            QVERIFY(QFile::remove(held));
            first.thread.join();
            QCOMPARE(first.answer.status, 200);
            x = ask(b, "first");
            QCOMPARE(x.status, 200);
            const Json done = Json::parse(x.body);
            QCOMPARE(done["state"], Json("done"));
            QCOMPARE(done["version"], Json::parse(first.answer.body)["version"]);
            QCOMPARE(done["counts"]["sales"], Json(50));
        }

        // The process dies with the upload held in its transaction.
        upload(second, "second");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);
        if (pg) QCOMPARE(state(ask(b, "second")), std::string("running"));
        a.kill();
        second.thread.join();
        QCOMPARE(second.answer.status, 0);
        if (!pg) QVERIFY(a.restart());
        QElapsedTimer t;
        t.start();
        PlainHttp::Answer x;
        for (;;) {
            x = ask(other, "second");
            // Under way until the database sees the process gone, then ended.
            if (x.status != 200 || t.elapsed() > 30000) break;
            QCOMPARE(state(x), std::string("running"));
            QTest::qWait(50);
        }
        QCOMPARE(x.status, 404);
        QCOMPARE(code(x), std::string("UPLOAD_UNKNOWN"));
        qInfo("the killed upload read as ended after %lld ms", t.elapsed());

        // The shop is free for the next upload, through the process that lives.
        const PlainHttp::Answer again =
            PlainHttp(other.port(), 120000).send("POST", "/backend/api/sync/import?upload=third", head, body);
        QCOMPARE(again.status, 200);
        x = ask(other, "third");
        QCOMPARE(x.status, 200);
        QCOMPARE(state(x), std::string("done"));
    }

    // A shop replaced by a small upload deletes its account while its old rows are still
    // being dropped, and a new shop signs up: the new shop has an id of its own, its first
    // pull holds its own seed rows and nothing else, and they stay when the drop goes on
    // or when the server dies in the drop and starts again.
    void deletedShopsRowsStayGone_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("the drop goes on") << false;
        QTest::newRow("the server dies in the drop") << true;
    }
    void deletedShopsRowsStayGone() {
        QFETCH(bool, killed);
        TestServer s;
        const QString held = QDir(s.folder()).filePath(QStringLiteral("drop-held"));
        QVERIFY(s.start({{"test_drop_hold_file", held.toStdString()}}));
        const QString gone = signup(s.base());
        const Json goneShop = await(ApiClient(s.base(), gone).get(QStringLiteral("/auth/me")))["user"]["shop"];
        std::vector<std::string> uids;
        for (int i = 0; i < 3000; ++i) uids.push_back(uidOf(6, i));
        QCOMPARE(await(ApiClient(s.base(), gone).post(QStringLiteral("/sync/push"), pushBody(uids)), 60000)
                     ["accepted"]
                         .get<int>(),
                 3000);
        QFuture<Json> upload = ApiClient(s.base(), gone).post(QStringLiteral("/sync/import"), uploadBody(2));
        // The old rows are dropped after the upload let the shop go; PostgreSQL writes
        // the upload in one transaction and drops nothing later.
        if (TestServer::onPostgres())
            await(upload, 60000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);
        QCOMPARE(await(ApiClient(s.base(), gone)
                           .post(QStringLiteral("/auth/delete-account"),
                                 Json{{"password", "secret1"}, {"confirm", "DELETE"}}))["scope"],
                 Json("shop"));

        const QString fresh = signup(s.base(), "03001234569");
        const Json freshShop =
            await(ApiClient(s.base(), fresh).get(QStringLiteral("/auth/me")))["user"]["shop"];
        const auto onlyItsSeed = [&] {
            const Json page = await(pull(s.base(), fresh, 0, 5000));
            std::map<std::string, size_t> tables;
            for (const auto& [table, rows] : page["changes"].items()) tables[table] = rows.size();
            const std::map<std::string, size_t> seed = {{"cylinder_types", 4}, {"price_history", 4}};
            if (tables == seed && !page["more"].get<bool>()) return true;
            qWarning("the new shop's pull: %s", page["changes"].dump().substr(0, 300).c_str());
            return false;
        };
        QVERIFY(onlyItsSeed());
        QVERIFY2(freshShop["id"] != goneShop["id"], freshShop.dump().c_str());
        if (killed) {
            s.kill();
        } else {
            if (!TestServer::onPostgres()) QVERIFY(QFile::remove(held));
            QTRY_VERIFY_WITH_TIMEOUT(upload.isFinished(), 30000);
            QVERIFY(onlyItsSeed());
        }
        QTRY_VERIFY_WITH_TIMEOUT(upload.isFinished(), 30000);
        QVERIFY(s.restart());
        QVERIFY(onlyItsSeed());
        QString left;
        QVERIFY(s.sql(QStringLiteral("SELECT count(*) FROM rows"), &left));
        QCOMPARE(left.trimmed(), QStringLiteral("8"));
    }

    // A large shop's deletion takes its rows away a chunk at a time, each a short step of
    // the writer: while the drop is held after its first chunk, the shop is gone (its
    // sign-in ended) and another shop signs in and pushes at once; when the drop goes on,
    // none of the deleted shop's rows stay, and the other shop's are all there.
    void largeShopsDeletionInSteps() {
        if (TestServer::onPostgres())
            QSKIP("PostgreSQL deletes a shop in one transaction of its own, beside the other shops' writers");
        TestServer s;
        const QString held = QDir(s.folder()).filePath(QStringLiteral("drop-held"));
        QVERIFY(s.start({{"test_drop_hold_file", held.toStdString()}}));
        const QString big = signup(s.base());
        QVERIFY(!signup(s.base(), "03001234570").isEmpty());
        std::vector<std::string> uids;
        for (int i = 0; i < 3000; ++i) uids.push_back(uidOf(7, i));
        QCOMPARE(await(ApiClient(s.base(), big).post(QStringLiteral("/sync/push"), pushBody(uids)), 60000)
                     ["accepted"]
                         .get<int>(),
                 3000);
        const QFuture<Json> gone =
            ApiClient(s.base(), big)
                .post(QStringLiteral("/auth/delete-account"), Json{{"password", "secret1"}, {"confirm", "DELETE"}});
        const auto release = qScopeGuard([&] { QFile::remove(held); });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 60000);
        QVERIFY(!gone.isFinished());

        QElapsedTimer beside;
        beside.start();
        const Json login = await(ApiClient(s.base())
                                     .post(QStringLiteral("/auth/login"), Json{{"login", "03001234570"},
                                                                              {"password", "secret1"},
                                                                              {"client", "desktop"}}));
        const QString again = QString::fromStdString(login["token"].get<std::string>());
        QCOMPARE(await(ApiClient(s.base(), again).post(QStringLiteral("/sync/push"), pushBody({uidOf(8, 0)})))
                     ["accepted"]
                         .get<int>(),
                 1);
        QVERIFY2(beside.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms").arg(beside.elapsed())));
        try {
            await(ApiClient(s.base(), big).get(QStringLiteral("/auth/me")));
            QFAIL("the deleted shop's sign-in still lives");
        } catch (const ApiException& e) {
            QCOMPARE(e.statusCode(), 401);
        }

        QVERIFY(QFile::remove(held));
        QCOMPARE(await(gone, 60000)["scope"], Json("shop"));
        QString left;
        QVERIFY(s.sql(QStringLiteral("SELECT count(*) FROM rows"), &left));
        QCOMPARE(left.trimmed(), QStringLiteral("9"));
        QVERIFY(s.sql(QStringLiteral("SELECT count(*) FROM loose_rows"), &left));
        QCOMPARE(left.trimmed(), QStringLiteral("0"));
    }

    // Wrong passwords spread over two processes on one database are stopped at the
    // tenth, as on one process; so are guesses of many logins from one address at the
    // fiftieth. Both limits end with their window, on either process.
    void attemptLimitsShared_data() {
        QTest::addColumn<int>("processes");
        QTest::newRow("one process") << 1;
        QTest::newRow("two processes") << 2;
    }
    void attemptLimitsShared() {
        QFETCH(int, processes);
        if (processes > 1 && !TestServer::onPostgres()) QSKIP("a SQLite store is served by one process");
        constexpr int kWindowMs = 10000;
        TestServer a, b;
        QVERIFY(a.start({{"test_limit_window_ms", kWindowMs}}));
        Json second = a.storeConfig();
        second["test_limit_window_ms"] = kWindowMs;
        // Processes that share a database share the secret too (the limits' keys are
        // sealed with it, as the e-mail codes are).
        second["secret_file"] = QDir(a.folder()).filePath(QStringLiteral("secret.key")).toStdString();
        if (processes > 1) QVERIFY(b.start(second));
        const QString bases[] = {a.base(), processes > 1 ? b.base() : a.base()};
        (void)signup(a.base());
        const auto login = [&](int via, const std::string& id, const std::string& password) {
            return ApiClient(bases[via % 2])
                .post(QStringLiteral("/auth/login"),
                      Json{{"login", id}, {"password", password}, {"client", "desktop"}});
        };
        const auto refusedOnBoth = [&](const std::string& id) {
            for (int via = 0; via < 2; ++via) {
                const ApiException e = failure(login(via, id, "secret1"));
                if (e.statusCode() != 429 ||
                    e.message() != QLatin1String("Too many attempts. Try again in 1 minute.")) {
                    qWarning("via %d: %d %s", via, e.statusCode(), qPrintable(e.message()));
                    return false;
                }
            }
            return true;
        };
        QElapsedTimer clock;
        clock.start();

        qint64 firstCounted = 0;  // by then the first failure was counted
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(failure(login(i, "03001234567", "wrong1")).code(),
                     std::optional<QString>(QStringLiteral("BAD_LOGIN")));
            if (i == 0) firstCounted = clock.elapsed();
        }
        QVERIFY(refusedOnBoth("03001234567"));
        // 40 more failures from this address, each on a login of its own.
        for (int i = 0; i < 40; ++i)
            QCOMPARE(failure(login(i, "0301" + std::to_string(1000000 + i), "wrong1")).statusCode(), 401);
        QVERIFY(refusedOnBoth("03019999999"));
        const qint64 refusedAt = clock.elapsed();
        QVERIFY2(refusedAt < kWindowMs, "the tries outlasted the window they are counted in");

        // Once the first failure has left the window, both limits are one below theirs.
        QTest::qWait(int(firstCounted + kWindowMs + 300 - refusedAt));
        QVERIFY(!await(login(1, "03001234567", "secret1"))["token"].get<std::string>().empty());
    }

    // Wrong passwords for one login sent all at once, over both processes: tries still
    // in flight count as well, so no more than ten are answered as wrong, the rest 429.
    void triesInFlightCount_data() { attemptLimitsShared_data(); }
    void triesInFlightCount() {
        QFETCH(int, processes);
        if (processes > 1 && !TestServer::onPostgres()) QSKIP("a SQLite store is served by one process");
        TestServer a, b;
        QVERIFY(a.start());
        Json second = a.storeConfig();
        second["secret_file"] = QDir(a.folder()).filePath(QStringLiteral("secret.key")).toStdString();
        if (processes > 1) QVERIFY(b.start(second));
        const int ports[] = {a.port(), processes > 1 ? b.port() : a.port()};
        (void)signup(a.base());

        constexpr int kTries = 40;
        const std::string body =
            Json{{"login", "03001234567"}, {"password", "wrong1"}, {"client", "desktop"}}.dump();
        std::atomic<int> ready{0}, refused{0}, wrong{0}, other{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kTries; ++i)
            threads.emplace_back([&, i] {
                PlainHttp h(ports[i % 2], 60000);
                ++ready;
                while (ready.load() < kTries) std::this_thread::yield();
                const int status = h.send("POST", "/backend/api/auth/login", {}, body).status;
                ++(status == 401 ? wrong : status == 429 ? refused : other);
            });
        for (std::thread& t : threads) t.join();
        QCOMPARE(other.load(), 0);
        QCOMPARE(wrong.load() + refused.load(), kTries);
        // Fewer is possible: tries that meet in flight may all be turned away.
        QVERIFY2(wrong.load() <= 10, qPrintable(QString::number(wrong.load())));
    }

    // A database of the first schema holds its texts as they were pushed, U+E000 and
    // what follows it too. The upgrade keeps them reading back so, and the limits work on
    // it; a second start changes nothing more. A row left under the id of a shop long
    // gone never reaches a shop signed up after the upgrade.
    void firstSchemaTextsKept() {
        TestServer s;
        QVERIFY(s.start());
        const QString token = signup(s.base());
        const std::string uid = uidOf(9, 1);
        QCOMPARE(
            await(ApiClient(s.base(), token).post(QStringLiteral("/sync/push"), pushBody({uid})))["accepted"]
                .get<int>(),
            1);
        s.stop();
        const bool pg = s.storeConfig()["store"] == "postgres";
        const QString mark = pg ? QStringLiteral("chr(57344)") : QStringLiteral("char(57344)");
        const QString note = QStringLiteral("'a' || %1 || '0b' || %1 || '1c' || %1").arg(mark);
        const QString address = QStringLiteral("'Road ' || %1 || '1'").arg(mark);
        // What the first schema looks like: no table of limits, and texts as pushed.
        const QString firstSchema =
            (pg ? QStringLiteral(
                      "UPDATE rows SET data = jsonb_set(data, '{note}', to_jsonb(%1)) WHERE uid = '%3'; "
                      "ALTER TABLE rows DROP COLUMN created_by; DROP INDEX ix_rows_customer; "
                      "DROP INDEX ix_rows_supplier; DROP TABLE uploads; DROP TABLE commits; "
                      "UPDATE schema_version SET version = 1; ")
                : QStringLiteral("UPDATE rows SET data = json_set(data, '$.note', %1) WHERE uid = '%3'; "
                                 "ALTER TABLE shops DROP COLUMN rows_key; DROP TABLE loose_rows; "
                                 "DROP TABLE rows_key_floor; ALTER TABLE rows DROP COLUMN created_by; "
                                 "DROP INDEX ix_rows_customer; DROP INDEX ix_rows_supplier; DROP TABLE commits; "
                                 "DROP TABLE uploads_taken; INSERT INTO rows VALUES (2, 'sales', '%3', 1, 1, 0, '{}'); "
                                 "PRAGMA user_version = 1; ")) +
            QStringLiteral("UPDATE shops SET address = %2; DROP TABLE limit_hits;");
        QString out;
        QVERIFY2(s.sql(firstSchema.arg(note, address, QString::fromStdString(uid)), &out), qPrintable(out));

        const std::string m = "\xEE\x80\x80";
        const std::string noteText = "a" + m + "0b" + m + "1c" + m, addressText = "Road " + m + "1";
        for (int start = 0; start < 2; ++start) {
            QVERIFY(s.restart());
            const Json page = await(pull(s.base(), token, 0, 5000));
            const Json sales = page["changes"].value("sales", Json::array());
            QCOMPARE(sales.size(), size_t(1));
            QCOMPARE(sales[0]["note"].get<std::string>(), noteText);
            QCOMPARE(page["shop"]["address"].get<std::string>(), addressText);
        }
        QString version;
        QVERIFY(s.sql(
            pg ? QStringLiteral("SELECT version FROM schema_version") : QStringLiteral("PRAGMA user_version"),
            &version));
        QCOMPARE(version, QStringLiteral("10"));
        // The upgraded rows take the login that writes them.
        QCOMPARE(await(ApiClient(s.base(), token)
                           .post(QStringLiteral("/sync/push"), pushBody({uidOf(9, 2)})))["accepted"]
                     .get<int>(),
                 1);
        QCOMPARE(failure(ApiClient(s.base()).post(
                             QStringLiteral("/auth/login"),
                             Json{{"login", "03001234567"}, {"password", "wrong1"}, {"client", "desktop"}}))
                     .code(),
                 std::optional<QString>(QStringLiteral("BAD_LOGIN")));
        const QString later = signup(s.base(), "03001234568");
        const Json page = await(pull(s.base(), later, 0, 5000));
        QCOMPARE(page["changes"].value("sales", Json::array()), Json::array());
        QCOMPARE(page["changes"]["cylinder_types"].size(), size_t(4));
    }

    // A SQLite database of the schema before login ids were kept from coming back: the
    // upgrade keeps its logins, their sessions and index, and the next login's id is
    // above every id a table names, a removed login's session or row maker among them.
    void upgradedLoginIdsAboveNamedOnes_data() {
        QTest::addColumn<QString>("naming");
        QTest::newRow("a session") << "INSERT INTO sessions (token_hash, user_id, created_at, last_seen_at, "
                                      "expires_at) VALUES (x'00', 900, 0, 0, 0);";
        QTest::newRow("a row's maker") << "UPDATE rows SET created_by = 900 WHERE tbl = 'sales';";
    }
    void upgradedLoginIdsAboveNamedOnes() {
        QFETCH(QString, naming);
        if (TestServer::onPostgres()) QSKIP("BIGSERIAL never hands an id out twice");
        TestServer s;
        QVERIFY(s.start());
        const QString token = signup(s.base());
        const Json owner = await(ApiClient(s.base(), token).get(QStringLiteral("/auth/me")))["user"];
        QCOMPARE(await(ApiClient(s.base(), token).post(QStringLiteral("/sync/push"), pushBody({uidOf(8, 1)})))
                     ["accepted"]
                         .get<int>(),
                 1);
        s.stop();
        // The users table as the fifth schema made it: its ids the largest plus one (and
        // without the later schemas' indexes and write ranges).
        const QString fifth = QStringLiteral(
            "DROP INDEX ix_rows_customer; DROP INDEX ix_rows_supplier; DROP TABLE commits; "
            "DROP TABLE uploads_taken; ALTER TABLE users RENAME TO users_old; "
            "CREATE TABLE users (id INTEGER PRIMARY KEY, shop_id INTEGER NOT NULL, name TEXT NOT NULL, "
            "phone_norm TEXT NOT NULL UNIQUE, email_lc TEXT UNIQUE, email_verified INTEGER NOT NULL DEFAULT 0, "
            "role TEXT NOT NULL CHECK (role IN ('owner', 'manager', 'salesman')), "
            "is_super INTEGER NOT NULL DEFAULT 0, pw_hash TEXT NOT NULL, created_at INTEGER NOT NULL); "
            "INSERT INTO users SELECT * FROM users_old; DROP TABLE users_old; "
            "CREATE INDEX ix_users_shop ON users(shop_id); "
            "DELETE FROM sqlite_sequence WHERE name IN ('users', 'users_old'); PRAGMA user_version = 5; ");
        QString out;
        QVERIFY2(s.sql(fifth + naming, &out), qPrintable(out));
        QVERIFY(s.restart());

        QCOMPARE(await(ApiClient(s.base(), token).get(QStringLiteral("/auth/me")))["user"].dump(), owner.dump());
        QCOMPARE(await(pull(s.base(), token, 0, 5000))["changes"]["sales"].size(), size_t(1));
        const QString later = signup(s.base(), "03001234569");
        const qint64 id =
            await(ApiClient(s.base(), later).get(QStringLiteral("/auth/me")))["user"]["id"].get<qint64>();
        QVERIFY2(id > 900, qPrintable(QString::number(id)));
        QVERIFY(s.sql(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = "
                                     "'ix_users_shop'"),
                      &out));
        QCOMPARE(out.trimmed(), QStringLiteral("1"));
    }

    // A store the server cannot use stops it at start, with the reason on its log.
    void startupRefusals_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("newer schema") << "schema"
                                      << "newer than this server's (10)";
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
                              ? QStringLiteral("UPDATE schema_version SET version = 11")
                              : QStringLiteral("PRAGMA user_version = 11")));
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
