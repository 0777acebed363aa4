// A new database file: its location, every table, column, index and trigger, the seed
// types, the sync bookkeeping the triggers keep, and files that must not be opened.
#include <QDir>
#include <QRegularExpression>

#include "core/strings.h"
#include "data/db.h"
#include "data/db_schema.h"
#include "data/sync_tables.h"
#include "db_test_util.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

const QString kSync[] = {QStringLiteral("uid|TEXT|0|<null>|0"), QStringLiteral("updated_at|INTEGER|1|0|0"),
                         QStringLiteral("dirty|INTEGER|1|1|0")};
// An integer id in key position 1 with a not-null flag of 0: the rowid-aliasing key that most
// tables start with.
const QString kKey = QStringLiteral("id|INTEGER|0|<null>|1");

// The list is taken by value and the sync columns are appended last, so a synchronised table's
// expected order is its own columns first, then uid, updated_at and dirty.
QStringList withSync(QStringList cols) {
    for (const QString& c : kSync) cols << c;
    return cols;
}

// The full schema of version 3 as a new file has it, column by column.
QMap<QString, QStringList> expectedColumns() {
    // QMap keeps its keys sorted, so keys() gives the alphabetical table list that
    // newFileHasEveryTableAndColumn compares with the snapshot's table names.
    QMap<QString, QStringList> m;
    // A text key with no sync columns: settings are never tracked by the sync triggers or given an
    // index from the per-table loop.
    m[QStringLiteral("settings")] = {QStringLiteral("key|TEXT|0|<null>|1"),
                                     QStringLiteral("value|TEXT|0|<null>|0")};
    // The stock counts full_qty and empty_qty are stored here but are not among the watched
    // columns of the update trigger. low_level defaults to 5 and unit to an empty string, the
    // values the seed rows show.
    m[QStringLiteral("cylinder_types")] =
        withSync({kKey, QStringLiteral("name|TEXT|1|<null>|0"), QStringLiteral("kg|REAL|1|0|0"),
                  QStringLiteral("price|REAL|1|0|0"), QStringLiteral("wholesale_price|REAL|1|0|0"),
                  QStringLiteral("purchase_price|REAL|1|0|0"), QStringLiteral("deposit|REAL|1|0|0"),
                  QStringLiteral("full_qty|INTEGER|1|0|0"), QStringLiteral("empty_qty|INTEGER|1|0|0"),
                  QStringLiteral("low_level|INTEGER|1|5|0"), QStringLiteral("sort|INTEGER|1|0|0"),
                  QStringLiteral("active|INTEGER|1|1|0"), QStringLiteral("unit|TEXT|1|''|0")});
    m[QStringLiteral("price_history")] =
        withSync({kKey, QStringLiteral("type_id|INTEGER|1|<null>|0"), QStringLiteral("kind|TEXT|1|<null>|0"),
                  QStringLiteral("old_price|REAL|1|0|0"), QStringLiteral("price|REAL|1|<null>|0"),
                  QStringLiteral("date|TEXT|1|<null>|0"), QStringLiteral("note|TEXT|0|<null>|0")});
    m[QStringLiteral("customers")] =
        withSync({kKey, QStringLiteral("name|TEXT|1|<null>|0"), QStringLiteral("phone|TEXT|0|<null>|0"),
                  QStringLiteral("address|TEXT|0|<null>|0"), QStringLiteral("type|TEXT|1|'retail'|0"),
                  QStringLiteral("opening_balance|REAL|1|0|0"), QStringLiteral("note|TEXT|0|<null>|0"),
                  QStringLiteral("active|INTEGER|1|1|0"), QStringLiteral("created_at|TEXT|0|<null>|0")});
    // Keyed by the pair customer_id and type_id (key positions 1 and 2) with no id column, yet
    // synchronised. The triggers give it a 64-character uid made of the customer's uid followed by
    // the type's uid.
    m[QStringLiteral("customer_prices")] =
        withSync({QStringLiteral("customer_id|INTEGER|1|<null>|1"),
                  QStringLiteral("type_id|INTEGER|1|<null>|2"), QStringLiteral("price|REAL|1|<null>|0")});
    // Same composite key as customer_prices but with no sync columns; its changes feed the
    // cnt_held and held_sum triggers rather than tombstones.
    m[QStringLiteral("customer_cylinders")] = {
        QStringLiteral("customer_id|INTEGER|1|<null>|1"), QStringLiteral("type_id|INTEGER|1|<null>|2"),
        QStringLiteral("qty|INTEGER|1|0|0"), QStringLiteral("deposit|REAL|1|0|0")};
    // The balance columns are kept by the bal_ triggers on sales, payments and customers; the row
    // has no sync columns of its own.
    m[QStringLiteral("customer_balances")] = {
        QStringLiteral("customer_id|INTEGER|0|<null>|1"), QStringLiteral("sales_total|REAL|1|0|0"),
        QStringLiteral("paid_total|REAL|1|0|0"), QStringLiteral("opening|REAL|1|0|0"),
        QStringLiteral("active|INTEGER|1|0|0")};
    // No key column at all. The four counts are kept by the cnt_ triggers on sales, purchases,
    // customers and customer_cylinders.
    m[QStringLiteral("shop_counts")] = {
        QStringLiteral("sales|INTEGER|1|0|0"), QStringLiteral("purchases|INTEGER|1|0|0"),
        QStringLiteral("customers|INTEGER|1|0|0"), QStringLiteral("held|INTEGER|1|0|0")};
    // Kept by the gas_moves triggers on stock_moves.
    m[QStringLiteral("type_gas")] = {QStringLiteral("type_id|INTEGER|0|<null>|1"),
                                     QStringLiteral("kg|REAL|1|0|0")};
    // Kept by the held_sum triggers on customer_cylinders.
    m[QStringLiteral("type_held")] = {QStringLiteral("type_id|INTEGER|0|<null>|1"),
                                      QStringLiteral("qty|INTEGER|1|0|0")};
    m[QStringLiteral("cylinder_returns")] = withSync(
        {kKey, QStringLiteral("customer_id|INTEGER|1|<null>|0"), QStringLiteral("type_id|INTEGER|1|<null>|0"),
         QStringLiteral("qty|INTEGER|1|0|0"), QStringLiteral("deposit_refund|REAL|1|0|0"),
         QStringLiteral("date|TEXT|1|<null>|0"), QStringLiteral("note|TEXT|0|<null>|0")});
    m[QStringLiteral("suppliers")] =
        withSync({kKey, QStringLiteral("name|TEXT|1|<null>|0"), QStringLiteral("phone|TEXT|0|<null>|0"),
                  QStringLiteral("address|TEXT|0|<null>|0"), QStringLiteral("opening_balance|REAL|1|0|0"),
                  QStringLiteral("note|TEXT|0|<null>|0"), QStringLiteral("active|INTEGER|1|1|0"),
                  QStringLiteral("created_at|TEXT|0|<null>|0")});
    m[QStringLiteral("sales")] = withSync(
        {kKey, QStringLiteral("customer_id|INTEGER|0|<null>|0"), QStringLiteral("date|TEXT|1|<null>|0"),
         QStringLiteral("subtotal|REAL|1|0|0"), QStringLiteral("deposit|REAL|1|0|0"),
         QStringLiteral("discount|REAL|1|0|0"), QStringLiteral("total|REAL|1|0|0"),
         QStringLiteral("paid|REAL|1|0|0"), QStringLiteral("note|TEXT|0|<null>|0"),
         QStringLiteral("created_at|TEXT|0|<null>|0"), QStringLiteral("no|INTEGER|0|<null>|0")});
    m[QStringLiteral("sale_items")] = withSync(
        {kKey, QStringLiteral("sale_id|INTEGER|1|<null>|0"), QStringLiteral("type_id|INTEGER|1|<null>|0"),
         QStringLiteral("qty|INTEGER|1|0|0"), QStringLiteral("empty_qty|INTEGER|1|0|0"),
         QStringLiteral("price|REAL|1|0|0"), QStringLiteral("deposit|REAL|1|0|0"),
         QStringLiteral("amount|REAL|1|0|0"), QStringLiteral("kg|REAL|1|0|0")});
    m[QStringLiteral("payments")] = withSync(
        {kKey, QStringLiteral("customer_id|INTEGER|0|<null>|0"), QStringLiteral("sale_id|INTEGER|0|<null>|0"),
         QStringLiteral("date|TEXT|1|<null>|0"), QStringLiteral("amount|REAL|1|<null>|0"),
         QStringLiteral("method|TEXT|1|'cash'|0"), QStringLiteral("note|TEXT|0|<null>|0"),
         QStringLiteral("created_at|TEXT|0|<null>|0"), QStringLiteral("no|INTEGER|0|<null>|0")});
    m[QStringLiteral("purchases")] =
        withSync({kKey, QStringLiteral("supplier_id|INTEGER|0|<null>|0"),
                  QStringLiteral("date|TEXT|1|<null>|0"), QStringLiteral("total|REAL|1|0|0"),
                  QStringLiteral("paid|REAL|1|0|0"), QStringLiteral("note|TEXT|0|<null>|0"),
                  QStringLiteral("created_at|TEXT|0|<null>|0"), QStringLiteral("no|INTEGER|0|<null>|0")});
    m[QStringLiteral("purchase_items")] = withSync(
        {kKey, QStringLiteral("purchase_id|INTEGER|1|<null>|0"), QStringLiteral("type_id|INTEGER|1|<null>|0"),
         QStringLiteral("qty|INTEGER|1|0|0"), QStringLiteral("empty_sent|INTEGER|1|0|0"),
         QStringLiteral("price|REAL|1|0|0"), QStringLiteral("amount|REAL|1|0|0")});
    m[QStringLiteral("supplier_payments")] =
        withSync({kKey, QStringLiteral("supplier_id|INTEGER|0|<null>|0"),
                  QStringLiteral("purchase_id|INTEGER|0|<null>|0"), QStringLiteral("date|TEXT|1|<null>|0"),
                  QStringLiteral("amount|REAL|1|<null>|0"), QStringLiteral("method|TEXT|1|'cash'|0"),
                  QStringLiteral("note|TEXT|0|<null>|0"), QStringLiteral("created_at|TEXT|0|<null>|0")});
    m[QStringLiteral("stock_moves")] =
        withSync({kKey, QStringLiteral("type_id|INTEGER|1|<null>|0"), QStringLiteral("date|TEXT|1|<null>|0"),
                  QStringLiteral("full_delta|INTEGER|1|0|0"), QStringLiteral("empty_delta|INTEGER|1|0|0"),
                  QStringLiteral("reason|TEXT|1|<null>|0"), QStringLiteral("ref|TEXT|0|<null>|0"),
                  QStringLiteral("kg_delta|REAL|1|0|0")});
    m[QStringLiteral("held_moves")] =
        withSync({kKey, QStringLiteral("customer_id|INTEGER|1|<null>|0"),
                  QStringLiteral("type_id|INTEGER|1|<null>|0"), QStringLiteral("qty_delta|INTEGER|1|0|0"),
                  QStringLiteral("deposit_delta|REAL|1|0|0"), QStringLiteral("reason|TEXT|1|<null>|0"),
                  QStringLiteral("date|TEXT|1|<null>|0"), QStringLiteral("ref|TEXT|0|<null>|0")});
    // One integer the sync triggers check. While it is 1 they record no uid, stamp or tombstone,
    // as the applying phase of triggers() shows.
    m[QStringLiteral("sync_flag")] = {QStringLiteral("applying|INTEGER|1|0|0")};
    // Keyed by (tbl, uid), so a table and uid pair has at most one tombstone. The count helper
    // tombstones() therefore expects 0 or 1.
    m[QStringLiteral("sync_tombstones")] = {QStringLiteral("tbl|TEXT|1|<null>|1"),
                                            QStringLiteral("uid|TEXT|1|<null>|2"),
                                            QStringLiteral("deleted_at|INTEGER|1|<null>|0")};
    // Server rows kept until they can be stored, and the moves that follow a document's
    // number while the server gives it.
    m[QStringLiteral("sync_refused")] = {
        QStringLiteral("tbl|TEXT|1|<null>|1"), QStringLiteral("uid|TEXT|1|<null>|2"),
        QStringLiteral("version|INTEGER|1|<null>|0"), QStringLiteral("reason|TEXT|1|<null>|0"),
        QStringLiteral("row|TEXT|1|<null>|0")};
    // Keyed by the move's table and uid. ix_sync_doc_refs_doc serves lookups from the document
    // side.
    m[QStringLiteral("sync_doc_refs")] = {
        QStringLiteral("move_tbl|TEXT|1|<null>|1"), QStringLiteral("move_uid|TEXT|1|<null>|2"),
        QStringLiteral("doc_tbl|TEXT|1|<null>|0"), QStringLiteral("doc_uid|TEXT|1|<null>|0")};
    // 24 tables in all, the count newFileHasEveryTableAndColumn also checks on its own.
    return m;
}

