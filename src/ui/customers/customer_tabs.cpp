/*
 * Builds two customer-page tabs from a loaded CustomerData. The cylinders tab lists what the
 * customer holds, with dialogs that set a holding or record a return of empties. The prices tab
 * lists each cylinder type with its default price and any special price, and offers a prompt to
 * set or clear one. Each tab's set() copies the data it needs, clears its row layout and rebuilds
 * every row, so it can be called again on each reload. Writes run through Repo::run; their
 * completion only shows a toast or closes the dialog. Setting a holding and editing prices both
 * need a manager.
 */
#include "ui/customers/customer_tabs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/app_state.h"
#include "data/repo.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/customers/customer_logic.h"
#include "ui/shared.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/click_row.h"
#include "widgets/dialog_frame.h"
#include "widgets/dialogs.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"

namespace tankora {

namespace {

void clearLayout(QLayout* lay) {
    // Takes out every item, schedules its widget for deletion and recurses into nested layouts.
    // deleteLater keeps a widget alive until control returns to the event loop, even if one of its
    // signals is still being handled.
    while (QLayoutItem* item = lay->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        if (QLayout* l = item->layout()) clearLayout(l);
        delete item;
    }
}

// A scrolling column the tab fills with its rows.
QVBoxLayout* scrollingColumn(QWidget* tab) {
    // The tab gets an outer layout holding a frameless scroll area that resizes its white inner
    // widget. The returned layout belongs to that inner widget, so callers add rows without
    // touching the scroll area.
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(true);
    QPalette p = inner->palette();
    p.setColor(QPalette::Window, Qt::white);
    inner->setPalette(p);
    auto* lay = new QVBoxLayout(inner);
    lay->setContentsMargins(18, 14, 18, 14);
    lay->setSpacing(0);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    return lay;
}

QString money(double v) {
    return fmt::money(v);
}

}  // namespace

// ---- Cylinders tab ------------------------------------------------------------------

CylindersTab::CylindersTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cylindersTab"));
    auto* lay = scrollingColumn(this);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(0);
    lay->addLayout(rows_);
    lay->addSpacing(14);
    auto* set = new Button(Button::Kind::outlined, strings::t("set_cylinders_held"), icons::add);
    set->setObjectName(QStringLiteral("setHeldButton"));
    common::onClick(set, this, [this] {
        // The role is checked again at click time, not only through the button's enabled state.
        if (shared::requireManager(this)) openSet(std::nullopt);
    });
    setButton_ = set;
    lay->addWidget(set, 0, Qt::AlignLeft);
    lay->addStretch(1);
    // Without an app state no connection is made, and followRole then treats the user as a
    // manager.
    if (AppState* app = shared::appState(this))
        connect(app, &AppState::changed, this, [this] { followRole(); });
}

void CylindersTab::followRole() {
    AppState* app = shared::appState(this);
    // A missing app state counts as able to manage.
    const bool manage = !app || app->canManage();
    setButton_->setEnabled(manage);
    for (QAction* a : editEntries_) a->setEnabled(manage);
}

