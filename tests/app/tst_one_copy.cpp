// One copy of the app per data folder, and the clean-up of what unfinished work left. A
// second start on the same folder opens nothing of the shop and brings the running copy's
// window to the front; when it cannot reach it, it says so in the shop's language. A copy
// that was killed keeps no later start out, whichever user of the computer ran it. Taking
// the folder makes no file and writes nothing, so a disk with no room left holds the shop
// for one copy all the same. The first start that holds the folder removes what a restore
// or a backup that did not finish left there, and nothing else.
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSysInfo>

#include <optional>

#include <signal.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "app/startup.h"
#include "app/window_call.h"
#include "core/strings.h"
#include "data/app_state.h"
#include "data/db.h"
#include "data/one_copy.h"
#include "full_disk_vfs.h"
#include "services/disk.h"
#include "support/app_test.h"

using namespace tankora;
using namespace tankora::testing;
using namespace Qt::StringLiterals;

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

constexpr uid_t kOtherUser = 65534;
constexpr uid_t kThirdUser = 65533;

// File access of this thread as another user while it lives (only as root: an
// unprivileged test is that other user already for the files root made).
struct ActAs {
    explicit ActAs(uid_t uid) {
        if (::geteuid() != 0) return;
        ::setfsgid(uid);
        ::setfsuid(uid);
        on = true;
    }
    ~ActAs() {
        if (!on) return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    bool on = false;
};

// A folder in which no file can be made, as on a full disk: read-only for this thread
// while it lives. Reading and listing it still work.
struct NoRoom {
    explicit NoRoom(const QString& folder) : folder_(folder), as_(kOtherUser) {
        if (!as_.on) ::chmod(QFile::encodeName(folder).constData(), 0555);
    }
    ~NoRoom() {
        if (!as_.on) ::chmod(QFile::encodeName(folder_).constData(), 0755);
    }
    bool holds() const {
        QFile probe(QDir(folder_).filePath(u"probe"_s));
        return !probe.open(QIODevice::WriteOnly);
    }
    QString folder_;
    ActAs as_;
};

// What the folder holds, with every entry's size and time of change, and its own.
QStringList stateOf(const QString& folder) {
    QStringList out;
    const auto stamp = [](const QString& path) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) return u"gone"_s;
        return u"%1 %2.%3"_s.arg(qint64(st.st_size)).arg(qint64(st.st_mtim.tv_sec)).arg(qint64(st.st_mtim.tv_nsec));
    };
    out << u". "_s + stamp(folder);
    for (const QString& n : entries(folder)) out << n + u" "_s + stamp(QDir(folder).filePath(n));
    return out;
}

// A second process that holds the folder as a running copy does, and answers no call.
struct Holder {
    QProcess p;
    uid_t uid = 0;  // the user it runs as, when the test may choose one (root)
    bool start() {
        if (uid != 0 && ::geteuid() == 0) {
            const uid_t as = uid;
            p.setChildProcessModifier([as] {
                if (::setgid(as) != 0 || ::setuid(as) != 0) ::_exit(5);
            });
        }
        p.start(tankora::testing::buildPath(TANKORA_SHOP_CHILD), {u"claim"_s});
        if (!p.waitForStarted(10000)) return false;
        QByteArray said;
        while (!said.contains("\n") && p.state() == QProcess::Running) {
            p.waitForReadyRead(1000);
            said += p.readAllStandardOutput();
        }
        return said == "claimed\n";
    }
    void kill() {
        if (p.state() == QProcess::NotRunning) return;
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(10000);
    }
    ~Holder() { kill(); }
};

}  // namespace

class TstOneCopy : public QObject {
    Q_OBJECT

    QByteArray dataDirBefore_;
    QMap<QString, QByteArray> shops_;  // a set-up shop's file by its language

    // A fresh data folder for one case: TANKORA_DATA_DIR, with `shop` (when not empty)
    // as its file. Returns the data folder.
    QString freshFolder(QTemporaryDir& root, const QByteArray& shop = {}) {
        const QString data = root.path() + u"/data"_s;
        // Open to the other users of the computer, as a shared folder is.
        QFile::setPermissions(root.path(), QFile::Permissions(0x7755));
        QDir().mkpath(data);
        if (!shop.isEmpty()) put(data + u"/tankora.db"_s, shop);
        AppDb::close();
        qputenv("TANKORA_DATA_DIR", root.path().toUtf8());
        return data;
    }

