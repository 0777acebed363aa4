// The shop file through power cuts. A kill (tst_crash_safety) keeps every write the
// operating system accepted; a power cut keeps only what was synced, and of the rest any
// part, torn and out of order. The writer of the crash test runs in this process on a
// file system layer that loses power (power_cut_vfs.h) at a random write, truncate, sync
// or delete call, again and again; after each cut the file as the disk would hold it is
// opened on SQLite's own VFS and must be sound: intact, every document whole or absent,
// the caches equal to their moves, and every write reported done before the cut there.
// TANKORA_POWERCUT_SEED replays a run (its seed is printed); TANKORA_POWERCUT_CUTS sets
// the cuts of each loss mode (150 by default).
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <SQLiteCpp/SQLiteCpp.h>

#include <exception>
#include <limits>
#include <string>

#include "data/db.h"
#include "data/repo.h"
#include "power_cut_vfs.h"
#include "shop_audit.h"
#include "shop_writer.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

Q_DECLARE_METATYPE(tankora::testing::PowerCutVfs::Loss)

namespace {

PowerCutVfs& vfs() {
    return PowerCutVfs::instance();
}

// A journal beside the file whose header is written: the next opening rolls back.
bool hotJournal() {
    QFile journal(AppDb::filePath() + QStringLiteral("-journal"));
    return journal.open(QIODevice::ReadOnly) && journal.size() > 0 && journal.read(8) != QByteArray(8, '\0');
}

void removeWithJournal(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

}  // namespace

class TstPowerCut : public QObject {
    Q_OBJECT

    WriteLedger known_;
    quint32 seed_ = 0;

    // The shop as set up, put back now and then so that a long run's checks stay quick.
    static QString baseCopy() { return dataDir().path() + QStringLiteral("/base.db"); }
    void restartShop() {
        removeWithJournal(AppDb::filePath());
        QVERIFY(QFile::copy(baseCopy(), AppDb::filePath()));
        known_ = WriteLedger();
        known_.startFromFile();
        AppDb::close();
    }

    // The file as the disk holds it after the cut, opened as the app opens it: sound, and
    // holding what was reported. Empty when so; else what is wrong.
    QStringList problemsAfterReboot() {
        try {
            const std::string verdict = AppDb::db().execAndGet("PRAGMA integrity_check").getString();
            if (verdict != "ok") return {QString::fromStdString(verdict)};
        } catch (const std::exception& e) {
            return {QString::fromUtf8(e.what())};
        }
        QStringList out = invariantProblems() + documentProblems();
        const int off = known_.reconcile();
        if (off > 1)
            out << QStringLiteral(
                       "%1 writes reported done are missing or more than one unreported write is "
                       "stored (1000 for each missing)")
                       .arg(off);
        return out;
    }

  private slots:
    void initTestCase() {
        seed_ = qEnvironmentVariableIntValue("TANKORA_POWERCUT_SEED");
        if (seed_ == 0) seed_ = QRandomGenerator::global()->bounded(1u, 1000000u);
        qInfo("TANKORA_POWERCUT_SEED=%u", seed_);
        (void)vfs();
        writerShop();
        known_.startFromFile();
        QVERIFY(checkInvariants());
        AppDb::close();
        QVERIFY(QFile::copy(AppDb::filePath(), baseCopy()));
    }

    void cleanup() {
        AppDb::close();
        AppDb::setVfs({});
    }

    // The layer itself, on a bare connection: what a cut right after two commits leaves,
    // by the connection's sync setting. Without syncs nothing stays; FULL commits by
    // deleting the journal without syncing the folder, so the last commit's journal comes
    // back and rolls it back; EXTRA syncs the folder and keeps both.
    void cutRightAfterTwoCommits_data() {
        QTest::addColumn<QString>("synchronous");
        QTest::addColumn<int>("rows");
        QTest::newRow("OFF") << QStringLiteral("OFF") << 0;
        QTest::newRow("FULL") << QStringLiteral("FULL") << 1;
        QTest::newRow("EXTRA") << QStringLiteral("EXTRA") << 2;
    }
    void cutRightAfterTwoCommits() {
        QFETCH(QString, synchronous);
        QFETCH(int, rows);
        const std::string path = (dataDir().path() + QStringLiteral("/bare.db")).toStdString();
        removeWithJournal(QString::fromStdString(path));
        {
            SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec("CREATE TABLE t (x INTEGER)");
        }
        vfs().arm(0, PowerCutVfs::Loss::Unsynced, 1);
        {
            SQLite::Database db(path, SQLite::OPEN_READWRITE, 0, PowerCutVfs::kName);
            db.exec("PRAGMA synchronous = " + synchronous.toStdString());
            db.exec("INSERT INTO t VALUES (1)");
            db.exec("INSERT INTO t VALUES (2)");
            QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM t").getInt(), 2);
            vfs().cutNow();
        }
        vfs().reboot();
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        QCOMPARE(db.execAndGet("PRAGMA integrity_check").getString(), std::string("ok"));
        QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM t").getInt(), rows);
    }

