// The program `tankora`: creates the main window hidden, starts the app on it and runs
// the event loop. The window shows once the app has built its first screen (or its
// start-up failure message); the command-line arguments are left to Qt.
#include <QApplication>
#include <QMainWindow>

#include "app/app_icon.h"
#include "app/startup.h"
#include "widgets/style.h"

int main(int argc, char** argv) {
    // The per-user data folder is named after these two.
    QApplication::setOrganizationName(QStringLiteral("Kelvaro Tech"));
    QApplication::setApplicationName(QStringLiteral("Tankora"));
    QApplication app(argc, argv);
    tankora::style::apply(app);
    tankora::app::setWindowIcon(app);

    QMainWindow window;
    tankora::app::setUpWindow(window);

    tankora::app::Startup startup(&window);
    startup.begin();
    const int loop = app.exec();
    return startup.exitCode(loop);
}
