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
    if (focus_look::showRing(this)) {
        // Reached from the keyboard: the kit's one focus ring (the tint alone read as one
        // more hover, the only stop of a new sale without the ring).
        focus_look::paintRing(p, QRectF(rect()), 8, Qt::white);
    } else if (hasFocus()) {
        // Given by the screen as it opens, or by a click: still seen to have the focus.
        p.fillRect(rect(), QColor::fromRgba(theme::focus));
    } else if (hovered() || isDown()) {
        p.fillRect(rect(), QColor::fromRgba(theme::hover));
    }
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
