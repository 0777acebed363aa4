/*
 * The stock screen. StockPage loads the types and the per-type counts of cylinders with customers
 * on the worker, then fills a totals strip, the value bar and a grid of TypeCards. The scroll
 * content is built on the first load and reused; later loads only reset the four figures, the bar
 * and the grid's cards. Each TypeCard shows one type's figures and a menu whose choices go through
 * choose(), which first requires a manager and then opens the fill dialog, an adjust dialog, the
 * type form or the delete question. Adjust dialogs read their fields only when save is pressed,
 * and store through Repo on the worker with a uid made when the dialog opened.
 */
#include "ui/stock/stock_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "services/export_cols.h"
#include "ui/export_ui.h"
#include "ui/pages.h"
#include "ui/shared.h"
#include "ui/stock/fill_gas_dialog.h"
#include "ui/stock/menu_item.h"
#include "ui/stock/stock_figures.h"
#include "ui/stock/stock_moves_page.h"
#include "ui/stock/stock_value_bar.h"
#include "ui/stock/type_form_page.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/click_row.h"
#include "widgets/dialog_frame.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/labels.h"
#include "widgets/layouts.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"

namespace tankora {

namespace {

constexpr icons::Icon kAddBox = 0xe146;  // add_box
constexpr icons::Icon kTune = 0xe429;    // tune
constexpr QRgb kFull = theme::green;
constexpr QRgb kEmpty = 0xFFE09A00;
constexpr QRgb kHeld = theme::purple;
constexpr QRgb kOwned = theme::navy;
constexpr QRgb kLow = theme::errorRed;
constexpr QRgb kGrey = theme::muted;
constexpr int kTileMin = 440;
constexpr int kGap = 10;

// The common divider turned vertical: one pixel wide and stretching to the height of the row it
// sits in.
QWidget* vLine() {
    QWidget* line = common::divider();
    line->setFixedHeight(QWIDGETSIZE_MAX);
    // After the fixed height, the minimum goes back to 0, leaving only the maximum in place so the
    // line can shrink and grow with its row.
    line->setMinimumHeight(0);
    line->setFixedWidth(1);
    return line;
}

// A figure over its label, both centred; the figure is shrunk to fit one line.
QWidget* figure(const QString& value, const QString& label, QRgb color, double valueSize, int weight,
                double labelSize, const QString& name, FitLabel** out = nullptr) {
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(4, 0, 4, 0);
    col->setSpacing(2);
    auto* v = new FitLabel(value, valueSize, weight, QColor::fromRgba(color));
    v->setObjectName(QStringLiteral("value"));
    v->setAlignment(Qt::AlignCenter);
    auto* l = new FitLabel(label, labelSize, QFont::Normal, QColor::fromRgba(kGrey));
    l->setObjectName(QStringLiteral("label"));
    l->setAlignment(Qt::AlignCenter);
    l->setElide(true);
    col->addWidget(v);
    col->addWidget(l);
    // out hands the caller the value label so it can change the figure later, as StockPage::show
    // does with the totals strip.
    if (out) *out = v;
    return w;
}

DialogFrame* adjustFrame(const CylType& t) {
    DialogFrame::Options o;
    o.titleSize = 16;
    o.titleWeight = QFont::Bold;
    auto* frame = new DialogFrame(strings::t("adjust_stock") + QStringLiteral(" · ") + t.name, o);
    frame->setObjectName(QStringLiteral("adjustDialog"));
    return frame;
}

TxtField* reasonField() {
    TxtField::Options o;
    o.capitals = validators::Capitals::sentences;
    auto* reason = new TxtField(strings::t("reason"), o);
    reason->setObjectName(QStringLiteral("reasonField"));
    return reason;
}

// Cancel and save; save runs `job` on the worker and closes the dialog with "saved"
// once it is stored. A failure is an error toast, the dialog stays with what was typed.
void addAdjustButtons(DialogFrame* frame, std::function<std::function<void()>()> makeJob) {
    Button* cancel = frame->addButton(Button::Kind::text, strings::t("cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    common::onClick(cancel, frame, [frame] { frame->close(); });
    Button* save = frame->addButton(Button::Kind::filled, strings::t("save"));
    save->setObjectName(QStringLiteral("saveButton"));
    // makeJob runs on every press in the GUI thread, so the fields are read as they stand at that
    // moment; only the job it returns goes to Repo::run.
    common::onClick(save, frame, [frame, save, makeJob] {
        common::awaitBusy(frame, save, Repo::run(makeJob()), [frame] {
            common::showToast(frame, strings::t("saved"));
            frame->close(true);
        });
    });
}

}  // namespace

// ---- TypeCard -------------------------------------------------------------------

TypeCard::TypeCard(const CylType& type, qint64 withCustomers, const QList<CylType>& allTypes, QWidget* parent)
    : QWidget(parent), type_(type), withCustomers_(withCustomers), allTypes_(allTypes) {
    setObjectName(QStringLiteral("typeCard"));
    const bool low = type_.isLow();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(14, 12, 8, 10);
    lay->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* icon =
        new IconBox(icons::propane_tank, QColor::fromRgba(type_.active ? theme::navy : kGrey), 40, 24);
    icon->setObjectName(QStringLiteral("typeIcon"));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    common::LabelOptions one;
    one.wrap = false;
    one.elide = true;
    QLabel* name = common::label(type_.name, 15, QFont::ExtraBold, theme::ink, one);
    name->setObjectName(QStringLiteral("typeName"));
    nameRow->addWidget(name, 0);
    // Inactive outranks low: a type that is both inactive and low shows only the inactive tag.
    if (!type_.active) {
        auto* tag = new Tag(strings::t("inactive"), QColor::fromRgba(kGrey));
        tag->setObjectName(QStringLiteral("inactiveTag"));
        nameRow->addWidget(tag);
    } else if (low) {
        auto* tag = new Tag(strings::t("low"), QColor::fromRgba(kLow));
        tag->setObjectName(QStringLiteral("lowTag"));
        nameRow->addWidget(tag);
    }
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    QLabel* price = common::label(stock::priceLine(type_), 12, QFont::Normal, kGrey, one);
    price->setObjectName(QStringLiteral("priceLine"));
    texts->addWidget(price);
    // The same rule as stockValue, so the card agrees with the value bar. For example, 4 full at
    // purchase 25 show 100; the line is left out at 0 or below.
    const double qty = type_.byKg() ? type_.gasKg : double(type_.fullQty);
    if (qty > 0) {
        QLabel* value = common::label(
            strings::t("stock_value") + QStringLiteral(": ") + fmt::money(qty * type_.purchasePrice), 12,
            QFont::DemiBold, theme::ink, one);
        value->setObjectName(QStringLiteral("valueLine"));
        texts->addWidget(value);
    }
    top->addLayout(texts, 1);
    auto* more =
        new prices::MenuButton([this](QMenu* m) { fillMenu(m); }, [this](const QString& v) { choose(v); });
    more->setObjectName(QStringLiteral("cardMenuButton"));
    top->addWidget(more, 0, Qt::AlignTop);
    lay->addLayout(top);
    lay->addWidget(common::divider());

    auto* cells = new QHBoxLayout;
    cells->setSpacing(0);
    const auto cell = [&](const QString& value, const char* key, QRgb color, const char* name) {
        // A vertical line goes before every cell except the first.
        if (cells->count() > 0) cells->addWidget(vLine());
        cells->addWidget(figure(value, strings::t(key), color, 17, QFont::Black, 10.5, QLatin1String(name)),
                         1);
    };
    // Loose gas shows kilograms, its minimum and a fill button; cylinder types show four count
    // cells.
    if (type_.byKg()) {
        cell(fmt::num0(type_.gasKg), "gas_kg_label", low ? kLow : kFull, "gasCell");
        cell(QString::number(type_.lowLevel) + QStringLiteral(" kg"), "min_level", kGrey, "minCell");
        cells->addWidget(vLine());
        auto* fill =
            new Button(Button::Kind::outlined, strings::t("fill_short"), icons::local_fire_department);
        fill->setObjectName(QStringLiteral("fillButton"));
        fill->setMinHeight(38);
        // The button goes through choose(), like the menu's fill entry, so it also needs a
        // manager.
        common::onClick(fill, this, [this] { choose(QStringLiteral("fill")); });
        auto* holder = new QWidget;
        auto* hl = new QHBoxLayout(holder);
        hl->setContentsMargins(10, 0, 6, 0);
        hl->addWidget(fill);
        cells->addWidget(holder, 1);
    } else {
        cell(QString::number(type_.fullQty), "stock_full", low ? kLow : kFull, "fullCell");
        cell(QString::number(type_.emptyQty), "stock_empty", kEmpty, "emptyCell");
        cell(QString::number(withCustomers_), "with_customers", kHeld, "heldCell");
        cell(QString::number(type_.lowLevel), "min_level", kGrey, "minCell");
    }
    lay->addLayout(cells);
}

void TypeCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Only active types get the alarm border, which matches the low tag, shown only for active
    // types.
    const bool alarm = type_.active && type_.isLow();
    theme::CardDecoration d = theme::cardDecoration();
    if (alarm) d.border = theme::color(kLow, 0.5);
    // Inset by half a pixel on each side so a line drawn along the edge stays inside the widget.
    paint::card(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), d);
}

void TypeCard::fillMenu(QMenu* menu) const {
    // The fill entry is offered only for loose gas; adjust, edit and delete appear for every type,
    // with delete in red.
    if (type_.byKg())
        prices::menuItem(menu, QStringLiteral("fill"), icons::local_fire_department,
                         strings::t("fill_from_cyl"));
    prices::menuItem(menu, QStringLiteral("adjust"), kTune, strings::t("adjust_stock"));
    prices::menuItem(menu, QStringLiteral("edit"), icons::edit, strings::t("edit"));
    prices::menuItem(menu, QStringLiteral("delete"), icons::delete_outline, strings::t("delete"),
                     QColor::fromRgba(theme::errorRed));
}

void TypeCard::choose(const QString& value) {
    if (!shared::requireManager(this)) return;
    // What outlives the choice answers to the page: a reload replaces the cards.
    QWidget* ctx = this;
    // Walks up to the nearest StockPage; without one, the card itself stays the context.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<StockPage*>(w)) {
            ctx = w;
            break;
        }
    // A value other than these four does nothing.
    if (value == QLatin1String("fill")) {
        stock::fillGasDialog(ctx, type_, allTypes_);
    } else if (value == QLatin1String("adjust")) {
        // The adjust dialogs open over the card itself, not over ctx.
        adjust();
    } else if (value == QLatin1String("edit")) {
        nav::push(this, new TypeFormPage(type_));
    } else if (value == QLatin1String("delete")) {
        stock::deleteCylinderType(ctx, type_, {});
    }
}

