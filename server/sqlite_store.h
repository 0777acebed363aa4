#pragma once
// The embedded store: one SQLite file in WAL mode. Writes go through one connection
// behind a mutex; reads each take a read connection of a pool, so that they run beside
// the writer (WAL gives each a consistent snapshot) and never wait for a long write, an
// upload's, to end. The request threads do their hashing outside both.
#include "store.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>
#include <mutex>
#include <vector>

namespace tankora::server {

class SqliteStore : public Store {
  public:
    // Opens or creates the file and brings its schema up to date; refuses a file whose
    // schema is newer than this program.
    explicit SqliteStore(const std::string& path);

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
    int deleteSessionsOf(int64_t userId) override;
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
    // In sqlite_sync.cpp.
    void syncTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) override;
    int64_t limitReopensAt(const std::string& key, int limit, int64_t now) override;
    int64_t addLimitHit(const std::string& key, int64_t expiresAt, int64_t now) override;
    void dropLimitHit(int64_t id) override;
    void clearLimit(const std::string& key) override;

    // The schema version this program writes.
    static int schemaVersion();

  private:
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
        std::unique_lock<std::mutex> shared_;  // a database in memory has no readers
    };

    std::optional<User> userWhere(const char* where, const std::string& value);
    int64_t insertUser(const User& u, int64_t now);
    std::string path_;
    std::mutex mutex_;
    SQLite::Database db_;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<SQLite::Database>> readers_;  // idle ones
    int64_t nextLimitSweep_ = 0;  // under mutex_
};

}  // namespace tankora::server
