// tankora-server: the online service.
//   serve --config FILE [--listen HOST:PORT] [--port-file FILE]
//   user add   --config FILE --shop ID --name NAME --phone PHONE [--email E] --role ROLE
//   user role  --config FILE --login PHONE|EMAIL --role ROLE
//   user revoke --config FILE --login PHONE|EMAIL
//   super add  --config FILE --name NAME --phone PHONE [--email E]
// Passwords for "add" are read from the first line of standard input, never from the
// command line, where other users of the machine could read them.
#include "config.h"
#include "crypto.h"
#include "downloads.h"
#include "http_guard.h"
#include "mailer.h"
#include "open_store.h"
#include "service.h"
#include "snapshot_stream.h"
#include "worker_pool.h"

#include <httplib.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>

using namespace tankora::server;

namespace {

httplib::Server* g_server = nullptr;
// The request threads of the running server (the library owns them), for the front to
// see when connections wait for one.
std::atomic<WorkerPool*> g_pool{nullptr};

void onSignal(int) {
    if (g_server) g_server->stop();
}

std::map<std::string, std::string> options(int argc, char** argv, int from) {
    std::map<std::string, std::string> out;
    for (int i = from; i < argc; ++i) {
        std::string key = argv[i];
        if (key.rfind("--", 0) != 0 || i + 1 >= argc) throw std::runtime_error("bad argument: " + key);
        out[key.substr(2)] = argv[++i];
    }
    return out;
}

std::string need(const std::map<std::string, std::string>& o, const char* key) {
    const auto it = o.find(key);
    if (it == o.end() || it->second.empty()) throw std::runtime_error(std::string("missing --") + key);
    return it->second;
}

std::string get(const std::map<std::string, std::string>& o, const char* key) {
    const auto it = o.find(key);
    return it == o.end() ? std::string() : it->second;
}

std::string readPassword() {
    std::string pw;
    std::getline(std::cin, pw);
    if (!pw.empty() && pw.back() == '\r') pw.pop_back();
    if (pw.size() < 6)
        throw std::runtime_error("the password (first line of standard input) needs 6 characters");
    return pw;
}

User byLogin(Store& store, const std::string& login) {
    const auto u = login.find('@') != std::string::npos ? store.userByEmail(normEmail(login))
                                                        : store.userByPhone(normPhone(login));
    if (!u) throw std::runtime_error("no such user: " + login);
    return *u;
}

int serve(const std::map<std::string, std::string>& o) {
    Config config = loadConfig(need(o, "config"));
    if (const std::string listen = get(o, "listen"); !listen.empty() && !setListen(config, listen))
        throw std::runtime_error("--listen is HOST:PORT");
    if (config.fastHash)
        std::fprintf(stderr, "tankora-server: WARNING: password_hash \"fast\" is for tests only\n");
    if (config.testClockSkewMs != 0)
        std::fprintf(stderr, "tankora-server: WARNING: test_clock_skew_ms is for tests only\n");
    if (config.testLimitWindowMs != 0)
        std::fprintf(stderr, "tankora-server: WARNING: test_limit_window_ms is for tests only\n");
    if (!config.testPushHoldFile.empty())
        std::fprintf(stderr, "tankora-server: WARNING: test_push_hold_file is for tests only\n");
    if (!config.testDropHoldFile.empty())
        std::fprintf(stderr, "tankora-server: WARNING: test_drop_hold_file is for tests only\n");
    const std::string secret = crypto::loadOrCreateSecret(config.secretFile);
    if (const int left = prepareSpoolDir(config.spoolDir); left > 0)
        std::fprintf(stderr, "tankora-server: removed %d upload spool file(s) of an earlier run\n", left);
    const auto store = openStore(config);
    DirMailer mailer(config.mailDir);
    Service service(config, *store, mailer, secret);

    // Every connection, plain or TLS, is read through the front's caps and deadlines
    // first; TLS is ended by the front itself, so the same limits hold inside it.
    GuardSettings guard;
    guard.connectionsPerAddress = config.connectionsPerAddress;
    guard.uncapped = config.trustedProxies;
    guard.requestTimeoutMs = config.requestTimeoutS * 1000;
    guard.threadsWanted = [] {
        WorkerPool* pool = g_pool.load();
        return pool && pool->starved();
    };
    if (!config.tlsCert.empty()) guard.tls = tlsContext(config.tlsCert, config.tlsKey);
    auto guarded = std::make_unique<GuardedServer>(guard);
    service.guard(*guarded);
    std::unique_ptr<httplib::Server> server = std::move(guarded);
    if (!guard.tls && config.host != "127.0.0.1" && config.host != "::1" && config.host != "localhost")
        std::fprintf(stderr, "tankora-server: WARNING: plain HTTP on %s; put a TLS reverse proxy in front\n",
                     config.host.c_str());
    const size_t threads = size_t(std::max(2, config.threads));
    const size_t most = size_t(std::max(config.threads, config.maxConnections));
    server->new_task_queue = [threads, most] {
        auto* pool = new WorkerPool(threads, most);
        g_pool = pool;
        return pool;
    };
    // A connection is a descriptor: the usual soft limit of 1,024 is below the
    // connections this server may hold, so it takes what the hard limit allows.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    service.install(*server);
    if (!config.downloads.empty()) installDownloads(*server, config.downloads);

    // The library listens with a backlog of 5, too few for a burst of shops connecting
    // at once: the rest wait for SYN retries or lose their request. Its socket is caught
    // here and given the system's backlog after the bind (listen again on Linux).
    int listenFd = -1;
    server->set_socket_options([&listenFd](socket_t sock) {
        httplib::default_socket_options(sock);
        listenFd = sock;
    });
    int port = config.port;
    if (port == 0) {
        port = server->bind_to_any_port(config.host);
    } else if (!server->bind_to_port(config.host, port)) {
        port = -1;
    }
    if (port <= 0)
        throw std::runtime_error("cannot listen on " + config.host + ":" + std::to_string(config.port));
    if (listenFd >= 0) ::listen(listenFd, SOMAXCONN);
    if (const std::string portFile = get(o, "port-file"); !portFile.empty()) {
        // Written under another name and renamed: a reader sees the whole number or none.
        const std::string tmp = portFile + ".tmp";
        std::ofstream(tmp) << port << "\n";
        std::rename(tmp.c_str(), portFile.c_str());
    }
    std::fprintf(stderr, "tankora-server: listening on %s:%d%s/api\n", config.host.c_str(), port,
                 config.prefix.c_str());
    g_server = server.get();
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    server->listen_after_bind();
    g_server = nullptr;
    g_pool = nullptr;
    return 0;
}

int admin(const std::string& what, const std::string& verb, const std::map<std::string, std::string>& o) {
    const Config config = loadConfig(need(o, "config"));
    const auto opened = openStore(config);
    Store& store = *opened;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    if (verb == "add") {
        User u;
        u.name = need(o, "name");
        u.phone = normPhone(need(o, "phone"));
        u.email = normEmail(get(o, "email"));
        u.isSuper = what == "super";
        u.role = u.isSuper ? "owner" : need(o, "role");
        u.shopId = u.isSuper ? 0 : std::stoll(need(o, "shop"));
        if (!u.isSuper && !store.shop(u.shopId)) throw std::runtime_error("no such shop");
        u.pwHash = crypto::hashPassword(readPassword(), config.fastHash);
        std::printf("%lld\n", static_cast<long long>(store.addUser(u, now)));
        return 0;
    }
    if (what == "user" && verb == "role") {
        store.setRole(byLogin(store, need(o, "login")).id, need(o, "role"));
        return 0;
    }
    if (what == "user" && verb == "revoke") {
        // Ended, never to sign in again; printed: how many were live.
        std::printf("%d\n", store.endSessionsOf(byLogin(store, need(o, "login")).id, now));
        return 0;
    }
    throw std::runtime_error("unknown command: " + what + " " + verb);
}

}  // namespace

int main(int argc, char** argv) {
    // Everything the service makes is its own: the database holds every shop's data,
    // password hashes and tokens' hashes, the access log who came when, the outbox live
    // codes. Files are made 0600 and folders 0700, as the secret is.
    ::umask(077);
    try {
        crypto::init();
        if (argc >= 2 && std::string(argv[1]) == "serve") return serve(options(argc, argv, 2));
        if (argc >= 3 && (std::string(argv[1]) == "user" || std::string(argv[1]) == "super"))
            return admin(argv[1], argv[2], options(argc, argv, 3));
        std::fprintf(stderr,
                     "usage: tankora-server serve --config FILE [--listen HOST:PORT] [--port-file FILE]\n"
                     "       tankora-server user add|role|revoke --config FILE ...\n"
                     "       tankora-server super add --config FILE --name N --phone P\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tankora-server: %s\n", e.what());
        return 1;
    }
}
