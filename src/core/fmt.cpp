#include "core/fmt.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTimeZone>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/strings.h"

namespace tankora::fmt {
namespace {

const QString kDbFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Receipts and exports format money off the UI thread while AppState may set
// the symbol, so the shared value is guarded.
QMutex& symbolMutex() {
    static QMutex m;
    return m;
}
QString& symbolValue() {
    static QString s = QStringLiteral("Rs");
    return s;
}

// Halves away from zero, as amounts are rounded when they are stored.
// An amount that shows as 0 must not carry a sign: -0.004 is "0", not "-0".
double displayed(double v) {
    if (!std::isfinite(v)) return 0.0;
    const double r = round2(v);
    return r == 0.0 ? 0.0 : r;
}

QString grouped(double shown) {
    const QLocale& loc = usLocale();
    if (shown == std::trunc(shown)) return loc.toString(shown, 'f', 0);
    QString s = loc.toString(shown, 'f', 2);
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s;
}

QString numberText(const QString& text) {
    QString s = text;
    s.remove(QLatin1Char(','));
    return s.trimmed();
}

}  // namespace

double round2(double v) {
    // Beyond this no double carries cents, and v * 100 could overflow.
    if (!std::isfinite(v) || std::fabs(v) >= 1e15) return v;
    // From 1e13 up, 15 significant digits no longer reach the cents: round the binary
    // value there (such amounts carry no half-cent a person typed).
    if (std::fabs(v) >= 1e13) return std::round(v * 100.0) / 100.0 + 0.0;
    // v * 100 of a decimal such as 1.005 lands a hair below 100.5. Reading it back at
    // 15 significant digits (all a double holds faithfully) gives the decimal the user
    // meant, which std::round then takes halves away from zero.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v * 100.0);
    const double cents = std::round(std::strtod(buf, nullptr));
    // + 0.0 turns a -0 (from -0.004) into 0, so no "-0" is ever stored or shown.
    return cents / 100.0 + 0.0;
}

const QLocale& usLocale() {
    static const QLocale loc(QLocale::English, QLocale::UnitedStates);
    return loc;
}

QString currencySymbol() {
    QMutexLocker lock(&symbolMutex());
    return symbolValue();
}

void setCurrencySymbol(const QString& symbol) {
    QMutexLocker lock(&symbolMutex());
    symbolValue() = symbol;
}

QString toDb(const QDateTime& dt) {
    return dt.toLocalTime().toString(kDbFormat);
}

QString dayKey(const QDate& day) {
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

std::optional<QDateTime> tryFromDb(const QString& text) {
    const QString s = text.trimmed();
    if (s.isEmpty()) return std::nullopt;
    QDateTime dt = QDateTime::fromString(s, kDbFormat);
    if (!dt.isValid()) {
        // Milliseconds (sync columns), a "T" separator, a bare day or an offset.
        QString iso = s;
        if (iso.size() > 10 && iso.at(10) == QLatin1Char(' ')) iso[10] = QLatin1Char('T');
        dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    }
    if (!dt.isValid()) return std::nullopt;
    return dt.toLocalTime();
}

QDateTime fromDb(const QString& text) {
    return tryFromDb(text).value_or(QDateTime::currentDateTime());
}

QString fDate(const QString& dbText) {
    const auto dt = tryFromDb(dbText);
    return dt ? usLocale().toString(*dt, QStringLiteral("dd MMM yyyy")) : QString();
}

QString fTime(const QString& dbText) {
    const auto dt = tryFromDb(dbText);
    return dt ? usLocale().toString(*dt, QStringLiteral("hh:mm AP")) : QString();
}

QString fDateTime(const QString& dbText) {
    const auto dt = tryFromDb(dbText);
    return dt ? usLocale().toString(*dt, QStringLiteral("dd MMM yyyy, hh:mm AP")) : QString();
}

QString fDay(const QDateTime& dt) {
    if (!dt.isValid()) return QString();
    return usLocale().toString(dt.toLocalTime(), QStringLiteral("ddd, dd MMM yyyy"));
}

QString num0(double value) {
    return grouped(displayed(value));
}

QString money(double value) {
    const double shown = displayed(value);
    QString s = currencySymbol() + QLatin1Char(' ');
    if (shown < 0) s += QLatin1Char('-');
    return s + grouped(std::fabs(shown));
}

QString numInput(double value) {
    if (!std::isfinite(value) || value == 0.0) return QString();
    if (value == std::trunc(value)) return QString::number(value, 'f', 0);
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

double parseNum(const QString& text) {
    bool ok = false;
    const double v = QLocale::c().toDouble(numberText(text), &ok);
    // "nan", "inf" and overflowing exponents would poison every total they join.
    return ok && std::isfinite(v) ? v : 0.0;
}

int parseInt(const QString& text) {
    bool ok = false;
    const int v = QLocale::c().toInt(numberText(text), &ok);
    return ok ? v : 0;
}

QString docRef(const QString& prefix, std::optional<qint64> number) {
    if (!number) return prefix + QLatin1Char('-') + strings::t("doc_pending");
    const qint64 n = *number;
    // Negated as unsigned: the most negative number has no positive qint64.
    const quint64 magnitude = n < 0 ? 0 - quint64(n) : quint64(n);
    QString digits = QString::number(magnitude).rightJustified(5, QLatin1Char('0'));
    if (n < 0) digits.prepend(QLatin1Char('-'));
    return prefix + QLatin1Char('-') + digits;
}

QString saleNo(qint64 number) {
    return docRef(QStringLiteral("S"), number);
}

QString purchaseNo(qint64 number) {
    return docRef(QStringLiteral("P"), number);
}

QString methodLabel(const QString& method) {
    return strings::t(QStringLiteral("pm_") + method);
}

QString initials(const QString& name) {
    const QStringList all = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (all.isEmpty()) return QStringLiteral("?");
    // A word's first letter or digit, whole even outside the basic plane; a piece with
    // neither ("&" in "Chaudhry & Sons", a dash) is no word of the name.
    const auto letterAt = [](const QString& w) -> qsizetype {
        for (qsizetype i = 0; i < w.size(); ++i) {
            const bool pair = w.at(i).isHighSurrogate() && i + 1 < w.size();
            const char32_t c = pair ? QChar::surrogateToUcs4(w.at(i), w.at(i + 1)) : w.at(i).unicode();
            if (QChar::isLetterOrNumber(c)) return i;
            if (pair) ++i;
        }
        return -1;
    };
    const auto initial = [](const QString& w, qsizetype at) { return w.mid(at, w.at(at).isHighSurrogate() ? 2 : 1); };
    QString out;
    int taken = 0;
    for (const QString& w : all) {
        const qsizetype at = letterAt(w);
        if (at < 0) continue;
        out += initial(w, at);
        if (++taken == 2) break;
    }
    // Nothing but signs: the first one stands for the name.
    if (out.isEmpty()) out = initial(all.at(0), 0);
    return out.toUpper();
}

DateRange periodRange(Period period, const QDateTime& now) {
    if (period == Period::all) return {QStringLiteral("0000-00-00"), QStringLiteral("9999-12-31")};
    const QDate today = (now.isValid() ? now : QDateTime::currentDateTime()).toLocalTime().date();
    // Calendar days, not multiples of 86,400 seconds: a day with a clock change
    // is 23 or 25 hours long.
    const QString to = toDb(today.addDays(1).startOfDay());
    switch (period) {
        case Period::today:
            return {toDb(today.startOfDay()), to};
        case Period::week:
            return {toDb(today.addDays(-6).startOfDay()), to};
        case Period::month:
            return {toDb(QDate(today.year(), today.month(), 1).startOfDay()), to};
        case Period::all:
            break;
    }
    return {toDb(today.startOfDay()), to};
}

QString periodLabel(Period period) {
    switch (period) {
        case Period::today:
            return strings::t("today");
        case Period::week:
            return strings::t("last_7_days");
        case Period::month:
            return strings::t("this_month");
        case Period::all:
            return strings::t("all");
    }
    return strings::t("today");
}

}  // namespace tankora::fmt
