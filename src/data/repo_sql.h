#pragma once
// Small statement helpers of the repository's area files: every value goes in as a
// bound parameter; table and column names come only from the repository's own
// constants (the record types' column maps among them), never from input.
#include <SQLiteCpp/SQLiteCpp.h>
#include <SQLiteCpp/Savepoint.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "data/db_statement.h"
#include "data/row.h"

namespace tankora::repo_sql {

using Values = std::initializer_list<DbValue>;

// A customer's balance, for a query over `customers c`: opening balance + sale totals -
// payments (the payment taken with a sale is its own row, so `sales.paid` does not
// enter). The sums are customer_balances', kept by the triggers that fire with every
// write of a sale or a payment: one lookup, however long the customer's history.
inline constexpr const char* kCustomerBalance =
    "c.opening_balance"
    " + IFNULL((SELECT b.sales_total - b.paid_total FROM customer_balances b"
    " WHERE b.customer_id = c.id), 0)";

inline DbValue orNull(const std::optional<qint64>& v) {
    return v ? DbValue(*v) : DbValue();
}

// Binds `v` to the 1-based parameter `index` of `st` (null, integer, real or text).
inline void bindValue(DbStatement& st, int index, const DbValue& v) {
    if (const auto* i = std::get_if<qint64>(&v))
        st.bind(index, *i);
    else if (const auto* d = std::get_if<double>(&v))
        st.bind(index, *d);
    else if (const auto* s = std::get_if<QString>(&v))
        st.bind(index, *s);
    else
        st.bindNull(index);
}

inline void bindAll(DbStatement& st, Values values) {
    int i = 1;
    for (const DbValue& v : values) bindValue(st, i++, v);
}
// The same for values put together at run time (a filter with optional parts).
inline void bindAll(DbStatement& st, const std::vector<DbValue>& values) {
    int i = 1;
    for (const DbValue& v : values) bindValue(st, i++, v);
}

// Every result row of `sql`; the rows share one list of column names.
inline std::vector<Row> rows(SQLite::Database& db, const std::string& sql, Values values = {}) {
    DbStatement st(db, sql);
    bindAll(st, values);
    std::vector<Row> out;
    if (!st.step()) return out;
    const auto columns = RowColumns::of(st.handle());
    do {
        out.push_back(Row::from(st.handle(), columns));
    } while (st.step());
    return out;
}

// Calls `fn(const Row&)` for every result row of `sql`, in order, without keeping them:
// the one row is refilled for each. A `fn` that returns bool stops the reading with false.
template <class V, class F>
void eachRowOf(SQLite::Database& db, const std::string& sql, const V& values, F&& fn) {
    DbStatement st(db, sql);
    bindAll(st, values);
    if (!st.step()) return;
    const auto columns = RowColumns::of(st.handle());
    Row row;
    do {
        row.read(st.handle(), columns);
        if constexpr (std::is_same_v<std::invoke_result_t<F&, const Row&>, bool>) {
            if (!fn(std::as_const(row))) return;
        } else {
            fn(std::as_const(row));
        }
    } while (st.step());
}
template <class F>
void eachRow(SQLite::Database& db, const std::string& sql, Values values, F&& fn) {
    eachRowOf(db, sql, values, std::forward<F>(fn));
}
template <class F>
void eachRow(SQLite::Database& db, const std::string& sql, const std::vector<DbValue>& values, F&& fn) {
    eachRowOf(db, sql, values, std::forward<F>(fn));
}

// The first result row of `sql`, or nothing.
inline std::optional<Row> firstRow(SQLite::Database& db, const std::string& sql, Values values = {}) {
    DbStatement st(db, sql);
    bindAll(st, values);
    if (!st.step()) return std::nullopt;
    return Row::from(st.handle(), RowColumns::of(st.handle()));
}

// Runs one statement; returns the number of rows it changed.
inline int exec(SQLite::Database& db, const std::string& sql, Values values = {}) {
    DbStatement st(db, sql);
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
    DbStatement st(db, std::string("INSERT INTO ") + table + "(" + names + ") VALUES(" + marks + ")");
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
    DbStatement st(db, std::string("UPDATE ") + table + " SET " + sets + " WHERE id = ?");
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
