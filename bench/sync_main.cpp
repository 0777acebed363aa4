// tankora_bench_sync: the online service and sync over loopback.
//   tankora_bench_sync [<shop folder>] [--summary=<file>] [--shop-only] [--store=sqlite|postgres]
// Starts tankora-server in a temporary folder on a free loopback port (its store a file
// there, or with --store=postgres a database of a throwaway cluster; TANKORA_BENCH_SERVER
// names another server program, to measure an older build beside this one) and measures:
// - accounts, with the fast password hash: log-in and `me` round trips through ApiClient
//   (median and 95th percentile), and 100 clients on threads asking `me` at once for 5 s
//   (requests per second, failures); sign-up and log-in with the interactive hash on a
//   second server;
// - with a shop folder (a copy of its file is used; --shop-only skips the accounts): the
//   upload (its body written to a file a row at a time, then sent from it: the import),
//   the download of it into a fresh data folder by the engine, the cost per pulled row,
//   an incremental sync of 10 changes and the other computer's pull of them, each with the
//   longest time the UI thread's event loop went without turning, and the server's peak
//   memory before and after the import; for the download also the CPU time the app and
//   the server each used during it.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "data/app_state.h"
#include "data/db.h"
#include "data/repo.h"
#include "data/sync_tables.h"
#include "sync/api_client.h"
#include "support/plain_http.h"
#include "support/test_postgres.h"
#include "sync/sync_service.h"

using namespace tankora;
using json = nlohmann::ordered_json;

namespace {

std::string summary;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    summary += line + "\n";
}

std::string fmt(double v, int digits = 1) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

// The store the shop's server runs on: "sqlite" or "postgres" (--store).
std::string g_store = "sqlite";

// The server program: this build's, or TANKORA_BENCH_SERVER's.
QString serverProgram() {
    const QString other = qEnvironmentVariable("TANKORA_BENCH_SERVER");
    return other.isEmpty() ? QStringLiteral(TANKORA_SERVER_BIN) : other;
}

// CPU seconds (user and system) a process has used so far, from /proc.
double cpuSeconds(qint64 pid) {
    QFile f(pid ? QStringLiteral("/proc/%1/stat").arg(pid) : QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = f.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th
    // and 13th of them.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The server in a folder of its own.
class Server {
  public:
    explicit Server(const char* hash, const std::string& store = "sqlite") {
        // The default threads: the server makes one for each connection it holds. The
        // access log to a file, as a service has it (a pipe would be read here only while
        // the event loop runs). The 100 clients below all come from 127.0.0.1, as they
        // would through a proxy: no cap of connections per address.
        const json c = {{"listen", "127.0.0.1:0"},
                        {"password_hash", hash},
                        {"access_log", "access.log"},
                        {"connections_per_address", 0},
                        {"mail", {{"mode", "dir"}, {"dir", "outbox"}}}};
        json config = c;
        if (store == "postgres") {
            QString why;
            if (!pg_.start(&why)) throw std::runtime_error("no PostgreSQL cluster: " + why.toStdString());
            config["store"] = "postgres";
            config["database"] = pg_.conninfo(pg_.createDatabase()).toStdString();
        }
        QFile f(dir_.filePath(QStringLiteral("config.json")));
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("config");
        f.write(QByteArray::fromStdString(config.dump()));
        f.close();
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p_.setWorkingDirectory(dir_.path());
        const QString portFile = dir_.filePath(QStringLiteral("port"));
        p_.start(serverProgram(),
                 {QStringLiteral("serve"), QStringLiteral("--config"), f.fileName(), QStringLiteral("--port-file"),
                  portFile});
        for (int i = 0; i < 1000 && port_ == 0; ++i) {
            QThread::msleep(20);
            QFile pf(portFile);
            if (pf.open(QIODevice::ReadOnly)) port_ = pf.readAll().trimmed().toInt();
        }
        if (port_ == 0) throw std::runtime_error("the server did not start");
    }
    ~Server() {
        p_.terminate();
        if (!p_.waitForFinished(5000)) p_.kill();
        p_.waitForFinished(5000);
    }
    int port() const { return port_; }
    qint64 pid() const { return p_.processId(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/backend").arg(port_); }
    // The peak resident memory of the server process, in MiB.
    double peakMiB() const {
        QFile f(QStringLiteral("/proc/%1/status").arg(p_.processId()));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        return -1;
    }

  private:
    // Declared first, so that the cluster stops after the server.
    tankora::testing::TestPostgres pg_;
    QTemporaryDir dir_;
    QProcess p_;
    int port_ = 0;
};

// Waits for `f` while the event loop turns; `stall` gets the longest gap between turns.
template <class T>
T await(QFuture<T> f, double* stall = nullptr) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    double worst = 0;
    while (!f.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const qint64 now = clock.elapsed();
        worst = std::max(worst, double(now - last));
        last = now;
        if (!f.isFinished()) QThread::usleep(200);
    }
    if (stall) *stall = std::max(*stall, worst);
    if constexpr (std::is_void_v<T>) {
        f.waitForFinished();
    } else {
        return f.result();
    }
}

double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

struct Spread {
    double median = 0, p95 = 0;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)]};
}

