/*
 * Turns every table of an SQLite database into text lines for comparison. Tables come in name
 * order, each as a header with its row count followed by its rows. Every row is rendered as the
 * table name and its column values joined by `|`, and the rows of each table are sorted. This
 * makes the dump independent of the order in which rows are stored.
 */
#include "support/shop_dump.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>

namespace tankora::testing {

QStringList shopDump(SQLite::Database& db) {
    QStringList out;
    SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (tables.executeStep()) {
        const std::string name = tables.getColumn(0).getString();
        const QString table = QString::fromStdString(name);
        QStringList rows;
        // The table name is wrapped in double quotes so names needing quoting still work.
        SQLite::Statement q(db, "SELECT * FROM \"" + name + "\"");
        while (q.executeStep()) {
            QString row = table;
            for (int i = 0; i < q.getColumnCount(); ++i) {
                const SQLite::Column c = q.getColumn(i);
                row += QLatin1Char('|') +
                       (c.isNull() ? QStringLiteral("<null>") : QString::fromStdString(c.getString()));
            }
            rows << row;
        }
        // Sorting removes any dependence on storage or rowid order.
        rows.sort();
        out << table + QStringLiteral(" rows ") + QString::number(rows.size());
        out += rows;
    }
    return out;
}

QStringList shopDump(const QString& path) {
    // Opened read-only, so dumping never changes the file.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    return shopDump(db);
}

}  // namespace tankora::testing
