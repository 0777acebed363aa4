#include "sqlite_store.h"
#include "sync_merge.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace tankora::server {
namespace {

// The schema's first version, written before the database carried its version (hence
// IF NOT EXISTS: such a database takes it as it is). A later change is the next entry.
constexpr const char* kSchema1 = R"sql(
CREATE TABLE IF NOT EXISTS shops (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL, owner_name TEXT NOT NULL, phone TEXT NOT NULL,
  address TEXT NOT NULL DEFAULT '', currency TEXT NOT NULL DEFAULT 'Rs',
  receipt_note TEXT NOT NULL DEFAULT '', profile_updated_at INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY, shop_id INTEGER NOT NULL, name TEXT NOT NULL,
  phone_norm TEXT NOT NULL UNIQUE, email_lc TEXT UNIQUE, email_verified INTEGER NOT NULL DEFAULT 0,
  role TEXT NOT NULL CHECK (role IN ('owner', 'manager', 'salesman')),
  is_super INTEGER NOT NULL DEFAULT 0, pw_hash TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS ix_users_shop ON users(shop_id);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash BLOB PRIMARY KEY, user_id INTEGER NOT NULL, client TEXT NOT NULL DEFAULT '',
  device TEXT NOT NULL DEFAULT '', app_build TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL, expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS ix_sessions_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS email_codes (
  email_lc TEXT NOT NULL, purpose TEXT NOT NULL, code_mac BLOB NOT NULL, expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0, last_sent_at INTEGER NOT NULL, sent_today INTEGER NOT NULL,
  day INTEGER NOT NULL, PRIMARY KEY (email_lc, purpose));
CREATE TABLE IF NOT EXISTS counters (
  shop_id INTEGER NOT NULL, prefix TEXT NOT NULL, last_no INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (shop_id, prefix));
CREATE TABLE IF NOT EXISTS rows (
  shop_id INTEGER NOT NULL, tbl TEXT NOT NULL, uid TEXT NOT NULL, version INTEGER NOT NULL,
  updated_at INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, data TEXT,
  PRIMARY KEY (shop_id, tbl, uid));
CREATE INDEX IF NOT EXISTS ix_rows_version ON rows(shop_id, version);
)sql";
// The attempt limits, counted in the database (see Throttle). The version goes up with
// PostgreSQL's, whose second version also re-spells its stored texts: one number names
// one server schema on either store.
constexpr const char* kSchema2 = R"sql(
CREATE TABLE limit_hits (id INTEGER PRIMARY KEY, key_mac BLOB NOT NULL, expires_at INTEGER NOT NULL);
CREATE INDEX ix_limit_hits_key ON limit_hits(key_mac, expires_at);
CREATE INDEX ix_limit_hits_expiry ON limit_hits(expires_at);
)sql";
// A shop's rows are kept under its rows key, its id at first: a replace upload writes
// its rows under a new key, and its last step hands the shop that key. Loose row sets
// are keys no shop holds: an upload's under way, a replaced shop's old rows, or either
// left by a killed process, to be deleted. (PostgreSQL's third version changes nothing.)
constexpr const char* kSchema3 = R"sql(
ALTER TABLE shops ADD COLUMN rows_key INTEGER;
UPDATE shops SET rows_key = id;
CREATE TABLE loose_rows (rows_key INTEGER PRIMARY KEY);
)sql";
// No shop id and no rows key is given twice: a deleted shop's id came back with the
// next sign-up (an INTEGER PRIMARY KEY takes the largest id plus one), and with it the
// rows key of rows still being dropped. The shops table is made again with AUTOINCREMENT,
// its sequence starting above every id and key any table still names; the staged keys
// below zero count down from a floor that only ever falls.
constexpr const char* kSchema4 = R"sql(
ALTER TABLE shops RENAME TO shops_v3;
CREATE TABLE shops (
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, owner_name TEXT NOT NULL, phone TEXT NOT NULL,
  address TEXT NOT NULL DEFAULT '', currency TEXT NOT NULL DEFAULT 'Rs',
  receipt_note TEXT NOT NULL DEFAULT '', profile_updated_at INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, rows_key INTEGER);
INSERT INTO shops (id, name, owner_name, phone, address, currency, receipt_note, profile_updated_at,
                   version, created_at, rows_key)
  SELECT id, name, owner_name, phone, address, currency, receipt_note, profile_updated_at, version,
         created_at, rows_key FROM shops_v3;
DROP TABLE shops_v3;
DELETE FROM sqlite_sequence WHERE name IN ('shops', 'shops_v3');
INSERT INTO sqlite_sequence (name, seq) SELECT 'shops', max(0,
  coalesce((SELECT max(id) FROM shops), 0), coalesce((SELECT max(rows_key) FROM shops), 0),
  coalesce((SELECT max(rows_key) FROM loose_rows), 0), coalesce((SELECT max(shop_id) FROM rows), 0),
  coalesce((SELECT max(shop_id) FROM users), 0), coalesce((SELECT max(shop_id) FROM counters), 0));
