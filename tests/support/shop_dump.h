#pragma once
// A shop file as text, for tests that compare two moments of a shop: every row of every
// table, the rows of each table sorted, each table led by its name and row count. Two
// files hold the same shop when their dumps are equal.
#include <QString>
#include <QStringList>

namespace SQLite {
class Database;
}

namespace tankora::testing {

// The dump of an open database (no check of its pages; run one first where that matters).
QStringList shopDump(SQLite::Database& db);
// The dump of the file at `path`, opened read-only on the default file system layer.
// Throws what SQLite throws when the file cannot be opened or read.
QStringList shopDump(const QString& path);

}  // namespace tankora::testing
