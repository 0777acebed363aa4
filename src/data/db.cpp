#include "data/db.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <cstring>
#include <functional>

#include <sqlite3.h>

#include "core/strings.h"
#include "data/db_schema.h"
#include "data/db_statement.h"
#include "data/journal_vfs.h"

namespace tankora {
namespace {

std::string composeWhat(const QString& message, const QString& detail) {
    QString text = message;
    if (!detail.isEmpty()) text += QStringLiteral(" (") + detail + QLatin1Char(')');
    return text.toStdString();
}

// The one database worker: a plain thread draining a queue, one job at a time, in order.
class Worker {
  public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker() { stop(); }

    void push(std::unique_ptr<detail::DbTask> task, bool first = false) {
        {
            std::lock_guard lock(mutex_);
            if (first)
                queue_.push_front(std::move(task));
            else
                queue_.push_back(std::move(task));
        }
        cv_.notify_one();
    }
    // Runs what is queued, then ends the thread.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_one();
        if (!thread_.joinable()) return;
        // The process can end from inside a job (exit() on the worker): a thread cannot join
        // itself, so it is let go and ends with the process.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    std::thread::id id() const { return id_.load(); }

  private:
    void loop() {
        id_.store(std::this_thread::get_id());
        for (;;) {
            std::unique_ptr<detail::DbTask> task;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) break;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task->run();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::unique_ptr<detail::DbTask>> queue_;
    bool stopping_ = false;
    std::atomic<std::thread::id> id_{};
    std::thread thread_;  // last: starts once the members above exist
};

std::mutex g_dbMutex;  // guards g_db, its opening and the page check state below
std::unique_ptr<SQLite::Database> g_db;
bool g_checkLater = false;                 // the next opening may leave its page check for later
bool g_pagesVouched = false;               // the next opening skips its page check
std::optional<QFuture<void>> g_pageCheck;  // the check the last opening left, once one was left
std::exception_ptr g_refused;              // the DbError of a file that failed that check

// Writes to g_db wait here while its page check runs beside it. Open: nothing to wait
// for; held: the check (and the open-time writes after it) still runs; refused: it
// failed, and no write may start.
enum class WriteGate { open, held, refused };
std::mutex g_gateMutex;  // guards the wait on g_gate (the value itself is atomic)
std::condition_variable g_gateCv;
std::atomic<WriteGate> g_gate{WriteGate::open};

// The thread of that check, with its own read-only connection, so that the worker's reads
// go on meanwhile; a closing stops it (sqlite3_interrupt) and waits for it.
std::mutex g_checkMutex;  // guards g_checkThread and g_checkDb
std::thread g_checkThread;
sqlite3* g_checkDb = nullptr;
bool g_checkStopped = false;  // the closing asked the check to stop
std::function<void()> g_checkStart;

std::mutex g_folderMutex;  // guards g_folder and g_vfs
QString g_folder;
std::string g_vfs;

std::mutex g_workerMutex;  // guards g_worker itself, not its queue
std::unique_ptr<Worker> g_worker;
std::atomic<std::thread::id> g_workerId{};
std::atomic<bool> g_workerOnly{false};

void setGate(WriteGate gate) {
    {
        std::lock_guard lock(g_gateMutex);
        g_gate.store(gate);
    }
    g_gateCv.notify_all();
}

// Stops a page check still running beside the worker and waits for its thread.
void stopPageCheck() {
    std::thread thread;
    {
        std::lock_guard lock(g_checkMutex);
        if (!g_checkThread.joinable()) return;
        g_checkStopped = true;
        if (g_checkDb) sqlite3_interrupt(g_checkDb);
        thread = std::move(g_checkThread);
    }
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

void closeNow() {
    stopPageCheck();
    std::unique_ptr<SQLite::Database> old;
    {
        std::lock_guard lock(g_dbMutex);
        old = std::move(g_db);
        // Cached statements are finalised first: a connection with statements left open
        // cannot close.
        db_statements::detach();
        setGate(WriteGate::open);
        g_pagesVouched = false;
        g_pageCheck.reset();
        g_refused = nullptr;
    }
    old.reset();
}

int userVersion(SQLite::Database& db) {
    return db.execAndGet("PRAGMA user_version").getInt();
}

// A damaged file is refused before anything writes to it: a write that lands on a broken
// page spreads the damage, and the user's file may be the only copy. The header alone does
// not show it (a page overwritten in the middle opens fine), so every page is read once.
void checkPages(SQLite::Database& db) {
    const std::string verdict = db.execAndGet("PRAGMA quick_check(1)").getString();
    if (verdict != "ok") throw DbError(strings::t("db_open_failed"), QString::fromStdString(verdict));
}

bool isWrite(int action, const char* arg3, const char* arg4) {
    switch (action) {
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            // arg4 is the schema: rows of a temporary table never reach the file.
            return arg4 == nullptr || std::strcmp(arg4, "temp") != 0;
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
            // A transaction's writes are held at its start, while the connection holds no
            // lock yet; its end is not.
            return arg3 != nullptr && std::strcmp(arg3, "BEGIN") == 0;
        case SQLITE_PRAGMA: {
            // A pragma given a value may write (user_version = ...); those that only take
            // the name of what they read do not.
            if (arg4 == nullptr) return false;
            for (const char* reader : {"table_info", "table_xinfo", "index_info", "index_xinfo", "index_list",
                                       "foreign_key_list", "quick_check", "integrity_check"})
                if (arg3 != nullptr && sqlite3_stricmp(arg3, reader) == 0) return false;
            return true;
        }
        case SQLITE_CREATE_INDEX:
        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_TRIGGER:
        case SQLITE_CREATE_VIEW:
        case SQLITE_DROP_INDEX:
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_TRIGGER:
        case SQLITE_DROP_VIEW:
        case SQLITE_ALTER_TABLE:
        case SQLITE_REINDEX:
        case SQLITE_ANALYZE:
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
        case SQLITE_CREATE_VTABLE:
        case SQLITE_DROP_VTABLE:
            return true;
        default:
            return false;
    }
}

// The authoriser of a connection opened while its page check runs beside it: SQLite asks
// it for every statement it compiles, so a write waits here, before it runs, until the
// check has passed and the open-time writes are made, and is refused if the check failed.
// Reads pass at once.
int holdWrites(void* connection, int action, const char* arg3, const char* arg4, const char*, const char*) {
    if (g_gate.load() == WriteGate::open || !isWrite(action, arg3, arg4)) return SQLITE_OK;
    auto* db = static_cast<sqlite3*>(connection);
    std::unique_lock lock(g_gateMutex);
    if (g_gate.load() == WriteGate::held) {
        // Waiting while this connection holds a lock (inside a transaction, or beside a
        // read still stepping) would hold back the open-time writes, which wait for it:
        // such a write is refused rather than deadlocked. The app's writes all start
        // with a transaction or as a statement of their own, and wait.
        bool holdsLock = sqlite3_get_autocommit(db) == 0;
        for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st && !holdsLock; st = sqlite3_next_stmt(db, st))
            holdsLock = sqlite3_stmt_busy(st) != 0;
        if (holdsLock) return SQLITE_DENY;
        g_gateCv.wait(lock, [] { return g_gate.load() != WriteGate::held; });
    }
    return g_gate.load() == WriteGate::open ? SQLITE_OK : SQLITE_DENY;
}

std::unique_ptr<SQLite::Database> openFile(const QString& path, bool mayDefer, bool& deferred, bool mayCreate,
                                           bool pagesChecked);

// The shop runs on the rollback journal its saves and backups are built for: a backup
// copies the main file alone under a read lock, which in WAL mode would miss every commit
// still in the -wal file. A file another SQLite tool left in WAL mode (a restored backup
// of an older build) is checkpointed and turned back here, on its first opening; the
// header was read just before, so SQLite knows the mode the file is in. When that cannot
// be done (another program has it open in WAL mode) the file is refused, not used as it
// is. On a file already in the rollback journal this writes nothing.
void useRollbackJournal(SQLite::Database& db) {
    std::string mode;
    try {
        mode = db.execAndGet("PRAGMA journal_mode = DELETE").getString();
    } catch (const SQLite::Exception& e) {
        throw DbError(strings::t("db_open_failed"), QString::fromUtf8(e.what()));
    }
    if (sqlite3_stricmp(mode.c_str(), "delete") != 0)
        throw DbError(strings::t("db_open_failed"),
                      QStringLiteral("journal mode %1").arg(QString::fromStdString(mode)));
}

// Reads every page of `path` on a read-only connection of its own, then makes the
// open-time writes on another, which opens it as the worker's does. Either fails with
// the DbError the file is refused with; a closing meanwhile stops it with `stopped` set.
void checkBeside(const QString& path, const std::string& vfs, bool& stopped) {
    try {
        SQLite::Database check(path.toUtf8().toStdString(), SQLite::OPEN_READONLY, 5000, vfs);
        {
            std::lock_guard lock(g_checkMutex);
            if (g_checkStopped) {
                stopped = true;
                return;
            }
            g_checkDb = check.getHandle();
        }
        struct Forget {
            ~Forget() {
                std::lock_guard lock(g_checkMutex);
                g_checkDb = nullptr;
            }
        } forget;
        if (g_checkStart) g_checkStart();
        try {
            checkPages(check);
        } catch (...) {
            // An interrupted check found nothing: the next opening checks again.
            std::lock_guard lock(g_checkMutex);
            if (g_checkStopped) {
                stopped = true;
                return;
            }
            throw;
        }
    } catch (const SQLite::Exception& e) {
        throw DbError(strings::t("db_open_failed"), QString::fromUtf8(e.what()));
    }
    {
        std::lock_guard lock(g_checkMutex);
        if (g_checkStopped) {
            stopped = true;
            return;
        }
    }
    bool deferred = false;
    openFile(path, false, deferred, false, true).reset();
}

// The check's thread: its outcome opens the gate, or refuses the file (the worker lets
// the connection go at its next call of db()).
void runPageCheck(QString path, std::string vfs, std::shared_ptr<QPromise<void>> promise) {
    bool stopped = false;
    try {
        checkBeside(path, vfs, stopped);
        setGate(WriteGate::open);
    } catch (...) {
        if (!stopped) {
            {
                std::lock_guard lock(g_dbMutex);
                g_refused = std::current_exception();
            }
            // Refused until close(): later jobs fail at once.
            setGate(WriteGate::refused);
            promise->setException(std::current_exception());
        }
    }
    promise->finish();
}

// Opens the file at `path`. With `mayDefer`, a file of the current schema is opened with
// its writes held and without its page check and open-time writes (`deferred` is set):
// the caller owes them, through a check beside the worker (runPageCheck).
std::unique_ptr<SQLite::Database> openFile(const QString& path, bool mayDefer, bool& deferred,
                                           bool mayCreate = true, bool pagesChecked = false) {
    deferred = false;
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) throw DbError(strings::t("db_open_failed"), dir);

