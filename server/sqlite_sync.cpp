// The change log's write transactions on the embedded store. SQLite's single writer (and
// the store's hold on the shop) serialises the versions, so commit order is version order and a
// pull never misses a row that commits late with a lower version.
#include "sqlite_store.h"
#include "sync_tx.h"

#include <sync_wire.h>
#include <wire_limits.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tankora::server {
namespace {

// Whether `data` holds the columns of `t`, each once, in wire order.
bool inWireOrder(const wire::Table& t, const nlohmann::ordered_json& data) {
    if (!data.is_object() || data.size() != t.columns.size()) return false;
    auto c = t.columns.begin();
    for (auto it = data.begin(); it != data.end(); ++it, ++c)
        if (it.key() != c->wire) return false;
    return true;
}

// A pull sends the stored text as it is (SqliteStore::wirePage), so a live row is kept
// as its table's columns in wire order; a missing column is stored as null, as the pull
// would send it.
void putInWireOrder(SyncRow& r) {
    if (r.deleted) return;
    const wire::Table* t = wire::table(r.table);
    if (!t || inWireOrder(*t, r.data)) return;
    nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
    for (const wire::Column& c : t->columns) {
        const std::string w(c.wire);
        ordered[w] = r.data.is_object() && r.data.contains(w) ? r.data[w] : nlohmann::ordered_json();
    }
    r.data = std::move(ordered);
}

std::string dataText(const SyncRow& r) {
    return r.data.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A stored row from a statement's version, updated_at, deleted and data, in that order
// from column `from`.
SyncRow readRow(SQLite::Statement& q, const std::string& table, std::string uid, int from = 0) {
    SyncRow r;
    r.table = table;
    r.uid = std::move(uid);
    r.version = q.getColumn(from).getInt64();
    r.updatedAt = q.getColumn(from + 1).getInt64();
    r.deleted = q.getColumn(from + 2).getInt() != 0;
    if (!q.getColumn(from + 3).isNull())
        r.data = nlohmann::ordered_json::parse(q.getColumn(from + 3).getString());
    return r;
}

// The rows of a statement whose columns are uid, version, updated_at, deleted, data.
std::vector<SyncRow> readRows(SQLite::Statement& q, const std::string& table) {
    std::vector<SyncRow> out;
    while (q.executeStep()) out.push_back(readRow(q, table, q.getColumn(0).getString(), 1));
    return out;
}

// The uid and number columns of a statement's rows.
std::vector<std::pair<std::string, int64_t>> readNumbers(SQLite::Statement& q) {
    std::vector<std::pair<std::string, int64_t>> out;
    while (q.executeStep()) out.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getInt64());
    return out;
}

std::string valuesText(const std::vector<std::string>& values) {
    return nlohmann::ordered_json(values).dump(-1, ' ', false,
                                               nlohmann::ordered_json::error_handler_t::replace);
}

// The indexed form of a customer's or supplier's link (the store's sixth schema indexes
// these two); a query must spell it so for the index to serve it.
std::string linkExpression(const std::string& member) {
    if (member != "customer_uid" && member != "supplier_uid")
        throw std::logic_error("no index on the link " + member);
    return "json_extract(data, '$." + member + "')";
}

// The shop's profile and version, which a transaction of the shop needs.
Shop shopOf(SQLite::Database& db, int64_t shopId) {
    std::optional<Shop> s = readShop(db, shopId);
    if (!s) throw std::runtime_error("the shop is gone");
    return *s;
}

class SqliteSyncTx : public SyncTx {
  public:
    SqliteSyncTx(SQLite::Database& db, int64_t shopId) : db_(db), shopId_(shopId) {
        // Takes the write lock at once (no other writer between this read and the
        // commit) and the version to count on from, in memory: an import writes a row
        // per version, and a write of the shop's row for each cost as much as the row.
        SQLite::Statement q(db_,
                            "UPDATE shops SET version = version WHERE id = ? RETURNING version, rows_key");
        q.bind(1, shopId_);
        if (!q.executeStep()) throw std::runtime_error("the shop is gone");
        version_ = start_ = q.getColumn(0).getInt64();
        rowsKey_ = q.getColumn(1).getInt64();
    }

    // The versions handed out, written to the shop before the commit.
    void finish() {
        if (version_ == start_) return;
        SQLite::Statement q(db_, "UPDATE shops SET version = ? WHERE id = ?");
        q.bind(1, version_);
        q.bind(2, shopId_);
        q.exec();
        noteCommit(db_, shopId_, start_, version_);
        start_ = version_;
    }

    std::optional<SyncRow> row(const std::string& table, const std::string& uid) override {
        get_.reset();
        get_.bind(1, rowsKey_);
        get_.bind(2, table);
        get_.bind(3, uid);
        if (!get_.executeStep()) return std::nullopt;
        SyncRow r = readRow(get_, table, uid);
        r.createdBy = get_.getColumn(4).getInt64();
        return r;
    }

