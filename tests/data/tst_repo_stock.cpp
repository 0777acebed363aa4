// Cylinder types and stock: listing, saving with price rows and opening moves, the
// history test with delete or archive, counted stock, weighed gas, filling gas, the
// stock history and cylinders with customers.
#include <QtTest>

#include "core/strings.h"
#include "data/repo.h"
#include "data/repo_internal.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

// One price_history row as read back for comparison: the price kind, the price before and after
// the change, and the note.
struct PriceRow {
    QString kind;
    double oldPrice;
    double price;
    QString note;
};

// Rows come back in insertion order (ORDER BY id), so tests can compare the sequence of logged
// changes. For a new type, the first row is always the opening sale-price row, which
// editTypePrices drops before comparing.
QList<PriceRow> priceRows(qint64 typeId) {
    QList<PriceRow> out;
    for (const Row& r :
         query("SELECT kind, old_price, price, note FROM price_history WHERE type_id = ? ORDER BY id",
               {typeId}))
        out.append({r.text("kind"), r.num("old_price"), r.num("price"), r.text("note")});
    // An empty list means the type has no logged price at all.
    return out;
}

// Ordered by id, so m[0] is the opening move of a type created with stock and back() is the latest
// write.
std::vector<Row> movesOf(qint64 typeId) {
    return query("SELECT * FROM stock_moves WHERE type_id = ? ORDER BY id", {typeId});
}

// The table name is joined straight into the SQL text, so callers pass only literal names of
// tables that have a type_id column.
qint64 rowsOf(const char* table, qint64 typeId) {
    return countOf(std::string("SELECT COUNT(*) FROM ") + table + " WHERE type_id = ?", {typeId});
}

// A sale of one cylinder of the type, written raw (the selling side is not under test).
void rawSaleLine(qint64 typeId) {
    // The sale header gets a fixed date and total; only its id matters here.
    query("INSERT INTO sales(date, total) VALUES('2025-01-01 10:00:00', 100)");
    // The highest id is the row just inserted, because nothing else writes between the two
    // statements.
    const qint64 sale = countOf("SELECT MAX(id) FROM sales");
    // One line of quantity 1 at 100 ties the sale to the type, which is enough for typeHasHistory
    // to report history in the "sale" case of deleteOrArchive.
    query("INSERT INTO sale_items(sale_id, type_id, qty, price, amount) VALUES(?, ?, 1, 100, 100)",
          {sale, typeId});
}

}  // namespace

// Each slot is an independent repository test; init and cleanup bracket every slot and every data
// row.
class TstRepoStock : public QObject {
    Q_OBJECT

  private slots:
    // Every test and data row starts from fresh data, so ids and counts seen in one row never leak
    // into the next.
    void init() {
        freshShop();
        // Error texts below are compared as English strings; fillGasErrorIsTranslated switches the
        // language, and this resets it for the next test.
        strings::setLang(QStringLiteral("en"));
    }
    // After every test, stored counters must still agree with their moves, so a test that edits
    // counters raw has to restore them before it ends.
    void cleanup() { QVERIFY(checkInvariants()); }

    // The invariant check every repository test relies on sees a counter or gas type
    // that drifted from its moves.
    void invariantCheckSeesDrift() {
        // The cylinder type gets an opening stock of 4 full and 1 empty, which is why the check
        // later reports "moves add up to 4/1".
        const qint64 cyl = addCylType(QStringLiteral("Cyl"), 11.8, 3250, 2950, 4, 1);
        // A loose-gas type with 5 kg, whose cylinder counters start and must stay at 0/0.
        const qint64 gas = addGasType(QStringLiteral("Gas"), 290, 5);
        // No problems are reported before the raw edits.
        QCOMPARE(invariantProblems(), QStringList());
        // The raw UPDATE bypasses stock_moves, so the full counter (7) no longer matches the sum
        // of the moves (4).
        query("UPDATE cylinder_types SET full_qty = 7 WHERE id = ?", {cyl});
        // Giving the loose-gas type an empty count breaks two rules at once, so this one edit
        // yields two of the three problems.
        query("UPDATE cylinder_types SET empty_qty = 1 WHERE id = ?", {gas});
        const QStringList p = invariantProblems();
        // Three problems: the cylinder type's mismatch, the gas type's mismatch, and the separate
        // loose-gas-has-counts rule. The per-type mismatches come first, in the order the types
        // were created.
        QCOMPARE(p.size(), 3);
        QCOMPARE(p[0], QStringLiteral("type %1 (Cyl): counters 7/1, moves add up to 4/1").arg(cyl));
        QCOMPARE(p[1], QStringLiteral("type %1 (Gas): counters 0/1, moves add up to 0/0").arg(gas));
        QCOMPARE(p[2], QStringLiteral("loose-gas type %1 (Gas) has cylinder counts").arg(gas));
        // Both counters go back to their move totals so the invariant check in cleanup passes.
        query("UPDATE cylinder_types SET full_qty = 4 WHERE id = ?", {cyl});
        query("UPDATE cylinder_types SET empty_qty = 0 WHERE id = ?", {gas});
    }

    // ---- listing ------------------------------------------------------------------

