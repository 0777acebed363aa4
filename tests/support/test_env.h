#pragma once
// Shared start of every test program: a fresh temporary data folder (so no test
// touches the user's files), a headless platform, and screenshots on request.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

namespace tankora::testing {

// The temporary data folder of this test program; TANKORA_DATA_DIR points at it.
QTemporaryDir& dataDir();

// Saves a PNG of `w` as <TANKORA_SHOTS>/<name>.png when TANKORA_SHOTS names a folder.
void shot(QWidget* w, const QString& name);

// Stops the test program (qFatal) unless `path` lies below the system's temporary
// folder. Every helper that deletes a shop or its files calls it first, so that a
// program whose data folder was not set up cannot remove a user's own shop.
void refuseOutsideTemp(const QString& path);

// Path of a file below the source tree (for fixtures shipped with the tests).
QString sourcePath(const QString& rel);

// A file or folder of this build, by its path from the test programs' folder. The build
// passes such paths relative (TANKORA_SHOP_CHILD, TANKORA_SERVER_BIN...), so the files
// that use them compile to the same text in every clone and come from the compiler cache.
QString buildPath(const char* relativePath);

// Whether a shared library whose file name starts with `name` ("libcups.so") is
// mapped into this process now.
bool libraryLoaded(const QString& name);

}  // namespace tankora::testing

// Like QTEST_MAIN, with the data folder set before the application exists.
#define TANKORA_TEST_MAIN(TestObject)                                                                  \
    int main(int argc, char** argv) {                                                                  \
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")      \
                                                                        : qgetenv("QT_QPA_PLATFORM")); \
        (void)tankora::testing::dataDir();                                                             \
        QApplication app(argc, argv);                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                     \
        TestObject tc;                                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                          \
    }

// The same for a test without widgets: a QCoreApplication, the data folder set first.
#define TANKORA_TEST_GUILESS_MAIN(TestObject)        \
    int main(int argc, char** argv) {                \
        (void)tankora::testing::dataDir();           \
        QCoreApplication app(argc, argv);            \
        QTEST_SET_MAIN_SOURCE_PATH                   \
        TestObject tc;                               \
        return QTest::qExec(&tc, argc, argv);        \
    }
