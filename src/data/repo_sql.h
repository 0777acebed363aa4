#pragma once
// Small statement helpers of the repository's area files: every value goes in as a
// bound parameter; table and column names come only from the repository's own
// constants (the record types' column maps among them), never from input.
#include <SQLiteCpp/SQLiteCpp.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "data/row.h"

namespace tankora::repo_sql {

using Values = std::initializer_list<DbValue>;

inline DbValue orNull(const std::optional<qint64>& v) {
    return v ? DbValue(*v) : DbValue();
}

inline void bindAll(SQLite::Statement& st, Values values) {
    int i = 1;
    for (const DbValue& v : values) bindValue(st, i++, v);
}

// Every result row of `sql`.
inline std::vector<Row> rows(SQLite::Database& db, const std::string& sql, Values values = {}) {
    SQLite::Statement st(db, sql);
    bindAll(st, values);
    std::vector<Row> out;
    while (st.executeStep()) out.push_back(Row::from(st));
    return out;
}

// The first result row of `sql`, or nothing.
inline std::optional<Row> firstRow(SQLite::Database& db, const std::string& sql, Values values = {}) {
    SQLite::Statement st(db, sql);
    bindAll(st, values);
    if (!st.executeStep()) return std::nullopt;
    return Row::from(st);
}

// Runs one statement; returns the number of rows it changed.
inline int exec(SQLite::Database& db, const std::string& sql, Values values = {}) {
    SQLite::Statement st(db, sql);
    bindAll(st, values);
    return st.exec();
}

// INSERT INTO table(columns...) VALUES(?...) with the values of `cols`; the new row id.
inline qint64 insert(SQLite::Database& db, const char* table, const DbColumns& cols) {
    std::string names;
    std::string marks;
    for (const auto& [name, value] : cols) {
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += name;
        marks += '?';
    }
    SQLite::Statement st(db, std::string("INSERT INTO ") + table + "(" + names + ") VALUES(" + marks + ")");
    int i = 1;
    for (const auto& [name, value] : cols) bindValue(st, i++, value);
    st.exec();
    return db.getLastInsertRowid();
}

// UPDATE table SET column = ?... WHERE id = ?; the number of rows changed.
inline int updateById(SQLite::Database& db, const char* table, const DbColumns& cols, qint64 id) {
    if (cols.empty()) return 0;
    std::string sets;
    for (const auto& [name, value] : cols) {
        if (!sets.empty()) sets += ", ";
        sets += name + " = ?";
    }
    SQLite::Statement st(db, std::string("UPDATE ") + table + " SET " + sets + " WHERE id = ?");
    int i = 1;
    for (const auto& [name, value] : cols) bindValue(st, i++, value);
    bindValue(st, i, id);
    return st.exec();
}

// `cols` without the named columns.
inline DbColumns without(DbColumns cols, std::initializer_list<const char*> names) {
    std::erase_if(cols, [&](const auto& c) {
        for (const char* n : names)
            if (c.first == n) return true;
        return false;
    });
    return cols;
}

// Sets column `name` of `cols` to `value` (appended when missing).
inline void put(DbColumns& cols, const char* name, DbValue value) {
    for (auto& c : cols)
        if (c.first == name) {
            c.second = std::move(value);
            return;
        }
    cols.emplace_back(name, std::move(value));
}

}  // namespace tankora::repo_sql
