// Backup and restore through power cuts. The file system layer that loses power beneath
// the shop file (data/power_cut_vfs.h) also sits beneath the copies, syncs, renames and
// removals a backup and a restore make beside SQLite (services/disk.h). One run, again
// and again: a backup of shop A (with an older backup in the folder), a restore of
// backup B, a backup of the restored shop, a restore of A; each run is cut at a random
// call. After each reboot the shop must open as the app opens it and be one shop, whole:
// the shop before the step under way or the one after it, and the restored one once a
// restore has returned. Every backup file must be whole, and the newest backup that
// returned (or a newer one) must be there.
// TANKORA_POWERCUT_SEED replays a run (its seed is printed); TANKORA_POWERCUT_CUTS sets
// the cuts of each loss mode.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "data/db.h"
#include "power_cut_vfs.h"
#include "services/backup.h"
#include "services/disk.h"
#include "shop_audit.h"
#include "shop_writer.h"
#include "support/shop_dump.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

Q_DECLARE_METATYPE(tankora::testing::PowerCutVfs::Loss)

namespace {

PowerCutVfs& vfs() {
    return PowerCutVfs::instance();
}

// The name SQLite gives a file (its folder with links resolved), so that the layer's
// calls from both sides meet on one name.
std::string nameOf(const QString& path) {
    const QFileInfo fi(path);
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return (folder + QLatin1Char('/') + fi.fileName()).toStdString();
}

// The real disk's calls, beneath the power-cut layer.
class CutDisk final : public Disk {
  public:
    void copy(const QString& from, const QString& to,
              const std::function<void(qint64, qint64)>& progress) override {
        vfs().copyFile(nameOf(from), nameOf(to), [&] { Disk::copy(from, to, progress); });
    }
    void sync(const QString& path) override { vfs().syncFile(nameOf(path)); }
    void rename(const QString& from, const QString& to) override {
        vfs().renameFile(nameOf(from), nameOf(to), [&] { Disk::rename(from, to); });
    }
    void remove(const QString& path) override {
        vfs().removeFile(nameOf(path), [&] { Disk::remove(path); });
    }
    void create(const QString& path) override {
        vfs().copyFile(nameOf(emptyFile()), nameOf(path), [&] { Disk::create(path); });
    }
    void syncFolder(const QString&) override { vfs().syncFolder(); }

  private:
    // What a new empty file holds, as the layer reads it.
    static QString emptyFile() {
        static QTemporaryDir dir;
        static const QString path = [] {
            const QString p = dir.filePath(QStringLiteral("empty"));
            QFile f(p);
            (void)f.open(QIODevice::WriteOnly);
            return p;
        }();
        return path;
    }
};

// A file as the checks see it: "ok" or what is wrong with it, and every row of every
// table as sorted text (two files hold the same shop when these are equal).
struct Seen {
    QString verdict;
    QStringList rows;
};
Seen look(SQLite::Database& db) {
    Seen out;
    try {
        out.verdict = QString::fromStdString(db.execAndGet("PRAGMA integrity_check").getString());
        if (out.verdict != QLatin1String("ok")) return out;
        out.rows = shopDump(db);
    } catch (const std::exception& e) {
        out.verdict = QString::fromUtf8(e.what());
    }
    return out;
}
Seen look(const QString& path) {
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        return look(db);
    } catch (const std::exception& e) {
        return {QString::fromUtf8(e.what()), {}};
    }
}

QString inFolder(const QString& name) {
    return QDir(AppDb::folder()).filePath(name);
}

bool isBackupName(const QString& name) {
    return name.startsWith(QLatin1String("Tankora_backup_")) && name.endsWith(QLatin1String(".db"));
}

// Somewhere outside the data folder, for the files a user would choose.
QString outside(const QString& name) {
    static QTemporaryDir dir;
    return dir.filePath(name);
}

const QString kOldBackup = QStringLiteral("Tankora_backup_20000101_0000.db");

}  // namespace

class TstBackupPowerCut : public QObject {
    Q_OBJECT

    CutDisk disk_;
    quint32 seed_ = 0;
    QString fileA_, fileB_;
    // The shops as dumps: A, the backup B as chosen (online) and as restored (offline).
    QStringList shopA_, fileDumpB_, shopB_;
    quint64 callsPerRun_ = 0;

    // One step of the run: a backup, or a restore of `file`; the shop before and after it.
    struct Step {
        QString restore;  // empty: a backup
        const QStringList* before;
        const QStringList* after;
    };
    std::vector<Step> steps() const {
        return {{{}, &shopA_, &shopA_},
                {fileB_, &shopA_, &shopB_},
                {{}, &shopB_, &shopB_},
                {fileA_, &shopB_, &shopA_}};
    }

