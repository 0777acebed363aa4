/*
 * Builds the special-price feature: a dialog that sets one customer's price for a cylinder type, a
 * list of all such prices that paints every row itself, and the tab that hosts both.
 * editSpecialPrice picks a customer when none is given, loads the active types on a worker and
 * only then opens the dialog, which saves through Repo. SpecialPriceList maps mouse positions and
 * keys to a row and one of three spots (row, pencil, cross) and hands a copy of the chosen row to
 * actions the tab supplies. Because nothing is a real widget, accessibility comes from an
 * installed factory whose list interface exposes per-row part interfaces, cached by (row, spot)
 * and dropped whenever the rows change.
 */
#include "ui/prices/special_prices_tab.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "data/repo.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/customers/customer_picker.h"
#include "ui/customers/customer_tabs.h"
#include "ui/export_ui.h"
#include "ui/prices/price_logic.h"
#include "ui/shared.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/dialog_frame.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"
#include "widgets/section_page.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"

namespace tankora {

namespace prices {

namespace {

// The helper line under the price field: the chosen type's default price as found by hintType, or
// a zero amount when hintType finds no type for the id.
QString hintText(const QList<CylType>& active, qint64 typeId) {
    const std::optional<CylType> t = hintType(active, typeId);
    return strings::t("default") + QStringLiteral(": ") + fmt::money(t ? t->price : 0);
}

// The dialog itself, once the customer and the active types are known.
void openDialog(QWidget* ctx, qint64 customerId, const QString& customerName, const QList<CylType>& active,
                const SpecialPriceStart& start) {
    DialogFrame::Options o;
    o.titleSize = 16;
    o.titleWeight = QFont::ExtraBold;
    auto* frame = new DialogFrame(strings::t("special_price") + QStringLiteral(" · ") + customerName, o);
    frame->setObjectName(QStringLiteral("specialPriceDialog"));

    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("typeCombo"));
    for (const CylType& t : active) combo->addItem(t.name, QVariant::fromValue(t.id.value_or(0)));
    // active.front() needs a non-empty list; loadTypesThenOpen returns before calling here when no
    // type is active. A start with a type id uses it, so an edited row keeps its type even if it
    // sits elsewhere in the list.
    const qint64 chosen = start.typeId.value_or(active.front().id.value_or(0));
    // The combo's item data is the type id (0 for a type without one), so findData matches by id
    // rather than by name.
    int index = combo->findData(QVariant::fromValue(chosen));
    if (index < 0) {
        // A row whose type is no longer active keeps its own type: shown by name, saved for it.
        combo->insertItem(0, start.typeName, QVariant::fromValue(chosen));
        index = 0;
    }
    combo->setCurrentIndex(index);
    // Editing keeps the row's type; only a new price lets the user choose it.
    combo->setEnabled(!start.typeId);
    auto* typeFrame = new FieldFrame(combo);
    typeFrame->setLabel(strings::t("cylinder_type"));
    typeFrame->setTrailingIcon(icons::arrow_drop_down);
    typeFrame->setFloating(true);
    frame->addWidget(typeFrame);
    frame->body()->addSpacing(10);

    NumField::NumOptions no;
    no.prefix = fmt::currencySymbol() + QLatin1Char(' ');
    no.autofocus = true;
    no.helper = hintText(active, chosen);
    auto* price = new NumField(strings::t("special_price"), no);
    price->setObjectName(QStringLiteral("priceField"));
    if (start.price) price->setText(fmt::numInput(*start.price));
    frame->addWidget(price);
    // Switching the type only changes the helper line; whatever price is already typed stays in
    // the field.
    QObject::connect(combo, &QComboBox::currentIndexChanged, price, [combo, price, active] {
        price->setHelper(hintText(active, combo->currentData().toLongLong()));
    });

