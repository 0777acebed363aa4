#include "host/host_runner.h"

#include <QApplication>

#include <cstdio>
#include <exception>

#include "app/app_icon.h"
#include "app/startup.h"
#include "core/version.h"
#include "widgets/icons.h"
#include "widgets/style.h"

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
#include <QPointer>

#include <windows.h>

#include "host/win/dark_frame.h"
#include "host/win/process.h"
#include "host/windows_services.h"
#endif

namespace tankora::host {

#ifdef Q_OS_WIN
namespace {

// Re-reads the theme setting and sets the frame again whenever Windows says the theme
// or the colours changed.
class ThemeFollower : public QAbstractNativeEventFilter {
  public:
    explicit ThemeFollower(QMainWindow* window) : window_(window) { win::applyThemeMode(hwnd()); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG" || !window_) return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->hwnd == hwnd() && win::isThemeChange(msg->message, msg->lParam)) win::applyThemeMode(hwnd());
        return false;
    }

  private:
    HWND hwnd() const { return window_ ? reinterpret_cast<HWND>(window_->winId()) : nullptr; }
    QPointer<QMainWindow> window_;
};

}  // namespace
#endif

std::unique_ptr<QMainWindow> makeMainWindow() {
    auto window = std::make_unique<QMainWindow>();
    app::setUpWindow(*window);
    return window;
}

int run(QApplication& app, const WindowFactory& make) {
    std::unique_ptr<QMainWindow> window;
    try {
        if (make) window = make();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The main window could not be made: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "The main window could not be made.\n");
        return 1;
    }
    if (!window) {
        std::fprintf(stderr, "The main window could not be made.\n");
        return 1;
    }
#ifdef Q_OS_WIN
    ThemeFollower theme(window.get());
    app.installNativeEventFilter(&theme);
#endif
    app::Startup startup(window.get());
    startup.begin();
    // The icon fonts (and the font configuration under them) load here, on this thread,
    // while the database worker opens the shop, rather than before it starts.
    (void)icons::family();
    const int loop = app.exec();
#ifdef Q_OS_WIN
    app.removeNativeEventFilter(&theme);
#endif
    return startup.exitCode(loop);
}

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    // Libraries loaded from here on come from the program's folder or the system's,
    // never from the folder it was started in.
    win::keepLibrariesOutOfTheWorkingFolder();
    // Before anything writes: diagnostics reach a console the program was started from.
    win::startDiagnosticsConsole();
    // The UI thread's single-threaded apartment, before Qt or a dialog uses COM.
    win::ComApartment com;
    // Before the app reads its sign-in or starts an update.
    giveWindowsServices();
#endif
    // The per-user data folder is named after these two.
    QApplication::setOrganizationName(QStringLiteral(TANKORA_COMPANY_NAME));
    QApplication::setApplicationName(QStringLiteral(TANKORA_PRODUCT_NAME));
    static char fallbackName[] = "tankora";
    static int qtArgc = 1;
    static char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    QApplication app(qtArgc, qtArgv);
    style::apply(app);
    app::setWindowIcon(app);
    return run(app);
}

}  // namespace tankora::host
