// A writer process recording sales, payments and purchases is killed (SIGKILL) at random
// moments, again and again, on one shop file. After every kill the file is opened again
// (rolling back the interrupted write) and must be sound: intact, every document whole or
// absent, the caches equal to their moves, and every write the writer saw return still
// there. TANKORA_CRASH_SEED replays a run (its seed is printed).
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <signal.h>

#include "data/db.h"
#include "data/repo.h"
#include "shop_audit.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

// Lines of `out` up to its last newline, taken out of it.
QStringList takeLines(QByteArray& out) {
    const qsizetype end = out.lastIndexOf('\n');
    if (end < 0) return {};
    const QStringList lines = QString::fromUtf8(out.left(end)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    out.remove(0, end + 1);
    return lines;
}

}  // namespace

class TstCrashSafety : public QObject {
    Q_OBJECT

    WriteLedger known_;

  private slots:
    void initTestCase() {
        writerShop();
        known_.startFromFile();
        QVERIFY(checkInvariants());
        AppDb::close();
    }

    void killedWriterLeavesASoundFile() {
        quint32 seed = qEnvironmentVariableIntValue("TANKORA_CRASH_SEED");
        if (seed == 0) seed = QRandomGenerator::global()->bounded(1u, 1000000u);
        qInfo("TANKORA_CRASH_SEED=%u", seed);
        QRandomGenerator rng(seed);

        const int maxCycles = 60;
        const qint64 budgetMs = 40000;
        QElapsedTimer clock;
        clock.start();
        int cycles = 0;
        int midWrite = 0;
        int hot = 0;
        while (cycles < maxCycles && clock.elapsed() < budgetMs) {
            ++cycles;
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(tankora::testing::buildPath(TANKORA_SHOP_CHILD),
                    {QStringLiteral("write"), QString::number(seed + cycles)});
            QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));

            QByteArray out;
            QElapsedTimer wait;
            wait.start();
            while (!out.contains("ready\n") && p.state() == QProcess::Running && wait.elapsed() < 30000) {
                p.waitForReadyRead(1000);
                out += p.readAllStandardOutput();
            }
            QVERIFY2(out.contains("ready\n"), out.constData());

            // Let it write for a while, then kill it wherever it is.
            const int delay = int(rng.bounded(5, 300));
            QElapsedTimer run;
            run.start();
            while (run.elapsed() < delay && p.state() == QProcess::Running) {
                p.waitForReadyRead(std::max(1, int(delay - run.elapsed())));
                out += p.readAllStandardOutput();
            }
            QVERIFY2(p.state() == QProcess::Running, out.constData());  // it must not stop by itself
            ::kill(pid_t(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(10000));
            out += p.readAllStandardOutput();
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
            for (const QString& line : takeLines(out)) QVERIFY(known_.note(line));

            // A journal left behind means the kill landed inside a write; one with its
            // header written (hot) means the file had been changed and must be rolled back.
            QFile journal(AppDb::filePath() + QStringLiteral("-journal"));
            if (journal.open(QIODevice::ReadOnly) && journal.size() > 0) {
                ++midWrite;
                if (journal.read(8) != QByteArray(8, '\0')) ++hot;
            }
            journal.close();

            // Opening rolls the interrupted write back.
            QCOMPARE(QString::fromStdString(AppDb::db().execAndGet("PRAGMA integrity_check").getString()),
                     QStringLiteral("ok"));
            QVERIFY(checkInvariants());
            const QStringList broken = documentProblems();
            QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QStringLiteral("; "))));
            const int off = known_.reconcile();
            QVERIFY2(off <= 1, qPrintable(QStringLiteral("cycle %1: %2 writes reported done are missing or "
                                                         "more than one unreported write is stored")
                                              .arg(cycles)
                                              .arg(off)));
            AppDb::close();
        }
        qInfo("%d kills (%d inside a write, %d of them rolled back), %d writes reported", cycles, midWrite,
              hot, known_.writes());
        // Not vacuous: the writers got work done and some kills hit a write under way.
        QVERIFY(known_.writes() > cycles);
        QVERIFY(midWrite > 0);
        QVERIFY(known_.hasSalesAndPayments());
    }
};

TANKORA_TEST_MAIN(TstCrashSafety)
#include "tst_crash_safety.moc"