void CylindersTab::set(const CustomerData& d) {
    // A customer without an id gives 0, and that 0 then goes into every save from this tab's
    // dialogs.
    customerId_ = d.customer.id.value_or(0);
    held_ = d.held;
    types_ = d.types;
    // The old edit actions belong to menus that are about to be deleted; emptying the list first
    // keeps followRole from reaching them.
    editEntries_.clear();
    clearLayout(rows_);

    qint64 count = 0;
    double deposit = 0;
    // Totals over all held types: 3 cylinders with 1500 deposit and 2 with 1000 show 5 cylinders
    // and 2500 security.
    for (const HeldCyl& h : held_) {
        count += h.qty;
        deposit += h.deposit;
    }
    auto* summary = new QHBoxLayout;
    summary->setSpacing(24);
    auto* kvCount = new KV(strings::t("cylinders_with_customer"), QString::number(count), true);
    kvCount->setObjectName(QStringLiteral("heldCount"));
    auto* kvDeposit = new KV(strings::t("security_held"), money(deposit), true);
    kvDeposit->setObjectName(QStringLiteral("heldDeposit"));
    summary->addWidget(kvCount, 1);
    summary->addWidget(kvDeposit, 1);
    rows_->addLayout(summary);
    rows_->addSpacing(8);
    rows_->addWidget(common::divider());

    // The summary stays even when nothing is held, and then shows 0 and a zero amount above this
    // note.
    if (held_.isEmpty()) {
        QLabel* none = common::label(strings::t("no_cylinders_held"), 13.5, QFont::Normal, theme::muted);
        none->setObjectName(QStringLiteral("noHeld"));
        none->setAlignment(Qt::AlignCenter);
        rows_->addSpacing(24);
        rows_->addWidget(none);
        rows_->addSpacing(24);
    }
    for (const HeldCyl& h : held_) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("heldRow"));
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 10, 0, 10);
        rl->setSpacing(12);
        rl->addWidget(new IconBox(icons::propane_tank, QColor::fromRgba(theme::navy), 38, 22));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(common::label(h.typeName, 14, QFont::Bold, theme::ink));
        texts->addWidget(common::label(strings::t("security") + QStringLiteral(": ") + money(h.deposit), 12,
                                       QFont::Normal, theme::muted));
        rl->addLayout(texts, 1);
        QLabel* qty = common::label(QString::number(h.qty), 22, QFont::ExtraBold, theme::ink);
        qty->setObjectName(QStringLiteral("heldQty"));
        rl->addWidget(qty);
        auto* menuButton = new Button(Button::Kind::text, QString(), icons::more_vert);
        menuButton->setObjectName(QStringLiteral("heldMenu"));
        auto* menu = new QMenu(menuButton);
        QAction* ret = menu->addAction(strings::t("return_cylinders"));
        QAction* edit = menu->addAction(strings::t("edit"));
        // Each action captures its own copy of the row as it was when the tab was built. Return is
        // open to every role; only edit asks for a manager.
        connect(ret, &QAction::triggered, this, [this, h] { common::guard(this, [&] { openReturn(h); }); });
        connect(edit, &QAction::triggered, this, [this, h] {
            common::guard(this, [&] {
                if (shared::requireManager(this)) openSet(h);
            });
        });
        // Only the edit entries are tracked, so followRole disables those while the return entries
        // stay enabled.
        editEntries_ << edit;
        common::onClick(menuButton, this, [menu, menuButton] { common::popupUnder(menu, menuButton); });
        rl->addWidget(menuButton);
        rows_->addWidget(row);
        rows_->addWidget(common::divider());
    }
    // Runs after the rows are built so that the new button and the new edit entries match the
    // current role.
    followRole();
}

