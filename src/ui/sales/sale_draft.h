#pragma once
// The figures and save checks of a new sale, without widgets: the price each line starts
// at, what the payment panel shows (subtotal, deposit, discount, total, paid now, what
// stays as udhaar), the order in which saving refuses, the stock-short question, and the
// status word a stored sale carries in lists.
#include <QList>
#include <QMap>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <optional>

#include "data/models.h"

namespace tankora::sales {

enum class PayMode { full, partial, udhaar };

// What the new-sale screen holds while it is edited.
struct SaleDraft {
    QList<SaleLine> lines;
    bool hasCustomer = false;  // false: a walk-in sale
    bool chargeDeposit = false;
    PayMode mode = PayMode::full;
    QString discountText;
    QString paidText;  // "amount paid now", read only in partial mode
    QString note;
};

// The price a line starts at: the customer's special price for the type, else the
// wholesale price for a wholesale customer when the type has one, else the retail price.
// `customerType` is empty for a walk-in sale.
double linePrice(const CylType& type, const QString& customerType, const QMap<qint64, double>& specials);

double subtotal(const SaleDraft& d);
// The deposit the switch would charge (shown under it whether on or off).
double depositIfCharged(const SaleDraft& d);
// What the sale charges as deposit: 0 for walk-in or with the switch off.
double deposit(const SaleDraft& d);
double discount(const SaleDraft& d);
// Subtotal + deposit - discount, never below 0.
double total(const SaleDraft& d);
// The total for walk-in or "full", 0 for "udhaar", the typed amount for "partial".
double paidAmount(const SaleDraft& d);
// What stays as udhaar (total - paid now); shown only above the money tolerance.
double due(const SaleDraft& d);
bool showsDue(const SaleDraft& d);
// The deposit switch shows for a customer with a cylinder leaving unreturned on a type
// that has a deposit.
bool offersDeposit(const SaleDraft& d);
// The method picker shows only while something is paid now.
bool showsMethod(const SaleDraft& d);

// A line asks for more than the stock loaded with the screen (negative stock counts 0).
bool lineShort(const SaleLine& line);
// The text key of the first check that refuses the save, or nothing.
std::optional<const char*> saveRefusal(const SaleDraft& d);
// The stock-short question's message for the short lines, or empty when none is short:
// one text per short line, a blank line, then the advice of the first short line.
QString stockShortMessage(const QList<SaleLine>& lines);

// Whether leaving the screen would lose input: a used line, a discount, a note, or a
// partial amount.
bool dirty(const SaleDraft& d);

// The kilogram field keeps the longest leading part of the text with at most 5 whole
// digits and 2 decimals.
QString kgInput(const QString& typed);
// The kilograms an amount of money buys at `price` per kg (2 decimals; 0 at price 0).
double kgForMoney(double amount, double price);

// "paid" within the money tolerance of the total, else "partial" when something was
// paid, else "udhaar"; the status word's colour.
const char* statusKey(double total, double paid);
QRgb statusColor(const char* key);

}  // namespace tankora::sales
