// The whole-shop snapshot and the wire form of rows: members and their order, parents
// by uid, what never travels, and an empty shop.
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <SQLiteCpp/SQLiteCpp.h>

#include "data/app_state.h"
#include "data/db.h"
#include "data/sync_tables.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"
#include "sync/sync_service.h"

using namespace tankora;
using namespace tankora::testing;
using json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

// Collects an object's member names in stored order, which for ordered_json is insertion order, so
// comparing the list checks the order of members as well as their presence.
QStringList keysOf(const json& object) {
    QStringList out;
    for (auto it = object.begin(); it != object.end(); ++it) out << QString::fromStdString(it.key());
    return out;
}

// Linear scan that returns the first row whose member equals value; a row lacking the member reads
// as null through value(), so asking for a null value matches such rows.
const json& rowWith(const json& rows, const char* member, const json& value) {
    for (const json& r : rows)
        if (r.value(member, json()) == value) return r;
    // Static so the reference returned when nothing matches stays valid after the call; callers
    // detect that case with is_null().
    static const json none;
    return none;
}

// Looks up one row's uid by its numeric id; execAndGet reads the first column of the first result
// row.
std::string uidOf(const std::string& table, qint64 id) {
    return AppDb::db()
        .execAndGet("SELECT uid FROM " + table + " WHERE id = " + std::to_string(id))
        .getString();
}

}  // namespace

// Qt Test runs each private slot below as its own test case, in declaration order.
class TstSnapshot : public QObject {
    Q_OBJECT

  private slots:
    // Checks the statement text select builds: every column is prefixed with alias t, customer_id
    // is replaced by a subquery returning the parent's uid as customer_uid, and the caller's
    // condition follows WHERE verbatim.
    void selectReadsTheWireForm() {
        const SyncTable* sales = sync_tables::syncTable(QLatin1String("sales"));
        QVERIFY(sales);
        QCOMPARE(QString::fromStdString(SyncService::select(*sales, "t.dirty = 1")),
                 QStringLiteral("SELECT t.uid, t.updated_at, t.no, (SELECT uid FROM customers x WHERE x.id = "
                                "t.customer_id) AS customer_uid, t.date, t.subtotal, t.deposit, t.discount, "
                                "t.total, t.paid, t.note, t.created_at FROM sales t WHERE t.dirty = 1"));
    }