    void typesOrderAndFilter() {
        // Price rows are removed first, then every type, so the listing holds only the types
        // created below.
        query("DELETE FROM price_history");
        query("DELETE FROM cylinder_types");
        // Four types are built from one template: a and b share sort 2 with different weights, c
        // has sort 1, and d has the lowest sort but is archived.
        CylType a;
        a.name = QStringLiteral("B sort 2 kg 15");
        a.kg = 15;
        a.sort = 2;
        CylType b = a;
        b.name = QStringLiteral("A sort 2 kg 5");
        b.kg = 5;
        CylType c = a;
        c.name = QStringLiteral("C sort 1");
        c.kg = 45;
        c.sort = 1;
        CylType d = a;
        d.name = QStringLiteral("archived sort 0");
        d.sort = 0;
        d.active = false;
        // None of the copies has an id, so each saveType call inserts a new type.
        for (const CylType& t : {a, b, c, d}) Repo::saveType(t);
        // The 12.345 kg of opening gas is checked against its stored, rounded value below.
        const qint64 gas = addGasType(QStringLiteral("Gas"), 290, 12.345);

        QStringList all;
        // types(false) also returns inactive types. C (sort 1) comes first; at the shared sort 2,
        // A (5 kg) precedes B (15 kg); the archived type comes last despite its sort of 0.
        for (const CylType& t : Repo::types(false)) all << t.name;
        QCOMPARE(all, (QStringList{QStringLiteral("C sort 1"), QStringLiteral("A sort 2 kg 5"),
                                   QStringLiteral("B sort 2 kg 15"), QStringLiteral("Gas"),
                                   QStringLiteral("archived sort 0")}));
        QStringList active;
        for (const CylType& t : Repo::types()) active << t.name;
        // The default types() leaves out inactive types, so it equals the first four names of the
        // full list.
        QCOMPARE(active, all.mid(0, 4));
        // The opening kg move is kept at 2 decimals, and so is the listed gas.
        QCOMPARE(typeOf(gas).gasKg, 12.35);
        // A type created by addGasType reports byKg(), which is what marks loose gas.
        QVERIFY(typeOf(gas).byKg());
    }

    // ---- saving ---------------------------------------------------------------------

    void saveNewType_data() {
        // An empty unit makes a cylinder type; "kg" makes loose gas sold by weight.
        QTest::addColumn<QString>("unit");
        QTest::addColumn<qint64>("full");
        QTest::addColumn<qint64>("empty");
        QTest::addColumn<double>("gasKg");
        // moves is the number of opening stock moves expected: 0 when nothing is stocked, else 1.
        QTest::addColumn<int>("moves");
        QTest::addColumn<qint64>("expFull");
        QTest::addColumn<qint64>("expEmpty");
        QTest::addColumn<double>("expGas");

        // Without stock, no opening move is written.
        QTest::newRow("cylinders, no stock")
            << QString() << qint64(0) << qint64(0) << 0.0 << 0 << qint64(0) << qint64(0) << 0.0;
        QTest::newRow("cylinders with stock")
            << QString() << qint64(7) << qint64(3) << 0.0 << 1 << qint64(7) << qint64(3) << 0.0;
        // Empties alone still count as stock and get an opening move.
        QTest::newRow("only empties")
            << QString() << qint64(0) << qint64(2) << 0.0 << 1 << qint64(0) << qint64(2) << 0.0;
        // Counts passed with a loose-gas type are not stock it can have.
        QTest::newRow("loose gas 45.4 kg")
            << QStringLiteral("kg") << qint64(4) << qint64(2) << 45.4 << 1 << qint64(0) << qint64(0) << 45.4;
        // Loose gas with 0 kg writes no opening move.
        QTest::newRow("loose gas, none")
            << QStringLiteral("kg") << qint64(0) << qint64(0) << 0.0 << 0 << qint64(0) << qint64(0) << 0.0;
    }

    void saveNewType() {
        QFETCH(QString, unit);
        QFETCH(qint64, full);
        QFETCH(qint64, empty);
        QFETCH(double, gasKg);
        QFETCH(int, moves);
        QFETCH(qint64, expFull);
        QFETCH(qint64, expEmpty);
        QFETCH(double, expGas);

        CylType t;
        t.name = QStringLiteral("New");
        t.unit = unit;
        t.kg = 11.8;
        t.deposit = 5000;
        t.price = 3300;
        t.wholesalePrice = 3200;
        t.purchasePrice = 3000;
        t.fullQty = full;
        t.emptyQty = empty;
        t.gasKg = gasKg;
        // HookCounter records how often the hook fires while it is alive; every successful write
        // in this file expects exactly one firing, and every rejected one expects none.
        HookCounter hook;
        // t has no id, so this inserts and returns the new type's id.
        const qint64 id = Repo::saveType(t);
        QCOMPARE(hook.count(), 1);

        const CylType s = typeOf(id);
        QCOMPARE(s.fullQty, expFull);
        QCOMPARE(s.emptyQty, expEmpty);
        QCOMPARE(s.gasKg, expGas);
        // For loose gas, weight and deposit are stored as 0 even though 11.8 and 5000 were passed;
        // cylinders keep both.
        QCOMPARE(s.kg, unit.isEmpty() ? 11.8 : 0.0);
        QCOMPARE(s.deposit, unit.isEmpty() ? 5000.0 : 0.0);
        // The wholesale price is stored for both kinds.
        QCOMPARE(s.wholesalePrice, 3200.0);

        // Only the sale price is logged for a new type.
        const QList<PriceRow> prices = priceRows(id);
        // The wholesale (3200) and purchase (3000) prices are stored but get no price_history row.
        // The single sale row goes from 0 to 3300 with the note "opening".
        QCOMPARE(prices.size(), 1);
        QCOMPARE(prices[0].kind, QStringLiteral("sale"));
        QCOMPARE(prices[0].oldPrice, 0.0);
        QCOMPARE(prices[0].price, 3300.0);
        QCOMPARE(prices[0].note, QStringLiteral("opening"));

        const std::vector<Row> m = movesOf(id);
        // The expected move count depends on the row: 0 when there is no stock, 1 otherwise.
        QCOMPARE(int(m.size()), moves);
        if (moves) {
            QCOMPARE(m[0].text("reason"), QStringLiteral("opening"));
            // The opening move carries an empty ref, unlike adjust and fill moves.
            QCOMPARE(m[0].text("ref"), QString());
            QCOMPARE(m[0].integer("full_delta"), expFull);
            QCOMPARE(m[0].integer("empty_delta"), expEmpty);
            // kg_delta holds the gas for loose gas (45.4 in that row) and 0 for cylinders.
            QCOMPARE(m[0].num("kg_delta"), expGas);
        }
    }

