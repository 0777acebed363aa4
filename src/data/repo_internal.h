#pragma once
// The repository's own frame: transactions, errors, number checks, dates, rounding and the
// bookkeeping of stock, held cylinders, prices and document numbers that every shop
// operation shares. For the repository's code (repo.cpp, repo_<area>.cpp) and its tests
// only; screens and the layers above use the operations of data/repo.h.
#include <QString>

#include <SQLiteCpp/SQLiteCpp.h>
#include <SQLiteCpp/Savepoint.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>

#include "data/repo.h"
#include "data/row.h"

namespace tankora::repo_detail {

// ---- Shared helpers ------------------------------------------------------------------

// `v` at 2 decimals: times 100, nearest whole number with halves away from zero,
// divided by 100. A half is judged on the decimal the double stands for, so 1.005
// and 2.675 go up like 0.125 does (binary doubles hold them a hair below the half).
// Values too large to carry cents, infinities and NaN come back unchanged.
double r2(double v);

// Rebuilds the stock counters (cylinder_types.full_qty/empty_qty) and the held
// cylinders cache (customer_cylinders) from the moves, and the shop's kept counts and
// the customers' kept opening balances from their rows. Runs inside the caller's
// transaction; the sync engine calls it after applying server rows.
void recomputeCounters(SQLite::Database& tx);

// ---- Bookkeeping -------------------------------------------------------------------

// The open database (opened on first use).
SQLite::Database& db();

// Runs `body(db)` inside one transaction, commits, then calls Repo::changed() exactly
// once, also when the body found nothing to change. When the body or the commit throws,
// everything rolls back, the hook is not called and the error passes on unchanged.
// Returns what the body returns.
template <class F>
std::invoke_result_t<F&, SQLite::Database&> write(F body);

// Commits `tx`. A commit can fail after its save has reached the file: with the journal
// removed, SQLite syncs the shop's folder and reports a failure of that sync (a failing
// drive, a USB or network disk) as the commit's error. So when a failed commit has ended
// the transaction, `landed(d)` reads the file again (SQLite first rolls back a journal
// left behind) and tells whether the save is there; then the commit counts as done. When
// it is not there, or cannot be read, the commit's error passes on.
void commit(SQLite::Database& d, SQLite::Transaction& tx, const std::function<bool(SQLite::Database&)>& landed);

// write() for a save the file can be asked about: after a failed commit, `landed(d)`
// gives the save's result (an optional, or for a body without result anything that
// tests true) when the save is in the file, and the write then counts as done (commit()).
template <class F, class L>
std::invoke_result_t<F&, SQLite::Database&> write(F body, L landed);

// The row id of `table`'s row `uid`; nothing when none has it.
std::optional<qint64> idOfUid(SQLite::Database& ex, const char* table, const QString& uid);

// write() for a new document of `table` that carries `uid` (made when its form opened):
// a save tried again after an error stores nothing twice but gives the stored row's id,
// and after a failed commit the document is looked up by its uid. `body` stores the
// document under that uid and gives its id (or nothing).
template <class F>
std::invoke_result_t<F&, SQLite::Database&> writeDoc(const char* table, const QString& uid, F body);

// `uid`, or a fresh one when it is empty.
QString uidOr(const QString& uid);

// True when row `id` of `table` holds every value of `cols`: the landed check of an edit.
bool rowHolds(SQLite::Database& ex, const char* table, qint64 id, const DbColumns& cols);

// The landed check of a delete-or-archive of row `id` of `table` (with an `active`
// column): the answer the write gave (true: deleted, false: archived) when the file shows
// it, else nothing. `deleted` is the branch the write took.
std::optional<bool> deletedOrArchived(SQLite::Database& ex, const char* table, qint64 id, bool deleted);

// Benchmarks only (the shop generator): while one lives on this thread, every write()
// runs inside one open transaction, which flush() and finish() commit; a scope that
// ends unfinished rolls back what followed the last commit. A write that fails breaks
// the batch: flush() and finish() then throw and the scope's end rolls back, so a file
// never keeps part of a write. (A savepoint per write would undo that write alone, but
// costs its copies of every page the write touches.) Files filled this way hold
// exactly what the same writes one by one leave; only the commits are fewer.
class BatchScope {
  public:
    explicit BatchScope(SQLite::Database& db);
    ~BatchScope();
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;
    // Commits what was written so far and opens the next transaction.
    void flush();
    // Commits what was written so far; the writes that follow commit one by one again
    // once the scope ends.
    void finish();
    // True while a scope lives on this thread.
    static bool active();
    // Called by write() when its body failed inside the scope.
    static void writeFailed();

