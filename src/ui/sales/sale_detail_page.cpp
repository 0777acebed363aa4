#include "ui/sales/sale_detail_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/app_state.h"
#include "data/repo.h"
#include "services/receipts.h"
#include "ui/shared.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/click.h"
#include "widgets/click_row.h"
#include "widgets/confirm_run.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"
#include "widgets/section_page.h"
#include "widgets/text_label.h"

namespace tankora {

namespace {

constexpr QRgb kAmber = 0xFFE09A00;

KV* kv(QVBoxLayout* col, const QString& name, const QString& label, const QString& value, bool strong = false,
       QColor color = QColor(), double size = 13.5) {
    auto* row = new KV(label, value, strong, color, size);
    row->setObjectName(name);
    col->addWidget(row);
    return row;
}

// A light box filled with `color` at `opacity`, rounded.
QWidget* tinted(QWidget* child, QRgb color, double opacity) {
    auto* box =
        new Panel(child, QMargins(14, 12, 14, 12), QMargins(0, 0, 0, 0), paint::alpha(color, opacity));
    return box;
}

}  // namespace

SaleDetailPage::SaleDetailPage(qint64 saleId, bool justSaved, QWidget* parent)
    : DetailPage<SaleView>(
          QString(),
          [saleId]() -> std::optional<SaleView> {
              std::optional<Sale> s = Repo::sale(saleId);
              if (!s) return std::nullopt;
              SaleView v{std::move(*s), std::nullopt};
              if (v.sale.customerId) v.balance = Repo::customerBalance(*v.sale.customerId);
              return v;
          },
          [this](const SaleView& v) { return build(v); }, parent),
      id_(saleId),
      justSaved_(justSaved) {
    setObjectName(QStringLiteral("saleDetail"));
    setNotFoundLook(icons::receipt, strings::t("nothing_found"));
    common::usePageBackground(this);
    // A sale deleted elsewhere leaves nothing to delete here.
    connect(loader(), &AsyncViewBase::applied, this, [this] {
        if (delete_) delete_->setVisible(!notFound());
        if (notFound()) appBar()->setTitle(QString());
    });
}

QWidget* SaleDetailPage::build(const SaleView& v) {
    appBar()->setTitle(v.sale.no());
    const AppState* app = shared::appState(this);
    if (!delete_ && app && app->canManage()) {
        delete_ = addAction(
            icons::delete_outline, strings::t("delete"), [this] { remove(); }, true);
        delete_->setObjectName(QStringLiteral("deleteAction"));
    }

    auto* inner = new QWidget;
    common::usePageBackground(inner);
    auto* lay = new QVBoxLayout(inner);
    lay->setContentsMargins(16, 16, 16, 16);
    lay->setSpacing(14);
    if (justSaved_) {
        auto* text = new QWidget;
        auto* row = new QHBoxLayout(text);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(common::iconLabel(icons::check_circle, 22, QColor::fromRgba(theme::green)));
        row->addWidget(common::label(strings::t("sale_saved_share"), 14, QFont::Bold, theme::green), 1);
        QWidget* banner = tinted(text, theme::green, 0.10);
        banner->setObjectName(QStringLiteral("savedBanner"));
        banner->setFixedWidth(520 + 20 + 240);
        lay->addWidget(banner, 0, Qt::AlignLeft);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    QWidget* card = receiptCard(v);
    card->setFixedWidth(520);
    row->addWidget(card, 0, Qt::AlignTop);
    QWidget* actions = receiptActions(v);
    actions->setFixedWidth(240);
    row->addWidget(actions, 0, Qt::AlignTop);
    row->addStretch(1);
    lay->addLayout(row);
    lay->addStretch(1);

    QScrollArea* scroll = common::scrollArea();
    scroll->setWidget(inner);
    return scroll;
}

QWidget* SaleDetailPage::receiptCard(const SaleView& v) {
    const Sale& s = v.sale;
    const AppState* app = shared::appState(this);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    common::LabelOptions centred;
    centred.align = Qt::AlignHCenter | Qt::AlignVCenter;
    QLabel* shop = common::label(app ? app->displayShop() : QString(), 20, QFont::Black, theme::ink, centred);
    shop->setObjectName(QStringLiteral("receiptShop"));
    col->addWidget(shop);
    if (app && !app->address().isEmpty())
        col->addWidget(common::label(app->address(), 12, QFont::Normal, theme::muted, centred));
    if (app && !app->phone().isEmpty())
        col->addWidget(common::label(app->phone(), 12, QFont::Normal, theme::muted, centred));
    col->addSpacing(8);
    common::LabelOptions bar = centred;
    bar.letterSpacing = 1.2;
    QLabel* title = common::label(strings::t("sale_receipt").toUpper(), 12.5, QFont::Bold, theme::white, bar);
    title->setAutoFillBackground(true);
    QPalette pal = title->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(theme::navy));
    title->setPalette(pal);
    title->setContentsMargins(0, 6, 0, 6);
    col->addWidget(title);
    col->addSpacing(6);
    kv(col, QStringLiteral("rowReceiptNo"), strings::t("receipt_no"), s.no());
    kv(col, QStringLiteral("rowDate"), strings::t("date"), fmt::fDateTime(s.date));
    kv(col, QStringLiteral("rowCustomer"), strings::t("customer"),
       s.customerId ? s.customerName : strings::t("walk_in"), true);
    col->addWidget(common::divider());

    QStringList empties;
    for (const SaleItem& item : s.items) {
        if (Receipts::hasEmpties(item))
            empties << QString::number(item.emptyQty) + QStringLiteral(" × ") + item.typeName;
        if (!Receipts::isSoldLine(item)) continue;
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("itemRow"));
        auto* r = new QHBoxLayout(w);
        r->setContentsMargins(0, 4, 0, 4);
        r->addWidget(common::label(item.typeName, 13.5, QFont::Bold, theme::ink), 1);
        const QString count =
            item.kg > 0 ? fmt::num0(item.kg) + QStringLiteral(" kg") : QString::number(item.qty);
        QLabel* qty = common::label(count + QStringLiteral(" × ") + fmt::num0(item.price), theme::bodyMedium);
        paint::textColor(qty, QColor::fromRgba(theme::muted));
        qty->setObjectName(QStringLiteral("itemQty"));
        r->addWidget(qty);
        common::LabelOptions right;
        right.align = Qt::AlignRight | Qt::AlignVCenter;
        right.wrap = false;
        QLabel* amount = common::label(fmt::num0(item.amount), 13.5, QFont::Bold, theme::ink, right);
        amount->setObjectName(QStringLiteral("itemAmount"));
        amount->setFixedWidth(92);
        r->addWidget(amount);
        col->addWidget(w);
    }
    if (!empties.isEmpty()) {
        QLabel* e = common::label(
            strings::t("empty_received") + QStringLiteral(": ") + empties.join(QStringLiteral(", ")), 13,
            QFont::Bold, kAmber);
        e->setObjectName(QStringLiteral("emptiesLine"));
        col->addWidget(e);
    }
    col->addWidget(common::divider());
    kv(col, QStringLiteral("rowSubtotal"), strings::t("subtotal"), fmt::money(s.subtotal));
    if (s.deposit > 0)
        kv(col, QStringLiteral("rowDeposit"), strings::t("security_deposit"), fmt::money(s.deposit));
    if (s.discount > 0)
        kv(col, QStringLiteral("rowDiscount"), strings::t("discount"),
           QStringLiteral("- ") + fmt::money(s.discount));
    kv(col, QStringLiteral("rowTotal"), strings::t("total"), fmt::money(s.total), true, QColor(), 15.5);
    kv(col, QStringLiteral("rowPaid"), strings::t("paid"), fmt::money(s.paid), false,
       QColor::fromRgba(theme::green));
    if (!fmt::moneyEqual(s.total, s.paid))
        kv(col, QStringLiteral("rowDue"), strings::t("due_this_bill"), fmt::money(s.total - s.paid), true,
           QColor::fromRgba(theme::errorRed));
    if (v.balance) {
        col->addWidget(common::divider());
        const double b = *v.balance;
        kv(col, QStringLiteral("rowBalance"), strings::t(fmt::moneyBelow(b) ? "advance" : "total_outstanding"),
           fmt::money(std::abs(b)), true,
           QColor::fromRgba(fmt::moneyAbove(b) ? theme::errorRed : theme::green));
    }
    if (!s.note.isEmpty()) {
        QLabel* note = common::label(strings::t("note") + QStringLiteral(": ") + s.note, theme::bodySmall);
        note->setObjectName(QStringLiteral("receiptNote"));
        col->addWidget(note);
    }
    auto* panel = new Panel(inner, QMargins(18, 18, 18, 18), QMargins(0, 0, 0, 0));
    panel->setObjectName(QStringLiteral("receiptCard"));
    return panel;
}

