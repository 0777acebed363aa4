// Start-up on a shop file that cannot be used: damaged, in a folder the app may not
// write, or held locked by another process. The window shows the readable failure
// message with its close button, the program's exit code is 1, and the user's file is
// left byte for byte as it was (or not created), also when the damage is found only
// after the first screen has shown. A Delete all that was stopped is finished before
// anything shows, or, refused again, stops the start with the words of what is left.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <signal.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include "core/strings.h"
#include "data/app_state.h"
#include "data/db.h"
#include "data/fault.h"
#include "services/backup.h"
#include "services/disk.h"
#include "support/app_test.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

constexpr int kPage = 4096;

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray randomBytes(qsizetype n, quint32 seed) {
    QRandomGenerator rng(seed);
    QByteArray out(n, '\0');
    for (char& c : out) c = char(rng.bounded(256));
    return out;
}

const QFile::Permissions kOpenDir = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
const QFile::Permissions kReadOnlyDir = kOpenDir & ~QFile::Permissions(QFile::WriteOwner);

// File access of the database worker as the unprivileged user, so that a read-only
// folder holds even when the test runs as root. Only that thread changes.
void workerActsAs(uid_t uid, gid_t gid) {
    if (::geteuid() != 0) return;
    AppDb::run([uid, gid] {
        ::setfsgid(gid);
        ::setfsuid(uid);
    }).waitForFinished();
}

// The real disk, refusing to remove the file named `name` (EACCES).
class RefusingDisk final : public Disk {
  public:
    explicit RefusingDisk(QString name) : name_(std::move(name)) {}
    void remove(const QString& path) override {
        if (QFileInfo(path).fileName() == name_)
            throw FileError(path, QString::fromLocal8Bit(std::strerror(EACCES)), EACCES);
        Disk::remove(path);
    }

  private:
    QString name_;
};

}  // namespace

class TstStartupDamage : public QObject {
    Q_OBJECT

    QByteArray sound_;
    qint64 customersPage_ = 0;  // from the file's start, counting from 0
    QByteArray dataDirBefore_;

    // Everything the failure view says, label by label: the heading, the translated
    // reason and where the file lies, never the database engine's own words.
    static void saysReasonAndPath(QWidget* view, const QString& file) {
        QCOMPARE(view->objectName(), QStringLiteral("startupFailure"));
        QCOMPARE(textOf(view, QStringLiteral("failureTitle")), strings::t("startup_failed"));
        QCOMPARE(textOf(view, QStringLiteral("failureMessage")), strings::t("db_open_failed"));
        QCOMPARE(textOf(view, QStringLiteral("failureDetail")), QDir::toNativeSeparators(file));
        QCOMPARE(visibleLabelTexts(view), (QStringList{strings::t("startup_failed"), strings::t("db_open_failed"),
                                     QDir::toNativeSeparators(file)}));
    }

  private slots:
    void initTestCase() {
        useAppStyle();
        strings::setLang(QStringLiteral("en"));
        dataDirBefore_ = qgetenv("TANKORA_DATA_DIR");
        // A real shop of many pages, made before any start-up keeps statements on the worker.
        const Shop shop = smallShop();
        for (int i = 0; i < 120; ++i)
            addCustomer(QStringLiteral("Customer %1").arg(i), 0, QStringLiteral("retail"), QString(),
                        QStringLiteral("House %1, Street %2, Model Town, Lahore").arg(i).arg(i * 3));
        sell(std::nullopt, {cylLine(shop.cyl11, 2)});
        // A leaf page of the customers table: start-up reads only the schema and the
        // settings, so a break there is found by the page check or the first screen's reads.
        {
            SQLite::Statement leaf(AppDb::db(),
                                   "SELECT pageno FROM dbstat WHERE name = 'customers' AND pagetype = 'leaf' "
                                   "ORDER BY pageno DESC LIMIT 1");
            QVERIFY(leaf.executeStep());
            customersPage_ = leaf.getColumn(0).getInt64() - 1;
        }
        AppDb::close();
        sound_ = bytesOf(AppDb::filePath());
        QVERIFY(sound_.size() >= 8 * kPage);
    }

    void cleanup() {
        workerActsAs(0, 0);
        AppDb::close();
        qputenv("TANKORA_DATA_DIR", dataDirBefore_);
        AppDb::setFolder(dataDir().path() + QStringLiteral("/data"));
    }

