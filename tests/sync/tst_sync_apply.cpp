// Writing server rows on this computer, without a server: after every pull page and every
// push reply the stock counters and held cylinders are exactly what a full rebuild from
// the moves gives, whatever the rows did to the moves (new, changed, moved to another
// type or customer, deleted, refused by the database); and the count of unsent changes
// is exact through every kind of write while it reads only the rows marked dirty, and is
// made at start only while the shop is online.
#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include "data/app_state.h"
#include "data/db.h"
#include "data/repo.h"
#include "data/sync_tables.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"
#include "sync/api_client.h"
#include "sync/sync_service.h"

using namespace tankora;
using namespace tankora::testing;
using json = nlohmann::ordered_json;

namespace {

const std::string kType1 = "seedtype000000000000000000000001";
const std::string kType2 = "seedtype000000000000000000000002";

std::string uidOf(const std::string& table, const std::string& where) {
    SQLite::Statement q(AppDb::db(),
                        "SELECT uid FROM " + table + " WHERE " + where + " ORDER BY rowid LIMIT 1");
    return q.executeStep() ? q.getColumn(0).getString() : std::string();
}

// The counters as the app keeps them, in a stable text.
std::string counters() {
    SQLite::Database& db = AppDb::db();
    json out = json::array();
    SQLite::Statement t(db, "SELECT id, full_qty, empty_qty FROM cylinder_types ORDER BY id");
    while (t.executeStep())
        out.push_back({t.getColumn(0).getInt64(), t.getColumn(1).getInt64(), t.getColumn(2).getInt64()});
    SQLite::Statement h(db,
                        "SELECT customer_id, type_id, qty, deposit FROM customer_cylinders ORDER BY 1, 2");
    while (h.executeStep())
        out.push_back({h.getColumn(0).getInt64(), h.getColumn(1).getInt64(), h.getColumn(2).getInt64(),
                       h.getColumn(3).getDouble()});
    // The cylinders out of each type, kept from the held cache.
    SQLite::Statement k(db, "SELECT type_id, qty FROM type_held WHERE qty <> 0 ORDER BY type_id");
    while (k.executeStep()) out.push_back({k.getColumn(0).getInt64(), k.getColumn(1).getInt64()});
    return out.dump();
}

// The counters a full rebuild from every move gives, the database left as it was.
std::string rebuilt() {
    SQLite::Transaction tx(AppDb::db());  // rolled back when it goes
    Repo::recomputeCounters();
    return counters();
}

qint64 number(const std::string& sql) {
    return AppDb::db().execAndGet(sql).getInt64();
}

qint64 full1() {
    return number("SELECT full_qty FROM cylinder_types WHERE uid = '" + kType1 + "'");
}

// The held count of a customer (by uid) and type 1; -1 when the pair has no row.
qint64 held1(const std::string& customerUid) {
    SQLite::Statement q(AppDb::db(),
                        "SELECT h.qty FROM customer_cylinders h JOIN customers c ON c.id = h.customer_id "
                        "WHERE c.uid = ? AND h.type_id = (SELECT id FROM cylinder_types WHERE uid = ?)");
    q.bind(1, customerUid);
    q.bind(2, kType1);
    return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

// Every unsent change counted the slow way: the tombstones and every table's dirty rows,
// read without any index.
int bruteCount() {
    int n = int(number("SELECT COUNT(*) FROM sync_tombstones"));
    for (const SyncTable& t : sync_tables::syncTables)
        n += int(number("SELECT COUNT(*) FROM " + t.name.toString().toStdString() +
                        " NOT INDEXED WHERE dirty = 1"));
    return n;
}

std::string plan(const std::string& sql) {
    SQLite::Statement q(AppDb::db(), "EXPLAIN QUERY PLAN " + sql);
    std::string out;
    while (q.executeStep()) out += q.getColumn(3).getString() + "\n";
    return out;
}

}  // namespace

class TstSyncApply : public QObject {
    Q_OBJECT

