// Writing the server's rows into the shop's tables (the database worker's half of push and
// pull): the conflict rule, parents by uid with placeholders, whole-row writes.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QByteArray>
#include <QMap>

#include <sync_wire.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core/fmt.h"
#include "data/db.h"
#include "data/db_schema.h"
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
        q.bindNoCopy(i, v.get_ref<const std::string&>());  // the row outlives the statement's run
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

// The statements of one transaction, each prepared once: a pull page writes up to 2,000
// rows with a handful of distinct statements, and preparing them again for every row
// cost more than running them. While one lives (on the database worker, within one
// transaction), the row writers below take their statements from it.
class Statements {
  public:
    explicit Statements(SQLite::Database& db) : db_(db), outer_(current_) { current_ = this; }
    ~Statements() { current_ = outer_; }
    Statements(const Statements&) = delete;
    Statements& operator=(const Statements&) = delete;

    // The statement of `sql`, reset with no values bound; prepared on first use.
    static SQLite::Statement& get(SQLite::Database& db, const std::string& sql,
                                  std::optional<SQLite::Statement>& own) {
        if (!current_ || &current_->db_ != &db) return own.emplace(db, sql);
        auto it = current_->map_.find(sql);
        if (it == current_->map_.end())
            it = current_->map_.emplace(sql, std::make_unique<SQLite::Statement>(db, sql)).first;
        SQLite::Statement& q = *it->second;
        // A statement whose last run the database refused (a row left out) reports that
        // failure again on reset(); the next row must not fail with it.
        (void)q.tryReset();
        q.clearBindings();
        return q;
    }

  private:
    SQLite::Database& db_;
    Statements* outer_;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> map_;
    static thread_local Statements* current_;
};

thread_local Statements* Statements::current_ = nullptr;

// The fixed statement texts of a table, made once per thread rather than for every row.
struct TableSql {
    std::string name, look, del, parentId, placeholder;
    // The writes by which columns a row carries (a bit per synced column): update, insert.
    std::unordered_map<uint64_t, std::string> writes;
};

TableSql& sqlOf(const SyncTable& t) {
    thread_local std::unordered_map<const SyncTable*, TableSql> all;
    auto [it, fresh] = all.try_emplace(&t);
    TableSql& s = it->second;
    if (fresh) {
        s.name = text(t.name);
        s.look = "SELECT " + text(t.rowKey()) + " AS k, dirty, updated_at FROM " + s.name + " WHERE uid = ?";
        s.del = "DELETE FROM " + s.name + " WHERE uid = ?";
        s.parentId = "SELECT id FROM " + s.name + " WHERE uid = ?";
        s.placeholder = "INSERT INTO " + s.name + " (uid, updated_at, dirty, " + placeholderColumn(t.name) +
                        ") VALUES (?, 0, 0, '')";
    }
    return s;
}

// The update (of an existing row) or insert writing the columns in `present` (a bit per
// synced column, in order), then updated_at and dirty.
const std::string& writeSql(const SyncTable& t, bool update, uint64_t present) {
    TableSql& s = sqlOf(t);
    const uint64_t key = (present << 1) | (update ? 1 : 0);
    auto [it, fresh] = s.writes.try_emplace(key);
    if (!fresh) return it->second;
    std::vector<std::string> cols;
    for (size_t i = 0; i < size_t(t.columns.size()); ++i)
        if (present & (uint64_t(1) << i)) cols.push_back(text(t.columns[i]));
    cols.push_back("updated_at");
    cols.push_back("dirty");
    std::string& sql = it->second;
    if (update) {
        sql = "UPDATE " + s.name + " SET ";
        for (size_t i = 0; i < cols.size(); ++i) sql += (i ? ", " : "") + cols[i] + " = ?";
        sql += " WHERE uid = ?";
    } else {
        // A special price of the same customer and type under another uid gives way.
        sql = std::string(t.byRowid ? "INSERT OR REPLACE INTO " : "INSERT INTO ") + s.name + " (uid";
        for (const std::string& c : cols) sql += ", " + c;
        sql += ") VALUES (?";
        for (size_t i = 0; i < cols.size(); ++i) sql += ", ?";
        sql += ")";
    }
    return sql;
}

// The moves whose sums the counters keep: a stock move's type and its full and empty
// changes; a held move's customer and type.
enum class MoveKind { none, stock, held };

MoveKind moveKind(QLatin1String table) {
    if (table == QLatin1String("stock_moves")) return MoveKind::stock;
    if (table == QLatin1String("held_moves")) return MoveKind::held;
    return MoveKind::none;
}

struct Move {
    qint64 a = 0, b = 0, c = 0;  // stock: type, full, empty; held: customer, type
};

std::optional<Move> readMove(SQLite::Database& db, MoveKind kind, const std::string& uid) {
    static const std::string stock = "SELECT type_id, full_delta, empty_delta FROM stock_moves WHERE uid = ?";
    static const std::string held = "SELECT customer_id, type_id, 0 FROM held_moves WHERE uid = ?";
    std::optional<SQLite::Statement> own;
    SQLite::Statement& q = Statements::get(db, kind == MoveKind::stock ? stock : held, own);
    q.bindNoCopy(1, uid);
    std::optional<Move> m;
    if (q.executeStep())
        m = Move{q.getColumn(0).getInt64(), q.getColumn(1).getInt64(), q.getColumn(2).getInt64()};
    q.reset();
    return m;
}

