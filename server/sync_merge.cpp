#include "sync_merge.h"

#include <wire_limits.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <stdexcept>

namespace tankora::server {
namespace {

// What a salesman may insert and update; the other tables, and every deletion, are the
// owner's and the manager's.
bool salesmanWrites(std::string_view table) {
    for (std::string_view t :
         {"customers", "sales", "sale_items", "payments", "cylinder_returns", "stock_moves", "held_moves"})
        if (t == table) return true;
    return false;
}

// The stored columns of a complete wire row, in column order.
json dataOf(const wire::Table& t, const json& row) {
    json data = json::object();
    for (const wire::Column& c : t.columns) data[std::string(c.wire)] = row.at(std::string(c.wire));
    return data;
}

bool sameContent(const json& a, const json& b) {
    for (const auto& [k, v] : a.items())
        if (k != "no" && (!b.contains(k) || b.at(k) != v)) return false;
    for (const auto& [k, v] : b.items())
        if (k != "no" && !a.contains(k)) return false;
    return true;
}

// The next number of `prefix`. Numbers stay below 2^53, what every JSON client holds
// exactly; a counter that got there gives none rather than one a client would misread.
int64_t nextNumber(SyncTx& tx, const std::string& prefix) {
    const int64_t no = tx.nextNumber(prefix);
    if (no < 1 || no > wire::kNumberMax)
        throw std::runtime_error("the shop's numbers of " + prefix + " ran out");
    return no;
}

json tombstoneOf(const std::string& uid, int64_t at) {
    return {{"uid", uid}, {"updated_at", at}, {"deleted", 1}};
}

class Merger {
  public:
    Merger(SyncTx& tx, const MergeOptions& opt, MergeOutcome& out) : tx_(tx), opt_(opt), out_(out) {}

    void row(const wire::Table& t, const json& pushed) {
        const bool tomb = pushed.is_object() && wire::isTombstone(pushed);
        std::string uid;
        if (pushed.is_object() && pushed.contains("uid") && pushed["uid"].is_string()) uid = pushed["uid"];
        // 1. Malformed: the pusher gives its change up. A time outside the years the
        // service takes is one too.
        if (!wire::checkRow(t, pushed, !tomb).empty() || !pushed.contains("updated_at") ||
            !wire::validTime(pushed["updated_at"].get<int64_t>())) {
            reject(t, uid);
            return;
        }
        const auto stored = tx_.row(std::string(t.name), uid);
        // 2. The role forbids it: the pusher puts the server's row back.
        if (opt_.role == "salesman" && (tomb || !salesmanWrites(t.name))) {
            reject(t, uid, stored);
            return;
        }
        // 3. Deletion wins.
        if (stored && stored->deleted) {
            reject(t, uid, stored);
            return;
        }
        const int64_t at = serverTime(pushed["updated_at"].get<int64_t>(), opt_.shift, opt_.now);
        // 4. A deletion is always taken, also for a uid never seen (idempotent, small).
        if (tomb) {
            SyncRow r{std::string(t.name), uid, 0, at, true, nullptr};
            tx_.put(r);
            ++out_.accepted;
            return;
        }
        json data = dataOf(t, pushed);
        // A parent deleted here: an optional link is cut (money records survive), a
        // required one takes the child along.
        bool cut = false;
        for (const wire::Column& c : t.columns) {
            const json& p = data[std::string(c.wire)];
            if (!c.isForeignKey() || !p.is_string()) continue;
            const auto parent = tx_.row(std::string(c.parent), p.get<std::string>());
            if (!parent || !parent->deleted) continue;
            if (c.notNull) {
                out_.rejected.push_back(
                    {{"table", std::string(t.name)}, {"uid", uid}, {"row", tombstoneOf(uid, opt_.now)}});
                return;
            }
            data[std::string(c.wire)] = nullptr;
            cut = true;
        }
        SyncRow r{std::string(t.name), uid, 0, at, false, std::move(data)};
        if (!stored) {
            // 5. New.
            number(t, r, pushed, nullptr);
        } else if (sameContent(stored->data, r.data)) {
            // 6. A retried push: nothing changes, nothing is refused.
            ++out_.accepted;
            return;
        } else if (at >= stored->updatedAt) {
            // 7. Newer or as new.
            number(t, r, pushed, &*stored);
        } else {
            // 8. Stale.
            reject(t, uid, stored);
            return;
        }
        tx_.put(r);
        ++out_.accepted;
        if (cut)
            out_.rejected.push_back({{"table", std::string(t.name)}, {"uid", uid}, {"row", wireRow(t, r)}});
    }

