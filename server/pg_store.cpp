#include "pg_store.h"

#include "sync_tx.h"

#include <sync_wire.h>
#include <wire_limits.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace tankora::server {
namespace {

using pg::Param;

// PostgreSQL's TEXT and JSONB cannot hold U+0000, which a shop's texts may, and which
// SQLite keeps. Such texts are stored with it spelt as U+E000 "0", and U+E000 itself as
// U+E000 "1", so that every text reads back as it was pushed, on either store.
constexpr std::string_view kMark = "\xEE\x80\x80";  // U+E000, of the private use area

bool needsSpelling(const std::string& s) {
    return s.find('\0') != std::string::npos || s.find(kMark) != std::string::npos;
}

std::string spell(const std::string& s) {
    if (!needsSpelling(s)) return s;
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\0') {
            out += kMark;
            out += '0';
        } else if (s.compare(i, kMark.size(), kMark) == 0) {
            out += kMark;
            out += '1';
            i += kMark.size() - 1;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string unspell(const std::string& s) {
    if (s.find(kMark) == std::string::npos) return s;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, kMark.size(), kMark) == 0 && i + kMark.size() < s.size() &&
            (s[i + kMark.size()] == '0' || s[i + kMark.size()] == '1')) {
            out += s[i + kMark.size()] == '0' ? std::string(1, '\0') : std::string(kMark);
            i += kMark.size();
        } else {
            out += s[i];
        }
    }
    return out;
}

// Every text of a row, spelt (`store`) or read back.
bool respell(nlohmann::ordered_json& j, bool store) {
    bool changed = false;
    if (j.is_string()) {
        const std::string& t = j.get_ref<const std::string&>();
        if (store ? needsSpelling(t) : t.find(kMark) != std::string::npos) {
            j = store ? spell(t) : unspell(t);
            changed = true;
        }
    } else if (j.is_structured()) {
        for (auto& v : j) changed = respell(v, store) || changed;
    }
    return changed;
}

// Whether a text of `j` needs the spelling above.
bool anySpelling(const nlohmann::ordered_json& j) {
    if (j.is_string()) return needsSpelling(j.get_ref<const std::string&>());
    if (j.is_structured())
        for (const auto& v : j)
            if (anySpelling(v)) return true;
    return false;
}

std::string dumpData(const nlohmann::ordered_json& data) {
    const auto dump = [](const nlohmann::ordered_json& j) {
        return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    };
    // Copied only when a text needs spelling: an upload dumps every row of a shop.
    if (!anySpelling(data)) return dump(data);
    nlohmann::ordered_json copy = data;
    respell(copy, true);
    return dump(copy);
}

nlohmann::ordered_json parseData(const std::string& text) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(text);
    if (text.find(kMark) != std::string::npos) respell(j, false);
    return j;
}

// Each entry brings the schema from the previous version to its own; never edit one
// that has shipped, add the next. `then`, when set, runs after `sql` in the same
// transaction, for steps that need parameters.
struct Migration {
    int version;
    const char* sql;
    void (*then)(pg::Connection&) = nullptr;
};

// Texts stored before the spelling above hold U+E000 as it was pushed, and would now
// read back changed where it is followed by "0" or "1": every stored U+E000 becomes
// U+E000 "1", in row data and in the shop profile. Nothing stored before the spelling
// holds U+0000, which PostgreSQL refused then, so nothing else needs it. `data`'s text
// form carries U+E000 unescaped and only inside strings (the keys are column names),
// so replacing in it and parsing it again changes just those strings.
void respellStoredTexts(pg::Connection& c) {
    const std::string mark(kMark), spelt = std::string(kMark) + "1";
    c.exec("UPDATE rows SET data = replace(data::text, $1, $2)::jsonb WHERE strpos(data::text, $1) > 0",
           {mark, spelt});
    c.exec(
        "UPDATE shops SET name = replace(name, $1, $2), owner_name = replace(owner_name, $1, $2), "
        "phone = replace(phone, $1, $2), address = replace(address, $1, $2), "
        "currency = replace(currency, $1, $2), receipt_note = replace(receipt_note, $1, $2) "
        "WHERE strpos(name || owner_name || phone || address || currency || receipt_note, $1) > 0",
        {mark, spelt});
}

const Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE shops (
  id BIGSERIAL PRIMARY KEY, name TEXT NOT NULL, owner_name TEXT NOT NULL, phone TEXT NOT NULL,
  address TEXT NOT NULL DEFAULT '', currency TEXT NOT NULL DEFAULT 'Rs',
  receipt_note TEXT NOT NULL DEFAULT '', profile_updated_at BIGINT NOT NULL DEFAULT 0,
  version BIGINT NOT NULL DEFAULT 0, created_at BIGINT NOT NULL);
CREATE TABLE users (
  id BIGSERIAL PRIMARY KEY, shop_id BIGINT NOT NULL, name TEXT NOT NULL,
  phone_norm TEXT NOT NULL UNIQUE, email_lc TEXT UNIQUE, email_verified BOOLEAN NOT NULL DEFAULT false,
  role TEXT NOT NULL CHECK (role IN ('owner', 'manager', 'salesman')),
  is_super BOOLEAN NOT NULL DEFAULT false, pw_hash TEXT NOT NULL, created_at BIGINT NOT NULL);
CREATE INDEX ix_users_shop ON users(shop_id);
CREATE TABLE sessions (
  token_hash BYTEA PRIMARY KEY, user_id BIGINT NOT NULL, client TEXT NOT NULL DEFAULT '',
  device TEXT NOT NULL DEFAULT '', app_build TEXT NOT NULL DEFAULT '', created_at BIGINT NOT NULL,
  last_seen_at BIGINT NOT NULL, expires_at BIGINT NOT NULL);
CREATE INDEX ix_sessions_user ON sessions(user_id);
CREATE TABLE email_codes (
  email_lc TEXT NOT NULL, purpose TEXT NOT NULL, code_mac BYTEA NOT NULL, expires_at BIGINT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0, last_sent_at BIGINT NOT NULL, sent_today INTEGER NOT NULL,
  day BIGINT NOT NULL, PRIMARY KEY (email_lc, purpose));
CREATE TABLE counters (
  shop_id BIGINT NOT NULL, prefix TEXT NOT NULL, last_no BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (shop_id, prefix));
CREATE TABLE rows (
  shop_id BIGINT NOT NULL, tbl TEXT NOT NULL, uid TEXT NOT NULL, version BIGINT NOT NULL,
  updated_at BIGINT NOT NULL, deleted BOOLEAN NOT NULL DEFAULT false, data JSONB,
  PRIMARY KEY (shop_id, tbl, uid));
