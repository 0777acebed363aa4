#pragma once
// The collection screens' figures and checks, free of widgets: the receive form's save
// checks, the customer's balance before and after the payment (an amount above the
// balance becomes an advance), the full-balance chip, the sheet's balance line and
// delete rule, and the texts of the credit list's and the history's summary strips.
#include <QList>
#include <QString>

#include <optional>

#include "data/models.h"

namespace tankora::payments {

// The first failing save check of the receive form, as a text key: no customer comes
// before the amount, an amount that is not above 0 (empty, "0", ".") is refused.
std::optional<const char*> saveCheck(bool hasCustomer, const QString& amountText);

// The customer's balance once `amount` is received: nothing bounds the amount, so the
// part above the balance becomes an advance (a balance below 0).
double balanceAfter(double balanceBefore, double amount);

// How a balance reads after a payment: "remaining_balance" with the balance while it is
// 0 or more (within the money tolerance), else "advance" with its size; `owes` (shown in
// red) while above the tolerance, else green.
struct BalanceLine {
    const char* key = "remaining_balance";
    double figure = 0;
    bool owes = false;
};
BalanceLine balanceLine(double balance);

// The chip that fills in the whole balance ("Full: Rs 1,500"), only for a balance above
// the tolerance; with the amount text it puts into the field.
struct FullChip {
    QString label;
    QString amountText;
};
std::optional<FullChip> fullChip(double balance);

// The form's preview under the amount: the balance it leaves, once an amount is typed
// for a chosen customer ("Remaining udhaar: Rs 300", "Advance: Rs 800").
std::optional<QString> afterText(std::optional<double> balanceBefore, const QString& amountText);

// Whether the payment sheet offers "Delete": a payment on account (a sale's payment
// goes with its sale), not the one just saved, and not for a salesman.
bool canDelete(const Payment& payment, bool justSaved, const QString& role);

// Who paid, as the history and the sheet show it.
QString payerName(const Payment& payment);
// The sale column of the history: the sale's reference, or "-" on account.
QString saleCell(const Payment& payment);

// The credit list's strip: the customers listed and the sum of their balances.
struct UdhaarSummary {
    int count = 0;
    double total = 0;
};
UdhaarSummary udhaarSummary(const QList<Customer>& owing);
// "Total udhaar · 12 Customers".
QString udhaarCaption(int count);
// "7 Payments".
QString paymentsCaption(qint64 count);

}  // namespace tankora::payments
