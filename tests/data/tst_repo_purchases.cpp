// Purchases: recording with stock, prices and the payment made on the spot, undoing,
// and the list and detail reads.
#include <QtTest>

#include <functional>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/db.h"
#include "data/repo.h"
#include "support/shop_builder.h"
#include "support/shop_dump.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

// Tests Repo::createPurchase, mostly through the buy helper, with its stock moves, purchase-price
// log and on-the-spot supplier payment. It then covers deletePurchase, the purchases list,
// purchase detail and purchaseTotals, plus addSupplierPayment refusing an archived supplier. A
// purchase writes a purchases row, a purchase_items row and a stock move for each line that
// carries cylinders or empties, a price_history row where a line moves the stored purchase price,
// and a supplier_payments row for a nonzero amount paid, all dated with the purchase's date. A
// refused purchase stores none of these and sends no change notice. init gives each test a fresh
// shop, and cleanup turns server numbering back off before checking invariants.
const QDateTime kDay(QDate(2025, 3, 5), QTime(11, 30, 0));
// kDay in the text form the database stores.
const QString kDayText = QStringLiteral("2025-03-05 11:30:00");

// Ordered by id, so back() is the type's newest move.
std::vector<Row> movesOf(qint64 typeId) {
    return query("SELECT * FROM stock_moves WHERE type_id = ? ORDER BY id", {typeId});
}

// Only the purchase-kind log rows, oldest first.
std::vector<Row> purchasePriceRows(qint64 typeId) {
    return query("SELECT * FROM price_history WHERE type_id = ? AND kind = 'purchase' ORDER BY id", {typeId});
}

}  // namespace