CREATE TABLE rows_key_floor (low INTEGER NOT NULL);
INSERT INTO rows_key_floor (low) SELECT min(0,
  coalesce((SELECT min(rows_key) FROM shops), 0), coalesce((SELECT min(rows_key) FROM loose_rows), 0),
  coalesce((SELECT min(shop_id) FROM rows), 0));
)sql";
// The login that made each row, for a salesman's lines of his own open sale.
constexpr const char* kSchema5 = R"sql(
ALTER TABLE rows ADD COLUMN created_by INTEGER NOT NULL DEFAULT 0;
)sql";
// No login id is given twice either: a deleted login's id came back with the next user
// added, who then counted as the maker of the old login's open sales. The users table is
// made again with AUTOINCREMENT (its index with it), its sequence starting above every id
// any table names.
constexpr const char* kSchema6 = R"sql(
ALTER TABLE users RENAME TO users_v5;
CREATE TABLE users (
  id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id INTEGER NOT NULL, name TEXT NOT NULL,
  phone_norm TEXT NOT NULL UNIQUE, email_lc TEXT UNIQUE, email_verified INTEGER NOT NULL DEFAULT 0,
  role TEXT NOT NULL CHECK (role IN ('owner', 'manager', 'salesman')),
  is_super INTEGER NOT NULL DEFAULT 0, pw_hash TEXT NOT NULL, created_at INTEGER NOT NULL);
INSERT INTO users (id, shop_id, name, phone_norm, email_lc, email_verified, role, is_super, pw_hash,
                   created_at)
  SELECT id, shop_id, name, phone_norm, email_lc, email_verified, role, is_super, pw_hash, created_at
  FROM users_v5;
DROP TABLE users_v5;
CREATE INDEX ix_users_shop ON users(shop_id);
DELETE FROM sqlite_sequence WHERE name IN ('users', 'users_v5');
INSERT INTO sqlite_sequence (name, seq) SELECT 'users', max(0,
  coalesce((SELECT max(id) FROM users), 0), coalesce((SELECT max(user_id) FROM sessions), 0),
  coalesce((SELECT max(created_by) FROM rows), 0));
)sql";
// The live rows naming a customer or a supplier, by that link: a customer's deletion is
// refused while his money or cylinder records are live, which the writer asks at once.
constexpr const char* kSchema7 = R"sql(
CREATE INDEX ix_rows_customer ON rows(shop_id, json_extract(data, '$.customer_uid'))
  WHERE deleted = 0 AND json_extract(data, '$.customer_uid') IS NOT NULL;
CREATE INDEX ix_rows_supplier ON rows(shop_id, json_extract(data, '$.supplier_uid'))
  WHERE deleted = 0 AND json_extract(data, '$.supplier_uid') IS NOT NULL;
)sql";
// PostgreSQL's uploads kept for every process; one process serves a SQLite store, which
// keeps them in its memory, so nothing changes here.
constexpr const char* kSchema8 = "SELECT 1;";
// The versions each write of a shop's rows gave, when more than one (a push's, an
// upload's), so that a pull page ends where a write ends: another computer never holds a
// bill without the lines and payment pushed with it. Keyed by the shop's id, which a
// replace's new rows key leaves as it is.
constexpr const char* kSchema9 = R"sql(
CREATE TABLE commits (
  shop_id INTEGER NOT NULL, after_version INTEGER NOT NULL, last_version INTEGER NOT NULL,
  PRIMARY KEY (shop_id, last_version)) WITHOUT ROWID;
)sql";
// Each shop's last upload taken, written in its last step: after a restart (a process
// that died between the commit and its answer) the app asking after it is told it was
// taken, as it was. What is under way lives in the process's memory, as before.
constexpr const char* kSchema10 = R"sql(
CREATE TABLE uploads_taken (shop_id INTEGER PRIMARY KEY, id TEXT NOT NULL, body TEXT NOT NULL);
)sql";
const char* const kMigrations[] = {kSchema1, kSchema2, kSchema3, kSchema4, kSchema5,
                                   kSchema6, kSchema7, kSchema8, kSchema9, kSchema10};
constexpr int kLatest = int(std::size(kMigrations));

constexpr const char* kUserCols =
    "u.id, u.shop_id, u.name, u.phone_norm, coalesce(u.email_lc, ''), u.email_verified, u.role, u.is_super, "
    "u.pw_hash, coalesce(s.name, '')";

User readUser(SQLite::Statement& q) {
    User u;
    u.id = q.getColumn(0).getInt64();
    u.shopId = q.getColumn(1).getInt64();
    u.name = q.getColumn(2).getString();
    u.phone = q.getColumn(3).getString();
    u.email = q.getColumn(4).getString();
    u.emailVerified = q.getColumn(5).getInt() != 0;
    u.role = q.getColumn(6).getString();
    u.isSuper = q.getColumn(7).getInt() != 0;
    u.pwHash = q.getColumn(8).getString();
    u.shopName = q.getColumn(9).getString();
    return u;
}

void bindBlob(SQLite::Statement& q, int i, const std::string& bytes) {
    q.bind(i, bytes.data(), int(bytes.size()));
}

}  // namespace

void SqliteStore::WriteQueue::lock() {
    std::unique_lock l(m_);
    if (depth_ > 0 && owner_ == std::this_thread::get_id()) {
        ++depth_;
        return;
    }
    const uint64_t ticket = next_++;
    turn_.wait(l, [&] { return serving_ == ticket; });
    owner_ = std::this_thread::get_id();
    depth_ = 1;
}

void SqliteStore::WriteQueue::unlock() {
    {
        std::lock_guard l(m_);
        if (--depth_ > 0) return;
        owner_ = {};
        ++serving_;
    }
    turn_.notify_all();
}

