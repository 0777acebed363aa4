// Files of schema versions 1 and 2, built here with the SQL those versions wrote and filled
// with a small shop, are brought to version 3: the same schema as a new file, their rows
// kept, and the sync bookkeeping filled in.
#include <QDir>
#include <QRegularExpression>

#include <functional>

#include "core/strings.h"
#include "data/db.h"
#include "data/db_schema.h"
#include "data/repo.h"
#include "data/sync_tables.h"
#include "db_test_util.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

const std::string kOldDate = "2024-03-01 09:30:00";

std::string str(QLatin1String v) {
    return std::string(v.data(), size_t(v.size()));
}

// The shop every old file holds: edited and duplicate types, counters that the moves do
// not explain, a customer holding cylinders, a special price, sales, payments, a purchase.
void fillShop(SQLite::Database& db) {
    db.exec(R"sql(
UPDATE cylinder_types SET price = 1500 WHERE id = 1;
UPDATE cylinder_types SET full_qty = 10, empty_qty = 2 WHERE id = 2;
INSERT INTO cylinder_types (id, name, kg, price, empty_qty, sort) VALUES (5, '5 kg', 5, 1450, 3, 5);
INSERT INTO stock_moves (type_id, date, full_delta, empty_delta, reason, ref) VALUES
  (2, '2024-03-02 10:00:00', -3, 1, 'sale', 'S-00001'),
  (2, '2024-03-02 11:00:00', -1, 1, 'sale', 'S-00002');
INSERT INTO customers (id, name, phone, type, opening_balance, created_at) VALUES
  (1, 'Ali Raza', '03001234567', 'wholesale', 500, '2024-03-01 09:00:00'),
  (2, 'Bilal', NULL, 'retail', 0, '2024-03-01 09:05:00');
INSERT INTO customer_cylinders (customer_id, type_id, qty, deposit) VALUES (1, 2, 3, 15000), (2, 1, 0, 0);
INSERT INTO customer_prices (customer_id, type_id, price) VALUES (1, 3, 3900);
INSERT INTO suppliers (id, name, opening_balance) VALUES (1, 'Gas Co', 1000);
INSERT INTO sales (id, customer_id, date, subtotal, deposit, discount, total, paid, note, created_at) VALUES
  (1, 1, '2024-03-02 10:00:00', 9750, 15000, 50, 24700, 20000, 'first', '2024-03-02 10:00:00'),
  (2, NULL, '2024-03-02 11:00:00', 3250, 0, 0, 3250, 3250, NULL, '2024-03-02 11:00:00');
INSERT INTO sale_items (sale_id, type_id, qty, empty_qty, price, deposit, amount) VALUES
  (1, 2, 3, 0, 3250, 5000, 9750), (2, 2, 1, 1, 3250, 0, 3250);
INSERT INTO payments (id, customer_id, sale_id, date, amount, method, created_at) VALUES
  (1, 1, 1, '2024-03-02 10:00:00', 20000, 'cash', '2024-03-02 10:00:00'),
  (2, 1, NULL, '2024-03-03 10:00:00', 1000, 'bank', '2024-03-03 10:00:00');
INSERT INTO purchases (id, supplier_id, date, total, paid, created_at) VALUES
  (1, 1, '2024-03-01 12:00:00', 29500, 10000, '2024-03-01 12:00:00');
INSERT INTO purchase_items (purchase_id, type_id, qty, empty_sent, price, amount) VALUES (1, 2, 10, 0, 2950, 29500);
INSERT INTO supplier_payments (supplier_id, purchase_id, date, amount, method) VALUES (1, 1, '2024-03-01 12:00:00', 10000, 'cash');
INSERT INTO cylinder_returns (customer_id, type_id, qty, deposit_refund, date) VALUES (2, 1, 1, 2500, '2024-03-04 10:00:00');
)sql");
}

