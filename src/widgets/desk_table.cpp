/*
 * Draws a table of records as a painted header band over a QTableView whose model only counts rows
 * and columns, while a delegate asks the table for each DeskCell as it paints and draws it by kind
 * (text, name, tag, balance or button). Column widths come from deskSlotWidths over the viewport
 * width and are rounded into whole-pixel columns that also hold the row's edge insets. The table
 * keeps the hovered, pressed and current rows and the keyed button column itself. An event filter
 * on the view and its viewport turns keys, mouse moves and clicks into those states, into a cell
 * button's onClick under the failure guard, or into rowClicked followed by tapRow. setColumns and
 * setRowCount reset the model and apply the widths again.
 */
#include "widgets/desk_table.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <numeric>

#include "core/fmt.h"
#include "core/theme.h"
#include "widgets/guard.h"
#include "widgets/labels.h"
#include "widgets/paint_util.h"

namespace tankora {
namespace {

constexpr int kInset = 8;  // clear space inside every slot, and above and below a row
constexpr int kEdge = 8;   // a row's (and the header's) inset at the table's left and right
constexpr QRgb kHeaderBand = 0xFFF7F8FC;
constexpr double kHeaderSize = 11;
constexpr int kHeaderPadV = 10;
constexpr int kButtonHeight = 34;

QFont headerFont() {
    return paint::font(kHeaderSize, QFont::ExtraBold, 0.5);
}

QFont textCellFont(const DeskCell& c) {
    return paint::font(c.size, c.bold ? QFont::Bold : QFont::Medium);
}

QFont buttonFont() {
    return paint::font(13, QFont::Bold);
}

// A button's natural width is its label plus 12 clear on each side, and 18 for an icon with 6
// after it; e.g. a 60 px label with an icon needs 60 + 24 + 24 = 108, matching where paint puts
// the icon and the label.
double buttonWidth(const DeskCell& c) {
    double w = paint::textWidth(c.text, buttonFont()) + 24;
    if (c.icon != icons::none) w += 18 + 6;
    return w;
}

}  // namespace

// ---- Cells ----------------------------------------------------------------------

namespace common {

// An empty text becomes a dash, so the cell never paints blank; the other options pass through as
// given.
DeskCell cellText(const QString& text, const CellTextOptions& o) {
    DeskCell c;
    c.kind = DeskCell::Kind::text;
    c.text = text.isEmpty() ? QStringLiteral("-") : text;
    c.bold = o.bold;
    c.color = o.color;
    c.muted = o.muted;
    c.size = o.size;
    return c;
}

// A name cell shows the initials of `name` in a 34 px square in `color`, with `sub` as a muted
// second line when it is not empty.
DeskCell cellName(const QString& name, const QColor& color, const QString& sub) {
    DeskCell c;
    c.kind = DeskCell::Kind::name;
    c.text = name;
    c.color = color;
    c.sub = sub;
    return c;
}

// Like cellName, but the square shows `icon` on a tinted rounded tile instead of the initials.
DeskCell cellIconName(icons::Icon icon, const QColor& color, const QString& title, const QString& sub) {
    DeskCell c = cellName(title, color, sub);
    c.icon = icon;
    return c;
}

DeskCell cellTag(const QString& text, const QColor& color) {
    DeskCell c;
    c.kind = DeskCell::Kind::tag;
    c.text = text;
    c.color = color;
    return c;
}

// The figure is the absolute amount, or 0 when balanceMeaning calls it clear, so the sign is
// carried by the colour and the optional word rather than a minus; e.g. -800 shows as the money
// text of 800.
DeskCell cellBalance(double amount, double size, bool showWord) {
    DeskCell c;
    c.kind = DeskCell::Kind::balance;
    c.amount = amount;
    c.size = size;
    c.showWord = showWord;
    const BalanceMeaning m = balanceMeaning(amount);
    c.text = fmt::money(m == BalanceMeaning::clear ? 0.0 : std::abs(amount));
    c.color = balanceColor(m);
    return c;
}

// The click runs `onClick` under the failure guard, from a mouse release inside the painted button
// or from Enter or Space while the keyboard has that button.
DeskCell cellButton(const QString& label, const QColor& color, std::function<void()> onClick,
                    icons::Icon icon) {
    DeskCell c;
    c.kind = DeskCell::Kind::button;
    c.text = label;
    c.color = color;
    c.icon = icon;
    c.onClick = std::move(onClick);
    return c;
}

}  // namespace common

// Fixed slots take their width (a negative one counts as 0); what is left of `total` is shared
// among flex slots by weight, and a flex slot gets 0 when no weight is positive. E.g. total 600
// with slots {width 100, flex 1, flex 3}: free is 500, widths 100, 125, 375. When fixed widths
// exceed the total, free is 0 and the fixed slots still keep their widths.
std::vector<double> deskSlotWidths(const std::vector<DeskSlotSpec>& cols, double total) {
    double fixed = 0;
    int flex = 0;
    for (const DeskSlotSpec& c : cols) {
        if (c.width) {
            fixed += std::max(0.0, *c.width);
        } else {
            flex += std::max(0, c.flex);
        }
    }
    const double free = std::max(0.0, total - fixed);
    std::vector<double> out;
    out.reserve(cols.size());
    for (const DeskSlotSpec& c : cols)
        out.push_back(c.width ? std::max(0.0, *c.width) : flex > 0 ? free * std::max(0, c.flex) / flex : 0.0);
    return out;
}

// ---- Model, delegate, header -------------------------------------------------------

// Counts only: cells are made by the table when painted. The row after the last record
// is the empty space under the list.
class DeskTableBase::Model : public QAbstractTableModel {
  public:
    explicit Model(DeskTableBase* t) : QAbstractTableModel(t), t_(t) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        // The tail row exists only when there are records, so an empty table has no rows at all.
        return parent.isValid() ? 0 : t_->rows_ + (t_->rows_ > 0 ? 1 : 0);
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(t_->specs_.size());
    }
    QVariant data(const QModelIndex& i, int role) const override {
        // Display text only, built from the same cell the delegate paints; the tail row gives
        // none.
        if (role != Qt::DisplayRole || i.row() >= t_->rows_) return {};
        return t_->cellTextAt(i.row(), i.column());
    }
    // Nothing happens between begin and end: the counts are read live from the table, so this only
    // makes the view ask for them again.
    void reset() {
        beginResetModel();
        endResetModel();
    }

