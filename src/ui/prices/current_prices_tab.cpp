/*
 * Shows each cylinder type as a card in a grid, with actions to change its prices, edit it or
 * delete it. The tab's AsyncView loads the types on the worker and calls build, which revalues the
 * stock bar and clears the grid and the list of card menus. It then adds one card per type in
 * order, so cardMenu(i) reaches the menu of the i-th card. A tap on a card, or the price item of
 * its menu, opens editPrices. That dialog checks the three prices, requires a manager, stores them
 * on the worker and then closes.
 */
#include "ui/prices/current_prices_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/export_ui.h"
#include "ui/prices/price_logic.h"
#include "ui/prices/price_tiles.h"
#include "ui/shared.h"
#include "ui/stock/menu_item.h"
#include "ui/stock/stock_value_bar.h"
#include "ui/stock/type_form_page.h"
#include "widgets/button.h"
#include "widgets/choosers.h"
#include "widgets/click.h"
#include "widgets/dialog_frame.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/labels.h"
#include "widgets/layouts.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/section_page.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

namespace tankora {

namespace prices {

// Returns the open dialog, or null when open refuses. The fields start from the type's current
// prices, and a type without an id is saved under 0.
DialogFrame* editPrices(QWidget* ctx, const CylType& type) {
    DialogFrame::Options o;
    o.titleSize = 16;
    o.titleWeight = QFont::Bold;
    auto* frame = new DialogFrame(strings::t("update_price") + QStringLiteral(" · ") + type.name, o);
    frame->setObjectName(QStringLiteral("priceDialog"));
    frame->body()->setSpacing(10);

    NumField::NumOptions money;
    money.prefix = fmt::currencySymbol() + QLatin1Char(' ');
    NumField::NumOptions first = money;
    first.autofocus = true;
    auto* sale = new NumField(strings::t("sale_price"), first);
    sale->setObjectName(QStringLiteral("saleField"));
    sale->setText(fmt::numInput(type.price));
    auto* wholesale = new NumField(strings::t("wholesale_price"), money);
    wholesale->setObjectName(QStringLiteral("wholesaleField"));
    wholesale->setText(fmt::numInput(type.wholesalePrice));
    auto* purchase = new NumField(strings::t("purchase_price"), money);
    purchase->setObjectName(QStringLiteral("purchaseField"));
    purchase->setText(fmt::numInput(type.purchasePrice));
    // The date starts at the wall clock's now, and setNow gives the button the same clock for its
    // own notion of now.
    auto* date = new DateButton(ui_clock::wallNow());
    date->setObjectName(QStringLiteral("dateButton"));
    date->setNow([] { return ui_clock::wallNow(); });
    // Each chosen date is set back on the button, so date->date() at save time returns what the
    // user picked.
    QObject::connect(date, &DateButton::changed, date, [date](const QDateTime& d) { date->setDate(d); });
    TxtField::Options noteOpts;
    noteOpts.capitals = validators::Capitals::sentences;
    auto* note = new TxtField(strings::t("note"), noteOpts);
    note->setObjectName(QStringLiteral("noteField"));
    frame->addWidget(sale);
    frame->addWidget(wholesale);
    frame->addWidget(purchase);
    frame->addWidget(date, Qt::AlignLeft);
    frame->addWidget(note);

    Button* cancel = frame->addButton(Button::Kind::text, strings::t("cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    common::onClick(cancel, frame, [frame] { frame->close(); });
    Button* save = frame->addButton(Button::Kind::filled, strings::t("save"));
    save->setObjectName(QStringLiteral("saveButton"));
    // The context is held by QPointer because the save finishes later, when the tab behind the
    // dialog may be gone.
    QPointer<QWidget> self(ctx);
    const qint64 typeId = type.id.value_or(0);
    common::onClick(save, frame, [=] {
        // checkPrices takes the texts in sale, wholesale, purchase order and gives either the
        // parsed prices or a refusal key.
        const PriceCheck check = checkPrices({sale->text(), wholesale->text(), purchase->text()});
        // A refusal keeps the dialog and what was typed, so it can be put right.
        if (!check.prices) {
            common::showToast(frame, strings::t(check.refusal), true);
            return;
        }
        // The manager check comes after the price check, so a typing error is reported before any
        // manager prompt.
        if (!shared::requireManager(frame)) return;
        const Prices p = *check.prices;
        const QDateTime when = date->date();
        const QString text = note->text();
        // The values are copied into the worker lambda. awaitBusy is given the save button and
        // runs the closing step once the job finishes.
        common::awaitBusy(frame, save, Repo::run([=] {
                              Repo::setPrices(typeId, when, text, p.purchase, p.sale, p.wholesale);
                          }),
                          [self, frame] {
                              // The toast goes on the tab, not the dialog, because the dialog
                              // closes right after.
                              if (self) common::showToast(self, strings::t("price_updated"));
                              frame->close();
                          });
    });
    return frame->open(ctx) ? frame : nullptr;
}

}  // namespace prices

namespace {

// Texts 12 apart that wrap as whole texts when the line is narrow.
QLabel* textLine(const QStringList& parts, QFont::Weight weight, QRgb color) {
    QStringList kept;
    for (const QString& s : parts)
        kept << QString(s).replace(QStringLiteral(": "), QStringLiteral(":\u00A0"));
    QLabel* l = common::label(kept.join(QStringLiteral("\u2003")), 12, weight, color);
    l->setWordWrap(true);
    return l;
}

}  // namespace

CurrentPricesTab::CurrentPricesTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("currentTab"));
    common::usePageBackground(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    QScrollArea* scroll = common::scrollArea();
    content_ = new QWidget;
    auto* lay = new QVBoxLayout(content_);
    lay->setContentsMargins(16, 12, 16, common::bottomGap(this));
    lay->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    QLabel* hint = common::label(strings::t("tap_to_update_price"), 12.5, QFont::Normal, theme::muted);
    hint->setObjectName(QStringLiteral("hintText"));
    header->addWidget(hint, 1);
    export_ = new ExportButton;
    export_->setObjectName(QStringLiteral("exportButton"));
    // The export reads the types again on the worker when it runs, not from the cards shown, and
    // uses the stock columns.
    export_->setSource<CylType>(
        strings::t("prices"), [] { return export_ui::stockCols(); },
        [] { return Repo::run([] { return Repo::types(); }); });
    header->addWidget(export_, 0, Qt::AlignVCenter);
    header->addSpacing(8);
    auto* add = new Button(Button::Kind::filled, strings::t("add_cylinder_type"), icons::add);
    add->setObjectName(QStringLiteral("addTypeButton"));
    add->setMinimumHeight(40);
    // A new type needs a manager first; only then is a blank TypeFormPage pushed.
    common::onClick(add, this, [this] {
        if (shared::requireManager(this)) nav::push(this, new TypeFormPage(std::nullopt));
    });
    header->addWidget(add, 0, Qt::AlignVCenter);
    lay->addLayout(header);

    // The value bar stays hidden until build sees at least one type.
    bar_ = new StockValueBar;
    bar_->hide();
    lay->addWidget(bar_);
    grid_ = new WideGrid(420);
    grid_->setObjectName(QStringLiteral("typeGrid"));
    lay->addWidget(grid_);
    lay->addStretch(1);
    scroll->setWidget(content_);
    AsyncViewBase::keep(scroll);

    // The builder always returns the same scroll area holding content_; build only refills what is
    // inside it.
    view_ = new AsyncView<QList<CylType>>(AsyncView<QList<CylType>>::onWorker([] { return Repo::types(); }),
                                          [this, scroll](const QList<CylType>& types) {
                                              build(types);
                                              return scroll;
                                          });
    view_->setObjectName(QStringLiteral("currentView"));
    outer->addWidget(view_);
}

// menus_ follows grid order, and QList::value gives null for an index outside it.
prices::MenuButton* CurrentPricesTab::cardMenu(int index) const {
    return menus_.value(index);
}

QWidget* CurrentPricesTab::build(const QList<CylType>& types) {
    // The cards are passive: made again on every load; the bar is valued again in place.
    bar_->setTypes(types);
    bar_->setVisible(!types.isEmpty());
    // The grid and menus_ are cleared together, so index i in cardMenu matches the i-th card of
    // this load.
    grid_->clear();
    menus_.clear();
    for (const CylType& t : types) grid_->addTile(card(t));
    return content_;
}

QWidget* CurrentPricesTab::card(const CylType& t) {
    // The tile captures the type by value, so a tap opens the dialog with the prices as loaded for
    // this card.
    auto* tile = new prices::Tile(prices::Tile::Look::card, [this, t] { prices::editPrices(this, t); });
    tile->setObjectName(QStringLiteral("typeCard"));
    auto* lay = new QHBoxLayout(tile);
    lay->setContentsMargins(15, 14, 8, 16);
    lay->setSpacing(12);
    lay->addWidget(new IconBox(icons::propane_tank, theme::color(theme::accentOrange), 42, 20), 0,
                   Qt::AlignTop);

    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    common::LabelOptions one;
    one.elide = true;
    QLabel* name = common::label(t.name, 15, QFont::ExtraBold, theme::ink, one);
    name->setObjectName(QStringLiteral("cardName"));
    col->addWidget(name);
    QLabel* priceLine = textLine(prices::priceLine(t), QFont::Normal, theme::muted);
    priceLine->setObjectName(QStringLiteral("cardPrices"));
    col->addWidget(priceLine);
    QLabel* stockLine = textLine(prices::stockLine(t), QFont::DemiBold, theme::ink);
    stockLine->setObjectName(QStringLiteral("cardStock"));
    col->addWidget(stockLine);
    lay->addLayout(col, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    common::LabelOptions r;
    r.align = Qt::AlignRight | Qt::AlignVCenter;
    r.wrap = false;
    QLabel* sale = common::label(prices::salePriceText(t), 17, QFont::Black, theme::navy, r);
    sale->setObjectName(QStringLiteral("cardSale"));
    right->addWidget(sale);
    // The margin line appears only when margin() gives a value for this type.
    if (const std::optional<double> m = prices::margin(t)) {
        // Green even below 0: the figure's minus sign tells it.
        QLabel* margin = common::label(strings::t("margin") + QLatin1Char(' ') + fmt::num0(*m), 11,
                                       QFont::Bold, theme::green, r);
        margin->setObjectName(QStringLiteral("cardMargin"));
        right->addWidget(margin);
    }
    right->addStretch(1);
    lay->addLayout(right);

    // The item values price, edit and delete given here are the strings the handler below compares
    // against.
    auto* more = new prices::MenuButton(
        [](QMenu* menu) {
            prices::menuItem(menu, QStringLiteral("price"), icons::local_offer, strings::t("update_price"));
            prices::menuItem(menu, QStringLiteral("edit"), icons::edit, strings::t("edit_cylinder_type"));
            prices::menuItem(menu, QStringLiteral("delete"), icons::delete_outline, strings::t("delete"),
                             QColor::fromRgba(theme::errorRed));
        },
        [this, t](const QString& value) {
            // A price change passes without a manager check here because the dialog asks on save;
            // edit and delete stop at the manager check first.
            if (value == QLatin1String("price")) {
                prices::editPrices(this, t);
            } else if (!shared::requireManager(this)) {
                return;
            } else if (value == QLatin1String("edit")) {
                nav::push(this, new TypeFormPage(t));
            } else if (value == QLatin1String("delete")) {
                // The tab, not the card: a reload after the deletion replaces the cards.
                stock::deleteCylinderType(this, t, {});
            }
        });
    more->setObjectName(QStringLiteral("cardMenu"));
    // Appended as each card is made, which keeps menus_ in the grid's order.
    menus_ << more;
    lay->addWidget(more, 0, Qt::AlignTop);
    return tile;
}

}  // namespace tankora
