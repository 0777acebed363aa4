// Recording and undoing sales: the stored rows, stock and held-cylinder moves, the
// payment taken on the spot, numbering, the stock checks, and the sales list.
#include <functional>
#include <map>
#include <tuple>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/db.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/shop_dump.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

// Runs the query and hands back its single row; zero or several rows end the whole test run
// through qFatal rather than failing one check, so callers can read fields without size checks.
Row one(const std::string& sql, std::initializer_list<DbValue> values = {}) {
    const std::vector<Row> r = query(sql, values);
    if (r.size() != 1) qFatal("expected one row from %s, got %d", sql.c_str(), int(r.size()));
    return r.front();
}

// A fixed sale date, and kDayText as the text the stored date columns are expected to hold for it;
// the two must describe the same moment or every date comparison below fails.
const QDateTime kDay(QDate(2025, 3, 5), QTime(16, 30));
const QString kDayText = QStringLiteral("2025-03-05 16:30:00");

}  // namespace

// Each private slot is a test function; QtTest calls init before each one, so every test starts
// from a freshly built shop and its own customers.
class TstRepoSales : public QObject {
    Q_OBJECT

    Shop shop_;
    // Id of the extra "Test 15" type made in init; its 4100 appears below as that type's line
    // price, and the tests use it for empties-only lines.
    qint64 cyl15_ = 0;

  private slots:
    // English is set first because most message checks compare English text;
    // stockErrorIsTranslated and removedWhileOpen switch the language themselves.
    void init() {
        strings::setLang(QStringLiteral("en"));
        shop_ = smallShop();
        cyl15_ = addCylType(QStringLiteral("Test 15"), 15, 4100, 3750, 0, 0, 6000);
    }

    // A customer sale of every kind of line with deposit, discount and part payment, and
    // its undoing: every row, counter and move, then all restored by reversing moves.
    void saleAndDeleteKeepTheBooks() {
        // Worked figures: cyl11 is 3 out at 3250 = 9750 with 1 empty back, so 2 held at 5000
        // deposit; cyl45 is 1 at 12300 with 15000 deposit; gas is 2.5 kg at 290 = 725; cyl15 has
        // only 2 empties back; the fifth line moves nothing.
        const qint64 ali = addCustomer(QStringLiteral("Ali"));
        qint64 saleId = 0;
        {
            // The counter sees the hook only while it is in scope; one sale must fire it once, not
            // once per line.
            HookCounter hook;
            SaleOpts o;
            o.paid = 20000;
            o.date = kDay;
            o.discount = 275;
            o.method = QStringLiteral("bank");
            o.note = QStringLiteral("  first sale  ");
            saleId = sell(ali,
                          {cylLine(shop_.cyl11, 3, 1), cylLine(shop_.cyl45, 1), gasLine(shop_.gas, 2.5),
                           cylLine(cyl15_, 0, 2), cylLine(shop_.cyl11, 0, 0)},
                          o);
            QCOMPARE(hook.count(), 1);
        }

        const Row s = one("SELECT * FROM sales WHERE id = ?", {saleId});
        QCOMPARE(s.integer("customer_id"), ali);
        QCOMPARE(s.text("date"), kDayText);
        QCOMPARE(s.num("subtotal"), 22775.0);  // 9750 + 12300 + 725 + 0
        QCOMPARE(s.num("deposit"), 25000.0);   // 2 x 5000 + 1 x 15000
        QCOMPARE(s.num("discount"), 275.0);
        // 22775 subtotal + 25000 deposit - 275 discount = 47500.
        QCOMPARE(s.num("total"), 47500.0);
        QCOMPARE(s.num("paid"), 20000.0);
        // The two leading and two trailing spaces are trimmed before storing.
        QCOMPARE(s.text("note"), QStringLiteral("first sale"));
        // The first sale in an offline shop gets number 1.
        QCOMPARE(s.integer("no"), 1);
        QVERIFY(!s.text("created_at").isEmpty());

        // The unused line is dropped; the rest in the given order.
        const std::vector<Row> items = query(
            "SELECT type_id, qty, empty_qty, price, deposit, amount, kg FROM sale_items WHERE sale_id = ? "
            "ORDER BY id",
            {saleId});
        // Five lines went in; the cyl11 line with 0 out and 0 back is dropped, leaving 4.
        QCOMPARE(int(items.size()), 4);
        struct Item {
            qint64 type, qty, empty;
            double price, deposit, amount, kg;
        };
        // The gas line has qty 0 and amount 725 = 2.5 x 290; the empties-only cyl15 line keeps its
        // price 4100 but has amount 0 and no deposit, since nothing went out.
        const Item want[] = {{shop_.cyl11, 3, 1, 3250, 10000, 9750, 0},
                             {shop_.cyl45, 1, 0, 12300, 15000, 12300, 0},
                             {shop_.gas, 0, 0, 290, 0, 725, 2.5},
                             {cyl15_, 0, 2, 4100, 0, 0, 0}};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(items[i].integer("type_id"), want[i].type);
            QCOMPARE(items[i].integer("qty"), want[i].qty);
            QCOMPARE(items[i].integer("empty_qty"), want[i].empty);
            QCOMPARE(items[i].num("price"), want[i].price);
            QCOMPARE(items[i].num("deposit"), want[i].deposit);
            QCOMPARE(items[i].num("amount"), want[i].amount);
            QCOMPARE(items[i].num("kg"), want[i].kg);
        }

