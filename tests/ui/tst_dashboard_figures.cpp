// The dashboard's widget-free figures: the layout a width gets, the actions of each role,
// the figure and low-stock lines, the stock card's level, the week bars' heights and
// short amounts, and the getting-started steps.
#include <QtTest>

#include <algorithm>

#include "core/fmt.h"
#include "core/strings.h"
#include "support/test_env.h"
#include "ui/dashboard/dashboard_figures.h"

using namespace tankora;
using namespace tankora::dashboard;
using namespace Qt::StringLiterals;

// Registering these types lets the data tables below use CylType and the two lists as column types
// for addColumn and QFETCH.
Q_DECLARE_METATYPE(tankora::CylType)
Q_DECLARE_METATYPE(QList<tankora::CylType>)
Q_DECLARE_METATYPE(QList<tankora::dashboard::Action>)

namespace {

// Builds a cylinder type with a fixed 11.8 kg size, the given full and low-level counts, and an
// empty count that defaults to 0. Every other field keeps its default.
CylType cyl(const QString& name, qint64 full, qint64 low, qint64 empty = 0) {
    CylType t;
    t.name = name;
    t.kg = 11.8;
    t.fullQty = full;
    t.emptyQty = empty;
    t.lowLevel = low;
    return t;
}
// Builds a loose-gas type measured in kg, whose stock is gasKg rather than a full count. The
// stockLevel rows rely on this to test fractional stock.
CylType gas(const QString& name, double kg, qint64 low) {
    CylType t;
    t.name = name;
    t.unit = u"kg"_s;
    t.gasKg = kg;
    t.lowLevel = low;
    return t;
}

// Starts each total at the beginning of consecutive days, so seven totals make a Monday-to-Sunday
// week. The weekBars rows expect the last of these days to be flagged as today.
QList<std::pair<QDateTime, double>> days(const QList<double>& totals) {
    // Monday 14 Dec 2026 is the first of the seven.
    QList<std::pair<QDateTime, double>> out;
    const QDate first(2026, 12, 14);
    for (int i = 0; i < totals.size(); ++i) out.append({first.addDays(i).startOfDay(), totals[i]});
    return out;
}

}  // namespace

class TstDashboardFigures : public QObject {
    Q_OBJECT
  private slots:
    // Every test assumes English text and "Rs" as the currency symbol. Tests that switch language
    // put English back themselves.
    void initTestCase() {
        strings::setLang(u"en"_s);
        fmt::setCurrencySymbol(u"Rs"_s);
    }