    // The opening sale-price row is written even when the price is 0, so every new type has a
    // price history.
    void newTypeWithZeroPriceStillLogged() {
        const qint64 id = addCylType(QStringLiteral("Free"), 5, 0, 0);
        QCOMPARE(priceRows(id).size(), 1);
        QCOMPARE(priceRows(id)[0].price, 0.0);
    }

    // Each row edits a type created at 3250 sale, 3150 wholesale and 2950 purchase; kinds lists
    // the price rows expected after the opening one.
    void editTypePrices_data() {
        QTest::addColumn<double>("sale");
        QTest::addColumn<double>("wholesale");
        QTest::addColumn<double>("purchase");
        QTest::addColumn<QStringList>("kinds");

        // Saving unchanged prices adds no price rows.
        QTest::newRow("nothing changed") << 3250.0 << 3150.0 << 2950.0 << QStringList{};
        QTest::newRow("only wholesale")
            << 3250.0 << 3100.0 << 2950.0 << QStringList{QStringLiteral("wholesale")};
        QTest::newRow("all three, in order")
            << 3300.0 << 3200.0 << 3000.0
            << QStringList{QStringLiteral("sale"), QStringLiteral("wholesale"), QStringLiteral("purchase")};
        // A drop to 0 is logged like any other change.
        QTest::newRow("wholesale to 0")
            << 3250.0 << 0.0 << 2950.0 << QStringList{QStringLiteral("wholesale")};
    }

    void editTypePrices() {
        QFETCH(double, sale);
        QFETCH(double, wholesale);
        QFETCH(double, purchase);
        QFETCH(QStringList, kinds);

        CylType t;
        t.name = QStringLiteral("Edit me");
        t.kg = 11.8;
        t.price = 3250;
        t.wholesalePrice = 3150;
        t.purchasePrice = 2950;
        // Storing the returned id makes the second saveType below an edit of the same row.
        t.id = Repo::saveType(t);

        t.price = sale;
        t.wholesalePrice = wholesale;
        t.purchasePrice = purchase;
        HookCounter hook;
        // An edit returns the id it was given.
        QCOMPARE(Repo::saveType(t), *t.id);
        QCOMPARE(hook.count(), 1);

        QList<PriceRow> rows = priceRows(*t.id);
        rows.removeFirst();  // the opening row
        QStringList got;
        for (const PriceRow& r : rows) {
            got << r.kind;
            // Edit rows carry an empty note, unlike the opening row's "opening".
            QCOMPARE(r.note, QString());
        }
        // Only the changed kinds appear, always in the order sale, wholesale, purchase.
        QCOMPARE(got, kinds);
        // Each row's old value is the price before the edit. For example, in "only wholesale" the
        // single row goes from 3150 to 3100.
        const QMap<QString, QPair<double, double>> expect{{QStringLiteral("sale"), {3250, sale}},
                                                          {QStringLiteral("wholesale"), {3150, wholesale}},
                                                          {QStringLiteral("purchase"), {2950, purchase}}};
        for (const PriceRow& r : rows) {
            QCOMPARE(r.oldPrice, expect[r.kind].first);
            QCOMPARE(r.price, expect[r.kind].second);
        }
        // The type itself holds the new prices after the edit.
        const CylType s = typeOf(*t.id);
        QCOMPARE(s.price, sale);
        QCOMPARE(s.wholesalePrice, wholesale);
        QCOMPARE(s.purchasePrice, purchase);
    }

    void editNeverChangesCountersOrKind() {
        // The type starts with 5 full and 2 empty cylinders and a deposit of 5000.
        const qint64 cyl = addCylType(QStringLiteral("Cyl"), 11.8, 3250, 2950, 5, 2, 5000);
        CylType t = typeOf(cyl);
        // This edit tries to switch the type to loose gas and overwrite both counters; only the
        // name and low level should take effect.
        t.unit = QStringLiteral("kg");
        t.fullQty = 99;
        t.emptyQty = 99;
        t.name = QStringLiteral("Renamed");
        t.lowLevel = 8;
        Repo::saveType(t);
        CylType s = typeOf(cyl);
        QCOMPARE(s.name, QStringLiteral("Renamed"));
        QCOMPARE(s.lowLevel, qint64(8));
        // The kind stays cylinder, and the counters keep their stored values, because an edit does
        // not write stock moves.
        QVERIFY(!s.byKg());
        QCOMPARE(s.fullQty, qint64(5));
        QCOMPARE(s.emptyQty, qint64(2));
        QCOMPARE(s.kg, 11.8);

        // A stored loose-gas type keeps weight and deposit at 0 whatever is passed.
        const qint64 gas = addGasType(QStringLiteral("Gas"), 290, 10);
        CylType g = typeOf(gas);
        // Clearing the unit would make it a cylinder type; the stored loose-gas kind wins.
        g.unit.clear();
        g.kg = 11.8;
        g.deposit = 500;
        Repo::saveType(g);
        s = typeOf(gas);
        QVERIFY(s.byKg());
        QCOMPARE(s.kg, 0.0);
        QCOMPARE(s.deposit, 0.0);
        // The gas amount is also untouched by an edit.
        QCOMPARE(s.gasKg, 10.0);
    }