CREATE INDEX ix_rows_version ON rows(shop_id, version);
)sql"},
    // The attempt limits, counted here so that every process sees the same tries.
    {2, R"sql(
CREATE TABLE limit_hits (id BIGSERIAL PRIMARY KEY, key_mac BYTEA NOT NULL, expires_at BIGINT NOT NULL);
CREATE INDEX ix_limit_hits_key ON limit_hits(key_mac, expires_at);
CREATE INDEX ix_limit_hits_expiry ON limit_hits(expires_at);
)sql",
     respellStoredTexts},
    // The SQLite store's rows keys for its uploads in steps; nothing changes here, as one
    // number names one server schema on either store.
    {3, "SELECT 1"},
    // SQLite's shops made again so that no id comes back; BIGSERIAL never hands one out
    // twice, so nothing changes here either.
    {4, "SELECT 1"},
    // The login that made each row, for a salesman's lines of his own open sale.
    {5, "ALTER TABLE rows ADD COLUMN created_by BIGINT NOT NULL DEFAULT 0"},
    // SQLite's users made again so that no login id comes back; BIGSERIAL never does.
    {6, "SELECT 1"},
    // The live rows naming a customer or a supplier, by that link: a customer's deletion
    // is refused while his money or cylinder records are live, which the writer asks at once.
    {7, R"sql(
CREATE INDEX ix_rows_customer ON rows (shop_id, (data ->> 'customer_uid'))
  WHERE NOT deleted AND (data ->> 'customer_uid') IS NOT NULL;
CREATE INDEX ix_rows_supplier ON rows (shop_id, (data ->> 'supplier_uid'))
  WHERE NOT deleted AND (data ->> 'supplier_uid') IS NOT NULL;
)sql"},
    // Each shop's last upload, so that the app that sent it learns how it ended from any
    // process: under way while `status` is 0 and its process holds the upload's lock.
    {8, R"sql(
CREATE TABLE uploads (
  shop_id BIGINT PRIMARY KEY, id TEXT NOT NULL, status INTEGER NOT NULL DEFAULT 0, body JSONB,
  started_at BIGINT NOT NULL);
)sql"},
    // The versions each write of a shop's rows gave, when more than one (a push's, an
    // upload's), so that a pull page ends where a write ends: another computer never
    // holds a bill without the lines and payment pushed with it.
    {9, R"sql(
CREATE TABLE commits (
  shop_id BIGINT NOT NULL, after_version BIGINT NOT NULL, last_version BIGINT NOT NULL,
  PRIMARY KEY (shop_id, last_version));
)sql"},
    // The SQLite store's uploads taken, kept in its file; here `uploads` (8) keeps them.
    {10, "SELECT 1;"},
};
constexpr int kLatest = 10;
// Any fixed number: the key of the advisory lock under which one process migrates while
// the others wait.
constexpr int64_t kMigrationLock = 0x74616e6b;
// The first key of the advisory locks that a process holds while it has an upload of a
// shop under way (the second is the shop's); only a live process's connection holds one.
constexpr int kUploadLock = 0x75706c64;

// The lock's second key: a shop's id, folded into the 31 bits of a positive int4 (two
// shops that share one only wait for each other's uploads).
int64_t uploadKey(int64_t shopId) {
    return shopId <= 0x7fffffff ? shopId : (shopId ^ (shopId >> 31)) & 0x7fffffff;
}

const char* const kUserCols =
    "u.id, u.shop_id, u.name, u.phone_norm, coalesce(u.email_lc, ''), u.email_verified, u.role, u.is_super, "
    "u.pw_hash, coalesce(s.name, '')";

User readUser(const pg::Result& r) {
    User u;
    u.id = r.int64(0, 0);
    u.shopId = r.int64(0, 1);
    u.name = r.text(0, 2);
    u.phone = r.text(0, 3);
    u.email = r.text(0, 4);
    u.emailVerified = r.boolean(0, 5);
    u.role = r.text(0, 6);
    u.isSuper = r.boolean(0, 7);
    u.pwHash = r.text(0, 8);
    u.shopName = unspell(r.text(0, 9));
    return u;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 2);
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(char(nibble(text[i]) << 4 | nibble(text[i + 1])));
    return out;
}

void migrate(pg::Connection& c) {
    pg::Transaction tx(c);
    c.exec("SELECT pg_advisory_xact_lock($1)", {kMigrationLock});
    c.script("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const pg::Result r = c.exec("SELECT coalesce(max(version), 0) FROM schema_version");
    const int64_t current = r.int64(0, 0);
    if (current > kLatest)
        throw std::runtime_error("the database's schema is version " + std::to_string(current) +
                                 ", newer than this server's (" + std::to_string(kLatest) +
                                 "): run a newer tankora-server");
    if (current == kLatest) return;  // rolled back: nothing was changed
    for (const Migration& m : kMigrations) {
        if (m.version <= current) continue;
        c.script(m.sql);
        if (m.then) m.then(c);
    }
    c.script("DELETE FROM schema_version");
    c.exec("INSERT INTO schema_version (version) VALUES ($1)", {kLatest});
    tx.commit();
}

// Locks the shop's row until the transaction ends, as every writer of the shop does
// (a push, an upload, the shop's deletion), and returns its version; none when there is
// no such shop. Another process's upload may hold the row for long: the wait is bounded
// as the pool's is, and answered busy (the app tries again) rather than holding this
// connection and its thread meanwhile. The statements after it wait as they would.
std::optional<int64_t> lockShopRow(pg::Connection& c, int64_t shopId, int waitMs, bool share = false) {
    const std::string before = c.exec("SELECT current_setting('lock_timeout')").text(0, 0);
    c.exec("SELECT set_config('lock_timeout', $1, true)", {std::to_string(waitMs) + "ms"});
    std::optional<int64_t> version;
    try {
        const pg::Result r = c.exec(share ? "SELECT version FROM shops WHERE id = $1 FOR SHARE"
                                          : "SELECT version FROM shops WHERE id = $1 FOR UPDATE",
                                    {shopId});
        if (r.rows() > 0) version = r.int64(0, 0);
    } catch (const pg::Error& e) {
        if (e.sqlState == "55P03") throw BusyError("another process held the shop's row");
        throw;
    }
    c.exec("SELECT set_config('lock_timeout', $1, true)", {before});
    return version;
}

// A row's table and uid.
using Key = std::pair<std::string, std::string>;

std::string quoted(const std::string& s) {
    // Tables and uids are plain ASCII: quoted as they are, without a JSON value each.
    if (std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }))
        return '"' + s + '"';
    return nlohmann::ordered_json(s).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

class PgSyncTx : public SyncTx {
  public:
    // `bulk` for an upload: rows are written a batch a statement and the counters kept in
    // memory until the end, so that as many rows as a shop has cost a few hundred round
    // trips, not one or two a row (the shop's row lock keeps every other writer of the
    // shop out meanwhile, as for a push).
    PgSyncTx(pg::Connection& c, int64_t shopId, int lockWaitMs, bool bulk = false)
        : c_(c), shopId_(shopId), bulk_(bulk) {
        // The shop's row stays locked until commit: this process's and every other
        // process's writers of the shop wait here, so the versions counted below are
        // handed out in commit order.
        const auto version = lockShopRow(c_, shopId_, lockWaitMs);
        if (!version) throw std::runtime_error("the shop is gone");
        version_ = start_ = *version;
        // The table's statistics cannot see the rows this transaction writes: a plan kept
        // from its first statements, when the shop's rows were few, would read the whole of
        // them for each batch read ahead later (a merge of 600,000 rows took minutes). Each
        // statement is planned for the rows there are.
        if (bulk_) c_.exec("SELECT set_config('plan_cache_mode', 'force_custom_plan', true)");
    }

