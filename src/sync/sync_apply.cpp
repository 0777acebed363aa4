// Writing the server's rows into the shop's tables (the database worker's half of push and
// pull): the conflict rule, parents by uid with placeholders, whole-row writes.
#include <SQLiteCpp/SQLiteCpp.h>

#include <sync_wire.h>

#include "data/db.h"
#include "data/repo.h"
#include "data/sync_tables.h"
#include "sync/api_client.h"
#include "sync/sync_service.h"

namespace tankora {
namespace {

using json = nlohmann::ordered_json;

std::string text(QLatin1String l) {
    return std::string(l.data(), size_t(l.size()));
}

void setFlag(SQLite::Database& db, int on) {
    db.exec(on ? "UPDATE sync_flag SET applying = 1" : "UPDATE sync_flag SET applying = 0");
}

void bindJson(SQLite::Statement& q, int i, const json& v) {
    if (v.is_null())
        q.bind(i);
    else if (v.is_boolean())
        q.bind(i, v.get<bool>() ? 1 : 0);
    else if (v.is_number_integer())
        q.bind(i, v.get<int64_t>());
    else if (v.is_number())
        q.bind(i, v.get<double>());
    else if (v.is_string())
        q.bind(i, v.get<std::string>());
    else
        q.bind(i, v.dump());
}

qint64 timeOf(const json& row) {
    const auto it = row.find("updated_at");
    return it != row.end() && it->is_number() ? it->get<qint64>() : 0;
}

json valueOf(const SQLite::Column& c) {
    if (c.isInteger()) return c.getInt64();
    if (c.isFloat()) return c.getDouble();
    if (c.isNull()) return nullptr;
    return c.getString();
}

// The placeholder's required columns: a name for the named parents, a date for documents.
const char* placeholderColumn(QLatin1String table) {
    if (table == QLatin1String("sales") || table == QLatin1String("purchases")) return "date";
    return "name";
}

// A transaction with the triggers silenced: they neither mark these writes dirty nor
// leave tombstones for them.
class SilentTx {
  public:
    explicit SilentTx(SQLite::Database& db) : db_(db), tx_(db) { setFlag(db_, 1); }
    void commit() {
        setFlag(db_, 0);
        tx_.commit();
    }