  private:
    DeskTableBase* t_;
};

class DeskTableBase::Delegate : public QStyledItemDelegate {
  public:
    explicit Delegate(DeskTableBase* t) : QStyledItemDelegate(t), t_(t) {}

    static QRectF contentRect(const QRect& slot) {
        return QRectF(slot).adjusted(kInset, kInset, -kInset, -kInset);
    }

    // The button is kButtonHeight tall, centred vertically, no wider than the content, and at the
    // right edge in numeric columns; buttonRect uses the same box, so the mouse hits exactly what
    // is painted.
    static QRectF buttonBox(const QRectF& content, const DeskCell& c, bool numeric) {
        const double w = std::min(content.width(), buttonWidth(c));
        const double x = numeric ? content.right() - w : content.left();
        return QRectF(x, content.center().y() - kButtonHeight / 2.0, w, kButtonHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        const int row = index.row();
        if (row >= t_->rows_) return;  // the space under the last row
        p->save();
        // White first, then the hover tint, then the focus shade on the current row only while the
        // view has the focus; every row but the last gets a 1 px line along its bottom.
        p->fillRect(opt.rect, Qt::white);
        if (row == t_->hovered_) p->fillRect(opt.rect, paint::alpha(theme::navy, 0.045));
        if (row == t_->current_ && t_->view_->hasFocus())
            p->fillRect(opt.rect, QColor::fromRgba(theme::focus));
        if (row < t_->rows_ - 1)
            p->fillRect(QRect(opt.rect.left(), opt.rect.bottom(), opt.rect.width(), 1),
                        theme::color(theme::line));
        // The cell is made afresh on each paint; nothing is cached.
        const DeskCell c = t_->cellAt(row, index.column());
        const bool numeric = t_->isNumeric(index.column());
        const Qt::Alignment h = numeric ? Qt::AlignRight : Qt::AlignLeft;
        // The band (fill, hover, divider) spans the whole row; the content only its slot.
        const QRectF box = contentRect(t_->slotOf(opt.rect, index.column()));
        p->setRenderHint(QPainter::Antialiasing);
        switch (c.kind) {
            case DeskCell::Kind::text: {
                // An explicit colour wins over muted, and muted wins over ink.
                const QColor col = c.color.isValid() ? c.color
                                   : c.muted         ? theme::color(theme::muted)
                                                     : theme::color(theme::ink);
                if (c.sub.isEmpty()) {
                    paint::lines(*p, box, c.text, textCellFont(c), col, 2, h | Qt::AlignVCenter);
                    break;
                }
                // A text with a grey line under it, one line each.
                const QFont tf = textCellFont(c);
                const QFont sf = paint::font(11.5, QFont::Normal);
                const QFontMetricsF tm(tf), sm(sf);
                // The two lines are centred together as one block; e.g. heights 18 and 15 in a box
                // centred at 36 put the text's top at 19.5 and the sub line's at 37.5.
                const double top = box.center().y() - (tm.height() + sm.height()) / 2;
                p->setFont(tf);
                p->setPen(col);
                p->drawText(QRectF(box.left(), top, box.width(), tm.height()), h | Qt::AlignVCenter,
                            tm.elidedText(c.text, Qt::ElideRight, box.width()));
                p->setFont(sf);
                p->setPen(theme::color(theme::muted));
                p->drawText(QRectF(box.left(), top + tm.height(), box.width(), sm.height()),
                            h | Qt::AlignVCenter, sm.elidedText(c.sub, Qt::ElideRight, box.width()));
                break;
            }
            case DeskCell::Kind::name: {
                // A 34 px square at the left of the content, centred vertically, holds an icon
                // tile or the initials.
                const QRectF ib(box.left(), box.center().y() - 17, 34, 34);
                if (c.icon != icons::none) {
                    p->setPen(Qt::NoPen);
                    p->setBrush(paint::alpha(c.color, 0.12));
                    p->drawRoundedRect(ib, 0.28 * ib.width(), 0.28 * ib.width());
                    icons::paint(*p, ib, c.icon, c.color, 19);
                } else {
                    paintInitials(*p, ib, fmt::initials(c.text), c.color);
                }
                // The text starts 10 px right of the square, and its width is held at 0 or more in
                // a narrow slot.
                const QRectF tb(ib.right() + 10, box.top(), std::max(0.0, box.right() - ib.right() - 10),
                                box.height());
                const QFont nf = paint::font(13.5, QFont::Bold);
                const QFontMetricsF nm(nf);
                if (c.sub.isEmpty()) {
                    p->setFont(nf);
                    p->setPen(theme::color(theme::ink));
                    p->drawText(tb, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                nm.elidedText(c.text, Qt::ElideRight, tb.width()));
                } else {
                    const QFont sf = paint::font(11.5, QFont::Normal);
                    const QFontMetricsF sm(sf);
                    const double top = tb.center().y() - (nm.height() + sm.height()) / 2;
                    p->setFont(nf);
                    p->setPen(theme::color(theme::ink));
                    p->drawText(QRectF(tb.left(), top, tb.width(), nm.height()),
                                Qt::AlignLeft | Qt::AlignVCenter,
                                nm.elidedText(c.text, Qt::ElideRight, tb.width()));
                    p->setFont(sf);
                    p->setPen(theme::color(theme::muted));
                    p->drawText(QRectF(tb.left(), top + nm.height(), tb.width(), sm.height()),
                                Qt::AlignLeft | Qt::AlignVCenter,
                                sm.elidedText(c.sub, Qt::ElideRight, tb.width()));
                }
                break;
            }
            case DeskCell::Kind::tag:
                paintTag(*p, box, c.text, c.color, h | Qt::AlignVCenter);
                break;
            case DeskCell::Kind::balance: {
                // The word under the figure may be the wider ("Paid extra" under "Rs 800").
                double need = paint::textWidth(c.text, paint::font(c.size, QFont::ExtraBold));
                if (c.showWord)
                    need = std::max(need, paint::textWidth(balanceWord(balanceMeaning(c.amount)),
                                                           paint::font(10.5, QFont::Bold)));
                // The figure's box is just its needed width plus 4, capped at the slot, and
                // right-aligned in numeric columns.
                const double w = std::min(box.width(), need + 4);
                const QRectF bb(numeric ? box.right() - w : box.left(), box.top(), w, box.height());
                BalanceText::paint(*p, bb, c.amount, c.size, c.showWord);
                break;
            }
            case DeskCell::Kind::button: {
                const QRectF b = buttonBox(box, c, numeric);
                // Keyed (full-colour 2 px border, tinted fill) only in the current row, in the
                // column Left and Right chose, and while the view has the focus.
                const bool keyed =
                    row == t_->current_ && index.column() == t_->buttonCol_ && t_->view_->hasFocus();
                p->setPen(QPen(keyed ? c.color : paint::alpha(c.color, 0.6), keyed ? 2 : 1));
                p->setBrush(keyed ? paint::alpha(c.color, 0.12) : QColor(Qt::white));
                p->drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), theme::buttonRadius,
                                   theme::buttonRadius);
                // The label starts 12 in, after an 18 px icon and 6 more when there is one, and
                // ends 12 before the right edge, as buttonWidth reckons.
                double x = b.left() + 12;
                if (c.icon != icons::none) {
                    icons::paint(*p, QRectF(x, b.top(), 18, b.height()), c.icon, c.color, 18);
                    x += 24;
                }
                paint::fitted(*p, QRectF(x, b.top(), b.right() - 12 - x, b.height()), c.text, buttonFont(),
                              c.color);
                break;
            }
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& i) const override {
        return {0, i.row() >= t_->rows_ ? kTailSpace : kRowHeight};
    }

