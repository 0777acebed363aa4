#pragma once
// The base of the kit's painted buttons: what every one of them does with the keyboard
// and the mouse, so each control only paints. Space presses it (the toolkit's own), and
// Enter or Return too unless the control leaves Enter to the form around it; focus
// reached from the keyboard is noted for the one focus ring (focus_look::showRing);
// the mouse coming over it or leaving it sets hovered() and repaints it.
//
// A held key acts once: its auto-repeats never press a button, open a row or accept a
// dialog (see held_keys), so a held Enter cannot answer the question its first press
// brought up.
#include <QAbstractButton>

namespace tankora {

class KeyButton : public QAbstractButton {
    Q_OBJECT
  public:
    // What Enter and Return do on it: press it, or go on to its parent (a button in a
    // form whose Enter submits the form).
    enum class Enter { clicks, passes };

    explicit KeyButton(Enter enter = Enter::clicks, QWidget* parent = nullptr);

    bool hovered() const { return hover_; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

  private:
    Enter enter_;
    bool hover_ = false;
};

namespace held_keys {

// Puts the application's filter of held keys in place (once; every navigator and kit
// button asks for it). It drops the auto-repeats of Enter, Return and Space (presses and
// the releases between them) on their way to any control, except where a repeat types:
// Space in a text field, Enter in a multi-line text. A press stamped with the moment of
// the release before it is such a repeat too, whether or not the toolkit marked it.
void install();

}  // namespace held_keys

}  // namespace tankora
