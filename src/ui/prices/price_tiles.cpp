/*
 * Tile is a whole-area button. A left click released inside it, or Return, Enter or Space while it
 * has focus, calls the tap function through common::guard. Tile paints only its background, the
 * hover tint and the focus ring; the child widgets laid on it draw the content. Each change of
 * hover or focus repaints it.
 */
#include "ui/prices/price_tiles.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "core/theme.h"
#include "widgets/guard.h"
#include "widgets/paint_util.h"

namespace tankora::prices {

Tile::Tile(Look look, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), look_(look), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void Tile::tap() {
    // Without a tap function, a click or key does nothing.
    if (onTap_) common::guard(this, [this] { onTap_(); });
}

void Tile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(rect());
    double radius = 0;
    if (look_ == Look::card) {
        // The card box is inset 1 px on each side and 3 px at the bottom, and the hover tint and
        // focus ring use the same box and radius.
        box = box.adjusted(1, 1, -1, -3);
        radius = theme::cardRadius;
        paint::card(p, box, theme::cardDecoration());
    } else {
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(0, height() - 1, width(), 1), theme::color(theme::line));
        // For a row, the tint stops above the divider line and has square corners, because the
        // radius stays 0.
        box = box.adjusted(0, 0, 0, -1);
    }
    if (hover_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(theme::hover));
        p.drawRoundedRect(box, radius, radius);
    }
    if (focus_look::showRing(this)) focus_look::paintRing(p, box, radius, Qt::white);
}

void Tile::mouseReleaseEvent(QMouseEvent* e) {
    // Only a release inside the tile counts, so pressing and then dragging out cancels the tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void Tile::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        tap();
        return;
    }
    QWidget::keyPressEvent(e);
}

void Tile::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}
void Tile::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}
void Tile::focusInEvent(QFocusEvent* e) {
    // focus_look::note gets the event before update, so the repaint's showRing check can use it.
    focus_look::note(this, e);
    QWidget::focusInEvent(e);
    update();
}
void Tile::focusOutEvent(QFocusEvent* e) {
    focus_look::note(this, e);
    QWidget::focusOutEvent(e);
    update();
}

}  // namespace tankora::prices