    void finish() {
        flush();
        writeLater();
        for (const auto& [prefix, last] : counters_)
            c_.exec(
                "INSERT INTO counters (shop_id, prefix, last_no) VALUES ($1, $2, $3) "
                "ON CONFLICT (shop_id, prefix) DO UPDATE SET last_no = EXCLUDED.last_no",
                {shopId_, prefix, last});
        counters_.clear();
        if (version_ != start_) c_.exec("UPDATE shops SET version = $2 WHERE id = $1", {shopId_, version_});
        // The write's versions, kept with its rows: a pull page ends where it ends.
        if (version_ - start_ > 1)
            c_.exec("INSERT INTO commits (shop_id, after_version, last_version) VALUES ($1, $2, $3) "
                    "ON CONFLICT (shop_id, last_version) DO UPDATE SET after_version = EXCLUDED.after_version",
                    {shopId_, start_, version_});
        start_ = version_;
    }

    std::optional<SyncRow> row(const std::string& table, const std::string& uid) override {
        if (bulk_) {
            const Key key(table, uid);
            if (const auto it = pendingAt_.find(key); it != pendingAt_.end()) return pendingRow(pending_[it->second]);
            if (isLater(table, uid)) writeLater();
            if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
        }
        const pg::Result r = c_.exec(
            "SELECT version, updated_at, deleted, data, created_by FROM rows "
            "WHERE shop_id = $1 AND tbl = $2 AND uid = $3",
            {shopId_, table, uid});
        if (r.rows() == 0) return std::nullopt;
        SyncRow s;
        s.table = table;
        s.uid = uid;
        s.version = r.int64(0, 0);
        s.updatedAt = r.int64(0, 1);
        s.deleted = r.boolean(0, 2);
        if (!r.null(0, 3)) s.data = parseData(r.text(0, 3));
        s.createdBy = r.int64(0, 4);
        return s;
    }

    void put(SyncRow& r) override {
        r.version = ++version_;
        if (bulk_) {
            const Key key(r.table, r.uid);
            cache_.erase(key);
            // A row written twice goes in two statements, in order.
            if (pendingAt_.count(key)) flush();
            if (isLater(r.table, r.uid)) writeLater();
            if (awaitsNumber(r)) {
                defer(r);
                return;
            }
            // Kept as the text it is written as; a copy of the row only for a writer that
            // reads rows back (a merge), as a copy of each row of an upload costs as much
            // as its text.
            pendingText_ += pendingText_.empty() ? '[' : ',';
            const size_t from = pendingText_.size();
            pendingText_ += rowText(r);
            pendingAt_.emplace(key, pending_.size());
            pending_.push_back({key, from, pendingText_.size(), readAhead_ ? std::optional<SyncRow>(r) : std::nullopt});
            if (pending_.size() >= kBatch) flush();
            return;
        }
        c_.exec(std::string("INSERT INTO rows (shop_id, tbl, uid, version, updated_at, deleted, data, created_by) "
                            "VALUES ($1, $2, $3, $4, $5, $6, $7::jsonb, $8) ") +
                    kOnConflict,
                {shopId_, r.table, r.uid, r.version, r.updatedAt, r.deleted,
                 r.deleted ? Param(nullptr) : Param(dumpData(r.data)), r.createdBy});
    }

    void prefetch(const std::vector<std::pair<std::string, std::string>>& keys) override {
        if (!bulk_) return;
        // Rows put and not yet written are read from memory: the batch being written is
        // not waited for here but by the read below, which comes after it on the
        // connection.
        cache_.clear();
        readAhead_ = true;
        std::string list = "[";
        for (const auto& [table, uid] : keys) {
            if (pendingAt_.count(Key(table, uid))) continue;
            if (cache_.emplace(Key(table, uid), std::nullopt).second) {
                if (list.size() > 1) list += ',';
                list += "[" + quoted(table) + "," + quoted(uid) + "]";
            }
        }
        list += "]";
        if (cache_.empty()) return;
        const pg::Result r = c_.exec(
            "SELECT r.tbl, r.uid, r.version, r.updated_at, r.deleted, r.data, r.created_by FROM rows r "
            "JOIN (SELECT k ->> 0 AS tbl, k ->> 1 AS uid FROM jsonb_array_elements($2::jsonb) k) w "
            "ON r.tbl = w.tbl AND r.uid = w.uid WHERE r.shop_id = $1",
            {shopId_, list});
        for (int i = 0; i < r.rows(); ++i) {
            SyncRow s;
            s.table = r.text(i, 0);
            s.uid = r.text(i, 1);
            s.version = r.int64(i, 2);
            s.updatedAt = r.int64(i, 3);
            s.deleted = r.boolean(i, 4);
            if (!r.null(i, 5)) s.data = parseData(r.text(i, 5));
            s.createdBy = r.int64(i, 6);
            cache_[Key(s.table, s.uid)] = std::move(s);
        }
    }

    void numberRows(const std::string& table, const std::vector<std::string>& uids) override {
        if (!bulk_) return SyncTx::numberRows(table, uids);
        if (uids.empty()) return;
        flush();
        sendLater();
        cache_.clear();
        int64_t& c = counter(std::string(wire::table(table)->prefix));
        if (int64_t(uids.size()) > wire::kNumberMax - c)
            throw std::runtime_error("the shop's numbers of " + table + " ran out");
        if (laterAre(table, uids)) {
            // Exactly the rows held back for their numbers, in the order they were put:
            // written once, numbered in that order (`seq` counts from 1: the first row
            // takes the counter's next number and the shop's next version).
            c_.exec(std::string("WITH moved AS (DELETE FROM upload_later WHERE tbl = $2 "
                                "RETURNING uid, seq, updated_at, data, created_by) "
                                "INSERT INTO rows (shop_id, tbl, uid, version, updated_at, deleted, data, created_by) "
                                "SELECT $1, $2, m.uid, $4::bigint + m.seq, m.updated_at, false, "
                                "jsonb_set(m.data, '{no}', to_jsonb($3::bigint + m.seq)), m.created_by "
                                "FROM moved m ") +
                        kOnConflict,
                    {shopId_, table, c, version_});
            later_.erase(table);
            c += int64_t(uids.size());
            version_ += int64_t(uids.size());
            return;
        }
        writeLater();
        nlohmann::ordered_json list = uids;
        const std::string listText = list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        // Ordinality counts from 1: the first row takes the counter's next number and the
        // shop's next version.
        c_.exec(
            "UPDATE rows SET data = jsonb_set(rows.data, '{no}', to_jsonb($3::bigint + u.ord)), "
            "version = $4::bigint + u.ord "
            "FROM jsonb_array_elements_text($5::jsonb) WITH ORDINALITY AS u(uid, ord) "
            "WHERE rows.shop_id = $1 AND rows.tbl = $2 AND rows.uid = u.uid AND NOT rows.deleted",
            {shopId_, table, c, version_, listText});
        c += int64_t(uids.size());
        version_ += int64_t(uids.size());
    }

