#include "ui/payments/payment_figures.h"

#include <cmath>

#include "core/fmt.h"
#include "core/strings.h"

namespace tankora::payments {

std::optional<const char*> saveCheck(bool hasCustomer, const QString& amountText) {
    if (!hasCustomer) return "select_customer_first";
    if (!(fmt::parseNum(amountText) > 0)) return "enter_amount";
    return std::nullopt;
}

double balanceAfter(double balanceBefore, double amount) {
    return fmt::round2(balanceBefore - amount);
}

BalanceLine balanceLine(double balance) {
    BalanceLine l;
    // A crumb below a cent on either side reads as settled, not as an advance of 0.
    l.key = fmt::moneyBelow(balance) ? "advance" : "remaining_balance";
    l.figure = fmt::moneyEqual(balance) ? 0.0 : std::abs(balance);
    l.owes = fmt::moneyAbove(balance);
    return l;
}

std::optional<FullChip> fullChip(double balance) {
    if (!fmt::moneyAbove(balance)) return std::nullopt;
    return FullChip{strings::t("full_balance") + QStringLiteral(": ") + fmt::money(balance),
                    fmt::numInput(balance)};
}

std::optional<QString> afterText(std::optional<double> balanceBefore, const QString& amountText) {
    const double amount = fmt::parseNum(amountText);
    if (!balanceBefore || !(amount > 0)) return std::nullopt;
    const BalanceLine l = balanceLine(balanceAfter(*balanceBefore, amount));
    return strings::t(l.key) + QStringLiteral(": ") + fmt::money(l.figure);
}

bool canDelete(const Payment& payment, bool justSaved, const QString& role) {
    return !payment.saleId && !justSaved && role != QLatin1String("salesman");
}

QString payerName(const Payment& payment) {
    return payment.customerName.isEmpty() ? strings::t("walk_in") : payment.customerName;
}

QString saleCell(const Payment& payment) {
    return payment.saleId ? payment.saleRef() : QStringLiteral("-");
}

UdhaarSummary udhaarSummary(const QList<Customer>& owing) {
    UdhaarSummary s;
    s.count = int(owing.size());
    for (const Customer& c : owing) s.total += c.balance;
    s.total = fmt::round2(s.total);
    return s;
}

QString udhaarCaption(int count) {
    return strings::t("total_outstanding") + QStringLiteral(" · ") + strings::counted(count, "customers");
}

QString paymentsCaption(qint64 count) {
    return strings::counted(count, "payments");
}

}  // namespace tankora::payments
