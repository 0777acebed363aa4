#pragma once
// SyncService: the one sync engine of the process, a change-notifying object that the
// sync chip and the sync screen follow. While the shop is online it runs sync runs (push
// the local changes, then pull the server's) 3 s after the last local change, every 60 s,
// when the window is shown again and when asked; never two at once. It keeps the state,
// the last error, the time of the last good run and the count of unsent changes.
#include <QDateTime>
#include <QFuture>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/sync_tables.h"

namespace tankora {

class AppState;
class ApiClient;

namespace co {
struct Task;
}

enum class SyncState { offline, idle, syncing, error, signedOut };

// The result of a log-in or sign-up, held by the connecting screen until it joins.
struct OnlineAccount {
    // The normalised base address of the service that issued the account.
    QString syncServer;
    QString token;
    // The reply's "user" object.
    nlohmann::ordered_json user = nlohmann::ordered_json::object();

    // The text form of the user's "role".
    QString role() const;
    bool isOwner() const { return role() == QLatin1String("owner"); }
    // The text form of the user's "shop"."id"; "" when the reply had none.
    QString shopId() const;
};

// How a shop joins the online one: this computer's data replaces the online shop's,
// the online shop's replaces this computer's, or both stay.
enum class JoinMode { upload, download, merge };

class SyncService : public QObject {
    Q_OBJECT
  public:
    // The process's single engine, created on first use: offline, no last error, no
    // pending changes. Lives until the process ends.
    static SyncService& instance();

    // Keeps `app`; sets the document numbering to the server's while the shop is online;
    // reads the time of the last sync (`sync_last`, none when it does not parse); state
    // idle when online, else offline. Online it then counts the pending changes (a failed
    // count leaves the old one), queued behind the jobs already waiting, and the future
    // finishes on this object's thread after the count; offline it counts nothing and
    // the future is finished at once.
    QFuture<void> init(AppState* app);

    // After every committed change of shop records (the change hook, after DataBus).
    // Offline it does nothing; online it starts a run 3 s after the last of a burst of
    // changes and recounts the pending changes.
    void changed();
    // The main window was shown again (after the re-lock test): online, a run.
    void resumed();

    // One sync run: push, then pull. Offline it does nothing; during a run it asks for
    // exactly one more after it. The future ends when the run is over; with
    // `throwErrors` it carries the run's failure, else failures show only through
    // state() and lastError().
    QFuture<void> sync(bool throwErrors = false);
    // (Re)starts the 60 s ticker.
    void startTicker();

    // Server time minus local time (ms), from the last reply that carried "server_time";
    // 0 from init() and a join until the service has answered. The screens warn when it
    // is far off (sync_rules::clockWarning).
    qint64 clockOffset() const { return clockOffset_; }
    QString role() const;
    QString userName() const;

    // Where the run takes the sign-in token from (by default the token file); none or
    // an empty token ends a run signed out.
    void setTokenSource(std::function<QString()> source) { tokenSource_ = std::move(source); }
    // The one-shot timers of the debounce and the ticker: `after(ctx, ms, fn)` calls fn
    // once unless the returned object is deleted first. The app gives the injectable
    // clock's; the default is a QTimer.
    using Timer = std::function<QObject*(QObject* ctx, int ms, std::function<void()> fn)>;
    void setTimer(Timer after);

    SyncState state() const { return state_; }
    bool isOnline() const;
    // A download join, or a pull page that ended inside an upload's rows (PulledPage::
    // partial), has not yet brought the whole online shop: from then until a pull reaches
    // the shop's version, however many runs that takes and whatever stopped
    // one (a full disk, the line), also across a restart of the app (setting
    // `sync_download`). The shop on this computer is then part of one, with documents
    // whose lines or payments are still to come, so the screens say so rather than show
    // it. Each change is told through updated().
    bool downloading() const { return downloading_; }
    QString lastError() const { return lastError_; }
    std::optional<QDateTime> lastSync() const { return lastSync_; }
    // Dirty rows of the synchronised tables plus deletions not yet sent.
    int pending() const { return pending_; }
    // The server rows this computer could not store, as the last run left them: how many
    // of each table (by the table's name). A run that sent and brought everything else
    // still succeeds; these are tried again at every run.
    const QMap<QString, int>& kept() const { return kept_.pulled; }
    // This computer's own changes the service refused for good, by table.
    const QMap<QString, int>& refusedOnPush() const { return kept_.pushed; }
    int keptCount() const;
    int refusedOnPushCount() const;

