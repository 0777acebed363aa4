// The customer screens' widget-free rules: the empty-list text, the opening balance of
// the form's fields, the picker's sub-line, the refusals of a return of empties and
// the ledger as the customer page lists it.
#include <QtTest>

#include "core/fmt.h"
#include "core/strings.h"
#include "support/test_env.h"
#include "ui/customers/customer_logic.h"

using namespace tankora;
using namespace Qt::StringLiterals;

class TstCustomerLogic : public QObject {
    Q_OBJECT

  private slots:
    void emptyText_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("button");
        QTest::newRow("new shop") << QString() << u"all"_s << u"no_customers"_s << true;
        QTest::newRow("no wholesale customer") << QString() << u"wholesale"_s << u"no_customers"_s << true;
        QTest::newRow("nobody owes") << QString() << u"udhaar"_s << u"no_udhaar"_s << false;
        QTest::newRow("search under udhaar") << u"ali"_s << u"udhaar"_s << u"nothing_found"_s << false;
        QTest::newRow("search") << u"zz"_s << u"all"_s << u"nothing_found"_s << false;
        QTest::newRow("blanks only") << u"   "_s << u"all"_s << u"no_customers"_s << true;
    }
    void emptyText() {
        QFETCH(QString, search);
        QFETCH(QString, filter);
        QFETCH(QString, key);
        QFETCH(bool, button);
        const customers::EmptyText e = customers::listEmpty(search, filter);
        QCOMPARE(QString::fromLatin1(e.key), key);
        QCOMPARE(e.addButton, button);
    }

    void openingBalance_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("advance");
        QTest::addColumn<double>("opening");
        QTest::newRow("owes") << u"1500"_s << false << 1500.0;
        QTest::newRow("advance") << u"500"_s << true << -500.0;
        QTest::newRow("advance, empty") << QString() << true << 0.0;
        QTest::newRow("decimals") << u"12.50"_s << false << 12.5;
    }
    void openingBalance() {
        QFETCH(QString, text);
        QFETCH(bool, advance);
        QFETCH(double, opening);
        QCOMPARE(customers::openingFrom(text, advance), opening);
    }

    void subLine_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("held");
        QTest::addColumn<QString>("line");
        QTest::newRow("all parts") << u"0300-1234567"_s << u"wholesale"_s << qint64(3)
                                   << u"0300-1234567 · Wholesale · 3 cyl"_s;
        QTest::newRow("no phone") << QString() << u"retail"_s << qint64(1) << u"Retail · 1 cyl"_s;
        QTest::newRow("holds none") << u"0311"_s << u"retail"_s << qint64(0) << u"0311 · Retail"_s;
        QTest::newRow("negative held") << QString() << u"retail"_s << qint64(-2) << u"Retail"_s;
    }
    void subLine() {
        QFETCH(QString, phone);
        QFETCH(QString, type);
        QFETCH(qint64, held);
        QFETCH(QString, line);
        Customer c;
        c.phone = phone;
        c.type = type;
        c.held = held;
        QCOMPARE(customers::subLine(c), line);
    }

    void returnRefusal_data() {
        QTest::addColumn<qint64>("held");
        QTest::addColumn<double>("deposit");
        QTest::addColumn<qint64>("qty");
        QTest::addColumn<double>("refund");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("part of what is held") << qint64(5) << 5000.0 << qint64(2) << 2000.0 << QString();
        QTest::newRow("all of it") << qint64(5) << 5000.0 << qint64(5) << 5000.0 << QString();
        QTest::newRow("refund only") << qint64(5) << 5000.0 << qint64(0) << 1000.0 << QString();
        QTest::newRow("a crumb over the deposit")
            << qint64(1) << 1000.0 << qint64(1) << 1000.005 << QString();
        QTest::newRow("one more than held")
            << qint64(5) << 5000.0 << qint64(6) << 0.0 << u"The customer holds only 5 of these cylinders"_s;
        QTest::newRow("holds none") << qint64(0) << 0.0 << qint64(1) << 0.0
                                    << u"The customer holds only 0 of these cylinders"_s;
        QTest::newRow("refund above deposit") << qint64(5) << 5000.0 << qint64(1) << 5000.5
                                              << u"Refund is more than the security held (Rs 5,000)"_s;
    }
    void returnRefusal() {
        QFETCH(qint64, held);
        QFETCH(double, deposit);
        QFETCH(qint64, qty);
        QFETCH(double, refund);
        QFETCH(QString, refusal);
        HeldCyl h;
        h.qty = held;
        h.deposit = deposit;
        QCOMPARE(customers::returnRefusal(h, qty, refund).value_or(QString()), refusal);
    }

    void ledgerNewestFirstWithTheOpeningLineOnlyWhenItCarriesAnAmount_data() {
        QTest::addColumn<double>("openingDebit");
        QTest::addColumn<double>("openingCredit");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("opening of 0 dropped") << 0.0 << 0.0 << QStringList{u"payment"_s, u"sale"_s};
        QTest::newRow("owes 300") << 300.0 << 0.0 << QStringList{u"payment"_s, u"sale"_s, u"opening"_s};
        QTest::newRow("advance 300") << 0.0 << 300.0 << QStringList{u"payment"_s, u"sale"_s, u"opening"_s};
    }
    void ledgerNewestFirstWithTheOpeningLineOnlyWhenItCarriesAnAmount() {
        QFETCH(double, openingDebit);
        QFETCH(double, openingCredit);
        QFETCH(QStringList, kinds);
        QList<LedgerEntry> in(3);
        in[0].kind = u"opening"_s;
        in[0].debit = openingDebit;
        in[0].credit = openingCredit;
        in[1].kind = u"sale"_s;
        in[2].kind = u"payment"_s;
        QStringList got;
        for (const LedgerEntry& e : customers::ledgerShown(in)) got << e.kind;
        QCOMPARE(got, kinds);
    }

    void ledgerTexts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("debit");
        QTest::addColumn<double>("credit");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("amount");
        QTest::newRow("sale") << u"sale"_s << 1500.0 << 0.0 << u"Sale S-00012"_s
                              << u"05 Mar 2025 · 2 x 11.8 kg"_s << u"+ Rs 1,500"_s;
        QTest::newRow("payment") << u"payment"_s << 0.0 << 1000.0 << u"Payment received"_s
                                 << u"05 Mar 2025 · 2 x 11.8 kg"_s << u"- Rs 1,000"_s;
        QTest::newRow("sale of 0") << u"sale"_s << 0.0 << 0.0 << u"Sale S-00012"_s
                                   << u"05 Mar 2025 · 2 x 11.8 kg"_s << u"- Rs 0"_s;
        QTest::newRow("opening advance")
            << u"opening"_s << 0.0 << 300.0 << u"Opening balance"_s << u"2 x 11.8 kg"_s << u"- Rs 300"_s;
    }
    void ledgerTexts() {
        QFETCH(QString, kind);
        QFETCH(double, debit);
        QFETCH(double, credit);
        LedgerEntry e;
        e.kind = kind;
        e.ref = u"S-00012"_s;
        e.date = u"2025-03-05 10:00:00"_s;
        e.detail = u"2 x 11.8 kg"_s;
        e.debit = debit;
        e.credit = credit;
        QTEST(customers::ledgerTitle(e), "title");
        QTEST(customers::ledgerSub(e), "sub");
        QTEST(customers::ledgerAmount(e), "amount");
    }
};

TANKORA_TEST_GUILESS_MAIN(TstCustomerLogic)
#include "tst_customer_logic.moc"
