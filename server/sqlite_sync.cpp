// The change log's write transaction on the embedded store. SQLite's single writer (and
// the store's mutex) serialises the versions, so commit order is version order and a
// pull never misses a row that commits late with a lower version.
#include "sqlite_store.h"
#include "sync_tx.h"

#include <sync_wire.h>

#include <stdexcept>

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

class SqliteSyncTx : public SyncTx {
  public:
    SqliteSyncTx(SQLite::Database& db, int64_t shopId) : db_(db), shopId_(shopId) {
        // Takes the write lock at once (no other writer between this read and the
        // commit) and the version to count on from, in memory: an import writes a row
        // per version, and a write of the shop's row for each cost as much as the row.
        SQLite::Statement q(db_, "UPDATE shops SET version = version WHERE id = ? RETURNING version");
        q.bind(1, shopId_);
        if (!q.executeStep()) throw std::runtime_error("the shop is gone");
        version_ = start_ = q.getColumn(0).getInt64();
    }

    // The versions handed out, written to the shop before the commit.
    void finish() {
        if (version_ == start_) return;
        SQLite::Statement q(db_, "UPDATE shops SET version = ? WHERE id = ?");
        q.bind(1, version_);
        q.bind(2, shopId_);
        q.exec();
        start_ = version_;
    }

    std::optional<SyncRow> row(const std::string& table, const std::string& uid) override {
        get_.reset();
        get_.bind(1, shopId_);
        get_.bind(2, table);
        get_.bind(3, uid);
        if (!get_.executeStep()) return std::nullopt;
        SyncRow r;
        r.table = table;
        r.uid = uid;
        r.version = get_.getColumn(0).getInt64();
        r.updatedAt = get_.getColumn(1).getInt64();
        r.deleted = get_.getColumn(2).getInt() != 0;
        if (!get_.getColumn(3).isNull())
            r.data = nlohmann::ordered_json::parse(get_.getColumn(3).getString());
        return r;
    }

    void put(SyncRow& r) override {
        // A pull sends the stored text as it is (SqliteStore::wirePage), so it is kept as
        // the table's columns in wire order; a missing column is stored as null, as the
        // pull would send it.
        if (!r.deleted) {
            if (const wire::Table* t = wire::table(r.table); t && !inWireOrder(*t, r.data)) {
                nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
                for (const wire::Column& c : t->columns) {
                    const std::string w(c.wire);
                    ordered[w] =
                        r.data.is_object() && r.data.contains(w) ? r.data[w] : nlohmann::ordered_json();
                }
                r.data = std::move(ordered);
            }
        }
        r.version = ++version_;
        if (r.deleted) {
            // A tombstone keeps the number its row held: the number stays taken.
            tomb_.reset();
            tomb_.bind(1, shopId_);
            tomb_.bind(2, r.table);
            tomb_.bind(3, r.uid);
            tomb_.bind(4, r.version);
            tomb_.bind(5, r.updatedAt);
            tomb_.exec();
            return;
        }
        put_.reset();
        put_.bind(1, shopId_);
        put_.bind(2, r.table);
        put_.bind(3, r.uid);
        put_.bind(4, r.version);
        put_.bind(5, r.updatedAt);
        put_.bind(6, 0);
        put_.bind(7, r.data.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        put_.exec();
    }

    int64_t nextNumber(const std::string& prefix) override {
        SQLite::Statement q(db_,
                            "INSERT INTO counters (shop_id, prefix, last_no) VALUES (?, ?, 1) "
                            "ON CONFLICT (shop_id, prefix) DO UPDATE SET last_no = last_no + 1 "
                            "RETURNING last_no");
        q.bind(1, shopId_);
        q.bind(2, prefix);
        q.executeStep();
        return q.getColumn(0).getInt64();
    }

    void raiseCounter(const std::string& prefix, int64_t atLeast) override {
        SQLite::Statement q(
            db_,
            "INSERT INTO counters (shop_id, prefix, last_no) VALUES (?, ?, ?) "
            "ON CONFLICT (shop_id, prefix) DO UPDATE SET last_no = max(last_no, excluded.last_no)");
        q.bind(1, shopId_);
        q.bind(2, prefix);
        q.bind(3, atLeast);
        q.exec();
    }

    bool numberTaken(const std::string& table, int64_t no, const std::string& uid) override {
        SQLite::Statement q(db_,
                            "SELECT 1 FROM rows WHERE shop_id = ? AND tbl = ? AND uid <> ? "
                            "AND json_extract(data, '$.no') = ? LIMIT 1");
        q.bind(1, shopId_);
        q.bind(2, table);
        q.bind(3, uid);
        q.bind(4, no);
        return q.executeStep();
    }

    std::vector<std::pair<std::string, std::string>> liveKeys(int64_t upTo) override {
        SQLite::Statement q(db_,
                            "SELECT tbl, uid FROM rows WHERE shop_id = ? AND deleted = 0 AND version <= ?");
        q.bind(1, shopId_);
        q.bind(2, upTo);
        std::vector<std::pair<std::string, std::string>> out;
        while (q.executeStep()) out.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());
        return out;
    }