QWidget* SaleDetailPage::receiptActions(const SaleView& v) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    const Sale sale = v.sale;
    const std::optional<double> balance = v.balance;
    auto* print = new Button(Button::Kind::outlined, strings::t("print"), icons::print);
    print->setObjectName(QStringLiteral("printButton"));
    common::onClick(print, this, [this, sale, balance] {
        const AppState* app = shared::appState(this);
        if (!app) return;
        common::await(this, Receipts::salePdf(sale, *app, balance),
                      [this, name = sale.no()](const QByteArray& pdf) {
                          common::await(this, Receipts::printPdf(pdf, name), [](bool) {});
                      });
    });
    col->addWidget(print);
    auto* pdf = new Button(Button::Kind::outlined, QStringLiteral("PDF"), icons::picture_as_pdf);
    pdf->setObjectName(QStringLiteral("pdfButton"));
    common::onClick(pdf, this, [this, sale, balance] {
        const AppState* app = shared::appState(this);
        if (!app) return;
        common::await(this, Receipts::salePdf(sale, *app, balance),
                      [this, name = sale.no()](const QByteArray& bytes) {
                          common::await(this, Receipts::sharePdf(bytes, name), [](const QString&) {});
                      });
    });
    col->addWidget(pdf);
    auto* share = new Button(Button::Kind::filled, strings::t("share"), icons::share);
    share->setColor(QColor::fromRgba(theme::green));
    share->setObjectName(QStringLiteral("shareButton"));
    common::onClick(share, this, [this, sale, balance] {
        const AppState* app = shared::appState(this);
        if (app) Receipts::shareText(Receipts::saleText(sale, *app, balance));
    });
    col->addWidget(share);
    return w;
}

void SaleDetailPage::remove() {
    if (!shared::requireManager(this)) return;
    common::ConfirmOptions o;
    o.danger = true;
    o.okText = strings::t("delete");
    const qint64 id = id_;
    common::confirmThenRun(
        this, strings::t("delete_sale"), strings::t("delete_sale_msg"), o, delete_,
        [id] { Repo::deleteSale(id); }, "deleted", [this] { nav::pop(this); });
}

}  // namespace tankora
