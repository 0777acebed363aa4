#pragma once
// The sync screens' rules that need no widgets: how long ago the last sync was, the
// status line's words and colour, the user line, the form checks of the connect view,
// and how a shop joins when the counts of both sides are known.
#include <QColor>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace tankora {

enum class SyncState;

namespace sync_rules {

// "Never", "Just now" (also for a time in the future), "<n> min ago", "<n> hours ago"
// or "<n> days ago", each count truncated; the unit never changes with the number.
QString ago(const std::optional<QDateTime>& time, const QDateTime& now);

// The online view's status line: its text and its colour (amber for an error, navy
// while syncing, green otherwise).
struct Status {
    QString text;
    QColor color;
};
Status status(SyncState state);
// Whether the last error shows under the status line: not empty, and not while idle.
bool showsError(SyncState state, const QString& lastError);
// The user name, " · " and the role's text ("role_" + role: a role the table does not
// know shows its key).
QString userLine(const QString& userName, const QString& role);

// What the screens say when this computer's clock is more than 5 minutes off the
// service's: `offsetMs` is the service's time less this computer's. Empty when it is
// near enough. The gap reads in whole days, hours or minutes, rounded.
QString clockWarning(qint64 offsetMs);

// The log-in field: at least 3 characters once trimmed, else "Required".
QString loginCheck(const QString& text);
// A password: at least 6 characters as typed (blanks count), else "password_short".
QString passwordCheck(const QString& text);

// The sum of the four record counts the join looks at; a missing entry counts 0.
qint64 records(const QMap<QString, qint64>& counts);

// How a shop joins once both sides are counted: nothing here -> download; nothing
// online and an owner -> upload; else the user chooses.
enum class Join { download, upload, ask };
Join decide(const QMap<QString, qint64>& local, const QMap<QString, qint64>& server, bool isOwner);

// One line of a count box: the count (0 when missing) and the table's name in lower
// case, as "12 customers".
QString countLine(const QMap<QString, qint64>& counts, const char* table);

}  // namespace sync_rules
}  // namespace tankora