QWidget* TypeCard::adjust() {
    // The dialog follows the type: kilograms for loose gas, full and empty counts otherwise.
    return type_.byKg() ? adjustKg() : adjustCounts();
}

QWidget* TypeCard::adjustCounts() {
    DialogFrame* frame = adjustFrame(type_);
    frame->addWidget(common::label(strings::t("adjust_help"), theme::bodySmall));
    NumField::NumOptions ints;
    ints.integer = true;
    auto* full = new NumField(strings::t("full_cylinders"), ints);
    full->setObjectName(QStringLiteral("fullField"));
    // Both fields start at the current counts.
    full->setText(QString::number(type_.fullQty));
    auto* empty = new NumField(strings::t("empty_cylinders"), ints);
    empty->setObjectName(QStringLiteral("emptyField"));
    empty->setText(QString::number(type_.emptyQty));
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(10);
    rl->addWidget(full, 1);
    rl->addWidget(empty, 1);
    frame->addWidget(row);
    TxtField* reason = reasonField();
    frame->addWidget(reason);
    // A type without an id is sent as 0.
    const qint64 id = type_.id.value_or(0);
    // One count, whichever try of its save stores it.
    const QString uid = Repo::newUid();
    addAdjustButtons(frame, [id, full, empty, reason, uid]() -> std::function<void()> {
        const qint64 f = fmt::parseInt(full->text());
        const qint64 e = fmt::parseInt(empty->text());
        const QString note = reason->text();
        // The job captures the parsed values, not the fields, so the worker never touches widgets.
        return [id, f, e, note, uid] { Repo::setStock(id, f, e, note, uid); };
    });
    frame->open(this);
    // All the text is selected, so typing replaces the full count straight away.
    full->lineEdit()->setFocus();
    full->lineEdit()->selectAll();
    return frame;
}

