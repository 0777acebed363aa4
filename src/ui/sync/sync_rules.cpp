/*
 * Widget-free helpers behind the sync screens. Each one maps engine values, form text or record
 * counts to words, a colour or a join choice, using only the strings table and no shared state.
 */
#include "ui/sync/sync_rules.h"

#include "core/strings.h"
#include "sync/sync_service.h"

namespace tankora::sync_rules {

QString ago(const std::optional<QDateTime>& time, const QDateTime& now) {
    if (!time || !time->isValid()) return strings::t("never");
    // Whole units, truncated toward zero: a time ahead of the clock reads "Just now".
    const qint64 ms = time->msecsTo(now);
    // Division truncates. For example, 59,999 ms gives 0 minutes, "Just now", and a negative span
    // gives the same. 150 minutes gives 2 hours.
    const qint64 minutes = ms / 60000;
    if (minutes < 1) return strings::t("just_now");
    if (minutes < 60) return QString::number(minutes) + QLatin1Char(' ') + strings::t("min_ago");
    const qint64 hours = ms / 3600000;
    // Days start at 24 whole hours: 50 hours reads as 2 days.
    if (hours >= 24) return QString::number(ms / 86400000) + QLatin1Char(' ') + strings::t("days_ago");
    return QString::number(hours) + QLatin1Char(' ') + strings::t("hours_ago");
}

QString clockWarning(qint64 offsetMs) {
    constexpr qint64 kNearEnoughMs = 5 * 60000;
    const qint64 gap = offsetMs < 0 ? -offsetMs : offsetMs;
    // A gap of exactly 5 minutes still counts as near enough.
    if (gap <= kNearEnoughMs) return {};
    const auto words = [](const char* key, qint64 n) { return strings::t(key, {{"count", QString::number(n)}}); };
    // Rounded: the gap is read across a request, so 3 days reads a little under or over.
    const auto in = [gap](qint64 unit) { return (gap + unit / 2) / unit; };
    // For example, a gap of 89 min 40 s rounds to 90 minutes, which is not under 60. In hours,
    // (5,380,000 + 1,800,000) / 3,600,000 gives 1, so it reads as 1 hour.
    const QString span = in(60000) < 60      ? words("gap_min", in(60000))
                         : in(3600000) < 24 ? words("gap_hours", in(3600000))
                                            : words("gap_days", in(86400000));
    // The service ahead of this computer: this clock is behind.
    return strings::t(offsetMs > 0 ? "clock_behind" : "clock_ahead", {{"gap", span}});
}

Status status(SyncState state) {
    // Every other state, signedOut and idle included, falls through to the online text.
    switch (state) {
        case SyncState::error:
            return {strings::t("st_error"), QColor(0xE0, 0x9A, 0x00)};
        case SyncState::syncing:
            return {strings::t("st_syncing"), QColor(0x02, 0x00, 0x33)};
        default:
            break;
    }
    return {strings::t("st_online"), QColor(0x2E, 0x7D, 0x32)};
}

bool showsError(SyncState state, const QString& lastError) {
    return !lastError.isEmpty() && state != SyncState::idle;
}

QString userLine(const QString& userName, const QString& role) {
    return userName + QStringLiteral(" · ") + strings::t(QStringLiteral("role_") + role);
}

QString loginCheck(const QString& text) {
    // Trimming applies only to the length check; the text itself is not changed.
    return text.trimmed().size() < 3 ? strings::t("required") : QString();
}

QString passwordCheck(const QString& text) {
    return text.size() < 6 ? strings::t("password_short") : QString();
}

namespace {
// The four tables whose counts decide the join, used as keys into the counts maps.
const char* const kTables[] = {"customers", "sales", "payments", "purchases"};
}

qint64 records(const QMap<QString, qint64>& counts) {
    qint64 sum = 0;
    for (const char* t : kTables) sum += counts.value(QLatin1String(t), 0);
    return sum;
}

Join decide(const QMap<QString, qint64>& local, const QMap<QString, qint64>& server, bool isOwner) {
    // Tested first, so two empty sides download.
    if (records(local) < 1) return Join::download;
    // A non-owner facing an empty server still gets asked rather than uploading.
    if (records(server) < 1 && isOwner) return Join::upload;
    return Join::ask;
}

QString countLine(const QMap<QString, qint64>& counts, const char* table) {
    // The table name serves both as the key into the counts and as the strings key for its label.
    return QString::number(counts.value(QLatin1String(table), 0)) + QLatin1Char(' ') +
           strings::t(table).toLower();
}

}  // namespace tankora::sync_rules
