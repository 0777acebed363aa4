#include "wire_limits.h"

#include "sync_wire.h"

#include <array>
#include <cmath>
#include <limits>

namespace tankora::wire {
namespace {

constexpr double kCount = double(kCountMax);
constexpr double kSum = double(kNumberMax);  // a running sum of counts (a stock move's delta)
constexpr double kAmount = kAmountMax;
constexpr double kWorked = kWorkedOutMax;

// A number's range.
constexpr Limit num(std::string_view table, std::string_view column, double min, double max) {
    return {table, column, min, max, 0};
}
// A text's length.
constexpr Limit txt(std::string_view table, std::string_view column, size_t chars) {
    return {table, column, 0, 0, chars};
}

constexpr auto kLimits = std::to_array<Limit>({
    // Figures the app works out rather than takes from one field.
    num("sales", "subtotal", -kWorked, kWorked),
    num("sales", "deposit", -kWorked, kWorked),
    num("sales", "total", -kWorked, kWorked),
    num("sale_items", "amount", -kWorked, kWorked),
    num("sale_items", "deposit", -kWorked, kWorked),
    num("sale_items", "kg", -kWorked, kWorked),
    num("purchases", "total", -kWorked, kWorked),
    num("purchase_items", "amount", -kWorked, kWorked),
    num("stock_moves", "kg_delta", -kWorked, kWorked),
    num("held_moves", "deposit_delta", -kWorked, kWorked),
    // Counts: one field's, or a change of a stock that sums them.
    num("", "no", 1, double(kNumberMax)),
    num("", "active", 0, 1),
    num("", "qty", -kCount, kCount),
    num("", "empty_qty", -kCount, kCount),
    num("", "empty_sent", -kCount, kCount),
    num("", "low_level", -kCount, kCount),
    num("", "sort", -kCount, kCount),
    num("", "full_delta", -kSum, kSum),
    num("", "empty_delta", -kSum, kSum),
    num("", "qty_delta", -kSum, kSum),
    // Amounts typed into one field.
    num("", "kg", -kAmount, kAmount),
    num("", "price", -kAmount, kAmount),
    num("", "wholesale_price", -kAmount, kAmount),
    num("", "purchase_price", -kAmount, kAmount),
    num("", "deposit", -kAmount, kAmount),
    num("", "opening_balance", -kAmount, kAmount),
    num("", "old_price", -kAmount, kAmount),
    num("", "discount", -kAmount, kAmount),
    num("", "paid", -kAmount, kAmount),
    num("", "amount", -kAmount, kAmount),
    num("", "deposit_refund", -kAmount, kAmount),
    // Texts: the lengths of the app's fields (a business name, a phone, an address), the
    // words and dates it writes itself, and a line edit's own limit for the rest.
    txt("customers", "name", 50),
    txt("suppliers", "name", 50),
    txt("", "phone", 16),
    txt("", "address", 120),
    txt("", "type", 64),
    txt("", "unit", 64),
    txt("", "kind", 64),
    txt("", "method", 64),
    txt("", "reason", 64),
    txt("", "date", 64),
    txt("", "created_at", 64),
    txt("", "name", kTextMax),
    txt("", "note", kTextMax),
    txt("", "ref", kTextMax),
});

constexpr auto kProfileLimits = std::to_array<ProfileLimit>({
    {"name", 200},
    {"owner_name", 200},
    {"phone", 64},
    {"address", kTextMax},
    {"currency", 64},
    {"receipt_note", kTextMax},
});

size_t codePoints(const std::string& s) {
    size_t n = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal plus a string.
std::string quoted(std::string_view s) {
    std::string out(1, '"');
    out += s;
    out += '"';
    return out;
}

}  // namespace

constinit const std::span<const Limit> limits = kLimits;
constinit const std::span<const ProfileLimit> profileLimits = kProfileLimits;

std::string checkProfile(const nlohmann::ordered_json& profile) {
    if (!profile.is_object()) return "";
    for (const ProfileLimit& l : profileLimits) {
        const auto it = profile.find(std::string(l.member));
        if (it != profile.end() && it->is_string() && codePoints(it->get_ref<const std::string&>()) > l.chars)
            return quoted(l.member) + " is too long";
    }
    return "";
}

const Limit* limitOf(const Table& t, const Column& c) {
    if (c.isForeignKey()) return nullptr;
    for (const Limit& l : limits)
        if (l.column == c.wire && (l.table.empty() || l.table == t.name)) return &l;
    return nullptr;
}

bool isInt64(const nlohmann::ordered_json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max());
    return v.is_number_integer();
}

std::string checkLimit(const Table& t, const Column& c, const nlohmann::ordered_json& value) {
    const std::string name = quoted(c.wire);
    if (value.is_number_integer() && !isInt64(value)) return name + " is out of range";
    const Limit* l = limitOf(t, c);
    if (!l) return "";
    if (value.is_string()) {
        if (l->chars > 0 && codePoints(value.get_ref<const std::string&>()) > l->chars)
            return name + " is too long";
        return "";
    }
    if (!value.is_number() || l->chars > 0) return "";
    // Integers compare as integers: the ends of a count's range are whole and exact.
    if (value.is_number_integer()) {
        const int64_t v = value.get<int64_t>();
        if (double(v) < l->min || double(v) > l->max) return name + " is out of range";
        return "";
    }
    const double v = value.get<double>();
    if (!std::isfinite(v) || v < l->min || v > l->max) return name + " is out of range";
    return "";
}

}  // namespace tankora::wire
