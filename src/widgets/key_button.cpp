#include "widgets/key_button.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "widgets/paint_util.h"

namespace tankora {

namespace held_keys {
namespace {

bool typesText(const QObject* o) {
    return qobject_cast<const QLineEdit*>(o) || qobject_cast<const QAbstractSpinBox*>(o);
}
bool typesLines(const QObject* o) {
    if (auto* p = qobject_cast<const QPlainTextEdit*>(o)) return !p->isReadOnly();
    if (auto* t = qobject_cast<const QTextEdit*>(o)) return !t->isReadOnly();
    return false;
}

class HeldKeys : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        const QEvent::Type t = e->type();
        if ((t != QEvent::KeyPress && t != QEvent::KeyRelease) || !o->isWidgetType()) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (!k->isAutoRepeat() && !repeatsUnflagged(k)) return false;
        switch (k->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (typesLines(o)) return false;
                break;
            case Qt::Key_Space:
            case Qt::Key_Select:
                if (typesText(o) || typesLines(o)) return false;
                break;
            default:
                return false;
        }
        k->accept();
        return true;
    }

  private:
    // The X server repeats a held key as a release and a press stamped with the same
    // moment. The toolkit marks the pair as a repeat only when, as it reads the release,
    // the press is already waiting behind it; a pair that came in two reads passes as a
    // new press, and a held Enter pressed the Cancel of the question it had opened. The
    // common time tells the pair apart: nobody lets go of a key and presses it again
    // within the same millisecond. (Events made by code carry no time.) A pair is the
    // release and the press right after it, with the same modifiers: keys typed ahead
    // and let go at once by a screen that held them carry their moments too, and an
    // Enter then Ctrl+Enter of one moment (the Ctrl pressed between) is two presses.
    // (The filter sees an event once for each widget it goes up to: the same release
    // again, or the same press after it was let pass, changes nothing.)
    bool repeatsUnflagged(const QKeyEvent* k) {
        if (k->timestamp() == 0) return false;
        if (k->type() == QEvent::KeyRelease) {
            lastReleaseKey_ = k->key();
            lastReleaseTime_ = k->timestamp();
            lastReleaseMods_ = k->modifiers();
            return false;
        }
        const bool pair = k->key() == lastReleaseKey_ && k->timestamp() == lastReleaseTime_ &&
                          k->modifiers() == lastReleaseMods_;
        if (k->key() != lastReleaseKey_) lastReleaseKey_ = 0;
        return pair;
    }

    int lastReleaseKey_ = 0;
    quint64 lastReleaseTime_ = 0;
    Qt::KeyboardModifiers lastReleaseMods_;
};

}  // namespace

void install() {
    static QPointer<HeldKeys> filter;
    if (filter || !qApp) return;
    filter = new HeldKeys(qApp);
    qApp->installEventFilter(filter);
}

}  // namespace held_keys

KeyButton::KeyButton(Enter enter, QWidget* parent) : QAbstractButton(parent), enter_(enter) {
    held_keys::install();
}

void KeyButton::keyPressEvent(QKeyEvent* e) {
    if (enter_ == Enter::clicks && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        // A held Enter presses once (repeats normally stop at held_keys already).
        if (!e->isAutoRepeat()) click();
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
