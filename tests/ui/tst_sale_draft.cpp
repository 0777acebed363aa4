// The new sale's figures and save checks without a screen: prices by customer type and
// special price, the payment panel's amounts, each refusal in its order with its text,
// the stock-short question, the kilogram field's input rule and the status words.
#include <QtTest>

#include "core/strings.h"
#include "support/test_env.h"
#include "ui/sales/sale_draft.h"

using namespace tankora;
using namespace tankora::sales;
using namespace Qt::StringLiterals;

namespace {

// "11.8 kg": 3400 retail, 3200 wholesale, deposit 2000, 4 full in stock.
CylType cyl(qint64 full = 4) {
    CylType t;
    t.id = 1;
    t.name = u"11.8 kg"_s;
    t.kg = 11.8;
    t.price = 3400;
    t.wholesalePrice = 3200;
    t.deposit = 2000;
    t.fullQty = full;
    return t;
}
// "45.4 kg": 12000 retail, no wholesale price, no deposit.
CylType big(qint64 full = 2) {
    CylType t;
    t.id = 2;
    t.name = u"45.4 kg"_s;
    t.kg = 45.4;
    t.price = 12000;
    t.fullQty = full;
    return t;
}
// Loose gas at 250 per kg, `gas` kg in stock.
CylType gas(double gasKg = 20) {
    CylType t;
    t.id = 3;
    t.name = u"Loose gas"_s;
    t.unit = u"kg"_s;
    t.price = 250;
    t.gasKg = gasKg;
    return t;
}

SaleLine line(const CylType& t, qint64 qty, qint64 empties = 0, double kg = 0) {
    SaleLine l;
    l.type = t;
    l.price = t.price;
    l.qty = qty;
    l.emptyQty = empties;
    l.kg = kg;
    return l;
}

}  // namespace

Q_DECLARE_METATYPE(tankora::sales::SaleDraft)
Q_DECLARE_METATYPE(QList<tankora::SaleLine>)

