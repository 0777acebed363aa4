// Joining and leaving the online shop: log-in and sign-up, the three ways to join, the
// counts behind the join choice, going offline and forgetting the sign-in.
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/version.h"
#include "data/app_state.h"
#include "data/db.h"
#include "data/db_schema.h"
#include "data/on_ui.h"
#include "data/repo.h"
#include "data/sync_tables.h"
#include "sync/api_client.h"
#include "sync/co_task.h"
#include "sync/sync_service.h"
#include "sync/token_store.h"

namespace tankora {
namespace {

using json = nlohmann::ordered_json;

// The coroutines below hold no literals of their own (g++ 12 miscompiles string
// literals in coroutine bodies); their texts and JSON shapes come from these helpers.

QString textOf(const json& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump(-1, ' ', false, json::error_handler_t::replace));
}

ApiException badReply() {
    return ApiException(0, ApiClient::kFormatMessage);
}

ApiException superRefused() {
    return ApiException(403, QStringLiteral("Use a shop account on the phone."));
}

std::logic_error notStarted() {
    return std::logic_error("The sync engine joins only after init().");
}

ApiException ownerOnly() {
    return ApiException(403, QStringLiteral("Only the shop owner can upload phone data."));
}

const QString kLogoutPath = QStringLiteral("/auth/logout");
const QString kImportPath = QStringLiteral("/sync/import");

// An upload names itself, so that an app left without its answer (the wait ran out, the
// connection broke) can ask the service how it ended, every few seconds while it is under
// way, and go on as if the answer had come; it gives up only when the service never got
// it or cannot be reached at all for a while.
constexpr int kFollowPauseMs = 2000;
constexpr int kFollowMisses = 5;

QString newUploadId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString uploadPath(const QString& id) {
    return kImportPath + QStringLiteral("?upload=") + id;
}

ApiClient::Query uploadQuery(const QString& id) {
    return {{QStringLiteral("upload"), id}};
}

bool stillRunning(const json& state) {
    return state.is_object() && state.value("state", json()) == json("running");
}

// The service has no upload of that name: it never reached it (or the service started
// again since, which ends every upload under way).
bool neverArrived(const ApiException& e) {
    return e.statusCode() == 404 && e.code().value_or(QString()) == QStringLiteral("UPLOAD_UNKNOWN");
}

QFuture<void> pause(QObject* ctx, int ms) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QTimer::singleShot(ms, ctx, [promise] { promise->finish(); });
    return promise->future();
}

// Sends the log-out for `token` and lets it go: nobody waits, and whatever it answers
// (or fails with) is dropped, so the old sign-in does not stay valid on the server.
void logoutLater(const QString& base, const QString& token) {
    if (token.isEmpty()) return;
    (void)ApiClient(base, token).post(kLogoutPath);
}

OnlineAccount accountOf(const json& reply, const QString& base) {
    if (!reply.is_object()) throw badReply();
    const auto user = reply.find("user");
    if (user == reply.end() || !user->is_object()) throw badReply();
    const auto token = reply.find("token");
    // Without a usable token the join would store "null" and end signed out later.
    if (token == reply.end() || textOf(*token).isEmpty()) throw badReply();
    OnlineAccount a;
    a.syncServer = base;
    a.token = textOf(*token);
    a.user = *user;
    return a;
}

// A reply of a service account: refused, with the token it carried logged out at once
// (our service issues none; another one might).
void refuseSuper(const json& reply, const QString& base) {
    if (!reply.is_object()) return;
    const auto user = reply.find("user");
    if (user == reply.end() || !user->is_object()) return;
    if (user->value("is_super", json(false)) != json(true)) return;
    if (const auto t = reply.find("token"); t != reply.end()) logoutLater(base, textOf(*t));
    throw superRefused();
}

std::string text(QLatin1String l) {
    return std::string(l.data(), size_t(l.size()));
}

// A write with the sync triggers silenced, rolled back whole (the flag with it) on a
// failure.
template <typename F>
void silently(F&& body) {
    SQLite::Database& db = AppDb::db();
    SQLite::Transaction tx(db);
    db.exec("UPDATE sync_flag SET applying = 1");
    body(db);
    db.exec("UPDATE sync_flag SET applying = 0");
    tx.commit();
}

