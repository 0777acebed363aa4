/*
 * Turns SQLite result rows into Row objects that keep values by position and share one RowColumns
 * of names. A SQLite::Statement row builds its own names each time; a raw sqlite3_stmt row takes
 * the names read once by RowColumns::of, and read() refills one Row for each step. Every typed
 * getter finds the position with indexOf, from the back, and converts through the models helpers.
 * set() copies the names before adding one, so the rows that share them never see the change.
 * dbText and bindValue carry a DbValue to text and to a bound parameter.
 */
#include "data/row.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "data/models.h"

namespace tankora {

namespace {
// value() returns a reference, so a missing column needs a null with static lifetime to point at.
const DbValue kNull{};

// One column of the current row; `bytes` first, then its length (SQLite's order), the
// length also keeping a text that holds a NUL whole.
DbValue valueAt(sqlite3_stmt* st, int i) {
    // NULL and any type not listed give the empty DbValue.
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            return qint64(sqlite3_column_int64(st, i));
        case SQLITE_FLOAT:
            return sqlite3_column_double(st, i);
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, i));
            return QString::fromUtf8(bytes, sqlite3_column_bytes(st, i));
        }
        default:
            return {};
    }
}
}  // namespace

// ---- RowColumns ----------------------------------------------------------------

RowColumns::RowColumns(std::vector<std::string> names) : names_(std::move(names)) {
    // A name counts only at its last position: names a, b, a give distinct_ = 2, the value size()
    // reports.
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (std::find(names_.begin() + std::ptrdiff_t(i) + 1, names_.end(), names_[i]) == names_.end())
            ++distinct_;
}

std::shared_ptr<const RowColumns> RowColumns::of(sqlite3_stmt* st) {
    const int n = sqlite3_column_count(st);
    std::vector<std::string> names;
    names.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(st, i);
        // A column with no name is stored as the empty name.
        names.emplace_back(name ? name : "");
    }
    return std::make_shared<const RowColumns>(std::move(names));
}

int RowColumns::indexOf(std::string_view name) const {
    // From the back: a later column of the same name hides an earlier one.
    for (int i = int(names_.size()) - 1; i >= 0; --i)
        if (names_[std::size_t(i)] == name) return i;
    return -1;
}

// ---- Row -------------------------------------------------------------------------

Row::Row(std::initializer_list<std::pair<std::string, DbValue>> cells) {
    // Duplicate names are all kept; lookups find the later one.
    std::vector<std::string> names;
    names.reserve(cells.size());
    values_.reserve(cells.size());
    for (const auto& [name, value] : cells) {
        names.push_back(name);
        values_.push_back(value);
    }
    cols_ = std::make_shared<const RowColumns>(std::move(names));
}

Row Row::from(const SQLite::Statement& st) {
    // Checked first, so no column of a statement with no row is ever read.
    if (!st.hasRow()) throw RowError("no current row to read");
    Row row;
    const int n = st.getColumnCount();
    std::vector<std::string> names;
    names.reserve(std::size_t(n));
    row.values_.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        // This path builds a fresh RowColumns for each row it reads.
        const SQLite::Column col = st.getColumn(i);
        DbValue value;
        switch (col.getType()) {
            case SQLITE_INTEGER:
                value = qint64(col.getInt64());
                break;
            case SQLITE_FLOAT:
                value = col.getDouble();
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                // Pointer first, then its length (SQLite's order); the length
                // also keeps a text that holds a NUL whole.
                const auto* bytes = static_cast<const char*>(col.getBlob());
                value = QString::fromUtf8(bytes, col.getBytes());
                break;
            }
            default:
                break;
        }
        names.emplace_back(st.getColumnName(i));
        row.values_.push_back(std::move(value));
    }
    row.cols_ = std::make_shared<const RowColumns>(std::move(names));
    return row;
}

Row Row::from(sqlite3_stmt* st, std::shared_ptr<const RowColumns> columns) {
    Row row;
    row.read(st, columns);
    return row;
}

void Row::read(sqlite3_stmt* st, const std::shared_ptr<const RowColumns>& columns) {
    // sqlite3_data_count is 0 when the statement stands on no row; the count of values comes from
    // `columns`, so they must belong to this statement.
    if (!st || !columns || sqlite3_data_count(st) == 0) throw RowError("no current row to read");
    const int n = columns->count();
    values_.clear();
    values_.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) values_.push_back(valueAt(st, i));
    // For the same shared names on every row the pointer is left as it is, sparing a
    // reference-count update per row.
    if (cols_ != columns) cols_ = columns;
}

Row& Row::set(std::string_view name, DbValue value) {
    // An existing name, or the last of several with that name, is overwritten in place.
    const int i = cols_ ? cols_->indexOf(name) : -1;
    if (i >= 0) {
        values_[std::size_t(i)] = std::move(value);
        return *this;
    }
    // A new column: the shared names are copied, never changed under other rows.
    std::vector<std::string> names;
    names.reserve(values_.size() + 1);
    for (int c = 0; cols_ && c < cols_->count(); ++c) names.push_back(cols_->name(c));
    names.emplace_back(name);
    values_.push_back(std::move(value));
    cols_ = std::make_shared<const RowColumns>(std::move(names));
    return *this;
}

bool Row::has(std::string_view name) const {
    return cols_ && cols_->indexOf(name) >= 0;
}

const DbValue& Row::value(std::string_view name) const {
    const int i = cols_ ? cols_->indexOf(name) : -1;
    return i < 0 ? kNull : values_[std::size_t(i)];
}

bool Row::isNull(std::string_view name) const {
    // A missing column also counts as null, since value() then gives kNull.
    return std::holds_alternative<std::monostate>(value(name));
}

double Row::num(std::string_view name) const {
    return models::dbl(value(name), name);
}

qint64 Row::integer(std::string_view name) const {
    return models::intv(value(name), name);
}

std::optional<qint64> Row::intOrNull(std::string_view name) const {
    return models::intOrNull(value(name), name);
}

QString Row::text(std::string_view name) const {
    return models::str(value(name));
}

QString dbText(const DbValue& v) {
    // 3.0 prints as "3" and gets ".0" appended; 2.5 stays "2.5"; 1e+20 has an 'e' and infinity is
    // not finite, so both stay as printed.
    if (const auto* i = std::get_if<qint64>(&v)) return QString::number(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        QString s = QString::number(*d, 'g', QLocale::FloatingPointShortest);
        // SQLite writes a whole real as "3.0"; keep the same form so a value
        // reads alike whether the query cast it or not.
        if (std::isfinite(*d) && !s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')))
            s += QLatin1String(".0");
        return s;
    }
    if (const auto* s = std::get_if<QString>(&v)) return *s;
    return {};
}

void bindValue(SQLite::Statement& st, int index, const DbValue& v) {
    // Text binds as its UTF-8 bytes; the empty DbValue binds NULL.
    if (const auto* i = std::get_if<qint64>(&v))
        st.bind(index, int64_t(*i));
    else if (const auto* d = std::get_if<double>(&v))
        st.bind(index, *d);
    else if (const auto* s = std::get_if<QString>(&v))
        st.bind(index, s->toStdString());
    else
        st.bind(index);
}

}  // namespace tankora
