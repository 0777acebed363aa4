/*
 * Turns customer data into the texts and checks that the customer screens show. This covers
 * empty-list messages, the signed opening balance, a picker row's sub-line, the refusal of a
 * return that is too large, and the ledger rows with their titles, grey lines and signed amounts.
 * Each function works only from its arguments and the translation and formatting helpers.
 */
#include "ui/customers/customer_logic.h"

#include "core/fmt.h"
#include "core/strings.h"

namespace tankora::customers {

EmptyText listEmpty(const QString& search, const QString& filter) {
    // A non-blank search wins over the filter: searching under "udhaar" with no match still gives
    // nothing_found.
    if (!search.trimmed().isEmpty()) return {"nothing_found", false};
    if (filter == QLatin1String("udhaar")) return {"no_udhaar", false};
    return {"no_customers", true};
}

double openingFrom(const QString& amountText, bool advance) {
    const double v = fmt::parseNum(amountText);
    // "500" with advance on gives -500, and without it gives 500.
    return advance ? -v : v;
}

QString subLine(const Customer& c) {
    QStringList parts;
    if (!c.phone.trimmed().isEmpty()) parts << c.phone.trimmed();
    parts << strings::t(c.isWholesale() ? "wholesale" : "retail");
    if (c.held > 0) parts << QString::number(c.held) + QLatin1Char(' ') + strings::t("cyl");
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> returnRefusal(const HeldCyl& held, qint64 qty, double refund) {
    // The count is checked before the refund, so a return that is both too many and over-refunded
    // reports only the count. A negative held quantity shows as 0 in the message.
    if (qty > held.qty)
        return strings::t("return_more_than_held", {{"n", QString::number(std::max<qint64>(held.qty, 0))}});
    if (fmt::moneyAbove(refund, held.deposit))
        return strings::t("refund_above_deposit", {{"amount", fmt::money(std::max(held.deposit, 0.0))}});
    return std::nullopt;
}

}  // namespace tankora::customers

namespace tankora::customers {

QList<LedgerEntry> ledgerShown(const QList<LedgerEntry>& oldestFirst) {
    QList<LedgerEntry> out;
    out.reserve(oldestFirst.size());
    // Walking backwards puts the newest entry first. An opening entry with no positive debit or
    // credit is dropped.
    for (auto it = oldestFirst.crbegin(); it != oldestFirst.crend(); ++it) {
        if (it->kind == QLatin1String("opening") && !(it->debit > 0) && !(it->credit > 0)) continue;
        out.append(*it);
    }
    return out;
}

QString ledgerTitle(const LedgerEntry& e) {
    if (e.kind == QLatin1String("opening")) return strings::t("opening_balance");
    if (e.kind == QLatin1String("payment")) return strings::t("payment_received");
    return strings::t("sale") + QLatin1Char(' ') + e.ref;
}

QString ledgerSub(const LedgerEntry& e) {
    QStringList parts;
    if (e.kind != QLatin1String("opening")) parts << fmt::fDate(e.date);
    if (!e.detail.isEmpty()) parts << e.detail;
    return parts.join(QStringLiteral(" · "));
}

bool ledgerIsDebit(const LedgerEntry& e) {
    return e.debit > 0;
}

QString ledgerAmount(const LedgerEntry& e) {
    // Any entry without a positive debit is shown as a credit, so an all-zero entry reads "- "
    // with a zero amount.
    return ledgerIsDebit(e) ? QStringLiteral("+ ") + fmt::money(e.debit)
                            : QStringLiteral("- ") + fmt::money(e.credit);
}

}  // namespace tankora::customers