    int64_t nextNumber(const std::string& prefix) override {
        if (bulk_) {
            int64_t& c = counter(prefix);
            return c < wire::kNumberMax ? ++c : 0;
        }
        const pg::Result r = c_.exec(
            "INSERT INTO counters (shop_id, prefix, last_no) VALUES ($1, $2, 1) "
            "ON CONFLICT (shop_id, prefix) DO UPDATE SET last_no = counters.last_no + 1 "
            "WHERE counters.last_no < $3 RETURNING last_no",
            {shopId_, prefix, wire::kNumberMax});
        return r.rows() > 0 ? r.int64(0, 0) : 0;
    }

    void setCounter(const std::string& prefix, int64_t last) override {
        if (bulk_) {
            counter(prefix) = last;
            return;
        }
        c_.exec(
            "INSERT INTO counters (shop_id, prefix, last_no) VALUES ($1, $2, $3) "
            "ON CONFLICT (shop_id, prefix) DO UPDATE SET last_no = EXCLUDED.last_no",
            {shopId_, prefix, last});
    }

    void raiseCounter(const std::string& prefix, int64_t atLeast) override {
        if (bulk_) {
            int64_t& c = counter(prefix);
            c = std::max(c, atLeast);
            return;
        }
        c_.exec(
            "INSERT INTO counters (shop_id, prefix, last_no) VALUES ($1, $2, $3) "
            "ON CONFLICT (shop_id, prefix) "
            "DO UPDATE SET last_no = greatest(counters.last_no, EXCLUDED.last_no)",
            {shopId_, prefix, atLeast});
    }

    std::vector<std::pair<std::string, int64_t>> numbers(const std::string& table) override {
        flush();
        sendLater();
        // Whole numbers only: the cast would refuse a fraction.
        const pg::Result r = c_.exec(
            "SELECT uid, (data ->> 'no')::bigint FROM rows WHERE shop_id = $1 AND tbl = $2 "
            "AND jsonb_typeof(data -> 'no') = 'number' AND (data ->> 'no') ~ '^-?[0-9]{1,18}$'",
            {shopId_, table});
        std::vector<std::pair<std::string, int64_t>> out;
        out.reserve(size_t(r.rows()));
        // A row held back for its number has none yet, whatever its stored one had (left
        // out here, from memory: the database has no statistics of the table they wait in,
        // and would look them up row by row).
        for (int i = 0; i < r.rows(); ++i)
            if (!isLater(table, r.text(i, 0))) out.emplace_back(r.text(i, 0), r.int64(i, 1));
        return out;
    }

    std::vector<std::pair<std::string, std::string>> liveKeys(int64_t upTo) override {
        flush();
        sendLater();
        const pg::Result r =
            c_.exec("SELECT tbl, uid FROM rows WHERE shop_id = $1 AND NOT deleted AND version <= $2",
                    {shopId_, upTo});
        std::vector<std::pair<std::string, std::string>> out;
        out.reserve(size_t(r.rows()));
        // A row held back for its number is live as it was put, not as it is stored.
        for (int i = 0; i < r.rows(); ++i)
            if (!isLater(r.text(i, 0), r.text(i, 1))) out.emplace_back(r.text(i, 0), r.text(i, 1));
        if (!later_.empty()) {
            const pg::Result held = c_.exec("SELECT tbl, uid FROM upload_later WHERE version <= $1", {upTo});
            for (int i = 0; i < held.rows(); ++i) out.emplace_back(held.text(i, 0), held.text(i, 1));
        }
        return out;
    }

