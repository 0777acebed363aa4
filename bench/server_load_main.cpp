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
// at the 99th percentile on either store).
//   tankora_server_load [--shops N] [--sales N] [--processes N] [--store postgres|sqlite|both]
//                       [--upload N] [--mode replace|merge] [--summary FILE]
#include "support/test_postgres.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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

    // Request `op` of the shop beside an upload: 0 a sign-in (a fresh session, as a
    // second device would make), 1 a pull from its cursor, 2 a push of 10 new bills. Its
    // time goes to `ms`.
    bool neighbourRequest(int op, int round, std::vector<double>& ms) {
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
        for (int i = 0; i < 10; ++i)
            sales.push_back({{"uid", hexUid(id_, 5, round * 10 + i)},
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

    // The upload of a whole shop of `sales` bills (with their lines and payments) as the
    // join sends it; false on any refusal.
    bool upload(int sales, const std::string& mode, double& seconds) {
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
                   std::to_string(n + 1) +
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
                   std::to_string(n + 1) + R"(,"customer_uid":null,"sale_uid":")" + hexUid(id_, 2, n) +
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
    std::thread up([&] {
        uploaded = uploader.upload(o.upload, o.mode, seconds);
        done = true;
    });
    // Each request on a thread and connection of its own, so that a wait of one does not
    // hide the others'.
    std::vector<double> ms[3];
    std::atomic<int> rounds{0}, failed{0};
    // The upload's body takes a moment to build before it is sent.
    std::this_thread::sleep_for(std::chrono::seconds(2));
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

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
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

int main(int argc, char** argv) {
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
        else {
            std::fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (o.upload > 0) {
        std::vector<std::string> lines = {
            "Online service, one shop uploading (" + o.mode + ") " + std::to_string(o.upload) +
                " sales and pushing from two more computers while another signs in, pulls and pushes 10 rows "
                "(ms: median / 99th percentile / longest):",
            "",
            "| store | uploaded rows | upload s | requests | log-in | pull | push 10 rows | failed | own pushes |",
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
