#pragma once
// The customer screens' rules that need no widget: what an empty list says, the
// opening balance a form's fields give, the picker row's sub-line and the checks of
// a return of empties.
#include <QList>
#include <QString>

#include <optional>

#include "data/models.h"

namespace tankora::customers {

// What an empty customer list shows: the text key and whether the add button goes
// with it. A search that found nothing says so; under "udhaar" nobody owes; only an
// unfiltered, unsearched list is a shop without customers.
struct EmptyText {
    const char* key;
    bool addButton;
};
EmptyText listEmpty(const QString& search, const QString& filter);

// The opening balance the form stores: the typed amount (0 when empty), negative for
// an advance.
double openingFrom(const QString& amountText, bool advance);

// The picker row's grey line: the phone when there is one, the translated type, and
// "<n> cyl" when the customer holds any, joined with " · ".
QString subLine(const Customer& c);

// Why a return of `qty` empties with `refund` cannot be recorded against what the
// customer holds of that type (the translated message), or nothing when it can.
// Returning nothing at all is no failure: the dialog simply stores nothing.
std::optional<QString> returnRefusal(const HeldCyl& held, qint64 qty, double refund);

}  // namespace tankora::customers

namespace tankora::customers {

// The ledger as the customer page lists it: newest first, the opening line last and
// only when it carries an amount.
QList<LedgerEntry> ledgerShown(const QList<LedgerEntry>& oldestFirst);
// A ledger row's bold title ("Sale S-00012", "Payment received", "Opening balance"),
// its grey line (the date, except on the opening line, and the detail, joined with
// " · ") and its amount ("+ Rs 300" for a debit, else "- Rs 1,000").
QString ledgerTitle(const LedgerEntry& e);
QString ledgerSub(const LedgerEntry& e);
QString ledgerAmount(const LedgerEntry& e);
bool ledgerIsDebit(const LedgerEntry& e);

}  // namespace tankora::customers
