/*
 * Lays out the receive-payment form and ties its fields to one optional customer. CustomerCard is
 * a painted clickable button that shows either a prompt or the chosen customer, and a click on it
 * opens the picker. Every change of customer goes through showCustomer, which refreshes the card,
 * the full-balance chip and the balance-after line. Each keystroke in the amount refreshes that
 * line again. A given customer id is loaded on the worker while the page is marked not ready. save
 * checks the form, stores the payment with the form's fixed uid, closes the form and opens the
 * receipt sheet.
 */
#include "ui/payments/receive_payment_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/customers/customer_picker.h"
#include "ui/payments/payment_figures.h"
#include "ui/payments/payment_sheet.h"
#include "widgets/choosers.h"
#include "widgets/click.h"
#include "widgets/fields.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/text_label.h"

namespace tankora {

namespace payments {

// The clickable card of the chosen customer: an orange border asks for a choice while
// there is none; with one it shows the initials, the name and the balance.
class CustomerCard : public QAbstractButton {
  public:
    // Both the person icon and the initials box get a slot in the row; set() shows only one of
    // them, so the row's layout is the same in either state.
    CustomerCard() {
        setObjectName(QStringLiteral("customerCard"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        icon_ = common::iconLabel(icons::person_outline, 28, QColor::fromRgba(theme::accentOrange));
        row->addWidget(icon_);
        initials_ = new InitialsBox(QString(), 40, QColor::fromRgba(theme::navy));
        row->addWidget(initials_);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(common::label(strings::t("customer"), theme::bodySmall));
        // A long name is cut on its one line: the card keeps its height.
        common::LabelOptions one;
        one.elide = true;
        name_ = common::label(QString(), theme::titleMedium, one);
        name_->setObjectName(QStringLiteral("customerName"));
        texts->addWidget(name_);
        row->addLayout(texts, 1);
        balance_ = new BalanceText(0, 15, true);
        balance_->setObjectName(QStringLiteral("customerBalance"));
        row->addWidget(balance_);
        // Every child ignores the mouse, so a press anywhere on the card reaches the button
        // itself; this loop must stay after the last child is added.
        for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
        set(std::nullopt);
    }

    // With no customer, only the orange icon and the prompt show, and the tooltip is cleared so a
    // former customer's name does not linger; with one, a wholesale customer's initials are tinted
    // purple and others navy.
    void set(const std::optional<Customer>& c) {
        chosen_ = c.has_value();
        icon_->setVisible(!chosen_);
        initials_->setVisible(chosen_);
        balance_->setVisible(chosen_);
        if (c) {
            initials_->set(c->name, QColor::fromRgba(c->isWholesale() ? theme::purple : theme::navy));
            name_->setText(c->name);
            name_->setToolTip(c->name);
            balance_->setAmount(c->balance);
        } else {
            name_->setText(strings::t("select_customer"));
            name_->setToolTip(QString());
        }
        update();
    }
    bool chosen() const { return chosen_; }

    // The hints come from the layout, since QAbstractButton's own hint does not take the labels
    // inside into account.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

  protected:
    // Focus wins over the border colour: navy at 1.6 px. Without focus, an unchosen card draws
    // orange at 1.6 px and a chosen one draws the field border at 1 px. The 1 px inset keeps the
    // thicker pen inside the rect.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor border =
            chosen_ ? QColor::fromRgba(theme::fieldBorder) : QColor::fromRgba(theme::accentOrange);
        p.setPen(QPen(hasFocus() ? QColor::fromRgba(theme::navy) : border, hasFocus() || !chosen_ ? 1.6 : 1));
        p.setBrush(isDown() || hover_ ? QColor(0xF7, 0xF7, 0xFB) : QColor(Qt::white));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), theme::cardRadius, theme::cardRadius);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Return and Enter click the card as Space already does, so the picker opens from the
        // keyboard too.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }
    // Hover is tracked by hand only so that paintEvent can pick the light fill.
    void enterEvent(QEnterEvent*) override {
        hover_ = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hover_ = false;
        update();
    }

