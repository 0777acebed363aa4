#include "widgets/key_button.h"

#include <QKeyEvent>

#include "widgets/paint_util.h"

namespace tankora {

KeyButton::KeyButton(Enter enter, QWidget* parent) : QAbstractButton(parent), enter_(enter) {}

void KeyButton::keyPressEvent(QKeyEvent* e) {
    if (enter_ == Enter::clicks && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void KeyButton::focusInEvent(QFocusEvent* e) {
    focus_look::note(this, e);
    QAbstractButton::focusInEvent(e);
}

void KeyButton::focusOutEvent(QFocusEvent* e) {
    focus_look::note(this, e);
    QAbstractButton::focusOutEvent(e);
}

void KeyButton::enterEvent(QEnterEvent* e) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void KeyButton::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

}  // namespace tankora
