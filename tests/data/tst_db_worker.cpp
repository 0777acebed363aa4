// The database worker: jobs run on one thread, in order, one at a time; results and
// exceptions come back to the caller's thread; with the guard on, no statement runs
// anywhere else; close and shutdown wait for what is queued.
#include <sqlite3.h>

#include <QList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "data/db.h"
#include "data/on_ui.h"
#include "db_test_util.h"
#include "support/test_env.h"

using namespace tankora;
using namespace std::chrono_literals;

namespace {

// A type of its own, so the checks below can tell that the job's exact exception type comes back
// through onFailed and result(), not a generic runtime_error.
class ShopError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Guards g_traceThreads, because traceStatement appends from the worker thread while the test
// thread clears and reads the list.
std::mutex g_traceMutex;
std::vector<std::thread::id> g_traceThreads;

// Trace callback registered with SQLITE_TRACE_STMT: it records the id of the thread on which each
// statement starts, and returns 0 as the SQLite trace interface expects.
int traceStatement(unsigned, void*, void*, void*) {
    std::lock_guard lock(g_traceMutex);
    g_traceThreads.push_back(std::this_thread::get_id());
    return 0;
}

}  // namespace

class TstDbWorker : public QObject {
    Q_OBJECT

    std::thread::id workerId() {
        // Blocks on result(), so it reports the id of the thread that runs jobs, to compare with
        // ids captured inside other jobs.
        return AppDb::run([] { return std::this_thread::get_id(); }).result();
    }

  private slots:
    // Runs after every test slot, so a test that turns the guard on does not stop later tests from
    // calling db() on the test thread.
    void cleanup() { AppDb::setWorkerOnly(false); }

    void resultArrivesOnCallingThread() {
        const std::thread::id ui = std::this_thread::get_id();
        std::thread::id ranOn;
        bool onWorker = false;
        QFuture<int> f = AppDb::run([&] {
            ranOn = std::this_thread::get_id();
            onWorker = AppDb::onWorker();
            return AppDb::db().execAndGet("SELECT COUNT(*) FROM cylinder_types").getInt();
        });
        int got = -1;
        std::thread::id continuedOn;
        // Giving this as the context makes Qt run the continuation on the object's thread, the
        // test thread, which the check on continuedOn below relies on.
        f.then(this, [&](int v) {
            got = v;
            continuedOn = std::this_thread::get_id();
        });
        // QTRY_COMPARE spins the event loop until got is 4 or it times out; without that, the
        // queued continuation would never run.
        QTRY_COMPARE(got, 4);
        QVERIFY(continuedOn == ui);
        QVERIFY(ranOn != ui);
        QVERIFY(onWorker);
        QVERIFY(!AppDb::onWorker());
        QVERIFY(workerId() == ranOn);  // one worker for every job
    }

