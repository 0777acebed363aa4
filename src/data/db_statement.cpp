#include "data/db_statement.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <mutex>
#include <string_view>
#include <unordered_map>

namespace tankora {

namespace {

// Enough for every statement text the repository builds (a few dozen); texts made on
// the fly (searches spliced with LIKE or instr) push out the least recently used.
constexpr std::size_t kMaxCached = 128;

struct Cache {
    std::mutex mutex;
    SQLite::Database* db = nullptr;              // the connection it serves; null: none
    std::uint64_t generation = 0;                // grows at every attach
    std::list<detail::CachedStatement> entries;  // most recently used first
    std::unordered_map<std::string_view, std::list<detail::CachedStatement>::iterator> bySql;

    void dropIdle(bool all) {
        for (auto it = entries.end(); it != entries.begin();) {
            --it;
            if (!all && entries.size() <= kMaxCached) return;
            if (it->busy) continue;
            bySql.erase(it->sql);
            sqlite3_finalize(it->stmt);
            it = entries.erase(it);
        }
    }
};

// Never destroyed: AppDb closes its connection (and so empties the cache) from static
// destructors, in whatever order they run.
Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql, unsigned flags) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql.data(), int(sql.size()), flags, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        throw SQLite::Exception(db, rc);
    }
    // A text of only blanks or comments prepares to nothing; there is nothing to run.
    if (!st) throw SQLite::Exception("Statement was not prepared.");
    return st;
}

}  // namespace

DbStatement::DbStatement(SQLite::Database& db, const std::string& sql) : db_(db.getHandle()) {
    Cache& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (c.db == &db) {
            bool lent = true;
            const auto found = c.bySql.find(sql);
            if (found == c.bySql.end()) {
                c.entries.push_front({sql, prepare(db_, sql, SQLITE_PREPARE_PERSISTENT), true});
                entry_ = c.entries.begin();
                c.bySql.emplace(entry_->sql, entry_);
                c.dropIdle(false);
            } else if (!found->second->busy) {
                entry_ = found->second;
                entry_->busy = true;
                c.entries.splice(c.entries.begin(), c.entries, entry_);
            } else {
                // The same text is being stepped further up the call: a fresh one, not kept.
                lent = false;
            }
            if (lent) {
                stmt_ = entry_->stmt;
                generation_ = c.generation;
                return;
            }
        }
    }
    stmt_ = prepare(db_, sql, 0);
}

DbStatement::~DbStatement() {
    // Reset ends a read still under way (its lock with it); the error of a failed step
    // comes back here again and was thrown already.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (generation_ != 0) {
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        if (c.db && c.generation == generation_) {
            entry_->busy = false;
            return;
        }
    }
    // Its own, or its cache was emptied while it was in use.
    sqlite3_finalize(stmt_);
}

void DbStatement::check(int rc) const {
    if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
}

void DbStatement::bind(int index, qint64 value) {
    check(sqlite3_bind_int64(stmt_, index, value));
}

void DbStatement::bind(int index, double value) {
    check(sqlite3_bind_double(stmt_, index, value));
}

void DbStatement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    check(sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
}

void DbStatement::bindNull(int index) {
    check(sqlite3_bind_null(stmt_, index));
}

bool DbStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(db_, rc);
}

int DbStatement::exec() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) throw SQLite::Exception("exec() does not expect results. Use executeStep.");
    if (rc != SQLITE_DONE) throw SQLite::Exception(db_, rc);
    return sqlite3_changes(db_);
}

namespace db_statements {

void attach(SQLite::Database& db) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.dropIdle(true);
    c.entries.clear();  // lent ones stay with their holders, who finalise them
    c.bySql.clear();
    c.db = &db;
    ++c.generation;
}

void detach() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.dropIdle(true);
    c.entries.clear();
    c.bySql.clear();
    c.db = nullptr;
    ++c.generation;
}

int cachedCount() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    return int(c.entries.size());
}

}  // namespace db_statements

}  // namespace tankora
