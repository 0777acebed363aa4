// One copy of the app per data folder, and the clean-up of what unfinished work left. A
// second start on the same folder opens nothing of the shop and brings the running copy's
// window to the front; when it cannot reach it, it says so in the shop's language. A copy
// that was killed keeps no later start out. The first start that holds the folder removes
// what a restore or a backup that did not finish left there, and nothing else.
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <signal.h>

#include "app/startup.h"
#include "app/window_call.h"
#include "core/strings.h"
#include "data/app_state.h"
#include "data/db.h"
#include "data/one_copy.h"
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

// A second process that holds the folder as a running copy does, and answers no call.
struct Holder {
    QProcess p;
    bool start() {
        p.start(QStringLiteral(TANKORA_SHOP_CHILD), {u"claim"_s});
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
            for (const QString& n : gone) QVERIFY2(!QFile::exists(data + u"/"_s + n), qPrintable(n));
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
        second.start(QStringLiteral(TANKORA_PROGRAM), {});
        QVERIFY(second.waitForStarted(10000));
        // Answered on this thread's event loop, as the running copy does.
        QTRY_COMPARE_WITH_TIMEOUT(called.size(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!running.isMinimized());
        QVERIFY(running.isVisible());
        QCOMPARE(entries(data), QStringList{QString(one_copy::lockFileName())});
    }

    // The running copy holds the folder but does not answer: the second start opens
    // nothing, leaves the other copy's work in place, and says so in the shop's language.
    // Once that copy is killed, the next start opens the shop.
    void anUnansweringCopyIsNamedThenAKilledOneKeepsNobodyOut_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::newRow("English") << u"en"_s << u"Tankora is already open"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s << u"Tankora pehle se khula hai"_s;
    }
    void anUnansweringCopyIsNamedThenAKilledOneKeepsNobodyOut() {
        QFETCH(QString, lang);
        QFETCH(QString, title);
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
            QCOMPARE(textOf(view, u"failureMessage"_s), strings::t("already_open_msg"));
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
            QVERIFY(!QFile::exists(part));
        }
    }

    // A lock file that names no process (cut short by a power cut) keeps nobody out;
    // one that names a running process does.
    void aLockFileOfNoProcessKeepsNobodyOut() {
        QTemporaryDir root;
        const QString data = freshFolder(root);
        const QString lock = QDir(data).filePath(one_copy::lockFileName());
        put(lock, "");
        QFile f(lock);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(one_copy::claim(data), one_copy::Claim::ours);
        // Held here: a second process is kept out.
        Holder other;
        QVERIFY(!other.start());
    }
};

TANKORA_TEST_MAIN(TstOneCopy)
#include "tst_one_copy.moc"
