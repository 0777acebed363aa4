// tankora_startup: starts `tankora` on a shop (offscreen) several times and reports the
// time from launch to its first shown frame, to the dashboard's figures painted, and its
// peak memory.
//   tankora_startup <data folder of tankora_shopgen> [runs, default 5] [--summary=<file>]
//                   [--factor=<size of the shop, for the figures' goal>]
// The shop is copied once; one unmeasured run first, so every measured run finds the
// file in the system's cache and any one-off work of a first opening done.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Run {
    double firstFrameMs = -1;
    double figuresMs = -1;
    long peakKb = 0;
};

double stampOf(const QString& file, double start) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    bool ok = false;
    const double at = f.readAll().toDouble(&ok);
    return ok ? at - start : -1;
}

Run runOnce(const QString& dataDir, const QString& stampFile) {
    const QString figuresFile = stampFile + QStringLiteral("-figures");
    QFile::remove(stampFile);
    QFile::remove(figuresFile);
    const QByteArray data = dataDir.toLocal8Bit();
    const QByteArray stamp = stampFile.toLocal8Bit();
    const QByteArray figures = figuresFile.toLocal8Bit();
    const double start = monotonicMs();
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TANKORA_DATA_DIR", data.constData(), 1);
        setenv("TANKORA_PROBE_OUT", stamp.constData(), 1);
        setenv("TANKORA_PROBE_FIGURES_OUT", figures.constData(), 1);
        setenv("LD_PRELOAD", TANKORA_PROBE, 1);
        execl(TANKORA_EXE, TANKORA_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    Run run;
    int status = 0;
    rusage usage{};
    // A program that never shows a frame is ended after a minute.
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (monotonicMs() - start > 60000) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        usleep(5000);
    }
    run.peakKb = usage.ru_maxrss;
    run.firstFrameMs = stampOf(stampFile, start);
    run.figuresMs = stampOf(figuresFile, start);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString summary;
    double factor = 1;
    for (qsizetype i = args.size() - 1; i > 0; --i) {
        if (args[i].startsWith(QLatin1String("--summary=")))
            summary = args.takeAt(i).mid(10);
        else if (args[i].startsWith(QLatin1String("--factor=")))
            factor = args.takeAt(i).mid(9).toDouble();
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: tankora_startup <data folder> [runs] [--summary=<file>]\n");
        return 2;
    }
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
    QTemporaryDir work;
    if (!work.isValid()) return 1;
    QDir().mkpath(work.path() + QStringLiteral("/data"));
    if (!QFile::copy(args[1] + QStringLiteral("/data/tankora.db"),
                     work.path() + QStringLiteral("/data/tankora.db"))) {
        std::fprintf(stderr, "no shop in %s\n", qPrintable(args[1]));
        return 1;
    }
    const QString stamp = work.path() + QStringLiteral("/first-frame");

    runOnce(work.path(), stamp);
    std::vector<double> times;
    std::vector<double> figures;
    long peakKb = 0;
    for (int i = 0; i < runs; ++i) {
        const Run r = runOnce(work.path(), stamp);
        if (r.firstFrameMs < 0) {
            std::fprintf(stderr, "run %d: no frame was shown\n", i + 1);
            return 1;
        }
        times.push_back(r.firstFrameMs);
        // A run that never showed the dashboard (a locked or new shop) counts as missed.
        figures.push_back(r.figuresMs < 0 ? 1e9 : r.figuresMs);
        peakKb = std::max(peakKb, r.peakKb);
        std::printf("run %d: first frame after %.1f ms, dashboard figures after %.1f ms, peak memory %.1f MiB\n",
                    i + 1, r.firstFrameMs, r.figuresMs, double(r.peakKb) / 1024);
    }
    std::sort(times.begin(), times.end());
    std::sort(figures.begin(), figures.end());
    const double median = times[times.size() / 2];
    const double figuresMedian = figures[figures.size() / 2];
    // The shop of five years may take twice as long as the shop of one size.
    const double figuresGoal = factor > 1 ? 300 : 150;
    // A median run without the figures is no time: it shows as such, not as a number.
    char figuresText[32] = "not shown";
    if (figuresMedian < 1e9) std::snprintf(figuresText, sizeof figuresText, "%.1f", figuresMedian);
    char line[512];
    std::snprintf(line, sizeof line,
                  "| start-up to first frame (median of %d) | %.1f | - | - | - | < 200 ms | %s |\n"
                  "| start-up to the dashboard's figures painted (median of %d) | %s | - | - | - | < %.0f ms | %s |\n"
                  "| peak memory (MiB, largest run) | %.1f | - | - | - | - | - |\n",
                  runs, median, median < 200 ? "yes" : "NO", runs, figuresText, figuresGoal,
                  figuresMedian < figuresGoal ? "yes" : "NO", double(peakKb) / 1024);
    std::printf("%s", line);
    if (!summary.isEmpty()) {
        QFile f(summary);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write(line);
    }
    return 0;
}