  private:
    // Numbers are the server's: a row keeps the one it has here, else takes the next;
    // a file import keeps its own while no other row has it.
    void number(const wire::Table& t, SyncRow& r, const json& pushed, const SyncRow* stored) {
        if (t.prefix.empty()) return;
        const std::string prefix(t.prefix);
        if (stored && stored->data.contains("no") && stored->data["no"].is_number_integer()) {
            r.data["no"] = stored->data["no"];
            return;
        }
        if (opt_.keepNumbers && pushed["no"].is_number_integer() && pushed["no"].get<int64_t>() > 0 &&
            !tx_.numberTaken(std::string(t.name), pushed["no"].get<int64_t>(), r.uid)) {
            r.data["no"] = pushed["no"];
            tx_.raiseCounter(prefix, pushed["no"].get<int64_t>());
            return;
        }
        r.data["no"] = nextNumber(tx_, prefix);
    }

    void reject(const wire::Table& t, const std::string& uid, const std::optional<SyncRow>& server = {}) {
        json e = {{"table", std::string(t.name)}, {"uid", uid}};
        if (server) e["row"] = wireRow(t, *server);
        out_.rejected.push_back(std::move(e));
    }

    SyncTx& tx_;
    const MergeOptions& opt_;
    MergeOutcome& out_;
};

}  // namespace

int64_t serverTime(int64_t t, int64_t shift, int64_t now) {
    if (t <= 1) return t;
    // Checked: the callers bound their times, but a sum past int64 is undefined. Never
    // before the years the service takes, nor past its own now.
    int64_t shifted = 0;
    if (__builtin_add_overflow(t, shift, &shifted)) shifted = shift > 0 ? now : wire::kTimeMin;
    return std::min(std::max(shifted, wire::kTimeMin), now);
}

json wireRow(const wire::Table& t, const SyncRow& r) {
    if (r.deleted) return tombstoneOf(r.uid, r.updatedAt);
    json row = {{"uid", r.uid}, {"updated_at", r.updatedAt}};
    for (const wire::Column& c : t.columns) {
        const std::string w(c.wire);
        row[w] = r.data.contains(w) ? r.data[w] : json();
    }
    row["deleted"] = 0;
    return row;
}

MergeOutcome mergeChanges(SyncTx& tx, const json& changes, const MergeOptions& opt) {
    MergeOutcome out;
    Merger m(tx, opt, out);
    for (const wire::Table& t : wire::tables) {
        const auto list = changes.find(std::string(t.name));
        if (list == changes.end() || !list->is_array()) continue;
        for (const json& row : *list) m.row(t, row);
    }
    return out;
}

bool mergeProfile(SyncTx& tx, const json& p, int64_t stamp) {
    if (!p.is_object()) return false;
    Shop s = tx.shop();
    if (stamp < s.profileUpdatedAt) return false;
    const auto text = [&](const char* key, const std::string& fallback) {
        const auto it = p.find(key);
        return it != p.end() && it->is_string() ? it->get<std::string>() : fallback;
    };
    s.name = text("name", s.name);
    s.ownerName = text("owner_name", s.ownerName);
    s.phone = text("phone", s.phone);
    s.address = text("address", s.address);
    s.currency = text("currency", s.currency);
    if (s.currency.empty()) s.currency = "Rs";
    s.receiptNote = text("receipt_note", s.receiptNote);
    s.profileUpdatedAt = stamp;
    tx.setProfile(s);
    return true;
}

int64_t parseIsoUtc(const std::string& text) {
    int y, mo, d, h, mi, sec;
    char tail[32] = {0};
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%31s", &y, &mo, &d, &h, &mi, &sec, tail) < 6)
        return -1;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    const std::time_t s = timegm(&tm);
    if (s == std::time_t(-1)) return -1;
    int64_t ms = 0;
    const std::string rest(tail);
    if (!rest.empty() && rest[0] == '.') {
        std::string frac;
        for (size_t i = 1; i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])); ++i)
            frac += rest[i];
        frac = (frac + "000").substr(0, 3);
        ms = std::stoll(frac);
    }
    return int64_t(s) * 1000 + ms;
}