  private slots:
    void initTestCase() {
        useAppStyle();
        dataDirBefore_ = qgetenv("TANKORA_DATA_DIR");
        // Made before any start-up keeps the statements on the database worker.
        for (const QString& lang : {u"en"_s, u"ur"_s}) {
            AppState app;
            app.loadNow();
            app.saveNow({{u"setup_done"_s, u"1"_s}, {u"shop_name"_s, u"Noor Gas"_s}, {u"lang"_s, lang}});
            AppDb::close();
            shops_[lang] = bytesOf(AppDb::filePath());
            QVERIFY(!shops_[lang].isEmpty());
            QFile::remove(AppDb::filePath());
        }
        strings::setLang(u"en"_s);
    }

    void cleanup() {
        AppDb::close();
        strings::setLang(u"en"_s);
        qputenv("TANKORA_DATA_DIR", dataDirBefore_);
        AppDb::setFolder(dataDir().path() + u"/data"_s);
    }

    // Killed in the middle of a restore or of Backup now: the next start removes the
    // restore copy (with its side files) and the backup cut short; finished backups, the
    // app's other files, the user's files and anything outside the data folder stay.
    void leftoversOfUnfinishedWorkGoAtStart() {
        QTemporaryDir root;
        const QString data = freshFolder(root, shops_[u"en"_s]);
        const QByteArray copy = shops_[u"en"_s];
        const QStringList gone = {u"Tankora_backup_20261214_1331.db.part"_s, u"tankora.db.restore"_s,
                                  u"tankora.db.restore-journal"_s};
        for (const QString& n : gone) put(data + u"/"_s + n, copy.left(copy.size() / 2));
        const QStringList stay = {u"Tankora_backup_20261214_1330.db"_s,
                                  u"tkr_support.json"_s,
                                  u"tkr_upload.json"_s,
                                  u"my notes.txt"_s,
                                  u"tankora.db.restore.txt"_s,
                                  u"Tankora_backup_20261214_1331.db.part.mine"_s,
                                  u"old/tankora.db.restore"_s,
                                  u"old/Tankora_backup_20200101_0000.db.part"_s};
        for (const QString& n : stay) put(data + u"/"_s + n, "kept");
        put(data + u"/Tankora_backup_20261214_1330.db"_s, copy);
        put(root.path() + u"/tankora.db.restore"_s, "not in the data folder");

        {
            MainWindow r(30000);
            QVERIFY(!r.startup.failed());
            QVERIFY(r.root());
            // Removed on the worker after the first frame.
            for (const QString& n : gone) QTRY_VERIFY2(!QFile::exists(data + u"/"_s + n), qPrintable(n));
            for (const QString& n : stay) QVERIFY2(QFile::exists(data + u"/"_s + n), qPrintable(n));
            QCOMPARE(bytesOf(data + u"/Tankora_backup_20261214_1330.db"_s), copy);
            QVERIFY(QFile::exists(root.path() + u"/tankora.db.restore"_s));
            QCOMPARE(r.app()->shopName(), u"Noor Gas"_s);
        }
    }

