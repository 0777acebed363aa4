// The SQLite store's write-ahead log, copied into the file by a thread of its own rather
// than by the commit that filled it: however many commits come, the log stays short,
// and every commit is in the file when the store is opened again; on a disk whose syncs
// are slow, another shop's writes beside an upload never wait for them. Calls made
// together are one step of the writer, all or nothing. Each write of a shop's rows keeps
// its range of versions with them, for the pull's pages.
#include "sqlite_store.h"
#include "sync_tx.h"
#include "support/test_env.h"

#include <sqlite3.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace tankora::server;

namespace {

// A disk whose syncs take as long as what they bring to it, as a loaded disk's do: a VFS
// over the default one, made the default itself, that counts the bytes written to each
// file since its last sync and, while slow, makes the sync sleep for them.
class SlowSyncDisk {
  public:
    static constexpr int kMsPerMiB = 60;

    static void install() {
        static const bool once = [] {
            State& s = state();
            s.real = sqlite3_vfs_find(nullptr);
            s.vfs = *s.real;
            s.vfs.pNext = nullptr;
            s.vfs.zName = "tankora-slow-sync";
            s.vfs.szOsFile = int(fileSize()) + s.real->szOsFile;
            s.vfs.xOpen = open;
            return sqlite3_vfs_register(&s.vfs, 1) == SQLITE_OK;
        }();
        QVERIFY(once);
    }
    static void setSlow(bool slow) { state().slow = slow; }

  private:
    struct State {
        sqlite3_vfs vfs{};
        sqlite3_vfs* real = nullptr;
        std::atomic<bool> slow{false};
        std::mutex mutex;
        std::map<std::string, int64_t> unsynced;  // by file name: bytes written since its sync
    };
    static State& state() {
        static State s;
        return s;
    }
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        std::string name;
    };
    static size_t fileSize() { return (sizeof(File) + 15) & ~size_t(15); }
    static File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    static sqlite3_file* real(sqlite3_file* f) { return of(f)->real; }

    static int close(sqlite3_file* f) {
        const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
        of(f)->~File();
        return rc;
    }
    static int read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
        return real(f)->pMethods->xRead(real(f), buf, n, at);
    }
    static int write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
        {
            std::lock_guard lock(state().mutex);
            state().unsynced[of(f)->name] += n;
        }
        return real(f)->pMethods->xWrite(real(f), buf, n, at);
    }
    static int sync(sqlite3_file* f, int flags) {
        int64_t bytes = 0;
        {
            std::lock_guard lock(state().mutex);
            bytes = std::exchange(state().unsynced[of(f)->name], 0);
        }
        if (state().slow)
            std::this_thread::sleep_for(std::chrono::microseconds(bytes * kMsPerMiB * 1000 / (1 << 20)));
        return real(f)->pMethods->xSync(real(f), flags);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
    static int size(sqlite3_file* f, sqlite3_int64* out) { return real(f)->pMethods->xFileSize(real(f), out); }
    static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
    static int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
    static int reserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
    static int control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
    static int sector(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
    static int shmMap(sqlite3_file* f, int page, int bytes, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), page, bytes, extend, out);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
    static int shmUnmap(sqlite3_file* f, int drop) { return real(f)->pMethods->xShmUnmap(real(f), drop); }

    // Version 2: the shared memory of the write-ahead log, no memory mapping.
    static constexpr sqlite3_io_methods kMethods = {
        2,      close,    read,    write,    truncate, sync,       size,     lock,    unlock, reserved,
        control, sector, device, shmMap, shmLock, shmBarrier, shmUnmap, nullptr, nullptr};

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
        State& s = state();
        File* p = new (f) File{};
        p->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + fileSize());
        std::memset(p->real, 0, size_t(s.real->szOsFile));
        p->name = name ? name : "";
        const int rc = s.real->xOpen(s.real, name, p->real, flags, outFlags);
        if (rc != SQLITE_OK) {
            if (p->real->pMethods) p->real->pMethods->xClose(p->real);
            p->~File();
            f->pMethods = nullptr;
            return rc;
        }
        f->pMethods = &kMethods;
        return SQLITE_OK;
    }
};

// A new shop with its owner; its id.
int64_t newShop(SqliteStore& store, const std::string& phone) {
    Shop shop;
    shop.name = "Shop " + phone;
    shop.ownerName = "Owner";
    shop.phone = phone;
    User owner;
    owner.name = "Owner";
    owner.phone = phone;
    owner.role = "owner";
    owner.pwHash = "x";
    const int64_t ownerId = store.createShop(shop, owner, {}, 1);
    return store.userById(ownerId)->shopId;
}