    // What a run reached before the power went.
    struct Reached {
        int begun = -1;     // the step under way, or the last one
        int returned = -1;  // the last step that returned
        QString error;      // a failure that was not the power cut
    };

    // The folder as the runs start: shop A and an older backup (B as chosen).
    void resetFolder() {
        AppDb::close();
        testing::refuseOutsideTemp(AppDb::folder());
        for (const QString& n : QDir(AppDb::folder()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(inFolder(n));
        QVERIFY(QFile::copy(fileA_, AppDb::filePath()));
        QVERIFY(QFile::copy(fileB_, inFolder(kOldBackup)));
    }

    // Runs the steps on the layer until the power goes (at call `cutAt`; 0: after the last
    // step), then reboots.
    Reached runAndCut(quint64 cutAt, PowerCutVfs::Loss loss, quint32 seed) {
        Reached r;
        vfs().arm(cutAt, loss, seed);
        AppDb::setVfs(PowerCutVfs::kName);
        Disk::setCurrent(&disk_);
        const std::vector<Step> run = steps();
        try {
            for (int i = 0; i < int(run.size()); ++i) {
                r.begun = i;
                if (run[size_t(i)].restore.isEmpty())
                    (void)Backup::makeBackupNow();
                else
                    Backup::restoreNow(run[size_t(i)].restore);
                r.returned = i;
            }
        } catch (const std::exception& e) {
            // Only the cut may stop the run.
            if (!vfs().isCut()) r.error = QString::fromUtf8(e.what());
        }
        vfs().cutNow();
        AppDb::close();
        AppDb::setVfs({});
        Disk::setCurrent(nullptr);
        vfs().reboot();
        return r;
    }

    // The folder after the reboot, against what the run reached. Empty when sound.
    QStringList problemsAfter(const Reached& r) {
        QStringList out;
        if (!r.error.isEmpty()) out << QStringLiteral("the run failed: ") + r.error;
        const std::vector<Step> run = steps();
        const Step& at = run[size_t(r.begun)];
        // The shop, opened as the app opens it (a hot journal rolled back, every page read).
        Seen seen;
        try {
            seen = look(AppDb::db());
        } catch (const std::exception& e) {
            return out << QStringLiteral("the shop does not open: ") + QString::fromUtf8(e.what());
        }
        AppDb::close();
        if (seen.verdict != QLatin1String("ok")) return out << QStringLiteral("the shop: ") + seen.verdict;
        const QStringList& shop = seen.rows;
        const bool done = r.returned == r.begun;
        if (!(shop == *at.after || (!done && shop == *at.before)))
            out << QStringLiteral("the shop is neither the one before step %1 nor the one after it%2")
                       .arg(r.begun)
                       .arg(done ? QStringLiteral(" (it returned)") : QString());

        // Every backup whole: the older one, or one of a shop a backup step copied.
        QList<const QStringList*> made{&fileDumpB_};
        for (int i = 0; i <= r.begun; ++i)
            if (run[size_t(i)].restore.isEmpty()) made << run[size_t(i)].before;
        // The newest backup that returned, or the older one; or one under way.
        QList<const QStringList*> needed{&fileDumpB_};
        for (int i = 0; i <= r.begun; ++i) {
            if (!run[size_t(i)].restore.isEmpty()) continue;
            if (i <= r.returned) needed.clear();
            needed << run[size_t(i)].before;
        }
        bool found = false;
        for (const QString& n : QDir(AppDb::folder()).entryList(QDir::Files | QDir::Hidden)) {
            if (!isBackupName(n)) continue;
            const Seen backup = look(inFolder(n));
            if (backup.verdict != QLatin1String("ok")) {
                out << n + QStringLiteral(": ") + backup.verdict;
                continue;
            }
            const QStringList& dump = backup.rows;
            bool known = false;
            for (const QStringList* d : made) known = known || *d == dump;
            if (!known) out << n + QStringLiteral(" holds no shop that was backed up");
            for (const QStringList* d : needed) found = found || *d == dump;
        }
        if (!found) out << QStringLiteral("the newest backup that returned (or a newer one) is gone");
        return out;
    }

  private slots:
    void initTestCase() {
        seed_ = qEnvironmentVariableIntValue("TANKORA_POWERCUT_SEED");
        if (seed_ == 0) seed_ = QRandomGenerator::global()->bounded(1u, 1000000u);
        qInfo("TANKORA_POWERCUT_SEED=%u", seed_);
        (void)vfs();

        // Shop A; B is A with some sales, payments and purchases more, and online.
        writerShop();
        AppDb::db().exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('shop_name', 'Shop A')");
        AppDb::close();
        fileA_ = outside(QStringLiteral("a.db"));
        fileB_ = outside(QStringLiteral("b.db"));
        QVERIFY(QFile::copy(AppDb::filePath(), fileA_));
        ShopWriter w(seed_, [](const std::string&) {});
        for (int i = 0; i < 12; ++i) w.step();
        AppDb::db().exec(
            "INSERT OR REPLACE INTO settings (key, value) VALUES ('shop_name', 'Shop B'), "
            "('sync_mode', 'online'), ('sync_role', 'owner'), ('sync_cursor', '42')");
        AppDb::close();
        QVERIFY(QFile::copy(AppDb::filePath(), fileB_));
        shopA_ = look(fileA_).rows;
        fileDumpB_ = look(fileB_).rows;

        // B as a restore leaves it, taken on the real disk.
        resetFolder();
        Backup::restoreNow(fileB_);
        shopB_ = look(AppDb::filePath()).rows;
        QVERIFY(shopB_ != fileDumpB_);
        QVERIFY(shopB_ != shopA_);
        QVERIFY(!shopA_.isEmpty());

        // The whole run without a cut: how many calls it makes, and sound after it.
        resetFolder();
        const Reached r = runAndCut(0, PowerCutVfs::Loss::TornReordered, seed_);
        callsPerRun_ = vfs().calls();
        QCOMPARE(r.returned, int(steps().size()) - 1);
        const QStringList problems = problemsAfter(r);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        qInfo("%llu calls per run", callsPerRun_);
        QVERIFY(callsPerRun_ > 20);
    }

    void cleanup() {
        AppDb::close();
        AppDb::setVfs({});
        Disk::setCurrent(nullptr);
    }

    // Delete-all that has returned stays done: a power cut right after it must not bring
    // the deleted shop back, nor the backup beside it (their removal lasts only once the
    // folder is synced).
    void deleteAllStaysDoneAfterACut() {
        resetFolder();
        vfs().arm(0, PowerCutVfs::Loss::Unsynced, seed_);
        AppDb::setVfs(PowerCutVfs::kName);
        Disk::setCurrent(&disk_);
        (void)look(AppDb::db());
        Backup::deleteAllNow();
        vfs().cutNow();
        AppDb::close();
        AppDb::setVfs({});
        Disk::setCurrent(nullptr);
        vfs().reboot();
        QVERIFY(!QFileInfo::exists(AppDb::filePath()));
        QVERIFY(!QFileInfo::exists(inFolder(kOldBackup)));
    }

    // Delete-all cut at each of its calls in turn: after the reboot and the next start's
    // finishing of a marked deletion, the shop is untouched with its backup, or all gone.
    void deleteAllCutAtAnyCallEndsWhole_data() {
        QTest::addColumn<PowerCutVfs::Loss>("loss");
        QTest::newRow("unsynced lost") << PowerCutVfs::Loss::Unsynced;
        QTest::newRow("torn and reordered") << PowerCutVfs::Loss::TornReordered;
    }
    void deleteAllCutAtAnyCallEndsWhole() {
        QFETCH(PowerCutVfs::Loss, loss);
        const QStringList planted{kOldBackup, QStringLiteral("tankora.db")};
        quint64 calls = 0;
        int untouched = 0, finished = 0, gone = 0;
        for (quint64 cutAt = 0;; ++cutAt) {
            resetFolder();
            if (QTest::currentTestFailed()) return;
            vfs().arm(cutAt, loss, seed_ + quint32(cutAt));
            AppDb::setVfs(PowerCutVfs::kName);
            Disk::setCurrent(&disk_);
            bool returned = false;
            QString error;
            try {
                Backup::deleteAllNow();
                returned = true;
            } catch (const std::exception& e) {
                if (!vfs().isCut()) error = QString::fromUtf8(e.what());
            }
            if (cutAt == 0) calls = vfs().calls();
            vfs().cutNow();
            AppDb::close();
            AppDb::setVfs({});
            Disk::setCurrent(nullptr);
            vfs().reboot();
            const QString at = QStringLiteral("cut at call %1: ").arg(cutAt);
            QVERIFY2(error.isEmpty(), qPrintable(at + error));
            const QStringList after = QDir(AppDb::folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
            if (!returned && after == planted) {
                QCOMPARE(look(AppDb::filePath()).rows, shopA_);
                ++untouched;
            } else {
                if (Backup::finishMarkedDeletion()) ++finished;
                QVERIFY2(QDir(AppDb::folder()).entryList(QDir::Files | QDir::Hidden).isEmpty(),
                         qPrintable(at + after.join(QStringLiteral(", "))));
                ++gone;
            }
            if (cutAt == 0) {
                QVERIFY(returned);
                QVERIFY(calls > 3);
            }
            if (cutAt >= calls) break;
        }
        qInfo(
            "%llu calls: %d cuts left the shop untouched, %d all gone (%d of them finished at the next "
            "start)",
            calls, untouched, gone, finished);
        // Not vacuous: a mark made durable was always found and finished; and where unsynced
        // names are always lost, a cut at the mark itself left the shop untouched (a torn
        // cut may keep the mark's name, and the deletion is then finished).
        QVERIFY(finished > 0);
        if (loss == PowerCutVfs::Loss::Unsynced) QVERIFY(untouched > 0);
    }

    void powerCutsLeaveOneShopWhole_data() {
        QTest::addColumn<PowerCutVfs::Loss>("loss");
        QTest::newRow("unsynced lost") << PowerCutVfs::Loss::Unsynced;
        QTest::newRow("torn and reordered") << PowerCutVfs::Loss::TornReordered;
    }
    void powerCutsLeaveOneShopWhole() {
        QFETCH(PowerCutVfs::Loss, loss);
        QRandomGenerator rng(seed_ * 2 + (loss == PowerCutVfs::Loss::Unsynced ? 0 : 1));
        int cuts = qEnvironmentVariableIntValue("TANKORA_POWERCUT_CUTS");
        // Bounded in time in the normal run too (a slow machine), past the walk over every
        // call; a run asked for by hand makes all its cuts.
        const qint64 budgetMs = cuts > 0 ? std::numeric_limits<qint64>::max() : 20000;
        if (cuts <= 0) cuts = 100;

        // Cuts by the step under way, and those that came after a step had returned.
        std::vector<int> byStep(steps().size(), 0);
        int afterReturn = 0, unsynced = 0, torn = 0, names = 0, made = 0;
        QElapsedTimer clock;
        clock.start();
        // The walk over every call is made whole, however slow the machine.
        for (int cycle = 1; cycle <= cuts && (quint64(cycle) <= callsPerRun_ || clock.elapsed() < budgetMs);
             ++cycle) {
            ++made;
            resetFolder();
            if (QTest::currentTestFailed()) return;
            // The first cuts walk every call of the run once, in order; the rest land at random.
            const quint64 cutAt =
                quint64(cycle) <= callsPerRun_ ? quint64(cycle) : rng.bounded(1u, quint32(callsPerRun_) + 1);
            const quint32 tearSeed = rng.generate();
            const Reached r = runAndCut(cutAt, loss, tearSeed);
            const PowerCutVfs::CutFigures figures = vfs().lastCut();
            unsynced += figures.unsyncedWrites;
            torn += figures.tornWrites;
            names += figures.namesUnsynced;
            if (r.begun >= 0) ++byStep[size_t(r.begun)];
            if (r.returned >= 0) ++afterReturn;
            const QStringList problems =
                r.begun < 0 ? QStringList{QStringLiteral("nothing ran")} : problemsAfter(r);
            QVERIFY2(problems.isEmpty(),
                     qPrintable(QStringLiteral("cut %1 at call %2 (TANKORA_POWERCUT_SEED=%3): %4")
                                    .arg(cycle)
                                    .arg(cutAt)
                                    .arg(seed_)
                                    .arg(problems.join(QStringLiteral("; ")))));
        }
        qInfo(
            "%d power cuts in %lld ms (%d after a step had returned; by step under way: backup %d, "
            "restore %d, backup %d, restore %d): %d unsynced writes at the cuts (%d torn), %d unsynced names",
            made, qint64(clock.elapsed()), afterReturn, byStep[0], byStep[1], byStep[2], byStep[3], unsynced,
            torn, names);
        // Not vacuous: every step was cut into, and the cuts found work not yet durable.
        for (int n : byStep) QVERIFY(n > 0);
        QVERIFY(afterReturn > 0);
        QVERIFY(unsynced > 0);
        QVERIFY(names > 0);
        if (loss == PowerCutVfs::Loss::TornReordered) QVERIFY(torn > 0);
    }
};

TANKORA_TEST_MAIN(TstBackupPowerCut)
#include "tst_backup_power_cut.moc"
