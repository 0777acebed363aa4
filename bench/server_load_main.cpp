// The online service under many shops at once, loopback only: every simulated shop signs
// up, then pushes a day of trade bill by bill (a customer now and then, each sale with its
// line and its payment) and pulls after each push, as the app does. Run on PostgreSQL
// behind several server processes (shops spread over them as a reverse proxy would) and
// on SQLite behind one. Afterwards every shop is read back in full: no error, no lost or
// doubled row, and the bill and receipt numbers exactly 1..n. Prints one Markdown row per
// store: pushed rows per second and the push latency's median and 99th percentile. Each
// request comes on a connection of its own, so the figures are the service's and not
// the HTTP library's queue of kept-alive connections.
// With --upload N, instead: one shop uploads (--mode replace or merge) a shop of N sales,
// each with its line and payment, and pushes from two more of its computers, while a
// second shop of the same server signs in, pulls and pushes 10 rows over and over; prints
// those three requests' median and 99th percentile during the upload (goal: under 100 ms
// at the 99th percentile on either store). With --then delete, the shop is uploaded
// first and its deletion is timed beside the other shop's requests instead.
// With --slow-clients N, instead: slowhttptest (slowloris, slow body, slow read) with N
// connections from 127.0.0.1, --seconds long each, while another shop signs in, pulls and
// pushes from 127.0.0.2 (goal: its log-in under 1 s at the 99th percentile, no failure).
// With --idle N: N idle kept-alive connections from 8 addresses (--family 6: 8 IPv6 /64
// blocks, on a loopback of the process's own), then a new client from another address
// asks for the public config and signs in, --rounds times each (goal: every answer
// within 1 s).
//   tankora_server_load [--shops N] [--sales N] [--processes N] [--store postgres|sqlite|both]
//                       [--upload N] [--mode replace|merge] [--numbers kept|none] [--summary FILE]
//                       [--slow-clients N] [--seconds S] [--idle N] [--family 4|6] [--rounds N]
//                       [--pushers N [--batch B] [--seconds S]] [--upload N --then delete]
#include "support/test_postgres.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int shops = 200;
    int sales = 40;  // bills in a shop's day
    int processes = 4;
    std::string store = "both";
    std::string summary;
    int upload = 0;  // sales of the uploaded shop; 0: the day of trade
    std::string mode = "replace";  // of the upload: "replace" or "merge"
    bool unnumbered = false;       // the upload's bills and receipts without their numbers
    int slow = 0;                  // slowhttptest's connections; 0: no slow clients
    int seconds = 60;              // each slowhttptest attack's length
    int idle = 0;                  // idle kept-alive connections; 0: no idle case
    int family = 4;                // of the idle case's addresses: 4 or 6
    int rounds = 50;               // the new client's requests of each kind beside them
    int pushers = 0;               // computers of one shop pushing back to back; 0: none
    bool deletion = false;         // with --upload: the uploaded shop is then deleted, timed instead
    int batch = 800;               // bills in each of their pushes
};

struct Figures {
    std::string store;
    int processes = 0;
    int64_t pushes = 0, rows = 0, pulls = 0, errors = 0, faults = 0;
    double seconds = 0;
    std::vector<double> latencyMs;
};

std::string hexUid(int shop, int kind, int n) {
    char out[40];
    std::snprintf(out, sizeof out, "%08x%08x%016x", unsigned(shop), unsigned(kind), unsigned(n));
    return out;
}