// A move made with a document names it by its number ("S-00006", "P-00003"): a sale's
// stock and held-cylinder moves, a purchase's stock moves and price history. Found from
// the move through the number's index; moves of deleted documents name nothing left.
constexpr const char* kRecordDocRefs = R"sql(
INSERT OR REPLACE INTO sync_doc_refs (move_tbl, move_uid, doc_tbl, doc_uid)
  SELECT 'stock_moves', m.uid, 'sales', d.uid FROM stock_moves m
  JOIN sales d ON d.no = CAST(substr(m.ref, 3) AS INTEGER)
  WHERE m.reason = 'sale' AND m.ref LIKE 'S-%' AND m.ref = 'S-' || printf('%05d', d.no) AND m.uid IS NOT NULL;
INSERT OR REPLACE INTO sync_doc_refs (move_tbl, move_uid, doc_tbl, doc_uid)
  SELECT 'held_moves', m.uid, 'sales', d.uid FROM held_moves m
  JOIN sales d ON d.no = CAST(substr(m.ref, 3) AS INTEGER)
  WHERE m.reason = 'sale' AND m.ref LIKE 'S-%' AND m.ref = 'S-' || printf('%05d', d.no) AND m.uid IS NOT NULL;
INSERT OR REPLACE INTO sync_doc_refs (move_tbl, move_uid, doc_tbl, doc_uid)
  SELECT 'stock_moves', m.uid, 'purchases', d.uid FROM stock_moves m
  JOIN purchases d ON d.no = CAST(substr(m.ref, 3) AS INTEGER)
  WHERE m.reason = 'purchase' AND m.ref LIKE 'P-%' AND m.ref = 'P-' || printf('%05d', d.no) AND m.uid IS NOT NULL;
INSERT OR REPLACE INTO sync_doc_refs (move_tbl, move_uid, doc_tbl, doc_uid)
  SELECT 'price_history', m.uid, 'purchases', d.uid FROM price_history m
  JOIN purchases d ON d.no = CAST(substr(m.note, 3) AS INTEGER)
  WHERE m.kind = 'purchase' AND m.note LIKE 'P-%' AND m.note = 'P-' || printf('%05d', d.no) AND m.uid IS NOT NULL;
)sql";

// The moves that name a document of one kind by its number, as they spell it.
struct MoveRefs {
    const char* table;
    const char* column;
    const char* kind;  // which of the table's moves belong to such a document
};
struct DocKind {
    const char* table;
    const char* prefix;
    MoveRefs moves[2];
};
constexpr DocKind kDocKinds[] = {
    {"sales",
     "S",
     {{"stock_moves", "ref", "reason IN ('sale', 'sale_del')"},
      {"held_moves", "ref", "reason IN ('sale', 'sale_del')"}}},
    {"purchases",
     "P",
     {{"stock_moves", "ref", "reason IN ('purchase', 'purchase_del')"},
      {"price_history", "note", "kind = 'purchase'"}}},
};

// Which numbers of deleted documents the service may give to others: after a merge,
// those that it does not already hold moves under (sent before, when the number was its
// own); after an upload, which keeps the numbers, those above the highest a document holds.
enum class AtRisk { unsent, aboveHighest };

// Moves of a deleted document keep the number it had here. Once the service numbers this
// computer's documents, that number may go to another document, and the moves would name
// its bill: they then name none, and go up so.
void forgetGoneNumbers(SQLite::Database& db, AtRisk which) {
    for (const DocKind& k : kDocKinds) {
        const std::string p = k.prefix;
        std::string named;
        for (const MoveRefs& m : k.moves) {
            if (!named.empty()) named += " UNION ALL ";
            named += std::string("SELECT ") + m.column + " AS r, dirty AS d FROM " + m.table + " WHERE " +
                     m.kind + " AND " + m.column + " LIKE '" + p + "-%'";
        }
        const std::string risk = which == AtRisk::unsent
                                     ? std::string("d = 1")
                                     : "n > IFNULL((SELECT MAX(no) FROM " + std::string(k.table) + "), 0)";
        // `r` a reference, `d` the least dirty mark of the moves naming it, `n` its number.
        const std::string gone =
            "SELECT r FROM (SELECT r, MIN(d) AS d, CAST(substr(r, 3) AS INTEGER) AS n FROM (" + named +
            ") GROUP BY r) WHERE r = '" + p + "-' || printf('%05d', n) AND NOT EXISTS (SELECT 1 FROM " +
            k.table + " x WHERE x.no = n) AND " + risk;
        // A move already known to belong to a document here follows that one's number.
        for (const MoveRefs& m : k.moves)
            db.exec(std::string("UPDATE ") + m.table + " SET " + m.column +
                    " = '', dirty = 1, updated_at = " + db_schema::kTimestamp + " WHERE " + m.kind + " AND " +
                    m.column + " IN (" + gone +
                    ") AND uid NOT IN (SELECT move_uid FROM sync_doc_refs WHERE move_tbl = '" + m.table +
                    "')");
    }
}

