#include "sync_merge.h"

#include <wire_limits.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>
#include <set>
#include <stdexcept>

namespace tankora::server {
namespace {

// Who may write what. The owner and a manager push every table: inserts, updates and
// deletions alike (a manager's app lacks only the upload, refused by its route, and the
// danger zone, which wipes only its own computer). A salesman's app creates sales with
// their lines and moves, payments received, returns of empties and customers, and edits
// a customer's contact; it deletes nothing. So his push may do this, and no more:
//
//   table              insert                                    update
//   cylinder_types     -                                         -
//   customers          without an opening balance, active        name, phone, address, type, note
//   suppliers          -                                         -
//   price_history      -                                         -
//   customer_prices    -                                         -
//   sales              parents present, figures that add up      -
//   sale_items         lines of his own sale not yet complete,   -
//                        amount = qty (kg for loose gas) x price
//   payments           received (above 0); a sale's own payment  -
//   cylinder_returns   empties and a refund, as the customer     -
//                        page records them (not limited by what
//                        the customer holds)
//   purchases ...      -                                         -
//   stock_moves        reasons sale and return, agreeing with    -
//   held_moves           a line or a return of the same date     -
//
// and no tombstone at all. Every insert names only parents the server holds live (no
// placeholder parents from a salesman). A row sent again as it is stored (a retry after
// a lost answer) is no update, nor is a row whose only difference is a link the app
// dropped itself because the parent was deleted. What is refused comes back in
// "rejected" with the server's row when there is one, else with a "reason" (a code
// below), which his computer keeps in the rows it shows as refused; a new customer with
// an opening balance or archived is taken without them and comes back as taken.
enum class Update { none, contact };

struct Rights {
    std::string_view table;
    bool insert;
    Update update;
};

constexpr Rights kSalesman[] = {
    {"cylinder_types", false, Update::none},  {"customers", true, Update::contact},
    {"suppliers", false, Update::none},       {"price_history", false, Update::none},
    {"customer_prices", false, Update::none}, {"sales", true, Update::none},
    {"sale_items", true, Update::none},       {"payments", true, Update::none},
    {"cylinder_returns", true, Update::none}, {"purchases", false, Update::none},
    {"purchase_items", false, Update::none},  {"supplier_payments", false, Update::none},
    {"stock_moves", true, Update::none},      {"held_moves", true, Update::none},
};

// Why a salesman's row without a server row was refused: the "reason" of its rejection.
constexpr const char* kMalformed = "MALFORMED";           // not a row of the wire's form
constexpr const char* kRole = "ROLE";                     // his role does not write it
constexpr const char* kParentMissing = "PARENT_MISSING";  // names a parent not held live here
constexpr const char* kFigures = "FIGURES";               // figures his app does not make
constexpr const char* kSaleClosed = "SALE_CLOSED";        // a line for a sale not his, or complete
constexpr const char* kNoDocument = "NO_DOCUMENT";        // a move that no line or return of his brings

// The customer's columns a salesman may change (the customer form's fields but the
// previous balance).
constexpr std::string_view kContactColumns[] = {"name", "phone", "address", "type", "note"};

const Rights& salesmanRights(std::string_view table) {
    for (const Rights& r : kSalesman)
        if (r.table == table) return r;
    static constexpr Rights none{"", false, Update::none};
    return none;
}

// Amounts as the app's tolerance judges them (0.009).
constexpr double kMoneyTolerance = 0.009;

bool moneyAbove(double a, double b) {
    return a - b > kMoneyTolerance;
}

// Equal as the app's money is: within the tolerance, and for amounts too large for a
// cent to be told apart in a double, within their own precision.
bool sameMoney(double a, double b) {
    return std::fabs(a - b) <= std::max(kMoneyTolerance, std::fabs(b) * 1e-12);
}

std::string cents(double v) {
    return std::to_string(std::llround(v * 100));
}

double num(const json& row, const char* member) {
    const auto it = row.find(member);
    return it != row.end() && it->is_number() ? it->get<double>() : 0;
}

int64_t whole(const json& row, const char* member) {
    const auto it = row.find(member);
    return it != row.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

std::string textOf(const json& row, const char* member) {
    const auto it = row.find(member);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The moves a document writes, as keys a pushed move must match: the stock move and
// the held move of a sale line (Repo::createSale) and of a return of empties
// (Repo::returnCylinders). Empty when the document writes no such move.
std::string stockKey(std::string_view reason, const std::string& type, const std::string& date, int64_t full,
                     int64_t empty, double kg) {
    if (full == 0 && empty == 0 && std::llround(kg * 100) == 0) return {};
    return "s|" + std::string(reason) + "|" + type + "|" + date + "|" + std::to_string(full) + "|" +
           std::to_string(empty) + "|" + cents(kg);
}

std::string heldKey(std::string_view reason, const std::string& customer, const std::string& type,
                    const std::string& date, int64_t qty, double deposit) {
    if (customer.empty() || (qty == 0 && std::llround(deposit * 100) == 0)) return {};
    return "h|" + std::string(reason) + "|" + customer + "|" + type + "|" + date + "|" + std::to_string(qty) +
           "|" + cents(deposit);
}

// A sale line's two keys, given its sale.
std::pair<std::string, std::string> lineKeys(const json& line, const json& sale) {
    const std::string type = textOf(line, "type_uid"), date = textOf(sale, "date");
    const double kg = num(line, "kg");
    if (kg > 0) return {stockKey("sale", type, date, 0, 0, -kg), {}};
    const int64_t qty = whole(line, "qty"), empty = whole(line, "empty_qty");
    return {stockKey("sale", type, date, -qty, empty, 0),
            heldKey("sale", textOf(sale, "customer_uid"), type, date, qty - empty, num(line, "deposit"))};
}

std::pair<std::string, std::string> returnKeys(const json& ret) {
    const std::string type = textOf(ret, "type_uid"), date = textOf(ret, "date");
    const int64_t qty = whole(ret, "qty");
    return {stockKey("return", type, date, 0, qty, 0),
            heldKey("return", textOf(ret, "customer_uid"), type, date, -qty, -num(ret, "deposit_refund"))};
}

std::string moveKey(const wire::Table& t, const json& move) {
    const std::string reason = textOf(move, "reason");
    if (t.name == "stock_moves")
        return stockKey(reason, textOf(move, "type_uid"), textOf(move, "date"), whole(move, "full_delta"),
                        whole(move, "empty_delta"), num(move, "kg_delta"));
    return heldKey(reason, textOf(move, "customer_uid"), textOf(move, "type_uid"), textOf(move, "date"),
                   whole(move, "qty_delta"), num(move, "deposit_delta"));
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

// The next number of `prefix`, 0 when there is none. Numbers stay below 2^53, what every
// JSON client holds exactly; a counter that got there gives none rather than one a client
// would misread.
int64_t nextNumber(SyncTx& tx, const std::string& prefix) {
    const int64_t no = tx.nextNumber(prefix);
    return no >= 1 && no <= wire::kNumberMax ? no : 0;
}

// What a replace's counters start from: each the largest number the shop's rows keep,
// tombstones' too (a deleted bill's number is not given again), within what an upload
// may give; a number past that, from before it was bounded, must not stop the counter.
void setCountersFromRows(SyncTx& tx) {
    for (const wire::Table& t : wire::tables) {
        if (t.prefix.empty()) continue;
        int64_t top = 0;
        for (const auto& [uid, no] : tx.numbers(std::string(t.name)))
            if (no <= wire::kUploadNumberMax) top = std::max(top, no);
        tx.setCounter(std::string(t.prefix), top);
    }
}

// The stamp of an upload's shop profile: checked on the way in (an integer of the row
// times' range), 0 when it has none.
int64_t profileStamp(const json& shop) {
    const auto it = shop.find("profile_updated_at");
    return it != shop.end() && wire::isInt64(*it) ? it->get<int64_t>() : 0;
}

json tombstoneOf(const std::string& uid, int64_t at) {
    return {{"uid", uid}, {"updated_at", at}, {"deleted", 1}};
}

class Merger {
  public:
    // `changes`, when given, is the whole push, whose moves' dates are read at once.
    Merger(SyncTx& tx, const MergeOptions& opt, MergeOutcome& out, const json* changes = nullptr)
        : tx_(tx), opt_(opt), out_(out), salesman_(opt.role == "salesman"), changes_(changes) {}

    void row(const wire::Table& t, const json& pushed) {
        const bool tomb = pushed.is_object() && wire::isTombstone(pushed);
        std::string uid;
        if (pushed.is_object() && pushed.contains("uid") && pushed["uid"].is_string()) uid = pushed["uid"];
        // 1. Malformed: the pusher gives its change up. A time outside the years the
        // service takes is one too.
        if (!wire::checkRow(t, pushed, !tomb).empty() || !pushed.contains("updated_at") ||
            !wire::validTime(pushed["updated_at"].get<int64_t>())) {
            reject(t, uid, {}, kMalformed);
            return;
        }
        auto stored = tx_.row(std::string(t.name), uid);
        // 2. The role forbids it: the pusher puts the server's row back.
        const Rights& may = salesmanRights(t.name);
        if (salesman_ && (tomb || !may.insert)) {
            reject(t, uid, stored, kRole);
            return;
        }
        // 3. Deletion wins, but for a customer or supplier that a money or cylinder record
        // of this push names: he comes back first, and the pushed row goes on against him.
        if (stored && stored->deleted) {
            if (tomb || !namedByRecords(t, uid) || !revive(*stored)) {
                reject(t, uid, stored);
                return;
            }
            stored = tx_.row(std::string(t.name), uid);
        }
        const int64_t at = serverTime(pushed["updated_at"].get<int64_t>(), opt_.shift, opt_.now);
        // 4. A deletion is always taken, also for a uid never seen (idempotent, small);
        // but not of a customer or supplier whom live money or cylinder records here still
        // name. The deleting computer had not pulled them (its app deletes no one with
        // history): it puts him back, and its next pull brings his records.
        if (tomb) {
            if (stored && !stored->deleted && stillNamed(t, uid)) {
                reject(t, uid, stored);
                return;
            }
            SyncRow r{std::string(t.name), uid, 0, at, true, nullptr};
            tx_.put(r);
            ++out_.accepted;
            return;
        }
        json data = dataOf(t, pushed);
        // A parent deleted here: the customer or supplier of a money or cylinder record
        // comes back, so that nothing is owed by nobody; otherwise an optional link is cut
        // and a required one takes the child along.
        bool cut = false;
        for (const wire::Column& c : t.columns) {
            const json& p = data[std::string(c.wire)];
            if (!c.isForeignKey() || !p.is_string()) continue;
            const auto parent = tx_.row(std::string(c.parent), p.get<std::string>());
            if (!parent || !parent->deleted) continue;
            if (keepsItsParent(t, c) && revive(*parent)) continue;
            if (c.notNull) {
                out_.rejected.push_back(
                    {{"table", std::string(t.name)}, {"uid", uid}, {"row", tombstoneOf(uid, opt_.now)}});
                return;
            }
            data[std::string(c.wire)] = nullptr;
            cut = true;
        }
        SyncRow r{std::string(t.name), uid, 0, at, false, std::move(data)};
        r.createdBy = stored ? stored->createdBy : opt_.userId;
        // A salesman's row taken otherwise than sent: he is told what the server holds.
        bool changed = false;
        if (!stored) {
            // 5. New; a salesman's only as his app makes it.
            if (salesman_) {
                const char* why = nullptr;
                const Verdict v = salesmanInsert(t, r.data, why);
                if (v == Verdict::refuse) {
                    reject(t, uid, {}, why);
                    return;
                }
                changed = v == Verdict::takeChanged;
            }
            if (!number(t, r, pushed, nullptr)) return;
        } else if (sameContent(stored->data, r.data) ||
                   (salesman_ && onlyDroppedLinks(t, stored->data, r.data))) {
            // 6. A retried push: nothing changes, nothing is refused.
            ++out_.accepted;
            return;
        } else if (at >= stored->updatedAt) {
            // 7. Newer or as new; of a salesman's, only a customer's contact.
            if (salesman_) {
                if (may.update != Update::contact) {
                    reject(t, uid, stored);
                    return;
                }
                json contact = stored->data;
                for (std::string_view c : kContactColumns) contact[std::string(c)] = r.data[std::string(c)];
                if (sameContent(stored->data, contact)) {
                    reject(t, uid, stored);
                    return;
                }
                changed = !sameContent(contact, r.data);
                r.data = std::move(contact);
            }
            if (!number(t, r, pushed, &*stored)) return;
        } else {
            // 8. Stale.
            reject(t, uid, stored);
            return;
        }
        tx_.put(r);
        ++out_.accepted;
        if (!stored) bringBackArchived(t, r.data, at);
        if (cut || changed)
            out_.rejected.push_back({{"table", std::string(t.name)}, {"uid", uid}, {"row", wireRow(t, r)}});
        if (salesman_ && !stored) taken(t, r);
    }

  private:
    enum class Verdict { take, takeChanged, refuse };

    // A money or cylinder record and its customer or supplier: the link that must not
    // be lost to a deletion on another computer.
    static bool keepsItsParent(const wire::Table& t, const wire::Column& c) {
        static constexpr std::string_view records[] = {"sales",      "payments",  "cylinder_returns",
                                                       "held_moves", "purchases", "supplier_payments"};
        return (c.parent == "customers" || c.parent == "suppliers") &&
               std::find(std::begin(records), std::end(records), t.name) != std::end(records);
    }

    // Whether a live money or cylinder record of this push names `uid` of `t` (customers
    // or suppliers) as its parent. Read from the push once.
    bool namedByRecords(const wire::Table& t, const std::string& uid) {
        if (t.name != "customers" && t.name != "suppliers") return false;
        if (!named_) {
            named_.emplace();
            if (changes_)
                for (const wire::Table& child : wire::tables)
                    for (const wire::Column& c : child.columns) {
                        if (!c.isForeignKey() || !keepsItsParent(child, c)) continue;
                        const auto list = changes_->find(std::string(child.name));
                        if (list == changes_->end() || !list->is_array()) continue;
                        for (const json& r : *list)
                            if (r.is_object() && !wire::isTombstone(r))
                                named_->insert(std::string(c.parent) + "|" +
                                               textOf(r, std::string(c.wire).c_str()));
                    }
        }
        return named_->count(std::string(t.name) + "|" + uid) > 0;
    }

    // Whether a live money or cylinder record on the service names `uid` of `t` (customers
    // or suppliers), leaving out those this push deletes.
    bool stillNamed(const wire::Table& t, const std::string& uid) {
        if (t.name != "customers" && t.name != "suppliers") return false;
        std::vector<std::string> tables;
        std::string member;
        for (const wire::Table& child : wire::tables)
            for (const wire::Column& c : child.columns)
                if (c.isForeignKey() && c.parent == t.name && keepsItsParent(child, c)) {
                    tables.emplace_back(child.name);
                    member = c.wire;
                }
        if (!deletedRecords_) {
            deletedRecords_.emplace();
            if (changes_)
                for (const wire::Table& child : wire::tables) {
                    const auto list = changes_->find(std::string(child.name));
                    if (list == changes_->end() || !list->is_array() ||
                        std::none_of(child.columns.begin(), child.columns.end(),
                                     [&](const wire::Column& c) { return keepsItsParent(child, c); }))
                        continue;
                    for (const json& r : *list)
                        if (r.is_object() && wire::isTombstone(r) && r.contains("uid") && r["uid"].is_string())
                            deletedRecords_->push_back(std::string(child.name) + "|" +
                                                       r["uid"].get<std::string>());
                }
        }
        return tx_.liveRowNames(tables, member, uid, *deletedRecords_);
    }

    // The tombstone `parent` live again with the content it had when it was deleted, under
    // a new version (every computer's next pull brings it back). False when the tombstone
    // kept no whole row (a uid never seen live here).
    bool revive(const SyncRow& parent) {
        const wire::Table* pt = wire::table(parent.table);
        if (!pt || !parent.data.is_object()) return false;
        for (const wire::Column& c : pt->columns)
            if (!parent.data.contains(std::string(c.wire))) return false;
        SyncRow r{parent.table, parent.uid, 0, opt_.now, false, dataOf(*pt, parent.data), parent.createdBy};
        tx_.put(r);
        return true;
    }

    // A new money or cylinder record, made after a customer or supplier was archived here
    // (on another computer, while this one was typing it), names him: he is made active
    // again under a new version, as a deleted one is revived, so that what he owes or is
    // owed is in every list and total on every computer. A record older than the archive
    // (a computer's own history sent by a merge join, beside its own archive) leaves it.
    void bringBackArchived(const wire::Table& t, const json& data, int64_t recordAt) {
        for (const wire::Column& c : t.columns) {
            if (!c.isForeignKey() || !keepsItsParent(t, c)) continue;
            const auto it = data.find(std::string(c.wire));
            if (it == data.end() || !it->is_string()) continue;
            const auto parent = tx_.row(std::string(c.parent), it->get<std::string>());
            if (!parent || parent->deleted || !parent->data.is_object() || recordAt < parent->updatedAt)
                continue;
            const auto active = parent->data.find("active");
            if (active == parent->data.end() || !active->is_number() || active->get<double>() != 0) continue;
            const wire::Table* pt = wire::table(parent->table);
            if (!pt) continue;
            json back = dataOf(*pt, parent->data);
            back["active"] = 1;
            SyncRow r{parent->table, parent->uid, 0, opt_.now, false, std::move(back), parent->createdBy};
            tx_.put(r);
        }
    }

    // A salesman's new row of a table he may insert into (his rights table above); `why`
    // is set when it is refused.
    Verdict salesmanInsert(const wire::Table& t, json& data, const char*& why) {
        // Every parent it names is live here: a salesman makes no placeholder parents.
        for (const wire::Column& c : t.columns) {
            const json& p = data[std::string(c.wire)];
            if (!c.isForeignKey() || !p.is_string()) continue;
            const auto parent = tx_.row(std::string(c.parent), p.get<std::string>());
            if (!parent || parent->deleted) {
                why = kParentMissing;
                return Verdict::refuse;
            }
        }
        const std::string_view name = t.name;
        if (name == "customers") {
            // The form offers him no previous balance; archiving is the owner's and manager's.
            bool changed = false;
            if (num(data, "opening_balance") != 0) {
                data["opening_balance"] = 0.0;
                changed = true;
            }
            if (whole(data, "active") != 1) {
                data["active"] = 1;
                changed = true;
            }
            return changed ? Verdict::takeChanged : Verdict::take;
        }
        if (name == "sales")
            why = saleFits(data) ? nullptr : kFigures;
        else if (name == "sale_items")
            why = lineFits(data);
        else if (name == "payments")
            why = paymentFits(data) ? nullptr : kFigures;
        else if (name == "cylinder_returns")
            why = returnFits(data) ? nullptr : kFigures;
        else if (name == "stock_moves" || name == "held_moves")
            why = moveFits(t, data) ? nullptr : kNoDocument;
        else
            why = kRole;
        return why ? Verdict::refuse : Verdict::take;
    }

    // The new-sale screen's figures: nothing negative, total = subtotal + deposit -
    // discount, no more paid than the total.
    static bool saleFits(const json& s) {
        for (const char* m : {"subtotal", "deposit", "discount", "total", "paid"})
            if (num(s, m) < 0) return false;
        const double total = num(s, "subtotal") + num(s, "deposit") - num(s, "discount");
        return !moneyAbove(num(s, "total"), total) && !moneyAbove(total, num(s, "total")) &&
               !moneyAbove(num(s, "paid"), num(s, "total"));
    }

    // What a sale holds already: its lines' amounts and deposits, whether its payment came;
    // and of those, what was stored before this push.
    struct SaleSums {
        double amount = 0, deposit = 0;
        bool paid = false;
        int storedLines = 0;
        double storedAmount = 0, storedDeposit = 0;
        // Its stored lines reach what the sale says they come to: its app wrote them all.
        bool complete(const json& sale) const {
            return storedLines > 0 && !moneyAbove(num(sale, "subtotal"), storedAmount) &&
                   !moneyAbove(num(sale, "deposit"), storedDeposit);
        }
    };

    // The sums of sale `uid` as stored, counted once a push: a sale of this push starts
    // at nothing; one already here (its lines sent in a later request) is read.
    SaleSums& sumsOf(const std::string& uid) {
        auto it = sums_.find(uid);
        if (it != sums_.end()) return it->second;
        // With every other sale the push's lines and payments name and this push did not
        // bring: lines sent in a request after their sales are many sales at once.
        std::vector<std::string> uids{uid};
        sums_[uid];
        if (changes_)
            for (const char* table : {"sale_items", "payments"}) {
                const auto list = changes_->find(table);
                if (list == changes_->end() || !list->is_array()) continue;
                for (const json& r : *list) {
                    const std::string sale = r.is_object() ? textOf(r, "sale_uid") : std::string();
                    if (!sale.empty() && sums_.emplace(sale, SaleSums{}).second) uids.push_back(sale);
                }
            }
        for (const SyncRow& line : tx_.liveRowsWhere("sale_items", "sale_uid", uids)) {
            SaleSums& s = sums_[textOf(line.data, "sale_uid")];
            s.storedAmount = s.amount += num(line.data, "amount");
            s.storedDeposit = s.deposit += num(line.data, "deposit");
            ++s.storedLines;
        }
        for (const SyncRow& p : tx_.liveRowsWhere("payments", "sale_uid", uids))
            sums_[textOf(p.data, "sale_uid")].paid = true;
        return sums_[uid];
    }

    // A line as the new-sale screen writes it: of a sale his own login made whose lines
    // are not all here yet (the sale and its lines may come in different requests), its
    // amount the count (kilograms for loose gas, which carries no cylinders) times the
    // price, and within what the sale says its lines come to. Why not, else none.
    const char* lineFits(const json& line) {
        for (const char* m : {"qty", "empty_qty", "price", "deposit", "amount", "kg"})
            if (num(line, m) < 0) return kFigures;
        const std::string saleUid = textOf(line, "sale_uid");
        const auto sale = tx_.row("sales", saleUid);
        if (!sale) return kParentMissing;
        if (opt_.userId == 0 || sale->createdBy != opt_.userId) return kSaleClosed;
        SaleSums& sums = sumsOf(saleUid);
        if (sums.complete(sale->data)) return kSaleClosed;
        const double kg = num(line, "kg");
        if (kg > 0 && (whole(line, "qty") != 0 || whole(line, "empty_qty") != 0 || num(line, "deposit") != 0))
            return kFigures;
        const double expected = num(line, "price") * (kg > 0 ? kg : double(whole(line, "qty")));
        if (!sameMoney(num(line, "amount"), expected)) return kFigures;
        if (moneyAbove(sums.amount + num(line, "amount"), num(sale->data, "subtotal")) ||
            moneyAbove(sums.deposit + num(line, "deposit"), num(sale->data, "deposit")))
            return kFigures;
        sums.amount += num(line, "amount");
        sums.deposit += num(line, "deposit");
        return nullptr;
    }

    // Money received: above 0, from a customer; taken with a sale, it is that sale's one
    // payment of what was paid, from the sale's customer.
    bool paymentFits(const json& p) {
        if (!(num(p, "amount") > 0)) return false;
        const std::string saleUid = textOf(p, "sale_uid");
        if (saleUid.empty()) return p["customer_uid"].is_string();
        const auto sale = tx_.row("sales", saleUid);
        if (!sale || sale->data["customer_uid"] != p["customer_uid"] ||
            moneyAbove(num(p, "amount"), num(sale->data, "paid")) ||
            moneyAbove(num(sale->data, "paid"), num(p, "amount")))
            return false;
        SaleSums& sums = sumsOf(saleUid);
        if (sums.paid) return false;
        sums.paid = true;
        return true;
    }

    // Empties brought back and a refund, as the customer page records them: something
    // returned, nothing below zero. Neither is limited by what the customer holds (his
    // page lets every role return more than held), so no history of the customer is read.
    static bool returnFits(const json& ret) {
        const int64_t qty = whole(ret, "qty");
        const double refund = num(ret, "deposit_refund");
        return qty >= 0 && refund >= 0 && (qty > 0 || refund > 0);
    }

    // A stock or held move of a sale or a return, matching one of that document's moves
    // not yet written: first among the documents of this push, else among all of that
    // date here (read once a date), which count every move already written too.
    bool moveFits(const wire::Table& t, const json& move) {
        const std::string reason = textOf(move, "reason");
        if (reason != "sale" && reason != "return") return false;
        const std::string key = moveKey(t, move);
        if (key.empty()) return false;
        const std::string date = textOf(move, "date");
        if (!datesRead_.count(date)) {
            auto own = slots_.find(key);
            if (own != slots_.end() && own->second > 0) {
                --own->second;
                return true;
            }
            readDate(date);
        }
        auto here = dated_.find(key);
        if (here == dated_.end() || here->second <= 0) return false;
        --here->second;
        return true;
    }

    // The moves the documents of `date` still lack: theirs less those written. Read
    // with the dates of every move of the push not read yet, in one go: the moves a
    // request of the app carries apart from their documents are many dates at once.
    void readDate(const std::string& date) {
        std::vector<std::string> dates{date};
        datesRead_.insert(date);
        if (changes_)
            for (const char* table : {"stock_moves", "held_moves"}) {
                const auto list = changes_->find(table);
                if (list == changes_->end() || !list->is_array()) continue;
                for (const json& m : *list) {
                    const std::string d = m.is_object() ? textOf(m, "date") : std::string();
                    if (!d.empty() && datesRead_.insert(d).second) dates.push_back(d);
                }
            }
        const auto add = [&](const std::string& key, int n) {
            if (!key.empty()) dated_[key] += n;
        };
        std::map<std::string, json> sales;
        std::vector<std::string> uids;
        for (SyncRow& s : tx_.liveRowsWhere("sales", "date", dates)) {
            uids.push_back(s.uid);
            sales.emplace(s.uid, std::move(s.data));
        }
        for (const SyncRow& line : tx_.liveRowsWhere("sale_items", "sale_uid", uids)) {
            const auto [stock, held] = lineKeys(line.data, sales[textOf(line.data, "sale_uid")]);
            add(stock, 1);
            add(held, 1);
        }
        for (const SyncRow& ret : tx_.liveRowsWhere("cylinder_returns", "date", dates)) {
            const auto [stock, held] = returnKeys(ret.data);
            add(stock, 1);
            add(held, 1);
        }
        for (const char* table : {"stock_moves", "held_moves"})
            for (const SyncRow& m : tx_.liveRowsWhere(table, "date", dates))
                add(moveKey(*wire::table(table), m.data), -1);
    }

    // A salesman's new row just written: the moves its document brings, and a new sale as
    // yet without lines or payment.
    void taken(const wire::Table& t, const SyncRow& r) {
        const json& data = r.data;
        const auto add = [&](const std::string& key) {
            if (!key.empty()) ++slots_[key];
        };
        if (t.name == "sales") {
            sums_[r.uid] = SaleSums{};
        } else if (t.name == "sale_items") {
            const auto sale = tx_.row("sales", textOf(data, "sale_uid"));
            if (!sale) return;
            const auto [stock, held] = lineKeys(data, sale->data);
            add(stock);
            add(held);
        } else if (t.name == "cylinder_returns") {
            const auto [stock, held] = returnKeys(data);
            add(stock);
            add(held);
        }
    }

    // Whether `pushed` differs from `stored` only in links the pushing app dropped itself:
    // an optional parent it names no more because the parent is deleted (or unknown) here.
    bool onlyDroppedLinks(const wire::Table& t, const json& stored, const json& pushed) {
        json mended = stored;
        bool any = false;
        for (const wire::Column& c : t.columns) {
            if (!c.isForeignKey() || c.notNull) continue;
            const std::string w(c.wire);
            if (!pushed[w].is_null() || !stored.contains(w) || !stored[w].is_string()) continue;
            const auto parent = tx_.row(std::string(c.parent), stored[w].get<std::string>());
            if (parent && !parent->deleted) continue;
            mended[w] = nullptr;
            any = true;
        }
        return any && sameContent(mended, pushed);
    }

    // Numbers are the server's: a row keeps the one it has here, else takes the next;
    // a file import keeps its own while no other row has it. False, the row refused with
    // its reason, when the shop's counter has no number left to give: the rest of the
    // push is taken all the same.
    bool number(const wire::Table& t, SyncRow& r, const json& pushed, const SyncRow* stored) {
        if (t.prefix.empty()) return true;
        const std::string prefix(t.prefix);
        if (stored && stored->data.contains("no") && stored->data["no"].is_number_integer()) {
            r.data["no"] = stored->data["no"];
            return true;
        }
        const std::string table(t.name);
        if (opt_.keepNumbers && opt_.taken && pushed["no"].is_number_integer() &&
            pushed["no"].get<int64_t>() > 0 && pushed["no"].get<int64_t>() <= wire::kUploadNumberMax &&
            !opt_.taken->taken(table, pushed["no"].get<int64_t>(), r.uid)) {
            r.data["no"] = pushed["no"];
            tx_.raiseCounter(prefix, pushed["no"].get<int64_t>());
            opt_.taken->take(table, pushed["no"].get<int64_t>(), r.uid);
            return true;
        }
        const int64_t no = nextNumber(tx_, prefix);
        if (no == 0) {
            out_.rejected.push_back({{"table", table}, {"uid", r.uid}, {"reason", "NUMBERS_RAN_OUT"}});
            return false;
        }
        r.data["no"] = no;
        if (opt_.taken) opt_.taken->take(table, no, r.uid);
        return true;
    }

    // A refusal: with the server's row when there is one, which the pusher puts back; else
    // a salesman is told why, and his computer keeps the row as refused.
    void reject(const wire::Table& t, const std::string& uid, const std::optional<SyncRow>& server = {},
                const char* why = nullptr) {
        json e = {{"table", std::string(t.name)}, {"uid", uid}};
        if (server)
            e["row"] = wireRow(t, *server);
        else if (salesman_ && why)
            e["reason"] = why;
        out_.rejected.push_back(std::move(e));
    }

    SyncTx& tx_;
    const MergeOptions& opt_;
    MergeOutcome& out_;
    const bool salesman_;
    const json* changes_;
    // A salesman's push, row by row: the moves its documents bring (key -> how many),
    // the dates read from the store and what their documents still lack, and each sale's
    // sums.
    std::map<std::string, int> slots_, dated_;
    std::set<std::string> datesRead_;
    std::map<std::string, SaleSums> sums_;
    // "table|uid" of the customers and suppliers the push's money records name.
    std::optional<std::set<std::string>> named_;
    // The money and cylinder records this push deletes, as "table|uid"; read once.
    std::optional<std::vector<std::string>> deletedRecords_;
};

}  // namespace

void SyncTx::numberRows(const std::string& table, const std::vector<std::string>& uids) {
    const std::string prefix(wire::table(table)->prefix);
    for (const std::string& uid : uids) {
        auto r = row(table, uid);
        if (!r || r->deleted) continue;
        const int64_t no = nextNumber(prefix);
        if (no < 1 || no > wire::kNumberMax) throw std::runtime_error("the shop's numbers of " + table + " ran out");
        r->data["no"] = no;
        put(*r);
    }
}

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
    Merger m(tx, opt, out, &changes);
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

bool TakenNumbers::taken(const std::string& table, int64_t no, const std::string& uid) {
    const auto [from, to] = of(table).equal_range(no);
    return std::any_of(from, to, [&](const auto& holder) { return holder.second != uid; });
}

void TakenNumbers::take(const std::string& table, int64_t no, const std::string& uid) {
    auto& numbers = of(table);
    const auto [from, to] = numbers.equal_range(no);
    if (std::none_of(from, to, [&](const auto& holder) { return holder.second == uid; }))
        numbers.emplace(no, uid);
}

std::unordered_multimap<int64_t, std::string>& TakenNumbers::of(const std::string& table) {
    const auto it = byTable_.find(table);
    if (it != byTable_.end()) return it->second;
    auto& numbers = byTable_[table];
    for (auto& [uid, no] : tx_.numbers(table)) numbers.emplace(no, std::move(uid));
    return numbers;
}

SnapshotImport::SnapshotImport(SyncTx& tx, bool replace, int64_t exportedAt, int64_t now)
    : tx_(tx), replace_(replace), now_(now), startVersion_(tx.shop().version), taken_(tx) {
    opt_.now = now;
    opt_.shift = now - exportedAt;
    opt_.keepNumbers = true;
    opt_.taken = &taken_;
}

void SnapshotImport::row(const wire::Table& t, const json& row) {
    if (!replace_) {
        // Merged a batch at a time, the rows each reads (its own, its parents) asked of
        // the store at once.
        if (!batch_.empty() && batch_.front().first != &t) mergeBatch();
        batch_.emplace_back(&t, row);
        if (batch_.size() >= kBatch) mergeBatch();
        return;
    }
    SyncRow r{std::string(t.name), row["uid"].get<std::string>(), 0,
              serverTime(row["updated_at"].get<int64_t>(), opt_.shift, now_), false, dataOf(t, row)};
    if (!t.prefix.empty()) {
        // A number the snapshot gives twice stays with its first row; the others are
        // numbered like rows without one, as is a number past what a shop reaches, which
        // would leave the counter where it gives no more. (The counters follow the
        // numbers at the end.)
        if (!r.data["no"].is_number_integer() || r.data["no"].get<int64_t>() > wire::kUploadNumberMax ||
            !numbersSeen_[std::string(t.prefix)].insert(r.data["no"].get<int64_t>()).second) {
            r.data["no"] = nullptr;
            unnumbered_[r.table].push_back(r.uid);
        }
    }
    tx_.put(r);
}

void SnapshotImport::mergeBatch() {
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& [t, r] : batch_) {
        if (!r.is_object()) continue;
        const auto uid = r.find("uid");
        if (uid != r.end() && uid->is_string()) keys.emplace_back(std::string(t->name), uid->get<std::string>());
        for (const wire::Column& c : t->columns) {
            const auto p = c.isForeignKey() ? r.find(std::string(c.wire)) : r.end();
            if (p != r.end() && p->is_string()) keys.emplace_back(std::string(c.parent), p->get<std::string>());
        }
    }
    tx_.prefetch(keys);
    for (const auto& [t, r] : batch_) Merger(tx_, opt_, merged_).row(*t, r);
    // What the merge refused stays unreported: nobody waits for it row by row.
    merged_.rejected.clear();
    batch_.clear();
}

int64_t SnapshotImport::finish(const json& shop) {
    if (!replace_) {
        mergeBatch();
        if (shop.is_object()) mergeProfile(tx_, shop, profileStamp(shop));
        return tx_.shop().version;
    }
    // Every row of the snapshot was written above the starting version; a live row below
    // it was not in the snapshot, and its removal reaches the other devices as a deletion.
    for (const auto& [table, uid] : tx_.liveKeys(startVersion_)) {
        SyncRow r{table, uid, 0, now_, true, nullptr};
        tx_.put(r);
    }
    setCountersFromRows(tx_);
    if (shop.is_object()) {
        const int64_t stamp = profileStamp(shop);
        Shop s = tx_.shop();
        s.profileUpdatedAt = 0;
        tx_.setProfile(s);
        mergeProfile(tx_, shop, stamp);
    }
    // The uploader's cursor: numbering below comes after it, so its next pull brings the
    // numbers home.
    // Not short of numbers: the counters start at most at the bound of an upload's numbers.
    const int64_t version = tx_.shop().version;
    for (const wire::Table& t : wire::tables) {
        const auto it = unnumbered_.find(std::string(t.name));
        if (it != unnumbered_.end()) tx_.numberRows(it->first, it->second);
    }
    return version;
}

}  // namespace tankora::server
