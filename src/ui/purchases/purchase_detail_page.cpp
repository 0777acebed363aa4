#include "ui/purchases/purchase_detail_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/purchases/buying_widgets.h"
#include "ui/shared.h"
#include "widgets/cards.h"
#include "widgets/click_row.h"
#include "widgets/confirm_run.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/section_page.h"
#include "widgets/text_label.h"

namespace tankora {

namespace {

QWidget* figureRow(const QString& label, const QString& value, const theme::TextStyle& style, QRgb color,
                   const QString& name) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 3, 0, 3);
    row->addWidget(common::label(label, style), 1);
    common::LabelOptions r;
    r.align = Qt::AlignRight | Qt::AlignVCenter;
    r.wrap = false;
    QLabel* v = common::label(value, style.size, style.weight, color, r);
    v->setObjectName(name);
    row->addWidget(v);
    return w;
}

}  // namespace

PurchaseDetailPage::PurchaseDetailPage(qint64 purchaseId, QWidget* parent)
    : DetailPage<Purchase>(
          QString(), [purchaseId] { return Repo::purchase(purchaseId); },
          [this](const Purchase& p) { return build(p); }, parent),
      id_(purchaseId) {
    setObjectName(QStringLiteral("purchaseDetail"));
    setNotFoundLook(icons::local_shipping, strings::t("nothing_found"));
    common::usePageBackground(this);
    // A purchase deleted elsewhere (a sync) leaves nothing to delete here.
    connect(loader(), &AsyncViewBase::applied, this, [this] {
        if (delete_) delete_->setVisible(!notFound());
    });
}

QWidget* PurchaseDetailPage::build(const Purchase& p) {
    appBar()->setTitle(fmt::docRef(QStringLiteral("P"), p.number));
    if (!delete_) {
        delete_ = addAction(
            icons::delete_outline, strings::t("delete"), [this] { remove(); }, true);
        delete_->setObjectName(QStringLiteral("deleteAction"));
    }

    auto* card = new QWidget;
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    const QString supplier = p.supplierName.isEmpty() ? strings::t("no_supplier") : p.supplierName;
    col->addWidget(figureRow(strings::t("supplier"), supplier, theme::titleSmall, theme::ink,
                             QStringLiteral("detailSupplier")));
    col->addWidget(figureRow(strings::t("date"), fmt::fDate(p.date), theme::bodyMedium, theme::ink,
                             QStringLiteral("detailDate")));
    col->addWidget(common::divider());
    for (const PurchaseItem& item : p.items) {
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("itemRow"));
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(0, 4, 0, 4);
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        names->addWidget(common::label(item.typeName, 13.5, QFont::Bold, theme::ink));
        if (item.emptySent > 0)
            names->addWidget(common::label(
                strings::t("empty_sent") + QStringLiteral(": ") + QString::number(item.emptySent), 12,
                QFont::DemiBold, buying::kAmber));
        row->addLayout(names, 1);
        QLabel* qty = common::label(QString::number(item.qty) + QStringLiteral(" × ") + fmt::num0(item.price),
                                    theme::bodyMedium);
        qty->setObjectName(QStringLiteral("itemQty"));
        row->addWidget(qty);
        common::LabelOptions r;
        r.align = Qt::AlignRight | Qt::AlignVCenter;
        r.wrap = false;
        QLabel* amount = common::label(fmt::num0(item.amount), 13.5, QFont::Bold, theme::ink, r);
        amount->setObjectName(QStringLiteral("itemAmount"));
        amount->setFixedWidth(92);
        row->addWidget(amount);
        col->addWidget(w);
    }
    col->addWidget(common::divider());
    col->addWidget(figureRow(strings::t("total"), fmt::money(p.total), theme::titleMedium, theme::ink,
                             QStringLiteral("detailTotal")));
    col->addWidget(figureRow(strings::t("paid"), fmt::money(p.paid), theme::bodyMedium, theme::green,
                             QStringLiteral("detailPaid")));
    if (fmt::moneyAbove(p.total, p.paid))
        col->addWidget(figureRow(strings::t("payable"), fmt::money(p.total - p.paid), theme::titleSmall,
                                 theme::errorRed, QStringLiteral("detailPayable")));
    if (!p.note.isEmpty()) {
        QLabel* note = common::label(strings::t("note") + QStringLiteral(": ") + p.note, theme::bodySmall);
        note->setObjectName(QStringLiteral("detailNote"));
        col->addWidget(note);
    }

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    common::usePageBackground(inner);
    auto* lay = new QVBoxLayout(inner);
    lay->setContentsMargins(16, 16, 16, 16);
    auto* panel = new Panel(card, QMargins(16, 16, 16, 16), QMargins(0, 0, 0, 0));
    panel->setMaximumWidth(520);
    // Left-aligned at its full width of at most 520, not shrunk to its content.
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    lay->addWidget(panel, 0, Qt::AlignLeft | Qt::AlignTop);
    lay->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

void PurchaseDetailPage::remove() {
    if (!shared::requireManager(this)) return;
    common::ConfirmOptions o;
    o.danger = true;
    o.okText = strings::t("delete");
    const qint64 id = id_;
    common::confirmThenRun(
        this, strings::t("delete_purchase"), strings::t("delete_purchase_msg"), o, delete_,
        [id] { Repo::deletePurchase(id); }, nullptr, [this] { nav::pop(this); });
}

}  // namespace tankora
