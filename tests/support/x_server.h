#pragma once
// A private X server for the few GUI tests that need a real one: keys that go through
// the X server (its own auto-repeat for a held key, focus and activation as xcb does
// them) and the screen's own pixels. Xvfb runs on a display number it picks itself, is
// stopped when the program ends, and dies with the program even when that one is
// killed; Qt runs on xcb against it. Keys are typed by xdotool (XTEST), as a person's
// keyboard would send them.
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtTest>

#include "support/test_env.h"

namespace tankora::testing::xserver {

// Starts Xvfb with one screen of 1400x900x24 and key repeat on, and points DISPLAY and
// QT_QPA_PLATFORM (xcb) at it. Call before the application exists. False, with the
// reason on stderr, when it could not.
bool start();
// Stops the server started by start(); nothing when none runs.
void stop();

// Runs xdotool with `args` on the private display while the event loop goes on, as the
// keyboard of a person runs beside the program. False (and a warning) when it failed or
// took longer than `timeoutMs`.
[[nodiscard]] bool xdotool(const QStringList& args, int timeoutMs = 20000);
// Gives the X server's keyboard focus to the top-level window `w` (what a window manager
// does for the window a person clicks), so that keys typed from here on go to it.
[[nodiscard]] bool focusWindow(QWidget* w);
// Presses and releases each key (xdotool's names: "Tab", "F2", "Return", "2"), then
// lets the program handle them.
[[nodiscard]] bool keys(const QStringList& names);
// Holds `name` down for `ms` (the server repeats it meanwhile), then lets it go.
[[nodiscard]] bool hold(const QString& name, int ms);

// What the X server shows in `rect` (screen coordinates) now.
QImage screenPixels(const QRect& rect);

}  // namespace tankora::testing::xserver

// Like TANKORA_TEST_MAIN, on a private X server: the program fails at once when no
// server could be started.
#define TANKORA_XCB_TEST_MAIN(TestObject)                  \
    int main(int argc, char** argv) {                      \
        if (!tankora::testing::xserver::start()) return 1; \
        (void)tankora::testing::dataDir();                 \
        int status = 0;                                    \
        {                                                  \
            QApplication app(argc, argv);                  \
            app.setAttribute(Qt::AA_Use96Dpi, true);       \
            QTEST_SET_MAIN_SOURCE_PATH                     \
            TestObject tc;                                 \
            status = QTest::qExec(&tc, argc, argv);        \
        }                                                  \
        tankora::testing::xserver::stop();                 \
        return status;                                     \
    }
