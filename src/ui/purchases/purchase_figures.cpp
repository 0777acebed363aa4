#include "ui/purchases/purchase_figures.h"

#include "core/fmt.h"
#include "core/strings.h"

namespace tankora::purchases {

bool lineUsed(const PurchaseLine& line) {
    return line.qty > 0 || line.emptySent > 0;
}

double lineAmount(const PurchaseLine& line) {
    return double(line.qty) * line.price;
}

double total(const QList<PurchaseLine>& lines) {
    double sum = 0;
    for (const PurchaseLine& l : lines) sum += lineAmount(l);
    return sum;
}

double paidAmount(const PurchaseDraft& d) {
    switch (d.mode) {
        case PayMode::full:
            return total(d.lines);
        case PayMode::credit:
            return 0;
        case PayMode::partial:
            return fmt::parseNum(d.amountText);
    }
    return 0;
}

double payable(const PurchaseDraft& d) {
    return total(d.lines) - paidAmount(d);
}

bool showsPayable(const PurchaseDraft& d) {
    return fmt::moneyAbove(total(d.lines), paidAmount(d));
}

bool showsMethod(const PurchaseDraft& d) {
    return paidAmount(d) > 0;
}

std::optional<const char*> saveRefusal(const PurchaseDraft& d) {
    bool any = false;
    for (const PurchaseLine& l : d.lines) any = any || lineUsed(l);
    if (!any) return "add_qty_first";
    const double sum = total(d.lines);
    const double paid = paidAmount(d);
    if (fmt::moneyAbove(paid, sum)) return "paid_more_than_total";
    if (!d.hasSupplier && fmt::moneyBelow(paid, sum)) return "credit_needs_supplier";
    return std::nullopt;
}

QStringList emptiesShort(const QList<PurchaseLine>& lines) {
    QStringList out;
    for (const PurchaseLine& l : lines) {
        // Only empties actually sent can run short: a type already below zero is not
        // asked about again on a purchase that sends none of it.
        if (l.emptySent <= 0 || l.emptySent <= l.type.emptyQty) continue;
        out << l.type.name + QStringLiteral(": ") + strings::t("empty") + u' ' +
                   QString::number(l.type.emptyQty) + QStringLiteral(", ") + strings::t("sending") + u' ' +
                   QString::number(l.emptySent);
    }
    return out;
}

QString emptiesShortMessage(const QStringList& shortLines) {
    return shortLines.join(u'\n') + QStringLiteral("\n\n") + strings::t("stock_low_msg");
}

bool draftDirty(const PurchaseDraft& d) {
    for (const PurchaseLine& l : d.lines)
        if (lineUsed(l)) return true;
    if (!d.note.isEmpty()) return true;
    return d.mode == PayMode::partial && !d.amountText.isEmpty();
}

}  // namespace tankora::purchases