    // The server's new customer, its stock moves and its held move, by uid.
    const std::string cust_ = "c0000000000000000000000000000001";
    const std::string m1_ = "a0000000000000000000000000000001";
    const std::string m2_ = "a0000000000000000000000000000002";
    const std::string m3_ = "a0000000000000000000000000000003";
    const std::string h1_ = "b0000000000000000000000000000001";
    std::string localMove_;
    // Later than any local change, so the conflict rule never keeps a local row.
    qint64 at_ = 4000000000000;

    json customer() {
        return {{"uid", cust_},     {"updated_at", ++at_},  {"name", "Server customer"},
                {"type", "retail"}, {"opening_balance", 0}, {"active", 1},
                {"deleted", 0}};
    }
    json stock(const std::string& uid, const std::string& type, int full, int empty) {
        json r = {{"uid", uid}, {"updated_at", ++at_}};
        if (!type.empty()) r["type_uid"] = type;
        r.update({{"date", "2026-12-01 10:00:00"},
                  {"full_delta", full},
                  {"empty_delta", empty},
                  {"reason", "sale"},
                  {"ref", ""},
                  {"kg_delta", 0.0},
                  {"deleted", 0}});
        return r;
    }
    json held(const std::string& customer, int qty, double deposit) {
        return {{"uid", h1_},
                {"updated_at", ++at_},
                {"customer_uid", customer},
                {"type_uid", kType1},
                {"qty_delta", qty},
                {"deposit_delta", deposit},
                {"reason", "sale"},
                {"date", "2026-12-01 10:00:00"},
                {"ref", ""},
                {"deleted", 0}};
    }
    json tomb(const std::string& uid) { return {{"uid", uid}, {"updated_at", ++at_}, {"deleted", 1}}; }

    // The first page of most cases: a new customer with moves on two types and a held move.
    json firstPage() {
        return {{"customers", {customer()}},
                {"stock_moves", {stock(m1_, kType1, 5, -5), stock(m2_, kType2, -3, 3)}},
                {"held_moves", {held(cust_, 2, 2500)}}};
    }

    // The pages of a case by name.
    std::vector<json> pages(const QByteArray& name) {
        if (name == "new moves") return {firstPage()};
        if (name == "changed in a later page")
            return {firstPage(),
                    {{"stock_moves", {stock(m1_, kType1, 7, -7)}}, {"held_moves", {held(cust_, 3, 3750)}}}};
        if (name == "moved to another type or customer")
            return {firstPage(),
                    {{"stock_moves", {stock(m1_, kType2, 5, -5)}},
                     {"held_moves", {held(uidOf("customers", "name = 'Local'"), 2, 2500)}}}};
        if (name == "deleted")
            return {firstPage(), {{"stock_moves", {tomb(m1_)}}, {"held_moves", {tomb(h1_)}}}};
        if (name == "a local move changed by the server")
            return {{{"stock_moves", {stock(localMove_, kType1, 4, 0)}}}};
        if (name == "rows the database refuses")
            // Without its type the change of m1 cannot be stored; m3 goes in beside it.
            return {firstPage(), {{"stock_moves", {stock(m1_, "", 9, -9), stock(m3_, kType1, 1, 0)}}}};
        if (name == "the same page twice") return {firstPage(), firstPage()};
        return {};
    }

  private slots:
    void init() {
        freshShop();
        // Local history: 10 full cylinders of type 1 bought, 2 sold to a local customer.
        buy(std::nullopt, {buyLine(1, 10)}, 0);
        sell(addCustomer(QStringLiteral("Local")), {cylLine(1, 2)});
        localMove_ = uidOf("stock_moves", "type_id = 1 AND full_delta = 10");
        QVERIFY(!localMove_.empty());
        QCOMPARE(full1(), qint64(8));
        QCOMPARE(counters(), rebuilt());
    }

