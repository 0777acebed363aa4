/*
 * Builds a password field on top of TxtField: its options ask the input method for hidden,
 * unpredicted, uncapitalised text, and an invisible round button is laid over the trailing eye
 * icon that the frame paints. A click on that button flips setShown, which switches the line
 * edit's echo mode and swaps the frame's icon. The button is a child of the frame and is placed by
 * hand, so an event filter on the frame places it again whenever the frame is resized or shown.
 */
#include "widgets/password_field.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>

#include "core/strings.h"
#include "core/theme.h"
#include "widgets/paint_util.h"

namespace tankora {
namespace {

// Side of the square clickable spot in pixels; it also sets the hover disc and the ring radius
// (18).
constexpr int kEye = 36;

// The eye itself is painted by the field's frame (its trailing icon); this is the
// clickable spot over it, with a focus ring for the keyboard.
class EyeSpot : public QAbstractButton {
  public:
    EyeSpot(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(kEye, kEye);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // At rest nothing is drawn, so the frame's own icon shows through; only hover or keyboard
        // focus add the disc.
        if (!focus_look::showRing(this) && !underMouse()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::color(theme::hover));
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        if (focus_look::showRing(this)) focus_look::paintRing(p, QRectF(rect()), kEye / 2.0, Qt::white);
    }
    // Repaints so the hover disc appears when the pointer enters and goes when it leaves.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    // note has to see every focus change to decide whether the ring shows; the base class runs
    // after it.
    void focusInEvent(QFocusEvent* e) override {
        focus_look::note(this, e);
        QAbstractButton::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        focus_look::note(this, e);
        QAbstractButton::focusOutEvent(e);
    }
};

TxtField::Options passwordOptions(Validator validator) {
    TxtField::Options o;
    o.icon = icons::lock_outline;
    o.validator = std::move(validator);
    // Hidden, sensitive text with no prediction or auto-capitals, so the input method neither
    // suggests nor keeps what is typed.
    o.hints = Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData;
    return o;
}

}  // namespace

PasswordField::PasswordField(const QString& label, Validator validator, QWidget* parent)
    : TxtField(label, passwordOptions(std::move(validator)), parent) {
    setObjectName(QStringLiteral("passwordField"));
    // Parented to the frame so it stays over the painted icon, at the coordinates placeEye
    // computes.
    eye_ = new EyeSpot(frame());
    eye_->setObjectName(QStringLiteral("passwordEye"));
    connect(eye_, &QAbstractButton::clicked, this, [this] { setShown(!shown_); });
    frame()->installEventFilter(this);
    // shown_ is already false, so no shownChanged is emitted, but the echo mode, icon, accessible
    // name and position are all set for the first time.
    setShown(false);
}

void PasswordField::setShown(bool on) {
    const bool changed = on != shown_;
    shown_ = on;
    lineEdit()->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    frame()->setTrailingIcon(on ? icons::visibility_off : icons::visibility);
    // The same name is set in both states.
    eye_->setAccessibleName(strings::t("password"));
    placeEye();
    if (changed) emit shownChanged(on);
}

bool PasswordField::eventFilter(QObject* o, QEvent* e) {
    // Show is needed as well as Resize because the frame may not have its final size when the spot
    // is first placed; the base result is returned so TxtField still sees the frame's events.
    if (o == frame() && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) placeEye();
    return TxtField::eventFilter(o, e);
}

void PasswordField::placeEye() {
    // Centred on the frame's painted trailing icon: 19 wide, the field's padding from
    // the right edge, below the caption's room.
    const int boxTop = FieldFrame::kTopRoom;
    const int boxH = frame()->height() - boxTop;
    // 10 is about half of the 19-wide icon; for example, with a frame 300 wide and a padding of
    // 16, cx = 274 and the spot's left edge is 274 - 18 = 256.
    const int cx = frame()->width() - theme::fieldPaddingH - 10;
    // The spot is centred vertically in the box below the caption room: with boxH 40 it sits (40 -
    // 36) / 2 = 2 below boxTop.
    eye_->move(cx - kEye / 2, boxTop + (boxH - kEye) / 2);
    // Kept above the line edit so that clicks on the icon reach the spot rather than the editor.
    eye_->raise();
}

}  // namespace tankora
