#include "widgets/click_row.h"

#include <QHBoxLayout>
#include <QPainter>

#include "core/theme.h"
#include "widgets/paint_util.h"

namespace tankora {

ClickRow::ClickRow(QWidget* parent) : KeyButton(Enter::clicks, parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 10, 16, 10);
    row_->setSpacing(12);
}

QSize ClickRow::sizeHint() const {
    return layout()->sizeHint();
}

QSize ClickRow::minimumSizeHint() const {
    return layout()->minimumSize();
}

void ClickRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (hovered() || isDown()) p.fillRect(rect(), QColor::fromRgba(theme::hover));
    // Reached from the keyboard, the kit's one focus ring (a tint of its own read as one
    // more hover, and showed after a click as well).
    if (focus_look::showRing(this)) focus_look::paintRing(p, QRectF(rect()), 8, Qt::white);
}

namespace common {

QWidget* divider() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, theme::color(theme::line));
    line->setPalette(p);
    return line;
}

}  // namespace common

}  // namespace tankora