    void countersFollowThePages_data() {
        QTest::addColumn<qint64>("full");  // type 1's full count after the last page
        QTest::addColumn<qint64>("held");  // the server customer's type 1 after it (-1: no row)
        QTest::addColumn<int>("refused");  // rows the pages could not store
        QTest::newRow("new moves") << qint64(13) << qint64(2) << 0;
        QTest::newRow("changed in a later page") << qint64(15) << qint64(3) << 0;
        QTest::newRow("moved to another type or customer") << qint64(8) << qint64(-1) << 0;
        QTest::newRow("deleted") << qint64(8) << qint64(-1) << 0;
        QTest::newRow("a local move changed by the server") << qint64(2) << qint64(-1) << 0;
        QTest::newRow("rows the database refuses") << qint64(14) << qint64(2) << 1;
        QTest::newRow("the same page twice") << qint64(13) << qint64(2) << 0;
    }

    void countersFollowThePages() {
        QFETCH(qint64, full);
        QFETCH(qint64, held);
        QFETCH(int, refused);
        int skipped = 0;
        for (const json& page : pages(QTest::currentDataTag())) {
            skipped += int(SyncService::applyPage(page, 0).size());
            QCOMPARE(counters(), rebuilt());
        }
        QCOMPARE(full1(), full);
        QCOMPARE(held1(cust_), held);
        QCOMPARE(skipped, refused);
    }

    // The same pages written together, as a download join writes those that came while
    // the worker was busy: in one transaction, with the cursor of the last, they leave
    // the rows and counters they leave page by page.
    void countersFollowPagesWrittenTogether_data() { countersFollowThePages_data(); }
    void countersFollowPagesWrittenTogether() {
        QFETCH(qint64, full);
        QFETCH(qint64, held);
        QFETCH(int, refused);
        std::vector<SyncService::ParsedPage> batch;
        qint64 version = 10;
        for (const json& page : pages(QTest::currentDataTag())) {
            SyncService::ParsedPage p;
            p.changes = page;
            p.versionOk = true;
            p.version = ++version;
            p.more = true;
            p.stored[QStringLiteral("sync_cursor")] = QString::number(p.version);
            batch.push_back(std::move(p));
        }
        batch.back().more = false;
        const SyncService::PulledPage done = SyncService::writeParsed(batch, 0);
        QCOMPARE(counters(), rebuilt());
        QCOMPARE(full1(), full);
        QCOMPARE(held1(cust_), held);
        QCOMPARE(int(done.skipped.size()), refused);
        QVERIFY(done.applied);
        QVERIFY(done.versionOk);
        QVERIFY(!done.more);
        QCOMPARE(done.version, version);
        QCOMPARE(Repo::getSettings().value(QStringLiteral("sync_cursor")), QString::number(version));
    }

    // Refusals among pages written together: each is kept under its own page's version,
    // and a row a later page of them stores is kept no more.
    void refusalsOfPagesWrittenTogether() {
        const std::string other = "c0000000000000000000000000000002";
        json bad = customer();
        bad["name"] = nullptr;
        const json good = customer();
        json otherBad = customer();
        otherBad["uid"] = other;
        otherBad["name"] = nullptr;
        std::vector<SyncService::ParsedPage> batch(3);
        batch[0].changes = {{"customers", {bad}}};
        batch[1].changes = {{"customers", {good, otherBad}}};
        batch[2].changes = {{"stock_moves", {stock(m1_, kType1, 1, 0)}}};
        for (size_t i = 0; i < batch.size(); ++i) {
            batch[i].versionOk = true;
            batch[i].version = qint64(21 + i);
            batch[i].stored[QStringLiteral("sync_cursor")] = QString::number(batch[i].version);
        }
        const SyncService::PulledPage done = SyncService::writeParsed(batch, 0);
        QCOMPARE(done.skipped.size(), qsizetype(2));
        QCOMPARE(number("SELECT COUNT(*) FROM customers WHERE uid = '" + cust_ + "' AND name = 'Server customer'"),
                 qint64(1));
        QCOMPARE(number("SELECT COUNT(*) FROM sync_refused WHERE uid = '" + cust_ + "'"), qint64(0));
        QCOMPARE(number("SELECT version FROM sync_refused WHERE uid = '" + other + "'"), qint64(22));
        QCOMPARE(number("SELECT COUNT(*) FROM sync_refused"), qint64(1));
        QCOMPARE(Repo::getSettings().value(QStringLiteral("sync_cursor")), QStringLiteral("23"));
        QCOMPARE(counters(), rebuilt());
    }

