// Payments received: on account with its receipt number, deleting, reading one or a
// period, and the customer's balance.
#include "core/strings.h"
#include "data/db.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;
using namespace Qt::StringLiterals;

namespace {

// Exercises the Repo calls for customer payments against a real database: addPayment with its
// receipt number and change notice, its rollback when numbering fails, deletePayment, the payments
// list and paymentTotals over a text date range, and customerBalance. Receipt numbers come from
// one sequence shared by sale payments and on-account payments, so the order of sales and payments
// in a test decides the numbers. init rebuilds smallShop() and resets the language before every
// test, so each test starts from the same stock and ids. kDay is fixed so that stored dates can be
// compared as text.
const QDateTime kDay(QDate(2025, 3, 5), QTime(16, 30));

}  // namespace

class TstRepoPayments : public QObject {
    Q_OBJECT

    Shop shop_;

  private slots:
    void init() {
        strings::setLang(QStringLiteral("en"));
        shop_ = smallShop();
    }

    // Receipts count every payment: after two sales paid on the spot, the first payment
    // on account is R-00003.
    void addPaymentStoresAndNumbers() {
        // The second argument is the opening balance that the balance check further down starts
        // from.
        const qint64 c = addCustomer(QStringLiteral("Ali"), 1000);
        SaleOpts o;
        o.paid = 3250;
        // Without a deposit each sale here comes to 3250, so paying 3250 on the spot settles it
        // and still writes a payment row.
        o.chargeDeposit = false;
        sell(c, {cylLine(shop_.cyl11, 1)}, o);
        // A walk-in sale with no customer still takes receipt number 2, which is why the
        // on-account payment below gets 3.
        sell(std::nullopt, {cylLine(shop_.cyl11, 1)}, o);

        qint64 id = 0;
        {
            // Scoped so that the counter sees only addPayment, which must send exactly one change
            // notice.
            HookCounter hook;
            // The padded note is stored trimmed, as the check on note shows.
            id = Repo::addPayment(c, kDay, QStringLiteral("easypaisa"), QStringLiteral("  March  "), 1500);
            QCOMPARE(hook.count(), 1);
        }
        const std::optional<Payment> p = Repo::payment(id);
        QVERIFY(p);
        QCOMPARE(p->number, 3);
        QCOMPARE(p->no(), QStringLiteral("R-00003"));
        QCOMPARE(p->customerId, c);
        QCOMPARE(p->customerName, QStringLiteral("Ali"));
        QVERIFY(!p->saleId);
        QCOMPARE(p->saleRef(), QString());
        QCOMPARE(p->date, QStringLiteral("2025-03-05 16:30:00"));
        QCOMPARE(p->amount, 1500.0);
        QCOMPARE(p->method, QStringLiteral("easypaisa"));
        QCOMPARE(p->note, QStringLiteral("March"));
        // 1000 opening + 3250 sale - 3250 paid with it - 1500: an advance of 500.
        QCOMPARE(Repo::customerBalance(c), -500.0);
        // An unknown id yields an empty optional.
        QVERIFY(!Repo::payment(4242));

        // With server numbering on, the payment is stored without a number and no() shows
        // R-pending. The flag is switched off before any check, because a failing check returns
        // from the test and would leave it on.
        Repo::setServerNumbering(true);
        const qint64 online = Repo::addPayment(c, kDay, QStringLiteral("cash"), QString(), 10);
        Repo::setServerNumbering(false);
        QVERIFY(!Repo::payment(online)->number);
        QCOMPARE(Repo::payment(online)->no(), QStringLiteral("R-pending"));
    }

    // The row and its number are one transaction: a failing numbering leaves nothing
    // behind and raises no change notice.
    void addPaymentIsAtomic() {
        const qint64 c = addCustomer(QStringLiteral("Ali"));
        // The temporary trigger aborts any UPDATE of payments.no, so addPayment fails at the step
        // that writes the number after the row exists. The checks then show that the row was
        // rolled back too.
        AppDb::db().exec(
            "CREATE TEMP TRIGGER no_numbers BEFORE UPDATE OF no ON payments "
            "BEGIN SELECT RAISE(ABORT, 'numbering refused'); END");
        HookCounter hook;
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception,
                                 Repo::addPayment(c, kDay, QStringLiteral("cash"), QString(), 500));
        // Dropped before the checks, since a failing QCOMPARE returns from the test and would
        // leave the trigger in place.
        AppDb::db().exec("DROP TRIGGER no_numbers");
        QCOMPARE(hook.count(), 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM payments"), 0);
        QCOMPARE(Repo::customerBalance(c), 0.0);
    }

    void deletePayment() {
        // No opening balance: 3250 sale - 1000 paid with it - 700 on account = 1550. Removing the
        // 700 gives 2250.
        const qint64 c = addCustomer(QStringLiteral("Ali"));
        SaleOpts o;
        o.paid = 1000;
        o.chargeDeposit = false;
        const qint64 saleId = sell(c, {cylLine(shop_.cyl11, 1)}, o);
        // countOf returns the query's single value, here the id of the payment the sale created.
        const qint64 withSale = countOf("SELECT id FROM payments WHERE sale_id = ?", {saleId});
        const qint64 onAccount = Repo::addPayment(c, kDay, QStringLiteral("cash"), QString(), 700);
        QCOMPARE(Repo::customerBalance(c), 1550.0);

        HookCounter hook;
        Repo::deletePayment(withSale);  // goes only with its sale
        QVERIFY(Repo::payment(withSale));
        Repo::deletePayment(onAccount);
        QVERIFY(!Repo::payment(onAccount));
        QCOMPARE(Repo::customerBalance(c), 2250.0);
        // An unknown id is no error. Each of the three deletePayment calls, the refused one and
        // the missing one included, counts one notice.
        Repo::deletePayment(4242);
        QCOMPARE(hook.count(), 3);
    }

