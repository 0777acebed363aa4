/*
 * The new-sale screen. It shows a spinner while cylinder types, the chosen customer and that
 * customer's special prices load in a background job; apply() then builds one line per type, the
 * customer card and the payment panel. Each edit changes lines_ or a state member and calls
 * refresh(), which rewrites every label, colour and visibility from draft(); the sales:: functions
 * compute all the figures. save() runs the refusal check, then the short-stock check, then store()
 * hands a copy of the state to Repo::createSale and replaces the screen with the sale's detail on
 * success. refresh() does nothing until apply() has built the form and set loaded_.
 */
#include "ui/sales/new_sale_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/on_ui.h"
#include "data/repo.h"
#include "data/repo_run.h"
#include "ui/customers/customer_picker.h"
#include "ui/sales/sale_detail_page.h"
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
#include "widgets/switch_button.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"
#include "widgets/unsaved_guard.h"

namespace tankora {

using sales::PayMode;

namespace {

// Colour for the empties stepper and for the "not returned" foot text.
constexpr QRgb kAmber = 0xFFE09A00;
// The quick-kilogram chips, in chip order; refresh() selects the chip whose value equals a line's
// kg exactly, so 3 kg selects index 2 and 2.5 kg selects none.
const double kQuickKg[] = {1, 2, 3, 5, 10};

// What the background load hands to the UI thread; customer stays empty for a missing or
// non-positive id, and specials stay empty unless the loaded customer has an id.
struct Loaded {
    QList<CylType> types;
    std::optional<Customer> customer;
    QMap<qint64, double> specials;
};

// Chip text for each payment mode; a value outside the three cases falls through to an empty
// string.
QString modeLabel(const PayMode& m) {
    switch (m) {
        case PayMode::full:
            return strings::t("paid");
        case PayMode::partial:
            return strings::t("partial");
        case PayMode::udhaar:
            return strings::t("udhaar");
    }
    return {};
}

// A line's white card: a thin grey border while the line is unused, a thicker navy one
// once it sells or takes something back.
class LineFrame : public QWidget {
  public:
    // Wraps the line's content in its own layout; the margins keep the content clear of the
    // painted border.
    explicit LineFrame(QWidget* child) {
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(14, 12, 14, 12);
        lay->addWidget(child);
    }
    // Repaints only when the state actually changes; the "used" property mirrors the state so it
    // can be queried from outside.
    void setUsed(bool used) {
        if (used == used_) return;
        used_ = used;
        setProperty("used", used);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = used_ ? 2 : 1;
        // Insets by half the pen width so the whole stroke stays inside the widget: a 2 px used
        // border shrinks the rectangle by 1 px on each side, a 1 px border by 0.5 px.
        const QRectF r = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        p.setPen(QPen(QColor::fromRgba(used_ ? theme::navy : theme::line), w));
        p.setBrush(Qt::white);
        p.drawRoundedRect(r, 12, 12);
    }

