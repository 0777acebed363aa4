#pragma once
// Calls its action once the calls to it have paused for `delay` ms, timed on the
// injectable clock (ui_clock), so a test runs it forward instead of sleeping. A delay
// of 0 calls at once.
#include <QObject>
#include <QPointer>

#include <functional>

namespace tankora {

class Debouncer : public QObject {
    Q_OBJECT
  public:
    Debouncer(int delayMs, std::function<void()> action, QObject* parent = nullptr);

    void setDelay(int ms) { delay_ = ms; }
    int delay() const { return delay_; }
    // (Re)starts the wait; the action runs once it ends without another poke.
    void poke();
    // Runs a pending action now.
    void flush();
    void cancel();
    bool pending() const { return timer_ != nullptr; }

  private:
    int delay_;
    std::function<void()> action_;
    QPointer<QObject> timer_;
};

}  // namespace tankora
