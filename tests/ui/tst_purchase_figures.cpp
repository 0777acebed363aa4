// The new purchase's figures and save checks, and what the supplier screens derive
// from a balance and a ledger, without widgets.
#include <QtTest>

#include "core/strings.h"
#include "support/test_env.h"
#include "ui/purchases/purchase_figures.h"
#include "ui/suppliers/supplier_figures.h"

using namespace tankora;
using namespace Qt::StringLiterals;
using purchases::PayMode;

namespace {

// Builds one purchase line: qty loaded cylinders bought at price each, emptySent empties going
// out, and emptyInStock as the empties its type holds. The defaults send no empties, against ten
// in stock, of a type named "12 kg".
PurchaseLine line(qint64 qty, double price, qint64 emptySent = 0, qint64 emptyInStock = 10,
                  const QString& name = u"12 kg"_s) {
    PurchaseLine l;
    l.type.name = name;
    l.type.emptyQty = emptyInStock;
    l.qty = qty;
    l.price = price;
    l.emptySent = emptySent;
    return l;
}

// Assembles a draft as the screen holds it: the paid amount stays the raw typed text, so parsing
// and tolerance are left to the functions under test.
purchases::PurchaseDraft draft(QList<PurchaseLine> lines, PayMode mode, const QString& amount,
                               bool supplier) {
    purchases::PurchaseDraft d;
    d.lines = std::move(lines);
    d.mode = mode;
    d.amountText = amount;
    d.hasSupplier = supplier;
    return d;
}

// A ledger row whose balance is taken as given; it is not checked against debit and credit, so
// each test states the running balance itself.
LedgerEntry entry(const QString& kind, double debit, double credit, double balance) {
    LedgerEntry e;
    e.kind = kind;
    e.debit = debit;
    e.credit = credit;
    e.balance = balance;
    return e;
}

}  // namespace

// Lets PayMode be a QTest data column and be read back by QFETCH.
Q_DECLARE_METATYPE(PayMode)

class TstPurchaseFigures : public QObject {
    Q_OBJECT

  private slots:
    // Refusal texts, empties lines and the empties warning are compared as English strings, so the
    // language is set once before any test runs.
    void initTestCase() { strings::setLang(u"en"_s); }

    void saveChecksInTheirOrder_data() {
        QTest::addColumn<QList<PurchaseLine>>("lines");
        QTest::addColumn<PayMode>("mode");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("supplier");
        QTest::addColumn<QString>("refusal");  // empty: the save goes ahead
        // none buys nothing and sends no empties; two totals 2 x 3000 = 6000; emptiesOnly sends 3
        // empties and totals 0.
        const QList<PurchaseLine> none{line(0, 3000)};
        const QList<PurchaseLine> two{line(2, 3000)};
        const QList<PurchaseLine> emptiesOnly{line(0, 3000, 3)};
        QTest::newRow("no line used") << none << PayMode::full << QString() << true << u"add_qty_first"_s;
        QTest::newRow("no types at all")
            << QList<PurchaseLine>{} << PayMode::credit << QString() << false << u"add_qty_first"_s;
        // Nothing used wins over an overpaid amount and a missing supplier.
        QTest::newRow("unused before overpaid")
            << none << PayMode::partial << u"50"_s << false << u"add_qty_first"_s;
        // 6000.01 against a total of 6000 is 0.01 over and is refused, while the 6000.005 row,
        // 0.005 over, passes, so small overpayments are tolerated.
        QTest::newRow("partial 0.01 above")
            << two << PayMode::partial << u"6000.01"_s << true << u"paid_more_than_total"_s;
        // With both faults present the overpayment is what is reported, so it is checked before
        // the supplier.
        QTest::newRow("overpaid before no supplier")
            << two << PayMode::partial << u"6000.01"_s << false << u"paid_more_than_total"_s;
        QTest::newRow("partial 0.005 above") << two << PayMode::partial << u"6000.005"_s << true << QString();
        QTest::newRow("credit without supplier")
            << two << PayMode::credit << QString() << false << u"credit_needs_supplier"_s;
        // A partial payment with no amount pays nothing and leaves the whole 6000 owing, which
        // needs a supplier just as credit does.
        QTest::newRow("empty partial without supplier")
            << two << PayMode::partial << QString() << false << u"credit_needs_supplier"_s;
        // The grouping comma is accepted; 5999.995 leaves 0.005 owing, small enough that no
        // supplier is needed.
        QTest::newRow("partial within 0.009 without supplier")
            << two << PayMode::partial << u"5,999.995"_s << false << QString();
        QTest::newRow("credit with supplier") << two << PayMode::credit << QString() << true << QString();
        QTest::newRow("full without supplier") << two << PayMode::full << QString() << false << QString();
        // Sending empties on credit with nothing bought totals 0, so nothing is owed and no
        // supplier is asked for.
        QTest::newRow("empties only, credit, no supplier")
            << emptiesOnly << PayMode::credit << QString() << false << QString();
    }
    void saveChecksInTheirOrder() {
        QFETCH(QList<PurchaseLine>, lines);
        QFETCH(PayMode, mode);
        QFETCH(QString, amount);
        QFETCH(bool, supplier);
        QFETCH(QString, refusal);
        // A refusal comes back as a Latin-1 key; no refusal becomes an empty string, which matches
        // the rows where the save goes ahead.
        const auto got = purchases::saveRefusal(draft(lines, mode, amount, supplier));
        QCOMPARE(got ? QString::fromLatin1(*got) : QString(), refusal);
    }

