#pragma once
// An import's body ({"mode", "data": snapshot}) read from its spool file row by row: the
// whole shop is never a value in memory. One pass checks it all; a second, inside the
// write transaction, hands each row on.
#include <sync_wire.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <istream>
#include <string>

namespace tankora::server {

struct ImportHead {
    std::string mode;            // "" when absent or not a text
    int64_t exportedAt = -1;     // ms since the epoch
    nlohmann::ordered_json shop;  // null when absent
};

struct ImportCheck {
    enum class Fault { none, badRequest, badSnapshot };
    Fault fault = Fault::none;
    std::string why;  // for a bad snapshot: what is wrong with it
};

// Reads the whole body from `in` and checks it as the upload needs it: JSON, an object
// with "mode" and "data", and in "data" a Tankora snapshot of schema 1 with an export time
// and the 14 lists of complete, live rows, no uid twice in a table. Fills `head`.
ImportCheck checkImport(std::istream& in, ImportHead& head);

// Hands every row of "data.tables" to `row`, in the body's order, one at a time. Meant for
// a body that passed checkImport. False when the body cannot be read.
bool forEachRow(std::istream& in,
                const std::function<void(const wire::Table&, const nlohmann::ordered_json&)>& row);

}  // namespace tankora::server
