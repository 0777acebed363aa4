#include "pg.h"

#include "store.h"

#include <chrono>

namespace tankora::server::pg {
namespace {

std::string trimmed(const char* message) {
    std::string s = message ? message : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

Connection::Connection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        // libpq's message names host and port, never the password.
        const std::string why = conn_ ? trimmed(PQerrorMessage(conn_)) : "out of memory";
        if (conn_) PQfinish(conn_);
        conn_ = nullptr;
        throw Error("cannot reach the PostgreSQL database: " + why, "");
    }
    // Notices (such as "relation already exists, skipping") are not for the server's log.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

Connection::~Connection() {
    if (conn_) PQfinish(conn_);
}

Result Connection::check(PGresult* r) {
    const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return Result(r);
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    Error e(trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_)), state ? state : "");
    if (r) PQclear(r);
    throw e;
}

const std::string& Connection::prepare(const std::string& sql, size_t params) {
    finish();
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
        const std::string name = "s" + std::to_string(prepared_.size());
        check(PQprepare(conn_, name.c_str(), sql.c_str(), int(params), nullptr));
        it = prepared_.emplace(sql, name).first;
    }
    return it->second;
}

Result Connection::exec(const std::string& sql, const std::vector<Param>& params) {
    const std::string& name = prepare(sql, params.size());
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const Param& p : params) values.push_back(p.c_str());
    return check(PQexecPrepared(conn_, name.c_str(), int(values.size()), values.data(), nullptr, nullptr, 0));
}

void Connection::send(const std::string& sql, const std::vector<Param>& params) {
    const std::string& name = prepare(sql, params.size());
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const Param& p : params) values.push_back(p.c_str());
    // libpq copies the parameters into its buffer here, so they need not outlive the call.
    if (!PQsendQueryPrepared(conn_, name.c_str(), int(values.size()), values.data(), nullptr, nullptr, 0))
        throw Error(trimmed(PQerrorMessage(conn_)), "");
    sent_ = true;
}

void Connection::finish() {
    if (!sent_) return;
    sent_ = false;
    // One result, then the null that ends it; the first failure is the one thrown.
    std::optional<Error> failed;
    while (PGresult* r = PQgetResult(conn_)) {
        try {
            (void)check(r);
        } catch (const Error& e) {
            if (!failed) failed = e;
        }
    }
    if (failed) throw *failed;
}

void Connection::drop() {
    try {
        finish();
    } catch (const Error&) {
        // A rollback follows, whatever the statement's fate.
    }
}

void Connection::script(const std::string& sql) {
    finish();
    check(PQexec(conn_, sql.c_str()));
}

Transaction::~Transaction() {
    c_.drop();
    if (done_ || c_.broken()) return;
    try {
        c_.script("ROLLBACK");
    } catch (const Error&) {
        // The connection went away: the server rolls the transaction back itself.
    }
}

Pool::Pool(std::string conninfo, int size, int waitMs)
    : conninfo_(std::move(conninfo)), size_(std::max(1, size)), waitMs_(std::max(1, waitMs)) {
    free_.push_back(std::make_unique<Connection>(conninfo_));
    open_ = 1;
}

Pool::Lease Pool::acquire() {
    std::unique_lock lock(mutex_);
    if (!idle_.wait_for(lock, std::chrono::milliseconds(waitMs_), [&] { return !free_.empty() || open_ < size_; }))
        throw BusyError("no database connection was free");
    if (!free_.empty()) {
        auto c = std::move(free_.back());
        free_.pop_back();
        return Lease(*this, std::move(c));
    }
    ++open_;
    lock.unlock();
    try {
        return Lease(*this, std::make_unique<Connection>(conninfo_));
    } catch (...) {
        lock.lock();
        --open_;
        idle_.notify_one();
        throw;
    }
}

void Pool::giveBack(std::unique_ptr<Connection> c) {
    if (!c) return;
    c->drop();
    std::lock_guard lock(mutex_);
    // A broken connection (the database restarted) is dropped; the next request opens
    // a fresh one.
    if (c->broken())
        --open_;
    else
        free_.push_back(std::move(c));
    idle_.notify_one();
}

}  // namespace tankora::server::pg
