#pragma once
// The rules by which the service takes a shop's changes: time in the server's clock,
// the merge of each pushed row in its fixed order, parents that were deleted, document
// numbers given here, and the import of a whole snapshot.
#include "sync_tx.h"

#include <sync_wire.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tankora::server {

using json = nlohmann::ordered_json;

// A pushed time in the server's clock: shifted by `shift`, never past `now`; the factory
// times 0 and 1 stay as they are.
int64_t serverTime(int64_t t, int64_t shift, int64_t now);

// A stored row in wire form: uid, updated_at, the columns in order, deleted 0; or the
// three members of a tombstone.
json wireRow(const wire::Table& t, const SyncRow& r);

struct MergeOutcome {
    json rejected = json::array();
    int64_t accepted = 0;
};

// The numbers the shop's rows of each numbered table carry, tombstones' too, read once
// a table and kept up as rows take numbers: a file import asks whether a number is taken
// for each row, and a scan of the table for each would make it quadratic.
class TakenNumbers {
  public:
    explicit TakenNumbers(SyncTx& tx) : tx_(tx) {}
    // Whether a row of `table` other than `uid` carries `no`.
    bool taken(const std::string& table, int64_t no, const std::string& uid);
    // Row `uid` of `table` carries `no` from now on.
    void take(const std::string& table, int64_t no, const std::string& uid);

  private:
    std::unordered_multimap<int64_t, std::string>& of(const std::string& table);
    SyncTx& tx_;
    std::map<std::string, std::unordered_multimap<int64_t, std::string>> byTable_;
};

struct MergeOptions {
    std::string role = "owner";
    // The pushing login: the rows it makes carry it.
    int64_t userId = 0;
    int64_t shift = 0;
    int64_t now = 0;
    // A file import: rows keep a number still unused in the shop, as `taken` knows.
    bool keepNumbers = false;
    TakenNumbers* taken = nullptr;
};

// Merges `changes` (table -> list of wire rows, tables known) into the shop, tables in
// parent-before-child order and each list in its order.
MergeOutcome mergeChanges(SyncTx& tx, const json& changes, const MergeOptions& opt);

// A pushed or imported profile: taken when its stamp is not older than the stored one.
// Its stamp stays in the device's clock. False when it was refused.
bool mergeProfile(SyncTx& tx, const json& profile, int64_t stamp);

// Milliseconds of an ISO-8601 UTC text ("2026-05-01T10:00:00.123Z"); -1 when it is none.
int64_t parseIsoUtc(const std::string& text);

// The import of a checked snapshot, fed one row at a time (the body is never whole in
// memory). "replace" is the upload join: the shop becomes the snapshot, rows not in it
// become tombstones, every row is written with its number, counters are set from the
// largest numbers the shop's rows then keep, and rows without a number get one after the returned version, so the
// uploader's next pull brings them. "merge" is the web data file's import: the push rules
// over the snapshot's rows, keeping numbers still unused in the shop.
class SnapshotImport {
  public:
    SnapshotImport(SyncTx& tx, bool replace, int64_t exportedAt, int64_t now);
    void row(const wire::Table& t, const json& row);
    // The profile from `shop` (may be null), then for a replace the removals and the
    // numbers. Returns the version the uploader's cursor takes.
    int64_t finish(const json& shop);

  private:
    SyncTx& tx_;
    bool replace_;
    int64_t now_;
    int64_t startVersion_;
    TakenNumbers taken_;
    MergeOptions opt_;
    MergeOutcome merged_;
    // Rows of a replace still without a number: their uids by table, in the order they came.
    std::map<std::string, std::vector<std::string>> unnumbered_;
    // Rows of a merge not merged yet, all of one table.
    static constexpr size_t kBatch = 500;
    std::vector<std::pair<const wire::Table*, json>> batch_;
    void mergeBatch();
    // The numbers of each prefix a replace's rows keep: each once.
    std::map<std::string, std::unordered_set<int64_t>> numbersSeen_;
};

}  // namespace tankora::server