DialogFrame* CylindersTab::openSet(std::optional<HeldCyl> row) {
    QList<CylType> offered;
    // Types sold by weight (byKg) are never offered.
    for (const CylType& t : types_)
        if (!t.byKg()) offered << t;
    auto* frame = new DialogFrame(strings::t("set_cylinders_held"));
    frame->setObjectName(QStringLiteral("setHeldDialog"));
    QComboBox* combo = nullptr;
    // A new holding takes its type from the combo. Editing a row keeps that row's type and shows
    // no combo.
    if (!row) {
        combo = new QComboBox;
        combo->setObjectName(QStringLiteral("heldType"));
        for (const CylType& t : offered) combo->addItem(t.name, QVariant::fromValue(t.id.value_or(0)));
        auto* typeFrame = new FieldFrame(combo);
        typeFrame->setLabel(strings::t("cylinder_type"));
        frame->addWidget(typeFrame);
    }
    NumField::NumOptions countOpts;
    countOpts.integer = true;
    auto* count = new NumField(strings::t("cylinders_with_customer"), countOpts);
    count->setObjectName(QStringLiteral("heldCountField"));
    NumField::NumOptions depOpts;
    depOpts.prefix = fmt::currencySymbol() + QLatin1Char(' ');
    depOpts.helper = strings::t("set_held_help");
    auto* deposit = new NumField(strings::t("security_held"), depOpts);
    deposit->setObjectName(QStringLiteral("heldDepositField"));
    if (row) {
        count->setText(QString::number(row->qty));
        // A zero deposit leaves the field empty rather than showing 0.
        deposit->setText(fmt::moneyEqual(row->deposit, 0) ? QString() : fmt::numInput(row->deposit));
    }
    frame->addWidget(count);
    frame->addWidget(deposit);
    Button* cancel = frame->addButton(Button::Kind::outlined, strings::t("cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    common::onClick(cancel, frame, [frame] { frame->close(); });
    Button* save = frame->addButton(Button::Kind::filled, strings::t("save"));
    save->setObjectName(QStringLiteral("saveButton"));
    // Values are copied before the click handler runs, so a later set() that replaces the tab's
    // state does not change what this dialog saves.
    const qint64 customer = customerId_;
    const std::optional<qint64> fixedType = row ? std::optional<qint64>(row->typeId) : std::nullopt;
    QPointer<CylindersTab> self(this);
    common::onClick(save, frame, [=] {
        std::optional<qint64> type = fixedType;
        // With no type offered, the combo is empty, nothing can be saved and the dialog just
        // closes.
        if (!type && combo && combo->currentIndex() >= 0) type = combo->currentData().toLongLong();
        if (!type) {
            frame->close();
            return;
        }
        const qint64 n = fmt::parseInt(count->text());
        const double dep = fmt::parseNum(deposit->text());
        // The repository write runs in the background through awaitBusy on the save button. The
        // toast needs the tab, which may be gone by then, but the frame is closed either way.
        common::awaitBusy(frame, save, Repo::run([=] { Repo::setHeld(customer, *type, n, dep); }),
                          [self, frame] {
                              if (self) common::showToast(self, strings::t("saved"));
                              frame->close();
                          });
    });
    // Null when the frame could not be opened.
    return frame->open(this) ? frame : nullptr;
}

DialogFrame* CylindersTab::openReturn(const HeldCyl& row) {
    auto* frame = new DialogFrame(strings::t("return_cylinders") + QStringLiteral(" · ") + row.typeName);
    frame->setObjectName(QStringLiteral("returnDialog"));
    NumField::NumOptions countOpts;
    countOpts.integer = true;
    countOpts.autofocus = true;
    auto* count = new NumField(strings::t("empty_qty_returned"), countOpts);
    count->setObjectName(QStringLiteral("returnCountField"));
    // The count starts at 1 only when at least one cylinder of the type is held; otherwise it
    // stays empty.
    if (row.qty >= 1) count->setText(QStringLiteral("1"));
    NumField::NumOptions refundOpts;
    refundOpts.prefix = fmt::currencySymbol() + QLatin1Char(' ');
    refundOpts.helper = strings::t("security_held") + QStringLiteral(": ") + money(row.deposit);
    auto* refund = new NumField(strings::t("security_refund"), refundOpts);
    refund->setObjectName(QStringLiteral("returnRefundField"));
    auto* note = new TxtField(strings::t("note"));
    note->setObjectName(QStringLiteral("returnNoteField"));
    frame->addWidget(count);
    frame->addWidget(refund);
    frame->addWidget(note);
    Button* cancel = frame->addButton(Button::Kind::outlined, strings::t("cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    common::onClick(cancel, frame, [frame] { frame->close(); });
    Button* save = frame->addButton(Button::Kind::filled, strings::t("save"));
    save->setObjectName(QStringLiteral("saveButton"));
    const qint64 customer = customerId_;
    // One return, whichever try of its save stores it.
    const QString uid = Repo::newUid();
    QPointer<CylindersTab> self(this);
    common::onClick(save, frame, [=] {
        const qint64 n = fmt::parseInt(count->text());
        const double back = fmt::parseNum(refund->text());
        // Only a zero count together with no refund closes the dialog unsaved. A count of 0 with a
        // refund of 200 still goes on to the checks and the save.
        if (n <= 0 && !(back > 0)) {
            frame->close();
            return;
        }
        // More than the customer holds would leave negative counts or deposits and
        // put empties into stock that never came back.
        if (std::optional<QString> refusal = customers::returnRefusal(row, n, back)) {
            // The dialog stays open with the refusal shown as an error toast, so the numbers can
            // be corrected.
            common::showToast(frame, *refusal, true);
            return;
        }
        const qint64 type = row.typeId;
        const QString text = note->text();
        common::awaitBusy(frame, save,
                          Repo::run([=] { Repo::returnCylinders(customer, type, n, text, back, uid); }),
                          [self, frame] {
                              if (self) common::showToast(self, strings::t("saved"));
                              frame->close();
                          });
    });
    return frame->open(this) ? frame : nullptr;
}

// ---- Prices tab ---------------------------------------------------------------------

PricesTab::PricesTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pricesTab"));
    auto* lay = scrollingColumn(this);
    QLabel* help = common::label(strings::t("customer_price_help"), 12.5, QFont::Normal, theme::muted);
    help->setWordWrap(true);
    lay->addWidget(help);
    lay->addSpacing(8);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(0);
    lay->addLayout(rows_);
    lay->addStretch(1);
}

double PricesTab::defaultPrice(const Customer& c, const CylType& t) {
    // A wholesale customer gets the wholesale price only when it is above zero. A type with
    // wholesalePrice 0 and price 900 shows 900 to everyone.
    return c.isWholesale() && t.wholesalePrice > 0 ? t.wholesalePrice : t.price;
}

void PricesTab::set(const CustomerData& d) {
    // Copies kept for editPrice, which runs later from a row click.
    customer_ = d.customer;
    prices_ = d.prices;
    clearLayout(rows_);
    for (const CylType& t : d.types) {
        auto* row = new ClickRow;
        row->setObjectName(QStringLiteral("priceRow"));
        // The tab is rebuilt after a price is saved: the focus comes back to this type's row.
        nav::setFocusKey(row, t.id.value_or(0));
        common::onClick(row, this, [this, t] { editPrice(t); });
        QHBoxLayout* rl = row->row();
        rl->setContentsMargins(0, 10, 0, 10);
        rl->addWidget(new IconBox(icons::local_offer, QColor::fromRgba(theme::accentOrange), 38, 22));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(common::label(t.name, 14, QFont::Bold, theme::ink));
        texts->addWidget(
            common::label(strings::t("default") + QStringLiteral(": ") + money(defaultPrice(customer_, t)),
                          12, QFont::Normal, theme::muted));
        rl->addLayout(texts, 1);
        auto* right = new QVBoxLayout;
        right->setSpacing(0);
        const qint64 id = t.id.value_or(0);
        // A type with an entry in prices_ shows that amount marked as special; every other type
        // shows the word "set".
        if (prices_.contains(id)) {
            QLabel* p = common::label(money(prices_.value(id)), 15, QFont::Bold, theme::accentOrange);
            p->setObjectName(QStringLiteral("specialPrice"));
            p->setAlignment(Qt::AlignRight);
            right->addWidget(p);
            QLabel* word = common::label(strings::t("special"), 11, QFont::Normal, theme::muted);
            word->setAlignment(Qt::AlignRight);
            right->addWidget(word);
        } else {
            QLabel* s = common::label(strings::t("set"), 14, QFont::Bold, theme::navy);
            s->setObjectName(QStringLiteral("setWord"));
            s->setAlignment(Qt::AlignRight);
            right->addWidget(s);
        }
        rl->addLayout(right);
        rows_->addWidget(row);
        rows_->addWidget(common::divider());
    }
}

void PricesTab::editPrice(const CylType& type) {
    // Rows can be clicked by every role; the manager check happens here.
    if (!shared::requireManager(this, false)) return;
    const qint64 customer = customer_.id.value_or(0);
    const qint64 typeId = type.id.value_or(0);
    const std::optional<double> current =
        prices_.contains(typeId) ? std::optional<double>(prices_.value(typeId)) : std::nullopt;
    common::PromptOptions o;
    o.helper = strings::t("clear_price_help");
    QPointer<PricesTab> self(this);
    const QString name = type.name;
    common::promptNumber(
        this, strings::t("special_price") + QStringLiteral(" · ") + name, current.value_or(0), o,
        [self, customer, typeId, current, name](std::optional<double> value) {
            if (!self || !value) return;
            // Any positive value sets or replaces the special price without asking.
            if (*value > 0) {
                common::await(self.data(),
                              Repo::run([=] { Repo::setCustomerPrice(customer, typeId, *value); }), [] {});
                return;
            }
            // A value of zero or less with no special price set changes nothing. With one set, it
            // asks before removing it.
            if (!current) return;
            customers::removeSpecialPrice(self, customer, typeId, name, *current);
        });
}

void customers::removeSpecialPrice(QWidget* ctx, qint64 customerId, qint64 typeId, const QString& what,
                                   double price) {
    common::ConfirmOptions c;
    c.danger = true;
    c.okIcon = icons::close;
    c.okText = strings::t("remove");
    QPointer<QWidget> self(ctx);
    // The confirmation shows the type's name and its current special price above the removal
    // message.
    common::confirmDialog(
        ctx, strings::t("remove") + QLatin1Char('?'),
        what + QStringLiteral(": ") + fmt::money(price) + QLatin1Char('\n') + strings::t("remove_price_msg"),
        c, [self, customerId, typeId](bool yes) {
            // Storing nullopt as the price clears the customer's special price for that type;
            // declining or a vanished context leaves it as it is.
            if (!self || !yes) return;
            common::await(self.data(),
                          Repo::run([=] { Repo::setCustomerPrice(customerId, typeId, std::nullopt); }),
                          [] {});
        });
}

}  // namespace tankora
