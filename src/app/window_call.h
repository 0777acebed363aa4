#pragma once
// How a second start of the app on the same data folder reaches the copy already working
// on it (one_copy holds the folder): it calls the running copy over a local socket named
// after the folder, the running copy brings its window to the front and answers, and the
// second start ends without opening the shop. The name is taken in the system's abstract
// namespace where there is one (Linux): no file, so nothing is left behind by a killed
// copy, a full disk cannot keep it from being made, and only one process can hold it.
// It is this user's own: another user's copy of the app cannot be called.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLocalServer;
class QWidget;

namespace tankora::app {

// The running copy's side: while it lives, every call brings `window` to the front.
class WindowCall : public QObject {
    Q_OBJECT
  public:
    WindowCall(QWidget* window, const QString& folder, QObject* parent = nullptr);
    bool listening() const;
    // The name is held by another process of this user (one that could not lock the
    // folder): that copy is the one to call.
    bool taken() const { return taken_; }

  signals:
    // A later start asked for the window (after it was brought to the front).
    void called();

  private:
    void answer();
    QLocalServer* server_ = nullptr;
    QPointer<QWidget> window_;
    bool taken_ = false;
};

// The socket's name for `folder` and this user: the same for every way of writing its path.
QString callName(const QString& folder);

// Run by a later start just before it asks. Windows lets only the process in front bring
// another's window forward, so the host hands the foreground on there; not owned here.
void setBeforeAsking(std::function<void()> grant);

// A later start's side: asks the copy holding `folder` to show its window. `done(true)`
// once it answered, `done(false)` when it could not be reached within `timeoutMs`.
// Called on the event loop; `done` runs only while `ctx` lives.
void askToShow(const QString& folder, QObject* ctx, std::function<void(bool)> done, int timeoutMs = 5000);

}  // namespace tankora::app