  private:
    SQLite::Database& db_;
    bool open_ = true;
};

// Throws RepoError of text key `key`.
[[noreturn]] void fail(const char* key);

// The parties and types a new sale, payment, return or purchase names, checked inside its
// transaction. One deleted since the form loaded would leave rows pointing at nothing;
// one archived (hidden) meanwhile is in no list, picker or total, so what he owes, or
// is owed, would be out of sight. Each throws RepoError naming him and saying what to do.
void requireCustomer(SQLite::Database& tx, qint64 customerId);
void requireSupplier(SQLite::Database& tx, qint64 supplierId);
// A type of a new sale or purchase line (`shown` is the name the form showed, for the
// words of a type that is gone); `activeOnly` false lets a hidden type through (the
// empties a customer still holds of one come back all the same). Returns its row.
Row requireType(SQLite::Database& tx, std::optional<qint64> typeId, const QString& shown,
                bool activeOnly = true);
// A type named by id alone (stock screens) that is not stored.
[[noreturn]] void failTypeGone(const QString& shown = QString());

// The largest count (cylinders, quantities) and amount (money, kilograms) a write
// takes. No field lets more through; past them the books' sums overflow, and a
// non-finite amount would turn every total it joins into nonsense.
inline constexpr qint64 kMaxCount = 1'000'000'000;
inline constexpr double kMaxAmount = 1e15;
// Throws RepoError "number_out_of_range", naming the number and the limit, unless every count lies within
// +-kMaxCount and every amount is finite and within +-kMaxAmount. Run before the write begins.
void checkNumbers(std::initializer_list<qint64> counts, std::initializer_list<double> amounts = {});

// The current local time as a stored date text.
QString now();

// Gives row `id` of `table` ("sales", "payments" or "purchases") its document number:
// one more than the table's highest, but never less than the row id. Does nothing
// while Repo::serverNumbering() is on. Run right after the insert, on the same executor.
void number(SQLite::Database& ex, const char* table, qint64 id);
// The `no` of row `id` of `table`; nothing when the row is missing or unnumbered.
std::optional<qint64> docNo(SQLite::Database& tx, const char* table, qint64 id);

// Writes one stock move (kg delta at 2 decimals); nothing when all three deltas are
// 0. The caller changes the counters by the same deltas in the same transaction. An
// empty `uid` leaves the move a fresh one.
void move(SQLite::Database& tx, qint64 typeId, qint64 fullDelta, qint64 emptyDelta, const QString& reason,
          const QString& date, const QString& ref = QString(), double kgDelta = 0, const QString& uid = QString());
// Writes one held move and adds it to the customer_cylinders cache (which may go
// negative); nothing when both deltas are 0.
void addHeld(SQLite::Database& tx, qint64 customerId, qint64 typeId, qint64 qtyDelta, const QString& reason,
             const QString& date, double depositDelta, const QString& ref = QString());
// Inserts one price_history row.
void logPrice(SQLite::Database& tx, qint64 typeId, const QString& kind, const QString& date, double oldPrice,
              double newPrice, const QString& note = QString());
// The loose gas in stock of a type: the sum of its kg deltas at 2 decimals (0 when none).
double gasOf(SQLite::Database& tx, qint64 typeId);

// ---- template definitions ----------------------------------------------------------

template <class F>
std::invoke_result_t<F&, SQLite::Database&> write(F body) {
    using R = std::invoke_result_t<F&, SQLite::Database&>;
    SQLite::Database& d = db();
    if (BatchScope::active()) {
        try {
            if constexpr (std::is_void_v<R>) {
                body(d);
                Repo::changed();
                return;
            } else {
                R result = body(d);
                Repo::changed();
                return result;
            }
        } catch (...) {
            BatchScope::writeFailed();
            throw;
        }
    }
    SQLite::Transaction tx(d);
    if constexpr (std::is_void_v<R>) {
        body(d);
        tx.commit();
        Repo::changed();
    } else {
        R result = body(d);
        tx.commit();
        Repo::changed();
        return result;
    }
}

template <class F, class L>
std::invoke_result_t<F&, SQLite::Database&> write(F body, L landed) {
    using R = std::invoke_result_t<F&, SQLite::Database&>;
    if (BatchScope::active()) return write(std::move(body));
    SQLite::Database& d = db();
    SQLite::Transaction tx(d);
    if constexpr (std::is_void_v<R>) {
        body(d);
        commit(d, tx, [&](SQLite::Database& ex) { return bool(landed(ex)); });
        Repo::changed();
    } else {
        R result = body(d);
        commit(d, tx, [&](SQLite::Database& ex) {
            std::optional<R> kept = landed(ex);
            if (kept) result = *kept;
            return kept.has_value();
        });
        Repo::changed();
        return result;
    }
}

template <class F>
std::invoke_result_t<F&, SQLite::Database&> writeDoc(const char* table, const QString& uid, F body) {
    using R = std::invoke_result_t<F&, SQLite::Database&>;
    static_assert(std::is_void_v<R> || std::is_same_v<R, qint64>, "a document's save gives its id or nothing");
    return write(
        [&](SQLite::Database& tx) -> R {
            // Stored by an earlier try that was reported failed: nothing more to write.
            if (const std::optional<qint64> id = idOfUid(tx, table, uid)) {
                if constexpr (std::is_void_v<R>)
                    return;
                else
                    return *id;
            }
            return body(tx);
        },
        [&](SQLite::Database& ex) { return idOfUid(ex, table, uid); });
}

}  // namespace tankora::repo_detail
