// The words a refused save reaches the user in. SQLite's and the system's English words
// ("database or disk is full", "attempt to write a readonly database", "<file>: No space
// left on device") never show: the common faults, by SQLite's result code, the system's
// error number or those fixed words, get texts of their own in both languages that say
// what to do, also where SQLite's own code misleads (a journal that could not be created
// because the disk is full, a garbled page). Every other failure keeps its own text.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cerrno>
#include <stdexcept>

#include "core/strings.h"
#include "data/fault.h"
#include "data/journal_vfs.h"
#include "data/repo.h"
#include "support/test_env.h"

using namespace tankora;
using namespace Qt::StringLiterals;

namespace {

enum class From { sqlite, errnoCode, words };

// A file system over the unix one that refuses to create rollback journals while
// `error` is set, as the unix VFS does: SQLITE_CANTOPEN, errno left as the system set it.
struct NoJournal {
    static constexpr const char* kName = "tst-nojournal";
    static inline int error = 0;
    static inline sqlite3_vfs vfs{};
    static sqlite3_vfs* real() { return sqlite3_vfs_find("unix"); }
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
        if ((flags & SQLITE_OPEN_MAIN_JOURNAL) && error != 0) {
            f->pMethods = nullptr;
            errno = error;
            return SQLITE_CANTOPEN;
        }
        return real()->xOpen(real(), name, f, flags, out);
    }
    static void install() {
        if (sqlite3_vfs_find(kName)) return;
        vfs = *real();
        vfs.pNext = nullptr;
        vfs.zName = kName;
        vfs.xOpen = &open;
        sqlite3_vfs_register(&vfs, 0);
    }
};

std::exception_ptr failure(From from, int code, const QString& words) {
    switch (from) {
        case From::sqlite:
            return std::make_exception_ptr(SQLite::Exception(words.toStdString(), code));
        case From::errnoCode:
            return std::make_exception_ptr(
                FileError(u"/shop/data/Tankora_backup_20261214_1331.db"_s, words, code));
        case From::words:
            break;
    }
    return std::make_exception_ptr(std::runtime_error(words.toStdString()));
}

}  // namespace