    void paymentsList() {
        const qint64 c = addCustomer(QStringLiteral("Ali"));
        SaleOpts o;
        o.paid = 3250;
        o.date = kDay;
        // The walk-in sale's own payment is dated kDay, the same moment as payment a, and its sale
        // is numbered 1.
        const qint64 walkIn = sell(std::nullopt, {cylLine(shop_.cyl11, 1)}, o);
        const qint64 a =
            Repo::addPayment(c, kDay, QStringLiteral("cash"), QString(), 100);  // same date, later id
        const qint64 b = Repo::addPayment(c, kDay.addDays(1), QStringLiteral("bank"), QString(), 200);
        const qint64 early = Repo::addPayment(c, kDay.addDays(-1), QStringLiteral("cash"), QString(), 300);
        // A sale not numbered yet, with its payment.
        const qint64 pending = rawSale(c, QStringLiteral("2025-03-07 09:00:00"), 50);
        const qint64 pp = rawPayment(c, QStringLiteral("2025-03-07 09:00:00"), 50, pending, 99);

        // The bounds are compared as text, so "0000" and "9999" take in every stored date.
        const QList<Payment> all = Repo::payments(QStringLiteral("0000"), QStringLiteral("9999"));
        QList<qint64> ids;
        for (const Payment& p : all) ids << p.id;
        const qint64 walkInPayment = countOf("SELECT id FROM payments WHERE sale_id = ?", {walkIn});
        // Newest date first, and on equal dates the higher id first: pp on the 7th, b on the 6th,
        // a and then the walk-in payment at kDay, early on the 4th.
        QCOMPARE(ids, (QList<qint64>{pp, b, a, walkInPayment, early}));

        // Index 3 is the walk-in payment: no customer, and its sale's number 1 formats as S-00001.
        const Payment& w = all[3];
        QCOMPARE(w.customerName, QString());
        QVERIFY(!w.customerId);
        QCOMPARE(w.saleNo, 1);
        QCOMPARE(w.saleRef(), QStringLiteral("S-00001"));
        QVERIFY(!all[0].saleNo);
        QCOMPARE(all[0].saleRef(), QStringLiteral("S-pending"));

        // From included, to excluded; the limit.
        const QList<Payment> day =
            Repo::payments(QStringLiteral("2025-03-05 16:30:00"), QStringLiteral("2025-03-06 16:30:00"));
        // Only a and the walk-in payment fall in this range, because b sits exactly on the
        // excluded end.
        QCOMPARE(day.size(), 2);
        // The third argument caps the number of rows returned.
        QCOMPARE(Repo::payments(QStringLiteral("0000"), QStringLiteral("9999"), 2).size(), 2);
    }

    // The period's figures count every payment in the range (walk-in and sale payments
    // included, the start in and the end out), not only a list's first rows.
    void paymentTotalsOfARange_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<double>("amount");
        // Payments: 3250 with the walk-in sale and 100 at kDay, 0.25 a day later, 499.75 a day
        // earlier. All four sum to 3850.
        QTest::newRow("all") << u"0000-00-00"_s << u"9999-12-31"_s << qint64(4) << 3850.0;
        QTest::newRow("start in, end out")
            << u"2025-03-05 16:30:00"_s << u"2025-03-06 16:30:00"_s << qint64(2) << 3350.0;
        // A one-second window holds just the 0.25 payment.
        QTest::newRow("one crumb") << u"2025-03-06 16:30:00"_s << u"2025-03-06 16:30:01"_s << qint64(1)
                                   << 0.25;
        QTest::newRow("none") << u"2024-01-01"_s << u"2025-01-01"_s << qint64(0) << 0.0;
    }
    void paymentTotalsOfARange() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(qint64, count);
        QFETCH(double, amount);
        const qint64 c = addCustomer(u"Ali"_s);
        SaleOpts o;
        o.paid = 3250;
        o.date = kDay;
        sell(std::nullopt, {cylLine(shop_.cyl11, 1)}, o);
        Repo::addPayment(c, kDay, u"cash"_s, QString(), 100);
        Repo::addPayment(c, kDay.addDays(1), u"bank"_s, QString(), 0.25);
        Repo::addPayment(c, kDay.addDays(-1), u"cash"_s, QString(), 499.75);
        const PaymentTotals t = Repo::paymentTotals(from, to);
        QCOMPARE(t.count, count);
        QCOMPARE(t.amount, amount);
    }

    void balanceOfArchivedAndMissing() {
        // An opening balance of 1200 less the 200 payment leaves 1000.
        const qint64 c = addCustomer(QStringLiteral("Ali"), 1200);
        Repo::addPayment(c, kDay, QStringLiteral("cash"), QString(), 200);
        // A customer with a payment is not deleted, so deleteCustomer returns false, and the
        // balance can still be read for that customer.
        QVERIFY(!Repo::deleteCustomer(c));
        QCOMPARE(Repo::customerBalance(c), 1000.0);
        // An unknown customer reads as a zero balance.
        QCOMPARE(Repo::customerBalance(4242), 0.0);
    }
};

TANKORA_TEST_MAIN(TstRepoPayments)
#include "tst_repo_payments.moc"
