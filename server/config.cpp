#include "config.h"

#include "client_address.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tankora::server {
namespace {

using json = nlohmann::ordered_json;

template <typename T>
void take(const json& j, const char* key, T& out) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    try {
        out = it->get<T>();
    } catch (const json::exception&) {
        throw std::runtime_error(std::string("config: \"") + key + "\" has the wrong kind");
    }
}

// A whole number setting within [lo, hi]: the times are added to clocks in milliseconds
// and the counts size threads and pools, so a value outside stops the start with the
// range rather than overflowing a sum later.
template <typename T>
void takeIn(const json& j, const char* key, T& out, int64_t lo, int64_t hi) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    if (!it->is_number_integer())
        throw std::runtime_error(std::string("config: \"") + key + "\" has the wrong kind");
    // The parser keeps a number of 0 and above as unsigned, where one past int64 fits too.
    const bool inRange = it->is_number_unsigned()
                             ? it->get<uint64_t>() <= uint64_t(hi) && int64_t(it->get<uint64_t>()) >= lo
                             : it->get<int64_t>() >= lo && it->get<int64_t>() <= hi;
    if (!inRange)
        throw std::runtime_error(std::string("config: \"") + key + "\" is from " + std::to_string(lo) +
                                 " to " + std::to_string(hi));
    out = T(it->get<int64_t>());
}

constexpr int64_t kDayS = 86400;
constexpr int64_t kYearMs = 366 * kDayS * 1000;

std::string resolve(const std::filesystem::path& base, const std::string& p) {
    if (p.empty() || std::filesystem::path(p).is_absolute()) return p;
    return (base / p).string();
}

}  // namespace

bool setListen(Config& c, const std::string& hostPort) {
    const auto colon = hostPort.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string port = hostPort.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535)
        return false;
    c.host = hostPort.substr(0, colon);
    c.port = std::stoi(port);
    return true;
}

Config loadConfig(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("config: cannot read " + path);
    const json j = json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw std::runtime_error("config: " + path + " is no JSON object");
    Config c;
    std::string listen;
    take(j, "listen", listen);
    if (!listen.empty()) {
        if (!setListen(c, listen)) throw std::runtime_error("config: \"listen\" is not HOST:PORT");
    }
    take(j, "prefix", c.prefix);
    while (!c.prefix.empty() && c.prefix.back() == '/') c.prefix.pop_back();
    take(j, "store", c.store);
    if (c.store != "sqlite" && c.store != "postgres")
        throw std::runtime_error("config: \"store\" is \"sqlite\" or \"postgres\"");
    // Without one, libpq takes its defaults from the environment (PGHOST, PGDATABASE...).
    if (c.store == "postgres") c.database.clear();
    take(j, "database", c.database);
    takeIn(j, "db_pool", c.dbPool, 0, 1024);
    takeIn(j, "db_wait_ms", c.dbWaitMs, 1, 10 * 60 * 1000);
    take(j, "email_verify", c.emailVerify);
    take(j, "email_reset", c.emailReset);
    if (j.contains("support")) {
        if (!j["support"].is_object()) throw std::runtime_error("config: \"support\" is no object");
        for (const char* k : {"company", "phone", "whatsapp", "email", "hours"}) {
            const auto it = j["support"].find(k);
            c.support[k] = (it != j["support"].end() && it->is_string()) ? it->get<std::string>() : "";
        }
    } else {
        for (const char* k : {"company", "phone", "whatsapp", "email", "hours"}) c.support[k] = "";
    }
    if (j.contains("mail")) {
        take(j["mail"], "mode", c.mailMode);
        take(j["mail"], "dir", c.mailDir);
    }
    if (c.mailMode != "dir")
        throw std::runtime_error("config: mail mode \"" + c.mailMode + "\" is not known");
    std::string hash = "interactive";
    take(j, "password_hash", hash);
    if (hash != "interactive" && hash != "fast")
        throw std::runtime_error("config: \"password_hash\" is \"interactive\" or \"fast\"");
    c.fastHash = hash == "fast";
    takeIn(j, "token_days", c.tokenDays, 1, 3660);
    takeIn(j, "code_lifetime_s", c.codeLifetimeS, 1, kDayS);
    takeIn(j, "code_resend_s", c.codeResendS, 0, kDayS);
    takeIn(j, "codes_per_day", c.codesPerDay, 1, 1000);
    take(j, "secret_file", c.secretFile);
    take(j, "access_log", c.accessLog);
    take(j, "tls_cert", c.tlsCert);
    take(j, "tls_key", c.tlsKey);
    takeIn(j, "threads", c.threads, 1, 1024);
    takeIn(j, "max_connections", c.maxConnections, 1, 1000000);
    takeIn(j, "connections_per_address", c.connectionsPerAddress, 0, 1000000);
    // A day at most: a request's deadline adds its body's allowance on top.
    takeIn(j, "request_timeout_s", c.requestTimeoutS, 1, kDayS);
    take(j, "spool_dir", c.spoolDir);
    takeIn(j, "spool_max_mb", c.spoolMaxMb, 1, int64_t(1) << 30);
    takeIn(j, "spool_reserve_mb", c.spoolReserveMb, 0, int64_t(1) << 30);
    take(j, "trusted_proxies", c.trustedProxies);
    for (std::string& a : c.trustedProxies) {
        const std::string canonical = canonicalAddress(a);
        if (canonical.empty())
            throw std::runtime_error("config: \"trusted_proxies\" holds \"" + a +
                                     "\", which is no IP address");
        a = canonical;
    }
    take(j, "downloads", c.downloads);
    takeIn(j, "test_clock_skew_ms", c.testClockSkewMs, -10 * kYearMs, 10 * kYearMs);
    takeIn(j, "test_limit_window_ms", c.testLimitWindowMs, 0, kYearMs);
    take(j, "test_push_hold_file", c.testPushHoldFile);
    take(j, "test_drop_hold_file", c.testDropHoldFile);

    const auto base = std::filesystem::absolute(path).parent_path();
    if (c.store == "sqlite") c.database = resolve(base, c.database);
    c.mailDir = resolve(base, c.mailDir);
    c.secretFile = resolve(base, c.secretFile);
    c.accessLog = resolve(base, c.accessLog);
    c.tlsCert = resolve(base, c.tlsCert);
    c.tlsKey = resolve(base, c.tlsKey);
    c.downloads = resolve(base, c.downloads);
    c.spoolDir = resolve(base, c.spoolDir);
    return c;
}

}  // namespace tankora::server