json signupBody(const std::string& phone) {
    return {{"mode", "online"},      {"shop_name", "Bench"}, {"owner_name", "O"},
            {"phone", phone},        {"password", "secret1"}, {"client", "desktop"}};
}

void accounts() {
    Server fast("fast");
    const ApiClient anon(fast.base());
    const json up = await(anon.post(QStringLiteral("/auth/signup"), signupBody("03001234567")));
    const QString token = QString::fromStdString(up["token"].get<std::string>());
    const json login = {{"login", "03001234567"}, {"password", "secret1"}, {"client", "desktop"}};
    std::vector<double> logins, mes;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        (void)await(anon.post(QStringLiteral("/auth/login"), login));
        logins.push_back(msSince(t));
    }
    const ApiClient me(fast.base(), token);
    for (int i = 0; i < 500; ++i) {
        QElapsedTimer t;
        t.start();
        (void)await(me.get(QStringLiteral("/auth/me")));
        mes.push_back(msSince(t));
    }
    const Spread l = spread(logins), m = spread(mes);
    say("| log-in round trip (fast hash, ApiClient, 200) | " + fmt(l.median, 2) + " ms median, " + fmt(l.p95, 2) +
        " ms p95 | under 5 ms |");
    say("| `me` round trip (ApiClient, 500) | " + fmt(m.median, 2) + " ms median, " + fmt(m.p95, 2) +
        " ms p95 | under 5 ms |");

    // 100 clients at once, each on its own kept-alive connection.
    std::atomic<long> ok{0}, failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    const std::string auth = "Authorization: Bearer " + token.toStdString() + "\r\n";
    for (int i = 0; i < 100; ++i)
        clients.emplace_back([&, port = fast.port()] {
            // A bare client, so that the figure is the server's and not a client library's.
            tankora::testing::PlainHttp c(port, 10000);
            while (!stop) {
                if (c.send("GET", "/backend/api/auth/me", auth).status == 200)
                    ++ok;
                else
                    ++failed;
            }
        });
    QElapsedTimer t;
    t.start();
    QThread::sleep(5);
    stop = true;
    for (auto& c : clients) c.join();
    const double s = msSince(t) / 1000;
    say("| 100 clients on `me` for 5 s | " + fmt(double(ok) / s, 0) + " requests/s, " + std::to_string(failed.load()) +
        " failed | no failure |");

    Server slow("interactive");
    const ApiClient anon2(slow.base());
    std::vector<double> signups, slowLogins;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer st;
        st.start();
        (void)await(anon2.post(QStringLiteral("/auth/signup"), signupBody("0300765432" + std::to_string(i))));
        signups.push_back(msSince(st));
        QElapsedTimer lt;
        lt.start();
        (void)await(anon2.post(QStringLiteral("/auth/login"),
                               json{{"login", "0300765432" + std::to_string(i)}, {"password", "secret1"}}));
        slowLogins.push_back(msSince(lt));
    }
    say("| sign-up, interactive Argon2id (5) | " + fmt(spread(signups).median, 0) + " ms median | measured |");
    say("| log-in, interactive Argon2id (5) | " + fmt(spread(slowLogins).median, 0) + " ms median | measured |");
}

// One computer of the shop: its folder, settings and the engine on them.
struct Computer {
    QString folder;
    std::unique_ptr<AppState> app;
};

QString g_token;

void use(Computer& c) {
    AppDb::close();
    AppDb::setFolder(c.folder);
    if (!c.app) c.app = std::make_unique<AppState>();
    c.app->loadNow();
    c.app->saveNow({{QStringLiteral("sync_mode"), QString()}});
    await(SyncService::instance().init(c.app.get()));
    c.app->saveNow({{QStringLiteral("sync_role"), QStringLiteral("owner")},
                    {QStringLiteral("sync_mode"), QStringLiteral("online")}});
    Repo::setServerNumbering(true);
}

