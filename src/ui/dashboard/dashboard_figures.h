#pragma once
// The dashboard's texts and geometry, without widgets: which layout a width gets, the
// actions each role sees, the figure lines, the low-stock line, the stock card's level,
// the week bars (heights, short amounts, labels) and the getting-started steps. The
// dashboard's widgets only paint what these return.
#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>

#include "data/models.h"
#include "widgets/icons.h"

namespace tankora::dashboard {

// The wide layout from this content width on (exactly this width is wide).
inline constexpr double kWideFrom = 900;
bool isWide(double width);

// The quick actions, in the order a row shows them.
enum class Action { newSale, receivePayment, newPurchase, sales, addCustomer, prices, udhaar };
// Wide: new sale, receive, (managers) new purchase, add customer, (managers) prices.
// Narrow: always four, without new sale: the salesman gets sales and udhaar in place
// of new purchase and prices.
QList<Action> actions(bool wide, bool canManage);
// The action's label key.
const char* actionKey(Action a);

// "Assalam-o-Alaikum, <owner>", or the greeting alone without an owner name.
QString greeting(const QString& ownerName);
// "12 bills · 30 cyl".
QString todayLine(qint64 bills, qint64 cylinders);
// "3 Customers".
QString owingLine(qint64 customers);
// Every low type in order, joined by "  ·  ": "11.8 kg: 3 Full", "Loose gas: 4.5 kg".
QString lowStockLine(const QList<CylType>& low);

// The unit of loose gas, "kg".
QString kgUnit();

// ---- Stock card ----
// Gas in stock for loose gas, full cylinders otherwise.
double stockOf(const CylType& t);
// stock / max(3 x low level, 1), clamped to 0..1.
double stockLevel(const CylType& t);

// ---- Week bars ----
inline constexpr double kBarMax = 76;
inline constexpr double kBarStub = 3;
// A day total as a short text: 850, 1.5k, 12k, 1.0M (only for totals above 0).
QString shortAmount(double v);
// max(3, v x 76 / max) when max > 0, else 3; a total at or below 0 is a stub.
double barHeight(double v, double max);

struct WeekBar {
    QString day;     // "Mon": the date's English three-letter name
    double height;   // see barHeight
    QString amount;  // shortAmount, empty for a day without sales
    bool today;      // the last column
};
struct Week {
    double total = 0;  // the seven totals summed
    QList<WeekBar> bars;
};
Week week(const QList<std::pair<QDateTime, double>>& days);

// ---- Getting started ----
enum class Step { stock, customer, sale };
struct GsStep {
    Step step;
    bool done;
    icons::Icon icon;
    const char* titleKey;
    const char* subKey;
    const char* buttonKey;
};
// The three steps in order, each with its done flag from the figures.
QList<GsStep> gettingStarted(const DashStats& s);
int stepsDone(const QList<GsStep>& steps);
// "1 / 3 steps done".
QString stepsLine(int done, int of);

}  // namespace tankora::dashboard
