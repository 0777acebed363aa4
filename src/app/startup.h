#pragma once
// The app's start-up, run once by the program `tankora` on its hidden main window:
// the database layer (one worker for every statement, the data folder), the desktop
// wording, the three long-lived shared objects and the change hook, the settings
// (which open, create or upgrade the database), the sync engine, and then the root
// view, after which the window shows. When a step fails the window shows a readable
// message with a button that closes the app, and the program ends with exit code 1.
//
// The steps that wait (loading the settings, starting the sync engine) continue on
// the event loop: the caller runs begin() and then the loop.
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>

class QMainWindow;
class QWidget;

namespace tankora {

class AppState;
class DataBus;
class TankoraApp;

namespace app {

// Title "Tankora", 1280 x 800 at first, never smaller than 1100 x 680.
void setUpWindow(QMainWindow& window);

class Startup : public QObject {
    Q_OBJECT
  public:
    enum class Stage { idle, starting, running, failed };

    explicit Startup(QMainWindow* window, QObject* parent = nullptr);

    // Runs the steps up to the first wait; the rest follows on the event loop.
    void begin();

    Stage stage() const { return stage_; }
    bool failed() const { return stage_ == Stage::failed; }
    // What the failure message says (empty unless failed).
    QString failureText() const { return failure_; }
    // The program's exit code for the event loop's own result.
    int exitCode(int loopResult) const { return failed() ? 1 : loopResult; }

    AppState* appState() const { return app_; }
    DataBus* dataBus() const { return bus_; }
    TankoraApp* root() const;

  signals:
    // The root view shows, or the failure message does.
    void finished();

  private:
    void afterLoad();
    void showRoot();
    void fail(std::exception_ptr e);

    QPointer<QMainWindow> window_;
    Stage stage_ = Stage::idle;
    QString failure_;
    AppState* app_ = nullptr;
    DataBus* bus_ = nullptr;
    QPointer<TankoraApp> root_;
};

// The failure message: the heading, the reason and a button that closes the window.
QWidget* failureView(const QString& message, const QString& detail);

}  // namespace app
}  // namespace tankora