// Counts `m` into `out` once (`sign` 1) or takes it out again (`sign` -1).
void countMove(SyncService::CounterChanges& out, MoveKind kind, const Move& m, int sign) {
    if (kind == MoveKind::stock) {
        auto& d = out.stock[m.a];
        d.first += sign * m.b;
        d.second += sign * m.c;
    } else {
        out.held.emplace(m.a, m.b);
    }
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

// A sale or purchase that has its number from the server now: the moves that named it by
// the number it had before the merge join name the new one, and go up with it.
void followNumber(SQLite::Database& db, QLatin1String table, const std::string& uid, const json& row) {
    const auto no = row.find("no");
    if (no == row.end() || !no->is_number()) return;
    const bool sale = table == QLatin1String("sales");
    if (!sale && table != QLatin1String("purchases")) return;
    static const std::string has = "SELECT 1 FROM sync_doc_refs WHERE doc_tbl = ? AND doc_uid = ? LIMIT 1";
    std::optional<SQLite::Statement> ownHas;
    SQLite::Statement& q = Statements::get(db, has, ownHas);
    const std::string tbl = text(table);
    q.bind(1, tbl);
    q.bindNoCopy(2, uid);
    const bool recorded = q.executeStep();
    q.reset();
    if (!recorded) return;
    const qint64 number = no->get<qint64>();
    const std::string ref = (sale ? fmt::saleNo(number) : fmt::purchaseNo(number)).toStdString();
    // The triggers are silent here: the change is marked for the push by hand.
    static const std::pair<const char*, const char*> moves[] = {
        {"stock_moves", "ref"}, {"held_moves", "ref"}, {"price_history", "note"}};
    for (const auto& [moveTable, column] : moves) {
        const std::string sql =
            std::string("UPDATE ") + moveTable + " SET " + column +
            " = ?, dirty = 1, updated_at = " + db_schema::kTimestamp + " WHERE " + column +
            " IS NOT ? AND uid IN (SELECT move_uid FROM sync_doc_refs WHERE doc_tbl = ? AND "
            "doc_uid = ? AND move_tbl = '" +
            moveTable + "')";
        std::optional<SQLite::Statement> own;
        SQLite::Statement& u = Statements::get(db, sql, own);
        u.bind(1, ref);
        u.bind(2, ref);
        u.bind(3, tbl);
        u.bindNoCopy(4, uid);
        u.exec();
    }
    static const std::string drop = "DELETE FROM sync_doc_refs WHERE doc_tbl = ? AND doc_uid = ?";
    std::optional<SQLite::Statement> ownDrop;
    SQLite::Statement& d = Statements::get(db, drop, ownDrop);
    d.bind(1, tbl);
    d.bindNoCopy(2, uid);
    d.exec();
}

}  // namespace

std::optional<qint64> SyncService::localId(QLatin1String parent, const json& uid, IdCache& cache,
                                           std::vector<std::string>* added) {
    if (!uid.is_string() || uid.get<std::string>().empty()) return std::nullopt;
    const std::string& u = uid.get_ref<const std::string&>();
    const std::string key = text(parent) + ":" + u;
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
    SQLite::Database& db = AppDb::db();
    const SyncTable* p = sync_tables::syncTable(parent);
    if (!p) throw std::logic_error("no synced table " + text(parent));
    const TableSql& sql = sqlOf(*p);
    std::optional<SQLite::Statement> ownQ, ownIns;
    SQLite::Statement& q = Statements::get(db, sql.parentId, ownQ);
    q.bindNoCopy(1, u);
    qint64 id = 0;
    const bool found = q.executeStep();
    if (found) id = q.getColumn(0).getInt64();
    q.reset();
    if (!found) {
        // The parent comes later (a later page, or never): a clean row that the real one
        // fills in under the same id.
        SQLite::Statement& ins = Statements::get(db, sql.placeholder, ownIns);
        ins.bindNoCopy(1, u);
        ins.exec();
        id = db.getLastInsertRowid();
    }
    cache.emplace(key, id);
    if (added) added->push_back(key);
    return id;
}