    void put(SyncRow& r) override {
        putInWireOrder(r);
        r.version = ++version_;
        if (r.deleted) {
            // A tombstone keeps the number its row held: the number stays taken.
            tomb_.reset();
            tomb_.bind(1, rowsKey_);
            tomb_.bind(2, r.table);
            tomb_.bind(3, r.uid);
            tomb_.bind(4, r.version);
            tomb_.bind(5, r.updatedAt);
            tomb_.exec();
            return;
        }
        put_.reset();
        put_.bind(1, rowsKey_);
        put_.bind(2, r.table);
        put_.bind(3, r.uid);
        put_.bind(4, r.version);
        put_.bind(5, r.updatedAt);
        put_.bind(6, 0);
        put_.bind(7, dataText(r));
        put_.bind(8, r.createdBy);
        put_.exec();
    }

    int64_t nextNumber(const std::string& prefix) override {
        SQLite::Statement q(db_,
                            "INSERT INTO counters (shop_id, prefix, last_no) VALUES (?, ?, 1) "
                            "ON CONFLICT (shop_id, prefix) DO UPDATE SET last_no = last_no + 1 "
                            "WHERE last_no < ? RETURNING last_no");
        q.bind(1, shopId_);
        q.bind(2, prefix);
        q.bind(3, wire::kNumberMax);
        if (!q.executeStep()) return 0;
        return q.getColumn(0).getInt64();
    }

    void setCounter(const std::string& prefix, int64_t last) override {
        writeCounter(prefix, last, "excluded.last_no");
    }

    void raiseCounter(const std::string& prefix, int64_t atLeast) override {
        writeCounter(prefix, atLeast, "max(last_no, excluded.last_no)");
    }

    std::vector<std::pair<std::string, int64_t>> numbers(const std::string& table) override {
        SQLite::Statement q(db_,
                            "SELECT uid, json_extract(data, '$.no') FROM rows WHERE shop_id = ? AND tbl = ? "
                            "AND json_type(data, '$.no') = 'integer'");
        q.bind(1, rowsKey_);
        q.bind(2, table);
        return readNumbers(q);
    }

    std::vector<std::pair<std::string, std::string>> liveKeys(int64_t upTo) override {
        SQLite::Statement q(db_,
                            "SELECT tbl, uid FROM rows WHERE shop_id = ? AND deleted = 0 AND version <= ?");
        q.bind(1, rowsKey_);
        q.bind(2, upTo);
        std::vector<std::pair<std::string, std::string>> out;
        while (q.executeStep()) out.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());
        return out;
    }

    std::vector<SyncRow> liveRowsWhere(const std::string& table, const std::string& member,
                                       const std::vector<std::string>& values) override {
        if (values.empty()) return {};
        SQLite::Statement q(db_,
                            "SELECT uid, version, updated_at, deleted, data FROM rows WHERE shop_id = ? "
                            "AND tbl = ? AND deleted = 0 "
                            "AND json_extract(data, ?) IN (SELECT value FROM json_each(?))");
        q.bind(1, rowsKey_);
        q.bind(2, table);
        q.bind(3, "$." + member);
        q.bind(4, valuesText(values));
        return readRows(q, table);
    }

    bool liveRowNames(const std::vector<std::string>& tables, const std::string& member, const std::string& uid,
                      const std::vector<std::string>& except) override {
        SQLite::Statement q(db_, "SELECT 1 FROM rows WHERE shop_id = ? AND deleted = 0 AND " +
                                     linkExpression(member) +
                                     " = ? AND tbl IN (SELECT value FROM json_each(?)) "
                                     "AND tbl || '|' || uid NOT IN (SELECT value FROM json_each(?)) LIMIT 1");
        q.bind(1, rowsKey_);
        q.bind(2, uid);
        q.bind(3, valuesText(tables));
        q.bind(4, valuesText(except));
        return q.executeStep();
    }

    Shop shop() override {
        Shop s = shopOf(db_, shopId_);
        s.version = version_;
        return s;
    }

    void setProfile(const Shop& p) override {
        SQLite::Statement q(
            db_,
            "UPDATE shops SET name = ?, owner_name = ?, phone = ?, address = ?, currency = ?, "
            "receipt_note = ?, profile_updated_at = ? WHERE id = ?");
        q.bind(1, p.name);
        q.bind(2, p.ownerName);
        q.bind(3, p.phone);
        q.bind(4, p.address);
        q.bind(5, p.currency);
        q.bind(6, p.receiptNote);
        q.bind(7, p.profileUpdatedAt);
        q.bind(8, shopId_);
        q.exec();
    }

  private:
    // The counter of `prefix` written as `value`, or, when it has one, as `updated` (SQL
    // of last_no and excluded.last_no).
    void writeCounter(const std::string& prefix, int64_t value, const char* updated) {
        SQLite::Statement q(db_, std::string("INSERT INTO counters (shop_id, prefix, last_no) VALUES (?, ?, ?) "
                                             "ON CONFLICT (shop_id, prefix) DO UPDATE SET last_no = ") +
                                     updated);
        q.bind(1, shopId_);
        q.bind(2, prefix);
        q.bind(3, value);
        q.exec();
    }