    // A pull reply's rows and its cursor go in one transaction: a page that fails leaves
    // neither its rows nor its cursor, a page without rows moves the cursor alone, and a
    // reply without a usable cursor keeps its rows but not the cursor.
    void cursorStoredWithThePage_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("cursor");  // the stored sync_cursor after the reply
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("rows");  // the page's customer is in the table
        const json rows = firstPage();
        const auto reply = [](const json& changes, const json& version) {
            json r = {{"changes", changes}, {"version", version}, {"more", false}, {"role", "manager"}};
            return QByteArray::fromStdString(r.dump());
        };
        json broken = rows;
        broken["held_moves"].push_back(5);
        QTest::newRow("rows") << reply(rows, 7) << false << QStringLiteral("7") << QStringLiteral("manager")
                              << true;
        QTest::newRow("no rows") << reply(json::object(), 9) << false << QStringLiteral("9")
                                 << QStringLiteral("manager") << false;
        QTest::newRow("null changes")
            << reply(nullptr, 9) << false << QStringLiteral("9") << QStringLiteral("manager") << false;
        QTest::newRow("a row that is no object")
            << reply(broken, 7) << true << QStringLiteral("3") << QStringLiteral("") << false;
        QTest::newRow("changes no object")
            << reply(json::array(), 7) << true << QStringLiteral("3") << QStringLiteral("") << false;
        QTest::newRow("no usable version")
            << reply(rows, "7") << false << QStringLiteral("3") << QStringLiteral("") << true;
        QTest::newRow("no JSON") << QByteArray("{\"changes\": {") << true << QStringLiteral("3")
                                 << QStringLiteral("") << false;
        QTest::newRow("no object") << QByteArray("[1]") << true << QStringLiteral("3") << QStringLiteral("")
                                   << false;
    }

    void cursorStoredWithThePage() {
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        QFETCH(QString, cursor);
        QFETCH(QString, role);
        QFETCH(bool, rows);
        Repo::saveSettings({{QStringLiteral("sync_cursor"), QStringLiteral("3")}});
        bool failed = false;
        SyncService::PulledPage p;
        try {
            p = SyncService::writePulled(body, 0);
        } catch (const ApiException& e) {
            failed = true;
            QCOMPARE(e.message(), ApiClient::kFormatMessage);
        }
        QCOMPARE(failed, fails);
        const QMap<QString, QString> stored = Repo::getSettings();
        QCOMPARE(stored.value(QStringLiteral("sync_cursor")), cursor);
        QCOMPARE(stored.value(QStringLiteral("sync_role")), role);
        QCOMPARE(number("SELECT COUNT(*) FROM customers WHERE uid = '" + cust_ + "'"), qint64(rows ? 1 : 0));
        QCOMPARE(counters(), rebuilt());
        if (!fails) {
            // What the engine is told is what was stored.
            QCOMPARE(p.versionOk, cursor != QLatin1String("3"));
            QCOMPARE(p.stored.value(QStringLiteral("sync_cursor")), p.versionOk ? cursor : QString());
            QCOMPARE(p.applied, rows);
        }
    }