void SyncService::applyRow(const SyncTable& t, const json& row, IdCache& cache, qint64 clockOffset,
                           bool force, std::vector<std::string>* added, CounterChanges* counters) {
    SQLite::Database& db = AppDb::db();
    const TableSql& sql = sqlOf(t);
    const std::string& table = sql.name;
    const std::string& uid = row.at("uid").get_ref<const std::string&>();
    const qint64 remote = timeOf(row);
    std::optional<SQLite::Statement> ownLook, ownDel, ownTomb, ownWrite;
    SQLite::Statement& look = Statements::get(db, sql.look, ownLook);
    look.bindNoCopy(1, uid);
    const bool exists = look.executeStep();
    const bool dirty = exists && look.getColumn(1).getInt() == 1;
    qint64 local = exists && !look.getColumn(2).isNull() ? look.getColumn(2).getInt64() : 0;
    look.reset();
    // The move as it stands, so that the counters lose what it counted before.
    const MoveKind kind = counters ? moveKind(t.name) : MoveKind::none;
    const std::optional<Move> before =
        kind != MoveKind::none && exists ? readMove(db, kind, uid) : std::nullopt;

    // A server deletion wins over any local state.
    if (wire::isTombstone(row)) {
        static const std::string dropTomb = "DELETE FROM sync_tombstones WHERE tbl = ? AND uid = ?";
        SQLite::Statement& del = Statements::get(db, sql.del, ownDel);
        del.bindNoCopy(1, uid);
        del.exec();
        SQLite::Statement& tomb = Statements::get(db, dropTomb, ownTomb);
        tomb.bindNoCopy(1, table);
        tomb.bindNoCopy(2, uid);
        tomb.exec();
        if (before) countMove(*counters, kind, *before, -1);
        return;
    }
    // An unsent local change newer than the server's (in the server's clock) stays; the
    // factory times 0 and 1 are compared as they are.
    if (!force && exists && dirty) {
        if (local > 1) local += clockOffset;
        if (remote < local) return;
    }

    // The values, each a member of the row or a parent's local id; parents are looked up
    // (or made) before the write's statement is bound.
    struct Value {
        const json* member = nullptr;
        std::optional<qint64> id;
    };
    std::vector<Value> values;
    values.reserve(size_t(t.columns.size()));
    // Where each synced column's value sits in `values` (-1: the row leaves it as it is).
    std::vector<int> slot(size_t(t.columns.size()), -1);
    uint64_t present = 0;
    static const json none;
    for (size_t c = 0; c < size_t(t.columns.size()); ++c) {
        const QLatin1String column = t.columns[c];
        const QLatin1String parent = t.parentOf(column);
        if (parent.isEmpty()) {
            const auto it = row.find(text(column));
            if (it == row.end()) continue;
            slot[c] = int(values.size());
            values.push_back({&*it, std::nullopt});
        } else {
            const auto it = row.find(wireName(t, column));
            slot[c] = int(values.size());
            values.push_back({nullptr, localId(parent, it == row.end() ? none : *it, cache, added)});
        }
        present |= uint64_t(1) << c;
    }

    SQLite::Statement& q = Statements::get(db, writeSql(t, exists, present), ownWrite);
    int i = 1;
    if (!exists) q.bindNoCopy(i++, uid);
    for (const Value& v : values) {
        if (v.member)
            bindJson(q, i++, *v.member);
        else if (v.id)
            q.bind(i++, static_cast<int64_t>(*v.id));
        else
            q.bind(i++);
    }
    q.bind(i++, static_cast<int64_t>(remote));
    q.bind(i++, 0);
    if (exists) q.bindNoCopy(i++, uid);
    q.exec();
    followNumber(db, t.name, uid, row);
    if (!exists && !t.byRowid) {
        const std::string key = table + ":" + uid;
        cache[key] = db.getLastInsertRowid();
        if (added) added->push_back(key);
    }
    if (kind != MoveKind::none) {
        if (before) countMove(*counters, kind, *before, -1);
        // The move as written: from the values just bound when they hold its columns,
        // else read back.
        const auto bound = [&](const char* column) -> std::optional<qint64> {
            for (size_t c = 0; c < size_t(t.columns.size()); ++c) {
                if (t.columns[c] != QLatin1String(column)) continue;
                if (slot[c] < 0) return std::nullopt;
                const Value& v = values[size_t(slot[c])];
                if (!v.member) return v.id;
                if (v.member->is_number_integer()) return v.member->get<qint64>();
                return std::nullopt;
            }
            return std::nullopt;
        };
        std::optional<Move> after;
        if (kind == MoveKind::stock) {
            const auto type = bound("type_id"), full = bound("full_delta"), empty = bound("empty_delta");
            if (type && full && empty) after = Move{*type, *full, *empty};
        } else {
            const auto customer = bound("customer_id"), type = bound("type_id");
            if (customer && type) after = Move{*customer, *type, 0};
        }
        if (!after) after = readMove(db, kind, uid);
        if (after) countMove(*counters, kind, *after, 1);
    }
}

void SyncService::applyCounters(const CounterChanges& changes) {
    SQLite::Database& db = AppDb::db();
    SQLite::Statement stock(db,
                            "UPDATE cylinder_types SET full_qty = full_qty + ?, empty_qty = empty_qty + ? "
                            "WHERE id = ?");
    for (const auto& [type, d] : changes.stock) {
        if (d.first == 0 && d.second == 0) continue;
        stock.reset();
        stock.bind(1, static_cast<int64_t>(d.first));
        stock.bind(2, static_cast<int64_t>(d.second));
        stock.bind(3, static_cast<int64_t>(type));
        stock.exec();
    }
    // Summed again rather than moved by the change: deposits are real numbers, and the
    // pair's sum must be the one a full rebuild gives. A pair left with no moves goes, as
    // the rebuild drops it.
    SQLite::Statement drop(db, "DELETE FROM customer_cylinders WHERE customer_id = ? AND type_id = ?");
    SQLite::Statement sum(
        db,
        "INSERT INTO customer_cylinders(customer_id, type_id, qty, deposit) "
        "SELECT customer_id, type_id, COALESCE(SUM(qty_delta), 0), COALESCE(SUM(deposit_delta), 0) "
        "FROM held_moves WHERE customer_id = ? AND type_id = ? GROUP BY customer_id, type_id");
    for (const auto& [customer, type] : changes.held) {
        for (SQLite::Statement* q : {&drop, &sum}) {
            q->reset();
            q->bind(1, static_cast<int64_t>(customer));
            q->bind(2, static_cast<int64_t>(type));
            q->exec();
        }
    }
}

namespace {

void storeSettings(SQLite::Database& db, const QMap<QString, QString>& settings) {
    SQLite::Statement put(db, "INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)");
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        put.reset();
        put.bind(1, it.key().toStdString());
        put.bind(2, it.value().toStdString());
        put.exec();
    }
}

}  // namespace