    SQLite::Database& db_;
    int64_t shopId_;
    int64_t rowsKey_ = 0;
    int64_t version_ = 0, start_ = 0;
    SQLite::Statement get_{
        db_,
        "SELECT version, updated_at, deleted, data, created_by FROM rows WHERE shop_id = ? AND tbl = ? "
        "AND uid = ?"};
    // A row's maker, once known, stays through every later write of it: the login whose
    // push made it, whoever writes it next.
    SQLite::Statement put_{
        db_,
        "INSERT OR REPLACE INTO rows (shop_id, tbl, uid, version, updated_at, deleted, data, created_by) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, coalesce(nullif((SELECT created_by FROM rows "
        "WHERE shop_id = ?1 AND tbl = ?2 AND uid = ?3), 0), ?8))"};
    // The values are read before the row is replaced, so the number comes from the row
    // that is being deleted (or from its tombstone). A customer's or supplier's tombstone
    // keeps the whole row, which a money record naming it later brings back, and its maker.
    SQLite::Statement tomb_{
        db_,
        "INSERT OR REPLACE INTO rows (shop_id, tbl, uid, version, updated_at, deleted, data, created_by) "
        "SELECT ?1, ?2, ?3, ?4, ?5, 1, (SELECT CASE WHEN ?2 IN ('customers', 'suppliers') THEN data "
        "WHEN json_type(data, '$.no') = 'integer' THEN json_object('no', json_extract(data, '$.no')) END "
        "FROM rows WHERE shop_id = ?1 AND tbl = ?2 AND uid = ?3), "
        "coalesce((SELECT created_by FROM rows WHERE shop_id = ?1 AND tbl = ?2 AND uid = ?3), 0)"};
};

// The rows a staged transaction sees: those it wrote (rows key ?1) over the shop's rows
// as they were (rows key ?2). SQLite pushes the outer query's conditions into both arms.
constexpr const char* kStagedRows =
    "(SELECT tbl, uid, version, updated_at, deleted, data FROM rows WHERE shop_id = ?1 UNION ALL "
    "SELECT tbl, uid, version, updated_at, deleted, data FROM rows o WHERE o.shop_id = ?2 AND NOT EXISTS "
    "(SELECT 1 FROM rows n WHERE n.shop_id = ?1 AND n.tbl = o.tbl AND n.uid = o.uid))";

}  // namespace

// An upload's transaction in steps (a replace's or a merge's). Its rows are written a chunk at a time, each
// chunk a short transaction of the writer's, under a rows key of their own that no
// reader follows; the counters, the profile and the version wait in memory. The last
// step brings over the shop's rows it did not write and then, in one short transaction,
// hands the shop the new key with its counters and profile. Until then the shop is as it
// was, and a killed process leaves only a loose row set, deleted at the next start. The
// store's hold on the shop keeps the shop's other writes out meanwhile. Reads go to a read
// connection and see the rows written so far over the shop's, as one transaction would.
class SqliteStagedTx : public SyncTx {
  public:
    // `patch`: the rows written are added to the shop's at the end (a large push), rather
    // than the shop's other rows brought over to them (an upload).
    SqliteStagedTx(SqliteStore& store, int64_t shopId, bool patch = false)
        : store_(store), db_(store.db_), shopId_(shopId), patch_(patch) {
        std::lock_guard lock(store_.mutex_);
        SQLite::Transaction tx(db_);
        shop_ = shopOf(db_, shopId_);
        version_ = shop_.version;
        SQLite::Statement key(db_, "SELECT rows_key FROM shops WHERE id = ?");
        key.bind(1, shopId_);
        key.executeStep();
        oldKey_ = key.getColumn(0).getInt64();
        // Below every key ever handed out and every key rows are kept under: the shops'
        // own ids are positive, and the floor only falls.
        SQLite::Statement floor(db_,
                                "UPDATE rows_key_floor SET low = min(low, "
                                "coalesce((SELECT min(rows_key) FROM shops), 0), "
                                "coalesce((SELECT min(rows_key) FROM loose_rows), 0), "
                                "coalesce((SELECT min(shop_id) FROM rows), 0)) - 1 RETURNING low");
        if (!floor.executeStep()) throw std::runtime_error("the store has no rows key floor");
        newKey_ = floor.getColumn(0).getInt64();
        floor.reset();  // done: the commit below finds no statement running
        SQLite::Statement loose(db_, "INSERT INTO loose_rows (rows_key) VALUES (?)");
        loose.bind(1, newKey_);
        loose.exec();
        tx.commit();
    }

    int64_t oldKey() const { return oldKey_; }
    int64_t newKey() const { return newKey_; }

