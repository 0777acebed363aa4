#pragma once
// The canonical dump of the shop in use, for comparing two computers of one shop: every
// synchronised table's rows in wire form sorted by uid, plus the stock counters and the
// held cylinders as the app keeps them (rebuilt from the moves after every pull).
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <string>

#include "data/db.h"
#include "sync/sync_service.h"

namespace tankora::testing {

inline std::string syncDump() {
    using json = nlohmann::ordered_json;
    json tables = SyncService::snapshotNow({})["tables"];
    for (auto& [name, rows] : tables.items())
        std::sort(rows.begin(), rows.end(), [](const json& a, const json& b) { return a["uid"] < b["uid"]; });
    SQLite::Database& db = AppDb::db();
    json counters = json::array();
    SQLite::Statement q(db, "SELECT uid, full_qty, empty_qty FROM cylinder_types ORDER BY uid");
    while (q.executeStep())
        counters.push_back(
            {q.getColumn(0).getString(), q.getColumn(1).getInt64(), q.getColumn(2).getInt64()});
    SQLite::Statement h(db,
                        "SELECT c.uid, t.uid, h.qty, h.deposit FROM customer_cylinders h JOIN customers c ON "
                        "c.id = h.customer_id JOIN cylinder_types t ON t.id = h.type_id WHERE h.qty <> 0 "
                        "ORDER BY 1, 2");
    while (h.executeStep())
        counters.push_back({h.getColumn(0).getString(), h.getColumn(1).getString(), h.getColumn(2).getInt64(),
                            h.getColumn(3).getDouble()});
    return json{{"tables", tables}, {"counters", counters}}.dump();
}

}  // namespace tankora::testing
