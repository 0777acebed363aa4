/*
 * Holds the cylinder-type form, its painted on/off switch and the shared delete flow.
 * deleteCylinderType first asks the repository in a job whether the type has history, so the
 * confirm button reads hide or delete, then runs the deletion and toasts which of the two the
 * repository reported. TypeFormPage fills its fields from the given type, shows or hides fields by
 * unit through relabel, and builds the record to save in edited(); the unit can be chosen only
 * while adding. Saving and deleting both require a manager first.
 */
#include "ui/stock/type_form_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/shared.h"
#include "ui/stock/stock_figures.h"
#include "widgets/choosers.h"
#include "widgets/dialogs.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"
#include "widgets/text_label.h"
#include "widgets/tiles.h"
#include "widgets/toast.h"

namespace tankora {

namespace stock {

void deleteCylinderType(QWidget* ctx, const CylType& type, std::function<void(bool)> onAnswer) {
    // A type without an id was never stored, so nothing is asked and onAnswer is not called at
    // all.
    if (!type.id) return;
    const qint64 id = *type.id;
    // The QPointer turns null if ctx is destroyed while the jobs run; the callbacks pass it on
    // instead of the raw pointer.
    QPointer<QWidget> c(ctx);
    common::await(
        ctx, Repo::run([id] { return Repo::typeHasHistory(id); }), [c, type, id, onAnswer](bool used) {
            common::ConfirmOptions o;
            o.danger = true;
            // `used` is the history answer: with history the action is offered as hiding, without
            // it as deleting.
            o.okText = strings::t(used ? "hide" : "delete");
            const QString title =
                strings::t("delete") + QStringLiteral(" \"") + type.name + QStringLiteral("\"?");
            common::confirmDialog(c, title, deleteTypeMessage(type, used), o, [c, id, onAnswer](bool yes) {
                if (!yes) {
                    if (onAnswer) onAnswer(false);
                    return;
                }
                // The bool from Repo::deleteType tells whether the row was really deleted; false
                // picks the hidden toast instead.
                common::await(c.data(), Repo::run([id] { return Repo::deleteType(id); }),
                              [c, onAnswer](bool deleted) {
                                  common::showToast(c, strings::t(deleted ? "deleted" : "type_hidden"));
                                  // onAnswer gets true for either outcome, deleted or hidden.
                                  if (onAnswer) onAnswer(true);
                              });
            });
        });
}

}  // namespace stock

// ---- SwitchRow ------------------------------------------------------------------

namespace {
constexpr int kSwitchW = 40;
constexpr int kSwitchH = 22;
}  // namespace

SwitchRow::SwitchRow(const QString& title, const QString& help, QWidget* parent)
    : QAbstractButton(parent), help_(help) {
    setText(title);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SwitchRow::sizeHint() const {
    return {320, 50};
}

void SwitchRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // The texts take the full height minus 4px margins and stop kSwitchW + 16 px before the right
    // edge, leaving room for the switch.
    const QRectF texts = r.adjusted(4, 4, -(kSwitchW + 16), -4);
    paint::fitted(p, QRectF(texts.left(), texts.top(), texts.width(), 22), text(),
                  theme::font(theme::titleSmall), theme::color(theme::ink));
    paint::fitted(p, QRectF(texts.left(), texts.top() + 22, texts.width(), 18), help_,
                  theme::font(theme::bodySmall), theme::color(theme::muted));
    // The track sits 6px from the right edge and is centred vertically: in a 50px row the centre
    // is 25, so its top is 25 - 11 = 14.
    const QRectF track(r.right() - kSwitchW - 6, r.center().y() - kSwitchH / 2.0, kSwitchW, kSwitchH);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? theme::color(theme::navy) : theme::color(theme::fieldBorder));
    p.drawRoundedRect(track, kSwitchH / 2.0, kSwitchH / 2.0);
    // The knob is 6px smaller than the track (16px in a 22px track), so a 3px inset centres it;
    // checked puts it at the right end, unchecked at the left.
    const double d = kSwitchH - 6;
    const double x = isChecked() ? track.right() - 3 - d : track.left() + 3;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 3, d, d));
    // The focus ring is drawn only while the row has keyboard focus.
    if (hasFocus()) focus_look::paintRing(p, r.adjusted(1, 1, -1, -1), 8, Qt::white);
}

// ---- TypeFormPage ---------------------------------------------------------------

