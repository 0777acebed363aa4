#pragma once
// The stock screen's figures without widgets: what the stock is worth and the totals
// strip. The current-prices tab shows the same value bar.
#include <QList>
#include <QMap>
#include <QString>

#include "data/models.h"

namespace tankora::stock {

struct StockValue {
    double cost = 0;  // at purchase price
    double sale = 0;  // at the retail sale price
};

// Over the active types only: full cylinders (gas kilograms for loose gas), a negative
// quantity counting 0, empties never; unrounded.
StockValue stockValue(const QList<CylType>& types);

struct StockTotals {
    qint64 full = 0;
    qint64 empty = 0;
    qint64 withCustomers = 0;
    qint64 totalOwned = 0;
};

// Full and empty summed over the active types as stored (negatives lower the sum);
// cylinders with customers over the whole map, whatever the type.
StockTotals stockTotals(const QList<CylType>& types, const QMap<qint64, qint64>& withCustomers);

// What a loose-gas type can be filled from: the active cylinder types with a weight
// and at least one full cylinder, heaviest first, equal weights in the given order.
QList<CylType> fillSources(const QList<CylType>& types);
// The gas that `count` cylinders of `source` hold, as the fill stores it (2 decimals).
double fillKg(const CylType& source, qint64 count);

// A count change: "+n" from 1 up, else plainly with its own minus sign.
QString signedCount(qint64 n);
// A kilogram change: "+" above 0 (a negative one has its own sign), fmt::num0, " kg".
QString kgChange(double kg);

// The card's price line: the sale price (per kg for loose gas), and the wholesale price
// when a cylinder type has one.
QString priceLine(const CylType& t);

// The delete question's message: hidden or deleted as the history says, and the full
// and empty counts when either is not 0.
QString deleteTypeMessage(const CylType& t, bool hasHistory);

// One stock move as the history shows it; a change that is 0 is an empty text.
struct MoveLine {
    QString title;     // type · reason label ("mv_" + reason)
    QString subtitle;  // date and time, then " · " + the reference when there is one
    QString kg;        // kgChange, green above 0 else red
    QString full;      // "Full +n", green from 1 up else red
    QString empty;     // "Empty +n", always amber
};
MoveLine moveLine(const StockMove& m);

}  // namespace tankora::stock
