// The dashboard figures: today's trade and collections, money owed at the tolerance's
// edge, stock and cylinders out over the active types, the latest sales, the seven-day
// series and the counts behind the getting-started guide.
#include "core/fmt.h"
#include "core/strings.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

// Today's local midnight plus `secs`: inside today's range however late the test runs.
QDateTime today(int secs = 0) {
    return QDate::currentDate().startOfDay().addSecs(secs);
}

QString dayText(int daysFromToday, QTime time = QTime(0, 0)) {
    return fmt::toDb(QDateTime(QDate::currentDate().addDays(daysFromToday), time));
}

QList<double> weekTotals(const DashStats& d) {
    QList<double> out;
    for (const auto& [day, total] : d.week) out << total;
    return out;
}

}  // namespace

class TstRepoDashboard : public QObject {
    Q_OBJECT

  private slots:
    void init() { strings::setLang(QStringLiteral("en")); }

    void emptyShop() {
        freshShop();
        HookCounter hook;
        const DashStats d = Repo::dashboard();
        QCOMPARE(hook.count(), 0);
        QCOMPARE(d.todayTotal, 0.0);
        QCOMPARE(d.todayCount, 0);
        QCOMPARE(d.todayQty, 0);
        QCOMPARE(d.todayCollected, 0.0);
        QCOMPARE(d.udhaarTotal, 0.0);
        QCOMPARE(d.udhaarCount, 0);
        QCOMPARE(d.fullTotal, 0);
        QCOMPARE(d.emptyTotal, 0);
        QCOMPARE(d.heldTotal, 0);
        QCOMPARE(d.customers, 0);
        QCOMPARE(d.sales, 0);
        QCOMPARE(d.purchases, 0);
        QVERIFY(d.recent.isEmpty());
        // The four types a new database starts with.
        QCOMPARE(d.types.size(), 4);
        for (const CylType& t : d.types) QVERIFY(t.active);
        // Seven midnights, six days ago first, today last.
        QCOMPARE(d.week.size(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(d.week[i].first, QDate::currentDate().addDays(i - 6).startOfDay());
            QCOMPARE(d.week[i].second, 0.0);
        }
        QVERIFY(d.isNew());
    }

    // Today's figures count today's sales and every payment of today; a sale dated
    // tomorrow counts in none of them but heads the latest sales.
    void todayAndCounts() {
        const Shop shop = smallShop();
        const qint64 ali = addCustomer(QStringLiteral("Ali"));
        SaleOpts o;
        o.chargeDeposit = false;
        o.date = today(1);
        o.paid = 5000;
        const qint64 a = sell(ali, {cylLine(shop.cyl11, 2), gasLine(shop.gas, 2)}, o);  // 6500 + 580
        o.date = today(2);
        o.paid = 435;
        const qint64 b = sell(std::nullopt, {gasLine(shop.gas, 1.5)}, o);  // loose gas only
        o.date = today(3).addDays(-1);
        o.paid = 12300;
        const qint64 c = sell(ali, {cylLine(shop.cyl45, 1)}, o);  // yesterday
        o.date = today().addDays(1);
        o.paid = 3250;
        const qint64 d = sell(std::nullopt, {cylLine(shop.cyl11, 1)}, o);  // tomorrow
        Repo::addPayment(ali, today(4), QStringLiteral("cash"), QString(), 1000);
        Repo::addPayment(ali, today(5).addDays(-1), QStringLiteral("cash"), QString(), 200);

        const DashStats st = Repo::dashboard();
        QCOMPARE(st.todayTotal, 7515.0);
        QCOMPARE(st.todayCount, 2);
        QCOMPARE(st.todayQty, 2);             // the loose gas counts no cylinder
        QCOMPARE(st.todayCollected, 6435.0);  // both sales' payments and the one on account
        QCOMPARE(st.udhaarTotal, 880.0);      // 7080 + 12300 - 5000 - 12300 - 1000 - 200
        QCOMPARE(st.udhaarCount, 1);
        QCOMPARE(st.fullTotal, 8);  // 11.8: 10 - 2 - 1; 45.4: 2 - 1
        QCOMPARE(st.emptyTotal, 2);
        QCOMPARE(st.heldTotal, 3);
        QCOMPARE(st.customers, 1);
        QCOMPARE(st.sales, 4);
        QCOMPARE(st.purchases, 2);
        QVERIFY(!st.isNew());

        QList<qint64> recent;
        for (const Sale& s : st.recent) recent << s.id;
        QCOMPARE(recent, (QList<qint64>{d, b, a, c}));
        QCOMPARE(st.recent[2].customerName, QStringLiteral("Ali"));
        QCOMPARE(st.recent[2].itemsText, QStringLiteral("2 x Test 11.8, 2 kg Loose gas"));

        QCOMPARE(weekTotals(st), (QList<double>{0, 0, 0, 0, 0, 12300, 7515}));
    }

    // Money owed over the active customers above 0.009; advances do not lower it; an
    // archived debtor is left out, while the cylinders the archived customer holds count.
    void udhaarAndHeld_data() {
        QTest::addColumn<double>("sold");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("total");
        QTest::addColumn<qint64>("count");
        QTest::newRow("0.009 owed") << 1000.009 << 1000.0 << 1500.0 << qint64(1);
        QTest::newRow("0.01 owed") << 1000.01 << 1000.0 << 1500.01 << qint64(2);
        QTest::newRow("advance of 500") << 1000.0 << 1500.0 << 1500.0 << qint64(1);
        QTest::newRow("settled") << 1000.0 << 1000.0 << 1500.0 << qint64(1);
    }
    void udhaarAndHeld() {
        QFETCH(double, sold);
        QFETCH(double, paid);
        QFETCH(double, total);
        QFETCH(qint64, count);
        const Shop shop = smallShop();
        addCustomer(QStringLiteral("Debtor"), 1500);
        const qint64 c = addCustomer(QStringLiteral("Case"));
        rawSale(c, dayText(-30), sold);
        rawPayment(c, dayText(-30), paid);
        const qint64 gone = addCustomer(QStringLiteral("Archived"), 5000);
        Repo::setHeld(gone, shop.cyl11, 2, 10000);
        QVERIFY(!Repo::deleteCustomer(gone));

        const DashStats st = Repo::dashboard();
        QVERIFY2(qAbs(st.udhaarTotal - total) < 1e-9, qPrintable(QString::number(st.udhaarTotal, 'g', 17)));
        QCOMPARE(st.udhaarCount, count);
        QCOMPARE(st.heldTotal, 2);
        QCOMPARE(st.customers, 2);
    }

    // The counts, the cylinders out and the money owed come from figures the rows' own
    // triggers keep: they follow raw writes as the sync engine makes them (flag set or
    // not), a customer arriving after its sales, and the rebuild restores them.
    void keptFiguresFollowEveryWrite_data() {
        QTest::addColumn<bool>("asSync");
        QTest::newRow("the shop's own writes") << false;
        QTest::newRow("rows arriving from the server") << true;
    }
    void keptFiguresFollowEveryWrite() {
        QFETCH(bool, asSync);
        const Shop shop = smallShop();
        const qint64 ali = addCustomer(QStringLiteral("Ali"), 500);
        const qint64 bilal = addCustomer(QStringLiteral("Bilal"));
        if (asSync) query("UPDATE sync_flag SET applying = 1");
        auto figures = [] {
            const DashStats d = Repo::dashboard();
            return QStringLiteral("%1 sales, %2 purchases, %3 customers, %4 held, %5 owed by %6")
                .arg(d.sales)
                .arg(d.purchases)
                .arg(d.customers)
                .arg(d.heldTotal)
                .arg(d.udhaarTotal)
                .arg(d.udhaarCount);
        };
        QCOMPARE(figures(), QStringLiteral("0 sales, 2 purchases, 2 customers, 0 held, 500 owed by 1"));

        const qint64 sale = rawSale(bilal, dayText(-2), 3000);
        rawSale(std::nullopt, dayText(-2), 800);
        rawPayment(bilal, dayText(-1), 1000);
        query("INSERT INTO purchases (supplier_id, date, total) VALUES (?, ?, 100)",
              {shop.supplier, dayText(-1)});
        query("INSERT INTO customer_cylinders (customer_id, type_id, qty, deposit) VALUES (?, ?, 4, 0)",
              {bilal, shop.cyl11});
        QCOMPARE(figures(), QStringLiteral("2 sales, 3 purchases, 2 customers, 4 held, 2500 owed by 2"));

        // The opening balance edited to an advance, Bilal archived with cylinders out.
        query("UPDATE customers SET opening_balance = -50 WHERE id = ?", {ali});
        query("UPDATE customers SET active = 0 WHERE id = ?", {bilal});
        query("UPDATE customer_cylinders SET qty = 1 WHERE customer_id = ?", {bilal});
        QCOMPARE(figures(), QStringLiteral("2 sales, 3 purchases, 1 customers, 1 held, 0 owed by 0"));
        query("UPDATE customers SET active = 1, opening_balance = 200 WHERE id = ?", {bilal});
        QCOMPARE(figures(), QStringLiteral("2 sales, 3 purchases, 2 customers, 1 held, 2200 owed by 1"));

        // A sale that arrives before its customer counts once the customer does.
        rawSale(90, dayText(-1), 700);
        query("INSERT INTO customers (id, name, opening_balance) VALUES (90, 'Late', 50)");
        QCOMPARE(Repo::customers(QStringLiteral("udhaar")).value(1).name, QStringLiteral("Late"));
        QCOMPARE(figures(), QStringLiteral("3 sales, 3 purchases, 3 customers, 1 held, 2950 owed by 2"));

        // Deleted rows: a sale, the purchase, the cylinders, and a customer whose sale is left.
        query("DELETE FROM sales WHERE id = ?", {sale});
        query("DELETE FROM purchases WHERE supplier_id = ? AND total = 100", {shop.supplier});
        query("DELETE FROM customer_cylinders WHERE customer_id = ?", {bilal});
        query("DELETE FROM customers WHERE id = 90");
        QCOMPARE(figures(), QStringLiteral("2 sales, 2 purchases, 2 customers, 0 held, 0 owed by 0"));
        if (asSync) query("UPDATE sync_flag SET applying = 0");
        QVERIFY(checkInvariants());

        // Damaged figures come back with the counters' rebuild.
        query("UPDATE shop_counts SET sales = 99, held = -3, customers = 0");
        query("UPDATE customer_balances SET opening = 1e6, active = 1");
        QVERIFY(!invariantProblems().isEmpty());
        Repo::recomputeCounters();
        QVERIFY(checkInvariants());
        QCOMPARE(figures(), QStringLiteral("2 sales, 2 purchases, 2 customers, 0 held, 0 owed by 0"));
    }

    // A hidden type's cylinders are in no stock total and the type is not on the low list.
    void hiddenTypeLeftOut() {
        const Shop shop = smallShop();
        CylType t45 = typeOf(shop.cyl45);
        t45.lowLevel = 5;  // 2 full: low
        t45.active = false;
        Repo::saveType(t45);

        const DashStats st = Repo::dashboard();
        for (const CylType& t : st.types) QVERIFY(t.id != shop.cyl45);
        for (const CylType& t : st.lowStock()) QVERIFY(t.id != shop.cyl45);
        QCOMPARE(st.fullTotal, 10);
        QCOMPARE(st.emptyTotal, 2);
        // The loose gas comes with its stock for the cards.
        for (const CylType& t : st.types)
            if (t.id == shop.gas) QCOMPARE(t.gasKg, 20.0);
    }

    // Six days ago opens the series at its midnight; the day before it is outside.
    void weekAndRecent() {
        freshShop();
        rawSale(std::nullopt, dayText(-6), 3000);
        rawSale(std::nullopt, dayText(-7, QTime(23, 59, 59)), 999);
        const DashStats first = Repo::dashboard();
        QCOMPARE(weekTotals(first), (QList<double>{3000, 0, 0, 0, 0, 0, 0}));

        // Six latest by date text; on one date text the higher id first.
        QList<qint64> ids;
        for (int i = 0; i < 5; ++i) ids << rawSale(std::nullopt, dayText(-i, QTime(0, 1)), 10);
        const qint64 twin = rawSale(std::nullopt, dayText(0, QTime(0, 1)), 10);
        const DashStats st = Repo::dashboard();
        QList<qint64> recent;
        for (const Sale& s : st.recent) recent << s.id;
        QCOMPARE(recent, (QList<qint64>{twin, ids[0], ids[1], ids[2], ids[3], ids[4]}));
        QCOMPARE(weekTotals(st), (QList<double>{3000, 0, 10, 10, 10, 10, 20}));
        QCOMPARE(st.sales, 8);
    }

    // "Today" is the day of the time given: read just after midnight, yesterday's sale
    // and payment leave today's figures and become the sixth day of the week.
    void todayIsTheDayOfTheTimeGiven() {
        freshShop();
        const QDate day(2026, 3, 10);
        rawSale(std::nullopt, fmt::toDb(QDateTime(day, QTime(21, 0))), 2500);
        rawPayment(std::nullopt, fmt::toDb(QDateTime(day, QTime(21, 0))), 2500);
        const DashStats before = Repo::dashboard(QDateTime(day, QTime(23, 59, 59)));
        QCOMPARE(before.todayTotal, 2500.0);
        QCOMPARE(before.todayCollected, 2500.0);
        QCOMPARE(before.week.last().first.date(), day);
        const DashStats after = Repo::dashboard(QDateTime(day.addDays(1), QTime(0, 0, 1)));
        QCOMPARE(after.todayTotal, 0.0);
        QCOMPARE(after.todayCount, 0);
        QCOMPARE(after.todayCollected, 0.0);
        QCOMPARE(after.week.last().first.date(), day.addDays(1));
        QCOMPARE(weekTotals(after), (QList<double>{0, 0, 0, 0, 0, 2500, 0}));
    }
};

TANKORA_TEST_MAIN(TstRepoDashboard)
#include "tst_repo_dashboard.moc"
