#pragma once
// The price screens' rules that need no widget: what a type card says (prices, stock,
// stock value, margin), the checks of the price dialog and of the special-price dialog,
// and how the price history reads (day headers, titles, rises and falls).
#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <optional>

#include "data/models.h"

namespace tankora::prices {

// ---- Type cards ---------------------------------------------------------------------

// Sale minus purchase price, only when both are above 0 (negative when the type sells
// below cost).
std::optional<double> margin(const CylType& t);
// The sale price as the card shows it: money, and "/kg" for loose gas.
QString salePriceText(const CylType& t);
// The grey price line's texts: wholesale (when above 0), purchase (always), security
// (when above 0).
QStringList priceLine(const CylType& t);
// The stock line's texts: the gas in kilograms or the full and empty counts, then the
// stock at its purchase price when there is stock.
QStringList stockLine(const CylType& t);

// ---- The price dialog -----------------------------------------------------------------

// The three prices as typed.
struct PriceTexts {
    QString sale;
    QString wholesale;
    QString purchase;
};
// The prices the dialog stores: wholesale and purchase read 0 when empty or unreadable.
struct Prices {
    double sale = 0;
    double wholesale = 0;
    double purchase = 0;
};
// What the dialog's save does with the typed texts: the prices, or the text key of its
// refusal ("enter_amount" while the sale price is not above 0).
struct PriceCheck {
    std::optional<Prices> prices;
    const char* refusal = nullptr;
};
PriceCheck checkPrices(const PriceTexts& typed);

// The special price typed, or nothing (refusal "enter_amount") unless above 0.
std::optional<double> specialPrice(const QString& typed);
// The type whose sale price the special-price dialog's hint shows: the chosen one when
// it is among the active types, else the first active type; none without active types.
std::optional<CylType> hintType(const QList<CylType>& active, qint64 chosenTypeId);

// ---- The price history ----------------------------------------------------------------

// One line of the history list: a day header, or the change at `row` of the loaded rows.
struct HistoryItem {
    bool header = false;
    int row = -1;  // the change's index (its day's first change for a header)
    QString day;   // the header's "dd MMM yyyy"
    bool operator==(const HistoryItem& o) const { return header == o.header && row == o.row && day == o.day; }
};
// The rows in order with a day header before the first and before each row whose stored
// day differs from the row above it.
QList<HistoryItem> historyItems(const QList<PriceChange>& rows);
// type name + " · " + the kind's text.
QString historyTitle(const PriceChange& c);
// The time of the stored date ("hh:mm a"), then " · " + the note when there is one.
QString historySub(const PriceChange& c);
// The change from the old price, only when there was one above 0: "+" and red for a rise
// or the same value, its minus sign and green for a fall.
struct Difference {
    QString text;
    QRgb color = 0;
};
std::optional<Difference> difference(const PriceChange& c);

}  // namespace tankora::prices