    // A page that ends inside one write of the service's ("partial", with more to come)
    // marks the shop as downloading in the transaction of its rows and cursor, so that a
    // stop after it still knows; a whole page, a last page, or one that fails marks nothing.
    void partialPageMarksTheShop_data() {
        QTest::addColumn<json>("reply");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("download");  // sync_download after the reply
        const json rows = firstPage();
        json broken = rows;
        broken["held_moves"].push_back(5);
        const auto reply = [](const json& changes, bool more, const json& partial) {
            json r = {{"changes", changes}, {"version", 7}, {"more", more}, {"role", "owner"}};
            if (!partial.is_null()) r["partial"] = partial;
            return r;
        };
        QTest::newRow("partial") << reply(rows, true, true) << false << QStringLiteral("1");
        QTest::newRow("partial without rows") << reply(json::object(), true, true) << false << QStringLiteral("1");
        QTest::newRow("whole") << reply(rows, true, false) << false << QString();
        QTest::newRow("an older service's") << reply(rows, true, nullptr) << false << QString();
        QTest::newRow("the last page") << reply(rows, false, true) << false << QString();
        QTest::newRow("not a flag") << reply(rows, true, "yes") << false << QString();
        QTest::newRow("a page that fails") << reply(broken, true, true) << true << QString();
    }
    void partialPageMarksTheShop() {
        QFETCH(json, reply);
        QFETCH(bool, fails);
        QFETCH(QString, download);
        Repo::saveSettings({{QStringLiteral("sync_cursor"), QStringLiteral("3")},
                            {QStringLiteral("sync_download"), QString()}});
        bool failed = false;
        SyncService::PulledPage p;
        try {
            p = SyncService::writePulled(QByteArray::fromStdString(reply.dump()), 0);
        } catch (const ApiException&) {
            failed = true;
        }
        QCOMPARE(failed, fails);
        const QMap<QString, QString> stored = Repo::getSettings();
        QCOMPARE(stored.value(QStringLiteral("sync_download")), download);
        QCOMPARE(stored.value(QStringLiteral("sync_cursor")), fails ? QStringLiteral("3") : QStringLiteral("7"));
        if (!fails) {
            QCOMPARE(p.partial, !download.isEmpty());
            QCOMPARE(p.stored.value(QStringLiteral("sync_download")), download);
        }
    }

    // A row the database refuses leaves nothing of itself, not even the placeholder parent
    // it made on the way; the rest of its page is written once.
    void refusedRowLeavesNoPlaceholder() {
        const std::string lost = "e0000000000000000000000000000001",
                          kept = "e0000000000000000000000000000002";
        const auto item = [&](const std::string& uid, const std::string& sale, bool typed) {
            json r = {{"uid", uid}, {"updated_at", ++at_}, {"sale_uid", sale}};
            if (typed) r["type_uid"] = kType1;
            r.update({{"qty", 1},
                      {"empty_qty", 1},
                      {"price", 10.0},
                      {"deposit", 0.0},
                      {"amount", 10.0},
                      {"kg", 0.0},
                      {"deleted", 0}});
            return r;
        };
        const qint64 sales = number("SELECT COUNT(*) FROM sales"),
                     items = number("SELECT COUNT(*) FROM sale_items");
        const json page = {{"sale_items",
                            {item("f0000000000000000000000000000001", lost, false),
                             item("f0000000000000000000000000000002", kept, true)}}};
        const QStringList refused = SyncService::applyPage(page, 0);
        QVERIFY2(refused.size() == 1, qPrintable(refused.join(u';')));
        QCOMPARE(number("SELECT COUNT(*) FROM sales"), sales + 1);
        QCOMPARE(number("SELECT COUNT(*) FROM sales WHERE uid = '" + lost + "'"), qint64(0));
        QCOMPARE(number("SELECT COUNT(*) FROM sales WHERE uid = '" + kept + "' AND date = '' AND dirty = 0"),
                 qint64(1));
        QCOMPARE(number("SELECT COUNT(*) FROM sale_items"), items + 1);
        QCOMPARE(counters(), rebuilt());
    }

    // A push whose refused rows the server sent back: the counters follow the rows put in
    // place, a local move's included.
    void countersFollowRefusedPushRows() {
        const json sent = SyncService::readPushBatch();
        QVERIFY(sent.contains("stock_moves"));
        json move = stock(localMove_, kType1, 1, 0);
        json reply = {{"rejected",
                       {{{"table", "stock_moves"}, {"uid", localMove_}, {"row", move}},
                        {{"table", "held_moves"},
                         {"uid", h1_},
                         {"row", held(uidOf("customers", "name = 'Local'"), 5, 0)}}}}};
        QVERIFY(SyncService::writePushReply(sent, reply, 0));
        QCOMPARE(counters(), rebuilt());
        QCOMPARE(full1(), qint64(-1));
        QCOMPARE(held1(uidOf("customers", "name = 'Local'")), qint64(7));
    }

