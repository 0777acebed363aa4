// The price screens' widget-free rules: a type card's texts and margin, the checks of
// the price dialog and of the special-price dialog, and how the price history reads
// (day headers, titles, rises in red and falls in green).
#include <QtTest>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "support/test_env.h"
#include "ui/prices/price_logic.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

CylType cyl(double sale, double purchase, qint64 full = 0, qint64 empty = 0, double wholesale = 0,
            double deposit = 0) {
    CylType t;
    t.id = 1;
    t.name = u"Test 11.8"_s;
    t.kg = 11.8;
    t.price = sale;
    t.purchasePrice = purchase;
    t.fullQty = full;
    t.emptyQty = empty;
    t.wholesalePrice = wholesale;
    t.deposit = deposit;
    return t;
}

CylType gas(double perKg, double purchase, double kg) {
    CylType t = cyl(perKg, purchase);
    t.name = u"Loose gas"_s;
    t.kg = 0;
    t.unit = u"kg"_s;
    t.gasKg = kg;
    return t;
}

PriceChange change(double oldPrice, double price, const QString& date = u"2025-03-05 15:07:00"_s,
                   const QString& note = QString(), const QString& kind = u"sale"_s) {
    return {u"Test 11.8"_s, kind, oldPrice, price, date, note};
}

}  // namespace

Q_DECLARE_METATYPE(CylType)
Q_DECLARE_METATYPE(std::optional<double>)