    Button* cancel = frame->addButton(Button::Kind::text, strings::t("cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    common::onClick(cancel, frame, [frame] { frame->close(); });
    Button* save = frame->addButton(Button::Kind::filled, strings::t("save"));
    save->setObjectName(QStringLiteral("saveButton"));
    // A guarded pointer to the caller, because the save finishes later and the page that opened
    // the dialog may be gone by then.
    QPointer<QWidget> self(ctx);
    common::onClick(save, frame, [=] {
        const std::optional<double> value = specialPrice(price->text());
        // A refusal keeps the dialog and what was typed, so it can be put right.
        if (!value) {
            common::showToast(frame, strings::t("enter_amount"), true);
            return;
        }
        // The manager check runs again at save time, after the amount is known to parse, so a
        // refused check also leaves the dialog open with its input.
        if (!shared::requireManager(frame)) return;
        // Read at save time, so a new price is stored for whichever type the combo shows when Save
        // is pressed.
        const qint64 type = combo->currentData().toLongLong();
        // The write runs through Repo::run; when it finishes, the "saved" toast goes to the caller
        // only if it still exists, and the dialog closes either way.
        common::awaitBusy(frame, save, Repo::run([=] { Repo::setCustomerPrice(customerId, type, *value); }),
                          [self, frame] {
                              if (self) common::showToast(self, strings::t("saved"));
                              frame->close();
                          });
    });
    frame->open(ctx);
}

void loadTypesThenOpen(QWidget* ctx, qint64 customerId, const QString& customerName,
                       const SpecialPriceStart& start) {
    // The active types are fetched on every opening, so the dialog never offers a type that
    // stopped being active since the list was loaded.
    common::await(ctx, Repo::run([] { return Repo::types(); }),
                  [ctx, customerId, customerName, start](const QList<CylType>& active) {
                      // With no active type there is nothing to price, so no dialog opens and
                      // nothing is shown to the user.
                      if (active.isEmpty()) return;
                      openDialog(ctx, customerId, customerName, active, start);
                  });
}

}  // namespace

void editSpecialPrice(QWidget* ctx, const SpecialPriceStart& start) {
    // A known customer skips the picker; the name shown in the dialog title is the one the start
    // carries.
    if (start.customerId) {
        loadTypesThenOpen(ctx, *start.customerId, start.customerName, start);
        return;
    }
    QPointer<QWidget> self(ctx);
    customers::pickCustomer(
        ctx,
        [self, start](std::optional<Customer> c) {
            // The picker may finish after the caller is destroyed, be cancelled (no customer) or
            // return a customer without a positive id; each case stops here without opening
            // anything.
            if (!self || !c || !c->id || *c->id <= 0) return;
            loadTypesThenOpen(self, *c->id, c->name, start);
        },
        /*allowWalkIn=*/false);
}

}  // namespace prices

// ---- The painted list ------------------------------------------------------------------

namespace {

// Horizontal layout of a row, all in pixels; spotRect and paintRow derive every button and text
// position from these.
constexpr int kSide = 16;   // the row's inset at the left
constexpr int kRight = 10;  // and at the right, beyond the cross
constexpr int kAvatar = 38;
constexpr int kButton = 40;  // the pencil's and the cross's square
constexpr int kGap = 12;

// One painted part of a row, as assistive technology sees it: the row (a list item
// named by its texts) or its pencil or cross (buttons named "Edit" and "Remove").
class PartAccessible : public QAccessibleInterface {
  public:
    PartAccessible(SpecialPriceList* list, int row, SpecialPriceList::Spot spot)
        : list_(list), row_(row), spot_(spot) {}
    // A part turns invalid once the list is gone or its row index lies past the current rows.
    bool isValid() const override { return list_ && row_ < list_->rows().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(list_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name) return {};
        if (spot_ != SpecialPriceList::Spot::row) return SpecialPriceList::spotName(spot_);
        // The row's accessible name is its three visible texts joined by commas, so a screen
        // reader hears the customer, the type with its default and the special price.
        const SpecialPriceList::Texts texts = SpecialPriceList::texts(list_->rows()[row_]);
        return texts.name + QStringLiteral(", ") + texts.sub + QStringLiteral(", ") + texts.price;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        // spotRect is in list coordinates; accessibility expects screen coordinates, hence the
        // mapping of the top-left corner.
        const QRect r = list_->spotRect(row_, spot_);
        return QRect(list_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        return spot_ == SpecialPriceList::Spot::row ? QAccessible::ListItem : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        // Focused only when the list has keyboard focus and both its current row and current spot
        // are this part's.
        s.focused =
            list_ && list_->hasFocus() && list_->currentRow() == row_ && list_->currentSpot() == spot_;
        return s;
    }

  private:
    QPointer<SpecialPriceList> list_;
    int row_;
    SpecialPriceList::Spot spot_;
};

// The list itself: a list whose children are each row's three parts, in row order.
class ListAccessible : public QAccessibleWidget {
  public:
    explicit ListAccessible(SpecialPriceList* list) : QAccessibleWidget(list, QAccessible::List) {}
    // Three children per row, in the order of the Spot enumerators (row, edit, remove).
    int childCount() const override { return int(list()->rows().size()) * 3; }
    QAccessibleInterface* child(int i) const override {
        if (i < 0 || i >= childCount()) return nullptr;
        // Child i maps to row i / 3 and spot i % 3, which relies on Spot's enumerators being 0, 1
        // and 2; for example child 7 is row 2's pencil.
        return list()->accessiblePart(i / 3, SpecialPriceList::Spot(i % 3));
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        // A linear search that compares pointers; it works because accessiblePart hands back the
        // same cached interface for a given row and spot. Asking for child(i) also creates any
        // part not yet cached.
        for (int i = 0; i < childCount(); ++i)
            if (child(i) == c) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = list()->mapFromGlobal(QPoint(x, y));
        // The y check is needed before trusting the division: integer division rounds towards
        // zero, so a point a few pixels above the list would otherwise land on row 0.
        const int row = at.y() / SpecialPriceList::kRowHeight;
        if (at.y() < 0 || row >= list()->rows().size()) return nullptr;
        // The pencil and cross are tested first because they lie inside the row's rectangle;
        // anything else in the row is the row itself.
        for (SpecialPriceList::Spot s : {SpecialPriceList::Spot::edit, SpecialPriceList::Spot::remove})
            if (list()->spotRect(row, s).contains(at)) return list()->accessiblePart(row, s);
        return list()->accessiblePart(row, SpecialPriceList::Spot::row);
    }

