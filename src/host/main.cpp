// The program `tankora`: creates the main window and runs the event loop.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication::setOrganizationName(QStringLiteral("Kelvaro Tech"));
    QApplication::setApplicationName(QStringLiteral("Tankora"));
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tankora"));
    window.resize(1280, 800);
    window.setMinimumSize(1100, 680);
    window.show();
    return app.exec();
}