    std::string vfs;
    {
        std::lock_guard lock(g_folderMutex);
        vfs = g_vfs;
    }
    // The journal's writes gathered into few calls (journal_vfs.h).
    vfs = journal_vfs::over(vfs);
    if (mayCreate && !QFileInfo::exists(path) && QFileInfo::exists(AppDb::deletionMarkOf(path)))
        throw DbError(strings::t("delete_all_pending"));
    std::unique_ptr<SQLite::Database> db;
    int version = 0;
    try {
        db = std::make_unique<SQLite::Database>(path.toUtf8().toStdString(),
                                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000, vfs);
        // Connection settings only; none of them writes to the file. The default rollback
        // journal commits by deleting the journal, and FULL does not sync the folder after
        // that: a power cut soon after a commit can bring the journal back and roll the
        // returned save back. EXTRA syncs the folder there, so a save that has returned
        // stays. REPLACE must not fire delete triggers (a special price set again would
        // leave a tombstone), so recursion stays off. A 32 MiB page cache keeps a large
        // shop's indexes in memory between reads. Temporary files in memory: above all
        // the statement journal that a write with triggers keeps inside a transaction;
        // on a file (past 64 KiB) it costs two write calls for every page each such
        // statement changes, which was most of a sync page's time. The app makes no
        // temporary tables and runs no VACUUM, which would grow it.
        db->exec(
            "PRAGMA synchronous = EXTRA; PRAGMA recursive_triggers = OFF; PRAGMA foreign_keys = OFF; "
            "PRAGMA cache_size = -32768; PRAGMA temp_store = MEMORY;");
        // The first read of the header: a file that is no database fails here, unwritten.
        version = userVersion(*db);
    } catch (const SQLite::Exception& e) {
        throw DbError(strings::t("db_open_failed"), QString::fromUtf8(e.what()));
    }
    // A newer build's file may hold tables and rules this build does not know: writing to
    // it (even the open-time reset) could damage it, so it is left untouched.
    if (version > AppDb::kSchemaVersion) throw DbError(strings::t("db_too_new"));
    useRollbackJournal(*db);