int64_t epochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One simulated shop: its server, its token, its cursor.
class Shop {
  public:
    Shop(int id, int port) : id_(id), port_(port), http_("127.0.0.1", port) {
        http_.set_read_timeout(300, 0);
        http_.set_connection_timeout(30, 0);
        // From its own address too: the service caps the connections of one address.
        http_.set_socket_options([from = address()](socket_t sock) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = from;
            (void)::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a);
        });
    }

    // From an address of its own in 127.0.0.0/8, 16 shops to an address: the service
    // allows 20 sign-ups an hour from one address.
    in_addr_t address() const { return htonl(INADDR_LOOPBACK + 1 + uint32_t(id_ / 16)); }

    bool signup() {
        httplib::Client http("127.0.0.1", port_);
        http.set_read_timeout(300, 0);
        http.set_socket_options([from = address()](socket_t sock) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = from;
            (void)::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a);
        });
        char phone[16];
        std::snprintf(phone, sizeof phone, "0300%07d", id_);
        const json body = {{"mode", "online"},      {"shop_name", "Shop " + std::to_string(id_)},
                           {"owner_name", "Owner"}, {"phone", phone},
                           {"password", "secret1"}, {"client", "desktop"}};
        const auto res = http.Post("/backend/api/auth/signup", body.dump(), "application/json");
        if (!res || res->status != 200) return false;
        token_ = json::parse(res->body)["token"].get<std::string>();
        return true;
    }

    // The day's trade; adds to `f` under `lock`.
    void trade(const Options& o, Figures& f, std::mutex& lock) {
        int64_t errors = 0, pulls = 0, rows = 0;
        std::vector<double> latency;
        for (int n = 0; n < o.sales; ++n) {
            const int64_t now = epochMs();
            json changes = json::object();
            std::string customer;
            if (n % 8 == 0) {
                customer = hexUid(id_, 1, n);
                changes["customers"] = json::array({{{"uid", customer},
                                                     {"updated_at", now},
                                                     {"name", "Customer " + std::to_string(n)},
                                                     {"phone", "0300"},
                                                     {"address", nullptr},
                                                     {"type", "retail"},
                                                     {"opening_balance", 0.0},
                                                     {"note", nullptr},
                                                     {"active", 1},
                                                     {"created_at", "2026-05-01 09:00:00"},
                                                     {"deleted", 0}}});
            }
            const std::string sale = hexUid(id_, 2, n);
            const double total = 3250.0 + n;
            changes["sales"] = json::array({{{"uid", sale},
                                             {"updated_at", now},
                                             {"no", nullptr},
                                             {"customer_uid", customer.empty() ? json() : json(customer)},
                                             {"date", "2026-05-01 10:00:00"},
                                             {"subtotal", total},
                                             {"deposit", 0.0},
                                             {"discount", 0.0},
                                             {"total", total},
                                             {"paid", total},
                                             {"note", nullptr},
                                             {"created_at", "2026-05-01 10:00:00"},
                                             {"deleted", 0}}});
            changes["sale_items"] = json::array({{{"uid", hexUid(id_, 3, n)},
                                                  {"updated_at", now},
                                                  {"sale_uid", sale},
                                                  {"type_uid", "seedtype000000000000000000000002"},
                                                  {"qty", 1},
                                                  {"empty_qty", 1},
                                                  {"price", total},
                                                  {"deposit", 0.0},
                                                  {"amount", total},
                                                  {"kg", 0.0},
                                                  {"deleted", 0}}});
            changes["payments"] = json::array({{{"uid", hexUid(id_, 4, n)},
                                                {"updated_at", now},
                                                {"no", nullptr},
                                                {"customer_uid", customer.empty() ? json() : json(customer)},
                                                {"sale_uid", sale},
                                                {"date", "2026-05-01 10:00:00"},
                                                {"amount", total},
                                                {"method", "cash"},
                                                {"note", nullptr},
                                                {"created_at", "2026-05-01 10:00:00"},
                                                {"deleted", 0}}});
            const int count = changes.contains("customers") ? 4 : 3;
            const json body = {{"client_now", now}, {"changes", changes}};
            const auto start = Clock::now();
            const auto res = http_.Post("/backend/api/sync/push", auth(), body.dump(), "application/json");
            latency.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!res || res->status != 200) {
                ++errors;
                std::fprintf(
                    stderr, "push failed: %s\n",
                    res ? std::to_string(res->status).c_str() : httplib::to_string(res.error()).c_str());
                continue;
            }
            const json reply = json::parse(res->body, nullptr, false);
            if (reply.is_discarded() || !reply["rejected"].empty() || reply["accepted"] != count) ++errors;
            rows += count;
            if (!pull()) ++errors;
            ++pulls;
        }
        std::lock_guard g(lock);
        f.pushes += o.sales;
        f.rows += rows;
        f.pulls += pulls;
        f.errors += errors;
        f.latencyMs.insert(f.latencyMs.end(), latency.begin(), latency.end());
    }

    // Reads the whole shop back: what must be there is there once, numbered 1..n.
    int64_t audit(const Options& o) {
        std::map<std::string, std::map<std::string, int64_t>> tables;  // table -> uid -> no
        int64_t since = 0, faults = 0;
        for (;;) {
            const auto res =
                http_.Get("/backend/api/sync/pull?since=" + std::to_string(since) + "&limit=5000", auth());
            if (!res || res->status != 200) return 1;
            const json page = json::parse(res->body);
            for (const auto& [table, rows] : page["changes"].items())
                for (const json& r : rows) {
                    auto& t = tables[table];
                    if (t.count(r["uid"].get<std::string>())) ++faults;  // a row served twice
                    t[r["uid"].get<std::string>()] =
                        r.value("no", json()).is_number_integer() ? r["no"].get<int64_t>() : 0;
                }
            since = page["version"].get<int64_t>();
            if (!page["more"].get<bool>()) break;
        }
        const int customers = (o.sales + 7) / 8;
        if (int(tables["customers"].size()) != customers) ++faults;
        for (const char* t : {"sales", "sale_items", "payments"})
            if (int(tables[t].size()) != o.sales) ++faults;
        for (const char* t : {"sales", "payments"}) {
            std::set<int64_t> numbers;
            for (const auto& [uid, no] : tables[t]) numbers.insert(no);
            if (int(numbers.size()) != o.sales || *numbers.begin() != 1 || *numbers.rbegin() != o.sales)
                ++faults;
        }
        return faults;
    }

    // The same shop on a connection of its own.
    void adopt(const Shop& other) { token_ = other.token_; }
    const std::string& token() const { return token_; }

    // Request `op` of the shop beside an upload: 0 a sign-in (a fresh session, as a
    // second device would make), 1 a pull from its cursor, 2 a push of 10 new bills. Its
    // time goes to `ms`.
    bool neighbourRequest(int op, int round, std::vector<double>& ms, int bills = 10) {
        const auto timed = [&](auto&& call) {
            const auto start = Clock::now();
            const auto res = call();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (res && res->status == 200 && op == 1) {
                const json page = json::parse(res->body, nullptr, false);
                if (page.is_object()) cursor_ = page.value("version", cursor_);
            }
            return res && res->status == 200;
        };
        if (op == 0) {
            char phone[16];
            std::snprintf(phone, sizeof phone, "0300%07d", id_);
            const json login = {{"login", phone}, {"password", "secret1"}, {"client", "desktop"}};
            return timed([&] { return http_.Post("/backend/api/auth/login", login.dump(), "application/json"); });
        }
        if (op == 1)
            return timed([&] {
                return http_.Get("/backend/api/sync/pull?since=" + std::to_string(cursor_) + "&limit=2000", auth());
            });
        const int64_t now = epochMs();
        json sales = json::array();
        for (int i = 0; i < bills; ++i)
            sales.push_back({{"uid", hexUid(id_, 5, round * bills + i)},
                             {"updated_at", now},
                             {"no", nullptr},
                             {"customer_uid", nullptr},
                             {"date", "2026-05-01 10:00:00"},
                             {"subtotal", 100.0},
                             {"deposit", 0.0},
                             {"discount", 0.0},
                             {"total", 100.0},
                             {"paid", 100.0},
                             {"note", nullptr},
                             {"created_at", "2026-05-01 10:00:00"},
                             {"deleted", 0}});
        const json body = {{"client_now", now}, {"changes", {{"sales", sales}}}};
        return timed([&] { return http_.Post("/backend/api/sync/push", auth(), body.dump(), "application/json"); });
    }

    // The owner deletes the shop, its rows with it; false on any refusal.
    bool deleteShop(double& seconds) {
        const json body = {{"password", "secret1"}, {"confirm", "DELETE"}};
        const auto start = Clock::now();
        const auto res = http_.Post("/backend/api/auth/delete-account", auth(), body.dump(), "application/json");
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!res || res->status != 200)
            std::fprintf(stderr, "deletion failed: %s\n",
                         res ? std::to_string(res->status).c_str() : httplib::to_string(res.error()).c_str());
        return res && res->status == 200;
    }

    // The upload of a whole shop of `sales` bills (with their lines and payments) as the
    // join sends it; false on any refusal.
    bool upload(int sales, const std::string& mode, bool unnumbered, double& seconds) {
        std::string body;
        body.reserve(size_t(sales) * 800 + 4096);
        body += R"({"mode":")" + mode + R"(","data":{"format":"tankora-data","schema":1,)"
                R"("exported_at":"2026-05-01T10:00:00.000Z","shop":null,"tables":{)";
        for (const char* t : {"cylinder_types", "customers", "suppliers", "price_history", "customer_prices",
                              "cylinder_returns", "purchases", "purchase_items", "supplier_payments",
                              "stock_moves", "held_moves"})
            body += "\"" + std::string(t) + "\":[],";
        const auto list = [&](const char* table, auto&& row) {
            body += "\"" + std::string(table) + "\":[";
            for (int n = 0; n < sales; ++n) {
                if (n) body += ',';
                body += row(n);
            }
            body += "]";
        };
        const std::string at = std::to_string(epochMs());
        list("sales", [&](int n) {
            return R"({"uid":")" + hexUid(id_, 2, n) + R"(","updated_at":)" + at + R"(,"no":)" +
                   (unnumbered ? std::string("null") : std::to_string(n + 1)) +
                   R"(,"customer_uid":null,"date":"2026-05-01 10:00:00","subtotal":3250.0,"deposit":0.0,)"
                   R"("discount":0.0,"total":3250.0,"paid":3250.0,"note":null,"created_at":"2026-05-01 10:00:00"})";
        });
        body += ',';
        list("sale_items", [&](int n) {
            return R"({"uid":")" + hexUid(id_, 3, n) + R"(","updated_at":)" + at + R"(,"sale_uid":")" +
                   hexUid(id_, 2, n) +
                   R"(","type_uid":"seedtype000000000000000000000002","qty":1,"empty_qty":1,"price":3250.0,)"
                   R"("deposit":0.0,"amount":3250.0,"kg":0.0})";
        });
        body += ',';
        list("payments", [&](int n) {
            return R"({"uid":")" + hexUid(id_, 4, n) + R"(","updated_at":)" + at + R"(,"no":)" +
                   (unnumbered ? std::string("null") : std::to_string(n + 1)) + R"(,"customer_uid":null,"sale_uid":")" + hexUid(id_, 2, n) +
                   R"(","date":"2026-05-01 10:00:00","amount":3250.0,"method":"cash","note":null,)"
                   R"("created_at":"2026-05-01 10:00:00"})";
        });
        body += "}}}";
        const auto start = Clock::now();
        const auto res = http_.Post("/backend/api/sync/import", auth(), body, "application/json");
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!res || res->status != 200)
            std::fprintf(stderr, "upload failed: %s %s\n",
                         res ? std::to_string(res->status).c_str() : httplib::to_string(res.error()).c_str(),
                         res ? res->body.substr(0, 200).c_str() : "");
        return res && res->status == 200;
    }

  private:
    httplib::Headers auth() const { return {{"Authorization", "Bearer " + token_}}; }
    bool pull() {
        for (;;) {
            const auto res =
                http_.Get("/backend/api/sync/pull?since=" + std::to_string(cursor_) + "&limit=2000", auth());
            if (!res || res->status != 200) return false;
            const json page = json::parse(res->body, nullptr, false);
            if (page.is_discarded()) return false;
            cursor_ = page["version"].get<int64_t>();
            if (!page["more"].get<bool>()) return true;
        }
    }

    int id_, port_;
    httplib::Client http_;
    std::string token_;
    int64_t cursor_ = 0;
};