    void unusableFileEndsWithTheFailureMessage_data() {
        QTest::addColumn<QString>("place");     // "file", "read-only folder" or "locked"
        QTest::addColumn<QByteArray>("bytes");  // the file's content; null: no file
        const qsizetype pages = sound_.size() / kPage;
        QTest::newRow("cut to half its pages") << "file" << sound_.left((pages / 2) * kPage);
        QTest::newRow("cut inside a page") << "file" << sound_.left(3 * kPage + 77);
        QByteArray overwritten = sound_;
        overwritten.replace((pages / 2) * kPage, kPage, randomBytes(kPage, 5));
        QTest::newRow("a page in the middle overwritten") << "file" << overwritten;
        QTest::newRow("random bytes") << "file" << randomBytes(sound_.size(), 9);
        QTest::newRow("a text file") << "file" << QByteArray("Shop accounts, not a database\n").repeated(200);
        QTest::newRow("read-only folder with a shop file") << "read-only folder" << sound_;
        QTest::newRow("read-only folder, no file yet") << "read-only folder" << QByteArray();
        QTest::newRow("locked by another process") << "locked" << sound_;
    }

    void unusableFileEndsWithTheFailureMessage() {
        QFETCH(QString, place);
        QFETCH(QByteArray, bytes);
        QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tankora-start-XXXXXX"));
        QVERIFY(root.isValid());
        QFile::setPermissions(root.path(), kOpenDir);
        const QString data = root.path() + QStringLiteral("/data");
        QVERIFY(QDir().mkpath(data));
        QFile::setPermissions(data, kOpenDir);
        const QString file = data + QStringLiteral("/tankora.db");
        if (!bytes.isNull()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), bytes.size());
        }
        AppDb::close();
        qputenv("TANKORA_DATA_DIR", root.path().toUtf8());

        QProcess holder;
        if (place == QLatin1String("locked")) {
            holder.start(QStringLiteral(TANKORA_SHOP_CHILD), {QStringLiteral("lock")});
            QVERIFY(holder.waitForStarted(10000));
            QByteArray said;
            QElapsedTimer wait;
            wait.start();
            while (!said.contains("locked\n") && holder.state() == QProcess::Running &&
                   wait.elapsed() < 30000) {
                holder.waitForReadyRead(1000);
                said += holder.readAllStandardOutput();
            }
            QVERIFY2(said.contains("locked\n"), said.constData());
        }
        if (place == QLatin1String("read-only folder")) {
            QFile::setPermissions(data, kReadOnlyDir);
            workerActsAs(65534, 65534);
        }

        {
            // A locked file is waited for a few seconds before the opening gives up.
            MainWindow r(30000);
            QVERIFY(r.startup.settled());
            workerActsAs(0, 0);
            QFile::setPermissions(data, kOpenDir);
            if (holder.state() != QProcess::NotRunning) {
                ::kill(pid_t(holder.processId()), SIGKILL);
                QVERIFY(holder.waitForFinished(10000));
            }

            QVERIFY(r.startup.failed());
            QVERIFY(!r.startup.root());
            QCOMPARE(r.startup.exitCode(0), 1);
            QVERIFY(r.window.isVisible());
            QWidget* view = r.window.centralWidget();
            saysReasonAndPath(view, file);
            if (QTest::currentTestFailed()) return;
            if (QByteArray(QTest::currentDataTag()) == "random bytes")
                snap(&r.window, QStringLiteral("startup_not_a_database"));
            QVERIFY(click(view, QStringLiteral("closeAppButton")));
            QVERIFY(!r.window.isVisible());
        }
        QCOMPARE(QFile::exists(file), !bytes.isNull());
        if (!bytes.isNull()) QCOMPARE(bytesOf(file), bytes);
        QVERIFY(!QFile::exists(file + QStringLiteral("-journal")));
    }

    void markedDeletionIsFinishedFirst_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("finished: first-run setup shows") << false;
        QTest::newRow("the backup's removal refused again") << true;
    }
    void markedDeletionIsFinishedFirst() {
        QFETCH(bool, refused);
        QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tankora-start-XXXXXX"));
        QVERIFY(root.isValid());
        const QDir data(root.path() + QStringLiteral("/data"));
        QVERIFY(QDir().mkpath(data.path()));
        const QString file = data.filePath(QStringLiteral("tankora.db"));
        const QString backup = data.filePath(QStringLiteral("Tankora_backup_20261214_1331.db"));
        const QString web = data.filePath(QStringLiteral("tankora-data-20261214-1331.json"));
        for (const QString& p : {file, backup}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(sound_), sound_.size());
        }
        for (const QString& p : {web, file + QStringLiteral(".deleting")}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        AppDb::close();
        qputenv("TANKORA_DATA_DIR", root.path().toUtf8());
        RefusingDisk disk(QFileInfo(backup).fileName());
        if (refused) Disk::setCurrent(&disk);
        const auto back = qScopeGuard([] { Disk::setCurrent(nullptr); });
        {
            MainWindow r(30000);
            QVERIFY(r.startup.settled());
            if (!refused) {
                // Nothing of the deleted shop, in the window or the folder: a new shop's setup.
                QVERIFY(!r.startup.failed());
                QVERIFY(r.app());
                QVERIFY(!r.app()->setupDone());
                QCOMPARE(r.root()->rootKey(), QStringLiteral("en|Rs|setup"));
                QCOMPARE(data.entryList(QDir::Files).filter(QStringLiteral("Tankora_backup_")),
                         QStringList());
                QVERIFY(!QFile::exists(web));
                QVERIFY(!QFile::exists(file + QStringLiteral(".deleting")));
                QVERIFY(bytesOf(file) != sound_);
                return;
            }
            QVERIFY(r.startup.failed());
            QWidget* view = r.window.centralWidget();
            QCOMPARE(view->objectName(), QStringLiteral("startupFailure"));
            QCOMPARE(textOf(view, QStringLiteral("failureTitle")), strings::t("startup_failed"));
            const QString said = strings::t(
                "delete_all_unfinished_start",
                {{"file", QFileInfo(backup).fileName()},
                 {"why", strings::t("why_read_only")},
                 {"gone", QFileInfo(web).fileName()},
                 {"left", QFileInfo(backup).fileName() + QStringLiteral(", ") +
                              strings::t("delete_all_shop_file", {{"name", QStringLiteral("tankora.db")}})},
                 {"folder", QDir::toNativeSeparators(data.path())}});
            QCOMPARE(textOf(view, QStringLiteral("failureMessage")), said);
            r.snap(QStringLiteral("startup_delete_all_unfinished"));
        }
        // The shop was not opened, and the mark stays for the next start.
        QCOMPARE(bytesOf(file), sound_);
        QVERIFY(QFile::exists(file + QStringLiteral(".deleting")));
        QVERIFY(!QFile::exists(web));
    }

    void damageFoundAfterTheFirstScreenReplacesIt() {
        // A broken page far from the schema and the settings: they read, the root view
        // shows, and the page check that follows finds the damage.
        QByteArray bytes = sound_;
        bytes.replace(customersPage_ * kPage, kPage, randomBytes(kPage, 21));
        QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tankora-start-XXXXXX"));
        QVERIFY(root.isValid());
        const QString file = root.path() + QStringLiteral("/data/tankora.db");
        QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/data")));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), bytes.size());
        }
        AppDb::close();
        qputenv("TANKORA_DATA_DIR", root.path().toUtf8());
        {
            MainWindow r{MainWindow::NotStarted{}};
            bool rootShown = false;
            QFuture<void> save;
            connect(&r.startup, &app::Startup::shown, this, [&] {
                QWidget* shownRoot = r.startup.root();
                rootShown = shownRoot && r.window.centralWidget() == shownRoot && r.window.isVisible();
                // A change asked for at once waits for the check, and is refused.
                save = r.startup.appState()->save({{QStringLiteral("shop_name"), QStringLiteral("Written")}});
            });
            r.start(30000);
            QVERIFY(r.startup.settled());
            QVERIFY(rootShown);
            QVERIFY(r.startup.failed());
            QVERIFY(!r.startup.root());
            QCOMPARE(r.startup.exitCode(0), 1);
            QWidget* view = r.window.centralWidget();
            saysReasonAndPath(view, file);
            if (QTest::currentTestFailed()) return;
            QTRY_VERIFY(save.isFinished());
            QVERIFY_THROWS_EXCEPTION(DbError, save.waitForFinished());
            QVERIFY(click(view, QStringLiteral("closeAppButton")));
            QVERIFY(!r.window.isVisible());
        }
        QCOMPARE(bytesOf(file), bytes);
        QVERIFY(!QFile::exists(file + QStringLiteral("-journal")));
    }
};

TANKORA_TEST_MAIN(TstStartupDamage)
#include "tst_startup_damage.moc"
