#include "ui/sales/sales_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/export_ui.h"
#include "ui/pages.h"
#include "ui/sales/sale_draft.h"
#include "widgets/async_view.h"
#include "widgets/button.h"
#include "widgets/choosers.h"
#include "widgets/click.h"
#include "widgets/fields.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/paint_util.h"
#include "widgets/text_label.h"

namespace tankora {

namespace {

std::vector<DeskCol<Sale>> saleColumns() {
    common::CellTextOptions bold;
    bold.bold = true;
    common::CellTextOptions small;
    small.muted = true;
    small.size = 12.5;
    return {
        DeskCol<Sale>(
            strings::t("receipt_no"), [bold](const Sale& s) { return common::cellText(s.no(), bold); }, 0,
            110.0),
        DeskCol<Sale>(
            strings::t("customer"),
            [bold](const Sale& s) {
                return common::cellText(s.customerId ? s.customerName : strings::t("walk_in"), bold);
            },
            3),
        DeskCol<Sale>(
            strings::t("cylinders"), [small](const Sale& s) { return common::cellText(s.itemsText, small); },
            3),
        DeskCol<Sale>(
            strings::t("date"),
            [small](const Sale& s) { return common::cellText(fmt::fDateTime(s.date), small); }, 2),
        DeskCol<Sale>(
            strings::t("total"),
            [bold](const Sale& s) { return common::cellText(fmt::money(s.total), bold); }, 2, std::nullopt,
            true),
        DeskCol<Sale>(
            strings::t("status"),
            [](const Sale& s) {
                const char* key = sales::statusKey(s.total, s.paid);
                return common::cellTag(strings::t(key), QColor::fromRgba(sales::statusColor(key)));
            },
            0, 110.0, true),
    };
}

// One figure of the summary strip: the label small and grey over the value in heavy
// type, shrunk to fit its share.
FitLabel* addSum(QHBoxLayout* row, const char* labelKey, QRgb color, const QString& name) {
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(common::label(strings::t(labelKey), theme::bodySmall));
    auto* value = new FitLabel(QString(), 17, QFont::Black, QColor::fromRgba(color));
    value->setObjectName(name);
    col->addWidget(value);
    row->addLayout(col, 1);
    return value;
}

}  // namespace

SalesPage::SalesPage(bool ownPage, QWidget* parent) : SectionPage(ownPage, "sales", parent) {
    setObjectName(QStringLiteral("salesPage"));
    common::usePageBackground(this);
    list_ = new ListView<Sale, Period>(
        saleColumns(),
        [](const ListQuery<Period>& q, int limit) {
            const fmt::DateRange r = fmt::periodRange(q.filter);
            return Repo::sales(r.from, r.to, limit, q.search);
        },
        [this](const Sale& s) { nav::push(this, pages::saleDetail(s.id)); });
    list_->setObjectName(QStringLiteral("saleList"));
    ListQuery<Period> q;
    q.filter = Period::today;
    list_->setQuery(q);
    SearchBox* search = list_->addSearch(strings::t("search_sale"), 150);
    search->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(search->lineEdit());

    // The strip's figures come from one aggregate over the whole period and search, so a
    // list cut at its limit still shows what the period took.
    summary_ = new AsyncView<SaleTotals>({}, {});
    summary_->setObjectName(QStringLiteral("saleSummary"));
    // Owned by the view from the start, so a page closed before its first load leaves
    // nothing behind.
    auto* strip = new QWidget(summary_);
    strip->hide();
    AsyncViewBase::keep(strip);
    strip->setAutoFillBackground(true);
    QPalette pal = strip->palette();
    pal.setColor(QPalette::Window, paint::alpha(QColor::fromRgba(theme::navy), 0.06));
    strip->setPalette(pal);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    FitLabel* bills = addSum(row, "bills", theme::ink, QStringLiteral("sumBills"));
    FitLabel* total = addSum(row, "total", theme::ink, QStringLiteral("sumTotal"));
    FitLabel* received = addSum(row, "received", theme::green, QStringLiteral("sumReceived"));
    FitLabel* udhaar = addSum(row, "udhaar", theme::errorRed, QStringLiteral("sumUdhaar"));
    summary_->setBuilder([strip, bills, total, received, udhaar](const SaleTotals& t) {
        bills->setText(QString::number(t.count));
        total->setText(fmt::money(t.total));
        received->setText(fmt::money(t.paid));
        udhaar->setText(fmt::money(t.total - t.paid));
        return strip;
    });
    list_->addBand(summary_);
    connect(list_->loader(), &AsyncViewBase::loadStarted, this, [this] { reloadSummary(); });
    reloadSummary();

    bar_ = new PeriodBar(Period::today, [this](const Period& p) {
        bar_->setSelected(p);
        list_->setFilter(p);
    });
    bar_->setObjectName(QStringLiteral("periodBar"));
    list_->addFilter(bar_);
    export_ui::addExport<Sale, Period>(list_, strings::t("sales"), &export_ui::saleCols, [](int limit) {
        return Repo::sales(QStringLiteral("0000-00-00"), QStringLiteral("9999-12-31"), limit);
    });
    list_->setEmpty([this](const ListQuery<Period>&) {
        auto* add = new Button(Button::Kind::filled, strings::t("new_sale"), icons::add_shopping_cart);
        add->setColor(QColor::fromRgba(theme::accentOrange));
        add->setObjectName(QStringLiteral("emptyNewSale"));
        common::onClick(add, this, [this] { nav::push(this, pages::newSale()); });
        return EmptySpec{icons::receipt_long, strings::t("no_sales_period"), add};
    });
    setBody(list_);
}

void SalesPage::reloadSummary() {
    // Follows the list's own query, so both always read the same period and search.
    const ListQuery<Period> q = list_->query();
    summary_->setLoad(AsyncView<SaleTotals>::onWorker([q] {
        const fmt::DateRange r = fmt::periodRange(q.filter);
        return Repo::saleTotals(r.from, r.to, q.search);
    }));
    summary_->setReloadKey(QStringList{QString::number(int(q.filter)), q.search});
}

}  // namespace tankora
