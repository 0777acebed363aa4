// The sync engine against the real service: two shops' computers (two data folders, used
// in turn) converge; later edits and deletions win on both sides, also with the server's
// clock hours off; a refused sign-in ends signed out; a large push goes in batches; every
// column kind comes back bit for bit; a row the app cannot store is kept and stored by a
// later run; leaving during a run waits for it; a burst of changes and calls during a run give one run more.
// Network faults go through a relay in front of the server: a lost or held answer, a cut request, the server
// killed between two pages.
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>

#include "data/app_state.h"
#include "data/db.h"
#include "data/repo.h"
#include "relay.h"
#include "support/online_shop.h"
#include "support/plain_http.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"
#include "support/test_server.h"
#include "sync/api_client.h"
#include "sync/sync_service.h"
#include "sync_dump.h"

using namespace tankora;
using namespace tankora::testing;
using json = nlohmann::ordered_json;

namespace {

// One computer of the shop: its data folder and settings.
struct Client {
    QTemporaryDir dir;
    std::unique_ptr<AppState> app;
};

// Timers the test fires by hand.
struct ManualTimers {
    struct Pending {
        QPointer<QObject> handle;
        int ms;
        std::function<void()> fn;
    };
    std::vector<Pending> pending;
    SyncService::Timer source() {
        return [this](QObject* ctx, int ms, std::function<void()> fn) {
            auto* h = new QObject(ctx);
            pending.push_back({h, ms, std::move(fn)});
            return h;
        };
    }
    // The live timers of `ms`.
    int live(int ms) const {
        return int(std::count_if(pending.begin(), pending.end(),
                                 [ms](const Pending& p) { return p.handle && p.ms == ms; }));
    }
    void fire(int ms) {
        // Only the timers armed before: a callback may arm the next one.
        const size_t armed = pending.size();
        for (size_t i = 0; i < armed; ++i) {
            if (!pending[i].handle || pending[i].ms != ms) continue;
            delete pending[i].handle.data();
            auto fn = pending[i].fn;
            fn();
        }
    }
};

std::string dump() {
    return syncDump();
}

qint64 idOf(const char* table, const std::string& uid) {
    SQLite::Statement q(AppDb::db(), std::string("SELECT id FROM ") + table + " WHERE uid = ?");
    q.bind(1, uid);
    return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

std::string uidOf(const char* table, qint64 id) {
    SQLite::Statement q(AppDb::db(), std::string("SELECT uid FROM ") + table + " WHERE id = ?");
    q.bind(1, static_cast<int64_t>(id));
    return q.executeStep() ? q.getColumn(0).getString() : std::string();
}

QString nameOf(const std::string& customerUid) {
    SQLite::Statement q(AppDb::db(), "SELECT name FROM customers WHERE uid = ?");
    q.bind(1, customerUid);
    return q.executeStep() ? QString::fromStdString(q.getColumn(0).getString()) : QStringLiteral("<gone>");
}

// Counts the change hook's calls (made on the database worker) while it lives.
struct HookCount {
    std::atomic<int> calls{0};
    HookCount() {
        Repo::changeHook = [this] { ++calls; };
    }
    ~HookCount() { Repo::changeHook = nullptr; }
};

// Short client limits while it lives, so a held answer fails in seconds.
struct ShortLimits {
    ShortLimits() {
        using std::chrono::milliseconds;
        ApiClient::setTimeoutsForTest({milliseconds(3000), milliseconds(3000), milliseconds(3000)});
    }
    ~ShortLimits() { ApiClient::setTimeoutsForTest({}); }
};

int serverSales(const TestServer& s, const QString& token) {
    QFuture<json> f = ApiClient(s.base(), token).get(QStringLiteral("/sync/status"));
    if (!QTest::qWaitFor([&] { return f.isFinished(); }, 30000)) return -1;
    return f.result()["counts"]["sales"].get<int>();
}

}  // namespace

class TstSyncEngine : public QObject {
    Q_OBJECT

    SyncService& engine_ = SyncService::instance();
    ManualTimers timers_;
    QString token_;

    // Makes `c` the computer in use: its database, its settings, the engine on them.
    void use(Client& c, const QString& role = QStringLiteral("owner")) {
        AppDb::close();
        AppDb::setFolder(c.dir.path());
        if (!c.app) c.app = std::make_unique<AppState>();
        c.app->loadNow();
        // Started offline, so that no run of its own starts beside the test's.
        c.app->saveNow({{QStringLiteral("sync_mode"), QString()}});
        QFuture<void> f = engine_.init(c.app.get());
        QTRY_VERIFY(f.isFinished());
        if (c.app->setting(QStringLiteral("sync_role")).isEmpty())
            c.app->saveNow({{QStringLiteral("sync_role"), role}});
        c.app->saveNow({{QStringLiteral("sync_mode"), QStringLiteral("online")}});
        Repo::setServerNumbering(true);
    }
    // Makes `c` the computer in use, offline as a shop that never joined: its own numbers.
    void useOffline(Client& c) {
        AppDb::close();
        AppDb::setFolder(c.dir.path());
        if (!c.app) c.app = std::make_unique<AppState>();
        c.app->loadNow();
        c.app->saveNow({{QStringLiteral("sync_mode"), QString()}, {QStringLiteral("sync_role"), QString()}});
        QFuture<void> f = engine_.init(c.app.get());
        QTRY_VERIFY(f.isFinished());
        Repo::setServerNumbering(false);
    }
    // One run; "" when it succeeded, else its failure.
    QString syncOnce() { return failureOf(engine_.sync(true)); }
    QString signup(const TestServer& s, const char* phone) {
        QFuture<json> f =
            ApiClient(s.base()).post(QStringLiteral("/auth/signup"), json{{"mode", "online"},
                                                                          {"shop_name", "Shop"},
                                                                          {"owner_name", "O"},
                                                                          {"phone", phone},
                                                                          {"password", "secret1"},
                                                                          {"client", "desktop"}});
        if (!QTest::qWaitFor([&] { return f.isFinished(); }, 30000)) return {};
        return QString::fromStdString(f.result()["token"].get<std::string>());
    }
    // The owner's shop with a deposit type and Rashid, synced, and a salesman's computer
    // logged in and synced beside it; the salesman's computer is the one in use.
    struct RashidsShop {
        std::string t11, rashid;
        QString owner, salesman;
    };
    bool rashidsShop(TestServer& s, Client& a, Client& b, RashidsShop& out) {
        use(a);
        out.t11 = uidOf("cylinder_types", addCylType(QStringLiteral("T11"), 11.8, 3400, 2900, 10, 0, 5000));
        out.rashid = uidOf("customers", addCustomer(QStringLiteral("Rashid"), 0, QStringLiteral("retail"),
                                                    QStringLiteral("03007654321")));
        if (!syncOnce().isEmpty()) return false;
        out.owner = token_;
        if (!addShopUser(s, "03110000000", "salesman")) return false;
        QFuture<json> login = ApiClient(s.base()).post(
            QStringLiteral("/auth/login"),
            json{{"login", "03110000000"}, {"password", "userpass"}, {"client", "desktop"}});
        if (!QTest::qWaitFor([&] { return login.isFinished(); })) return false;
        out.salesman = QString::fromStdString(login.result()["token"].get<std::string>());
        token_ = out.salesman;
        use(b, QStringLiteral("salesman"));
        return syncOnce().isEmpty();
    }
    // Rashid on each computer as the salesman left him: 3,400 of gas and 5,000 of deposit
    // on credit, 2,000 paid, one deposit cylinder held; no sale or payment owed by nobody.
    void rashidOwesEverywhere(std::initializer_list<Client*> computers, Client* salesmans, const QString& owner,
                              const QString& salesman, const std::string& rashid) {
        for (Client* computer : computers) {
            token_ = computer == salesmans ? salesman : owner;
            use(*computer, computer == salesmans ? QStringLiteral("salesman") : QStringLiteral("owner"));
            const std::optional<Customer> back = Repo::customer(idOf("customers", rashid));
            QVERIFY(back);
            QCOMPARE(back->name, QStringLiteral("Rashid"));
            QCOMPARE(back->phone, QStringLiteral("03007654321"));
            QCOMPARE(back->balance, 3400.0 + 5000 - 2000);
            const QList<HeldCyl> held = Repo::heldCylinders(back->id.value_or(0));
            QCOMPARE(held.size(), qsizetype(1));
            QCOMPARE(held[0].qty, qint64(1));
            QCOMPARE(held[0].deposit, 5000.0);
            QCOMPARE(countOf("SELECT COUNT(*) FROM sales WHERE customer_id IS NULL"), qint64(0));
            QCOMPARE(countOf("SELECT COUNT(*) FROM payments WHERE customer_id IS NULL"), qint64(0));
        }
    }