    // A second start on the folder of a running copy: the program ends at once without
    // opening the shop (a new one would have been made in the empty folder), and the
    // running copy's window comes back from the taskbar.
    void aSecondStartShowsTheRunningWindow() {
        QTemporaryDir root;
        const QString data = freshFolder(root);
        QCOMPARE(one_copy::claim(data), one_copy::Claim::ours);
        QMainWindow running;
        running.resize(400, 300);
        running.showMinimized();
        QTRY_VERIFY(running.isMinimized());
        app::WindowCall call(&running, data);
        QVERIFY(call.listening());
        QSignalSpy called(&call, &app::WindowCall::called);

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(tankora::testing::buildPath(TANKORA_PROGRAM), {});
        QVERIFY(second.waitForStarted(10000));
        // Answered on this thread's event loop, as the running copy does.
        QTRY_COMPARE_WITH_TIMEOUT(called.size(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!running.isMinimized());
        QVERIFY(running.isVisible());
        // Neither start made a file.
        QCOMPARE(entries(data), QStringList());
    }

    // The running copy holds the folder but does not answer: the second start opens
    // nothing, leaves the other copy's work in place, and says so in the shop's language.
    // Once that copy is killed, the next start opens the shop.
    // The copy may be another user's, whom this start cannot call: the words say where to
    // look, and nothing that would not help (restarting the computer).
    void anUnansweringCopyIsNamedThenAKilledOneKeepsNobodyOut_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("English") << u"en"_s << u"Tankora is already open"_s
                                 << u"Another Tankora window is already working with this shop, and only one may. "
                                    "Switch to it from the taskbar. If another user of this computer has it open, "
                                    "close it there first, then start Tankora again."_s;
        QTest::newRow("Roman Urdu") << u"ur"_s << u"Tankora pehle se khula hai"_s
                                    << u"Is dukaan par aik aur Tankora window pehle se chal rahi hai, aur sirf aik "
                                       "chal sakti hai. Taskbar se us par jayein. Agar computer ke kisi aur user ne "
                                       "ise khol rakha hai to pehle wahan band karein, phir Tankora dobara shuru "
                                       "karein."_s;
    }
    void anUnansweringCopyIsNamedThenAKilledOneKeepsNobodyOut() {
        QFETCH(QString, lang);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QTemporaryDir root;
        const QString data = freshFolder(root, shops_[lang]);
        const QString file = data + u"/tankora.db"_s;
        // The other copy's backup under way.
        const QString part = data + u"/Tankora_backup_20261214_1331.db.part"_s;
        put(part, "being written");
        Holder other;
        QVERIFY(other.start());
        {
            MainWindow r(30000);
            QCOMPARE(r.startup.stage(), app::Startup::Stage::elsewhere);
            QVERIFY(!r.startup.failed());
            QVERIFY(!r.root());
            QVERIFY(!AppDb::isOpen());
            QVERIFY(r.window.isVisible());
            QWidget* view = r.window.centralWidget();
            QCOMPARE(textOf(view, u"failureTitle"_s), title);
            QCOMPARE(textOf(view, u"failureMessage"_s), message);
            QCOMPARE(textOf(view, u"failureDetail"_s), QDir::toNativeSeparators(data));
            snap(&r.window, u"startup_already_open_"_s + lang);
            QVERIFY(click(view, u"closeAppButton"_s));
            QVERIFY(!r.window.isVisible());
        }
        QCOMPARE(bytesOf(file), shops_[lang]);
        QVERIFY(QFile::exists(part));

        other.kill();
        strings::setLang(u"en"_s);
        {
            MainWindow r(30000);
            QVERIFY(!r.startup.failed());
            QVERIFY(r.startup.stage() != app::Startup::Stage::elsewhere);
            QVERIFY(r.root());
            QCOMPARE(r.app()->shopName(), u"Noor Gas"_s);
            // Now the folder is this copy's: the other's unfinished backup is a leftover.
            QTRY_VERIFY(!QFile::exists(part));
        }
    }

