#pragma once
// A thin RAII layer over libpq: a result that clears itself, a connection that prepares
// each statement once and throws on failure, a transaction that rolls back unless
// committed, and a fixed-size pool of connections per process.
#include <libpq-fe.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace tankora::server::pg {

// A failed statement; `sqlState` is PostgreSQL's five-character code ("23505" for a
// unique violation), empty when the connection itself failed.
struct Error : std::runtime_error {
    Error(const std::string& what, std::string state)
        : std::runtime_error(what), sqlState(std::move(state)) {}
    std::string sqlState;
};

// A statement parameter in text form; std::nullopt is SQL NULL.
class Param {
  public:
    Param(std::nullptr_t) {}
    Param(const std::string& s) : v_(s) {}
    Param(const char* s) : v_(std::string(s)) {}
    Param(int64_t n) : v_(std::to_string(n)) {}
    Param(int n) : v_(std::to_string(n)) {}
    Param(bool b) : v_(b ? "t" : "f") {}
    const char* c_str() const { return v_ ? v_->c_str() : nullptr; }

  private:
    std::optional<std::string> v_;
};

class Result {
  public:
    explicit Result(PGresult* r) : r_(r) {}
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result() {
        if (r_) PQclear(r_);
    }

    int rows() const { return PQntuples(r_); }
    bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    std::string text(int row, int col) const { return PQgetvalue(r_, row, col); }
    int64_t int64(int row, int col) const { return std::stoll(PQgetvalue(r_, row, col)); }
    bool boolean(int row, int col) const { return PQgetvalue(r_, row, col)[0] == 't'; }

  private:
    PGresult* r_;
};

class Connection {
  public:
    // Throws Error when the database cannot be reached.
    explicit Connection(const std::string& conninfo);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs `sql` ($1, $2 ... for the parameters), prepared once per connection.
    Result exec(const std::string& sql, const std::vector<Param>& params = {});
    // Sends `sql` as exec does, without waiting for it: the database works on it while
    // the caller makes the next one. Its result (a failure is thrown) is taken by the next
    // call on the connection, or by finish().
    void send(const std::string& sql, const std::vector<Param>& params = {});
    // Waits for a statement sent and not yet answered; throws its failure.
    void finish();
    // Runs a script of several statements without parameters (migrations).
    void script(const std::string& sql);
    bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }

  private:
    friend class Transaction;
    friend class Pool;
    Result check(PGresult* r);
    const std::string& prepare(const std::string& sql, size_t params);
    // The answer of what send() sent, dropped: for a rollback, which must go whatever it was.
    void drop();
    PGconn* conn_ = nullptr;
    bool sent_ = false;
    std::unordered_map<std::string, std::string> prepared_;  // sql -> statement name
};

// BEGIN on construction; ROLLBACK on destruction unless commit() ran.
class Transaction {
  public:
    explicit Transaction(Connection& c) : c_(c) { c_.script("BEGIN"); }
    ~Transaction();
    void commit() {
        // A statement sent and not yet answered fails here, while a rollback still follows.
        c_.finish();
        done_ = true;
        c_.script("COMMIT");
    }

  private:
    Connection& c_;
    bool done_ = false;
};

class Pool {
  public:
    // Opens the first connection at once, so that an unreachable database is a start-up
    // error; the others as requests need them, up to `size`. A request waits at most
    // `waitMs` for a connection.
    Pool(std::string conninfo, int size, int waitMs = 10000);

    class Lease {
      public:
        Lease(Pool& pool, std::unique_ptr<Connection> c) : pool_(pool), c_(std::move(c)) {}
        Lease(Lease&&) = default;
        ~Lease() { pool_.giveBack(std::move(c_)); }
        Connection& operator*() { return *c_; }
        Connection* operator->() { return c_.get(); }

      private:
        Pool& pool_;
        std::unique_ptr<Connection> c_;
    };
    // Waits for an idle connection, or opens one while the pool is below its size; throws
    // BusyError (store.h) when none is free within the wait.
    Lease acquire();
    int waitMs() const { return waitMs_; }

  private:
    void giveBack(std::unique_ptr<Connection> c);
    std::string conninfo_;
    int size_;
    int waitMs_;
    int open_ = 0;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<std::unique_ptr<Connection>> free_;
};

}  // namespace tankora::server::pg
