#pragma once
// SyncService: the one sync engine of the process, a change-notifying object that the
// sync chip and the sync screen follow. This build keeps every shop offline: it knows
// the shop's mode from the settings, counts the changes that wait for the server and
// answers the calls start-up, the change hook and the window make, so the online engine
// can take its place without touching any caller.
#include <QDateTime>
#include <QFuture>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "data/sync_tables.h"

namespace tankora {

class AppState;

enum class SyncState { offline, idle, syncing, error, signedOut };

class SyncService : public QObject {
    Q_OBJECT
  public:
    // The process's single engine, created on first use: offline, no last error, no
    // pending changes. Lives until the process ends.
    static SyncService& instance();

    // Keeps `app`; sets the document numbering to the server's while the shop is online;
    // reads the time of the last sync (`sync_last`, none when it does not parse); state
    // idle when online, else offline; then counts the pending changes (a failed count
    // leaves the old one). The future finishes on this object's thread after the count.
    QFuture<void> init(AppState* app);

    // After every committed change of shop records (the change hook, after DataBus).
    // Offline it does nothing; online it recounts the pending changes.
    void changed();
    // The main window was shown again (after the re-lock test). Offline nothing.
    void resumed();

    SyncState state() const { return state_; }
    bool isOnline() const;
    QString lastError() const { return lastError_; }
    std::optional<QDateTime> lastSync() const { return lastSync_; }
    // Dirty rows of the synchronised tables plus deletions not yet sent.
    int pending() const { return pending_; }

    // The count behind pending(), run on the calling thread (the database worker).
    static int countPending();

    // ---- The wire form of rows ------------------------------------------------------

    // The SELECT that reads `table`'s rows in wire form where `condition` holds (on the
    // alias "t"): uid, updated_at, then the synced columns in order, each foreign key as
    // its parent's uid under the name ending "_uid" (null when the parent is gone).
    static std::string select(const SyncTable& table, const std::string& condition);
    // The wire name of a synced column: a foreign key's "_id" becomes "_uid".
    static std::string wireName(const SyncTable& table, QLatin1String column);

    // The whole shop as the upload join and the web data file carry it: format, schema,
    // exported time, the shop profile from `settings` and every row of the 14 tables in
    // wire form (no tombstones). Runs on the calling thread (the database worker).
    static nlohmann::ordered_json snapshotNow(const QMap<QString, QString>& settings);
    // The same on the database worker, with the settings of `app` (the engine's own when
    // null) taken now, on the calling (UI) thread.
    static QFuture<nlohmann::ordered_json> buildSnapshot(AppState* app = nullptr);

  signals:
    // The state, the pending count or the last error changed.
    void updated();

  private:
    SyncService() = default;
    QFuture<void> recount();

    QPointer<AppState> app_;
    SyncState state_ = SyncState::offline;
    QString lastError_;
    std::optional<QDateTime> lastSync_;
    int pending_ = 0;
};

}  // namespace tankora