    void refusalTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("add_qty_first") << u"add_qty_first"_s << u"Add at least one cylinder"_s;
        QTest::newRow("paid_more") << u"paid_more_than_total"_s << u"Paid amount is more than the total"_s;
        QTest::newRow("credit") << u"credit_needs_supplier"_s << u"Select a supplier to buy on credit"_s;
    }
    void refusalTexts() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        // strings::t is given the key as bytes, so the QString column is turned into Latin-1
        // first.
        QCOMPARE(strings::t(key.toLatin1().constData()), text);
    }

    void figures_data() {
        QTest::addColumn<PayMode>("mode");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("payableShown");
        QTest::addColumn<bool>("methodShown");
        // Lines: 2 x 2950.5 and 1 x 1000 = 6901.
        QTest::newRow("full") << PayMode::full << u"100"_s << 6901.0 << false << true;
        QTest::newRow("credit") << PayMode::credit << u"100"_s << 0.0 << true << false;
        // Surrounding spaces and the grouping comma are ignored, so 1000.5 is paid and 5900.5
        // stays payable.
        QTest::newRow("partial") << PayMode::partial << u" 1,000.50 "_s << 1000.5 << true << true;
        // Unreadable or empty text counts as paying 0, and with nothing paid no payment method is
        // shown.
        QTest::newRow("partial unreadable") << PayMode::partial << u"abc"_s << 0.0 << true << false;
        QTest::newRow("partial empty") << PayMode::partial << QString() << 0.0 << true << false;
        // 6900.995 leaves 0.005, inside the tolerance, so no payable is shown although money is
        // paid and the method is.
        QTest::newRow("partial within tolerance")
            << PayMode::partial << u"6900.995"_s << 6900.995 << false << true;
    }
    void figures() {
        QFETCH(PayMode, mode);
        QFETCH(QString, amount);
        QFETCH(double, paid);
        QFETCH(bool, payableShown);
        QFETCH(bool, methodShown);
        const auto d = draft({line(2, 2950.5), line(1, 1000), line(0, 500, 4)}, mode, amount, true);
        QCOMPARE(purchases::total(d.lines), 6901.0);
        QCOMPARE(purchases::paidAmount(d), paid);
        // Payable is the exact difference total minus paid, even when it is too small to be shown.
        QCOMPARE(purchases::payable(d), 6901.0 - paid);
        QCOMPARE(purchases::showsPayable(d), payableShown);
        QCOMPARE(purchases::showsMethod(d), methodShown);
    }

    void fullModeShowsTheMethodOnlyWithATotal() {
        // In full mode a draft of only empties totals 0, so no method is shown; buying one
        // cylinder gives a total and shows it.
        QVERIFY(!purchases::showsMethod(draft({line(0, 3000, 2)}, PayMode::full, {}, false)));
        QVERIFY(purchases::showsMethod(draft({line(1, 3000)}, PayMode::full, {}, false)));
    }

    // Which lines the empties question lists: only those sending empties, more than
    // their type holds as loaded.
    void emptiesShortListsOnlyLinesSendingTooMany_data() {
        QTest::addColumn<QList<PurchaseLine>>("lines");
        QTest::addColumn<QStringList>("listed");
        // Sending 5 against 2 in stock is listed, in the form "name: Empty held, sending sent".
        QTest::newRow("more than in stock") << QList<PurchaseLine>{line(1, 100, 5, 2, u"12 kg"_s)}
                                            << QStringList{u"12 kg: Empty 2, sending 5"_s};
        // Sending exactly what is held is not listed, so only sending more than the stock counts.
        QTest::newRow("exactly what is in stock") << QList<PurchaseLine>{line(0, 100, 3, 3)} << QStringList{};
        QTest::newRow("none in stock, one sent") << QList<PurchaseLine>{line(0, 100, 1, 0, u"6 kg"_s)}
                                                 << QStringList{u"6 kg: Empty 0, sending 1"_s};
        // Stock already below zero is not listed while the line sends no empties.
        QTest::newRow("below zero, none sent") << QList<PurchaseLine>{line(4, 100, 0, -3)} << QStringList{};
        QTest::newRow("below zero, one sent")
            << QList<PurchaseLine>{line(0, 100, 1, -3)} << QStringList{u"12 kg: Empty -3, sending 1"_s};
        // Lines are kept in their draft order; the 45 kg line (exactly held) and the 15 kg line
        // (none sent) are left out.
        QTest::newRow("only the short lines, in order")
            << QList<PurchaseLine>{line(1, 100, 5, 2, u"12 kg"_s), line(0, 100, 3, 3, u"45 kg"_s),
                                   line(2, 100, 0, -1, u"15 kg"_s), line(0, 100, 1, 0, u"6 kg"_s)}
            << QStringList{u"12 kg: Empty 2, sending 5"_s, u"6 kg: Empty 0, sending 1"_s};
    }
    void emptiesShortListsOnlyLinesSendingTooMany() {
        QFETCH(QList<PurchaseLine>, lines);
        QTEST(purchases::emptiesShort(lines), "listed");
    }

    void emptiesQuestionJoinsTheLinesOverTheWarning() {
        // The listed lines are joined by newlines, then a blank line, then the warning question.
        QCOMPARE(
            purchases::emptiesShortMessage({u"12 kg: Empty 2, sending 5"_s, u"6 kg: Empty 0, sending 1"_s}),
            u"12 kg: Empty 2, sending 5\n6 kg: Empty 0, sending 1\n\nContinue anyway? Stock will go below zero."_s);
    }

    void dirtyRule_data() {
        QTest::addColumn<QList<PurchaseLine>>("lines");
        QTest::addColumn<PayMode>("mode");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("dirty");
        const QList<PurchaseLine> none{line(0, 3000)};
        QTest::newRow("untouched") << none << PayMode::full << QString() << QString() << false;
        // Changing the pay mode alone leaves the draft clean.
        QTest::newRow("mode alone") << none << PayMode::credit << QString() << QString() << false;
        QTest::newRow("full in") << QList<PurchaseLine>{line(1, 3000)} << PayMode::full << QString()
                                 << QString() << true;
        // A line that sends an empty, with no cylinder bought, is enough to make the draft dirty.
        QTest::newRow("empty out") << QList<PurchaseLine>{line(0, 3000, 1)} << PayMode::full << QString()
                                   << QString() << true;
        // A note of only spaces counts as a change, so the note is not trimmed for this check.
        QTest::newRow("note blanks") << none << PayMode::full << QString() << u"  "_s << true;
        // A blank amount in partial mode is dirty, but the 50 typed in full mode below is not: the
        // amount counts only in partial mode.
        QTest::newRow("partial amount") << none << PayMode::partial << u" "_s << QString() << true;
        QTest::newRow("amount kept in full mode") << none << PayMode::full << u"50"_s << QString() << false;
    }
    void dirtyRule() {
        QFETCH(QList<PurchaseLine>, lines);
        QFETCH(PayMode, mode);
        QFETCH(QString, amount);
        QFETCH(QString, note);
        QFETCH(bool, dirty);
        // Every row has no supplier, so whether one is chosen plays no part in these results.
        auto d = draft(lines, mode, amount, false);
        d.note = note;
        QCOMPARE(purchases::draftDirty(d), dirty);
    }

    void balanceStatus_data() {
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("owes");
        QTest::newRow("owes") << 20.0 << u"bal_pay"_s << true;
        // The owing side starts at 0.01: 0.009 and 0.005 still read as clear, as does -0.009,
        // while -20 reads as paid in advance and is not owing.
        QTest::newRow("edge above") << 0.01 << u"bal_pay"_s << true;
        QTest::newRow("crumb") << 0.005 << u"bal_clear"_s << false;
        QTest::newRow("edge") << 0.009 << u"bal_clear"_s << false;
        QTest::newRow("zero") << 0.0 << u"bal_clear"_s << false;
        QTest::newRow("negative edge") << -0.009 << u"bal_clear"_s << false;
        QTest::newRow("advance") << -20.0 << u"bal_extra"_s << false;
    }
    void balanceStatus() {
        QFETCH(double, balance);
        QFETCH(QString, key);
        QFETCH(bool, owes);
        QCOMPARE(QString::fromLatin1(suppliers::balanceStatusKey(balance)), key);
        QCOMPARE(suppliers::owes(balance), owes);
    }

    // The opening row is dropped only when it holds nothing; the rest come newest first, so
    // payment precedes purchase.
    void ledgerShownNewestFirstWithoutAnEmptyOpening() {
        const QList<LedgerEntry> withEmptyOpening{entry(u"opening"_s, 0, 0, 0),
                                                  entry(u"purchase"_s, 500, 0, 500),
                                                  entry(u"payment"_s, 0, 200, 300)};
        const QList<LedgerEntry> a = suppliers::ledgerShown(withEmptyOpening);
        QCOMPARE(int(a.size()), 2);
        QCOMPARE(a[0].kind, u"payment"_s);
        QCOMPARE(a[1].kind, u"purchase"_s);
        // An opening with a balance of its own, here an advance of 200, is kept.
        const QList<LedgerEntry> b = suppliers::ledgerShown({entry(u"opening"_s, 0, 200, -200)});
        QCOMPARE(int(b.size()), 1);
        QCOMPARE(b[0].kind, u"opening"_s);
        // A ledger with only an empty opening shows nothing at all.
        QVERIFY(suppliers::ledgerShown({entry(u"opening"_s, 0, 0, 0)}).isEmpty());
    }

    void payPrefill_data() {
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("text");
        // The prefill drops a whole number's decimals (300 gives "300") and keeps a fraction
        // (125.5 gives "125.5").
        QTest::newRow("fraction") << 125.5 << u"125.5"_s;
        QTest::newRow("whole") << 300.0 << u"300"_s;
        // Nothing is prefilled when the balance is clear or in advance, since there is nothing to
        // pay.
        QTest::newRow("clear") << 0.0 << QString();
        QTest::newRow("advance") << -50.0 << QString();
    }
    void payPrefill() {
        QFETCH(double, balance);
        QFETCH(QString, text);
        QCOMPARE(suppliers::payPrefill(balance), text);
    }
};

TANKORA_TEST_GUILESS_MAIN(TstPurchaseFigures)
#include "tst_purchase_figures.moc"