  private:
    DeskTableBase* t_;
};

class DeskTableBase::Header : public QWidget {
  public:
    explicit Header(DeskTableBase* t) : QWidget(t), t_(t) {
        // The header font's line height plus kHeaderPadV above and below, plus the 1 px line at
        // the bottom; mouse events pass through the header to what lies under it.
        setFixedHeight(2 * kHeaderPadV + QFontMetrics(headerFont()).height() + 1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(kHeaderBand));
        p.fillRect(QRect(0, height() - 1, width(), 1), theme::color(theme::line));
        const std::vector<double> w = t_->slotWidths();
        const QFont f = headerFont();
        const QFontMetricsF fm(f);
        p.setFont(f);
        p.setPen(theme::color(theme::muted));
        // The same slots as the rows', so labels line up with the cells under them.
        double x = kEdge;
        for (size_t i = 0; i < w.size(); ++i) {
            // Each label keeps kInset clear on both sides and is elided to fit; numeric columns
            // right-align it like their cells.
            const QRectF slot(x + kInset, 0, std::max(0.0, w[i] - 2 * kInset), height() - 1);
            const QString label = t_->headerLabel(int(i)).toUpper();
            p.drawText(slot, (t_->isNumeric(int(i)) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       fm.elidedText(label, Qt::ElideRight, slot.width()));
            x += w[i];
        }
    }

  private:
    DeskTableBase* t_;
};

// ---- DeskTableBase -----------------------------------------------------------------

DeskTableBase::DeskTableBase(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("deskTable"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    header_ = new Header(this);
    lay->addWidget(header_);
    view_ = new QTableView(this);
    model_ = new Model(this);
    delegate_ = new Delegate(this);
    view_->setModel(model_);
    view_->setItemDelegate(delegate_);
    view_->setShowGrid(false);
    view_->setFrameShape(QFrame::NoFrame);
    // No selection and no editing: the table keeps the current and hovered rows itself and the
    // delegate paints them.
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab reaches the rows; a mouse click does not take the focus (no ring after a click).
    view_->setFocusPolicy(Qt::TabFocus);
    // Tab moves on past the table instead of from cell to cell.
    view_->setTabKeyNavigation(false);
    // The view's filter handles keys and focus changes; the viewport's filter handles mouse events
    // and resizes.
    view_->installEventFilter(this);
    view_->setWordWrap(false);
    // No horizontal scrolling: the columns are sized to fill the viewport exactly.
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->verticalScrollBar()->setSingleStep(24);
    view_->horizontalHeader()->hide();
    view_->verticalHeader()->hide();
    // Lowered to kTailSpace so the tail row can be that short.
    view_->verticalHeader()->setMinimumSectionSize(kTailSpace);
    view_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // Fixed sections: row heights come only from the default size and from resizeSection in
    // setRowCount.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A column can shrink to 0 when its slot gets no width.
    view_->horizontalHeader()->setMinimumSectionSize(0);
    // Tracking on both the view and its viewport, so moves without a button pressed reach the
    // filter and drive the hover.
    view_->setMouseTracking(true);
    view_->viewport()->setMouseTracking(true);
    view_->viewport()->installEventFilter(this);
    // White base under the tail space and any area below the rows.
    view_->viewport()->setAutoFillBackground(true);
    QPalette pal = view_->viewport()->palette();
    pal.setColor(QPalette::Base, Qt::white);
    view_->viewport()->setPalette(pal);
    lay->addWidget(view_, 1);
}

DeskTableBase::~DeskTableBase() = default;

QString DeskTableBase::headerLabel(int col) const {
    return col >= 0 && col < labels_.size() ? labels_[col] : QString();
}

// A column beyond `numeric` counts as not numeric.
bool DeskTableBase::isNumeric(int col) const {
    return col >= 0 && col < int(numeric_.size()) && numeric_[size_t(col)];
}

// A balance with its word gives both, on two lines, as the painted cell shows them.
QString DeskTableBase::cellTextAt(int row, int col) const {
    const DeskCell c = cellAt(row, col);
    if (c.kind == DeskCell::Kind::balance && c.showWord)
        return c.text + QLatin1Char('\n') + balanceWord(balanceMeaning(c.amount));
    return c.text;
}

// The three lists are matched by index, and `specs` decides the column count; a column with no
// label or numeric flag gets an empty header and left alignment.
void DeskTableBase::setColumns(const QStringList& labels, const std::vector<DeskSlotSpec>& specs,
                               const std::vector<bool>& numeric) {
    labels_ = labels;
    specs_ = specs;
    numeric_ = numeric;
    model_->reset();
    applyWidths();
}

void DeskTableBase::setRowCount(int rows) {
    // The index of the old tail row, or -1 when the table had no records.
    const int oldTail = rows_ > 0 ? rows_ : -1;
    rows_ = rows;
    // Hover is cleared, and the next mouse move sets it again. Current row: e.g. 12 with 5 new
    // rows becomes 4, and with 0 rows it becomes -1.
    hovered_ = -1;
    // A reload keeps the keyboard's place as far as the new rows reach.
    if (current_ >= rows_) current_ = rows_ - 1;
    model_->reset();
    // The header keeps its section sizes across a model reset: the former tail's short
    // section would stay with the record that now takes its index, and rows under it
    // would lie 30 px off where the mouse finds them.
    QHeaderView* vh = view_->verticalHeader();
    // E.g. 10 records reloaded as 20: section 10 was the short tail and goes back to kRowHeight,
    // then section 20 becomes the new tail.
    if (oldTail >= 0 && oldTail < rows_) vh->resizeSection(oldTail, kRowHeight);
    if (rows_ > 0) vh->resizeSection(rows_, kTailSpace);
    applyWidths();
}

std::vector<double> DeskTableBase::slotWidths() const {
    // The slots share the row's width inside its edge insets.
    return deskSlotWidths(specs_, std::max(0, view_->viewport()->width() - 2 * kEdge));
}

void DeskTableBase::applyWidths() {
    // Whole pixels that add up to the viewport: each slot ends where its running sum rounds.
    // The first and the last column also hold the row's edge insets, so the whole band,
    // edges included, belongs to a cell and reacts to the mouse.
    const std::vector<double> w = slotWidths();
    // E.g. three slots of 100.4: running sums from 8 round to 108, 209 and 309 (+8 for the right
    // edge), so the columns are 108, 101 and 108, 317 in all.
    double sum = kEdge;
    int prev = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        sum += w[i];
        int end = int(std::lround(sum));
        if (i + 1 == w.size()) end += kEdge;
        view_->setColumnWidth(int(i), end - prev);
        prev = end;
    }
    // The header paints from slotWidths, so it must repaint whenever the columns change.
    header_->update();
}

// Takes the edge insets off the first and last columns, so content lines up with the header's
// labels.
QRect DeskTableBase::slotOf(const QRect& cell, int col) const {
    QRect r = cell;
    if (col == 0) r.setLeft(r.left() + kEdge);
    if (col == columnCount() - 1) r.setRight(r.right() - kEdge);
    return r;
}

QRect DeskTableBase::cellRect(int row, int col) const {
    return slotOf(view_->visualRect(model_->index(row, col)), col);
}

// The button as painted, in viewport coordinates; empty for any other kind of cell, so a release
// there never hits a button.
QRect DeskTableBase::buttonRect(int row, int col) const {
    const DeskCell c = cellAt(row, col);
    if (c.kind != DeskCell::Kind::button) return {};
    return Delegate::buttonBox(Delegate::contentRect(cellRect(row, col)), c, isNumeric(col)).toAlignedRect();
}

void DeskTableBase::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    applyWidths();
}

