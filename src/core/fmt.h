#pragma once
// Formatting and parsing shared by every screen, receipt, export and repository
// operation: stored date texts, display forms of dates, money and numbers,
// document references, initials and the reporting periods.
//
// Every name and symbol is English (United States), whatever the system locale.
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace tankora {

// Reporting periods, in the order the period choosers show them.
enum class Period { today = 0, week = 1, month = 2, all = 3 };

namespace fmt {

// The locale of every date and number pattern here: English (United States).
const QLocale& usLocale();

// The currency symbol shown before amounts ("Rs" until settings are loaded).
// Written only by AppState; readable from any thread.
QString currencySymbol();
void setCurrencySymbol(const QString& symbol);

// ---- Dates --------------------------------------------------------------
// Stored date texts are local time "yyyy-MM-dd HH:mm:ss"; they compare in
// time order as plain text.

// The stored date text of `dt` in local time.
QString toDb(const QDateTime& dt);
// The day key "yyyy-MM-dd" (the dashboard's week chart groups by it).
QString dayKey(const QDate& day);

// The local date and time a stored date text denotes; nothing when it does not
// parse. Also reads the ISO forms ("T" separator, milliseconds, an offset).
std::optional<QDateTime> tryFromDb(const QString& text);
// As tryFromDb, the current time when the text does not parse.
QDateTime fromDb(const QString& text);

// Display forms of a stored date text; empty when the text is no date, so a
// damaged row never shows as if it happened now.
QString fDate(const QString& dbText);      // 05 Mar 2025
QString fTime(const QString& dbText);      // 03:07 PM
QString fDateTime(const QString& dbText);  // 05 Mar 2025, 03:07 PM
// Weekday and date of a date and time (Mon, 14 Dec 2026); empty when invalid.
QString fDay(const QDateTime& dt);

// ---- Numbers and money --------------------------------------------------

// Two decimals as a shop reads the amount: the decimal value's halves away from zero
// (1.005 -> 1.01, 0.285 -> 0.29, -0.125 -> -0.13), never "-0". The one rounding of
// the app: what is stored and what is shown agree. Values from 1e15 up, and values
// that are not finite, pass unchanged.
double round2(double value);

// Grouped number with at most two decimals and no trailing zeros (1,250 / 12.5).
QString num0(double value);
// Currency symbol, a blank, "-" for a negative shown value, then num0 of the
// absolute value (Rs 1,250, Rs -300, Rs 12.75).
QString money(double value);
// Text to pre-fill a number field: empty for 0, no decimals when whole,
// else the shortest text that reads back as the same number.
QString numInput(double value);
// Commas removed, blanks trimmed, parsed; 0 when it does not parse or is not
// a finite number.
double parseNum(const QString& text);
// As parseNum for whole numbers; 0 when it does not parse or does not fit an int.
int parseInt(const QString& text);

// ---- Tolerances -----------------------------------------------------------
// Amounts within 0.009 count as equal (a crumb below a cent), kilograms within
// 0.001. The comparisons allow for the binary noise of sums (1000.009 - 1000 is
// a hair above 0.009), so an amount on the edge is judged as the decimal it is.

inline constexpr double kMoneyTolerance = 0.009;
inline constexpr double kKgTolerance = 0.001;
// Far below any cent or gram, far above the rounding error of a shop's sums.
inline constexpr double kToleranceSlack = 1e-7;

// a is more than b by more than the money tolerance (a balance above 0.009 owes).
inline bool moneyAbove(double a, double b = 0) {
    return a - b > kMoneyTolerance + kToleranceSlack;
}
// a is less than b by more than the money tolerance (a balance below -0.009 is an advance).
inline bool moneyBelow(double a, double b = 0) {
    return b - a > kMoneyTolerance + kToleranceSlack;
}
// a and b are within the money tolerance of each other.
inline bool moneyEqual(double a, double b = 0) {
    return !moneyAbove(a, b) && !moneyBelow(a, b);
}
// kilograms a are more than b by more than the kilogram tolerance.
inline bool kgAbove(double a, double b) {
    return a - b > kKgTolerance + kToleranceSlack;
}

// ---- Document references ------------------------------------------------

// prefix + "-" + the number padded to 5 digits (S-00042); without a number
// (still waiting for the server's), prefix + "-" + the text of doc_pending.
QString docRef(const QString& prefix, std::optional<qint64> number);
QString saleNo(qint64 number);      // S-00042
QString purchaseNo(qint64 number);  // P-00042

// ---- Other --------------------------------------------------------------

// The translated name of a payment method code (cash gives Cash).
QString methodLabel(const QString& method);
// Up to two upper-case initials of a name; "?" when it holds no word.
QString initials(const QString& name);

// A range of stored date texts: from included, to excluded.
struct DateRange {
    QString from;
    QString to;
};
// The date range of a period around `now` (the current time when invalid).
// Days are calendar days, so a day with a clock change is still one day.
DateRange periodRange(Period period, const QDateTime& now = QDateTime());
// The translated label of a period (Today, Last 7 days, This month, All).
QString periodLabel(Period period);

}  // namespace fmt
}  // namespace tankora