  private:
    QLabel* icon_;
    InitialsBox* initials_;
    QLabel* name_;
    BalanceText* balance_;
    bool chosen_ = false;
    bool hover_ = false;
};

}  // namespace payments

ReceivePaymentPage::ReceivePaymentPage(std::optional<qint64> customerId, QWidget* parent)
    : FormPage(strings::t("receive_payment"), 560, parent), uid_(Repo::newUid()) {
    setObjectName(QStringLiteral("receivePaymentPage"));

    card_ = new payments::CustomerCard;
    common::onClick(card_, this, [this] { pickCustomer(); });
    addField(card_);

    NumField::NumOptions amountOpts;
    amountOpts.prefix = fmt::currencySymbol() + QLatin1Char(' ');
    // The amount takes focus at once only when a customer is given; otherwise the card is where
    // the user starts.
    amountOpts.autofocus = customerId.has_value();
    amount_ = new NumField(strings::t("amount_received") + QStringLiteral(" *"), amountOpts);
    amount_->setObjectName(QStringLiteral("amountField"));
    connect(amount_, &TxtField::textChanged, this, [this] { refreshAfter(); });
    connect(amount_, &TxtField::submitted, this, common::guarded(this, [this] { save(); }));
    addField(amount_);

    auto* figures = new QWidget;
    auto* figRow = new QHBoxLayout(figures);
    figRow->setContentsMargins(0, 0, 0, 0);
    figRow->setSpacing(10);
    chip_ = new Button(Button::Kind::outlined, QString(), icons::account_balance_wallet);
    chip_->setObjectName(QStringLiteral("fullBalanceChip"));
    chip_->setMinHeight(32);
    chip_->setColor(QColor::fromRgba(theme::green));
    common::onClick(chip_, this, [this] {
        // Without a customer the chip does nothing. Filling the field fires textChanged, which
        // refreshes the balance-after line as typing would.
        if (!customer_) return;
        if (const auto chip = payments::fullChip(customer_->balance)) amount_->setText(chip->amountText);
    });
    figRow->addWidget(chip_);
    after_ = common::label(QString(), theme::bodySmall);
    after_->setObjectName(QStringLiteral("balanceAfter"));
    figRow->addWidget(after_, 1);
    addField(figures);

    method_ = new MethodPicker(QStringLiteral("cash"));
    method_->setObjectName(QStringLiteral("methodPicker"));
    addField(method_);
    date_ = new DateButton(QDateTime::currentDateTime());
    date_->setObjectName(QStringLiteral("dateButton"));
    addField(date_);

    TxtField::Options noteOpts;
    noteOpts.icon = icons::notes;
    noteOpts.hints = Qt::ImhNone;
    noteOpts.capitals = validators::Capitals::sentences;
    note_ = new TxtField(strings::t("note"), noteOpts);
    note_->setObjectName(QStringLiteral("noteField"));
    connect(note_, &TxtField::submitted, this, common::guarded(this, [this] { save(); }));
    addField(note_);

    Button* submit = setSubmit(strings::t("save_payment"), icons::check, [this] { save(); });
    submit->setColor(QColor::fromRgba(theme::green));
    // Only typed money or words are worth a question on leaving; a customer, method or
    // date chosen alone is quickly chosen again.
    setDirtyRule([this] { return !amount_->text().isEmpty() || !note_->text().isEmpty(); });
    // Tab goes from the card straight to the amount's inner editor, the widget that actually takes
    // the keys.
    setTabOrder(card_, amount_->editor());
    showCustomer();

    if (customerId) {
        // loadDone_ is false only while this load runs; customerLoadDone() reports it.
        loadDone_ = false;
        // An amount and Enter typed ahead are for this customer: they wait for him.
        nav::setReady(this, false);
        const qint64 id = *customerId;
        common::whenFinished(this, Repo::run([id] { return Repo::customer(id); }),
                             [this](QFuture<std::optional<Customer>> f) {
                                 nav::afterFirstLoad(this, [this, f] { customerLoaded(f); });
                             });
    }
}

// Marking the load done, emitting the signal and making the page ready come after the guarded
// block. They are reached after a failed or cancelled load as well as a good one, once guard
// returns.
void ReceivePaymentPage::customerLoaded(QFuture<std::optional<Customer>> f) {
    common::guard(this, [&] {
        f.waitForFinished();  // rethrows the job's failure
        // A future without a result counts as cancelled, so it goes the cancel path instead of
        // reading a result that is not there.
        if (f.resultCount() == 0) common::throwCancelled();
        // A customer no longer found comes back empty and leaves the card in its prompt state.
        const std::optional<Customer> c = f.result();
        // A customer the user chose meanwhile stays: the money goes where they see it.
        if (c && !customer_) {
            customer_ = c;
            showCustomer();
        }
    });
    loadDone_ = true;
    emit customerLoadFinished();
    nav::setReady(this, true);
}

void ReceivePaymentPage::setCustomer(const Customer& customer) {
    customer_ = customer;
    showCustomer();
}

// The chip shows only when fullChip gives a value for the balance; with no customer it stays
// hidden. Its label is set each time, because the balance differs from one customer to the next.
void ReceivePaymentPage::showCustomer() {
    card_->set(customer_);
    const std::optional<payments::FullChip> chip =
        customer_ ? payments::fullChip(customer_->balance) : std::nullopt;
    chip_->setVisible(chip.has_value());
    if (chip) chip_->setText(chip->label);
    refreshAfter();
}

// afterText decides from the balance, or none, and the typed text whether a line shows. When it
// gives nothing, the label is emptied and hidden, so no old figure stays on screen.
void ReceivePaymentPage::refreshAfter() {
    const std::optional<QString> text = payments::afterText(
        customer_ ? std::optional<double>(customer_->balance) : std::nullopt, amount_->text());
    after_->setText(text.value_or(QString()));
    after_->setVisible(text.has_value());
}

// The answer may arrive after the page is gone, so the callback holds a QPointer and drops the
// answer then. It also ignores an empty pick and a customer without a positive stored id.
void ReceivePaymentPage::pickCustomer() {
    QPointer<ReceivePaymentPage> self(this);
    customers::pickCustomer(
        this,
        [self](std::optional<Customer> c) {
            if (self && c && c->id && *c->id > 0) self->setCustomer(*c);
        },
        false);
}

void ReceivePaymentPage::save() {
    // A second press or Enter while the first save runs stores nothing more.
    if (!submitButton()->isEnabled()) return;
    // The inputs are copied into locals here because the worker lambda below captures them by
    // value and reads no widgets.
    const std::optional<qint64> customerId = customer_ ? customer_->id : std::nullopt;
    const double amount = fmt::parseNum(amount_->text());
    const QDateTime date = date_->date();
    const QString method = method_->value();
    const QString note = note_->text();
    const QString uid = uid_;
    // The sheet opens over the whole window, which outlives this form.
    QPointer<QWidget> overlay(Navigator::root(this));
    submit<qint64>(
        {[this] {
            const std::optional<const char*> key =
                payments::saveCheck(customer_.has_value(), amount_->text());
            return key ? std::optional<QString>(strings::t(*key)) : std::nullopt;
        }},
        [customerId, date, method, note, amount, uid] {
            // The id falls back to 0 when no customer is set; the check above is what gets told
            // whether one was chosen.
            return Repo::addPayment(customerId.value_or(0), date, method, note, amount, uid);
        },
        "payment_saved",
        [this, overlay](const qint64& id) {
            // The form is popped first; the sheet then opens over the root window kept in overlay,
            // and only if that window still exists.
            nav::pop(this);
            if (overlay) payments::showPaymentSheet(overlay, id, true);
        });
}

}  // namespace tankora
