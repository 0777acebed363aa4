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
#include "widgets/async_view.h"
#include "widgets/click.h"
#include "widgets/guard.h"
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
    // The largest debts, at most the list's limit; the export takes everyone who owes.
    list_ = new ListView<Customer, int>(
        std::move(cols),
        [](const ListQuery<int>&, int limit) { return Repo::customers(QStringLiteral("udhaar"), QString(), limit); },
        [this](const Customer& c) {
            if (c.id) nav::push(this, new CustomerDetailPage(*c.id));
        });
    list_->setObjectName(QStringLiteral("creditTable"));
    list_->setEmpty([](const ListQuery<int>&) {
        return EmptySpec{icons::check_circle_outline, strings::t("no_udhaar")};
    });
    // Every debtor stays reachable: "Show more" reads the next page in the list's order
    // from the last one shown, from the balance index, so a page deep in a long list is as
    // quick as the first.
    list_->setCutNoteKey("list_cut_note_debts");
    QAbstractButton* more = list_->addMore({});
    common::onClick(more, this, [this, more] {
        const std::vector<Customer>& shown = list_->table()->rows();
        if (shown.empty()) return;
        const Customer last = shown.back();
        const int page = page_;
        common::awaitBusy(this, more, Repo::run([last, page] { return Repo::debtorsAfter(last, page); }),
                          [this, page](const QList<Customer>& next) { list_->appendRows(next, page); });
    });

    // The strip's count and sum are the shop's whole udhaar, from one aggregate, so a list
    // cut at its largest debts still shows what everyone owes.
    auto* summary = new AsyncView<UdhaarTotals>(
        AsyncView<UdhaarTotals>::onWorker([] { return Repo::udhaarTotals(); }), {});
    summary_ = summary;
    // Owned by the view from the start, so a list closed before its first load leaks none.
    auto* strip = new payments::SummaryStrip(theme::errorRed, icons::account_balance_wallet, summary);
    strip->setObjectName(QStringLiteral("udhaarStrip"));
    AsyncViewBase::keep(strip);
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
    summary->setBuilder([this, strip](const UdhaarTotals& t) {
        caption_->setText(payments::udhaarCaption(int(t.count)));
        total_->setText(fmt::money(t.total));
        return strip;
    });
    summary->setObjectName(QStringLiteral("udhaarSummary"));
    list_->addBand(summary);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(list_);
    setFocusProxy(list_->tableBase()->view());
}

}  // namespace tankora