// Version 1 as the old build wrote it: the base schema with its seeds.
void writeV1(const QString& path, bool fill = true) {
    SQLite::Database db(s(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db_schema::createV1(db, kOldDate);
    if (fill) fillShop(db);
    db.exec("PRAGMA user_version = 1");
}

// The triggers of version 2: updates watched the columns that existed then, and a
// re-insert left an old tombstone in place.
std::string oldTriggers(const SyncTable& t) {
    const std::string name = str(t.name);
    const std::string key = str(t.rowKey());
    const std::string when = std::string(" WHEN ") + db_schema::kTriggerCondition;
    const std::string ts = db_schema::kTimestamp;
    const std::string uid = t.byRowid ? "(SELECT uid FROM customers WHERE id = NEW.customer_id) || "
                                        "(SELECT uid FROM cylinder_types WHERE id = NEW.type_id)"
                                      : "lower(hex(randomblob(16)))";
    std::string watched;
    for (QLatin1String c : t.columns) {
        if (c == QLatin1String("unit") || c == QLatin1String("kg_delta") ||
            (c == QLatin1String("kg") && t.name == QLatin1String("sale_items")))
            continue;
        watched += (watched.empty() ? "" : ",") + str(c);
    }
    return "CREATE TRIGGER trg_" + name + "_ins AFTER INSERT ON " + name + when + " BEGIN UPDATE " + name +
           " SET uid = COALESCE(NEW.uid, " + uid + "), updated_at = " + ts + ", dirty = 1 WHERE " + key +
           " = NEW." + key + "; END;\n" + "CREATE TRIGGER trg_" + name + "_upd AFTER UPDATE OF " + watched +
           " ON " + name + when + " BEGIN UPDATE " + name + " SET updated_at = " + ts + ", dirty = 1 WHERE " +
           key + " = NEW." + key + "; END;\n" + "CREATE TRIGGER trg_" + name + "_del AFTER DELETE ON " +
           name + when +
           " AND OLD.uid IS NOT NULL BEGIN INSERT OR REPLACE INTO sync_tombstones (tbl, uid, deleted_at) "
           "VALUES ('" +
           name + "', OLD.uid, " + ts + "); END;\n";
}

// Version 2 as the old build wrote it: the base schema, then the sync step (before the
// kilogram columns existed), then the shop written through its triggers.
void writeV2(const QString& path) {
    SQLite::Database db(s(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db_schema::createV1(db, kOldDate);
    std::string sql = R"sql(
CREATE TABLE sync_flag (applying INTEGER NOT NULL DEFAULT 0);
INSERT INTO sync_flag (applying) VALUES (0);
CREATE TABLE sync_tombstones (tbl TEXT NOT NULL, uid TEXT NOT NULL, deleted_at INTEGER NOT NULL, PRIMARY KEY (tbl, uid));
CREATE TABLE held_moves (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER NOT NULL, type_id INTEGER NOT NULL,
  qty_delta INTEGER NOT NULL DEFAULT 0, deposit_delta REAL NOT NULL DEFAULT 0, reason TEXT NOT NULL, date TEXT NOT NULL, ref TEXT);
CREATE INDEX ix_held_moves_customer ON held_moves (customer_id);
ALTER TABLE sales ADD COLUMN no INTEGER;
ALTER TABLE purchases ADD COLUMN no INTEGER;
ALTER TABLE payments ADD COLUMN no INTEGER;
)sql";
    for (const SyncTable& t : sync_tables::syncTables) {
        const std::string name = str(t.name);
        sql += "ALTER TABLE " + name + " ADD COLUMN uid TEXT;\n";
        sql += "ALTER TABLE " + name + " ADD COLUMN updated_at INTEGER NOT NULL DEFAULT 0;\n";
        sql += "ALTER TABLE " + name + " ADD COLUMN dirty INTEGER NOT NULL DEFAULT 1;\n";
    }
    db.exec(sql);
    sql.clear();
    for (const SyncTable& t : sync_tables::syncTables) {
        const std::string name = str(t.name);
        sql += "UPDATE " + name + " SET uid = lower(hex(randomblob(16))), updated_at = 1000, dirty = 0;\n";
        sql += "CREATE UNIQUE INDEX ux_" + name + "_uid ON " + name + " (uid);\n";
        sql += oldTriggers(t);
    }
    db.exec(sql);
    fillShop(db);
    db.exec(R"sql(
UPDATE sales SET no = id;
INSERT INTO held_moves (customer_id, type_id, qty_delta, deposit_delta, reason, date, ref)
  VALUES (1, 2, 3, 15000, 'sale', '2024-03-02 10:00:00', 'S-00001');
UPDATE sales SET dirty = 0, updated_at = 1700000000000 WHERE id = 1;
INSERT INTO sync_tombstones (tbl, uid, deleted_at) VALUES ('customers', 'gone0000000000000000000000000001', 1700000000001);
PRAGMA user_version = 2;
)sql");
}

// Every row of `table`, all columns listed by `cols`, as text.
QStringList dump(SQLite::Database& db, const QString& table, const QStringList& cols) {
    QStringList rows;
    SQLite::Statement st(
        db,
        s(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(cols.join(QStringLiteral(", ")), table)));
    while (st.executeStep()) {
        QStringList f;
        for (int i = 0; i < st.getColumnCount(); ++i) {
            const SQLite::Column c = st.getColumn(i);
            f << (c.isNull() ? QStringLiteral("<null>") : q(c.getString()));
        }
        rows << f.join(QLatin1Char('|'));
    }
    return rows;
}

// The small shop in a file of `version` (3 to 6), made by the steps such a file went
// through; `more` runs on it before its version is set.
void writeOld(const QString& path, int version, const std::function<void(SQLite::Database&)>& more = {}) {
    SQLite::Database raw(s(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db_schema::createV1(raw, kOldDate);
    fillShop(raw);
    db_schema::addKgColumns(raw);
    db_schema::upgradeToV2(raw);
    if (version >= 4) {
        db_schema::addBalances(raw);
        db_schema::addGasSums(raw);
    }
    if (version >= 5) db_schema::addShopFigures(raw);
    if (version >= 6) {
        db_schema::addRefusedRows(raw);
        db_schema::addDocRefs(raw);
    }
    if (more) more(raw);
    raw.exec("PRAGMA user_version = " + std::to_string(version));
}

QStringList columnNames(SQLite::Database& db, const QString& table) {
    QStringList out;
    SQLite::Statement st(db, "SELECT name FROM pragma_table_info(?)");
    st.bind(1, s(table));
    while (st.executeStep()) out << q(st.getColumn(0).getString());
    return out;
}

// Every table's rows, read through the columns the old file had.
QMap<QString, QStringList> dumpAll(SQLite::Database& db, const QStringList& tables,
                                   const QMap<QString, QStringList>& cols) {
    QMap<QString, QStringList> out;
    for (const QString& t : tables) out[t] = dump(db, t, cols.value(t));
    return out;
}

}  // namespace

class TstDbUpgrade : public QObject {
    Q_OBJECT

    SchemaSnap newFile_;

    SQLite::Database& db() { return AppDb::db(); }
    int64_t one(const std::string& sql) { return count(db(), sql); }
    int64_t one(const std::string& sql, int64_t arg) {
        SQLite::Statement st(db(), sql);
        st.bind(1, arg);
        return st.executeStep() ? st.getColumn(0).getInt64() : -1;
    }
    QString text(const std::string& sql) {
        SQLite::Column c = db().execAndGet(sql);
        return c.isNull() ? QStringLiteral("<null>") : q(c.getString());
    }

  private slots:
    void initTestCase() {
        // The schema of a new file, made in a folder of its own.
        AppDb::setFolder(QDir(dataDir().path()).filePath(QStringLiteral("fresh")));
        newFile_ = snapshot(AppDb::db());
        AppDb::close();
        AppDb::setFolder(QString());
    }
    void init() { removeDbFile(); }
    void cleanupTestCase() { AppDb::close(); }

    void version1ReachesTheNewSchema() {
        writeV1(AppDb::filePath());
        QCOMPARE(one("PRAGMA user_version"), AppDb::kSchemaVersion);
        const SchemaSnap up = snapshot(db());
        // The same steps in the same order: identical down to the column order and SQL text.
        QCOMPARE(up.tables, newFile_.tables);
        QCOMPARE(up.columns, newFile_.columns);
        QCOMPARE(up.tableSql, newFile_.tableSql);
        QCOMPARE(up.indexes, newFile_.indexes);
        QCOMPARE(up.triggers, newFile_.triggers);
    }

    void version1KeepsItsRowsAndGainsBookkeeping() {
        QStringList tables;
        QMap<QString, QStringList> oldCols;
        QMap<QString, QStringList> before;
        writeV1(AppDb::filePath());
        {
            SQLite::Database raw(s(AppDb::filePath()), SQLite::OPEN_READONLY);
            for (const QString& t : snapshot(raw).tables) {
                tables << t;
                oldCols[t] = columnNames(raw, t);
            }
            before = dumpAll(raw, tables, oldCols);
        }
        const int64_t t0 = nowMs();
        SQLite::Database& d = db();
        const int64_t t1 = nowMs();

        // Old rows are unchanged, except the stock moves that were added after them.
        QMap<QString, QStringList> after = dumpAll(d, tables, oldCols);
        after[QStringLiteral("stock_moves")] = after[QStringLiteral("stock_moves")].mid(0, 2);
        QCOMPARE(after, before);

        // Old documents are numbered by their id.
        QCOMPARE(dump(d, QStringLiteral("sales"), {QStringLiteral("id"), QStringLiteral("no")}),
                 (QStringList{QStringLiteral("1|1"), QStringLiteral("2|2")}));
        QCOMPARE(dump(d, QStringLiteral("payments"), {QStringLiteral("id"), QStringLiteral("no")}),
                 (QStringList{QStringLiteral("1|1"), QStringLiteral("2|2")}));
        QCOMPARE(dump(d, QStringLiteral("purchases"), {QStringLiteral("id"), QStringLiteral("no")}),
                 (QStringList{QStringLiteral("1|1")}));

        // Every synchronised row has a uid of its own and is dirty; all but the untouched
        // factory rows carry the upgrade's time.
        const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
        for (const SyncTable& t : sync_tables::syncTables) {
            SQLite::Statement st(d, "SELECT uid, updated_at, dirty FROM " + str(t.name));
            while (st.executeStep()) {
                const QString uid = q(st.getColumn(0).getString());
                const int64_t at = st.getColumn(1).getInt64();
                QVERIFY2(st.getColumn(2).getInt() == 1, t.name.data());
                if (uid.startsWith(QLatin1String("seed"))) {
                    QVERIFY2(at == 1 || (at >= t0 - 5 && at <= t1 + 5), qPrintable(uid));
                } else {
                    QVERIFY2(t.byRowid || hex32.match(uid).hasMatch(), qPrintable(uid));
                    QVERIFY2(at >= t0 - 5 && at <= t1 + 5, t.name.data());
                }
            }
            QCOMPARE(one("SELECT COUNT(*) - COUNT(DISTINCT uid) FROM " + str(t.name)), 0);
        }

        // The factory types get their seed uids; only untouched ones keep the oldest time.
        QCOMPARE(dump(d, QStringLiteral("cylinder_types"),
                      {QStringLiteral("id"), QStringLiteral("uid"), QStringLiteral("updated_at > 1")}),
                 (QStringList{
                     QStringLiteral("1|seedtype000000000000000000000001|1"),  // its price was edited
                     QStringLiteral("2|seedtype000000000000000000000002|0"),  // stock counts do not count
                     QStringLiteral("3|seedtype000000000000000000000003|0"),
                     QStringLiteral("4|seedtype000000000000000000000004|0"),
                     QStringLiteral("5|") + text("SELECT uid FROM cylinder_types WHERE id = 5") +
                         QStringLiteral("|1"),  // the second "5 kg" is not the factory's
                 }));
        QVERIFY(!text("SELECT uid FROM cylinder_types WHERE id = 5").startsWith(QLatin1String("seed")));
        QCOMPARE(dump(d, QStringLiteral("price_history"),
                      {QStringLiteral("type_id"), QStringLiteral("uid"), QStringLiteral("updated_at")}),
                 (QStringList{QStringLiteral("1|seedpric000000000000000000000001|1"),
                              QStringLiteral("2|seedpric000000000000000000000002|1"),
                              QStringLiteral("3|seedpric000000000000000000000003|1"),
                              QStringLiteral("4|seedpric000000000000000000000004|1")}));

        // A special price's uid is its customer's and type's uids joined.
        QCOMPARE(text("SELECT uid FROM customer_prices"),
                 text("SELECT uid FROM customers WHERE id = 1") +
                     QStringLiteral("seedtype000000000000000000000003"));

        // Opening held cylinders: only the customer who holds some.
        const QString now = text("SELECT date FROM held_moves");
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                     .match(now)
                     .hasMatch(),
                 qPrintable(now));
        QCOMPARE(dump(d, QStringLiteral("held_moves"),
                      {QStringLiteral("customer_id"), QStringLiteral("type_id"), QStringLiteral("qty_delta"),
                       QStringLiteral("deposit_delta"), QStringLiteral("reason"), QStringLiteral("ref")}),
                 (QStringList{QStringLiteral("1|2|3|15000.0|opening|")}));

        // Opening stock: full 10 against moves of -4 gives +14; empties 3 without moves +3.
        QCOMPARE(
            dump(d, QStringLiteral("stock_moves"),
                 {QStringLiteral("type_id"), QStringLiteral("full_delta"), QStringLiteral("empty_delta"),
                  QStringLiteral("reason"), QStringLiteral("ref"),
                  QStringLiteral("date = '") + now + QStringLiteral("'"), QStringLiteral("kg_delta")})
                .mid(2),
            (QStringList{QStringLiteral("2|14|0|opening||1|0.0"), QStringLiteral("5|0|3|opening||1|0.0")}));
        QCOMPARE(one("SELECT COUNT(*) FROM cylinder_types t WHERE full_qty <> (SELECT "
                     "COALESCE(SUM(full_delta), 0) "
                     "FROM stock_moves m WHERE m.type_id = t.id) OR empty_qty <> (SELECT "
                     "COALESCE(SUM(empty_delta), 0) FROM stock_moves m WHERE m.type_id = t.id)"),
                 0);

        // The loose-gas columns arrive with their defaults.
        QCOMPARE(one("SELECT COUNT(*) FROM cylinder_types WHERE unit <> ''"), 0);
        QCOMPARE(one("SELECT COUNT(*) FROM sale_items WHERE kg <> 0"), 0);
        QCOMPARE(one("SELECT applying FROM sync_flag"), 0);
        QCOMPARE(one("SELECT COUNT(*) FROM sync_flag"), 1);
    }

    void version1TypesInFactoryStateKeepOldestTime() {
        writeV1(AppDb::filePath(), false);
        QCOMPARE(dump(db(), QStringLiteral("cylinder_types"),
                      {QStringLiteral("uid"), QStringLiteral("updated_at")}),
                 (QStringList{QStringLiteral("seedtype000000000000000000000001|1"),
                              QStringLiteral("seedtype000000000000000000000002|1"),
                              QStringLiteral("seedtype000000000000000000000003|1"),
                              QStringLiteral("seedtype000000000000000000000004|1")}));
    }

    void version2ReachesTheNewSchema() {
        writeV2(AppDb::filePath());
        QCOMPARE(one("PRAGMA user_version"), AppDb::kSchemaVersion);
        const SchemaSnap up = snapshot(db());
        // Version 2 gained the sync columns before the kilogram ones, so columns compare by
        // name; indexes and triggers are exactly those of a new file.
        QCOMPARE(up.tables, newFile_.tables);
        QCOMPARE(columnsByName(up), columnsByName(newFile_));
        QCOMPARE(up.indexes, newFile_.indexes);
        QCOMPARE(up.triggers, newFile_.triggers);
    }

    void version2KeepsRowsUidsAndMarks() {
        writeV2(AppDb::filePath());
        QStringList tables;
        QMap<QString, QStringList> oldCols;
        QMap<QString, QStringList> before;
        {
            SQLite::Database raw(s(AppDb::filePath()), SQLite::OPEN_READONLY);
            for (const QString& t : snapshot(raw).tables) {
                tables << t;
                oldCols[t] = columnNames(raw, t);
            }
            before = dumpAll(raw, tables, oldCols);
        }
        SQLite::Database& d = db();
        // Nothing is renumbered, re-marked or added: every row, uid, time and mark stays.
        QCOMPARE(dumpAll(d, tables, oldCols), before);
        QCOMPARE(one("SELECT dirty FROM sales WHERE id = 1"), 0);
        QCOMPARE(one("SELECT updated_at FROM sales WHERE id = 1"), 1700000000000);
        QCOMPARE(one("SELECT COUNT(*) FROM sync_tombstones"), 1);
        QCOMPARE(one("SELECT COUNT(*) FROM stock_moves WHERE reason = 'opening'"), 0);

        // The new kilogram columns are watched now.
        struct Case {
            const char* table;
            const char* set;
        };
        for (const Case& c : {Case{"cylinder_types", "unit = 'kg'"}, Case{"sale_items", "kg = 1.5"},
                              Case{"stock_moves", "kg_delta = 2.5"}}) {
            d.exec(std::string("UPDATE ") + c.table + " SET dirty = 0, updated_at = 0");
            d.exec(std::string("UPDATE ") + c.table + " SET " + c.set);
            QVERIFY2(one(std::string("SELECT MIN(dirty) FROM ") + c.table) == 1, c.table);
            QVERIFY2(one(std::string("SELECT MIN(updated_at) FROM ") + c.table) > 1000, c.table);
        }

        // A row inserted again under a deleted uid clears its tombstone on an upgraded file too.
        const QString uid = text("SELECT uid FROM customers WHERE id = 2");
        d.exec("DELETE FROM customers WHERE id = 2");
        QCOMPARE(one("SELECT COUNT(*) FROM sync_tombstones WHERE tbl = 'customers'"), 2);
        SQLite::Statement st(d, "INSERT INTO customers (id, name, uid) VALUES (2, 'Bilal', ?)");
        st.bind(1, s(uid));
        st.exec();
        QCOMPARE(one("SELECT COUNT(*) FROM sync_tombstones WHERE tbl = 'customers'"), 1);
    }

    void version3GainsBalancesOfItsRows() {
        writeOld(AppDb::filePath(), 3);
        QCOMPARE(one("PRAGMA user_version"), AppDb::kSchemaVersion);
        const SchemaSnap up = snapshot(db());
        QCOMPARE(up.tables, newFile_.tables);
        QCOMPARE(up.triggers, newFile_.triggers);
        // Ali: sales 24,700, payments 20,000 + 1,000; the walk-in sale belongs to nobody.
        QCOMPARE(one("SELECT sales_total FROM customer_balances WHERE customer_id = 1"), 24700);
        QCOMPARE(one("SELECT paid_total FROM customer_balances WHERE customer_id = 1"), 21000);
        // Every customer has its row, Bilal's without sums.
        QCOMPARE(one("SELECT COUNT(*) FROM customer_balances"), 2);
        QCOMPARE(Repo::customer(1)->balance, 4200.0);
        // Kept from then on.
        db().exec("UPDATE payments SET amount = 500 WHERE id = 2");
        QCOMPARE(Repo::customer(1)->balance, 4700.0);
    }

    // A file of version 4 gains the shop's kept counts and every customer's kept opening
    // balance, filled from its rows, and keeps them from then on.
    void version4GainsShopFigures() {
        writeOld(AppDb::filePath(), 4, [](SQLite::Database& raw) {
            raw.exec("CREATE INDEX ix_customers_name ON customers(name COLLATE NOCASE)");
            raw.exec("UPDATE customers SET active = 0 WHERE id = 2");
        });
        QCOMPARE(one("PRAGMA user_version"), AppDb::kSchemaVersion);
        const SchemaSnap up = snapshot(db());
        QCOMPARE(up.tables, newFile_.tables);
        QCOMPARE(up.triggers, newFile_.triggers);
        QCOMPARE(up.indexes, newFile_.indexes);  // the old name index is gone for the search index
        // Two sales (one walk-in), one purchase, Ali active and holding 3, Bilal archived.
        QCOMPARE(text("SELECT sales || '|' || purchases || '|' || customers || '|' || held FROM shop_counts"),
                 QStringLiteral("2|1|1|3"));
        QCOMPARE(text("SELECT group_concat(customer_id || ':' || opening || ':' || active, ' ') FROM "
                      "(SELECT * FROM customer_balances ORDER BY customer_id)"),
                 QStringLiteral("1:500.0:1 2:0.0:0"));
        QCOMPARE(Repo::udhaarTotals().total, 4200.0);
        db().exec("UPDATE customers SET active = 1, opening_balance = 300 WHERE id = 2");
        QCOMPARE(text("SELECT customers FROM shop_counts"), QStringLiteral("2"));
        QCOMPARE(Repo::udhaarTotals().total, 4500.0);
        QCOMPARE(Repo::udhaarTotals().count, 2);
    }

    // A file of version 5 gains the table of the server's rows kept for a later run, and
    // keeps its rows and its sync marks.
    void version5GainsRefusedRows() {
        writeOld(AppDb::filePath(), 5,
                 [](SQLite::Database& raw) { raw.exec("UPDATE customers SET dirty = 0 WHERE id = 1"); });
        QCOMPARE(one("PRAGMA user_version"), AppDb::kSchemaVersion);
        const SchemaSnap up = snapshot(db());
        QCOMPARE(up.tables, newFile_.tables);
        QCOMPARE(up.triggers, newFile_.triggers);
        QCOMPARE(up.indexes, newFile_.indexes);
        QCOMPARE(one("SELECT COUNT(*) FROM sync_refused"), 0);
        QCOMPARE(one("SELECT COUNT(*) FROM customers"), 2);
        QCOMPARE(one("SELECT dirty FROM customers WHERE id = 1"), 0);
    }

    // A file of version 6 gains the kept cylinders out of each type, filled from the
    // held cache, and keeps them from then on.
    void version6GainsHeldSums() {
        writeOld(AppDb::filePath(), 6);
        QCOMPARE(one("PRAGMA user_version"), AppDb::kSchemaVersion);
        const SchemaSnap up = snapshot(db());
        QCOMPARE(up.tables, newFile_.tables);
        QCOMPARE(up.columns, newFile_.columns);
        QCOMPARE(up.triggers, newFile_.triggers);
        QCOMPARE(up.indexes, newFile_.indexes);
        // Ali holds 3 of type 2; Bilal's row of type 1 holds none.
        QCOMPARE(Repo::withCustomersByType(), (QMap<qint64, qint64>{{1, 0}, {2, 3}}));
        Repo::setHeld(2, 1, 4, 0);
        Repo::returnCylinders(1, 2, 1, QString(), 5000);
        QCOMPARE(Repo::withCustomersByType(), (QMap<qint64, qint64>{{1, 4}, {2, 2}}));
    }

    void failedUpgradeLeavesFileUnchanged() {
        writeV1(AppDb::filePath());
        {
            // An old file that cannot take the sync columns: the upgrade fails halfway.
            SQLite::Database raw(s(AppDb::filePath()), SQLite::OPEN_READWRITE);
            raw.exec("ALTER TABLE suppliers ADD COLUMN dirty INTEGER");
        }
        const QByteArray bytes = fileBytes(AppDb::filePath());
        try {
            db();
            QFAIL("the upgrade should have failed");
        } catch (const DbError& e) {
            QCOMPARE(e.message(), strings::t("db_open_failed"));
            QVERIFY2(e.detail().contains(QLatin1String("duplicate column")), qPrintable(e.detail()));
        }
        QVERIFY(!AppDb::isOpen());
        QCOMPARE(fileBytes(AppDb::filePath()), bytes);
        SQLite::Database raw(s(AppDb::filePath()), SQLite::OPEN_READONLY);
        QCOMPARE(raw.execAndGet("PRAGMA user_version").getInt(), 1);
        QVERIFY(!raw.tableExists("sync_flag"));
    }

    void currentFileIsNotUpgradedAgain() {
        SQLite::Database& d = db();
        d.exec("INSERT INTO customers (name) VALUES ('Ali')");
        const QString uid = text("SELECT uid FROM customers");
        const SchemaSnap before = snapshot(d);
        AppDb::close();
        QCOMPARE(text("SELECT uid FROM customers"), uid);
        QCOMPARE(one("SELECT COUNT(*) FROM cylinder_types"), 4);
        QCOMPARE(snapshot(db()).triggers, before.triggers);
    }
};

TANKORA_TEST_MAIN(TstDbUpgrade)
#include "tst_db_upgrade.moc"
