/*
 * Pure functions that turn cylinder types and stock moves into the stock screen's numbers and
 * texts. They cover the value and totals over the active types, which cylinder types a loose-gas
 * type can be filled from and how many kilograms they give, and the labels for prices, delete
 * questions and history rows. No state is kept between calls.
 */
#include "ui/stock/stock_figures.h"

#include <algorithm>

#include "core/fmt.h"
#include "core/strings.h"

namespace tankora::stock {

StockValue stockValue(const QList<CylType>& types) {
    StockValue v;
    for (const CylType& t : types) {
        if (!t.active) continue;
        // Loose gas counts its kilograms, other types their full cylinders. For example, 3 full at
        // purchase 20 and sale 30 add 60 to cost and 90 to sale, while a count of -2 adds nothing.
        const double qty = std::max(0.0, t.byKg() ? t.gasKg : double(t.fullQty));
        v.cost += qty * t.purchasePrice;
        v.sale += qty * t.price;
    }
    return v;
}

StockTotals stockTotals(const QList<CylType>& types, const QMap<qint64, qint64>& withCustomers) {
    StockTotals s;
    for (const CylType& t : types) {
        if (!t.active) continue;
        s.full += t.fullQty;
        s.empty += t.emptyQty;
    }
    // The map is summed without checking it against the types, so cylinders with customers of an
    // inactive or unlisted type still count.
    for (qint64 n : withCustomers) s.withCustomers += n;
    // For example, 5 full, 2 empty and 3 with customers give 10 owned.
    s.totalOwned = s.full + s.empty + s.withCustomers;
    return s;
}

QList<CylType> fillSources(const QList<CylType>& types) {
    QList<CylType> out;
    for (const CylType& t : types)
        if (t.active && !t.byKg() && t.kg > 0 && t.fullQty >= 1) out << t;
    // Sorted by weight, largest first, with a stable sort so equal weights keep their input order:
    // weights 11, 45, 11 become 45, 11, 11, with the two 11s in their original order.
    std::stable_sort(out.begin(), out.end(), [](const CylType& a, const CylType& b) { return a.kg > b.kg; });
    return out;
}

double fillKg(const CylType& source, qint64 count) {
    // For example, 3 cylinders of 12.5 kg give 37.5.
    return fmt::round2(double(count) * source.kg);
}

QString signedCount(qint64 n) {
    // Zero gets no sign: 0 gives "0", 2 gives "+2" and -1 gives "-1".
    return n >= 1 ? QStringLiteral("+") + QString::number(n) : QString::number(n);
}

QString kgChange(double kg) {
    return (kg > 0 ? QStringLiteral("+") : QString()) + fmt::num0(kg) + QStringLiteral(" kg");
}

QString priceLine(const CylType& t) {
    const QString sale = strings::t("sale") + QStringLiteral(": ") + fmt::money(t.price);
    if (t.byKg()) return sale + QStringLiteral("/kg");
    if (t.wholesalePrice > 0)
        return sale + QStringLiteral(" · ") + strings::t("wholesale") + QStringLiteral(": ") +
               fmt::money(t.wholesalePrice);
    return sale;
}

QString deleteTypeMessage(const CylType& t, bool hasHistory) {
    QString msg = strings::t(hasHistory ? "delete_type_used" : "delete_type_msg");
    if (t.fullQty != 0 || t.emptyQty != 0)
        msg += QStringLiteral("\n\n") + strings::t("delete_type_stock") + u' ' + strings::t("full") +
               QStringLiteral(": ") + QString::number(t.fullQty) + QStringLiteral(", ") +
               strings::t("empty") + QStringLiteral(": ") + QString::number(t.emptyQty) + u'.';
    return msg;
}

MoveLine moveLine(const StockMove& m) {
    MoveLine l;
    l.title = m.typeName + QStringLiteral(" · ") + strings::t(QStringLiteral("mv_") + m.reason);
    l.subtitle = fmt::fDateTime(m.date);
    if (!m.ref.isEmpty()) l.subtitle += QStringLiteral(" · ") + m.ref;
    // A delta of 0 leaves its text empty, and MovesList shows nothing for an empty text.
    if (m.kgDelta != 0) l.kg = kgChange(m.kgDelta);
    if (m.fullDelta != 0) l.full = strings::t("full") + u' ' + signedCount(m.fullDelta);
    if (m.emptyDelta != 0) l.empty = strings::t("empty") + u' ' + signedCount(m.emptyDelta);
    return l;
}

}  // namespace tankora::stock
