// A shop file damaged in the ways disks, copies and people damage files, a data folder
// the app may not write, and a file another process holds locked: opening gives a
// readable DbError and leaves the user's file byte for byte as it was; it never crashes
// and never puts a new shop in the old one's place. Also when the page check is left to
// the worker's next job (start-up's opening): nothing writes before it.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <signal.h>
#include <unistd.h>

#include "core/strings.h"
#include "data/db.h"
#include "data/repo.h"
#include "db_test_util.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

constexpr int kPage = 4096;

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray randomBytes(qsizetype n, quint32 seed) {
    QRandomGenerator rng(seed);
    QByteArray out(n, '\0');
    for (char& c : out) c = char(rng.bounded(256));
    return out;
}

// A shop of several hundred records, so its tables spread over many pages.
QByteArray soundShopFile() {
    const Shop shop = smallShop();
    for (int i = 0; i < 150; ++i)
        addCustomer(QStringLiteral("Customer %1").arg(QChar(u'A' + i % 26)), i, QStringLiteral("retail"),
                    QString(), QStringLiteral("House %1, Street %2, Gulberg, Lahore").arg(i).arg(i * 7));
    const qint64 c = addCustomer(QStringLiteral("Ahmed Khan"));
    SaleOpts paid;
    paid.paid = 1000;
    for (int i = 0; i < 5; ++i) sell(c, {cylLine(shop.cyl11, 1, 1)}, paid);
    AppDb::close();
    return fileBytes(AppDb::filePath());
}

// The error of one opening attempt, or an empty text when the file opened.
QString openError() {
    try {
        (void)AppDb::db();
        return {};
    } catch (const DbError& e) {
        return e.message();
    }
}

// The translated message of a job's DbError, another failure's text, or an empty text
// when the job succeeded.
template <class T>
QString errorOf(QFuture<T> f) {
    try {
        f.waitForFinished();
        return {};
    } catch (const DbError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

QFuture<int> readSettings() {
    return AppDb::run([] { return int(Repo::getSettings().size()); });
}
QFuture<void> writeSettings() {
    return AppDb::run([] { Repo::saveSettings({{QStringLiteral("shop_name"), QStringLiteral("Written")}}); });
}

// Runs `shop_child open` on `dataDir`, as the unprivileged user when this test is root
// (root writes anywhere, so a read-only folder would prove nothing).
struct ChildOpen {
    int exitCode = -1;
    QString output;
};
ChildOpen openInChild(const QString& dataDir) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TANKORA_DATA_DIR"), dataDir);
    // Leak checking needs to trace its own threads, which a process that changed its
    // user may not do.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] {
        if (::geteuid() == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(97);
        }
    });
    p.start(tankora::testing::buildPath(TANKORA_SHOP_CHILD), {QStringLiteral("open")});
    ChildOpen out;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return out;
    out.exitCode = p.exitCode();
    out.output = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return out;
}

}  // namespace

class TstDbDamage : public QObject {
    Q_OBJECT

    QByteArray sound_;

  private slots:
    void initTestCase() {
        strings::setLang(QStringLiteral("en"));
        sound_ = soundShopFile();
        QVERIFY(sound_.size() >= 8 * kPage);
    }

    void init() { removeDbFile(); }
    void cleanupTestCase() { removeDbFile(); }

    void damagedFileIsRefusedUntouched_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray& s = sound_;
        const qsizetype pages = s.size() / kPage;
        QTest::newRow("cut to half its pages") << s.left((pages / 2) * kPage);
        QTest::newRow("cut inside a page") << s.left((pages / 2) * kPage + 1234);
        QTest::newRow("last page lost") << s.left(s.size() - kPage);
        QTest::newRow("only the first page") << s.left(kPage);
        QTest::newRow("cut inside the header") << s.left(60);