SyncService::ParsedPage SyncService::parsePulled(const QByteArray& body) {
    json reply;
    if (!body.isEmpty()) {
        // nlohmann's parser refuses malformed UTF-8 as it refuses bad JSON.
        reply = json::parse(body.constBegin(), body.constEnd(), nullptr, false);
        if (reply.is_discarded()) throw ApiException(0, ApiClient::kFormatMessage);
    }
    if (!reply.is_object()) throw ApiException(0, ApiClient::kFormatMessage);
    ParsedPage p;
    json changes;
    if (const auto it = reply.find("changes"); it != reply.end()) changes = std::move(*it);
    if (changes.is_null()) changes = json::object();
    if (!changes.is_object()) throw ApiException(0, ApiClient::kFormatMessage);
    for (const auto& list : changes)
        if (list.is_array()) p.rows += list.size();
    p.changes = std::move(changes);
    const auto version = reply.find("version");
    p.versionOk = version != reply.end() && version->is_number_integer();
    if (p.versionOk) {
        p.version = version->get<qint64>();
        p.stored[QStringLiteral("sync_cursor")] = QString::number(p.version);
        if (const auto r = reply.find("role"); r != reply.end() && !r->is_null())
            p.stored[QStringLiteral("sync_role")] =
                QString::fromStdString(r->is_string() ? r->get<std::string>() : r->dump());
    }
    p.more = reply.value("more", json(false)) == json(true);
    // Marked with the rows it brings: a computer stopped after them (a full disk, the
    // line, a restart) still knows that the shop it holds is part of one.
    p.partial = p.more && p.versionOk && reply.value("partial", json(false)) == json(true);
    if (p.partial) p.stored[QStringLiteral("sync_download")] = QStringLiteral("1");
    for (const char* key : {"shop", "server_time"})
        if (const auto it = reply.find(key); it != reply.end()) p.meta[key] = std::move(*it);
    return p;
}

SyncService::PulledPage SyncService::writePulled(const QByteArray& body, qint64 clockOffset) {
    std::vector<ParsedPage> pages;
    pages.push_back(parsePulled(body));
    return writeParsed(pages, clockOffset);
}

namespace {

// A row the database refused while the page was written without a savepoint per row.
struct RowRefused {};

}  // namespace