    std::vector<SyncRow> liveRowsWhere(const std::string& table, const std::string& member,
                                       const std::vector<std::string>& values) override {
        flush();
        writeLater();
        std::vector<SyncRow> out;
        if (values.empty()) return out;
        // The values as the texts are stored (spelt), in a JSON list.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const std::string& v : values) list.push_back(spell(v));
        const pg::Result r = c_.exec(
            "SELECT uid, version, updated_at, data FROM rows WHERE shop_id = $1 AND tbl = $2 "
            "AND NOT deleted AND data ->> $3 IN (SELECT jsonb_array_elements_text($4::jsonb))",
            {shopId_, table, member,
             list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)});
        out.reserve(size_t(r.rows()));
        for (int i = 0; i < r.rows(); ++i) {
            SyncRow s;
            s.table = table;
            s.uid = r.text(i, 0);
            s.version = r.int64(i, 1);
            s.updatedAt = r.int64(i, 2);
            s.data = parseData(r.text(i, 3));
            out.push_back(std::move(s));
        }
        return out;
    }

    bool liveRowNames(const std::vector<std::string>& tables, const std::string& member, const std::string& uid,
                      const std::vector<std::string>& except) override {
        flush();
        writeLater();
        // Spelt as the indexed expression is (the sixth schema indexes these two links).
        if (member != "customer_uid" && member != "supplier_uid")
            throw std::logic_error("no index on the link " + member);
        const auto list = [](const std::vector<std::string>& v) {
            return nlohmann::ordered_json(v).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        };
        const pg::Result r = c_.exec(
            "SELECT 1 FROM rows WHERE shop_id = $1 AND NOT deleted AND (data ->> '" + member +
                "') = $2 AND tbl IN (SELECT jsonb_array_elements_text($3::jsonb)) "
                "AND NOT (tbl || '|' || uid IN (SELECT jsonb_array_elements_text($4::jsonb))) LIMIT 1",
            {shopId_, spell(uid), list(tables), list(except)});
        return r.rows() > 0;
    }

    Shop shop() override {
        const pg::Result r = c_.exec(
            "SELECT name, owner_name, phone, address, currency, receipt_note, profile_updated_at "
            "FROM shops WHERE id = $1",
            {shopId_});
        Shop s;
        s.id = shopId_;
        s.name = unspell(r.text(0, 0));
        s.ownerName = unspell(r.text(0, 1));
        s.phone = unspell(r.text(0, 2));
        s.address = unspell(r.text(0, 3));
        s.currency = unspell(r.text(0, 4));
        s.receiptNote = unspell(r.text(0, 5));
        s.profileUpdatedAt = r.int64(0, 6);
        s.version = version_;
        return s;
    }

    void setProfile(const Shop& p) override {
        c_.exec(
            "UPDATE shops SET name = $2, owner_name = $3, phone = $4, address = $5, currency = $6, "
            "receipt_note = $7, profile_updated_at = $8 WHERE id = $1",
            {shopId_, spell(p.name), spell(p.ownerName), spell(p.phone), spell(p.address), spell(p.currency),
             spell(p.receiptNote), p.profileUpdatedAt});
    }

    void settle() override {
        flush();
        sendLater();
        c_.finish();
    }

    void uploadTaken(const std::string& id, int64_t version) override {
        // In the upload's own transaction: an upload is told taken exactly when it is,
        // whatever happens to its process after the commit. Its counts with every row.
        flush();
        writeLater();
        c_.exec(
            "UPDATE uploads SET status = 200, body = jsonb_build_object('version', $3::bigint, 'counts', "
            "(SELECT jsonb_build_object('customers', count(*) FILTER (WHERE tbl = 'customers'), "
            "'sales', count(*) FILTER (WHERE tbl = 'sales'), 'payments', count(*) FILTER (WHERE tbl = 'payments'), "
            "'purchases', count(*) FILTER (WHERE tbl = 'purchases')) FROM rows WHERE shop_id = $1 AND NOT deleted "
            "AND tbl IN ('customers', 'sales', 'payments', 'purchases'))) WHERE shop_id = $1 AND id = $2",
            {shopId_, id, version});
    }

  private:
    static constexpr size_t kBatch = 1000;
    static constexpr const char* kOnConflict =
        "ON CONFLICT (shop_id, tbl, uid) DO UPDATE SET "
        "version = EXCLUDED.version, updated_at = EXCLUDED.updated_at, deleted = EXCLUDED.deleted, "
        // A row's maker, once known, stays: an upload's rows carry none of their own.
        "created_by = CASE WHEN rows.created_by <> 0 THEN rows.created_by ELSE EXCLUDED.created_by END, "
        // A tombstone keeps the number its row held: the number stays taken. A
        // customer's or supplier's keeps the whole row, which a money record naming it
        // later brings back.
        "data = CASE WHEN NOT EXCLUDED.deleted THEN EXCLUDED.data "
        "WHEN rows.tbl IN ('customers', 'suppliers') THEN rows.data "
        "WHEN jsonb_typeof(rows.data -> 'no') = 'number' THEN jsonb_build_object('no', rows.data -> "
        "'no') END";

    // The counter of `prefix` as this transaction holds it (bulk).
    int64_t& counter(const std::string& prefix) {
        const auto it = counters_.find(prefix);
        if (it != counters_.end()) return it->second;
        const pg::Result r =
            c_.exec("SELECT last_no FROM counters WHERE shop_id = $1 AND prefix = $2", {shopId_, prefix});
        return counters_[prefix] = r.rows() > 0 ? r.int64(0, 0) : 0;
    }

    // The rows put and not yet written: each one's place in the text of their list.
    struct Pending {
        Key key;
        size_t from, to;
        std::optional<SyncRow> row;
    };

    // A row as an element of the list its batch is written from.
    static std::string rowText(const SyncRow& r) {
        return "{\"tbl\":" + quoted(r.table) + ",\"uid\":" + quoted(r.uid) + ",\"version\":" +
               std::to_string(r.version) + ",\"updated_at\":" + std::to_string(r.updatedAt) +
               ",\"deleted\":" + (r.deleted ? "true" : "false") +
               ",\"data\":" + (r.deleted ? std::string("null") : dumpData(r.data)) +
               ",\"created_by\":" + std::to_string(r.createdBy) + "}";
    }

    // A row put and not yet written, from its copy or else from its text.
    SyncRow pendingRow(const Pending& p) const {
        if (p.row) return *p.row;
        const nlohmann::ordered_json j = nlohmann::ordered_json::parse(pendingText_.substr(p.from, p.to - p.from));
        SyncRow s;
        s.table = j["tbl"].get<std::string>();
        s.uid = j["uid"].get<std::string>();
        s.version = j["version"].get<int64_t>();
        s.updatedAt = j["updated_at"].get<int64_t>();
        s.deleted = j["deleted"].get<bool>();
        if (!s.deleted) s.data = parseData(j["data"].dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        s.createdBy = j["created_by"].get<int64_t>();
        return s;
    }

    // The rows put and not yet written, in one statement.
    void flush() {
        if (pending_.empty()) return;
        std::string list = std::move(pendingText_);
        pendingText_.clear();
        list += "]";
        // Sent, not waited for: the database writes this batch while the next is made.
        c_.send(std::string("INSERT INTO rows (shop_id, tbl, uid, version, updated_at, deleted, data, created_by) "
                            "SELECT $1, r.tbl, r.uid, r.version, r.updated_at, r.deleted, "
                            "CASE WHEN r.deleted THEN NULL ELSE r.data END, r.created_by "
                            "FROM jsonb_to_recordset($2::jsonb) AS r(tbl text, uid text, version bigint, "
                            "updated_at bigint, deleted boolean, data jsonb, created_by bigint) ") +
                    kOnConflict,
                {shopId_, list});
        // What was written stays known until the next read ahead, which reads it again (a
        // writer that reads no rows ahead, a replace, keeps none of them).
        if (readAhead_)
            for (Pending& p : pending_)
                if (p.row) cache_[p.key] = std::move(*p.row);
        pending_.clear();
        pendingAt_.clear();
    }

    // A replace's documents without a number are numbered at its end, after every other
    // row (their versions must come after the uploader's cursor). Held back until then in
    // a table of this transaction, they are written once with their numbers, not written
    // and then updated: half an upload's rows, twice.
    bool isLater(const std::string& table, const std::string& uid) const {
        const auto it = later_.find(table);
        return it != later_.end() && it->second.uids.count(uid) > 0;
    }

    bool awaitsNumber(const SyncRow& r) const {
        if (r.deleted || !r.data.is_object()) return false;
        const wire::Table* t = wire::table(r.table);
        if (!t || t->prefix.empty()) return false;
        const auto no = r.data.find("no");
        return no != r.data.end() && no->is_null();
    }

    void defer(const SyncRow& r) {
        if (!laterTable_) {
            c_.script(
                "CREATE TEMP TABLE IF NOT EXISTS upload_later (tbl TEXT NOT NULL, uid TEXT NOT NULL, "
                "seq BIGINT NOT NULL, version BIGINT NOT NULL, updated_at BIGINT NOT NULL, data JSONB NOT NULL, "
                "created_by BIGINT NOT NULL) ON COMMIT DELETE ROWS");
            laterTable_ = true;
        }
        Later& l = later_[r.table];
        l.order.push_back(r.uid);
        l.uids.insert(l.order.back());
        laterText_ += laterText_.empty() ? '[' : ',';
        laterText_ += "{\"tbl\":" + quoted(r.table) + ",\"uid\":" + quoted(r.uid) +
                      ",\"seq\":" + std::to_string(l.order.size()) +
                      ",\"version\":" + std::to_string(r.version) + ",\"updated_at\":" + std::to_string(r.updatedAt) +
                      ",\"data\":" + dumpData(r.data) + ",\"created_by\":" + std::to_string(r.createdBy) + "}";
        if (++laterRows_ >= kBatch) sendLater();
    }

    // The rows held back and not yet in their table, in one statement.
    void sendLater() {
        if (laterText_.empty()) return;
        laterText_ += ']';
        c_.send(
            "INSERT INTO upload_later (tbl, uid, seq, version, updated_at, data, created_by) "
            "SELECT r.tbl, r.uid, r.seq, r.version, r.updated_at, r.data, r.created_by "
            "FROM jsonb_to_recordset($1::jsonb) AS r(tbl text, uid text, seq bigint, version bigint, "
            "updated_at bigint, data jsonb, created_by bigint)",
            {laterText_});
        laterText_.clear();
        laterRows_ = 0;
    }

    // Whether `uids` are exactly the rows of `table` held back, in the order they were put.
    bool laterAre(const std::string& table, const std::vector<std::string>& uids) const {
        const auto it = later_.find(table);
        return it != later_.end() && it->second.order.size() == uids.size() &&
               std::equal(uids.begin(), uids.end(), it->second.order.begin());
    }

    // Every row held back, written as it was put (a read or a write of one of them comes
    // before its number, which then goes the ordinary way).
    void writeLater() {
        if (later_.empty()) return;
        flush();
        sendLater();
        c_.exec(std::string("WITH moved AS (DELETE FROM upload_later RETURNING *) "
                            "INSERT INTO rows (shop_id, tbl, uid, version, updated_at, deleted, data, created_by) "
                            "SELECT $1, m.tbl, m.uid, m.version, m.updated_at, false, m.data, m.created_by "
                            "FROM moved m ") +
                    kOnConflict,
                {shopId_});
        later_.clear();
    }

    pg::Connection& c_;
    int64_t shopId_;
    int64_t start_ = 0, version_ = 0;
    const bool bulk_;
    std::vector<Pending> pending_;
    std::string pendingText_;
    std::map<Key, size_t> pendingAt_;
    // Rows read ahead (none: not there), since the last prefetch.
    std::map<Key, std::optional<SyncRow>> cache_;
    bool readAhead_ = false;
    std::map<std::string, int64_t> counters_;
    // The rows held back for their numbers, by table: their uids in the order they were
    // put (the texts stay where they are, which the set looks up), and those not yet sent
    // to the database.
    struct Later {
        std::deque<std::string> order;
        std::unordered_set<std::string_view> uids;
    };
    std::map<std::string, Later> later_;
    std::string laterText_;
    size_t laterRows_ = 0;
    bool laterTable_ = false;
};

