#pragma once
// One result row of a query, read by column name, so that the record readers work the
// same on a live statement and on a row written out in a test. The column names of a
// statement's result are read once and shared by all of its rows; each row holds only
// its values, by position.
#include <QString>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3_stmt;

namespace SQLite {
class Statement;
}

namespace tankora {

// A stored value as SQLite gives it: null, integer, real or text. A BLOB is
// kept as its bytes read as UTF-8 text; the shop's tables hold none.
using DbValue = std::variant<std::monostate, qint64, double, QString>;

// A column/value list in a fixed order, ready to bind to an INSERT or UPDATE.
using DbColumns = std::vector<std::pair<std::string, DbValue>>;

// A value that cannot be read as asked: a text where a number belongs, or a
// number that does not fit an integer. Stops the read rather than showing a
// made-up 0.
class RowError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The column names of one result, in order, with a lookup from name to position.
class RowColumns {
  public:
    RowColumns() = default;
    explicit RowColumns(std::vector<std::string> names);
    // The names of the current result of `st` (prepared, stepped or not).
    static std::shared_ptr<const RowColumns> of(sqlite3_stmt* st);

    // The position of `name`; the last of several columns of that name; -1 when none.
    int indexOf(std::string_view name) const;
    int count() const { return int(names_.size()); }
    // Names counted once each.
    int distinct() const { return distinct_; }
    const std::string& name(int i) const { return names_[std::size_t(i)]; }

  private:
    std::vector<std::string> names_;
    int distinct_ = 0;
};

class Row {
  public:
    Row() = default;
    Row(std::initializer_list<std::pair<std::string, DbValue>> cells);

    // The current row of `st` (after executeStep() returned true), columns under
    // the names the query gives them. A later column of the same name replaces
    // an earlier one. Throws RowError when the statement has no current row.
    static Row from(const SQLite::Statement& st);
    // The current row of a raw statement that has just stepped to a row, under
    // `columns` (RowColumns::of the same statement, read once for all its rows).
    static Row from(sqlite3_stmt* st, std::shared_ptr<const RowColumns> columns);

    // As from(st, columns), into this row: its storage is reused for the next row of a
    // long result.
    void read(sqlite3_stmt* st, const std::shared_ptr<const RowColumns>& columns);

    Row& set(std::string_view name, DbValue value);

    bool has(std::string_view name) const;
    // True for a NULL value and for a column the row lacks.
    bool isNull(std::string_view name) const;
    // The stored value; null for a column the row lacks.
    const DbValue& value(std::string_view name) const;

    // A number as a double; 0 for null. Text throws RowError.
    double num(std::string_view name) const;
    // A number truncated towards zero; 0 for null. Text, or a real that no
    // 64-bit integer holds (infinity, 1e300), throws RowError.
    qint64 integer(std::string_view name) const;
    // As integer(), but null stays null.
    std::optional<qint64> intOrNull(std::string_view name) const;
    // The text form of any value; the empty text for null.
    QString text(std::string_view name) const;

    int size() const { return cols_ ? cols_->distinct() : 0; }

  private:
    std::shared_ptr<const RowColumns> cols_;
    std::vector<DbValue> values_;  // by column position
};

// Text form of a stored value as SQLite would cast it: integers in decimal,
// reals in their shortest exact form with at least one decimal ("2.5", "3.0").
QString dbText(const DbValue& v);

// Binds `v` to the 1-based parameter `index` of `st` (null, integer, real or text).
void bindValue(SQLite::Statement& st, int index, const DbValue& v);

}  // namespace tankora
