// The shop's saves on a disk that runs out of room or fails (full_disk_vfs.h), under the
// app's own connection and its journal layer: every kind of save, refused at the journal,
// at the database file or at a sync, part-way through what it writes. The refused save
// must fail, and leave nothing of itself: not in the file, not in what the same
// connection reads afterwards. With room again the next save is stored once, the file is
// sound (the full integrity check, indexes included), every kept figure equals its sum,
// and a new connection reads the same shop.
#include <QFile>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <functional>
#include <string>

#include <QScopeGuard>

#include <utility>
#include <vector>

#include "core/strings.h"
#include "data/app_state.h"
#include "data/db.h"
#include "data/repo.h"
#include "full_disk_vfs.h"
#include "shop_audit.h"
#include "support/online_shop.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"
#include "support/test_server.h"
#include "sync/api_client.h"
#include "sync/sync_service.h"

using namespace tankora;
using namespace tankora::testing;
using json = nlohmann::ordered_json;
using Place = FullDiskVfs::Place;
using Fault = FullDiskVfs::Fault;

Q_DECLARE_METATYPE(tankora::testing::FullDiskVfs::Place)
Q_DECLARE_METATYPE(tankora::testing::FullDiskVfs::Fault)

namespace {

FullDiskVfs& disk() {
    return FullDiskVfs::instance();
}

// What `read` gives, or the error it failed with: a comparison then fails on that text.
std::string orError(const std::function<std::string()>& read) {
    try {
        return read();
    } catch (const std::exception& e) {
        return std::string("failed: ") + e.what();
    }
}

// Every row of every table, in order: what connection `db` shows of the shop.
std::string allRows(SQLite::Database& db) {
    std::string out;
    SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (tables.executeStep()) {
        const std::string name = tables.getColumn(0).getString();
        out += name + ":\n";
        SQLite::Statement rows(db, "SELECT * FROM \"" + name + "\" ORDER BY rowid");
        while (rows.executeStep()) {
            for (int i = 0; i < rows.getColumnCount(); ++i) out += rows.getColumn(i).getString() + '|';
            out += '\n';
        }
    }
    return out;
}

std::string everything() {
    return orError([] { return allRows(AppDb::db()); });
}

// The same, read from the file by a connection of its own on SQLite's own file layer.
std::string inTheFile() {
    return orError([] {
        SQLite::Database db(AppDb::filePath().toStdString(), SQLite::OPEN_READONLY);
        return allRows(db);
    });
}

// The rows of every table, counted: equal for the same save made twice at other times.
std::string rowCounts() {
    SQLite::Database& db = AppDb::db();
    std::string out;
    SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (tables.executeStep()) {
        const std::string name = tables.getColumn(0).getString();
        out += name + ' ' + std::to_string(db.execAndGet("SELECT COUNT(*) FROM \"" + name + "\"").getInt64()) + '\n';
    }
    return out;
}

std::string counts() {
    return orError(rowCounts);
}

QString integrity() {
    return QString::fromStdString(
        orError([] { return AppDb::db().execAndGet("PRAGMA integrity_check").getString(); }));
}

// A pull page of `n` new customers, each with a counted stock move and a held move on
// the first factory type (no sale's: the sale's own rows would come in its page): large enough that its journal outgrows the journal layer's buffer.
json syncPage(int n) {
    const std::string type = "seedtype000000000000000000000001";
    json customers = json::array(), moves = json::array(), held = json::array();
    const qint64 at = 4000000000000;
    for (int i = 0; i < n; ++i) {
        char uid[40];
        const auto make = [&](char lead) {
            std::snprintf(uid, sizeof uid, "%c%031d", lead, i + 1);
            return std::string(uid);
        };
        const std::string customer = make('c');
        customers.push_back({{"uid", customer}, {"updated_at", at + i}, {"name", "Server customer " + std::to_string(i)},
                             {"type", "retail"}, {"opening_balance", 0}, {"active", 1}, {"deleted", 0}});
        moves.push_back({{"uid", make('a')}, {"updated_at", at + i}, {"type_uid", type},
                         {"date", "2026-12-01 10:00:00"}, {"full_delta", -1}, {"empty_delta", 1},
                         {"reason", "adjust"}, {"ref", ""}, {"kg_delta", 0.0}, {"deleted", 0}});
        held.push_back({{"uid", make('b')}, {"updated_at", at + i}, {"customer_uid", customer},
                        {"type_uid", type}, {"qty_delta", 1}, {"deposit_delta", 1250.0}, {"reason", "return"},
                        {"date", "2026-12-01 10:00:00"}, {"ref", ""}, {"deleted", 0}});
    }
    return {{"customers", customers}, {"stock_moves", moves}, {"held_moves", held}};
}

// One save of each kind, as the screens make it (the sync engine for the page).
std::function<void()> save(const QByteArray& kind, const Shop& shop, qint64 customer) {
    if (kind == "sale")
        return [=] {
            SaleOpts opts;
            opts.paid = 500;
            sell(customer, {cylLine(shop.cyl11, 2, 1), gasLine(shop.gas, 1.5)}, opts);
        };
    if (kind == "payment")
        return [=] {
            Repo::addPayment(customer, QDateTime::currentDateTime(), QStringLiteral("cash"),
                             QStringLiteral("on account"), 500);
        };
    if (kind == "purchase")
        return [=] { buy(shop.supplier, {buyLine(shop.cyl11, 3, 1), buyLine(shop.cyl45, 1)}, 4000); };
    if (kind == "stock") return [=] { Repo::setStock(shop.cyl45, 7, 3, QStringLiteral("counted")); };
    if (kind == "settings")
        return [] {
            Repo::saveSettings({{QStringLiteral("shop_name"), QStringLiteral("Gas Point")},
                                {QStringLiteral("receipt_footer"), QStringLiteral("Shukriya")}});
        };
    if (kind == "sync page") return [] { (void)SyncService::applyPage(syncPage(150), 0); };
    return {};
}

}  // namespace