bool SqliteStore::WriteQueue::heldHere() {
    std::lock_guard l(m_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

void SqliteStore::together(const std::function<void()>& writes) {
    std::lock_guard lock(mutex_);
    SQLite::Transaction tx(db_);
    writes();
    tx.commit();
}

void SqliteStore::dropRowSet(int64_t rowsKey) {
    // A chunk a transaction, so that the other writers take their turns between them;
    // never the rows of a key a shop holds. A chunk is as many rows as take a few
    // milliseconds of the writer's (halved above 20, doubled below 5), as an upload's steps.
    int64_t chunk = 1000;
    for (bool first = true;; first = false) {
        if (!first && !testDropHold_.empty() && !dropHeld_.exchange(true)) holdOnce(testDropHold_);
        awaitShortLog();
        std::lock_guard lock(mutex_);
        const auto start = std::chrono::steady_clock::now();
        SQLite::Statement q(db_,
                            "DELETE FROM rows WHERE rowid IN "
                            "(SELECT rowid FROM rows WHERE shop_id = ?1 LIMIT ?2) "
                            "AND NOT EXISTS (SELECT 1 FROM shops WHERE rows_key = ?1)");
        q.bind(1, rowsKey);
        q.bind(2, chunk);
        const int deleted = q.exec();
        const auto took = std::chrono::steady_clock::now() - start;
        if (took > std::chrono::milliseconds(20))
            chunk = std::max<int64_t>(50, chunk / 2);
        else if (took < std::chrono::milliseconds(5) && deleted >= chunk)
            chunk = std::min<int64_t>(5000, chunk * 2);
        if (deleted > 0) continue;
        SQLite::Statement d(db_, "DELETE FROM loose_rows WHERE rows_key = ?");
        d.bind(1, rowsKey);
        d.exec();
        return;
    }
}

void SqliteStore::setTestDropHold(const std::string& path) {
    testDropHold_ = path;
}

void SqliteStore::holdOnce(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0) return;
    ::close(fd);
    // Until the test removes the file, a minute at most.
    for (int i = 0; i < 6000 && ::access(path.c_str(), F_OK) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

SqliteStore::Reader::Reader(SqliteStore& store) : store_(store) {
    if (store.path_.empty() || store.path_ == ":memory:" || store.mutex_.heldHere()) {
        shared_ = std::unique_lock(store.mutex_);
        return;
    }
    {
        std::lock_guard lock(store.readersMutex_);
        if (!store.readers_.empty()) {
            db_ = std::move(store.readers_.back());
            store.readers_.pop_back();
        }
    }
    if (!db_) {
        db_ = std::make_unique<SQLite::Database>(store.path_, SQLite::OPEN_READONLY | SQLite::OPEN_FULLMUTEX);
        db_->setBusyTimeout(5000);
        db_->exec("PRAGMA cache_size = -16384");
    }
}

SqliteStore::Reader::~Reader() {
    if (!db_) return;
    // Enough idle connections for the usual readers at once; a burst's extra ones close.
    constexpr size_t kIdleMax = 32;
    std::lock_guard lock(store_.readersMutex_);
    if (store_.readers_.size() < kIdleMax) store_.readers_.push_back(std::move(db_));
}

SQLite::Database& SqliteStore::Reader::operator*() {
    return db_ ? *db_ : store_.db_;
}

SqliteStore::SqliteStore(const std::string& path, int holdWaitMs)
    : path_(path),
      db_(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX),
      holdWaitMs_(std::max(1, holdWaitMs)) {
    db_.exec("PRAGMA journal_mode = WAL");
    db_.exec("PRAGMA synchronous = NORMAL");
    db_.exec("PRAGMA foreign_keys = OFF");
    // 64 MiB of pages: an import or a pull of a whole shop walks the change log's indexes,
    // which the default 2 MiB cannot hold once a shop has a million rows.
    db_.exec("PRAGMA cache_size = -65536");
    db_.setBusyTimeout(5000);
    // The version lives in the file's header (user_version); the write lock taken at once
    // keeps a second process from migrating at the same time.
    db_.exec("BEGIN IMMEDIATE");
    try {
        const int current = db_.execAndGet("PRAGMA user_version").getInt();
        if (current > kLatest)
            throw std::runtime_error("the database's schema is version " + std::to_string(current) +
                                     ", newer than this server's (" + std::to_string(kLatest) +
                                     "): run a newer tankora-server");
        for (int v = current + 1; v <= kLatest; ++v) db_.exec(kMigrations[v - 1]);
        if (current < kLatest) db_.exec("PRAGMA user_version = " + std::to_string(kLatest));
        // What a killed process left of an upload or of the rows it replaced; never a key
        // a shop holds.
        db_.exec(
            "DELETE FROM rows WHERE shop_id IN (SELECT rows_key FROM loose_rows WHERE rows_key NOT IN "
            "(SELECT rows_key FROM shops WHERE rows_key IS NOT NULL))");
        db_.exec("DELETE FROM loose_rows");
        db_.exec("COMMIT");
    } catch (...) {
        db_.exec("ROLLBACK");
        throw;
    }
    if (path_.empty() || path_ == ":memory:") return;
    // Replaces the commit's own checkpoint (wal_autocheckpoint's hook): the commit only
    // says the log is long enough, and the checkpointer copies it beside the writers.
    sqlite3_wal_hook(
        db_.getHandle(),
        [](void* self, sqlite3* db, const char*, int pages) {
            static_cast<SqliteStore*>(self)->logGrew(db, pages);
            return SQLITE_OK;
        },
        this);
    checkpointer_ = std::thread([this] { checkpointLoop(); });
}

namespace {

// The log's length, in pages, at which the copier is woken (SQLite's own threshold), at
// which it copies the rest with the writers held and a long write waits for that, and at
// which a commit copies the log itself. Below the second the copier's passes run beside
// the writers only: the copy with them held costs two syncs, whatever it writes, and is
// made once the log is long, not once a pass.
constexpr int kWakeCopier = 1000;
constexpr int kLongLog = 3 * kWakeCopier;
constexpr int kCommitCopies = 5 * kWakeCopier;
// Pages the writers may have added during a pass for the copy with them held to follow
// at once (what the pass copied is on the disk by then); more, and another pass first.
constexpr int kShortTail = kWakeCopier;

// The database file and its log to the disk, through the connection's own files: the
// pages a copy wrote into the file and those the writers added to the log since its
// last sync, which the next checkpoint would otherwise sync with the writers held.
void syncFiles(sqlite3* db) {
    for (const int op : {SQLITE_FCNTL_FILE_POINTER, SQLITE_FCNTL_JOURNAL_POINTER}) {
        sqlite3_file* f = nullptr;
        if (sqlite3_file_control(db, "main", op, &f) != SQLITE_OK || !f || !f->pMethods) continue;
        if (const int rc = f->pMethods->xSync(f, SQLITE_SYNC_NORMAL); rc != SQLITE_OK)
            throw std::runtime_error("the database's files could not be synced (" + std::to_string(rc) + ")");
    }
}

}  // namespace

void SqliteStore::logGrew(sqlite3* writer, int pages) {
    logPages_ = pages;
    if (pages < kWakeCopier) return;
    std::unique_lock lock(checkpointMutex_);
    checkpointDue_ = true;
    checkpointWake_.notify_all();
    if (pages < kCommitCopies) return;
    // Writers far faster than the copier, which the long writes wait for: this commit,
    // which holds the writer, waits for the copier's pass and copies the rest itself, as
    // every commit once did, so that the log's length (and the disk it takes) keeps a bound.
    checkpointWake_.wait(lock, [this] { return !copying_; });
    copying_ = true;
    lock.unlock();
    sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
    copying_ = false;
    checkpointWake_.notify_all();
}

void SqliteStore::awaitShortLog() {
    if (!checkpointer_.joinable() || logPages_ < kLongLog || mutex_.heldHere()) return;
    std::unique_lock lock(checkpointMutex_);
    // Bounded: a reader that still needs the log's start keeps it from being copied whole,
    // and the write then goes on (past the bound, its commits copy the log themselves).
    // Another writer's commit may shorten the log unannounced, hence the short waits.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (logPages_ >= kLongLog && !checkpointStop_ && std::chrono::steady_clock::now() < until) {
        checkpointDue_ = true;
        checkpointWake_.notify_all();
        checkpointWake_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

SqliteStore::~SqliteStore() {
    if (!checkpointer_.joinable()) return;
    {
        std::lock_guard lock(checkpointMutex_);
        checkpointStop_ = true;
    }
    checkpointWake_.notify_all();
    checkpointer_.join();
}

void SqliteStore::checkpointLoop() {
    std::unique_ptr<SQLite::Database> db;
    // Passive: copies what no reader still needs and waits for no one. Returns the pages
    // of the log that are in the file now (-1 when it could not run).
    const auto copy = [&db](int& log) {
        int copied = -1;
        log = -1;
        const int rc = sqlite3_wal_checkpoint_v2(db->getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY) throw SQLite::Exception(db->getHandle(), rc);
        return copied;
    };
    int lastCopied = -1;
    for (;;) {
        {
            std::unique_lock lock(checkpointMutex_);
            checkpointWake_.wait(lock, [this] { return (checkpointDue_ && !copying_) || checkpointStop_; });
            if (checkpointStop_) return;
            checkpointDue_ = false;
            copying_ = true;
        }
        int tail = 0;
        bool progress = false;
        try {
            if (!db) {
                db = std::make_unique<SQLite::Database>(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_FULLMUTEX);
                // A connection opens the log at its first read; until then it has none
                // to copy.
                db->exec("SELECT count(*) FROM sqlite_master");
            }
            int log = 0;
            const int copied = copy(log);
            syncFiles(db->getHandle());
            tail = copied < 0 ? kShortTail + 1 : std::max(0, logPages_.load() - copied);
            progress = copied != lastCopied;
            lastCopied = copied;
        } catch (const std::exception& e) {
            // The next commit asks again; the log only grows meanwhile, nothing is lost.
            std::fprintf(stderr, "tankora-server: checkpoint: %s\n", e.what());
            db.reset();
        }
        {
            std::lock_guard lock(checkpointMutex_);
            copying_ = false;
            // The writers added more than a few pages during the pass: another pass beside
            // them first (the long writes wait for it once the log is long), unless a
            // reader held this one back, when the next commit asks again.
            if (db && tail > kShortTail && progress) checkpointDue_ = true;
        }
        checkpointWake_.notify_all();
        // A short log waits for a pause of the writers (nothing left to copy costs no sync).
        if (!db || tail > kShortTail || (tail > 0 && logPages_ < kLongLog)) continue;
        // The log starts again from its beginning only at a write that finds all of it
        // in the file, which writers that never pause would never let happen: the few
        // pages they added during the pass are copied again with them held.
        try {
            std::lock_guard hold(mutex_);
            // A write since the pass would be copied and synced with the writers held: a
            // short log waits for the next pause instead.
            if (logPages_ < kLongLog && logPages_ != lastCopied) continue;
            int log = 0;
            if (const int copied = copy(log); copied >= 0 && copied == log) {
                std::lock_guard lock(checkpointMutex_);
                logPages_ = 0;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tankora-server: checkpoint: %s\n", e.what());
            db.reset();
        }
        checkpointWake_.notify_all();
    }
}

int SqliteStore::schemaVersion() {
    return kLatest;
}

std::optional<User> SqliteStore::userWhere(const char* where, const std::string& value) {
    Reader reader(*this);
    SQLite::Statement q(*reader, std::string("SELECT ") + kUserCols +
                                 " FROM users u LEFT JOIN shops s ON s.id = u.shop_id WHERE " + where);
    q.bind(1, value);
    if (!q.executeStep()) return std::nullopt;
    return readUser(q);
}

std::optional<User> SqliteStore::userById(int64_t id) {
    return userWhere("u.id = CAST(? AS INTEGER)", std::to_string(id));
}
std::optional<User> SqliteStore::userByPhone(const std::string& phoneNorm) {
    return userWhere("u.phone_norm = ?", phoneNorm);
}
std::optional<User> SqliteStore::userByEmail(const std::string& emailLc) {
    return userWhere("u.email_lc = ?", emailLc);
}

std::optional<Shop> readShop(SQLite::Database& db, int64_t id) {
    SQLite::Statement q(db,
                        "SELECT name, owner_name, phone, address, currency, receipt_note, "
                        "profile_updated_at, version FROM shops WHERE id = ?");
    q.bind(1, id);
    if (!q.executeStep()) return std::nullopt;
    Shop s;
    s.id = id;
    s.name = q.getColumn(0).getString();
    s.ownerName = q.getColumn(1).getString();
    s.phone = q.getColumn(2).getString();
    s.address = q.getColumn(3).getString();
    s.currency = q.getColumn(4).getString();
    s.receiptNote = q.getColumn(5).getString();
    s.profileUpdatedAt = q.getColumn(6).getInt64();
    s.version = q.getColumn(7).getInt64();
    return s;
}

std::optional<Shop> SqliteStore::shop(int64_t id) {
    Reader reader(*this);
    return readShop(*reader, id);
}

int64_t SqliteStore::insertUser(const User& u, int64_t now) {
    SQLite::Statement q(db_,
                        "INSERT INTO users (shop_id, name, phone_norm, email_lc, email_verified, role, "
                        "is_super, pw_hash, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, u.shopId);
    q.bind(2, u.name);
    q.bind(3, u.phone);
    if (u.email.empty())
        q.bind(4);
    else
        q.bind(4, u.email);
    q.bind(5, u.emailVerified ? 1 : 0);
    q.bind(6, u.role);
    q.bind(7, u.isSuper ? 1 : 0);
    q.bind(8, u.pwHash);
    q.bind(9, now);
    try {
        q.exec();
    } catch (const SQLite::Exception& e) {
        if ((e.getErrorCode() & 0xff) == SQLITE_CONSTRAINT) throw ConflictError("phone or e-mail in use");
        throw;
    }
    return db_.getLastInsertRowid();
}

int64_t SqliteStore::createShop(const Shop& shop, User owner, const std::vector<SyncRow>& seed, int64_t now) {
    std::lock_guard lock(mutex_);
    SQLite::Transaction tx(db_);
    SQLite::Statement s(db_,
                        "INSERT INTO shops (name, owner_name, phone, address, currency, receipt_note, "
                        "profile_updated_at, version, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, shop.name);
    s.bind(2, shop.ownerName);
    s.bind(3, shop.phone);
    s.bind(4, shop.address);
    s.bind(5, shop.currency);
    s.bind(6, shop.receiptNote);
    s.bind(7, shop.profileUpdatedAt);
    s.bind(8, int64_t(seed.size()));
    s.bind(9, now);
    s.exec();
    owner.shopId = db_.getLastInsertRowid();
    // The id is new (AUTOINCREMENT), and so the key; a row under it would be another
    // shop's, which this shop must never see.
    SQLite::Statement used(db_, "SELECT EXISTS (SELECT 1 FROM rows WHERE shop_id = ?1) OR "
                                "EXISTS (SELECT 1 FROM loose_rows WHERE rows_key = ?1)");
    used.bind(1, owner.shopId);
    if (used.executeStep() && used.getColumn(0).getInt() != 0)
        throw std::runtime_error("the new shop's rows key is in use");
    SQLite::Statement key(db_, "UPDATE shops SET rows_key = id WHERE id = ?");
    key.bind(1, owner.shopId);
    key.exec();
    const int64_t id = insertUser(owner, now);
    SQLite::Statement r(db_,
                        "INSERT INTO rows (shop_id, tbl, uid, version, updated_at, deleted, data) "
                        "VALUES (?, ?, ?, ?, ?, 0, ?)");
    int64_t version = 0;
    for (const SyncRow& row : seed) {
        r.reset();
        r.bind(1, owner.shopId);
        r.bind(2, row.table);
        r.bind(3, row.uid);
        r.bind(4, ++version);
        r.bind(5, row.updatedAt);
        r.bind(6, row.data.dump());
        r.exec();
    }
    tx.commit();
    return id;
}

int64_t SqliteStore::addUser(const User& user, int64_t now) {
    std::lock_guard lock(mutex_);
    return insertUser(user, now);
}

void SqliteStore::setRole(int64_t userId, const std::string& role) {
    std::lock_guard lock(mutex_);
    SQLite::Statement q(db_, "UPDATE users SET role = ? WHERE id = ?");
    q.bind(1, role);
    q.bind(2, userId);
    q.exec();
}

void SqliteStore::setPassword(int64_t userId, const std::string& hash) {
    std::lock_guard lock(mutex_);
    SQLite::Statement q(db_, "UPDATE users SET pw_hash = ? WHERE id = ?");
    q.bind(1, hash);
    q.bind(2, userId);
    q.exec();
}

void SqliteStore::setEmail(int64_t userId, const std::string& emailLc, bool verified) {
    std::lock_guard lock(mutex_);
    SQLite::Statement q(db_, "UPDATE users SET email_lc = ?, email_verified = ? WHERE id = ?");
    q.bind(1, emailLc);
    q.bind(2, verified ? 1 : 0);
    q.bind(3, userId);
    try {
        q.exec();
    } catch (const SQLite::Exception& e) {
        if ((e.getErrorCode() & 0xff) == SQLITE_CONSTRAINT) throw ConflictError("e-mail in use");
        throw;
    }
}

void SqliteStore::createSession(const Session& s) {
    std::lock_guard lock(mutex_);
    SQLite::Statement q(db_,
                        "INSERT INTO sessions (token_hash, user_id, client, device, app_build, created_at, "
                        "last_seen_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    bindBlob(q, 1, s.tokenHash);
    q.bind(2, s.userId);
    q.bind(3, s.client);
    q.bind(4, s.device);
    q.bind(5, s.appBuild);
    q.bind(6, s.createdAt);
    q.bind(7, s.createdAt);
    q.bind(8, s.expiresAt);
    q.exec();
}

std::optional<int64_t> SqliteStore::sessionUser(const std::string& tokenHash, int64_t now,
                                                int64_t newExpiry) {
    int64_t user = 0, seen = 0;
    {
        Reader reader(*this);
        SQLite::Statement q(*reader,
                            "SELECT user_id, last_seen_at, expires_at FROM sessions WHERE token_hash = ?");
        bindBlob(q, 1, tokenHash);
        if (!q.executeStep()) return std::nullopt;
        user = q.getColumn(0).getInt64();
        seen = q.getColumn(1).getInt64();
        if (q.getColumn(2).getInt64() <= now) return std::nullopt;
    }
    // Sliding lifetime, written at most once an hour to spare the single writer.
    if (now - seen >= 3600 * 1000) {
        std::lock_guard lock(mutex_);
        SQLite::Statement u(db_, "UPDATE sessions SET last_seen_at = ?, expires_at = ? WHERE token_hash = ?");
        u.bind(1, now);
        u.bind(2, newExpiry);
        bindBlob(u, 3, tokenHash);
        u.exec();
    }
    return user;
}

void SqliteStore::deleteSession(const std::string& tokenHash) {
    std::lock_guard lock(mutex_);
    SQLite::Statement q(db_, "DELETE FROM sessions WHERE token_hash = ?");
    bindBlob(q, 1, tokenHash);
    q.exec();
}

int SqliteStore::endSessionsOf(int64_t userId, int64_t now) {
    std::lock_guard lock(mutex_);
    SQLite::Statement q(db_, "UPDATE sessions SET expires_at = ?2 WHERE user_id = ?1 AND expires_at > ?2");
    q.bind(1, userId);
    q.bind(2, now);
    return q.exec();
}

std::optional<Session> SqliteStore::session(const std::string& tokenHash) {
    Reader reader(*this);
    SQLite::Statement q(*reader,
                        "SELECT user_id, client, device, app_build, created_at, expires_at FROM sessions "
                        "WHERE token_hash = ?");
    bindBlob(q, 1, tokenHash);
    if (!q.executeStep()) return std::nullopt;
    Session s;
    s.tokenHash = tokenHash;
    s.userId = q.getColumn(0).getInt64();
    s.client = q.getColumn(1).getString();
    s.device = q.getColumn(2).getString();
    s.appBuild = q.getColumn(3).getString();
    s.createdAt = q.getColumn(4).getInt64();
    s.expiresAt = q.getColumn(5).getInt64();
    return s;
}

void SqliteStore::dropSessionsEndedBefore(int64_t before) {
    std::lock_guard lock(mutex_);
    SQLite::Statement q(db_, "DELETE FROM sessions WHERE expires_at < ?");
    q.bind(1, before);
    q.exec();
}

void SqliteStore::deleteShop(int64_t shopId) {
    // The shop goes in one short step, its rows becoming a loose set nobody reads; the
    // rows then go a chunk at a time, the other shops' writes between the chunks (a large
    // shop's rows in one transaction held the writer for seconds). A process killed
    // meanwhile leaves them to the next start.
    std::optional<int64_t> rowsKey;
    {
        ShopHolds::Hold hold(shopHolds_, shopId, holdWaitMs_);
        std::lock_guard lock(mutex_);
        SQLite::Transaction tx(db_);
        SQLite::Statement key(db_, "SELECT rows_key FROM shops WHERE id = ?");
        key.bind(1, shopId);
        if (key.executeStep() && !key.getColumn(0).isNull()) rowsKey = key.getColumn(0).getInt64();
        key.reset();
        if (rowsKey) {
            SQLite::Statement loose(db_, "INSERT OR IGNORE INTO loose_rows (rows_key) VALUES (?)");
            loose.bind(1, *rowsKey);
            loose.exec();
        }
        for (const char* sql : {"DELETE FROM sessions WHERE user_id IN (SELECT id FROM users WHERE shop_id = ?)",
                                "DELETE FROM users WHERE shop_id = ?", "DELETE FROM counters WHERE shop_id = ?",
                                "DELETE FROM commits WHERE shop_id = ?", "DELETE FROM uploads_taken WHERE shop_id = ?",
                                "DELETE FROM shops WHERE id = ?"}) {
            SQLite::Statement q(db_, sql);
            q.bind(1, shopId);
            q.exec();
        }
        tx.commit();
    }
    if (!rowsKey) return;
    try {
        dropRowSet(*rowsKey);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tankora-server: a deleted shop's rows stay until restart: %s\n", e.what());
    }
}

void SqliteStore::deleteUser(int64_t userId) {
    std::lock_guard lock(mutex_);
    SQLite::Transaction tx(db_);
    for (const char* sql : {"DELETE FROM sessions WHERE user_id = ?", "DELETE FROM users WHERE id = ?"}) {
        SQLite::Statement q(db_, sql);
        q.bind(1, userId);
        q.exec();
    }
    tx.commit();
}

std::optional<EmailCode> SqliteStore::emailCode(const std::string& emailLc, const std::string& purpose) {
    Reader reader(*this);
    SQLite::Statement q(
        *reader,
        "SELECT code_mac, expires_at, attempts, last_sent_at, sent_today, day FROM email_codes "
        "WHERE email_lc = ? AND purpose = ?");
    q.bind(1, emailLc);
    q.bind(2, purpose);
    if (!q.executeStep()) return std::nullopt;
    EmailCode c;
    c.email = emailLc;
    c.purpose = purpose;
    const auto mac = q.getColumn(0);
    c.mac.assign(static_cast<const char*>(mac.getBlob()), size_t(mac.getBytes()));
    c.expiresAt = q.getColumn(1).getInt64();
    c.attempts = q.getColumn(2).getInt();
    c.lastSentAt = q.getColumn(3).getInt64();
    c.sentToday = q.getColumn(4).getInt();
    c.day = q.getColumn(5).getInt64();
    return c;
}

void SqliteStore::putEmailCode(const EmailCode& c) {
    std::lock_guard lock(mutex_);
    SQLite::Statement q(
        db_,
        "INSERT OR REPLACE INTO email_codes (email_lc, purpose, code_mac, expires_at, attempts, "
        "last_sent_at, sent_today, day) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, c.email);
    q.bind(2, c.purpose);
    bindBlob(q, 3, c.mac);
    q.bind(4, c.expiresAt);
    q.bind(5, c.attempts);
    q.bind(6, c.lastSentAt);
    q.bind(7, c.sentToday);
    q.bind(8, c.day);
    q.exec();
}

void SqliteStore::deleteEmailCode(const std::string& emailLc, const std::string& purpose) {
    std::lock_guard lock(mutex_);
    SQLite::Statement q(db_, "DELETE FROM email_codes WHERE email_lc = ? AND purpose = ?");
    q.bind(1, emailLc);
    q.bind(2, purpose);
    q.exec();
}

std::optional<Store::UploadState> SqliteStore::upload(int64_t shopId) {
    if (std::optional<UploadState> mine = Store::upload(shopId)) return mine;
    Reader reader(*this);
    SQLite::Statement q(*reader, "SELECT id, body FROM uploads_taken WHERE shop_id = ?");
    q.bind(1, shopId);
    if (!q.executeStep()) return std::nullopt;
    UploadState s;
    s.id = q.getColumn(0).getString();
    s.status = 200;
    s.body = nlohmann::ordered_json::parse(q.getColumn(1).getString());
    return s;
}

std::map<std::string, int64_t> SqliteStore::liveCounts(int64_t shopId,
                                                       const std::vector<std::string>& tables) {
    Reader reader(*this);
    std::map<std::string, int64_t> out;
    SQLite::Statement q(*reader,
                        "SELECT count(*) FROM rows WHERE shop_id = (SELECT rows_key FROM shops WHERE id = ?) "
                        "AND tbl = ? AND deleted = 0");
    for (const std::string& t : tables) {
        q.reset();
        q.bind(1, shopId);
        q.bind(2, t);
        q.executeStep();
        out[t] = q.getColumn(0).getInt64();
    }
    return out;
}

// A shop's rows changed after a version, oldest first: the pull and its page in stored text.
constexpr const char* kChangesSince =
    "SELECT tbl, uid, version, updated_at, deleted, data FROM rows "
    "WHERE shop_id = (SELECT rows_key FROM shops WHERE id = ?) AND version > ? ORDER BY version LIMIT ?";

std::vector<SyncRow> SqliteStore::changesSince(int64_t shopId, int64_t since, int limit) {
    Reader reader(*this);
    SQLite::Statement q(*reader, kChangesSince);
    q.bind(1, shopId);
    q.bind(2, since);
    q.bind(3, limit);
    std::vector<SyncRow> out;
    while (q.executeStep()) {
        SyncRow r;
        r.table = q.getColumn(0).getString();
        r.uid = q.getColumn(1).getString();
        r.version = q.getColumn(2).getInt64();
        r.updatedAt = q.getColumn(3).getInt64();
        r.deleted = q.getColumn(4).getInt() != 0;
        if (!q.getColumn(5).isNull()) r.data = nlohmann::ordered_json::parse(q.getColumn(5).getString());
        out.push_back(std::move(r));
    }
    return out;
}

int64_t SqliteStore::limitReopensAt(const std::string& key, int limit, int64_t now) {
    Reader reader(*this);
    // The limit-th latest expiry: from then on fewer than `limit` hits are live.
    SQLite::Statement q(*reader,
                        "SELECT expires_at FROM limit_hits WHERE key_mac = ? AND expires_at > ? "
                        "ORDER BY expires_at DESC LIMIT 1 OFFSET ?");
    bindBlob(q, 1, key);
    q.bind(2, now);
    q.bind(3, std::max(0, limit - 1));
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

int64_t SqliteStore::addLimitHit(const std::string& key, int64_t expiresAt, int64_t now) {
    std::lock_guard lock(mutex_);
    SQLite::Statement q(db_, "INSERT INTO limit_hits (key_mac, expires_at) VALUES (?, ?)");
    bindBlob(q, 1, key);
    q.bind(2, expiresAt);
    q.exec();
    const int64_t id = db_.getLastInsertRowid();
    // Once a minute at most: the keys that are never tried again must not pile up.
    if (now >= nextLimitSweep_) {
        nextLimitSweep_ = now + 60 * 1000;
        SQLite::Statement d(db_, "DELETE FROM limit_hits WHERE expires_at <= ?");
        d.bind(1, now);
        d.exec();
    }
    return id;
}

void SqliteStore::dropLimitHit(int64_t id) {
    std::lock_guard lock(mutex_);
    SQLite::Statement q(db_, "DELETE FROM limit_hits WHERE id = ?");
    q.bind(1, id);
    q.exec();
}

void SqliteStore::clearLimit(const std::string& key) {
    std::lock_guard lock(mutex_);
    SQLite::Statement q(db_, "DELETE FROM limit_hits WHERE key_mac = ?");
    bindBlob(q, 1, key);
    q.exec();
}

void noteCommit(SQLite::Database& db, int64_t shopId, int64_t after, int64_t last) {
    if (last - after < 2) return;
    SQLite::Statement q(db, "INSERT OR REPLACE INTO commits (shop_id, after_version, last_version) VALUES (?, ?, ?)");
    q.bind(1, shopId);
    q.bind(2, after);
    q.bind(3, last);
    q.exec();
}

int64_t SqliteStore::commitEnd(int64_t shopId, int64_t version) {
    Reader reader(*this);
    SQLite::Statement q(*reader,
                        "SELECT after_version, last_version FROM commits WHERE shop_id = ? AND last_version >= ? "
                        "ORDER BY last_version LIMIT 1");
    q.bind(1, shopId);
    q.bind(2, version);
    if (q.executeStep() && q.getColumn(0).getInt64() < version) return q.getColumn(1).getInt64();
    return version;
}

namespace {

// A uid or table name as a JSON string (both are checked on the way in; this escapes
// whatever they hold all the same).
void appendQuoted(std::string& out, std::string_view s) {
    const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
        return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 &&
               static_cast<unsigned char>(c) < 0x80;
    });
    if (plain) {
        out += '"';
        out += s;
        out += '"';
    } else {
        out += nlohmann::ordered_json(std::string(s))
                   .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}

}  // namespace

std::vector<WireText> SqliteStore::wirePage(int64_t shopId, int64_t since, int limit) {
    Reader reader(*this);
    SQLite::Statement q(*reader, kChangesSince);
    q.bind(1, shopId);
    q.bind(2, since);
    q.bind(3, limit);
    std::vector<WireText> out;
    out.reserve(size_t(std::max(limit, 0)));
    while (q.executeStep()) {
        WireText w;
        w.table = q.getColumn(0).getString();
        w.version = q.getColumn(2).getInt64();
        const wire::Table* t = wire::table(w.table);
        if (!t) {
            out.push_back(std::move(w));
            continue;
        }
        const SQLite::Column uidCol = q.getColumn(1);
        const std::string_view uid(uidCol.getText(), size_t(uidCol.getBytes()));
        const int64_t at = q.getColumn(3).getInt64();
        const bool deleted = q.getColumn(4).getInt() != 0;
        const SQLite::Column dataCol = q.getColumn(5);
        const std::string_view data = dataCol.isNull()
                                          ? std::string_view()
                                          : std::string_view(dataCol.getText(), size_t(dataCol.getBytes()));
        std::string& j = w.json;
        if (!deleted && (data.size() < 2 || data.front() != '{' || data.back() != '}')) {
            // Not an object of columns: the columns go out as null, as wireRow gives them.
            SyncRow r{
                w.table,
                std::string(uid),
                w.version,
                at,
                false,
                data.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json::parse(data, nullptr, false)};
            if (!r.data.is_object()) r.data = nullptr;
            j = wireRow(*t, r).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            out.push_back(std::move(w));
            continue;
        }
        j.reserve(data.size() + 80);
        j += "{\"uid\":";
        appendQuoted(j, uid);
        j += ",\"updated_at\":";
        j += std::to_string(at);
        if (deleted) {
            j += ",\"deleted\":1}";
        } else {
            const std::string_view inner = data.substr(1, data.size() - 2);
            if (!inner.empty()) {
                j += ',';
                j += inner;
            }
            j += ",\"deleted\":0}";
        }
        out.push_back(std::move(w));
    }
    return out;
}

}  // namespace tankora::server
