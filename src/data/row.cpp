#include "data/row.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "data/models.h"

namespace tankora {

namespace {
const DbValue kNull{};
}  // namespace

Row::Row(std::initializer_list<std::pair<std::string, DbValue>> cells) {
    for (const auto& [name, value] : cells) set(name, value);
}

Row Row::from(const SQLite::Statement& st) {
    if (!st.hasRow()) throw RowError("no current row to read");
    Row row;
    const int n = st.getColumnCount();
    row.cells_.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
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
        row.set(st.getColumnName(i), std::move(value));
    }
    return row;
}

Row& Row::set(std::string_view name, DbValue value) {
    auto it = std::find_if(cells_.begin(), cells_.end(), [&](const auto& c) { return c.first == name; });
    if (it != cells_.end())
        it->second = std::move(value);
    else
        cells_.emplace_back(std::string(name), std::move(value));
    return *this;
}

bool Row::has(std::string_view name) const {
    return std::any_of(cells_.begin(), cells_.end(), [&](const auto& c) { return c.first == name; });
}

const DbValue& Row::value(std::string_view name) const {
    auto it = std::find_if(cells_.begin(), cells_.end(), [&](const auto& c) { return c.first == name; });
    return it == cells_.end() ? kNull : it->second;
}

bool Row::isNull(std::string_view name) const {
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
