#include "sync/sync_service.h"

#include "data/on_ui.h"

#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <string>
#include <vector>

#include "sync/api_client.h"
#include "sync/co_task.h"

#include "data/app_state.h"
#include "data/db.h"
#include "data/fault.h"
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
    stopped_ = false;
    const bool online = isOnline();
    Repo::setServerNumbering(online);
    lastSync_.reset();
    // Known again from the service's first answer.
    clockOffset_ = 0;
    kept_ = {};
    if (app_) {
        const QDateTime last =
            QDateTime::fromString(app_->setting(QStringLiteral("sync_last")), Qt::ISODateWithMs);
        if (last.isValid()) lastSync_ = last;
    }
    state_ = online ? SyncState::idle : SyncState::offline;
    // A download join that had not brought the whole shop when the app last ended.
    downloading_ = online && app_ && app_->setting(QStringLiteral("sync_download")) == QLatin1String("1");
    emit updated();
    // Offline nothing shows the count, and nothing but going online (which counts) would
    // bring it up to date; on a shop never online it would read every row, since every
    // row is unsent, ahead of the first screen's reads.
    if (!online) return QtFuture::makeReadyFuture();
    QFuture<void> counted = recount();
    startTicker();
    async::onUi(this, counted, [this](QFuture<void>) { (void)sync(); });
    return counted;
}

QString SyncService::role() const {
    return isOnline() ? app_->setting(QStringLiteral("sync_role")) : QStringLiteral("owner");
}

QString SyncService::userName() const {
    return app_ ? app_->setting(QStringLiteral("sync_user")) : QString();
}

void SyncService::setTimer(Timer after) {
    after_ = std::move(after);
}

namespace {

QObject* realTimer(QObject* ctx, int ms, std::function<void()> fn) {
    auto* t = new QTimer(ctx);
    t->setSingleShot(true);
    QObject::connect(t, &QTimer::timeout, t, [t, fn = std::move(fn)] {
        t->deleteLater();
        fn();
    });
    t->start(ms);
    return t;
}

}  // namespace

void SyncService::changed() {
    // A shop on its way out of online mode starts nothing more.
    if (!isOnline() || stopped_) return;
    // A burst of changes gives one run, 3 s after the last of them.
    delete debounce_.data();
    debounce_ = (after_ ? after_ : Timer(realTimer))(this, 3000, [this] {
        debounce_ = nullptr;
        (void)sync();
    });
    (void)recount();
}

void SyncService::resumed() {
    if (isOnline()) (void)sync();
}

void SyncService::startTicker() {
    delete ticker_.data();
    if (stopped_) return;
    ticker_ = (after_ ? after_ : Timer(realTimer))(this, 60000, [this] {
        ticker_ = nullptr;
        startTicker();
        (void)sync();
    });
}

QFuture<void> SyncService::sync(bool throwErrors) {
    if (!isOnline() || stopped_) return QtFuture::makeReadyFuture();
    if (running_) {
        again_ = true;
        return QtFuture::makeReadyFuture();
    }
    current_ = run(throwErrors).future;
    return current_;
}

namespace {

using json = nlohmann::ordered_json;

// The coroutines below hold no literals of their own (g++ 12 miscompiles string
// literals in coroutine bodies); their texts and JSON shapes come from these helpers.

const QString kPushPath = QStringLiteral("/sync/push");
const QString kPullPath = QStringLiteral("/sync/pull");

ApiException noToken() {
    return ApiException(401, QStringLiteral("Please log in again."));
}

ApiException badReply() {
    return ApiException(0, ApiClient::kFormatMessage);
}

AppState::Settings lastSyncPair(const QDateTime& now) {
    return {{QStringLiteral("sync_last"), now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))}};
}

qint64 settingNumber(const AppState* app, const char* key) {
    bool ok = false;
    const qint64 v = app->setting(QLatin1String(key)).toLongLong(&ok);
    return ok ? v : 0;
}