  private:
    SpecialPriceList* list() const { return static_cast<SpecialPriceList*>(widget()); }
};

// The factory answers only for SpecialPriceList widgets and returns null for every other class, so
// Qt goes on to its other factories and its defaults for those.
QAccessibleInterface* listAccessible(const QString& className, QObject* o) {
    if (className == QLatin1String(SpecialPriceList::staticMetaObject.className()) && o->isWidgetType())
        return new ListAccessible(static_cast<SpecialPriceList*>(o));
    return nullptr;
}

}  // namespace

// The row spot has no name of its own: its tooltip is suppressed and its accessible name is built
// from its texts instead.
QString SpecialPriceList::spotName(Spot spot) {
    switch (spot) {
        case Spot::edit:
            return strings::t("edit");
        case Spot::remove:
            return strings::t("remove");
        case Spot::row:
            break;
    }
    return {};
}

QAccessibleInterface* SpecialPriceList::accessiblePart(int i, Spot spot) const {
    // Parts are keyed by (row index, spot); the stored value is the id Qt returns on registration,
    // not the interface pointer.
    const auto key = std::make_pair(i, int(spot));
    if (auto it = accessible_.find(key); it != accessible_.end())
        return QAccessible::accessibleInterface(it->second);
    auto* part = new PartAccessible(const_cast<SpecialPriceList*>(this), i, spot);
    // Registering hands the interface to Qt's registry, which is why dropAccessibleParts deletes
    // it through its id instead of with delete.
    accessible_[key] = QAccessible::registerAccessibleInterface(part);
    return part;
}

void SpecialPriceList::dropAccessibleParts() {
    // Every cached part is unregistered; this must happen whenever row indices stop meaning the
    // same rows, and before the list itself goes away.
    for (const auto& [key, id] : accessible_) QAccessible::deleteAccessibleInterface(id);
    accessible_.clear();
}

SpecialPriceList::~SpecialPriceList() {
    dropAccessibleParts();
}

bool SpecialPriceList::event(QEvent* e) {
    // Tooltips are handled here because the buttons are painted; the tip is bound to the button's
    // rectangle, so it closes once the pointer leaves it.
    if (e->type() == QEvent::ToolTip) {
        // The pencil and the cross say what they do; the row itself needs no tip.
        auto* help = static_cast<QHelpEvent*>(e);
        const Hit h = hitAt(help->pos());
        if (h.row >= 0 && h.spot != Spot::row)
            QToolTip::showText(help->globalPos(), spotName(h.spot), this, spotRect(h.row, h.spot));
        else
            QToolTip::hideText();
        // The event is consumed in both branches, so the base widget never shows a tooltip of its
        // own for the list.
        return true;
    }
    return QWidget::event(e);
}

SpecialPriceList::SpecialPriceList(QWidget* parent) : QWidget(parent) {
    // A function-local static runs its initialiser once per process, so the accessibility factory
    // is installed by the first list made and never twice.
    static const bool factory = [] {
        QAccessible::installFactory(&listAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    setObjectName(QStringLiteral("specialList"));
    // paintEvent fills the whole exposed rectangle itself, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Mouse tracking delivers moves without a pressed button, which the hover highlight of rows
    // and buttons needs.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

void SpecialPriceList::setActions(Action open, Action edit, Action remove) {
    open_ = std::move(open);
    edit_ = std::move(edit);
    remove_ = std::move(remove);
}

void SpecialPriceList::setRows(QList<CustomerPriceRow> rows) {
    rows_ = std::move(rows);
    // New rows can shift what each index means, so every cached accessible part is dropped and
    // rebuilt on demand.
    dropAccessibleParts();
    // The current row stays where it was, within the new rows, so a removal from the
    // keyboard leaves the focus on the next one.
    if (current_ >= rows_.size()) current_ = int(rows_.size()) - 1;
    // When the list has focus but had no current row, the first row becomes current so the
    // keyboard has something to act on; with no rows left the spot falls back to the row.
    if (current_ < 0 && hasFocus() && !rows_.isEmpty()) current_ = 0;
    if (current_ < 0) spot_ = Spot::row;
    // The old hover may point at a row that no longer exists; it is cleared until the mouse moves
    // again.
    hover_ = {};
    // The height grows with the rows so the surrounding scroll area scrolls the list; 25 rows make
    // it 1500 pixels tall.
    setFixedHeight(int(rows_.size()) * kRowHeight);
    update();
}

SpecialPriceList::Texts SpecialPriceList::texts(const CustomerPriceRow& r) {
    // The default price in the second line goes through fmt::num0, while the special price itself
    // goes through fmt::money.
    return {r.customerName,
            r.typeName + QStringLiteral(" · ") + strings::t("default") + QStringLiteral(": ") +
                fmt::num0(r.defaultPrice),
            fmt::money(r.price)};
}

QRect SpecialPriceList::rowRect(int i) const {
    // An index outside the rows gives a null rectangle, which spotRect passes straight on.
    if (i < 0 || i >= rows_.size()) return {};
    return QRect(0, i * kRowHeight, width(), kRowHeight);
}

QRect SpecialPriceList::spotRect(int i, Spot spot) const {
    const QRect row = rowRect(i);
    if (row.isNull() || spot == Spot::row) return row;
    // Buttons are centred in the 59-pixel face above the divider. Example for a row at y 0 in a
    // 400-pixel-wide list: top is (60 - 1 - 40) / 2 = 9, the cross spans x 350 to 389 and the
    // pencil 304 to 343.
    const int top = row.top() + (kRowHeight - 1 - kButton) / 2;
    // QRect::right() is one less than left plus width, hence the + 1 to get the row's outer edge
    // before subtracting the right inset and the button.
    const int removeLeft = row.right() + 1 - kRight - kButton;
    const int left = spot == Spot::remove ? removeLeft : removeLeft - kGap / 2 - kButton;
    return QRect(left, top, kButton, kButton);
}

SpecialPriceList::Hit SpecialPriceList::hitAt(const QPoint& pos) const {
    // Negative y is mapped to -1 explicitly because integer division would round y values between
    // -59 and -1 to row 0.
    const int i = pos.y() < 0 ? -1 : pos.y() / kRowHeight;
    if (i < 0 || i >= rows_.size() || pos.x() < 0 || pos.x() >= width()) return {};
    for (Spot spot : {Spot::edit, Spot::remove})
        if (spotRect(i, spot).contains(pos)) return {i, spot};
    return {i, Spot::row};
}

void SpecialPriceList::press(int row, Spot spot) {
    if (row < 0 || row >= rows_.size()) return;
    // Each spot picks its action: the pencil edits, the cross removes, and anywhere else on the
    // row opens it.
    const Action& act = spot == Spot::edit ? edit_ : spot == Spot::remove ? remove_ : open_;
    // A copy: the action may reload the rows under it.
    const CustomerPriceRow r = rows_[row];
    // An action that was never set is skipped; a set one runs through common::guard with the
    // copied row.
    if (act) common::guard(this, [&] { act(r); });
}

void SpecialPriceList::setCurrent(int row) {
    if (rows_.isEmpty()) return;
    // Out-of-range targets are pulled to the first or last row, so Page Down near the end lands on
    // the last row.
    const int next = std::clamp(row, 0, int(rows_.size()) - 1);
    // Moving to another row puts the keyboard back on the row itself; staying on the same row
    // keeps the pencil or cross.
    if (next != current_) spot_ = Spot::row;
    current_ = next;
    // The list lies in a scroll area: keep the current row in view.
    if (QScrollArea* area = scrollArea()) {
        const QPoint c = mapTo(area->widget(), rowRect(current_).center());
        // The centre of the row is kept visible with a vertical margin of 34 pixels, which covers
        // the row's half-height of 30 plus 4 pixels around it.
        area->ensureVisible(c.x(), c.y(), 0, kRowHeight / 2 + 4);
    }
    update();
}

QScrollArea* SpecialPriceList::scrollArea() const {
    // The nearest enclosing scroll area, found by walking up the parents; null when the list is
    // not inside one.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
    return nullptr;
}

void SpecialPriceList::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.fillRect(e->rect(), theme::color(theme::page));
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Only the rows in the exposed band.
    const int first = std::max(0, e->rect().top() / kRowHeight);
    const int last = std::min(int(rows_.size()) - 1, e->rect().bottom() / kRowHeight);
    for (int i = first; i <= last; ++i) paintRow(p, i);
}

void SpecialPriceList::paintRow(QPainter& p, int i) const {
    const QRect box = rowRect(i);
    // The face leaves out the bottom pixel, which takes the divider line instead.
    const QRect face = box.adjusted(0, 0, 0, -1);
    p.fillRect(face, Qt::white);
    p.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), theme::color(theme::line));
    const bool current = hasFocus() && i == current_;
    // The focus tint wins over the hover tint when the current row is also under the pointer.
    if (current)
        p.fillRect(face, QColor::fromRgba(theme::focus));
    else if (hover_.row == i)
        p.fillRect(face, QColor::fromRgba(theme::hover));

    const CustomerPriceRow& r = rows_[i];
    const Texts t = texts(r);
    paintInitials(p,
                  QRectF(box.left() + kSide, box.top() + (face.height() - kAvatar) / 2.0, kAvatar, kAvatar),
                  fmt::initials(r.customerName), theme::color(theme::navy));

    // The buttons, then the price: the texts at the left take what they leave.
    for (Spot spot : {Spot::edit, Spot::remove}) {
        const QRectF b = spotRect(i, spot);
        const bool lit = hover_.row == i && hover_.spot == spot;
        if (lit) {
            p.setPen(Qt::NoPen);
            p.setBrush(paint::alpha(theme::navy, 0.06));
            p.drawRoundedRect(b, 8, 8);
        }
        icons::paint(p, b, spot == Spot::edit ? icons::edit : icons::close, theme::color(theme::navy), 20);
        // A focus ring is drawn on a button only when the row is current, that button is the
        // current spot, and focus_look allows a ring for this widget.
        if (current && spot_ == spot && focus_look::showRing(this)) focus_look::paintRing(p, b, 8, Qt::white);
    }
    const QFont priceFont = paint::font(15, QFont::Black);
    // The price ends one gap to the left of the pencil and is right-aligned, so prices of any
    // length line up on their right edge.
    const double priceRight = spotRect(i, Spot::edit).left() - kGap;
    const double priceW = paint::textWidth(t.price, priceFont);
    p.setFont(priceFont);
    p.setPen(theme::color(theme::accentOrange));
    p.drawText(QRectF(priceRight - priceW, face.top(), priceW, face.height()),
               Qt::AlignRight | Qt::AlignVCenter, t.price);

    const double left = box.left() + kSide + kAvatar + kGap;
    // The remaining width never goes below zero, so a very long price or a narrow list leaves the
    // name and sub-line fully elided instead of drawn with a negative width.
    const double width = std::max(0.0, priceRight - priceW - kGap - left);
    // The two text lines take 22 and 20 pixels, 42 in all, centred in the face.
    const double top = face.top() + (face.height() - 42) / 2.0;
    const QFont nameFont = paint::font(14, QFont::Bold);
    const QFont subFont = paint::font(12.5, QFont::Normal);
    p.setFont(nameFont);
    p.setPen(theme::color(theme::ink));
    p.drawText(QRectF(left, top, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(nameFont).elidedText(t.name, Qt::ElideRight, width));
    p.setFont(subFont);
    p.setPen(theme::color(theme::muted));
    p.drawText(QRectF(left, top + 22, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(subFont).elidedText(t.sub, Qt::ElideRight, width));

    if (current && spot_ == Spot::row && focus_look::showRing(this))
        focus_look::paintRing(p, QRectF(face), 0, Qt::white);
}

void SpecialPriceList::mouseMoveEvent(QMouseEvent* e) {
    const Hit h = hitAt(e->position().toPoint());
    // Repaints only when the pointer moves to another row or spot, not on every mouse move.
    if (h.row != hover_.row || h.spot != hover_.spot) {
        hover_ = h;
        update();
    }
    QWidget::mouseMoveEvent(e);
}

void SpecialPriceList::leaveEvent(QEvent* e) {
    hover_ = {};
    update();
    QWidget::leaveEvent(e);
}

void SpecialPriceList::mouseReleaseEvent(QMouseEvent* e) {
    // Only the left button acts; other buttons go to the base widget.
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    const Hit h = hitAt(e->position().toPoint());
    // A release below the last row does nothing.
    if (h.row < 0) return;
    // A click also makes that row and spot current, so the keyboard carries on from where the
    // mouse acted.
    current_ = h.row;
    spot_ = h.spot;
    update();
    press(h.row, h.spot);
}

void SpecialPriceList::keyPressEvent(QKeyEvent* e) {
    if (rows_.isEmpty()) return QWidget::keyPressEvent(e);
    const QScrollArea* area = scrollArea();
    // A page is the rows that fit in the visible area minus one, at least 1. Example: a 400-pixel
    // viewport gives 400 / 60 = 6, so a page moves 5 rows.
    const int page = std::max(1, (area ? area->viewport()->height() : height()) / kRowHeight - 1);
    switch (e->key()) {
        case Qt::Key_Down:
            setCurrent(current_ + 1);
            return;
        case Qt::Key_Up:
            setCurrent(current_ - 1);
            return;
        case Qt::Key_PageDown:
            setCurrent(current_ + page);
            return;
        case Qt::Key_PageUp:
            setCurrent(current_ - page);
            return;
        case Qt::Key_Home:
            setCurrent(0);
            return;
        case Qt::Key_End:
            setCurrent(int(rows_.size()) - 1);
            return;
        case Qt::Key_Right:
            // Right with no current row first selects row 0; each press then steps row to pencil
            // to cross and stays on the cross.
            if (current_ < 0) setCurrent(0);
            spot_ = spot_ == Spot::row ? Spot::edit : Spot::remove;
            update();
            return;
        case Qt::Key_Left:
            // Left steps cross to pencil to row and stays on the row.
            spot_ = spot_ == Spot::remove ? Spot::edit : Spot::row;
            update();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (current_ >= 0) press(current_, spot_);
            return;
        case Qt::Key_Delete:
            // Delete always presses the cross, whichever spot is current.
            if (current_ >= 0) press(current_, Spot::remove);
            return;
        default:
            break;
    }
    QWidget::keyPressEvent(e);
}

void SpecialPriceList::focusInEvent(QFocusEvent* e) {
    focus_look::note(this, e);
    // Gaining focus with rows but no current row makes the first row current, so the focus
    // highlight has a row to show.
    if (current_ < 0 && !rows_.isEmpty()) current_ = 0;
    QWidget::focusInEvent(e);
    update();
}

void SpecialPriceList::focusOutEvent(QFocusEvent* e) {
    focus_look::note(this, e);
    QWidget::focusOutEvent(e);
    update();
}

// ---- The tab -------------------------------------------------------------------------

SpecialPricesTab::SpecialPricesTab(QWidget* parent) : QWidget(parent) {
    // Builds a scroll area holding the help text with the export button, the add button, the
    // painted list and the empty-state label, and hands that scroll area to an AsyncView that
    // loads every customer price on a worker.
    setObjectName(QStringLiteral("specialPricesTab"));
    common::usePageBackground(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    QScrollArea* scroll = common::scrollArea();
    auto* content = new QWidget;
    auto* lay = new QVBoxLayout(content);
    lay->setContentsMargins(0, 12, 0, common::bottomGap(this));
    lay->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 12, 0);
    header->setSpacing(8);
    QLabel* help = common::label(strings::t("customer_prices_help"), 12.5, QFont::Normal, theme::muted);
    help->setObjectName(QStringLiteral("helpText"));
    header->addWidget(help, 1);
    export_ = new ExportButton;
    export_->setObjectName(QStringLiteral("exportButton"));
    // The export uses its own columns and fetches every customer price again through Repo::run
    // when an export is requested.
    export_->setSource<CustomerPriceRow>(
        strings::t("customer_prices"), [] { return export_ui::specialPriceCols(); },
        [] { return Repo::run([] { return Repo::allCustomerPrices(); }); });
    header->addWidget(export_, 0, Qt::AlignVCenter);
    lay->addLayout(header);
    lay->addSpacing(10);

    add_ = new Button(Button::Kind::outlined, strings::t("set_customer_price"), icons::add);
    add_->setObjectName(QStringLiteral("addPriceButton"));
    common::onClick(add_, this, [this] {
        // The button gives editSpecialPrice an empty start, so the customer picker opens first and
        // the type can be chosen in the dialog.
        if (shared::requireManager(this)) prices::editSpecialPrice(this);
    });
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(16, 0, 16, 0);
    addRow->addWidget(add_, 0, Qt::AlignLeft);
    lay->addLayout(addRow);
    lay->addSpacing(12);

    list_ = new SpecialPriceList;
    list_->setActions(
        [this](const CustomerPriceRow& r) { nav::push(this, new CustomerDetailPage(r.customerId)); },
        [this](const CustomerPriceRow& r) { edit(r); }, [this](const CustomerPriceRow& r) { remove(r); });
    lay->addWidget(list_);
    none_ = common::label(strings::t("no_customer_prices"), 13.5, QFont::Normal, theme::muted);
    none_->setObjectName(QStringLiteral("noPrices"));
    none_->setAlignment(Qt::AlignCenter);
    none_->setContentsMargins(0, 32, 0, 32);
    none_->hide();
    lay->addWidget(none_);
    lay->addStretch(1);
    scroll->setWidget(content);
    AsyncViewBase::keep(scroll);

    view_ = new AsyncView<QList<CustomerPriceRow>>(
        AsyncView<QList<CustomerPriceRow>>::onWorker([] { return Repo::allCustomerPrices(); }),
        [this, scroll](const QList<CustomerPriceRow>& rows) {
            list_->setRows(rows);
            list_->setVisible(!rows.isEmpty());
            none_->setVisible(rows.isEmpty());
            return scroll;
        });
    view_->setObjectName(QStringLiteral("specialView"));
    outer->addWidget(view_);
}

void SpecialPricesTab::edit(const CustomerPriceRow& row) {
    if (!shared::requireManager(this)) return;
    // A start with the customer skips the picker, and one with the type locks the type combo, so
    // only the price can change.
    prices::editSpecialPrice(this, {row.customerId, row.customerName, row.typeId, row.typeName, row.price});
}

void SpecialPricesTab::remove(const CustomerPriceRow& row) {
    if (!shared::requireManager(this)) return;
    // The removal is delegated along with a "customer · type" label and the current price for the
    // question it asks.
    customers::removeSpecialPrice(this, row.customerId, row.typeId,
                                  row.customerName + QStringLiteral(" · ") + row.typeName, row.price);
}

}  // namespace tankora
