#pragma once
// The GUI fixture of app/ tests: the program's real start on a main window
// (app::setUpWindow, app::Startup), as the host's main() runs it, on the test's data
// folder.
#include <QMainWindow>

#include "app/startup.h"
#include "app/tankora_app.h"
#include "support/ui_test.h"

namespace tankora::testing {

struct MainWindow {
    // Starts at once and waits up to `timeoutMs` until start-up has settled (the root
    // view shows on a checked file, or the failure message shows); then, unless it
    // failed, until the window is active.
    explicit MainWindow(int timeoutMs = 5000);
    // The window set up, start-up not begun: connect to `startup` first, then start().
    struct NotStarted {};
    explicit MainWindow(NotStarted);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void start(int timeoutMs = 5000);

    TankoraApp* root() const { return startup.root(); }
    AppState* app() const { return startup.appState(); }
    // The navigator over the whole window; null while no root view shows.
    Navigator* nav() const { return root() ? root()->rootNavigator() : nullptr; }
    // The chosen screen as a T, or null when it is no T.
    template <class T>
    T* screen() const {
        return root() ? qobject_cast<T*>(root()->screen()) : nullptr;
    }
    // Waits until no rebuild of the screen tree is pending. These waits answer false
    // when they took too long: use them as QVERIFY(r.settle()).
    [[nodiscard]] bool settle();
    // Stores `pairs` through the app's own save and waits for the rebuild it may cause.
    [[nodiscard]] bool save(const AppState::Settings& pairs);
    // Sets or clears the PIN and waits until it is stored.
    [[nodiscard]] bool setPin(const QString& pin);
    [[nodiscard]] bool clearPin();
    // A screenshot of the whole window (see snap()).
    void snap(const QString& name);

    QMainWindow window;
    app::Startup startup{&window};
};

}  // namespace tankora::testing