    void exceptionArrivesUnchanged() {
        QFuture<int> f = AppDb::run([]() -> int { throw ShopError("Bad state: not enough stock"); });
        bool thenRan = false;
        QString message;
        std::thread::id failedOn;
        // The continuation given to then is skipped when the job throws, and the ShopError-typed
        // handler catches only that type.
        f.then(this, [&](int) { thenRan = true; }).onFailed(this, [&](const ShopError& e) {
            message = QString::fromUtf8(e.what());
            failedOn = std::this_thread::get_id();
        });
        QTRY_COMPARE(message, QStringLiteral("Bad state: not enough stock"));
        QVERIFY(!thenRan);
        QVERIFY(failedOn == std::this_thread::get_id());
        // result() rethrows the stored exception on the calling thread.
        QVERIFY_THROWS_EXCEPTION(ShopError, f.result());

        // A failing statement of a job without result comes back as the database's error,
        // and the worker goes on with the next job.
        QFuture<void> bad = AppDb::run([] { AppDb::db().exec("INSERT INTO no_such_table VALUES (1)"); });
        // waitForFinished rethrows the job's exception, so returning normally means the failure
        // was lost.
        try {
            bad.waitForFinished();
            QFAIL("the failure was lost");
        } catch (const SQLite::Exception& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("no_such_table")), e.what());
        }
        QCOMPARE(AppDb::run([] { return 5; }).result(), 5);
    }

    void jobsRunInOrderOneAtATime() {
        std::vector<int> ran;
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        QList<int> continued;
        QList<QFuture<void>> futures;
        for (int i = 0; i < 200; ++i) {
            // ran is shared without a lock because jobs are expected to run one at a time; running
            // and most check exactly that.
            QFuture<void> f = AppDb::run([&, i] {
                const int now = ++running;
                if (now > most) most = now;
                // Every 25th job sleeps 2 ms, so if jobs could overlap or run out of order, a
                // later job would get ahead of it.
                if (i % 25 == 0) std::this_thread::sleep_for(2ms);
                ran.push_back(i);
                --running;
            });
            async::onUi(this, f, [&continued, i](QFuture<void>) { continued << i; });
            futures << f;
        }
        // Waiting for every future before reading ran ensures that all 200 pushes have happened.
        for (QFuture<void>& f : futures) f.waitForFinished();
        QCOMPARE(int(ran.size()), 200);
        for (int i = 0; i < 200; ++i) QCOMPARE(ran[size_t(i)], i);
        QCOMPARE(most.load(), 1);
        QTRY_COMPARE(continued.size(), 200);
        for (int i = 0; i < 200; ++i) QCOMPARE(continued[i], i);
    }

    void firstOpeningIsShared() {
        // Closing first means this job and the db() call below both race to open the database;
        // both must end up with the same Database object.
        AppDb::close();
        QFuture<SQLite::Database*> f = AppDb::run([] { return &AppDb::db(); });
        SQLite::Database* mine = &AppDb::db();
        QCOMPARE(f.result(), mine);
    }

    void workerOnlyKeepsStatementsOffOtherThreads() {
        AppDb::close();
        AppDb::setWorkerOnly(true);
        QVERIFY(AppDb::workerOnly());
        // With the guard on and the database closed, db() called off the worker throws instead of
        // opening.
        QVERIFY_THROWS_EXCEPTION(DbThreadError, AppDb::db());
        bool threwElsewhere = false;
        std::thread other([&] {
            try {
                AppDb::db();
            } catch (const DbThreadError&) {
                threwElsewhere = true;
            }
        });
        other.join();
        QVERIFY(threwElsewhere);
        QVERIFY(!AppDb::isOpen());  // nothing was opened off the worker

        {
            std::lock_guard lock(g_traceMutex);
            g_traceThreads.clear();
        }
        AppDb::run([] {
            // Installed inside a job, so the handle is opened on the worker and every statement it
            // later runs is traced.
            sqlite3_trace_v2(AppDb::db().getHandle(), SQLITE_TRACE_STMT, traceStatement, nullptr);
        }).waitForFinished();
        const int64_t types =
            AppDb::run([] {
                return AppDb::db().execAndGet("SELECT COUNT(*) FROM cylinder_types").getInt64();
            }).result();
        QCOMPARE(types, 4);
        AppDb::run([] { AppDb::db().exec("INSERT INTO customers (name) VALUES ('Ali')"); }).waitForFinished();
        // Even after the worker has opened the database, a statement from the test thread is
        // refused.
        QVERIFY_THROWS_EXCEPTION(DbThreadError, AppDb::db().exec("DELETE FROM customers"));

        const std::thread::id worker = workerId();
        std::lock_guard lock(g_traceMutex);
        // At least the SELECT and the INSERT must have been traced.
        QVERIFY(g_traceThreads.size() >= 2);
        for (std::thread::id id : g_traceThreads) {
            QVERIFY(id == worker);
            QVERIFY(id != std::this_thread::get_id());
        }
    }

    void closeFromUiThreadRunsOnWorker() {
        AppDb::setWorkerOnly(true);
        // Opens the database on the worker first, so the slow job can observe it open.
        AppDb::run([] { (void)AppDb::db(); }).waitForFinished();
        std::atomic<bool> openDuringJob{false};
        QFuture<void> slow = AppDb::run([&] {
            std::this_thread::sleep_for(50ms);
            openDuringJob = AppDb::isOpen();
        });
        // close returns only after the slow job has finished, which is why no wait on slow is
        // needed before the checks.
        AppDb::close();  // queued behind the slow job, and allowed with the guard on
        QVERIFY(slow.isFinished());
        QVERIFY(openDuringJob.load());
        QVERIFY(!AppDb::isOpen());
        QCOMPARE(AppDb::run([] {
                     return AppDb::db().execAndGet("SELECT applying FROM sync_flag").getInt();
                 }).result(),
                 0);
    }

    void jobQueuingJobDoesNotDeadlock() {
        // The outer job blocks on an inner job queued from the worker itself; the expected 42 is
        // 41 + 1.
        const int r = AppDb::run([] { return AppDb::run([] { return 41; }).result() + 1; }).result();
        QCOMPARE(r, 42);
    }

    void shutdownFinishesQueuedJobsThenRestarts() {
        std::atomic<int> done{0};
        QList<QFuture<void>> futures;
        for (int i = 0; i < 20; ++i) {
            // The 1 ms sleep keeps several jobs still queued when shutdown is called.
            futures << AppDb::run([&] {
                std::this_thread::sleep_for(1ms);
                AppDb::db().execAndGet("SELECT 1");
                ++done;
            });
        }
        AppDb::shutdown();
        QCOMPARE(done.load(), 20);
        for (const QFuture<void>& f : futures) QVERIFY(f.isFinished());
        QVERIFY(!AppDb::isOpen());
        AppDb::shutdown();  // twice is harmless

        // A later job starts a fresh worker; the process then ends with it running and the
        // database open, which the exit guard must join without a crash.
        QCOMPARE(AppDb::run([] {
                     // Expects the one customer inserted in
                     // workerOnlyKeepsStatementsOffOtherThreads, so this relies on slots running
                     // in declaration order against the same database.
                     return AppDb::db().execAndGet("SELECT COUNT(*) FROM customers").getInt();
                 }).result(),
                 1);
        QVERIFY(AppDb::isOpen());
    }
};

TANKORA_TEST_MAIN(TstDbWorker)
#include "tst_db_worker.moc"