    void emptyShop() {
        freshShop();
        const json snap = SyncService::snapshotNow({});
        QCOMPARE(keysOf(snap),
                 (QStringList{u"format"_s, u"schema"_s, u"exported_at"_s, u"shop"_s, u"tables"_s}));
        QCOMPARE(snap["format"], json("tankora-data"));
        QCOMPARE(snap["schema"], json(1));
        const QString at = QString::fromStdString(snap["exported_at"].get<std::string>());
        // exported_at must be UTC ISO text with three or six fraction digits and a trailing Z; on
        // failure the message shows the text.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?Z$"))
                     .match(at)
                     .hasMatch(),
                 qPrintable(at));
        // Within a minute of now, so the stamp is taken at export time rather than being a fixed
        // value.
        QVERIFY(qAbs(QDateTime::fromString(at, Qt::ISODateWithMs).msecsTo(QDateTime::currentDateTimeUtc())) <
                60000);
        QCOMPARE(keysOf(snap["shop"]),
                 (QStringList{u"name"_s, u"owner_name"_s, u"phone"_s, u"address"_s, u"currency"_s,
                              u"receipt_note"_s, u"profile_updated_at"_s}));
        // With no settings passed, currency falls back to "Rs" and the shop name to empty text.
        QCOMPARE(snap["shop"]["currency"], json("Rs"));
        QCOMPARE(snap["shop"]["name"], json(""));
        QStringList names;
        // Tables appear in the order of sync_tables::syncTables; there are 14 of them.
        for (const SyncTable& t : sync_tables::syncTables) names << QString(t.name);
        QCOMPARE(keysOf(snap["tables"]), names);
        QCOMPARE(names.size(), 14);
        // Only the factory types and their opening prices are there.
        for (const QString& n : names) {
            const json& rows = snap["tables"][n.toStdString()];
            QVERIFY(rows.is_array());
            // These three tables already hold rows on a fresh shop; every other table's array must
            // be empty.
            if (n != QLatin1String("cylinder_types") && n != QLatin1String("price_history") &&
                n != QLatin1String("stock_moves"))
                QVERIFY2(rows.empty(), qPrintable(n));
        }
    }

    void shopRows() {
        freshShop();
        const Shop shop = smallShop();
        const qint64 ahmed = addCustomer(QStringLiteral("Ahmed Khan"));
        SaleOpts paid;
        paid.paid = 500;
        // A sale with no customer, used below to show that a missing parent travels as null.
        const qint64 walkIn = sell(std::nullopt, {cylLine(shop.cyl11, 1)}, paid);
        const qint64 credit = sell(ahmed, {cylLine(shop.cyl11, 1)});
        // Written straight through SQL, so exactly one customer_prices row exists for the count
        // check below.
        AppDb::db().exec("INSERT INTO customer_prices (customer_id, type_id, price) VALUES (" +
                         std::to_string(ahmed) + ", " + std::to_string(shop.cyl11) + ", 2800)");
        // A deleted parent: the child keeps a dangling id, which travels as null.
        const qint64 gone = addCustomer(QStringLiteral("Gone"));
        AppDb::db().exec(
            "INSERT INTO cylinder_returns (customer_id, type_id, qty, deposit_refund, date) VALUES (" +
            std::to_string(gone) + ", " + std::to_string(shop.cyl11) + ", 1, 0, '2026-01-01')");
        AppDb::db().exec("DELETE FROM customers WHERE id = " + std::to_string(gone));

        // Settings passed in fill the shop block; the shop_name setting appears under the member
        // "name".
        const json snap = SyncService::snapshotNow({{QStringLiteral("shop_name"), QStringLiteral("Noor Gas")},
                                                    {QStringLiteral("currency"), QStringLiteral("PKR")}});
        QCOMPARE(snap["shop"]["name"], json("Noor Gas"));
        QCOMPARE(snap["shop"]["currency"], json("PKR"));
        const json& tables = snap["tables"];

        // Rows are found by uid because snapshots carry no local ids.
        const json& sale = rowWith(tables["sales"], "uid", uidOf("sales", credit));
        QCOMPARE(keysOf(sale), (QStringList{u"uid"_s, u"updated_at"_s, u"no"_s, u"customer_uid"_s, u"date"_s,
                                            u"subtotal"_s, u"deposit"_s, u"discount"_s, u"total"_s, u"paid"_s,
                                            u"note"_s, u"created_at"_s}));
        QCOMPARE(sale["customer_uid"], json(uidOf("customers", ahmed)));
        // updated_at travels as an integer, not as text.
        QVERIFY(sale["updated_at"].is_number_integer());
        QCOMPARE(rowWith(tables["sales"], "uid", uidOf("sales", walkIn))["customer_uid"], json());

        // A payment names its sale by sale_uid; the walk-in sale's 500 paid shows up as one
        // payment of 500.0.
        const json& pay = rowWith(tables["payments"], "sale_uid", uidOf("sales", walkIn));
        QVERIFY(!pay.is_null());
        QCOMPARE(pay["amount"], json(500.0));

        const json& type = rowWith(tables["cylinder_types"], "uid", uidOf("cylinder_types", shop.cyl11));
        // Types travel without their local stock counters or id, and unit is their last member.
        QVERIFY(!type.contains("full_qty") && !type.contains("empty_qty") && !type.contains("id"));
        QCOMPARE(keysOf(type).last(), QStringLiteral("unit"));

        QCOMPARE(tables["customer_prices"].size(), std::size_t(1));
        const json& price = tables["customer_prices"][0];
        QCOMPARE(keysOf(price),
                 (QStringList{u"uid"_s, u"updated_at"_s, u"customer_uid"_s, u"type_uid"_s, u"price"_s}));
        // The price row's uid is the customer's uid joined to the type's uid; two 32-character
        // uids give the 64 checked next.
        QCOMPARE(price["uid"], json(uidOf("customers", ahmed) + uidOf("cylinder_types", shop.cyl11)));
        QCOMPARE(price["uid"].get<std::string>().size(), std::size_t(64));

        // The subquery finds no customer for the dangling id, so customer_uid comes out null.
        QCOMPARE(tables["cylinder_returns"][0]["customer_uid"], json());
        // The dirty and deleted flags appear nowhere in the dump, and customer_cylinders and
        // settings are not exported as tables.
        QVERIFY(snap.dump().find("\"dirty\"") == std::string::npos);
        QVERIFY(snap.dump().find("\"deleted\"") == std::string::npos);
        QVERIFY(!tables.contains("customer_cylinders") && !tables.contains("settings"));
    }

    // The upload's body written row by row is the body built whole, byte for byte: the
    // same members in the same order, the same texts (quotes, Arabic script, emoji) and
    // numbers, every row once.
    void uploadBodyIsTheWholeBody() {
        freshShop();
        const Shop shop = smallShop();
        // The name mixes quotes, Arabic script and an emoji so escaping and UTF-8 output are both
        // exercised.
        const qint64 ahmed = addCustomer(QStringLiteral("\"Ahmed\" \u0627\u062d\u0645\u062f \U0001F600"));
        sell(ahmed, {cylLine(shop.cyl11, 2)});
        sell(std::nullopt, {cylLine(shop.cyl45, 1)});
        const QMap<QString, QString> settings{{QStringLiteral("shop_name"), QStringLiteral("Noor Gas")}};
        const QString path = dataDir().filePath(QStringLiteral("upload.json"));
        // Streams the upload body to the file and returns how many rows it wrote.
        const qint64 rows = SyncService::writeUploadBody(path, settings);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const std::string text = f.readAll().toStdString();
        f.close();
        QFile::remove(path);

        const json body = json::parse(text);
        QCOMPARE(keysOf(body), (QStringList{u"mode"_s, u"data"_s}));
        QCOMPARE(body["mode"], json("replace"));
        // Built after the file, so both time stamps may differ from the body's.
        json whole = SyncService::snapshotNow(settings);
        // The clock moved between the two: the times are the body's own.
        whole["exported_at"] = body["data"]["exported_at"];
        whole["shop"]["profile_updated_at"] = body["data"]["shop"]["profile_updated_at"];
        QCOMPARE(body["data"], whole);
        QCOMPARE(text, json({{"mode", "replace"}, {"data", whole}}).dump());
        qint64 n = 0;
        // The sum of all table array lengths must equal the returned row count; here 2 sales and 1
        // customer are among them.
        for (const auto& [name, list] : whole["tables"].items()) n += qint64(list.size());
        QCOMPARE(rows, n);
        QVERIFY(whole["tables"]["sales"].size() == 2 && whole["tables"]["customers"].size() == 1);
        QVERIFY(text.find("\\u0627") == std::string::npos);  // Arabic travels as UTF-8
    }

    void buildSnapshotTakesTheAppSettings() {
        freshShop();
        AppState app;
        // Stores owner_name through the app state, which buildSnapshot must read instead of the
        // caller passing settings.
        app.saveNow({{QStringLiteral("owner_name"), QStringLiteral("Bilal")}});
        QFuture<json> f = SyncService::buildSnapshot(&app);
        // buildSnapshot returns a QFuture, so the test polls with QTRY_VERIFY, which processes
        // events until it passes or times out.
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(f.result()["shop"]["owner_name"], json("Bilal"));
        QCOMPARE(f.result()["tables"].size(), std::size_t(14));
    }
};

TANKORA_TEST_MAIN(TstSnapshot)
#include "tst_snapshot.moc"
