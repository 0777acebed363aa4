// What a save reports when the disk refuses one of its syncs, the shop folder's included.
// Under synchronous = EXTRA SQLite removes the journal and then syncs the folder; a
// failure there is reported as the commit's error though the save is in the file. Every
// kind of save, refused at each of its sync calls in turn (full_disk_vfs.h): the answer
// must be what the file holds (done: the document is there; failed: nothing of it is),
// the file sound, every kept figure equal to its rows, and the same save tried again
// (the form keeps its uid) stores nothing twice.
#include <QFile>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <string>
#include <variant>

#include "data/db.h"
#include "data/fault.h"
#include "data/repo.h"
#include "full_disk_vfs.h"
#include "shop_audit.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;
using Place = FullDiskVfs::Place;

// Registers Place as a metatype so it can serve as a data column of answerIsWhatTheFileHolds_data.
Q_DECLARE_METATYPE(tankora::testing::FullDiskVfs::Place)

namespace {

// The one fault-injecting file layer that every test here arms, reads counts from and clears.
FullDiskVfs& disk() {
    return FullDiskVfs::instance();
}

// The settings the settings save writes.
const QMap<QString, QString>& newSettings() {
    // Static, so the settings save and inTheFile's check both use the very same key and value
    // pairs.
    static const QMap<QString, QString> pairs = {{QStringLiteral("shop_name"), QStringLiteral("Gas Point")},
                                                 {QStringLiteral("receipt_footer"), QStringLiteral("Shukriya")}};
    return pairs;
}

// One kind of save: how the screens make it, under a uid its form holds, and where its
// document lies (table; none for the settings and the saves of no document of their own,
// which tell by `holds` whether the file holds the change).
struct Save {
    // When table is set, inTheFile counts rows holding the save's uid in that table. run performs
    // the save and is handed the uid. When holds is set, it alone decides whether the file holds
    // the change, and it takes precedence over table.
    const char* table = nullptr;
    std::function<void(const QString& uid)> run;
    std::function<bool(SQLite::Database&)> holds = {};
};

// The shop's records a save changes besides the small shop: a customer with history, and
// a customer, a supplier and a type without any (deleted, not archived).
struct Records {
    // customer has history (sales, a payment and held cylinders), so deleting it only archives it.
    // The plain records have none, so they are really deleted. sale, payment and purchase are ids
    // of existing documents for the delete saves to remove.
    qint64 customer = 0;
    qint64 plainCustomer = 0;
    qint64 plainSupplier = 0;
    qint64 plainType = 0;
    qint64 sale = 0;
    qint64 payment = 0;
    qint64 purchase = 0;
};

// Whether `sql` (bound to `values`, integers or texts) finds a row.
bool found(SQLite::Database& db, const std::string& sql,
           std::initializer_list<std::variant<qint64, double, QString>> values) {
    // Values bind in order from index 1. The result is true when the first step yields a row.
    SQLite::Statement st(db, sql);
    int i = 1;
    for (const auto& v : values) {
        if (const auto* n = std::get_if<qint64>(&v))
            st.bind(i++, static_cast<int64_t>(*n));
        else if (const auto* d = std::get_if<double>(&v))
            st.bind(i++, *d);
        else
            st.bind(i++, std::get<QString>(v).toStdString());
    }
    return st.executeStep();
}

// Turns a kind name from kKinds into a Save. Document kinds pass the uid to their Repo call and
// are found by it. Edits, deletions and settings ignore the uid and are judged by holds or by the
// settings pairs. An unknown kind gives an empty Save with no run.
Save saveOf(const QByteArray& kind, const Shop& shop, const Records& rec) {
    // The save's time is taken once, when the Save is built, so a retry of the same Save reuses
    // the same timestamp.
    const QDateTime at = QDateTime::currentDateTime();
    // Copied into a local so the lambdas capture the id by value.
    const qint64 customer = rec.customer;
    if (kind == "new customer")
        return {"customers", [](const QString& uid) {
                    Customer c;
                    c.name = QStringLiteral("Zafar Hotel");
                    c.phone = QStringLiteral("03001234567");
                    c.type = QStringLiteral("wholesale");
                    c.openingBalance = 1200;
                    Repo::saveCustomer(c, uid);
                }};
    if (kind == "new supplier")
        return {"suppliers", [](const QString& uid) {
                    Supplier s;
                    s.name = QStringLiteral("Lahore Gas Depot");
                    s.openingBalance = 2500;
                    Repo::saveSupplier(s, uid);
                }};
    if (kind == "new type")
        return {"cylinder_types", [](const QString& uid) {
                    CylType t;
                    t.name = QStringLiteral("Test 15");
                    t.kg = 15;
                    t.price = 4200;
                    t.purchasePrice = 3900;
                    t.deposit = 2000;
                    t.fullQty = 4;
                    t.emptyQty = 1;
                    Repo::saveType(t, uid);
                }};
    // Edits ignore the uid. Each holds query looks for the exact new values, so a rolled-back edit
    // reads as absent.
    if (kind == "customer edited")
        return {nullptr,
                [=](const QString&) {
                    Customer c = *Repo::customer(customer);
                    c.name = QStringLiteral("Ahmed Khan & Sons");
                    c.openingBalance = 750;
                    Repo::saveCustomer(c);
                },
                [=](SQLite::Database& db) {
                    return found(
                        db, "SELECT 1 FROM customers WHERE id = ? AND name = ? AND opening_balance = 750",
                        {customer, QStringLiteral("Ahmed Khan & Sons")});
                }};
    if (kind == "supplier edited")
        return {nullptr,
                [=](const QString&) {
                    Supplier s = *Repo::supplier(shop.supplier);
                    s.phone = QStringLiteral("04235550000");
                    s.openingBalance = 1500;
                    Repo::saveSupplier(s);
                },
                [=](SQLite::Database& db) {
                    return found(
                        db, "SELECT 1 FROM suppliers WHERE id = ? AND phone = ? AND opening_balance = 1500",
                        {shop.supplier, QStringLiteral("04235550000")});
                }};
    if (kind == "type edited")
        return {nullptr,
                [=](const QString&) {
                    CylType t = typeOf(shop.cyl45);
                    t.name = QStringLiteral("Test 45 kg");
                    t.price = 12450;
                    Repo::saveType(t);
                },
                [=](SQLite::Database& db) {
                    return found(db,
                                 "SELECT 1 FROM cylinder_types WHERE id = ? AND name = ? AND price = 12450",
                                 {shop.cyl45, QStringLiteral("Test 45 kg")});
                }};
    if (kind == "prices changed")
        return {nullptr,
                [=](const QString&) {
                    Repo::setPrices(shop.cyl11, at, QStringLiteral("new rate"), 3010, 3420, 3330);
                },
                [=](SQLite::Database& db) {
                    return found(
                        db,
                        "SELECT 1 FROM cylinder_types WHERE id = ? AND purchase_price = 3010 AND price = 3420"
                        " AND wholesale_price = 3330",
                        {shop.cyl11});
                }};
    if (kind == "special price")
        return {
            nullptr, [=](const QString&) { Repo::setCustomerPrice(customer, shop.cyl11, 3125); },
            [=](SQLite::Database& db) {
                return found(
                    db,
                    "SELECT 1 FROM customer_prices WHERE customer_id = ? AND type_id = ? AND price = 3125",
                    {customer, shop.cyl11});
            }};
    // For removals, holds is negated: the file holds the change exactly when the row is gone.
    if (kind == "special price removed")
        return {nullptr, [=](const QString&) { Repo::setCustomerPrice(customer, shop.cyl45, std::nullopt); },
                [=](SQLite::Database& db) {
                    return !found(db, "SELECT 1 FROM customer_prices WHERE customer_id = ? AND type_id = ?",
                                  {customer, shop.cyl45});
                }};
    if (kind == "held corrected")
        return {nullptr, [=](const QString&) { Repo::setHeld(customer, shop.cyl11, 5, 2500); },
                [=](SQLite::Database& db) {
                    // The deposit is compared within 0.005 rather than for equality, because it is
                    // stored as a floating value.
                    return found(
                        db,
                        "SELECT 1 FROM customer_cylinders WHERE customer_id = ? AND type_id = ? AND qty = 5"
                        " AND abs(deposit - 2500) < 0.005",
                        {customer, shop.cyl11});
                }};
    // The customer has history, so deleteCustomer must return false and only archive. A failing
    // QVERIFY inside this lambda records the failure and returns from the lambda only.
    if (kind == "customer archived")
        return {nullptr, [=](const QString&) { QVERIFY(!Repo::deleteCustomer(customer)); },
                [=](SQLite::Database& db) {
                    return found(db, "SELECT 1 FROM customers WHERE id = ? AND active = 0", {customer});
                }};
    // The plain customer has no history, so this deletion must return true and remove the row.
    if (kind == "customer deleted")
        return {nullptr, [=](const QString&) { QVERIFY(Repo::deleteCustomer(rec.plainCustomer)); },
                [=](SQLite::Database& db) {
                    return !found(db, "SELECT 1 FROM customers WHERE id = ?", {rec.plainCustomer});
                }};
    if (kind == "supplier archived")
        return {nullptr, [=](const QString&) { QVERIFY(!Repo::deleteSupplier(shop.supplier)); },
                [=](SQLite::Database& db) {
                    return found(db, "SELECT 1 FROM suppliers WHERE id = ? AND active = 0", {shop.supplier});
                }};
    if (kind == "supplier deleted")
        return {nullptr, [=](const QString&) { QVERIFY(Repo::deleteSupplier(rec.plainSupplier)); },
                [=](SQLite::Database& db) {
                    return !found(db, "SELECT 1 FROM suppliers WHERE id = ?", {rec.plainSupplier});
                }};
    if (kind == "type archived")
        return {nullptr, [=](const QString&) { QVERIFY(!Repo::deleteType(shop.cyl45)); },
                [=](SQLite::Database& db) {
                    return found(db, "SELECT 1 FROM cylinder_types WHERE id = ? AND active = 0",
                                 {shop.cyl45});
                }};
    if (kind == "type deleted")
        return {nullptr, [=](const QString&) { QVERIFY(Repo::deleteType(rec.plainType)); },
                [=](SQLite::Database& db) {
                    return !found(db, "SELECT 1 FROM cylinder_types WHERE id = ?", {rec.plainType});
                }};
    // Only some delete saves carry holds queries. Each looks up the removed document's id, so the
    // check reads true once that row is gone.
    if (kind == "sale deleted")
        return {nullptr, [=](const QString&) { Repo::deleteSale(rec.sale); },
                [=](SQLite::Database& db) { return !found(db, "SELECT 1 FROM sales WHERE id = ?", {rec.sale}); }};
    if (kind == "payment deleted")
        return {nullptr, [=](const QString&) { Repo::deletePayment(rec.payment); },
                [=](SQLite::Database& db) {
                    return !found(db, "SELECT 1 FROM payments WHERE id = ?", {rec.payment});
                }};
    if (kind == "purchase deleted")
        return {nullptr, [=](const QString&) { Repo::deletePurchase(rec.purchase); },
                [=](SQLite::Database& db) {
                    return !found(db, "SELECT 1 FROM purchases WHERE id = ?", {rec.purchase});
                }};
    if (kind == "walk-in sale")
        return {"sales", [=](const QString& uid) {
                    const SaleLine line = cylLine(shop.cyl11, 1);
                    Repo::createSale(std::nullopt, at, {line}, QStringLiteral("cash"), QString(), 0, line.amount(),
                                     false, uid);
                }};
    if (kind == "customer sale")
        return {"sales", [=](const QString& uid) {
                    Repo::createSale(customer, at, {cylLine(shop.cyl11, 2, 1), gasLine(shop.gas, 1.5)},
                                     QStringLiteral("cash"), QStringLiteral("with gas"), 0, 500, true, uid);
                }};
    if (kind == "payment")
        return {"payments", [=](const QString& uid) {
                    Repo::addPayment(customer, at, QStringLiteral("cash"), QStringLiteral("on account"), 500, uid);
                }};
    if (kind == "purchase")
        return {"purchases", [=](const QString& uid) {
                    Repo::createPurchase(at, {buyLine(shop.cyl11, 3, 1), buyLine(shop.cyl45, 1)},
                                         QStringLiteral("cash"), QString(), shop.supplier, 4000, uid);
                }};
    if (kind == "supplier payment")
        return {"supplier_payments", [=](const QString& uid) {
                    Repo::addSupplierPayment(shop.supplier, 700, QStringLiteral("bank"), at, uid);
                }};
    if (kind == "return")
        return {"cylinder_returns", [=](const QString& uid) {
                    Repo::returnCylinders(customer, shop.cyl11, 1, QStringLiteral("back"), 0, uid);
                }};
    if (kind == "stock count")
        return {"stock_moves",
                [=](const QString& uid) { Repo::setStock(shop.cyl45, 7, 3, QStringLiteral("counted"), uid); }};
    if (kind == "gas weighed")
        return {"stock_moves",
                [=](const QString& uid) { Repo::setGasKg(shop.gas, QStringLiteral("weighed"), 17.25, uid); }};
    if (kind == "gas filled")
        return {"stock_moves", [=](const QString& uid) {
                    Repo::fillGas(shop.gas, shop.cyl11, 1, QStringLiteral("for the kitchen"), uid);
                }};
    // Settings have neither table nor holds, so inTheFile compares each pair of newSettings
    // against the settings table.
    if (kind == "settings") return {nullptr, [](const QString&) { Repo::saveSettings(newSettings()); }};
    return {};
}

// Every kind saveOf knows. Both fault tests build their rows from this list, so a kind added only
// to saveOf is never exercised.
const char* const kKinds[] = {"walk-in sale",
                              "customer sale",
                              "payment",
                              "purchase",
                              "supplier payment",
                              "return",
                              "stock count",
                              "gas weighed",
                              "gas filled",
                              "settings",
                              "new customer",
                              "new supplier",
                              "new type",
                              "customer edited",
                              "supplier edited",
                              "type edited",
                              "prices changed",
                              "special price",
                              "special price removed",
                              "held corrected",
                              "customer archived",
                              "customer deleted",
                              "supplier archived",
                              "supplier deleted",
                              "type archived",
                              "type deleted",
                              "sale deleted",
                              "payment deleted",
                              "purchase deleted"};

// Read by a connection of its own on SQLite's own file layer: whether the file holds the
// save (its document under `uid`, or every value of the settings save).
bool inTheFile(const Save& save, const QString& uid, qint64* copies = nullptr) {
    // A separate read-only connection, so the answer reflects what the file holds rather than the
    // state of the app's connection.
    SQLite::Database db(AppDb::filePath().toStdString(), SQLite::OPEN_READONLY);
    if (save.holds) return save.holds(db);
    if (!save.table) {
        // Every settings pair must be present with its exact value. One missing or different value
        // means the save is not in the file.
        for (auto it = newSettings().cbegin(); it != newSettings().cend(); ++it) {
            SQLite::Statement st(db, "SELECT value FROM settings WHERE key = ?");
            st.bind(1, it.key().toStdString());
            if (!st.executeStep() || QString::fromStdString(st.getColumn(0).getString()) != it.value())
                return false;
        }
        return true;
    }
    // The table name comes from the fixed strings in saveOf and is joined into the SQL directly.
    // Only the uid is bound.
    SQLite::Statement st(db, std::string("SELECT COUNT(*) FROM ") + save.table + " WHERE uid = ?");
    st.bind(1, uid.toStdString());
    st.executeStep();
    const qint64 n = st.getColumn(0).getInt64();
    // The count is handed back so the retry can check that exactly one copy of the document is
    // stored.
    if (copies) *copies = n;
    return n > 0;
}

// Runs the save again; the failure's text when it fails (empty when it is done).
QString failureOf(const Save& save, const QString& uid) {
    // Any std::exception from the save becomes its message text. An empty result means the save
    // went through.
    try {
        save.run(uid);
        return QString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// The rows of every table, counted.
std::string rowCounts() {
    // Produces one "name count" line per table, sorted by name, so two snapshots of the whole file
    // can be compared as plain strings. It reads through the app's own connection.
    SQLite::Database& db = AppDb::db();
    std::string out;
    SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (tables.executeStep()) {
        const std::string name = tables.getColumn(0).getString();
        out += name + ' ' + std::to_string(db.execAndGet("SELECT COUNT(*) FROM \"" + name + "\"").getInt64()) +
               '\n';
    }
    return out;
}

// Gives "ok" for a sound file. Any error is returned as text instead of thrown, so a QCOMPARE
// shows what went wrong.
QString integrity() {
    try {
        return QString::fromStdString(AppDb::db().execAndGet("PRAGMA integrity_check").getString());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

}  // namespace

class TstSaveOutcome : public QObject {
    Q_OBJECT

    Shop shop_;
    qint64 customer_ = 0;
    Records rec_;

    static QString baseCopy() { return dataDir().path() + QStringLiteral("/base.db"); }

    // The shop as set up, on the layer that can refuse.
    void startFromBase() {
        // The app's connection is closed before its file is replaced. A leftover journal is
        // removed so it cannot be applied to the fresh copy. Faults are cleared before the fault
        // layer is selected. One read of every table happens before any fault is armed, so that
        // read is never the one refused.
        AppDb::close();
        const QString path = AppDb::filePath();
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        QVERIFY(QFile::copy(baseCopy(), path));
        disk().clear();
        AppDb::setVfs(FullDiskVfs::kName);
        (void)rowCounts();
    }

    // What `kind` asks of the disk on a disk with room, and the rows it leaves.
    struct DryRun {
        // Sync calls counted on a disk with room, and the row counts the save left. The fault rows
        // are derived from both.
        FullDiskVfs::Written written;
        std::string counts;
    };
    // Runs the save once from the base copy with nothing armed. Afterwards it closes the
    // connection and returns to the default layer, so the next setup starts from a clean state.
    DryRun dryRun(const QByteArray& kind) {
        startFromBase();
        saveOf(kind, shop_, rec_).run(Repo::newUid());
        DryRun out{disk().written(), rowCounts()};
        AppDb::close();
        AppDb::setVfs({});
        return out;
    }

  private slots:
    // The shop is built once and copied to baseCopy after closing the connection, so every run
    // starts from the same complete file. The special price on cyl45 gives the removal save a row
    // to remove.
    void initTestCase() {
        (void)disk();
        shop_ = smallShop();
        customer_ = addCustomer(QStringLiteral("Ahmed Khan"), 500);
        rec_.customer = customer_;
        rec_.plainCustomer = addCustomer(QStringLiteral("Usman Store"), 300);
        rec_.plainSupplier = addSupplier(QStringLiteral("Karachi Gas"));
        rec_.plainType = addCylType(QStringLiteral("Test 6"), 6, 1800, 1600, 2);
        Repo::setCustomerPrice(customer_, shop_.cyl45, 11900);
        // Some history, and cylinders the customer holds to bring back.
        for (int i = 0; i < 3; ++i) {
            SaleOpts opts;
            opts.paid = 1000;
            rec_.sale = sell(customer_, {cylLine(shop_.cyl11, 1)}, opts);
        }
        rec_.payment = Repo::addPayment(customer_, QDateTime::currentDateTime(), QStringLiteral("cash"),
                                        QStringLiteral("on account"), 400);
        // A purchase with nothing paid, kept so "purchase deleted" has a document of the shop's
        // supplier to remove.
        rec_.purchase = buy(shop_.supplier, {buyLine(shop_.cyl11, 2)}, 0);
        QVERIFY(checkInvariants());
        AppDb::close();
        QVERIFY(QFile::copy(AppDb::filePath(), baseCopy()));
    }

    void cleanup() {
        // Faults are cleared before closing, so closing itself is not refused. The default layer
        // is then restored for the next test.
        disk().clear();
        AppDb::close();
        AppDb::setVfs({});
    }

    // Every sync call of every kind of save, refused in turn: the files' syncs (the
    // journal's and the database's) and the folder's after the journal is removed.
    void answerIsWhatTheFileHolds_data() {
        // One row per sync call of each kind: `at` is the zero-based index of the refused call.
        // For example, a kind with 3 file syncs and 1 folder sync yields 4 rows. savedOnce holds
        // the dry run's row counts, which the retry must reproduce exactly.
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<Place>("place");
        QTest::addColumn<int>("at");
        QTest::addColumn<QByteArray>("savedOnce");
        for (const char* kind : kKinds) {
            const DryRun dry = dryRun(kind);
            // A kind that makes no file sync or no folder sync could not exercise both failure
            // places, so the data function fails for it.
            QVERIFY2(dry.written.syncs > 0 && dry.written.folderSyncs > 0,
                     qPrintable(QStringLiteral("%1: %2 file syncs, %3 folder syncs")
                                    .arg(QLatin1String(kind))
                                    .arg(dry.written.syncs)
                                    .arg(dry.written.folderSyncs)));
            const QByteArray counts = QByteArray::fromStdString(dry.counts);
            for (int i = 0; i < dry.written.syncs; ++i)
                QTest::addRow("%s, file sync %d", kind, i + 1) << QByteArray(kind) << Place::Sync << i << counts;
            for (int i = 0; i < dry.written.folderSyncs; ++i)
                QTest::addRow("%s, folder sync %d", kind, i + 1)
                    << QByteArray(kind) << Place::FolderSync << i << counts;
        }
    }

    void answerIsWhatTheFileHolds() {
        QFETCH(QByteArray, kind);
        QFETCH(Place, place);
        QFETCH(int, at);
        QFETCH(QByteArray, savedOnce);
        const Save save = saveOf(kind, shop_, rec_);
        const QString uid = Repo::newUid();

        startFromBase();
        // Refuses the sync call at index `at` of the chosen place with an I/O error.
        disk().arm(place, FullDiskVfs::Fault::IoError, at);
        bool done = true;
        QString said;
        try {
            save.run(uid);
        } catch (const std::exception& e) {
            done = false;
            said = fault::userText(e);
        }
        // If nothing was refused, the row proved nothing, so it fails.
        QVERIFY2(disk().refusals() > 0, "the disk refused nothing");
        // Cleared before checking, so the verifying reads and the retry are not refused.
        disk().clear();

        // The answer is what the file holds (read once the app's connection has rolled
        // back a journal the refusal left).
        QCOMPARE(integrity(), QStringLiteral("ok"));
        QCOMPARE(inTheFile(save, uid), done);
        // The journal is gone before the folder's sync: the save is in the file then, and
        // is said to be saved.
        if (place == Place::FolderSync) QVERIFY2(done, qPrintable(said));
        // A save reported as failed must show the user the generic I/O message.
        if (!done) QCOMPARE(said, fault::text(fault::Kind::io));
        QVERIFY(checkInvariants());

        // The form tries again with the same uid: one document, as a save on a sound disk.
        QCOMPARE(failureOf(save, uid), QString());
        qint64 copies = 0;
        QVERIFY(inTheFile(save, uid, &copies));
        if (save.table) QCOMPARE(copies, qint64(1));
        QCOMPARE(QByteArray::fromStdString(rowCounts()), savedOnce);
        QCOMPARE(integrity(), QStringLiteral("ok"));
        QVERIFY(checkInvariants());
        QVERIFY(documentProblems().isEmpty());
    }

    // The drive fails right after the commit: the folder's sync and then every read. The
    // save is in the file but cannot be looked up, so the disk's error is what the user
    // reads; tried again with the same uid once the disk answers, it is found and stored
    // once.
    void unreadableAfterCommitStoresOnce_data() {
        QTest::addColumn<QByteArray>("kind");
        for (const char* kind : kKinds) QTest::newRow(kind) << QByteArray(kind);
    }

    void unreadableAfterCommitStoresOnce() {
        QFETCH(QByteArray, kind);
        // The dry run replaces the file, so the base copy is restored again below before the fault
        // is armed.
        const DryRun dry = dryRun(kind);
        const Save save = saveOf(kind, shop_, rec_);
        const QString uid = Repo::newUid();

        startFromBase();
        // Refuses the first folder sync, and after that every read, so the save commits but its
        // result cannot be read back.
        disk().arm(Place::FolderSync, FullDiskVfs::Fault::IoError, 0);
        disk().failReadsAfterRefusal();
        bool threw = false;
        try {
            save.run(uid);
        } catch (const std::exception& e) {
            threw = true;
            QCOMPARE(fault::userText(e), fault::text(fault::Kind::io));
        }
        // Even though the save is in the file, the user must be told of the I/O error.
        QVERIFY(threw);
        disk().clear();
        QCOMPARE(integrity(), QStringLiteral("ok"));
        QVERIFY(inTheFile(save, uid));

        QCOMPARE(failureOf(save, uid), QString());
        qint64 copies = 0;
        QVERIFY(inTheFile(save, uid, &copies));
        if (save.table) QCOMPARE(copies, qint64(1));
        // After the retry the counts match the dry run, so the committed-but-unread save was not
        // stored a second time.
        QCOMPARE(rowCounts(), dry.counts);
        QCOMPARE(integrity(), QStringLiteral("ok"));
        QVERIFY(checkInvariants());
    }

    // A document saved with a uid already stored writes nothing and gives the stored one.
    void sameUidGivesTheStoredDocument_data() {
        // Only the kinds whose Repo call returns the new document's id.
        QTest::addColumn<QByteArray>("kind");
        for (const char* kind : {"walk-in sale", "payment", "purchase", "supplier payment", "new customer",
                                 "new supplier", "new type"})
            QTest::newRow(kind) << QByteArray(kind);
    }

    void sameUidGivesTheStoredDocument() {
        QFETCH(QByteArray, kind);
        startFromBase();
        const QString uid = Repo::newUid();
        const QDateTime at = QDateTime::currentDateTime();
        // Repeats the same Repo call with the same uid on each call. Any kind not tested above
        // falls through to the supplier payment.
        const auto once = [&]() -> qint64 {
            if (kind == "walk-in sale") {
                const SaleLine line = cylLine(shop_.cyl11, 1);
                return Repo::createSale(std::nullopt, at, {line}, QStringLiteral("cash"), QString(), 0,
                                        line.amount(), false, uid);
            }
            if (kind == "payment")
                return Repo::addPayment(customer_, at, QStringLiteral("cash"), QString(), 500, uid);
            if (kind == "purchase")
                return Repo::createPurchase(at, {buyLine(shop_.cyl11, 2)}, QStringLiteral("cash"), QString(),
                                            shop_.supplier, 100, uid);
            if (kind == "new customer") {
                Customer c;
                c.name = QStringLiteral("Zafar Hotel");
                return Repo::saveCustomer(c, uid);
            }
            if (kind == "new supplier") {
                Supplier s;
                s.name = QStringLiteral("Lahore Gas Depot");
                return Repo::saveSupplier(s, uid);
            }
            if (kind == "new type") {
                CylType t;
                t.name = QStringLiteral("Test 15");
                t.kg = 15;
                t.price = 4200;
                t.fullQty = 3;
                return Repo::saveType(t, uid);
            }
            return Repo::addSupplierPayment(shop_.supplier, 700, QStringLiteral("cash"), at, uid);
        };
        const qint64 first = once();
        const std::string counts = rowCounts();
        {
            HookCounter hook;
            // The second call must return the first id and notify once, and the row counts must
            // not change.
            QCOMPARE(once(), first);
            QCOMPARE(hook.count(), 1);
        }
        QCOMPARE(rowCounts(), counts);
        QVERIFY(checkInvariants());
    }
};

TANKORA_TEST_MAIN(TstSaveOutcome)
#include "tst_save_outcome.moc"