    // An edit with an id that has no row inserts nothing and logs no price change.
    void editMissingTypeWritesNothing() {
        CylType t;
        t.id = 999;
        t.name = QStringLiteral("Ghost");
        t.price = 10;
        const qint64 before = countOf("SELECT COUNT(*) FROM price_history");
        HookCounter hook;
        // The given id comes back, and the hook still fires once, even though no row matched.
        QCOMPARE(Repo::saveType(t), qint64(999));
        QCOMPARE(hook.count(), 1);
        QCOMPARE(countOf("SELECT COUNT(*) FROM cylinder_types WHERE id = 999"), qint64(0));
        QCOMPARE(countOf("SELECT COUNT(*) FROM price_history"), before);
    }

    // ---- history, delete or archive --------------------------------------------------

    void deleteOrArchive_data() {
        // history picks a setup branch in deleteOrArchive; deleted is the expected result, which
        // is also the inverse of typeHasHistory.
        QTest::addColumn<QString>("history");
        QTest::addColumn<bool>("deleted");

        QTest::newRow("no history") << QStringLiteral("none") << true;
        // Stock adjustments and price changes alone do not count as history.
        QTest::newRow("adjusted and re-priced only") << QStringLiteral("adjusted") << true;
        // Special prices, and held moves that net to zero with no cylinders left out, do not count
        // as history.
        QTest::newRow("special price and held moves only") << QStringLiteral("special") << true;
        // A customer row with zero quantity and zero deposit does not count as history.
        QTest::newRow("customers held, now none") << QStringLiteral("held-zero") << true;
        QTest::newRow("used in a sale") << QStringLiteral("sale") << false;
        QTest::newRow("bought") << QStringLiteral("purchase") << false;
        QTest::newRow("cylinder returned") << QStringLiteral("return") << false;
        QTest::newRow("customer holds cylinders") << QStringLiteral("held") << false;
        // A customer row with no cylinders but a deposit of 500 counts as history.
        QTest::newRow("customer holds only a deposit") << QStringLiteral("deposit") << false;
    }

    void deleteOrArchive() {
        QFETCH(QString, history);
        QFETCH(bool, deleted);

        // The type starts with stock, so an opening move and an opening price row exist in every
        // case.
        const qint64 id = addCylType(QStringLiteral("Zz doomed"), 11.8, 3250, 2950, 4, 1);
        if (history == QLatin1String("adjusted")) {
            // Counting 6 full and 0 empty adds an adjust move; the price change below adds a price
            // row.
            Repo::setStock(id, 6, 0, QString());
            CylType t = typeOf(id);
            t.price = 3400;
            Repo::saveType(t);
        } else if (history == QLatin1String("special")) {
            query("INSERT INTO customers(name) VALUES('Ali')");
            query("INSERT INTO customer_prices(customer_id, type_id, price) VALUES(1, ?, 3000)", {id});
            // The two held moves net to zero: 2 out, then 2 back.
            query(
                "INSERT INTO held_moves(customer_id, type_id, qty_delta, deposit_delta, reason, date) "
                "VALUES(1, ?, 2, 0, 'sale', '2025-01-01'), (1, ?, -2, 0, 'return', '2025-01-02')",
                {id, id});
            query("INSERT INTO customer_cylinders(customer_id, type_id, qty, deposit) VALUES(1, ?, 0, 0)",
                  {id});
        } else if (history == QLatin1String("held-zero")) {
            query("INSERT INTO customer_cylinders(customer_id, type_id, qty, deposit) VALUES(1, ?, 0, 0)",
                  {id});
        } else if (history == QLatin1String("sale")) {
            rawSaleLine(id);
        } else if (history == QLatin1String("purchase")) {
            // This records a purchase of one cylinder of the type, which gives it purchase
            // history.
            buy(std::nullopt, {buyLine(id, 1)}, 2950);
        } else if (history == QLatin1String("return")) {
            query(
                "INSERT INTO cylinder_returns(customer_id, type_id, qty, date) VALUES(1, ?, 1, '2025-01-01')",
                {id});
        } else if (history == QLatin1String("held")) {
            // Two cylinders remain with customer 1, both in the held moves and in
            // customer_cylinders.
            query(
                "INSERT INTO held_moves(customer_id, type_id, qty_delta, deposit_delta, reason, date) "
                "VALUES(1, ?, 2, 0, 'sale', '2025-01-01')",
                {id});
            query("INSERT INTO customer_cylinders(customer_id, type_id, qty, deposit) VALUES(1, ?, 2, 0)",
                  {id});
        } else if (history == QLatin1String("deposit")) {
            query(
                "INSERT INTO held_moves(customer_id, type_id, qty_delta, deposit_delta, reason, date) "
                "VALUES(1, ?, 0, 500, 'set', '2025-01-01')",
                {id});
            query("INSERT INTO customer_cylinders(customer_id, type_id, qty, deposit) VALUES(1, ?, 0, 500)",
                  {id});
        }
        // typeHasHistory must agree with the path deleteType takes: history means archive, none
        // means delete.
        QCOMPARE(Repo::typeHasHistory(id), !deleted);

        HookCounter hook;
        {
            // The test must run inside the delete's own transaction.
            OutsideTxReads watch({QStringLiteral("sale_items"), QStringLiteral("purchase_items"),
                                  QStringLiteral("cylinder_returns"), QStringLiteral("customer_cylinders")});
            // deleteType returns true when the row was removed and false when the type was
            // archived instead.
            QCOMPARE(Repo::deleteType(id), deleted);
            // seen() is empty only if none of the watched tables was read outside the transaction.
            QCOMPARE(watch.seen(), QStringList());
        }
        // The hook fires once on both paths.
        QCOMPARE(hook.count(), 1);

        if (deleted) {
            QCOMPARE(countOf("SELECT COUNT(*) FROM cylinder_types WHERE id = ?", {id}), qint64(0));
            // A real delete also removes the type's rows from all five dependent tables.
            for (const char* t :
                 {"price_history", "stock_moves", "customer_prices", "customer_cylinders", "held_moves"})
                QCOMPARE(rowsOf(t, id), qint64(0));
        } else {
            // Archived: kept with its counters, moves and prices, listed last when all are asked for.
            const QList<CylType> all = Repo::types(false);
            // The archived type comes last in the full listing.
            QCOMPARE(all.last().id.value_or(-1), id);
            QVERIFY(!all.last().active);
            for (const CylType& t : Repo::types()) QVERIFY(t.id != id);
            // An archive keeps the type's moves and price rows.
            QVERIFY(rowsOf("stock_moves", id) > 0);
            QVERIFY(rowsOf("price_history", id) > 0);
        }
    }

