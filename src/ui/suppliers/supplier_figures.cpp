/*
 * Turns a supplier balance into a status key, an owed flag and a pay prefill, and picks the ledger
 * entries to show.
 */
#include "ui/suppliers/supplier_figures.h"

#include <algorithm>

#include "core/fmt.h"

namespace tankora::suppliers {

const char* balanceStatusKey(double balance) {
    // A balance over the money margin is payable, one under it extra, and anything between is
    // clear.
    if (fmt::moneyAbove(balance)) return "bal_pay";
    if (fmt::moneyBelow(balance)) return "bal_extra";
    return "bal_clear";
}

bool owes(double balance) {
    return fmt::moneyAbove(balance);
}

QList<LedgerEntry> ledgerShown(const QList<LedgerEntry>& ledger) {
    QList<LedgerEntry> out;
    for (const LedgerEntry& e : ledger) {
        // Opening entries with neither debit nor credit are dropped.
        if (e.kind == QLatin1String("opening") && !(e.debit > 0) && !(e.credit > 0)) continue;
        out << e;
    }
    // Reversed so the last stored entry comes first.
    std::reverse(out.begin(), out.end());
    return out;
}

QString payPrefill(double balance) {
    return balance > 0 ? fmt::numInput(balance) : QString();
}

}  // namespace tankora::suppliers
