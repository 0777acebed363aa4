// The SQLite store's write-ahead log, copied into the file by a thread of its own rather
// than by the commit that filled it: however many commits come, the log stays short,
// and every commit is in the file when the store is opened again. Calls made together are
// one step of the writer, all or nothing. Each write of a shop's rows keeps its range of
// versions with them, for the pull's pages.
#include "sqlite_store.h"
#include "support/test_env.h"
#include "sync_tx.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

    // A write's range of versions is kept with its rows, and only with them: a push, a
    // large push in steps and an upload each answer their last version for every version
    // they gave; a write of one version, and the shop's first rows, answer themselves; a
    // write that fails, in any of the three ways, keeps no range, and the next write's
    // versions are its own. A deleted shop's ranges go with it.
    void writeRangesKeptWithTheirRows() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = dir.filePath(QStringLiteral("service.db")).toStdString();
        SqliteStore store(path);
        Shop shop;
        shop.name = "S";
        shop.ownerName = "O";
        shop.phone = "03001234567";
        shop.currency = "Rs";
        User owner;
        owner.name = "O";
        owner.phone = "03001234567";
        owner.role = "owner";
        owner.pwHash = "x";
        const int64_t shopId = store.userById(store.createShop(shop, owner, factorySeed("2026-01-01"), 1))->shopId;
        int made = 0;
        // `rows` new customers, then a failure when `fails`.
        const auto customers = [&](int rows, bool fails) {
            return [&made, rows, fails](SyncTx& tx) {
                for (int i = 0; i < rows; ++i) {
                    char uid[40];
                    std::snprintf(uid, sizeof uid, "%032d", ++made);
                    SyncRow r{"customers", uid, 0, 1, false, {{"name", "C"}}};
                    tx.put(r);
                }
                if (fails) throw std::runtime_error("the write failed");
            };
        };
        const auto version = [&] { return store.shop(shopId)->version; };
        // The range each version answers, from `from` to the shop's version.
        const auto ends = [&](int64_t from) {
            std::vector<int64_t> out;
            for (int64_t v = from; v <= version(); ++v) out.push_back(store.commitEnd(shopId, v));
            return out;
        };
        QCOMPARE(version(), int64_t(8));
        QCOMPARE(ends(1), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
        store.syncTransaction(shopId, customers(3, false));
        store.syncTransaction(shopId, customers(1, false));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.syncTransaction(shopId, customers(2, true)));
        store.stepTransaction(shopId, customers(4, false));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.stepTransaction(shopId, customers(3, true)));
        store.replaceTransaction(shopId, customers(2, false));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.replaceTransaction(shopId, customers(5, true)));
        store.syncTransaction(shopId, customers(2, false));
        // 9-11 a push, 12 one row, 13-16 in steps, 17-18 an upload, 19-20 a push.
        QCOMPARE(ends(9), (std::vector<int64_t>{11, 11, 11, 12, 16, 16, 16, 16, 18, 18, 20, 20}));
        store.deleteShop(shopId);
        SQLite::Database db(path);
        QCOMPARE(db.execAndGet("SELECT count(*) FROM commits").getInt(), 0);
    }
};

TANKORA_TEST_GUILESS_MAIN(TstServerStore)
#include "tst_server_store.moc"
