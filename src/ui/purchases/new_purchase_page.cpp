/*
 * Runs the new-purchase screen: it loads the cylinder types and an optional starting supplier on a
 * worker, then builds one line card per type, a supplier card and a payment panel. The stack shows
 * a spinner first, a retryable failure state if loading fails, and the entry columns once apply
 * has run. All edits go through small setters that update lines_, mode_ or supplier_ and call
 * refresh, which rewrites every shown figure from draft(). Saving checks draft() for a refusal,
 * asks about short empties, then stores on a worker and leaves the screen for the purchase's
 * detail.
 */
#include "ui/purchases/new_purchase_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "data/repo_run.h"
#include "ui/purchases/buying_widgets.h"
#include "ui/purchases/purchase_detail_page.h"
#include "ui/suppliers/supplier_picker.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/choosers.h"
#include "widgets/click.h"
#include "widgets/click_row.h"
#include "widgets/dialogs.h"
#include "widgets/entry_parts.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/labels.h"
#include "widgets/layouts.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"
#include "widgets/section_page.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"
#include "widgets/unsaved_guard.h"

namespace tankora {

using purchases::PayMode;

namespace {

// What the worker returns: the types and, when an id was given, that supplier.
struct Loaded {
    QList<CylType> types;
    std::optional<Supplier> supplier;
};

QString modeLabel(const PayMode& m) {
    switch (m) {
        case PayMode::full:
            return strings::t("paid");
        case PayMode::partial:
            return strings::t("partial");
        case PayMode::credit:
            return strings::t("credit");
    }
    return {};
}

}  // namespace

NewPurchasePage::NewPurchasePage(std::optional<qint64> supplierId, QWidget* parent)
    : QWidget(parent), supplierId_(supplierId), date_(QDateTime::currentDateTime()), uid_(Repo::newUid()) {
    setObjectName(QStringLiteral("newPurchasePage"));
    common::usePageBackground(this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(new AppBar(strings::t("new_purchase"), true));
    stack_ = new QStackedWidget;
    auto* busy = new QWidget;
    auto* bl = new QVBoxLayout(busy);
    bl->addWidget(new Spinner, 0, Qt::AlignCenter);
    // Page 0 of the stack is the spinner and page 1 the failure state; the built form is added as
    // the third.
    stack_->addWidget(busy);
    // A first load that failed: its text and a button that loads again.
    auto* retry = new Button(Button::Kind::outlined, strings::t("try_again"), icons::refresh);
    retry->setObjectName(QStringLiteral("retryButton"));
    common::onClick(retry, this, [this] { load(); });
    failed_ = new EmptyState(icons::error_outline, QString(), retry);
    failed_->setObjectName(QStringLiteral("loadFailed"));
    stack_->addWidget(failed_);
    // The guard asks draftDirty on the current draft to decide whether leaving would lose work.
    lay->addWidget(new UnsavedGuard([this] { return purchases::draftDirty(draft()); }, stack_), 1);
    load();
}

void NewPurchasePage::load() {
    // Once loaded, a second call (from the retry button, say) does nothing, so the form is never
    // built twice.
    if (loaded_) return;
    stack_->setCurrentIndex(0);
    // Keys typed ahead wait for the lines.
    nav::setReady(this, false);
    const std::optional<qint64> sid = supplierId_;
    common::whenFinished(this, RepoJobs::run([sid] {
                             Loaded l;
                             l.types = Repo::types(true);
                             if (sid) l.supplier = Repo::supplier(*sid);
                             return l;
                         }),
                         [this](QFuture<Loaded> f) {
                             nav::afterFirstLoad(this, [this, f]() mutable {
                                 try {
                                     // Waiting on a finished future rethrows an exception the job
                                     // threw, which lands in the catch below; a future with no
                                     // result is turned into a cancellation failure the same way.
                                     f.waitForFinished();  // rethrows the job's failure
                                     if (f.resultCount() == 0) common::throwCancelled();
                                     const Loaded l = f.result();
                                     apply(l.types, l.supplier);
                                 } catch (...) {
                                     const std::exception_ptr e = std::current_exception();
                                     (void)common::guard(this, [&] {
                                         // A failure shows its text on the failure page with its
                                         // retry button, and is reported too.
                                         failed_->setText(common::failureText(e));
                                         stack_->setCurrentWidget(failed_);
                                         common::reportFailure(this, e);
                                     });
                                 }
                                 // Reached after both success and failure, so typed-ahead keys are
                                 // released either way.
                                 nav::setReady(this, true);
                             });
                         });
}

purchases::PurchaseDraft NewPurchasePage::draft() const {
    purchases::PurchaseDraft d;
    d.lines = lines_;
    d.mode = mode_;
    // The amount and note fields do not exist before apply builds them; until then the draft
    // carries empty texts.
    d.amountText = amount_ ? amount_->text() : QString();
    d.note = note_ ? note_->text() : QString();
    d.hasSupplier = supplier_.has_value();
    return d;
}

void NewPurchasePage::apply(QList<CylType> types, std::optional<Supplier> supplier) {
    supplier_ = std::move(supplier);
    lines_.clear();
    // Loose gas sold by the kilogram is never bought here.
    for (const CylType& t : types) {
        // Types measured in kilograms get no purchase line.
        if (t.unit == QLatin1String("kg")) continue;
        PurchaseLine l;
        l.type = t;
        // Each line starts at the type's purchase price with the other fields as PurchaseLine
        // leaves them.
        l.price = t.purchasePrice;
        lines_ << l;
    }

    auto* supplierCard = new ClickRow;
    supplierCard->setObjectName(QStringLiteral("supplierCard"));
    supplierCard->row()->addWidget(common::iconLabel(icons::local_shipping, 24, QColor(theme::navy)));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(common::label(strings::t("supplier"), theme::bodySmall));
    supplierName_ = common::label(QString(), theme::titleMedium);
    supplierName_->setObjectName(QStringLiteral("supplierName"));
    texts->addWidget(supplierName_);
    supplierCard->row()->addLayout(texts, 1);
    supplierCard->row()->addWidget(common::iconLabel(icons::edit, 20, QColor(theme::muted)));
    for (QWidget* w : supplierCard->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    common::onClick(supplierCard, this, [this] { pickSupplier(); });
    // cards_ is sized before any card is built, because buildLineCard fills cards_[i] through a
    // reference and must not see the vector grow.
    cards_.resize(size_t(lines_.size()));
    std::vector<QWidget*> cards;
    for (int i = 0; i < lines_.size(); ++i) cards.push_back(buildLineCard(i));
    QWidget* payment = buildPayment();
    save_ = entry::saveButton(this, [this] { save(); });
    WideSplit* split = entry::columns(supplierCard, new SectionHeader(strings::t("cylinders_received")),
                                      cards, payment, save_);

    stack_->addWidget(split);
    stack_->setCurrentWidget(split);
    // loaded_ is set before refresh, which returns early without it and touches widgets that exist
    // only from here on.
    loaded_ = true;
    refresh();
}

QWidget* NewPurchasePage::buildLineCard(int i) {
    const PurchaseLine& l = lines_[i];
    LineCard& c = cards_[size_t(i)];
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    c.icon = common::iconLabel(icons::propane_tank, 22, QColor(theme::muted));
    head->addWidget(c.icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(common::label(l.type.name, theme::titleMedium));
    QLabel* stock = common::label(
        strings::t("full") + QStringLiteral(": ") + QString::number(l.type.fullQty) + QStringLiteral(" · ") +
            strings::t("empty") + QStringLiteral(": ") + QString::number(l.type.emptyQty),
        theme::bodySmall);
    stock->setObjectName(QStringLiteral("lineStock"));
    names->addWidget(stock);
    head->addLayout(names, 1);
    // The price chip and both steppers capture the line index, so each reaches lines_[i] through
    // the setters' range checks.
    c.price = entry::priceChip(this, [this, i] { askPrice(i); });
    head->addWidget(c.price);
    col->addLayout(head);
    // The two steppers report every change to setQty and setEmptySent, which clamp and refresh.
    c.qty = entry::stepperRow(this, strings::t("full_recv"), QColor(theme::green), QStringLiteral("qtyRow"),
                              [this, i](int v) { setQty(i, v); });
    col->addWidget(c.qty);
    c.empty = entry::stepperRow(this, strings::t("empty_sent"), QColor(buying::kAmber),
                                QStringLiteral("emptyRow"), [this, i](int v) { setEmptySent(i, v); });
    col->addWidget(c.empty);
    c.amount = common::label(QString(), theme::titleSmall);
    c.amount->setObjectName(QStringLiteral("lineAmount"));
    c.amountBox = entry::lineFoot(common::label(strings::t("amount"), theme::bodyMedium), c.amount);
    col->addWidget(c.amountBox);
    c.card = new Panel(inner, QMargins(12, 12, 12, 12), QMargins(0, 0, 0, 0));
    c.card->setObjectName(QStringLiteral("lineCard"));
    return c.card;
}

QWidget* NewPurchasePage::buildPayment() {
    QVBoxLayout* col = nullptr;
    Panel* panel = entry::paymentPanel(&col);
    // The chooser starts on the current mode_ and reports a new one through setPayMode.
    modes_ = new ChoiceRow<PayMode>({PayMode::full, PayMode::partial, PayMode::credit}, mode_, modeLabel,
                                    [this](const PayMode& m) { setPayMode(m); });
    modes_->setObjectName(QStringLiteral("payModes"));
    col->addWidget(modes_);
    NumField::NumOptions o;
    o.prefix = fmt::currencySymbol() + u' ';
    amount_ = new NumField(strings::t("amount_paid_now"), o);
    amount_->setObjectName(QStringLiteral("amountField"));
    // Each keystroke in the amount refreshes the paid and payable figures.
    connect(amount_, &TxtField::textChanged, this, [this] { refresh(); });
    col->addWidget(amount_);
    methodPicker_ = new MethodPicker(method_);
    methodPicker_->setObjectName(QStringLiteral("methodPicker"));
    // A method change only updates method_; no shown figure depends on it, so there is no refresh.
    connect(methodPicker_, &MethodPicker::changed, this, [this](const QString& code) { method_ = code; });
    col->addWidget(methodPicker_);
    // The date button is handed the page's date_ directly; store later reads date_ from there.
    dateButton_ = entry::dateButton(&date_);
    col->addWidget(dateButton_);
    TxtField::Options noteOpts;
    noteOpts.hints = Qt::ImhNone;
    noteOpts.capitals = validators::Capitals::sentences;
    note_ = new TxtField(strings::t("note"), noteOpts);
    note_->setObjectName(QStringLiteral("noteField"));
    col->addWidget(note_);
    col->addWidget(common::divider());
    total_ = new KV(strings::t("total"), QString(), true);
    total_->setObjectName(QStringLiteral("totalRow"));
    col->addWidget(total_);
    paid_ = new KV(strings::t("paid"), QString(), false, QColor(theme::green));
    paid_->setObjectName(QStringLiteral("paidRow"));
    col->addWidget(paid_);
    payable_ = new KV(strings::t("payable"), QString(), false, QColor(theme::errorRed));
    payable_->setObjectName(QStringLiteral("payableRow"));
    col->addWidget(payable_);
    return panel;
}

void NewPurchasePage::refresh() {
    if (!loaded_) return;
    const purchases::PurchaseDraft d = draft();
    supplierName_->setText(supplier_ ? supplier_->name : strings::t("no_supplier"));
    for (int i = 0; i < lines_.size(); ++i) {
        const PurchaseLine& l = lines_[i];
        LineCard& c = cards_[size_t(i)];
        // A line counts as used by purchases::lineUsed; used cards get an orange tint, an orange
        // icon and a true "used" property.
        const bool used = purchases::lineUsed(l);
        c.price->setText(fmt::money(l.price));
        c.qty->setValue(int(l.qty));
        c.empty->setValue(int(l.emptySent));
        // The line's amount shows only when some full cylinders are received.
        c.amountBox->setVisible(l.qty > 0);
        c.amount->setText(fmt::money(purchases::lineAmount(l)));
        c.card->setColor(used ? QColor(0xFF, 0xF4, 0xEC) : QColor(Qt::white));
        c.card->setProperty("used", used);
        paint::textColor(c.icon, QColor(used ? theme::accentOrange : theme::muted));
    }
    // The paid-now field shows only for a partial payment.
    amount_->setVisible(mode_ == PayMode::partial);
    methodPicker_->setVisible(purchases::showsMethod(d));
    const double total = purchases::total(d.lines);
    total_->setValue(fmt::money(total));
    paid_->setValue(fmt::money(purchases::paidAmount(d)), QColor(theme::green));
    payable_->setVisible(purchases::showsPayable(d));
    payable_->setValue(fmt::money(purchases::payable(d)), QColor(theme::errorRed));
    // The save button carries the running total, for example "Save · " followed by the formatted
    // total.
    save_->setText(strings::t("save") + QStringLiteral("  ·  ") + fmt::money(total));
    // The busy look follows saving_, so it comes back on or off with each refresh.
    save_->setBusy(saving_);
}

void NewPurchasePage::setQty(int line, int qty) {
    if (line < 0 || line >= lines_.size()) return;
    // Negative counts are stored as zero.
    lines_[line].qty = qMax(0, qty);
    refresh();
}

void NewPurchasePage::setEmptySent(int line, int count) {
    if (line < 0 || line >= lines_.size()) return;
    lines_[line].emptySent = qMax(0, count);
    refresh();
}

void NewPurchasePage::setPrice(int line, double price) {
    // A negative price or an unknown line is ignored and leaves everything as it was.
    if (line < 0 || line >= lines_.size() || price < 0) return;
    lines_[line].price = price;
    refresh();
}

void NewPurchasePage::setPayMode(PayMode mode) {
    mode_ = mode;
    // modes_ is null before buildPayment; the chooser is kept in step when the mode comes from
    // elsewhere.
    if (modes_) modes_->setSelected(mode);
    refresh();
}

void NewPurchasePage::setSupplier(std::optional<Supplier> s) {
    // The "no supplier" entry is stored as no supplier at all, so draft() reports none.
    if (s && s->id == purchases::kNoSupplierId) s.reset();
    supplier_ = std::move(s);
    refresh();
}

void NewPurchasePage::pickSupplier() {
    purchases::pickSupplier(this, [this](std::optional<Supplier> s) {
        // A cancelled pick returns no supplier and keeps the one already chosen.
        if (s) setSupplier(std::move(s));
    });
}

void NewPurchasePage::askPrice(int line) {
    const PurchaseLine& l = lines_[line];
    // The prompt opens on the line's current price; cancelling gives no value and nothing changes.
    common::promptNumber(this, strings::t("purchase_price") + QStringLiteral(" · ") + l.type.name, l.price,
                         [this, line](std::optional<double> v) {
                             if (v) setPrice(line, *v);
                         });
}

void NewPurchasePage::save() {
    if (!loaded_ || saving_) return;
    const purchases::PurchaseDraft d = draft();
    // saveRefusal returns a string key when the draft cannot be saved; its text is shown as an
    // error and nothing is stored.
    if (const auto refusal = purchases::saveRefusal(d)) {
        common::showToast(this, strings::t(*refusal), true);
        return;
    }
    // When some lines send back fewer empties than purchases::emptiesShort expects, the user
    // confirms with those lines listed before anything is stored.
    const QStringList shortLines = purchases::emptiesShort(lines_);
    if (shortLines.isEmpty()) {
        store();
        return;
    }
    common::ConfirmOptions o;
    o.okText = strings::t("ok");
    common::confirmDialog(this, strings::t("empties_low_title"), purchases::emptiesShortMessage(shortLines),
                          o, [this](bool yes) {
                              if (yes) common::guard(this, [this] { store(); });
                          });
}

void NewPurchasePage::store() {
    // Guards against a second store while one is running, for example from the confirm dialog
    // after a direct save.
    if (saving_) return;
    const purchases::PurchaseDraft d = draft();
    saving_ = true;
    // Keys typed while it is stored are meant for the purchase's detail (or this screen
    // again after a failure).
    nav::setReady(this, false);
    refresh();
    // Every value the job needs is copied first, so the worker never reads the page's members.
    const QDateTime date = date_;
    const QList<PurchaseLine> lines = lines_;
    const QString method = method_;
    const QString note = d.note;
    const std::optional<qint64> sid = supplier_ ? supplier_->id : std::nullopt;
    const double paid = purchases::paidAmount(d);
    const QString uid = uid_;
    entry::store(
        this, RepoJobs::run([date, lines, method, note, sid, paid, uid] {
            return Repo::createPurchase(date, lines, method, note, sid, paid, uid);
        }),
        "purchase_saved", [](qint64 id) { return new PurchaseDetailPage(id); },
        [this] {
            saving_ = false;
            refresh();
            nav::setReady(this, true);
        });
}

}  // namespace tankora
