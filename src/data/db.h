#pragma once
// AppDb owns the shop's one SQLite file: where it lies, opening it once (creating or
// upgrading its schema on the way), closing it, and the one worker thread on which every
// statement of the app runs.
#include <QFuture>
#include <QPromise>
#include <QString>

#include <SQLiteCpp/SQLiteCpp.h>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace tankora {

// The file could not be opened, created or upgraded. what() is readable text for the user
// (already translated), followed by the database's own words when there are any.
class DbError : public std::runtime_error {
  public:
    explicit DbError(const QString& message, const QString& detail = {});
    // The translated part alone, without the database's detail.
    const QString& message() const { return message_; }
    const QString& detail() const { return detail_; }

  private:
    QString message_;
    QString detail_;
};

// A statement was about to run on a thread other than the database worker while the
// worker-only guard is on: a programming error, never a user's.
class DbThreadError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

namespace detail {
// One queued job of the database worker.
class DbTask {
  public:
    virtual ~DbTask() = default;
    virtual void run() = 0;
};
// What a job's failure `e` is handed back as: the refused file's DbError for a write the
// page check held and then refused, else `e` itself.
std::exception_ptr jobFailure(std::exception_ptr e);
}  // namespace detail

class AppDb {
  public:
    // The schema version this build writes (the file's user version).
    static constexpr int kSchemaVersion = 7;

    // The open database: the first call opens the file (creating or upgrading it), later
    // calls return the same handle. Concurrent first calls wait for the one opening.
    // Throws DbError when the file cannot be opened or is not ours to write (a file of a
    // newer schema, a file that is not a database); the file is then left as it was.
    // With the worker-only guard on, throws DbThreadError off the worker thread.
    static SQLite::Database& db();

    // Whether a database is open right now (never opens one).
    static bool isOpen();

    // Start-up's opening. When the next opening runs on the worker and finds a file of
    // the current schema, it reads the header only and leaves the page check (every page
    // read once, long on a large shop) to a thread of its own with its own read-only
    // connection, so reads go on meanwhile. Every write waits until the check has passed
    // and the open-time writes (missing lookup indexes, the sync flag reset) are made on
    // a connection of their own; a write is refused instead when it would wait while its
    // connection holds a lock (inside a transaction begun before, or while a read still
    // steps). A file that fails the check is closed and refused: db() and the held
    // writes throw that DbError until close(). Creating and upgrading a file still check
    // first. No effect while a database is open.
    static void checkPagesLater();
    // Tests only: runs on the check's thread before it reads the first page, so a test
    // can hold the check there.
    static void setPageCheckStart(std::function<void()> hook);
    // The next opening of the shop's file skips its page check: the caller has just put
    // in place a file of which it read every page itself (a restore). No effect while a
    // database is open; close() forgets it.
    static void pagesJustChecked();
    // The page check the last such opening left for later: finishes when it has run,
    // carrying the DbError of a damaged file; finished at once when none was left.
    static QFuture<void> pageCheck();

    // The per-user folder: TANKORA_DATA_DIR when set, else the app-data location of
    // "Kelvaro Tech"/"Tankora". Files other than the database live beside `folder()`.
    static QString appFolder();
    // The folder holding the database: the one given to setFolder, else appFolder() + "/data".
    static QString folder();
    // Start-up sets the databases folder here; an empty path returns to the default.
    // Takes effect at the next opening.
    static void setFolder(const QString& path);
    // folder() + "/tankora.db".
    static QString filePath();
    // The mark of a Delete all under way beside the shop's file `dbPath`: while it is
    // there, no new shop is made in that file's place, as the deletion, finished at the
    // next start, would take the new shop with it.
    static QString deletionMarkOf(const QString& dbPath);

    // The SQLite VFS the next opening goes through, by its registered name; empty (the
    // default) is SQLite's own. Only tests set it, to put a simulated disk beneath the file.
    static void setVfs(const std::string& name);
    // That name; other connections to the shop's files (a restore's) open through it too.
    static std::string vfs();

    // Closes the open database, if any, and forgets it (and a refused file); the next db()
    // opens the file again. Runs on the worker when the worker exists (waiting for the
    // jobs queued before it).
    static void close();

    // Opens the file at `path` on a connection of its own exactly as db() opens the shop's
    // (page check, upgrade of an older schema, open-time writes), then closes it. A
    // restore readies its candidate this way before the swap, so the shop's own file is
    // replaced only by a file that has already opened. Throws DbError as db() does; a
    // file of version 0 is refused rather than created. `pagesChecked`: the caller has
    // just read every page of this unwritten file itself, and the check is not repeated.
    static void prepare(const QString& path, bool pagesChecked = false);

    // Finishes the jobs already queued, closes the database and joins the worker thread.
    // Called automatically at process end (a static guard in db.cpp); safe to call twice.
    // A later run() starts a fresh worker.
    static void shutdown();

    // When on, db() throws DbThreadError on any thread but the worker, so no statement can
    // run on the UI thread. Start-up turns it on; Repo tests leave it off.
    static void setWorkerOnly(bool on);
    static bool workerOnly();

    // True on the database worker thread.
    static bool onWorker();

    // Runs `job` on the database worker, after the jobs queued before it, and hands its
    // result or its exception (rethrown unchanged by QFuture::result) back through the
    // future; continue it on the UI thread with `async::onUi(context, ...)` (data/on_ui.h). Called on the
    // worker itself (a job queuing a job), it runs `job` at once, so waiting on the result
    // cannot deadlock.
    template <class F>
    static QFuture<std::invoke_result_t<F>> run(F job);
    // The same, with `job` put before every job still waiting: for the one read the first
    // screen waits for, queued while that screen is being built.
    template <class F>
    static QFuture<std::invoke_result_t<F>> runFirst(F job);

  private:
    static bool workerRunning();
    // run() and runFirst(): `first` puts the job before every queued one.
    template <class F>
    static QFuture<std::invoke_result_t<F>> enqueue(F job, bool first);
    // Queues `task` (before every queued job when `first`), starting the worker when there
    // is none yet.
    static void push(std::unique_ptr<detail::DbTask> task, bool first);

    template <class R, class F>
    class Task : public detail::DbTask {
      public:
        Task(F job, std::shared_ptr<QPromise<R>> promise)
            : job_(std::move(job)), promise_(std::move(promise)) {}
        void run() override {
            try {
                if constexpr (std::is_void_v<R>) {
                    job_();
                } else {
                    promise_->addResult(job_());
                }
            } catch (...) {
                promise_->setException(detail::jobFailure(std::current_exception()));
            }
            promise_->finish();
        }

      private:
        F job_;
        std::shared_ptr<QPromise<R>> promise_;
    };
};

template <class F>
QFuture<std::invoke_result_t<F>> AppDb::run(F job) {
    return enqueue(std::move(job), false);
}

template <class F>
QFuture<std::invoke_result_t<F>> AppDb::runFirst(F job) {
    return enqueue(std::move(job), true);
}

template <class F>
QFuture<std::invoke_result_t<F>> AppDb::enqueue(F job, bool first) {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    auto task = std::make_unique<Task<R, F>>(std::move(job), promise);
    if (onWorker()) {
        task->run();
    } else {
        push(std::move(task), first);
    }
    return future;
}

}  // namespace tankora
