#include "ui/payments/payment_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/repo.h"
#include "services/receipts.h"
#include "ui/pages.h"
#include "ui/payments/payment_figures.h"
#include "ui/shared.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/confirm_run.h"
#include "widgets/dialogs.h"
#include "widgets/guard.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/text_label.h"

namespace tankora::payments {

namespace {

struct SheetData {
    std::optional<Payment> payment;
    std::optional<double> balance;
};

KV* row(const QString& label, const QString& value, const char* name, QColor color = QColor(),
        double size = 13.5, bool strong = false) {
    auto* kv = new KV(label, value, strong, color, size);
    kv->setObjectName(QLatin1String(name));
    return kv;
}

}  // namespace

void showPaymentSheet(QWidget* ctx, qint64 paymentId, bool justSaved) {
    QPointer<QWidget> from(ctx);
    // Keys typed before the sheet is up (Escape to close it) are meant for it.
    nav::setReady(ctx, false);
    common::await(
        ctx, Repo::run([paymentId] {
            SheetData d;
            d.payment = Repo::payment(paymentId);
            // The balance after everything recorded so far, not as it was then.
            if (d.payment && d.payment->customerId) d.balance = Repo::customerBalance(*d.payment->customerId);
            return d;
        }),
        [from, justSaved](const SheetData& d) {
            if (!from || !d.payment || !from->isVisible()) return;
            AppState* app = shared::appState(from);
            if (!app) return;
            common::showAppSheet(new PaymentSheet(from, *d.payment, d.balance, *app, justSaved), from);
        },
        [from] {
            if (from) nav::setReady(from, true);
        });
}

PaymentSheet::PaymentSheet(QWidget* ctx, const Payment& payment, std::optional<double> balance,
                           const AppState& app, bool justSaved, QWidget* parent)
    : QWidget(parent), ctx_(ctx), payment_(payment), balance_(balance), app_(app) {
    setObjectName(QStringLiteral("paymentSheet"));
    // A dialog's width: the three actions side by side keep their words whole.
    setMinimumWidth(460);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 18, 20, 20);
    lay->setSpacing(6);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new IconBox(icons::check_circle, QColor::fromRgba(theme::green), 44, 26), 0,
                    Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* title =
        common::label(strings::t(justSaved ? "payment_saved" : "payment_receipt"), theme::titleLarge);
    title->setObjectName(QStringLiteral("sheetTitle"));
    titles->addWidget(title);
    sub_ = common::label(QString(), theme::bodySmall);
    sub_->setObjectName(QStringLiteral("sheetSub"));
    titles->addWidget(sub_);
    head->addLayout(titles, 1);
    auto* close = new Button(Button::Kind::text, QString(), icons::close);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setColor(QColor::fromRgba(theme::muted));
    common::onClick(close, this, [this] { nav::pop(this); });
    head->addWidget(close, 0, Qt::AlignTop);
    lay->addLayout(head);
    lay->addSpacing(10);

    lay->addWidget(row(strings::t("customer"), payerName(payment), "customerRow"));
    lay->addWidget(row(strings::t("amount_received"), fmt::money(payment.amount), "amountRow",
                       QColor::fromRgba(theme::green), 18, true));
    lay->addWidget(row(strings::t("payment_method"), fmt::methodLabel(payment.method), "methodRow"));
    if (payment.saleId) {
        saleRow_ = row(strings::t("against_sale"), QString(), "saleRow");
        lay->addWidget(saleRow_);
    }
    if (!payment.note.isEmpty()) lay->addWidget(row(strings::t("note"), payment.note, "noteRow"));
    if (balance) {
        const BalanceLine b = balanceLine(*balance);
        lay->addWidget(row(strings::t(b.key), fmt::money(b.figure), "balanceRow",
                           QColor::fromRgba(b.owes ? theme::errorRed : theme::green), 13.5, true));
    }
    lay->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    print_ = new Button(Button::Kind::outlined, strings::t("print"), icons::print);
    print_->setObjectName(QStringLiteral("printButton"));
    common::onClick(print_, this, [this] { print(); });
    buttons->addWidget(print_, 1);
    pdf_ = new Button(Button::Kind::outlined, strings::t("pdf"), icons::picture_as_pdf);
    pdf_->setObjectName(QStringLiteral("pdfButton"));
    common::onClick(pdf_, this, [this] { savePdf(); });
    buttons->addWidget(pdf_, 1);
    share_ = new Button(Button::Kind::filled, strings::t("share"), icons::share);
    share_->setObjectName(QStringLiteral("shareButton"));
    share_->setColor(QColor::fromRgba(theme::green));
    common::onClick(share_, this, [this] { share(); });
    buttons->addWidget(share_, 1);
    lay->addLayout(buttons);

