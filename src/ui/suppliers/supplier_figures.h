#pragma once
// What the supplier screens derive from a balance and a ledger, without widgets.
#include <QList>
#include <QString>

#include "data/models.h"

namespace tankora::suppliers {

// "bal_pay" above the money tolerance (the shop owes), "bal_extra" below its
// negative (paid in advance), else "bal_clear".
const char* balanceStatusKey(double balance);
// Whether the shop owes the supplier (red amounts).
bool owes(double balance);

// The ledger as the supplier page lists it: the opening line dropped when it carries
// no amount, newest first, the opening line last.
QList<LedgerEntry> ledgerShown(const QList<LedgerEntry>& ledger);

// The amount the pay dialog starts with: the balance when owed, else empty.
QString payPrefill(double balance);

}  // namespace tankora::suppliers