    // ---- counted stock ----------------------------------------------------------------

    void setStock_data() {
        QTest::addColumn<qint64>("full");
        QTest::addColumn<qint64>("empty");
        QTest::addColumn<QString>("note");

        // The note's surrounding spaces are kept in the move's ref.
        QTest::newRow("more full, fewer empty") << qint64(12) << qint64(1) << QStringLiteral(" counted ");
        QTest::newRow("unchanged") << qint64(10) << qint64(4) << QStringLiteral("same");
        QTest::newRow("to zero") << qint64(0) << qint64(0) << QString();
        // Negative counts are stored as given, not clamped to 0.
        QTest::newRow("negative kept as counted") << qint64(-2) << qint64(4) << QStringLiteral("short");
    }

    void setStock() {
        QFETCH(qint64, full);
        QFETCH(qint64, empty);
        QFETCH(QString, note);

        // The counted stock is compared against an opening of 10 full and 4 empty.
        const qint64 id = addCylType(QStringLiteral("Cyl"), 11.8, 3250, 2950, 10, 4);
        HookCounter hook;
        Repo::setStock(id, full, empty, note);
        QCOMPARE(hook.count(), 1);
        const CylType t = typeOf(id);
        QCOMPARE(t.fullQty, full);
        QCOMPARE(t.emptyQty, empty);
        const std::vector<Row> m = movesOf(id);
        // Only a change writes an adjust move, whose deltas are new minus old. For example, 12/1
        // gives +2 full and -3 empty.
        const bool changed = full != 10 || empty != 4;
        // When nothing changed, only the opening move exists, yet the hook below still fired once.
        QCOMPARE(int(m.size()), changed ? 2 : 1);
        if (changed) {
            QCOMPARE(m[1].text("reason"), QStringLiteral("adjust"));
            QCOMPARE(m[1].integer("full_delta"), full - 10);
            QCOMPARE(m[1].integer("empty_delta"), empty - 4);
            QCOMPARE(m[1].text("ref"), note);  // not trimmed
        }
    }

    // A count for a missing type writes no move and throws nothing, but the hook still fires once.
    void setStockOfMissingType() {
        const qint64 moves = countOf("SELECT COUNT(*) FROM stock_moves");
        HookCounter hook;
        Repo::setStock(999, 5, 5, QString());
        QCOMPARE(hook.count(), 1);
        QCOMPARE(countOf("SELECT COUNT(*) FROM stock_moves"), moves);
    }

    // ---- weighed gas ----------------------------------------------------------------------

    void setGasKg_data() {
        QTest::addColumn<double>("kg");
        QTest::addColumn<double>("delta");  // 0: no move

        // Each row starts from 20 kg of gas.
        QTest::newRow("more gas") << 25.5 << 5.5;
        QTest::newRow("less gas") << 12.25 << -7.75;
        QTest::newRow("the same") << 20.0 << 0.0;
        // 20.004 rounds to 20.00, the same as the stored amount, so no move is written.
        QTest::newRow("rounds to the same") << 20.004 << 0.0;
        // 20.126 is rounded to 20.13 before the delta is taken, so the move is +0.13.
        QTest::newRow("rounded when written") << 20.126 << 0.13;
        QTest::newRow("to nothing") << 0.0 << -20.0;
    }

    void setGasKg() {
        QFETCH(double, kg);
        QFETCH(double, delta);

        const qint64 gas = addGasType(QStringLiteral("Gas"), 290, 20);
        HookCounter hook;
        // The ref is stored untrimmed, spaces included.
        Repo::setGasKg(gas, QStringLiteral(" weighed "), kg);
        QCOMPARE(hook.count(), 1);
        const std::vector<Row> m = movesOf(gas);
        // After the opening move, an adjust move follows only when the rounded amount differs.
        QCOMPARE(int(m.size()), delta != 0 ? 2 : 1);
        if (delta != 0) {
            QCOMPARE(m[1].text("reason"), QStringLiteral("adjust"));
            QCOMPARE(m[1].num("kg_delta"), delta);
            // A weighing move never touches cylinder counts.
            QCOMPARE(m[1].integer("full_delta"), qint64(0));
            QCOMPARE(m[1].integer("empty_delta"), qint64(0));
            QCOMPARE(m[1].text("ref"), QStringLiteral(" weighed "));
        }
        // The stored amount is the starting 20 kg plus the delta, passed through repo_detail::r2
        // as the repository stores it.
        QCOMPARE(typeOf(gas).gasKg, repo_detail::r2(20 + delta));
    }