    std::optional<SyncRow> row(const std::string& table, const std::string& uid) override {
        // A merge reads each row before it writes it: one waiting to be written is
        // answered here, not by a write transaction per row.
        if (const auto it = pendingAt_.find({table, uid}); it != pendingAt_.end()) {
            const Pending& p = pending_[it->second];
            SyncRow r{table, uid, p.version, p.updatedAt, p.deleted, nullptr, p.createdBy};
            if (!p.deleted) r.data = nlohmann::ordered_json::parse(p.data);
            return r;
        }
        // So is one the writer's thread is writing (read only there as here).
        if (const auto it = writingAt_.find({table, uid}); it != writingAt_.end()) {
            const Pending& p = writing_[it->second];
            SyncRow r{table, uid, p.version, p.updatedAt, p.deleted, nullptr, p.createdBy};
            if (!p.deleted) r.data = nlohmann::ordered_json::parse(p.data);
            return r;
        }
        if (const auto it = prefetched_.find({table, uid}); it != prefetched_.end()) return it->second;
        // A merge asks for a row or two per row it takes: on a file, one read connection
        // and statement serve them all. A database in memory reads under the writer's
        // lock, which a chunk's write needs meanwhile.
        if (inMemory()) {
            SqliteStore::Reader reader(store_);
            SQLite::Statement q(*reader, kRow);
            return stored(q, table, uid);
        }
        return stored(rowStatement(), table, uid);
    }

    // The batch's rows read in one read transaction of the read connection, each key once
    // (a transaction a row started afresh, and found its pages dropped after every
    // commit); kept until this transaction writes them.
    void prefetch(const std::vector<std::pair<std::string, std::string>>& keys) override {
        prefetched_.clear();
        if (keys.empty() || inMemory()) return;
        SQLite::Statement& q = rowStatement();
        SQLite::Database& reader = **rowReader_;
        reader.exec("BEGIN");
        try {
            for (const auto& key : keys)
                if (!pendingAt_.count(key) && !writingAt_.count(key) && !prefetched_.count(key))
                    prefetched_.emplace(key, stored(q, key.first, key.second));
            reader.exec("COMMIT");
        } catch (...) {
            prefetched_.clear();
            try {
                reader.exec("ROLLBACK");
            } catch (const std::exception&) {
            }
            throw;
        }
    }

    void put(SyncRow& r) override {
        putInWireOrder(r);
        r.version = ++version_;
        prefetched_.erase({r.table, r.uid});
        // A row written twice goes in two transactions, in order.
        if (pendingAt_.count({r.table, r.uid})) flush();
        pendingAt_.emplace(std::make_pair(r.table, r.uid), pending_.size());
        // Kept as the text it is written as: a copy of the row's members for each row of
        // an upload cost as much as the rest of its way in.
        pending_.push_back({r.table, r.uid, r.version, r.updatedAt, r.deleted, r.createdBy,
                            r.deleted ? std::string() : dataText(r)});
        if (pending_.size() >= kWindow) flush();
    }

    // Every row put so far in the file (the write on its thread waited for).
    void settle() override { flushed(); }

    int64_t nextNumber(const std::string& prefix) override {
        int64_t& c = counter(prefix);
        return c < wire::kNumberMax ? ++c : 0;
    }

    void setCounter(const std::string& prefix, int64_t last) override {
        counter(prefix);
        counters_[prefix] = last;
    }

    void raiseCounter(const std::string& prefix, int64_t atLeast) override {
        int64_t& c = counter(prefix);
        c = std::max(c, atLeast);
    }

    std::vector<std::pair<std::string, int64_t>> numbers(const std::string& table) override {
        flushed();
        SqliteStore::Reader reader(store_);
        SQLite::Statement q(*reader, std::string("SELECT uid, json_extract(data, '$.no') FROM ") +
                                         kStagedRows +
                                         " WHERE tbl = ?3 AND json_type(data, '$.no') = 'integer'");
        bindKeys(q);
        q.bind(3, table);
        return readNumbers(q);
    }

