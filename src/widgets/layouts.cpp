#include "widgets/layouts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tankora {

// ---- WideGrid, WideSplit ------------------------------------------------------------

GridLayout wideGridLayout(double width, double minTileWidth) {
    int cols = minTileWidth > 0 ? int(std::floor(width / minTileWidth)) : 1;
    cols = std::clamp(cols, 1, 4);
    return {cols, (width - (cols - 1) * 10.0) / cols};
}

WideGrid::WideGrid(double minTileWidth, QMargins inset, QWidget* parent)
    : QWidget(parent), minTile_(minTileWidth), inset_(inset) {
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}
void WideGrid::addTile(QWidget* tile) {
    tile->setParent(this);
    tiles_.push_back(tile);
    tile->installEventFilter(this);
    tile->show();
    place(width(), true);
    updateGeometry();
}
void WideGrid::clear() {
    // Hidden at once: a tile waiting for deletion must not show under the new ones.
    for (QWidget* t : tiles_) {
        t->hide();
        t->deleteLater();
    }
    tiles_.clear();
    updateGeometry();
}
GridLayout WideGrid::current() const {
    return wideGridLayout(width() - inset_.left() - inset_.right(), minTile_);
}
int WideGrid::heightForWidth(int w) const {
    return place(w, false);
}
QSize WideGrid::sizeHint() const {
    return {int(minTile_), place(std::max(width(), int(minTile_)), false)};
}
void WideGrid::resizeEvent(QResizeEvent*) {
    place(width(), true);
}

void WideGrid::relayout() {
    place(width(), true);
    updateGeometry();
}

// A tile's content that grows or shrinks (a line card whose amount row appears) changes
// its size hint without any resize of the grid: without a layout of its own, the grid
// hears of it as a layout request, to itself (a tile's updateGeometry) or to the tile
// (its layout invalidated), and places the tiles again at once, so no control is cut
// or moves under the pointer.
bool WideGrid::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) relayout();
    return QWidget::event(e);
}

bool WideGrid::eventFilter(QObject* o, QEvent* e) {
    const QEvent::Type type = e->type();
    if (type == QEvent::LayoutRequest || type == QEvent::ShowToParent || type == QEvent::HideToParent) {
        auto* t = qobject_cast<QWidget*>(o);
        if (t && t->parentWidget() == this) {
            // The tile's own layout settles first (what it would do with the request
            // right after this filter), then the grid measures it.
            if (type == QEvent::LayoutRequest && t->layout()) t->layout()->activate();
            relayout();
        }
    }
    return QWidget::eventFilter(o, e);
}

namespace {
// A tile's own height at `width`: its height-for-width, else its size hint within its
// minimum and maximum (a plain widget with a fixed height has no hint of its own).
int tileHeight(const QWidget* t, int width) {
    if (t->hasHeightForWidth()) return std::max(t->heightForWidth(width), t->minimumHeight());
    int h = std::max({t->sizeHint().height(), t->minimumSizeHint().height(), t->minimumHeight(), 0});
    return std::min(h, t->maximumHeight());
}
}  // namespace

int WideGrid::place(int width, bool apply) const {
    const double inner = width - inset_.left() - inset_.right();
    const GridLayout g = wideGridLayout(inner, minTile_);
    double y = inset_.top();
    size_t i = 0;
    while (i < tiles_.size()) {
        int rowH = 0;
        for (int c = 0; c < g.columns && i < tiles_.size(); ++c, ++i) {
            QWidget* t = tiles_[i];
            const int tw = int(std::floor(g.tileWidth));
            const int th = tileHeight(t, tw);
            if (apply) t->setGeometry(int(inset_.left() + c * (g.tileWidth + 10)), int(y), tw, th);
            rowH = std::max(rowH, th);
        }
        y += rowH + 10;
    }
    if (!tiles_.empty()) y -= 10;
    return int(y + inset_.bottom());
}

namespace {

// A scroll area that asks for the height of all its content, so that in a column it is
// as tall as what it holds when there is room (a footer then stands right under it) and
// scrolls only when there is not.
class ContentScrollArea : public QScrollArea {
  public:
    QSize sizeHint() const override {
        QSize s = QScrollArea::sizeHint();
        if (widget()) s.setHeight(widget()->sizeHint().height() + 2 * frameWidth());
        return s;
    }
    QSize minimumSizeHint() const override { return {QScrollArea::minimumSizeHint().width(), 0}; }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // The content grew or shrank (rows shown or hidden): the column lays out again.
        if (o == widget() && e->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(o, e);
    }
};

}  // namespace

WideSplit::WideSplit(int rightWidth, QWidget* parent) : QWidget(parent) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    const auto column = [](QMargins m, QVBoxLayout*& out) {
        auto* scroll = new ContentScrollArea;
        // Tab goes from the controls of one column to those of the other, never to the
        // invisible scrollers.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* inner = new QWidget;
        inner->setAutoFillBackground(false);
        out = new QVBoxLayout(inner);
        out->setContentsMargins(m);
        out->setSpacing(10);
        // Views stack from the top; the free height stays under them.
        out->setAlignment(Qt::AlignTop);
        scroll->setWidget(inner);
        scroll->viewport()->setAutoFillBackground(false);
        return scroll;
    };
    QScrollArea* l = column(QMargins(2, 4, 8, 24), left_);
    QScrollArea* r = column(QMargins(8, 4, 4, 24), right_);
    auto* rightSide = new QWidget;
    rightSide->setFixedWidth(rightWidth);
    rightBox_ = new QVBoxLayout(rightSide);
    rightBox_->setContentsMargins(0, 0, 0, 0);
    rightBox_->setSpacing(0);
    rightBox_->addWidget(r, 1);
    lay->addWidget(l, 1);
    lay->addWidget(rightSide);
}

void WideSplit::setRightFooter(QWidget* footer) {
    // The column's scrolling part as tall as its content while there is room, the footer
    // right under it and the free height below; with less room the content scrolls and
    // the footer stays at the bottom, in view.
    QLayoutItem* scroll = rightBox_->itemAt(0);
    rightBox_->setStretch(0, 0);
    if (scroll && scroll->widget()) {
        scroll->widget()->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The content's 24 of free space under it belongs below the footer now.
        right_->setContentsMargins(right_->contentsMargins().left(), right_->contentsMargins().top(),
                                   right_->contentsMargins().right(), 0);
    }
    rightBox_->addWidget(footer);
    rightBox_->addStretch(1);
}

WideSplit::WideSplit(const QList<QWidget*>& left, const QList<QWidget*>& right, int rightWidth,
                     QWidget* parent)
    : WideSplit(rightWidth, parent) {
    for (QWidget* w : left) left_->addWidget(w);
    for (QWidget* w : right) right_->addWidget(w);
}

}  // namespace tankora