    // A change the service refused with a reason and no row is kept as refused on push:
    // clean (not sent again), left alone by the retry of kept server rows, and counted
    // apart from them; one refused without a reason is given up as before. Sent again
    // once edited and taken, it is kept no more; the server's row of it in a pull ends it
    // too.
    void refusedPushKeptUntilItGoesIn() {
        const std::string asked = uidOf("customers", "name = 'Local'");
        const std::string moved = localMove_;
        const auto keptRow = [](const std::string& uid) {
            SQLite::Statement q(AppDb::db(), "SELECT version, reason, row FROM sync_refused WHERE uid = ?");
            q.bind(1, uid);
            if (!q.executeStep()) return json();
            return json{{"version", q.getColumn(0).getInt64()},
                        {"reason", q.getColumn(1).getString()},
                        {"row", json::parse(q.getColumn(2).getString())}};
        };
        json sent = SyncService::readPushBatch();
        const json reply = {{"rejected",
                             {{{"table", "customers"}, {"uid", asked}, {"reason", "ROLE"}},
                              {{"table", "stock_moves"}, {"uid", moved}}}}};
        QVERIFY(!SyncService::writePushReply(sent, reply, 0));
        QCOMPARE(SyncService::countPending(), 0);
        const json kept = keptRow(asked);
        QCOMPARE(kept["version"].get<qint64>(), SyncService::kRefusedOnPush);
        QCOMPARE(kept["reason"].get<std::string>(), std::string("ROLE"));
        QCOMPARE(kept["row"]["name"].get<std::string>(), std::string("Local"));
        QVERIFY(keptRow(moved).is_null());
        QCOMPARE(SyncService::KeptRows::total(SyncService::countKeptRows().pushed), 1);
        QCOMPARE(SyncService::KeptRows::total(SyncService::countKeptRows().pulled), 0);
        const SyncService::Retried retried = SyncService::retryRefused(0);
        QCOMPARE(retried.applied, 0);
        QCOMPARE(retried.kept, 1);
        QVERIFY(!keptRow(asked).is_null());

        // Edited, sent again and taken.
        AppDb::db().exec("UPDATE customers SET note = 'again' WHERE uid = '" + asked + "'");
        sent = SyncService::readPushBatch();
        QVERIFY(sent.contains("customers"));
        SyncService::writePushReply(sent, json::object(), 0);
        QVERIFY(keptRow(asked).is_null());
        QCOMPARE(SyncService::KeptRows::total(SyncService::countKeptRows().pushed), 0);

        // Refused again, then the server's row of it comes in a pull.
        AppDb::db().exec("UPDATE customers SET note = 'third' WHERE uid = '" + asked + "'");
        sent = SyncService::readPushBatch();
        SyncService::writePushReply(
            sent, json{{"rejected", {{{"table", "customers"}, {"uid", asked}, {"reason", "ROLE"}}}}}, 0);
        QCOMPARE(SyncService::KeptRows::total(SyncService::countKeptRows().pushed), 1);
        json server = sent["customers"][0];
        server["note"] = "the shop's";
        server["updated_at"] = server["updated_at"].get<qint64>() + 1000;
        SyncService::applyPage({{"customers", {server}}}, 0);
        QVERIFY(keptRow(asked).is_null());
        QCOMPARE(SyncService::KeptRows::total(SyncService::countKeptRows().pushed), 0);
    }

