/*
 * Paints a push button in one of three kinds (filled, outlined or text), with an optional icon and
 * a label that shrinks to fit. Its colours, size and radius come from setters that repaint or
 * re-lay out the button. setBusy swaps the icon for a spinning arc driven by a timer, which runs
 * only while the button is visible. Contents margins are kept as clear space outside the button's
 * face, both for painting and for hit testing.
 */
#include "widgets/button.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>

#include <utility>

#include "widgets/guard.h"
#include "widgets/paint_util.h"

namespace tankora {
namespace {
constexpr int kGap = 8;  // between the icon and the label
}

Button::Button(Kind kind, const QString& text, icons::Icon icon, QWidget* parent)
    : KeyButton(Enter::clicks, parent), kind_(kind), icon_(icon) {
    setText(text);
    color_ = theme::color(theme::navy);
    border_ = color_;
    // A filled button keeps white text. The other kinds take the accent colour as their text
    // colour.
    textColor_ = kind == Kind::filled ? QColor(Qt::white) : color_;
    textSize_ = kind == Kind::outlined ? theme::outlinedButtonText.size : theme::filledButtonText.size;
    minHeight_ = kind == Kind::text ? 40 : theme::buttonHeight;
    radius_ = theme::buttonRadius;
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The border and the text follow the colour unless they were set separately. A filled button's
// text never follows it.
void Button::setColor(const QColor& c) {
    color_ = c;
    if (!customBorder_) border_ = c;
    if (!customText_ && kind_ != Kind::filled) textColor_ = c;
    update();
}
void Button::setBorderColor(const QColor& c) {
    border_ = c;
    customBorder_ = true;
    update();
}
void Button::setTextColor(const QColor& c) {
    textColor_ = c;
    customText_ = true;
    update();
}
void Button::setBackground(const QColor& c) {
    background_ = c;
    update();
}
void Button::setGlyph(icons::Icon icon) {
    icon_ = icon;
    updateGeometry();
    update();
}
// A new size changes the size hint, so the layout is asked to recompute.
void Button::setGlyphSize(int px) {
    iconSize_ = px;
    updateGeometry();
}
void Button::setTextSize(double px) {
    textSize_ = px;
    updateGeometry();
}
void Button::setMinHeight(int px) {
    minHeight_ = px;
    updateGeometry();
}
void Button::setRadius(int px) {
    radius_ = px;
    update();
}

QFont Button::labelFont() const {
    return paint::font(textSize_, QFont::Bold);
}

QSize Button::sizeHint() const {
    // The horizontal padding depends on the kind; the text kind uses 10.
    const int pad = kind_ == Kind::filled     ? theme::filledButtonPaddingH
                    : kind_ == Kind::outlined ? theme::outlinedButtonPaddingH
                                              : 10;
    double w = 2 * pad + paint::textWidth(text(), labelFont());
    // For example, with a padding of 10, a 40-wide label and an 18-pixel icon, the width is 20 +
    // 40 + 18 + 8 = 86, plus the margins.
    if (icon_ != icons::none) w += iconSize_ + (text().isEmpty() ? 0 : kGap);
    const QMargins m = contentsMargins();
    return {int(std::ceil(w)) + m.left() + m.right(), minHeight_ + m.top() + m.bottom()};
}

QSize Button::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    // At minimum, the face is a square as wide as it is tall.
    return {minHeight_ + m.left() + m.right(), minHeight_ + m.top() + m.bottom()};
}

// Presses in the margins do not count, so only the face is clickable.
bool Button::hitButton(const QPoint& pos) const {
    return contentsRect().contains(pos);
}

void Button::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Contents margins are clear space outside the button's face (a header action keeps 8
    // at its left).
    const QRectF face = contentsRect();
    // The half-pixel inset keeps the 1-pixel outline sharp on whole-pixel boundaries.
    const QRectF r = face.adjusted(0.5, 0.5, -0.5, -0.5);
    // A busy button is disabled but keeps its normal colours.
    const bool on = isEnabled() || busy_;
    // The hover and press highlight needs the button to be enabled.
    const bool lit = isEnabled() && (hovered() || isDown());
    QColor fg = textColor_;
    if (kind_ == Kind::filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(on ? color_ : theme::color(theme::ink, 0.12));
        p.drawRoundedRect(r, radius_, radius_);
        if (lit) {
            // The highlight is a white overlay: alpha 40 while pressed, 20 while hovered.
            p.setBrush(QColor(255, 255, 255, isDown() ? 40 : 20));
            p.drawRoundedRect(r, radius_, radius_);
        }
        if (!on) fg = theme::color(theme::ink, 0.38);
    } else {
        if (kind_ == Kind::outlined) {
            p.setBrush(background_);
            p.setPen(QPen(on ? border_ : theme::color(theme::line), 1));
            p.drawRoundedRect(r, radius_, radius_);
        }
        if (lit) {
            p.setPen(Qt::NoPen);
            p.setBrush(paint::alpha(color_, isDown() ? 0.12 : 0.06));
            p.drawRoundedRect(r, radius_, radius_);
        }
        if (!on) fg = theme::color(theme::ink, 0.38);
    }
    if (focus_look::showRing(this)) {
        // The ground the ring stands on: the fill of a filled button, else what lies behind.
        const QColor ground = kind_ == Kind::filled ? color_
                              : kind_ == Kind::outlined ? background_
                                                        : parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                                                                         : QColor(Qt::white);
        // On a dark surface, the focus ring is drawn against navy instead of the button's own
        // ground.
        focus_look::paintRing(p, face, radius_, onDark_ ? QColor(theme::color(theme::navy)) : ground);
    }