class TstSaleDraft : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { strings::setLang(u"en"_s); }

    void priceByCustomerTypeAndSpecialPrice_data() {
        QTest::addColumn<int>("type");  // 1 cyl, 2 big
        QTest::addColumn<QString>("customerType");
        QTest::addColumn<bool>("special");
        QTest::addColumn<double>("price");
        QTest::newRow("walk-in retail") << 1 << QString() << false << 3400.0;
        QTest::newRow("retail customer") << 1 << u"retail"_s << false << 3400.0;
        QTest::newRow("wholesale with wholesale price") << 1 << u"wholesale"_s << false << 3200.0;
        QTest::newRow("wholesale, type without one") << 2 << u"wholesale"_s << false << 12000.0;
        QTest::newRow("special wins over wholesale") << 1 << u"wholesale"_s << true << 3100.0;
        QTest::newRow("special wins over retail") << 2 << u"retail"_s << true << 3100.0;
    }
    void priceByCustomerTypeAndSpecialPrice() {
        QFETCH(int, type);
        QFETCH(QString, customerType);
        QFETCH(bool, special);
        QFETCH(double, price);
        QMap<qint64, double> specials;
        if (special) specials.insert(type, 3100);
        QCOMPARE(linePrice(type == 1 ? cyl() : big(), customerType, specials), price);
    }

    void figures_data() {
        QTest::addColumn<SaleDraft>("draft");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<double>("deposit");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("showsDue");
        QTest::addColumn<bool>("offersDeposit");

        SaleDraft walk;
        walk.lines = {line(cyl(), 2), line(gas(), 0, 0, 2.5)};
        walk.chargeDeposit = true;  // ignored without a customer
        walk.mode = PayMode::udhaar;
        QTest::newRow("walk-in pays all, no deposit")
            << walk << 7425.0 << 0.0 << 7425.0 << 7425.0 << false << false;

        SaleDraft dep;
        dep.hasCustomer = true;
        dep.lines = {line(cyl(), 3, 1)};
        dep.chargeDeposit = true;
        dep.discountText = u"400"_s;
        QTest::newRow("deposit on 2 unreturned, discount")
            << dep << 10200.0 << 4000.0 << 13800.0 << 13800.0 << false << true;

        SaleDraft off = dep;
        off.chargeDeposit = false;
        QTest::newRow("switch off") << off << 10200.0 << 0.0 << 9800.0 << 9800.0 << false << true;

        SaleDraft part;
        part.hasCustomer = true;
        part.lines = {line(cyl(), 1)};
        part.mode = PayMode::partial;
        part.paidText = u"1,000"_s;
        QTest::newRow("partial") << part << 3400.0 << 0.0 << 3400.0 << 1000.0 << true << true;

        SaleDraft emptyPart = part;
        emptyPart.paidText.clear();
        QTest::newRow("partial, nothing typed")
            << emptyPart << 3400.0 << 0.0 << 3400.0 << 0.0 << true << true;

        SaleDraft credit;
        credit.hasCustomer = true;
        credit.lines = {line(big(), 1)};
        credit.mode = PayMode::udhaar;
        QTest::newRow("udhaar, type without deposit")
            << credit << 12000.0 << 0.0 << 12000.0 << 0.0 << true << false;

        SaleDraft over;
        over.hasCustomer = true;
        over.lines = {line(cyl(), 1, 1)};
        over.discountText = u"5000"_s;
        QTest::newRow("discount above the bill gives 0")
            << over << 3400.0 << 0.0 << 0.0 << 0.0 << false << false;

        SaleDraft crumb;
        crumb.hasCustomer = true;
        crumb.lines = {line(gas(), 0, 0, 0.03)};
        crumb.mode = PayMode::partial;
        crumb.paidText = u"7.5"_s;
        QTest::newRow("rounded line, settled") << crumb << 7.5 << 0.0 << 7.5 << 7.5 << false << false;
    }
    void figures() {
        QFETCH(SaleDraft, draft);
        QFETCH(double, subtotal);
        QFETCH(double, deposit);
        QFETCH(double, total);
        QFETCH(double, paid);
        QFETCH(bool, showsDue);
        QFETCH(bool, offersDeposit);
        QCOMPARE(sales::subtotal(draft), subtotal);
        QCOMPARE(sales::deposit(draft), deposit);
        QCOMPARE(sales::total(draft), total);
        QCOMPARE(sales::paidAmount(draft), paid);
        QCOMPARE(sales::due(draft), total - paid);
        QCOMPARE(sales::showsDue(draft), showsDue);
        QCOMPARE(sales::offersDeposit(draft), offersDeposit);
        QCOMPARE(sales::showsMethod(draft), paid > 0);
    }

    void saveChecksInOrder_data() {
        QTest::addColumn<SaleDraft>("draft");
        QTest::addColumn<QString>("refusal");  // empty: passes

        SaleDraft none;
        none.hasCustomer = true;
        none.lines = {line(cyl(), 0, 2), line(gas(), 0)};
        none.discountText = u"9000"_s;
        QTest::newRow("empties only, big discount: nothing sold first")
            << none << u"Add at least one cylinder"_s;

        SaleDraft disc;
        disc.hasCustomer = true;
        disc.lines = {line(cyl(), 1)};
        disc.discountText = u"3400.01"_s;
        disc.mode = PayMode::partial;
        disc.paidText = u"99999"_s;
        QTest::newRow("discount above the bill before paid") << disc << u"Discount is more than the bill"_s;

        SaleDraft equal;
        equal.hasCustomer = true;
        equal.lines = {line(cyl(), 2)};
        equal.chargeDeposit = true;
        equal.discountText = u"10800"_s;  // 6800 + 2 x 2000
        QTest::newRow("discount equal to bill and deposit passes") << equal << QString();

        SaleDraft paidEq;
        paidEq.hasCustomer = true;
        paidEq.lines = {line(cyl(), 1)};
        paidEq.mode = PayMode::partial;
        paidEq.paidText = u"3400"_s;
        QTest::newRow("partial equal to the total passes") << paidEq << QString();

        SaleDraft paidOver = paidEq;
        paidOver.paidText = u"3400.01"_s;
        QTest::newRow("a cent above the total") << paidOver << u"Paid amount is more than the total"_s;

        SaleDraft shortStock;
        shortStock.lines = {line(cyl(1), 5)};
        QTest::newRow("short stock is the dialog, not a refusal") << shortStock << QString();
    }
    void saveChecksInOrder() {
        QFETCH(SaleDraft, draft);
        QFETCH(QString, refusal);
        const auto r = saveRefusal(draft);
        QCOMPARE(r ? strings::t(*r) : QString(), refusal);
    }

    void stockShortMessage_data() {
        QTest::addColumn<QList<SaleLine>>("lines");
        QTest::addColumn<QString>("message");
        QTest::newRow("none short") << QList<SaleLine>{line(cyl(4), 4), line(gas(2), 0, 0, 2.001)}
                                    << QString();
        QTest::newRow("qty 0 on negative stock") << QList<SaleLine>{line(cyl(-3), 0, 1)} << QString();
        QTest::newRow("one cylinder line") << QList<SaleLine>{line(cyl(3), 5)}
                                           << u"11.8 kg: in stock 3, selling 5\n\nA sale cannot be more than "
                                              u"the full cylinders in stock. Record the "
                                              u"purchase first, or correct the stock count."_s;
        QTest::newRow("gas first, then cylinders: gas advice")
            << QList<SaleLine>{line(gas(-1), 0, 0, 2.5), line(big(-2), 1)}
            << u"Loose gas: in stock 0 kg, selling 2.5 kg\n45.4 kg: in stock 0, selling 1\n\nFill gas from a "
               u"cylinder "
               u"first: Stock, Fill from cylinder."_s;
    }
    void stockShortMessage() {
        QFETCH(QList<SaleLine>, lines);
        QFETCH(QString, message);
        QCOMPARE(sales::stockShortMessage(lines), message);
    }

    void dirtyTest_data() {
        QTest::addColumn<SaleDraft>("draft");
        QTest::addColumn<bool>("dirty");
        SaleDraft clean;
        clean.hasCustomer = true;
        clean.lines = {line(cyl(), 0), line(gas(), 0)};
        clean.chargeDeposit = true;
        clean.mode = PayMode::udhaar;
        clean.lines[0].price = 1;  // a price chip change does not count
        QTest::newRow("customer, mode, price only") << clean << false;
        SaleDraft empties = clean;
        empties.lines[0].emptyQty = 1;
        QTest::newRow("empties") << empties << true;
        SaleDraft kg = clean;
        kg.lines[1].kg = 0.5;
        QTest::newRow("kilograms") << kg << true;
        SaleDraft note = clean;
        note.note = u" "_s;
        QTest::newRow("note") << note << true;
        SaleDraft disc = clean;
        disc.discountText = u"5"_s;
        QTest::newRow("discount") << disc << true;
        SaleDraft paidFull = clean;
        paidFull.paidText = u"5"_s;
        QTest::newRow("paid text outside partial") << paidFull << false;
        SaleDraft paidPart = paidFull;
        paidPart.mode = PayMode::partial;
        QTest::newRow("paid text in partial") << paidPart << true;
    }
    void dirtyTest() {
        QFETCH(SaleDraft, draft);
        QFETCH(bool, dirty);
        QCOMPARE(sales::dirty(draft), dirty);
    }

    void kgInputRule_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plain") << u"12.5"_s << u"12.5"_s;
        QTest::newRow("sixth digit dropped") << u"123456"_s << u"12345"_s;
        QTest::newRow("third decimal dropped") << u"2.555"_s << u"2.55"_s;
        QTest::newRow("letters end it") << u"3a4"_s << u"3"_s;
        QTest::newRow("leading point") << u".5"_s << u".5"_s;
        QTest::newRow("nothing") << u"x"_s << QString();
    }
    void kgInputRule() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(kgInput(typed), kept);
    }

    void moneyToKilograms_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("kg");
        QTest::newRow("500 at 250") << 500.0 << 250.0 << 2.0;
        QTest::newRow("rounded to 2 decimals") << 100.0 << 300.0 << 0.33;
        QTest::newRow("price 0") << 500.0 << 0.0 << 0.0;
    }
    void moneyToKilograms() {
        QFETCH(double, amount);
        QFETCH(double, price);
        QFETCH(double, kg);
        QCOMPARE(kgForMoney(amount, price), kg);
    }

    void statusWords_data() {
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("word");
        QTest::addColumn<uint>("color");
        QTest::newRow("paid in full") << 1000.0 << 1000.0 << u"Paid"_s << uint(0xFF2E7D32);
        QTest::newRow("a crumb still due") << 1000.0 << 999.991 << u"Paid"_s << uint(0xFF2E7D32);
        QTest::newRow("0.009 left") << 1000.009 << 1000.0 << u"Paid"_s << uint(0xFF2E7D32);
        QTest::newRow("0.01 left, something paid") << 1000.01 << 1000.0 << u"Partial"_s << uint(0xFFE09A00);
        QTest::newRow("part paid") << 1000.0 << 0.5 << u"Partial"_s << uint(0xFFE09A00);
        QTest::newRow("nothing paid") << 1000.0 << 0.0 << u"Udhaar"_s << uint(0xFFC62828);
        QTest::newRow("total 0") << 0.0 << 0.0 << u"Paid"_s << uint(0xFF2E7D32);
    }
    void statusWords() {
        QFETCH(double, total);
        QFETCH(double, paid);
        QFETCH(QString, word);
        QFETCH(uint, color);
        const char* key = statusKey(total, paid);
        QCOMPARE(strings::t(key), word);
        QCOMPARE(uint(statusColor(key)), color);
    }
};

TANKORA_TEST_GUILESS_MAIN(TstSaleDraft)
#include "tst_sale_draft.moc"