void markAllForMerge() {
    silently([](SQLite::Database& db) {
        // Read before every row is marked: what was sent before.
        forgetGoneNumbers(db, AtRisk::unsent);
        // Every row goes up at the first push with its own time; documents go without
        // numbers, which the server gives.
        for (const SyncTable& t : sync_tables::syncTables) db.exec("UPDATE " + text(t.name) + " SET dirty = 1");
        // The moves that name a sale or a purchase by its number, and which document that
        // is, while the server has not yet given it its own number.
        db.exec(kRecordDocRefs);
        for (const char* t : {"sales", "purchases", "payments"})
            db.exec(std::string("UPDATE ") + t + " SET no = NULL");
        // Those moves go up naming no bill: the numbers they name are the service's to
        // give to other computers' bills. They take their document's new number with it.
        for (const auto& [table, column] : {std::pair{"stock_moves", "ref"}, std::pair{"held_moves", "ref"},
                                            std::pair{"price_history", "note"}})
            db.exec(std::string("UPDATE ") + table + " SET " + column +
                    " = '' WHERE uid IN (SELECT move_uid FROM "
                    "sync_doc_refs WHERE move_tbl = '" +
                    table + "')");
    });
}

// A salesman's computer joins with what it has not sent and his role may send, so that
// nothing of it comes back refused: his customers, sales with their lines, payments
// received, returns of empties, and the stock and held moves of those sales and returns;
// nothing of stock types, prices, suppliers or purchases, and no deletion. The rest stays
// on this computer as it is, and the online shop's rows come down beside it. His sales
// go without numbers, and their moves without the numbers they named, which would then
// name other bills (a move once sent is not his to edit).
constexpr const char* kSalesmansMerge = R"sql(
DELETE FROM sync_tombstones;
UPDATE stock_moves SET ref = '' WHERE dirty = 1 AND reason = 'sale'
  AND ref IN (SELECT 'S-' || printf('%05d', no) FROM sales WHERE dirty = 1 AND no IS NOT NULL);
UPDATE held_moves SET ref = '' WHERE dirty = 1 AND reason = 'sale'
  AND ref IN (SELECT 'S-' || printf('%05d', no) FROM sales WHERE dirty = 1 AND no IS NOT NULL);
UPDATE stock_moves SET dirty = 0 WHERE dirty = 1 AND NOT ((reason = 'sale' AND ref = '')
  OR (reason = 'return' AND ref IN (SELECT 'C' || id FROM customers)));
UPDATE held_moves SET dirty = 0 WHERE dirty = 1 AND NOT (reason = 'return' OR (reason = 'sale' AND ref = ''));
UPDATE payments SET dirty = 0 WHERE dirty = 1 AND NOT amount > 0;
UPDATE sales SET no = NULL WHERE dirty = 1;
UPDATE payments SET no = NULL WHERE dirty = 1;
)sql";

// The tables a salesman writes (the moves as above); the others send nothing.
constexpr const char* kSalesmansTables[] = {"customers",        "sales",       "sale_items", "payments",
                                            "cylinder_returns", "stock_moves", "held_moves"};

// A sale he sent and then deleted offline: his role may not delete it, so the service
// keeps it and the pull brings it back beside the moves already here. The moves that
// took it back here go, or they would hold this computer's figures off the shop's for
// good. A sale made here and never sent still has its own unsent moves under the same
// number: it is gone for everyone, and its reversal stays.
constexpr const char* kSentSaleReversals =
    " WHERE dirty = 1 AND reason = 'sale_del' AND ref <> '' AND ref NOT IN ("
    "SELECT ref FROM stock_moves WHERE dirty = 1 AND reason = 'sale' UNION "
    "SELECT ref FROM held_moves WHERE dirty = 1 AND reason = 'sale')";