    // A lock file an earlier build left (named by a process that is gone, cut short by a
    // power cut, or another user's that this one may not write) keeps nobody out; the
    // folder held here keeps a second process out.
    void aLockFileLeftBehindKeepsNobodyOut_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("othersFile");
        QProcess gone;
        gone.start(u"true"_s, {});
        QVERIFY(gone.waitForFinished(10000));
        const QByteArray named = QByteArray::number(gone.processId()) + "\ntankora\n" +
                                 QSysInfo::machineHostName().toUtf8() + "\n";
        QTest::newRow("of a process that is gone") << named << false;
        QTest::newRow("another user's, of a process that is gone") << named << true;
        QTest::newRow("cut short") << QByteArray() << false;
        QTest::newRow("another user's, cut short") << QByteArray() << true;
    }
    void aLockFileLeftBehindKeepsNobodyOut() {
        QFETCH(QByteArray, content);
        QFETCH(bool, othersFile);
        QTemporaryDir root;
        const QString data = freshFolder(root);
        // Shared by the users of the computer.
        QVERIFY(::chmod(QFile::encodeName(data).constData(), 0777) == 0);
        const QString lock = QDir(data).filePath(u"tankora.lock"_s);
        put(lock, content);
        QFile f(lock);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        f.close();
        if (othersFile) QVERIFY(::chmod(QFile::encodeName(lock).constData(), 0444) == 0);
        {
            std::optional<ActAs> user;
            if (othersFile) user.emplace(kOtherUser);
            QCOMPARE(one_copy::claim(data), one_copy::Claim::ours);
        }
        Holder other;
        QVERIFY(!other.start());
    }

    // One user's copy killed: another user who shares the folder starts at once.
    void anotherUsersKilledCopyKeepsNobodyOut() {
        if (::geteuid() != 0) QSKIP("needs two users: run as root to start the first copy as another one");
        QTemporaryDir root;
        const QString data = freshFolder(root);
        QVERIFY(::chmod(QFile::encodeName(data).constData(), 0777) == 0);
        Holder first;
        first.uid = kOtherUser;
        QVERIFY(first.start());
        {
            ActAs user(kThirdUser);
            QCOMPARE(one_copy::claim(data), one_copy::Claim::elsewhere);
        }
        first.kill();
        {
            ActAs user(kThirdUser);
            QCOMPARE(one_copy::claim(data), one_copy::Claim::ours);
        }
    }

    // Taking the folder makes no file, changes none and so waits for no disk: the first
    // frame does not wait for a flush. On a folder where no file can be made (a full
    // disk) it is taken all the same, and keeps a second process out.
    void takingTheFolderWritesNothing_data() {
        QTest::addColumn<bool>("noRoom");
        QTest::newRow("room on the disk") << false;
        QTest::newRow("no file can be made") << true;
    }
    void takingTheFolderWritesNothing() {
        QFETCH(bool, noRoom);
        QTemporaryDir root;
        const QString data = freshFolder(root, shops_[u"en"_s]);
        const QStringList before = stateOf(data);
        {
            std::optional<NoRoom> full;
            if (noRoom) {
                full.emplace(data);
                QVERIFY(full->holds());
            }
            QCOMPARE(one_copy::claim(data), one_copy::Claim::ours);
            QCOMPARE(one_copy::claim(data), one_copy::Claim::ours);
        }
        QCOMPARE(stateOf(data), before);
        Holder other;
        QVERIFY(!other.start());
    }

    // Nothing before the first frame waits for the disk: no sync of the shop's file
    // (SQLite's, beneath it) nor of the app's own file calls comes before the root view
    // shows, while a save after it is synced through the same layers.
    void theFirstFrameWaitsForNoSync() {
        QTemporaryDir root;
        freshFolder(root, shops_[u"en"_s]);
        struct CountingDisk : Disk {
            std::atomic<int> syncs{0};
            void sync(const QString& path) override {
                ++syncs;
                Disk::sync(path);
            }
            void syncFolder(const QString& folder) override {
                ++syncs;
                Disk::syncFolder(folder);
            }
        } disk;
        FullDiskVfs::instance().clear();
        AppDb::setVfs(FullDiskVfs::kName);
        Disk::setCurrent(&disk);
        struct Restore {
            ~Restore() {
                AppDb::close();
                AppDb::setVfs({});
                Disk::setCurrent(nullptr);
            }
        } restore;
        MainWindow r{MainWindow::NotStarted{}};
        qint64 fileSyncs = -1;
        int appSyncs = -1;
        connect(&r.startup, &app::Startup::shown, this, [&] {
            fileSyncs = FullDiskVfs::instance().written().syncs;
            appSyncs = disk.syncs.load();
        });
        r.start(30000);
        QVERIFY(r.root());
        QCOMPARE(fileSyncs, 0);
        QCOMPARE(appSyncs, 0);
        QVERIFY(r.save({{u"shop_name"_s, u"Saved"_s}}));
        QVERIFY(FullDiskVfs::instance().written().syncs > 0);
    }

    // What an unfinished backup left is removed at start, with a sync of the folder; the
    // first frame does not wait for it, however slow the disk is.
    void theFirstFrameWaitsForNoLeftoverRemoval() {
        QTemporaryDir root;
        const QString data = freshFolder(root, shops_[u"en"_s]);
        const QString part = data + u"/Tankora_backup_20261214_1331.db.part"_s;
        put(part, "half a backup");
        struct HeldDisk : Disk {
            std::atomic<bool> held{true};
            std::atomic<bool> done{false};
            void syncFolder(const QString& folder) override {
                for (int i = 0; held && i < 1000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                Disk::syncFolder(folder);
                done = true;
            }
        } disk;
        Disk::setCurrent(&disk);
        struct Restore {
            HeldDisk& d;
            ~Restore() {
                d.held = false;
                AppDb::close();
                Disk::setCurrent(nullptr);
            }
        } restore{disk};
        MainWindow r{MainWindow::NotStarted{}};
        bool doneAtFirstFrame = true;
        connect(&r.startup, &app::Startup::shown, this, [&] {
            doneAtFirstFrame = disk.done;
            disk.held = false;
        });
        r.start(30000);
        QVERIFY(r.root());
        QVERIFY(!doneAtFirstFrame);
        QTRY_VERIFY(disk.done);
        QTRY_VERIFY(!QFile::exists(part));
    }

    // No room on the disk when the first copy starts, room again when the second does:
    // the second raises the first and ends, and only one works on the shop.
    void aSecondStartRaisesTheFirstAlsoWhenTheDiskWasFull() {
        QTemporaryDir root;
        const QString data = freshFolder(root, shops_[u"en"_s]);
        std::optional<NoRoom> full(std::in_place, data);
        QVERIFY(full->holds());
        MainWindow r(30000);
        full.reset();
        QVERIFY(r.root());
        QCOMPARE(r.app()->shopName(), u"Noor Gas"_s);
        QSignalSpy called(&r.startup, &app::Startup::called);

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(tankora::testing::buildPath(TANKORA_PROGRAM), {});
        QVERIFY(second.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning || called.size() > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
        if (second.state() != QProcess::NotRunning) second.kill();
        QCOMPARE(called.size(), 1);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
    }

    // Where the folder cannot be locked at all (a file system without locks), the
    // window call's name, which one process alone can hold, keeps the second copy out:
    // a later start that can lock the folder still raises this one and ends.
    void withoutTheFoldersLockTheCallKeepsOneCopy() {
        QTemporaryDir root;
        const QString data = freshFolder(root, shops_[u"en"_s]);
        one_copy::setLockCall([](int) { return ENOLCK; });
        struct Restore {
            ~Restore() { one_copy::setLockCall(nullptr); }
        } restore;
        MainWindow r(30000);
        QVERIFY(r.root());
        QSignalSpy called(&r.startup, &app::Startup::called);

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(tankora::testing::buildPath(TANKORA_PROGRAM), {});
        QVERIFY(second.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        QCOMPARE(called.size(), 1);
        QCOMPARE(second.exitCode(), 0);
    }

    // A user who may not open the shared folder cannot tell whether another copy works
    // on it: the start stops before opening anything for writing and says which folder
    // and what to do, in the shop's language.
    void aFolderThisUserMayNotOpenIsNamed_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("message");
        QTest::newRow("English") << u"en"_s
                                 << u"This user of the computer may not open the shop's folder below, so Tankora "
                                    "cannot tell whether another window is working with it. Let every user who "
                                    "shares this shop read and write the folder (its permissions), then start "
                                    "Tankora again."_s;
        QTest::newRow("Roman Urdu") << u"ur"_s
                                    << u"Computer ke is user ko neeche wala dukaan ka folder kholne ki ijazat nahi, "
                                       "is liye Tankora nahi jaan sakta ke koi aur window is par kaam kar rahi hai ya "
                                       "nahi. Jo users yeh dukaan istemal karte hain un sab ko folder parhne aur "
                                       "likhne ki ijazat dein, phir Tankora dobara shuru karein."_s;
    }
    void aFolderThisUserMayNotOpenIsNamed() {
        QFETCH(QString, lang);
        QFETCH(QString, message);
        QTemporaryDir root;
        const QString data = freshFolder(root, shops_[lang]);
        QVERIFY(::chmod(QFile::encodeName(data).constData(), 0311) == 0);
        {
            std::optional<ActAs> user(std::in_place, kOtherUser);
            MainWindow r(30000);
            user.reset();
            QVERIFY(::chmod(QFile::encodeName(data).constData(), 0755) == 0);
            QVERIFY(r.startup.failed());
            QCOMPARE(r.startup.exitCode(0), 1);
            QVERIFY(!r.root());
            QVERIFY(!AppDb::isOpen());
            QWidget* view = r.window.centralWidget();
            QCOMPARE(textOf(view, u"failureTitle"_s), strings::t("startup_failed"));
            QCOMPARE(textOf(view, u"failureMessage"_s), message);
            QCOMPARE(textOf(view, u"failureDetail"_s), QDir::toNativeSeparators(data));
            snap(&r.window, u"startup_folder_denied_"_s + lang);
        }
        QCOMPARE(bytesOf(data + u"/tankora.db"_s), shops_[lang]);
    }
};

TANKORA_TEST_MAIN(TstOneCopy)
#include "tst_one_copy.moc"