SyncRow customer(const std::string& uid, int64_t at, const std::string& note) {
    SyncRow r{"customers", uid, 0, at, false, nlohmann::ordered_json::object()};
    r.data["name"] = "Customer " + uid;
    r.data["phone"] = nullptr;
    r.data["address"] = nullptr;
    r.data["type"] = "regular";
    r.data["opening_balance"] = 0.0;
    r.data["note"] = note;
    r.data["active"] = 1;
    r.data["created_at"] = "2026-05-01 10:00:00";
    return r;
}

}  // namespace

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

    // A shop's replace upload writes megabytes on a disk whose syncs take as long as what
    // they write, while another shop pushes and signs in beside it, a write every few
    // milliseconds: none of those waits for the copies of the log and their syncs, which
    // run beside the writers (the upload pauses for them), nor for more than a short step.
    // Copied with the writers held, a pass's pages took a sync of megabytes with every
    // other shop's write behind it. Every row of both shops is there afterwards.
    void otherShopBesideAnUploadOnASlowDisk() {
        SlowSyncDisk::install();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("service.db"));
        SqliteStore store(path.toStdString());
        const int64_t uploader = newShop(store, "03005550001"), other = newShop(store, "03005550002");
        constexpr int kRows = 12000;  // about 14 MB of rows, many times the log's length
        const std::string note(900, 'n');
        SlowSyncDisk::setSlow(true);
        const auto fast = qScopeGuard([] { SlowSyncDisk::setSlow(false); });
        std::atomic<bool> done{false};
        std::thread upload([&] {
            store.replaceTransaction(uploader, [&](SyncTx& tx) {
                for (int i = 0; i < kRows; ++i) {
                    SyncRow r = customer("u" + std::to_string(i), 1000 + i, note);
                    tx.put(r);
                }
            });
            done = true;
        });
        const auto joinUpload = qScopeGuard([&] {
            if (upload.joinable()) upload.join();
        });
        std::vector<double> waits;
        int pushed = 0;
        qint64 longestLog = 0;
        for (int i = 0; !done; ++i) {
            longestLog = std::max(longestLog, QFileInfo(path + QStringLiteral("-wal")).size());
            const auto start = std::chrono::steady_clock::now();
            if (i % 4 == 3) {
                Session s;
                s.tokenHash = "session" + std::to_string(i);
                s.userId = 2;
                s.createdAt = 1;
                s.expiresAt = int64_t(1) << 40;
                store.createSession(s);
            } else {
                store.syncTransaction(other, [&](SyncTx& tx) {
                    SyncRow r = customer("o" + std::to_string(i), 1000 + i, "beside");
                    tx.put(r);
                });
                ++pushed;
            }
            waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        upload.join();
        SlowSyncDisk::setSlow(false);
        std::sort(waits.begin(), waits.end());
        QVERIFY(waits.size() >= 10);
        const double longest = waits.back(), p99 = waits[waits.size() * 99 / 100];
        qInfo("%zu writes beside the upload: p99 %.1f ms, longest %.1f ms", waits.size(), p99, longest);
        // A short step of the upload's and the other shop's own write, with room for a
        // loaded machine; a sync of a pass's pages with the writers held takes several
        // times this.
        QVERIFY2(longest < 200, qPrintable(QStringLiteral("another shop's write waited %1 ms").arg(longest)));
        // The upload's pauses keep the log as short as the small writes' commits do.
        QVERIFY2(longestLog <= 24 << 20, qPrintable(QStringLiteral("the log reached %1 bytes").arg(longestLog)));
        const auto live = [&](int64_t shop) { return store.liveCounts(shop, {"customers"}).at("customers"); };
        QCOMPARE(live(uploader), int64_t(kRows));
        QCOMPARE(live(other), int64_t(pushed));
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
    // An upload of more rows than are handed to the writer's thread at a time, which
    // writes each lot in key order in several steps: every row is there once with the
    // version and content put() gave it last (a row put again in a later lot, or in the
    // same one), a deletion of a row from before takes, and a row read inside the upload
    // is the one put, whether it still waits, is being written or is in the file.
    void anUploadOfManyLotsKeepsEveryRowAsPut() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SqliteStore store(dir.filePath(QStringLiteral("service.db")).toStdString());
        const int64_t shop = newShop(store, "03005550003");
        store.syncTransaction(shop, [](SyncTx& tx) {
            for (int i = 0; i < 20; ++i) {
                SyncRow r = customer("before" + std::to_string(i), 10, "before");
                tx.put(r);
            }
        });
        constexpr int kRows = 45000;  // more than two lots
        std::mt19937_64 random(62);
        std::vector<std::string> uids;
        for (int i = 0; i < kRows; ++i) {
            char uid[40];
            std::snprintf(uid, sizeof uid, "%016llx%016llx", static_cast<unsigned long long>(random()),
                          static_cast<unsigned long long>(random()));
            uids.push_back(uid);
        }
        std::map<std::string, std::pair<int64_t, std::string>> expected;  // uid: version, note
        int64_t beforeDeleted = 0;
        store.replaceTransaction(shop, [&](SyncTx& tx) {
            const auto put = [&](const std::string& uid, const std::string& note) {
                SyncRow r = customer(uid, 1000, note);
                tx.put(r);
                expected[uid] = {r.version, note};
            };
            const auto readsAsPut = [&](const std::string& uid) {
                const std::optional<SyncRow> r = tx.row("customers", uid);
                return r && r->version == expected.at(uid).first &&
                       r->data["note"] == expected.at(uid).second && !r->deleted;
            };
            for (int i = 0; i < kRows; ++i) {
                put(uids[i], "first");
                // A row of an earlier lot (being written, or in the file by now), and one
                // of this lot, read back at once.
                if (i % 7919 == 7918) {
                    QVERIFY(readsAsPut(uids[i - 7000]));
                    QVERIFY(readsAsPut(uids[i]));
                }
                // Put again: a row of an earlier lot, and one of this lot.
                if (i % 10000 == 9999) {
                    put(uids[i - 9000], "again");
                    put(uids[i - 10], "again");
                }
            }
            for (int i = 0; i < 20; i += 2) {
                SyncRow gone{"customers", "before" + std::to_string(i), 0, 1000, true, nullptr};
                tx.put(gone);
                ++beforeDeleted;
            }
            tx.settle();
            QVERIFY(readsAsPut(uids.front()));
            QVERIFY(readsAsPut(uids[999]));  // put again
        });
        QCOMPARE(store.liveCounts(shop, {"customers"}).at("customers"), int64_t(kRows + 20 - beforeDeleted));
        int wrong = 0;
        store.syncTransaction(shop, [&](SyncTx& tx) {
            for (const auto& [uid, put] : expected) {
                const std::optional<SyncRow> r = tx.row("customers", uid);
                if (!r || r->version != put.first || r->data["note"] != put.second) ++wrong;
            }
            for (int i = 0; i < 20; ++i) {
                const std::optional<SyncRow> r = tx.row("customers", "before" + std::to_string(i));
                if (!r || r->deleted != (i % 2 == 0)) ++wrong;
            }
        });
        QCOMPARE(wrong, 0);
    }

    // An upload taken whose process dies before it answers: the store opened again tells
    // the app asking after it that it was taken, with its cursor and counts; one that
    // failed after it said so is not told taken; a deleted shop's upload is gone.
    void anUploadTakenIsToldAfterARestart() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = dir.filePath(QStringLiteral("service.db")).toStdString();
        int64_t shop = 0;
        {
            SqliteStore store(path);
            shop = newShop(store, "03005550004");
            QVERIFY(store.beginUpload(shop, "first"));
            store.replaceTransaction(shop, [](SyncTx& tx) {
                for (int i = 0; i < 3; ++i) {
                    SyncRow r = customer("c" + std::to_string(i), 1000, "taken");
                    tx.put(r);
                }
                tx.uploadTaken("first", 42);
            });
            QVERIFY(store.beginUpload(shop, "second"));
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.replaceTransaction(shop, [](SyncTx& tx) {
                SyncRow r = customer("late", 1000, "never");
                tx.put(r);
                tx.uploadTaken("second", 43);
                throw std::runtime_error("the upload failed after it was marked");
            }));
        }
        SqliteStore again(path);
        const std::optional<Store::UploadState> u = again.upload(shop);
        QVERIFY(u.has_value());
        QCOMPARE(u->id, std::string("first"));
        QCOMPARE(u->status, 200);
        QCOMPARE(u->body["version"], nlohmann::ordered_json(42));
        QCOMPARE(u->body["counts"]["customers"], nlohmann::ordered_json(3));
        QCOMPARE(u->body["counts"]["sales"], nlohmann::ordered_json(0));
        // This process's own upload comes before the one taken earlier.
        QVERIFY(again.beginUpload(shop, "third"));
        QCOMPARE(again.upload(shop)->id, std::string("third"));
        QCOMPARE(again.upload(shop)->status, 0);
        again.deleteShop(shop);
        SqliteStore third(path);
        QVERIFY(!third.upload(shop).has_value());
    }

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
