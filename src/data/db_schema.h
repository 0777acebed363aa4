#pragma once
// The steps that create and upgrade the shop's schema. AppDb runs them inside the one
// transaction that also writes the file's version; they are public for the tests, which
// build old files from them, and for nobody else, but for the lookup indexes, which the
// sync engine's download join also drops and makes again.
#include <SQLiteCpp/SQLiteCpp.h>

#include <array>
#include <string>

#include "data/sync_tables.h"

namespace tankora::db_schema {

// Milliseconds since 1970 (UTC), taken by SQLite when the statement runs.
inline constexpr const char* kTimestamp = "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)";
// The triggers keep silent while the sync engine writes server rows.
inline constexpr const char* kTriggerCondition = "(SELECT applying FROM sync_flag LIMIT 1) = 0";
inline constexpr const char* kNewUid = "lower(hex(randomblob(16)))";

// A factory cylinder type, inserted into every new file.
struct SeedType {
    int id;
    const char* name;
    double kg;
    double price;
    double wholesalePrice;
    double purchasePrice;
    double deposit;
    const char* uid;       // the same on every installation
    const char* priceUid;  // of its opening sale-price row
};
extern const std::array<SeedType, 4> seedTypes;

// The current local time as stored date text ("yyyy-MM-dd HH:mm:ss").
std::string nowText();

// Version 1: the 15 base tables, their 11 indexes and the seed types with opening prices.
void createV1(SQLite::Database& db, const std::string& now);
// The loose-gas columns (unit, sale_items.kg, stock_moves.kg_delta).
void addKgColumns(SQLite::Database& db);
// Sync bookkeeping: flag, tombstones, held moves, numbers, uids, opening moves, triggers.
void upgradeToV2(SQLite::Database& db);

// Version 4: every customer's sum of sale totals and of payments (customer_balances),
// filled from the rows and kept by triggers on sales and payments, which fire for every
// write, the sync engine's included.
void addBalances(SQLite::Database& db);

// Also version 4: every type's loose gas in stock, the sum of its moves' kilograms
// (type_gas), kept by triggers on stock_moves.
void addGasSums(SQLite::Database& db);

// Version 5: the figures the dashboard and the credit list read without going through
// every row: each customer's opening balance and active mark beside its sums in
// customer_balances (a row for every customer), and the shop's counts of sales,
// purchases, active customers and cylinders held (shop_counts, one row), all kept by
// triggers and filled from the rows.
void addShopFigures(SQLite::Database& db);
// Fills those figures from the rows again (the upgrade, and the counters' rebuild).
void fillShopFigures(SQLite::Database& db);

// Version 6: the server's rows this app could not store (sync_refused: table, uid, the
// server's version that brought it, why, and the row's JSON text), kept whole until a
// later run stores them, so that none is lost once the cursor has moved past it.
void addRefusedRows(SQLite::Database& db);
// Also version 6: which moves carry the number of which document while the server gives
// that document its number (a merge join sends sales and purchases without one), so
// that their references follow the number it gets (sync_doc_refs).
void addDocRefs(SQLite::Database& db);

// Version 7: the cylinders customers hold of each type (type_held), the sum of the
// customer_cylinders cache over a type, kept by triggers on that cache, so the stock
// screen reads one row a type however many customers the shop has. Local only: the
// cache it follows is rebuilt from the synced held moves on every device.
void addHeldSums(SQLite::Database& db);
// Fills type_held from the cache again (the upgrade, and the counters' rebuild).
void fillHeldSums(SQLite::Database& db);

// A new file: createV1, addKgColumns, upgradeToV2, addBalances, addGasSums, addShopFigures,
// addRefusedRows, addDocRefs, addHeldSums.
void create(SQLite::Database& db);
// A file of version 1 to 6 to the current schema; 7 or more: nothing.
void upgrade(SQLite::Database& db, int oldVersion);
// The lookup indexes of a large shop (document numbers, balances, stock moves), each
// "IF NOT EXISTS"; every opening makes the missing ones.
void addIndexes(SQLite::Database& db);
// The indexes that each written sale or payment updates at a random place (a customer's
// sales and payments, by total and by date, the credit list's balances), dropped: the
// sync engine's download join writes the shop without them and makes them once at its
// end through addIndexes (going offline makes them too).
void dropDeferredIndexes(SQLite::Database& db);
// Every opening, after create or upgrade: the lookup indexes (but those a download join
// under way, setting `sync_download`, goes without), and clear a sync flag an
// interrupted sync left set.
void onOpen(SQLite::Database& db);

// The insert, update and delete triggers of one table, each "IF NOT EXISTS".
std::array<std::string, 3> triggers(const SyncTable& table);

}  // namespace tankora::db_schema