namespace {

// With a null second widget the first sits alone on the row, still at stretch 1.
QWidget* halves(QWidget* a, QWidget* b) {
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    l->addWidget(a, 1);
    if (b) l->addWidget(b, 1);
    return row;
}

NumField* numField(const char* name, bool money, bool integer = false) {
    NumField::NumOptions o;
    o.integer = integer;
    // Money fields get the currency symbol and a space as prefix; labels are set later by the
    // caller or by relabel.
    if (money) o.prefix = fmt::currencySymbol() + u' ';
    auto* f = new NumField(QString(), o);
    f->setObjectName(QLatin1String(name));
    return f;
}

QString numText(double v) {
    return fmt::numInput(v);
}

}  // namespace

TypeFormPage::TypeFormPage(std::optional<CylType> type, QWidget* parent)
    : FormPage(strings::t(type && type->id ? "edit_cylinder_type" : "add_cylinder_type"), 560, parent),
      t_(type.value_or(CylType{})),
      uid_(Repo::newUid()) {
    setObjectName(QStringLiteral("typeForm"));
    if (!t_.id) {
        // A new type: sold by the cylinder, low level 5, sorted last, active.
        t_ = CylType{};
        t_.lowLevel = 5;
        t_.sort = 99;
        t_.active = true;
    }
    // unit_ holds the kind; for an edited type it stays the stored unit, since setUnit refuses
    // changes there.
    unit_ = t_.unit;

    if (!editing()) {
        addField(common::label(strings::t("sold_by"), 12, QFont::Bold, theme::muted));
        // Segment 0 is by cylinder and 1 by kilogram, matching the i == 1 test in the handler
        // below.
        soldBy_ = new SegmentedChoice({strings::t("by_cylinder"), strings::t("by_kg")}, 0);
        soldBy_->setObjectName(QStringLiteral("soldBy"));
        soldBy_->setIcons({icons::propane_tank, icons::local_fire_department});
        connect(soldBy_, &SegmentedChoice::chosen, this,
                [this](int i) { setUnit(i == 1 ? QStringLiteral("kg") : QString()); });
        addField(soldBy_);
    }

    TxtField::Options nameOpts;
    nameOpts.validator = &common::requiredValidator;
    nameOpts.autofocus = !editing();
    nameOpts.capitals = validators::Capitals::words;
    name_ = new TxtField(strings::t("name") + QStringLiteral(" *"), nameOpts);
    name_->setObjectName(QStringLiteral("nameField"));
    name_->setText(t_.name);
    kg_ = numField("weightField", false);
    kg_->setLabel(strings::t("weight_kg"));
    kg_->setText(numText(t_.kg));
    addField(halves(name_, kg_));

    price_ = numField("priceField", true);
    // Sale price is the only numeric field with a validator: a value that parses to zero or below
    // is refused.
    price_->setValidator(
        [](const QString& v) { return fmt::parseNum(v) > 0 ? QString() : strings::t("required"); });
    price_->setText(numText(t_.price));
    wholesale_ = numField("wholesaleField", true);
    wholesale_->setText(numText(t_.wholesalePrice));
    addField(halves(price_, wholesale_));

    purchase_ = numField("purchaseField", true);
    purchase_->setText(numText(t_.purchasePrice));
    deposit_ = numField("depositField", true);
    deposit_->setLabel(strings::t("security_per_cyl"));
    deposit_->setText(numText(t_.deposit));
    addField(halves(purchase_, deposit_));

    low_ = numField("lowField", false, true);
    low_->setText(QString::number(t_.lowLevel));
    addField(low_);

    // Opening-stock fields exist only when adding; in edit mode the pointers stay null, which
    // relabel checks and edited() never reaches.
    if (!editing()) {
        openGas_ = numField("openingGasField", false);
        openGas_->setLabel(strings::t("gas_in_stock"));
        addField(openGas_);
        openFull_ = numField("openingFullField", false, true);
        openFull_->setLabel(strings::t("opening_full"));
        openEmpty_ = numField("openingEmptyField", false, true);
        openEmpty_->setLabel(strings::t("opening_empty"));
        openCounts_ = halves(openFull_, openEmpty_);
        addField(openCounts_);
    }

    active_ = new SwitchRow(strings::t("active"), strings::t("active_help"));
    active_->setObjectName(QStringLiteral("activeSwitch"));
    active_->setChecked(t_.active);
    addField(active_);

    if (editing()) {
        addField(common::label(strings::t("price_change_logged"), theme::bodySmall));
        // Only a stored type can be deleted, so the delete action exists only in edit mode.
        auto* del = headerAction(
            icons::delete_outline, strings::t("delete"), [this] { remove(); }, true);
        del->setObjectName(QStringLiteral("deleteAction"));
        appBar()->addAction(del);
    }
    setSubmit(strings::t("save"), icons::check, [this] { save(); });
    // relabel runs once so the first view already shows the fields of the unit; markClean comes
    // last, after every field is filled.
    relabel();
    markClean();
}

