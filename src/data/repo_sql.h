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
#include <utility>
#include <vector>

#include "data/db_statement.h"
#include "data/row.h"

namespace tankora::repo_sql {

using Values = std::initializer_list<DbValue>;

// A customer's balance, for a query over `customers c`: opening balance + sale totals -
// payments (the payment taken with a sale is its own row, so `sales.paid` does not
// enter). Each sum is read from its covering index.
inline constexpr const char* kCustomerBalance =
    "c.opening_balance"
    " + IFNULL((SELECT SUM(s.total) FROM sales s WHERE s.customer_id = c.id), 0)"
    " - IFNULL((SELECT SUM(p.amount) FROM payments p WHERE p.customer_id = c.id), 0)";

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
// the one row is refilled for each.
template <class V, class F>
void eachRowOf(SQLite::Database& db, const std::string& sql, const V& values, F&& fn) {
    DbStatement st(db, sql);
    bindAll(st, values);
    if (!st.step()) return;
    const auto columns = RowColumns::of(st.handle());
    Row row;
    do {
        row.read(st.handle(), columns);
        fn(std::as_const(row));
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

// Every customer's sale totals and payments (and, when asked, cylinders held), each from
// one pass over its covering index in customer order: over all customers far quicker than
// a lookup per customer, and summed in the same order as kCustomerBalance sums them, so
// every balance comes out the same to the last bit. Read inside the caller's snapshot.
class CustomerTotals {
  public:
    CustomerTotals(SQLite::Database& db, bool withHeld) {
        read(db,
             "SELECT s.customer_id AS id, SUM(s.total) AS v FROM sales s "
             "WHERE s.customer_id IS NOT NULL GROUP BY s.customer_id",
             sales_);
        read(db,
             "SELECT p.customer_id AS id, SUM(p.amount) AS v FROM payments p "
             "WHERE p.customer_id IS NOT NULL GROUP BY p.customer_id",
             payments_);
        if (withHeld)
            read(db,
                 "SELECT cc.customer_id AS id, SUM(cc.qty) AS v FROM customer_cylinders cc "
                 "GROUP BY cc.customer_id",
                 held_);
    }

    // As kCustomerBalance: opening + sale totals - payments.
    double balance(qint64 customerId, double opening) const {
        return opening + sumOf(sales_, customerId) - sumOf(payments_, customerId);
    }
    qint64 held(qint64 customerId) const { return sumOf(held_, customerId); }

  private:
    // Per customer id, ascending.
    template <class T>
    using Sums = std::vector<std::pair<qint64, T>>;

    template <class T>
    static T sumOf(const Sums<T>& sums, qint64 id) {
        const auto it = std::lower_bound(sums.begin(), sums.end(), id,
                                         [](const std::pair<qint64, T>& e, qint64 k) { return e.first < k; });
        return it != sums.end() && it->first == id ? it->second : T(0);
    }

    static void read(SQLite::Database& db, const char* sql, Sums<double>& out) {
        eachRow(db, sql, {}, [&](const Row& r) { out.emplace_back(r.integer("id"), r.num("v")); });
    }
    static void read(SQLite::Database& db, const char* sql, Sums<qint64>& out) {
        eachRow(db, sql, {}, [&](const Row& r) { out.emplace_back(r.integer("id"), r.integer("v")); });
    }

    Sums<double> sales_;
    Sums<double> payments_;
    Sums<qint64> held_;
};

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