// A value of the column's declared type, for a generic insert.
void bindSample(SQLite::Statement& st, int i, const QString& type) {
    if (type == QLatin1String("INTEGER"))
        st.bind(i, 7);
    else if (type == QLatin1String("REAL"))
        st.bind(i, 2.5);
    else
        st.bind(i, "x");
}

}  // namespace

// Qt Test runs each private slot as a test function. It calls init before every test and every
// data row, and cleanupTestCase once at the end.
class TstDbSchema : public QObject {
    Q_OBJECT

    SQLite::Database& db() { return AppDb::db(); }
    int64_t one(const std::string& sql) { return count(db(), sql); }

    // Flips the flag the sync triggers read. 1 makes them record nothing, and 0 restores normal
    // bookkeeping.
    void setApplying(int v) { db().exec("UPDATE sync_flag SET applying = " + std::to_string(v)); }

    // A customer with a uid, for special prices.
    int64_t addCustomer(const char* name) {
        // Only the name is given, so every other column takes its default and the insert trigger
        // assigns the uid, unless applying is set, as in specialPriceWithoutParentUidHasNone.
        SQLite::Statement st(db(), "INSERT INTO customers (name) VALUES (?)");
        st.bind(1, name);
        st.exec();
        // The new customer's rowid is also its id, since id is the rowid alias.
        return db().getLastInsertRowid();
    }

