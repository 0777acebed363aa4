// tankora-icon <file>: writes the window icon as a Windows icon file, for the Windows
// build's resources (src/host/win/tankora.ico). Run it again when the logo changes;
// tst_app_icon fails while the stored file differs from the logo.
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

#include "app/app_icon.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tankora-icon <file.ico>\n");
        return 2;
    }
    QFile f(QString::fromLocal8Bit(argv[1]));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(tankora::app::windowIconFile()) < 0 ||
        !f.flush()) {
        std::fprintf(stderr, "tankora-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
