#pragma once
// The server's storage behind one interface, so that a second engine (PostgreSQL for
// many shops) can take SQLite's place. Every call is one transaction and safe to make
// from any request thread.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tankora::server {

struct User {
    int64_t id = 0;
    int64_t shopId = 0;              // 0 for a super account
    std::string name, phone, email;  // phone normalised, e-mail lower-cased ("" when none)
    bool emailVerified = false;
    std::string role;  // owner, manager or salesman
    bool isSuper = false;
    std::string pwHash;
    std::string shopName;
};

struct Shop {
    int64_t id = 0;
    std::string name, ownerName, phone, address, currency, receiptNote;
    int64_t profileUpdatedAt = 0;
    int64_t version = 0;
};

struct Session {
    std::string tokenHash;
    int64_t userId = 0;
    std::string client, device, appBuild;
    int64_t createdAt = 0, expiresAt = 0;
};

struct EmailCode {
    std::string email, purpose, mac;
    int64_t expiresAt = 0;
    int attempts = 0;
    int64_t lastSentAt = 0;
    int sentToday = 0;
    int64_t day = 0;
};

// A row of the change log in wire form: `data` holds the synced columns (null for a
// tombstone). `createdBy` is the login whose push made the row, 0 when unknown (rows of
// an upload or of an older store): a salesman may add lines only to his own new sale.
class SyncTx;

struct SyncRow {
    std::string table, uid;
    int64_t version = 0, updatedAt = 0;
    bool deleted = false;
    nlohmann::ordered_json data;
    int64_t createdBy = 0;
};

// One row of a pull page: its table and version, and the row in wire form as compact
// JSON text (empty for a table the wire does not know).
struct WireText {
    std::string table;
    int64_t version = 0;
    std::string json;
};

class Store {
  public:
    virtual ~Store() = default;

    virtual std::optional<User> userById(int64_t id) = 0;
    virtual std::optional<User> userByPhone(const std::string& phoneNorm) = 0;
    virtual std::optional<User> userByEmail(const std::string& emailLc) = 0;
    virtual std::optional<Shop> shop(int64_t id) = 0;

    // The shop, its first user (`owner`, whose shopId is set here) and `seed` as its
    // first rows, at once. Returns the owner's id. Throws ConflictError when the phone
    // or e-mail is taken meanwhile.
    virtual int64_t createShop(const Shop& shop, User owner, const std::vector<SyncRow>& seed,
                               int64_t now) = 0;
    virtual int64_t addUser(const User& user, int64_t now) = 0;
    virtual void setRole(int64_t userId, const std::string& role) = 0;
    virtual void setPassword(int64_t userId, const std::string& hash) = 0;
    virtual void setEmail(int64_t userId, const std::string& emailLc, bool verified) = 0;

    virtual void createSession(const Session& s) = 0;
    // The user of a live session, sliding its end to `newExpiry` (written at most once an
    // hour). None for an unknown or expired token.
    virtual std::optional<int64_t> sessionUser(const std::string& tokenHash, int64_t now,
                                               int64_t newExpiry) = 0;
    // A log-out: the computer forgets its token, and the service the session.
    virtual void deleteSession(const std::string& tokenHash) = 0;
    // Ends every live session of the login at `now` (a password reset, a revocation): none
    // of them signs in again. Their rows stay, ended, as a mark of the computers that held
    // them (see session()), until dropSessionsEndedBefore. Returns how many were live.
    virtual int endSessionsOf(int64_t userId, int64_t now) = 0;
    // The token's session as stored, live or ended (its expiresAt passed); none when the
    // token was never given, was logged out, or its login is gone. Slides nothing.
    virtual std::optional<Session> session(const std::string& tokenHash) = 0;
    // Forgets the sessions that ended before `before`.
    virtual void dropSessionsEndedBefore(int64_t before) = 0;

    // Every user, session, row and counter of the shop.
    virtual void deleteShop(int64_t shopId) = 0;
    // One login and its sessions.
    virtual void deleteUser(int64_t userId) = 0;

    virtual std::optional<EmailCode> emailCode(const std::string& emailLc, const std::string& purpose) = 0;
    virtual void putEmailCode(const EmailCode& c) = 0;
    virtual void deleteEmailCode(const std::string& emailLc, const std::string& purpose) = 0;