    if (payment.saleId) {
        auto* open = new Button(Button::Kind::text, strings::t("open_sale"), icons::receipt_long);
        open->setObjectName(QStringLiteral("openSaleButton"));
        common::onClick(open, this, [this] { openSale(); });
        lay->addWidget(open, 0, Qt::AlignHCenter);
    } else if (canDelete(payment, justSaved, app.role())) {
        delete_ = new Button(Button::Kind::text, strings::t("delete"), icons::delete_outline);
        delete_->setObjectName(QStringLiteral("deleteButton"));
        delete_->setColor(QColor::fromRgba(theme::errorRed));
        common::onClick(delete_, this, [this] { remove(); });
        lay->addWidget(delete_, 0, Qt::AlignHCenter);
    }
    adoptNumbers(payment_);

    // Saved online, the payment (or its sale) waits for the number the online shop
    // gives; the sync that brings it moves the change counter.
    if (DataBus* bus = shared::dataBus(ctx)) {
        connect(bus, &DataBus::changed, this, [this] {
            if (!numbered()) common::await(this, stored(), [this](const Payment& now) { adoptNumbers(now); });
        });
    }
}

bool PaymentSheet::numbered() const {
    return payment_.number && (!payment_.saleId || payment_.saleNo);
}

QFuture<Payment> PaymentSheet::stored() const {
    return Repo::run([kept = payment_] {
        Payment p = kept;
        // Gone meanwhile (deleted elsewhere): the receipt still reads as it was.
        if (const std::optional<Payment> now = Repo::payment(kept.id)) {
            p.number = now->number;
            p.saleNo = now->saleNo;
        }
        return p;
    });
}

void PaymentSheet::adoptNumbers(const Payment& now) {
    payment_.number = now.number;
    payment_.saleNo = now.saleNo;
    sub_->setText(payment_.no() + QStringLiteral(" · ") + fmt::fDateTime(payment_.date));
    if (saleRow_) saleRow_->setValue(payment_.saleRef());
}

// Each action reads the stored number first: a number given since the sheet opened is
// the one printed, saved and shared. (A continuation runs only while the sheet lives.)
void PaymentSheet::withPdf(Button* busy,
                           std::function<void(const QByteArray& pdf, const QString& name)> then) {
    common::awaitBusy(this, busy, stored(), [this, busy, then = std::move(then)](const Payment& now) {
        adoptNumbers(now);
        common::awaitBusy(this, busy, Receipts::paymentPdf(payment_, app_, balance_),
                          [then, name = payment_.no()](const QByteArray& pdf) { then(pdf, name); });
    });
}

void PaymentSheet::print() {
    withPdf(print_, [this](const QByteArray& pdf, const QString& name) {
        common::awaitBusy(this, print_, Receipts::printPdf(pdf, name), [](bool) {});
    });
}

void PaymentSheet::savePdf() {
    withPdf(pdf_, [this](const QByteArray& pdf, const QString& name) {
        common::awaitBusy(this, pdf_, Receipts::sharePdf(pdf, name), [](const QString&) {});
    });
}

void PaymentSheet::share() {
    common::awaitBusy(this, share_, stored(), [this](const Payment& now) {
        adoptNumbers(now);
        Receipts::shareText(Receipts::paymentText(payment_, app_, balance_));
    });
}

void PaymentSheet::openSale() {
    if (!payment_.saleId) return;
    const qint64 saleId = *payment_.saleId;
    QPointer<QWidget> ctx = ctx_;
    nav::pop(this);
    if (ctx) nav::push(ctx, pages::saleDetail(saleId));
}

void PaymentSheet::remove() {
    if (!shared::requireManager(this)) return;
    common::ConfirmOptions o;
    o.danger = true;
    o.okText = strings::t("delete");
    const qint64 id = payment_.id;
    QPointer<PaymentSheet> self(this);
    common::confirmThenRun(
        this, strings::t("delete_payment"), strings::t("delete_payment_msg"), o, delete_,
        [id] { Repo::deletePayment(id); }, nullptr,
        [self] {
            if (self) nav::pop(self);
        });
}

}  // namespace tankora::payments
