#include "sync/sync_service.h"

#include "data/on_ui.h"

#include <QDateTime>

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

std::string SyncService::wireName(const SyncTable& table, QLatin1String column) {
    std::string name(column.data(), size_t(column.size()));
    if (table.isForeignKey(column) && name.size() > 3 && name.compare(name.size() - 3, 3, "_id") == 0)
        name.replace(name.size() - 3, 3, "_uid");
    return name;
}

std::string SyncService::select(const SyncTable& table, const std::string& condition) {
    const auto text = [](QLatin1String l) { return std::string(l.data(), size_t(l.size())); };
    std::string list = "t.uid, t.updated_at";
    for (QLatin1String c : table.columns) {
        const QLatin1String parent = table.parentOf(c);
        if (parent.isEmpty()) {
            list += ", t." + text(c);
        } else {
            list += ", (SELECT uid FROM " + text(parent) + " x WHERE x.id = t." + text(c) + ") AS " +
                    wireName(table, c);
        }
    }
    return "SELECT " + list + " FROM " + text(table.name) + " t WHERE " + condition;
}

namespace {

nlohmann::ordered_json valueOf(const SQLite::Column& c) {
    if (c.isInteger()) return c.getInt64();
    if (c.isFloat()) return c.getDouble();
    if (c.isNull()) return nullptr;
    return c.getString();
}

}  // namespace

namespace {

std::string textOf(const QMap<QString, QString>& settings, const char* key) {
    return settings.value(QLatin1String(key)).toStdString();
}

}  // namespace

nlohmann::ordered_json SyncService::snapshotNow(const QMap<QString, QString>& settings) {
    using json = nlohmann::ordered_json;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    json out = json::object();
    out["format"] = "tankora-data";
    out["schema"] = 1;
    // Qt's clock gives milliseconds; the microsecond digits would always be zero.
    out["exported_at"] = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
    std::string currency = textOf(settings, "currency");
    if (currency.empty()) currency = "Rs";
    out["shop"] = json{{"name", textOf(settings, "shop_name")},
                       {"owner_name", textOf(settings, "owner_name")},
                       {"phone", textOf(settings, "phone")},
                       {"address", textOf(settings, "address")},
                       {"currency", currency},
                       {"receipt_note", textOf(settings, "receipt_note")},
                       {"profile_updated_at", now.toMSecsSinceEpoch()}};

    SQLite::Database& db = AppDb::db();
    json tables = json::object();
    for (const SyncTable& t : sync_tables::syncTables) {
        json rows = json::array();
        SQLite::Statement q(db, select(t, "1 = 1"));
        const int n = q.getColumnCount();
        while (q.executeStep()) {
            json row = json::object();
            for (int i = 0; i < n; ++i) row[q.getColumnName(i)] = valueOf(q.getColumn(i));
            rows.push_back(std::move(row));
        }
        tables[std::string(t.name.data(), size_t(t.name.size()))] = std::move(rows);
    }
    out["tables"] = std::move(tables);
    return out;
}

QFuture<nlohmann::ordered_json> SyncService::buildSnapshot(AppState* app) {
    if (!app) app = instance().app_;
    QMap<QString, QString> settings = app ? app->settings() : QMap<QString, QString>();
    return Repo::run([settings = std::move(settings)] { return snapshotNow(settings); });
}

}  // namespace tankora
