#pragma once
// One write transaction on a shop's change log, the primitives the merge rules are made
// of. A store opens it (Store::syncTransaction), so the same rules run on every engine.
#include "store.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tankora::server {

class SyncTx {
  public:
    virtual ~SyncTx() = default;

    virtual std::optional<SyncRow> row(const std::string& table, const std::string& uid) = 0;
    // Writes `row` (live or tombstone) under the shop's next version, which it sets. A
    // tombstone keeps the number its row held (not sent in a pull).
    virtual void put(SyncRow& row) = 0;
    // The next document number of `prefix` ("S", "R", "P"); 0, the counter untouched,
    // when it has given wire::kNumberMax, the last number a client holds.
    virtual int64_t nextNumber(const std::string& prefix) = 0;
    // Raises the counter of `prefix` to `atLeast` when it is lower.
    virtual void raiseCounter(const std::string& prefix, int64_t atLeast) = 0;
    // Sets the counter of `prefix` to `last`, lower or higher.
    virtual void setCounter(const std::string& prefix, int64_t last) = 0;
    // The uid and number of every row of `table` that carries a whole number, or did
    // before it was deleted; rows written earlier in this transaction included.
    virtual std::vector<std::pair<std::string, int64_t>> numbers(const std::string& table) = 0;
    // The table and uid of every live row whose version is at most `upTo`.
    virtual std::vector<std::pair<std::string, std::string>> liveKeys(int64_t upTo) = 0;
    // The live rows of `table` whose text column `member` (its wire name) holds one of
    // `values`; rows written earlier in this transaction included. A scan of the table's
    // rows: for the checks of a salesman's push that its own rows cannot answer.
    virtual std::vector<SyncRow> liveRowsWhere(const std::string& table, const std::string& member,
                                               const std::vector<std::string>& values) = 0;
    // Whether a live row of one of `tables`, but those named in `except` ("table|uid"),
    // holds `uid` in `member`, "customer_uid" or "supplier_uid"; rows written earlier in
    // this transaction included. Read through the stores' index on those two links, and
    // ended at the first row found: never a walk through the shop's history.
    virtual bool liveRowNames(const std::vector<std::string>& tables, const std::string& member,
                              const std::string& uid, const std::vector<std::string>& except) = 0;
    // Gives the rows `uids` of `table`, live rows this transaction wrote, the next numbers
    // of the table's prefix in that order, each with a new version: one step for them all
    // where the store can, never a counter update per row. Throws when the counter has
    // too few numbers left.
    virtual void numberRows(const std::string& table, const std::vector<std::string>& uids);
    // A hint: the rows of `keys` (table and uid) are about to be read. A store whose reads
    // cost a round trip each reads them in one; by default nothing happens.
    virtual void prefetch(const std::vector<std::pair<std::string, std::string>>& keys) { (void)keys; }
    // Writes what the store holds of this transaction in memory still (invisible to
    // readers as the rest): for the tests' hold, which stops the writer with all its rows
    // written. By default nothing is held.
    virtual void settle() {}
    // The upload named `id` is taken in this transaction, its cursor `version`: a store
    // that keeps uploads' states where every process sees them marks it in the same
    // commit, so that it reads as taken exactly when it was. By default nothing happens.
    virtual void uploadTaken(const std::string& id, int64_t version) {
        (void)id;
        (void)version;
    }
    virtual Shop shop() = 0;
    // The profile columns of `profile` (name .. receipt_note, profileUpdatedAt).
    virtual void setProfile(const Shop& profile) = 0;
};

}  // namespace tankora::server