void dropSentSaleReversals(SQLite::Database& db) {
    int dropped = 0;
    for (const char* t : {"stock_moves", "held_moves"}) {
        db.exec(std::string("DELETE FROM ") + t + kSentSaleReversals);
        dropped += db.getChanges();
    }
    // The stock and cylinders held follow the moves left.
    if (dropped > 0) Repo::recomputeCounters();
}

void markSalesmansForMerge() {
    silently([](SQLite::Database& db) {
        dropSentSaleReversals(db);
        for (const SyncTable& t : sync_tables::syncTables) {
            const std::string name = text(t.name);
            if (std::find(std::begin(kSalesmansTables), std::end(kSalesmansTables), name) ==
                std::end(kSalesmansTables))
                db.exec("UPDATE " + name + " SET dirty = 0 WHERE dirty = 1");
        }
        db.exec(kSalesmansMerge);
    });
}

void markAllClean() {
    SQLite::Database& db = AppDb::db();
    SQLite::Transaction tx(db);
    // Only the marked rows are written (found through their index), not every row.
    for (const SyncTable& t : sync_tables::syncTables)
        db.exec("UPDATE " + text(t.name) + " SET dirty = 0 WHERE dirty = 1");
    db.exec("DELETE FROM sync_tombstones");
    forgetGoneNumbers(db, AtRisk::aboveHighest);
    // An upload over a download join left unfinished ends that download.
    db_schema::addIndexes(db);
    tx.commit();
}

bool isSalesman(const OnlineAccount& a) {
    return a.role() == QLatin1String("salesman");
}

QFuture<void> runMerge(bool salesman) {
    return Repo::run([salesman] { salesman ? markSalesmansForMerge() : markAllForMerge(); });
}
QFuture<void> runWipe() {
    return Repo::run([] { SyncService::wipeLocal(); });
}
QFuture<void> runMarkClean() {
    return Repo::run([] { markAllClean(); });
}
QFuture<void> runClearKept() {
    return Repo::run([] { SyncService::clearRefused(); });
}
// The kept rows dropped and `settings` written in one transaction: a failure leaves both
// as they were.
QFuture<void> runLeaveLocally(AppState::Settings settings) {
    return Repo::run([settings = std::move(settings)] {
        SQLite::Database& db = AppDb::db();
        SQLite::Transaction tx(db);
        SyncService::clearRefused();
        // A download join left unfinished wrote the shop without some lookup indexes.
        db_schema::addIndexes(db);
        SQLite::Statement put(db, "INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)");
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
            put.reset();
            put.bind(1, it.key().toStdString());
            put.bind(2, it.value().toStdString());
            put.exec();
        }
        tx.commit();
    });
}