    try {
        if (mayDefer && version == AppDb::kSchemaVersion) {
            // Reads may go on; nothing can write until the check has passed.
            setGate(WriteGate::held);
            sqlite3_set_authorizer(db->getHandle(), &holdWrites, db->getHandle());
            deferred = true;
            return db;
        }
        // An upgrade writes at once, so an older file is checked first (and it is rare).
        if (version > 0 && !pagesChecked) checkPages(*db);
        if (version < AppDb::kSchemaVersion) {
            // Creation or upgrade and the new version commit together, or not at all.
            SQLite::Transaction tx(*db, SQLite::TransactionBehavior::IMMEDIATE);
            version = userVersion(*db);
            if (version == 0) {
                // Version 0 with tables is some other program's database, never a file of
                // ours (creation commits with its version), so it is not taken over.
                if (!mayCreate || db->execAndGet("SELECT COUNT(*) FROM sqlite_master").getInt() > 0)
                    throw DbError(strings::t("db_open_failed"));
                db_schema::create(*db);
            } else if (version < AppDb::kSchemaVersion) {
                db_schema::upgrade(*db, version);
            }
            if (version < AppDb::kSchemaVersion) {
                db->exec("PRAGMA user_version = " + std::to_string(AppDb::kSchemaVersion));
                tx.commit();
            } else if (version > AppDb::kSchemaVersion) {
                throw DbError(strings::t("db_too_new"));
            }
        }
        db_schema::onOpen(*db);
    } catch (const SQLite::Exception& e) {
        throw DbError(strings::t("db_open_failed"), QString::fromUtf8(e.what()));
    }
    return db;
}

// Joins the worker when the process ends, after the jobs already queued have run (the
// database is then closed on the worker). Nothing to join when the end comes from the worker.
struct ShutdownAtExit {
    ~ShutdownAtExit() {
        if (!AppDb::onWorker()) AppDb::shutdown();
    }
} g_shutdownAtExit;

}  // namespace

DbError::DbError(const QString& message, const QString& detail)
    : std::runtime_error(composeWhat(message, detail)), message_(message), detail_(detail) {}

SQLite::Database& AppDb::db() {
    if (g_workerOnly.load() && !onWorker())
        throw DbThreadError("AppDb::db() called off the database worker thread");
    std::unique_ptr<SQLite::Database> refused;
    std::lock_guard lock(g_dbMutex);
    if (g_refused) {
        // A file that failed the check beside the worker is let go by the worker's next
        // call here; the connection is the worker's alone.
        if (g_db && (onWorker() || !AppDb::workerRunning())) {
            refused = std::move(g_db);
            db_statements::detach();
        }
        std::rethrow_exception(g_refused);
    }
    if (g_db) return *g_db;

    // Only the worker can promise that its next job is the check.
    const bool vouched = std::exchange(g_pagesVouched, false);
    const bool mayDefer = std::exchange(g_checkLater, false) && onWorker() && !vouched;
    bool deferred = false;
    std::unique_ptr<SQLite::Database> db = openFile(filePath(), mayDefer, deferred, true, vouched);
    if (deferred) {
        auto promise = std::make_shared<QPromise<void>>();
        g_pageCheck = promise->future();
        promise->start();
        std::string vfs;
        {
            std::lock_guard folderLock(g_folderMutex);
            vfs = g_vfs;
        }
        std::lock_guard checkLock(g_checkMutex);
        g_checkStopped = false;
        g_checkThread = std::thread(&runPageCheck, filePath(), vfs, promise);
    }
    g_db = std::move(db);
    db_statements::attach(*g_db);
    return *g_db;
}

bool AppDb::workerRunning() {
    std::lock_guard lock(g_workerMutex);
    return g_worker != nullptr;
}

void AppDb::setPageCheckStart(std::function<void()> hook) {
    g_checkStart = std::move(hook);
}

std::exception_ptr detail::jobFailure(std::exception_ptr e) {
    // A write the gate refused fails with the refused file's own error.
    try {
        std::rethrow_exception(e);
    } catch (const SQLite::Exception& sqlite) {
        if (sqlite.getErrorCode() == SQLITE_AUTH && g_gate.load() == WriteGate::refused) {
            std::lock_guard lock(g_dbMutex);
            if (g_refused) return g_refused;
        }
    } catch (...) {
    }
    return e;
}

bool AppDb::isOpen() {
    std::lock_guard lock(g_dbMutex);
    return g_db != nullptr;
}

void AppDb::pagesJustChecked() {
    std::lock_guard lock(g_dbMutex);
    g_pagesVouched = g_db == nullptr;
}

void AppDb::checkPagesLater() {
    std::lock_guard lock(g_dbMutex);
    g_checkLater = g_db == nullptr;
}

QFuture<void> AppDb::pageCheck() {
    std::lock_guard lock(g_dbMutex);
    if (g_pageCheck) return *g_pageCheck;
    return QtFuture::makeReadyFuture();
}

QString AppDb::appFolder() {
    const QString env = qEnvironmentVariable("TANKORA_DATA_DIR");
    if (!env.isEmpty()) return QDir::cleanPath(env);
    // AppDataLocation is named after the application's organisation and name, which the
    // host sets at start; without them, build the same folder by hand.
    if (QCoreApplication::organizationName() == QLatin1String("Kelvaro Tech") &&
        QCoreApplication::applicationName() == QLatin1String("Tankora"))
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Kelvaro Tech/Tankora");
}

QString AppDb::folder() {
    {
        std::lock_guard lock(g_folderMutex);
        if (!g_folder.isEmpty()) return g_folder;
    }
    return appFolder() + QStringLiteral("/data");
}

void AppDb::setFolder(const QString& path) {
    std::lock_guard lock(g_folderMutex);
    g_folder = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString AppDb::filePath() {
    return folder() + QStringLiteral("/tankora.db");
}

QString AppDb::deletionMarkOf(const QString& dbPath) {
    return dbPath + QStringLiteral(".deleting");
}

void AppDb::setVfs(const std::string& name) {
    std::lock_guard lock(g_folderMutex);
    g_vfs = name;
}

std::string AppDb::vfs() {
    std::lock_guard lock(g_folderMutex);
    return g_vfs;
}

void AppDb::close() {
    bool running = false;
    {
        std::lock_guard lock(g_workerMutex);
        running = g_worker != nullptr;
    }
    if (running && !onWorker()) {
        run([] { closeNow(); }).waitForFinished();
        return;
    }
    closeNow();
}

void AppDb::prepare(const QString& path, bool pagesChecked) {
    bool deferred = false;
    std::unique_ptr<SQLite::Database> db = openFile(path, false, deferred, false, pagesChecked);
    db.reset();
}

void AppDb::shutdown() {
    if (onWorker()) throw DbThreadError("AppDb::shutdown() called on the database worker thread");
    std::unique_ptr<Worker> worker;
    {
        std::lock_guard lock(g_workerMutex);
        worker = std::move(g_worker);
    }
    if (worker) {
        worker->push(std::make_unique<Task<void, void (*)()>>(&closeNow, std::make_shared<QPromise<void>>()));
        worker->stop();
        g_workerId.store(std::thread::id());
    }
    closeNow();
}

void AppDb::setWorkerOnly(bool on) {
    g_workerOnly.store(on);
}
bool AppDb::workerOnly() {
    return g_workerOnly.load();
}

bool AppDb::onWorker() {
    const std::thread::id id = g_workerId.load();
    return id != std::thread::id() && id == std::this_thread::get_id();
}

void AppDb::push(std::unique_ptr<detail::DbTask> task, bool first) {
    std::lock_guard lock(g_workerMutex);
    if (!g_worker) {
        g_worker = std::make_unique<Worker>();
        // Wait until the thread has published its id, so onWorker() is right from its first job.
        while (g_worker->id() == std::thread::id()) std::this_thread::yield();
        g_workerId.store(g_worker->id());
    }
    g_worker->push(std::move(task), first);
}

}  // namespace tankora
