#pragma once
// The store for many shops: one PostgreSQL database that several server processes share,
// each with its own pool of connections. The tables are SQLite's, with `data` as JSONB.
// A shop's writers are serialised by a lock on its row in `shops`, held from the start of
// the write transaction to its commit, so versions are given in commit order across all
// processes and a pull never misses a row that commits late with a lower version. Within a
// process a shop's writers queue before they take a connection (ShopHolds), so a long
// upload and the pushes behind it never take the pool from the other shops.
#include "pg.h"
#include "shop_holds.h"
#include "store.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tankora::server {

class PgStore : public Store {
  public:
    // Connects (a clear error when the database cannot be reached) and brings the schema
    // up to date; refuses a database whose schema is newer than this program.
    PgStore(const std::string& conninfo, int poolSize, int poolWaitMs = 10000);
    ~PgStore() override;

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
    int64_t commitEnd(int64_t shopId, int64_t version) override;
    void syncTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) override;
    // One transaction as well, its rows written a batch a statement.
    void replaceTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) override;
    void stepTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) override;
    // In the database, so that every process knows every upload; under way only while the
    // process that took it holds its lock, on a connection of its own that dies with it.
    bool beginUpload(int64_t shopId, const std::string& id) override;
    void endUpload(int64_t shopId, const std::string& id, int status, const nlohmann::ordered_json& body) override;
    std::optional<UploadState> upload(int64_t shopId) override;
    int64_t limitReopensAt(const std::string& key, int limit, int64_t now) override;
    int64_t addLimitHit(const std::string& key, int64_t expiresAt, int64_t now) override;
    void dropLimitHit(int64_t id) override;
    void clearLimit(const std::string& key) override;

    // The schema version this program writes.
    static int schemaVersion();

  private:
    std::optional<User> userWhere(const std::string& where, const pg::Param& value);
    pg::Connection& uploadsConnection();
    void unlockUpload(int64_t shopId);
    pg::Pool pool_;
    std::string conninfo_;
    // The connection that holds this process's uploads' locks, opened at the first upload.
    std::mutex uploadsConnMutex_;
    std::unique_ptr<pg::Connection> uploadsConn_;
    ShopHolds shopHolds_;
    std::atomic<int64_t> nextLimitSweep_{0};
};

}  // namespace tankora::server