class TstFault : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { NoJournal::install(); }
    void cleanup() { strings::setLang(u"en"_s); }

    void commonFaultsHaveTheirOwnWords_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("words");  // what SQLite or the system says
        QTest::addColumn<QString>("key");    // the text shown instead; empty: the words stand
        const auto row = [](const char* name, From from, int code, const QString& words, const QString& key) {
            QTest::newRow(name) << int(from) << code << words << key;
        };
        row("SQLITE_FULL", From::sqlite, SQLITE_FULL, u"database or disk is full"_s, u"fault_disk_full"_s);
        row("SQLITE_READONLY", From::sqlite, SQLITE_READONLY, u"attempt to write a readonly database"_s,
            u"fault_read_only"_s);
        row("SQLITE_READONLY_DIRECTORY", From::sqlite, SQLITE_READONLY_DIRECTORY,
            u"attempt to write a readonly database"_s, u"fault_read_only"_s);
        row("SQLITE_READONLY_DBMOVED", From::sqlite, SQLITE_READONLY_DBMOVED,
            u"attempt to write a readonly database"_s, u"fault_file_gone"_s);
        row("SQLITE_CANTOPEN", From::sqlite, SQLITE_CANTOPEN, u"unable to open database file"_s,
            u"fault_file_gone"_s);
        row("SQLITE_IOERR", From::sqlite, SQLITE_IOERR, u"disk I/O error"_s, u"fault_io"_s);
        row("SQLITE_IOERR_WRITE", From::sqlite, SQLITE_IOERR_WRITE, u"disk I/O error"_s, u"fault_io"_s);
        row("SQLITE_IOERR_FSYNC", From::sqlite, SQLITE_IOERR_FSYNC, u"disk I/O error"_s, u"fault_io"_s);
        // A page that comes back garbled: what SQLite says of it is for the log.
        row("SQLITE_CORRUPT", From::sqlite, SQLITE_CORRUPT, u"database disk image is malformed"_s, u"fault_io"_s);
        row("SQLITE_CONSTRAINT", From::sqlite, SQLITE_CONSTRAINT, u"UNIQUE constraint failed: sales.uid"_s,
            QString());
        row("SQLITE_BUSY", From::sqlite, SQLITE_BUSY, u"database is locked"_s, QString());
        row("ENOSPC", From::errnoCode, ENOSPC, u"No space left on device"_s, u"fault_disk_full"_s);
        row("EDQUOT", From::errnoCode, EDQUOT, u"Disk quota exceeded"_s, u"fault_disk_full"_s);
        row("EROFS", From::errnoCode, EROFS, u"Read-only file system"_s, u"fault_read_only"_s);
        row("EACCES", From::errnoCode, EACCES, u"Permission denied"_s, u"fault_read_only"_s);
        row("EPERM", From::errnoCode, EPERM, u"Operation not permitted"_s, u"fault_read_only"_s);
        row("ENOENT", From::errnoCode, ENOENT, u"No such file or directory"_s, QString());
        row("EIO", From::errnoCode, EIO, u"Input/output error"_s, u"fault_io"_s);
        row("EINVAL", From::errnoCode, EINVAL, u"Invalid argument"_s, QString());
        // The number lost on the way (a localised system could say it otherwise; the
        // number is what counts where it is known): glibc's English words still tell.
        row("ENOSPC in words only", From::words, 0, u"tankora.db: No space left on device"_s,
            u"fault_disk_full"_s);
        row("full database in words only", From::words, 0, u"database or disk is full"_s,
            u"fault_disk_full"_s);
        row("read-only file system in words only", From::words, 0, u"x.db: Read-only file system"_s,
            u"fault_read_only"_s);
        row("I/O error in words only", From::words, 0, u"disk I/O error"_s, u"fault_io"_s);
        row("garbled page in words only", From::words, 0, u"database disk image is malformed"_s, u"fault_io"_s);
        row("a rule of the shop", From::words, 0, u"Enter an amount"_s, QString());
    }
    void commonFaultsHaveTheirOwnWords() {
        QFETCH(int, from);
        QFETCH(int, code);
        QFETCH(QString, words);
        QFETCH(QString, key);
        const std::exception_ptr e = failure(From(from), code, words);
        for (const QString& lang : {u"en"_s, u"ur"_s}) {
            strings::setLang(lang);
            const QString shown = fault::userText(e);
            if (key.isEmpty()) {
                QVERIFY2(shown.endsWith(words), qPrintable(shown));
                continue;
            }
            QCOMPARE(shown, strings::t(key.toUtf8().constData()));
            QVERIFY2(!shown.contains(words), qPrintable(shown));
            QVERIFY(!shown.isEmpty());
        }
    }

    // The texts themselves, in both languages: each says what happened and what to do.
    void theTextsSayWhatToDo_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("urdu");
        QTest::newRow("disk full")
            << int(fault::Kind::diskFull)
            << u"The disk is full, so this could not be saved. Free some space on the disk (delete or move "
               "files you do not need), then try again."_s
            << u"Disk bhar chuki hai, is liye yeh save nahi ho saka. Disk par kuch jagah khali karein (ghair "
               "zaroori files delete ya kahin aur move karein), phir dobara koshish karein."_s;
        QTest::newRow("read-only")
            << int(fault::Kind::readOnly)
            << u"The file or its folder is read-only, or the app may not write there. Check the folder (its "
               "permissions, or whether the drive is write-protected), then restart the app."_s
            << u"File ya us ka folder read-only hai, ya app ko wahan likhne ki ijazat nahi. Folder check "
               u"karein "
               "(us ki ijazat, ya drive write-protected to nahi), phir app dobara shuru karein."_s;
        QTest::newRow("replaced or gone")
            << int(fault::Kind::gone)
            << u"The shop's file or its folder was replaced, moved or removed while the app was open. "
               u"Restart "
               "the app; if it still happens, check the data folder."_s
            << u"Dukaan ki file ya us ka folder app khule hone ke dauran badal diya gaya, hata diya gaya ya "
               "mita diya gaya. App dobara shuru karein; agar phir bhi ho to data folder check karein."_s;
        QTest::newRow("I/O error") << int(fault::Kind::io)
                                   << u"The disk could not read or write the file (an input/output error). "
                                      u"Check the disk, its cable "
                                      "or the USB drive, then restart the app."_s
                                   << u"Disk file ko parh ya likh nahi saki (input/output error). Disk, us "
                                      u"ki cable ya USB drive check "
                                      "karein, phir app dobara shuru karein."_s;
    }
    void theTextsSayWhatToDo() {
        QFETCH(int, kind);
        QFETCH(QString, english);
        QFETCH(QString, urdu);
        strings::setLang(u"en"_s);
        QCOMPARE(fault::text(fault::Kind(kind)), english);
        strings::setLang(u"ur"_s);
        QCOMPARE(fault::text(fault::Kind(kind)), urdu);
    }

    // Real refusals of the engine, not made-up codes: a write on a read-only connection,
    // and a write after another file was renamed over the open one (a restore by another
    // copy of the app).
    void theEngineSaysItsCodes_data() {
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("garbled");
        QTest::addColumn<int>("kind");
        QTest::newRow("read-only connection") << false << false << int(fault::Kind::readOnly);
        QTest::newRow("file replaced under it") << true << false << int(fault::Kind::gone);
        QTest::newRow("its pages garbled under it") << false << true << int(fault::Kind::io);
    }
    void theEngineSaysItsCodes() {
        QFETCH(bool, replaced);
        QFETCH(bool, garbled);
        QFETCH(int, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"shop.db"_s);
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec("CREATE TABLE sales (id INTEGER PRIMARY KEY, total REAL, note TEXT)");
            db.exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                "INSERT INTO sales (total, note) SELECT i, printf('%0200d', i) FROM n");
        }
        QVERIFY(QFile::copy(path, dir.filePath(u"other.db"_s)));
        if (garbled) {
            // Every page past the schema and the table's root: the sale's leaf among them.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 8 * 4096);
            QVERIFY(f.seek(2 * 4096));
            const QByteArray noise(f.size() - 2 * 4096, char(0xa5));
            QCOMPARE(f.write(noise), noise.size());
        }
        SQLite::Database db(path.toStdString(), replaced || garbled ? SQLite::OPEN_READWRITE : SQLite::OPEN_READONLY);
        if (!garbled) (void)db.execAndGet("SELECT COUNT(*) FROM sales").getInt();
        if (replaced) QVERIFY(::rename(qPrintable(dir.filePath(u"other.db"_s)), qPrintable(path)) == 0);
        try {
            db.exec("INSERT INTO sales (total) VALUES (500)");
            QFAIL("the write went through");
        } catch (const SQLite::Exception& e) {
            QCOMPARE(int(fault::of(e)), kind);
            QCOMPARE(fault::userText(std::current_exception()), fault::text(fault::Kind(kind)));
        }
    }

    // A journal that cannot be created: the disk's reason, not a file said to be gone.
    // Beneath the app's journal layer, a file system that refuses the journal's creation
    // with `error`, as the unix VFS reports it (SQLITE_CANTOPEN). ENOENT with the folder
    // in place is a refusal that did not last; a folder really gone stays "gone".
    void aJournalThatCannotBeCreatedSaysWhy_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("folderGone");
        QTest::addColumn<QString>("key");
        QTest::newRow("ENOSPC") << ENOSPC << false << u"fault_disk_full"_s;
        QTest::newRow("EDQUOT") << EDQUOT << false << u"fault_disk_full"_s;
        QTest::newRow("EIO") << EIO << false << u"fault_io"_s;
        QTest::newRow("EROFS") << EROFS << false << u"fault_read_only"_s;
        QTest::newRow("refused once, for no lasting reason") << ENOENT << false << u"fault_io"_s;
        QTest::newRow("the folder removed") << 0 << true << u"fault_file_gone"_s;
    }
    void aJournalThatCannotBeCreatedSaysWhy() {
        QFETCH(int, error);
        QFETCH(bool, folderGone);
        QFETCH(QString, key);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(u"data"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + u"/shop.db"_s;
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0,
                            journal_vfs::over(NoJournal::kName));
        db.exec("CREATE TABLE sales (id INTEGER PRIMARY KEY, total REAL)");
        NoJournal::error = error;
        struct Reset {
            ~Reset() { NoJournal::error = 0; }
        } reset;
        if (folderGone) QVERIFY(QDir(folder).removeRecursively());
        std::exception_ptr refused;
        try {
            SQLite::Transaction tx(db);
            db.exec("INSERT INTO sales (total) VALUES (3250)");
            tx.commit();
        } catch (const SQLite::Exception&) {
            refused = std::current_exception();
        }
        QVERIFY(refused);
        for (const QString& lang : {u"en"_s, u"ur"_s}) {
            strings::setLang(lang);
            QCOMPARE(fault::userText(refused), strings::t(key.toUtf8().constData()));
        }
        NoJournal::error = 0;
        if (folderGone) return;
        // Nothing was kept, and the next save is stored once.
        QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM sales").getInt(), 0);
        QVERIFY(!QFile::exists(path + u"-journal"_s));
        db.exec("INSERT INTO sales (total) VALUES (3250)");
        QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM sales").getInt(), 1);
    }

    // The same on a real disk with no room for one more file, where the unix VFS hides
    // the reason (it retries the open read-only and keeps that errno): a file system of
    // its own in a namespace of its own, its files used up once the shop is made.
    void aJournalThatCannotBeCreatedOnAFullDisk() {
        const QString unshare = QStandardPaths::findExecutable(u"unshare"_s);
        if (unshare.isEmpty()) QSKIP("no unshare here");
        if (QProcess::execute(unshare, {u"-rm"_s, u"true"_s}) != 0) QSKIP("no user namespaces here");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString script = uR"(set -e
mkdir -p "$1/data"
mount -t tmpfs -o size=4m,nr_inodes=48 tmpfs "$1/data"
TANKORA_DATA_DIR="$1" "$2" open
i=0
while touch "$1/data/fill$i" 2>/dev/null; do i=$((i+1)); done
if touch "$1/data/one-more" 2>/dev/null; then echo "room left"; exit 3; fi
TANKORA_DATA_DIR="$1" exec "$2" save
)"_s;
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(unshare, {u"-rm"_s, u"sh"_s, u"-c"_s, script, u"sh"_s, dir.path(),
                          tankora::testing::buildPath(TANKORA_SHOP_CHILD)});
        QVERIFY(p.waitForFinished(60000));
        const QByteArray said = p.readAllStandardOutput();
        QCOMPARE(said, "open\nrefused " + strings::t("fault_disk_full").toUtf8() + "\n");
        QCOMPARE(p.exitCode(), 1);
    }

    // A shop rule's error and a failure of no known kind keep their texts.
    void otherFailuresKeepTheirText() {
        QCOMPARE(fault::userText(std::make_exception_ptr(RepoError(u"Not enough stock"_s))),
                 RepoError(u"Not enough stock"_s).text());
        QCOMPARE(fault::userText(std::make_exception_ptr(42)), strings::t("unknown_error"));
        QCOMPARE(fault::userText(nullptr), QString());
    }
};

TANKORA_TEST_MAIN(TstFault)
#include "tst_fault.moc"