qint64 cursorOf(const AppState* app) {
    return settingNumber(app, "sync_cursor");
}

struct PushPlan {
    bool due = false;  // something to send
    bool profileDue = false;
    qint64 profileAt = 0;
    json body;
};

PushPlan planPush(const AppState* app, const QString& role, const json& changes, const json& profile) {
    PushPlan p;
    p.profileAt = settingNumber(app, "sync_profile_at");
    p.profileDue =
        settingNumber(app, "sync_profile_pushed") < p.profileAt && role != QStringLiteral("salesman");
    p.due = !changes.empty() || p.profileDue;
    p.body = {{"client_now", QDateTime::currentMSecsSinceEpoch()}, {"changes", changes}};
    if (p.profileDue) {
        p.body["profile"] = profile;
        p.body["profile"]["updated_at"] = p.profileAt;
    }
    return p;
}

AppState::Settings profilePushedPair(qint64 at) {
    return {{QStringLiteral("sync_profile_pushed"), QString::number(at)}};
}

ApiClient::Query pullQuery(qint64 cursor) {
    return {{QStringLiteral("since"), QString::number(cursor)},
            {QStringLiteral("limit"), QString::number(SyncService::pullLimit())}};
}

// The server's profile as settings when it is newer than the local one, else nothing.
std::optional<AppState::Settings> newerProfile(const AppState* app, const json& reply) {
    const auto shop = reply.find("shop");
    if (shop == reply.end() || !shop->is_object()) return std::nullopt;
    const auto at = shop->find("profile_updated_at");
    const qint64 stamp = at != shop->end() && at->is_number() ? at->get<qint64>() : 0;
    if (settingNumber(app, "sync_profile_at") >= stamp) return std::nullopt;
    const auto textOf = [&](const char* key) {
        const auto it = shop->find(key);
        if (it == shop->end() || it->is_null()) return QString();
        return QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
    };
    const auto cur = shop->find("currency");
    const QString currency = cur == shop->end() || cur->is_null() ? QStringLiteral("Rs") : textOf("currency");
    return AppState::Settings{{QStringLiteral("shop_name"), textOf("name")},
                              {QStringLiteral("owner_name"), textOf("owner_name")},
                              {QStringLiteral("phone"), textOf("phone")},
                              {QStringLiteral("address"), textOf("address")},
                              {QStringLiteral("receipt_note"), textOf("receipt_note")},
                              {QStringLiteral("currency"), currency},
                              {QStringLiteral("sync_profile_at"), QString::number(stamp)},
                              {QStringLiteral("sync_profile_pushed"), QString::number(stamp)}};
}

// The late end of a run that leaving the online shop has stopped.
ApiException runStopped() {
    return ApiException(0, ApiClient::kCancelledMessage);
}

QFuture<SyncService::Retried> retryKept(qint64 offset) {
    return Repo::run([offset] { return SyncService::retryRefused(offset); });
}

QFuture<SyncService::KeptRows> countKept() {
    return Repo::run([] { return SyncService::countKeptRows(); });
}

QFuture<void> notifyScreens() {
    return Repo::run([] { Repo::changed(); });
}

QFuture<json> readBatch() {
    return Repo::run([] { return SyncService::readPushBatch(); });
}

QFuture<bool> writeReply(json sent, json reply, qint64 offset) {
    return Repo::run([sent = std::move(sent), reply = std::move(reply), offset] {
        return SyncService::writePushReply(sent, reply, offset);
    });
}

// A page's body parsed on a thread of the pool: neither the UI thread nor the database
// worker, which may be writing the pages before it, waits for it. Its failure is its own
// (not wrapped in QUnhandledException).
QFuture<SyncService::ParsedPage> parseLater(QByteArray body) {
    return QtConcurrent::run([body = std::move(body)](QPromise<SyncService::ParsedPage>& p) {
        try {
            p.addResult(SyncService::parsePulled(body));
        } catch (...) {
            p.setException(std::current_exception());
        }
    });
}

