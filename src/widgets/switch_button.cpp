#include "widgets/switch_button.h"

#include <QPainter>

#include "core/theme.h"

namespace tankora {

SwitchButton::SwitchButton(QWidget* parent) : KeyButton(Enter::clicks, parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor on = theme::color(theme::navy);
    QColor fill = isChecked() ? on : theme::color(theme::fieldBorder);
    if (!isEnabled()) fill.setAlphaF(0.4);
    if (hasFocus()) {
        p.setPen(QPen(theme::color(theme::focus), 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

}  // namespace tankora