        // smallShop starts cyl11 at 10 full and 2 empty (the values restored after the delete): 10
        // - 3 = 7 full and 2 + 1 = 3 empty; cyl45 goes from 2 to 1, and gas from 20 to 17.5 kg.
        QCOMPARE(typeOf(shop_.cyl11).fullQty, 7);
        QCOMPARE(typeOf(shop_.cyl11).emptyQty, 3);
        QCOMPARE(typeOf(shop_.cyl45).fullQty, 1);
        QCOMPARE(typeOf(cyl15_).emptyQty, 2);
        QCOMPARE(typeOf(shop_.gas).gasKg, 17.5);

        const std::vector<Row> moves = query(
            "SELECT type_id, full_delta, empty_delta, kg_delta, ref, date FROM stock_moves "
            "WHERE reason = 'sale' ORDER BY id");
        // One stock move for each kept line, the gas line included with zero cylinder deltas; its
        // kilograms are checked separately below.
        QCOMPARE(int(moves.size()), 4);
        const qint64 wantMoves[][3] = {
            {shop_.cyl11, -3, 1}, {shop_.cyl45, -1, 0}, {shop_.gas, 0, 0}, {cyl15_, 0, 2}};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(moves[i].integer("type_id"), wantMoves[i][0]);
            QCOMPARE(moves[i].integer("full_delta"), wantMoves[i][1]);
            QCOMPARE(moves[i].integer("empty_delta"), wantMoves[i][2]);
            // The reference is the sale number with an "S-" prefix, padded to five digits.
            QCOMPARE(moves[i].text("ref"), QStringLiteral("S-00001"));
            QCOMPARE(moves[i].text("date"), kDayText);
        }
        QCOMPARE(moves[2].num("kg_delta"), -2.5);

        const std::vector<Row> held = query(
            "SELECT type_id, qty_delta, deposit_delta, reason, ref FROM held_moves WHERE customer_id = ? "
            "ORDER BY id",
            {ali});
        // The gas line holds no cylinders, so three held moves: cyl11 +2 (3 out, 1 back), cyl45
        // +1, and cyl15 -2 for empties he brought back.
        QCOMPARE(int(held.size()), 3);
        QCOMPARE(held[0].integer("qty_delta"), 2);
        QCOMPARE(held[0].num("deposit_delta"), 10000.0);
        QCOMPARE(held[1].integer("qty_delta"), 1);
        QCOMPARE(held[1].num("deposit_delta"), 15000.0);
        QCOMPARE(held[2].integer("type_id"), cyl15_);
        QCOMPARE(held[2].integer("qty_delta"), -2);
        for (const Row& h : held) {
            QCOMPARE(h.text("reason"), QStringLiteral("sale"));
            QCOMPARE(h.text("ref"), QStringLiteral("S-00001"));
        }
        QCOMPARE(Repo::customer(ali)->held, 1);  // 2 + 1 - 2

        // The payment taken with the sale: the sale's date, an empty note, its own number.
        const Row p = one("SELECT * FROM payments WHERE sale_id = ?", {saleId});
        QCOMPARE(p.integer("customer_id"), ali);
        QCOMPARE(p.text("date"), kDayText);
        QCOMPARE(p.num("amount"), 20000.0);
        QCOMPARE(p.text("method"), QStringLiteral("bank"));
        // The sale's note is not copied to its payment.
        QCOMPARE(p.text("note"), QString());
        QCOMPARE(p.integer("no"), 1);
        // 47500 total - 20000 paid leaves 27500 owed.
        QCOMPARE(Repo::customerBalance(ali), 27500.0);
        QVERIFY(checkInvariants());

        // Captured before the delete; the reversal rows carry the deletion time, and plain text
        // comparison works because the stored form sorts in time order, as kDayText shows.
        const QString before = fmt::toDb(QDateTime::currentDateTime());
        {
            HookCounter hook;
            // Deleting a sale also fires the hook once for the whole undo.
            Repo::deleteSale(saleId);
            QCOMPARE(hook.count(), 1);
        }
        // The sale, its items and its payment are removed outright, and every counter returns to
        // its value from before the sale.
        QCOMPARE(countOf("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM sale_items"), 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM payments"), 0);
        QCOMPARE(typeOf(shop_.cyl11).fullQty, 10);
        QCOMPARE(typeOf(shop_.cyl11).emptyQty, 2);
        QCOMPARE(typeOf(shop_.cyl45).fullQty, 2);
        QCOMPARE(typeOf(cyl15_).emptyQty, 0);
        QCOMPARE(typeOf(shop_.gas).gasKg, 20.0);
        QCOMPARE(Repo::customer(ali)->held, 0);
        QCOMPARE(Repo::customerBalance(ali), 0.0);
        // No per-customer cylinder row keeps a nonzero count or deposit after the undo.
        QCOMPARE(countOf("SELECT COUNT(*) FROM customer_cylinders WHERE qty <> 0 OR deposit <> 0"), 0);

        // The history stays: the sale's moves and their reversals, dated at the deletion.
        const std::vector<Row> back = query(
            "SELECT type_id, full_delta, empty_delta, kg_delta, ref, date FROM stock_moves "
            "WHERE reason = 'sale_del' ORDER BY id");
        // Each reversal negates the matching original move, in the same order, and keeps the
        // sale's reference.
        QCOMPARE(int(back.size()), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(back[i].integer("full_delta"), -wantMoves[i][1]);
            QCOMPARE(back[i].integer("empty_delta"), -wantMoves[i][2]);
            QCOMPARE(back[i].text("ref"), QStringLiteral("S-00001"));
            QVERIFY(back[i].text("date") >= before);
        }
        QCOMPARE(back[2].num("kg_delta"), 2.5);
        // Three held reversals, one per original held move, all dated at the deletion.
        QCOMPARE(countOf("SELECT COUNT(*) FROM held_moves WHERE reason = 'sale_del' AND date >= ?", {before}),
                 3);
        // The original held moves stay as history next to their reversals.
        QCOMPARE(countOf("SELECT COUNT(*) FROM held_moves WHERE reason = 'sale'"), 3);
        QVERIFY(checkInvariants());
    }

    // Deposit and held cylinders by customer and deposit switch; walk-in never holds.
    void depositAndHeld_data() {
        // Rows: 2 out with deposit charged gives 2 x 5000; with the switch off he still holds 2
        // but pays none; 1 out with 3 back nets -2 and no deposit; a walk-in pays no deposit and
        // holds nothing even when it is asked.
        QTest::addColumn<bool>("withCustomer");
        QTest::addColumn<bool>("charge");
        QTest::addColumn<qint64>("qty");
        QTest::addColumn<qint64>("empties");
        QTest::addColumn<double>("deposit");
        QTest::addColumn<qint64>("heldDelta");
        QTest::newRow("customer, deposit charged")
            << true << true << qint64(2) << qint64(0) << 10000.0 << qint64(2);
        QTest::newRow("customer, no deposit") << true << false << qint64(2) << qint64(0) << 0.0 << qint64(2);
        QTest::newRow("1 out, 3 empties back") << true << true << qint64(1) << qint64(3) << 0.0 << qint64(-2);
        QTest::newRow("walk-in, deposit asked")
            << false << true << qint64(2) << qint64(0) << 0.0 << qint64(0);
    }
    void depositAndHeld() {
        QFETCH(bool, withCustomer);
        QFETCH(bool, charge);
        QFETCH(qint64, qty);
        QFETCH(qint64, empties);
        QFETCH(double, deposit);
        QFETCH(qint64, heldDelta);
        const qint64 c = addCustomer(QStringLiteral("Ali"));
        SaleOpts o;
        o.chargeDeposit = charge;
        // A walk-in passes no customer; the customer c then only serves to show that nothing was
        // booked to him.
        const qint64 id = sell(withCustomer ? std::optional<qint64>(c) : std::nullopt,
                               {cylLine(shop_.cyl11, qty, empties)}, o);
        const Row s = one("SELECT deposit, total FROM sales WHERE id = ?", {id});
        QCOMPARE(s.num("deposit"), deposit);
        // Price 3250 per full cylinder plus the deposit: 2 x 3250 + 10000 = 16500 in the first
        // row, 3250 in the third.
        QCOMPARE(s.num("total"), 3250.0 * double(qty) + deposit);
        QCOMPARE(one("SELECT deposit FROM sale_items WHERE sale_id = ?", {id}).num("deposit"), deposit);
        // Stock moves the same whether or not a customer or a deposit is involved.
        QCOMPARE(typeOf(shop_.cyl11).fullQty, 10 - qty);
        QCOMPARE(typeOf(shop_.cyl11).emptyQty, 2 + empties);
        const QList<HeldCyl> held = Repo::heldCylinders(c);
        // A zero held change only happens for the walk-in row, where no held move may exist at
        // all.
        if (heldDelta == 0) {
            QVERIFY(held.isEmpty());
            QCOMPARE(countOf("SELECT COUNT(*) FROM held_moves"), 0);
        } else {
            QCOMPARE(held.size(), 1);
            QCOMPARE(held[0].qty, heldDelta);
            // The held deposit equals the sale's deposit, so 0 when empties back outnumber those
            // taken out.
            QCOMPARE(held[0].deposit, deposit);
        }
        QVERIFY(checkInvariants());
    }

    // The checks inside the transaction: the translated message, nothing written, no hook.
    void stockChecks_data() {
        QTest::addColumn<qint64>("full");   // cyl11 full count before the sale
        QTest::addColumn<double>("gasKg");  // loose gas before the sale
        QTest::addColumn<qint64>("qty");    // cyl11 line
        QTest::addColumn<double>("kg");     // gas line (0: none)
        QTest::addColumn<bool>("ok");
        // Edges: exactly the stock on hand passes; at -1 full any cylinder out is refused, yet
        // empties only pass; 0.001 kg over passes and 0.01 kg over is refused; negative gas
        // refuses any gas; a gas shortfall gives the same cylinder message.
        QTest::newRow("4 of 3 full") << qint64(3) << 20.0 << qint64(4) << 0.0 << false;
        QTest::newRow("3 of 3 full") << qint64(3) << 20.0 << qint64(3) << 0.0 << true;
        QTest::newRow("1 of -1 full") << qint64(-1) << 20.0 << qint64(1) << 0.0 << false;
        QTest::newRow("empties only at -1 full") << qint64(-1) << 20.0 << qint64(0) << 0.0 << true;
        QTest::newRow("10 kg of 10") << qint64(5) << 10.0 << qint64(0) << 10.0 << true;
        QTest::newRow("10.001 kg of 10") << qint64(5) << 10.0 << qint64(0) << 10.001 << true;
        QTest::newRow("10.01 kg of 10") << qint64(5) << 10.0 << qint64(0) << 10.01 << false;
        QTest::newRow("0.5 kg of -2") << qint64(5) << -2.0 << qint64(0) << 0.5 << false;
        QTest::newRow("gas short after a good line") << qint64(5) << 1.0 << qint64(2) << 1.5 << false;
    }
    void stockChecks() {
        QFETCH(qint64, full);
        QFETCH(double, gasKg);
        QFETCH(qint64, qty);
        QFETCH(double, kg);
        QFETCH(bool, ok);
        // Sets the cyl11 counts directly, negative ones included, to reach each row's starting
        // point.
        Repo::setStock(shop_.cyl11, full, 2, QString());
        Repo::setGasKg(shop_.gas, QString(), gasKg);
        const qint64 c = addCustomer(QStringLiteral("Ali"));
        // Counted after the setup calls, so any moves they write are not charged to the sale.
        const qint64 movesBefore = countOf("SELECT COUNT(*) FROM stock_moves");

        // A good line first, so a refusal has something it must not write.
        QList<SaleLine> lines{cylLine(shop_.cyl45, 1), cylLine(shop_.cyl11, qty, qty == 0 ? 1 : 0)};
        if (kg > 0) lines.append(gasLine(shop_.gas, kg));
        SaleOpts o;
        // A paid amount means a refused sale would have had a payment row to leave behind.
        o.paid = 100;
        HookCounter hook;
        try {
            sell(c, lines, o);
            QVERIFY2(ok, "the sale should have been refused");
            QCOMPARE(hook.count(), 1);
        } catch (const RepoError& e) {
            QVERIFY2(!ok, "the sale should have passed");
            // message() is the bare text and text() adds the "Bad state: " prefix.
            QCOMPARE(e.message(), QStringLiteral("Not enough cylinders in stock"));
            QCOMPARE(e.text(), QStringLiteral("Bad state: Not enough cylinders in stock"));
            QCOMPARE(hook.count(), 0);
            for (const char* t : {"sales", "sale_items", "payments", "held_moves"})
                QCOMPARE(countOf(std::string("SELECT COUNT(*) FROM ") + t), 0);
            QCOMPARE(countOf("SELECT COUNT(*) FROM stock_moves"), movesBefore);
            // cyl45 still at 2 shows the good first line was rolled back with the rest.
            QCOMPARE(typeOf(shop_.cyl45).fullQty, 2);
            QCOMPARE(typeOf(shop_.cyl11).fullQty, full);
        }
        QVERIFY(checkInvariants());
    }

    // The last cylinder goes once: the checks read inside the sale's own transaction, so
    // a second sale queued behind the first sees the lowered count.
    void lastCylinderSellsOnce() {
        // One full cyl45 and no empties, so only one of the two identical sales can take it.
        Repo::setStock(shop_.cyl45, 1, 0, QString());
        const QList<SaleLine> lines{cylLine(shop_.cyl45, 1), gasLine(shop_.gas, 1)};
        {
            // Records reads of the named tables made outside a transaction; seen() must stay
            // empty, so the stock checks read only inside the sale's transaction.
            OutsideTxReads outside({QStringLiteral("cylinder_types"), QStringLiteral("stock_moves")});
            QFuture<qint64> first = Repo::run([lines] { return sell(std::nullopt, lines); });
            QFuture<qint64> second = Repo::run([lines] { return sell(std::nullopt, lines); });
            // result() waits for each sale; the second one is expected to end in RepoError, not a
            // stored sale.
            QVERIFY(first.result() > 0);
            try {
                (void)second.result();
                QFAIL("the second sale of the last cylinder passed");
            } catch (const RepoError& e) {
                QCOMPARE(e.message(), QStringLiteral("Not enough cylinders in stock"));
            }
            QCOMPARE(outside.seen(), QStringList());
        }
        // The count stops at 0, with a single sale stored.
        QCOMPARE(typeOf(shop_.cyl45).fullQty, 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM sales"), 1);
        QVERIFY(checkInvariants());
    }

    // cyl45 has only 2 full, so asking for 3 fails, and the message comes in the language set at
    // the time of the error.
    void stockErrorIsTranslated() {
        strings::setLang(QStringLiteral("ur"));
        try {
            sell(std::nullopt, {cylLine(shop_.cyl45, 3)});
            QFAIL("no error");
        } catch (const RepoError& e) {
            QCOMPARE(e.text(), QStringLiteral("Bad state: Stock mein itne cylinder nahin"));
        }
    }

    // A walk-in sale (no customer, or the picker's id -1) and what the payment follows.
    void walkInAndPayment() {
        {
            // A walk-in payment is stored with a null customer, like its sale.
            SaleOpts o;
            o.paid = 6500;
            const qint64 id = sell(std::nullopt, {cylLine(shop_.cyl11, 2)}, o);
            const Row p = one("SELECT customer_id, amount FROM payments WHERE sale_id = ?", {id});
            QVERIFY(p.isNull("customer_id"));
            QCOMPARE(p.num("amount"), 6500.0);
            QVERIFY(one("SELECT customer_id FROM sales WHERE id = ?", {id}).isNull("customer_id"));
        }
        {
            // An id of -1 is stored as no customer; with the default paid of 0 no payment row is
            // written.
            const qint64 id = sell(qint64(-1), {cylLine(shop_.cyl11, 1)});
            QVERIFY(one("SELECT customer_id FROM sales WHERE id = ?", {id}).isNull("customer_id"));
            QCOMPARE(countOf("SELECT COUNT(*) FROM payments WHERE sale_id = ?", {id}), 0);  // paid 0
        }
        QCOMPARE(countOf("SELECT COUNT(*) FROM held_moves"), 0);
        QVERIFY(checkInvariants());
    }

    // Rows that would point at nothing are refused with "Not found" and words that say
    // which record is gone.
    void missingTypeOrCustomer() {
        // Built from a real type so the line carries the name "Test 15", then pointed at id 999,
        // which does not exist; the message quotes that name.
        SaleLine gone = cylLine(cyl15_, 0, 2);
        gone.type.id = 999;
        HookCounter hook;
        const QString typeGone = QStringLiteral(
            "Not found: cylinder type Test 15 was deleted. Take it off this entry and save again.");
        const QString customerGone =
            QStringLiteral("Not found: the customer of this entry was deleted. Choose the customer again.");
        // Two cases, a walk-in with a missing type and an unknown customer 555; each must throw
        // before anything is stored.
        for (const auto& [customer, lines, words] :
             {std::tuple<std::optional<qint64>, QList<SaleLine>, QString>{std::nullopt, {gone}, typeGone},
              std::tuple<std::optional<qint64>, QList<SaleLine>, QString>{
                  qint64(555), {cylLine(shop_.cyl11, 1)}, customerGone}}) {
            try {
                sell(customer, lines);
                QFAIL("no error");
            } catch (const RepoError& e) {
                QCOMPARE(e.message(), words);
            }
        }
        // Neither refusal fires the hook or leaves a sale.
        QCOMPARE(hook.count(), 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM sales"), 0);
    }

    // A customer archived, or a type hidden, while a sale, payment or return was being
    // typed (a sync from another computer, a change on another screen): the write is
    // refused in words that name him and say what to do, and nothing is stored, so no
    // udhaar lands where no list or total shows it.
    void removedWhileOpen_data() {
        // Each row pairs a kind of write with the kind of removal and the exact words expected in
        // that language.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("removed");  // "customer" or "type"
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("words");
        const QString customerEn = QStringLiteral(
            "Ali Khan was removed from your customers. Choose another customer, or add Ali Khan again.");
        const QString typeEn = QStringLiteral(
            "Test 11.8 is hidden from new sales and purchases. Take it off this entry, or make it active "
            "again in "
            "Stock.");
        QTest::newRow("credit sale") << "en"
                                     << "customer"
                                     << "sale" << customerEn;
        QTest::newRow("payment received") << "en"
                                          << "customer"
                                          << "payment" << customerEn;
        QTest::newRow("empties returned") << "en"
                                          << "customer"
                                          << "return" << customerEn;
        QTest::newRow("sale of a hidden type") << "en"
                                               << "type"
                                               << "walk-in sale" << typeEn;
        QTest::newRow("empties only of a hidden type") << "en"
                                                       << "type"
                                                       << "empties back" << typeEn;
        QTest::newRow("credit sale, Roman Urdu")
            << "ur"
            << "customer"
            << "sale"
            << QStringLiteral(
                   "Ali Khan ko aap ke customers se hata diya gaya hai. Koi aur customer chunein, ya Ali "
                   "Khan ko dobara add karein.");
        QTest::newRow("hidden type, Roman Urdu")
            << "ur"
            << "type"
            << "walk-in sale"
            << QStringLiteral(
                   "Test 11.8 nayi sales aur purchases se chhupi hui hai. Isay is entry se hata dein, ya "
                   "Stock mein dobara chalu karein.");
    }

    // Ali's first sale gives him history, so deleting him archives him and deleting cyl11 hides it
    // instead of removing them; it also leaves him 2 held, so a return of 1 would be allowed if he
    // were still there.
    void removedWhileOpen() {
        QFETCH(QString, lang);
        QFETCH(QString, removed);
        QFETCH(QString, write);
        QFETCH(QString, words);
        const qint64 ali = addCustomer(QStringLiteral("Ali Khan"));
        sell(ali, {cylLine(shop_.cyl11, 2)});
        // The form's lines were built before the change.
        const SaleLine line = cylLine(shop_.cyl11, 1);
        // An empties-only line of the hidden type, refused for a walk-in as well.
        const SaleLine emptiesBack = cylLine(shop_.cyl11, 0, 1);
        if (removed == QLatin1String("customer"))
            QVERIFY(!Repo::deleteCustomer(ali));  // he has history: archived
        else
            QVERIFY(!Repo::deleteType(shop_.cyl11));  // it has history: hidden
        // Maps each data row's write name to the call that tries it, using lines built before the
        // removal.
        const std::map<QString, std::function<void()>> writes = {
            {QStringLiteral("sale"), [&] { sell(ali, {line}, SaleOpts{}); }},
            {QStringLiteral("payment"),
             [&] { Repo::addPayment(ali, kDay, QStringLiteral("cash"), QString(), 500); }},
            {QStringLiteral("return"), [&] { Repo::returnCylinders(ali, shop_.cyl11, 1, QString(), 0); }},
            {QStringLiteral("walk-in sale"), [&] { sell(std::nullopt, {line}); }},
            {QStringLiteral("empties back"), [&] { sell(std::nullopt, {emptiesBack}); }},
        };
        strings::setLang(lang);
        // A dump of the whole shop, taken after the removal and compared after the refusal to
        // prove nothing at all was written.
        const QStringList before = shopDump(AppDb::db());
        HookCounter hook;
        try {
            // at() throws for an unknown name, so a misspelled data row fails instead of passing
            // silently.
            writes.at(write)();
            QFAIL("stored");
        } catch (const RepoError& e) {
            QCOMPARE(e.message(), words);
            QCOMPARE(e.text(), QStringLiteral("Bad state: ") + words);
        }
        QCOMPARE(hook.count(), 0);
        QCOMPARE(shopDump(AppDb::db()), before);
    }

    // The empties a customer holds of a type hidden since still come back, and a customer
    // who is there sells as before: the refusal is for what is out of sight only.
    void hiddenTypeEmptiesStillReturn() {
        // He holds 2 of cyl11 before the type is hidden; returning 1 still succeeds and leaves 1
        // held.
        const qint64 ali = addCustomer(QStringLiteral("Ali Khan"));
        sell(ali, {cylLine(shop_.cyl11, 2)});
        QVERIFY(!Repo::deleteType(shop_.cyl11));
        Repo::returnCylinders(ali, shop_.cyl11, 1, QString(), 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM cylinder_returns WHERE customer_id = ?", {ali}), qint64(1));
        const QList<HeldCyl> held = Repo::heldCylinders(ali);
        QCOMPARE(held.size(), 1);
        QCOMPARE(held.front().qty, qint64(1));
        // A sale of another, still active type to the same customer goes through.
        QVERIFY(sell(ali, {cylLine(shop_.cyl45, 1)}) > 0);
        QVERIFY(checkInvariants());
    }

    // Offline: one more than the highest, never less than the row id; online: no number.
    void numbering() {
        // a and b get 1 and 2; c's number is then forced to 7, so the next sale gets 7 + 1 = 8.
        const qint64 a = sell(std::nullopt, {cylLine(shop_.cyl11, 1)});
        const qint64 b = sell(std::nullopt, {cylLine(shop_.cyl11, 1)});
        QCOMPARE(Repo::sale(a)->number, 1);
        QCOMPARE(Repo::sale(b)->number, 2);
        const qint64 c = sell(std::nullopt, {cylLine(shop_.cyl11, 1)});
        query("UPDATE sales SET no = 7 WHERE id = ?", {c});  // a number from the server
        QCOMPARE(Repo::sale(sell(std::nullopt, {cylLine(shop_.cyl11, 1)}))->number, 8);
        // Makes sure the sequence row for sales exists, then sets it to 14 so the next row id is
        // 15; the number 15 beats 8 + 1, showing it is never below the row id.
        query(
            "INSERT INTO sqlite_sequence(name, seq) SELECT 'sales', 14 WHERE NOT EXISTS "
            "(SELECT 1 FROM sqlite_sequence WHERE name = 'sales')");
        query("UPDATE sqlite_sequence SET seq = 14 WHERE name = 'sales'");
        const qint64 d = sell(std::nullopt, {cylLine(shop_.cyl11, 1)});
        QCOMPARE(d, 15);
        QCOMPARE(Repo::sale(d)->number, 15);

        // Switched on only for this one sale and off again right after it is written.
        Repo::setServerNumbering(true);
        const qint64 ali = addCustomer(QStringLiteral("Ali"));
        SaleOpts o;
        o.paid = 100;
        const qint64 e = sell(ali, {cylLine(shop_.cyl11, 1)}, o);
        Repo::setServerNumbering(false);
        const std::optional<Sale> s = Repo::sale(e);
        // The sale has no number, shows as "S-pending", and its payment has none either.
        QVERIFY(!s->number);
        QCOMPARE(s->no(), QStringLiteral("S-pending"));
        QVERIFY(one("SELECT no FROM payments WHERE sale_id = ?", {e}).isNull("no"));
        // Its moves carry an empty reference, and keep it once the server numbers it.
        QCOMPARE(
            one("SELECT ref FROM stock_moves WHERE reason = 'sale' ORDER BY id DESC LIMIT 1").text("ref"),
            QString());
        // Earlier offline sales all have references, so exactly one sale move has an empty one.
        QCOMPARE(countOf("SELECT COUNT(*) FROM stock_moves WHERE reason = 'sale' AND ref = ''"), 1);
        QCOMPARE(one("SELECT ref FROM held_moves WHERE customer_id = ?", {ali}).text("ref"), QString());
    }

    // Deleting a sale of 2 full with 1 empty back and deposit 5000, and a missing id.
    void deleteRestoresHeld() {
        // 2 out and 1 back leaves 1 held with a 5000 deposit.
        const qint64 ali = addCustomer(QStringLiteral("Ali"));
        const qint64 id = sell(ali, {cylLine(shop_.cyl11, 2, 1)});
        QCOMPARE(Repo::heldCylinders(ali).value(0).deposit, 5000.0);
        Repo::deleteSale(id);
        // one() also proves a single held reversal and a single stock reversal: -1 held, -5000
        // deposit, 2 full back and 1 empty out again.
        const Row h = one("SELECT qty_delta, deposit_delta FROM held_moves WHERE reason = 'sale_del'");
        QCOMPARE(h.integer("qty_delta"), -1);
        QCOMPARE(h.num("deposit_delta"), -5000.0);
        const Row m = one("SELECT full_delta, empty_delta FROM stock_moves WHERE reason = 'sale_del'");
        QCOMPARE(m.integer("full_delta"), 2);
        QCOMPARE(m.integer("empty_delta"), -1);
        QVERIFY(Repo::heldCylinders(ali).isEmpty());

        // A payment on account is not the sale's and stays.
        const qint64 other = sell(ali, {cylLine(shop_.cyl11, 1)});
        const qint64 onAccount = Repo::addPayment(ali, kDay, QStringLiteral("cash"), QString(), 500);
        Repo::deleteSale(other);
        QCOMPARE(countOf("SELECT COUNT(*) FROM payments WHERE id = ?", {onAccount}), 1);

        // Deleting an unknown id throws no error and writes no move, yet still fires the hook
        // once.
        const qint64 moves = countOf("SELECT COUNT(*) FROM stock_moves");
        HookCounter hook;
        Repo::deleteSale(4242);
        QCOMPARE(hook.count(), 1);
        QCOMPARE(countOf("SELECT COUNT(*) FROM stock_moves"), moves);
        QVERIFY(!Repo::sale(4242));
        QVERIFY(checkInvariants());
    }

    // The sales list: range, order, item summary, and the search by name, phone or number.
    void salesList() {
        // Ali has a phone containing both "0300" and "12"; "ALI Gas" differs only in case, and
        // Zahid matches none of the searches.
        const qint64 ali =
            addCustomer(QStringLiteral("Ali"), 0, QStringLiteral("retail"), QStringLiteral("0300-1234567"));
        const qint64 ali2 = addCustomer(QStringLiteral("ALI Gas"));
        const qint64 other =
            addCustomer(QStringLiteral("Zahid"), 0, QStringLiteral("retail"), QStringLiteral("0321"));
        SaleOpts o;
        o.date = kDay;
        const qint64 s1 =
            sell(ali, {cylLine(shop_.cyl11, 2), gasLine(shop_.gas, 2.5), cylLine(cyl15_, 0, 1)}, o);
        // s3 and s4 fall a day later; s4 is a walk-in given number 12.
        const qint64 s2 = sell(ali2, {gasLine(shop_.gas, 3)}, o);  // same date text: listed before s1
        o.date = kDay.addDays(1);
        const qint64 s3 = sell(other, {cylLine(shop_.cyl45, 1)}, o);
        const qint64 s4 = sell(std::nullopt, {cylLine(shop_.cyl11, 1)}, o);
        query("UPDATE sales SET no = 12 WHERE id = ?", {s4});

        // "0000" to "9999" compare as text around every stored date, so all sales are in range.
        const QList<Sale> all = Repo::sales(QStringLiteral("0000"), QStringLiteral("9999"));
        QCOMPARE(all.size(), 4);
        // Newest date first; s1 and s2 share a date text, and the later id comes first.
        QCOMPARE(all[0].id, s4);
        QCOMPARE(all[1].id, s3);
        QCOMPARE(all[2].id, s2);
        QCOMPARE(all[3].id, s1);
        // The summary leaves out the empties-only cyl15 line.
        QCOMPARE(all[3].itemsText, QStringLiteral("2 x Test 11.8, 2.5 kg Loose gas"));
        QCOMPARE(all[2].itemsText, QStringLiteral("3 kg Loose gas"));
        QCOMPARE(all[3].customerName, QStringLiteral("Ali"));
        QCOMPARE(all[3].customerPhone, QStringLiteral("0300-1234567"));
        QCOMPARE(all[0].customerName, QString());
        // The walk-in entry has no customer name, and its item list is empty in the listing.
        QVERIFY(all[0].items.isEmpty());

        // From included, to excluded.
        const QList<Sale> day = Repo::sales(kDayText, QStringLiteral("2025-03-06 16:30:00"));
        QCOMPARE(day.size(), 2);
        // The third argument caps how many sales are returned.
        QCOMPARE(Repo::sales(QStringLiteral("0000"), QStringLiteral("9999"), 1).size(), 1);

        struct Case {
            QString q;
            QList<qint64> ids;
        };
        // Search ignores case and surrounding spaces, matches the number form S-00012, and matches
        // "12" in both the number 12 and Ali's phone; "%" is taken literally, and a huge number
        // finds nothing without an error.
        const Case cases[] = {
            {QStringLiteral("ali"), {s2, s1}},
            {QStringLiteral(" ALI "), {s2, s1}},
            {QStringLiteral("0300"), {s1}},
            {QStringLiteral("S-00012"), {s4}},
            {QStringLiteral("12"), {s4, s1}},  // number and phone
            {QStringLiteral("xyz"), {}},
            {QStringLiteral("%"), {}},
            {QStringLiteral("99999999999999999999999"), {}},
        };
        for (const Case& c : cases) {
            QList<qint64> got;
            for (const Sale& s : Repo::sales(QStringLiteral("0000"), QStringLiteral("9999"), 500, c.q))
                got << s.id;
            QVERIFY2(got == c.ids, qPrintable(c.q));
        }

        // The single-sale read loads every item row, the empties-only line too, while its summary
        // still leaves that line out.
        const std::optional<Sale> detail = Repo::sale(s1);
        QVERIFY(detail);
        QCOMPARE(detail->items.size(), 3);  // the empties-only line too
        QCOMPARE(detail->items[0].typeName, QStringLiteral("Test 11.8"));
        QCOMPARE(detail->items[1].kg, 2.5);
        QCOMPARE(detail->items[2].emptyQty, 1);
        QCOMPARE(detail->items[2].amount, 0.0);
        QCOMPARE(detail->itemsText, QStringLiteral("2 x Test 11.8, 2.5 kg Loose gas"));
    }
};

TANKORA_TEST_MAIN(TstRepoSales)
#include "tst_repo_sales.moc"