    // Content: icon and label centred as a group, the label shrunk to fit.
    const int pad = kind_ == Kind::text ? 8 : 12;
    const QRectF inner = face.adjusted(pad, 0, -pad, 0);
    const QFont f = labelFont();
    const bool hasIcon = icon_ != icons::none || busy_;
    const double iconW = hasIcon ? iconSize_ + (text().isEmpty() ? 0 : kGap) : 0;
    // The label gets whatever width is left after the icon and the gap. For example, a 120-wide
    // label in a 100-wide inner area with a 26-wide icon group is given 74, and fitted() shrinks
    // it to that width.
    const double textW = std::min(paint::textWidth(text(), f), std::max(0.0, inner.width() - iconW));
    const double groupW = iconW + textW;
    // The icon and label are centred together as one group inside the padded area.
    double x = inner.left() + (inner.width() - groupW) / 2;
    if (busy_) {
        const double d = iconSize_ - 2;
        const QRectF arc(x + 1, face.center().y() - d / 2, d, d);
        QPen pen(fg, 2.2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt arc angles are in sixteenths of a degree. The negative start turns the 270-degree arc
        // clockwise as spinAngle_ grows.
        p.drawArc(arc, -spinAngle_ * 16, 270 * 16);
        x += iconW;
    } else if (hasIcon) {
        icons::paint(p, QRectF(x, face.top(), iconSize_, face.height()), icon_, fg, iconSize_);
        x += iconW;
    }
    if (!text().isEmpty()) paint::fitted(p, QRectF(x, face.top(), textW, face.height()), text(), f, fg);
}

void Button::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    // Disabled plainly, a focused button would hand its focus on to the next field with
    // its text selected, for the next key to replace.
    if (busy) {
        // The returned function re-enables the button and is stored for when busy ends.
        unbusy_ = common::disableKeepingFocus(this);
    } else if (auto enable = std::exchange(unbusy_, {})) {
        enable();
    } else {
        // If no restore function was stored, the button is simply enabled.
        setEnabled(true);
    }
    // A hidden busy button starts no timer; showEvent starts it when the button appears.
    if (busy && isVisible() && !spinTimer_) spinTimer_ = startTimer(33);
    if (!busy && spinTimer_) {
        killTimer(spinTimer_);
        spinTimer_ = 0;
    }
    update();
}

void Button::timerEvent(QTimerEvent* e) {
    if (e->timerId() != spinTimer_) return KeyButton::timerEvent(e);
    // At 12 degrees per 33 ms tick, one full turn takes 30 ticks, or about one second.
    spinAngle_ = (spinAngle_ + 12) % 360;
    update();
}

void Button::showEvent(QShowEvent* e) {
    if (busy_ && !spinTimer_) spinTimer_ = startTimer(33);
    KeyButton::showEvent(e);
}

// The timer stops whenever the button is hidden, even while it is busy.
void Button::hideEvent(QHideEvent* e) {
    if (spinTimer_) killTimer(spinTimer_);
    spinTimer_ = 0;
    KeyButton::hideEvent(e);
}

void Button::changeEvent(QEvent* e) {
    // A disabled button shows the arrow cursor instead of the pointing hand.
    if (e->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    KeyButton::changeEvent(e);
}

void Button::setOnDark(bool on) {
    onDark_ = on;
    update();
}

}  // namespace tankora