    // Inserts one row into `t` with every synchronised column set; returns its rowid.
    int64_t insertRow(const SyncTable& t, const QString& uid = {}) {
        QMap<QString, QString> types;
        SQLite::Statement info(db(), "SELECT name, type FROM pragma_table_info(?)");
        // The table name is copied by its length.
        info.bind(1, std::string(t.name.data(), size_t(t.name.size())));
        while (info.executeStep()) types[q(info.getColumn(0).getString())] = q(info.getColumn(1).getString());
        QStringList cols = t.columnList();
        if (!uid.isEmpty()) cols << QStringLiteral("uid");
        QStringList marks;
        // One placeholder per column, so the bind loop below fills exactly cols.size() positions.
        for (qsizetype i = 0; i < cols.size(); ++i) marks << QStringLiteral("?");
        SQLite::Statement st(db(), s(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                         .arg(QString(t.name), cols.join(QStringLiteral(", ")),
                                              marks.join(QStringLiteral(", ")))));
        // SQLite bind positions start at 1, hence n = i + 1.
        for (qsizetype i = 0; i < cols.size(); ++i) {
            const int n = int(i) + 1;
            // The uid is matched first, so a given uid is bound as text before any other rule
            // applies.
            if (cols[i] == QLatin1String("uid"))
                st.bind(n, s(uid));
            else if (t.byRowid && cols[i] == QLatin1String("customer_id"))
                st.bind(n, customerId_);
            else if (t.byRowid && cols[i] == QLatin1String("type_id"))
                st.bind(n, 1);
            else
                bindSample(st, n, types.value(cols[i]));
        }
        st.exec();
        return db().getLastInsertRowid();
    }

    // The three bookkeeping values of one row as the triggers left them.
    struct Marks {
        QString uid;
        int64_t updatedAt;
        int dirty;
    };
    // Reads the row by rowid, which works both for tables with an id and for the composite-key
    // ones.
    Marks marks(const SyncTable& t, int64_t rowid) {
        SQLite::Statement st(
            db(), "SELECT uid, updated_at, dirty FROM " + std::string(t.name.data()) + " WHERE rowid = ?");
        st.bind(1, rowid);
        // A missing row yields the impossible values "<missing>", -1 and -1, so any later
        // comparison fails with a visible value.
        if (!st.executeStep()) return {QStringLiteral("<missing>"), -1, -1};
        // A NULL uid becomes an empty QString, which the applying phase relies on when it checks
        // m.uid.isEmpty().
        return {st.getColumn(0).isNull() ? QString() : q(st.getColumn(0).getString()),
                st.getColumn(1).getInt64(), st.getColumn(2).getInt()};
    }
    // Zeroes the stamps directly. Neither column is watched by the update trigger, so this write
    // does not mark the row again, and the next watched change can be seen from a clean start.
    void clearMarks(const SyncTable& t, int64_t rowid) {
        SQLite::Statement st(
            db(), "UPDATE " + std::string(t.name.data()) + " SET updated_at = 0, dirty = 0 WHERE rowid = ?");
        st.bind(1, rowid);
        st.exec();
    }
    // Fires the table's delete trigger, which writes a tombstone unless applying is set.
    void deleteRow(const SyncTable& t, int64_t rowid) {
        SQLite::Statement st(db(), "DELETE FROM " + std::string(t.name.data()) + " WHERE rowid = ?");
        st.bind(1, rowid);
        st.exec();
    }
    // Counts tombstones for one table and uid pair, separate from others with the same uid in
    // another table.
    int64_t tombstones(const QString& tbl, const QString& uid) {
        SQLite::Statement st(db(), "SELECT COUNT(*) FROM sync_tombstones WHERE tbl = ? AND uid = ?");
        st.bind(1, s(tbl));
        st.bind(2, s(uid));
        st.executeStep();
        return st.getColumn(0).getInt64();
    }
    // An empty string when no row has that id.
    QString uidOf(const char* table, int64_t id) {
        SQLite::Statement st(db(), std::string("SELECT uid FROM ") + table + " WHERE id = ?");
        st.bind(1, id);
        return st.executeStep() ? q(st.getColumn(0).getString()) : QString();
    }

    // Set by init to the customer "Ali" before each test. insertRow binds it to customer_id for
    // tables keyed by rowid.
    int64_t customerId_ = 0;

  private slots:
    // Every test starts from a fresh new file. The file-refusal tests remove it again and write
    // their own.
    void init() {
        // Every test but the file-refusal ones works on a fresh new file.
        removeDbFile();
        // The first db() call here opens the new file again, so each test also starts with one
        // customer. openingResetsSyncFlag counts that customer.
        customerId_ = addCustomer("Ali");
    }
    // Closes the connection once all tests are done.
    void cleanupTestCase() { AppDb::close(); }