QString nowMs() {
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

AppState::Settings accountSettings(const OnlineAccount& a) {
    return {{QStringLiteral("sync_server"), a.syncServer},
            {QStringLiteral("sync_user"), textOf(a.user.value("name", json()))},
            {QStringLiteral("sync_role"), a.role()},
            {QStringLiteral("sync_shop"), a.shopId()},
            {QStringLiteral("sync_cursor"), QStringLiteral("0")},
            {QStringLiteral("sync_profile_pushed"), QStringLiteral("0")}};
}

// The first pull takes over the server's profile; the shop counts as downloading until a
// pull has reached the shop's version.
AppState::Settings downloadSettings() {
    return {{QStringLiteral("sync_profile_at"), QStringLiteral("0")},
            {QStringLiteral("sync_download"), QStringLiteral("1")}};
}

// The upload's body, written beside the database (it is the shop's data) and removed
// however the join ends.
struct UploadFile {
    QString path = AppDb::folder() + QStringLiteral("/tkr_upload.json");
    UploadFile() = default;
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;
    ~UploadFile() { QFile::remove(path); }
};

QFuture<qint64> writeUpload(const QString& path, QMap<QString, QString> settings) {
    return Repo::run(
        [path, settings = std::move(settings)] { return SyncService::writeUploadBody(path, settings); });
}

AppState::Settings uploadSettings(const json& reply) {
    if (!reply.is_object()) throw badReply();
    const auto v = reply.find("version");
    if (v == reply.end() || !v->is_number_integer()) throw badReply();
    const QString now = nowMs();
    // This computer's shop is the online one now, whatever an earlier download left.
    return {{QStringLiteral("sync_cursor"), QString::number(v->get<qint64>())},
            {QStringLiteral("sync_profile_at"), now},
            {QStringLiteral("sync_profile_pushed"), now},
            {QStringLiteral("sync_download"), QString()}};
}

AppState::Settings onlineSettings() {
    return {{QStringLiteral("sync_mode"), QStringLiteral("online")}, {QStringLiteral("setup_done"), QStringLiteral("1")}};
}

AppState::Settings offlineSettings() {
    return {{QStringLiteral("sync_mode"), QString()},
            {QStringLiteral("sync_role"), QString()},
            {QStringLiteral("sync_cursor"), QStringLiteral("0")},
            {QStringLiteral("sync_download"), QString()}};
}

QString stepName(JoinMode mode) {
    switch (mode) {
        case JoinMode::upload:
            return QStringLiteral("upload");
        case JoinMode::download:
            return QStringLiteral("download");
        case JoinMode::merge:
            break;
    }
    return QStringLiteral("merge");
}

QString syncStep() {
    return QStringLiteral("sync");
}

const char* const kCountTables[] = {"customers", "sales", "payments", "purchases"};

}  // namespace

QString OnlineAccount::role() const {
    return user.is_object() ? textOf(user.value("role", json())) : QString();
}

QString OnlineAccount::shopId() const {
    if (!user.is_object()) return {};
    const auto shop = user.find("shop");
    if (shop == user.end() || !shop->is_object()) return {};
    return textOf(shop->value("id", json()));
}

QString SyncService::device() {
    // The desktop's own system name; white space folded, as the server stores it.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return QSysInfo::prettyProductName().replace(space, QStringLiteral(" ")).trimmed();
}

QString SyncService::authFile() {
    return AppDb::folder() + QStringLiteral("/tkr_auth.json");
}

QFuture<QString> SyncService::readToken() const {
    return token_store::readLater(authFile());
}

QFuture<void> SyncService::writeToken(const QString& token) const {
    return token_store::writeLater(authFile(), token);
}

QFuture<OnlineAccount> SyncService::login(const QString& login, const QString& password) {
    const QString base = ApiClient::builtInBase();
    json body = json::object();
    body["login"] = login.toStdString();
    body["password"] = password.toStdString();
    body["client"] = "mobile";
    body["device"] = device().toStdString();
    // The token this computer still holds goes along, also one the service has ended (the
    // reason to log in again): it tells the service a computer that signed in to the
    // login before, whose tries guesses from elsewhere never use up.
    return async::chainOnUi(this, readToken(), [this, base, body](QFuture<QString> held) {
        QString token;
        try {
            token = held.result();
        } catch (const std::exception&) {
            // A token that cannot be read proves nothing; the log-in goes without it.
        }
        return async::thenOnUi(this, ApiClient(base, token).post(QStringLiteral("/auth/login"), body),
                               [base](QFuture<json> done) {
                                   const json reply = done.result();
                                   refuseSuper(reply, base);
                                   return accountOf(reply, base);
                               });
    });
}

QFuture<OnlineAccount> SyncService::signup(const QString& email, const QString& emailCode,
                                           const QString& ownerName, const QString& password,
                                           const QString& phone, const QString& shopName, const QString& mode) {
    const QString base = ApiClient::builtInBase();
    json body = json::object();
    body["mode"] = mode.toStdString();
    body["shop_name"] = shopName.toStdString();
    body["owner_name"] = ownerName.toStdString();
    body["phone"] = phone.toStdString();
    body["email"] = email.toStdString();
    if (!emailCode.isEmpty()) body["email_code"] = emailCode.toStdString();
    body["password"] = password.toStdString();
    body["client"] = "mobile";
    body["app_build"] = version::build();
    body["device"] = device().toStdString();
    return async::thenOnUi(this, ApiClient(base).post(QStringLiteral("/auth/signup"), body),
                           [base](QFuture<json> done) {
                               const json reply = done.result();
                               refuseSuper(reply, base);
                               return accountOf(reply, base);
                           });
}

