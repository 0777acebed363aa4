#include "ui/purchases/purchases_page.h"

#include <QHBoxLayout>
#include <QLabel>

#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/export_ui.h"
#include "ui/pages.h"
#include "ui/purchases/purchase_detail_page.h"
#include "ui/suppliers/suppliers_page.h"
#include "widgets/async_view.h"
#include "widgets/button.h"
#include "widgets/choosers.h"
#include "widgets/click.h"
#include "widgets/list_view.h"
#include "widgets/nav.h"
#include "widgets/text_label.h"

namespace tankora {

namespace {

std::vector<DeskCol<Purchase>> purchaseColumns() {
    common::CellTextOptions bold;
    bold.bold = true;
    common::CellTextOptions small;
    small.muted = true;
    small.size = 12.5;
    return {
        DeskCol<Purchase>(
            strings::t("receipt_no"),
            [bold](const Purchase& p) {
                return common::cellText(fmt::docRef(QStringLiteral("P"), p.number), bold);
            },
            0, 110.0),
        DeskCol<Purchase>(
            strings::t("supplier"),
            [bold](const Purchase& p) {
                return common::cellText(p.supplierName.isEmpty() ? strings::t("no_supplier") : p.supplierName,
                                        bold);
            },
            3),
        DeskCol<Purchase>(
            strings::t("cylinders"),
            [small](const Purchase& p) { return common::cellText(p.itemsText, small); }, 4),
        DeskCol<Purchase>(
            strings::t("date"),
            [small](const Purchase& p) { return common::cellText(fmt::fDate(p.date), small); }, 2),
        DeskCol<Purchase>(
            strings::t("total"),
            [bold](const Purchase& p) { return common::cellText(fmt::money(p.total), bold); }, 2,
            std::nullopt, true),
        DeskCol<Purchase>(
            strings::t("payable"),
            [](const Purchase& p) {
                common::CellTextOptions o;
                if (!fmt::moneyAbove(p.total, p.paid)) {
                    o.color = QColor(theme::muted);
                    return common::cellText(QStringLiteral("-"), o);
                }
                o.bold = true;
                o.color = QColor(theme::errorRed);
                return common::cellText(fmt::money(p.total - p.paid), o);
            },
            2, std::nullopt, true),
    };
}

}  // namespace

PurchasesPage::PurchasesPage(QWidget* parent) : SectionPage(Bar::plain, "purchases", parent) {
    setObjectName(QStringLiteral("purchasesPage"));
    common::usePageBackground(this);
    auto* list = new ListView<Purchase, Period>(
        purchaseColumns(),
        [](const ListQuery<Period>& q, int limit) {
            const fmt::DateRange range = fmt::periodRange(q.filter);
            return Repo::purchases(range.from, range.to, limit);
        },
        [this](const Purchase& p) { nav::push(this, new PurchaseDetailPage(p.id)); });
    list->setObjectName(QStringLiteral("purchaseList"));
    // Narrowed by its period only: it has no search.
    list->setCutNoteKey("list_cut_note_period");
    list_ = list;
    ListQuery<Period> q;
    q.filter = Period::month;
    list->setQuery(q);

    // The period's count and sums come from one aggregate, so a list cut at its limit
    // still shows the whole period's figures.
    auto* summary = new AsyncView<PurchaseTotals>({}, {});
    summary->setObjectName(QStringLiteral("purchaseSummary"));
    auto* strip = new QWidget;
    AsyncViewBase::keep(strip);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 10, 16, 10);
    QLabel* count = common::label(QString(), theme::titleSmall);
    count->setObjectName(QStringLiteral("summaryCount"));
    row->addWidget(count, 1);
    common::LabelOptions r;
    r.align = Qt::AlignRight | Qt::AlignVCenter;
    r.wrap = false;
    QLabel* payable = common::label(QString(), 13.5, QFont::Bold, theme::errorRed, r);
    payable->setObjectName(QStringLiteral("summaryPayable"));
    row->addWidget(payable);
    summary->setBuilder([strip, count, payable](const PurchaseTotals& t) {
        count->setText(strings::counted(t.count, "purchases") + QStringLiteral(" · ") +
                       fmt::money(t.total));
        payable->setText(strings::t("payable") + u' ' + fmt::money(t.total - t.paid));
        return strip;
    });
    auto loadTotals = [summary](Period p) {
        summary->setLoad(AsyncView<PurchaseTotals>::onWorker([p] {
            const fmt::DateRange range = fmt::periodRange(p);
            return Repo::purchaseTotals(range.from, range.to);
        }));
        summary->setReloadKey(int(p));
    };
    loadTotals(Period::month);
    list->addBand(summary);

    bar_ = new PeriodBar(Period::month, [this, list, loadTotals](const Period& p) {
        bar_->setSelected(p);
        list->setFilter(p);
        loadTotals(p);
    });
    bar_->setObjectName(QStringLiteral("periodBar"));
    list->addFilter(bar_);
    export_ui::addExport<Purchase, Period>(
        list, strings::t("purchases"), &export_ui::purchaseCols, [](int limit) {
            return Repo::purchases(QStringLiteral("0000-00-00"), QStringLiteral("9999-12-31"), limit);
        });
    list->setEmpty([this](const ListQuery<Period>&) {
        auto* add = new Button(Button::Kind::filled, strings::t("new_purchase"), icons::add);
        add->setObjectName(QStringLiteral("emptyNewPurchase"));
        common::onClick(add, this, [this] { nav::push(this, pages::newPurchase()); });
        return EmptySpec{icons::local_shipping, strings::t("no_purchases"), add};
    });
    addAction(icons::local_shipping, strings::t("suppliers"),
              [this] { nav::push(this, new SuppliersPage(SectionPage::Bar::back)); });
    addAction(icons::add, strings::t("new_purchase"), [this] { nav::push(this, pages::newPurchase()); });
    setBody(list);
}

}  // namespace tankora