using ParsedPages = std::shared_ptr<std::vector<SyncService::ParsedPage>>;

// Parsed pages written, with the cursor of the last, in one transaction on the database
// worker; `join`: a download join's (SyncService::writeParsed).
QFuture<SyncService::PulledPage> writeLater(ParsedPages pages, qint64 offset, bool join) {
    return Repo::run(
        [pages = std::move(pages), offset, join] { return SyncService::writeParsed(*pages, offset, join); });
}

ParsedPages noPages() {
    return std::make_shared<std::vector<SyncService::ParsedPage>>();
}

QString messageOf(const std::exception& e) {
    return fault::userText(e);
}

}  // namespace

co::Task SyncService::run(bool throwErrors) {
    running_ = true;
    runEpoch_ = epoch_;
    pushApplied_ = pullApplied_ = false;
    state_ = SyncState::syncing;
    emit updated();
    // Its requests go when leaving the online shop deletes it.
    const QPointer<QObject> scope = new QObject(this);
    runScope_ = scope;
    std::exception_ptr failure;
    try {
        QString token;
        if (tokenSource_)
            token = tokenSource_();
        else
            token = co_await co::on(this, readToken());
        if (stale()) throw runStopped();
        if (token.isEmpty()) throw noToken();
        const ApiClient client(ApiClient::builtInBase(), token, scope.data());
        co_await co::on(this, push(client).future);
        co_await co::on(this, pull(client).future);
        if (stale()) throw runStopped();
        const QDateTime now = QDateTime::currentDateTime();
        co_await co::on(this, app_->save(lastSyncPair(now)));
        if (!stale()) {
            lastSync_ = now;
            lastError_.clear();
            state_ = SyncState::idle;
        }
    } catch (const ApiException& e) {
        // A stopped run's end belongs to a shop that has left: its state stays.
        if (!stale()) {
            lastError_ = e.message();
            state_ = e.statusCode() == 401 ? SyncState::signedOut : SyncState::error;
        }
        failure = std::current_exception();
    } catch (const std::exception& e) {
        if (!stale()) {
            lastError_ = messageOf(e);
            state_ = SyncState::error;
        }
        failure = std::current_exception();
    }
    delete scope.data();
    // Rows the server refused were put in place by the push; when the pull did not tell
    // the screens of changes, this run does.
    if (pushApplied_ && !pullApplied_) co_await co::on(this, notifyScreens());
    running_ = false;
    co_await co::on(this, recount());
    emit updated();
    if (failure && throwErrors) std::rethrow_exception(failure);
    if (again_ && !stopped_) {
        again_ = false;
        (void)sync();
    }
}

co::Task SyncService::halt() {
    // No new run, no timer; the run under way loses its requests and its say over the
    // state, and is waited for: what it was writing is then committed or not at all.
    stopped_ = true;
    ++epoch_;
    again_ = false;
    stopTimers();
    delete runScope_.data();
    if (running_) {
        try {
            co_await co::on(this, current_);
        } catch (const std::exception&) {
            // Its failure is the stop itself.
        }
    }
}

nlohmann::ordered_json SyncService::profile() const {
    const auto get = [this](const char* key) { return app_->setting(QLatin1String(key)).toStdString(); };
    std::string currency = get("currency");
    if (currency.empty()) currency = "Rs";
    return {{"name", get("shop_name")}, {"owner_name", get("owner_name")},
            {"phone", get("phone")},    {"address", get("address")},
            {"currency", currency},     {"receipt_note", get("receipt_note")}};
}

void SyncService::takeServerTime(const nlohmann::ordered_json& reply) {
    const auto it = reply.find("server_time");
    if (it != reply.end() && it->is_number())
        clockOffset_ = it->get<qint64>() - QDateTime::currentMSecsSinceEpoch();
}