namespace {

// A server row this database could not store, and why.
struct Refusal {
    const SyncTable* table;
    const json* row;
    std::string reason;
};

std::string uidText(const json& row) {
    const auto it = row.find("uid");
    if (it == row.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string rowText(const json& row) {
    return row.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool anyKept(SQLite::Database& db) {
    return db.execAndGet("SELECT EXISTS (SELECT 1 FROM sync_refused)").getInt() != 0;
}

// Whether server rows are kept to be tried again (rows refused on push are not).
bool anyPulledKept(SQLite::Database& db) {
    return db.execAndGet("SELECT EXISTS (SELECT 1 FROM sync_refused WHERE version <> " +
                         std::to_string(SyncService::kRefusedOnPush) + ")")
               .getInt() != 0;
}

// Kept whole, with the server's version that brought it, in the transaction that moves
// the cursor past it; a newer refusal of the same row takes the older one's place.
void keep(SQLite::Database& db, const std::vector<Refusal>& refused, qint64 version) {
    if (refused.empty()) return;
    SQLite::Statement put(db,
                          "INSERT OR REPLACE INTO sync_refused (tbl, uid, version, reason, row) "
                          "VALUES (?, ?, ?, ?, ?)");
    for (const Refusal& r : refused) {
        put.reset();
        put.bind(1, text(r.table->name));
        put.bind(2, uidText(*r.row));
        put.bind(3, static_cast<int64_t>(version));
        put.bind(4, r.reason);
        put.bind(5, rowText(*r.row));
        put.exec();
    }
}

}  // namespace

namespace {

// One page's rows and the server's version that brought them.
struct PageRows {
    const json* changes;
    qint64 version;
};

// What a download join's transaction does to the lookup indexes that each row's write
// would update at a random place (db_schema::dropDeferredIndexes): drops them while it
// brings the shop, and makes them again with the rows that end it.
struct JoinIndexes {
    bool drop = false;
    bool make = false;
};

// Pages in one transaction, in order (SyncService::applyPage for each, as one).
QStringList applyPages(const std::vector<PageRows>& pages, qint64 clockOffset,
                       const QMap<QString, QString>& settings, JoinIndexes indexes = {}) {
    SQLite::Database& db = AppDb::db();
    // First with no savepoint per row, which cost as much as a row's lookups; a row the
    // database refuses is rare, and then the pages are rolled back and written again with
    // one per row, so that the row alone stays out.
    const auto attempt = [&](bool perRow) {
        QStringList skipped;
        SilentTx tx(db);
        if (indexes.drop) db_schema::dropDeferredIndexes(db);
        // A row stored now supersedes an older refusal of it, which must not be tried
        // again over it; looked up only while some are kept (an earlier page of these
        // may keep one).
        bool kept = anyKept(db);
        std::optional<SQLite::Statement> forget;
        const auto stored = [&](const SyncTable& t, const json& row) {
            if (!kept) return;
            if (!forget) forget.emplace(db, "DELETE FROM sync_refused WHERE tbl = ? AND uid = ?");
            forget->reset();
            forget->bind(1, text(t.name));
            forget->bind(2, uidText(row));
            forget->exec();
        };
        SyncService::IdCache cache;
        SyncService::CounterChanges counters;
        Statements statements(db);
        std::optional<SQLite::Statement> ownSave, ownRelease, ownBack;
        static const std::string kSave = "SAVEPOINT sync_row", kRelease = "RELEASE sync_row",
                                 kBack = "ROLLBACK TO sync_row";
        const auto run = [&](const std::string& sql, std::optional<SQLite::Statement>& own) {
            Statements::get(db, sql, own).exec();
        };
        for (const PageRows& page : pages) {
            std::vector<Refusal> refused;
            for (const SyncTable& t : sync_tables::syncTables) {
                const auto list = page.changes->find(text(t.name));
                if (list == page.changes->end() || list->is_null()) continue;
                if (!list->is_array()) throw ApiException(0, ApiClient::kFormatMessage);
                const wire::Table* w = wire::table(text(t.name));
                for (const json& row : *list) {
                    if (!row.is_object()) throw ApiException(0, ApiClient::kFormatMessage);
                    // A row this database cannot hold is left out, alone: never half
                    // written, and the cursor still moves on, so it cannot block every
                    // later pull.
                    if (std::string why = wire::checkRow(*w, row, false); !why.empty()) {
                        skipped << QString::fromStdString(why);
                        refused.push_back({&t, &row, std::move(why)});
                        continue;
                    }
                    if (!perRow) {
                        try {
                            SyncService::applyRow(t, row, cache, clockOffset, false, nullptr, &counters);
                        } catch (const SQLite::Exception&) {
                            throw RowRefused{};
                        }
                        stored(t, row);
                        continue;
                    }
                    std::vector<std::string> added;
                    run(kSave, ownSave);
                    try {
                        SyncService::applyRow(t, row, cache, clockOffset, false, &added, &counters);
                        run(kRelease, ownRelease);
                        stored(t, row);
                    } catch (const SQLite::Exception& e) {
                        run(kBack, ownBack);
                        run(kRelease, ownRelease);
                        for (const std::string& k : added) cache.erase(k);
                        skipped << QString::fromUtf8(e.what());
                        refused.push_back({&t, &row, e.what()});
                    }
                }
            }
            // A row this computer cannot store is kept, whole, before the cursor moves past
            // it: every later run tries it again, and until then the engine says so.
            keep(db, refused, page.version);
            if (!refused.empty()) kept = true;
        }
        // Only the counters the pages' moves feed: rebuilding every counter from every
        // move made each page cost as much as the whole shop.
        SyncService::applyCounters(counters);
        if (indexes.make) db_schema::addIndexes(db);
        // The cursor moves with the rows it covers: a page is never applied without it,
        // nor the cursor moved past rows that are not written.
        storeSettings(db, settings);
        tx.commit();
        return skipped;
    };
    try {
        return attempt(false);
    } catch (const RowRefused&) {
        // Rolled back whole (the flag with it) as the transaction went.
    }
    return attempt(true);
}

}  // namespace

QStringList SyncService::applyPage(const json& changes, qint64 clockOffset,
                                   const QMap<QString, QString>& settings, qint64 version) {
    return applyPages({PageRows{&changes, version}}, clockOffset, settings);
}

SyncService::PulledPage SyncService::writeParsed(std::vector<ParsedPage>& pages, qint64 clockOffset,
                                                 bool join) {
    PulledPage p;
    std::vector<PageRows> rows;
    for (ParsedPage& page : pages) {
        if (!page.changes.empty()) rows.push_back({&page.changes, page.version});
        for (auto it = page.stored.cbegin(); it != page.stored.cend(); ++it)
            p.stored.insert(it.key(), it.value());
        if (!page.meta.empty()) p.meta = std::move(page.meta);
        // Any page of them that ended inside an upload leaves the shop downloading.
        if (page.partial) p.partial = true;
    }
    if (!pages.empty()) {
        const ParsedPage& last = pages.back();
        p.versionOk = last.versionOk;
        p.version = last.version;
        p.more = last.more;
    }
    // A join's pages that reach the shop's version end it.
    const JoinIndexes indexes{join, join && p.versionOk && !p.more};
    if (!rows.empty()) {
        p.skipped = applyPages(rows, clockOffset, p.stored, indexes);
        p.applied = true;
    } else if (!p.stored.isEmpty() || indexes.make) {
        SQLite::Database& db = AppDb::db();
        SQLite::Transaction tx(db);
        if (indexes.make) db_schema::addIndexes(db);
        storeSettings(db, p.stored);
        tx.commit();
    }
    return p;
}

SyncService::Retried SyncService::retryRefused(qint64 clockOffset) {
    SQLite::Database& db = AppDb::db();
    Retried out;
    if (!anyPulledKept(db)) {
        out.kept = anyKept(db) ? countRefused() : 0;
        return out;
    }
    struct Kept {
        const SyncTable* table;
        std::string tbl, uid;
        json row;
    };
    std::vector<Kept> rows;
    {
        // This computer's own changes the service refused are no server rows to store.
        SQLite::Statement q(db, "SELECT tbl, uid, row FROM sync_refused WHERE version <> ? ORDER BY rowid");
        q.bind(1, static_cast<int64_t>(kRefusedOnPush));
        while (q.executeStep()) {
            Kept k{sync_tables::syncTable(QString::fromStdString(q.getColumn(0).getString())),
                   q.getColumn(0).getString(), q.getColumn(1).getString(), json()};
            const std::string body = q.getColumn(2).getString();
            k.row = json::parse(body, nullptr, false);
            rows.push_back(std::move(k));
        }
    }
    // Parents before children, as a page goes; in the order they were kept within a table.
    const auto rank = [](const SyncTable* t) {
        for (size_t i = 0; i < sync_tables::syncTables.size(); ++i)
            if (&sync_tables::syncTables[i] == t) return int(i);
        return int(sync_tables::syncTables.size());
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Kept& a, const Kept& b) { return rank(a.table) < rank(b.table); });

    SilentTx tx(db);
    IdCache cache;
    CounterChanges counters;
    Statements statements(db);
    SQLite::Statement done(db, "DELETE FROM sync_refused WHERE tbl = ? AND uid = ?");
    SQLite::Statement why(db, "UPDATE sync_refused SET reason = ? WHERE tbl = ? AND uid = ?");
    const auto finish = [&](SQLite::Statement& q, const Kept& k, const std::string* reason) {
        q.reset();
        int i = 1;
        if (reason) q.bind(i++, *reason);
        q.bind(i++, k.tbl);
        q.bind(i++, k.uid);
        q.exec();
    };
    for (const Kept& k : rows) {
        const wire::Table* w = k.table ? wire::table(text(k.table->name)) : nullptr;
        std::string reason;
        if (!w || !k.row.is_object())
            reason = "the kept row cannot be read";
        else
            reason = wire::checkRow(*w, k.row, false);
        if (!reason.empty()) {
            finish(why, k, &reason);
            continue;
        }
        std::vector<std::string> added;
        db.exec("SAVEPOINT sync_row");
        try {
            applyRow(*k.table, k.row, cache, clockOffset, false, &added, &counters);
            db.exec("RELEASE sync_row");
        } catch (const SQLite::Exception& e) {
            db.exec("ROLLBACK TO sync_row");
            db.exec("RELEASE sync_row");
            for (const std::string& key : added) cache.erase(key);
            reason = e.what();
            finish(why, k, &reason);
            continue;
        }
        finish(done, k, nullptr);
        ++out.applied;
    }
    applyCounters(counters);
    tx.commit();
    out.kept = countRefused();
    return out;
}

int SyncService::countRefused() {
    return AppDb::db().execAndGet("SELECT COUNT(*) FROM sync_refused").getInt();
}

SyncService::KeptRows SyncService::countKeptRows() {
    KeptRows out;
    SQLite::Statement q(AppDb::db(), "SELECT tbl, version = ?1, COUNT(*) FROM sync_refused GROUP BY 1, 2");
    q.bind(1, static_cast<int64_t>(kRefusedOnPush));
    while (q.executeStep())
        (q.getColumn(1).getInt() ? out.pushed : out.pulled)
            .insert(QString::fromStdString(q.getColumn(0).getString()), q.getColumn(2).getInt());
    return out;
}

void SyncService::clearRefused() {
    AppDb::db().exec("DELETE FROM sync_refused");
}

namespace {

// The moves a document's save writes carry no link to it; they are told, as the service
// tells them, by what that save writes: reason, type, date, counts and customer.
std::string cents(double v) {
    return std::to_string(std::llround(v * 100));
}

std::string stockKey(const char* reason, int64_t type, const std::string& date, int64_t full, int64_t empty,
                     double kg) {
    return std::string("s|") + reason + "|" + std::to_string(type) + "|" + date + "|" + std::to_string(full) +
           "|" + std::to_string(empty) + "|" + cents(kg);
}

std::string heldKey(const char* reason, int64_t customer, int64_t type, const std::string& date, int64_t qty,
                    double deposit) {
    return std::string("h|") + reason + "|" + std::to_string(customer) + "|" + std::to_string(type) + "|" +
           date + "|" + std::to_string(qty) + "|" + cents(deposit);
}

std::string idList(const std::vector<int64_t>& ids) {
    std::string out;
    for (const int64_t id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
}

// The changed rows of one push batch, by table, as local ids: a document goes with its
// changed lines, payment and moves, so that the service (which takes a batch in one
// transaction) never holds a bill without them.
class BatchPicker {
  public:
    explicit BatchPicker(SQLite::Database& db) : db_(db) {}

    int budget = 800;
    std::map<std::string, std::vector<int64_t>> ids;

    // Changed rows of `t` not picked yet, up to the budget.
    void rowsOf(const SyncTable& t) {
        if (budget < 1) return;
        const std::string name = text(t.name);
        std::string where = "t.dirty = 1";
        if (!ids[name].empty()) where += " AND t." + text(t.rowKey()) + " NOT IN (" + idList(ids[name]) + ")";
        SQLite::Statement q(db_, "SELECT t." + text(t.rowKey()) + " FROM " + name + " t WHERE " + where +
                                     " ORDER BY t." + text(t.rowKey()) + " LIMIT " + std::to_string(budget));
        while (q.executeStep()) take(name, q.getColumn(0).getInt64());
    }

    // Changed documents of `table`, each whole, while the budget lasts; the last one may
    // pass it. True when every changed document of `table` is picked.
    bool documents(const std::string& table) {
        if (budget < 1) return !waiting(table);
        struct Head {
            int64_t id;
            int64_t customer;
            int64_t type;
            std::string date;
            int64_t qty;
            double refund;
        };
        std::vector<Head> heads;
        const bool isReturn = table == "cylinder_returns";
        {
            const std::string cols = table == "sales"       ? "id, IFNULL(customer_id, 0), 0, date, 0, 0"
                                     : isReturn             ? "id, customer_id, type_id, date, qty, deposit_refund"
                                                            : "id, 0, 0, date, 0, 0";
            SQLite::Statement q(db_, "SELECT " + cols + " FROM " + table + " WHERE dirty = 1 ORDER BY id LIMIT " +
                                         std::to_string(budget));
            while (q.executeStep())
                heads.push_back({q.getColumn(0).getInt64(), q.getColumn(1).getInt64(), q.getColumn(2).getInt64(),
                                 q.getColumn(3).getString(), q.getColumn(4).getInt64(), q.getColumn(5).getDouble()});
        }
        if (heads.empty()) return true;
        json dates = json::array();
        for (const Head& h : heads) dates.push_back(h.date);
        loadMoves(dates.dump());
        size_t done = 0;
        for (const Head& h : heads) {
            if (budget < 1) break;
            take(table, h.id);
            if (table == "sales") {
                SQLite::Statement& lines = saleLines_;
                lines.reset();
                lines.bind(1, h.id);
                while (lines.executeStep()) {
                    take("sale_items", lines.getColumn(0).getInt64());
                    const int64_t type = lines.getColumn(1).getInt64(), qty = lines.getColumn(2).getInt64(),
                                  empty = lines.getColumn(3).getInt64();
                    const double kg = lines.getColumn(5).getDouble();
                    if (kg > 0) {
                        move("stock_moves", stockKey("sale", type, h.date, 0, 0, -kg));
                        continue;
                    }
                    move("stock_moves", stockKey("sale", type, h.date, -qty, empty, 0));
                    if (h.customer)
                        move("held_moves", heldKey("sale", h.customer, type, h.date, qty - empty,
                                                   lines.getColumn(4).getDouble()));
                }
                children("payments", h.id);
            } else if (isReturn) {
                move("stock_moves", stockKey("return", h.type, h.date, 0, h.qty, 0));
                move("held_moves", heldKey("return", h.customer, h.type, h.date, -h.qty, -h.refund));
            } else {
                SQLite::Statement& lines = purchaseLines_;
                lines.reset();
                lines.bind(1, h.id);
                while (lines.executeStep()) {
                    take("purchase_items", lines.getColumn(0).getInt64());
                    move("stock_moves", stockKey("purchase", lines.getColumn(1).getInt64(), h.date,
                                                 lines.getColumn(2).getInt64(), -lines.getColumn(3).getInt64(), 0));
                }
                children("supplier_payments", h.id);
            }
            ++done;
        }
        return done == heads.size() && !waiting(table);
    }

  private:
    SQLite::Database& db_;
    // A document's changed rows, prepared once for the whole batch.
    SQLite::Statement saleLines_{db_,
                                 "SELECT id, type_id, qty, empty_qty, deposit, kg FROM sale_items "
                                 "WHERE sale_id = ? AND dirty = 1 ORDER BY id"};
    SQLite::Statement purchaseLines_{db_,
                                     "SELECT id, type_id, qty, empty_sent FROM purchase_items "
                                     "WHERE purchase_id = ? AND dirty = 1 ORDER BY id"};
    SQLite::Statement salePayments_{db_, "SELECT id FROM payments WHERE sale_id = ? AND dirty = 1 ORDER BY id"};
    SQLite::Statement purchasePayments_{
        db_, "SELECT id FROM supplier_payments WHERE purchase_id = ? AND dirty = 1 ORDER BY id"};
    // Changed moves not picked yet, by key, oldest first.
    std::map<std::string, std::vector<int64_t>> moves_;

    void take(const std::string& table, int64_t id) {
        ids[table].push_back(id);
        --budget;
    }

    // Whether a changed row of `table` is left beyond those picked.
    bool waiting(const std::string& table) {
        std::string sql = "SELECT 1 FROM " + table + " WHERE dirty = 1";
        if (!ids[table].empty()) sql += " AND id NOT IN (" + idList(ids[table]) + ")";
        SQLite::Statement q(db_, sql + " LIMIT 1");
        return q.executeStep();
    }

    void children(const std::string& table, int64_t parent) {
        SQLite::Statement& q = table == "payments" ? salePayments_ : purchasePayments_;
        q.reset();
        q.bind(1, parent);
        while (q.executeStep()) take(table, q.getColumn(0).getInt64());
    }

    void move(const std::string& table, const std::string& key) {
        auto it = moves_.find(key);
        if (it == moves_.end() || it->second.empty()) return;
        take(table, it->second.front());
        it->second.erase(it->second.begin());
    }

    // The changed moves of documents' reasons on `datesJson`'s dates, not picked yet.
    void loadMoves(const std::string& datesJson) {
        moves_.clear();
        const std::string reasons = " AND reason IN ('sale', 'return', 'purchase') AND date IN "
                                    "(SELECT value FROM json_each(?)) ORDER BY id";
        {
            std::string sql = "SELECT id, reason, type_id, date, full_delta, empty_delta, kg_delta FROM stock_moves "
                              "WHERE dirty = 1";
            if (!ids["stock_moves"].empty()) sql += " AND id NOT IN (" + idList(ids["stock_moves"]) + ")";
            SQLite::Statement q(db_, sql + reasons);
            q.bind(1, datesJson);
            while (q.executeStep())
                moves_[stockKey(q.getColumn(1).getText(), q.getColumn(2).getInt64(), q.getColumn(3).getString(),
                                q.getColumn(4).getInt64(), q.getColumn(5).getInt64(), q.getColumn(6).getDouble())]
                    .push_back(q.getColumn(0).getInt64());
        }
        std::string sql = "SELECT id, reason, customer_id, type_id, date, qty_delta, deposit_delta FROM held_moves "
                          "WHERE dirty = 1";
        if (!ids["held_moves"].empty()) sql += " AND id NOT IN (" + idList(ids["held_moves"]) + ")";
        SQLite::Statement q(db_, sql + reasons);
        q.bind(1, datesJson);
        while (q.executeStep())
            moves_[heldKey(q.getColumn(1).getText(), q.getColumn(2).getInt64(), q.getColumn(3).getInt64(),
                           q.getColumn(4).getString(), q.getColumn(5).getInt64(), q.getColumn(6).getDouble())]
                .push_back(q.getColumn(0).getInt64());
    }
};

}  // namespace

json SyncService::readPushBatch() {
    SQLite::Database& db = AppDb::db();
    BatchPicker pick(db);
    // The named parents first (customers, types, suppliers, prices); then the documents,
    // each whole; then, once no document is left waiting, the other changed rows (payments
    // on account, edits of lines, moves of no document), so that a move still goes with
    // or after its document.
    const auto isDocument = [](QLatin1String name) {
        return name == QLatin1String("sales") || name == QLatin1String("cylinder_returns") ||
               name == QLatin1String("purchases");
    };
    bool parents = true;
    for (const SyncTable& t : sync_tables::syncTables) {
        if (t.name == QLatin1String("sales")) parents = false;
        if (parents) pick.rowsOf(t);
    }
    bool allDocuments = pick.budget > 0;
    for (const SyncTable& t : sync_tables::syncTables)
        if (allDocuments && isDocument(t.name)) allDocuments = pick.documents(text(t.name));
    if (allDocuments) {
        bool children = false;
        for (const SyncTable& t : sync_tables::syncTables) {
            if (t.name == QLatin1String("sales")) children = true;
            if (children && !isDocument(t.name)) pick.rowsOf(t);
        }
    }
    json changes = json::object();
    for (const SyncTable& t : sync_tables::syncTables) {
        const auto it = pick.ids.find(text(t.name));
        if (it == pick.ids.end() || it->second.empty()) continue;
        SQLite::Statement q(db, select(t, "t." + text(t.rowKey()) + " IN (" + idList(it->second) + ")") +
                                    " ORDER BY t." + text(t.rowKey()));
        const int n = q.getColumnCount();
        json rows = json::array();
        while (q.executeStep()) {
            json row = json::object();
            for (int i = 0; i < n; ++i) row[q.getColumnName(i)] = valueOf(q.getColumn(i));
            row["deleted"] = 0;
            rows.push_back(std::move(row));
        }
        if (!rows.empty()) changes[text(t.name)] = std::move(rows);
    }
    if (pick.budget < 1) return changes;
    SQLite::Statement tombs(
        db, "SELECT tbl, uid, deleted_at FROM sync_tombstones LIMIT " + std::to_string(pick.budget));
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
    // A change sent again (edited since it was refused) is refused no more unless the
    // reply says so below; looked up only while some are kept.
    std::optional<SQLite::Statement> unrefuse;
    if (anyKept(db)) {
        unrefuse.emplace(db, "DELETE FROM sync_refused WHERE tbl = ? AND uid = ? AND version = ?");
        unrefuse->bind(3, static_cast<int64_t>(kRefusedOnPush));
    }
    // The rows sent, by table and uid, for a refusal that keeps one.
    std::map<std::pair<std::string, std::string>, const json*> sentRows;
    for (const auto& [table, rows] : sent.items()) {
        const SyncTable* t = sync_tables::syncTable(QString::fromStdString(table));
        if (!t) continue;
        SQLite::Statement clean(db, "UPDATE " + table + " SET dirty = 0 WHERE uid = ? AND updated_at = ?");
        for (const json& r : rows) {
            if (!wire::isTombstone(r)) sentRows[{table, r["uid"].get<std::string>()}] = &r;
            if (unrefuse) {
                unrefuse->reset();
                unrefuse->bind(1, table);
                unrefuse->bind(2, r["uid"].get<std::string>());
                unrefuse->exec();
            }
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
    CounterChanges counters;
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
                // Refused with a reason: the online shop goes without it for good, which
                // the sync screen says as long as it is kept.
                const auto reason = e.find("reason");
                const auto was = sentRows.find({text(t->name), e["uid"].get<std::string>()});
                if (reason != e.end() && reason->is_string() && was != sentRows.end()) {
                    SQLite::Statement k(
                        db,
                        "INSERT OR REPLACE INTO sync_refused (tbl, uid, version, reason, row) "
                        "VALUES (?, ?, ?, ?, ?)");
                    k.bind(1, text(t->name));
                    k.bind(2, e["uid"].get<std::string>());
                    k.bind(3, static_cast<int64_t>(kRefusedOnPush));
                    k.bind(4, reason->get<std::string>());
                    k.bind(5, rowText(*was->second));
                    k.exec();
                }
                continue;
            }
            applyRow(*t, *row, cache, clockOffset, true, nullptr, &counters);
            applied = true;
        }
    }
    if (applied) applyCounters(counters);
    tx.commit();
    return applied;
}

}  // namespace tankora