    std::vector<SyncRow> liveRowsWhere(const std::string& table, const std::string& member,
                                       const std::vector<std::string>& values) override {
        std::vector<SyncRow> out;
        if (values.empty()) return out;
        SQLite::Statement q(db_,
                            "SELECT uid, version, updated_at, data FROM rows WHERE shop_id = ? AND tbl = ? "
                            "AND deleted = 0 AND json_extract(data, ?) IN (SELECT value FROM json_each(?))");
        q.bind(1, shopId_);
        q.bind(2, table);
        q.bind(3, "$." + member);
        q.bind(4, nlohmann::ordered_json(values).dump(-1, ' ', false,
                                                      nlohmann::ordered_json::error_handler_t::replace));
        while (q.executeStep()) {
            SyncRow r;
            r.table = table;
            r.uid = q.getColumn(0).getString();
            r.version = q.getColumn(1).getInt64();
            r.updatedAt = q.getColumn(2).getInt64();
            r.data = nlohmann::ordered_json::parse(q.getColumn(3).getString());
            out.push_back(std::move(r));
        }
        return out;
    }

    Shop shop() override {
        SQLite::Statement q(db_,
                            "SELECT name, owner_name, phone, address, currency, receipt_note, "
                            "profile_updated_at, version FROM shops WHERE id = ?");
        q.bind(1, shopId_);
        if (!q.executeStep()) throw std::runtime_error("the shop is gone");
        Shop s;
        s.id = shopId_;
        s.name = q.getColumn(0).getString();
        s.ownerName = q.getColumn(1).getString();
        s.phone = q.getColumn(2).getString();
        s.address = q.getColumn(3).getString();
        s.currency = q.getColumn(4).getString();
        s.receiptNote = q.getColumn(5).getString();
        s.profileUpdatedAt = q.getColumn(6).getInt64();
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
    SQLite::Database& db_;
    int64_t shopId_;
    int64_t version_ = 0, start_ = 0;
    SQLite::Statement get_{
        db_,
        "SELECT version, updated_at, deleted, data FROM rows WHERE shop_id = ? AND tbl = ? "
        "AND uid = ?"};
    SQLite::Statement put_{
        db_,
        "INSERT OR REPLACE INTO rows (shop_id, tbl, uid, version, updated_at, deleted, data) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)"};
    // The values are read before the row is replaced, so the number comes from the row
    // that is being deleted (or from its tombstone).
    SQLite::Statement tomb_{
        db_,
        "INSERT OR REPLACE INTO rows (shop_id, tbl, uid, version, updated_at, deleted, data) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 1, (SELECT json_object('no', json_extract(data, '$.no')) FROM rows "
        "WHERE shop_id = ?1 AND tbl = ?2 AND uid = ?3 AND json_type(data, '$.no') = 'integer'))"};
};

}  // namespace

void SqliteStore::syncTransaction(int64_t shopId, const std::function<void(SyncTx&)>& body) {
    std::lock_guard lock(mutex_);
    SQLite::Transaction tx(db_);
    {
        SqliteSyncTx sync(db_, shopId);
        body(sync);
        sync.finish();
    }
    tx.commit();
}

}  // namespace tankora::server
