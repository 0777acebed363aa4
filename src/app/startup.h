#pragma once
// The app's start-up, run once by the program `tankora` on its hidden main window:
// the database layer (one worker for every statement, the data folder), the desktop
// wording, the three long-lived shared objects and the change hook, the settings
// (which open, create or upgrade the database), then the root view, after which the
// window shows, and the sync engine. When a step fails the window shows a readable
// message with a button that closes the app, and the program ends with exit code 1.
//
// The first screen waits only for the settings. When it is the shell, the dashboard's
// figures are read on the worker while the window is built, ahead of every other job;
// an offline shop counts no pending changes at all. The check of every page of the shop
// file runs beside the database worker from then on, on a read-only connection of its
// own: the first screen's reads go on meanwhile, and every write waits until it has
// passed. A file that fails the check replaces the root view with the failure message.
//
// The steps that wait continue on the event loop: the caller runs begin() and then the
// loop.
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>

#include "data/one_copy.h"

class QMainWindow;
class QWidget;

namespace tankora {

class AppState;
class DataBus;
class TankoraApp;

namespace app {

class WindowCall;

// The main window's place and size in logical pixels (96 dots per inch): Qt scales them
// by the screen's factor, so at 150 % the window opens at (15, 15) with 1920 x 1200
// pixels and cannot be made smaller than 1650 x 1020.
inline constexpr int kWindowX = 10;
inline constexpr int kWindowY = 10;
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 800;
inline constexpr int kWindowMinWidth = 1100;
inline constexpr int kWindowMinHeight = 680;

// Title "Tankora", at (10, 10) with 1280 x 800 at first, never smaller than 1100 x 680.
void setUpWindow(QMainWindow& window);

class Startup : public QObject {
    Q_OBJECT
  public:
    // shown: the root view shows while the file's page check still runs; running: it
    // has passed.
    // elsewhere: another copy holds the shop's folder; this start opens nothing of it,
    // asks that copy to show its window and ends (or says so when it cannot reach it).
    enum class Stage { idle, starting, shown, running, failed, elsewhere };

    explicit Startup(QMainWindow* window, QObject* parent = nullptr);

    // Runs the steps up to the first wait; the rest follows on the event loop.
    void begin();

    Stage stage() const { return stage_; }
    bool failed() const { return stage_ == Stage::failed; }
    // Running, failed, or handed over to the running copy: start-up has nothing left to do.
    bool settled() const {
        return stage_ == Stage::running || stage_ == Stage::failed ||
               (stage_ == Stage::elsewhere && handedOver_);
    }
    // What the failure message says (empty unless failed).
    QString failureText() const { return failure_; }
    // The program's exit code for the event loop's own result.
    int exitCode(int loopResult) const { return failed() ? 1 : loopResult; }

    AppState* appState() const { return app_; }
    DataBus* dataBus() const { return bus_; }
    TankoraApp* root() const;

  signals:
    // The root view shows (the page check may still run).
    void shown();
    // Start-up has settled: the root view shows on a checked file, or the failure
    // message shows, or the copy already running was asked to show its window.
    void finished();
    // A later start of the app on this shop asked for this window, which came to the front.
    void called();

  private:
    // Holds the shop's folder for this copy as `claim` allows; false when it is another
    // copy's (handed over) or cannot be told (refused with the reason).
    bool holdFolder(one_copy::Claim claim);
    void handOver();
    void showRoot();
    void watchPageCheck();
    // Fails with the page check's error when the file turned out damaged (a read of a
    // damaged file may fail first, with a less telling error), else with `e`.
    void failAfterPageCheck(std::exception_ptr e);
    void fail(std::exception_ptr e);

    QPointer<QMainWindow> window_;
    Stage stage_ = Stage::idle;
    QString failure_;
    AppState* app_ = nullptr;
    DataBus* bus_ = nullptr;
    QPointer<TankoraApp> root_;
    WindowCall* call_ = nullptr;
    bool handedOver_ = false;
};

// The failure message: the heading ("startup_failed" unless given), the reason and a
// button that closes the window.
QWidget* failureView(const QString& message, const QString& detail, const QString& title = {});

}  // namespace app
}  // namespace tankora
