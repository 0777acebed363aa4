// The collection screens' figures and checks without widgets: the receive form's save
// checks, the balance a payment leaves (an overpayment becomes an advance), the
// full-balance chip, the sheet's balance line and delete rule, and the strips' texts.
#include <QtTest>

#include "core/fmt.h"
#include "core/strings.h"
#include "support/test_env.h"
#include "ui/payments/payment_figures.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// Gives a default Customer only a balance; strips feeds these to udhaarSummary.
Customer owing(double balance) {
    Customer c;
    c.balance = balance;
    return c;
}

}  // namespace

class TstPaymentFigures : public QObject {
    Q_OBJECT

  private slots:
    // Every expected text below is English. strings switches to Roman Urdu part way and sets
    // English back for its last checks.
    void initTestCase() { strings::setLang(u"en"_s); }

    // The no-customer rows show the customer check comes first: even a usable amount yields
    // select_customer_first. Empty, zero and a lone point all count as no amount, while a grouped
    // "1,500" and a single cent both pass.
    void saveChecksInTheirOrder_data() {
        QTest::addColumn<bool>("customer");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("refusal");  // empty: the save goes ahead
        QTest::newRow("no customer, no amount") << false << QString() << u"select_customer_first"_s;
        QTest::newRow("no customer, an amount") << false << u"500"_s << u"select_customer_first"_s;
        QTest::newRow("empty") << true << QString() << u"enter_amount"_s;
        QTest::newRow("zero") << true << u"0"_s << u"enter_amount"_s;
        QTest::newRow("lone point") << true << u"."_s << u"enter_amount"_s;
        QTest::newRow("a cent") << true << u"0.01"_s << QString();
        QTest::newRow("grouped") << true << u"1,500"_s << QString();
    }
    void saveChecksInTheirOrder() {
        QFETCH(bool, customer);
        QFETCH(QString, amount);
        QFETCH(QString, refusal);
        // saveCheck gives a string key or nullopt. Nullopt becomes an empty QString, which matches
        // the empty refusal column of a passing row.
        const std::optional<const char*> key = payments::saveCheck(customer, amount);
        QCOMPARE(key ? QString::fromLatin1(*key) : QString(), refusal);
    }

    // Nothing bounds the amount: what is above the balance is an advance.
    void balanceAfterAPayment_data() {
        // after is before minus the amount. For example, 1200 − 2000 = −800 reads as an advance of
        // 800, and −50 − 100.5 = −150.5. QCOMPARE compares doubles fuzzily, so the cents row holds
        // even though 0.3 − 0.1 is not exactly 0.2 in binary.
        QTest::addColumn<double>("before");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<double>("after");
        QTest::addColumn<QString>("text");
        QTest::newRow("part") << 1200.0 << u"900"_s << 300.0 << u"Remaining udhaar: Rs 300"_s;
        QTest::newRow("in full") << 1200.0 << u"1200"_s << 0.0 << u"Remaining udhaar: Rs 0"_s;
        QTest::newRow("over") << 1200.0 << u"2000"_s << -800.0 << u"Advance: Rs 800"_s;
        QTest::newRow("from an advance") << -50.0 << u"100.5"_s << -150.5 << u"Advance: Rs 150.5"_s;
        QTest::newRow("cents") << 0.3 << u"0.1"_s << 0.2 << u"Remaining udhaar: Rs 0.2"_s;
    }
    void balanceAfterAPayment() {
        QFETCH(double, before);
        QFETCH(QString, amount);
        QFETCH(double, after);
        QFETCH(QString, text);
        // balanceAfter takes the amount already parsed by fmt::parseNum, while afterText takes the
        // raw text. Each row therefore checks the figure and the worded line from the same input.
        QCOMPARE(payments::balanceAfter(before, fmt::parseNum(amount)), after);
        QCOMPARE(payments::afterText(before, amount), std::optional<QString>(text));
    }

    // No preview line appears when the balance is absent (no customer chosen) or when the amount
    // is empty or zero.
    void noPreviewWithoutACustomerOrAnAmount() {
        QCOMPARE(payments::afterText(std::nullopt, u"500"_s), std::nullopt);
        QCOMPARE(payments::afterText(1200.0, QString()), std::nullopt);
        QCOMPARE(payments::afterText(1200.0, u"0"_s), std::nullopt);
    }

    // A balance within 0.005 of zero on either side reads as settled: figure 0, not owing, key
    // remaining_balance. Only a real negative takes the advance key, with the figure shown
    // positive (−800 → 800).
    void theBalanceLine_data() {
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("figure");
        QTest::addColumn<bool>("owes");
        QTest::newRow("owes") << 400.0 << u"remaining_balance"_s << 400.0 << true;
        QTest::newRow("settled") << 0.0 << u"remaining_balance"_s << 0.0 << false;
        QTest::newRow("crumb owed") << 0.005 << u"remaining_balance"_s << 0.0 << false;
        QTest::newRow("crumb ahead") << -0.005 << u"remaining_balance"_s << 0.0 << false;
        QTest::newRow("advance") << -800.0 << u"advance"_s << 800.0 << false;
    }
    // QTEST checks each field against the column of that name in the current row.
    void theBalanceLine() {
        QFETCH(double, balance);
        const payments::BalanceLine l = payments::balanceLine(balance);
        QTEST(QString::fromLatin1(l.key), "key");
        QTEST(l.figure, "figure");
        QTEST(l.owes, "owes");
    }