SnapshotImport::SnapshotImport(SyncTx& tx, bool replace, int64_t exportedAt, int64_t now)
    : tx_(tx), replace_(replace), now_(now), startVersion_(tx.shop().version) {
    opt_.now = now;
    opt_.shift = now - exportedAt;
    opt_.keepNumbers = true;
}

void SnapshotImport::row(const wire::Table& t, const json& row) {
    if (!replace_) {
        Merger(tx_, opt_, merged_).row(t, row);
        // What the merge refused stays unreported: nobody waits for it row by row.
        merged_.rejected.clear();
        return;
    }
    SyncRow r{std::string(t.name), row["uid"].get<std::string>(), 0,
              serverTime(row["updated_at"].get<int64_t>(), opt_.shift, now_), false, dataOf(t, row)};
    if (!t.prefix.empty()) {
        // A number the snapshot gives twice stays with its first row; the others are
        // numbered like rows without one.
        if (r.data["no"].is_number_integer() &&
            numbersSeen_[std::string(t.prefix)].insert(r.data["no"].get<int64_t>()).second) {
            // The counters follow the largest numbers once, at the end.
            int64_t& top = highest_[std::string(t.prefix)];
            top = std::max(top, r.data["no"].get<int64_t>());
        } else {
            r.data["no"] = nullptr;
            unnumbered_.emplace_back(r.table, r.uid);
        }
    }
    tx_.put(r);
}

int64_t SnapshotImport::finish(const json& shop) {
    if (!replace_) {
        if (shop.is_object()) mergeProfile(tx_, shop, shop.value("profile_updated_at", int64_t(0)));
        return tx_.shop().version;
    }
    // Every row of the snapshot was written above the starting version; a live row below
    // it was not in the snapshot, and its removal reaches the other devices as a deletion.
    for (const auto& [table, uid] : tx_.liveKeys(startVersion_)) {
        SyncRow r{table, uid, 0, now_, true, nullptr};
        tx_.put(r);
    }
    for (const auto& [prefix, no] : highest_) tx_.raiseCounter(prefix, no);
    if (shop.is_object()) {
        const int64_t stamp = shop.value("profile_updated_at", json(0)).is_number_integer()
                                  ? shop["profile_updated_at"].get<int64_t>()
                                  : 0;
        Shop s = tx_.shop();
        s.profileUpdatedAt = 0;
        tx_.setProfile(s);
        mergeProfile(tx_, shop, stamp);
    }
    // The uploader's cursor: numbering below comes after it, so its next pull brings the
    // numbers home.
    const int64_t version = tx_.shop().version;
    for (const auto& [table, uid] : unnumbered_) {
        auto r = tx_.row(table, uid);
        if (!r) continue;
        r->data["no"] = nextNumber(tx_, std::string(wire::table(table)->prefix));
        tx_.put(*r);
    }
    return version;
}

}  // namespace tankora::server
