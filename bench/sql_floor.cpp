/*
 * Collects the statements a call runs on a sqlite3 connection, with their bound values written
 * into the text, and runs them again without anything else around them. statementsOf hooks
 * onProfile onto the connection with a local vector as its context, runs the call, then unhooks
 * whether the call returns or throws. runBare prepares each collected statement, steps it to the
 * end and reads every column.
 */
#include "sql_floor.h"

#include <stdexcept>

namespace tankora::bench {

namespace {

// The profile event comes as each statement finishes, so the list follows finishing order; other
// trace kinds are ignored, and a null expansion adds nothing.
int onProfile(unsigned kind, void* ctx, void* p, void*) {
    if (kind != SQLITE_TRACE_PROFILE) return 0;
    auto* out = static_cast<std::vector<std::string>*>(ctx);
    if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p))) {
        out->emplace_back(sql);
        sqlite3_free(sql);
    }
    return 0;
}

}  // namespace

std::vector<std::string> statementsOf(sqlite3* db, const std::function<void()>& call) {
    std::vector<std::string> out;
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, onProfile, &out);
    try {
        call();
    } catch (...) {
        // Unhooks before rethrowing, since the hook's context is the local vector that is about to
        // go out of scope.
        sqlite3_trace_v2(db, 0, nullptr, nullptr);
        throw;
    }
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    return out;
}

long long runBare(sqlite3* db, const std::vector<std::string>& statements) {
    long long rows = 0;
    for (const std::string& sql : statements) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("bare statement failed: ") + sqlite3_errmsg(db));
        const int cols = sqlite3_column_count(st);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < cols; ++c) {
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER:
                        // Each read value is folded into the count through a term that is zero for
                        // ordinary values, so every read has a use.
                        rows += sqlite3_column_int64(st, c) & 0;
                        break;
                    case SQLITE_FLOAT:
                        rows += sqlite3_column_double(st, c) > 1e300 ? 1 : 0;
                        break;
                    case SQLITE_TEXT:
                        // Text first, then its length, as sqlite3 asks.
                        rows += sqlite3_column_text(st, c) == nullptr ? 1 : 0;
                        rows += sqlite3_column_bytes(st, c) < 0 ? 1 : 0;
                        break;
                    default:
                        break;
                }
            }
        }
        // Finalizes before checking rc so the statement is freed even when the error is thrown.
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("bare statement failed: ") + sqlite3_errmsg(db));
    }
    return rows;
}

}  // namespace tankora::bench