        QByteArray garbage = s;
        garbage.replace(kPage * (pages / 2), kPage, randomBytes(kPage, 7));
        QTest::newRow("a page in the middle overwritten") << garbage;
        QByteArray zeroed = s;
        zeroed.replace(kPage * (pages - 2), kPage, QByteArray(kPage, '\0'));
        QTest::newRow("a page near the end zeroed") << zeroed;
        QTest::newRow("random bytes behind a sound header") << s.left(100) + randomBytes(s.size() - 100, 11);
        QTest::newRow("random bytes") << randomBytes(s.size(), 13);
        QByteArray flipped = s;
        for (qsizetype at = kPage + 700; at < flipped.size(); at += 3 * kPage)
            flipped[at] = char(~flipped[at]);
        QTest::newRow("a byte flipped every third page") << flipped;
    }

    void damagedFileIsRefusedUntouched() {
        QFETCH(QByteArray, bytes);
        const QString path = AppDb::filePath();
        writeFile(path, bytes);
        // Twice: a refused file stays refused and is never replaced by a new shop.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QString error = openError();
            QCOMPARE(error, strings::t("db_open_failed"));
            QVERIFY(!AppDb::isOpen());
        }
        QCOMPARE(fileBytes(path), bytes);
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
    }

    void damageFoundByTheLaterCheckIsRefusedUntouched_data() { damagedFileIsRefusedUntouched_data(); }

    void damageFoundByTheLaterCheckIsRefusedUntouched() {
        QFETCH(QByteArray, bytes);
        const QString path = AppDb::filePath();
        writeFile(path, bytes);
        AppDb::checkPagesLater();
        // Both queued before the read opens the file, so the write waits in the queue
        // when the check is left: it still runs after the check.
        QSemaphore gate;
        AppDb::run([&gate] { gate.acquire(); });
        QFuture<int> read = readSettings();
        QFuture<void> write = writeSettings();
        gate.release();
        const QString readError = errorOf(read);
        const QString checkError = errorOf(AppDb::pageCheck());
        // Refused when it opened, or found by the check (a read of a broken page may
        // fail before the check, with the database's own words).
        QVERIFY2(readError == strings::t("db_open_failed") || checkError == strings::t("db_open_failed"),
                 qPrintable(readError + QStringLiteral(" / ") + checkError));
        QCOMPARE(errorOf(write), strings::t("db_open_failed"));
        QCOMPARE(errorOf(readSettings()), strings::t("db_open_failed"));
        QVERIFY(!AppDb::isOpen());
        // Closing forgets the refusal; the next opening checks again, at once.
        AppDb::close();
        QCOMPARE(openError(), strings::t("db_open_failed"));
        QCOMPARE(fileBytes(path), bytes);
        QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
    }

    void brokenPageBehindSoundSettingsIsFoundByTheCheck() {
        // The last page: the shop's rows, written after the schema and the settings.
        QByteArray bytes = sound_;
        bytes.replace(bytes.size() - kPage, kPage, randomBytes(kPage, 3));
        const QString path = AppDb::filePath();
        writeFile(path, bytes);
        // The check is held until the first read is done, as a long check of a large shop
        // would still run then.
        QSemaphore release;
        AppDb::setPageCheckStart([&] { release.acquire(); });
        struct Unhook {
            ~Unhook() { AppDb::setPageCheckStart({}); }
        } unhook;
        AppDb::checkPagesLater();
        // The settings lie on an early page: they read, and the first screen could show.
        QCOMPARE(errorOf(readSettings()), QString());
        QFuture<void> check = AppDb::pageCheck();
        release.release();
        QCOMPARE(errorOf(check), strings::t("db_open_failed"));
        // Once the check has failed, reads and writes alike are refused.
        QCOMPARE(errorOf(writeSettings()), strings::t("db_open_failed"));
        QCOMPARE(errorOf(readSettings()), strings::t("db_open_failed"));
        QVERIFY(!AppDb::isOpen());
        QCOMPARE(fileBytes(path), bytes);
    }

    void soundFileIsReadDuringItsCheckAndWrittenAfterIt() {
        const QString path = AppDb::filePath();
        writeFile(path, sound_);
        {
            // An interrupted sync left its flag set; an older build made no lookup indexes.
            SQLite::Database raw(s(path), SQLite::OPEN_READWRITE);
            raw.exec("UPDATE sync_flag SET applying = 1; DROP INDEX ix_sales_no;");
        }
        const QByteArray before = fileBytes(path);
        struct Seen {
            int applying = -1;
            int indexes = -1;
            QString shopName;
        };
        auto look = [] {
            SQLite::Database& db = AppDb::db();
            Seen seen;
            seen.applying = db.execAndGet("SELECT applying FROM sync_flag").getInt();
            seen.indexes =
                db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ix_sales_no'").getInt();
            seen.shopName = Repo::getSettings().value(QStringLiteral("shop_name"));
            return seen;
        };
        // The check is held at its start until the test lets it go.
        QSemaphore started;
        QSemaphore release;
        AppDb::setPageCheckStart([&] {
            started.release();
            release.acquire();
        });
        struct Unhook {
            ~Unhook() { AppDb::setPageCheckStart({}); }
        } unhook;
        AppDb::checkPagesLater();
        QFuture<Seen> firstRead = AppDb::run(look);
        QVERIFY(started.tryAcquire(1, 10000));
        // Reads are answered while the check runs, on the file as it is.
        QVERIFY(QTest::qWaitFor([&] { return firstRead.isFinished(); }, 10000));
        QCOMPARE(firstRead.result().applying, 1);
        QCOMPARE(firstRead.result().indexes, 0);
        QVERIFY(!AppDb::pageCheck().isFinished());

        // A write waits for the check (the job holds the worker meanwhile).
        QFuture<Seen> written = AppDb::run([&] {
            Repo::saveSettings({{QStringLiteral("shop_name"), QStringLiteral("Later")}});
            return look();
        });
        QTest::qWait(300);
        QVERIFY(!written.isFinished());
        QCOMPARE(fileBytes(path), before);

        release.release();
        QCOMPARE(errorOf(AppDb::pageCheck()), QString());
        QCOMPARE(errorOf(written), QString());
        // The open-time writes came before it.
        QCOMPARE(written.result().applying, 0);
        QCOMPARE(written.result().indexes, 1);
        QCOMPARE(written.result().shopName, QStringLiteral("Later"));
    }

    void writeInsideAReadTransactionIsRefusedNotDeadlocked() {
        writeFile(AppDb::filePath(), sound_);
        QSemaphore release;
        AppDb::setPageCheckStart([&] { release.acquire(); });
        struct Unhook {
            ~Unhook() { AppDb::setPageCheckStart({}); }
        } unhook;
        AppDb::checkPagesLater();
        // The connection holds a shared lock here, which the open-time writes would wait
        // for while this write waited for them.
        QFuture<QString> refused = AppDb::run([] {
            SQLite::Database& db = AppDb::db();
            SQLite::Statement read(db, "SELECT id FROM customers");
            if (!read.executeStep()) return QStringLiteral("no customers");
            try {
                db.exec("UPDATE settings SET value = value");
            } catch (const SQLite::Exception& e) {
                return QString::number(e.getErrorCode());
            }
            return QStringLiteral("written");
        });
        QVERIFY(QTest::qWaitFor([&] { return refused.isFinished(); }, 10000));
        QCOMPARE(refused.result(), QString::number(SQLITE_AUTH));
        release.release();
        QCOMPARE(errorOf(AppDb::pageCheck()), QString());
        QCOMPARE(errorOf(writeSettings()), QString());
    }

    void closingStopsTheCheck() {
        writeFile(AppDb::filePath(), sound_);
        QSemaphore started;
        AppDb::setPageCheckStart([&] { started.release(); });
        struct Unhook {
            ~Unhook() { AppDb::setPageCheckStart({}); }
        } unhook;
        AppDb::checkPagesLater();
        QCOMPARE(errorOf(readSettings()), QString());
        QVERIFY(started.tryAcquire(1, 10000));
        AppDb::close();
        QVERIFY(AppDb::pageCheck().isFinished());
        // The next opening, not left for later, checks and writes at once.
        QCOMPARE(errorOf(writeSettings()), QString());
    }

    void soundFileStillOpens() {
        writeFile(AppDb::filePath(), sound_);
        QCOMPARE(openError(), QString());
        QVERIFY(checkInvariants());
        QCOMPARE(countOf("SELECT COUNT(*) FROM customers"), 151);
    }

    void readOnlyPlaces_data() {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<bool>("folderWritable");
        QTest::newRow("read-only folder, no file yet") << false << false;
        QTest::newRow("read-only folder with a shop file") << true << false;
        QTest::newRow("read-only shop file") << true << true;
    }

    void readOnlyPlaces() {
        QFETCH(bool, withFile);
        QFETCH(bool, folderWritable);
        QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tankora-ro-XXXXXX"));
        QVERIFY(root.isValid());
        QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                               QFile::ExeOther);
        const QString data = root.path() + QStringLiteral("/data");
        QVERIFY(QDir().mkpath(data));
        const QString file = data + QStringLiteral("/tankora.db");
        if (withFile) {
            writeFile(file, sound_);
            QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        const QFile::Permissions readOnlyDir = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QFile::setPermissions(data, folderWritable ? readOnlyDir | QFile::WriteOwner : readOnlyDir);

        const ChildOpen r = openInChild(root.path());
        QFile::setPermissions(data, readOnlyDir | QFile::WriteOwner);  // so the folder can be removed

        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.startsWith(QStringLiteral("error ") + strings::t("db_open_failed")),
                 qPrintable(r.output));
        QCOMPARE(QFile::exists(file), withFile);
        if (withFile) QCOMPARE(fileBytes(file), sound_);
        QVERIFY(!QFile::exists(file + QStringLiteral("-journal")));
    }

    void fileLockedByAnotherProcess() {
        const QString path = AppDb::filePath();
        writeFile(path, sound_);
        QProcess holder;
        holder.start(tankora::testing::buildPath(TANKORA_SHOP_CHILD), {QStringLiteral("lock")});
        QVERIFY(holder.waitForStarted(10000));
        QElapsedTimer wait;
        wait.start();
        QByteArray said;
        while (!said.contains("locked\n") && holder.state() == QProcess::Running && wait.elapsed() < 30000) {
            holder.waitForReadyRead(1000);
            said += holder.readAllStandardOutput();
        }
        QVERIFY2(said.contains("locked\n"), said.constData());

        const QString error = openError();
        ::kill(pid_t(holder.processId()), SIGKILL);
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(error, strings::t("db_open_failed"));
        QCOMPARE(fileBytes(path), sound_);

        // Once the other process lets go, the same file opens.
        QCOMPARE(openError(), QString());
        QCOMPARE(countOf("SELECT COUNT(*) FROM sales"), 5);
    }
};

TANKORA_TEST_MAIN(TstDbDamage)
#include "tst_db_damage.moc"