    // Live rows of `tables` per table.
    virtual std::map<std::string, int64_t> liveCounts(int64_t shopId,
                                                      const std::vector<std::string>& tables) = 0;
    // Rows with a version above `since`, in version order, at most `limit`.
    virtual std::vector<SyncRow> changesSince(int64_t shopId, int64_t since, int limit) = 0;
    // The same rows as a pull sends them. This default dumps each row of changesSince; a
    // store that holds a row's columns as wire text sends that text without parsing it.
    virtual std::vector<WireText> wirePage(int64_t shopId, int64_t since, int limit);
    // The last version of the write (a push, an upload) that gave `version`, so that a
    // pull page can end where that write ends: `version` itself for a write of one
    // version, or one the store kept no range of (written before it kept them).
    virtual int64_t commitEnd(int64_t shopId, int64_t version) {
        (void)shopId;
        return version;
    }
    // Runs `body` in one write transaction on the shop's rows, counters and profile:
    // committed when it returns, rolled back when it throws.
    virtual void syncTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) = 0;
    // The same for an upload's body (a replace writes the shop's rows anew, a merge writes
    // as many as the shop has), as all or nothing: a store may write it in short steps that
    // no reader sees before the last, so that other shops' writes never wait for the whole
    // of it. By default it is syncTransaction.
    virtual void replaceTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body);
    // The same for a large push: all or nothing, its rows added to the shop's, which a
    // store may write in short steps that no reader sees before the last. By default it
    // is syncTransaction.
    virtual void stepTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) {
        syncTransaction(shopId, body);
    }

    // Runs `writes`, a few of the calls above and below (no transaction of their own:
    // sessions, limits, a password), as one short step of the store's writer, so that a
    // request's bookkeeping waits for the writer once, not once a call. By default each
    // call is its own step.
    virtual void together(const std::function<void()>& writes) { writes(); }

    // The uploads of a shop, followed by the app that sent one when its answer does not
    // come (`id` is the name it gave the upload, "" when none). By default they are kept in
    // this process's memory, which a store that several processes serve keeps for them all.
    // Claims the shop for an upload: false when another is under way (in a process that
    // still runs).
    virtual bool beginUpload(int64_t shopId, const std::string& id);
    // The upload's answer (`status` and `body`); its claim on the shop ends.
    virtual void endUpload(int64_t shopId, const std::string& id, int status, const nlohmann::ordered_json& body);
    // The shop's last upload: under way (status 0), ended without an answer, its process
    // gone (status -1), or its answer. None when the shop has had none.
    struct UploadState {
        std::string id;
        int status = 0;
        nlohmann::ordered_json body;
    };
    virtual std::optional<UploadState> upload(int64_t shopId);

    // Attempt limits (failed log-ins, sign-ups, code requests), shared by every process on
    // the store. `key` is an opaque digest; each hit counts until its `expiresAt`.
    // When `key` is down to fewer than `limit` live hits: 0 when it is already.
    virtual int64_t limitReopensAt(const std::string& key, int limit, int64_t now) = 0;
    // Counts a hit and returns its id. Also drops, now and then, every expired hit.
    virtual int64_t addLimitHit(const std::string& key, int64_t expiresAt, int64_t now) = 0;
    virtual void dropLimitHit(int64_t id) = 0;
    virtual void clearLimit(const std::string& key) = 0;

  private:
    std::mutex uploadsMutex_;
    std::map<int64_t, UploadState> uploads_;
};

struct ConflictError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The store had no connection free within its wait: the request is answered 503 "busy",
// which the app tries again later, instead of holding its thread without bound.
struct BusyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The four factory cylinder types and their opening sale prices, with the uids every
// installation gives them, so that a shop that joins by download still has its types.
std::vector<SyncRow> factorySeed(const std::string& dateText);

// The tables whose live rows a shop's counts give (its status, an upload's answer): the
// app checks its join against them.
inline const std::vector<std::string> kCountedTables = {"customers", "sales", "payments", "purchases"};
// Those counts as the service answers them, one member per table in that order.
nlohmann::ordered_json countsAnswer(const std::map<std::string, int64_t>& counts);

}  // namespace tankora::server
