#pragma once
// The synchronised tables as the wire sees them: each column's wire name, kind and
// whether it may be null, each foreign key's parent; and the check of one wire row.
// Shared by the online service and the app (no Qt here).
#include <nlohmann/json.hpp>

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace tankora::wire {

using json = nlohmann::ordered_json;

enum class Kind { integer, real, text };

struct Column {
    std::string_view name;  // the local column
    std::string_view wire;  // the member name: a foreign key's "_id" becomes "_uid"
    Kind kind;              // a foreign key travels as text (the parent's uid)
    bool notNull;
    std::string_view parent;  // the parent table of a foreign key, else empty

    bool isForeignKey() const { return !parent.empty(); }
};

struct Table {
    std::string_view name;
    std::span<const Column> columns;
    std::string_view prefix;  // "S", "R", "P" for numbered documents, else empty
    bool byRowid;             // customer_prices: no id, a uid made of its parents' uids

    const Column* column(std::string_view wireName) const;
};

// Parents before children.
extern const std::array<Table, 14> tables;
const Table* table(std::string_view name);

// A uid of a client's form: 32 lower-case hex digits, or a factory seed uid ("seedtype" or
// "seedpric" and 24 digits); for customer_prices a customer uid followed by a type uid.
bool validUid(const Table& t, std::string_view uid);

// Why `row` is no valid wire row of `t`, or "" when it is. A tombstone needs only "uid",
// "updated_at" and "deleted" 1. A live row may carry only the table's members, each of
// its kind (a real column takes any number) and within its limits (wire_limits.h), never
// null where the column is NOT NULL.
// With `complete` (a row the service takes), every column must be present, and a special
// price's uid must be its parents' uids joined. Without it (a row the app takes from the
// service) members it does not know are ignored, "" as a parent uid counts as null, and a
// whole number written as a real (1.0) fits an integer column.
std::string checkRow(const Table& t, const json& row, bool complete);

// Whether "deleted" says the row is a deletion (1 or true).
bool isTombstone(const json& row);

}  // namespace tankora::wire
