// What the stock screen and the current-prices tab count and value, without widgets.
#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TstStockFigures)
#include "tst_stock_figures.moc"