    // Each kind of save the app makes, the power cut the moment it returned: it is there.
    void saveThatReturnedSurvivesACut_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sale") << QStringLiteral("sale");
        QTest::newRow("payment") << QStringLiteral("payment");
        QTest::newRow("purchase") << QStringLiteral("purchase");
    }
    void saveThatReturnedSurvivesACut() {
        QFETCH(QString, kind);
        AppDb::setVfs(PowerCutVfs::kName);
        vfs().arm(0, PowerCutVfs::Loss::Unsynced, 1);
        QStringList said;
        ShopWriter w(7, [&](const std::string& line) { said << QString::fromStdString(line); });
        // A sale can be refused (stock run out) and a purchase can pick no line: try again.
        for (int i = 0; i < 20 && (said.isEmpty() || said.first().startsWith(QLatin1String("refused")));
             ++i) {
            said.clear();
            if (kind == QLatin1String("sale"))
                w.sale();
            else if (kind == QLatin1String("payment"))
                w.payment();
            else
                w.purchase();
        }
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(kind + QLatin1Char(' ')), qPrintable(said.first()));
        vfs().cutNow();
        for (const QString& line : said) QVERIFY(known_.note(line));
        AppDb::close();
        AppDb::setVfs({});
        vfs().reboot();
        const QStringList problems = problemsAfterReboot();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    }

    void powerCutsLeaveASoundShop_data() {
        QTest::addColumn<PowerCutVfs::Loss>("loss");
        QTest::newRow("unsynced lost") << PowerCutVfs::Loss::Unsynced;
        QTest::newRow("torn and reordered") << PowerCutVfs::Loss::TornReordered;
    }
    void powerCutsLeaveASoundShop() {
        QFETCH(PowerCutVfs::Loss, loss);
        // Each mode has its own sequence from the run's seed, the one shop going on.
        QRandomGenerator rng(seed_ * 2 + (loss == PowerCutVfs::Loss::Unsynced ? 0 : 1));
        int cuts = qEnvironmentVariableIntValue("TANKORA_POWERCUT_CUTS");
        // The normal run is bounded in time too (on a slow machine); a run asked for by
        // hand makes all its cuts.
        const qint64 budgetMs = cuts > 0 ? std::numeric_limits<qint64>::max() : 30000;
        if (cuts <= 0) cuts = 150;

        int writes = 0;
        QSet<QString> kinds;  // of the writes reported
        int writesSoFar = known_.writes();
        int hot = 0;
        int unsynced = 0;
        int torn = 0;
        int namesUnsynced = 0;
        int afterSave = 0;  // cuts that came after a save of their run had returned
        int made = 0;
        QElapsedTimer clock;
        clock.start();
        for (int cycle = 1; cycle <= cuts && clock.elapsed() < budgetMs; ++cycle) {
            ++made;
            if (cycle % 200 == 0) {
                restartShop();
                if (QTest::currentTestFailed()) return;
                writesSoFar = known_.writes();
            }
            // A save makes some 30 to 150 calls (three per page its journal keeps): the cut
            // lands anywhere in the first few saves of the run.
            const quint64 cutAt = rng.bounded(1u, 250u);
            vfs().arm(cutAt, loss, rng.generate());
            AppDb::setVfs(PowerCutVfs::kName);
            QStringList said;
            try {
                ShopWriter w(rng.generate(),
                             [&](const std::string& line) { said << QString::fromStdString(line); });
                while (!vfs().isCut()) w.step();
            } catch (const std::exception& e) {
                // Only the cut may stop the writer.
                QVERIFY2(vfs().isCut(), e.what());
            }
            for (const QString& line : said) {
                QVERIFY(known_.note(line));
                kinds.insert(line.section(QLatin1Char(' '), 0, 0));
            }
            if (known_.writes() > writesSoFar) ++afterSave;
            writes += known_.writes() - writesSoFar;
            writesSoFar = known_.writes();
            AppDb::close();
            AppDb::setVfs({});
            const PowerCutVfs::CutFigures figures = vfs().lastCut();
            unsynced += figures.unsyncedWrites;
            torn += figures.tornWrites;
            namesUnsynced += figures.namesUnsynced;
            const QString state = vfs().describe();
            vfs().reboot();
            if (hotJournal()) ++hot;

            const QStringList problems = problemsAfterReboot();
            QVERIFY2(problems.isEmpty(),
                     qPrintable(QStringLiteral("cut %1 (TANKORA_POWERCUT_SEED=%2): %3; %4")
                                    .arg(cycle)
                                    .arg(seed_)
                                    .arg(problems.join(QStringLiteral("; ")), state)));
            AppDb::close();
        }
        qInfo(
            "%d power cuts in %lld ms (%d after a save had returned): %d writes reported, %d unsynced "
            "writes at the cuts (%d torn), %d unsynced names, %d rollbacks at reboot",
            made, qint64(clock.elapsed()), afterSave, writes, unsynced, torn, namesUnsynced, hot);
        // Not vacuous: saves returned before cuts, cuts found work not yet synced, and the
        // reboots had interrupted saves to roll back.
        QVERIFY(afterSave > 0);
        QVERIFY(unsynced > 0);
        QVERIFY(hot > 0);
        if (loss == PowerCutVfs::Loss::TornReordered) QVERIFY(torn > 0);
        for (const char* kind : {"sale", "payment"}) QVERIFY2(kinds.contains(QLatin1String(kind)), kind);
    }
};

TANKORA_TEST_MAIN(TstPowerCut)
#include "tst_power_cut.moc"
