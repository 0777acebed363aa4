#include "ui/payments/credit_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/export_ui.h"
#include "ui/payments/payment_figures.h"
#include "ui/payments/receive_payment_page.h"
#include "ui/payments/summary_strip.h"
#include "widgets/labels.h"
#include "widgets/nav.h"

namespace tankora {

namespace {

QColor typeColor(const Customer& c) {
    return QColor::fromRgba(c.isWholesale() ? theme::purple : theme::navy);
}

}  // namespace

CreditList::CreditList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("creditList"));
    std::vector<DeskCol<Customer>> cols{
        DeskCol<Customer>(
            strings::t("customer"), [](const Customer& c) { return common::cellName(c.name, typeColor(c)); },
            4),
        DeskCol<Customer>(
            strings::t("phone"), [](const Customer& c) { return common::cellText(c.phone); }, 2),
        DeskCol<Customer>(
            strings::t("customer_type"),
            [](const Customer& c) {
                return common::cellTag(strings::t(c.isWholesale() ? "wholesale" : "retail"), typeColor(c));
            },
            2),
        DeskCol<Customer>(
            strings::t("udhaar"), [](const Customer& c) { return common::cellBalance(c.balance, 14, false); },
            2, std::nullopt, true),
        DeskCol<Customer>(
            QString(),
            [this](const Customer& c) {
                const qint64 id = c.id.value_or(0);
                return common::cellButton(
                    strings::t("receive_payment"), QColor::fromRgba(theme::green),
                    [this, id] { nav::push(this, new ReceivePaymentPage(id)); }, icons::payments);
            },
            0, 170.0, true),
    };
    list_ = new ListView<Customer, int>(
        std::move(cols), [](const ListQuery<int>&, int) { return Repo::customers(QStringLiteral("udhaar")); },
        [this](const Customer& c) {
            if (c.id) nav::push(this, new CustomerDetailPage(*c.id));
        });
    list_->setObjectName(QStringLiteral("creditTable"));
    // Everyone who owes is listed: the strip's sum is the shop's whole udhaar.
    list_->setLimit(ListViewBase::kExportLimit);
    list_->setEmpty([](const ListQuery<int>&) {
        return EmptySpec{icons::check_circle_outline, strings::t("no_udhaar")};
    });

    auto* strip = new payments::SummaryStrip(theme::errorRed, icons::account_balance_wallet);
    strip->setObjectName(QStringLiteral("udhaarStrip"));
    caption_ = strip->caption();
    caption_->setObjectName(QStringLiteral("udhaarCaption"));
    total_ = strip->figure();
    total_->setObjectName(QStringLiteral("udhaarTotal"));
    export_ = new ExportButton;
    export_->setObjectName(QStringLiteral("exportButton"));
    export_->setSource<Customer>(
        strings::t("udhaar"), [] { return export_ui::customerCols(); },
        [] { return Repo::run([] { return Repo::customers(QStringLiteral("udhaar")); }); });
    strip->addTrailing(export_);
    list_->addBand(strip);
    connect(list_, &ListViewBase::rowsShown, this, [this] { showSummary(); });
    showSummary();

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(list_);
    setFocusProxy(list_->tableBase()->view());
}

void CreditList::showSummary() {
    const std::vector<Customer>& rows = list_->table()->rows();
    const payments::UdhaarSummary s = payments::udhaarSummary(QList<Customer>(rows.begin(), rows.end()));
    caption_->setText(payments::udhaarCaption(s.count));
    total_->setText(fmt::money(s.total));
}

}  // namespace tankora