    // The application folder comes from TANKORA_DATA_DIR. cleanPath on both sides keeps a trailing
    // slash in the variable from breaking the comparisons.
    void fileLiesInDataFolder() {
        const QString dir = qEnvironmentVariable("TANKORA_DATA_DIR");
        QCOMPARE(AppDb::appFolder(), QDir::cleanPath(dir));
        QCOMPARE(AppDb::folder(), QDir::cleanPath(dir) + QStringLiteral("/data"));
        QCOMPARE(AppDb::filePath(), QDir::cleanPath(dir) + QStringLiteral("/data/tankora.db"));
        QVERIFY(QFile::exists(AppDb::filePath()));
        // The open connection's own file name must be the absolute form of filePath, so the app
        // reads the file the paths describe.
        QCOMPARE(q(db().getFilename()), QFileInfo(AppDb::filePath()).absoluteFilePath());

        // A folder set by start-up replaces the default, is created when missing, and an
        // empty one returns to the default.
        AppDb::close();
        // Closed first so the next db() call opens at the new folder instead of reusing the old
        // connection.
        const QString other = QDir::cleanPath(dir) + QStringLiteral("/elsewhere/deep");
        AppDb::setFolder(other);
        QCOMPARE(AppDb::filePath(), other + QStringLiteral("/tankora.db"));
        // This query opens a fresh file under the two folders that did not exist yet, and the file
        // gets the four seed types. The one() call is what creates the folders and file checked
        // next.
        QCOMPARE(one("SELECT COUNT(*) FROM cylinder_types"), 4);
        QVERIFY(QFile::exists(other + QStringLiteral("/tankora.db")));
        AppDb::close();
        // Closed again before the empty folder is set, so the default location applies to the next
        // open.
        AppDb::setFolder(QString());
        QCOMPARE(AppDb::folder(), QDir::cleanPath(dir) + QStringLiteral("/data"));
    }