    // What the screens read of the bills here, each of `lines` lines and `paid` paid
    // today: every sale the list shows has its lines in its detail and its payment, the
    // dashboard counts and sums those sales and their payments, and each line moved the
    // stock. "" when all agree, else what does not.
    static QString billsShown(int lines, double paid) {
        QStringList faults;
        const QList<Sale> listed = Repo::sales(QStringLiteral("0000"), QStringLiteral("9999"));
        double total = 0;
        for (const Sale& s : listed) {
            const std::optional<Sale> detail = Repo::sale(s.id);
            const qsizetype n = detail ? detail->items.size() : -1;
            if (n != lines) faults << QStringLiteral("%1 has %2 lines").arg(s.no()).arg(n);
            const qint64 payments = countOf("SELECT COUNT(*) FROM payments WHERE sale_id = ?", {s.id});
            if (payments != 1) faults << QStringLiteral("%1 has %2 payments").arg(s.no()).arg(payments);
            total += s.total;
        }
        const DashStats d = Repo::dashboard();
        const qint64 shown = listed.size();
        if (d.todayCount != shown) faults << QStringLiteral("dashboard: %1 bills of %2").arg(d.todayCount).arg(shown);
        if (d.todayTotal != total) faults << QStringLiteral("dashboard: sold %1 of %2").arg(d.todayTotal).arg(total);
        if (d.todayCollected != paid * double(shown))
            faults << QStringLiteral("dashboard: collected %1 of %2").arg(d.todayCollected).arg(paid * double(shown));
        const qint64 moves = countOf("SELECT COUNT(*) FROM stock_moves WHERE reason = 'sale'");
        if (moves != shown * lines) faults << QStringLiteral("%1 stock moves of %2").arg(moves).arg(shown * lines);
        return faults.join(u"; ");
    }

    bool startServer(TestServer& s, qint64 skewMs = 0) {
        if (!s.start(json{{"test_clock_skew_ms", skewMs}})) return false;
        qputenv("TANKORA_SERVICE_URL", s.base().toUtf8());
        token_ = signup(s, "03001234567");
        return !token_.isEmpty();
    }

  private slots:
    void initTestCase() {
        engine_.setTimer(timers_.source());
        engine_.setTokenSource([this] { return token_; });
    }