int64_t insertUser(pg::Connection& c, const User& u, int64_t now) {
    try {
        return c
            .exec(
                "INSERT INTO users (shop_id, name, phone_norm, email_lc, email_verified, role, is_super, "
                "pw_hash, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
                {u.shopId, u.name, u.phone, u.email.empty() ? Param(nullptr) : Param(u.email),
                 u.emailVerified, u.role, u.isSuper, u.pwHash, now})
            .int64(0, 0);
    } catch (const pg::Error& e) {
        if (e.sqlState == "23505") throw ConflictError("phone or e-mail in use");
        throw;
    }
}

}  // namespace

int PgStore::schemaVersion() {
    return kLatest;
}

PgStore::PgStore(const std::string& conninfo, int poolSize, int poolWaitMs)
    : pool_(conninfo, poolSize, poolWaitMs), conninfo_(conninfo) {
    auto c = pool_.acquire();
    migrate(*c);
}

PgStore::~PgStore() = default;

pg::Connection& PgStore::uploadsConnection() {
    // Its locks are those of the uploads under way here: a broken connection lost them
    // all, and so those uploads, which could not reach the database either.
    if (!uploadsConn_ || uploadsConn_->broken()) uploadsConn_ = std::make_unique<pg::Connection>(conninfo_);
    return *uploadsConn_;
}

bool PgStore::beginUpload(int64_t shopId, const std::string& id) {
    {
        std::lock_guard lock(uploadsConnMutex_);
        pg::Connection& c = uploadsConnection();
        if (!c.exec("SELECT pg_try_advisory_lock($1, $2)", {kUploadLock, uploadKey(shopId)}).boolean(0, 0))
            return false;
    }
    try {
        auto c = pool_.acquire();
        c->exec(
            "INSERT INTO uploads (shop_id, id, status, body, started_at) VALUES ($1, $2, 0, NULL, "
            "(extract(epoch FROM clock_timestamp()) * 1000)::bigint) ON CONFLICT (shop_id) DO UPDATE "
            "SET id = EXCLUDED.id, status = 0, body = NULL, started_at = EXCLUDED.started_at",
            {shopId, id});
    } catch (...) {
        unlockUpload(shopId);
        throw;
    }
    return true;
}

void PgStore::unlockUpload(int64_t shopId) {
    std::lock_guard lock(uploadsConnMutex_);
    try {
        if (uploadsConn_ && !uploadsConn_->broken())
            uploadsConn_->exec("SELECT pg_advisory_unlock($1, $2)", {kUploadLock, uploadKey(shopId)});
    } catch (const pg::Error&) {
        // The connection went, and its locks with it.
    }
}

void PgStore::endUpload(int64_t shopId, const std::string& id, int status, const nlohmann::ordered_json& body) {
    // The answer first, then the lock: a poll that finds the lock gone finds the answer.
    try {
        auto c = pool_.acquire();
        // Unless a newer upload of the shop has begun meanwhile (or this one was marked
        // taken in its transaction, with the same answer).
        c->exec("UPDATE uploads SET status = $3, body = $4::jsonb WHERE shop_id = $1 AND id = $2 "
                "AND status IN (0, $3)",
                {shopId, id, status, body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)});
    } catch (...) {
        unlockUpload(shopId);
        throw;
    }
    unlockUpload(shopId);
}

std::optional<Store::UploadState> PgStore::upload(int64_t shopId) {
    auto c = pool_.acquire();
    // The state, and whether a process holds the shop's upload lock.
    const auto read = [&](bool& held) -> std::optional<UploadState> {
        const pg::Result r = c->exec(
            "SELECT id, status, body, EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' "
            "AND database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
            "AND classid = $2::bigint::oid AND objid = $3::bigint::oid AND objsubid = 2 AND granted) "
            "FROM uploads WHERE shop_id = $1",
            {shopId, kUploadLock, uploadKey(shopId)});
        if (r.rows() == 0) return std::nullopt;
        UploadState s;
        s.id = r.text(0, 0);
        s.status = int(r.int64(0, 1));
        if (!r.null(0, 2)) s.body = nlohmann::ordered_json::parse(r.text(0, 2));
        held = r.boolean(0, 3);
        return s;
    };
    bool held = false;
    auto s = read(held);
    if (s && s->status == 0 && !held) {
        // Under way with no process holding it: its process died, or lost the database.
        // Its transaction, if it got that far, may be committing still: the shop's row is
        // held until it ends, and the state read after that is the last.
        pg::Transaction tx(*c);
        (void)lockShopRow(*c, shopId, pool_.waitMs(), true);
        s = read(held);
        tx.commit();
        if (s && s->status == 0 && !held) s->status = -1;
    }
    return s;
}

