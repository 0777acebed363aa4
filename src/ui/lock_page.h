#pragma once
// The PIN lock: the full-window keypad screen (the start-up lock the root view shows in
// place of the shell, and the overlay lock over the running app), showing the wait after
// too many wrong PINs (its rule is PinLockout), and the small dialog that asks for four
// digits.
#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "ui/pin_lockout.h"

class QLabel;

namespace tankora {

class AppState;
class Navigator;

class LockPage : public QWidget {
    Q_OBJECT
  public:
    // `start`: the start-up lock (the right PIN calls AppState::unlockStart); else the
    // overlay lock (the right PIN closes its route).
    LockPage(AppState* app, bool start, QWidget* parent = nullptr);
    ~LockPage() override;

    bool isStart() const { return start_; }
    // The digits entered so far.
    QString entered() const { return pin_; }
    // The text of the message line under the dots.
    QString message() const;
    const PinLockout& lockout() const { return lockout_; }
    // Its keys are named key0 to key9 and backspaceKey, the forgot-PIN button forgotPin.

    QSize sizeHint() const override { return {480, 720}; }

  signals:
    // The right PIN was entered (after the state has moved on).
    void unlocked();

  protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

  private:
    void press(int digit);
    void back();
    void check();
    void tick();
    void refresh();
    void showForgot();

    AppState* app_;
    bool start_;
    QString pin_;
    QString error_;
    PinLockout lockout_;
    QObject* ticker_ = nullptr;

    QWidget* dots_ = nullptr;
    QLabel* shop_ = nullptr;
    QLabel* line_ = nullptr;
    QAbstractButton* keys_[10] = {};
    QAbstractButton* backKey_ = nullptr;
};

class LockScreen {
  public:
    LockScreen() = delete;

    // Puts the overlay lock over everything on `rootNav` (the app's root navigator).
    // Does nothing while an overlay lock shows, and nothing when no PIN is set (a lock
    // nobody could open).
    static void show(Navigator* rootNav);
    // An overlay lock is up (from show() until the right PIN).
    static bool showing() { return showing_; }
    // Puts a new overlay lock on `rootNav` while one is showing: the root view's rebuild
    // discarded the old one with its tree. False when none was showing.
    static bool cover(Navigator* rootNav);
    // Forgets an overlay lock without its PIN: only when the tree that held it is gone
    // and the app no longer has a PIN (nothing would open it), and in tests.
    static void forget() { showing_ = false; }

  private:
    friend class LockPage;
    static inline bool showing_ = false;
};

namespace lock_page {

// Asks for a four-digit PIN in a dialog over the whole window: `done` gets the digits
// on OK, nothing on Cancel, an outside click or Escape. OK with anything but four
// digits shows "PIN must be 4 digits" and keeps the dialog open. Returns the dialog's
// content (field pinField, buttons okButton and cancelButton, label pinError).
QWidget* askPin(QWidget* ctx, const QString& title, std::function<void(std::optional<QString>)> done);

// The forgot-PIN dialog (no way to reset the PIN there); returns its content.
QWidget* showForgotPin(QWidget* ctx);

}  // namespace lock_page
}  // namespace tankora
