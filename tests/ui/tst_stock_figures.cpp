// What the stock screen and the current-prices tab count and value, without widgets.
#include <QtTest>

#include "core/strings.h"
#include "support/test_env.h"
#include "ui/stock/stock_figures.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

// A type sold by the cylinder, or by the kilogram when `gasKg` is given.
CylType cyl(qint64 id, qint64 full, qint64 empty, double price, double cost, bool active = true) {
    CylType t;
    t.id = id;
    t.name = u"type %1"_s.arg(id);
    t.fullQty = full;
    t.emptyQty = empty;
    t.price = price;
    t.wholesalePrice = price - 100;
    t.purchasePrice = cost;
    t.active = active;
    return t;
}
CylType gas(qint64 id, double kg, double price, double cost, bool active = true) {
    CylType t = cyl(id, 0, 0, price, cost, active);
    t.unit = u"kg"_s;
    t.gasKg = kg;
    return t;
}

using Held = QMap<qint64, qint64>;

}  // namespace

class TstStockFigures : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { strings::setLang(u"en"_s); }

    void stockValue_data() {
        QTest::addColumn<QList<CylType>>("types");
        QTest::addColumn<double>("cost");
        QTest::addColumn<double>("sale");
        QTest::newRow("no types") << QList<CylType>{} << 0.0 << 0.0;
        // Empties never count; the wholesale price is not used.
        QTest::newRow("full cylinders only")
            << QList<CylType>{cyl(1, 10, 7, 3000, 2500)} << 25000.0 << 30000.0;
        QTest::newRow("inactive skipped")
            << QList<CylType>{cyl(1, 2, 0, 3000, 2500), cyl(2, 50, 5, 9000, 8000, false)} << 5000.0 << 6000.0;
        QTest::newRow("negative count is 0")
            << QList<CylType>{cyl(1, -3, 4, 3000, 2500), cyl(2, 1, 0, 100, 80)} << 80.0 << 100.0;
        QTest::newRow("gas by the kilogram")
            << QList<CylType>{gas(1, 45.5, 280, 250), cyl(2, 1, 0, 3000, 2500)} << 45.5 * 250 + 2500
            << 45.5 * 280 + 3000;
        QTest::newRow("negative gas is 0") << QList<CylType>{gas(1, -2.5, 280, 250)} << 0.0 << 0.0;
        QTest::newRow("type without a price")
            << QList<CylType>{cyl(1, 4, 0, 0, 0), cyl(2, 3, 0, 0, 1000)} << 3000.0 << 0.0;
        // Unrounded: fmt::money rounds on screen.
        QTest::newRow("kilograms not rounded") << QList<CylType>{gas(1, 0.333, 3, 3)} << 0.999 << 0.999;
    }
    void stockValue() {
        QFETCH(QList<CylType>, types);
        QFETCH(double, cost);
        QFETCH(double, sale);
        const stock::StockValue v = stock::stockValue(types);
        QCOMPARE(v.cost, cost);
        QCOMPARE(v.sale, sale);
    }

    void totals_data() {
        QTest::addColumn<QList<CylType>>("types");
        QTest::addColumn<Held>("held");
        QTest::addColumn<QList<qint64>>("expected");  // full, empty, with customers, total owned
        QTest::newRow("nothing") << QList<CylType>{} << Held{} << QList<qint64>{0, 0, 0, 0};
        QTest::newRow("active types") << QList<CylType>{cyl(1, 10, 3, 1, 1), cyl(2, 4, 6, 1, 1)}
                                      << Held{{1, 5}} << QList<qint64>{14, 9, 5, 28};
        // Held cylinders count whatever the type, hidden or gone.
        QTest::newRow("inactive adds only its held")
            << QList<CylType>{cyl(1, 10, 3, 1, 1), cyl(2, 40, 40, 1, 1, false)} << Held{{2, 7}, {99, 1}}
            << QList<qint64>{10, 3, 8, 21};
        QTest::newRow("negative lowers the sum") << QList<CylType>{cyl(1, -3, 0, 1, 1), cyl(2, 5, -1, 1, 1)}
                                                 << Held{} << QList<qint64>{2, -1, 0, 1};
        QTest::newRow("loose gas adds nothing") << QList<CylType>{gas(1, 120, 280, 250), cyl(2, 2, 2, 1, 1)}
                                                << Held{} << QList<qint64>{2, 2, 0, 4};
    }
    void totals() {
        QFETCH(QList<CylType>, types);
        QFETCH(Held, held);
        QFETCH(QList<qint64>, expected);
        const stock::StockTotals s = stock::stockTotals(types, held);
        QCOMPARE((QList<qint64>{s.full, s.empty, s.withCustomers, s.totalOwned}), expected);
    }

    // Heaviest first, equal weights in the given order; only active cylinder types with
    // a weight and a full cylinder.
    void fillSourcesOrder() {
        auto weighed = [](qint64 id, double kg, qint64 full, bool active = true) {
            CylType t = cyl(id, full, 0, 1, 1, active);
            t.kg = kg;
            return t;
        };
        const QList<CylType> all{weighed(1, 11.8, 4),      gas(2, 50, 1, 1),    weighed(3, 45.4, 1),
                                 weighed(4, 11.8, 2),      weighed(5, 0, 9),    weighed(6, 45.4, 0),
                                 weighed(7, 60, 5, false), weighed(8, 11.8, -1)};
        QList<qint64> ids;
        for (const CylType& t : stock::fillSources(all)) ids << t.id.value_or(0);
        QCOMPARE(ids, (QList<qint64>{3, 1, 4}));
        CylType three = weighed(9, 11.8, 3);
        QCOMPARE(stock::fillKg(three, 3), 35.4);
        QCOMPARE(stock::fillKg(three, 2), 23.6);
    }

    void moveLine_data() {
        QTest::addColumn<double>("kg");
        QTest::addColumn<qint64>("full");
        QTest::addColumn<qint64>("empty");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QStringList>("shown");  // title, subtitle, kg, full, empty
        const QString when = u"05 Mar 2025, 03:07 PM"_s;
        QTest::newRow("purchase") << 0.0 << qint64(5) << qint64(-5) << u"purchase"_s << u"P-00012"_s
                                  << QStringList{u"12 kg · Purchase"_s, when + u" · P-00012"_s, QString(),
                                                 u"Full +5"_s, u"Empty -5"_s};
        QTest::newRow("gas down, no ref")
            << -2.5 << qint64(0) << qint64(0) << u"adjust"_s << QString()
            << QStringList{u"12 kg · Adjustment"_s, when, u"-2.5 kg"_s, QString(), QString()};
        QTest::newRow("gas filled") << 23.6 << qint64(0) << qint64(0) << u"fill"_s << u"2 x 11.8"_s
                                    << QStringList{u"12 kg · Filled from cylinder"_s, when + u" · 2 x 11.8"_s,
                                                   u"+23.6 kg"_s, QString(), QString()};
        QTest::newRow("unknown reason")
            << 0.0 << qint64(-1) << qint64(1) << u"swap"_s << QString()
            << QStringList{u"12 kg · mv_swap"_s, when, QString(), u"Full -1"_s, u"Empty +1"_s};
    }
    void moveLine() {
        QFETCH(double, kg);
        QFETCH(qint64, full);
        QFETCH(qint64, empty);
        QFETCH(QString, reason);
        QFETCH(QString, ref);
        QFETCH(QStringList, shown);
        StockMove m;
        m.typeName = u"12 kg"_s;
        m.date = u"2025-03-05 15:07:00"_s;
        m.kgDelta = kg;
        m.fullDelta = full;
        m.emptyDelta = empty;
        m.reason = reason;
        m.ref = ref;
        const stock::MoveLine l = stock::moveLine(m);
        QCOMPARE((QStringList{l.title, l.subtitle, l.kg, l.full, l.empty}), shown);
    }

    void priceLine_data() {
        QTest::addColumn<CylType>("type");
        QTest::addColumn<QString>("line");
        CylType plain = cyl(1, 0, 0, 3250, 1);
        plain.wholesalePrice = 0;
        QTest::newRow("no wholesale") << plain << u"Sale: Rs 3,250"_s;
        QTest::newRow("wholesale") << cyl(2, 0, 0, 3250, 1) << u"Sale: Rs 3,250 · Wholesale: Rs 3,150"_s;
        QTest::newRow("loose gas") << gas(3, 10, 290, 250) << u"Sale: Rs 290/kg"_s;
    }
    void priceLine() {
        QFETCH(CylType, type);
        QFETCH(QString, line);
        QCOMPARE(stock::priceLine(type), line);
    }

    void deleteMessage_data() {
        QTest::addColumn<CylType>("type");
        QTest::addColumn<bool>("history");
        QTest::addColumn<QString>("message");
        const QString msg = strings::t("delete_type_msg");
        const QString used = strings::t("delete_type_used");
        QTest::newRow("nothing") << cyl(1, 0, 0, 1, 1) << false << msg;
        QTest::newRow("stock") << cyl(1, 10, 3, 1, 1) << false
                               << msg + u"\n\nIt still has stock. Full: 10, Empty: 3."_s;
        QTest::newRow("negative") << cyl(1, 0, -2, 1, 1) << true
                                  << used + u"\n\nIt still has stock. Full: 0, Empty: -2."_s;
        QTest::newRow("gas not mentioned") << gas(1, 45, 1, 1) << true << used;
    }
    void deleteMessage() {
        QFETCH(CylType, type);
        QFETCH(bool, history);
        QFETCH(QString, message);
        QCOMPARE(stock::deleteTypeMessage(type, history), message);
    }
};

TANKORA_TEST_GUILESS_MAIN(TstStockFigures)
#include "tst_stock_figures.moc"
