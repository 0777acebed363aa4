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

#include <atomic>
#include <cerrno>
#include <cstring>

#include <sqlite3.h>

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
using namespace Qt::StringLiterals;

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

// A disk that cannot read one page of the shop's file: a file system over the unix one
// whose reads of the database file at that page fail as a failing disk's do
// (SQLITE_IOERR_READ), while `page` is set. Everything else passes through.
struct UnreadablePage {
    static constexpr const char* kName = "tst-unreadable-page";
    static inline std::atomic<qint64> page{-1};  // from the file's start, counting from 0

    struct File {
        sqlite3_file head;
        sqlite3_file* real;
        bool main;
    };
    static sqlite3_vfs* real() { return sqlite3_vfs_find("unix"); }
    static sqlite3_file* below(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int close(sqlite3_file* f) { return below(f)->pMethods->xClose(below(f)); }
    static int read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
        const qint64 bad = page.load();
        if (reinterpret_cast<File*>(f)->main && bad >= 0 && at < (bad + 1) * kPage && at + n > bad * kPage)
            return SQLITE_IOERR_READ;
        return below(f)->pMethods->xRead(below(f), out, n, at);
    }
    static int write(sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
        return below(f)->pMethods->xWrite(below(f), in, n, at);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size) { return below(f)->pMethods->xTruncate(below(f), size); }
    static int sync(sqlite3_file* f, int flags) { return below(f)->pMethods->xSync(below(f), flags); }
    static int fileSize(sqlite3_file* f, sqlite3_int64* size) {
        return below(f)->pMethods->xFileSize(below(f), size);
    }
    static int lock(sqlite3_file* f, int level) { return below(f)->pMethods->xLock(below(f), level); }
    static int unlock(sqlite3_file* f, int level) { return below(f)->pMethods->xUnlock(below(f), level); }
    static int reserved(sqlite3_file* f, int* out) {
        return below(f)->pMethods->xCheckReservedLock(below(f), out);
    }
    static int control(sqlite3_file* f, int op, void* arg) {
        return below(f)->pMethods->xFileControl(below(f), op, arg);
    }
    static int sectorSize(sqlite3_file* f) { return below(f)->pMethods->xSectorSize(below(f)); }
    static int characteristics(sqlite3_file* f) {
        return below(f)->pMethods->xDeviceCharacteristics(below(f));
    }
    static inline const sqlite3_io_methods kMethods = {1,        close,  read,     write,     truncate,
                                                       sync,     fileSize, lock,   unlock,    reserved,
                                                       control,  sectorSize, characteristics, nullptr, nullptr,
                                                       nullptr,  nullptr, nullptr, nullptr};

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
        auto* file = reinterpret_cast<File*>(f);
        file->head.pMethods = nullptr;
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        file->main = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        const int rc = real()->xOpen(real(), name, file->real, flags, out);
        if (rc != SQLITE_OK) return rc;
        file->head.pMethods = &kMethods;
        return SQLITE_OK;
    }
    static void install() {
        static sqlite3_vfs vfs;
        if (sqlite3_vfs_find(kName)) return;
        vfs = *real();
        vfs.pNext = nullptr;
        vfs.zName = kName;
        vfs.szOsFile = int(sizeof(File)) + real()->szOsFile;
        vfs.xOpen = &open;
        sqlite3_vfs_register(&vfs, 0);
    }
};
static_assert(sizeof(UnreadablePage::File) % 8 == 0, "the file below must stay aligned");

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
    qint64 settingsPage_ = 0;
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
            SQLite::Statement settings(AppDb::db(), "SELECT pageno FROM dbstat WHERE name = 'settings' LIMIT 1");
            QVERIFY(settings.executeStep());
            settingsPage_ = settings.getColumn(0).getInt64() - 1;
        }
        UnreadablePage::install();
        AppDb::close();
        sound_ = bytesOf(AppDb::filePath());
        QVERIFY(sound_.size() >= 8 * kPage);
    }

    void cleanup() {
        workerActsAs(0, 0);
        AppDb::close();
        UnreadablePage::page = -1;
        AppDb::setVfs({});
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
            holder.start(tankora::testing::buildPath(TANKORA_SHOP_CHILD), {QStringLiteral("lock")});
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

    // A page the disk cannot read, found by the first screen's reads or by the page
    // check after it: the words say the disk may be failing and that a backup can be
    // restored, in the shop's language; the file stays as it was.
    void anUnreadablePageSaysTheDiskMayBeFailing_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("settings");  // the settings' own page, read before the first screen
        QTest::addColumn<QString>("message");
        const QString english =
            u"The disk could not read or write the data file, so it could not be opened. The disk may be "
            "failing: copy the file below to another disk or a USB drive now. A backup can then be restored: "
            "move the file out of its folder, start Tankora again and choose Restore backup in Settings."_s;
        QTest::newRow("a customers page, English") << u"en"_s << false << english;
        QTest::newRow("the settings page, English") << u"en"_s << true << english;
        QTest::newRow("a customers page, Roman Urdu")
            << u"ur"_s << false
            << u"Disk data file ko parh ya likh nahi saki, is liye woh khul nahi saki. Ho sakta hai disk kharab "
               "ho rahi ho: neeche wali file abhi kisi aur disk ya USB drive par copy karein. Phir backup wapas "
               "laya ja sakta hai: file ko us ke folder se bahar move karein, Tankora dobara shuru karein aur "
               "Settings mein Backup restore karein chunein."_s;
    }
    void anUnreadablePageSaysTheDiskMayBeFailing() {
        QFETCH(QString, lang);
        QFETCH(bool, settings);
        QFETCH(QString, message);
        QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tankora-start-XXXXXX"));
        QVERIFY(root.isValid());
        const QString file = root.path() + QStringLiteral("/data/tankora.db");
        QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/data")));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(sound_), sound_.size());
        }
        {
            SQLite::Database shop(file.toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement set(shop, "INSERT OR REPLACE INTO settings (key, value) VALUES ('lang', ?)");
            set.bind(1, lang.toStdString());
            set.exec();
        }
        const QByteArray bytes = bytesOf(file);
        AppDb::close();
        qputenv("TANKORA_DATA_DIR", root.path().toUtf8());
        AppDb::setVfs(UnreadablePage::kName);
        UnreadablePage::page = settings ? settingsPage_ : customersPage_;
        {
            MainWindow r(30000);
            QVERIFY(r.startup.settled());
            QVERIFY(r.startup.failed());
            QCOMPARE(r.startup.exitCode(0), 1);
            QWidget* view = r.window.centralWidget();
            QCOMPARE(textOf(view, QStringLiteral("failureTitle")), strings::t("startup_failed"));
            QCOMPARE(textOf(view, QStringLiteral("failureMessage")), message);
            QCOMPARE(textOf(view, QStringLiteral("failureDetail")), QDir::toNativeSeparators(file));
            if (!settings) snap(&r.window, QStringLiteral("startup_unreadable_page_") + lang);
        }
        strings::setLang(QStringLiteral("en"));
        QCOMPARE(bytesOf(file), bytes);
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