  private:
    SQLite::Database& db_;
    SQLite::Transaction tx_;
};

}  // namespace

std::optional<qint64> SyncService::localId(QLatin1String parent, const json& uid, IdCache& cache,
                                           std::vector<std::string>* added) {
    if (!uid.is_string() || uid.get<std::string>().empty()) return std::nullopt;
    const std::string u = uid.get<std::string>();
    const std::string key = text(parent) + ":" + u;
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
    SQLite::Database& db = AppDb::db();
    SQLite::Statement q(db, "SELECT id FROM " + text(parent) + " WHERE uid = ?");
    q.bind(1, u);
    qint64 id = 0;
    if (q.executeStep()) {
        id = q.getColumn(0).getInt64();
    } else {
        // The parent comes later (a later page, or never): a clean row that the real one
        // fills in under the same id.
        SQLite::Statement ins(db, "INSERT INTO " + text(parent) + " (uid, updated_at, dirty, " +
                                      placeholderColumn(parent) + ") VALUES (?, 0, 0, '')");
        ins.bind(1, u);
        ins.exec();
        id = db.getLastInsertRowid();
    }
    cache.emplace(key, id);
    if (added) added->push_back(key);
    return id;
}

void SyncService::applyRow(const SyncTable& t, const json& row, IdCache& cache, qint64 clockOffset,
                           bool force, std::vector<std::string>* added) {
    SQLite::Database& db = AppDb::db();
    const std::string table = text(t.name);
    const std::string uid = row.at("uid").get<std::string>();
    const qint64 remote = timeOf(row);
    SQLite::Statement look(
        db, "SELECT " + text(t.rowKey()) + " AS k, dirty, updated_at FROM " + table + " WHERE uid = ?");
    look.bind(1, uid);
    const bool exists = look.executeStep();
    const bool dirty = exists && look.getColumn(1).getInt() == 1;
    qint64 local = exists && !look.getColumn(2).isNull() ? look.getColumn(2).getInt64() : 0;
    look.reset();

    // A server deletion wins over any local state.
    if (wire::isTombstone(row)) {
        SQLite::Statement del(db, "DELETE FROM " + table + " WHERE uid = ?");
        del.bind(1, uid);
        del.exec();
        SQLite::Statement tomb(db, "DELETE FROM sync_tombstones WHERE tbl = ? AND uid = ?");
        tomb.bind(1, table);
        tomb.bind(2, uid);
        tomb.exec();
        return;
    }
    // An unsent local change newer than the server's (in the server's clock) stays; the
    // factory times 0 and 1 are compared as they are.
    if (!force && exists && dirty) {
        if (local > 1) local += clockOffset;
        if (remote < local) return;
    }

    std::vector<std::string> cols;
    std::vector<json> values;
    for (QLatin1String c : t.columns) {
        const QLatin1String parent = t.parentOf(c);
        if (parent.isEmpty()) {
            const auto it = row.find(text(c));
            if (it == row.end()) continue;
            cols.push_back(text(c));
            values.push_back(*it);
        } else {
            const auto it = row.find(wireName(t, c));
            const auto id = localId(parent, it == row.end() ? json() : *it, cache, added);
            cols.push_back(text(c));
            values.push_back(id ? json(*id) : json());
        }
    }
    cols.push_back("updated_at");
    values.push_back(remote);
    cols.push_back("dirty");
    values.push_back(0);

    std::string sql;
    if (exists) {
        sql = "UPDATE " + table + " SET ";
        for (size_t i = 0; i < cols.size(); ++i) sql += (i ? ", " : "") + cols[i] + " = ?";
        sql += " WHERE uid = ?";
    } else {
        // A special price of the same customer and type under another uid gives way.
        sql = std::string(t.byRowid ? "INSERT OR REPLACE INTO " : "INSERT INTO ") + table + " (uid";
        for (const std::string& c : cols) sql += ", " + c;
        sql += ") VALUES (?";
        for (size_t i = 0; i < cols.size(); ++i) sql += ", ?";
        sql += ")";
    }
    SQLite::Statement q(db, sql);
    int i = 1;
    if (!exists) q.bind(i++, uid);
    for (const json& v : values) bindJson(q, i++, v);
    if (exists) q.bind(i++, uid);
    q.exec();
    if (!exists && !t.byRowid) {
        const std::string key = table + ":" + uid;
        cache[key] = db.getLastInsertRowid();
        if (added) added->push_back(key);
    }
}

QStringList SyncService::applyPage(const json& changes, qint64 clockOffset) {
    SQLite::Database& db = AppDb::db();
    QStringList skipped;
    for (const auto& [name, _] : changes.items())
        if (!sync_tables::syncTable(QString::fromStdString(name)))
            skipped << QStringLiteral("unknown table %1").arg(QString::fromStdString(name));
    SilentTx tx(db);
    IdCache cache;
    for (const SyncTable& t : sync_tables::syncTables) {
        const auto list = changes.find(text(t.name));
        if (list == changes.end() || list->is_null()) continue;
        if (!list->is_array()) throw ApiException(0, ApiClient::kFormatMessage);
        const wire::Table* w = wire::table(text(t.name));
        for (const json& row : *list) {
            if (!row.is_object()) throw ApiException(0, ApiClient::kFormatMessage);
            // A row this database cannot hold is left out, alone: never half written, and
            // the cursor still moves on, so it cannot block every later pull.
            if (const std::string why = wire::checkRow(*w, row, false); !why.empty()) {
                skipped << QString::fromStdString(why);
                continue;
            }
            std::vector<std::string> added;
            db.exec("SAVEPOINT sync_row");
            try {
                applyRow(t, row, cache, clockOffset, false, &added);
                db.exec("RELEASE sync_row");
            } catch (const SQLite::Exception& e) {
                db.exec("ROLLBACK TO sync_row");
                db.exec("RELEASE sync_row");
                for (const std::string& k : added) cache.erase(k);
                skipped << QString::fromUtf8(e.what());
            }
        }
    }
    Repo::recomputeCounters();
    tx.commit();
    return skipped;
}

json SyncService::readPushBatch() {
    SQLite::Database& db = AppDb::db();
    json changes = json::object();
    int budget = 800;
    for (const SyncTable& t : sync_tables::syncTables) {
        if (budget < 1) break;
        SQLite::Statement q(db, select(t, "t.dirty = 1") + " ORDER BY t." + text(t.rowKey()) + " LIMIT " +
                                    std::to_string(budget));
        const int n = q.getColumnCount();
        json rows = json::array();
        while (q.executeStep()) {
            json row = json::object();
            for (int i = 0; i < n; ++i) row[q.getColumnName(i)] = valueOf(q.getColumn(i));
            row["deleted"] = 0;
            rows.push_back(std::move(row));
        }
        if (rows.empty()) continue;
        budget -= int(rows.size());
        changes[text(t.name)] = std::move(rows);
    }
    SQLite::Statement tombs(
        db, "SELECT tbl, uid, deleted_at FROM sync_tombstones LIMIT " + std::to_string(budget));
    while (tombs.executeStep()) {
        changes[tombs.getColumn(0).getString()].push_back(json{{"uid", tombs.getColumn(1).getString()},
                                                               {"updated_at", tombs.getColumn(2).getInt64()},
                                                               {"deleted", 1}});
    }
    return changes;
}

bool SyncService::writePushReply(const json& sent, const json& reply, qint64 clockOffset) {
    SQLite::Database& db = AppDb::db();
    SilentTx tx(db);
    // Only what is unchanged since it was read is done; a change made meanwhile goes in
    // a later batch.
    SQLite::Statement dropTomb(db,
                               "DELETE FROM sync_tombstones WHERE tbl = ? AND uid = ? AND deleted_at = ?");
    for (const auto& [table, rows] : sent.items()) {
        const SyncTable* t = sync_tables::syncTable(QString::fromStdString(table));
        if (!t) continue;
        SQLite::Statement clean(db, "UPDATE " + table + " SET dirty = 0 WHERE uid = ? AND updated_at = ?");
        for (const json& r : rows) {
            if (wire::isTombstone(r)) {
                dropTomb.reset();
                dropTomb.bind(1, table);
                dropTomb.bind(2, r["uid"].get<std::string>());
                dropTomb.bind(3, r["updated_at"].get<int64_t>());
                dropTomb.exec();
            } else {
                clean.reset();
                clean.bind(1, r["uid"].get<std::string>());
                clean.bind(2, r["updated_at"].get<int64_t>());
                clean.exec();
            }
        }
    }
    bool applied = false;
    IdCache cache;
    const auto rejected = reply.find("rejected");
    if (rejected != reply.end() && rejected->is_array()) {
        for (const json& e : *rejected) {
            if (!e.is_object() || !e.contains("table") || !e["table"].is_string() || !e.contains("uid") ||
                !e["uid"].is_string())
                continue;
            const SyncTable* t =
                sync_tables::syncTable(QString::fromStdString(e["table"].get<std::string>()));
            if (!t) continue;
            const auto row = e.find("row");
            const wire::Table* w = wire::table(text(t->name));
            if (row == e.end() || row->is_null() || !wire::checkRow(*w, *row, false).empty()) {
                // The change is given up; the local row keeps it but is no longer sent.
                SQLite::Statement q(db, "UPDATE " + text(t->name) + " SET dirty = 0 WHERE uid = ?");
                q.bind(1, e["uid"].get<std::string>());
                q.exec();
                continue;
            }
            applyRow(*t, *row, cache, clockOffset, true);
            applied = true;
        }
    }
    if (applied) Repo::recomputeCounters();
    tx.commit();
    return applied;
}

}  // namespace tankora
