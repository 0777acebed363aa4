// The layer that gathers the rollback journal's writes, over a small file layer of the
// test's own that counts the journal's write calls and can make them fail: the same
// transaction leaves the same file in far fewer calls, a transaction that spilled pages
// into the file still rolls back from the journal, and a write that fails beneath fails
// the save, leaving the last committed content in the file and in the connection. (The power-cut and crash tests run the
// app's own connection, which goes through the layer, through cuts and kills.)
#include <QFile>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <atomic>
#include <string>

#include "data/journal_vfs.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

// Beneath: the default VFS with the journal's writes counted and, on demand, refused.
constexpr const char* kBeneath = "tankora-test-beneath";
std::atomic<int> g_journalWrites{0};
std::atomic<bool> g_refuseJournalWrites{false};

struct Wrapped {
    sqlite3_file head;
    sqlite3_file* real;
};
sqlite3_file* real(sqlite3_file* f) {
    return reinterpret_cast<Wrapped*>(f)->real;
}
int wClose(sqlite3_file* f) {
    return real(f)->pMethods->xClose(real(f));
}
int wRead(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
    return real(f)->pMethods->xRead(real(f), out, n, at);
}
int wWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
    ++g_journalWrites;
    if (g_refuseJournalWrites) return SQLITE_IOERR_WRITE;
    return real(f)->pMethods->xWrite(real(f), data, n, at);
}
int wTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}
int wSync(sqlite3_file* f, int flags) {
    return real(f)->pMethods->xSync(real(f), flags);
}
int wFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int wLock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xLock(real(f), level);
}
int wUnlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
}
int wReserved(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int wControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int wSector(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int wDevice(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
const sqlite3_io_methods kWrapped = {1,       wClose,  wRead,     wWrite,   wTruncate, wSync,   wFileSize,
                                     wLock,   wUnlock, wReserved, wControl, wSector,   wDevice, nullptr,
                                     nullptr, nullptr, nullptr,   nullptr,  nullptr};

sqlite3_vfs g_beneath;
int bOpen(sqlite3_vfs* v, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
    sqlite3_vfs* base = static_cast<sqlite3_vfs*>(v->pAppData);
    if (!(flags & SQLITE_OPEN_MAIN_JOURNAL)) return base->xOpen(base, name, f, flags, out);
    auto* w = reinterpret_cast<Wrapped*>(f);
    w->head.pMethods = nullptr;
    w->real = reinterpret_cast<sqlite3_file*>(w + 1);
    const int rc = base->xOpen(base, name, w->real, flags, out);
    if (rc == SQLITE_OK) w->head.pMethods = &kWrapped;
    return rc;
}

void registerBeneath() {
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    g_beneath = *base;  // every other call is the default's own
    g_beneath.zName = kBeneath;
    g_beneath.pAppData = base;
    g_beneath.szOsFile = int(sizeof(Wrapped)) + base->szOsFile;
    g_beneath.xOpen = bOpen;
    g_beneath.pNext = nullptr;
    QCOMPARE(sqlite3_vfs_register(&g_beneath, 0), SQLITE_OK);
}

std::string fresh(const QString& name) {
    const QString path = dataDir().filePath(name);
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    return path.toStdString();
}

// 2,000 rows of 400 bytes (some 220 pages), committed, as the app's connection is set.
void makeShop(SQLite::Database& db) {
    db.exec("PRAGMA synchronous = EXTRA");
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT NOT NULL)");
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO t SELECT i, printf('%0400d', i) FROM n");
}

// Every page of the table changed in one transaction, so the journal holds them all.
const char* kEveryRow = "UPDATE t SET a = printf('%0400d', id * 7)";

std::string content(SQLite::Database& db) {
    return db.execAndGet("SELECT group_concat(a, ',') FROM (SELECT a FROM t ORDER BY id)").getString();
}

}  // namespace

class TstJournalVfs : public QObject {
    Q_OBJECT

    std::string layer_;

  private slots:
    void initTestCase() {
        registerBeneath();
        layer_ = journal_vfs::over(kBeneath);
        QVERIFY(layer_ != kBeneath);
        // Asked again, the same layer.
        QCOMPARE(journal_vfs::over(kBeneath), layer_);
    }

    void cleanup() { g_refuseJournalWrites = false; }

    void gathersTheJournalsWrites() {
        const auto run = [](const std::string& path, const std::string& vfs) {
            SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0, vfs);
            makeShop(db);
            g_journalWrites = 0;
            SQLite::Transaction tx(db);
            db.exec(kEveryRow);
            tx.commit();
            return std::make_pair(g_journalWrites.load(), content(db));
        };
        const std::string path = fresh(QStringLiteral("gathered.db"));
        const auto [plainCalls, plain] = run(fresh(QStringLiteral("plain.db")), kBeneath);
        const auto [gatheredCalls, gathered] = run(path, layer_);
        QCOMPARE(gathered, plain);
        SQLite::Database check(path, SQLite::OPEN_READONLY);
        QCOMPARE(check.execAndGet("PRAGMA integrity_check").getString(), std::string("ok"));
        // Three calls a page (some 220 pages) without the layer; some thirty pages a call with it.
        QVERIFY2(plainCalls > 600, qPrintable(QString::number(plainCalls)));
        QVERIFY2(gatheredCalls * 20 < plainCalls,
                 qPrintable(QStringLiteral("%1 calls against %2").arg(gatheredCalls).arg(plainCalls)));
    }

    // A page cache of ten pages spills changed pages into the file before the commit;
    // the rollback must read every original back from the journal the layer wrote.
    void rollsBackPagesThatReachedTheFile() {
        const std::string path = fresh(QStringLiteral("spill.db"));
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0, layer_);
        makeShop(db);
        const std::string before = content(db);
        db.exec("PRAGMA cache_size = 10");
        const qint64 sizeBefore = QFile(QString::fromStdString(path)).size();
        {
            SQLite::Transaction tx(db);
            db.exec(kEveryRow);
            db.exec("INSERT INTO t SELECT id + 2000, a FROM t");
            QVERIFY(QFile(QString::fromStdString(path)).size() > sizeBefore);
        }  // rolled back
        QCOMPARE(content(db), before);
        QCOMPARE(db.execAndGet("PRAGMA integrity_check").getString(), std::string("ok"));
    }

    // The journal's writes are held while the disk starts refusing them: the save must
    // fail (at the latest the sync hands them down), and both the file and the same
    // connection keep the last commit. SQLite changed the pages in its cache trusting that
    // the journal held their old content, so the rollback must still find it.
    void aRefusedWriteFailsTheSave_data() {
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<bool>("failsAtCommit");
        // A few pages: all still held when the commit syncs.
        QTest::newRow("held until the commit") << QByteArray("UPDATE t SET a = 'x' WHERE id <= 20") << true;
        // Every page: the buffer fills while the statement runs, and a later write fails.
        QTest::newRow("refused while the statement runs") << QByteArray(kEveryRow) << false;
    }
    void aRefusedWriteFailsTheSave() {
        QFETCH(QByteArray, change);
        QFETCH(bool, failsAtCommit);
        const std::string path = fresh(QStringLiteral("refused.db"));
        std::string before;
        {
            SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0, layer_);
            makeShop(db);
            before = content(db);
            {
                SQLite::Transaction tx(db);
                g_refuseJournalWrites = true;
                if (failsAtCommit) {
                    db.exec(change.constData());
                    QVERIFY_THROWS_EXCEPTION(SQLite::Exception, tx.commit());
                } else {
                    QVERIFY_THROWS_EXCEPTION(SQLite::Exception, db.exec(change.constData()));
                }
            }  // rolled back
            g_refuseJournalWrites = false;
            QCOMPARE(content(db), before);
            QCOMPARE(db.execAndGet("PRAGMA integrity_check").getString(), std::string("ok"));
            // With room again the next save goes in whole.
            db.exec("UPDATE t SET a = 'y' WHERE id = 1");
            before = content(db);
        }
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        QCOMPARE(db.execAndGet("PRAGMA integrity_check").getString(), std::string("ok"));
        QCOMPARE(content(db), before);
    }
};

TANKORA_TEST_MAIN(TstJournalVfs)
#include "tst_journal_vfs.moc"
