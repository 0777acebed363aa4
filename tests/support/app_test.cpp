/*
 * Drives the program's real start-up on a main window for tests, and wraps the app's asynchronous
 * save and PIN calls in waits that answer false on timeout. The NotStarted constructor only
 * prepares the window, so a test can connect to `startup` before calling start().
 */
#include "support/app_test.h"

#include "ui/lock_page.h"

namespace tankora::testing {

MainWindow::MainWindow(int timeoutMs) : MainWindow(NotStarted{}) {
    start(timeoutMs);
}

MainWindow::MainWindow(NotStarted) {
    useAppStyle();
    app::setUpWindow(window);
}

MainWindow::~MainWindow() {
    LockScreen::forget();
}

void MainWindow::start(int timeoutMs) {
    startup.begin();
    QTRY_VERIFY_WITH_TIMEOUT(startup.settled(), timeoutMs);
    // A failed start-up shows its message instead, so only a successful start waits for the window
    // to become active.
    if (!startup.failed()) {
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowActive(&window);
    }
}

bool MainWindow::settle() {
    return root() && QTest::qWaitFor([this] { return !root()->rebuildPending(); });
}

bool MainWindow::save(const AppState::Settings& pairs) {
    return finished(app()->save(pairs)) && settle();
}

bool MainWindow::setPin(const QString& pin) {
    return finished(app()->setPin(pin));
}

bool MainWindow::clearPin() {
    return finished(app()->clearPin());
}

void MainWindow::snap(const QString& name) {
    testing::snap(&window, name);
}

}  // namespace tankora::testing