class TstDiskFull : public QObject {
    Q_OBJECT

    Shop shop_;
    qint64 customer_ = 0;

    static QString baseCopy() { return dataDir().path() + QStringLiteral("/base.db"); }

    // The shop as set up, on the layer that can refuse, its pages read into the cache.
    void startFromBase() {
        AppDb::close();
        const QString path = AppDb::filePath();
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        QVERIFY(QFile::copy(baseCopy(), path));
        disk().clear();
        AppDb::setVfs(FullDiskVfs::kName);
        (void)everything();
    }

  private slots:
    void initTestCase() {
        (void)disk();
        shop_ = smallShop();
        customer_ = addCustomer(QStringLiteral("Ahmed Khan"), 500);
        addCustomer(QStringLiteral("Noor Hotel"), 0, QStringLiteral("wholesale"));
        // Some history, so the saves land among rows and index entries.
        for (int i = 0; i < 5; ++i) {
            SaleOpts opts;
            opts.paid = 1000;
            sell(customer_, {cylLine(shop_.cyl11, 1, 1)}, opts);
        }
        QVERIFY(checkInvariants());
        AppDb::close();
        QVERIFY(QFile::copy(AppDb::filePath(), baseCopy()));
    }

    void cleanup() {
        disk().clear();
        AppDb::close();
        AppDb::setVfs({});
    }