QWidget* TypeCard::adjustKg() {
    DialogFrame* frame = adjustFrame(type_);
    NumField::NumOptions dec;
    auto* gas = new NumField(strings::t("gas_in_stock"), dec);
    gas->setObjectName(QStringLiteral("gasField"));
    gas->setText(fmt::numInput(type_.gasKg));
    frame->addWidget(gas);
    TxtField* reason = reasonField();
    frame->addWidget(reason);
    const qint64 id = type_.id.value_or(0);
    const QString uid = Repo::newUid();
    addAdjustButtons(frame, [id, gas, reason, uid]() -> std::function<void()> {
        const double kg = fmt::parseNum(gas->text());
        const QString note = reason->text();
        // setGasKg takes the note before the kilograms, in a different order from setStock's
        // arguments.
        return [id, kg, note, uid] { Repo::setGasKg(id, note, kg, uid); };
    });
    frame->open(this);
    gas->lineEdit()->setFocus();
    gas->lineEdit()->selectAll();
    return frame;
}

// ---- StockPage ------------------------------------------------------------------

StockData StockPage::load() {
    StockData d;
    d.types = Repo::types(false);
    d.withCustomers = Repo::withCustomersByType();
    return d;
}

StockPage::StockPage(Bar bar, QWidget* parent) : SectionPage(bar, "stock_cylinders", parent) {
    setObjectName(QStringLiteral("stockPage"));
    common::usePageBackground(this);

    auto* exportButton = new ExportButton;
    exportButton->setSource<CylType>(strings::t("stock_cylinders"), &export_ui::stockCols,
                                     [] { return Repo::run([] { return Repo::types(false); }); });
    // With no app bar, the export button is never added.
    if (appBar()) appBar()->addAction(exportButton);
    // The object name is set only when addAction returns a widget.
    if (QWidget* h = addAction(icons::history, strings::t("stock_history"), [this] {
            if (shared::requireManager(this)) nav::push(this, new StockMovesPage);
        }))
        h->setObjectName(QStringLiteral("historyAction"));
    if (QWidget* a = addAction(kAddBox, strings::t("add_cylinder_type"), [this] {
            if (shared::requireManager(this)) nav::push(this, new TypeFormPage(std::nullopt));
        }))
        a->setObjectName(QStringLiteral("addTypeAction"));

    // show() runs for every loaded result; only the first call builds the content.
    view_ = new AsyncView<StockData>(AsyncView<StockData>::onWorker(&StockPage::load),
                                     [this](const StockData& d) { return show(d); });
    view_->setObjectName(QStringLiteral("stockView"));
    setBody(view_);
}