    void newFileHasEveryTableAndColumn() {
        const SchemaSnap snap = snapshot(db());
        const QMap<QString, QStringList> expected = expectedColumns();
        // Table names in sorted order, then each table's columns in declared order, so an added,
        // removed, renamed or reordered column fails here.
        QCOMPARE(snap.tables, expected.keys());
        QCOMPARE(snap.tables.size(), 24);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            QCOMPARE(snap.columns.value(it.key()), it.value());
        }
        // A new file is stamped with the current schema version.
        QCOMPARE(one("PRAGMA user_version"), AppDb::kSchemaVersion);
    }

    // 27 fixed indexes in the form name|table|unique|columns. The column list of
    // ix_customer_balances_owing starts with a comma because its first key part has no column
    // name.
    void newFileHasEveryIndex() {
        QStringList expected = {
            QStringLiteral("ix_sales_date|sales|0|date"),
            QStringLiteral("ix_sales_customer|sales|0|customer_id"),
            QStringLiteral("ix_sale_items_sale|sale_items|0|sale_id"),
            QStringLiteral("ix_payments_customer|payments|0|customer_id"),
            QStringLiteral("ix_payments_date|payments|0|date"),
            QStringLiteral("ix_payments_sale|payments|0|sale_id"),
            QStringLiteral("ix_purchases_date|purchases|0|date"),
            QStringLiteral("ix_purchase_items_p|purchase_items|0|purchase_id"),
            QStringLiteral("ix_sp_supplier|supplier_payments|0|supplier_id"),
            QStringLiteral("ix_price_history_type|price_history|0|type_id"),
            QStringLiteral("ix_stock_moves_type|stock_moves|0|type_id"),
            QStringLiteral("ix_held_moves_customer|held_moves|0|customer_id"),
            QStringLiteral("ix_sales_no|sales|0|no"),
            QStringLiteral("ix_payments_no|payments|0|no"),
            QStringLiteral("ix_purchases_no|purchases|0|no"),
            QStringLiteral("ix_sales_customer_total|sales|0|customer_id,total"),
            QStringLiteral("ix_payments_customer_amount|payments|0|customer_id,amount"),
            QStringLiteral("ix_stock_moves_date|stock_moves|0|date"),
            QStringLiteral("ix_stock_moves_kg|stock_moves|0|type_id,kg_delta"),
            QStringLiteral("ix_customers_search|customers|0|name,id,active,type,phone,address"),
            QStringLiteral(
                "ix_customer_balances_owing|customer_balances|0|,opening,sales_total,paid_total,active"),
            QStringLiteral("ix_customer_cylinders_qty|customer_cylinders|0|customer_id,qty"),
            QStringLiteral("ix_purchases_supplier_total|purchases|0|supplier_id,total"),
            QStringLiteral("ix_sp_supplier_amount|supplier_payments|0|supplier_id,amount"),
            QStringLiteral("ix_sales_customer_date|sales|0|customer_id,date"),
            QStringLiteral("ix_payments_customer_date|payments|0|customer_id,date"),
            QStringLiteral("ix_sync_doc_refs_doc|sync_doc_refs|0|doc_tbl,doc_uid"),
        };
        // Each synchronised table adds a unique index on uid (unique flag 1) and a plain one on
        // dirty. With 14 synchronised tables that makes 27 + 28 = 55.
        for (const SyncTable& t : sync_tables::syncTables) {
            expected << QStringLiteral("ux_%1_uid|%1|1|uid").arg(QString(t.name));
            expected << QStringLiteral("ix_%1_dirty|%1|0|dirty").arg(QString(t.name));
        }
        // Sorted so the list lines up with the snapshot's sorted index rows.
        expected.sort();
        QCOMPARE(expected.size(), 55);
        QCOMPARE(snapshot(db()).indexes, expected);
    }

    // 14 synchronised tables times 3 sync triggers give 42. Six balance triggers on sales and
    // payments, three gas triggers, three on customers, four counting triggers on sales and
    // purchases and nine on customers and customer_cylinders bring the total to 67 triggers.
    void newFileHasThreeTriggersPerSyncedTable() {
        QStringList expected;
        for (const SyncTable& t : sync_tables::syncTables) {
            for (const char* kind : {"ins", "upd", "del"})
                expected << QStringLiteral("trg_%1_%2|%1").arg(QString(t.name), QLatin1String(kind));
        }
        // And the three that keep the balances, on sales and on payments, and the gas.
        for (const char* table : {"sales", "payments"})
            for (const char* kind : {"ins", "upd", "del"})
                expected << QStringLiteral("bal_%1_%2|%1").arg(QLatin1String(table), QLatin1String(kind));
        for (const char* kind : {"ins", "upd", "del"})
            expected << QStringLiteral("gas_moves_%1|stock_moves").arg(QLatin1String(kind));
        // The customers' kept opening balances, and the shop's kept counts.
        for (const char* table : {"customers"})
            for (const char* kind : {"ins", "upd", "del"})
                expected << QStringLiteral("bal_%1_%2|%1").arg(QLatin1String(table), QLatin1String(kind));
        // Sales and purchases have only insert and delete counting triggers, with no update one.
        for (const char* table : {"sales", "purchases"})
            for (const char* kind : {"ins", "del"})
                expected << QStringLiteral("cnt_%1_%2|%1").arg(QLatin1String(table), QLatin1String(kind));
        for (const char* kind : {"ins", "upd", "del"}) {
            expected << QStringLiteral("cnt_customers_%1|customers").arg(QLatin1String(kind));
            expected << QStringLiteral("cnt_held_%1|customer_cylinders").arg(QLatin1String(kind));
            // The cylinders out of each type.
            expected << QStringLiteral("held_sum_%1|customer_cylinders").arg(QLatin1String(kind));
        }
        expected.sort();
        QStringList got;
        // Keeps only the first two fields of each snapshot row, trigger name and table, so the
        // trigger bodies are not compared here.
        for (const QString& row : snapshot(db()).triggers) got << row.section(QLatin1Char('|'), 0, 1);
        QCOMPARE(got, expected);

        // The update trigger watches exactly the synchronised columns: stock counts and the
        // bookkeeping columns are left out.
        const QString upd =
            q(db().execAndGet("SELECT sql FROM sqlite_master WHERE name = 'trg_cylinder_types_upd'")
                  .getString());
        // AFTER UPDATE OF lists exactly the watched columns. full_qty, empty_qty, uid, updated_at
        // and dirty are absent, so changing them fires nothing. stockCountsDoNotMarkTypeDirty
        // checks this on data.
        QVERIFY2(
            upd.contains(QLatin1String("AFTER UPDATE OF name, kg, price, wholesale_price, purchase_price, "
                                       "deposit, low_level, sort, active, unit ON cylinder_types")),
            qPrintable(upd));
    }

    // The four seed types and their opening prices, read in id order.
    void newFileHasSeedTypesAndPrices() {
        SQLite::Statement st(
            db(),
            "SELECT id, name, kg, price, wholesale_price, purchase_price, deposit, full_qty, "
            "empty_qty, low_level, sort, active, unit, uid, updated_at, dirty FROM cylinder_types "
            "ORDER BY id");
        // The empty field after the active flag is the unit, an empty string by default. The seeds
        // carry updated_at 1 and dirty 1, so they are sent at the first sync. Any later real stamp
        // is larger, which stockCountsDoNotMarkTypeDirty checks with > 1.
        const QStringList expected = {
            QStringLiteral("1|5 kg|5|1450|1400|1300|2500|0|0|5|1|1||seedtype000000000000000000000001|1|1"),
            QStringLiteral(
                "2|11.8 kg|11.8|3250|3150|2950|5000|0|0|5|2|1||seedtype000000000000000000000002|1|1"),
            QStringLiteral("3|15 kg|15|4100|4000|3750|6000|0|0|5|3|1||seedtype000000000000000000000003|1|1"),
            QStringLiteral(
                "4|45.4 kg|45.4|12300|12000|11300|15000|0|0|5|4|1||seedtype000000000000000000000004|1|1"),
        };
        QStringList got;
        while (st.executeStep()) {
            QStringList f;
            // 16 columns, matching the SELECT list. Float columns go through QString::number so
            // 5.0 prints as "5" and 11.8 as "11.8". Integers and text use getString.
            for (int i = 0; i < 16; ++i) {
                const SQLite::Column c = st.getColumn(i);
                f << (c.getType() == SQLite::FLOAT ? QString::number(c.getDouble()) : q(c.getString()));
            }
            got << f.join(QLatin1Char('|'));
        }
        QCOMPARE(got, expected);
        // An exact double comparison: the stored REAL must equal the literal 11.8, with no
        // rounding on the way in.
        QCOMPARE(db().execAndGet("SELECT kg FROM cylinder_types WHERE name = '11.8 kg'").getDouble(), 11.8);

        SQLite::Statement ph(db(),
                             "SELECT type_id, kind, old_price, price, note, uid, updated_at, dirty FROM "
                             "price_history ORDER BY id");
        QStringList prices;
        while (ph.executeStep()) {
            // The two-string arg call fills %5 and %6 at once. Numbers use arg's default
            // formatting, so a price of 1450.0 shows as "1450".
            prices << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                          .arg(ph.getColumn(0).getInt())
                          .arg(q(ph.getColumn(1).getString()))
                          .arg(ph.getColumn(2).getDouble())
                          .arg(ph.getColumn(3).getDouble())
                          .arg(q(ph.getColumn(4).getString()), q(ph.getColumn(5).getString()))
                          .arg(ph.getColumn(6).getInt64())
                          .arg(ph.getColumn(7).getInt());
        }
        QCOMPARE(prices, (QStringList{
                             QStringLiteral("1|sale|0|1450|opening|seedpric000000000000000000000001|1|1"),
                             QStringLiteral("2|sale|0|3250|opening|seedpric000000000000000000000002|1|1"),
                             QStringLiteral("3|sale|0|4100|opening|seedpric000000000000000000000003|1|1"),
                             QStringLiteral("4|sale|0|12300|opening|seedpric000000000000000000000004|1|1"),
                         }));
        // One creation time for all four, as stored date text.
        QCOMPARE(one("SELECT COUNT(DISTINCT date) FROM price_history"), 1);
        const QString date = q(db().execAndGet("SELECT date FROM price_history LIMIT 1").getString());
        // Only the shape of the date text is checked (four-digit year, two-digit parts, a space
        // before the time), not its value.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                     .match(date)
                     .hasMatch(),
                 qPrintable(date));

        // The flag table holds exactly one row, cleared. Seeding writes no tombstones and no stock
        // or held moves.
        QCOMPARE(one("SELECT COUNT(*) FROM sync_flag"), 1);
        QCOMPARE(one("SELECT applying FROM sync_flag"), 0);
        QCOMPARE(one("SELECT COUNT(*) FROM sync_tombstones"), 0);
        QCOMPARE(one("SELECT COUNT(*) FROM stock_moves"), 0);
        QCOMPARE(one("SELECT COUNT(*) FROM held_moves"), 0);
    }

    void connectionSettings() {
        // SQLite's synchronous level 3 is EXTRA.
        QCOMPARE(one("PRAGMA synchronous"), 3);  // EXTRA
        // Rollback journal in delete mode: the -journal file is removed after each commit, so one
        // left behind, as checked in newerFileIsRefusedUnchanged, would show an interrupted write.
        QCOMPARE(q(db().execAndGet("PRAGMA journal_mode").getString()), QStringLiteral("delete"));
        // With recursive triggers off, the implicit delete of INSERT OR REPLACE fires no delete
        // trigger. specialPriceSetAgainKeepsUidAndIsNotDeletedOnServer relies on this when it
        // expects no tombstone after a replace.
        QCOMPARE(one("PRAGMA recursive_triggers"), 0);
        // References are not enforced. insertRow can therefore bind 7 to any id column in a table
        // not keyed by rowid without a matching parent row.
        QCOMPARE(one("PRAGMA foreign_keys"), 0);
    }

    // A file of this version made before the lookup indexes existed gains them when opened,
    // and the reads they serve use them.
    void openingAddsMissingLookupIndexes_data() {
        // Each row pairs a lookup index with a query it should serve. ix_customers_search appears
        // twice, and ix_customer_prices_dirty is one of the per-table dirty indexes, so those are
        // restored on open too.
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("query");
        QTest::newRow("sale number") << QStringLiteral("ix_sales_no")
                                     << QStringLiteral("SELECT MAX(no) FROM sales");
        QTest::newRow("payment number") << QStringLiteral("ix_payments_no")
                                        << QStringLiteral("SELECT MAX(no) FROM payments");
        QTest::newRow("purchase number") << QStringLiteral("ix_purchases_no")
                                         << QStringLiteral("SELECT MAX(no) FROM purchases");
        QTest::newRow("sale totals") << QStringLiteral("ix_sales_customer_total")
                                     << QStringLiteral("SELECT SUM(total) FROM sales WHERE customer_id = 1");
        QTest::newRow("payments") << QStringLiteral("ix_payments_customer_amount")
                                  << QStringLiteral("SELECT SUM(amount) FROM payments WHERE customer_id = 1");
        QTest::newRow("newest moves") << QStringLiteral("ix_stock_moves_date")
                                      << QStringLiteral(
                                             "SELECT id FROM stock_moves ORDER BY date DESC, id DESC LIMIT 300");
        QTest::newRow("loose gas")
            << QStringLiteral("ix_stock_moves_kg")
            << QStringLiteral("SELECT SUM(kg_delta) FROM stock_moves WHERE type_id = 1 AND kg_delta <> 0");
        QTest::newRow("customers by name")
            << QStringLiteral("ix_customers_search")
            << QStringLiteral("SELECT id FROM customers WHERE active = 1 ORDER BY name COLLATE NOCASE, id");
        QTest::newRow("customer search")
            << QStringLiteral("ix_customers_search")
            << QStringLiteral(
                   "SELECT id FROM customers WHERE active = 1 AND (name LIKE '%03%' OR phone LIKE '%03%' OR "
                   "address LIKE '%03%') AND type = 'retail' ORDER BY name COLLATE NOCASE, id LIMIT 500");
        QTest::newRow("largest debts")
            << QStringLiteral("ix_customer_balances_owing")
            << QStringLiteral(
                   "SELECT customer_id FROM customer_balances b WHERE b.active = 1 AND b.opening + "
                   "(b.sales_total - b.paid_total) > 0.009 "
                   "ORDER BY b.opening + (b.sales_total - b.paid_total) DESC LIMIT 500");
        QTest::newRow("cylinders held")
            << QStringLiteral("ix_customer_cylinders_qty")
            << QStringLiteral("SELECT SUM(qty) FROM customer_cylinders WHERE customer_id = 1");
        QTest::newRow("purchases of a supplier")
            << QStringLiteral("ix_purchases_supplier_total")
            << QStringLiteral("SELECT SUM(total) FROM purchases WHERE supplier_id = 1");
        QTest::newRow("supplier payments")
            << QStringLiteral("ix_sp_supplier_amount")
            << QStringLiteral("SELECT SUM(amount) FROM supplier_payments WHERE supplier_id = 1");
        QTest::newRow("unsent special prices")
            << QStringLiteral("ix_customer_prices_dirty")
            << QStringLiteral("SELECT COUNT(*) FROM customer_prices WHERE dirty = 1");
        QTest::newRow("newest sales of a customer")
            << QStringLiteral("ix_sales_customer_date")
            << QStringLiteral(
                   "SELECT id FROM sales WHERE customer_id = 1 ORDER BY date DESC, id DESC LIMIT 500");
        QTest::newRow("newest payments of a customer")
            << QStringLiteral("ix_payments_customer_date")
            << QStringLiteral(
                   "SELECT id FROM payments WHERE customer_id = 1 ORDER BY date DESC, id DESC LIMIT 500");
    }
    // Drops one index, closes, and lets the next query reopen the same file. Opening must recreate
    // the index, and the query plan must then name it.
    void openingAddsMissingLookupIndexes() {
        QFETCH(QString, index);
        QFETCH(QString, query);
        db().exec("DROP INDEX " + s(index));
        AppDb::close();
        // This one() call is what reopens the file after the close.
        QCOMPARE(one("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = '" + s(index) + "'"),
                 1);
        QString plan;
        SQLite::Statement st(db(), "EXPLAIN QUERY PLAN " + s(query));
        while (st.executeStep()) plan += q(st.getColumn(3).getString()) + QLatin1Char('\n');
        QVERIFY2(plan.contains(index), qPrintable(plan));
    }

    // A flag left at 1 stands for a sync cut off mid-apply. Reopening the same file must clear it,
    // or every later local change would go unrecorded.
    void openingResetsSyncFlag() {
        setApplying(1);
        AppDb::close();
        // A second close with nothing open does nothing and does not throw.
        AppDb::close();  // a second close with nothing open does nothing
        QVERIFY(!AppDb::isOpen());
        QCOMPARE(one("SELECT applying FROM sync_flag"), 0);
        // Four seed types and init's single customer show the reopened file is the old one, not a
        // freshly seeded replacement.
        QCOMPARE(one("SELECT COUNT(*) FROM cylinder_types"), 4);  // the same file, not a new one
        QCOMPARE(one("SELECT COUNT(*) FROM customers"), 1);
    }

    // One data row per synchronised table, named after the table, with its position in syncTables
    // as the data.
    void triggers_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(sync_tables::syncTables.size()); ++i)
            QTest::newRow(sync_tables::syncTables[size_t(i)].name.data()) << i;
    }

    // Runs the whole life of a row in one table: insert marks, unwatched writes, each watched
    // column, delete tombstone, reinsertion under the same uid, and silence while applying.
    void triggers() {
        QFETCH(int, index);
        const SyncTable& t = sync_tables::syncTables[size_t(index)];
        const QString name = QString(t.name);

        // Insert: a new uid, dirty, stamped now.
        const int64_t before = nowMs();
        const int64_t row = insertRow(t);
        const int64_t after = nowMs();
        Marks m = marks(t, row);
        // Rows keyed by rowid take the customer's uid followed by type 1's uid. All others get 32
        // lowercase hex characters.
        if (t.byRowid)
            QCOMPARE(m.uid, uidOf("customers", customerId_) + uidOf("cylinder_types", 1));
        else
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(m.uid).hasMatch(),
                     qPrintable(m.uid));
        QCOMPARE(m.dirty, 1);
        QVERIFY2(m.updatedAt >= before - 5 && m.updatedAt <= after + 5,
                 qPrintable(QString::number(m.updatedAt)));
        const QString uid = m.uid;

        // Bookkeeping columns are not watched: clearing them sticks.
        clearMarks(t, row);
        m = marks(t, row);
        QCOMPARE(m.dirty, 0);
        QCOMPARE(m.updatedAt, 0);
        QCOMPARE(m.uid, uid);

        // Every watched column marks the row.
        for (QLatin1String col : t.columns) {
            clearMarks(t, row);
            const int64_t t0 = nowMs();
            db().exec("UPDATE " + std::string(t.name.data()) + " SET " + std::string(col.data()) + " = " +
                      std::string(col.data()));
            m = marks(t, row);
            QVERIFY2(m.dirty == 1 && m.updatedAt >= t0 - 5, col.data());
        }

        // Delete: a tombstone with the uid, stamped now.
        const int64_t d0 = nowMs();
        deleteRow(t, row);
        QCOMPARE(tombstones(name, uid), 1);
        SQLite::Statement ts(db(), "SELECT deleted_at FROM sync_tombstones WHERE tbl = ? AND uid = ?");
        ts.bind(1, s(name));
        ts.bind(2, s(uid));
        QVERIFY(ts.executeStep());
        QVERIFY(ts.getColumn(0).getInt64() >= d0 - 5 && ts.getColumn(0).getInt64() <= nowMs() + 5);

        // The row comes back under the same uid: its tombstone goes, another table's stays.
        db().exec("INSERT INTO sync_tombstones (tbl, uid, deleted_at) VALUES ('other_table', '" + s(uid) +
                  "', 1)");
        // A table keyed by rowid gets the same uid back by reusing the same parents. Other tables
        // need the uid given explicitly.
        const int64_t again = t.byRowid ? insertRow(t) : insertRow(t, uid);
        QCOMPARE(marks(t, again).uid, uid);
        QCOMPARE(tombstones(name, uid), 0);
        QCOMPARE(tombstones(QStringLiteral("other_table"), uid), 1);
        deleteRow(t, again);
        // Tombstones are cleared so the zero count at the end of the applying phase shows that the
        // quiet delete added none.
        db().exec("DELETE FROM sync_tombstones");

        // While the sync engine applies server rows, nothing is recorded.
        setApplying(1);
        const int64_t quiet = insertRow(t);
        m = marks(t, quiet);
        QVERIFY(m.uid.isEmpty());
        QCOMPARE(m.updatedAt, 0);  // the column default
        QCOMPARE(m.dirty, 1);      // the column default
        db().exec(
            "UPDATE " + std::string(t.name.data()) +
            " SET uid = 'server-uid', updated_at = 42, dirty = 0 WHERE rowid = " + std::to_string(quiet));
        for (QLatin1String col : t.columns)
            db().exec("UPDATE " + std::string(t.name.data()) + " SET " + std::string(col.data()) + " = " +
                      std::string(col.data()));
        m = marks(t, quiet);
        QCOMPARE(m.uid, QStringLiteral("server-uid"));
        QCOMPARE(m.updatedAt, 42);
        QCOMPARE(m.dirty, 0);
        deleteRow(t, quiet);
        QCOMPARE(one("SELECT COUNT(*) FROM sync_tombstones"), 0);
        // Applying is back to 0 so later steps record changes again.
        setApplying(0);
    }

    // A uid supplied on insert is kept as given instead of replaced, yet the row is still marked
    // dirty for sending.
    void insertKeepsGivenUid() {
        const SyncTable& sales = *sync_tables::syncTable(QLatin1String("sales"));
        const int64_t row = insertRow(sales, QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(marks(sales, row).uid, QStringLiteral("0123456789abcdef0123456789abcdef"));
        QCOMPARE(marks(sales, row).dirty, 1);
    }

    // Clears type 2's marks first, so a change in dirty or updated_at can only come from the
    // update that follows.
    void stockCountsDoNotMarkTypeDirty() {
        db().exec("UPDATE cylinder_types SET dirty = 0, updated_at = 0 WHERE id = 2");
        db().exec("UPDATE cylinder_types SET full_qty = 10, empty_qty = 3 WHERE id = 2");
        QCOMPARE(one("SELECT dirty FROM cylinder_types WHERE id = 2"), 0);
        QCOMPARE(one("SELECT updated_at FROM cylinder_types WHERE id = 2"), 0);
        db().exec("UPDATE cylinder_types SET price = 3300 WHERE id = 2");
        QCOMPARE(one("SELECT dirty FROM cylinder_types WHERE id = 2"), 1);
        // Greater than 1 shows a real clock stamp, not the cleared 0 or the seed value 1.
        QVERIFY(one("SELECT updated_at FROM cylinder_types WHERE id = 2") > 1);
    }

    void specialPriceSetAgainKeepsUidAndIsNotDeletedOnServer() {
        const QString joined = uidOf("customers", customerId_) + uidOf("cylinder_types", 3);
        // Two 32-character uids joined give 64 characters.
        QCOMPARE(joined.size(), 64);
        auto setPrice = [&](double price) {
            // How the repository writes a special price: insert, replacing the pair's row.
            SQLite::Statement st(
                db(),
                "INSERT OR REPLACE INTO customer_prices (customer_id, type_id, price) VALUES (?, 3, ?)");
            st.bind(1, customerId_);
            st.bind(2, price);
            st.exec();
        };
        auto priceUid = [&] {
            SQLite::Statement st(db(),
                                 "SELECT uid FROM customer_prices WHERE customer_id = ? AND type_id = 3");
            st.bind(1, customerId_);
            return st.executeStep() ? q(st.getColumn(0).getString()) : QString();
        };
        setPrice(3900);
        QCOMPARE(priceUid(), joined);
        // REPLACE removes the old row and inserts a new one, but with recursive triggers off no
        // delete trigger fires. The pair keeps its joined uid and the server is never told it was
        // deleted.
        setPrice(3800);  // replaced in place: no delete is recorded
        QCOMPARE(priceUid(), joined);
        QCOMPARE(one("SELECT COUNT(*) FROM sync_tombstones"), 0);

        // A real delete does leave a tombstone under the joined uid. Setting the price again
        // removes it, because the uid reappears.
        db().exec("DELETE FROM customer_prices WHERE type_id = 3");
        QCOMPARE(tombstones(QStringLiteral("customer_prices"), joined), 1);
        setPrice(3700);
        QCOMPARE(priceUid(), joined);
        QCOMPARE(one("SELECT COUNT(*) FROM sync_tombstones"), 0);
    }

    void specialPriceWithoutParentUidHasNone() {
        // The customer is written with applying set, so it has no uid, like a server row before
        // its uid is stored.
        setApplying(1);
        const int64_t bare = addCustomer("No Uid");  // written like a server row, without uid
        setApplying(0);
        SQLite::Statement st(db(),
                             "INSERT INTO customer_prices (customer_id, type_id, price) VALUES (?, 1, 1000)");
        st.bind(1, bare);
        st.exec();
        // A special price for a parent without a uid gets no uid either.
        QVERIFY(db().execAndGet("SELECT uid FROM customer_prices WHERE customer_id = " + std::to_string(bare))
                    .isNull());
        db().exec("DELETE FROM customer_prices WHERE customer_id = " + std::to_string(bare));
        // Deleting that uid-less price leaves no tombstone, since there is no uid to record.
        QCOMPARE(one("SELECT COUNT(*) FROM sync_tombstones"), 0);
    }

    // ---- files that must not be opened ----

    void newerFileIsRefusedUnchanged() {
        // Builds a file by hand whose user_version is one above the current version. Its sync_flag
        // row is set to 1, so a flag reset on open would change the bytes.
        removeDbFile();
        {
            // The raw connection lives only inside this block and is closed before the application
            // opens the file.
            SQLite::Database raw(s(AppDb::filePath()), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            raw.exec(
                "CREATE TABLE sync_flag (applying INTEGER NOT NULL DEFAULT 0); INSERT INTO sync_flag VALUES "
                "(1);"
                "CREATE TABLE future_things (x); PRAGMA user_version = " +
                std::to_string(AppDb::kSchemaVersion + 1) + ";");
        }
        const QByteArray bytes = fileBytes(AppDb::filePath());
        QVERIFY(!bytes.isEmpty());
        // Two attempts: a refused open leaves nothing open behind it, and the second open is
        // refused the same way.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                db();
                QFAIL("a file of a newer schema was opened");
            } catch (const DbError& e) {
                // The message is the translated db_too_new text, and what() gives the same text in
                // UTF-8.
                QCOMPARE(e.message(), strings::t("db_too_new"));
                QCOMPARE(QString::fromUtf8(e.what()), strings::t("db_too_new"));
            }
            QVERIFY(!AppDb::isOpen());
        }
        // Byte equality proves the refused file was not written at all. A missing -journal file
        // shows no write was left half-done either.
        QCOMPARE(fileBytes(AppDb::filePath()), bytes);
        QVERIFY(!QFile::exists(AppDb::filePath() + QStringLiteral("-journal")));
    }

    void unreadableFilesAreRefusedUnchanged_data() {
        QTest::addColumn<QByteArray>("content");
        // About 8 KB of plain text that is not a database.
        QTest::newRow("text") << QByteArray("these are my shop notes, not a database\n").repeated(200);
        // Five bytes: not empty, so it is not treated as a new file, as
        // emptyFileBecomesNewDatabase is.
        QTest::newRow("short") << QByteArray("hello");
        // The 16-byte SQLite header string with its terminating zero, followed by 4080 bytes of
        // 0xff, for 4096 bytes that start like a database but cannot be read as one.
        QByteArray header("SQLite format 3");
        header.append('\0');
        QTest::newRow("damaged header") << header + QByteArray(4080, '\xff');
    }

    void unreadableFilesAreRefusedUnchanged() {
        QFETCH(QByteArray, content);
        removeDbFile();
        {
            // Written inside a block so the QFile is closed and flushed before the open is
            // attempted.
            QFile f(AppDb::filePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        try {
            db();
            QFAIL("a file that is no database was opened");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), strings::t("db_open_failed"));
            // The detail carries SQLite's own error text next to the translated message.
            QVERIFY(!e.detail().isEmpty());  // the database's own words follow
        }
        QCOMPARE(fileBytes(AppDb::filePath()), content);
        // Removes the unreadable file so no bad file is left in the data folder.
        removeDbFile();
    }

    // A valid SQLite file with another program's table and user_version 0. It is refused rather
    // than having the schema added to it.
    void foreignDatabaseIsRefusedUnchanged() {
        removeDbFile();
        {
            SQLite::Database raw(s(AppDb::filePath()), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            raw.exec("CREATE TABLE recipes (name TEXT); INSERT INTO recipes VALUES ('biryani');");
        }
        const QByteArray bytes = fileBytes(AppDb::filePath());
        // Any DbError is enough here. The bytes are compared afterwards to show the file was left
        // as it was.
        QVERIFY_THROWS_EXCEPTION(DbError, db());
        QCOMPARE(fileBytes(AppDb::filePath()), bytes);
    }

    // A zero-byte file counts as a new database, unlike the 5-byte file refused above. Opening it
    // writes the full schema and the four seed types.
    void emptyFileBecomesNewDatabase() {
        removeDbFile();
        {
            QFile f(AppDb::filePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(one("PRAGMA user_version"), AppDb::kSchemaVersion);
        QCOMPARE(one("SELECT COUNT(*) FROM cylinder_types"), 4);
    }
};

TANKORA_TEST_MAIN(TstDbSchema)
#include "tst_db_schema.moc"
