#pragma once
// Helpers shared by the database tests: a normalised picture of a file's schema, raw
// access to files outside AppDb, and byte-for-byte file comparison.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <SQLiteCpp/SQLiteCpp.h>

#include "data/db.h"
#include "support/test_env.h"

namespace tankora::testing {

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string s(const QString& v) {
    return v.toStdString();
}

inline int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Everything that defines a schema, read from sqlite_master and the pragma functions.
struct SchemaSnap {
    QStringList tables;                  // sorted
    QMap<QString, QStringList> columns;  // table -> "name|type|notnull|default|pk", in file order
    QStringList indexes;                 // "name|table|unique|col,col", sorted
    QStringList triggers;                // "name|table|sql", sorted
    QMap<QString, QString> tableSql;     // table -> CREATE TABLE text
};

inline SchemaSnap snapshot(SQLite::Database& db) {
    SchemaSnap snap;
    SQLite::Statement tables(db,
                             "SELECT name, sql FROM sqlite_master WHERE type = 'table' "
                             "AND name <> 'sqlite_sequence' ORDER BY name");
    while (tables.executeStep()) {
        const QString name = q(tables.getColumn(0).getString());
        snap.tables << name;
        snap.tableSql[name] = q(tables.getColumn(1).getString());
        SQLite::Statement cols(db,
                               "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
        cols.bind(1, s(name));
        while (cols.executeStep()) {
            snap.columns[name] << QStringLiteral("%1|%2|%3|%4|%5")
                                      .arg(q(cols.getColumn(0).getString()), q(cols.getColumn(1).getString()))
                                      .arg(cols.getColumn(2).getInt())
                                      .arg(cols.getColumn(3).isNull() ? QStringLiteral("<null>")
                                                                      : q(cols.getColumn(3).getString()))
                                      .arg(cols.getColumn(4).getInt());
        }
    }
    SQLite::Statement idx(db,
                          "SELECT m.name, m.tbl_name, l.\"unique\" FROM sqlite_master m "
                          "JOIN pragma_index_list(m.tbl_name) l ON l.name = m.name "
                          "WHERE m.type = 'index' AND m.name NOT LIKE 'sqlite_autoindex_%'");
    while (idx.executeStep()) {
        const QString name = q(idx.getColumn(0).getString());
        QStringList cols;
        SQLite::Statement info(db, "SELECT name FROM pragma_index_info(?) ORDER BY seqno");
        info.bind(1, s(name));
        while (info.executeStep()) cols << q(info.getColumn(0).getString());
        snap.indexes << QStringLiteral("%1|%2|%3|%4")
                            .arg(name, q(idx.getColumn(1).getString()))
                            .arg(idx.getColumn(2).getInt())
                            .arg(cols.join(QLatin1Char(',')));
    }
    snap.indexes.sort();
    SQLite::Statement trg(db, "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger'");
    while (trg.executeStep()) {
        snap.triggers << QStringLiteral("%1|%2|%3")
                             .arg(q(trg.getColumn(0).getString()), q(trg.getColumn(1).getString()),
                                  q(trg.getColumn(2).getString()));
    }
    snap.triggers.sort();
    return snap;
}

// The columns of each table sorted by name: files that gained their columns in another
// order (version 2 added the sync columns before the kilogram ones) compare equal.
inline QMap<QString, QStringList> columnsByName(const SchemaSnap& snap) {
    QMap<QString, QStringList> out = snap.columns;
    for (auto it = out.begin(); it != out.end(); ++it) it->sort();
    return out;
}

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Removes the database and its side files, with AppDb closed; its folder stays.
inline void removeDbFile() {
    AppDb::close();
    refuseOutsideTemp(AppDb::folder());
    QDir().mkpath(AppDb::folder());
    const QString path = AppDb::filePath();
    for (const QString& p : {path, path + QStringLiteral("-journal"), path + QStringLiteral("-wal"),
                             path + QStringLiteral("-shm")})
        QFile::remove(p);
}

inline int64_t count(SQLite::Database& db, const std::string& sql) {
    return db.execAndGet(sql).getInt64();
}

}  // namespace tankora::testing