  private:
    bool used_ = false;
};

// Single-line, right-aligned label, used for each line's amount.
QLabel* rightLabel(const QString& text, double size, QFont::Weight weight, QRgb color) {
    common::LabelOptions r;
    r.align = Qt::AlignRight | Qt::AlignVCenter;
    r.wrap = false;
    return common::label(text, size, weight, color, r);
}

}  // namespace

// The page starts on the spinner; the form exists only after load() succeeds, so every form
// pointer is null until then.
NewSalePage::NewSalePage(std::optional<qint64> customerId, QWidget* parent)
    : QWidget(parent), customerId_(customerId), date_(QDateTime::currentDateTime()), uid_(Repo::newUid()) {
    setObjectName(QStringLiteral("newSalePage"));
    common::usePageBackground(this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(new AppBar(strings::t("new_sale"), true));
    stack_ = new QStackedWidget;
    busy_ = new QWidget;
    auto* bl = new QVBoxLayout(busy_);
    bl->addWidget(new Spinner, 0, Qt::AlignCenter);
    stack_->addWidget(busy_);
    // The guard reports unsaved work only once the form is loaded and the draft is dirty, so
    // leaving during the load or after a failure never asks.
    lay->addWidget(new UnsavedGuard([this] { return loaded_ && sales::dirty(draft()); }, stack_), 1);

    // Ctrl+Enter saves wherever the focus is on the screen, even in a field that takes
    // Enter itself.
    for (const QKeySequence& k :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* s = new QShortcut(k, this);
        // Active whenever the focus is in this page or any of its children, and not elsewhere in
        // the window.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        // Held down, it saves once.
        s->setAutoRepeat(false);
        // Goes through the same guard as the Enter key in keyPressEvent.
        connect(s, &QShortcut::activated, this, [this] { common::guard(this, [this] { save(); }); });
    }
    load();
}

// Also run by the retry button; each run puts the spinner back first.
void NewSalePage::load() {
    stack_->setCurrentWidget(busy_);
    // Keys typed ahead (Tabs to a line, a count, Ctrl+Enter) wait for the lines.
    nav::setReady(this, false);
    // The job captures only this copied id, never the page itself.
    const std::optional<qint64> cid = customerId_;
    // A failed load shows its text with a retry in place of the form, never a spinner
    // that turns for ever.
    async::onUi(this, RepoJobs::run([cid] {
                    Loaded l;
                    l.types = Repo::types(true);
                    // An id of zero or below skips the lookup, so the sale starts as walk-in.
                    if (cid && *cid > 0) l.customer = Repo::customer(*cid);
                    // Special prices are fetched only for a customer that came back with an id.
                    if (l.customer && l.customer->id) l.specials = Repo::customerPrices(*l.customer->id);
                    return l;
                }),
                [this](QFuture<Loaded> f) {
                    nav::afterFirstLoad(this, [this, f]() mutable {
                        try {
                            f.waitForFinished();
                            // A job that produced no result is treated as cancelled, so it reaches
                            // the catch block and shows as a failure rather than reading a missing
                            // result.
                            if (f.resultCount() == 0) common::throwCancelled();
                            const Loaded l = f.result();
                            // Builds the whole form; an exception from apply() is caught below
                            // like a failed load.
                            apply(l.types, l.customer, l.specials);
                        } catch (...) {
                            showFailure(common::failureText(std::current_exception()));
                        }
                        // Runs after both success and failure, so keys held back during the load
                        // are released either way.
                        nav::setReady(this, true);
                    });
                });
}

// Builds the failure panel the first time only; later failures just replace its text and show it
// again.
void NewSalePage::showFailure(const QString& text) {
    if (!failure_) {
        failure_ = new QWidget;
        failure_->setObjectName(QStringLiteral("loadFailure"));
        auto* col = new QVBoxLayout(failure_);
        col->addStretch(1);
        col->addWidget(common::iconLabel(icons::error_outline, 40, QColor::fromRgba(theme::errorRed)), 0,
                       Qt::AlignHCenter);
        common::LabelOptions c;
        c.align = Qt::AlignHCenter | Qt::AlignVCenter;
        failureText_ = common::label(QString(), theme::bodyMedium, c);
        failureText_->setObjectName(QStringLiteral("loadFailureText"));
        col->addWidget(failureText_);
        auto* retry = new Button(Button::Kind::outlined, strings::t("try_again"), icons::refresh);
        retry->setObjectName(QStringLiteral("retryButton"));
        common::onClick(retry, this, [this] { load(); });
        col->addWidget(retry, 0, Qt::AlignHCenter);
        col->addStretch(1);
        stack_->addWidget(failure_);
    }
    failureText_->setText(text);
    stack_->setCurrentWidget(failure_);
    // Puts the focus on the retry button so the keyboard can retry at once.
    if (QWidget* retry = failure_->findChild<QWidget*>(QStringLiteral("retryButton"))) retry->setFocus();
}

// A snapshot of the screen's state; the field texts are passed raw and left empty when the fields
// are not built yet, and the sales:: functions parse them.
sales::SaleDraft NewSalePage::draft() const {
    sales::SaleDraft d;
    d.lines = lines_;
    d.hasCustomer = customer_.has_value();
    d.chargeDeposit = chargeDeposit_;
    d.mode = mode_;
    d.discountText = discount_ ? discount_->text() : QString();
    d.paidText = paidNow_ ? paidNow_->text() : QString();
    d.note = note_ ? note_->text() : QString();
    return d;
}

// Runs once per successful load; each type is priced through linePrice from the customer's type
// (empty for walk-in) and the customer's special prices.
void NewSalePage::apply(const QList<CylType>& types, std::optional<Customer> customer,
                        const QMap<qint64, double>& specials) {
    customer_ = std::move(customer);
    const QString ctype = customer_ ? customer_->type : QString();
    for (const CylType& t : types) {
        SaleLine l;
        l.type = t;
        l.price = sales::linePrice(t, ctype, specials);
        lines_ << l;
    }

    QWidget* customerCard = buildCustomerCard();
    auto* hint = common::label(strings::t("tap_price_to_change"), theme::bodySmall);
    auto* linesTitle = new SectionHeader(strings::t("cylinders"), hint);
    // cards_ is sized before any card is built so buildLineCard() can fill cards_[i] in place; it
    // is never resized afterwards, so references into it stay valid.
    cards_.resize(size_t(lines_.size()));
    std::vector<QWidget*> cards;
    for (int i = 0; i < lines_.size(); ++i) cards.push_back(buildLineCard(i));
    QWidget* payment = buildPayment();
    save_ = entry::saveButton(this, [this] { save(); });
    save_->setColor(QColor::fromRgba(theme::accentOrange));
    save_->setMinHeight(52);
    WideSplit* split = entry::columns(customerCard, linesTitle, cards, payment, save_);

    form_ = split;
    stack_->addWidget(split);
    stack_->setCurrentWidget(split);
    // Must be set before buildChain() and refresh(), because refresh() returns at once while
    // loaded_ is false.
    loaded_ = true;
    buildChain();
    refresh();
    // The customer card takes the first focus, so Enter opens the picker straight away.
    customerCard_->setFocus(Qt::OtherFocusReason);
}

// Holds both the walk-in icon and the initials box; refresh() shows exactly one of them depending
// on whether a customer is set.
QWidget* NewSalePage::buildCustomerCard() {
    auto* card = new ClickRow;
    card->setObjectName(QStringLiteral("customerCard"));
    customerCard_ = card;
    walkIcon_ = new IconBox(icons::directions_walk, QColor::fromRgba(theme::muted), 40, 22);
    card->row()->addWidget(walkIcon_);
    initials_ = new InitialsBox(QString(), 40, QColor::fromRgba(theme::navy));
    card->row()->addWidget(initials_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(common::label(strings::t("customer"), theme::bodySmall));
    common::LabelOptions one;
    one.elide = true;
    customerName_ = common::label(QString(), theme::titleMedium, one);
    customerName_->setObjectName(QStringLiteral("customerName"));
    texts->addWidget(customerName_);
    customerSub_ = common::label(QString(), theme::bodySmall, one);
    customerSub_->setObjectName(QStringLiteral("customerSub"));
    texts->addWidget(customerSub_);
    card->row()->addLayout(texts, 1);
    balance_ = new BalanceText(0, 13);
    balance_->setObjectName(QStringLiteral("customerBalance"));
    card->row()->addWidget(balance_);
    card->row()->addWidget(common::iconLabel(icons::expand_more, 20, QColor::fromRgba(theme::muted)));
    // Every child ignores the mouse, so a click anywhere on the row reaches the card's own click
    // handler.
    for (QWidget* w : card->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    common::onClick(card, this, [this] { chooseCustomer(); });
    return card;
}

// Kilogram types get the kg and money fields plus the chips; other types get the quantity and
// empties steppers. The unused pointers stay null, and refresh() and buildChain() test them to
// tell the two kinds apart.
QWidget* NewSalePage::buildLineCard(int i) {
    const SaleLine& l = lines_[i];
    LineCard& c = cards_[size_t(i)];
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    c.icon = common::iconLabel(icons::propane_tank, 22, QColor::fromRgba(theme::muted));
    head->addWidget(c.icon, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(common::label(l.type.name, 14.5, QFont::Bold, theme::ink));
    // One line whatever the counts: four-digit stocks shrink the line a little rather
    // than break "Empty: 1022" onto a line of its own.
    c.stock = new FitLabel(QString(), theme::bodySmall.size, theme::bodySmall.weight,
                           QColor::fromRgba(theme::bodySmall.color));
    c.stock->setObjectName(QStringLiteral("lineStock"));
    names->addWidget(c.stock);
    head->addLayout(names, 1);
    // The price chip opens the price prompt for this line's index.
    c.price = entry::priceChip(this, [this, i] { askPrice(i); });
    c.price->setColor(QColor::fromRgba(theme::accentOrange));
    c.price->setBorderColor(paint::alpha(theme::accentOrange, 0.12));
    c.price->setBackground(paint::alpha(theme::accentOrange, 0.10));
    c.price->setGlyphSize(14);
    head->addWidget(c.price, 0, Qt::AlignTop);
    col->addLayout(head);

    if (l.type.byKg()) {
        auto* fields = new QHBoxLayout;
        fields->setSpacing(8);
        c.kg = new TxtField(QStringLiteral("kg"));
        c.kg->setObjectName(QStringLiteral("kgField"));
        c.kg->lineEdit()->setAlignment(Qt::AlignRight);
        // Kilograms typed by hand go through kgTyped(), which cleans the text and clears the
        // amount field.
        connect(c.kg, &TxtField::edited, this,
                common::guarded(this, [this, i](const QString& t) { kgTyped(i, t); }));
        fields->addWidget(c.kg, 1);
        NumField::NumOptions mo;
        mo.integer = true;
        // The amount field takes whole rupees only.
        c.money = new NumField(strings::t("or_rupees"), mo);
        c.money->setObjectName(QStringLiteral("moneyField"));
        c.money->lineEdit()->setAlignment(Qt::AlignRight);
        connect(c.money, &TxtField::edited, this,
                common::guarded(this, [this, i](const QString& t) { moneyTyped(i, t); }));
        fields->addWidget(c.money, 1);
        col->addLayout(fields);
        QStringList labels;
        for (double k : kQuickKg) labels << fmt::num0(k) + QStringLiteral(" kg");
        c.chips = new ChoiceChips(labels, -1);
        c.chips->setObjectName(QStringLiteral("kgChips"));
        // Chips are for the mouse only and stay out of the Tab chain.
        for (int k = 0; k < c.chips->count(); ++k) c.chips->chip(k)->setFocusPolicy(Qt::NoFocus);
        // A chip clears the amount and writes its kilograms into the field before calling setKg(),
        // so setKg() finds the field already matching and leaves it as it is.
        connect(c.chips, &ChoiceChips::clicked, this, common::guarded(this, [this, i](int k) {
                    LineCard& lc = cards_[size_t(i)];
                    const double kg = kQuickKg[k];
                    lc.money->setText(QString());
                    lc.kg->setText(fmt::num0(kg));
                    setKg(i, kg);
                }));
        col->addWidget(c.chips);
    } else {
        // Each stepper reports its new value to setQty() or setEmpties() for this line.
        c.qty = entry::stepperRow(this, strings::t("qty"), QColor::fromRgba(theme::navy),
                                  QStringLiteral("qtyRow"), [this, i](int v) { setQty(i, v); });
        col->addWidget(c.qty);
        c.empty = entry::stepperRow(this, strings::t("empty_recv"), QColor::fromRgba(kAmber),
                                    QStringLiteral("emptyRow"), [this, i](int v) { setEmpties(i, v); });
        col->addWidget(c.empty);
        // The keyboard types counts into the value boxes (Up and Down step them); the
        // minus and plus parts are for the mouse and stay out of the Tab chain.
        for (StepperRow* r : {c.qty, c.empty}) {
            r->stepper()->minusButton()->setFocusPolicy(Qt::NoFocus);
            r->stepper()->plusButton()->setFocusPolicy(Qt::NoFocus);
            r->stepper()->valueButton()->setFocusPolicy(Qt::StrongFocus);
        }
    }

    // The foot is shown only for a used line; refresh() switches its label between "amount" and
    // the count not returned.
    c.footLabel = common::label(QString(), theme::bodySmall);
    c.footLabel->setObjectName(QStringLiteral("lineFootLabel"));
    c.amount = rightLabel(QString(), 15, QFont::Black, theme::ink);
    c.amount->setObjectName(QStringLiteral("lineAmount"));
    c.foot = entry::lineFoot(c.footLabel, c.amount);
    col->addWidget(c.foot);

    auto* frame = new LineFrame(inner);
    frame->setObjectName(QStringLiteral("lineCard"));
    c.card = frame;
    return frame;
}

// The panel's widgets start empty; refresh() fills every value, and the discount and paid fields
// refresh on each text change.
QWidget* NewSalePage::buildPayment() {
    QVBoxLayout* col = nullptr;
    Panel* panel = entry::paymentPanel(&col);
    subtotal_ = new KV(strings::t("subtotal"), QString());
    subtotal_->setObjectName(QStringLiteral("subtotalRow"));
    col->addWidget(subtotal_);

    depositRow_ = new QWidget;
    depositRow_->setObjectName(QStringLiteral("depositRow"));
    auto* dr = new QHBoxLayout(depositRow_);
    dr->setContentsMargins(0, 0, 0, 0);
    auto* dt = new QVBoxLayout;
    dt->setSpacing(1);
    dt->addWidget(common::label(strings::t("charge_security"), theme::titleSmall));
    depositSub_ = common::label(QString(), theme::bodySmall);
    depositSub_->setObjectName(QStringLiteral("depositSub"));
    dt->addWidget(depositSub_);
    dr->addLayout(dt, 1);
    depositSwitch_ = new SwitchButton;
    depositSwitch_->setObjectName(QStringLiteral("depositSwitch"));
    // The switch writes chargeDeposit_ and refreshes; refresh() sets the switch back under a
    // signal blocker, so this handler does not run again.
    connect(depositSwitch_, &QAbstractButton::toggled, this, common::guarded(this, [this](bool on) {
                chargeDeposit_ = on;
                refresh();
            }));
    dr->addWidget(depositSwitch_);
    col->addWidget(depositRow_);

    NumField::NumOptions money;
    // Money fields show the currency symbol and a space before the number.
    money.prefix = fmt::currencySymbol() + u' ';
    discount_ = new NumField(strings::t("discount"), money);
    discount_->setObjectName(QStringLiteral("discountField"));
    connect(discount_, &TxtField::textChanged, this, [this] { refresh(); });
    col->addWidget(discount_);

    walkInInfo_ = new QWidget;
    walkInInfo_->setObjectName(QStringLiteral("walkInInfo"));
    auto* wi = new QHBoxLayout(walkInInfo_);
    wi->setContentsMargins(0, 0, 0, 0);
    wi->addWidget(common::iconLabel(icons::info_outline, 18, QColor::fromRgba(theme::muted)), 0,
                  Qt::AlignTop);
    wi->addWidget(common::label(strings::t("walk_in_cash_only"), theme::bodySmall), 1);
    col->addWidget(walkInInfo_);
    // Three modes, starting from mode_; a pick goes through setPayMode().
    modes_ = new ChoiceRow<PayMode>({PayMode::full, PayMode::partial, PayMode::udhaar}, mode_, modeLabel,
                                    [this](const PayMode& m) { setPayMode(m); });
    modes_->setObjectName(QStringLiteral("payModes"));
    col->addWidget(modes_);
    paidNow_ = new NumField(strings::t("amount_paid_now"), money);
    paidNow_->setObjectName(QStringLiteral("paidField"));
    connect(paidNow_, &TxtField::textChanged, this, [this] { refresh(); });
    col->addWidget(paidNow_);

    methodPicker_ = new MethodPicker(method_);
    methodPicker_->setObjectName(QStringLiteral("methodPicker"));
    // The method only updates method_ and triggers no refresh, because no figure depends on it.
    connect(methodPicker_, &MethodPicker::changed, this, [this](const QString& code) { method_ = code; });
    col->addWidget(methodPicker_);
    // The button is given the address of date_; store() reads date_ when saving.
    dateButton_ = entry::dateButton(&date_);
    col->addWidget(dateButton_);
    TxtField::Options noteOpts;
    noteOpts.capitals = validators::Capitals::sentences;
    note_ = new TxtField(strings::t("note"), noteOpts);
    note_->setObjectName(QStringLiteral("noteField"));
    col->addWidget(note_);

    col->addWidget(common::divider());
    depositKv_ = new KV(strings::t("security_deposit"), QString());
    depositKv_->setObjectName(QStringLiteral("depositKv"));
    col->addWidget(depositKv_);
    discountKv_ = new KV(strings::t("discount"), QString());
    discountKv_->setObjectName(QStringLiteral("discountKv"));
    col->addWidget(discountKv_);
    total_ = new KV(strings::t("total"), QString(), true, QColor(), 15);
    total_->setObjectName(QStringLiteral("totalRow"));
    col->addWidget(total_);
    paid_ = new KV(strings::t("paid"), QString(), false, QColor::fromRgba(theme::green));
    paid_->setObjectName(QStringLiteral("paidRow"));
    col->addWidget(paid_);
    due_ = new KV(strings::t("udhaar"), QString(), true, QColor::fromRgba(theme::errorRed));
    due_->setObjectName(QStringLiteral("dueRow"));
    col->addWidget(due_);
    return panel;
}

void NewSalePage::buildChain() {
    // Customer, then each line card as it reads (the price at its top, then the counts),
    // then the payment top to bottom, whatever order the widgets were made in.
    chain_.clear();
    chain_ << customerCard_;
    for (const LineCard& c : cards_) {
        chain_ << c.price;
        // A kilogram line puts both its kg and amount edits in the chain, a counted line its two
        // stepper value boxes.
        if (c.kg) chain_ << c.kg->lineEdit() << c.money->lineEdit();
        if (c.qty) chain_ << c.qty->stepper()->valueButton() << c.empty->stepper()->valueButton();
    }
    chain_ << depositSwitch_ << discount_->lineEdit();
    for (int k = 0; k < modes_->count(); ++k) chain_ << modes_->chip(k);
    chain_ << paidNow_->lineEdit() << methodPicker_->combo() << dateButton_ << note_->lineEdit() << save_;
    // Links each widget to the next, so n widgets make n-1 links and Shift+Tab walks the same
    // order backwards.
    for (int k = 1; k < chain_.size(); ++k) QWidget::setTabOrder(chain_[k - 1], chain_[k]);
}

// Returns early before the load, when the form widgets do not exist yet.
void NewSalePage::refresh() {
    if (!loaded_) return;
    const sales::SaleDraft d = draft();
    const bool walk = !customer_;

    walkIcon_->setVisible(walk);
    initials_->setVisible(!walk);
    balance_->setVisible(!walk);
    customerSub_->setVisible(!walk);
    if (walk) {
        customerName_->setText(strings::t("walk_in"));
    } else {
        customerName_->setText(customer_->name);
        initials_->set(customer_->name,
                       QColor::fromRgba(customer_->isWholesale() ? theme::purple : theme::navy));
        QString sub = strings::t(customer_->isWholesale() ? "wholesale" : "retail");
        if (!customer_->phone.isEmpty()) sub += QStringLiteral(" · ") + customer_->phone;
        customerSub_->setText(sub);
        balance_->setAmount(customer_->balance);
    }

    for (int i = 0; i < lines_.size(); ++i) {
        const SaleLine& l = lines_[i];
        LineCard& c = cards_[size_t(i)];
        // A used line gets the navy border and icon; a line short of stock is shown in bold red
        // below.
        const bool used = l.used();
        const bool isShort = sales::lineShort(l);
        static_cast<LineFrame*>(c.card)->setUsed(used);
        paint::textColor(c.icon, QColor::fromRgba(used ? theme::navy : theme::muted));
        // Kilogram lines show the gas in stock, counted lines their full and empty counts.
        if (l.type.byKg())
            c.stock->setText(fmt::num0(l.type.gasKg) + QStringLiteral(" kg ") + strings::t("in_stock"));
        else
            c.stock->setText(strings::t("full") + QStringLiteral(": ") + QString::number(l.type.fullQty) +
                             QStringLiteral(" · ") + strings::t("empty") + QStringLiteral(": ") +
                             QString::number(l.type.emptyQty));
        c.stock->setWeight(isShort ? QFont::Bold : theme::bodySmall.weight);
        c.stock->setProperty("short", isShort);
        c.stock->setColor(QColor::fromRgba(isShort ? theme::errorRed : theme::muted));
        c.price->setText(fmt::money(l.price) + (l.type.byKg() ? QStringLiteral("/kg") : QString()));
        if (c.qty) {
            // The steppers are set back from the line, so clamped values such as a negative count
            // show as 0.
            c.qty->setValue(int(l.qty));
            c.empty->setValue(int(l.emptyQty));
        }
        if (c.chips) {
            int sel = -1;
            // Exact comparison with each chip value; when no chip matches, -1 clears the
            // selection.
            for (int k = 0; k < int(std::size(kQuickKg)); ++k)
                if (l.kg == kQuickKg[k]) sel = k;
            c.chips->setSelectedIndex(sel);
        }
        c.foot->setVisible(used);
        // The unreturned count shows only for a named customer and only when at least one cylinder
        // is kept; walk-in lines and lines with nothing kept show the plain "amount" label.
        if (customer_ && l.unreturned() >= 1) {
            c.footLabel->setText(QString::number(l.unreturned()) + u' ' + strings::t("not_returned"));
            paint::textColor(c.footLabel, QColor::fromRgba(kAmber));
        } else {
            c.footLabel->setText(strings::t("amount"));
            paint::textColor(c.footLabel, QColor::fromRgba(theme::muted));
        }
        c.amount->setText(fmt::money(l.amount()));
    }

    subtotal_->setValue(fmt::money(sales::subtotal(d)));
    // The deposit row appears only when the draft offers a deposit; its subtitle shows what
    // charging it would add.
    depositRow_->setVisible(sales::offersDeposit(d));
    depositSub_->setText(strings::t("security_deposit") + QStringLiteral(": ") +
                         fmt::money(sales::depositIfCharged(d)));
    {
        // The blocker stops setChecked from emitting toggled, which would otherwise run refresh()
        // again from inside refresh().
        const QSignalBlocker b(depositSwitch_);
        depositSwitch_->setChecked(chargeDeposit_);
    }
    walkInInfo_->setVisible(walk);
    modes_->setVisible(!walk);
    modes_->setSelected(mode_);
    // The paid-now field is shown only for a named customer in partial mode.
    paidNow_->setVisible(!walk && mode_ == PayMode::partial);
    methodPicker_->setVisible(sales::showsMethod(d));
    const double dep = sales::deposit(d);
    depositKv_->setVisible(dep > 0);
    depositKv_->setValue(fmt::money(dep));
    const double disc = sales::discount(d);
    discountKv_->setVisible(disc > 0);
    // The discount is shown with a leading minus and hidden when it is zero.
    discountKv_->setValue(QStringLiteral("- ") + fmt::money(disc));
    const double total = sales::total(d);
    total_->setValue(fmt::money(total));
    paid_->setValue(fmt::money(sales::paidAmount(d)), QColor::fromRgba(theme::green));
    due_->setVisible(sales::showsDue(d));
    due_->setValue(fmt::money(sales::due(d)), QColor::fromRgba(theme::errorRed));
    // The save button carries the total, and shows as busy while a save runs.
    save_->setText(strings::t("save_sale") + QStringLiteral("  ·  ") + fmt::money(total));
    save_->setBusy(saving_);
}

// Ignores an index out of range or a kilogram line; a negative count becomes 0, so -1 is stored as
// 0.
void NewSalePage::setQty(int line, int qty) {
    if (line < 0 || line >= lines_.size() || lines_[line].type.byKg()) return;
    lines_[line].qty = qMax(0, qty);
    refresh();
}

void NewSalePage::setEmpties(int line, int count) {
    if (line < 0 || line >= lines_.size() || lines_[line].type.byKg()) return;
    lines_[line].emptyQty = qMax(0, count);
    refresh();
}

// Ignores counted lines and bad indexes; a negative weight becomes 0, and the weight is rounded to
// two places. The field is rewritten only when its parsed text differs from the stored value, so
// text the user is typing that already parses to it is left alone; a weight of 0 empties the
// field.
void NewSalePage::setKg(int line, double kg) {
    if (line < 0 || line >= lines_.size() || !lines_[line].type.byKg()) return;
    lines_[line].kg = fmt::round2(qMax(0.0, kg));
    // Set from outside the field (a chip, the amount): the field shows the kilograms.
    TxtField* field = cards_[size_t(line)].kg;
    if (field && fmt::parseNum(field->text()) != lines_[line].kg)
        field->setText(lines_[line].kg > 0 ? fmt::num0(lines_[line].kg) : QString());
    refresh();
}

// Negative prices are ignored; any other price replaces the line's price.
void NewSalePage::setPrice(int line, double price) {
    if (line < 0 || line >= lines_.size() || price < 0) return;
    lines_[line].price = price;
    refresh();
}

void NewSalePage::setPayMode(PayMode mode) {
    mode_ = mode;
    refresh();
}

// A customer without an id, or with a negative id, is dropped, so the sale becomes walk-in. All
// lines are priced again, and walk-in forces full payment and no deposit.
void NewSalePage::setCustomer(std::optional<Customer> c, const QMap<qint64, double>& specials) {
    if (c && (!c->id || *c->id < 0)) c.reset();
    customer_ = std::move(c);
    const QString ctype = customer_ ? customer_->type : QString();
    for (SaleLine& l : lines_) l.price = sales::linePrice(l.type, ctype, specials);
    if (!customer_) {
        mode_ = PayMode::full;
        chargeDeposit_ = false;
    }
    refresh();
}

// Closing the picker without a choice changes nothing; a choice without a valid id switches to
// walk-in. Otherwise the customer's special prices are fetched first, and the customer is set only
// once they arrive, so the prices never lag behind the customer.
void NewSalePage::chooseCustomer() {
    QWidget* sheet = customers::pickCustomer(
        this,
        [this](std::optional<Customer> c) {
            if (!c) return;
            if (!c->id || *c->id < 0) {
                setCustomer(std::nullopt, {});
                return;
            }
            const qint64 id = *c->id;
            common::await(this, RepoJobs::run([id] { return Repo::customerPrices(id); }),
                          [this, c](const QMap<qint64, double>& specials) { setCustomer(c, specials); });
        },
        true);
    // The customer is chosen by typing: the sheet opens in its search box.
    if (sheet && sheet->focusProxy()) sheet->focusProxy()->setFocus(Qt::OtherFocusReason);
}

// The prompt starts from the line's current price; a cancelled or negative answer leaves the price
// unchanged.
void NewSalePage::askPrice(int line) {
    const SaleLine& l = lines_[line];
    common::PromptOptions o;
    common::promptNumber(this, strings::t("price") + QStringLiteral(" · ") + l.type.name, l.price, o,
                         [this, line](std::optional<double> v) {
                             if (v && *v >= 0) setPrice(line, *v);
                         });
}

// Text that kgInput() rejects is rewritten in the field; typing kilograms clears the amount field,
// so only one of the two fields holds a value.
void NewSalePage::kgTyped(int line, const QString& text) {
    LineCard& c = cards_[size_t(line)];
    const QString kept = sales::kgInput(text);
    if (kept != text) c.kg->setText(kept);
    c.money->setText(QString());
    setKg(line, fmt::parseNum(kept));
}

// Converts the amount to kilograms at the line's price and writes them into the kg field, leaving
// the typed amount in place; a result of zero or below empties the kg field.
void NewSalePage::moneyTyped(int line, const QString& text) {
    LineCard& c = cards_[size_t(line)];
    const double kg = sales::kgForMoney(fmt::parseNum(text), lines_[line].price);
    c.kg->setText(kg > 0 ? fmt::num0(kg) : QString());
    setKg(line, kg);
}

// Reached only with keys the focused control did not take. Any modifier other than keypad or Ctrl
// goes to the base class, so Shift+Enter and Alt+Enter do not save.
void NewSalePage::keyPressEvent(QKeyEvent* e) {
    // Keys the focused control left alone: Enter saves, Escape goes back (the guard asks
    // first when something was entered).
    if (e->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier)) return QWidget::keyPressEvent(e);
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        // Enter is taken even before the load, but saves only once the form exists.
        if (loaded_) common::guard(this, [this] { save(); });
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        nav::back(this);
        return;
    }
    QWidget::keyPressEvent(e);
}

// Refused while loading, while a save runs, and after a successful save. A refusal shows as a
// toast; short stock shows an OK-only dialog and stops the save, so a short sale is never stored.
void NewSalePage::save() {
    if (!loaded_ || saving_ || leaving_) return;
    const sales::SaleDraft d = draft();
    if (const auto refusal = sales::saveRefusal(d)) {
        common::showToast(this, strings::t(*refusal), true);
        return;
    }
    // An empty message means no line is short of stock.
    const QString shortMsg = sales::stockShortMessage(lines_);
    if (!shortMsg.isEmpty()) {
        common::ConfirmOptions o;
        o.cancel = false;
        o.okText = strings::t("ok");
        common::confirmDialog(this, strings::t("stock_short_title"), shortMsg, o, [](bool) {});
        return;
    }
    store();
}

// Copies every value the job needs into locals, so the background job reads none of the page's
// members.
void NewSalePage::store() {
    const sales::SaleDraft d = draft();
    saving_ = true;
    // Keys typed while the sale is stored are meant for what comes next: the sale's
    // detail, or this screen again when the save fails.
    nav::setReady(this, false);
    refresh();
    // Walk-in sales pass no customer id.
    const std::optional<qint64> cid = customer_ ? customer_->id : std::nullopt;
    const QDateTime date = date_;
    const QList<SaleLine> lines = lines_;
    const QString method = method_;
    const QString note = d.note;
    const double disc = sales::discount(d);
    const double paid = sales::paidAmount(d);
    const bool charge = chargeDeposit_;
    const QString uid = uid_;
    // The success callback builds the detail page that takes this screen's place; the failure
    // callback reopens the form.
    entry::store(
        this, RepoJobs::run([cid, date, lines, method, note, disc, paid, charge, uid] {
            return Repo::createSale(cid, date, lines, method, note, disc, paid, charge, uid);
        }),
        "sale_saved",
        [this](qint64 id) {
            // Blocks any further save while the page is being replaced.
            leaving_ = true;
            return new SaleDetailPage(id, true);
        },
        // A failed save keeps every entry and can be tried again.
        [this] {
            // Clears the busy state and releases the keys held back since the save began.
            saving_ = false;
            refresh();
            nav::setReady(this, true);
        });
}

}  // namespace tankora