co::Task SyncService::push(ApiClient client) {
    for (int batch = 0; batch < 200; ++batch) {
        const json changes = co_await co::on(this, readBatch());
        if (stale()) throw runStopped();
        const PushPlan plan = planPush(app_, role(), changes, profile());
        if (!plan.due) co_return;
        const json reply = co_await co::on(this, client.post(kPushPath, plan.body));
        if (!reply.is_object()) throw badReply();
        const bool applied = co_await co::on(this, writeReply(changes, reply, clockOffset_));
        if (applied) pushApplied_ = true;
        if (stale()) throw runStopped();
        if (plan.profileDue) co_await co::on(this, app_->save(profilePushedPair(plan.profileAt)));
        takeServerTime(reply);
    }
}

co::Task SyncService::pull(ApiClient client) {
    // The rows kept from earlier runs go first: a newer version of one on the pages
    // below then takes its place, never the other way round.
    const Retried retried = co_await co::on(this, retryKept(clockOffset_));
    bool applied = retried.applied > 0;
    if (stale()) throw runStopped();
    qint64 cursor = cursorOf(app_);
    // A pull asks for the next page once the page before is written. A download join goes
    // on asking while the database worker writes, and gives the worker, once it is done,
    // every page that came meanwhile (up to kJoinBatchRows) in one transaction: the
    // server's and the line's time and the parse then pass beside the writes, and a large
    // shop takes far fewer commits; its rows go in without the lookup indexes that each
    // row would update at a random place, made once by the pages that end it. Either way
    // the cursor is stored with the rows it covers, and a run stopped anywhere ends with
    // whole pages written, the cursor at the last of them.
    const bool ahead = downloading_;
    bool whole = false;
    bool asking = true;
    int asked = 0;
    QFuture<PulledPage> writing;
    bool written = true;  // nothing is on its way to the database worker
    for (;;) {
        const bool ask = asking && asked < pullPages_ && (ahead || written);
        ParsedPages pages = noPages();
        size_t rows = 0;
        std::exception_ptr failure;
        if (ask) {
            try {
                do {
                    QByteArray body = co_await co::take(this, client.getBytes(kPullPath, pullQuery(cursor)));
                    ParsedPage page = co_await co::take(this, parseLater(std::move(body)));
                    ++asked;
                    rows += page.rows;
                    // Without a usable version there is no page to ask for after it.
                    asking = page.more && page.versionOk;
                    if (page.versionOk) cursor = page.version;
                    pages->push_back(std::move(page));
                    // While the worker still writes, the next page comes meanwhile.
                } while (ahead && !written && !writing.isFinished() && asking && asked < pullPages_ &&
                         rows < kJoinBatchRows && !stale());
            } catch (...) {
                // The pages on the worker are waited for first: they are written or not,
                // whole, before the run ends.
                failure = std::current_exception();
            }
        }
        if (!written) {
            written = true;
            const PulledPage p = co_await co::take(this, writing);
            if (p.applied) applied = true;
            if (stale()) throw runStopped();
            // The page is written; without a usable cursor the next run asks for it again.
            if (!p.versionOk) throw badReply();
            // The cursor (and role) went with the pages' rows.
            app_->takeStored(p.stored);
            if (p.partial && !downloading_) {
                // A page ends inside an upload's rows: bills whose lines and payments are
                // still to come. The screens say so until a pull has brought the rest.
                downloading_ = true;
                emit updated();
            }
            if (const auto shop = newerProfile(app_, p.meta)) co_await co::on(this, app_->save(*shop));
            takeServerTime(p.meta);
            if (!p.more) whole = true;
        }
        if (failure) std::rethrow_exception(failure);
        if (stale()) throw runStopped();
        if (!pages->empty()) {
            writing = writeLater(std::move(pages), clockOffset_, ahead);
            written = false;
            continue;
        }
        // A pull whose page was on the worker asks for the next one now.
        if (!ask && asking && asked < pullPages_) continue;
        break;
    }
    if (applied) {
        pullApplied_ = true;
        co_await co::on(this, notifyScreens());
    }
    if (whole) {
        co_await co::on(this, downloadEnded().future);
    } else if (downloading_ && !next_) {
        // A shop larger than one run reads: the next run goes on from the cursor at once.
        next_ = (after_ ? after_ : Timer(realTimer))(this, 0, [this] {
            next_ = nullptr;
            (void)sync();
        });
    }
    // Rows kept are not a failed run: the rest went both ways, and the screen shows them.
    kept_ = co_await co::on(this, countKept());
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

int SyncService::keptCount() const {
    return KeptRows::total(kept_.pulled);
}

int SyncService::refusedOnPushCount() const {
    return KeptRows::total(kept_.pushed);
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

nlohmann::ordered_json SyncService::snapshotNow(const QMap<QString, QString>& settings, bool withRows) {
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
        if (!withRows) {
            tables[std::string(t.name.data(), size_t(t.name.size()))] = std::move(rows);
            continue;
        }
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

namespace {

// Compact JSON as the client sends it (invalid UTF-8 replaced).
std::string compact(const nlohmann::ordered_json& v) {
    return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Writes to `out`, failing with the file's own error.
void put(QFile& out, const std::string& bytes) {
    if (out.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        throw std::runtime_error("The upload could not be written: " + out.errorString().toStdString());
}

}  // namespace

qint64 SyncService::writeUploadBody(const QString& path, const QMap<QString, QString>& settings) {
    using json = nlohmann::ordered_json;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("The upload could not be written: " + out.errorString().toStdString());
    // The head is the in-memory snapshot's with empty lists; the rows go in between, each
    // made as a value of its own and written at once.
    json head = snapshotNow(settings, false);
    json body = json::object();
    body["mode"] = "replace";
    body["data"] = std::move(head);
    json& tables = body["data"]["tables"];
    tables = json::object();
    // `{"mode":"replace","data":{...,"tables":` and then one list per table.
    std::string prefix = compact(body);
    prefix.resize(prefix.size() - std::string("{}}}").size());
    put(out, prefix + "{");
    SQLite::Database& db = AppDb::db();
    qint64 rows = 0;
    bool firstTable = true;
    for (const SyncTable& t : sync_tables::syncTables) {
        std::string name = compact(json(std::string(t.name.data(), size_t(t.name.size()))));
        put(out, (firstTable ? "" : ",") + name + ":[");
        firstTable = false;
        SQLite::Statement q(db, select(t, "1 = 1"));
        const int n = q.getColumnCount();
        // One object per table whose values are replaced row by row: its members, and so
        // their order, stay those of the select.
        json row = json::object();
        for (int i = 0; i < n; ++i) row[q.getColumnName(i)] = nullptr;
        json::object_t& members = row.get_ref<json::object_t&>();
        std::string chunk;
        bool first = true;
        while (q.executeStep()) {
            auto member = members.begin();
            for (int i = 0; i < n; ++i, ++member) member->second = valueOf(q.getColumn(i));
            if (!first) chunk += ',';
            first = false;
            chunk += compact(row);
            ++rows;
            if (chunk.size() >= (size_t(1) << 16)) {
                put(out, chunk);
                chunk.clear();
            }
        }
        put(out, chunk + "]");
    }
    put(out, "}}}");
    if (!out.flush())
        throw std::runtime_error("The upload could not be written: " + out.errorString().toStdString());
    return rows;
}

QFuture<nlohmann::ordered_json> SyncService::buildSnapshot(AppState* app) {
    if (!app) app = instance().app_;
    QMap<QString, QString> settings = app ? app->settings() : QMap<QString, QString>();
    return Repo::run([settings = std::move(settings)] { return snapshotNow(settings); });
}

}  // namespace tankora
