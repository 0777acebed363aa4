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

#include "core/strings.h"
#include "data/db_schema.h"
#include "data/db_statement.h"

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
bool g_checkLater = false;                 // the next opening may leave its page check to the worker
bool g_pagesVouched = false;               // the next opening skips its page check
bool g_checkOwed = false;                  // g_db was opened without its page check, which is queued
std::optional<QFuture<void>> g_pageCheck;  // that queued check, once one was left
std::exception_ptr g_refused;              // the DbError of a file that failed the queued check

std::mutex g_folderMutex;  // guards g_folder and g_vfs
QString g_folder;
std::string g_vfs;

std::mutex g_workerMutex;  // guards g_worker itself, not its queue
std::unique_ptr<Worker> g_worker;
std::atomic<std::thread::id> g_workerId{};
std::atomic<bool> g_workerOnly{false};

void closeNow() {
    std::unique_ptr<SQLite::Database> old;
    {
        std::lock_guard lock(g_dbMutex);
        old = std::move(g_db);
        // Cached statements are finalised first: a connection with statements left open
        // cannot close.
        db_statements::detach();
        g_checkOwed = false;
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

// What an opening of a current file left for after its page check: the check, then writes
// allowed again and the open-time writes.
void completeOpen(SQLite::Database& db) {
    try {
        checkPages(db);
        db.exec("PRAGMA query_only = OFF");
        db_schema::onOpen(db);
    } catch (const SQLite::Exception& e) {
        throw DbError(strings::t("db_open_failed"), QString::fromUtf8(e.what()));
    }
}

// The queued job of an opening that left its page check: the first on the worker after
// the job that opened, so nothing has written to the file before it.
void finishPageCheck() {
    SQLite::Database* db = nullptr;
    {
        std::lock_guard lock(g_dbMutex);
        if (!g_db || !g_checkOwed) return;  // closed in between: the next opening checks again
        g_checkOwed = false;
        db = g_db.get();
    }
    // Without the lock, which the UI thread takes to ask for this check's future: the
    // check is long. Only a job of this worker can close the file meanwhile.
    try {
        completeOpen(*db);
    } catch (...) {
        // Refused until close(): jobs queued behind the check fail at once instead of
        // reading every page of a file already known damaged, one after the other.
        std::unique_ptr<SQLite::Database> old;
        {
            std::lock_guard lock(g_dbMutex);
            g_refused = std::current_exception();
            old = std::move(g_db);
            // The reads before the check may have left statements in the cache.
            db_statements::detach();
        }
        throw;
    }
}

// Opens the file at `path`. With `mayDefer`, a file of the current schema is opened with
// writes refused and without its page check and open-time writes (`deferred` is set):
// the caller owes them, through completeOpen.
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
        // shop's indexes in memory between reads.
        db->exec(
            "PRAGMA synchronous = EXTRA; PRAGMA recursive_triggers = OFF; PRAGMA foreign_keys = OFF; "
            "PRAGMA cache_size = -32768;");
        // The first read of the header: a file that is no database fails here, unwritten.
        version = userVersion(*db);
    } catch (const SQLite::Exception& e) {
        throw DbError(strings::t("db_open_failed"), QString::fromUtf8(e.what()));
    }
    // A newer build's file may hold tables and rules this build does not know: writing to
    // it (even the open-time reset) could damage it, so it is left untouched.
    if (version > AppDb::kSchemaVersion) throw DbError(strings::t("db_too_new"));

    try {
        if (mayDefer && version == AppDb::kSchemaVersion) {
            // Reads may go on; nothing can write until the check has passed.
            db->exec("PRAGMA query_only = ON");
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
    std::lock_guard lock(g_dbMutex);
    if (g_refused) std::rethrow_exception(g_refused);
    if (g_db) return *g_db;

    // Only the worker can promise that its next job is the check.
    const bool vouched = std::exchange(g_pagesVouched, false);
    const bool mayDefer = std::exchange(g_checkLater, false) && onWorker() && !vouched;
    bool deferred = false;
    std::unique_ptr<SQLite::Database> db = openFile(filePath(), mayDefer, deferred, true, vouched);
    if (deferred) {
        auto promise = std::make_shared<QPromise<void>>();
        QFuture<void> check = promise->future();
        promise->start();
        if (postFirst(std::make_unique<Task<void, void (*)()>>(&finishPageCheck, promise))) {
            g_checkOwed = true;
            g_pageCheck = check;
        } else {
            completeOpen(*db);  // the worker is going away: nobody to leave the check to
        }
    }
    g_db = std::move(db);
    db_statements::attach(*g_db);
    return *g_db;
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

bool AppDb::postFirst(std::unique_ptr<detail::DbTask> task) {
    std::lock_guard lock(g_workerMutex);
    if (!g_worker) return false;
    g_worker->push(std::move(task), true);
    return true;
}

void AppDb::post(std::unique_ptr<detail::DbTask> task) {
    std::lock_guard lock(g_workerMutex);
    if (!g_worker) {
        g_worker = std::make_unique<Worker>();
        // Wait until the thread has published its id, so onWorker() is right from its first job.
        while (g_worker->id() == std::thread::id()) std::this_thread::yield();
        g_workerId.store(g_worker->id());
    }
    g_worker->push(std::move(task));
}

}  // namespace tankora
