/*
 * Shows one supplier's account: a header band with the balance, the ledger from
 * suppliers::ledgerShown, and buttons to pay or to start a purchase. DetailPage is given
 * loadAccount for the data and build for the view, so build may run again on a reload and adds the
 * edit action only once. Purchase rows open that purchase; the pay dialog stores one payment under
 * one uid before it closes.
 */
#include "ui/suppliers/supplier_detail_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/pages.h"
#include "ui/purchases/purchase_detail_page.h"
#include "ui/suppliers/supplier_figures.h"
#include "ui/suppliers/supplier_form_page.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/click.h"
#include "widgets/click_row.h"
#include "widgets/dialog_frame.h"
#include "widgets/fields.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/section_page.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"

namespace tankora {

namespace {

std::optional<SupplierAccount> loadAccount(qint64 id) {
    std::optional<Supplier> s = Repo::supplier(id);
    // A missing supplier gives nullopt; the ledger is fetched only when the supplier exists.
    if (!s) return std::nullopt;
    return SupplierAccount{*s, Repo::supplierLedger(id)};
}

// Any kind other than purchase or payment is titled as the opening balance.
QString entryTitle(const LedgerEntry& e) {
    if (e.kind == QLatin1String("purchase")) return strings::t("purchase") + u' ' + e.ref;
    if (e.kind == QLatin1String("payment")) return strings::t("paid_to_supplier");
    return strings::t("opening_balance");
}

QWidget* ledgerRow(const LedgerEntry& e, QWidget* page) {
    // Only a purchase that has an id becomes a clickable row opening that purchase; every other
    // entry is a plain row with its own layout.
    const bool purchase = e.kind == QLatin1String("purchase") && e.id;
    QWidget* rowWidget;
    QHBoxLayout* row;
    if (purchase) {
        auto* click = new ClickRow;
        row = click->row();
        rowWidget = click;
        const qint64 pid = *e.id;
        common::onClick(click, page, [page, pid] { nav::push(page, new PurchaseDetailPage(pid)); });
    } else {
        rowWidget = new QWidget;
        row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(12);
    }
    rowWidget->setObjectName(QStringLiteral("ledgerRow"));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = common::label(entryTitle(e), theme::listTitle);
    title->setObjectName(QStringLiteral("ledgerTitle"));
    texts->addWidget(title);
    QStringList sub;
    // The opening entry shows no date; date and detail join with a middle dot.
    if (e.kind != QLatin1String("opening")) sub << fmt::fDate(e.date);
    if (!e.detail.isEmpty()) sub << e.detail;
    if (!sub.isEmpty()) {
        QLabel* s = common::label(sub.join(QStringLiteral(" · ")), theme::listSubtitle);
        // The subtitle is capped at two line spacings plus 2px, e.g. 2 × 17 + 2 = 36px for a 17px
        // line.
        s->setMaximumHeight(s->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(s);
    }
    row->addLayout(texts, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    common::LabelOptions r;
    r.align = Qt::AlignRight | Qt::AlignVCenter;
    r.wrap = false;
    // A positive debit shows as "+ debit" in red, otherwise "- credit" in green; an entry with
    // both shows only the debit.
    const bool debit = e.debit > 0;
    QLabel* amount = common::label(
        debit ? QStringLiteral("+ ") + fmt::money(e.debit) : QStringLiteral("- ") + fmt::money(e.credit), 14,
        QFont::Bold, debit ? theme::errorRed : theme::green, r);
    amount->setObjectName(QStringLiteral("ledgerAmount"));
    right->addWidget(amount);
    QLabel* bal =
        common::label(strings::t("bal") + QStringLiteral(": ") + fmt::money(e.balance), theme::bodySmall, r);
    bal->setObjectName(QStringLiteral("ledgerBalance"));
    right->addWidget(bal);
    row->addLayout(right);
    // Every child ignores the mouse, so clicks reach the row itself, which is what makes purchase
    // rows clickable anywhere.
    for (QWidget* w : rowWidget->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return rowWidget;
}

}  // namespace

SupplierDetailPage::SupplierDetailPage(qint64 supplierId, QWidget* parent)
    : DetailPage<SupplierAccount>(
          QString(), [supplierId] { return loadAccount(supplierId); },
          [this](const SupplierAccount& a) { return build(a); }, parent),
      id_(supplierId) {
    setObjectName(QStringLiteral("supplierDetail"));
    setNotFoundLook(icons::factory, strings::t("nothing_found"));
    common::usePageBackground(this);
}

QWidget* SupplierDetailPage::build(const SupplierAccount& account) {
    const Supplier& s = account.first;
    appBar()->setTitle(s.name);
    // build runs on each load, so the edit action is looked up by name to keep from adding a
    // second one.
    if (!findChild<QWidget*>(QStringLiteral("editAction")))
        addAction(icons::edit, strings::t("edit"), [this] {
            edit();
        })->setObjectName(QStringLiteral("editAction"));

    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget;
    common::usePageBackground(inner);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(0);

    auto* card = new QWidget;
    auto* cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(0, 0, 0, 0);
    cardCol->setSpacing(0);
    auto* band = new QWidget;
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(16, 14, 16, 14);
    bandRow->setSpacing(12);
    bandRow->addWidget(new InitialsBox(s.name, 46, QColor(theme::navy)));
    QLabel* phone = common::label(s.phone.isEmpty() ? QStringLiteral("-") : s.phone, theme::bodyLarge);
    phone->setObjectName(QStringLiteral("supplierPhone"));
    bandRow->addWidget(phone, 1);
    auto* balCol = new QVBoxLayout;
    balCol->setSpacing(0);
    // owes picks the colour and caption while the figure shows the absolute value: a balance of
    // -500 prints as 500 in green with the clear caption.
    const bool owed = suppliers::owes(s.balance);
    common::LabelOptions r;
    r.align = Qt::AlignRight | Qt::AlignVCenter;
    r.wrap = false;
    QLabel* balance = common::label(fmt::money(std::abs(s.balance)), 24, QFont::Black,
                                    owed ? theme::errorRed : theme::green, r);
    balance->setObjectName(QStringLiteral("balanceFigure"));
    balCol->addWidget(balance);
    QLabel* caption = common::label(strings::t(owed ? "payable" : "clear"), theme::bodySmall, r);
    caption->setObjectName(QStringLiteral("balanceCaption"));
    balCol->addWidget(caption);
    bandRow->addLayout(balCol);
    cardCol->addWidget(band);
    cardCol->addWidget(common::divider());

    // Entries come newest first, with empty opening entries left out.
    const QList<LedgerEntry> shown = suppliers::ledgerShown(account.second);
    if (shown.isEmpty()) {
        auto* empty = new EmptyState(icons::receipt_long, strings::t("no_transactions"));
        empty->setObjectName(QStringLiteral("noTransactions"));
        cardCol->addWidget(empty);
    }
    for (int i = 0; i < shown.size(); ++i) {
        // Dividers go only between rows, never above the first.
        if (i > 0) cardCol->addWidget(common::divider());
        cardCol->addWidget(ledgerRow(shown[i], this));
    }
    col->addWidget(new Panel(card, QMargins(0, 0, 0, 0), QMargins(0, 0, 0, 0)));
    col->addStretch(1);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);

    auto* buttons = new QWidget;
    auto* bRow = new QHBoxLayout(buttons);
    bRow->setContentsMargins(0, 0, 0, 0);
    bRow->setSpacing(10);
    auto* payButton = new Button(Button::Kind::outlined, strings::t("pay_supplier"), icons::payments);
    payButton->setObjectName(QStringLiteral("payButton"));
    // The lambda copies s, so the dialog works from the supplier as built.
    common::onClick(payButton, this, [this, s] { pay(s); });
    auto* buy = new Button(Button::Kind::filled, strings::t("new_purchase"), icons::add_shopping_cart);
    buy->setObjectName(QStringLiteral("newPurchaseButton"));
    const qint64 sid = id_;
    // The new purchase opens already tied to this supplier's id.
    common::onClick(buy, this, [this, sid] { nav::push(this, pages::newPurchase(sid)); });
    bRow->addWidget(payButton, 1);
    bRow->addWidget(buy, 1);
    outer->addWidget(new BottomActionBar(buttons));
    return content;
}

void SupplierDetailPage::edit() {
    // record() is the loaded account; without one there is nothing to edit.
    const std::optional<SupplierAccount> a = record();
    if (!a) return;
    nav::push<qint64>(this, new SupplierFormPage(a->first), [this](std::optional<qint64> r) {
        // A result of -1 from the form closes this page as well.
        if (r && *r == -1) nav::pop(this);
    });
}

DialogFrame* SupplierDetailPage::pay(const Supplier& supplier) {
    auto* frame = new DialogFrame(strings::t("pay_supplier") + QStringLiteral(" · ") + supplier.name);
    frame->setObjectName(QStringLiteral("payDialog"));
    NumField::NumOptions o;
    o.prefix = fmt::currencySymbol() + u' ';
    o.autofocus = true;
    auto* amount = new NumField(strings::t("amount"), o);
    amount->setObjectName(QStringLiteral("payAmount"));
    // Prefilled with the balance when it is positive, empty otherwise.
    amount->setText(suppliers::payPrefill(supplier.balance));
    frame->addWidget(amount);
    auto* method = new MethodPicker(QStringLiteral("cash"));
    method->setObjectName(QStringLiteral("payMethod"));
    frame->addWidget(method);
    Button* cancel = frame->addButton(Button::Kind::text, strings::t("cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    common::onClick(cancel, frame, [frame] { frame->close(false); });
    Button* save = frame->addButton(Button::Kind::filled, strings::t("save"), icons::check);
    save->setObjectName(QStringLiteral("saveButton"));
    // Falls back to the page's own id when the supplier carries none.
    const qint64 sid = supplier.id.value_or(id_);
    // One payment, whichever try of its save stores it.
    const QString uid = Repo::newUid();
    QPointer<SupplierDetailPage> self(this);
    // The payment is stored before the dialog closes, so a second press finds the
    // button disabled and a failure leaves the dialog open with what was typed.
    common::onClick(save, frame, [frame, save, amount, method, sid, self, uid] {
        const double value = amount->value();
        // A zero, negative or NaN amount closes the dialog with false and stores nothing.
        if (!(value > 0)) {
            frame->close(false);
            return;
        }
        const QString code = method->value();
        common::awaitBusy(frame, save, RepoJobs::run([sid, value, code, uid] {
                              return Repo::addSupplierPayment(sid, value, code, QDateTime::currentDateTime(),
                                                              uid);
                          }),
                          [frame, self](qint64) {
                              // The toast goes to the page only if it still exists; the dialog
                              // then closes with true.
                              if (self) common::showToast(self, strings::t("saved"));
                              frame->close(true);
                          });
    });
    frame->open(this);
    return frame;
}

}  // namespace tankora