    void setGasKgOnlyOnLooseGas_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("words");
        // text() returns the full error, including the "Bad state: " prefix.
        QTest::newRow("missing type") << QStringLiteral("missing")
                                      << QStringLiteral(
                                             "Bad state: Not found: this cylinder type was deleted. Open "
                                             "Stock again and choose a type that is there.");
        QTest::newRow("cylinder type") << QStringLiteral("cylinder")
                                       << QStringLiteral(
                                              "Bad state: Cyl is not loose gas sold by the kilogram: only "
                                              "loose gas is weighed. Choose a loose-gas type.");
    }

    void setGasKgOnlyOnLooseGas() {
        QFETCH(QString, target);
        QFETCH(QString, words);
        const qint64 cyl = addCylType(QStringLiteral("Cyl"), 11.8, 3250, 2950, 3, 0);
        // Id 999 is never created, so it stands for a type that is not there.
        const qint64 id = target == QLatin1String("missing") ? 999 : cyl;
        const qint64 moves = countOf("SELECT COUNT(*) FROM stock_moves");
        HookCounter hook;
        try {
            // Both a missing type and a cylinder type are rejected before any write.
            Repo::setGasKg(id, QString(), 12);
            QFAIL("no error");
        } catch (const RepoError& e) {
            QCOMPARE(e.text(), words);
        }
        // A rejected call fires no hook and adds no move.
        QCOMPARE(hook.count(), 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM stock_moves"), moves);
    }

    // ---- filling gas from cylinders -------------------------------------------------

    void fillGasChecks_data() {
        QTest::addColumn<QString>("from");  // the "cylinder" side
        QTest::addColumn<QString>("into");  // the "gas" side
        // count is how many full cylinders to empty into the gas.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("message");

        const QString notFound = QStringLiteral(
            "Not found: this cylinder type was deleted. Open Stock again and choose a type that is there.");
        const QString noCyl = QStringLiteral("No full cylinders with a weight. Buy cylinders first.");
        const QString shortMsg = QStringLiteral("Not enough cylinders in stock");
        const QString cyl = QStringLiteral("cyl");
        const QString gas = QStringLiteral("gas");
        const QString missing = QStringLiteral("missing");
        // The checks run in a fixed order: the types must exist, then be of the right kind with a
        // weight, then the count must fit the stock.
        QTest::newRow("gas type missing") << cyl << missing << qint64(1) << notFound;
        QTest::newRow("cylinder type missing") << missing << gas << qint64(1) << notFound;
        // With a missing type and a zero count, the not-found error wins, which shows the
        // existence check runs first.
        QTest::newRow("missing comes before a bad count") << missing << gas << qint64(0) << notFound;
        QTest::newRow("loose gas as the source") << gas << gas << qint64(1) << noCyl;
        QTest::newRow("cylinder as the target") << cyl << cyl << qint64(1) << noCyl;
        // A cylinder type with a weight of 0 cannot give gas, so it fails like a wrong kind.
        QTest::newRow("cylinder without a weight")
            << QStringLiteral("weightless") << gas << qint64(1) << noCyl;
        // The kind check also runs before the count check.
        QTest::newRow("kind comes before a bad count") << gas << gas << qint64(0) << noCyl;
        QTest::newRow("no cylinders") << cyl << gas << qint64(0) << shortMsg;
        QTest::newRow("negative count") << cyl << gas << qint64(-1) << shortMsg;
        // Only 5 full cylinders exist, so 6 is too many, as are 0 and -1.
        QTest::newRow("more than in stock") << cyl << gas << qint64(6) << shortMsg;
    }

    void fillGasChecks() {
        QFETCH(QString, from);
        QFETCH(QString, into);
        QFETCH(qint64, count);
        QFETCH(QString, message);

        QMap<QString, qint64> ids;
        // The source type has 5 full and 0 empty cylinders; its full count is checked after every
        // failure.
        ids[QStringLiteral("cyl")] = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950, 5, 0);
        ids[QStringLiteral("weightless")] = addCylType(QStringLiteral("No weight"), 0, 100, 90, 5, 0);
        ids[QStringLiteral("gas")] = addGasType(QStringLiteral("Gas"), 290, 1);
        // 999 stands for a type that does not exist.
        ids[QStringLiteral("missing")] = 999;

        const qint64 moves = countOf("SELECT COUNT(*) FROM stock_moves");
        HookCounter hook;
        try {
            // The gas target comes first and the cylinder source second.
            Repo::fillGas(ids[into], ids[from], count, QString());
            QFAIL("no error");
        } catch (const RepoError& e) {
            // message() holds the bare text, while what() adds the "Bad state: " prefix and is
            // UTF-8 encoded.
            QCOMPARE(e.message(), message);
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Bad state: ") + message);
        }
        QCOMPARE(hook.count(), 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM stock_moves"), moves);
        // The source's full stock is unchanged after every rejection.
        QCOMPARE(typeOf(ids[QStringLiteral("cyl")]).fullQty, qint64(5));
    }

    void fillGasErrorIsTranslated() {
        // The error text follows the current language; init resets it to English for the next
        // test.
        strings::setLang(QStringLiteral("ur"));
        try {
            // Neither 998 nor 999 exists, so the not-found message is raised in the chosen
            // language.
            Repo::fillGas(998, 999, 1, QString());
            QFAIL("no error");
        } catch (const RepoError& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("Nahi mila: yeh cylinder qisam delete ho chuki hai. Stock dobara kholein "
                                    "aur maujood qisam chunein."));
        }
    }

    void fillGas_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<double>("weight");
        QTest::addColumn<QString>("note");
        // added is count times weight, rounded to 2 decimals.
        QTest::addColumn<double>("added");
        // ref is the count, "x", and the cylinder type's name, followed by the trimmed note when
        // it is not blank.
        QTest::addColumn<QString>("ref");

        QTest::newRow("3 x 11.8 kg, kitchen") << qint64(3) << 11.8 << QStringLiteral("  kitchen ") << 35.4
                                              << QStringLiteral("3 x 11.8 kg, kitchen");
        QTest::newRow("7 x 11.8 kg, blank note")
            << qint64(7) << 11.8 << QStringLiteral("   ") << 82.6 << QStringLiteral("7 x 11.8 kg");
        // 3 x 1.005 = 3.015 is expected as 3.02. The ref still reads "11.8 kg" because it uses the
        // type's name, not its weight.
        QTest::newRow("half a cent goes up")
            << qint64(3) << 1.005 << QString() << 3.02 << QStringLiteral("3 x 11.8 kg");
        // All 10 full cylinders may be used: 10 x 45.4 = 454.
        QTest::newRow("all of them") << qint64(10) << 45.4 << QString() << 454.0
                                     << QStringLiteral("10 x 11.8 kg");
    }

    void fillGas() {
        QFETCH(qint64, count);
        QFETCH(double, weight);
        QFETCH(QString, note);
        QFETCH(double, added);
        QFETCH(QString, ref);

        // The weight per cylinder changes per row, while the name stays "11.8 kg"; stock is 10
        // full and 2 empty.
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), weight, 3250, 2950, 10, 2);
        const qint64 gas = addGasType(QStringLiteral("Loose gas"), 290, 4.5);
        HookCounter hook;
        // fillGas returns the kilograms it added.
        QCOMPARE(Repo::fillGas(gas, cyl, count, note), added);
        QCOMPARE(hook.count(), 1);

        const CylType c = typeOf(cyl);
        // Every emptied cylinder moves from full to empty. For example, a count of 3 leaves 7 full
        // and 5 empty.
        QCOMPARE(c.fullQty, 10 - count);
        QCOMPARE(c.emptyQty, 2 + count);
        // The gas grows from its opening 4.5 kg by the added amount.
        QCOMPARE(typeOf(gas).gasKg, repo_detail::r2(4.5 + added));

        const std::vector<Row> cm = movesOf(cyl);
        const std::vector<Row> gm = movesOf(gas);
        // Each side gets its own "fill" move. The cylinder move changes only counts, and its ref
        // names the gas type.
        QCOMPARE(cm.back().text("reason"), QStringLiteral("fill"));
        QCOMPARE(cm.back().integer("full_delta"), -count);
        QCOMPARE(cm.back().integer("empty_delta"), count);
        QCOMPARE(cm.back().num("kg_delta"), 0.0);
        QCOMPARE(cm.back().text("ref"), QStringLiteral("Loose gas"));
        QCOMPARE(gm.back().text("reason"), QStringLiteral("fill"));
        QCOMPARE(gm.back().integer("full_delta"), qint64(0));
        QCOMPARE(gm.back().integer("empty_delta"), qint64(0));
        // The gas move changes only kg, and its ref records the count, the cylinder type and the
        // note.
        QCOMPARE(gm.back().num("kg_delta"), added);
        QCOMPARE(gm.back().text("ref"), ref);
        // Both moves carry the same date.
        QCOMPARE(gm.back().text("date"), cm.back().text("date"));
    }

    // ---- stock history and cylinders with customers -------------------------------------

    void stockMovesOrderAndLimit() {
        // Neither type is given stock, so all of their moves come from the raw inserts below.
        const qint64 a = addCylType(QStringLiteral("A"), 11.8, 1, 1);
        const qint64 b = addCylType(QStringLiteral("B"), 15, 1, 1);
        const char* ins =
            "INSERT INTO stock_moves(type_id, date, full_delta, empty_delta, reason, ref, kg_delta) "
            "VALUES(?, ?, ?, 0, 'adjust', ?, 0)";
        // Two moves share a date, which checks the id tiebreak in the listing.
        query(ins, {a, QStringLiteral("2025-01-02 10:00:00"), qint64(1), QStringLiteral("second")});
        query(ins, {b, QStringLiteral("2025-01-03 10:00:00"), qint64(2), QStringLiteral("newest")});
        query(ins,
              {a, QStringLiteral("2025-01-02 10:00:00"), qint64(3), QStringLiteral("same date, later id")});
        query(ins, {a, QStringLiteral("2025-01-01 10:00:00"), qint64(4), QStringLiteral("oldest")});
        // The counters are set to the move totals (A: 1 + 3 + 4 = 8, B: 2) so the invariant check
        // in cleanup passes.
        query("UPDATE cylinder_types SET full_qty = 8 WHERE id = ?", {a});
        query("UPDATE cylinder_types SET full_qty = 2 WHERE id = ?", {b});
        // A move of a type that no longer exists is not listed.
        query("INSERT INTO stock_moves(type_id, date, reason) VALUES(999, '2025-01-04 10:00:00', 'adjust')");

        QStringList refs;
        // With no limit, every move of an existing type is listed, newest date first; on equal
        // dates the higher id comes first.
        for (const StockMove& m : Repo::stockMoves()) refs << m.ref;
        QCOMPARE(refs, (QStringList{QStringLiteral("newest"), QStringLiteral("same date, later id"),
                                    QStringLiteral("second"), QStringLiteral("oldest")}));
        // A limit keeps only the newest moves.
        const QList<StockMove> two = Repo::stockMoves(2);
        QCOMPARE(two.size(), 2);
        QCOMPARE(two[0].typeName, QStringLiteral("B"));
        QCOMPARE(two[0].fullDelta, qint64(2));
        QCOMPARE(two[0].date, QStringLiteral("2025-01-03 10:00:00"));
        QCOMPARE(two[0].reason, QStringLiteral("adjust"));
        // The move of the missing type is removed before cleanup runs its check.
        query("DELETE FROM stock_moves WHERE type_id = 999");
    }

    void withCustomersByType() {
        // Type 1 is held as 2, 3 and -1 by three customers; type 2 has only a 500 deposit and no
        // cylinders.
        query(
            "INSERT INTO customer_cylinders(customer_id, type_id, qty, deposit) VALUES"
            "(1, 1, 2, 0), (2, 1, 3, 0), (3, 1, -1, 0), (1, 2, 0, 500)");
        // The held moves match the customer rows, so the stored sums agree with the moves.
        query(
            "INSERT INTO held_moves(customer_id, type_id, qty_delta, deposit_delta, reason, date) VALUES"
            "(1, 1, 2, 0, 'set', '2025-01-01'), (2, 1, 3, 0, 'set', '2025-01-01'),"
            "(3, 1, -1, 0, 'set', '2025-01-01'), (1, 2, 0, 500, 'set', '2025-01-01')");
        const QMap<qint64, qint64> held = Repo::withCustomersByType();
        // Type 1 sums to 2 + 3 - 1 = 4, including the negative row. Type 2 is listed with 0
        // because it has a row, even with no cylinders out.
        QCOMPARE(held, (QMap<qint64, qint64>{{1, 4}, {2, 0}}));
        // A type with no customer rows is absent rather than 0.
        QVERIFY(!held.contains(3));
    }

    // The cylinders out a type are kept by the writes: after every kind of write they
    // equal the sums of the held moves, and the rebuild mends a damaged sum.
    void keptHeldFollowsEveryWrite_data() {
        QTest::addColumn<QString>("write");
        QTest::addColumn<qint64>("out11");  // cylinders of Test 11.8 out afterwards
        // Three cylinders are sold to Ali in each case, before the write under test.
        QTest::newRow("sale") << QStringLiteral("sale") << qint64(3);
        // Taking 2 empties back with the sale of 3 leaves 1 out.
        QTest::newRow("sale with empties back") << QStringLiteral("sale with empties") << qint64(1);
        QTest::newRow("return") << QStringLiteral("return") << qint64(1);
        // setHeld sets the amount outright, so 7 replaces the 3 sold.
        QTest::newRow("held corrected") << QStringLiteral("edit") << qint64(7);
        QTest::newRow("sale deleted") << QStringLiteral("delete sale") << qint64(0);
        QTest::newRow("customer deleted") << QStringLiteral("delete customer") << qint64(0);
        // The rebuild restores the 3 out that the held moves add up to.
        QTest::newRow("rebuilt after damage") << QStringLiteral("rebuild") << qint64(3);
    }
    void keptHeldFollowsEveryWrite() {
        QFETCH(QString, write);
        QFETCH(qint64, out11);
        // smallShop supplies the two cylinder types, cyl11 and cyl45, used here.
        const Shop shop = smallShop();
        const qint64 ali = addCustomer(QStringLiteral("Ali"));
        const qint64 sara = addCustomer(QStringLiteral("Sara"));
        // Sara's cylinder stays out through every case, on the other type.
        sell(sara, {cylLine(shop.cyl45, 1)});
        // kept reads the maintained amounts per type; value() gives 0 for a type with none out.
        const auto kept = [&] {
            const QMap<qint64, qint64> held = Repo::withCustomersByType();
            return QList<qint64>{held.value(shop.cyl11), held.value(shop.cyl45)};
        };
        // fromMoves recomputes the same numbers from held_moves. IFNULL turns a missing sum into
        // 0.
        const auto fromMoves = [&] {
            QList<qint64> out;
            for (qint64 type : {shop.cyl11, shop.cyl45})
                out << countOf("SELECT IFNULL(SUM(qty_delta), 0) FROM held_moves WHERE type_id = ?", {type});
            return out;
        };

        const qint64 empties = write == QLatin1String("sale with empties") ? 2 : 0;
        // The third cylLine argument is the number of empties taken back: 2 in one case, else 0.
        const qint64 sale = sell(ali, {cylLine(shop.cyl11, 3, empties)});
        // Two of the three cylinders come back, leaving 1 out.
        if (write == QLatin1String("return")) Repo::returnCylinders(ali, shop.cyl11, 2, QString(), 0);
        if (write == QLatin1String("edit")) Repo::setHeld(ali, shop.cyl11, 7, 0);
        if (write == QLatin1String("delete sale")) Repo::deleteSale(sale);
        if (write == QLatin1String("delete customer")) {
            // The sale is deleted before the customer, and the customer delete must report
            // success.
            Repo::deleteSale(sale);
            QVERIFY(Repo::deleteCustomer(ali));
        }
        if (write == QLatin1String("rebuild")) {
            // Raising the stored amounts by 40 without any held moves makes kept() differ from the
            // moves; recomputeCounters then rebuilds them.
            query("UPDATE type_held SET qty = qty + 40");
            QVERIFY(kept() != fromMoves());
            Repo::recomputeCounters();
        }
        // After each kind of write, the kept amounts equal the sums of the held moves.
        QCOMPARE(kept(), fromMoves());
        // Sara's single cyl45 cylinder stays out in every case.
        QCOMPARE(kept(), (QList<qint64>{out11, 1}));
    }
};

TANKORA_TEST_MAIN(TstRepoStock)
#include "tst_repo_stock.moc"
