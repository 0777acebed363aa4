#pragma once
// The program `tankora` apart from its main(): the main window made by a factory, the
// app's start-up on it, the event loop, and the exit code. A window that cannot be made
// ends the program with 1 before anything shows and without an event loop; otherwise
// the code is the loop's (0 when the window closes, or when the app ends itself to
// hand over to an installer), and 1 when start-up failed and showed its message.
#include <QMainWindow>

#include <functional>
#include <memory>

class QApplication;

namespace tankora::host {

using WindowFactory = std::function<std::unique_ptr<QMainWindow>()>;

// The hidden main window, titled and sized (app::setUpWindow).
std::unique_ptr<QMainWindow> makeMainWindow();

// Runs the program on `app` with the window that `make` gives.
int run(QApplication& app, const WindowFactory& make = makeMainWindow);

// The whole program. Its arguments are ignored: the app reads none, and Qt gets only
// the program's name, so no option of Qt's own (style, platform, geometry) changes it.
int main(int argc, char** argv);

}  // namespace tankora::host