class TstPriceLogic : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { fmt::setCurrencySymbol(u"Rs"_s); }

    void margin_data() {
        QTest::addColumn<double>("sale");
        QTest::addColumn<double>("purchase");
        QTest::addColumn<std::optional<double>>("margin");
        QTest::newRow("above cost") << 3400.0 << 2950.0 << std::optional<double>(450);
        QTest::newRow("below cost keeps its sign") << 2900.0 << 3000.0 << std::optional<double>(-100);
        QTest::newRow("decimals") << 250.5 << 230.25 << std::optional<double>(20.25);
        QTest::newRow("no purchase price") << 3400.0 << 0.0 << std::optional<double>();
        QTest::newRow("no sale price") << 0.0 << 3000.0 << std::optional<double>();
    }
    void margin() {
        QFETCH(double, sale);
        QFETCH(double, purchase);
        QFETCH(std::optional<double>, margin);
        QCOMPARE(prices::margin(cyl(sale, purchase)), margin);
    }

    void cardLines_data() {
        QTest::addColumn<CylType>("type");
        QTest::addColumn<QString>("sale");
        QTest::addColumn<QStringList>("priceLine");
        QTest::addColumn<QStringList>("stockLine");
        QTest::newRow("cylinder in stock")
            << cyl(3400, 2950, 5, 2, 3300, 2500) << u"Rs 3,400"_s
            << QStringList{u"Wholesale: 3,300"_s, u"Purchase: 2,950"_s, u"Security: 2,500"_s}
            << QStringList{u"Full: 5"_s, u"Empty: 2"_s, u"Stock value: Rs 14,750"_s};
        QTest::newRow("no wholesale, deposit or purchase price")
            << cyl(3400, 0, 3, 0) << u"Rs 3,400"_s << QStringList{u"Purchase: 0"_s}
            << QStringList{u"Full: 3"_s, u"Empty: 0"_s, u"Stock value: Rs 0"_s};
        QTest::newRow("no full cylinders")
            << cyl(3400, 2950, 0, 7) << u"Rs 3,400"_s << QStringList{u"Purchase: 2,950"_s}
            << QStringList{u"Full: 0"_s, u"Empty: 7"_s};
        QTest::newRow("negative count")
            << cyl(3400, 2950, -2, 1) << u"Rs 3,400"_s << QStringList{u"Purchase: 2,950"_s}
            << QStringList{u"Full: -2"_s, u"Empty: 1"_s};
        QTest::newRow("loose gas") << gas(250, 230.5, 20.5) << u"Rs 250/kg"_s
                                   << QStringList{u"Purchase: 230.5"_s}
                                   << QStringList{u"Gas (kg): 20.5"_s, u"Stock value: Rs 4,725.25"_s};
        QTest::newRow("loose gas run out")
            << gas(250, 230, 0) << u"Rs 250/kg"_s << QStringList{u"Purchase: 230"_s}
            << QStringList{u"Gas (kg): 0"_s};
    }
    void cardLines() {
        QFETCH(CylType, type);
        QFETCH(QString, sale);
        QFETCH(QStringList, priceLine);
        QFETCH(QStringList, stockLine);
        QCOMPARE(prices::salePriceText(type), sale);
        QCOMPARE(prices::priceLine(type), priceLine);
        QCOMPARE(prices::stockLine(type), stockLine);
    }

    void priceDialogCheck_data() {
        QTest::addColumn<QString>("sale");
        QTest::addColumn<QString>("wholesale");
        QTest::addColumn<QString>("purchase");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<double>("savedSale");
        QTest::addColumn<double>("savedWholesale");
        QTest::addColumn<double>("savedPurchase");
        QTest::newRow("all three") << u"3,400"_s << u"3300"_s << u"2950.5"_s << false << 3400.0 << 3300.0
                                   << 2950.5;
        QTest::newRow("empty wholesale and purchase read 0")
            << u"3400"_s << QString() << QString() << false << 3400.0 << 0.0 << 0.0;
        QTest::newRow("unreadable purchase reads 0")
            << u"3400"_s << u"1"_s << u"."_s << false << 3400.0 << 1.0 << 0.0;
        QTest::newRow("empty sale") << QString() << u"3300"_s << u"2950"_s << true << 0.0 << 0.0 << 0.0;
        QTest::newRow("zero sale") << u"0"_s << u"3300"_s << u"2950"_s << true << 0.0 << 0.0 << 0.0;
        QTest::newRow("unreadable sale") << u"."_s << QString() << QString() << true << 0.0 << 0.0 << 0.0;
    }
    void priceDialogCheck() {
        QFETCH(QString, sale);
        QFETCH(QString, wholesale);
        QFETCH(QString, purchase);
        QFETCH(bool, refused);
        const prices::PriceCheck c = prices::checkPrices({sale, wholesale, purchase});
        QCOMPARE(!c.prices, refused);
        if (refused) {
            QCOMPARE(QString::fromLatin1(c.refusal), u"enter_amount"_s);
            return;
        }
        QFETCH(double, savedSale);
        QFETCH(double, savedWholesale);
        QFETCH(double, savedPurchase);
        QCOMPARE(c.prices->sale, savedSale);
        QCOMPARE(c.prices->wholesale, savedWholesale);
        QCOMPARE(c.prices->purchase, savedPurchase);
    }

    void specialPriceCheck_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<double>>("price");
        QTest::newRow("price") << u"1,150.5"_s << std::optional<double>(1150.5);
        QTest::newRow("empty") << QString() << std::optional<double>();
        QTest::newRow("zero") << u"0.00"_s << std::optional<double>();
        QTest::newRow("unreadable") << u"."_s << std::optional<double>();
    }
    void specialPriceCheck() {
        QFETCH(QString, typed);
        QFETCH(std::optional<double>, price);
        QCOMPARE(prices::specialPrice(typed), price);
    }

    void hintFollowsTheChosenTypeElseTheFirst() {
        CylType a = cyl(3400, 0);
        CylType b = cyl(12000, 0);
        b.id = 2;
        QCOMPARE(prices::hintType({a, b}, 2)->price, 12000.0);
        QCOMPARE(prices::hintType({a, b}, 9)->price, 3400.0);  // an inactive type's row
        QVERIFY(!prices::hintType({}, 1));
    }

    void dayHeaders() {
        // Newest first as loaded; a change dated back on another day sits under that day.
        const QList<PriceChange> rows{
            change(0, 1, u"2025-03-05 15:07:00"_s), change(0, 2, u"2025-03-05 09:00:00"_s),
            change(0, 3, u"2025-03-04 23:59:59"_s), change(0, 4, u"2025-03-05 08:00:00"_s),
            change(0, 5, u"2024-12-31 10:00:00"_s)};
        using It = prices::HistoryItem;
        const QList<It> want{{true, 0, u"05 Mar 2025"_s},
                             {false, 0, {}},
                             {false, 1, {}},
                             {true, 2, u"04 Mar 2025"_s},
                             {false, 2, {}},
                             {true, 3, u"05 Mar 2025"_s},
                             {false, 3, {}},
                             {true, 4, u"31 Dec 2024"_s},
                             {false, 4, {}}};
        QCOMPARE(prices::historyItems(rows), want);
        QVERIFY(prices::historyItems({}).isEmpty());
    }

    void rowTexts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("sub");
        QTest::newRow("sale, opening note untranslated")
            << u"sale"_s << u"opening"_s << u"Test 11.8 · Sale price"_s << u"03:07 PM · opening"_s;
        QTest::newRow("wholesale, no note")
            << u"wholesale"_s << QString() << u"Test 11.8 · Wholesale price"_s << u"03:07 PM"_s;
        QTest::newRow("purchase") << u"purchase"_s << u"rate change"_s << u"Test 11.8 · Purchase price"_s
                                  << u"03:07 PM · rate change"_s;
    }
    void rowTexts() {
        QFETCH(QString, kind);
        QFETCH(QString, note);
        QFETCH(QString, title);
        QFETCH(QString, sub);
        const PriceChange c = change(0, 1, u"2025-03-05 15:07:00"_s, note, kind);
        QCOMPARE(prices::historyTitle(c), title);
        QCOMPARE(prices::historySub(c), sub);
    }

    void risesRedFallsGreen_data() {
        QTest::addColumn<double>("oldPrice");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("color");
        QTest::newRow("fall") << 1200.0 << 1150.0 << u"-50"_s << uint(theme::green);
        QTest::newRow("rise") << 1150.0 << 1200.0 << u"+50"_s << uint(theme::errorRed);
        QTest::newRow("same value counts as a rise") << 1200.0 << 1200.0 << u"+0"_s << uint(theme::errorRed);
        QTest::newRow("decimals") << 100.0 << 112.5 << u"+12.5"_s << uint(theme::errorRed);
        QTest::newRow("to zero") << 300.0 << 0.0 << u"-300"_s << uint(theme::green);
        QTest::newRow("thousands") << 1000.0 << 12500.0 << u"+11,500"_s << uint(theme::errorRed);
        QTest::newRow("opening price") << 0.0 << 3400.0 << QString() << 0u;
    }
    void risesRedFallsGreen() {
        QFETCH(double, oldPrice);
        QFETCH(double, price);
        QFETCH(QString, text);
        QFETCH(uint, color);
        const std::optional<prices::Difference> d = prices::difference(change(oldPrice, price));
        QCOMPARE(d.has_value(), !text.isEmpty());
        if (!d) return;
        QCOMPARE(d->text, text);
        QCOMPARE(uint(d->color), color);
    }
};

TANKORA_TEST_GUILESS_MAIN(TstPriceLogic)
#include "tst_price_logic.moc"
