#pragma once
// Prepared statements of the shop's open database, kept for the next call that runs the
// same SQL text. Preparing is a large part of a short read, and of a write all the more:
// every trigger a statement fires is compiled with it.
#include <QString>

#include <cstdint>
#include <list>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace SQLite {
class Database;
}

namespace tankora {

namespace detail {
struct CachedStatement {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;  // lent out to a DbStatement
};
}  // namespace detail

// One statement of `db`, to bind, step and read through handle(). On the connection
// AppDb holds open it is borrowed from that connection's cache (prepared on first use);
// on any other connection, or while the cached one of the same text is in use (a nested
// call), it is prepared for this use alone. It goes back reset, its bindings cleared,
// when this object ends. Failures throw SQLite::Exception, as SQLiteCpp's statement does.
class DbStatement {
  public:
    DbStatement(SQLite::Database& db, const std::string& sql);
    ~DbStatement();
    DbStatement(const DbStatement&) = delete;
    DbStatement& operator=(const DbStatement&) = delete;

    // 1-based parameter `index`.
    void bind(int index, qint64 value);
    void bind(int index, double value);
    void bind(int index, const QString& value);
    void bindNull(int index);

    // One step: true when it gave a row, false at the end.
    bool step();
    // Runs a statement that gives no rows to its end; the number of rows it changed.
    int exec();

    sqlite3_stmt* handle() const { return stmt_; }

  private:
    void check(int rc) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::uint64_t generation_ = 0;  // of the cache it came from; 0: its own
    std::list<detail::CachedStatement>::iterator entry_;
};

namespace db_statements {
// The cache of `db`, AppDb's connection just opened: starts empty.
void attach(SQLite::Database& db);
// Finalises every cached statement before the connection closes; a statement still in
// use is finalised by its holder. Nothing is cached until the next attach.
void detach();
// Statements the cache holds now, lent out or not.
int cachedCount();
}  // namespace db_statements

}  // namespace tankora