    std::vector<std::pair<std::string, std::string>> liveKeys(int64_t upTo) override {
        flushed();
        SqliteStore::Reader reader(store_);
        SQLite::Statement q(*reader, std::string("SELECT tbl, uid FROM ") + kStagedRows +
                                         " WHERE deleted = 0 AND version <= ?3");
        bindKeys(q);
        q.bind(3, upTo);
        std::vector<std::pair<std::string, std::string>> out;
        while (q.executeStep()) out.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());
        return out;
    }

    std::vector<SyncRow> liveRowsWhere(const std::string& table, const std::string& member,
                                       const std::vector<std::string>& values) override {
        if (values.empty()) return {};
        flushed();
        SqliteStore::Reader reader(store_);
        SQLite::Statement q(*reader, std::string("SELECT uid, version, updated_at, deleted, data FROM ") +
                                         kStagedRows +
                                         " WHERE tbl = ?3 AND deleted = 0 "
                                         "AND json_extract(data, ?4) IN (SELECT value FROM json_each(?5))");
        bindKeys(q);
        q.bind(3, table);
        q.bind(4, "$." + member);
        q.bind(5, valuesText(values));
        return readRows(q, table);
    }

    bool liveRowNames(const std::vector<std::string>& tables, const std::string& member, const std::string& uid,
                      const std::vector<std::string>& except) override {
        flushed();
        SqliteStore::Reader reader(store_);
        SQLite::Statement q(*reader, std::string("SELECT 1 FROM ") + kStagedRows + " WHERE deleted = 0 AND " +
                                         linkExpression(member) +
                                         " = ?3 AND tbl IN (SELECT value FROM json_each(?4)) "
                                         "AND tbl || '|' || uid NOT IN (SELECT value FROM json_each(?5)) LIMIT 1");
        bindKeys(q);
        q.bind(3, uid);
        q.bind(4, valuesText(tables));
        q.bind(5, valuesText(except));
        return q.executeStep();
    }

    // A chunk a statement, each a short step of the writer's: the rows are this
    // transaction's own, under its rows key, so nobody sees them before the last step.
    void numberRows(const std::string& table, const std::vector<std::string>& uids) override {
        if (uids.empty()) return;
        flushed();
        prefetched_.clear();
        int64_t& c = counter(std::string(wire::table(table)->prefix));
        if (int64_t(uids.size()) > wire::kNumberMax - c)
            throw std::runtime_error("the shop's numbers of " + table + " ran out");
        // Row by row through the key (a join with the list of uids would walk the table's
        // rows for each chunk); the counter moves in memory, written once at the end.
        SQLite::Statement q(db_,
                            "UPDATE rows SET data = json_set(data, '$.no', ?3), version = ?4 "
                            "WHERE shop_id = ?1 AND tbl = ?2 AND uid = ?5 AND deleted = 0");
        for (size_t from = 0, to = 0; from < uids.size(); from = to) {
            to = std::min(uids.size(), from + chunk_.load());
            store_.awaitShortLog();
            std::lock_guard lock(store_.mutex_);
            const Step step(*this, to - from);
            SQLite::Transaction tx(db_);
            for (size_t i = from; i < to; ++i) {
                q.reset();
                q.bind(1, newKey_);
                q.bind(2, table);
                q.bind(3, c + 1);
                q.bind(4, version_ + 1);
                q.bind(5, uids[i]);
                q.exec();
                ++c;
                ++version_;
            }
            tx.commit();
        }
    }

    Shop shop() override {
        Shop s = shop_;
        s.version = version_;
        return s;
    }

    // Kept with the shop's new rows in the last step (see commit()).
    void uploadTaken(const std::string& id, int64_t version) override {
        if (id.empty()) return;
        takenId_ = id;
        takenVersion_ = version;
    }

    void setProfile(const Shop& p) override {
        const int64_t version = shop_.version;
        shop_ = p;
        shop_.id = shopId_;
        shop_.version = version;
    }

    // Writes the rest, and makes it the shop's.
    void commit() {
        flushed();
        if (patch_) return commitPatch();
        carryOver();
        const std::string taken = takenAnswer();
        std::lock_guard lock(store_.mutex_);
        SQLite::Transaction tx(db_);
        SQLite::Statement s(
            db_,
            "UPDATE shops SET name = ?, owner_name = ?, phone = ?, address = ?, currency = ?, "
            "receipt_note = ?, profile_updated_at = ?, version = ?, rows_key = ? "
            "WHERE id = ? AND rows_key = ?");
        bindProfile(s);
        s.bind(8, version_);
        s.bind(9, newKey_);
        s.bind(10, shopId_);
        s.bind(11, oldKey_);
        if (s.exec() != 1) throw std::runtime_error("the shop is gone");
        noteCommit(db_, shopId_, shop_.version, version_);
        writeCounters();
        if (!takenId_.empty()) {
            SQLite::Statement u(db_, "INSERT OR REPLACE INTO uploads_taken (shop_id, id, body) VALUES (?, ?, ?)");
            u.bind(1, shopId_);
            u.bind(2, takenId_);
            u.bind(3, taken);
            u.exec();
        }
        // The new set is the shop's now, the old one loose.
        SQLite::Statement d(db_, "UPDATE loose_rows SET rows_key = ? WHERE rows_key = ?");
        d.bind(1, oldKey_);
        d.bind(2, newKey_);
        d.exec();
        tx.commit();
    }

  private:
    // The answer the upload taken gets (its cursor and the counts the app checks), read
    // from the new rows before the last step, which stays short.
    std::string takenAnswer() {
        if (takenId_.empty()) return {};
        std::map<std::string, int64_t> counts;
        SqliteStore::Reader reader(store_);
        SQLite::Statement q(*reader, "SELECT count(*) FROM rows WHERE shop_id = ? AND tbl = ? AND deleted = 0");
        for (const std::string& t : kCountedTables) {
            q.reset();
            q.bind(1, newKey_);
            q.bind(2, t);
            q.executeStep();
            counts[t] = q.getColumn(0).getInt64();
        }
        return nlohmann::ordered_json{{"version", takenVersion_}, {"counts", countsAnswer(counts)}}.dump();
    }

    // The shop's profile as the first seven values of its UPDATE.
    void bindProfile(SQLite::Statement& s) const {
        s.bind(1, shop_.name);
        s.bind(2, shop_.ownerName);
        s.bind(3, shop_.phone);
        s.bind(4, shop_.address);
        s.bind(5, shop_.currency);
        s.bind(6, shop_.receiptNote);
        s.bind(7, shop_.profileUpdatedAt);
    }

    void writeCounters() {
        SQLite::Statement c(db_,
                            "INSERT INTO counters (shop_id, prefix, last_no) VALUES (?, ?, ?) "
                            "ON CONFLICT (shop_id, prefix) DO UPDATE SET last_no = excluded.last_no");
        for (const auto& [prefix, last] : counters_) {
            c.reset();
            c.bind(1, shopId_);
            c.bind(2, prefix);
            c.bind(3, last);
            c.exec();
        }
    }

    // The rows written go into the shop's set with its counters, profile and version, in
    // one short last step; none of it is seen before. The shop's version is as it was at
    // the start, or another process wrote the shop meanwhile and this push is answered
    // busy (the app sends it again).
    void commitPatch() {
        std::lock_guard lock(store_.mutex_);
        SQLite::Transaction tx(db_);
        SQLite::Statement s(
            db_,
            "UPDATE shops SET name = ?, owner_name = ?, phone = ?, address = ?, currency = ?, "
            "receipt_note = ?, profile_updated_at = ?, version = ? "
            "WHERE id = ? AND rows_key = ? AND version = ?");
        bindProfile(s);
        s.bind(8, version_);
        s.bind(9, shopId_);
        s.bind(10, oldKey_);
        s.bind(11, shop_.version);
        if (s.exec() != 1) {
            if (!readShop(db_, shopId_)) throw std::runtime_error("the shop is gone");
            throw BusyError("the shop was written by another process meanwhile");
        }
        noteCommit(db_, shopId_, shop_.version, version_);
        writeCounters();
        for (const char* sql :
             {"INSERT OR REPLACE INTO rows (shop_id, tbl, uid, version, updated_at, deleted, data, created_by) "
              "SELECT ?2, tbl, uid, version, updated_at, deleted, data, created_by FROM rows WHERE shop_id = ?1",
              "DELETE FROM rows WHERE shop_id = ?1", "DELETE FROM loose_rows WHERE rows_key = ?1"}) {
            SQLite::Statement q(db_, sql);
            q.bind(1, newKey_);
            if (std::string_view(sql).find("?2") != std::string_view::npos) q.bind(2, oldKey_);
            q.exec();
        }
        tx.commit();
    }

    // Rows a write transaction of carryOver, and of the others at first.
    static constexpr size_t kChunk = 1000;
    // Rows handed to the writer's thread at a time, which writes them in key order: a
    // step's rows then fall on a few pages of the rows' key index rather than a page
    // each (their uids are random), so the log takes, and the copier copies, a fraction
    // of the pages. More rows buy little more and cost the memory they wait in.
    static constexpr size_t kWindow = 20000;

    // Rows a write transaction: as many as take a few milliseconds of the writer's, found
    // as the steps go (the same rows take ten times as long on a loaded machine), so that
    // another shop's write waits for one short step.
    std::atomic<size_t> chunk_{250};  // set by the writer's thread
    // A step of the writer's, timed: the next steps are sized by it.
    class Step {
      public:
        Step(SqliteStagedTx& tx, size_t rows) : tx_(tx), rows_(rows), start_(std::chrono::steady_clock::now()) {}
        ~Step() {
            const auto took = std::chrono::steady_clock::now() - start_;
            const size_t chunk = tx_.chunk_;
            if (took > std::chrono::milliseconds(20))
                tx_.chunk_ = std::max<size_t>(25, chunk / 2);
            else if (took < std::chrono::milliseconds(5) && rows_ >= chunk)
                tx_.chunk_ = std::min<size_t>(2000, chunk * 2);
        }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

      private:
        SqliteStagedTx& tx_;
        size_t rows_;
        std::chrono::steady_clock::time_point start_;
    };

    void bindKeys(SQLite::Statement& q) {
        q.bind(1, newKey_);
        q.bind(2, oldKey_);
    }

    bool inMemory() const { return store_.path_.empty() || store_.path_ == ":memory:"; }

    // A row as this transaction sees it: the one it wrote, else the shop's.
    static constexpr const char* kRow =
        "SELECT version, updated_at, deleted, data, created_by FROM rows WHERE shop_id IN (?1, ?2) "
        "AND tbl = ?3 AND uid = ?4 ORDER BY shop_id = ?1 DESC LIMIT 1";

    SQLite::Statement& rowStatement() {
        if (!rowReader_) {
            rowReader_.emplace(store_);
            rowQ_.emplace(**rowReader_, kRow);
        }
        return *rowQ_;
    }

    std::optional<SyncRow> stored(SQLite::Statement& q, const std::string& table, const std::string& uid) {
        bindKeys(q);
        q.bind(3, table);
        q.bind(4, uid);
        std::optional<SyncRow> r;
        if (q.executeStep()) {
            r = readRow(q, table, uid);
            r->createdBy = q.getColumn(4).getInt64();
        }
        // Reset at once: a statement left stepping would keep its snapshot, and miss
        // the chunks written after it.
        q.reset();
        return r;
    }

    int64_t& counter(const std::string& prefix) {
        const auto it = counters_.find(prefix);
        if (it != counters_.end()) return it->second;
        SqliteStore::Reader reader(store_);
        SQLite::Statement q(*reader, "SELECT last_no FROM counters WHERE shop_id = ? AND prefix = ?");
        q.bind(1, shopId_);
        q.bind(2, prefix);
        return counters_[prefix] = q.executeStep() ? q.getColumn(0).getInt64() : 0;
    }

    // The rows waiting go to a thread of their own, which writes them in steps of the
    // writer's while this one reads and merges the next (the ones before written first):
    // each side of an upload took as long as the other.
    void flush() {
        if (pending_.empty()) return;
        awaitWriter();
        writing_.swap(pending_);
        writingAt_.swap(pendingAt_);
        pending_.clear();
        pendingAt_.clear();
        writer_ = std::async(std::launch::async, [this] { write(); });
    }

    // Every row put so far written, or the write's failure thrown.
    void flushed() {
        flush();
        awaitWriter();
    }

    void awaitWriter() {
        if (!writer_.valid()) return;
        std::future<void> w = std::move(writer_);
        // Written or not, they are no longer this transaction's to answer from: its reads
        // go to the rows (numbers given later change them there).
        struct Done {
            SqliteStagedTx& tx;
            ~Done() {
                tx.writing_.clear();
                tx.writingAt_.clear();
            }
        } done{*this};
        w.get();
    }

  public:
    // The write under way ended, its failure dropped: before the rows written are deleted.
    void abandon() {
        try {
            awaitWriter();
        } catch (const std::exception&) {
        }
    }

  private:
    struct Pending;

    // On the writer's thread: writing_, in key order, in steps of the writer's (the
    // versions stay those given in put()).
    void write() {
        std::vector<const Pending*> order;
        order.reserve(writing_.size());
        for (const Pending& r : writing_) order.push_back(&r);
        std::sort(order.begin(), order.end(), [](const Pending* a, const Pending* b) {
            return std::tie(a->table, a->uid) < std::tie(b->table, b->uid);
        });
        for (size_t from = 0, to = 0; from < order.size(); from = to) {
            to = std::min(order.size(), from + chunk_.load());
            writeStep(order.data() + from, order.data() + to);
        }
    }

    void writeStep(const Pending* const* begin, const Pending* const* end) {
        store_.awaitShortLog();
        std::lock_guard lock(store_.mutex_);
        const Step step(*this, size_t(end - begin));
        SQLite::Transaction tx(db_);
        for (const Pending* const* it = begin; it != end; ++it) {
            const Pending& r = **it;
            SQLite::Statement& q = r.deleted ? tomb_ : put_;
            q.reset();
            q.bind(1, newKey_);
            q.bind(2, r.table);
            q.bind(3, r.uid);
            q.bind(4, r.version);
            q.bind(5, r.updatedAt);
            if (r.deleted) {
                q.bind(6, oldKey_);
            } else {
                q.bindNoCopy(6, r.data);
                q.bind(7, oldKey_);
                q.bind(8, r.createdBy);
            }
            q.exec();
        }
        tx.commit();
    }

    // The shop's rows this transaction did not write (a replace's are the tombstones from
    // before it, whose numbers stay taken) come into the new set as they are, in chunks of
    // consecutive keys.
    void carryOver() {
        std::string tbl, uid;  // the last key brought over; "" is below every table name
        for (;;) {
            store_.awaitShortLog();
            std::lock_guard lock(store_.mutex_);
            SQLite::Statement end(db_,
                                  "SELECT tbl, uid FROM rows WHERE shop_id = ? AND (tbl, uid) > (?, ?) "
                                  "ORDER BY tbl, uid LIMIT 1 OFFSET ?");
            end.bind(1, oldKey_);
            end.bind(2, tbl);
            end.bind(3, uid);
            end.bind(4, int64_t(kChunk) - 1);
            const bool last = !end.executeStep();
            SQLite::Statement copy(
                db_,
                std::string("INSERT OR IGNORE INTO rows (shop_id, tbl, uid, version, updated_at, deleted, "
                            "data, created_by) SELECT ?1, tbl, uid, version, updated_at, deleted, data, "
                            "created_by FROM rows "
                            "WHERE shop_id = ?2 AND (tbl, uid) > (?3, ?4)") +
                    (last ? "" : " AND (tbl, uid) <= (?5, ?6)"));
            copy.bind(1, newKey_);
            copy.bind(2, oldKey_);
            copy.bind(3, tbl);
            copy.bind(4, uid);
            if (!last) {
                tbl = end.getColumn(0).getString();
                uid = end.getColumn(1).getString();
                copy.bind(5, tbl);
                copy.bind(6, uid);
            }
            copy.exec();
            if (last) return;
        }
    }

    SqliteStore& store_;
    SQLite::Database& db_;
    const int64_t shopId_;
    const bool patch_;
    int64_t oldKey_ = 0, newKey_ = 0;
    int64_t version_ = 0;
    Shop shop_;
    std::map<std::string, int64_t> counters_;
    std::string takenId_;  // the upload taken in this transaction, when it has a name
    int64_t takenVersion_ = 0;
    struct Pending {
        std::string table, uid;
        int64_t version, updatedAt;
        bool deleted;
        int64_t createdBy;
        std::string data;  // the columns' text; empty for a tombstone
    };
    std::vector<Pending> pending_;
    std::map<std::pair<std::string, std::string>, size_t> pendingAt_;  // table and uid: index
    // The rows the writer's thread writes now, as pending_ and pendingAt_ were.
    std::vector<Pending> writing_;
    std::map<std::pair<std::string, std::string>, size_t> writingAt_;
    std::optional<SqliteStore::Reader> rowReader_;
    std::optional<SQLite::Statement> rowQ_;  // on rowReader_, gone before it
    // The rows of the batch being merged as they were read (none: not there); a row
    // leaves when this transaction writes it.
    std::map<std::pair<std::string, std::string>, std::optional<SyncRow>> prefetched_;
    // The maker, the number a tombstone keeps (a customer's or supplier's: the whole
    // row) are those of the row it replaces: the one written here, else the shop's from
    // before. An upload's rows carry no maker of their own: the salesman's sale stays his.
    SQLite::Statement put_{
        db_,
        "INSERT OR REPLACE INTO rows (shop_id, tbl, uid, version, updated_at, deleted, data, created_by) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, coalesce(nullif((SELECT created_by FROM rows "
        "WHERE shop_id IN (?1, ?7) AND tbl = ?2 AND uid = ?3 ORDER BY shop_id = ?1 DESC LIMIT 1), 0), ?8))"};
    SQLite::Statement tomb_{
        db_,
        "INSERT OR REPLACE INTO rows (shop_id, tbl, uid, version, updated_at, deleted, data, created_by) "
        "SELECT ?1, ?2, ?3, ?4, ?5, 1, CASE WHEN ?2 IN ('customers', 'suppliers') THEN o.data "
        "WHEN json_type(o.data, '$.no') = 'integer' THEN json_object('no', json_extract(o.data, '$.no')) END, "
        "coalesce(o.created_by, 0) FROM (SELECT 1) LEFT JOIN (SELECT data, created_by FROM rows "
        "WHERE shop_id IN (?1, ?6) AND tbl = ?2 AND uid = ?3 ORDER BY shop_id = ?1 DESC LIMIT 1) o"};
    // The write of writing_ under way; last, so that it ends before anything it uses goes.
    std::future<void> writer_;
};

