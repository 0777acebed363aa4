/*
 * Widget-free helpers for the price screens: they turn a CylType or PriceChange into the texts and
 * values that the cards, dialogs and history list show, and they check typed prices. They keep no
 * state and work only on their arguments. Margins, stock values and differences go through
 * fmt::round2 before they are shown.
 */
#include "ui/prices/price_logic.h"

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"

namespace tankora::prices {

namespace {

QString labelled(const char* key, const QString& value) {
    return strings::t(key) + QStringLiteral(": ") + value;
}

}  // namespace

std::optional<double> margin(const CylType& t) {
    // The negated comparisons also refuse NaN, so a sale price of 0 or an unreadable purchase
    // price gives no margin.
    if (!(t.price > 0) || !(t.purchasePrice > 0)) return std::nullopt;
    return fmt::round2(t.price - t.purchasePrice);
}

QString salePriceText(const CylType& t) {
    return fmt::money(t.price) + (t.byKg() ? QStringLiteral("/kg") : QString());
}

QStringList priceLine(const CylType& t) {
    QStringList out;
    if (t.wholesalePrice > 0) out << labelled("wholesale", fmt::num0(t.wholesalePrice));
    out << labelled("purchase", fmt::num0(t.purchasePrice));
    if (t.deposit > 0) out << labelled("security", fmt::num0(t.deposit));
    return out;
}

QStringList stockLine(const CylType& t) {
    QStringList out;
    double qty = 0;
    if (t.byKg()) {
        out << labelled("gas_kg_label", fmt::num0(t.gasKg));
        qty = t.gasKg;
    } else {
        out << labelled("stock_full", QString::number(t.fullQty))
            << labelled("stock_empty", QString::number(t.emptyQty));
        // Countable stock is valued by its full cylinders only; empties add nothing.
        qty = double(t.fullQty);
    }
    // For example, 10 full cylinders at a purchase price of 850 give a stock value of 10 × 850 =
    // 8500.
    if (qty > 0) out << labelled("stock_value", fmt::money(fmt::round2(qty * t.purchasePrice)));
    return out;
}

PriceCheck checkPrices(const PriceTexts& typed) {
    Prices p;
    p.sale = fmt::parseNum(typed.sale);
    // Only the sale price can cause a refusal; the other two are taken as parsed.
    if (!(p.sale > 0)) return {std::nullopt, "enter_amount"};
    p.wholesale = fmt::parseNum(typed.wholesale);
    p.purchase = fmt::parseNum(typed.purchase);
    return {p, nullptr};
}

std::optional<double> specialPrice(const QString& typed) {
    const double v = fmt::parseNum(typed);
    if (!(v > 0)) return std::nullopt;
    return v;
}

std::optional<CylType> hintType(const QList<CylType>& active, qint64 chosenTypeId) {
    for (const CylType& t : active)
        if (t.id == chosenTypeId) return t;
    if (active.isEmpty()) return std::nullopt;
    return active.front();
}

QList<HistoryItem> historyItems(const QList<PriceChange>& rows) {
    QList<HistoryItem> out;
    out.reserve(rows.size() + 16);
    QDate last;
    for (int i = 0; i < rows.size(); ++i) {
        const QDate day = fmt::fromDb(rows[i].date).date();
        // Days are compared as the dates of the parsed stored text, while the header shows
        // fmt::fDate of that text. For rows on days 3, 3 and 2 this gives: header, row, row,
        // header, row.
        if (i == 0 || day != last) out.push_back({true, i, fmt::fDate(rows[i].date)});
        last = day;
        out.push_back({false, i, QString()});
    }
    return out;
}

QString historyTitle(const PriceChange& c) {
    return c.typeName + QStringLiteral(" · ") + strings::t(QStringLiteral("pk_") + c.kind);
}

QString historySub(const PriceChange& c) {
    QString s = fmt::fTime(c.date);
    if (!c.note.isEmpty()) s += QStringLiteral(" · ") + c.note;
    return s;
}

std::optional<Difference> difference(const PriceChange& c) {
    if (!(c.oldPrice > 0)) return std::nullopt;
    // Rounding first turns a float difference such as -0.001 into 0, which then shows as "+0"
    // rather than as a fall.
    const double d = fmt::round2(c.price - c.oldPrice);
    if (d >= 0) return Difference{QStringLiteral("+") + fmt::num0(d), theme::errorRed};
    return Difference{fmt::num0(d), theme::green};
}

}  // namespace tankora::prices
