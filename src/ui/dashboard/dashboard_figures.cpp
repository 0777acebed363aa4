#include "ui/dashboard/dashboard_figures.h"

#include <algorithm>
#include <cmath>

#include "core/fmt.h"
#include "core/strings.h"

namespace tankora::dashboard {
namespace {

// Fixed decimals rounded to the nearest, an exact half upward.
QString fixed(double v, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // The nudge keeps a decimal half (1.25 stored as 1.2499999) on its upward side.
    const double r = std::floor(v * scale + 0.5 + 1e-9) / scale;
    return QString::number(r, 'f', decimals);
}

}  // namespace

bool isWide(double width) {
    return width >= kWideFrom;
}

QList<Action> actions(bool wide, bool canManage) {
    if (wide) {
        QList<Action> out{Action::newSale, Action::receivePayment};
        if (canManage) out << Action::newPurchase;
        out << Action::addCustomer;
        if (canManage) out << Action::prices;
        return out;
    }
    return {Action::receivePayment, canManage ? Action::newPurchase : Action::sales, Action::addCustomer,
            canManage ? Action::prices : Action::udhaar};
}

const char* actionKey(Action a) {
    switch (a) {
        case Action::newSale:
            return "new_sale";
        case Action::receivePayment:
            return "receive_payment";
        case Action::newPurchase:
            return "new_purchase";
        case Action::sales:
            return "sales";
        case Action::addCustomer:
            return "add_customer";
        case Action::prices:
            return "prices";
        case Action::udhaar:
            return "udhaar";
    }
    return "";
}

QString greeting(const QString& ownerName) {
    const QString hello = strings::t("greeting");
    const QString owner = ownerName.trimmed();
    return owner.isEmpty() ? hello : hello + QStringLiteral(", ") + owner;
}

QString todayLine(qint64 bills, qint64 cylinders) {
    return strings::counted(bills, "bills") + QStringLiteral(" \u00b7 ") + strings::counted(cylinders, "cyl");
}

QString owingLine(qint64 customers) {
    return strings::counted(customers, "customers");
}

QString lowStockLine(const QList<CylType>& low) {
    QStringList parts;
    for (const CylType& t : low) {
        const QString figure = t.byKg() ? fmt::num0(t.gasKg) + QLatin1Char(' ') + kgUnit()
                                        : QString::number(t.fullQty) + QLatin1Char(' ') + strings::t("full");
        parts << t.name + QStringLiteral(": ") + figure;
    }
    return parts.join(QStringLiteral("  \u00b7  "));
}

QString kgUnit() {
    return QStringLiteral("kg");
}

double stockOf(const CylType& t) {
    return t.byKg() ? t.gasKg : double(t.fullQty);
}

double stockLevel(const CylType& t) {
    const double full = std::max(3.0 * double(t.lowLevel), 1.0);
    return std::clamp(stockOf(t) / full, 0.0, 1.0);
}

QString shortAmount(double v) {
    if (v >= 1000000) return fixed(v / 1000000, 1) + QLatin1Char('M');
    if (v >= 10000) return fixed(v / 1000, 0) + QLatin1Char('k');
    if (v >= 1000) return fixed(v / 1000, 1) + QLatin1Char('k');
    return fmt::num0(v);
}

double barHeight(double v, double max) {
    if (!(max > 0)) return kBarStub;
    return std::max(kBarStub, v * kBarMax / max);
}

Week week(const QList<std::pair<QDateTime, double>>& days) {
    Week w;
    double max = 0;
    for (const auto& [day, total] : days) {
        w.total += total;
        max = std::max(max, total);
    }
    for (qsizetype i = 0; i < days.size(); ++i) {
        const double v = days[i].second;
        w.bars.append({fmt::usLocale().toString(days[i].first.date(), QStringLiteral("ddd")),
                       barHeight(v, max), v > 0 ? shortAmount(v) : QString(), i == days.size() - 1});
    }
    return w;
}

QList<GsStep> gettingStarted(const DashStats& s) {
    return {
        {Step::stock, s.fullTotal + s.emptyTotal + s.heldTotal > 0 || s.purchases > 0, icons::local_shipping,
         "gs_stock", "gs_stock_sub", "new_purchase"},
        {Step::customer, s.customers > 0, icons::person_add_alt, "gs_customer", "gs_customer_sub",
         "add_customer"},
        {Step::sale, s.sales > 0, icons::add_shopping_cart, "gs_sale", "gs_sale_sub", "new_sale"},
    };
}

int stepsDone(const QList<GsStep>& steps) {
    return int(std::count_if(steps.begin(), steps.end(), [](const GsStep& s) { return s.done; }));
}

QString stepsLine(int done, int of) {
    return QString::number(done) + QStringLiteral(" / ") + QString::number(of) + QLatin1Char(' ') +
           strings::t("gs_done");
}

}  // namespace tankora::dashboard