    void refusedSaveLeavesNothing_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<Place>("place");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("at");  // writes: per cent of what the save writes there; syncs: which one (-1: last)
        const struct {
            const char* name;
            Place place;
            Fault fault;
            int at;
        } points[] = {
            {"journal full at once", Place::Journal, Fault::NoSpace, 0},
            {"journal full half-way", Place::Journal, Fault::NoSpace, 50},
            {"journal I/O error half-way", Place::Journal, Fault::IoError, 50},
            {"journal short write", Place::Journal, Fault::ShortWrite, 50},
            {"file full half-way", Place::MainFile, Fault::NoSpace, 50},
            {"file I/O error at once", Place::MainFile, Fault::IoError, 0},
            {"file short write", Place::MainFile, Fault::ShortWrite, 50},
            {"first sync", Place::Sync, Fault::IoError, 0},
            {"last sync", Place::Sync, Fault::IoError, -1},
        };
        for (const char* kind : {"sale", "payment", "purchase", "stock", "settings", "sync page"})
            for (const auto& p : points)
                QTest::addRow("%s, %s", kind, p.name) << QByteArray(kind) << p.place << p.fault << p.at;
    }

    void refusedSaveLeavesNothing() {
        QFETCH(QByteArray, kind);
        QFETCH(Place, place);
        QFETCH(Fault, fault);
        QFETCH(int, at);
        const std::function<void()> write = save(kind, shop_, customer_);
        QVERIFY(write);

        // What the save writes where, and the shop it leaves, on a disk with room.
        startFromBase();
        const std::string before = everything();
        write();
        const FullDiskVfs::Written reached = disk().written();
        const qint64 written = place == Place::Journal ? reached.journalBytes : reached.mainBytes;
        const qint64 syncs = reached.syncs;
        const std::string savedOnce = counts();
        QVERIFY2(written > 0 && syncs > 0, qPrintable(QStringLiteral("%1 bytes, %2 syncs").arg(written).arg(syncs)));

        startFromBase();
        disk().arm(place, fault, place == Place::Sync ? (at < 0 ? syncs - 1 : at) : written * at / 100);
        bool refused = false;
        try {
            write();
        } catch (const std::exception& e) {
            refused = true;
            qInfo("refused: %s", e.what());
        }
        QVERIFY2(disk().refusals() > 0, "the disk refused nothing");
        QVERIFY2(refused, "a save the disk refused was reported done");

        // Room again. The same connection shows the shop as it was, and so does the file.
        disk().clear();
        QCOMPARE(everything(), before);
        QCOMPARE(inTheFile(), before);
        QCOMPARE(integrity(), QStringLiteral("ok"));
        QVERIFY(checkInvariants());

        // The next save is stored, once, into a sound file.
        write();
        QCOMPARE(counts(), savedOnce);
        QCOMPARE(integrity(), QStringLiteral("ok"));
        QVERIFY(checkInvariants());
        QVERIFY(documentProblems().isEmpty());
        const std::string after = everything();

        // A new connection, on SQLite's own file layer, reads the same.
        AppDb::close();
        AppDb::setVfs({});
        QCOMPARE(everything(), after);
        QCOMPARE(integrity(), QStringLiteral("ok"));
    }

    // A download join of a shop larger than one run reads, on a disk that fills after
    // the first page: until a pull reaches the shop's version the engine says the shop is
    // still downloading, with the disk's words as the reason, also once the app has
    // started again; with room again the next sync brings the rest and ends it.
    void downloadJoinOnAFullDisk() {
        testing::TestServer server;
        QVERIFY(testing::startOnline(server));
        const OnlineAccount owner = testing::signUpShop("03001234567", "Online Shop");
        // 2,800 customers in four pushes: more than one page of 2,000 rows and the rest of
        // the push it ends in.
        constexpr int kCustomers = 2800;
        QVERIFY(pushCustomers(server, owner, kCustomers));

        startFromBase();
        SyncService& engine = SyncService::instance();
        // The engine's timers wait for the test: the 0 ms one is the run that goes on.
        std::vector<std::pair<int, std::function<void()>>> timers;
        engine.setTimer([&timers](QObject* ctx, int ms, std::function<void()> fn) {
            timers.emplace_back(ms, std::move(fn));
            return new QObject(ctx);
        });
        SyncService::setPullPages(1);
        const auto restore = qScopeGuard([&engine] {
            SyncService::setPullPages(500);
            engine.setTimer({});
            (void)engine.forget();
        });
        const auto nextRun = [&timers]() -> std::function<void()> {
            for (auto it = timers.begin(); it != timers.end(); ++it)
                if (it->first == 0) {
                    std::function<void()> fn = std::move(it->second);
                    timers.erase(it);
                    return fn;
                }
            return {};
        };
        const auto customers = [] {
            return AppDb::db().execAndGet("SELECT COUNT(*) FROM customers").getInt64();
        };

        auto app = std::make_unique<AppState>();
        app->loadNow();
        QTRY_VERIFY(engine.init(app.get()).isFinished());
        QCOMPARE(testing::failureOf(engine.goOnline(owner, JoinMode::download)), QString());
        // One run read one page: part of the shop is here, and it says so.
        QVERIFY(engine.downloading());
        QCOMPARE(app->setting(QStringLiteral("sync_download")), QStringLiteral("1"));
        const qint64 firstPage = customers();
        QVERIFY2(firstPage > 0 && firstPage < kCustomers, qPrintable(QString::number(firstPage)));

        // The disk is full for the next page: its journal gets no room.
        disk().arm(Place::Journal, Fault::NoSpace, 0);
        std::function<void()> next = nextRun();
        QVERIFY(next);
        next();
        QTRY_VERIFY(engine.state() == SyncState::error);
        QVERIFY(engine.downloading());
        QCOMPARE(engine.lastError(), strings::t("fault_disk_full"));
        QCOMPARE(customers(), firstPage);
        // Opened again on the full disk: the opening writes nothing (the indexes the
        // download goes without wait for its end), so the shop opens as it was.
        AppDb::close();
        QCOMPARE(customers(), firstPage);

        // The app ends and starts again, on a disk with room: it still says so at once,
        // and its first sync brings the rest.
        disk().clear();
        AppDb::close();
        app = std::make_unique<AppState>();
        app->loadNow();
        (void)engine.init(app.get());
        QVERIFY(engine.downloading());
        QTRY_VERIFY_WITH_TIMEOUT(!engine.downloading(), testing::kOnlineWaitMs);
        QTRY_COMPARE(engine.state(), SyncState::idle);
        QCOMPARE(customers(), qint64(kCustomers));
        QCOMPARE(app->setting(QStringLiteral("sync_download")), QString());
        QVERIFY(!nextRun());
    }
};

TANKORA_TEST_MAIN(TstDiskFull)
#include "tst_disk_full.moc"