QFuture<QMap<QString, qint64>> SyncService::serverCounts(const OnlineAccount& account) {
    const ApiClient client(ApiClient::normalize(account.syncServer), account.token);
    return async::thenOnUi(this, client.get(QStringLiteral("/sync/status")), [](QFuture<json> done) {
        const json reply = done.result();
        if (!reply.is_object()) throw badReply();
        const auto counts = reply.find("counts");
        if (counts == reply.end() || !counts->is_object()) throw badReply();
        QMap<QString, qint64> out;
        // A count that did not come is not a zero: the join choice would then offer
        // to upload over an online shop that has records.
        for (const char* key : kCountTables) {
            const auto n = counts->find(key);
            if (n == counts->end() || !n->is_number_integer()) throw badReply();
            out.insert(QLatin1String(key), n->get<qint64>());
        }
        for (const auto& [key, value] : counts->items())
            if (!out.contains(QString::fromStdString(key)) && value.is_number_integer())
                out.insert(QString::fromStdString(key), value.get<qint64>());
        return out;
    });
}

QMap<QString, qint64> SyncService::localCountsNow() {
    QMap<QString, qint64> out;
    for (const char* t : kCountTables) {
        SQLite::Statement q(AppDb::db(), std::string("SELECT COUNT(*) FROM ") + t);
        out.insert(QLatin1String(t), q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getInt64() : 0);
    }
    return out;
}

QFuture<QMap<QString, qint64>> SyncService::localCounts() {
    return Repo::run([] { return localCountsNow(); });
}

bool SyncService::sameShop(const OnlineAccount& account) const {
    if (!app_) return false;
    const QString before = app_->setting(QStringLiteral("sync_shop"));
    return !before.isEmpty() && before == account.shopId();
}

void SyncService::wipeLocal() {
    silently([](SQLite::Database& db) {
        for (auto t = sync_tables::syncTables.rbegin(); t != sync_tables::syncTables.rend(); ++t)
            db.exec("DELETE FROM " + text(t->name));
        db.exec("DELETE FROM customer_cylinders");
        db.exec("DELETE FROM sync_tombstones");
        db.exec("DELETE FROM sync_refused");
        db.exec("DELETE FROM sync_doc_refs");
    });
}

QFuture<void> SyncService::goOnline(const OnlineAccount& account, JoinMode mode,
                                    std::function<void(const QString&)> progress) {
    return join(account, mode, std::move(progress)).future;
}

co::Task SyncService::join(OnlineAccount account, JoinMode mode, std::function<void(const QString&)> progress) {
    if (mode == JoinMode::upload && !account.isOwner()) throw ownerOnly();
    if (!app_) throw notStarted();
    // Whatever stopped the engine before (going offline, a forgotten sign-in) is over.
    stopped_ = false;
    // The service joined may be another: its clock is known from its first answer.
    clockOffset_ = 0;
    co_await co::on(this, writeToken(account.token));
    co_await co::on(this, app_->save(accountSettings(account)));
    const ApiClient client(ApiClient::normalize(account.syncServer), account.token);
    if (progress) progress(stepName(mode));
    if (mode == JoinMode::merge) {
        co_await co::on(this, runMerge(isSalesman(account)));
    } else if (mode == JoinMode::download) {
        co_await co::on(this, runWipe());
        co_await co::on(this, app_->save(downloadSettings()));
    } else {
        const UploadFile upload;
        const QString id = newUploadId();
        (void)co_await co::on(this, writeUpload(upload.path, app_->settings()));
        json reply;
        std::optional<ApiException> unanswered;
        try {
            reply = co_await co::on(this, client.postFile(uploadPath(id), upload.path));
        } catch (const ApiException& e) {
            if (e.statusCode() != 0) throw;
            unanswered = e;
        }
        for (int misses = 0; unanswered;) {
            co_await co::on(this, pause(this, kFollowPauseMs));
            std::optional<ApiException> failed;
            try {
                const json state = co_await co::on(this, client.get(kImportPath, uploadQuery(id)));
                misses = 0;
                if (!stillRunning(state)) {
                    reply = state;
                    unanswered.reset();
                }
            } catch (const ApiException& e) {
                failed = e;
            }
            if (!failed) continue;
            if (neverArrived(*failed)) throw *unanswered;
            if (failed->statusCode() != 0) throw *failed;
            if (++misses >= kFollowMisses) throw *unanswered;
        }
        const AppState::Settings after = uploadSettings(reply);
        co_await co::on(this, runMarkClean());
        co_await co::on(this, app_->save(after));
    }
    co_await co::on(this, app_->save(onlineSettings()));
    Repo::setServerNumbering(true);
    state_ = SyncState::idle;
    lastError_.clear();
    // The wiped shop is part of one until a pull has brought the whole online shop: the
    // first sync's, or a later one's when the first fails or stops at its page limit. A
    // merge (a log-in again) over a download not yet whole pulls from the start, and
    // ends it the same way.
    if (mode != JoinMode::merge) downloading_ = mode == JoinMode::download;
    startTicker();
    emit updated();
    // The wipe or the marks changed what the screens show and what is pending.
    co_await co::on(this, recount());
    if (progress) progress(syncStep());
    co_await co::on(this, sync(true));
}

