#include "ui/sales/sale_draft.h"

#include <QRegularExpression>

#include <algorithm>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"

namespace tankora::sales {

namespace {

constexpr QRgb kAmber = 0xFFE09A00;

bool sellsSomething(const SaleLine& l) {
    return l.type.byKg() ? l.kg > 0 : l.qty > 0;
}

}  // namespace

double linePrice(const CylType& type, const QString& customerType, const QMap<qint64, double>& specials) {
    if (type.id) {
        const auto it = specials.constFind(*type.id);
        if (it != specials.constEnd()) return *it;
    }
    if (customerType == QLatin1String("wholesale") && type.wholesalePrice > 0) return type.wholesalePrice;
    return type.price;
}

double subtotal(const SaleDraft& d) {
    double sum = 0;
    for (const SaleLine& l : d.lines) sum += l.amount();
    return sum;
}

double depositIfCharged(const SaleDraft& d) {
    double sum = 0;
    for (const SaleLine& l : d.lines) sum += l.depositAmt(true);
    return sum;
}

double deposit(const SaleDraft& d) {
    if (!d.hasCustomer || !d.chargeDeposit) return 0;
    return depositIfCharged(d);
}

double discount(const SaleDraft& d) {
    return fmt::parseNum(d.discountText);
}

double total(const SaleDraft& d) {
    return std::max(0.0, subtotal(d) + deposit(d) - discount(d));
}

double paidAmount(const SaleDraft& d) {
    if (!d.hasCustomer) return total(d);
    switch (d.mode) {
        case PayMode::full:
            return total(d);
        case PayMode::udhaar:
            return 0;
        case PayMode::partial:
            return fmt::parseNum(d.paidText);
    }
    return 0;
}

double due(const SaleDraft& d) {
    return total(d) - paidAmount(d);
}

bool showsDue(const SaleDraft& d) {
    return fmt::moneyAbove(total(d), paidAmount(d));
}

bool offersDeposit(const SaleDraft& d) {
    if (!d.hasCustomer) return false;
    return std::any_of(d.lines.cbegin(), d.lines.cend(),
                       [](const SaleLine& l) { return l.unreturned() > 0 && l.type.deposit > 0; });
}

bool showsMethod(const SaleDraft& d) {
    return paidAmount(d) > 0;
}

bool lineShort(const SaleLine& l) {
    if (l.type.byKg()) return fmt::kgAbove(l.kg, std::max(l.type.gasKg, 0.0));
    return l.qty > std::max<qint64>(l.type.fullQty, 0);
}

std::optional<const char*> saveRefusal(const SaleDraft& d) {
    if (std::none_of(d.lines.cbegin(), d.lines.cend(), sellsSomething)) return "add_qty_first";
    // Equal to the bill passes: a sale given away whole has a total of 0.
    if (discount(d) > subtotal(d) + deposit(d)) return "discount_too_big";
    if (fmt::moneyAbove(paidAmount(d), total(d))) return "paid_more_than_total";
    return std::nullopt;
}

QString stockShortMessage(const QList<SaleLine>& lines) {
    QStringList texts;
    const SaleLine* first = nullptr;
    for (const SaleLine& l : lines) {
        if (!lineShort(l)) continue;
        if (!first) first = &l;
        if (l.type.byKg())
            texts << l.type.name + QStringLiteral(": ") + strings::t("in_stock") + u' ' +
                         fmt::num0(std::max(l.type.gasKg, 0.0)) + QStringLiteral(" kg, ") +
                         strings::t("selling") + u' ' + fmt::num0(l.kg) + QStringLiteral(" kg");
        else
            texts << l.type.name + QStringLiteral(": ") + strings::t("in_stock") + u' ' +
                         QString::number(std::max<qint64>(l.type.fullQty, 0)) + QStringLiteral(", ") +
                         strings::t("selling") + u' ' + QString::number(l.qty);
    }
    if (!first) return {};
    return texts.join(u'\n') + QStringLiteral("\n\n") +
           strings::t(first->type.byKg() ? "gas_short_msg" : "stock_short_msg");
}

bool dirty(const SaleDraft& d) {
    if (std::any_of(d.lines.cbegin(), d.lines.cend(), [](const SaleLine& l) { return l.used(); }))
        return true;
    if (!d.discountText.isEmpty() || !d.note.isEmpty()) return true;
    return d.mode == PayMode::partial && !d.paidText.isEmpty();
}

QString kgInput(const QString& typed) {
    static const QRegularExpression lead(QStringLiteral("^\\d{0,5}(\\.\\d{0,2})?"));
    return lead.match(typed).captured(0);
}

double kgForMoney(double amount, double price) {
    return price > 0 ? fmt::round2(amount / price) : 0.0;
}

const char* statusKey(double total, double paid) {
    if (!fmt::moneyAbove(total, paid)) return "paid";
    return paid > 0 ? "partial" : "udhaar";
}

QRgb statusColor(const char* key) {
    const QString k = QLatin1String(key);
    if (k == QLatin1String("paid")) return theme::green;
    if (k == QLatin1String("partial")) return kAmber;
    return theme::errorRed;
}

}  // namespace tankora::sales
