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

std::string resolve(const std::filesystem::path& base, const std::string& p) {
    if (p.empty() || std::filesystem::path(p).is_absolute()) return p;
    return (base / p).string();
}

}  // namespace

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
        const auto colon = listen.rfind(':');
        if (colon == std::string::npos) throw std::runtime_error("config: \"listen\" is not HOST:PORT");
        c.host = listen.substr(0, colon);
        c.port = std::stoi(listen.substr(colon + 1));
    }
    take(j, "prefix", c.prefix);
    while (!c.prefix.empty() && c.prefix.back() == '/') c.prefix.pop_back();
    take(j, "store", c.store);
    if (c.store != "sqlite" && c.store != "postgres")
        throw std::runtime_error("config: \"store\" is \"sqlite\" or \"postgres\"");
    // Without one, libpq takes its defaults from the environment (PGHOST, PGDATABASE...).
    if (c.store == "postgres") c.database.clear();
    take(j, "database", c.database);
    take(j, "db_pool", c.dbPool);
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
    take(j, "token_days", c.tokenDays);
    take(j, "code_lifetime_s", c.codeLifetimeS);
    take(j, "code_resend_s", c.codeResendS);
    take(j, "codes_per_day", c.codesPerDay);
    take(j, "secret_file", c.secretFile);
    take(j, "access_log", c.accessLog);
    take(j, "tls_cert", c.tlsCert);
    take(j, "tls_key", c.tlsKey);
    take(j, "threads", c.threads);
    take(j, "max_connections", c.maxConnections);
    take(j, "connections_per_address", c.connectionsPerAddress);
    take(j, "request_timeout_s", c.requestTimeoutS);
    if (c.requestTimeoutS < 1) throw std::runtime_error("config: \"request_timeout_s\" is at least 1");
    take(j, "spool_dir", c.spoolDir);
    take(j, "trusted_proxies", c.trustedProxies);
    for (std::string& a : c.trustedProxies) {
        const std::string canonical = canonicalAddress(a);
        if (canonical.empty())
            throw std::runtime_error("config: \"trusted_proxies\" holds \"" + a +
                                     "\", which is no IP address");
        a = canonical;
    }
    take(j, "downloads", c.downloads);
    take(j, "test_clock_skew_ms", c.testClockSkewMs);
    take(j, "test_limit_window_ms", c.testLimitWindowMs);
    take(j, "test_push_hold_file", c.testPushHoldFile);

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
