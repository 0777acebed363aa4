/*
 * Paints a checkable KeyButton as a pill-shaped track with a round white knob; the checked state,
 * changed by clicks or keys, picks the track colour and the knob's side. Its size is fixed to the
 * size hint, and hitButton accepts the whole rectangle.
 */
#include "widgets/switch_button.h"

#include <QPainter>

#include "core/theme.h"
#include "widgets/paint_util.h"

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
    // The 1-pixel inset leaves a margin around the track; at 44 x 24 the track is 42 x 22.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor on = theme::color(theme::navy);
    QColor fill = isChecked() ? on : theme::color(theme::fieldBorder);
    // When disabled, the track colour is drawn at 40% alpha.
    if (!isEnabled()) fill.setAlphaF(0.4);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // With a 22-high track the knob is 18 across, 2 from each edge; when checked, x = right - 2 -
    // 18.
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    // The kit's one ring, for keyboard focus only; over the track, which may be navy.
    if (focus_look::showRing(this)) focus_look::paintRing(p, QRectF(rect()), height() / 2.0, fill);
}

}  // namespace tankora
