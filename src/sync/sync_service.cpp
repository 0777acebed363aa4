#include "sync/sync_service.h"

#include "data/on_ui.h"

#include <string>

#include "data/app_state.h"
#include "data/db.h"
#include "data/repo.h"
#include "data/sync_tables.h"

namespace tankora {

SyncService& SyncService::instance() {
    // Never destroyed: the change hook and queued continuations may still reach it while
    // the process winds down.
    static SyncService* engine = new SyncService;
    return *engine;
}

bool SyncService::isOnline() const {
    return app_ && app_->isOnline();
}

QFuture<void> SyncService::init(AppState* app) {
    app_ = app;
    const bool online = isOnline();
    Repo::setServerNumbering(online);
    lastSync_.reset();
    if (app_) {
        const QDateTime last =
            QDateTime::fromString(app_->setting(QStringLiteral("sync_last")), Qt::ISODateWithMs);
        if (last.isValid()) lastSync_ = last;
    }
    state_ = online ? SyncState::idle : SyncState::offline;
    emit updated();
    return recount();
}

void SyncService::changed() {
    if (!isOnline()) return;
    (void)recount();
}

void SyncService::resumed() {
    // A sync run on return belongs to the online engine; offline there is nothing to do.
}

QFuture<void> SyncService::recount() {
    return async::thenOnUi(this, Repo::run([] { return countPending(); }), [this](QFuture<int> done) {
        int n = 0;
        try {
            n = done.result();
        } catch (...) {
            // A count that failed keeps the old figure; the chip is not worth an error.
            return;
        }
        if (n == pending_) return;
        pending_ = n;
        emit updated();
    });
}

int SyncService::countPending() {
    SQLite::Database& db = AppDb::db();
    int total = db.execAndGet("SELECT COUNT(*) FROM sync_tombstones").getInt();
    for (const SyncTable& t : sync_tables::syncTables) {
        // Table names come from our own constant list, never from input.
        const std::string sql =
            "SELECT COUNT(*) FROM " + t.name.toString().toStdString() + " WHERE dirty = 1";
        total += db.execAndGet(sql).getInt();
    }
    return total;
}

}  // namespace tankora