// The server processes of one run, stopped with it.
class Servers {
  public:
    bool start(const QString& folder, const json& store, int count, QString* why) {
        for (int i = 0; i < count; ++i) {
            const QString dir = QDir(folder).filePath(QStringLiteral("server%1").arg(i));
            QDir().mkpath(dir);
            json config = {{"listen", "127.0.0.1:0"},
                           {"password_hash", "fast"},
                           {"access_log", "access.log"},
                           {"mail", {{"mode", "dir"}, {"dir", "outbox"}}},
                           {"threads", 8},
                           {"db_pool", 8}};
            for (const auto& [k, v] : store.items()) config[k] = v;
            const QString cfg = QDir(dir).filePath(QStringLiteral("config.json"));
            std::ofstream(cfg.toStdString()) << config.dump(2);
            const QString portFile = QDir(dir).filePath(QStringLiteral("port"));
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QStringLiteral(TANKORA_SERVER_BIN), {QStringLiteral("serve"), QStringLiteral("--config"),
                                                          cfg, QStringLiteral("--port-file"), portFile});
            int port = 0;
            for (int wait = 0; wait < 600 && port == 0 && p->state() != QProcess::NotRunning; ++wait) {
                QThread::msleep(50);
                QFile f(portFile);
                if (f.open(QIODevice::ReadOnly)) port = f.readAll().trimmed().toInt();
            }
            if (port == 0) {
                *why = QStringLiteral("tankora-server did not come up");
                return false;
            }
            ports_.push_back(port);
            processes_.push_back(std::move(p));
        }
        return true;
    }
    ~Servers() {
        for (auto& p : processes_) {
            p->terminate();
            if (!p->waitForFinished(10000)) p->kill();
            p->waitForFinished(5000);
        }
    }
    const std::vector<int>& ports() const { return ports_; }

  private:
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::vector<int> ports_;
};

