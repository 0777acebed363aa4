#pragma once
// The embedded store: one SQLite file in WAL mode. Writes go through one connection
// behind a queue, served in turn; reads each take a read connection of a pool, so that
// they run beside the writer (WAL gives each a consistent snapshot) and never wait for a
// write to end. An upload (replace or merge) writes its rows in short transactions of
// their own, under a rows key no shop holds yet, and one short last one hands the shop
// that key: no write of another shop waits for the whole upload. The request threads do their
// hashing outside all of it.
#include "shop_holds.h"
#include "store.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tankora::server {

class SqliteStagedTx;

// The shop's profile and version as `db` holds them; none when there is no such shop.
std::optional<Shop> readShop(SQLite::Database& db, int64_t id);
// Keeps the versions a write of shop `shopId` gave, (after, last], as one write's, in the
// transaction that makes its rows the shop's: a pull page ends at its end (commitEnd).
// A write of one version needs no range.
void noteCommit(SQLite::Database& db, int64_t shopId, int64_t after, int64_t last);

class SqliteStore : public Store {
  public:
    // Opens or creates the file and brings its schema up to date; refuses a file whose
    // schema is newer than this program. A writer waits at most `holdWaitMs` for another
    // writing call of its shop (an upload) to end.
    explicit SqliteStore(const std::string& path, int holdWaitMs = 10000);
    ~SqliteStore() override;

    std::optional<User> userById(int64_t id) override;
    std::optional<User> userByPhone(const std::string& phoneNorm) override;
    std::optional<User> userByEmail(const std::string& emailLc) override;
    std::optional<Shop> shop(int64_t id) override;
    int64_t createShop(const Shop& shop, User owner, const std::vector<SyncRow>& seed, int64_t now) override;
    int64_t addUser(const User& user, int64_t now) override;
    void setRole(int64_t userId, const std::string& role) override;
    void setPassword(int64_t userId, const std::string& hash) override;
    void setEmail(int64_t userId, const std::string& emailLc, bool verified) override;
    void createSession(const Session& s) override;
    std::optional<int64_t> sessionUser(const std::string& tokenHash, int64_t now, int64_t newExpiry) override;
    void deleteSession(const std::string& tokenHash) override;
    int endSessionsOf(int64_t userId, int64_t now) override;
    std::optional<Session> session(const std::string& tokenHash) override;
    void dropSessionsEndedBefore(int64_t before) override;
    void deleteShop(int64_t shopId) override;
    void deleteUser(int64_t userId) override;
    std::optional<EmailCode> emailCode(const std::string& emailLc, const std::string& purpose) override;
    void putEmailCode(const EmailCode& c) override;
    void deleteEmailCode(const std::string& emailLc, const std::string& purpose) override;
    std::map<std::string, int64_t> liveCounts(int64_t shopId,
                                              const std::vector<std::string>& tables) override;
    std::vector<SyncRow> changesSince(int64_t shopId, int64_t since, int limit) override;
    // Each live row's stored text is its columns in wire order (SqliteSyncTx::put keeps it
    // so): the page is made of that text as it is, never parsed and dumped again.
    std::vector<WireText> wirePage(int64_t shopId, int64_t since, int limit) override;
    int64_t commitEnd(int64_t shopId, int64_t version) override;
    // This process's own last upload of the shop, else the last one taken (kept in the
    // file by its last step, so a restart since does not lose it).
    std::optional<UploadState> upload(int64_t shopId) override;
    // In sqlite_sync.cpp.
    void syncTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) override;
    void replaceTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) override;
    void stepTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) override;
    int64_t limitReopensAt(const std::string& key, int limit, int64_t now) override;
    int64_t addLimitHit(const std::string& key, int64_t expiresAt, int64_t now) override;
    void dropLimitHit(int64_t id) override;
    void clearLimit(const std::string& key) override;
    // One transaction of the writer; the reads of the calls inside it go to the writer's
    // connection too, which sees what they wrote.
    void together(const std::function<void()>& writes) override;

    // The schema version this program writes.
    static int schemaVersion();

    // Tests only: the drop of a replaced row set stops after its first chunk, once, makes
    // the file at `path` and goes on when the file is removed (a minute at most).
    void setTestDropHold(const std::string& path);

  private:
    friend class SqliteStagedTx;

    // The writer's lock, handed to its callers in the order they asked for it: an upload
    // that writes chunk after chunk takes its turn behind the small writes that came
    // meanwhile, instead of winning the lock again at once.
    // The thread that holds it may take it again (a call inside together()).
    class WriteQueue {
      public:
        void lock();
        void unlock();
        bool heldHere();

      private:
        std::mutex m_;
        std::condition_variable turn_;
        uint64_t next_ = 0, serving_ = 0;
        std::thread::id owner_;
        int depth_ = 0;
    };

    // A read connection for one call, back to the pool when it goes.
    class Reader {
      public:
        explicit Reader(SqliteStore& store);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        SQLite::Database& operator*();

      private:
        SqliteStore& store_;
        std::unique_ptr<SQLite::Database> db_;
        std::unique_lock<WriteQueue> shared_;  // a database in memory has no readers
    };

    // Deletes the rows under `rowsKey` a chunk at a time and then its entry among the
    // loose row sets.
    void dropRowSet(int64_t rowsKey);
    static void holdOnce(const std::string& path);

    std::optional<User> userWhere(const char* where, const std::string& value);
    int64_t insertUser(const User& u, int64_t now);
    std::string path_;
    WriteQueue mutex_;
    SQLite::Database db_;
    // One writing call on a shop at a time (a push, an upload, the shop's deletion), each
    // taken before the writer: an upload holds its shop for all its steps, while other
    // shops write between them, and a writer of the shop that waits longer than
    // `holdWaitMs_` for it is answered busy.
    ShopHolds shopHolds_;
    int holdWaitMs_;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<SQLite::Database>> readers_;  // idle ones
    int64_t nextLimitSweep_ = 0;  // under mutex_
    std::string testDropHold_;
    std::atomic<bool> dropHeld_{false};
    // The write-ahead log is copied into the file on a thread of its own: run by the
    // commit that filled it, a checkpoint (a thousand pages and a sync) would hold the
    // writer, and every other shop's write behind it, for its whole length. The copy
    // and its syncs run beside the writers; the writers are held only for the few pages
    // they added meanwhile, so that the log starts again from its beginning.
    void checkpointLoop();
    void logGrew(sqlite3* writer, int pages);  // on the writer, after each commit
    // Called by a long write (an upload's, a push's in steps, a deletion's) before each of
    // its steps, holding nothing: while the log is long it waits, a few seconds at most,
    // for the copier to catch up, so that the log is bounded by the long write's pauses
    // and not by a commit that copies it under the writer.
    void awaitShortLog();
    std::atomic<int> logPages_{0};  // the log's length at the last commit; 0 once copied whole
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool checkpointDue_ = false;   // under checkpointMutex_
    bool checkpointStop_ = false;  // under checkpointMutex_
    bool copying_ = false;         // a pass unheld by the writer runs; under checkpointMutex_
    std::thread checkpointer_;
};

}  // namespace tankora::server