// Clamps into the records (-1 when there are none), scrolls the row into view and repaints; an
// unchanged row does nothing. E.g. with 7 rows, 9 becomes 6 and -3 becomes 0.
void DeskTableBase::setCurrentRow(int row) {
    const int r = rows_ == 0 ? -1 : std::clamp(row, 0, rows_ - 1);
    if (r == current_) return;
    current_ = r;
    if (r >= 0) view_->scrollTo(model_->index(r, 0));
    view_->viewport()->update();
}

// Like setCurrentRow but without scrolling: a row out of range, or the current one, is ignored.
void DeskTableBase::keepCurrentAt(int row) {
    if (row < 0 || row >= rows_ || row == current_) return;
    current_ = row;
    view_->viewport()->update();
}

// A slot connected to rowClicked may delete this table; the QPointer keeps tapRow from running on
// a deleted object.
void DeskTableBase::openRow(int row) {
    QPointer<DeskTableBase> self(this);
    emit rowClicked(row);
    if (self) common::guard(this, [&] { tapRow(row); });
}

bool DeskTableBase::keyPress(QKeyEvent* e) {
    // Keys with Ctrl, Alt or Meta go on to the view.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // A page is the rows that fit in the viewport less one, at least 1; e.g. a viewport 10 rows
    // tall steps 9.
    const int page = std::max(1, view_->viewport()->height() / kRowHeight - 1);
    const int at = current_;
    switch (e->key()) {
        case Qt::Key_Down:
            // With no current row, the first arrow key lands on row 0.
            setCurrentRow(at < 0 ? 0 : at + 1);
            return true;
        case Qt::Key_Up:
            setCurrentRow(at < 0 ? 0 : at - 1);
            return true;
        case Qt::Key_PageDown:
            setCurrentRow(at < 0 ? 0 : at + page);
            return true;
        case Qt::Key_PageUp:
            setCurrentRow(at - page);
            return true;
        case Qt::Key_Home:
            setCurrentRow(0);
            return true;
        case Qt::Key_End:
            setCurrentRow(rows_ - 1);
            return true;
        case Qt::Key_Right:
        case Qt::Key_Left: {
            if (at < 0 || at >= rows_) return true;
            // Right: the next button of the row (staying on the last); Left: the one
            // before, or back onto the row.
            const bool right = e->key() == Qt::Key_Right;
            // Right starts from the current button column, so it stays there when no button lies
            // further right; Left starts from -1, so with no button before it the row itself is
            // keyed again. E.g. buttons in columns 3 and 5: Right goes 3, 5, then stays 5; Left
            // goes 3, then -1.
            int col = right ? buttonCol_ : -1;
            const int step = right ? 1 : -1;
            for (int c = buttonCol_ + step; c >= 0 && c < columnCount(); c += step) {
                if (cellAt(at, c).kind == DeskCell::Kind::button) {
                    col = c;
                    break;
                }
            }
            buttonCol_ = col;
            view_->viewport()->update();
            return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (at < 0 || at >= rows_) return true;
            // buttonCol_ is kept when the current row changes, so the cell is checked to still be
            // a button; if it is not, the key opens the row.
            if (buttonCol_ >= 0) {
                const DeskCell c = cellAt(at, buttonCol_);
                if (c.kind == DeskCell::Kind::button) {
                    if (c.onClick) common::guard(this, c.onClick);
                    return true;
                }
            }
            openRow(at);
            return true;
        default:
            // Returning false leaves any other key to the view.
            return false;
    }
}

bool DeskTableBase::eventFilter(QObject* o, QEvent* e) {
    if (o == view_) {
        switch (e->type()) {
            case QEvent::KeyPress:
                return keyPress(static_cast<QKeyEvent*>(e));
            case QEvent::FocusIn:
                // Focus reached by Tab keys the first row when none is current, so the shade shows
                // at once.
                if (current_ < 0 && rows_ > 0) current_ = 0;
                view_->viewport()->update();
                break;
            case QEvent::FocusOut:
                view_->viewport()->update();
                break;
            default:
                break;
        }
        return QWidget::eventFilter(o, e);
    }
    if (o != view_->viewport()) return QWidget::eventFilter(o, e);
    // The tail row and any point outside a cell give -1.
    const auto rowAt = [this](const QPoint& pos) {
        const QModelIndex i = view_->indexAt(pos);
        return i.isValid() && i.row() < rows_ ? i.row() : -1;
    };
    switch (e->type()) {
        case QEvent::Resize:
            applyWidths();
            break;
        case QEvent::MouseMove: {
            const int r = rowAt(static_cast<QMouseEvent*>(e)->position().toPoint());
            if (r != hovered_) {
                hovered_ = r;
                // The pointing hand only over a record.
                view_->viewport()->setCursor(r >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
                view_->viewport()->update();
            }
            break;
        }
        case QEvent::Leave:
            if (hovered_ >= 0) {
                hovered_ = -1;
                view_->viewport()->update();
            }
            break;
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(e);
            // Only a left press on a record is remembered; the press is consumed, so the view's
            // own press handling does not run.
            pressed_ = me->button() == Qt::LeftButton ? rowAt(me->position().toPoint()) : -1;
            return true;
        }
        case QEvent::MouseButtonDblClick:
            // Consumed without setting pressed_, so the release that follows a double click opens
            // nothing, and a double click opens the row once.
            return true;
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(e);
            const QPoint pos = me->position().toPoint();
            const int r = rowAt(pos);
            const int was = pressed_;
            pressed_ = -1;
            // A click counts only when the left button is released over the same record it was
            // pressed on; e.g. a press on row 2 released on row 3 does nothing.
            if (me->button() != Qt::LeftButton || r < 0 || r != was) return true;
            const int col = view_->indexAt(pos).column();
            // A release inside the painted button runs only its action; anywhere else in the row
            // makes the row current and opens it.
            if (buttonRect(r, col).contains(pos)) {
                const DeskCell c = cellAt(r, col);
                if (c.onClick) common::guard(this, c.onClick);
                return true;
            }
            // Set directly, so a mouse click does not scroll the row.
            current_ = r;
            openRow(r);
            return true;
        }
        default:
            break;
    }
    return QWidget::eventFilter(o, e);
}

}  // namespace tankora