bool run(const Options& o, const std::string& store, int processes, Figures& f) {
    f.store = store;
    f.processes = processes;
    QTemporaryDir dir;
    std::unique_ptr<tankora::testing::TestPostgres> pg;
    json storeConfig = {{"store", store}};
    QString why;
    if (store == "postgres") {
        pg = std::make_unique<tankora::testing::TestPostgres>();
        if (!pg->start(&why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return false;
        }
        storeConfig["database"] = pg->conninfo(pg->createDatabase()).toStdString();
    } else {
        storeConfig["database"] =
            QDir(dir.path()).filePath(QStringLiteral("tankora-server.db")).toStdString();
    }
    Servers servers;
    if (!servers.start(dir.path(), storeConfig, processes, &why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return false;
    }
    std::vector<std::unique_ptr<Shop>> shops;
    for (int i = 0; i < o.shops; ++i)
        shops.push_back(std::make_unique<Shop>(i + 1, servers.ports()[size_t(i) % servers.ports().size()]));
    std::atomic<int> signups{0};
    {
        std::vector<std::thread> threads;
        for (auto& s : shops) threads.emplace_back([&] { signups += s->signup() ? 1 : 0; });
        for (auto& t : threads) t.join();
    }
    if (signups != o.shops) {
        std::fprintf(stderr, "%d of %d sign-ups failed\n", o.shops - signups.load(), o.shops);
        return false;
    }
    std::mutex lock;
    std::latch go(o.shops + 1);
    std::vector<std::thread> threads;
    for (auto& s : shops)
        threads.emplace_back([&] {
            go.arrive_and_wait();
            s->trade(o, f, lock);
        });
    go.arrive_and_wait();
    const auto start = Clock::now();
    for (auto& t : threads) t.join();
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& s : shops) f.faults += s->audit(o);
    return true;
}

double percentile(std::vector<double> v, double p);

// One shop uploads `o.upload` sales while another signs in, pulls and pushes beside it.
bool runUpload(const Options& o, const std::string& store, std::string& line) {
    QTemporaryDir dir;
    std::unique_ptr<tankora::testing::TestPostgres> pg;
    json storeConfig = {{"store", store}};
    QString why;
    if (store == "postgres") {
        pg = std::make_unique<tankora::testing::TestPostgres>();
        if (!pg->start(&why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return false;
        }
        storeConfig["database"] = pg->conninfo(pg->createDatabase()).toStdString();
    } else {
        storeConfig["database"] = QDir(dir.path()).filePath(QStringLiteral("tankora-server.db")).toStdString();
    }
    Servers servers;
    if (!servers.start(dir.path(), storeConfig, 1, &why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return false;
    }
    // Shops 1 and 17: addresses of their own.
    Shop uploader(1, servers.ports()[0]), neighbour(17, servers.ports()[0]);
    if (!uploader.signup() || !neighbour.signup()) {
        std::fprintf(stderr, "sign-up failed\n");
        return false;
    }
    std::atomic<bool> done{false};
    bool uploaded = false;
    double seconds = 0;
    // With --delete the shop is uploaded first, alone, and its deletion is what the
    // other shop's requests run beside.
    if (o.deletion && !uploader.upload(o.upload, o.mode, o.unnumbered, seconds)) return false;
    std::thread up([&] {
        uploaded = o.deletion ? uploader.deleteShop(seconds) : uploader.upload(o.upload, o.mode, o.unnumbered, seconds);
        done = true;
    });
    // Each request on a thread and connection of its own, so that a wait of one does not
    // hide the others'.
    std::vector<double> ms[3];
    std::atomic<int> rounds{0}, failed{0};
    // The upload's body takes a moment to build before it is sent.
    if (!o.deletion) std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<std::thread> beside;
    for (int op = 0; op < 3; ++op)
        beside.emplace_back([&, op] {
            Shop same(17, servers.ports()[0]);
            same.adopt(neighbour);
            for (int round = 0; !done; ++round) {
                if (!same.neighbourRequest(op, round, ms[op])) ++failed;
                ++rounds;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    // Two more computers of the uploading shop push meanwhile, as the app does on its
    // timer: they wait for the upload, and must not hold the other shop up while they do.
    std::vector<double> own;
    std::mutex ownMutex;
    for (int computer = 0; computer < 2; ++computer)
        beside.emplace_back([&, computer] {
            Shop same(1, servers.ports()[0]);
            same.adopt(uploader);
            std::vector<double> mine;
            for (int round = 0; !done; ++round) (void)same.neighbourRequest(2, 1000 * (computer + 1) + round, mine);
            std::lock_guard lock(ownMutex);
            own.insert(own.end(), mine.begin(), mine.end());
        });
    for (auto& t : beside) t.join();
    up.join();
    char out[512];
    std::snprintf(out, sizeof out,
                  "| %s | %d | %.1f | %d | %.1f / %.1f / %.0f | %.1f / %.1f / %.0f | %.1f / %.1f / %.0f | %d | %zu |",
                  store.c_str(), o.upload * 3, seconds, rounds.load(), percentile(ms[0], 0.5), percentile(ms[0], 0.99),
                  percentile(ms[0], 1), percentile(ms[1], 0.5), percentile(ms[1], 0.99), percentile(ms[1], 1),
                  percentile(ms[2], 0.5), percentile(ms[2], 0.99), percentile(ms[2], 1), failed.load(), own.size());
    line = out;
    return uploaded && failed == 0;
}

// `o.pushers` computers of one shop push `o.batch` bills at a time, back to back, for
// `o.seconds`, while another shop signs in, pulls and pushes 10 bills beside them.
bool runPushers(const Options& o, const std::string& store, std::string& line) {
    QTemporaryDir dir;
    std::unique_ptr<tankora::testing::TestPostgres> pg;
    json storeConfig = {{"store", store}};
    QString why;
    if (store == "postgres") {
        pg = std::make_unique<tankora::testing::TestPostgres>();
        if (!pg->start(&why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return false;
        }
        storeConfig["database"] = pg->conninfo(pg->createDatabase()).toStdString();
    } else {
        storeConfig["database"] = QDir(dir.path()).filePath(QStringLiteral("tankora-server.db")).toStdString();
    }
    Servers servers;
    if (!servers.start(dir.path(), storeConfig, 1, &why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return false;
    }
    Shop busy(1, servers.ports()[0]), neighbour(17, servers.ports()[0]);
    if (!busy.signup() || !neighbour.signup()) {
        std::fprintf(stderr, "sign-up failed\n");
        return false;
    }
    std::atomic<bool> done{false};
    std::vector<double> ms[3], pushes;
    std::mutex pushesMutex;
    std::atomic<int> rounds{0}, failed{0}, refused{0};
    std::vector<std::thread> threads;
    for (int computer = 0; computer < o.pushers; ++computer)
        threads.emplace_back([&, computer] {
            Shop same(1, servers.ports()[0]);
            same.adopt(busy);
            std::vector<double> mine;
            for (int round = 0; !done; ++round)
                if (!same.neighbourRequest(2, 1000 * (computer + 1) + round, mine, o.batch)) ++refused;
            std::lock_guard lock(pushesMutex);
            pushes.insert(pushes.end(), mine.begin(), mine.end());
        });
    // The pushers under way first.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int op = 0; op < 3; ++op)
        threads.emplace_back([&, op] {
            Shop same(17, servers.ports()[0]);
            same.adopt(neighbour);
            for (int round = 0; !done; ++round) {
                if (!same.neighbourRequest(op, round, ms[op])) ++failed;
                ++rounds;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    done = true;
    for (auto& t : threads) t.join();
    char out[512];
    std::snprintf(out, sizeof out,
                  "| %s | %d x %d | %zu | %.0f / %.0f | %d | %.1f / %.1f / %.0f | %.1f / %.1f / %.0f | %.1f / %.1f / %.0f | %d "
                  "| %d |",
                  store.c_str(), o.pushers, o.batch, pushes.size(), percentile(pushes, 0.5), percentile(pushes, 0.99),
                  rounds.load(), percentile(ms[0], 0.5), percentile(ms[0], 0.99), percentile(ms[0], 1),
                  percentile(ms[1], 0.5), percentile(ms[1], 0.99), percentile(ms[1], 1), percentile(ms[2], 0.5),
                  percentile(ms[2], 0.99), percentile(ms[2], 1), failed.load(), refused.load());
    line = out;
    return failed == 0;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string timings(const std::vector<double>& ms) {
    char out[96];
    std::snprintf(out, sizeof out, "%.1f / %.1f / %.1f", percentile(ms, 0.5), percentile(ms, 0.99),
                  percentile(ms, 1));
    return out;
}

// The store of one run: a throwaway cluster's database, or a file in `folder`.
struct RunStore {
    std::unique_ptr<tankora::testing::TestPostgres> pg;
    json config;
    bool open(const std::string& store, const QString& folder) {
        config = {{"store", store}};
        if (store != "postgres") {
            config["database"] = QDir(folder).filePath(QStringLiteral("tankora-server.db")).toStdString();
            return true;
        }
        pg = std::make_unique<tankora::testing::TestPostgres>();
        QString why;
        if (!pg->start(&why)) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            return false;
        }
        config["database"] = pg->conninfo(pg->createDatabase()).toStdString();
        return true;
    }
};

// Slow clients: slowhttptest from 127.0.0.1 with `o.slow` connections, once for each of
// its attacks, while another shop from 127.0.0.2 signs in, pulls and pushes 10 rows over
// and over, each on a kept-alive connection of its own, 20 ms apart. One row per attack.
bool runSlow(const Options& o, const std::string& store, std::vector<std::string>& rows) {
    QTemporaryDir dir;
    RunStore db;
    if (!db.open(store, dir.path())) return false;
    // The update package is the largest answer anyone gets without an account: what a
    // slow reader holds a thread with.
    const QString downloads = QDir(dir.path()).filePath(QStringLiteral("downloads"));
    QDir().mkpath(downloads);
    {
        std::ofstream package(QDir(downloads).filePath(QStringLiteral("tankora-update.deb")).toStdString(),
                              std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 16; ++i) package << block;
    }
    json config = db.config;
    config["downloads"] = downloads.toStdString();
    Servers servers;
    QString why;
    if (!servers.start(dir.path(), config, 1, &why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return false;
    }
    const int port = servers.ports()[0];
    // Shop 1 from 127.0.0.1, where the slow clients come from; shop 17 from 127.0.0.2.
    Shop attacker(1, port), neighbour(17, port);
    if (!attacker.signup() || !neighbour.signup()) {
        std::fprintf(stderr, "sign-up failed\n");
        return false;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // The connections the service refused at the address's cap so far (the access log
    // is written a moment after the answer).
    const QString accessLog = QDir(dir.path()).filePath(QStringLiteral("server0/access.log"));
    const auto refusedAtCap = [&] {
        QFile f(accessLog);
        if (!f.open(QIODevice::ReadOnly)) return 0;
        return int(f.readAll().count(" 127.0.0.1 - - 503 "));
    };
    int refusedBefore = 0;
    struct Attack {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Attack> attacks = {
        // Heads that never end: a header line every 10 s.
        {"slowloris (-H)", {"-H", "-i", "10", "-x", "24", "-t", "GET", "-u", base + "/backend/api/public/config"}},
        // The attacking shop's own pushes, declared 1 MiB, their bodies trickled: the
        // token lets the body in (the header after the cookie's line).
        {"slow body (-B)",
         {"-B", "-i", "10", "-x", "24", "-s", "1048576", "-t", "POST", "-f", "application/json", "-j",
          "tk=1\r\nAuthorization: Bearer " + attacker.token(), "-u", base + "/backend/api/sync/push"}},
        // A 16 MiB package read 32 bytes every 5 s through a window of 512 to 1,024 bytes.
        {"slow read (-X)",
         {"-X", "-k", "3", "-w", "512", "-y", "1024", "-n", "5", "-z", "32", "-u",
          base + "/downloads/tankora-update.deb"}},
    };
    bool ok = true;
    for (size_t a = 0; a < attacks.size(); ++a) {
        QProcess sht;
        sht.setProcessChannelMode(QProcess::MergedChannels);
        std::vector<std::string> given = attacks[a].args;
        for (const std::string& more : {std::string("-c"), std::to_string(o.slow), std::string("-r"), std::string("200"),
                                        std::string("-l"), std::to_string(o.seconds), std::string("-p"), std::string("3")})
            given.push_back(more);
        QStringList args;
        for (const std::string& g : given) args << QString::fromStdString(g);
        sht.start(QStringLiteral("slowhttptest"), args);
        if (!sht.waitForStarted(10000)) {
            std::fprintf(stderr, "slowhttptest did not start (apt-get install slowhttptest)\n");
            return false;
        }
        std::atomic<bool> done{false};
        std::vector<double> ms[3];
        std::atomic<int> requests{0};
        int failed[3] = {0, 0, 0};
        std::vector<std::thread> beside;
        for (int op = 0; op < 3; ++op)
            beside.emplace_back([&, op] {
                Shop same(17, port);
                same.adopt(neighbour);
                for (int round = 0; !done; ++round) {
                    if (!same.neighbourRequest(op, int(a) * 100000 + round, ms[op])) ++failed[op];
                    ++requests;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        const bool ended = sht.waitForFinished((o.seconds + 120) * 1000);
        done = true;
        for (auto& t : beside) t.join();
        if (!ended) {
            sht.kill();
            sht.waitForFinished(5000);
            ok = false;
        }
        // Its last status: how many of its connections were open at most, and how many
        // the service closed.
        QString text = QString::fromLocal8Bit(sht.readAll());
        text.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;]*m")));
        const auto most = [&](const char* key, bool last) {
            int best = 0;
            QRegularExpression re(QStringLiteral("%1:\\s*(\\d+)").arg(QLatin1String(key)));
            for (auto it = re.globalMatch(text); it.hasNext();) {
                const int n = it.next().captured(1).toInt();
                best = last ? n : std::max(best, n);
            }
            return best;
        };
        // The attack's connections are closed when it ends; the next starts on a calm service.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const int refused = refusedAtCap();
        char line[512];
        std::snprintf(line, sizeof line, "| %s | %s | %d | %d | %d | %d | %s | %s | %s | %d / %d / %d |", store.c_str(),
                      attacks[a].name, most("connected", false), refused - refusedBefore, most("closed", true),
                      requests.load(), timings(ms[0]).c_str(), timings(ms[1]).c_str(), timings(ms[2]).c_str(),
                      failed[0], failed[1], failed[2]);
        refusedBefore = refused;
        rows.push_back(line);
        std::printf("%s\n", line);
        std::fflush(stdout);
        ok = ok && failed[0] + failed[1] + failed[2] == 0 && percentile(ms[0], 0.99) < 1000 && !ms[0].empty();
    }
    return ok;
}

// A bare connection from a chosen address (IPv4 or IPv6) to the server.
class Raw {
  public:
    Raw(const std::string& from, const std::string& to, int port) {
        const bool v6 = to.find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int rc = -1;
        if (v6) {
            sockaddr_in6 src{}, dst{};
            src.sin6_family = dst.sin6_family = AF_INET6;
            dst.sin6_port = htons(uint16_t(port));
            if (::inet_pton(AF_INET6, from.c_str(), &src.sin6_addr) == 1 &&
                ::inet_pton(AF_INET6, to.c_str(), &dst.sin6_addr) == 1 &&
                ::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0)
                rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
        } else {
            sockaddr_in src{}, dst{};
            src.sin_family = dst.sin_family = AF_INET;
            dst.sin_port = htons(uint16_t(port));
            if (::inet_pton(AF_INET, from.c_str(), &src.sin_addr) == 1 &&
                ::inet_pton(AF_INET, to.c_str(), &dst.sin_addr) == 1 &&
                ::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0)
                rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
        }
        if (rc != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Raw() {
        if (fd_ >= 0) ::close(fd_);
    }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    // Sends `request` and reads one whole answer within `ms`: its status, 0 when none came.
    int exchange(const std::string& request, int ms, std::string* body = nullptr) {
        if (fd_ < 0 || ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            return 0;
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        std::string got;
        for (;;) {
            const size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string head = got.substr(0, end);
                for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
                const size_t at = head.find("\r\ncontent-length:");
                const size_t length = at == std::string::npos ? 0 : size_t(std::stoul(head.substr(at + 17)));
                if (got.size() >= end + 4 + length) {
                    if (body) *body = got.substr(end + 4, length);
                    return got.rfind("HTTP/1.", 0) == 0 ? std::atoi(got.c_str() + 9) : 0;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return 0;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) return 0;
            char chunk[16384];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return 0;
            got.append(chunk, size_t(n));
        }
    }

    // Whether the server has closed the connection (what it sent is read and dropped).
    bool closedByServer() {
        if (fd_ < 0) return true;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char chunk[4096];
        return ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT) == 0;
    }

    bool ok() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

std::string request(const std::string& method, const std::string& path, const std::string& body = {}) {
    std::string r = method + " /backend/api" + path + " HTTP/1.1\r\nHost: tankora\r\n";
    if (!body.empty())
        r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// The loopback addresses of the idle case: the server's, the idle clients' (8 addresses,
// or on IPv6 8 /64 blocks of two addresses each), a 65th client of the first address or
// block, and the new client's.
struct IdleAddresses {
    bool v6;
    std::string server() const { return v6 ? "fd00:0:0:ff::1" : "127.0.0.1"; }
    std::string idle(int block, int i) const {
        return v6 ? "fd00:0:0:" + std::to_string(block + 1) + "::" + std::to_string(2 + i % 2)
                  : "127.0.0." + std::to_string(block + 2);
    }
    std::string extra() const { return v6 ? "fd00:0:0:1::9" : "127.0.0.2"; }
    std::string probe() const { return v6 ? "fd00:0:0:a::2" : "127.0.0.10"; }
};

// A network namespace of the process's own, with only its loopback, on which the IPv6
// addresses of the idle case are set up; false when the process may not make one.
bool ownIpv6Loopback() {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    std::string cmd = "ip link set lo up && ip -6 addr add fd00:0:0:ff::1/64 dev lo nodad";
    for (const char* block : {"1", "2", "3", "4", "5", "6", "7", "8", "a"})
        cmd += std::string(" && ip -6 addr add fd00:0:0:") + block + "::2/64 dev lo nodad && ip -6 addr add fd00:0:0:" +
               block + "::3/64 dev lo nodad";
    cmd += " && ip -6 addr add fd00:0:0:1::9/64 dev lo nodad";
    return std::system(cmd.c_str()) == 0;
}

// Idle kept-alive connections: `o.idle` of them from 8 addresses (each having sent one
// request and then silent), against the service's default threads and caps; then a new
// client from another address asks for the public config and signs in, `o.rounds` times,
// each on a new connection. Goal: every answer within 1 s.
bool runIdle(const Options& o, const std::string& store, std::string& line) {
    const IdleAddresses at{o.family == 6};
    QTemporaryDir dir;
    RunStore db;
    if (!db.open(store, dir.path())) return false;
    json config = db.config;
    config["listen"] = at.server() + ":0";
    Servers servers;
    QString why;
    if (!servers.start(dir.path(), config, 1, &why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return false;
    }
    const int port = servers.ports()[0];
    const json signup = {{"mode", "online"}, {"shop_name", "Shop"}, {"owner_name", "Owner"}, {"phone", "03001230000"},
                         {"password", "secret1"}, {"client", "desktop"}};
    if (Raw(at.probe(), at.server(), port).exchange(request("POST", "/auth/signup", signup.dump()), 30000) != 200) {
        std::fprintf(stderr, "sign-up failed\n");
        return false;
    }
    std::vector<std::unique_ptr<Raw>> idle;
    int held = 0, capStatus = 0;
    double capMs = 0;
    const int each = o.idle / 8;
    for (int block = 0; block < 8; ++block) {
        for (int i = 0; i < each; ++i) {
            idle.push_back(std::make_unique<Raw>(at.idle(block, i), at.server(), port));
            if (idle.back()->exchange(request("GET", "/public/config"), 10000) == 200) ++held;
        }
        if (block > 0) continue;
        // One more from the first address (on IPv6 another address of its /64), while
        // threads are still free: past its cap, refused at once.
        const auto start = Clock::now();
        capStatus = Raw(at.extra(), at.server(), port).exchange(request("GET", "/public/config"), 10000);
        capMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    // Every idle one past the time after which it gives its thread up; none closed so far,
    // as every one of them had a thread of its own.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int openBefore = 0;
    for (const auto& c : idle) openBefore += c->closedByServer() ? 0 : 1;
    std::vector<double> configMs, loginMs;
    int failed = 0, late = 0;
    const json login = {{"login", "03001230000"}, {"password", "secret1"}, {"client", "desktop"}};
    for (int round = 0; round < o.rounds; ++round) {
        for (int kind = 0; kind < 2; ++kind) {
            const auto start = Clock::now();
            Raw c(at.probe(), at.server(), port);
            const int status = c.exchange(kind == 0 ? request("GET", "/public/config")
                                                    : request("POST", "/auth/login", login.dump()),
                                          30000);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            (kind == 0 ? configMs : loginMs).push_back(ms);
            if (status != 200) ++failed;
            if (ms >= 1000) ++late;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int stillOpen = 0;
    for (const auto& c : idle) stillOpen += c->closedByServer() ? 0 : 1;
    char out[512];
    std::snprintf(out, sizeof out, "| %s | IPv%d | %d of %d | %d | %d in %.0f ms | %d | %s | %s | %d | %d | %d |",
                  store.c_str(), o.family, held, each * 8, openBefore, capStatus, capMs, o.rounds,
                  timings(configMs).c_str(), timings(loginMs).c_str(), late, failed, stillOpen);
    line = out;
    return held == each * 8 && openBefore == held && capStatus == 503 && failed == 0 && late == 0;
}

std::string row(const Figures& f) {
    char out[512];
    std::snprintf(out, sizeof out, "| %s | %d | %lld | %lld | %.1f | %.0f | %.1f | %.1f | %lld | %lld |",
                  f.store.c_str(), f.processes, static_cast<long long>(f.pushes),
                  static_cast<long long>(f.rows), f.seconds, double(f.rows) / f.seconds,
                  percentile(f.latencyMs, 0.5), percentile(f.latencyMs, 0.99),
                  static_cast<long long>(f.errors), static_cast<long long>(f.faults));
    return out;
}

}  // namespace

// The text of a run of the slow clients or the idle case, both stores.
int slowOrIdle(const Options& o) {
    std::vector<std::string> lines;
    if (o.slow > 0)
        lines = {"Online service, slowhttptest from one address with " + std::to_string(o.slow) +
                     " connections for " + std::to_string(o.seconds) +
                     " s per attack while another shop signs in, pulls and pushes 10 rows "
                     "(ms: median / 99th percentile / longest):",
                 "",
                 "| store | attack | most open (its count) | refused at the cap | closed (its count) | requests "
                 "| log-in | pull | push 10 rows | failed (log-in / pull / push) |",
                 "|---|---|---|---|---|---|---|---|---|---|"};
    else
        lines = {"Online service, " + std::to_string(o.idle) +
                     " idle kept-alive connections from 8 addresses, then a new client from another address "
                     "(ms: median / 99th percentile / longest):",
                 "",
                 "| store | family | idle answered | open 1 s later | one more of an address | rounds "
                 "| public config | log-in | 1 s or more | failed | idle open at the end |",
                 "|---|---|---|---|---|---|---|---|---|---|---|"};
    const std::string before = loadAverage();
    bool ok = true;
    for (const std::string store : {"postgres", "sqlite"}) {
        if (o.store != "both" && o.store != store) continue;
        if (o.slow > 0) {
            std::vector<std::string> rows;
            ok = runSlow(o, store, rows) && ok;
            lines.insert(lines.end(), rows.begin(), rows.end());
        } else {
            std::string line;
            ok = runIdle(o, store, line) && ok;
            lines.push_back(line);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    lines.push_back("");
    lines.push_back("Load average (1, 5, 15 min): " + before + " before, " + loadAverage() + " after.");
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    std::printf("\n%s", text.c_str());
    if (!o.summary.empty()) std::ofstream(o.summary, std::ios::app) << "\n" << text;
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    // The IPv6 idle case sets up addresses of its own on a loopback of its own, before any
    // thread or child process is made, so that all of them share it.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--family" && std::string(argv[i + 1]) == "6" && !ownIpv6Loopback()) {
            std::printf("The IPv6 idle case needs a network namespace of its own (root): skipped.\n");
            return 0;
        }
    QCoreApplication app(argc, argv);
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--shops")
            o.shops = std::stoi(v);
        else if (k == "--sales")
            o.sales = std::stoi(v);
        else if (k == "--processes")
            o.processes = std::stoi(v);
        else if (k == "--store")
            o.store = v;
        else if (k == "--summary")
            o.summary = v;
        else if (k == "--upload")
            o.upload = std::stoi(v);
        else if (k == "--mode" && (v == "replace" || v == "merge"))
            o.mode = v;
        else if (k == "--slow-clients")
            o.slow = std::stoi(v);
        else if (k == "--seconds")
            o.seconds = std::stoi(v);
        else if (k == "--idle")
            o.idle = std::stoi(v);
        else if (k == "--family" && (v == "4" || v == "6"))
            o.family = std::stoi(v);
        else if (k == "--rounds")
            o.rounds = std::stoi(v);
        else if (k == "--pushers")
            o.pushers = std::stoi(v);
        else if (k == "--batch")
            o.batch = std::stoi(v);
        else if (k == "--numbers" && (v == "kept" || v == "none"))
            o.unnumbered = v == "none";
        else if (k == "--then" && v == "delete")
            o.deletion = true;
        else {
            std::fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (o.slow > 0 || o.idle > 0) return slowOrIdle(o);
    if (o.pushers > 0) {
        std::vector<std::string> lines = {
            "Online service, " + std::to_string(o.pushers) + " computers of one shop pushing " +
                std::to_string(o.batch) + " bills at a time back to back for " + std::to_string(o.seconds) +
                " s while another signs in, pulls and pushes 10 rows (ms: median / 99th percentile / longest):",
            "",
            "| store | pushers x bills | their pushes | their push p50 / p99 ms | requests | log-in | pull | push 10 "
            "rows | failed | theirs refused |",
            "|---|---|---|---|---|---|---|---|---|---|"};
        bool ok = true;
        for (const std::string store : {"postgres", "sqlite"}) {
            if (o.store != "both" && o.store != store) continue;
            std::string line;
            ok = runPushers(o, store, line) && ok;
            lines.push_back(line);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        std::printf("\n%s", text.c_str());
        if (!o.summary.empty()) std::ofstream(o.summary, std::ios::app) << "\n" << text;
        return ok ? 0 : 1;
    }
    if (o.upload > 0) {
        std::vector<std::string> lines = {
            o.deletion ? "Online service, one shop of " + std::to_string(o.upload) +
                             " uploaded sales deleted, pushing from two more computers while another signs in, pulls "
                             "and pushes 10 rows (ms: median / 99th percentile / longest):"
                       : "Online service, one shop uploading (" + o.mode + (o.unnumbered ? ", unnumbered" : "") + ") " +
                             std::to_string(o.upload) +
                             " sales and pushing from two more computers while another signs in, pulls and pushes 10 "
                             "rows (ms: median / 99th percentile / longest):",
            "",
            std::string("| store | uploaded rows | ") + (o.deletion ? "deletion s" : "upload s") +
                " | requests | log-in | pull | push 10 rows | failed | own pushes |",
            "|---|---|---|---|---|---|---|---|---|"};
        bool ok = true;
        for (const std::string store : {"postgres", "sqlite"}) {
            if (o.store != "both" && o.store != store) continue;
            std::string line;
            ok = runUpload(o, store, line) && ok;
            lines.push_back(line);
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        std::printf("\n%s", text.c_str());
        if (!o.summary.empty()) std::ofstream(o.summary, std::ios::app) << "\n" << text;
        return ok ? 0 : 1;
    }
    std::vector<std::string> lines = {"Online service, " + std::to_string(o.shops) + " shops at once, " +
                                          std::to_string(o.sales) + " bills each (push + pull per bill):",
                                      "",
                                      "| store | processes | pushes | rows | seconds | rows/s | push p50 ms "
                                      "| push p99 ms | errors | lost/doubled |",
                                      "|---|---|---|---|---|---|---|---|---|---|"};
    bool ok = true;
    for (const std::string store : {"postgres", "sqlite"}) {
        if (o.store != "both" && o.store != store) continue;
        Figures f;
        if (!run(o, store, store == "postgres" ? o.processes : 1, f)) return 1;
        ok = ok && f.errors == 0 && f.faults == 0;
        lines.push_back(row(f));
        std::printf("%s\n", lines.back().c_str());
        std::fflush(stdout);
    }
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    std::printf("\n%s", text.c_str());
    if (!o.summary.empty()) std::ofstream(o.summary, std::ios::app) << "\n" << text;
    return ok ? 0 : 1;
}
