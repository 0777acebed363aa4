// tankora_backup_bench: backup and restore of a large shop beside a plain copy of its file.
//   tankora_backup_bench <shop folder> [runs, default 3]
// Works on a copy of <shop folder>/data/tankora.db in a folder beside it. Prints, best of the
// runs: `cp` of the file, Backup::makeBackupNow and Backup::restoreNow (each on the database
// worker, as the app runs them), their ratios to the copy, and the longest the UI thread's
// event loop went without turning while they ran.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "data/db.h"
#include "services/backup.h"

using namespace tankora;

namespace {

struct Timed {
    double ms = 0;
    double longestStallMs = 0;
};

// Runs `job` on the database worker while the event loop of this thread turns every
// millisecond; the longest gap between two turns is the stall a window would see.
template <class F>
Timed onWorker(F job) {
    QElapsedTimer clock;
    clock.start();
    QFuture<void> f = AppDb::run(std::move(job));
    qint64 last = clock.elapsed();
    double stall = 0;
    while (!f.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const qint64 now = clock.elapsed();
        stall = std::max(stall, double(now - last));
        last = now;
    }
    Timed t{double(clock.nsecsElapsed()) / 1e6, stall};
    f.waitForFinished();  // rethrows a failure
    return t;
}

double cpMs(const QString& from, const QString& to) {
    QFile::remove(to);
    QElapsedTimer clock;
    clock.start();
    if (QProcess::execute(QStringLiteral("cp"), {from, to}) != 0) throw std::runtime_error("cp failed");
    return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: tankora_backup_bench <shop folder> [runs]\n");
        return 2;
    }
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    const QString shop = QDir(args[1]).filePath(QStringLiteral("data/tankora.db"));
    if (!QFileInfo::exists(shop)) {
        std::fprintf(stderr, "no shop at %s\n", qPrintable(shop));
        return 2;
    }
    const QString work = QDir(args[1]).filePath(QStringLiteral("backup-bench"));
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    AppDb::setFolder(work);
    const QString db = AppDb::filePath();
    QFile::copy(shop, db);
    const QString backup = QDir(args[1]).filePath(QStringLiteral("backup-bench-copy.db"));

    const double inf = std::numeric_limits<double>::infinity();
    double cp = inf, made = inf, restored = inf, stall = 0;
    QStringList steps;
    try {
        for (int i = 0; i < runs; ++i) {
            cp = std::min(cp, cpMs(db, QDir(work).filePath(QStringLiteral("cp-copy.db"))));
            QFile::remove(QDir(work).filePath(QStringLiteral("cp-copy.db")));
            QString path;
            const Timed b = onWorker([&path] { path = Backup::makeBackupNow(); });
            made = std::min(made, b.ms);
            QFile::remove(backup);
            QFile::rename(path, backup);
            // A restore ends with the shop open again (the page check and open included).
            // Its steps' times, for the breakdown of the last run.
            steps.clear();
            QElapsedTimer since;
            Backup::setStepHook([&steps, &since](const char* name) {
                steps << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(double(since.nsecsElapsed()) / 1e6, 0, 'f', 1);
            });
            const Timed r = onWorker([&backup, &since, &steps] {
                since.start();
                Backup::restoreNow(backup);
                steps << QStringLiteral("renamed %1").arg(double(since.nsecsElapsed()) / 1e6, 0, 'f', 1);
                (void)AppDb::db();
                steps << QStringLiteral("opened %1").arg(double(since.nsecsElapsed()) / 1e6, 0, 'f', 1);
            });
            Backup::setStepHook({});
            restored = std::min(restored, r.ms);
            stall = std::max({stall, b.longestStallMs, r.longestStallMs});
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    AppDb::shutdown();
    QTextStream out(stdout);
    out << QStringLiteral("file %1 MB, best of %2\n")
               .arg(double(QFileInfo(db).size()) / 1e6, 0, 'f', 1)
               .arg(runs);
    out << QStringLiteral("cp %1 ms\nbackup %2 ms (%3x cp)\nrestore %4 ms (%5x cp)\nlongest UI stall %6 ms\n")
               .arg(cp, 0, 'f', 1)
               .arg(made, 0, 'f', 1)
               .arg(made / cp, 0, 'f', 2)
               .arg(restored, 0, 'f', 1)
               .arg(restored / cp, 0, 'f', 2)
               .arg(stall, 0, 'f', 1);
    out << QStringLiteral("restore steps of the last run (ms from its start): %1\n").arg(steps.join(QStringLiteral(", ")));
    QDir(work).removeRecursively();
    QFile::remove(backup);
    return 0;
}