std::optional<User> PgStore::userWhere(const std::string& where, const Param& value) {
    auto c = pool_.acquire();
    const pg::Result r = c->exec(std::string("SELECT ") + kUserCols +
                                     " FROM users u LEFT JOIN shops s ON s.id = u.shop_id WHERE " + where,
                                 {value});
    if (r.rows() == 0) return std::nullopt;
    return readUser(r);
}

std::optional<User> PgStore::userById(int64_t id) {
    return userWhere("u.id = $1", id);
}
std::optional<User> PgStore::userByPhone(const std::string& phoneNorm) {
    return userWhere("u.phone_norm = $1", phoneNorm);
}
std::optional<User> PgStore::userByEmail(const std::string& emailLc) {
    return userWhere("u.email_lc = $1", emailLc);
}

std::optional<Shop> PgStore::shop(int64_t id) {
    auto c = pool_.acquire();
    const pg::Result r = c->exec(
        "SELECT id, name, owner_name, phone, address, currency, receipt_note, profile_updated_at, version "
        "FROM shops WHERE id = $1",
        {id});
    if (r.rows() == 0) return std::nullopt;
    Shop s;
    s.id = r.int64(0, 0);
    s.name = unspell(r.text(0, 1));
    s.ownerName = unspell(r.text(0, 2));
    s.phone = unspell(r.text(0, 3));
    s.address = unspell(r.text(0, 4));
    s.currency = unspell(r.text(0, 5));
    s.receiptNote = unspell(r.text(0, 6));
    s.profileUpdatedAt = r.int64(0, 7);
    s.version = r.int64(0, 8);
    return s;
}

int64_t PgStore::createShop(const Shop& shop, User owner, const std::vector<SyncRow>& seed, int64_t now) {
    auto c = pool_.acquire();
    pg::Transaction tx(*c);
    owner.shopId =
        c->exec(
             "INSERT INTO shops (name, owner_name, phone, address, currency, receipt_note, "
             "profile_updated_at, version, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) "
             "RETURNING id",
             {spell(shop.name), spell(shop.ownerName), spell(shop.phone), spell(shop.address),
              spell(shop.currency), spell(shop.receiptNote), shop.profileUpdatedAt, int64_t(seed.size()),
              now})
            .int64(0, 0);
    const int64_t id = insertUser(*c, owner, now);
    int64_t version = 0;
    for (const SyncRow& row : seed)
        c->exec(
            "INSERT INTO rows (shop_id, tbl, uid, version, updated_at, deleted, data) "
            "VALUES ($1, $2, $3, $4, $5, false, $6::jsonb)",
            {owner.shopId, row.table, row.uid, ++version, row.updatedAt, dumpData(row.data)});
    tx.commit();
    return id;
}

int64_t PgStore::addUser(const User& user, int64_t now) {
    auto c = pool_.acquire();
    return insertUser(*c, user, now);
}

void PgStore::setRole(int64_t userId, const std::string& role) {
    auto c = pool_.acquire();
    c->exec("UPDATE users SET role = $2 WHERE id = $1", {userId, role});
}

void PgStore::setPassword(int64_t userId, const std::string& hash) {
    auto c = pool_.acquire();
    c->exec("UPDATE users SET pw_hash = $2 WHERE id = $1", {userId, hash});
}

void PgStore::setEmail(int64_t userId, const std::string& emailLc, bool verified) {
    auto c = pool_.acquire();
    try {
        c->exec("UPDATE users SET email_lc = $2, email_verified = $3 WHERE id = $1",
                {userId, emailLc, verified});
    } catch (const pg::Error& e) {
        if (e.sqlState == "23505") throw ConflictError("e-mail in use");
        throw;
    }
}

void PgStore::createSession(const Session& s) {
    auto c = pool_.acquire();
    c->exec(
        "INSERT INTO sessions (token_hash, user_id, client, device, app_build, created_at, last_seen_at, "
        "expires_at) VALUES (decode($1, 'hex'), $2, $3, $4, $5, $6, $6, $7)",
        {hex(s.tokenHash), s.userId, s.client, s.device, s.appBuild, s.createdAt, s.expiresAt});
}

std::optional<int64_t> PgStore::sessionUser(const std::string& tokenHash, int64_t now, int64_t newExpiry) {
    auto c = pool_.acquire();
    const pg::Result r =
        c->exec("SELECT user_id, last_seen_at, expires_at FROM sessions WHERE token_hash = decode($1, 'hex')",
                {hex(tokenHash)});
    if (r.rows() == 0 || r.int64(0, 2) <= now) return std::nullopt;
    // Sliding lifetime, written at most once an hour.
    if (now - r.int64(0, 1) >= 3600 * 1000)
        c->exec("UPDATE sessions SET last_seen_at = $2, expires_at = $3 WHERE token_hash = decode($1, 'hex')",
                {hex(tokenHash), now, newExpiry});
    return r.int64(0, 0);
}

void PgStore::deleteSession(const std::string& tokenHash) {
    auto c = pool_.acquire();
    c->exec("DELETE FROM sessions WHERE token_hash = decode($1, 'hex')", {hex(tokenHash)});
}

int PgStore::endSessionsOf(int64_t userId, int64_t now) {
    auto c = pool_.acquire();
    return c
        ->exec("UPDATE sessions SET expires_at = $2 WHERE user_id = $1 AND expires_at > $2 RETURNING 1",
               {userId, now})
        .rows();
}

std::optional<Session> PgStore::session(const std::string& tokenHash) {
    auto c = pool_.acquire();
    const pg::Result r = c->exec(
        "SELECT user_id, client, device, app_build, created_at, expires_at FROM sessions "
        "WHERE token_hash = decode($1, 'hex')",
        {hex(tokenHash)});
    if (r.rows() == 0) return std::nullopt;
    Session s;
    s.tokenHash = tokenHash;
    s.userId = r.int64(0, 0);
    s.client = r.text(0, 1);
    s.device = r.text(0, 2);
    s.appBuild = r.text(0, 3);
    s.createdAt = r.int64(0, 4);
    s.expiresAt = r.int64(0, 5);
    return s;
}

void PgStore::dropSessionsEndedBefore(int64_t before) {
    auto c = pool_.acquire();
    c->exec("DELETE FROM sessions WHERE expires_at < $1", {before});
}