    // The count behind pending(), run on the calling thread (the database worker).
    static int countPending();

    // ---- Joining and leaving the online shop ---------------------------------------

    // POST "/auth/login" to the built-in service, with the token this computer holds (if
    // any, live or ended) as its bearer, by which the service knows a computer that
    // signed in before. A service account ("is_super") is refused with 403 "Use a shop
    // account on the phone.", and the token it may have been handed is logged out at once.
    QFuture<OnlineAccount> login(const QString& login, const QString& password);
    // POST "/auth/signup" to the built-in service; no "email_code" when the code is empty.
    QFuture<OnlineAccount> signup(const QString& email, const QString& emailCode, const QString& ownerName,
                                  const QString& password, const QString& phone, const QString& shopName,
                                  const QString& mode = QStringLiteral("online"));
    // Stores the token and the account's settings, joins by `mode`, goes online and
    // runs the first sync (its failure is the future's). An upload by anyone but the
    // owner fails with 403 before anything is written. `progress` hears each step:
    // "merge", "download" or "upload", then "sync".
    QFuture<void> goOnline(const OnlineAccount& account, JoinMode mode,
                           std::function<void(const QString&)> progress = {});
    // The online shop's record counts ("customers", "sales", "payments", "purchases").
    // A failure, or a reply without all four numbers, fails the future: it never reads
    // as an empty online shop.
    QFuture<QMap<QString, qint64>> serverCounts(const OnlineAccount& account);
    // This computer's counts of the same four tables (on the database worker).
    static QFuture<QMap<QString, qint64>> localCounts();
    static QMap<QString, qint64> localCountsNow();
    // After a sign-in ended: whether `account` belongs to the online shop this computer
    // joined before, so that logging in again may merge without asking. False when the
    // earlier shop is not known.
    bool sameShop(const OnlineAccount& account) const;
    // Back to offline: a last sync and a log-out, both tried once and their failures
    // dropped; the token goes, the mode, role and cursor are cleared. Local records,
    // their dirty marks and tombstones stay.
    QFuture<void> goOffline();
    // Drops the sign-in just before all local data is wiped: the timers and the server
    // numbering go now, the token file next (the future ends once it is gone); settings
    // stay. The token is logged out on the server without waiting and whatever that
    // answers is ignored.
    QFuture<void> forget();

    // The token's keyring and protector may be slow, so both run on the token store's
    // own thread (token_store::readLater), in the order asked; the futures end there.
    // The stored token, "" when none.
    QFuture<QString> readToken() const;
    // Stores `token`; an empty one deletes the file. A failure is the future's.
    QFuture<void> writeToken(const QString& token) const;
    // tkr_auth.json in the database folder.
    static QString authFile();
    // Deletes every synced row, the held-cylinder cache and the tombstones, without
    // writing tombstones (on the database worker).
    static void wipeLocal();
    // The device text sent at log-in and sign-up.
    static QString device();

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
    // Without `withRows` the 14 lists are empty (the head of a streamed upload).
    static nlohmann::ordered_json snapshotNow(const QMap<QString, QString>& settings, bool withRows = true);
    // The upload join's request body, {"mode": "replace", "data": the snapshot}, written to
    // the file `path` a row at a time, so the shop is never one value in memory: the same
    // compact JSON as that body built whole. Returns the number of rows. On the calling
    // thread (the database worker).
    static qint64 writeUploadBody(const QString& path, const QMap<QString, QString>& settings);
    // The same on the database worker, with the settings of `app` (the engine's own when
    // null) taken now, on the calling (UI) thread.
    static QFuture<nlohmann::ordered_json> buildSnapshot(AppState* app = nullptr);

    // ---- Writing server rows (on the database worker) ----------------------------

    // Local ids of parents met in one transaction, by table + ":" + uid.
    using IdCache = std::unordered_map<std::string, qint64>;

    // What the rows written in one transaction did to the stock moves and the held moves:
    // the change of each type's full and empty counts, and the customer and type pairs
    // whose held cylinders must be summed again.
    struct CounterChanges {
        std::map<qint64, std::pair<qint64, qint64>> stock;
        std::set<std::pair<qint64, qint64>> held;
    };