void SqliteStore::syncTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) {
    ShopHolds::Hold hold(shopHolds_, shopId, holdWaitMs_);
    std::lock_guard lock(mutex_);
    SQLite::Transaction tx(db_);
    {
        SqliteSyncTx sync(db_, shopId);
        body(sync);
        sync.finish();
    }
    tx.commit();
}

void SqliteStore::stepTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) {
    ShopHolds::Hold hold(shopHolds_, shopId, holdWaitMs_);
    std::optional<SqliteStagedTx> staged;
    try {
        staged.emplace(*this, shopId, true);
        body(*staged);
        staged->commit();
    } catch (...) {
        if (staged) {
            staged->abandon();
            try {
                dropRowSet(staged->newKey());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tankora-server: a failed push's rows stay until restart: %s\n", e.what());
            }
        }
        throw;
    }
}

void SqliteStore::replaceTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) {
    int64_t replaced = 0;
    {
        ShopHolds::Hold hold(shopHolds_, shopId, holdWaitMs_);
        std::optional<SqliteStagedTx> staged;
        try {
            staged.emplace(*this, shopId);
            body(*staged);
            staged->commit();
            replaced = staged->oldKey();
        } catch (...) {
            // Loose rows of an upload that failed; what cannot be dropped now goes at the
            // next start.
            if (staged) {
                staged->abandon();
                try {
                    dropRowSet(staged->newKey());
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "tankora-server: a failed upload's rows stay until restart: %s\n",
                                 e.what());
                }
            }
            throw;
        }
    }
    // The replaced rows, out of the shop's way; a failure here leaves them to the next start.
    try {
        dropRowSet(replaced);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tankora-server: a replaced shop's old rows stay until restart: %s\n", e.what());
    }
}

}  // namespace tankora::server