    void pendingCountIsExact() {
        QVERIFY(bruteCount() > 0);
        QCOMPARE(SyncService::countPending(), bruteCount());
        // A deletion leaves a tombstone.
        QVERIFY(Repo::deleteCustomer(addCustomer(QStringLiteral("Gone"))));
        QCOMPARE(SyncService::countPending(), bruteCount());
        // What the server took goes clean, batch by batch.
        const json sent = SyncService::readPushBatch();
        QVERIFY(SyncService::writePushReply(sent, json::object(), 0) == false);
        QCOMPARE(SyncService::countPending(), 0);
        QCOMPARE(bruteCount(), 0);
        // A failed write counts nothing of itself.
        {
            SQLite::Transaction tx(AppDb::db());
            AppDb::db().exec("UPDATE customers SET note = 'x'");
            QVERIFY(bruteCount() > 0);
        }
        QCOMPARE(SyncService::countPending(), 0);
        // Server rows stay clean; a local edit after them is counted once.
        SyncService::applyPage(firstPage(), 0);
        QCOMPARE(SyncService::countPending(), 0);
        AppDb::db().exec("UPDATE customers SET note = 'edited' WHERE uid = '" + cust_ + "'");
        QCOMPARE(SyncService::countPending(), 1);
        QCOMPARE(bruteCount(), 1);
    }

    // At start the engine counts only while the shop is online. Offline nothing shows the
    // figure, and on a shop never online every row is unsent: the count would read them
    // all ahead of the first screen's reads. With the worker held, an offline start is
    // over at once; an online one waits for the worker, then has the exact count.
    void startCountsOnlyOnline_data() {
        QTest::addColumn<bool>("online");
        QTest::newRow("offline") << false;
        QTest::newRow("online") << true;
    }

    void startCountsOnlyOnline() {
        QFETCH(bool, online);
        SyncService& engine = SyncService::instance();
        // No run reaches the network: without a token it ends signed out; no timer fires.
        engine.setTokenSource([] { return QString(); });
        engine.setTimer([](QObject* ctx, int, std::function<void()>) { return new QObject(ctx); });
        AppState app;
        app.loadNow();
        app.saveNow({{QStringLiteral("sync_mode"), online ? QStringLiteral("online") : QString()}});
        const int before = engine.pending();
        QVERIFY(bruteCount() > 0);
        QVERIFY(bruteCount() != before);

        QSemaphore held;
        bool released = false;
        // A failed check below still lets the worker go.
        const auto letGo = qScopeGuard([&] {
            if (!released) held.release();
        });
        QFuture<void> worker = AppDb::run([&held] { held.acquire(); });
        QFuture<void> started = engine.init(&app);
        QCOMPARE(started.isFinished(), !online);
        QCOMPARE(engine.state(), online ? SyncState::idle : SyncState::offline);
        held.release();
        released = true;
        QTRY_VERIFY(worker.isFinished() && started.isFinished());
        QCOMPARE(engine.pending(), online ? bruteCount() : before);
        if (online) {
            // The run after the count ends before the next case begins.
            QTRY_COMPARE(engine.state(), SyncState::signedOut);
            engine.setTokenSource({});
            app.saveNow({{QStringLiteral("sync_mode"), QString()}});
            (void)engine.init(&app);
        }
    }

    // The count and the push read the rows marked dirty through an index, not every row.
    void unsentRowsAreReadByIndex_data() {
        QTest::addColumn<QString>("table");
        for (const SyncTable& t : sync_tables::syncTables) QTest::newRow(t.name.data()) << QString(t.name);
    }

    void unsentRowsAreReadByIndex() {
        QFETCH(QString, table);
        const SyncTable* t = sync_tables::syncTable(table);
        QVERIFY(t);
        const std::string name = table.toStdString();
        const std::string index = "ix_" + name + "_dirty";
        const std::string count = plan("SELECT COUNT(*) FROM " + name + " WHERE dirty = 1");
        QVERIFY2(count.find(index) != std::string::npos, count.c_str());
        const std::string push = plan(SyncService::select(*t, "t.dirty = 1") + " ORDER BY t." +
                                      t->rowKey().toString().toStdString() + " LIMIT 800");
        QVERIFY2(push.find(index) != std::string::npos, push.c_str());
    }
};

TANKORA_TEST_MAIN(TstSyncApply)
#include "tst_sync_apply.moc"