    // A chip appears only for a balance owed beyond a crumb. Its label is grouped ("Rs 1,200"),
    // while amountText is the bare number put into the amount field ("1200", "1500.75").
    void theFullBalanceChip_data() {
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("label");  // empty: no chip
        QTest::addColumn<QString>("amount");
        QTest::newRow("whole") << 1200.0 << u"Full: Rs 1,200"_s << u"1200"_s;
        QTest::newRow("decimals") << 1500.75 << u"Full: Rs 1,500.75"_s << u"1500.75"_s;
        QTest::newRow("crumb") << 0.005 << QString() << QString();
        QTest::newRow("settled") << 0.0 << QString() << QString();
        QTest::newRow("advance") << -300.0 << QString() << QString();
    }
    // An empty label means no chip is expected, so has_value must equal !label.isEmpty(). The
    // chip's fields are read only when it exists.
    void theFullBalanceChip() {
        QFETCH(double, balance);
        QFETCH(QString, label);
        const std::optional<payments::FullChip> chip = payments::fullChip(balance);
        QCOMPARE(chip.has_value(), !label.isEmpty());
        if (!chip) return;
        QCOMPARE(chip->label, label);
        QTEST(chip->amountText, "amount");
    }

    // Each refusing row changes one condition from the owner row: a salesman role, a payment just
    // saved, or a payment tied to a sale. Any one of these alone withholds delete.
    void deleteOnlyOnAccountNotJustSavedNotForASalesman_data() {
        QTest::addColumn<bool>("withSale");
        QTest::addColumn<bool>("justSaved");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("offered");
        QTest::newRow("owner") << false << false << u"owner"_s << true;
        QTest::newRow("manager") << false << false << u"manager"_s << true;
        QTest::newRow("salesman") << false << false << u"salesman"_s << false;
        QTest::newRow("just saved") << false << true << u"owner"_s << false;
        QTest::newRow("with a sale") << true << false << u"owner"_s << false;
    }
    void deleteOnlyOnAccountNotJustSavedNotForASalesman() {
        QFETCH(bool, withSale);
        QFETCH(bool, justSaved);
        QFETCH(QString, role);
        Payment p;
        // Only the withSale row ties the payment to a sale.
        if (withSale) p.saleId = 7;
        QTEST(payments::canDelete(p, justSaved, role), "offered");
    }

    // A payment with a sale and no customer name shows the walk-in label and its sale number
    // padded to five digits (12 → S-00012). An on-account payment shows its customer's name and
    // "-" in the sale cell.
    void payerAndSaleCells() {
        Payment walkIn;
        walkIn.saleId = 3;
        walkIn.saleNo = 12;
        QCOMPARE(payments::payerName(walkIn), u"Walk-in customer"_s);
        QCOMPARE(payments::saleCell(walkIn), u"S-00012"_s);
        Payment onAccount;
        onAccount.customerName = u"Ali Traders"_s;
        QCOMPARE(payments::payerName(onAccount), u"Ali Traders"_s);
        QCOMPARE(payments::saleCell(onAccount), u"-"_s);
    }

    void strips() {
        // Every balance is counted, even 0.01, giving 1200.1 + 300.2 + 0.01 = 1500.31. An empty
        // list totals 0.
        const payments::UdhaarSummary s = payments::udhaarSummary({owing(1200.1), owing(300.2), owing(0.01)});
        QCOMPARE(s.count, 3);
        QCOMPARE(s.total, 1500.31);
        QCOMPARE(payments::udhaarSummary({}).total, 0.0);
        QCOMPARE(payments::udhaarCaption(12), u"Total udhaar · 12 Customers"_s);
        QCOMPARE(payments::paymentsCaption(7), u"7 Payments"_s);
        // In Roman Urdu both 0 and 1 take "Customer". In English only 1 is singular, as the checks
        // after English is restored show.
        strings::setLang(u"ur"_s);
        QCOMPARE(payments::udhaarCaption(0), u"Kul udhaar · 0 Customer"_s);
        QCOMPARE(payments::udhaarCaption(1), u"Kul udhaar · 1 Customer"_s);
        strings::setLang(u"en"_s);
        // One customer, one payment: the singular.
        QCOMPARE(payments::udhaarCaption(1), u"Total udhaar · 1 Customer"_s);
        QCOMPARE(payments::udhaarCaption(2), u"Total udhaar · 2 Customers"_s);
        QCOMPARE(payments::paymentsCaption(1), u"1 Payment"_s);
    }
};

TANKORA_TEST_GUILESS_MAIN(TstPaymentFigures)
#include "tst_payment_figures.moc"
