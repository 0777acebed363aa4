/*
 * Sets up and inspects a test shop database. `freshShop` detaches the change hook, closes the
 * database, deletes its file with its sidecar files and reopens it so a new file is made. The add
 * helpers and `buy` then write through Repo, so stock moves and balances come from the real write
 * paths. `HookCounter` and `OutsideTxReads` each swap a process-wide hook for their lifetime and
 * put things back in their destructors. `query` and `countOf` serve assertions, and
 * `invariantProblems` runs cross-check queries, turning each mismatching row into one message.
 */
#include "support/shop_builder.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <sqlite3.h>

#include <cmath>

#include "data/db.h"
#include "data/repo.h"
#include "support/test_env.h"

namespace tankora::testing {

namespace {

// Binds positionally from 1 in list order, so the values must follow the `?` placeholders of the
// SQL.
void bindAll(SQLite::Statement& st, std::initializer_list<DbValue> values) {
    int i = 1;
    for (const DbValue& v : values) bindValue(st, i++, v);
}

}  // namespace

void freshShop() {
    // Hook and numbering are reset before the close, so no listener from an earlier test sees the
    // new shop's writes.
    Repo::changeHook = nullptr;
    Repo::setServerNumbering(false);
    AppDb::close();
    refuseOutsideTemp(AppDb::folder());
    QDir().mkpath(AppDb::folder());
    const QString path = AppDb::filePath();
    // The rollback journal, WAL and shared-memory files go too. A leftover one beside the new file
    // could otherwise be taken up by SQLite when the file is reopened.
    for (const QString& p : {path, path + QStringLiteral("-journal"), path + QStringLiteral("-wal"),
                             path + QStringLiteral("-shm")})
        QFile::remove(p);
    (void)AppDb::db();
}

qint64 addCylType(const QString& name, double kg, double salePrice, double purchasePrice, qint64 full,
                  qint64 empty, double deposit) {
    CylType t;
    t.name = name;
    t.kg = kg;
    t.price = salePrice;
    t.purchasePrice = purchasePrice;
    t.deposit = deposit;
    t.fullQty = full;
    t.emptyQty = empty;
    t.sort = 99;
    return Repo::saveType(t);
}

qint64 addGasType(const QString& name, double pricePerKg, double gasKg) {
    CylType t;
    t.name = name;
    t.unit = QStringLiteral("kg");
    t.price = pricePerKg;
    t.gasKg = gasKg;
    t.sort = 99;
    return Repo::saveType(t);
}

qint64 addSupplier(const QString& name, double openingBalance) {
    Supplier s;
    s.name = name;
    s.openingBalance = openingBalance;
    return Repo::saveSupplier(s);
}

CylType typeOf(qint64 typeId) {
    // Walks the list `Repo::types(false)` returns and matches on id.
    for (const CylType& t : Repo::types(false))
        if (t.id == typeId) return t;
    // `qFail` records the failure but does not leave the caller, which gets a default-constructed
    // type and goes on.
    QTest::qFail(qPrintable(QStringLiteral("no type %1").arg(typeId)), __FILE__, __LINE__);
    return {};
}

PurchaseLine buyLine(qint64 typeId, qint64 qty, qint64 emptySent, std::optional<double> price) {
    PurchaseLine l;
    l.type = typeOf(typeId);
    // Without an explicit price the line takes the type's purchase price, e.g. 2950 for the 11.8
    // kg test type.
    l.price = price.value_or(l.type.purchasePrice);
    l.qty = qty;
    l.emptySent = emptySent;
    return l;
}

qint64 buy(std::optional<qint64> supplierId, const QList<PurchaseLine>& lines, double paid,
           const QDateTime& date, const QString& note) {
    return Repo::createPurchase(date, lines, QStringLiteral("cash"), note, supplierId, paid);
}

// Starts from an empty database; `addSmallShop` adds the same data without the reset.
Shop smallShop() {
    freshShop();
    return addSmallShop();
}

Shop addSmallShop() {
    Shop s;
    s.cyl11 = addCylType(QStringLiteral("Test 11.8"), 11.8, 3250, 2950, 0, 6, 5000);
    s.cyl45 = addCylType(QStringLiteral("Test 45.4"), 45.4, 12300, 11300, 0, 0, 15000);
    s.gas = addGasType(QStringLiteral("Loose gas"), 290, 20);
    s.supplier = addSupplier(QStringLiteral("Bilal Traders"), 1000);
    const QDateTime day(QDate(2025, 3, 1), QTime(10, 0));
    // First purchase: 10 of the 11.8 kg type with 4 empties sent back, 20000 paid. The second
    // comes a day later with 2 of the 45.4 kg type and nothing paid.
    s.purchase1 = buy(s.supplier, {buyLine(s.cyl11, 10, 4)}, 20000, day);
    s.purchase2 = buy(s.supplier, {buyLine(s.cyl45, 2)}, 0, day.addDays(1));
    return s;
}

// The old hook is saved in the initializer list before the body replaces it. The lambda holds its
// own shared_ptr, so a copy of the hook kept elsewhere still increments a live counter after this
// object is gone.
HookCounter::HookCounter() : count_(std::make_shared<int>(0)), previous_(Repo::changeHook) {
    Repo::changeHook = [c = count_] { ++*c; };
}

HookCounter::~HookCounter() {
    // Puts back whatever was there before, including an empty hook.
    Repo::changeHook = previous_;
}

OutsideTxReads::OutsideTxReads(const QStringList& tables) : tables_(tables) {
    // SQLite keeps one authorizer per connection, so a second watcher replaces the first. `this`
    // is the user data, which is why copying is deleted.
    sqlite3_set_authorizer(AppDb::db().getHandle(), &OutsideTxReads::authorize, this);
}

OutsideTxReads::~OutsideTxReads() {
    // Clears the authorizer outright rather than restoring an earlier one.
    sqlite3_set_authorizer(AppDb::db().getHandle(), nullptr, nullptr);
}

int OutsideTxReads::authorize(void* self, int action, const char* a, const char*, const char*, const char*) {
    auto* w = static_cast<OutsideTxReads*>(self);
    // The authorizer runs while a statement is prepared. For `SQLITE_READ` the first string is the
    // table name, and a nonzero autocommit means no transaction is open at that moment.
    if (action == SQLITE_READ && a && sqlite3_get_autocommit(AppDb::db().getHandle())) {
        const QString table = QString::fromUtf8(a);
        // Each table is recorded once, in the order it was first seen.
        if (w->tables_.contains(table) && !w->seen_.contains(table)) w->seen_ << table;
    }
    // Always allows, so watching never changes what the statement does.
    return SQLITE_OK;
}

std::vector<Row> query(const std::string& sql, std::initializer_list<DbValue> values) {
    SQLite::Statement st(AppDb::db(), sql);
    bindAll(st, values);
    std::vector<Row> out;
    while (st.executeStep()) out.push_back(Row::from(st));
    return out;
}

qint64 countOf(const std::string& sql, std::initializer_list<DbValue> values) {
    SQLite::Statement st(AppDb::db(), sql);
    bindAll(st, values);
    // Returns -1 only when the query yields no row at all; a `COUNT(*)` query always yields one.
    if (!st.executeStep()) return -1;
    return st.getColumn(0).getInt64();
}

QStringList invariantProblems() {
    QStringList out;
    // Runs one check query and appends the description of every row it returns; a check that holds
    // returns no rows.
    auto each = [&](const std::string& sql, const auto& describe) {
        for (const Row& r : query(sql)) out << describe(r);
    };

    // The LEFT JOIN with IFNULL sums a type without moves to 0/0, so such a type must also have
    // zero counters.
    each(
        "SELECT t.id, t.name, t.full_qty, t.empty_qty, IFNULL(SUM(m.full_delta), 0) AS f, "
        "IFNULL(SUM(m.empty_delta), 0) AS e FROM cylinder_types t LEFT JOIN stock_moves m ON m.type_id = "
        "t.id "
        "GROUP BY t.id HAVING t.full_qty <> f OR t.empty_qty <> e",
        [](const Row& r) {
            return QStringLiteral("type %1 (%2): counters %3/%4, moves add up to %5/%6")
                .arg(r.text("id"), r.text("name"), r.text("full_qty"), r.text("empty_qty"), r.text("f"),
                     r.text("e"));
        });
    each(
        "SELECT t.id, t.name FROM cylinder_types t WHERE t.unit = 'kg' AND (t.full_qty <> 0 OR t.empty_qty "
        "<> 0 "
        "OR EXISTS (SELECT 1 FROM stock_moves m WHERE m.type_id = t.id AND (m.full_delta <> 0 OR "
        "m.empty_delta "
        "<> 0)))",
        [](const Row& r) {
            // A kg type is reported both for nonzero counters and for any move with a nonzero
            // cylinder delta.
            return QStringLiteral("loose-gas type %1 (%2) has cylinder counts")
                .arg(r.text("id"), r.text("name"));
        });
    // The kept gas is the sum of the kilogram moves (to a crumb far below a gram).
    each(
        "SELECT k.type_id, IFNULL(g.kg, 0) AS kept, k.kg FROM (SELECT type_id, SUM(kg) AS kg FROM (SELECT "
        "type_id, kg_delta AS kg FROM stock_moves UNION ALL SELECT type_id, 0 FROM type_gas) GROUP BY type_id) k "
        "LEFT JOIN type_gas g ON g.type_id = k.type_id WHERE ABS(IFNULL(g.kg, 0) - k.kg) > 1e-6",
        [](const Row& r) {
            // The zero rows unioned in from `type_gas` make a type with kept gas but no moves
            // still appear, compared against a sum of 0 kg.
            return QStringLiteral("kept gas of type %1: %2 kg, moves add up to %3 kg")
                .arg(r.text("type_id"), r.text("kept"), r.text("kg"));
        });
    // The kept balances are the sums of the rows (to a rounding crumb far below a cent).
    each(
        "SELECT k.id, IFNULL(b.sales_total, 0) AS bs, IFNULL(b.paid_total, 0) AS bp, k.s, k.p FROM "
        "(SELECT id, SUM(s) AS s, SUM(p) AS p FROM (SELECT customer_id AS id, total AS s, 0 AS p FROM sales "
        "WHERE customer_id IS NOT NULL UNION ALL SELECT customer_id, 0, amount FROM payments WHERE "
        "customer_id IS NOT NULL UNION ALL SELECT customer_id, 0, 0 FROM customer_balances) GROUP BY id) k "
        "LEFT JOIN customer_balances b ON b.customer_id = k.id "
        "WHERE ABS(IFNULL(b.sales_total, 0) - k.s) > 1e-6 OR ABS(IFNULL(b.paid_total, 0) - k.p) > 1e-6",
        [](const Row& r) {
            // Only rows with a customer take part. The zero rows from `customer_balances` make a
            // kept balance with no sales or payments still appear.
            return QStringLiteral("kept balance of customer %1: %2/%3, rows add up to %4/%5")
                .arg(r.text("id"), r.text("bs"), r.text("bp"), r.text("s"), r.text("p"));
        });
    // Every customer has a kept row, its opening balance and active mark copied exactly.
    each(
        "SELECT c.id, c.opening_balance, c.active, b.opening, b.active AS kept_active FROM customers c "
        "LEFT JOIN customer_balances b ON b.customer_id = c.id WHERE b.customer_id IS NULL "
        "OR b.opening IS NOT c.opening_balance OR b.active IS NOT (c.active IS 1)",
        [](const Row& r) {
            // `IS NOT` treats NULL as a value, so a NULL opening on either side counts as a
            // mismatch unless both are NULL.
            return QStringLiteral("kept opening of customer %1: %2/%3, the customer has %4/%5")
                .arg(r.text("id"), r.text("opening"), r.text("kept_active"), r.text("opening_balance"),
                     r.text("active"));
        });
    // The shop's kept counts are the counts of the rows, exactly.
    each(
        "SELECT k.sales, k.purchases, k.customers, k.held, (SELECT COUNT(*) FROM sales) AS s, "
        "(SELECT COUNT(*) FROM purchases) AS p, (SELECT COUNT(*) FROM customers WHERE active = 1) AS c, "
        "(SELECT IFNULL(SUM(qty), 0) FROM customer_cylinders) AS h, (SELECT COUNT(*) FROM shop_counts) AS n "
        "FROM (SELECT 1) LEFT JOIN shop_counts k "
        "WHERE n <> 1 OR k.sales IS NOT s OR k.purchases IS NOT p OR k.customers IS NOT c OR k.held IS NOT h",
        [](const Row& r) {
            // `FROM (SELECT 1) LEFT JOIN` yields one row even when `shop_counts` is empty, and `n
            // <> 1` flags a missing or duplicated counts row.
            return QStringLiteral(
                       "kept counts %1 sales, %2 purchases, %3 customers, %4 held; rows: %5/%6/%7/%8")
                .arg(r.text("sales"), r.text("purchases"), r.text("customers"), r.text("held"), r.text("s"),
                     r.text("p"), r.text("c"), r.text("h"));
        });
    each(
        "SELECT c.customer_id, c.type_id, c.qty, c.deposit, IFNULL(h.q, 0) AS q, IFNULL(h.d, 0) AS d "
        "FROM customer_cylinders c LEFT JOIN (SELECT customer_id, type_id, SUM(qty_delta) AS q, "
        "SUM(deposit_delta) AS d FROM held_moves GROUP BY customer_id, type_id) h "
        "ON h.customer_id = c.customer_id AND h.type_id = c.type_id "
        "WHERE c.qty <> IFNULL(h.q, 0) OR ABS(c.deposit - IFNULL(h.d, 0)) > 0.009",
        [](const Row& r) {
            // Quantities must match exactly and deposits within 0.009. Only existing cache rows
            // are checked here; moves lacking a cache row are caught by the check after the next
            // one.
            return QStringLiteral("held cache of customer %1, type %2: %3/%4, moves add up to %5/%6")
                .arg(r.text("customer_id"), r.text("type_id"), r.text("qty"), r.text("deposit"), r.text("q"),
                     r.text("d"));
        });
    // The kept cylinders held a type are the sums of the type's held moves, exactly.
    each(
        "SELECT k.type_id, IFNULL(t.qty, 0) AS kept, k.q FROM (SELECT type_id, SUM(q) AS q FROM (SELECT "
        "type_id, qty_delta AS q FROM held_moves UNION ALL SELECT type_id, 0 FROM type_held) GROUP BY "
        "type_id) k "
        "LEFT JOIN type_held t ON t.type_id = k.type_id WHERE IFNULL(t.qty, 0) <> k.q",
        [](const Row& r) {
            // The zero rows from `type_held` make a kept count with no held moves still appear,
            // compared against 0.
            return QStringLiteral("kept cylinders held of type %1: %2, held moves add up to %3")
                .arg(r.text("type_id"), r.text("kept"), r.text("q"));
        });
    each(
        "SELECT h.customer_id, h.type_id FROM held_moves h LEFT JOIN customer_cylinders c "
        "ON c.customer_id = h.customer_id AND c.type_id = h.type_id WHERE c.customer_id IS NULL "
        "GROUP BY h.customer_id, h.type_id",
        [](const Row& r) {
            return QStringLiteral("held moves of customer %1, type %2 have no cache row")
                .arg(r.text("customer_id"), r.text("type_id"));
        });
    // Checks purchase totals against their line amounts within 0.009, below a cent.
    each(
        "SELECT p.id, p.total, IFNULL((SELECT SUM(amount) FROM purchase_items i WHERE i.purchase_id = p.id), "
        "0) "
        "AS s FROM purchases p WHERE ABS(p.total - s) > 0.009",
        [](const Row& r) {
            return QStringLiteral("purchase %1: total %2, lines add up to %3")
                .arg(r.text("id"), r.text("total"), r.text("s"));
        });

    // Rows whose parent is gone.
    struct Orphan {
        // Label printed after the count.
        const char* what;
        // Query returning one number, the count of orphaned rows.
        const char* sql;
    };
    const Orphan orphans[] = {
        {"stock moves of missing types",
         "SELECT COUNT(*) FROM stock_moves m WHERE NOT EXISTS (SELECT 1 FROM cylinder_types t WHERE t.id = "
         "m.type_id)"},
        {"price rows of missing types",
         "SELECT COUNT(*) FROM price_history h WHERE NOT EXISTS (SELECT 1 FROM cylinder_types t WHERE t.id = "
         "h.type_id)"},
        {"purchase lines of missing types",
         "SELECT COUNT(*) FROM purchase_items i WHERE NOT EXISTS (SELECT 1 FROM cylinder_types t WHERE t.id "
         "= "
         "i.type_id)"},
        {"purchase lines of missing purchases",
         "SELECT COUNT(*) FROM purchase_items i WHERE NOT EXISTS (SELECT 1 FROM purchases p WHERE p.id = "
         "i.purchase_id)"},
        {"supplier payments of missing purchases",
         "SELECT COUNT(*) FROM supplier_payments sp WHERE sp.purchase_id IS NOT NULL AND NOT EXISTS (SELECT "
         "1 "
         "FROM purchases p WHERE p.id = sp.purchase_id)"},
        {"purchases of missing suppliers",
         "SELECT COUNT(*) FROM purchases p WHERE p.supplier_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
         "suppliers s WHERE s.id = p.supplier_id)"},
        {"supplier payments of missing suppliers",
         "SELECT COUNT(*) FROM supplier_payments sp WHERE sp.supplier_id IS NOT NULL AND NOT EXISTS (SELECT "
         "1 "
         "FROM suppliers s WHERE s.id = sp.supplier_id)"},
        {"sale lines of missing types",
         "SELECT COUNT(*) FROM sale_items i WHERE NOT EXISTS (SELECT 1 FROM cylinder_types t WHERE t.id = "
         "i.type_id)"},
        {"sale lines of missing sales",
         "SELECT COUNT(*) FROM sale_items i WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = i.sale_id)"},
        {"held moves of missing types",
         "SELECT COUNT(*) FROM held_moves h WHERE NOT EXISTS (SELECT 1 FROM cylinder_types t WHERE t.id = "
         "h.type_id)"},
    };
    for (const Orphan& o : orphans) {
        const qint64 n = countOf(o.sql);
        // A nonzero count gives a line such as "3 sale lines of missing sales".
        if (n != 0) out << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(o.what));
    }
    return out;
}

bool checkInvariants() {
    const QStringList problems = invariantProblems();
    // Each problem goes to the test log before the result, so a failed `QVERIFY` shows what broke.
    for (const QString& p : problems) qWarning("invariant broken: %s", qPrintable(p));
    return problems.isEmpty();
}

}  // namespace tankora::testing