    // One server row into its table, unless a newer local change wins (not `force`);
    // a deletion always wins. Parents come from the cache, the table or a placeholder.
    // Keys it adds to the cache go to `added` when given; what it did to the moves goes to
    // `counters` when given, and only once the row is written.
    static void applyRow(const SyncTable& table, const nlohmann::ordered_json& row, IdCache& cache,
                         qint64 clockOffset, bool force, std::vector<std::string>* added = nullptr,
                         CounterChanges* counters = nullptr);
    // Brings the stock counters and held cylinders that `changes` touched up to date, as
    // a full rebuild (Repo::recomputeCounters) would leave them: the counts move by the
    // change of their moves, each touched pair is summed again from its held moves.
    static void applyCounters(const CounterChanges& changes);
    // The local id of the parent row of `uid` (none for a missing, null or empty uid).
    static std::optional<qint64> localId(QLatin1String parent, const nlohmann::ordered_json& uid,
                                         IdCache& cache, std::vector<std::string>* added = nullptr);

    // One pull page in one transaction: each row checked and written whole or refused
    // (its reason returned), a refused row kept whole in sync_refused under `version` (the
    // server's version of the page), then the counters rebuilt and `settings` (the cursor
    // the page moves to) stored. A row written supersedes a kept refusal of it. Tables
    // that are not synced are ignored. Rows that are no objects fail the page, which is
    // then not written at all.
    static QStringList applyPage(const nlohmann::ordered_json& changes, qint64 clockOffset,
                                 const QMap<QString, QString>& settings = {}, qint64 version = 0);
    // The kept refused rows tried again, parents first, in one transaction: a row that
    // now goes in leaves sync_refused, one still refused keeps its place with the new
    // reason. On the database worker.
    struct Retried {
        int applied = 0;
        int kept = 0;  // still kept afterwards
    };
    static Retried retryRefused(qint64 clockOffset);
    // How many refused rows are kept; all of them dropped (going offline, a wipe).
    static int countRefused();
    static void clearRefused();
    // The kept rows of each kind, by table: server rows this computer could not store, and
    // this computer's own changes the service refused with a reason and no row to put back
    // (kept under the version kRefusedOnPush, never applied again: they are local).
    struct KeptRows {
        QMap<QString, int> pulled, pushed;
        static int total(const QMap<QString, int>& byTable) {
            int n = 0;
            for (const int c : byTable) n += c;
            return n;
        }
    };
    static KeptRows countKeptRows();
    static constexpr qint64 kRefusedOnPush = -1;
    // Rows asked for in each pull page: small enough that a slow line brings one whole
    // before its time-out. The service runs a page on to the end of the push it would
    // split (5,000 rows at most), so that a page holds whole pushes.
    static constexpr int kPullLimit = 2000;
    // The rows asked for in each page (kPullLimit); tests ask for fewer.
    static void setPullLimit(int rows) { pullLimit_ = rows; }
    static int pullLimit() { return pullLimit_; }
    // While a download join brings the shop, the next page is asked for while the database
    // worker writes the pages before it, and the pages that came meanwhile go in one
    // transaction, up to about this many rows: each commit writes every index page its
    // rows touched (random uids touch them all over the file) and syncs the file, so a
    // shop of a million rows in pages of their own spent much of its time in commits.
    static constexpr size_t kJoinBatchRows = 20000;
    // Pages read by one run at most (500); tests set fewer. A run that stops at the limit
    // with more to come during a download join starts the next one at once (a timer of
    // 0 ms, through setTimer's).
    static void setPullPages(int pages) { pullPages_ = pages; }
    static int pullPages() { return pullPages_; }

