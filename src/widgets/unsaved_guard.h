#pragma once
// Stops a form from being left by a back request while it holds unsaved input. It
// shows its child unchanged; a back request (nav::back, the back arrow) closes the
// screen at once when isDirty() is false, and otherwise asks "Discard changes?"
// first. Code that closes or replaces the screen directly (nav::pop, nav::replace,
// the shell switching sections) is not a back request: the guard does not ask.
#include <QWidget>

#include <functional>

namespace tankora {

class UnsavedGuard : public QWidget {
    Q_OBJECT
  public:
    UnsavedGuard(std::function<bool()> isDirty, QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }

    // Called by the navigator for a back request on the guard's screen.
    void backRequested();

  private:
    std::function<bool()> isDirty_;
    QWidget* child_;
};

}  // namespace tankora