    // A sells to a new customer, B takes a payment from that customer; both sync twice.
    void twoClientsConverge() {
        TestServer s;
        QVERIFY(startServer(s));
        Client a, b;
        use(a);
        const qint64 cyl = addCylType(QStringLiteral("T11"), 11.8, 3000, 2900, 10);
        const std::string cylUid = uidOf("cylinder_types", cyl);
        const qint64 cust = addCustomer(QStringLiteral("Naveed"));
        SaleOpts part;
        part.paid = 1000;
        sell(cust, {cylLine(cyl, 3)}, part);
        SaleOpts cash;
        cash.paid = 3000;
        sell(std::nullopt, {cylLine(cyl, 1)}, cash);
        const std::string custUid = uidOf("customers", cust);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.pending(), 0);
        use(b);
        QCOMPARE(syncOnce(), QString());
        const qint64 there = idOf("customers", custUid);
        QVERIFY(there > 0);
        Repo::addPayment(there, QDateTime::currentDateTime(), QStringLiteral("cash"), QString(), 500);
        QCOMPARE(syncOnce(), QString());
        use(a);
        QCOMPARE(syncOnce(), QString());
        const std::string dumpA = dump();
        use(b);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.state(), SyncState::idle);
        QCOMPARE(dump(), dumpA);
        // The server's numbers, in the order the sales were made, none twice.
        SQLite::Statement q(AppDb::db(), "SELECT no FROM sales ORDER BY id");
        QList<qint64> nos;
        while (q.executeStep()) nos << q.getColumn(0).getInt64();
        QCOMPARE(nos, (QList<qint64>{1, 2}));
        QCOMPARE(AppDb::db().execAndGet("SELECT no FROM payments").getInt64(), qint64(1));
        SQLite::Statement full(AppDb::db(), "SELECT full_qty FROM cylinder_types WHERE uid = ?");
        full.bind(1, cylUid);
        QVERIFY(full.executeStep());
        QCOMPARE(full.getColumn(0).getInt64(), qint64(6));
    }

    // Later edits win on both sides; a deletion wins over a later edit; an unsent local
    // edit newer than the server's survives a pull; with the server's clock hours off.
    void conflicts_data() {
        QTest::addColumn<qint64>("skew");
        QTest::newRow("clocks agree") << qint64(0);
        QTest::newRow("server three hours ahead") << qint64(3 * 3600 * 1000);
        QTest::newRow("server three hours behind") << qint64(-3 * 3600 * 1000);
    }
    void conflicts() {
        QFETCH(qint64, skew);
        TestServer s;
        QVERIFY(startServer(s, skew));
        Client a, b;
        use(a);
        const std::string x = uidOf("customers", addCustomer(QStringLiteral("X")));
        const std::string y = uidOf("customers", addCustomer(QStringLiteral("Y")));
        QCOMPARE(syncOnce(), QString());
        use(b);
        QCOMPARE(syncOnce(), QString());
        Customer cx = *Repo::customer(idOf("customers", x));
        cx.name = QStringLiteral("X by B");
        Repo::saveCustomer(cx);
        QCOMPARE(syncOnce(), QString());
        QTest::qWait(20);
        use(a);
        // A's edit is later than B's, and unsent while A pulls.
        Customer ax = *Repo::customer(idOf("customers", x));
        ax.name = QStringLiteral("X by A");
        Repo::saveCustomer(ax);
        QVERIFY(Repo::deleteCustomer(idOf("customers", y)));
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(nameOf(x), QStringLiteral("X by A"));
        use(b);
        QTest::qWait(20);
        Customer by = *Repo::customer(idOf("customers", y));
        by.name = QStringLiteral("Y by B, after the deletion");
        Repo::saveCustomer(by);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(nameOf(x), QStringLiteral("X by A"));
        QCOMPARE(nameOf(y), QStringLiteral("<gone>"));
        // The gap between the clocks, from the service's answers (less a request's time).
        QVERIFY2(qAbs(engine_.clockOffset() - skew) < 60000, qPrintable(QString::number(engine_.clockOffset())));
        const std::string dumpB = dump();
        use(a);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), dumpB);
    }

    // A salesman's deletion is refused and the row comes back on his computer. The push
    // put it back and the pull brought nothing: the screens hear of it once all the same.
    // A run that changes nothing tells them nothing; a pull that writes, once.
    void salesmansDeletionComesBack() {
        TestServer s;
        QVERIFY(startServer(s));
        Client a, b;
        use(a);
        const std::string x = uidOf("customers", addCustomer(QStringLiteral("Kept")));
        QCOMPARE(syncOnce(), QString());
        int rc = -1;
        const QString shopId = QString::number(1);
        s.cli({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--shop"), shopId,
               QStringLiteral("--name"), QStringLiteral("Sam"), QStringLiteral("--phone"),
               QStringLiteral("03110000000"), QStringLiteral("--role"), QStringLiteral("salesman")},
              "salespass\n", &rc);
        QCOMPARE(rc, 0);
        QFuture<json> login = ApiClient(s.base()).post(
            QStringLiteral("/auth/login"),
            json{{"login", "03110000000"}, {"password", "salespass"}, {"client", "desktop"}});
        QTRY_VERIFY(login.isFinished());
        token_ = QString::fromStdString(login.result()["token"].get<std::string>());
        use(b, QStringLiteral("salesman"));
        QCOMPARE(syncOnce(), QString());
        HookCount hook;
        QVERIFY(Repo::deleteCustomer(idOf("customers", x)));
        QCOMPARE(nameOf(x), QStringLiteral("<gone>"));
        QCOMPARE(hook.calls.load(), 1);
        hook.calls = 0;
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(nameOf(x), QStringLiteral("Kept"));
        QCOMPARE(engine_.pending(), 0);
        QCOMPARE(hook.calls.load(), 1);
        hook.calls = 0;
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(hook.calls.load(), 0);
        // A payment of his goes up and comes back numbered: the pull wrote, one call.
        Repo::addPayment(idOf("customers", x), QDateTime::currentDateTime(), QStringLiteral("cash"), QString(),
                         200);
        hook.calls = 0;
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(AppDb::db().execAndGet("SELECT no FROM payments").getInt64(), qint64(1));
        QCOMPARE(hook.calls.load(), 1);
    }

    // A salesman's day through the app, synced in one run: a credit sale to the owner's
    // customer with deposits charged and an empty of another size back, a payment
    // received, a new customer as the form saves one, that customer's phone corrected,
    // an empty returned with part of the deposit. Nothing comes back refused: the owner's
    // computer then holds the same shop, with every change of his, and the customer's
    // previous balance is still the owner's.
    void salesmansDayNothingRefused() {
        TestServer s;
        QVERIFY(startServer(s));
        Client a, b;
        use(a);
        const std::string t11 =
            uidOf("cylinder_types", addCylType(QStringLiteral("T11"), 11.8, 3000, 2900, 10, 0, 5000));
        const std::string t45 =
            uidOf("cylinder_types", addCylType(QStringLiteral("T45"), 45.4, 11000, 10000, 2, 0, 15000));
        const std::string naveed = uidOf("customers", addCustomer(QStringLiteral("Naveed"), 500));
        QCOMPARE(syncOnce(), QString());
        QVERIFY(addShopUser(s, "03110000000", "salesman"));
        QFuture<json> login = ApiClient(s.base()).post(
            QStringLiteral("/auth/login"),
            json{{"login", "03110000000"}, {"password", "userpass"}, {"client", "desktop"}});
        QTRY_VERIFY(login.isFinished());
        const QString owner = token_;
        token_ = QString::fromStdString(login.result()["token"].get<std::string>());
        use(b, QStringLiteral("salesman"));
        QCOMPARE(syncOnce(), QString());

        const qint64 cust = idOf("customers", naveed);
        SaleOpts credit;
        credit.paid = 2000;
        sell(cust, {cylLine(idOf("cylinder_types", t11), 2), cylLine(idOf("cylinder_types", t45), 0, 1)},
             credit);
        Repo::addPayment(cust, QDateTime::currentDateTime(), QStringLiteral("cash"), QString(), 1000);
        Customer fresh;
        fresh.name = QStringLiteral("Bilal Gas");
        fresh.phone = QStringLiteral("03001234567");
        const std::string bilal = uidOf("customers", Repo::saveCustomer(fresh));
        Customer edit = *Repo::customer(cust);
        edit.phone = QStringLiteral("03215556667");
        Repo::saveCustomer(edit);
        Repo::returnCylinders(cust, idOf("cylinder_types", t11), 1, QString(), 5000);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.pending(), 0);
        const std::string dumpB = dump();

        token_ = owner;
        use(a);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), dumpB);
        const Customer there = *Repo::customer(idOf("customers", naveed));
        QCOMPARE(there.phone, QStringLiteral("03215556667"));
        QCOMPARE(there.openingBalance, 500.0);
        // 500 owed before, 6,000 of gas and 10,000 of deposit, 3,000 paid.
        QCOMPARE(there.balance, 500.0 + 16000 - 3000);
        QCOMPARE(Repo::customer(idOf("customers", bilal))->name, QStringLiteral("Bilal Gas"));
        QCOMPARE(Repo::heldCylinders(there.id.value_or(0)).size(), qsizetype(2));
        QCOMPARE(countOf("SELECT COUNT(*) FROM cylinder_returns"), qint64(1));
        QCOMPARE(countOf("SELECT COUNT(*) FROM payments WHERE no IS NOT NULL"), qint64(2));
    }

    // A salesman's customer written with a previous balance (the repository allows it,
    // his form does not offer it) is taken by the service without it, and his computer
    // takes the service's row: nothing is left to send and both computers agree.
    void salesmansRefusedBalanceTakesTheServersRow() {
        TestServer s;
        QVERIFY(startServer(s));
        Client a, b;
        use(a);
        QCOMPARE(syncOnce(), QString());
        QVERIFY(addShopUser(s, "03110000000", "salesman"));
        QFuture<json> login = ApiClient(s.base()).post(
            QStringLiteral("/auth/login"),
            json{{"login", "03110000000"}, {"password", "userpass"}, {"client", "desktop"}});
        QTRY_VERIFY(login.isFinished());
        const QString owner = token_;
        token_ = QString::fromStdString(login.result()["token"].get<std::string>());
        use(b, QStringLiteral("salesman"));
        QCOMPARE(syncOnce(), QString());
        const qint64 id = addCustomer(QStringLiteral("Asif"), 700);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.pending(), 0);
        QCOMPARE(Repo::customer(id)->openingBalance, 0.0);
        const std::string dumpB = dump();
        token_ = owner;
        use(a);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), dumpB);
    }

    // A salesman's changes the service refuses with no row to put back (a cylinder type and
    // its opening price, which his role does not write, made here through the repository)
    // are no longer sent, yet not
    // dropped in silence: they are kept as refused with the service's reason, the sync
    // screen counts them while the runs succeed, and a retry of the kept server rows leaves them. His
    // return of more empties than the customer held goes up as any other.
    void salesmansRefusedChangeKept() {
        TestServer s;
        QVERIFY(startServer(s));
        Client a, b;
        use(a);
        const std::string t11 =
            uidOf("cylinder_types", addCylType(QStringLiteral("T11"), 11.8, 3000, 2900, 10, 0, 5000));
        const std::string naveed = uidOf("customers", addCustomer(QStringLiteral("Naveed")));
        QCOMPARE(syncOnce(), QString());
        QVERIFY(addShopUser(s, "03110000000", "salesman"));
        QFuture<json> login = ApiClient(s.base()).post(
            QStringLiteral("/auth/login"),
            json{{"login", "03110000000"}, {"password", "userpass"}, {"client", "desktop"}});
        QTRY_VERIFY(login.isFinished());
        const QString owner = token_;
        token_ = QString::fromStdString(login.result()["token"].get<std::string>());
        use(b, QStringLiteral("salesman"));
        QCOMPARE(syncOnce(), QString());

        Repo::returnCylinders(idOf("customers", naveed), idOf("cylinder_types", t11), 3, QString(), 0);
        const std::string own = uidOf("cylinder_types", addCylType(QStringLiteral("T9"), 9, 2500, 2400));
        // The run itself succeeds: the refused changes are their own state, by table.
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.state(), SyncState::idle);
        QCOMPARE(engine_.pending(), 0);
        const QMap<QString, int> refused{{QStringLiteral("cylinder_types"), 1}, {QStringLiteral("price_history"), 1}};
        QCOMPARE(engine_.refusedOnPush(), refused);
        QCOMPARE(engine_.keptCount(), 0);
        {
            SQLite::Statement q(AppDb::db(),
                                "SELECT tbl, uid, version, reason, row FROM sync_refused ORDER BY tbl");
            QVERIFY(q.executeStep());
            QCOMPARE(q.getColumn(0).getString(), std::string("cylinder_types"));
            QCOMPARE(q.getColumn(1).getString(), own);
            QCOMPARE(q.getColumn(2).getInt64(), SyncService::kRefusedOnPush);
            QCOMPARE(q.getColumn(3).getString(), std::string("ROLE"));
            QCOMPARE(json::parse(q.getColumn(4).getString())["name"].get<std::string>(), std::string("T9"));
            QVERIFY(q.executeStep());
            QCOMPARE(q.getColumn(0).getString(), std::string("price_history"));
            QCOMPARE(json::parse(q.getColumn(4).getString())["type_uid"].get<std::string>(), own);
            QCOMPARE(q.getColumn(3).getString(), std::string("ROLE"));
            QVERIFY(!q.executeStep());
        }
        // Kept through the next run, and the type stays on this computer.
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.refusedOnPush(), refused);
        QCOMPARE(typeOf(idOf("cylinder_types", own)).name, QStringLiteral("T9"));

        token_ = owner;
        use(a);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(idOf("cylinder_types", own), qint64(0));
        QCOMPARE(countOf("SELECT COUNT(*) FROM cylinder_returns WHERE qty = 3"), qint64(1));
        const auto held = Repo::heldCylinders(idOf("customers", naveed));
        QCOMPARE(held.size(), qsizetype(1));
        QCOMPARE(held[0].qty, qint64(-3));
    }

    // The owner deletes a customer with no history while the salesman, offline, sells to
    // that customer on credit (with a deposit) and takes money from him. Once both have
    // synced the customer is back everywhere, as he was, and owes what he owes: the sale
    // keeps its debtor, the deposit cylinder its holder, the payment its payer, and a
    // computer fresh from the service holds the same shop as both.
    void customerDeletedWhileSoldToOffline() {
        TestServer s;
        QVERIFY(startServer(s));
        Client a, b, c;
        RashidsShop shop;
        QVERIFY(rashidsShop(s, a, b, shop));
        const std::string &t11 = shop.t11, &rashid = shop.rashid;
        const QString &owner = shop.owner, &salesman = shop.salesman;

        token_ = owner;
        use(a);
        QVERIFY(Repo::deleteCustomer(idOf("customers", rashid)));
        QCOMPARE(syncOnce(), QString());

        token_ = salesman;
        use(b, QStringLiteral("salesman"));
        const qint64 there = idOf("customers", rashid);
        sell(there, {cylLine(idOf("cylinder_types", t11), 1)});
        Repo::addPayment(there, QDateTime::currentDateTime(), QStringLiteral("cash"), QString(), 2000);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.pending(), 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM payments WHERE no IS NOT NULL"), qint64(1));
        const std::string dumpB = dump();

        token_ = owner;
        use(a);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), dumpB);
        // A computer fresh from the service (its first push carries its factory rows,
        // which the others then hear of).
        use(c);
        QCOMPARE(syncOnce(), QString());
        const std::string dumpC = dump();
        use(a);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), dumpC);
        token_ = salesman;
        use(b, QStringLiteral("salesman"));
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), dumpC);
        rashidOwesEverywhere({&a, &b, &c}, &b, owner, salesman, rashid);
    }

    // The other order: the salesman's credit sale (with a deposit) and a payment reach the
    // service first; then the owner's computer, which has not pulled them and so sees a
    // customer without history, deletes him. The service refuses the deletion with its
    // row: the owner's computer has him back at once and his records at the same run's
    // pull, and every computer holds the same shop, the debt and the cylinder his.
    void customerDeletedAfterSoldOnline() {
        TestServer s;
        QVERIFY(startServer(s));
        Client a, b, c;
        RashidsShop shop;
        QVERIFY(rashidsShop(s, a, b, shop));
        const std::string &t11 = shop.t11, &rashid = shop.rashid;
        const QString &owner = shop.owner, &salesman = shop.salesman;
        const qint64 there = idOf("customers", rashid);
        sell(there, {cylLine(idOf("cylinder_types", t11), 1)});
        Repo::addPayment(there, QDateTime::currentDateTime(), QStringLiteral("cash"), QString(), 2000);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.pending(), 0);

        token_ = owner;
        use(a);
        // Nothing of his on this computer yet: its own rules let him go.
        QVERIFY(Repo::deleteCustomer(idOf("customers", rashid)));
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.pending(), 0);
        QVERIFY(idOf("customers", rashid) != 0);
        const std::string dumpA = dump();
        token_ = salesman;
        use(b, QStringLiteral("salesman"));
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), dumpA);
        use(c);
        token_ = owner;
        QCOMPARE(syncOnce(), QString());
        const std::string dumpC = dump();
        use(a);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), dumpC);
        token_ = salesman;
        use(b, QStringLiteral("salesman"));
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), dumpC);
        rashidOwesEverywhere({&a, &b, &c}, &b, owner, salesman, rashid);
    }

    // A salesman's computer that traded offline (stock bought, a type and a supplier of its
    // own, a credit sale with a deposit, a cash sale, money on account, an empty back, a
    // customer deleted) joins the online shop by merge: it sends only what his role may
    // write, so nothing comes back refused; its sales get the server's numbers and their
    // moves name none of the owner's bills; what it may not send stays on it. The owner's
    // computer then holds what a computer fresh from the server holds.
    void salesmansMergeJoinNothingRefused() {
        TestServer s;
        QVERIFY(startServer(s));
        Relay relay(s.port());
        relay.plainAnswers = true;
        qputenv("TANKORA_SERVICE_URL", relay.base().toUtf8());
        Client a, b, c;
        use(a);
        buy(std::nullopt, {buyLine(1, 5, 0, 2400)}, 0);
        sell(addCustomer(QStringLiteral("Naveed")), {cylLine(1, 1)});
        QCOMPARE(syncOnce(), QString());
        const QString owner = token_;
        QVERIFY(addShopUser(s, "03110000000", "salesman"));

        useOffline(b);
        buy(addSupplier(QStringLiteral("Own Supplier")), {buyLine(1, 10, 0, 2500)}, 0);
        addCylType(QStringLiteral("Own Type"), 15, 4000, 3500, 3);
        const qint64 bilal = addCustomer(QStringLiteral("Bilal"));
        sell(bilal, {cylLine(1, 2)});
        // A walk-in paying the 5 kg type's price.
        SaleOpts cash;
        cash.paid = 1450;
        sell(std::nullopt, {cylLine(1, 1)}, cash);
        Repo::addPayment(bilal, QDateTime::currentDateTime(), QStringLiteral("cash"), QString(), 1000);
        Repo::returnCylinders(bilal, 1, 1, QString(), 0);
        QVERIFY(Repo::deleteCustomer(addCustomer(QStringLiteral("Gone"))));
        QCOMPARE(countOf("SELECT COUNT(*) FROM stock_moves WHERE ref = 'S-00001'"), qint64(1));
        const std::string bilalUid = uidOf("customers", bilal);

        const OnlineAccount sam =
            valueOf(engine_.login(QStringLiteral("03110000000"), QStringLiteral("userpass")));
        QCOMPARE(sam.role(), QStringLiteral("salesman"));
        token_ = sam.token;
        relay.answers.clear();
        QCOMPARE(failureOf(engine_.goOnline(sam, JoinMode::merge)), QString());
        const qsizetype refused = relay.answers.indexOf("\"rejected\":[{");
        QVERIFY2(refused < 0, relay.answers.mid(refused, 2000).constData());
        QVERIFY(relay.answers.contains("\"rejected\":[]"));
        QCOMPARE(engine_.pending(), 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM sales WHERE no IS NULL"), qint64(0));
        QCOMPARE(countOf("SELECT COUNT(*) FROM stock_moves WHERE ref LIKE 'S-%'"), qint64(0));
        // Not his to send: still here, and only here (beside the owner's purchase).
        QCOMPARE(countOf("SELECT COUNT(*) FROM purchases"), qint64(2));
        QCOMPARE(countOf("SELECT COUNT(*) FROM cylinder_types WHERE name = 'Own Type'"), qint64(1));

        token_ = owner;
        use(a);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(countOf("SELECT COUNT(*) FROM sales"), qint64(3));
        QCOMPARE(countOf("SELECT COUNT(*) FROM cylinder_returns"), qint64(1));
        QCOMPARE(countOf("SELECT COUNT(*) FROM payments WHERE amount = 1000"), qint64(1));
        QCOMPARE(countOf("SELECT COUNT(*) FROM purchases"), qint64(1));
        QCOMPARE(countOf("SELECT COUNT(*) FROM suppliers"), qint64(0));
        QCOMPARE(countOf("SELECT COUNT(*) FROM cylinder_types"), qint64(4));
        QCOMPARE(Repo::heldCylinders(idOf("customers", bilalUid)).size(), qsizetype(1));
        // A computer fresh from the server (its first push carries its factory rows, which
        // the owner's computer then hears of).
        use(c);
        QCOMPARE(syncOnce(), QString());
        const std::string dumpC = dump();
        use(a);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), dumpC);
    }

    // A salesman's computer, once online, leaves; offline he deletes a credit sale he had
    // sent (two deposit cylinders) and joins again by merge. His role may not delete, so
    // the service keeps the sale and the pull brings it back: the reversal of it made here
    // goes with it, and his kept figures (cylinders held, stock, balances) are the sums of
    // his rows and the owner's, with nothing left waiting. A sale he made and deleted
    // offline, never sent, stays taken back (its moves stay on his computer only).
    void salesmansMergeAfterDeletingASentSale_data() {
        QTest::addColumn<bool>("unsentToo");
        QTest::newRow("a sent sale") << false;
        QTest::newRow("and one never sent") << true;
    }
    void salesmansMergeAfterDeletingASentSale() {
        QFETCH(bool, unsentToo);
        TestServer s;
        QVERIFY(startServer(s));
        Client a, b;
        use(a);
        const std::string t11 =
            uidOf("cylinder_types", addCylType(QStringLiteral("T11"), 11.8, 3400, 2900, 10, 0, 5000));
        const std::string bilal = uidOf("customers", addCustomer(QStringLiteral("Bilal")));
        QCOMPARE(syncOnce(), QString());
        const QString owner = token_;
        QVERIFY(addShopUser(s, "03110000000", "salesman"));
        const OnlineAccount sam =
            valueOf(engine_.login(QStringLiteral("03110000000"), QStringLiteral("userpass")));
        token_ = sam.token;
        use(b, QStringLiteral("salesman"));
        QCOMPARE(syncOnce(), QString());
        const qint64 sale = sell(idOf("customers", bilal), {cylLine(idOf("cylinder_types", t11), 2)});
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.pending(), 0);
        const double owed = Repo::customerBalance(idOf("customers", bilal));
        QVERIFY(owed > 0);

        useOffline(b);
        Repo::deleteSale(sale);
        if (unsentToo)
            Repo::deleteSale(sell(idOf("customers", bilal), {cylLine(idOf("cylinder_types", t11), 3)}));
        QCOMPARE(countOf("SELECT IFNULL(SUM(qty), 0) FROM customer_cylinders"), qint64(0));
        QCOMPARE(failureOf(engine_.goOnline(sam, JoinMode::merge)), QString());
        QCOMPARE(engine_.pending(), 0);
        QVERIFY(checkInvariants());
        const QList<HeldCyl> held = Repo::heldCylinders(idOf("customers", bilal));
        QCOMPARE(held.size(), qsizetype(1));
        QCOMPARE(held[0].qty, qint64(2));
        QCOMPARE(typeOf(idOf("cylinder_types", t11)).fullQty, qint64(8));
        QCOMPARE(Repo::customerBalance(idOf("customers", bilal)), owed);
        QCOMPARE(countOf("SELECT COUNT(*) FROM held_moves WHERE reason = 'sale_del'"), qint64(unsentToo ? 1 : 0));
        const std::string dumpB = dump();

        token_ = owner;
        use(a);
        QCOMPARE(syncOnce(), QString());
        QVERIFY(checkInvariants());
        if (!unsentToo) QCOMPARE(dump(), dumpB);
        QCOMPARE(Repo::customerBalance(idOf("customers", bilal)), owed);
        QCOMPARE(Repo::heldCylinders(idOf("customers", bilal))[0].qty, qint64(2));
        QCOMPARE(typeOf(idOf("cylinder_types", t11)).fullQty, qint64(8));
        // A later run of his changes nothing.
        token_ = sam.token;
        use(b, QStringLiteral("salesman"));
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), dumpB);
        QCOMPARE(engine_.pending(), 0);
    }

    // A refused sign-in ends signed out with the server's message; no token at all too.
    void signedOut() {
        TestServer s;
        QVERIFY(startServer(s));
        Client a;
        use(a);
        const QString kept = token_;
        token_.clear();
        QCOMPARE(syncOnce(), QStringLiteral("Please log in again."));
        QCOMPARE(engine_.state(), SyncState::signedOut);
        token_ = kept;
        int rc = -1;
        s.cli({QStringLiteral("user"), QStringLiteral("revoke"), QStringLiteral("--login"),
               QStringLiteral("03001234567")},
              {}, &rc);
        QCOMPARE(rc, 0);
        QCOMPARE(syncOnce(), QStringLiteral("Please log in again."));
        QCOMPARE(engine_.state(), SyncState::signedOut);
        QCOMPARE(engine_.lastError(), QStringLiteral("Please log in again."));
    }

    // A login guessed at from many addresses runs out of tries for every address that
    // never signed in to it, while the owner's computer, signed out and on a line it never
    // signed in from, still logs in: it sends the token it holds, which the service gave
    // it, live or ended. A computer without one is held to what the guessers left.
    void ownersComputerLogsInPastGuessers_data() {
        QTest::addColumn<QString>("ended");
        QTest::newRow("live") << "live";
        QTest::newRow("revoked") << "revoked";
        QTest::newRow("expired") << "expired";
    }
    void ownersComputerLogsInPastGuessers() {
        QFETCH(QString, ended);
        TestServer s;
        QVERIFY(s.start(json{{"trusted_proxies", json::array({"127.0.0.1"})}}));
        // The shop's computer behind its line's address, as a proxy in front would tell it.
        Relay relay(s.port());
        relay.forwardedFor = "198.51.100.7";
        qputenv("TANKORA_SERVICE_URL", relay.base().toUtf8());
        Client a, b;
        useOffline(a);
        const OnlineAccount account = signUpShop("03001234567");
        token_ = account.token;
        QCOMPARE(failureOf(engine_.goOnline(account, JoinMode::merge)), QString());
        // The line gets a new address; the sign-in ends.
        relay.forwardedFor = "192.0.2.200";
        if (ended == QLatin1String("revoked")) {
            int rc = -1;
            s.cli({QStringLiteral("user"), QStringLiteral("revoke"), QStringLiteral("--login"),
                   QStringLiteral("03001234567")},
                  {}, &rc);
            QCOMPARE(rc, 0);
        } else if (ended == QLatin1String("expired")) {
            QVERIFY(s.sql(QStringLiteral("UPDATE sessions SET expires_at = %1")
                              .arg(QDateTime::currentMSecsSinceEpoch() - 60000)));
        }
        if (ended != QLatin1String("live")) {
            QCOMPARE(syncOnce(), QStringLiteral("Please log in again."));
            QCOMPARE(engine_.state(), SyncState::signedOut);
        }
        // Ten guesses from ten addresses use up what every new address may try.
        PlainHttp h(s.port(), 30000);
        const auto guess = [&](const std::string& from, const char* password) {
            return h
                .send("POST", "/backend/api/auth/login", "X-Forwarded-For: " + from + "\r\n",
                      json{{"login", "03001234567"}, {"password", password}, {"client", "desktop"}}.dump())
                .status;
        };
        for (int i = 0; i < 10; ++i) QCOMPARE(guess("203.0.113." + std::to_string(i + 1), "wrong12"), 401);
        QCOMPARE(guess("203.0.113.50", "secret1"), 429);

        // Another computer on the new line, holding no token, gets no further.
        useOffline(b);
        QVERIFY(failureOf(engine_.login(QStringLiteral("03001234567"), QStringLiteral("secret1")))
                    .startsWith(QStringLiteral("Too many attempts.")));
        // The owner's computer logs in again with the right password, and syncs.
        use(a);
        QFuture<OnlineAccount> again =
            engine_.login(QStringLiteral("03001234567"), QStringLiteral("secret1"));
        QCOMPARE(failureOf(again), QString());
        QCOMPARE(again.result().shopId(), account.shopId());
        QVERIFY(!again.result().token.isEmpty() && again.result().token != account.token);
        token_ = again.result().token;
        QCOMPARE(failureOf(engine_.goOnline(again.result(), JoinMode::merge)), QString());
        QCOMPARE(syncOnce(), QString());
    }

    // 2,000 dirty sales go in three requests, parents first, and all come back numbered.
    void largePushInBatches() {
        TestServer s;
        QVERIFY(startServer(s));
        Client a;
        use(a);
        for (int i = 0; i < 2000; ++i) rawSale(std::nullopt, QStringLiteral("2026-01-01 10:00:00"), 10 + i);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(s.accessLog().count("POST /backend/api/sync/push 200"), qsizetype(3));
        QCOMPARE(engine_.pending(), 0);
        QCOMPARE(AppDb::db().execAndGet("SELECT COUNT(DISTINCT no) FROM sales WHERE no IS NOT NULL").getInt(),
                 2000);
        QCOMPARE(AppDb::db().execAndGet("SELECT MAX(no) FROM sales").getInt(), 2000);
    }

    // Integers, reals, nulls, quotes, Arabic script and emoji travel bit for bit.
    void everyKindRoundTrips() {
        TestServer s;
        QVERIFY(startServer(s));
        Client a, b;
        use(a);
        const qint64 c = addCustomer(QStringLiteral("\"Qais\" \u0642\u06CC\u0633 \U0001F525 \\ '"));
        AppDb::db().exec(
            "UPDATE customers SET note = NULL, phone = '', address = char(9, 10), opening_balance = 0.1 + "
            "0.2 "
            "WHERE id = " +
            std::to_string(c));
        const std::string uid = uidOf("customers", c);
        QCOMPARE(syncOnce(), QString());
        const auto rowOf = [&] {
            const json snap = SyncService::snapshotNow({});
            for (const json& r : snap["tables"]["customers"])
                if (r["uid"] == uid) return r.dump();
            return std::string();
        };
        const std::string mine = rowOf();
        use(b);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(rowOf(), mine);
        QVERIFY(mine.find("0.30000000000000004") != std::string::npos);
    }

    // Server rows this computer cannot store: one the row check refuses (a name null,
    // written into the server's store by hand) and one this database refuses (a rule of
    // its own file, here a trigger). Each is kept whole before the cursor moves past it,
    // the rest of the page is written (a member this app does not know is ignored), and
    // every run succeeds and shows their count while any are kept: the database's one is
    // stored by the first run after a restart once its rule is gone, the other once the
    // server sends it anew.
    void refusedServerRowsKept() {
        TestServer s;
        QVERIFY(startServer(s));
        Client a;
        use(a);
        QCOMPARE(syncOnce(), QString());
        const std::string bad(32, '7'), good(32, '8'), blocked(32, '9');
        AppDb::db().exec(
            "CREATE TRIGGER test_block BEFORE INSERT ON customers WHEN NEW.name = 'Blocked' "
            "BEGIN SELECT RAISE(ABORT, 'blocked by this file'); END");
        const auto data = [](const char* name, bool extra = false) {
            json d = {{"name", name ? json(name) : json()},
                      {"phone", nullptr},
                      {"address", nullptr},
                      {"type", "retail"},
                      {"opening_balance", 0.0},
                      {"note", nullptr},
                      {"active", 1},
                      {"created_at", nullptr}};
            if (extra) d["zone"] = "north";
            return QString::fromStdString(d.dump());
        };
        {
            // The same statements on either store the server runs on.
            QString out;
            QVERIFY2(
                s.sql(QStringLiteral(
                          "UPDATE shops SET version = version + 3 WHERE id = 1; "
                          "INSERT INTO rows (shop_id, tbl, uid, version, updated_at, data) VALUES "
                          "(1, 'customers', '%1', (SELECT version - 2 FROM shops WHERE id = 1), 5, '%4'), "
                          "(1, 'customers', '%2', (SELECT version - 1 FROM shops WHERE id = 1), 5, '%5'), "
                          "(1, 'customers', '%3', (SELECT version FROM shops WHERE id = 1), 5, '%6')")
                          .arg(QString::fromStdString(bad), QString::fromStdString(good),
                               QString::fromStdString(blocked), data(nullptr), data("Good", true),
                               data("Blocked")),
                      &out),
                qPrintable(out));
        }
        // The run that kept them sent and brought all else: it succeeded, and its time
        // is the last sync's.
        const auto kept = [](int n) { return QMap<QString, int>{{QStringLiteral("customers"), n}}; };
        const QString lastBefore = a.app->setting(QStringLiteral("sync_last"));
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.state(), SyncState::idle);
        QCOMPARE(engine_.lastError(), QString());
        QCOMPARE(engine_.kept(), kept(2));
        QCOMPARE(engine_.keptCount(), 2);
        QVERIFY(a.app->setting(QStringLiteral("sync_last")) != lastBefore);
        QVERIFY(engine_.lastSync());
        QCOMPARE(nameOf(good), QStringLiteral("Good"));
        QCOMPARE(nameOf(bad), QStringLiteral("<gone>"));
        QCOMPARE(nameOf(blocked), QStringLiteral("<gone>"));
        const qint64 cursor = a.app->setting(QStringLiteral("sync_cursor")).toLongLong();
        QVERIFY(cursor > 0);
        {
            SQLite::Statement q(AppDb::db(),
                                "SELECT tbl, uid, version, reason, row FROM sync_refused ORDER BY uid");
            QVERIFY(q.executeStep());
            QCOMPARE(q.getColumn(0).getString(), std::string("customers"));
            QCOMPARE(q.getColumn(1).getString(), bad);
            QCOMPARE(q.getColumn(2).getInt64(), cursor);
            QCOMPARE(q.getColumn(3).getString(), std::string("\"name\" may not be empty"));
            const json row = json::parse(q.getColumn(4).getString());
            QCOMPARE(row["uid"].get<std::string>(), bad);
            QVERIFY(row.contains("name") && row["name"].is_null());
            QCOMPARE(row["type"].get<std::string>(), std::string("retail"));
            QVERIFY(q.executeStep());
            QCOMPARE(q.getColumn(1).getString(), blocked);
            QVERIFY2(q.getColumn(3).getString().find("blocked by this file") != std::string::npos,
                     q.getColumn(3).getText());
            QVERIFY(!q.executeStep());
        }
        // A run that brings nothing new says so all the same.
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.kept(), kept(2));
        // The app starts again; the rule that refused one is gone.
        AppDb::db().exec("DROP TRIGGER test_block");
        use(a);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.kept(), kept(1));
        QCOMPARE(nameOf(blocked), QStringLiteral("Blocked"));
        // The server sends the other anew, mended: it takes the kept one's place.
        {
            QString out;
            QVERIFY2(s.sql(QStringLiteral("UPDATE shops SET version = version + 1 WHERE id = 1; "
                                          "UPDATE rows SET data = '%2', updated_at = 6, version = "
                                          "(SELECT version FROM shops WHERE id = 1) WHERE uid = '%1'")
                               .arg(QString::fromStdString(bad), data("Mended")),
                           &out),
                     qPrintable(out));
        }
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.state(), SyncState::idle);
        QCOMPARE(engine_.keptCount(), 0);
        QCOMPARE(nameOf(bad), QStringLiteral("Mended"));
        QCOMPARE(AppDb::db().execAndGet("SELECT COUNT(*) FROM sync_refused").getInt(), 0);
    }

    // Leaving the online shop while a pull's answer is on its way: going offline, or
    // forgetting the sign-in and deleting the shop's file (delete-all and account
    // deletion). The run is stopped and waited for first, so its late answer neither
    // changes the state nor writes its cursor, role or rows over what leaving did.
    void leavingDuringAPull_data() {
        QTest::addColumn<bool>("forget");
        QTest::newRow("going offline") << false;
        QTest::newRow("forget, then delete the shop") << true;
    }
    void leavingDuringAPull() {
        QFETCH(bool, forget);
        TestServer s;
        QVERIFY(startServer(s));
        Client a, b;
        use(a);
        addCustomer(QStringLiteral("Of the online shop"));
        QCOMPARE(syncOnce(), QString());
        Relay relay(s.port());
        qputenv("TANKORA_SERVICE_URL", relay.base().toUtf8());
        const ShortLimits limits;
        int pulls = 0;
        relay.fault = [&](const QByteArray& line) {
            return line.contains("/sync/pull") && ++pulls == 1 ? Relay::Fault::delayAnswer
                                                               : Relay::Fault::none;
        };
        use(b);
        b.app->saveNow({{QStringLiteral("sync_role"), QStringLiteral("manager")}});
        QFuture<void> first = engine_.sync();
        QTRY_VERIFY_WITH_TIMEOUT(relay.delayed() > 0, 30000);
        QCOMPARE(engine_.state(), SyncState::syncing);
        QFuture<void> left = forget ? engine_.forget() : engine_.goOffline();
        if (forget) {
            // What delete-all does once the sign-in is dropped: the shop's file goes, and
            // the next statement opens a new, empty shop. The answer comes after that.
            QTRY_VERIFY_WITH_TIMEOUT(left.isFinished(), 30000);
            AppDb::close();
            QVERIFY(QFile::remove(AppDb::filePath()));
            b.app->loadNow();
        }
        // The answer comes now: while the engine leaves, or into the new shop.
        relay.release();
        QTRY_VERIFY_WITH_TIMEOUT(left.isFinished() && first.isFinished(), 30000);
        // Whatever the stopped run still had queued has run.
        QFuture<void> flushed = Repo::run([] {});
        QTRY_VERIFY(flushed.isFinished());
        QCOMPARE(engine_.state(), SyncState::offline);
        QCOMPARE(engine_.lastError(), QString());
        const QMap<QString, QString> stored = Repo::getSettings();
        if (forget) {
            QCOMPARE(stored.value(QStringLiteral("sync_cursor"), QStringLiteral("0")), QStringLiteral("0"));
            QCOMPARE(stored.value(QStringLiteral("sync_role")), QString());
            // The new shop holds nothing of the old one.
            QCOMPARE(AppDb::db().execAndGet("SELECT COUNT(*) FROM customers").getInt(), 0);
        } else {
            QCOMPARE(stored.value(QStringLiteral("sync_cursor")), QStringLiteral("0"));
            QCOMPARE(stored.value(QStringLiteral("sync_role")), QString());
            QCOMPARE(stored.value(QStringLiteral("sync_mode")), QString());
            QCOMPARE(b.app->setting(QStringLiteral("sync_cursor")), QStringLiteral("0"));
        }
        QCOMPARE(AppDb::db().execAndGet("SELECT COUNT(*) FROM sync_refused").getInt(), 0);
        // Stopped means stopped: no timer is left to start a run.
        QCOMPARE(timers_.live(3000) + timers_.live(60000), 0);
    }

    // Ten changes give one run 3 s after the last; calls during a run give exactly one
    // run more; the ticker re-arms itself.
    void runsAndTimers() {
        TestServer s;
        QVERIFY(startServer(s));
        Client a;
        use(a);
        int runs = 0;
        bool wasSyncing = false;
        const auto conn = connect(&engine_, &SyncService::updated, this, [&] {
            const bool now = engine_.state() == SyncState::syncing;
            if (now && !wasSyncing) ++runs;
            wasSyncing = now;
        });
        timers_.pending.clear();
        for (int i = 0; i < 10; ++i) engine_.changed();
        QCOMPARE(timers_.live(3000), 1);
        QCOMPARE(runs, 0);
        timers_.fire(3000);
        QCOMPARE(runs, 1);
        // Three calls while it runs: one more run after it.
        (void)engine_.sync();
        (void)engine_.sync();
        (void)engine_.sync();
        QTRY_COMPARE_WITH_TIMEOUT(runs, 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(engine_.state() == SyncState::idle, 30000);
        QTest::qWait(200);
        QCOMPARE(runs, 2);
        engine_.startTicker();
        QCOMPARE(timers_.live(60000), 1);
        timers_.fire(60000);
        QCOMPARE(timers_.live(60000), 1);
        QCOMPARE(runs, 3);
        QTRY_VERIFY_WITH_TIMEOUT(engine_.state() == SyncState::idle, 30000);
        disconnect(conn);
    }

    // A fault in the middle of a run ends it in error with the client's own message; the
    // next run converges. A push the server took whose answer never came is sent again and
    // doubles nothing: each sale once on the server, numbered once.
    void faultThenRetry_data() {
        QTest::addColumn<QByteArray>("route");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("taken");  // the sales the server holds after the failed run
        QTest::newRow("answer of a taken push lost")
            << QByteArray("/sync/push") << int(Relay::Fault::loseAnswer) << ApiClient::kConnectMessage << 3;
        QTest::newRow("answer of a taken push held back")
            << QByteArray("/sync/push") << int(Relay::Fault::holdAnswer) << ApiClient::kTimeoutMessage << 3;
        QTest::newRow("push cut before the server")
            << QByteArray("/sync/push") << int(Relay::Fault::cut) << ApiClient::kConnectMessage << 0;
        QTest::newRow("pull answer held back")
            << QByteArray("/sync/pull") << int(Relay::Fault::holdAnswer) << ApiClient::kTimeoutMessage << 3;
    }
    void faultThenRetry() {
        QFETCH(QByteArray, route);
        QFETCH(int, fault);
        QFETCH(QString, message);
        QFETCH(int, taken);
        TestServer s;
        QVERIFY(startServer(s));
        Relay relay(s.port());
        qputenv("TANKORA_SERVICE_URL", relay.base().toUtf8());
        const ShortLimits limits;
        Client a, b;
        use(a);
        const qint64 cyl = addCylType(QStringLiteral("T11"), 11.8, 3000, 2900, 10);
        const qint64 cust = addCustomer(QStringLiteral("Faisal"));
        SaleOpts part;
        part.paid = 1000;
        for (int i = 0; i < 3; ++i) sell(cust, {cylLine(cyl, 1)}, part);
        Repo::addPayment(cust, QDateTime::currentDateTime(), QStringLiteral("cash"), QString(), 500);
        bool on = true;
        relay.fault = [&](const QByteArray& line) {
            return on && line.contains(route) ? Relay::Fault(fault) : Relay::Fault::none;
        };
        QCOMPARE(syncOnce(), message);
        QCOMPARE(engine_.state(), SyncState::error);
        QCOMPARE(engine_.lastError(), message);
        QCOMPARE(serverSales(s, token_), taken);
        // Unheard, the push's rows are still to send.
        QCOMPARE(engine_.pending() > 0, route == "/sync/push");
        on = false;
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.state(), SyncState::idle);
        QCOMPARE(engine_.lastError(), QString());
        QCOMPARE(engine_.pending(), 0);
        QList<qint64> nos;
        {
            SQLite::Statement q(AppDb::db(), "SELECT no FROM sales ORDER BY id");
            while (q.executeStep()) nos << q.getColumn(0).getInt64();
        }
        QCOMPARE(nos, (QList<qint64>{1, 2, 3}));
        QCOMPARE(AppDb::db().execAndGet("SELECT no FROM payments").getInt64(), qint64(1));
        QCOMPARE(serverSales(s, token_), 3);
        // A second computer joins; once the first has synced after it, both are alike (the
        // joining one's first push carries its factory rows).
        use(b);
        QCOMPARE(syncOnce(), QString());
        const std::string dumpB = dump();
        use(a);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), dumpB);
    }

    // The server killed between two pages of a pull and started again on its store: the
    // first page and its cursor stay, the next run goes on from that cursor, and the two
    // computers end alike. Pages are of 2,000 rows and the rest of the push they end in.
    void serverKilledBetweenPages() {
        // More sales than one page holds: pushes of 800, the page's end in the third.
        const int kSales = 3000;
        TestServer s;
        QVERIFY(startServer(s));
        Client a, b;
        use(a);
        {
            SQLite::Transaction tx(AppDb::db());
            for (int i = 0; i < kSales; ++i) rawSale(std::nullopt, QStringLiteral("2026-01-01 10:00:00"), 10 + i);
            tx.commit();
        }
        QCOMPARE(syncOnce(), QString());
        Relay relay(s.port());
        qputenv("TANKORA_SERVICE_URL", relay.base().toUtf8());
        int pulls = 0;
        relay.fault = [&](const QByteArray& line) {
            if (!line.contains("/sync/pull") || ++pulls != 2) return Relay::Fault::none;
            s.kill();
            return Relay::Fault::cut;
        };
        use(b);
        QCOMPARE(syncOnce(), ApiClient::kConnectMessage);
        QCOMPARE(engine_.state(), SyncState::error);
        const QString cursor = b.app->setting(QStringLiteral("sync_cursor"));
        QVERIFY(cursor.toLongLong() > 0);
        const int firstPage = AppDb::db().execAndGet("SELECT COUNT(*) FROM sales").getInt();
        QVERIFY2(firstPage > 0 && firstPage < kSales, qPrintable(QString::number(firstPage)));
        QVERIFY(s.restart());
        relay.setUpstream(s.port());
        const qsizetype before = relay.requests.size();
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.state(), SyncState::idle);
        QByteArray firstPull;
        for (qsizetype i = before; i < relay.requests.size() && firstPull.isEmpty(); ++i)
            if (relay.requests.at(i).contains("/sync/pull")) firstPull = relay.requests.at(i);
        QVERIFY2(firstPull.contains("since=" + cursor.toUtf8()), firstPull.constData());
        for (const QByteArray& line : std::as_const(relay.requests))
            if (line.contains("/sync/pull")) QVERIFY2(line.contains("limit=2000"), line.constData());
        QCOMPARE(engine_.pending(), 0);
        const std::string dumpB = dump();
        use(a);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), dumpB);
    }

    // The server killed between two push batches: what it took holds no document without
    // its lines, payment and moves (another computer pulling then sees every bill whole),
    // and once the pushing computer runs again all end alike. The owner's push and a
    // salesman's, whose moves the service takes only with or after their document.
    void pushKilledBetweenBatchesKeepsDocumentsWhole_data() {
        QTest::addColumn<QString>("role");
        QTest::newRow("owner") << QStringLiteral("owner");
        QTest::newRow("salesman") << QStringLiteral("salesman");
    }
    void pushKilledBetweenBatchesKeepsDocumentsWhole() {
        QFETCH(QString, role);
        const bool salesman = role == QLatin1String("salesman");
        TestServer s;
        QVERIFY(startServer(s));
        Relay relay(s.port());
        qputenv("TANKORA_SERVICE_URL", relay.base().toUtf8());
        Client a, b;
        use(a);
        const std::string cylUid =
            uidOf("cylinder_types", addCylType(QStringLiteral("T11"), 11.8, 3000, 2900, 1000, 0, 1500));
        const std::string gasUid = uidOf("cylinder_types", addGasType(QStringLiteral("Loose"), 300, 5000));
        const std::string custUid = uidOf("customers", addCustomer(QStringLiteral("Faisal")));
        const qint64 supplier = addSupplier(QStringLiteral("Depot"));
        const QString ownerToken = token_;
        QString sellerToken = ownerToken;
        Client* seller = &a;
        Client* viewer = &b;
        if (salesman) {
            QCOMPARE(syncOnce(), QString());
            QVERIFY(addShopUser(s, "03110000000", "salesman"));
            QFuture<json> login = ApiClient(s.base()).post(
                QStringLiteral("/auth/login"),
                json{{"login", "03110000000"}, {"password", "userpass"}, {"client", "desktop"}});
            QTRY_VERIFY(login.isFinished());
            sellerToken = QString::fromStdString(login.result()["token"].get<std::string>());
            token_ = sellerToken;
            use(b, role);
            QCOMPARE(syncOnce(), QString());
            seller = &b;
            viewer = &a;
        }
        const auto useSeller = [&] {
            token_ = sellerToken;
            use(*seller, role);
        };
        const auto useViewer = [&] {
            token_ = ownerToken;
            use(*viewer);
        };
        const qint64 cyl = idOf("cylinder_types", cylUid), gas = idOf("cylinder_types", gasUid),
                     cust = idOf("customers", custUid);
        // Each sale writes seven rows: head, two lines, payment, two stock moves, a held
        // move; several batches in all, with returns (and the owner's purchases) among them.
        const int kSales = 300;
        SaleOpts part;
        part.paid = 1000;
        for (int i = 0; i < kSales; ++i) {
            sell(cust, {cylLine(cyl, 1), gasLine(gas, 1.5)}, part);
            if (i % 20 == 0) {
                Repo::returnCylinders(cust, cyl, 1, QString(), 500);
                if (!salesman) buy(supplier, {buyLine(cyl, 2, 1)}, 1000);
            }
        }
        int pushes = 0;
        relay.fault = [&](const QByteArray& line) {
            if (!line.contains("/sync/push") || ++pushes != 2) return Relay::Fault::none;
            s.kill();
            return Relay::Fault::cut;
        };
        QCOMPARE(syncOnce(), ApiClient::kConnectMessage);
        QVERIFY(s.restart());
        relay.setUpstream(s.port());
        relay.fault = [](const QByteArray&) { return Relay::Fault::none; };

        // What the service holds of each kind of document, as another computer stores it.
        const auto whole = [] {
            QStringList faults;
            const auto same = [&](const char* what, const std::string& x, const std::string& y) {
                const qint64 m = countOf(x), n = countOf(y);
                if (m != n) faults << QStringLiteral("%1: %2 vs %3").arg(QLatin1String(what)).arg(m).arg(n);
            };
            same("sale lines", "SELECT 2 * COUNT(*) FROM sales", "SELECT COUNT(*) FROM sale_items");
            same("sale payments", "SELECT COUNT(*) FROM sales",
                 "SELECT COUNT(*) FROM payments WHERE sale_id IS NOT NULL");
            same("sale stock moves", "SELECT COUNT(*) FROM sale_items",
                 "SELECT COUNT(*) FROM stock_moves WHERE reason = 'sale'");
            same("sale held moves", "SELECT COUNT(*) FROM sales",
                 "SELECT COUNT(*) FROM held_moves WHERE reason = 'sale'");
            same("return moves", "SELECT COUNT(*) FROM cylinder_returns",
                 "SELECT COUNT(*) FROM stock_moves WHERE reason = 'return'");
            same("return held moves", "SELECT COUNT(*) FROM cylinder_returns",
                 "SELECT COUNT(*) FROM held_moves WHERE reason = 'return'");
            same("purchase lines", "SELECT COUNT(*) FROM purchases", "SELECT COUNT(*) FROM purchase_items");
            same("purchase payments", "SELECT COUNT(*) FROM purchases",
                 "SELECT COUNT(*) FROM supplier_payments");
            same("purchase moves", "SELECT COUNT(*) FROM purchase_items",
                 "SELECT COUNT(*) FROM stock_moves WHERE reason = 'purchase'");
            return faults.join(u"; ");
        };
        useViewer();
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(whole(), QString());
        // The cut fell among the sales.
        const qint64 taken = countOf("SELECT COUNT(*) FROM sales");
        QVERIFY2(taken > 0 && taken < kSales, qPrintable(QString::number(taken)));

        useSeller();
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(engine_.pending(), 0);
        QCOMPARE(SyncService::KeptRows::total(SyncService::countKeptRows().pushed), 0);
        const std::string dumpSeller = dump();
        useViewer();
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(countOf("SELECT COUNT(*) FROM sales"), qint64(kSales));
        QCOMPARE(whole(), QString());
        QCOMPARE(dump(), dumpSeller);
    }

    // Another computer's bills reach this one whole, each one push of its head, two
    // lines, payment and moves, even when the page is asked shorter than a push and the
    // run reads one page: the sale list, each sale's detail and the dashboard never show a
    // bill without its lines or its payment. The owner's bills and a salesman's.
    void pulledBillsWhole_data() {
        QTest::addColumn<QString>("role");
        QTest::newRow("owner") << QStringLiteral("owner");
        QTest::newRow("salesman") << QStringLiteral("salesman");
    }
    void pulledBillsWhole() {
        QFETCH(QString, role);
        const bool salesman = role == QLatin1String("salesman");
        TestServer s;
        QVERIFY(startServer(s));
        Client a, b;
        use(a);
        const std::string cylUid =
            uidOf("cylinder_types", addCylType(QStringLiteral("T11"), 11.8, 3000, 2900, 1000, 0, 1500));
        const std::string gasUid = uidOf("cylinder_types", addGasType(QStringLiteral("Loose"), 300, 5000));
        const std::string custUid = uidOf("customers", addCustomer(QStringLiteral("Faisal")));
        QCOMPARE(syncOnce(), QString());
        const QString ownerToken = token_;
        QString sellerToken = ownerToken;
        if (salesman) {
            QVERIFY(addShopUser(s, "03110000000", "salesman"));
            QFuture<json> login = ApiClient(s.base()).post(
                QStringLiteral("/auth/login"),
                json{{"login", "03110000000"}, {"password", "userpass"}, {"client", "desktop"}});
            QTRY_VERIFY(login.isFinished());
            sellerToken = QString::fromStdString(login.result()["token"].get<std::string>());
        }
        Client* seller = salesman ? &b : &a;
        Client* viewer = salesman ? &a : &b;
        const auto useSeller = [&] {
            token_ = sellerToken;
            use(*seller, role);
        };
        const auto useViewer = [&] {
            token_ = ownerToken;
            use(*viewer);
        };
        // Both computers at the shop's version before the bills.
        useSeller();
        QCOMPARE(syncOnce(), QString());
        useViewer();
        QCOMPARE(syncOnce(), QString());

        constexpr int kBills = 2;
        constexpr double kPaid = 1000;
        useSeller();
        const qint64 cyl = idOf("cylinder_types", cylUid), gas = idOf("cylinder_types", gasUid),
                     cust = idOf("customers", custUid);
        SaleOpts part;
        part.paid = kPaid;
        for (int i = 0; i < kBills; ++i) {
            sell(cust, {cylLine(cyl, 1), gasLine(gas, 1.5)}, part);
            QCOMPARE(syncOnce(), QString());
        }
        const std::string sellers = dump();

        useViewer();
        SyncService::setPullLimit(2);
        SyncService::setPullPages(1);
        const auto restore = qScopeGuard([] {
            SyncService::setPullLimit(SyncService::kPullLimit);
            SyncService::setPullPages(500);
        });
        // A run a page: one bill a run, whole.
        for (int run = 1; run <= kBills; ++run) {
            QCOMPARE(syncOnce(), QString());
            QCOMPARE(engine_.state(), SyncState::idle);
            QVERIFY(!engine_.downloading());
            QCOMPARE(Repo::sales(QStringLiteral("0000"), QStringLiteral("9999")).size(), qsizetype(run));
            QCOMPARE(billsShown(2, kPaid), QString());
        }
        SyncService::setPullLimit(SyncService::kPullLimit);
        SyncService::setPullPages(500);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(dump(), sellers);
    }

    // An upload from another computer is one write longer than a page and its stretch:
    // the page that ends inside it says so, and from then on this computer counts its shop
    // as downloading (the screens show the download, not bills without their lines), also
    // after a restart, until a pull has brought the rest; then every bill is whole.
    void pageInsideAnUploadDownloads() {
        // A line each: 8,000 rows, more than a page of 2,000 and the 5,000 it may stretch.
        constexpr int kBills = 4000;
        TestServer s;
        QVERIFY(startServer(s));
        Client b;
        use(b);
        QCOMPARE(syncOnce(), QString());
        QCOMPARE(b.app->setting(QStringLiteral("sync_download")), QString());
        timers_.pending.clear();

        // The upload keeps the shop's types and prices as the service holds them.
        const ApiClient owner(s.base(), token_);
        QFuture<json> first =
            owner.get(QStringLiteral("/sync/pull"), ApiClient::Query{{QStringLiteral("since"), QStringLiteral("0")}});
        QTRY_VERIFY(first.isFinished());
        const json seed = first.result();
        json tables = json::object();
        for (const char* t : {"cylinder_types", "customers", "suppliers", "price_history", "customer_prices",
                              "sales", "sale_items", "payments", "cylinder_returns", "purchases",
                              "purchase_items", "supplier_payments", "stock_moves", "held_moves"})
            tables[t] = json::array();
        for (const char* t : {"cylinder_types", "price_history"})
            for (json r : seed["changes"][t]) {
                r.erase("deleted");
                tables[t].push_back(std::move(r));
            }
        const std::string type = tables["cylinder_types"][0]["uid"].get<std::string>();
        const qint64 at = QDateTime::currentMSecsSinceEpoch() - 60000;
        for (int n = 0; n < kBills; ++n) {
            char sale[40], line[40];
            std::snprintf(sale, sizeof sale, "5a1e%028d", n);
            std::snprintf(line, sizeof line, "11e0%028d", n);
            tables["sales"].push_back({{"uid", sale},
                                       {"updated_at", at},
                                       {"no", n + 1},
                                       {"customer_uid", nullptr},
                                       {"date", "2026-01-02 10:00:00"},
                                       {"subtotal", 100.0},
                                       {"deposit", 0.0},
                                       {"discount", 0.0},
                                       {"total", 100.0},
                                       {"paid", 0.0},
                                       {"note", nullptr},
                                       {"created_at", nullptr}});
            tables["sale_items"].push_back({{"uid", line},
                                            {"updated_at", at},
                                            {"sale_uid", sale},
                                            {"type_uid", type},
                                            {"qty", 1},
                                            {"empty_qty", 0},
                                            {"price", 100.0},
                                            {"deposit", 0.0},
                                            {"amount", 100.0},
                                            {"kg", 0.0}});
        }
        const QString exported = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
        QFuture<json> upload = owner.post(
            QStringLiteral("/sync/import"),
            json{{"mode", "replace"},
                 {"data",
                  {{"format", "tankora-data"}, {"schema", 1}, {"exported_at", exported.toStdString()}, {"tables", tables}}}});
        QVERIFY(QTest::qWaitFor([&] { return upload.isFinished(); }, testing::kOnlineWaitMs));
        QCOMPARE(upload.result()["counts"]["sales"], json(kBills));

        SyncService::setPullPages(1);
        const auto restore = qScopeGuard([] { SyncService::setPullPages(500); });
        QCOMPARE(syncOnce(), QString());
        QVERIFY(engine_.downloading());
        QCOMPARE(b.app->setting(QStringLiteral("sync_download")), QStringLiteral("1"));
        const qint64 firstPage = countOf("SELECT COUNT(*) FROM sales");
        QVERIFY2(firstPage < kBills, qPrintable(QString::number(firstPage)));
        // The next run goes on at once, as a download's does; the test starts it itself.
        QCOMPARE(timers_.live(0), 1);
        for (const ManualTimers::Pending& t : timers_.pending)
            if (t.ms == 0) delete t.handle.data();
        timers_.pending.clear();

        // Started again: still downloading, and its first run, whole, ends it.
        SyncService::setPullPages(500);
        AppDb::close();
        b.app = std::make_unique<AppState>();
        b.app->loadNow();
        (void)engine_.init(b.app.get());
        QVERIFY(engine_.downloading());
        QTRY_VERIFY_WITH_TIMEOUT(!engine_.downloading(), testing::kOnlineWaitMs);
        QTRY_COMPARE(engine_.state(), SyncState::idle);
        QCOMPARE(b.app->setting(QStringLiteral("sync_download")), QString());
        QCOMPARE(countOf("SELECT COUNT(*) FROM sales"), qint64(kBills));
        QCOMPARE(countOf("SELECT COUNT(*) FROM sales s WHERE NOT EXISTS "
                         "(SELECT 1 FROM sale_items i WHERE i.sale_id = s.id)"),
                 qint64(0));
    }

    // Two computers in two processes, each its own engine and data folder, the second
    // syncing while the first does: after a last round both dumps are equal, and the
    // sales carry the server's numbers from 1 on, none twice.
    void twoProcessesConverge() {
        TestServer s;
        QVERIFY(s.start());
        QTemporaryDir a, b;
        const auto drive = [&](const QTemporaryDir& dir, const QByteArray& script) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QStringLiteral(TANKORA_SYNC_DRIVER), {dir.path(), s.base()});
            p->write(script);
            p->closeWriteChannel();
            return p;
        };
        const auto finish = [](QProcess& p) {
            p.waitForFinished(180000);
            const QByteArray out = p.readAllStandardOutput();
            return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? QByteArray() : out;
        };
        auto first = drive(a,
                           "signup 03001234567 secret1\nstock T11 20\ncustomer Naveed\n"
                           "sell Naveed T11 3 1000\nsell - T11 1 3000\nsync\n");
        QCOMPARE(finish(*first), QByteArray());
        auto second = drive(b, "login 03001234567 secret1\nsync\npay Naveed 500\nsync\n");
        QCOMPARE(finish(*second), QByteArray());
        // At the same time: A renames and sells, B adds a customer and sells to him.
        auto one = drive(a, "rename Naveed Naveed Ali\nsell - T11 2 6000\nsync\nsync\n");
        auto two = drive(b, "customer Bilal\nsell Bilal T11 1 0\nsync\nsync\n");
        QCOMPARE(finish(*one), QByteArray());
        QCOMPARE(finish(*two), QByteArray());
        const QString dumpA = a.filePath(QStringLiteral("dump.json"));
        const QString dumpB = b.filePath(QStringLiteral("dump.json"));
        auto lastA = drive(a, "sync\ndump " + dumpA.toUtf8() + "\n");
        QCOMPARE(finish(*lastA), QByteArray());
        auto lastB = drive(b, "sync\ndump " + dumpB.toUtf8() + "\n");
        QCOMPARE(finish(*lastB), QByteArray());
        QFile fa(dumpA), fb(dumpB);
        QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
        const QByteArray da = fa.readAll();
        QCOMPARE(fb.readAll(), da);
        const json tables = json::parse(da.toStdString())["tables"];
        QList<qint64> nos;
        for (const json& r : tables["sales"]) nos << r["no"].get<qint64>();
        std::sort(nos.begin(), nos.end());
        QCOMPARE(nos, (QList<qint64>{1, 2, 3, 4}));
        bool renamed = false;
        for (const json& r : tables["customers"]) renamed |= r["name"] == json("Naveed Ali");
        QVERIFY(renamed);
    }
};

TANKORA_TEST_MAIN(TstSyncEngine)
#include "tst_sync_engine.moc"
