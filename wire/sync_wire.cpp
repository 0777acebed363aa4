#include "sync_wire.h"

#include "wire_limits.h"

#include <algorithm>
#include <cmath>

namespace tankora::wire {
namespace {

using K = Kind;
constexpr std::string_view kNone;

constexpr Column cylinderTypes[] = {
    {"name", "name", K::text, true, kNone},
    {"kg", "kg", K::real, true, kNone},
    {"price", "price", K::real, true, kNone},
    {"wholesale_price", "wholesale_price", K::real, true, kNone},
    {"purchase_price", "purchase_price", K::real, true, kNone},
    {"deposit", "deposit", K::real, true, kNone},
    {"low_level", "low_level", K::integer, true, kNone},
    {"sort", "sort", K::integer, true, kNone},
    {"active", "active", K::integer, true, kNone},
    {"unit", "unit", K::text, true, kNone},
};
constexpr Column customers[] = {
    {"name", "name", K::text, true, kNone},
    {"phone", "phone", K::text, false, kNone},
    {"address", "address", K::text, false, kNone},
    {"type", "type", K::text, true, kNone},
    {"opening_balance", "opening_balance", K::real, true, kNone},
    {"note", "note", K::text, false, kNone},
    {"active", "active", K::integer, true, kNone},
    {"created_at", "created_at", K::text, false, kNone},
};
constexpr Column suppliers[] = {
    {"name", "name", K::text, true, kNone},
    {"phone", "phone", K::text, false, kNone},
    {"address", "address", K::text, false, kNone},
    {"opening_balance", "opening_balance", K::real, true, kNone},
    {"note", "note", K::text, false, kNone},
    {"active", "active", K::integer, true, kNone},
    {"created_at", "created_at", K::text, false, kNone},
};
constexpr Column priceHistory[] = {
    {"type_id", "type_uid", K::text, true, "cylinder_types"},
    {"kind", "kind", K::text, true, kNone},
    {"old_price", "old_price", K::real, true, kNone},
    {"price", "price", K::real, true, kNone},
    {"date", "date", K::text, true, kNone},
    {"note", "note", K::text, false, kNone},
};
constexpr Column customerPrices[] = {
    {"customer_id", "customer_uid", K::text, true, "customers"},
    {"type_id", "type_uid", K::text, true, "cylinder_types"},
    {"price", "price", K::real, true, kNone},
};
constexpr Column sales[] = {
    {"no", "no", K::integer, false, kNone},
    {"customer_id", "customer_uid", K::text, false, "customers"},
    {"date", "date", K::text, true, kNone},
    {"subtotal", "subtotal", K::real, true, kNone},
    {"deposit", "deposit", K::real, true, kNone},
    {"discount", "discount", K::real, true, kNone},
    {"total", "total", K::real, true, kNone},
    {"paid", "paid", K::real, true, kNone},
    {"note", "note", K::text, false, kNone},
    {"created_at", "created_at", K::text, false, kNone},
};
constexpr Column saleItems[] = {
    {"sale_id", "sale_uid", K::text, true, "sales"}, {"type_id", "type_uid", K::text, true, "cylinder_types"},
    {"qty", "qty", K::integer, true, kNone},         {"empty_qty", "empty_qty", K::integer, true, kNone},
    {"price", "price", K::real, true, kNone},        {"deposit", "deposit", K::real, true, kNone},
    {"amount", "amount", K::real, true, kNone},      {"kg", "kg", K::real, true, kNone},
};
constexpr Column payments[] = {
    {"no", "no", K::integer, false, kNone},
    {"customer_id", "customer_uid", K::text, false, "customers"},
    {"sale_id", "sale_uid", K::text, false, "sales"},
    {"date", "date", K::text, true, kNone},
    {"amount", "amount", K::real, true, kNone},
    {"method", "method", K::text, true, kNone},
    {"note", "note", K::text, false, kNone},
    {"created_at", "created_at", K::text, false, kNone},
};
constexpr Column cylinderReturns[] = {
    {"customer_id", "customer_uid", K::text, true, "customers"},
    {"type_id", "type_uid", K::text, true, "cylinder_types"},
    {"qty", "qty", K::integer, true, kNone},
    {"deposit_refund", "deposit_refund", K::real, true, kNone},
    {"date", "date", K::text, true, kNone},
    {"note", "note", K::text, false, kNone},
};
constexpr Column purchases[] = {
    {"no", "no", K::integer, false, kNone},
    {"supplier_id", "supplier_uid", K::text, false, "suppliers"},
    {"date", "date", K::text, true, kNone},
    {"total", "total", K::real, true, kNone},
    {"paid", "paid", K::real, true, kNone},
    {"note", "note", K::text, false, kNone},
    {"created_at", "created_at", K::text, false, kNone},
};
constexpr Column purchaseItems[] = {
    {"purchase_id", "purchase_uid", K::text, true, "purchases"},
    {"type_id", "type_uid", K::text, true, "cylinder_types"},
    {"qty", "qty", K::integer, true, kNone},
    {"empty_sent", "empty_sent", K::integer, true, kNone},
    {"price", "price", K::real, true, kNone},
    {"amount", "amount", K::real, true, kNone},
};
constexpr Column supplierPayments[] = {
    {"supplier_id", "supplier_uid", K::text, false, "suppliers"},
    {"purchase_id", "purchase_uid", K::text, false, "purchases"},
    {"date", "date", K::text, true, kNone},
    {"amount", "amount", K::real, true, kNone},
    {"method", "method", K::text, true, kNone},
    {"note", "note", K::text, false, kNone},
    {"created_at", "created_at", K::text, false, kNone},
};
constexpr Column stockMoves[] = {
    {"type_id", "type_uid", K::text, true, "cylinder_types"},
    {"date", "date", K::text, true, kNone},
    {"full_delta", "full_delta", K::integer, true, kNone},
    {"empty_delta", "empty_delta", K::integer, true, kNone},
    {"reason", "reason", K::text, true, kNone},
    {"ref", "ref", K::text, false, kNone},
    {"kg_delta", "kg_delta", K::real, true, kNone},
};
constexpr Column heldMoves[] = {
    {"customer_id", "customer_uid", K::text, true, "customers"},
    {"type_id", "type_uid", K::text, true, "cylinder_types"},
    {"qty_delta", "qty_delta", K::integer, true, kNone},
    {"deposit_delta", "deposit_delta", K::real, true, kNone},
    {"reason", "reason", K::text, true, kNone},
    {"date", "date", K::text, true, kNone},
    {"ref", "ref", K::text, false, kNone},
};

bool isHex32(std::string_view s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool isSeed(std::string_view s) {
    if (s.size() != 32) return false;
    const std::string_view head = s.substr(0, 8);
    if (head != "seedtype" && head != "seedpric") return false;
    const std::string_view digits = s.substr(8);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isBaseUid(std::string_view s) {
    return isHex32(s) || isSeed(s);
}

// `lenient`: a whole number written as a real (1.0) fits an integer column.
bool kindFits(Kind k, const json& v, bool lenient) {
    switch (k) {
        case Kind::integer:
            if (lenient && v.is_number_float()) {
                const double d = v.get<double>();
                return std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15;
            }
            return v.is_number_integer();
        case Kind::real:
            return v.is_number();
        case Kind::text:
            return v.is_string();
    }
    return false;
}

std::string inQuotes(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

}  // namespace

constinit const std::array<Table, 14> tables = {{
    {"cylinder_types", cylinderTypes, "", false},
    {"customers", customers, "", false},
    {"suppliers", suppliers, "", false},
    {"price_history", priceHistory, "", false},
    {"customer_prices", customerPrices, "", true},
    {"sales", sales, "S", false},
    {"sale_items", saleItems, "", false},
    {"payments", payments, "R", false},
    {"cylinder_returns", cylinderReturns, "", false},
    {"purchases", purchases, "P", false},
    {"purchase_items", purchaseItems, "", false},
    {"supplier_payments", supplierPayments, "", false},
    {"stock_moves", stockMoves, "", false},
    {"held_moves", heldMoves, "", false},
}};

const Column* Table::column(std::string_view wireName) const {
    for (const Column& c : columns)
        if (c.wire == wireName) return &c;
    return nullptr;
}

const Table* table(std::string_view name) {
    for (const Table& t : tables)
        if (t.name == name) return &t;
    return nullptr;
}

bool validUid(const Table& t, std::string_view uid) {
    if (t.byRowid) return uid.size() == 64 && isBaseUid(uid.substr(0, 32)) && isBaseUid(uid.substr(32));
    return isBaseUid(uid);
}

bool isTombstone(const json& row) {
    const auto it = row.find("deleted");
    if (it == row.end()) return false;
    return (it->is_boolean() && it->get<bool>()) || (it->is_number_integer() && it->get<int64_t>() == 1);
}

std::string checkRow(const Table& t, const json& row, bool complete) {
    if (!row.is_object()) return "a row is no object";
    const auto uid = row.find("uid");
    if (uid == row.end() || !uid->is_string()) return "a row has no uid";
    const std::string& u = uid->get_ref<const std::string&>();
    if (!validUid(t, u)) return "the uid " + inQuotes(u) + " is not valid";
    const auto at = row.find("updated_at");
    if (at != row.end() && !at->is_number_integer()) return "\"updated_at\" is no whole number";
    if (at != row.end() && !isInt64(*at)) return "\"updated_at\" is out of range";
    if (complete && at == row.end()) return "a row has no \"updated_at\"";
    if (const auto d = row.find("deleted"); d != row.end() && !d->is_boolean() && !d->is_number_integer())
        return "\"deleted\" is not 0 or 1";
    if (isTombstone(row)) return "";

    // A partial row is one the app takes from the server: a member a newer server added
    // is ignored, and "" as a parent uid means no parent, as null does.
    const bool lenient = !complete;
    for (const auto& [key, value] : row.items()) {
        if (key == "uid" || key == "updated_at" || key == "deleted") continue;
        const Column* c = t.column(key);
        if (!c) {
            if (lenient) continue;
            return "unknown member " + inQuotes(key) + " in " + std::string(t.name);
        }
        const bool noParent =
            lenient && c->isForeignKey() && value.is_string() && value.get_ref<const std::string&>().empty();
        if (value.is_null() || noParent) {
            if (c->notNull) return inQuotes(key) + " may not be empty";
            continue;
        }
        if (!kindFits(c->kind, value, lenient)) return inQuotes(key) + " is of the wrong kind";
        if (std::string why = checkLimit(t, *c, value); !why.empty()) return why;
        if (c->isForeignKey() && !isBaseUid(value.get<std::string>())) return inQuotes(key) + " is no uid";
    }
    if (complete) {
        for (const Column& c : t.columns)
            if (!row.contains(c.wire)) return "the row misses " + inQuotes(c.wire);
        if (t.byRowid) {
            const std::string joined =
                row["customer_uid"].get<std::string>() + row["type_uid"].get<std::string>();
            if (joined != u) return "a special price's uid is not its customer's and type's";
        }
    }
    return "";
}

}  // namespace tankora::wire
