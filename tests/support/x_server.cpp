/*
 * Runs a private Xvfb server for GUI tests and drives it. start() forks Xvfb, reads the display
 * number it picked from a pipe, and points this process's DISPLAY and QT_QPA_PLATFORM at it.
 * stop() ends the server. The xdotool-based helpers and screenPixels act on that display. The
 * file-level `server` pid and `display` string are the shared state, so start() must succeed
 * before the other calls reach the right server.
 */
#include "support/x_server.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tankora::testing::xserver {
namespace {

// Child pid of the running Xvfb, or -1 when none runs; `display` holds ":N" once start() has read
// it.
pid_t server = -1;
QByteArray display;

// Polls every 20 ms, so ms=3000 checks up to 151 times; a successful waitpid also reaps the child.
bool waitGone(pid_t pid, int ms) {
    for (int waited = 0; waited <= ms; waited += 20) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        usleep(20000);
    }
    return false;
}

}  // namespace

bool start() {
    // A second call keeps the running server rather than starting another.
    if (server > 0) return true;
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return false;
    }
    if (pid == 0) {
        // The server goes with the test program, however that one ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        const std::string fd = std::to_string(fds[1]);
        // Xvfb writes the display number it chose to the descriptor; key repeat starts
        // after 300 ms and comes every 30 ms, as on a desktop.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1400x900x24", "-nolisten", "tcp",
               "-ardelay", "300", "-arinterval", "30", "-noreset", static_cast<char*>(nullptr));
        // Reached only when execlp fails; _exit skips the copied parent's exit handlers and stdio
        // buffers.
        _exit(127);
    }
    // With the parent's write end closed, the pipe reaches EOF if Xvfb dies without writing, so
    // the read loop ends at once instead of waiting out the poll.
    close(fds[1]);
    server = pid;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reads one byte at a time until a newline, EOF, or 15 s without data; "99\n" gives ":99".
    while (poll(&p, 1, 15000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        std::fprintf(stderr, "Xvfb did not start (is the xvfb package installed?)\n");
        // Kills and reaps the child, which may still be running.
        stop();
        return false;
    }
    display = QByteArray(":") + QByteArray::fromStdString(number);
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("XAUTHORITY");
    return true;
}

void stop() {
    if (server <= 0) return;
    // Asks politely first; SIGKILL follows only if the process is not gone within 3 s.
    kill(server, SIGTERM);
    if (!waitGone(server, 3000)) {
        kill(server, SIGKILL);
        waitGone(server, 3000);
    }
    server = -1;
}

bool xdotool(const QStringList& args, int timeoutMs) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(5000)) {
        qWarning("xdotool did not start (is the xdotool package installed?)");
        return false;
    }
    // The program keeps handling what the server sends meanwhile (a held key's repeats).
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        qWarning("xdotool %s took too long", qPrintable(args.join(u' ')));
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("xdotool %s failed", qPrintable(args.join(u' ')));
        return false;
    }
    return true;
}

bool focusWindow(QWidget* w) {
    if (!w || !w->isVisible()) return false;
    if (!xdotool(
            {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(w->window()->winId())}))
        return false;
    return QTest::qWaitForWindowActive(w->window());
}

bool keys(const QStringList& names) {
    if (!xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + names))
        return false;
    // The 80 ms pause lets the program receive and handle the last key events.
    QTest::qWait(80);
    return true;
}

bool hold(const QString& name, int ms) {
    // Converts to seconds for xdotool's sleep, e.g. ms=1500 gives "1.500".
    const QString secs = QString::number(ms / 1000.0, 'f', 3);
    if (!xdotool(
            {QStringLiteral("keydown"), name, QStringLiteral("sleep"), secs, QStringLiteral("keyup"), name}))
        return false;
    QTest::qWait(80);
    return true;
}

QImage screenPixels(const QRect& rect) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    // Window id 0 grabs from the whole screen, so `rect` is in screen coordinates.
    return screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

}  // namespace tankora::testing::xserver
