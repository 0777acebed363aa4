#include "ui/payments/payment_history.h"

#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/export_ui.h"
#include "ui/payments/payment_figures.h"
#include "ui/payments/payment_sheet.h"
#include "ui/payments/summary_strip.h"
#include "widgets/async_view.h"
#include "widgets/choosers.h"

namespace tankora {

namespace {

std::vector<DeskCol<Payment>> historyColumns() {
    common::CellTextOptions bold;
    bold.bold = true;
    common::CellTextOptions muted;
    muted.muted = true;
    common::CellTextOptions small = muted;
    small.size = 12.5;
    common::CellTextOptions money = bold;
    money.color = QColor::fromRgba(theme::green);
    return {
        DeskCol<Payment>(
            strings::t("receipt_no"), [bold](const Payment& p) { return common::cellText(p.no(), bold); }, 0,
            110.0),
        DeskCol<Payment>(
            strings::t("customer"),
            [bold](const Payment& p) { return common::cellText(payments::payerName(p), bold); }, 3),
        DeskCol<Payment>(
            strings::t("payment_method"),
            [](const Payment& p) { return common::cellText(fmt::methodLabel(p.method)); }, 2),
        DeskCol<Payment>(
            strings::t("sale"),
            [muted](const Payment& p) { return common::cellText(payments::saleCell(p), muted); }, 2),
        DeskCol<Payment>(
            strings::t("date"),
            [small](const Payment& p) { return common::cellText(fmt::fDateTime(p.date), small); }, 2),
        DeskCol<Payment>(
            strings::t("amount"),
            [money](const Payment& p) { return common::cellText(fmt::money(p.amount), money); }, 2,
            std::nullopt, true),
    };
}

}  // namespace

PaymentHistory::PaymentHistory(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("paymentHistory"));
    list_ = new ListView<Payment, Period>(
        historyColumns(),
        [](const ListQuery<Period>& q, int limit) {
            const fmt::DateRange range = fmt::periodRange(q.filter);
            return Repo::payments(range.from, range.to, limit);
        },
        [this](const Payment& p) { payments::showPaymentSheet(this, p.id); });
    list_->setObjectName(QStringLiteral("historyTable"));
    // Narrowed by its period only: it has no search.
    list_->setCutNoteKey("list_cut_note_period");
    list_->setEmpty([](const ListQuery<Period>&) {
        return EmptySpec{icons::payments, strings::t("no_payments_period")};
    });

    bar_ = new PeriodBar(Period::today, [this](const Period& p) { setPeriod(p); });
    bar_->setObjectName(QStringLiteral("periodBar"));
    list_->addFilter(bar_);
    export_ = export_ui::addExport<Payment, Period>(
        list_, strings::t("payment_history"), &export_ui::paymentCols, [](int limit) {
            return Repo::payments(QStringLiteral("0000-00-00"), QStringLiteral("9999-12-31"), limit);
        });

    // The strip's count and sum come from one aggregate over the whole period, so a list
    // cut at its newest rows still shows what the period took in.
    summary_ = new AsyncView<PaymentTotals>({}, {});
    // Owned by the view from the start, so a tab closed before its first load leaks none.
    auto* strip = new payments::SummaryStrip(theme::green, icons::payments, summary_);
    strip->hide();
    strip->setObjectName(QStringLiteral("historyStrip"));
    AsyncViewBase::keep(strip);
    QLabel* count = strip->caption();
    count->setObjectName(QStringLiteral("historyCount"));
    QLabel* sum = strip->figure();
    sum->setObjectName(QStringLiteral("historyTotal"));
    summary_->setBuilder([strip, count, sum](const PaymentTotals& t) {
        count->setText(payments::paymentsCaption(t.count));
        sum->setText(fmt::money(t.amount));
        return strip;
    });
    summary_->setObjectName(QStringLiteral("historySummary"));
    list_->addBand(summary_);
    setPeriod(Period::today);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(list_);
    setFocusProxy(list_->tableBase()->view());
}

void PaymentHistory::setPeriod(Period p) {
    bar_->setSelected(p);
    list_->setFilter(p);
    summary_->setLoad(AsyncView<PaymentTotals>::onWorker([p] {
        const fmt::DateRange range = fmt::periodRange(p);
        return Repo::paymentTotals(range.from, range.to);
    }));
    summary_->setReloadKey(int(p));
}

}  // namespace tankora
