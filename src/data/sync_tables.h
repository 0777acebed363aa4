#pragma once
// The 14 tables kept in step with the online service, parents before children. The
// database layer builds its sync columns, uid indexes and triggers from this list; the sync
// engine walks it for push, pull, counting and the snapshot (wiping goes in reverse).
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <array>
#include <span>

namespace tankora {

// A column that holds the local id of a row of another synchronised table.
struct SyncForeignKey {
    QLatin1String column;
    QLatin1String parent;
};

struct SyncTable {
    QLatin1String name;
    // The synchronised columns in order, foreign keys included. Also the columns whose
    // update marks a row dirty.
    std::span<const QLatin1String> columns;
    std::span<const SyncForeignKey> foreignKeys;
    // Document-number prefix ("S", "R", "P"), empty when the table is not numbered.
    QLatin1String prefix;
    // The rows have no `id` and are addressed by SQLite's rowid (only `customer_prices`).
    bool byRowid = false;

    // "rowid" or "id".
    QLatin1String rowKey() const { return byRowid ? QLatin1String("rowid") : QLatin1String("id"); }
    // The parent table of `column`, or an empty string when it is no foreign key.
    QLatin1String parentOf(QLatin1String column) const;
    bool isForeignKey(QLatin1String column) const { return !parentOf(column).isEmpty(); }
    QStringList columnList() const;
};

namespace sync_tables {

extern const std::array<SyncTable, 14> syncTables;

// The table of that name, or nullptr when it is not synchronised.
const SyncTable* syncTable(QLatin1String name);
const SyncTable* syncTable(const QString& name);

}  // namespace sync_tables
}  // namespace tankora