// The peak resident memory of this process (the app's side), in MiB.
double selfPeakMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

void syncOnShop(const QString& shop) {
    Server server("fast", g_store);
    qputenv("TANKORA_SERVICE_URL", server.base().toUtf8());
    const json up = await(ApiClient(server.base()).post(QStringLiteral("/auth/signup"), signupBody("03001234567")));
    g_token = QString::fromStdString(up["token"].get<std::string>());
    SyncService& engine = SyncService::instance();
    engine.setTokenSource([] { return g_token; });
    engine.setTimer([](QObject* ctx, int, std::function<void()>) { return new QObject(ctx); });
    using std::chrono::milliseconds;
    ApiClient::setTimeoutsForTest({milliseconds(12000), milliseconds(600000), milliseconds(600000)});

    QTemporaryDir work;
    Computer a{work.filePath(QStringLiteral("a")), nullptr};
    Computer b{work.filePath(QStringLiteral("b")), nullptr};
    AppDb::setFolder(a.folder);
    QDir().mkpath(QFileInfo(AppDb::filePath()).path());
    if (!QFile::copy(QDir(shop).filePath(QStringLiteral("data/tankora.db")), AppDb::filePath()))
        throw std::runtime_error("no shop at " + shop.toStdString());
    use(a);

    // The upload as the join makes it: the body written to a file on the database worker
    // a row at a time, then one request that sends it from the file.
    double stall = 0;
    QElapsedTimer t;
    t.start();
    const QString bodyFile = work.filePath(QStringLiteral("upload.json"));
    const QMap<QString, QString> settings = a.app->settings();
    const int64_t rows = await(
        Repo::run([bodyFile, settings] { return SyncService::writeUploadBody(bodyFile, settings); }), &stall);
    const double snapMs = msSince(t);
    const double mib = double(QFileInfo(bodyFile).size()) / (1 << 20);
    const double peakBefore = server.peakMiB();
    QElapsedTimer it;
    it.start();
    const json reply =
        await(ApiClient(server.base(), g_token).postFile(QStringLiteral("/sync/import"), bodyFile), &stall);
    const double importMs = msSince(it);
    QFile::remove(bodyFile);
    say("| upload: body of " + std::to_string(rows) + " rows written (" + fmt(mib) + " MiB of JSON) | " +
        fmt(snapMs / 1000, 2) + " s, peak memory " + fmt(selfPeakMiB(), 0) + " MiB | |");
    say("| upload: import request | " + fmt(importMs / 1000, 2) + " s (whole upload " +
        fmt((snapMs + importMs) / 1000, 2) + " s), UI stall " + fmt(stall, 0) + " ms | under 60 s |");
    say("| server peak memory, before and after the import | " + fmt(peakBefore, 0) + " MiB, " +
        fmt(server.peakMiB(), 0) + " MiB | bounded |");
    // What the upload join leaves: everything clean, the cursor at the answered version.
    const qint64 version = reply["version"].get<qint64>();
    await(Repo::run([] {
        SQLite::Database& db = AppDb::db();
        for (const SyncTable& table : sync_tables::syncTables)
            db.exec("UPDATE " + table.name.toString().toStdString() + " SET dirty = 0 WHERE dirty = 1");
        db.exec("DELETE FROM sync_tombstones");
    }));
    a.app->saveNow({{QStringLiteral("sync_cursor"), QString::number(version)}});

    // The download into a fresh computer as the app joins by download (the join's wipe,
    // then its first sync), and further runs until its cursor reaches the shop's version
    // (one run reads at most 500 pages; a large shop takes more than one, as in the app,
    // where the first starts the next).
    QDir().mkpath(b.folder);
    AppDb::close();
    AppDb::setFolder(b.folder);
    b.app = std::make_unique<AppState>();
    b.app->loadNow();
    await(engine.init(b.app.get()));
    OnlineAccount owner;
    owner.syncServer = server.base();
    owner.token = g_token;
    owner.user = up["user"];
    const qint64 target =
        await(ApiClient(server.base(), g_token).get(QStringLiteral("/sync/status")))["version"].get<qint64>();
    // For a profiler attached to the download alone.
    std::fprintf(stderr, "download starts\n");
    stall = 0;
    int runs = 1;
    // The peak memory from here on (the upload's is given above).
    {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly)) reset.write("5");
    }
    const double appCpu = cpuSeconds(0), serverCpu = cpuSeconds(server.pid());
    QElapsedTimer dt;
    dt.start();
    await(engine.goOnline(owner, JoinMode::download), &stall);
    while (b.app->setting(QStringLiteral("sync_cursor")).toLongLong() < target && runs < 10) {
        await(engine.sync(true), &stall);
        ++runs;
    }
    if (engine.downloading()) throw std::runtime_error("the download join did not end");
    const double downMs = msSince(dt);
    const double appCpuDown = cpuSeconds(0) - appCpu, serverCpuDown = cpuSeconds(server.pid()) - serverCpu;
    const qint64 pulled = await(Repo::run([] {
        qint64 n = 0;
        for (const SyncTable& table : sync_tables::syncTables)
            n += AppDb::db()
                     .execAndGet("SELECT COUNT(*) FROM " + table.name.toString().toStdString())
                     .getInt64();
        return n;
    }));
    if (b.app->setting(QStringLiteral("sync_cursor")).toLongLong() < target || pulled != rows)
        throw std::runtime_error("the download stopped short: " + std::to_string(pulled) + " of " +
                                 std::to_string(rows) + " rows");
    say("| download into a fresh computer (" + std::to_string(pulled) + " rows, " + std::to_string(runs) +
        (runs == 1 ? " run" : " runs") + ") | " + fmt(downMs / 1000, 2) + " s, UI stall " + fmt(stall, 0) +
        " ms, app peak memory " + fmt(selfPeakMiB(), 0) + " MiB | under 60 s |");
    say("| cost per pulled row | " + fmt(downMs * 1000 / double(pulled), 1) + " µs | reported |");
    say("| CPU during the download: the app, the server (" + g_store + ") | " + fmt(appCpuDown, 1) + " s, " +
        fmt(serverCpuDown, 1) + " s | reported |");

    // Ten changes on B, then its sync; then A pulls them.
    std::vector<qint64> ids;
    {
        SQLite::Statement q(AppDb::db(), "SELECT id FROM customers ORDER BY id LIMIT 10");
        while (q.executeStep()) ids.push_back(q.getColumn(0).getInt64());
    }
    std::vector<double> pushes;
    for (int round = 0; round < 5; ++round) {
        for (qint64 id : ids) {
            Customer c = *Repo::customer(id);
            c.note = QStringLiteral("round %1").arg(round);
            Repo::saveCustomer(c);
        }
        QElapsedTimer st;
        st.start();
        await(engine.sync(true));
        pushes.push_back(msSince(st));
    }
    say("| incremental sync of 10 changes (push and pull, 5 runs) | " + fmt(spread(pushes).median, 0) +
        " ms median | under 200 ms |");
    std::vector<double> counts;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer ct;
        ct.start();
        (void)await(Repo::run([] { return SyncService::countPending(); }));
        counts.push_back(msSince(ct));
    }
    say("| pending count (every change and run, 5 runs) | " + fmt(spread(counts).median, 2) +
        " ms median | |");
    use(a);
    QElapsedTimer pt;
    pt.start();
    await(engine.sync(true));
    say("| the other computer's pull of those changes | " + fmt(msSince(pt), 0) + " ms | |");
    AppDb::close();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString shop, summaryFile;
    bool accountsToo = true;
    for (const QString& a : app.arguments().mid(1)) {
        if (a.startsWith(QLatin1String("--summary=")))
            summaryFile = a.mid(10);
        else if (a == QLatin1String("--shop-only"))
            accountsToo = false;
        else if (a.startsWith(QLatin1String("--store=")))
            g_store = a.mid(8).toStdString();
        else
            shop = a;
    }
    if (g_store != "sqlite" && g_store != "postgres") {
        std::fprintf(stderr, "--store is sqlite or postgres\n");
        return 2;
    }
    try {
        say("| online service and sync | measured | goal |");
        say("|---|---|---|");
        if (accountsToo) accounts();
        if (!shop.isEmpty()) syncOnShop(shop);
    } catch (const ApiException& e) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(e.message()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    if (!summaryFile.isEmpty()) {
        QFile f(summaryFile);
        if (f.open(QIODevice::Append)) f.write(QByteArray::fromStdString("\n" + summary));
    }
    return 0;
}