    // The first two rows pin the boundary: 900 is wide and 899.9 is not, so isWide must use width
    // >= 900.
    void layoutByWidth_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("exactly 900") << 900.0 << true;
        QTest::newRow("899.9") << 899.9 << false;
        QTest::newRow("opening window, 1280 - 248 - 24") << 1008.0 << true;
        QTest::newRow("narrowest window") << 810.0 << false;
    }
    void layoutByWidth() {
        QFETCH(double, width);
        QTEST(isWide(width), "wide");
    }

    // QTEST compares these lists element by element, so the order of the actions is part of what
    // is tested. Narrow layouts drop newSale. A salesman loses newPurchase and prices, and when
    // narrow gets sales and udhaar in their place.
    void actionsByRole_data() {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("canManage");
        QTest::addColumn<QList<Action>>("expected");
        using A = Action;
        QTest::newRow("wide, owner") << true << true
                                     << QList<A>{A::newSale, A::receivePayment, A::newPurchase,
                                                 A::addCustomer, A::prices};
        QTest::newRow("wide, salesman")
            << true << false << QList<A>{A::newSale, A::receivePayment, A::addCustomer};
        QTest::newRow("narrow, owner")
            << false << true << QList<A>{A::receivePayment, A::newPurchase, A::addCustomer, A::prices};
        QTest::newRow("narrow, salesman")
            << false << false << QList<A>{A::receivePayment, A::sales, A::addCustomer, A::udhaar};
    }
    void actionsByRole() {
        QFETCH(bool, wide);
        QFETCH(bool, canManage);
        QTEST(actions(wide, canManage), "expected");
    }

    // A name of only spaces yields the bare greeting with no comma, so a blank name counts as no
    // name.
    void lines() {
        QCOMPARE(greeting(u"Imran Khan"_s), u"Assalam-o-Alaikum, Imran Khan"_s);
        QCOMPARE(greeting(u"  "_s), u"Assalam-o-Alaikum"_s);
        QCOMPARE(todayLine(12, 30), u"12 bills \u00b7 30 cyl"_s);
        QCOMPARE(owingLine(3), u"3 Customers"_s);
    }

    // One of a thing is said in the singular, any other count in the plural.
    void countsTakeTheirNumber_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("owing");
        QTest::addColumn<QString>("today");
        QTest::newRow("en 0") << u"en"_s << qint64(0) << u"0 Customers"_s << u"0 bills \u00b7 0 cyl"_s;
        QTest::newRow("en 1") << u"en"_s << qint64(1) << u"1 Customer"_s << u"1 bill \u00b7 1 cyl"_s;
        QTest::newRow("en 2") << u"en"_s << qint64(2) << u"2 Customers"_s << u"2 bills \u00b7 2 cyl"_s;
        QTest::newRow("en 1001") << u"en"_s << qint64(1001) << u"1001 Customers"_s << u"1001 bills \u00b7 1001 cyl"_s;
        QTest::newRow("ur 1") << u"ur"_s << qint64(1) << u"1 Customer"_s << u"1 bill \u00b7 1 cylinder"_s;
        QTest::newRow("ur 2") << u"ur"_s << qint64(2) << u"2 Customer"_s << u"2 bill \u00b7 2 cylinder"_s;
    }
    // The language is switched back to English before either QTEST. A failing QTEST returns from
    // the slot, and restoring first keeps Urdu from leaking into later tests. The Urdu rows keep
    // the noun unchanged for counts above one and spell out "cylinder".
    void countsTakeTheirNumber() {
        QFETCH(QString, lang);
        QFETCH(qint64, n);
        strings::setLang(lang);
        const QString owing = owingLine(n), today = todayLine(n, n);
        strings::setLang(u"en"_s);
        QTEST(owing, "owing");
        QTEST(today, "today");
    }

    // An empty list must give a null QString, not an empty one. Entries are joined by two spaces,
    // a middle dot and two spaces. The gas amount is grouped with commas, has one decimal and is
    // followed by its unit.
    void lowStockLine_data() {
        QTest::addColumn<QList<CylType>>("low");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << QList<CylType>{} << QString();
        QTest::newRow("one cylinder type") << QList<CylType>{cyl(u"11.8 kg"_s, 3, 5)} << u"11.8 kg: 3 Full"_s;
        QTest::newRow("a cylinder type and loose gas")
            << QList<CylType>{cyl(u"11.8 kg"_s, 3, 5), gas(u"Loose gas"_s, 1234.5, 5)}
            << u"11.8 kg: 3 Full  \u00b7  Loose gas: 1,234.5 kg"_s;
    }
    void lowStockLine() {
        QFETCH(QList<CylType>, low);
        QTEST(dashboard::lowStockLine(low), "line");
    }

    // The expected levels fit full stock divided by three times the low level, clamped to 0..1,
    // with a low level of 0 dividing by 1. For example, 5 / 15 = 1/3, 2 / 1 is clamped to 1.0, -4
    // / 15 is clamped to 0, and 4.5 kg / 15 = 0.3. In these rows isLow holds exactly when stock is
    // at or below the low level, so 0 full with low level 0 is low.
    void stockLevel_data() {
        QTest::addColumn<CylType>("type");
        QTest::addColumn<double>("level");
        QTest::addColumn<bool>("low");
        QTest::newRow("15 full, low level 5: full bar") << cyl(u"a"_s, 15, 5) << 1.0 << false;
        QTest::newRow("5 full, low level 5: a third, low") << cyl(u"a"_s, 5, 5) << 1.0 / 3 << true;
        QTest::newRow("0 full: empty bar") << cyl(u"a"_s, 0, 5) << 0.0 << true;
        QTest::newRow("low level 0, 0 full: low, empty") << cyl(u"a"_s, 0, 0) << 0.0 << true;
        QTest::newRow("low level 0, 2 full: divides by 1") << cyl(u"a"_s, 2, 0) << 1.0 << false;
        QTest::newRow("negative stock: empty, low") << cyl(u"a"_s, -4, 5) << 0.0 << true;
        QTest::newRow("loose gas 37.5 kg, low level 5") << gas(u"g"_s, 37.5, 5) << 1.0 << false;
        QTest::newRow("loose gas 4.5 kg, low level 5") << gas(u"g"_s, 4.5, 5) << 0.3 << true;
    }
    void stockLevel() {
        QFETCH(CylType, type);
        QFETCH(double, level);
        QFETCH(bool, low);
        QCOMPARE(dashboard::stockLevel(type), level);
        QCOMPARE(type.isLow(), low);
    }

    // Below 1,000 the number prints plainly. From 1,000 up to 10,000 it gets one decimal and "k",
    // so 9,999 becomes "10.0k" because the range is chosen from the input, not the rounded output.
    // From 10,000 it shows whole thousands rounded half up, so 12,500 becomes "13k" and 999,999
    // becomes "1000k". From a million it gets one decimal and "M".
    void shortAmount_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<QString>("text");
        QTest::newRow("850") << 850.0 << u"850"_s;
        QTest::newRow("999.5") << 999.5 << u"999.5"_s;
        QTest::newRow("1,000") << 1000.0 << u"1.0k"_s;
        QTest::newRow("1,250: a half rounds up") << 1250.0 << u"1.3k"_s;
        QTest::newRow("1,500") << 1500.0 << u"1.5k"_s;
        QTest::newRow("9,999") << 9999.0 << u"10.0k"_s;
        QTest::newRow("10,000") << 10000.0 << u"10k"_s;
        QTest::newRow("12,345") << 12345.0 << u"12k"_s;
        QTest::newRow("12,500") << 12500.0 << u"13k"_s;
        QTest::newRow("999,999") << 999999.0 << u"1000k"_s;
        QTest::newRow("1,000,000") << 1000000.0 << u"1.0M"_s;
        QTest::newRow("25,560,000") << 25560000.0 << u"25.6M"_s;
    }
    void shortAmount() {
        QFETCH(double, v);
        QTEST(dashboard::shortAmount(v), "text");
    }

    // Heights scale each positive total to 76 for the week's largest, while zero and negative days
    // become 3-high stubs with no amount. The largest bar is a minimum too: 1,000 against
    // 2,000,000 scales to 0.038, yet the row expects 3. The total sums every day, negatives
    // included: -300 + 600 + 300 = 600.
    void weekBars_data() {
        QTest::addColumn<QList<double>>("totals");
        QTest::addColumn<double>("total");
        QTest::addColumn<QList<double>>("heights");
        QTest::addColumn<QStringList>("amounts");
        const QStringList none{{}, {}, {}, {}, {}, {}, {}};
        QTest::newRow("all zero: seven stubs")
            << QList<double>{0, 0, 0, 0, 0, 0, 0} << 0.0 << QList<double>{3, 3, 3, 3, 3, 3, 3} << none;
        QTest::newRow("500 today only")
            << QList<double>{0, 0, 0, 0, 0, 0, 500} << 500.0 << QList<double>{3, 3, 3, 3, 3, 3, 76}
            << QStringList{{}, {}, {}, {}, {}, {}, u"500"_s};
        QTest::newRow("one huge day dwarfs the rest")
            << QList<double>{2000000, 1000, 0, 0, 0, 0, 380000} << 2381000.0
            << QList<double>{76, 3, 3, 3, 3, 3, 380000 * 76 / 2000000.0}
            << QStringList{u"2.0M"_s, u"1.0k"_s, {}, {}, {}, {}, u"380k"_s};
        QTest::newRow("a negative total after a deletion is a stub without amount")
            << QList<double>{-300, 600, 0, 0, 0, 0, 300} << 600.0 << QList<double>{3, 76, 3, 3, 3, 3, 38}
            << QStringList{{}, u"600"_s, {}, {}, {}, {}, u"300"_s};
        QTest::newRow("only negative totals: all stubs")
            << QList<double>{-50, 0, 0, 0, 0, 0, -20} << -70.0 << QList<double>{3, 3, 3, 3, 3, 3, 3} << none;
    }
    void weekBars() {
        QFETCH(QList<double>, totals);
        QFETCH(QList<double>, heights);
        QFETCH(QStringList, amounts);
        // The week must always hold seven bars, and only the seventh, the last day given, is
        // flagged as today.
        const Week w = week(days(totals));
        QTEST(w.total, "total");
        QCOMPARE(w.bars.size(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(w.bars[i].height, heights[i]);
            QCOMPARE(w.bars[i].amount, amounts[i]);
            QCOMPARE(w.bars[i].today, i == 6);
        }
    }

    // The labels are the dates' English names whatever the app language.
    void dayLabelsAreEnglish() {
        // Urdu is active while week() builds the labels, yet English day names are expected. This
        // shows the labels come from the dates and not from the app's strings.
        strings::setLang(u"ur"_s);
        const Week w = week(days({1, 2, 3, 4, 5, 6, 7}));
        strings::setLang(u"en"_s);
        QStringList labels;
        for (const WeekBar& b : w.bars) labels << b.day;
        QCOMPARE(labels, (QStringList{u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s, u"Sun"_s}));
    }

    void gettingStarted_data() {
        // The stock column feeds fullTotal only. The row names say it stands for full, empty and
        // held cylinders, all counted as full.
        QTest::addColumn<qint64>("stock");  // full + empty + held, all as full
        QTest::addColumn<qint64>("purchases");
        QTest::addColumn<qint64>("customers");
        QTest::addColumn<qint64>("sales");
        QTest::addColumn<QList<bool>>("done");
        QTest::addColumn<bool>("isNew");
        // The first step is done when stock is positive or any purchase exists, the second when
        // there are customers, the third when there are sales. In these rows isNew is false only
        // where a purchase exists, even with stock entered.
        QTest::newRow("new shop") << qint64(0) << qint64(0) << qint64(0) << qint64(0)
                                  << QList<bool>{false, false, false} << true;
        QTest::newRow("customers and sales, no stock")
            << qint64(0) << qint64(0) << qint64(2) << qint64(5) << QList<bool>{false, true, true} << true;
        QTest::newRow("a purchase whose stock is sold")
            << qint64(0) << qint64(1) << qint64(2) << qint64(5) << QList<bool>{true, true, true} << false;
        QTest::newRow("stock entered, no purchase")
            << qint64(4) << qint64(0) << qint64(0) << qint64(0) << QList<bool>{true, false, false} << true;
        QTest::newRow("negative stock counts as none")
            << qint64(-2) << qint64(0) << qint64(1) << qint64(1) << QList<bool>{false, true, true} << true;
    }
    void gettingStarted() {
        QFETCH(qint64, stock);
        QFETCH(qint64, purchases);
        QFETCH(qint64, customers);
        QFETCH(qint64, sales);
        QFETCH(QList<bool>, done);
        DashStats s;
        s.fullTotal = stock;
        s.purchases = purchases;
        s.customers = customers;
        s.sales = sales;
        // Whatever the stats, exactly three steps come back, with fixed button keys in the order
        // purchase, customer, sale. stepsDone must equal the count of done flags.
        const QList<GsStep> steps = dashboard::gettingStarted(s);
        QCOMPARE(steps.size(), 3);
        QList<bool> got;
        for (const GsStep& g : steps) got << g.done;
        QCOMPARE(got, done);
        QTEST(s.isNew(), "isNew");
        QCOMPARE(stepsDone(steps), int(std::count(done.begin(), done.end(), true)));
        QCOMPARE(QLatin1String(steps[0].buttonKey), "new_purchase"_L1);
        QCOMPARE(QLatin1String(steps[1].buttonKey), "add_customer"_L1);
        QCOMPARE(QLatin1String(steps[2].buttonKey), "new_sale"_L1);
    }

    // stepsLine formats the done count over the total, followed by "steps done".
    void stepsLine() { QCOMPARE(dashboard::stepsLine(1, 3), u"1 / 3 steps done"_s); }
};

// The test class is declared in this .cpp file, so the moc output must be included after it for
// Q_OBJECT and the slots to build.
TANKORA_TEST_GUILESS_MAIN(TstDashboardFigures)
#include "tst_dashboard_figures.moc"