class TstRepoPurchases : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        freshShop();
        strings::setLang(QStringLiteral("en"));
    }
    void cleanup() {
        // Reset here because onlineLeavesNumberToServer turns it on, and a failing check there
        // returns before switching it back.
        Repo::setServerNumbering(false);
        QVERIFY(checkInvariants());
    }

    void recordsPurchase() {
        // addCylType takes the name, kg, sale price and purchase price, then the opening full and
        // empty counts: here 2 full and 6 empty.
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950, 2, 6);
        const qint64 big = addCylType(QStringLiteral("45.4 kg"), 45.4, 12300, 11300);
        const qint64 idle = addCylType(QStringLiteral("15 kg"), 15, 4100, 3750, 1, 1);
        const qint64 sup = addSupplier(QStringLiteral("Bilal"));

        HookCounter hook;
        // The idle line has neither full cylinders nor empties. The big line overrides the price
        // with 33.333.
        const qint64 id =
            Repo::createPurchase(kDay, {buyLine(cyl, 10, 4), buyLine(idle, 0, 0), buyLine(big, 3, 0, 33.333)},
                                 QStringLiteral("bank"), QStringLiteral("  first load "), sup, 20000);
        QCOMPARE(hook.count(), 1);

        const Row p = query("SELECT * FROM purchases WHERE id = ?", {id}).at(0);
        QCOMPARE(p.integer("supplier_id"), sup);
        QCOMPARE(p.text("date"), kDayText);
        // Unrounded: 10 x 2950 + 3 x 33.333.
        QCOMPARE(p.num("total"), 10 * 2950.0 + 3 * 33.333);
        QCOMPARE(p.num("paid"), 20000.0);
        QCOMPARE(p.text("note"), QStringLiteral("first load"));
        QVERIFY(!p.text("created_at").isEmpty());
        // With no earlier purchase, the number (one more than the highest) is 1, the same as the
        // first id.
        QCOMPARE(p.integer("no"), id);

        // The line with nothing on it is left out.
        const std::vector<Row> items =
            query("SELECT * FROM purchase_items WHERE purchase_id = ? ORDER BY id", {id});
        QCOMPARE(int(items.size()), 2);
        QCOMPARE(items[0].integer("type_id"), cyl);
        QCOMPARE(items[0].integer("qty"), qint64(10));
        QCOMPARE(items[0].integer("empty_sent"), qint64(4));
        // 10 x 2950, because the line's price defaults to the type's purchase price.
        QCOMPARE(items[0].num("amount"), 29500.0);
        QCOMPARE(items[1].num("amount"), 3 * 33.333);
        QCOMPARE(countOf("SELECT COUNT(*) FROM purchase_items WHERE type_id = ?", {idle}), qint64(0));

        // 2 + 10 = 12 full, and 6 - 4 empties sent back to the supplier leaves 2.
        QCOMPARE(typeOf(cyl).fullQty, qint64(12));
        QCOMPARE(typeOf(cyl).emptyQty, qint64(2));
        QCOMPARE(typeOf(big).fullQty, qint64(3));
        const Row m = movesOf(cyl).back();
        QCOMPARE(m.text("reason"), QStringLiteral("purchase"));
        QCOMPARE(m.integer("full_delta"), qint64(10));
        QCOMPARE(m.integer("empty_delta"), qint64(-4));
        QCOMPARE(m.text("date"), kDayText);  // the purchase's date, not the time of saving
        QCOMPARE(m.text("ref"), fmt::purchaseNo(id));
        QCOMPARE(movesOf(idle).size(), std::size_t(1));  // its opening move only

        const std::vector<Row> pay = query("SELECT * FROM supplier_payments");
        QCOMPARE(int(pay.size()), 1);
        QCOMPARE(pay[0].integer("supplier_id"), sup);
        QCOMPARE(pay[0].integer("purchase_id"), id);
        QCOMPARE(pay[0].text("date"), kDayText);
        QCOMPARE(pay[0].num("amount"), 20000.0);
        QCOMPARE(pay[0].text("method"), QStringLiteral("bank"));
        // The purchase's note is not copied onto its payment.
        QCOMPARE(pay[0].text("note"), QString());
        // The time of saving is taken once for the whole purchase.
        QCOMPARE(pay[0].text("created_at"), p.text("created_at"));
    }

    // Whether a line moves the type's purchase price, compared with the price stored
    // when the purchase is written (the screen's copy may be stale).
    void purchasePriceChange_data() {
        QTest::addColumn<double>("storedLater");  // set after the line was loaded; 0: unchanged
        QTest::addColumn<qint64>("qty");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("expOld");  // -1: no price row
        QTest::addColumn<double>("expPrice");

        // Each row loads a line at 2950, may then change the stored price to storedLater, and then
        // buys. A price is logged only if the line has full cylinders, its price is not 0, and it
        // differs from the price stored at that moment. The last row proves this: 2950 equals what
        // the line loaded but differs from the stored 3100, so 3100 to 2950 is logged.
        QTest::newRow("new price") << 0.0 << qint64(10) << 3000.0 << 2950.0 << 3000.0;
        QTest::newRow("same price") << 0.0 << qint64(10) << 2950.0 << -1.0 << 2950.0;
        // A price of 0 leaves the stored price alone and logs nothing.
        QTest::newRow("price 0") << 0.0 << qint64(10) << 0.0 << -1.0 << 2950.0;
        QTest::newRow("empties only") << 0.0 << qint64(0) << 3000.0 << -1.0 << 2950.0;
        QTest::newRow("stale line, new price") << 3100.0 << qint64(5) << 3000.0 << 3100.0 << 3000.0;
        QTest::newRow("stale line, price as stored now") << 3100.0 << qint64(5) << 3100.0 << -1.0 << 3100.0;
        QTest::newRow("stale line at its loaded price") << 3100.0 << qint64(5) << 2950.0 << 3100.0 << 2950.0;
    }

    void purchasePriceChange() {
        QFETCH(double, storedLater);
        QFETCH(qint64, qty);
        QFETCH(double, price);
        QFETCH(double, expOld);
        QFETCH(double, expPrice);

        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950, 0, 5);
        // Copies the type's purchase price, 2950, into the line before any later change.
        const PurchaseLine line = buyLine(cyl, qty, 2, price);  // loaded at 2950
        // setPrices takes purchase, sale, wholesale. Dated the day before, its own log row is
        // already counted in before.
        if (storedLater > 0) Repo::setPrices(cyl, kDay.addDays(-1), QString(), storedLater, 3250, 0);
        const qint64 before = qint64(purchasePriceRows(cyl).size());

        const qint64 id = buy(std::nullopt, {line}, 0, kDay);
        QCOMPARE(typeOf(cyl).purchasePrice, expPrice);
        const std::vector<Row> rows = purchasePriceRows(cyl);
        if (expOld < 0) {
            // No change is expected, so not even a row with equal prices may appear.
            QCOMPARE(qint64(rows.size()), before);
            return;
        }
        QCOMPARE(qint64(rows.size()), before + 1);
        QCOMPARE(rows.back().num("old_price"), expOld);
        QCOMPARE(rows.back().num("price"), expPrice);
        QCOMPARE(rows.back().text("date"), kDayText);
        // The log row takes the purchase's date and its number as the note.
        QCOMPARE(rows.back().text("note"), fmt::purchaseNo(id));
    }

    // Several lines of one type: each compares with the price the line before it set,
    // so every logged old price is the one the type really had.
    void repeatedTypeLogsFromStoredPrice_data() {
        QTest::addColumn<QList<double>>("prices");
        QTest::addColumn<QStringList>("logged");  // "old > new", in order
        QTest::addColumn<double>("final");

        const QString to3000 = QStringLiteral("2950 > 3000");
        QTest::newRow("same new price twice") << QList<double>{3000, 3000} << QStringList{to3000} << 3000.0;
        QTest::newRow("two new prices")
            << QList<double>{3000, 3100} << QStringList{to3000, QStringLiteral("3000 > 3100")} << 3100.0;
        QTest::newRow("back to the loaded price")
            << QList<double>{3000, 2950} << QStringList{to3000, QStringLiteral("3000 > 2950")} << 2950.0;
        // -1: a line that only sends an empty back (its price never counts).
        QTest::newRow("empties-only line between")
            << QList<double>{3000, -1, 3000} << QStringList{to3000} << 3000.0;
    }

    void repeatedTypeLogsFromStoredPrice() {
        QFETCH(QList<double>, prices);
        QFETCH(QStringList, logged);
        QFETCH(double, final);

        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950, 0, 5);
        QList<PurchaseLine> lines;  // all loaded at 2950 before the purchase
        for (double price : prices)
            lines << (price < 0 ? buyLine(cyl, 0, 1, 3500) : buyLine(cyl, 2, 0, price));
        const qint64 id = buy(std::nullopt, lines, 0, kDay);

        QStringList got;
        for (const Row& r : purchasePriceRows(cyl)) {
            // QString::arg on a double prints 2950.0 as 2950, which matches the data rows.
            got << QStringLiteral("%1 > %2").arg(r.num("old_price")).arg(r.num("price"));
            QCOMPARE(r.text("note"), fmt::purchaseNo(id));
        }
        QCOMPARE(got, logged);
        QCOMPARE(typeOf(cyl).purchasePrice, final);
    }

    void priceNoteCarriesNumber() {
        // Number 7 from the numbering rule: one more than the highest so far.
        query("INSERT INTO purchases(date, no) VALUES('2025-01-01 09:00:00', 6)");
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950);
        buy(std::nullopt, {buyLine(cyl, 10, 0, 3000)}, 30000, kDay);
        QCOMPARE(purchasePriceRows(cyl).back().text("note"), QStringLiteral("P-00007"));
    }

    void emptiesOnly() {
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950, 0, 5);
        const qint64 prices = countOf("SELECT COUNT(*) FROM price_history");
        // Zero full cylinders and three empties back, so the 3100 price must not count.
        const qint64 id = buy(std::nullopt, {buyLine(cyl, 0, 3, 3100)}, 0, kDay);
        const std::optional<Purchase> p = Repo::purchase(id);
        QVERIFY(p);
        QCOMPARE(p->total, 0.0);
        // Nothing is bought, so the total is 0 and the items text is empty, yet the line itself is
        // kept.
        QCOMPARE(p->itemsText, QString());
        QCOMPARE(p->items.size(), 1);
        QCOMPARE(p->items[0].qty, qint64(0));
        QCOMPARE(p->items[0].emptySent, qint64(3));
        QCOMPARE(countOf("SELECT COUNT(*) FROM price_history"), prices);
        const Row m = movesOf(cyl).back();
        QCOMPARE(m.integer("full_delta"), qint64(0));
        QCOMPARE(m.integer("empty_delta"), qint64(-3));
        // The opening 5 empties less the 3 sent back.
        QCOMPARE(typeOf(cyl).emptyQty, qint64(2));
    }

    void unpaidRaisesSupplierBalance() {
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950);
        // The second argument is the opening balance. With nothing paid, the amount owed is 1000 +
        // 4 x 2950 = 12800.
        const qint64 sup = addSupplier(QStringLiteral("Bilal"), 1000);
        buy(sup, {buyLine(cyl, 4)}, 0, kDay);
        // Paying 0 writes no supplier payment row.
        QCOMPARE(countOf("SELECT COUNT(*) FROM supplier_payments"), qint64(0));
        QCOMPARE(Repo::supplier(sup)->balance, 1000 + 4 * 2950.0);
    }

    void noSupplier_data() {
        QTest::addColumn<qint64>("supplierId");
        QTest::newRow("none") << qint64(0);
        QTest::newRow("the picker's no-supplier entry") << qint64(-1);
    }

    void noSupplier() {
        QFETCH(qint64, supplierId);
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950);
        // 0 becomes no supplier at all, while -1 is passed through as an id. Both end up stored as
        // NULL.
        const std::optional<qint64> sup = supplierId ? std::optional<qint64>(supplierId) : std::nullopt;
        // 5900 = 2 x 2950 paid. The payment row is still written, with no supplier.
        const qint64 id = buy(sup, {buyLine(cyl, 2)}, 5900, kDay);
        QVERIFY(query("SELECT supplier_id FROM purchases WHERE id = ?", {id}).at(0).isNull("supplier_id"));
        QVERIFY(query("SELECT supplier_id FROM supplier_payments").at(0).isNull("supplier_id"));
        QCOMPARE(Repo::purchase(id)->supplierName, QString());
    }

    void onlineLeavesNumberToServer() {
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950);
        Repo::setServerNumbering(true);
        // With server numbering on, nothing that carries the number gets it yet: the purchase
        // shows P-pending, and the stock move's ref and the price log's note are empty.
        const qint64 id = buy(std::nullopt, {buyLine(cyl, 2, 0, 3000)}, 0, kDay);
        const std::optional<Purchase> p = Repo::purchase(id);
        QVERIFY(!p->number);
        QCOMPARE(p->no(), QStringLiteral("P-pending"));
        QCOMPARE(movesOf(cyl).back().text("ref"), QString());
        QCOMPARE(purchasePriceRows(cyl).back().text("note"), QString());
    }

    // A supplier archived, or a type hidden, while a purchase or a payment to him was
    // being typed: refused in words that name him and say what to do, nothing stored, so
    // no money owed lands in no supplier row.
    void removedWhileOpen_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("supplierGoes");  // else the type is hidden
        QTest::addColumn<bool>("payment");       // a payment on account, else a purchase
        QTest::addColumn<QString>("words");
        const QString supplierEn = QStringLiteral(
            "Bilal Traders was removed from your suppliers. Choose another supplier, or add Bilal Traders "
            "again.");
        QTest::newRow("purchase on credit") << "en" << true << false << supplierEn;
        QTest::newRow("payment to him") << "en" << true << true << supplierEn;
        QTest::newRow("purchase of a hidden type")
            << "en" << false << false
            << QStringLiteral(
                   "11.8 kg is hidden from new sales and purchases. Take it off this entry, or make it "
                   "active again in Stock.");
        QTest::newRow("purchase on credit, Roman Urdu")
            << "ur" << true << false
            << QStringLiteral(
                   "Bilal Traders ko aap ke suppliers se hata diya gaya hai. Koi aur supplier chunein, ya "
                   "Bilal Traders ko dobara add karein.");
    }

    void removedWhileOpen() {
        QFETCH(QString, lang);
        QFETCH(bool, supplierGoes);
        QFETCH(bool, payment);
        QFETCH(QString, words);
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950);
        const qint64 bilal = addSupplier(QStringLiteral("Bilal Traders"));
        buy(bilal, {buyLine(cyl, 2)}, 0, kDay);
        // The line is built while the type is still active, as on an open screen.
        const PurchaseLine line = buyLine(cyl, 5);
        if (supplierGoes)
            QVERIFY(!Repo::deleteSupplier(bilal));  // he has purchases: archived
        else
            QVERIFY(!Repo::deleteType(cyl));  // it has history: hidden
        // The refusal is worded in the language that is set at the moment of saving.
        strings::setLang(lang);
        // A full dump taken before and after proves that nothing at all was written.
        const QStringList before = shopDump(AppDb::db());
        HookCounter hook;
        try {
            if (payment)
                Repo::addSupplierPayment(bilal, 7500, QStringLiteral("cash"), kDay);
            else
                buy(bilal, {line}, 0, kDay);
            // QFAIL returns from the test, so reaching it means the save went through.
            QFAIL("stored");
        } catch (const RepoError& e) {
            QCOMPARE(e.message(), words);
        }
        QCOMPARE(hook.count(), 0);
        QCOMPARE(shopDump(AppDb::db()), before);
        strings::setLang(QStringLiteral("en"));
    }

    void unknownTypeRollsBack() {
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950);
        PurchaseLine ghost = buyLine(cyl, 1);
        // An id with no type behind it.
        ghost.type.id = 999;
        PurchaseLine unsaved = buyLine(cyl, 1);
        // A type that was never saved has no id, and it gets the same words as a deleted one.
        unsaved.type.id.reset();
        // Loose gas is not bought by the cylinder: it would get counters nothing shows.
        PurchaseLine looseGas = buyLine(addGasType(QStringLiteral("Gas"), 290, 5), 2, 1, 250);
        // The words name the type and say what to do.
        const QString gone = QStringLiteral(
            "Not found: cylinder type 11.8 kg was deleted. Take it off this entry and save again.");
        const QString gas = QStringLiteral(
            "Gas is loose gas, sold by the kilogram: a purchase takes cylinders only. Take it off this "
            "purchase.");
        for (const auto& [bad, words] :
             {std::pair{ghost, gone}, std::pair{unsaved, gone}, std::pair{looseGas, gas}}) {
            // A fresh counter for each case.
            HookCounter hook;
            try {
                buy(std::nullopt, {buyLine(cyl, 5, 0, 3000), bad}, 100, kDay);
                QFAIL("no error");
            } catch (const RepoError& e) {
                QCOMPARE(e.message(), words);
            }
            QCOMPARE(hook.count(), 0);
            for (const char* t : {"purchases", "purchase_items", "supplier_payments"})
                QCOMPARE(countOf(std::string("SELECT COUNT(*) FROM ") + t), qint64(0));
            QCOMPARE(typeOf(cyl).fullQty, qint64(0));
            QCOMPARE(typeOf(cyl).purchasePrice, 2950.0);
        }
    }

    // ---- undoing ------------------------------------------------------------------------

    void deleteRestoresStock() {
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950, 3, 6);
        const qint64 big = addCylType(QStringLiteral("45.4 kg"), 45.4, 12300, 11300, 1, 2);
        const qint64 sup = addSupplier(QStringLiteral("Bilal"));
        const QDateTime old(QDate(2024, 12, 1), QTime(9, 0));
        // For cyl, 10 full come in and 4 empties go out at 3000. For big, 2 empties go out and
        // nothing is bought. 10000 is paid with the purchase.
        const qint64 id = buy(sup, {buyLine(cyl, 10, 4, 3000), buyLine(big, 0, 2)}, 10000, old);
        // A separate payment on account, which must outlive the purchase.
        const qint64 later = Repo::addSupplierPayment(sup, 5000, QStringLiteral("cash"), old.addDays(2));
        const qint64 pricesBefore = countOf("SELECT COUNT(*) FROM price_history");
        QCOMPARE(typeOf(cyl).fullQty, qint64(13));
        QCOMPARE(typeOf(cyl).emptyQty, qint64(2));

        // Taken before the delete. Stored dates compare as text, so the reversal's date must not
        // sort before this one.
        const QString started = fmt::toDb(QDateTime::currentDateTime());
        HookCounter hook;
        Repo::deletePurchase(id);
        QCOMPARE(hook.count(), 1);

        // Back to the opening 3 full and 6 empty.
        QCOMPARE(typeOf(cyl).fullQty, qint64(3));
        QCOMPARE(typeOf(cyl).emptyQty, qint64(6));
        const std::vector<Row> moves = movesOf(cyl);
        QCOMPARE(int(moves.size()), 3);  // opening, purchase, reversal
        QCOMPARE(moves[1].text("reason"), QStringLiteral("purchase"));
        const Row& rev = moves[2];
        QCOMPARE(rev.text("reason"), QStringLiteral("purchase_del"));
        QCOMPARE(rev.integer("full_delta"), qint64(-10));
        QCOMPARE(rev.integer("empty_delta"), qint64(4));
        QCOMPARE(rev.text("ref"), fmt::purchaseNo(id));
        QVERIFY(rev.text("date") >= started);  // dated when undone
        // The second line's empties come back, with the same time stamp.
        QCOMPARE(typeOf(big).fullQty, qint64(1));
        QCOMPARE(typeOf(big).emptyQty, qint64(2));
        const Row bigRev = movesOf(big).back();
        QCOMPARE(bigRev.text("reason"), QStringLiteral("purchase_del"));
        QCOMPARE(bigRev.integer("full_delta"), qint64(0));
        QCOMPARE(bigRev.integer("empty_delta"), qint64(2));
        QCOMPARE(bigRev.text("date"), rev.text("date"));

        for (const char* t : {"purchases", "purchase_items"})
            QCOMPARE(countOf(std::string("SELECT COUNT(*) FROM ") + t), qint64(0));
        // Only the payment made with the purchase goes with it.
        const std::vector<Row> pays = query("SELECT id FROM supplier_payments");
        QCOMPARE(int(pays.size()), 1);
        QCOMPARE(pays[0].integer("id"), later);
        // The price it set and its log row stay.
        QCOMPARE(typeOf(cyl).purchasePrice, 3000.0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM price_history"), pricesBefore);
    }

    void deleteMissingPurchase() {
        const qint64 moves = countOf("SELECT COUNT(*) FROM stock_moves");
        HookCounter hook;
        Repo::deletePurchase(999);
        // A missing purchase is no error: it still sends one notice and writes no stock move.
        QCOMPARE(hook.count(), 1);
        QCOMPARE(countOf("SELECT COUNT(*) FROM stock_moves"), moves);
    }

    void smallShopKeepsInvariants() {
        // Invariants must hold both with smallShop's purchase in place and after it is undone.
        const Shop s = smallShop();
        QCOMPARE(typeOf(s.cyl11).fullQty, qint64(10));
        QCOMPARE(typeOf(s.cyl11).emptyQty, qint64(2));
        QVERIFY(checkInvariants());
        Repo::deletePurchase(s.purchase1);
        QVERIFY(checkInvariants());
        // Undoing purchase1 leaves cyl11 with no full cylinders and 6 empties.
        QCOMPARE(typeOf(s.cyl11).fullQty, qint64(0));
        QCOMPARE(typeOf(s.cyl11).emptyQty, qint64(6));
    }

    // ---- reading back ---------------------------------------------------------------------

    void listRangeAndOrder() {
        const qint64 a = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950);
        const qint64 b = addCylType(QStringLiteral("45.4 kg"), 45.4, 12300, 11300);
        const qint64 sup = addSupplier(QStringLiteral("Bilal"));
        const QDateTime d1(QDate(2025, 3, 1), QTime(10, 0));
        // p1 has a bought line of a, an empties-only line of b, and a bought line of b.
        const qint64 p1 = buy(sup, {buyLine(a, 2), buyLine(b, 0, 1), buyLine(b, 1)}, 0, d1);
        const qint64 p2 = buy(std::nullopt, {buyLine(a, 1)}, 0, d1);  // same date, later id
        const qint64 p3 = buy(sup, {buyLine(a, 3)}, 0, d1.addDays(1));
        buy(sup, {buyLine(a, 4)}, 0, QDateTime(QDate(2025, 3, 3), QTime(0, 0)));  // the end is excluded
        // Dated before the range, so it is left out.
        buy(sup, {buyLine(a, 5)}, 0, d1.addDays(-1));

        const QList<Purchase> list =
            Repo::purchases(QStringLiteral("2025-03-01 00:00:00"), QStringLiteral("2025-03-03 00:00:00"));
        QList<qint64> ids;
        for (const Purchase& p : list) ids << p.id;
        // Newest date first, with p2 before p1 on their shared date because its id is higher.
        QCOMPARE(ids, (QList<qint64>{p3, p2, p1}));
        const Purchase& first = list[2];
        QCOMPARE(first.supplierName, QStringLiteral("Bilal"));
        // The text lists only lines with full cylinders; the empties-only line is left out.
        QCOMPARE(first.itemsText, QStringLiteral("2 x 11.8 kg, 1 x 45.4 kg"));
        // 2 x 2950 for a plus 1 x 11300 for b.
        QCOMPARE(first.total, 2 * 2950.0 + 11300);
        // List rows do not load their lines; only purchase(id) does.
        QVERIFY(first.items.isEmpty());
        // p2 was bought without a supplier.
        QCOMPARE(list[1].supplierName, QString());

        QCOMPARE(Repo::purchases(QStringLiteral("0000-00-00"), QStringLiteral("9999-12-31"), 2).size(), 2);
        // The third argument caps the rows; without it all five purchases come back.
        QCOMPARE(Repo::purchases(QStringLiteral("0000-00-00"), QStringLiteral("9999-12-31")).size(), 5);

        const std::optional<Purchase> detail = Repo::purchase(p1);
        QVERIFY(detail);
        QCOMPARE(detail->no(), fmt::purchaseNo(p1));
        QCOMPARE(detail->itemsText, first.itemsText);
        QCOMPARE(detail->items.size(), 3);  // the empties-only line too, in entry order
        QCOMPARE(detail->items[0].typeName, QStringLiteral("11.8 kg"));
        QCOMPARE(detail->items[1].typeName, QStringLiteral("45.4 kg"));
        QCOMPARE(detail->items[1].qty, qint64(0));
        QCOMPARE(detail->items[1].emptySent, qint64(1));
        QCOMPARE(detail->items[2].amount, 11300.0);
        QVERIFY(!Repo::purchase(999));
    }

    void totalsSumTheWholeRangeBeyondAnyLimit() {
        // A purchase price of 1000 keeps the sums round.
        const qint64 a = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 1000);
        const qint64 sup = addSupplier(QStringLiteral("Bilal"));
        const QDateTime d1(QDate(2025, 3, 1), QTime(10, 0));
        // Four purchases of 1, 2, 3 and 4 cylinders, a second apart and each paid 500: the total
        // is 10 x 1000 = 10000 and the amount paid is 2000.
        for (int i = 1; i <= 4; ++i) buy(sup, {buyLine(a, i)}, 500, d1.addSecs(i));
        buy(sup, {buyLine(a, 7)}, 0, QDateTime(QDate(2025, 3, 3), QTime(0, 0)));  // the end is excluded
        const QString from = QStringLiteral("2025-03-01 00:00:00");
        const QString to = QStringLiteral("2025-03-03 00:00:00");
        // The list stops at 2 rows, but the totals below still count all four purchases.
        QCOMPARE(Repo::purchases(from, to, 2).size(), 2);
        const PurchaseTotals t = Repo::purchaseTotals(from, to);
        QCOMPARE(t.count, qint64(4));
        QCOMPARE(t.total, 10000.0);
        QCOMPARE(t.paid, 2000.0);
        // Compared as text, every 2025-03 date sorts after "2025", so this range is empty.
        const PurchaseTotals none = Repo::purchaseTotals(QStringLiteral("2024"), QStringLiteral("2025"));
        QCOMPARE(none.count, qint64(0));
        QCOMPARE(none.total, 0.0);
    }
};

TANKORA_TEST_MAIN(TstRepoPurchases)
#include "tst_repo_purchases.moc"