    // A pull reply as the database worker reads and writes it.
    struct PulledPage {
        bool applied = false;  // its "changes" had members, and were written
        bool versionOk = false;
        qint64 version = 0;
        bool more = false;
        // The page ends inside one write of the service's (an upload longer than a page):
        // the rest of it, documents' lines and payments among them, is on the next pages,
        // and the shop counts as downloading until a pull reaches the shop's version.
        bool partial = false;
        // The settings stored with the page: "sync_cursor" and, when the reply names a
        // role, "sync_role"; "sync_download" when it is partial; none without a usable
        // "version".
        QMap<QString, QString> stored;
        // The reply's "shop" and "server_time" members, when it has them.
        nlohmann::ordered_json meta = nlohmann::ordered_json::object();
        QStringList skipped;  // why each row refused in it was refused
    };
    // The pull reply `body` parsed, its rows written with its cursor in one transaction
    // (applyPage); a page without rows stores its cursor alone. Fails for a body that is
    // no JSON object or whose "changes" is no object, before anything is written.
    static PulledPage writePulled(const QByteArray& body, qint64 clockOffset);
    // A pull reply read, not yet written.
    struct ParsedPage {
        nlohmann::ordered_json changes = nlohmann::ordered_json::object();
        bool versionOk = false;
        qint64 version = 0;
        bool more = false;
        bool partial = false;
        // As PulledPage's.
        QMap<QString, QString> stored;
        nlohmann::ordered_json meta = nlohmann::ordered_json::object();
        // The rows its "changes" lists hold.
        size_t rows = 0;
    };
    // The first half of writePulled, on any thread: the body parsed and its members read,
    // failing as writePulled does; nothing is written.
    static ParsedPage parsePulled(const QByteArray& body);
    // The second half, for one page or several in order: their rows, each page's refusals
    // kept under its own version, the counters and the settings stored by the pages (a
    // later page's over an earlier one's) in one transaction, as applyPage writes one page.
    // The result is the last page's, with every page's settings and refusals and
    // `applied` when any page had rows. The pages of a download join (`join`) are written
    // without the lookup indexes that each row would update at a random place
    // (db_schema::dropDeferredIndexes), and those that reach the shop's version make them
    // again in the same transaction. On the database worker.
    static PulledPage writeParsed(std::vector<ParsedPage>& pages, qint64 clockOffset, bool join = false);
    // The next push batch: up to 800 changed rows, parents first, then tombstones. A
    // document (sale, return, purchase) goes whole with its changed lines, payment and
    // moves, so the last one may pass the 800.
    static nlohmann::ordered_json readPushBatch();
    // The reply to `sent` in one transaction: what went unchanged is clean, tombstones
    // sent are gone, rejected rows are applied (forced), and a rejection with a reason but
    // no row is kept as refused on push. True when one was applied.
    static bool writePushReply(const nlohmann::ordered_json& sent, const nlohmann::ordered_json& reply,
                               qint64 clockOffset);

  signals:
    // The state, the pending count or the last error changed.
    void updated();

  private:
    SyncService() = default;
    QFuture<void> recount();
    co::Task run(bool throwErrors);
    co::Task join(OnlineAccount account, JoinMode mode, std::function<void(const QString&)> progress);
    // A pull reached the shop's version: a download join under way is whole.
    co::Task downloadEnded();
    co::Task leave();
    co::Task forgetting();
    // Stops the engine for leaving the online shop: no new run and no timer until the
    // shop joins again, the run under way loses its requests and its say over the state,
    // and the task ends once that run has ended.
    co::Task halt();
    void stopTimers();
    // The run under way was stopped after it began, or the settings it runs for are gone.
    bool stale() const { return runEpoch_ != epoch_ || app_.isNull(); }
    co::Task push(ApiClient client);
    co::Task pull(ApiClient client);
    nlohmann::ordered_json profile() const;
    void takeServerTime(const nlohmann::ordered_json& reply);

    QPointer<AppState> app_;
    SyncState state_ = SyncState::offline;
    QString lastError_;
    std::optional<QDateTime> lastSync_;
    int pending_ = 0;
    bool downloading_ = false;
    static inline int pullPages_ = 500;
    static inline int pullLimit_ = kPullLimit;
    KeptRows kept_;
    qint64 clockOffset_ = 0;
    bool running_ = false;
    bool again_ = false;
    // Leaving the online shop stopped the engine (halt); joining or init starts it again.
    bool stopped_ = false;
    // Counts the stops; a run whose epoch is older has been stopped.
    quint64 epoch_ = 0;
    quint64 runEpoch_ = 0;
    QFuture<void> current_;
    QPointer<QObject> runScope_;
    // The run's push put server rows in place; the screens must hear of it.
    bool pushApplied_ = false;
    bool pullApplied_ = false;
    QPointer<QObject> debounce_;
    QPointer<QObject> ticker_;
    // The run that goes on with a download larger than one run's pages.
    QPointer<QObject> next_;
    Timer after_;
    std::function<QString()> tokenSource_;
};

}  // namespace tankora