void PgStore::deleteShop(int64_t shopId) {
    ShopHolds::Hold hold(shopHolds_, shopId, pool_.waitMs());
    auto c = pool_.acquire();
    pg::Transaction tx(*c);
    // The shop's row first, as every writer of the shop takes it: a push or an upload in
    // flight finishes (or is rolled back) before the rows go, and one still holding it
    // after the wait is answered busy.
    (void)lockShopRow(*c, shopId, pool_.waitMs());
    for (const char* sql : {"DELETE FROM sessions WHERE user_id IN (SELECT id FROM users WHERE shop_id = $1)",
                            "DELETE FROM users WHERE shop_id = $1", "DELETE FROM rows WHERE shop_id = $1",
                            "DELETE FROM uploads WHERE shop_id = $1",
                            "DELETE FROM counters WHERE shop_id = $1", "DELETE FROM commits WHERE shop_id = $1",
                            "DELETE FROM shops WHERE id = $1"})
        c->exec(sql, {shopId});
    tx.commit();
}

void PgStore::deleteUser(int64_t userId) {
    auto c = pool_.acquire();
    pg::Transaction tx(*c);
    c->exec("DELETE FROM sessions WHERE user_id = $1", {userId});
    c->exec("DELETE FROM users WHERE id = $1", {userId});
    tx.commit();
}

std::optional<EmailCode> PgStore::emailCode(const std::string& emailLc, const std::string& purpose) {
    auto c = pool_.acquire();
    const pg::Result r = c->exec(
        "SELECT encode(code_mac, 'hex'), expires_at, attempts, last_sent_at, sent_today, day "
        "FROM email_codes WHERE email_lc = $1 AND purpose = $2",
        {emailLc, purpose});
    if (r.rows() == 0) return std::nullopt;
    EmailCode e;
    e.email = emailLc;
    e.purpose = purpose;
    e.mac = unhex(r.text(0, 0));
    e.expiresAt = r.int64(0, 1);
    e.attempts = int(r.int64(0, 2));
    e.lastSentAt = r.int64(0, 3);
    e.sentToday = int(r.int64(0, 4));
    e.day = r.int64(0, 5);
    return e;
}

void PgStore::putEmailCode(const EmailCode& e) {
    auto c = pool_.acquire();
    c->exec(
        "INSERT INTO email_codes (email_lc, purpose, code_mac, expires_at, attempts, last_sent_at, "
        "sent_today, day) VALUES ($1, $2, decode($3, 'hex'), $4, $5, $6, $7, $8) "
        "ON CONFLICT (email_lc, purpose) DO UPDATE "
        "SET code_mac = EXCLUDED.code_mac, expires_at = EXCLUDED.expires_at, attempts = EXCLUDED.attempts, "
        "last_sent_at = EXCLUDED.last_sent_at, sent_today = EXCLUDED.sent_today, day = EXCLUDED.day",
        {e.email, e.purpose, hex(e.mac), e.expiresAt, e.attempts, e.lastSentAt, e.sentToday, e.day});
}

void PgStore::deleteEmailCode(const std::string& emailLc, const std::string& purpose) {
    auto c = pool_.acquire();
    c->exec("DELETE FROM email_codes WHERE email_lc = $1 AND purpose = $2", {emailLc, purpose});
}

std::map<std::string, int64_t> PgStore::liveCounts(int64_t shopId, const std::vector<std::string>& tables) {
    auto c = pool_.acquire();
    std::map<std::string, int64_t> out;
    for (const std::string& t : tables)
        out[t] =
            c->exec("SELECT count(*) FROM rows WHERE shop_id = $1 AND tbl = $2 AND NOT deleted", {shopId, t})
                .int64(0, 0);
    return out;
}

std::vector<SyncRow> PgStore::changesSince(int64_t shopId, int64_t since, int limit) {
    auto c = pool_.acquire();
    // One statement, so one snapshot: the page is consistent without a transaction.
    const pg::Result r = c->exec(
        "SELECT tbl, uid, version, updated_at, deleted, data FROM rows WHERE shop_id = $1 AND version > $2 "
        "ORDER BY version LIMIT $3",
        {shopId, since, limit});
    std::vector<SyncRow> out;
    out.reserve(size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        SyncRow s;
        s.table = r.text(i, 0);
        s.uid = r.text(i, 1);
        s.version = r.int64(i, 2);
        s.updatedAt = r.int64(i, 3);
        s.deleted = r.boolean(i, 4);
        if (!r.null(i, 5)) s.data = parseData(r.text(i, 5));
        out.push_back(std::move(s));
    }
    return out;
}

int64_t PgStore::commitEnd(int64_t shopId, int64_t version) {
    auto c = pool_.acquire();
    const pg::Result r = c->exec(
        "SELECT after_version, last_version FROM commits WHERE shop_id = $1 AND last_version >= $2 "
        "ORDER BY last_version LIMIT 1",
        {shopId, version});
    if (r.rows() > 0 && r.int64(0, 0) < version) return r.int64(0, 1);
    return version;
}

void PgStore::syncTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) {
    ShopHolds::Hold hold(shopHolds_, shopId, pool_.waitMs());
    auto c = pool_.acquire();
    pg::Transaction tx(*c);
    PgSyncTx sync(*c, shopId, pool_.waitMs());
    body(sync);
    sync.finish();
    tx.commit();
}

void PgStore::stepTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) {
    replaceTransaction(shopId, body);
}

void PgStore::replaceTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) {
    ShopHolds::Hold hold(shopHolds_, shopId, pool_.waitMs());
    auto c = pool_.acquire();
    pg::Transaction tx(*c);
    PgSyncTx sync(*c, shopId, pool_.waitMs(), true);
    body(sync);
    sync.finish();
    tx.commit();
}

int64_t PgStore::limitReopensAt(const std::string& key, int limit, int64_t now) {
    auto c = pool_.acquire();
    // The limit-th latest expiry: from then on fewer than `limit` hits are live.
    const pg::Result r = c->exec(
        "SELECT expires_at FROM limit_hits WHERE key_mac = decode($1, 'hex') AND expires_at > $2 "
        "ORDER BY expires_at DESC LIMIT 1 OFFSET $3",
        {hex(key), now, std::max(0, limit - 1)});
    return r.rows() > 0 ? r.int64(0, 0) : 0;
}

int64_t PgStore::addLimitHit(const std::string& key, int64_t expiresAt, int64_t now) {
    auto c = pool_.acquire();
    const int64_t id =
        c->exec("INSERT INTO limit_hits (key_mac, expires_at) VALUES (decode($1, 'hex'), $2) RETURNING id",
                {hex(key), expiresAt})
            .int64(0, 0);
    // Once a minute per process at most: the keys that are never tried again must not
    // pile up. Two processes sweeping at once only wait for each other's rows.
    int64_t due = nextLimitSweep_.load();
    if (now >= due && nextLimitSweep_.compare_exchange_strong(due, now + 60 * 1000))
        c->exec("DELETE FROM limit_hits WHERE expires_at <= $1", {now});
    return id;
}

void PgStore::dropLimitHit(int64_t id) {
    auto c = pool_.acquire();
    c->exec("DELETE FROM limit_hits WHERE id = $1", {id});
}

void PgStore::clearLimit(const std::string& key) {
    auto c = pool_.acquire();
    c->exec("DELETE FROM limit_hits WHERE key_mac = decode($1, 'hex')", {hex(key)});
}

}  // namespace tankora::server