co::Task SyncService::downloadEnded() {
    if (!downloading_) co_return;
    // Named: GCC 12 ends a temporary inside a co_await too early.
    const AppState::Settings done = {{QStringLiteral("sync_download"), QString()}};
    co_await co::on(this, app_->save(done));
    downloading_ = false;
    emit updated();
}

void SyncService::stopTimers() {
    delete debounce_.data();
    delete ticker_.data();
    delete next_.data();
}

QFuture<void> SyncService::goOffline() {
    return leave().future;
}

co::Task SyncService::leave() {
    const bool online = isOnline();
    // A run under way is stopped and waited for before anything is changed: its late
    // end would otherwise write the cursor and role over the cleared ones.
    co_await co::on(this, halt().future);
    if (online) {
        try {
            // The last run, started here past the stop: what can still be sent is sent.
            current_ = run(true).future;
            co_await co::on(this, current_);
        } catch (const std::exception&) {
            // Whatever could not be sent stays dirty for a later join.
        }
    }
    // The last run may have armed them.
    stopTimers();
    // This computer's side first, whole, before the sign-in ends: a database that fails
    // here leaves the shop online as it was, signed in and syncing again, and the failure
    // is the caller's to show. Named: GCC 12 ends a temporary of a conditional inside a
    // co_await too early.
    AppState::Settings offline;
    if (app_) offline = offlineSettings();
    try {
        co_await co::on(this, runLeaveLocally(offline));
    } catch (const std::exception&) {
        if (online) {
            stopped_ = false;
            startTicker();
        }
        throw;
    }
    if (app_) app_->takeStored(offline);
    kept_ = {};
    downloading_ = false;
    Repo::setServerNumbering(false);
    state_ = SyncState::offline;
    lastError_.clear();
    emit updated();
    if (online) {
        const QString token = co_await co::on(this, readToken());
        if (!token.isEmpty()) {
            try {
                co_await co::on(this, ApiClient(ApiClient::builtInBase(), token).post(kLogoutPath));
            } catch (const std::exception&) {
                // Offline or refused: the sign-in is dropped here all the same.
            }
        }
    }
    co_await co::on(this, writeToken(QString()));
}

QFuture<void> SyncService::forget() {
    Repo::setServerNumbering(false);
    state_ = SyncState::offline;
    downloading_ = false;
    lastError_.clear();
    emit updated();
    return forgetting().future;
}

co::Task SyncService::forgetting() {
    // The wipe that follows must find no run writing: the one under way is stopped and
    // waited for, so that a page it was applying is committed before the wipe or not at all.
    co_await co::on(this, halt().future);
    try {
        co_await co::on(this, runClearKept());
    } catch (const std::exception&) {
        // The wipe that follows removes them with the rest.
    }
    kept_ = {};
    // A file that cannot be deleted does not stop the data wipe that follows; its token
    // is logged out on the server all the same.
    QString token;
    try {
        token = co_await co::on(this, token_store::takeLater(authFile()));
    } catch (const std::exception&) {
    }
    logoutLater(ApiClient::builtInBase(), token);
}

}  // namespace tankora