QWidget* StockPage::show(const StockData& d) {
    // content_ marks that the scroll content exists; later results reuse it and only refresh the
    // figures, the bar and the cards.
    if (!content_) {
        QScrollArea* scroll = common::scrollArea();
        scroll->setObjectName(QStringLiteral("stockScroll"));
        auto* inner = new QWidget;
        auto* col = new QVBoxLayout(inner);
        col->setContentsMargins(0, 0, 0, common::bottomGap(this, 12) + 16);
        col->setSpacing(0);

        auto* strip = new QWidget;
        strip->setObjectName(QStringLiteral("totalsStrip"));
        strip->setAutoFillBackground(true);
        QPalette pal = strip->palette();
        pal.setColor(QPalette::Window, Qt::white);
        strip->setPalette(pal);
        auto* sl = new QHBoxLayout(strip);
        sl->setContentsMargins(8, 14, 8, 12);
        sl->setSpacing(0);
        const char* keys[4] = {"stock_full", "stock_empty", "with_customers", "total_owned"};
        const QRgb colors[4] = {kFull, kEmpty, kHeld, kOwned};
        const char* names[4] = {"bigFull", "bigEmpty", "bigHeld", "bigOwned"};
        // The four big figures start at "0" and bigs_ keeps their value labels, so each load only
        // sets the text.
        for (int i = 0; i < 4; ++i)
            sl->addWidget(figure(QStringLiteral("0"), strings::t(keys[i]), colors[i], 20, QFont::Black, 11,
                                 QLatin1String(names[i]), &bigs_[i]),
                          1);
        col->addWidget(strip);
        col->addWidget(common::divider());

        valueBar_ = new StockValueBar;
        auto* barHolder = new QWidget;
        auto* bl = new QVBoxLayout(barHolder);
        bl->setContentsMargins(12, 12, 12, 2);
        bl->addWidget(valueBar_);
        col->addWidget(barHolder);

        grid_ = new WideGrid(kTileMin, QMargins(12, 10, 12, 10));
        grid_->setObjectName(QStringLiteral("typeGrid"));
        col->addWidget(grid_);

        auto* buy = new Button(Button::Kind::filled, strings::t("new_purchase"), icons::local_shipping);
        buy->setObjectName(QStringLiteral("newPurchaseButton"));
        buy->setFixedWidth(260);
        // A new purchase also requires a manager.
        common::onClick(buy, this, [this] {
            if (shared::requireManager(this)) nav::push(this, pages::newPurchase());
        });
        auto* buyRow = new QHBoxLayout;
        buyRow->setContentsMargins(12, 6, 12, 0);
        buyRow->addWidget(buy);
        buyRow->addStretch(1);
        col->addLayout(buyRow);
        col->addStretch(1);
        scroll->setWidget(inner);
        content_ = AsyncViewBase::keep(scroll);
    }
    const stock::StockTotals t = stock::stockTotals(d.types, d.withCustomers);
    const qint64 values[4] = {t.full, t.empty, t.withCustomers, t.totalOwned};
    // values follows the order of keys: full, empty, with customers, owned.
    for (int i = 0; i < 4; ++i) bigs_[i]->setText(QString::number(values[i]));
    valueBar_->setTypes(d.types);
    // The cards are rebuilt on every load, so nothing a card holds survives a reload; this is why
    // choose() hands the page to anything that outlives the card.
    grid_->clear();
    for (const CylType& type : d.types)
        grid_->addTile(new TypeCard(type, d.withCustomers.value(type.id.value_or(0), 0), d.types));
    // The same scroll widget is returned for every load.
    return content_;
}

}  // namespace tankora