void TypeFormPage::setUnit(const QString& unit) {
    if (editing()) return;  // an existing type keeps its kind for good
    // Any value other than "kg" becomes the empty by-cylinder unit.
    unit_ = unit == QLatin1String("kg") ? QStringLiteral("kg") : QString();
    // Syncing the choice keeps it right when setUnit is called directly rather than from the
    // segmented choice.
    if (soldBy_) soldBy_->setSelected(byKg() ? 1 : 0);
    relabel();
}

// Shows the fields of the kind chosen; what was typed stays in the hidden ones.
void TypeFormPage::relabel() {
    const bool kg = byKg();
    kg_->setVisible(!kg);
    deposit_->setVisible(!kg);
    price_->setLabel(strings::t(kg ? "price_per_kg" : "sale_price") + QStringLiteral(" *"));
    wholesale_->setLabel(strings::t(kg ? "wholesale_per_kg" : "wholesale_price"));
    purchase_->setLabel(strings::t(kg ? "purchase_per_kg" : "purchase_price"));
    low_->setLabel(strings::t("low_stock_alert") + (kg ? QStringLiteral(" (kg)") : QString()));
    low_->setHelper(kg ? QString() : strings::t("low_stock_help"));
    if (openGas_) openGas_->setVisible(kg);
    if (openCounts_) openCounts_->setVisible(!kg);
}

CylType TypeFormPage::edited() const {
    // Starting from t_ lets fields the form never shows, such as the id, pass through unchanged.
    CylType t = t_;
    t.name = name_->text().trimmed();
    t.kg = fmt::parseNum(kg_->text());
    t.price = fmt::parseNum(price_->text());
    t.wholesalePrice = fmt::parseNum(wholesale_->text());
    t.purchasePrice = fmt::parseNum(purchase_->text());
    t.deposit = fmt::parseNum(deposit_->text());
    t.lowLevel = fmt::parseInt(low_->text());
    t.active = active_->isChecked();
    // Unit and opening stock are set only for a new type; an edited type keeps the stored unit and
    // quantities from t_.
    if (!editing()) {
        t.unit = unit_;
        // A kilogram type keeps its opening stock as gasKg with both counts zero, a by-cylinder
        // type the reverse; typing 12.5 as gas gives gasKg 12.5, fullQty 0, emptyQty 0.
        if (byKg()) {
            t.fullQty = 0;
            t.emptyQty = 0;
            t.gasKg = fmt::parseNum(openGas_->text());
        } else {
            t.fullQty = fmt::parseInt(openFull_->text());
            t.emptyQty = fmt::parseInt(openEmpty_->text());
            t.gasKg = 0;
        }
    }
    // Loose gas always saves weight and deposit as zero, even if something was typed before the
    // kind was switched.
    if (byKg()) {
        t.kg = 0;
        t.deposit = 0;
    }
    return t;
}

void TypeFormPage::save() {
    if (!shared::requireManager(this)) return;
    // A hidden field keeps what was typed but is not checked: only the two required ones are.
    const CylType t = edited();
    // The job saves under uid_, so every try from this one form stores the same record.
    submit<qint64>(
        {}, [t, uid = uid_] { return Repo::saveType(t, uid); }, "saved");
}

void TypeFormPage::remove() {
    if (!shared::requireManager(this)) return;
    QPointer<TypeFormPage> self(this);
    stock::deleteCylinderType(this, t_, [self](bool done) {
        // Nothing happens when the user declined or the form is gone by the time the flow ends.
        if (!done || !self) return;
        self->markClean();
        // -1 is handed back to whoever pushed the form as its result.
        nav::pop(self, qint64(-1));
    });
}

}  // namespace tankora
