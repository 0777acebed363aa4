// The SQLite store's write-ahead log, copied into the file by a thread of its own rather
// than by the commit that filled it: however many commits come, the log stays short,
// and every commit is in the file when the store is opened again. Calls made together are
// one step of the writer, all or nothing.
#include "sqlite_store.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

using namespace tankora::server;

class TstServerStore : public QObject {
    Q_OBJECT

  private slots:
    void writeAheadLogStaysShort() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = dir.filePath(QStringLiteral("service.db")).toStdString();
        const QString wal = QString::fromStdString(path + "-wal");
        // A thousand pages of 4 KiB wake the copier, and at four thousand the commit
        // copies the log itself, however far behind the copier is: a commit in a loop
        // is far faster than any request, so this is the bound at its hardest. A log
        // that nobody copies back grows by every commit's pages.
        constexpr qint64 kBound = 24 << 20;
        constexpr int kCommits = 20000;
        static_assert(int64_t(kCommits) * 4096 > 3 * kBound);
        qint64 longest = 0;
        {
            SqliteStore store(path);
            for (int i = 0; i < kCommits; ++i) {
                Session s;
                s.tokenHash = std::string(64, 'a') + std::to_string(i);
                s.userId = 1 + i % 50;
                s.client = "desktop";
                s.device = std::string(200, 'd');
                s.createdAt = i;
                s.expiresAt = int64_t(1) << 40;
                store.createSession(s);
                longest = std::max(longest, QFileInfo(wal).size());
                if (longest > kBound) break;
            }
        }
        QVERIFY2(longest <= kBound, qPrintable(QStringLiteral("the log reached %1 bytes").arg(longest)));
        SqliteStore again(path);
        for (int i : {0, kCommits / 2, kCommits - 1})
            QVERIFY(again.sessionUser(std::string(64, 'a') + std::to_string(i), 0, int64_t(1) << 40).has_value());
    }

    // Calls made together are one step of the writer: what they wrote is read back by the
    // calls after them inside it, nothing of it is there when a call inside fails, and
    // all of it is when it ends; meanwhile another thread's write waits for the step,
    // and is not lost behind it.
    void writesTogether() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SqliteStore store(dir.filePath(QStringLiteral("service.db")).toStdString());
        const std::string key(32, 'k'), other(32, 'o');
        const auto session = [](const std::string& hash) {
            Session s;
            s.tokenHash = hash;
            s.userId = 7;
            s.createdAt = 1;
            s.expiresAt = int64_t(1) << 40;
            return s;
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.together([&] {
            store.addLimitHit(key, 5000, 1000);
            QCOMPARE(store.limitReopensAt(key, 1, 1000), int64_t(5000));
            store.createSession(session(std::string(32, 'a')));
            throw std::runtime_error("a call inside failed");
        }));
        QCOMPARE(store.limitReopensAt(key, 1, 1000), int64_t(0));
        QVERIFY(!store.session(std::string(32, 'a')));

        std::atomic<bool> inside{false}, written{false};
        std::thread beside;
        store.together([&] {
            const int64_t hit = store.addLimitHit(key, 6000, 1000);
            store.addLimitHit(key, 7000, 1000);
            store.dropLimitHit(hit);
            QCOMPARE(store.limitReopensAt(key, 1, 1000), int64_t(7000));
            inside = true;
            beside = std::thread([&] {
                store.addLimitHit(other, 8000, 1000);
                written = true;
            });
            // The other thread's write waits for this step to end.
            QTest::qWait(200);
            QVERIFY(!written);
            store.createSession(session(std::string(32, 'b')));
        });
        beside.join();
        QVERIFY(written);
        QCOMPARE(store.limitReopensAt(key, 1, 1000), int64_t(7000));
        QCOMPARE(store.limitReopensAt(key, 2, 1000), int64_t(0));
        QCOMPARE(store.limitReopensAt(other, 1, 1000), int64_t(8000));
        QVERIFY(store.session(std::string(32, 'b')));
    }
};

TANKORA_TEST_GUILESS_MAIN(TstServerStore)
#include "tst_server_store.moc"
