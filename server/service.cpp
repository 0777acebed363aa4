#include "service.h"

#include "client_address.h"
#include "crypto.h"
#include "faults.h"
#include "http_guard.h"
#include "json_limits.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <thread>

namespace tankora::server {
namespace {

constexpr size_t kAccountBodyMax = 64 * 1024;
constexpr size_t kPushBodyMax = 8 * 1024 * 1024;
constexpr size_t kImportBodyMax = size_t(1) << 30;
constexpr int kCodeTriesMax = 5;
// The pause before a log-in of a login past its limit, from an address that has not
// failed for it.
constexpr const char* kJsonType = "application/json; charset=utf-8";

// Per request thread: what the access log line needs.
thread_local int64_t t_userId = 0;
thread_local std::chrono::steady_clock::time_point t_start;
// Whether the request being logged reached the routes: one the library refused before
// them (a bad request line or header) has no time or user of its own on this thread.
thread_local bool t_routed = false;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

Refusal badRequest(const std::string& message = "The request is not valid.") {
    return {400, "BAD_REQUEST", message};
}

json parseBody(const httplib::Request& req, size_t max) {
    if (req.body.size() > max) throw Refusal{413, "TOO_LARGE", "The request is too large."};
    if (req.body.empty()) return json::object();
    return parseRequestObject(req.body);
}

// A text member; a missing or null member is "" unless required; any other kind is a
// refusal.
std::string text(const json& body, const char* key, bool required = false) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        if (required) throw badRequest(std::string("The request misses \"") + key + "\".");
        return "";
    }
    if (!it->is_string()) throw badRequest(std::string("\"") + key + "\" must be a text.");
    std::string out = it->get<std::string>();
    // Names, addresses, phones and passwords never hold it, and a lookup by a text with
    // it would stop at it on PostgreSQL.
    if (out.find('\0') != std::string::npos)
        throw badRequest(std::string("\"") + key + "\" holds the character U+0000.");
    return out;
}

size_t codePoints(const std::string& s) {
    return size_t(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

bool looksLikeEmail(const std::string& e) {
    const auto at = e.find('@');
    return at != std::string::npos && at > 0 && at + 1 < e.size() &&
           e.find_first_of(" \t\r\n") == std::string::npos && e.size() <= 254;
}

std::string minutesText(int64_t ms) {
    const int64_t minutes = std::max<int64_t>(1, (ms + 59999) / 60000);
    return "Too many attempts. Try again in " + std::to_string(minutes) +
           (minutes == 1 ? " minute." : " minutes.");
}

}  // namespace

json parseRequestObject(const std::string& body) {
    JsonFault fault = JsonFault::none;
    json j = parseLimited(body, fault);
    if (fault == JsonFault::tooLarge) throw Refusal{413, "TOO_LARGE", "The request is too large."};
    if (fault != JsonFault::none || !j.is_object()) throw badRequest();
    return j;
}

namespace {

Refusal authRequired() {
    return {401, "AUTH_REQUIRED", "Please log in again."};
}

// The SHA-256 of the request's bearer token, as sessions are stored; "" when it sent none.
std::string bearerHash(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (header.size() <= kBearer.size() || header.compare(0, kBearer.size(), kBearer) != 0) return {};
    return crypto::sha256(header.substr(kBearer.size()));
}

void writeJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJsonType);
}

// Whether the request's Accept-Encoding takes gzip (named, and not with q=0).
bool offersGzip(const httplib::Request& req) {
    std::string offer = req.get_header_value("Accept-Encoding");
    std::transform(offer.begin(), offer.end(), offer.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    size_t from = 0;
    while (from <= offer.size()) {
        size_t to = offer.find(',', from);
        if (to == std::string::npos) to = offer.size();
        std::string item = offer.substr(from, to - from);
        item.erase(std::remove_if(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c); }),
                   item.end());
        const size_t semi = item.find(';');
        if (item.substr(0, semi) == "gzip") {
            if (semi == std::string::npos) return true;
            const std::string q = item.substr(semi + 1);
            return !(q.rfind("q=0", 0) == 0 && q.find_first_not_of("0.", 2) == std::string::npos);
        }
        from = to + 1;
    }
    return false;
}

// Every JSON answer of some size goes gzip-compressed to a client that offers gzip (the
// app always does): a pull page shrinks some fivefold, which on a shop's line is most of
// its time. The library compresses only a bare "application/json", not the service's
// type with its charset, so this is done here, at zlib's fastest level, under 10 ms for a
// page of 5,000 rows. Small answers are not worth the header.
void compressAnswer(const httplib::Request& req, httplib::Response& res) {
    constexpr size_t kWorthIt = 1024;
    if (res.body.size() < kWorthIt || res.body.size() > (size_t(1) << 30) ||
        res.has_header("Content-Encoding") || !offersGzip(req) ||
        res.get_header_value("Content-Type") != kJsonType)
        return;
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    std::string out(deflateBound(&z, uLong(res.body.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(res.body.data());
    z.avail_in = uInt(res.body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Should it ever fail, the answer goes as it is.
    if (rc != Z_STREAM_END) return;
    res.body = std::move(out);
    // The library set the length with the content.
    res.headers.erase("Content-Length");
    res.set_header("Content-Length", std::to_string(res.body.size()));
    res.set_header("Content-Encoding", "gzip");
    res.set_header("Vary", "Accept-Encoding");
}

void writeRefusal(httplib::Response& res, const Refusal& r) {
    json body = r.extra;
    body["message"] = r.message;
    body["code"] = r.code;
    writeJson(res, r.status, body);
}

}  // namespace

Refusal busyRefusal() {
    return {503, "BUSY", "The service is busy. Try again in a moment."};
}

std::string normPhone(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    // "0092 300 ..." is the international form dialled with its exit code.
    if (digits.rfind("00", 0) == 0) return digits.substr(2);
    if (digits.rfind('0', 0) == 0) return "92" + digits.substr(1);
    return digits;
}

std::string normEmail(const std::string& text) {
    std::string e = trim(text);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e;
}

Service::Service(Config config, Store& store, Mailer& mailer, std::string secret)
    : config_(std::move(config)),
      store_(store),
      mailer_(mailer),
      secret_(std::move(secret)),
      hashSlots_(std::max(1, config_.threads)),
      log_(config_.accessLog) {}

Service::~Service() = default;

std::string Service::clientAddress(const httplib::Request& req) const {
    std::vector<std::string> forwarded;
    if (!config_.trustedProxies.empty())
        for (size_t i = 0, n = req.get_header_value_count("X-Forwarded-For"); i < n; ++i)
            forwarded.push_back(req.get_header_value("X-Forwarded-For", i));
    return server::clientAddress(req.remote_addr, forwarded, config_.trustedProxies);
}

std::string Service::hashPassword(const std::string& password) {
    hashSlots_.acquire();
    struct Release {
        std::counting_semaphore<>& s;
        ~Release() { s.release(); }
    } release{hashSlots_};
    return crypto::hashPassword(password, config_.fastHash);
}

bool Service::verifyPassword(const std::string& hash, const std::string& password) {
    hashSlots_.acquire();
    struct Release {
        std::counting_semaphore<>& s;
        ~Release() { s.release(); }
    } release{hashSlots_};
    return crypto::verifyPassword(hash, password);
}

void Service::writeLog(const httplib::Request& req, const httplib::Response& res) {
    // Method, path (never the query), status, time and user: no header, body or code.
    const auto ms =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t_start)
            .count() /
        1000.0;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // What is known of a request the library refused: its method and path when its line
    // was read (the target's path when the path was not decoded), else "-".
    // A control character (a decoded "%0A" in a path) would break or forge a line.
    const auto known = [](std::string s) {
        for (char& c : s)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        return s.empty() ? std::string("-") : s;
    };
    const std::string path = known(req.path.empty() ? req.target.substr(0, req.target.find('?')) : req.path);
    char took[32] = "-";
    if (t_routed) std::snprintf(took, sizeof took, "%.1fms", ms);
    char line[1024];
    const int n =
        std::snprintf(line, sizeof line, "%s %s %s %.600s %d %s user=%lld\n", stamp,
                      known(clientAddress(req)).c_str(), known(req.method.substr(0, 32)).c_str(),
                      path.c_str(), res.status, took, static_cast<long long>(t_routed ? t_userId : 0));
    t_routed = false;
    if (n > 0) log_.write(std::string(line, std::min(size_t(n), sizeof line - 1)));
}

void Service::route(httplib::Server& server, const char* method, const std::string& path, Handler h) {
    const std::string full = config_.prefix + "/api" + path;
    auto wrapped = [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
        try {
            const json out = h(req, res);
            if (!out.is_discarded()) writeJson(res, 200, out);
        } catch (const Refusal& r) {
            writeRefusal(res, r);
        } catch (const ConflictError&) {
            writeRefusal(res,
                         {409, "ACCOUNT_EXISTS", "An account with this phone or e-mail already exists."});
        } catch (const BusyError&) {
            writeRefusal(res, busyRefusal());
        } catch (const std::exception& e) {
            writeRefusal(res, failureRefusal(req.method, req.path, e));
        }
    };
    if (std::string(method) == "GET") {
        server.Get(full, wrapped);
        return;
    }
    // The cap holds for the body as the route reads it, inflated when it came
    // compressed: reading stops at once past it, so a small bomb is never inflated whole.
    // A declared length past the cap never gets here (GuardedServer answers it before
    // reading); the connection of a body left unread is closed, never reused.
    const size_t cap = path == "/sync/push" ? kPushBodyMax : kAccountBodyMax;
    server.Post(full, [wrapped, cap](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& read) {
        std::string body;
        bool over = false;
        const bool whole = read([&](const char* data, size_t len) {
            if (body.size() + len > cap) {
                over = true;
                return false;
            }
            body.append(data, len);
            return true;
        });
        if (over) {
            writeRefusal(res, {413, "TOO_LARGE", "The request is too large."});
            return;
        }
        if (!whole) {
            writeRefusal(res, badRequest("The request did not arrive whole."));
            return;
        }
        httplib::Request copy = req;
        copy.body = std::move(body);
        wrapped(copy, res);
    });
}

void Service::install(httplib::Server& server) {
    // The import streams up to 1 GiB; every other route reads its body through route(),
    // which keeps no more than that route's own cap.
    server.set_payload_max_length(kImportBodyMax);
    // Above the client's 20 s idle limit, so the client always closes an idle connection
    // first and never reuses one the server has just dropped.
    server.set_keep_alive_timeout(30);
    // Headers and body go out in separate writes: without this, Nagle's algorithm holds
    // the second until the client's delayed acknowledgement, some 40 ms on every answer.
    server.set_tcp_nodelay(true);
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        t_userId = 0;
        t_start = std::chrono::steady_clock::now();
        t_routed = true;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_post_routing_handler(compressAnswer);
    server.set_logger(
        [this](const httplib::Request& req, const httplib::Response& res) { writeLog(req, res); });
    // Error pages of the library itself (no route, payload too large, bad request line)
    // in the service's own form.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) -> httplib::Server::HandlerResponse {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            switch (res.status) {
                case 404:
                    writeRefusal(res, {404, "NOT_FOUND", "Not found."});
                    break;
                case 413:
                    writeRefusal(res, {413, "TOO_LARGE", "The request is too large."});
                    break;
                case 400:
                    writeRefusal(res, badRequest());
                    break;
                default:
                    if (res.status >= 500)
                        writeRefusal(res, {500, "SERVER_ERROR",
                                           "Something went wrong on the server. Try again later."});
                    else
                        writeRefusal(res, {res.status, "BAD_REQUEST", "The request is not valid."});
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        writeRefusal(res, {500, "SERVER_ERROR", "Something went wrong on the server. Try again later."});
    });

    route(server, "POST", "/auth/signup", [this](const auto& q, auto&) { return signup(q); });
    route(server, "POST", "/auth/login", [this](const auto& q, auto&) { return login(q); });
    route(server, "POST", "/auth/logout", [this](const auto& q, auto&) { return logout(q); });
    route(server, "POST", "/auth/email-code", [this](const auto& q, auto&) { return emailCode(q); });
    route(server, "POST", "/auth/reset-password", [this](const auto& q, auto&) { return resetPassword(q); });
    route(server, "POST", "/auth/email-change", [this](const auto& q, auto&) { return emailChange(q); });
    route(server, "GET", "/auth/me", [this](const auto& q, auto&) { return me(q); });
    route(server, "POST", "/auth/delete-account", [this](const auto& q, auto&) { return deleteAccount(q); });
    route(server, "GET", "/public/config", [this](const auto&, auto& r) { return publicConfig(r); });
    route(server, "GET", "/sync/status", [this](const auto& q, auto&) { return syncStatus(q); });
    route(server, "GET", "/sync/pull", [this](const auto& q, auto& r) { return syncPull(q, r); });
    route(server, "POST", "/sync/push", [this](const auto& q, auto&) { return syncPush(q); });
    route(server, "GET", "/sync/import", [this](const auto& q, auto&) { return syncUploadState(q); });
    server.Post(config_.prefix + "/api/sync/import",
                [this](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& read) {
                    syncImport(q, r, read);
                });
    // Any other path with a body: refused without reading it. The library would read it
    // whole into memory (inflated, when it came compressed) before its 404.
    const auto unknown = [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
        writeRefusal(res, {404, "NOT_FOUND", "Not found."});
    };
    server.Post(".*", unknown);
    server.Put(".*", unknown);
    server.Patch(".*", unknown);
    server.Delete(".*", unknown);
}

void Service::guard(GuardedServer& server) {
    server.bodyCap = [this](const RequestHead& h) { return bodyCap(h); };
    server.admit = [this](const RequestHead& h) { return admit(h); };
    server.logEarly = [this](const RequestHead& h, int status) { logEarly(h, status); };
}

uint64_t Service::bodyCap(const RequestHead& head) const {
    if (head.method != "POST") return 0;
    const std::string api = config_.prefix + "/api";
    if (head.path == api + "/sync/import") return kImportBodyMax;
    if (head.path == api + "/sync/push") return kPushBodyMax;
    return kAccountBodyMax;
}

std::optional<EarlyAnswer> Service::admit(const RequestHead& head) {
    t_userId = 0;
    t_start = head.start;
    const std::string api = config_.prefix + "/api";
    const bool import = head.path == api + "/sync/import";
    if (head.method != "POST" || (!import && head.path != api + "/sync/push")) return std::nullopt;
    // The large bodies are read only for a live token (and an upload only for the owner),
    // so that a client without an account cannot make the service take them in.
    httplib::Request req;
    req.headers = head.headers;
    req.remote_addr = head.remoteAddr;
    try {
        const User user = shopUser(req);
        if (import && user.role != "owner")
            throw Refusal{403, "OWNER_ONLY", "Only the shop owner can upload phone data."};
        // Refused before the body comes: a second upload of the shop, or one the spool
        // has no room for.
        if (import)
            if (auto r = uploadRefusal(user.shopId, head.length)) throw *r;
    } catch (const Refusal& r) {
        return EarlyAnswer{r.status, r.code, r.message};
    } catch (const BusyError&) {
        const Refusal r = busyRefusal();
        return EarlyAnswer{r.status, r.code, r.message};
    } catch (const std::exception& e) {
        const Refusal r = failureRefusal(head.method, head.path, e);
        return EarlyAnswer{r.status, r.code, r.message};
    }
    return std::nullopt;
}

void Service::logEarly(const RequestHead& head, int status) {
    // Admission set the request's start and user; a head refused before it has neither.
    if (t_start != head.start) {
        t_start = head.start;
        t_userId = 0;
    }
    httplib::Request req;
    req.method = head.method.empty() ? "-" : head.method;
    req.path = head.path.empty() ? "-" : head.path;
    req.headers = head.headers;
    req.remote_addr = head.remoteAddr;
    httplib::Response res;
    res.status = status;
    writeLog(req, res);
}

// --- accounts ---------------------------------------------------------------------

void Service::checkPassword(const std::string& pw) {
    if (codePoints(pw) < 6) throw Refusal{400, "PASSWORD_SHORT", "The password needs at least 6 characters."};
    if (trim(pw).empty()) throw Refusal{400, "PASSWORD_WEAK", "The password cannot be only spaces."};
    if (pw.size() > 1024) throw badRequest("The password is too long.");
}

json Service::userJson(const User& u) {
    return {{"id", u.id},
            {"name", u.name},
            {"role", u.role},
            {"phone", u.phone},
            {"email", u.email},
            {"email_verified", u.emailVerified},
            {"is_super", u.isSuper},
            {"shop", {{"id", u.shopId}, {"name", u.shopName}}}};
}

std::string Service::issueToken(const User& u, const json& body) {
    const std::string token = crypto::newToken();
    Session s;
    s.tokenHash = crypto::sha256(token);
    s.userId = u.id;
    s.client = text(body, "client").substr(0, 64);
    s.device = text(body, "device").substr(0, 200);
    // The app sends its build number as a number; a text is taken as well.
    const auto build = body.find("app_build");
    s.appBuild = build != body.end() && build->is_number_integer() ? std::to_string(build->get<int64_t>())
                                                                   : text(body, "app_build").substr(0, 64);
    s.createdAt = nowMs();
    const int64_t lifetime = config_.tokenDays * 86400 * 1000;
    s.expiresAt = s.createdAt + lifetime;
    store_.createSession(s);
    // An ended session names its computer at log-in for a token lifetime (see login());
    // after that it is forgotten, once an hour at most per process.
    int64_t due = nextSessionSweep_.load();
    if (s.createdAt >= due && nextSessionSweep_.compare_exchange_strong(due, s.createdAt + 3600 * 1000))
        store_.dropSessionsEndedBefore(s.createdAt - lifetime);
    return token;
}

User Service::authenticate(const httplib::Request& req) {
    const std::string hash = bearerHash(req);
    if (hash.empty()) throw authRequired();
    const int64_t now = nowMs();
    const auto userId = store_.sessionUser(hash, now, now + config_.tokenDays * 86400 * 1000);
    if (!userId) throw authRequired();
    auto user = store_.userById(*userId);
    if (!user) throw authRequired();
    t_userId = user->id;
    // No session is ever issued to a super account; refuse one all the same.
    if (user->isSuper) throw Refusal{403, "SUPER_ACCOUNT", "Use a shop account on the phone."};
    return *user;
}

User Service::shopUser(const httplib::Request& req) {
    User u = authenticate(req);
    if (u.shopId == 0) throw Refusal{403, "SUPER_ACCOUNT", "Use a shop account on the phone."};
    return u;
}

json Service::signup(const httplib::Request& req) {
    const json body = parseBody(req, kAccountBodyMax);
    const int64_t now = nowMs();
    int64_t wait = 0;
    // Counted from here, so that sign-ups in flight count too; kept once it is valid.
    Throttle::Try attempt = signupByAddr_.begin("signup:" + clientAddress(req), now, wait);
    if (wait > 0) throw Refusal{429, "RATE_LIMIT", minutesText(wait)};
    if (text(body, "mode") != "online") throw badRequest("Only online shops can sign up.");
    const std::string shopName = trim(text(body, "shop_name", true));
    const std::string ownerName = trim(text(body, "owner_name", true));
    const std::string phone = normPhone(text(body, "phone", true));
    const std::string email = normEmail(text(body, "email"));
    const std::string code = trim(text(body, "email_code"));
    const std::string password = text(body, "password", true);
    if (shopName.empty() || shopName.size() > 200) throw badRequest("Enter the shop's name.");
    if (ownerName.empty() || ownerName.size() > 200) throw badRequest("Enter the owner's name.");
    if (phone.size() < 7 || phone.size() > 15) throw badRequest("The phone number is not valid.");
    if (!email.empty() && !looksLikeEmail(email)) throw badRequest("The e-mail address is not valid.");
    checkPassword(password);
    if (store_.userByPhone(phone) || (!email.empty() && store_.userByEmail(email)))
        throw Refusal{409, "ACCOUNT_EXISTS", "An account with this phone or e-mail already exists."};
    bool verified = false;
    if (config_.emailVerify) {
        if (email.empty()) throw badRequest("Enter your e-mail address.");
        if (code.empty()) throw Refusal{400, "CODE_REQUIRED", "Enter the code we sent to your e-mail."};
    }
    if (!email.empty() && !code.empty()) {
        checkCode(email, "signup", code);
        verified = true;
    }
    attempt.keep();

    Shop shop;
    shop.name = shopName;
    shop.ownerName = ownerName;
    shop.phone = text(body, "phone");
    shop.currency = "Rs";
    // Now, so that a device that joins by download takes this profile over.
    shop.profileUpdatedAt = now;
    User owner;
    owner.name = ownerName;
    owner.phone = phone;
    owner.email = email;
    owner.emailVerified = verified;
    owner.role = "owner";
    owner.pwHash = hashPassword(password);
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    const int64_t id = store_.createShop(shop, owner, factorySeed(date), now);
    const auto user = store_.userById(id);
    t_userId = id;
    // Signing up signs in: the address keeps its own allowance of log-ins.
    const std::string address = clientAddress(req);
    rememberSignIn(signInKey("id:" + user->phone, address));
    if (!user->email.empty()) rememberSignIn(signInKey("id:" + user->email, address));
    return {{"token", issueToken(*user, body)}, {"user", userJson(*user)}};
}

json Service::login(const httplib::Request& req) {
    const json body = parseBody(req, kAccountBodyMax);
    const std::string login = text(body, "login", true);
    const std::string password = text(body, "password", true);
    const bool byEmail = login.find('@') != std::string::npos;
    const std::string id = byEmail ? normEmail(login) : normPhone(login);
    const std::string idKey = "id:" + id;
    const std::string address = clientAddress(req);
    const auto user = id.empty() ? std::nullopt : (byEmail ? store_.userByEmail(id) : store_.userByPhone(id));
    // A computer that sends a token this service gave the login signed in on it before.
    // The token counts while it lives and for a token lifetime after it ended (expired, or
    // ended by a password reset or a revocation), since a computer is signed out by just
    // that and then logs in again; it is a secret only that computer held. It proves
    // nothing but that: it signs nobody in, and its allowance is its own, so a stolen one
    // gains ten tries in the window, wherever they come from.
    std::string computer;
    if (user) {
        const std::string hash = bearerHash(req);
        const int64_t lifetime = config_.tokenDays * 86400 * 1000;
        if (!hash.empty())
            if (const auto held = store_.session(hash);
                held && held->userId == user->id && held->expiresAt > nowMs() - lifetime)
                computer = hash;
    }
    // The log-in's bookkeeping is two short steps of the store's writer, one before the
    // password's check and one after it, never a step a call: beside a busy shop, each
    // step waits its turn behind that shop's writes.
    std::optional<LoginTry> tries;
    store_.together([&] { tries.emplace(beginLogin(idKey, address, computer)); });

    // The same work for an unknown user, so the answer's time does not tell.
    const bool ok = user ? verifyPassword(user->pwHash, password)
                         : (verifyPassword(crypto::dummyHash(config_.fastHash), password), false);
    if (!ok) {
        tries->failed();
        throw Refusal{401, "BAD_LOGIN", "Wrong phone/e-mail or password."};
    }
    t_userId = user->id;
    // Administration is by command line only: a super account gets no session at all.
    const bool super = user->isSuper || user->shopId == 0;
    // Hashed outside the writer's step.
    const std::string rehashed =
        !super && crypto::needsRehash(user->pwHash, config_.fastHash) ? hashPassword(password) : std::string();
    std::string token;
    store_.together([&] {
        tries->succeeded();
        if (super) return;
        if (!rehashed.empty()) store_.setPassword(user->id, rehashed);
        token = issueToken(*user, body);
    });
    if (super) throw Refusal{403, "SUPER_ACCOUNT", "Use a shop account on the phone."};
    return {{"token", token}, {"user", userJson(*user)}};
}

Service::LoginTry Service::beginLogin(const std::string& idKey, const std::string& address,
                                      const std::string& computer) {
    const int64_t now = nowMs();
    // An IPv6 client has its /64: its own addresses are one address here.
    const std::string block = addressBlock(address);
    const std::string pairKey = signInKey(idKey, address);
    LoginTry t{*this, pairKey, {}, {}};
    // A computer that signed in to the login before (it sends the token it was given) and
    // an address that did have allowances of their own, which nobody else's guesses use
    // up; a try that has both counts on both. All other tries share one allowance per
    // login, so that spreading guesses over addresses gains nothing.
    if (!computer.empty()) t.own.emplace_back(&loginByComputer_, idKey + "\ncomputer\n" + computer);
    if (knownLogins_.tried("known:" + pairKey, now, 1)) t.own.emplace_back(&loginByPair_, pairKey);
    std::vector<std::pair<Throttle*, std::string>> allowances = t.own;
    if (allowances.empty()) allowances.emplace_back(&loginById_, idKey);
    allowances.emplace_back(&loginByAddr_, "addr:" + block);
    // Counted before the password is checked, so that tries in flight on any process
    // count too; forgotten again when the password is right.
    t.tries.reserve(allowances.size());
    int64_t wait = 0;
    for (const auto& [limit, key] : allowances) {
        int64_t w = 0;
        t.tries.push_back(limit->begin(key, now, w));
        wait = std::max(wait, w);
    }
    if (wait > 0) throw Refusal{429, "RATE_LIMIT", minutesText(wait)};
    return t;
}

void Service::LoginTry::succeeded() {
    // A right password was never a guess; the address knows the login from now on.
    for (Throttle::Try& t : tries) t.forget();
    for (const auto& [limit, key] : own) limit->clear(key);
    s.loginByPair_.clear(pairKey);
    s.rememberSignIn(pairKey);
}

std::string Service::signInKey(const std::string& idKey, const std::string& address) {
    return idKey + "\n" + addressBlock(address);
}

void Service::rememberSignIn(const std::string& pairKey) {
    // The marks are hits of the limits' table, under keys of their own.
    const std::string key = "known:" + pairKey;
    knownLogins_.clear(key);
    int64_t wait = 0;
    knownLogins_.begin(key, nowMs(), wait).keep();
}

json Service::logout(const httplib::Request& req) {
    if (const std::string hash = bearerHash(req); !hash.empty()) store_.deleteSession(hash);
    return {{"ok", true}};
}

json Service::me(const httplib::Request& req) {
    return {{"user", userJson(authenticate(req))}};
}

// --- e-mail codes -------------------------------------------------------------------

std::string Service::codeMac(const std::string& email, const std::string& purpose, const std::string& code) {
    return crypto::hmac(secret_, email + '\n' + purpose + '\n' + code);
}

void Service::checkCode(const std::string& email, const std::string& purpose, const std::string& code) {
    if (code.empty()) throw Refusal{400, "CODE_REQUIRED", "Enter the code we sent to your e-mail."};
    auto row = store_.emailCode(email, purpose);
    const Refusal wrong{400, "CODE_INVALID", "The code is wrong. Check it or ask for a new code."};
    const Refusal tooMany{400, "CODE_INVALID", "Too many wrong codes. Ask for a new code."};
    if (!row || row->mac.empty()) throw wrong;
    if (row->expiresAt <= nowMs())
        throw Refusal{400, "CODE_EXPIRED", "The code has expired. Ask for a new code."};
    if (row->attempts >= kCodeTriesMax) throw tooMany;
    if (!crypto::equal(row->mac, codeMac(email, purpose, code))) {
        ++row->attempts;
        store_.putEmailCode(*row);
        throw row->attempts >= kCodeTriesMax ? tooMany : wrong;
    }
    // Used once; the send counters stay for the resend wait and the daily cap.
    row->mac.clear();
    row->expiresAt = 0;
    store_.putEmailCode(*row);
}

json Service::emailCode(const httplib::Request& req) {
    const json body = parseBody(req, kAccountBodyMax);
    const std::string email = normEmail(text(body, "email", true));
    const std::string purpose = text(body, "purpose", true);
    if (purpose != "signup" && purpose != "reset" && purpose != "change")
        throw badRequest("Unknown purpose.");
    if (!looksLikeEmail(email)) throw badRequest("The e-mail address is not valid.");
    const int64_t now = nowMs();
    int64_t wait = 0;
    // Counted from here, so that requests in flight count too; kept once a code goes out.
    Throttle::Try attempt = codesByAddr_.begin("codes:" + clientAddress(req), now, wait);
    if (wait > 0) throw Refusal{429, "RATE_LIMIT", minutesText(wait)};

    const auto owner = store_.userByEmail(email);
    if (purpose == "reset") {
        if (!config_.emailReset) throw Refusal{403, "RESET_OFF", "Password reset by e-mail is off."};
    } else if (owner) {
        throw Refusal{409, "EMAIL_IN_USE", "This e-mail is already used by another account."};
    }
    const json reply = {{"resend_in", config_.codeResendS}, {"expires_in", config_.codeLifetimeS}};
    // An unknown address gets the same answer and no mail: the reset route does not
    // reveal which addresses have accounts.
    if (purpose == "reset" && !owner) return reply;

    EmailCode fresh;
    fresh.email = email;
    fresh.purpose = purpose;
    EmailCode row = store_.emailCode(email, purpose).value_or(fresh);
    const int64_t day = now / 86400000;
    if (row.day != day) {
        row.day = day;
        row.sentToday = 0;
    }
    if (row.lastSentAt > 0 && now < row.lastSentAt + config_.codeResendS * 1000) {
        const int64_t left = (row.lastSentAt + config_.codeResendS * 1000 - now + 999) / 1000;
        throw Refusal{429,
                      "CODE_WAIT",
                      "Please wait " + std::to_string(left) + " seconds before asking for a new code.",
                      {{"retry_in", left}}};
    }
    if (row.sentToday >= config_.codesPerDay)
        throw Refusal{429, "RATE_LIMIT", "Too many codes for this address today. Try again tomorrow."};
    attempt.keep();

    const std::string code = crypto::sixDigits();
    row.mac = codeMac(email, purpose, code);
    row.expiresAt = now + config_.codeLifetimeS * 1000;
    row.attempts = 0;
    row.lastSentAt = now;
    ++row.sentToday;
    store_.putEmailCode(row);
    const int64_t minutes = std::max<int64_t>(1, config_.codeLifetimeS / 60);
    mailer_.send({email, "Your Tankora code: " + code,
                  "Your Tankora code is " + code + ". It is valid for " + std::to_string(minutes) +
                      " minutes. If you did not ask for it, ignore this message.",
                  purpose, code});
    return reply;
}

json Service::resetPassword(const httplib::Request& req) {
    const json body = parseBody(req, kAccountBodyMax);
    if (!config_.emailReset) throw Refusal{403, "RESET_OFF", "Password reset by e-mail is off."};
    const std::string email = normEmail(text(body, "email", true));
    const std::string code = trim(text(body, "code", true));
    const std::string password = text(body, "password", true);
    checkPassword(password);
    checkCode(email, "reset", code);
    const auto user = store_.userByEmail(email);
    if (!user) throw Refusal{400, "CODE_INVALID", "The code is wrong. Check it or ask for a new code."};
    t_userId = user->id;
    store_.setPassword(user->id, hashPassword(password));
    // A new password ends every sign-in made with the old one.
    store_.endSessionsOf(user->id, nowMs());
    return {{"ok", true}};
}

json Service::emailChange(const httplib::Request& req) {
    const User user = authenticate(req);
    const json body = parseBody(req, kAccountBodyMax);
    const std::string email = normEmail(text(body, "email", true));
    const std::string code = trim(text(body, "code", true));
    if (!looksLikeEmail(email)) throw badRequest("The e-mail address is not valid.");
    const auto other = store_.userByEmail(email);
    if (other && other->id != user.id)
        throw Refusal{409, "EMAIL_IN_USE", "This e-mail is already used by another account."};
    checkCode(email, "change", code);
    try {
        store_.setEmail(user.id, email, true);
    } catch (const ConflictError&) {
        throw Refusal{409, "EMAIL_IN_USE", "This e-mail is already used by another account."};
    }
    return {{"user", userJson(*store_.userById(user.id))}};
}

json Service::deleteAccount(const httplib::Request& req) {
    const User user = authenticate(req);
    const json body = parseBody(req, kAccountBodyMax);
    const std::string password = text(body, "password");
    if (text(body, "confirm") != "DELETE") throw Refusal{400, "CONFIRM_REQUIRED", "Type DELETE to confirm."};
    // Counted with the log-ins, on the allowance of the computer that holds the token: a
    // token is no licence to guess the password, from any number of addresses.
    LoginTry tries = beginLogin("id:" + user.phone, clientAddress(req), bearerHash(req));
    // 403, not 401: a typing slip must not read as an ended sign-in.
    if (!verifyPassword(user.pwHash, password)) {
        tries.failed();
        throw Refusal{403, "WRONG_PASSWORD", "The password is wrong."};
    }
    if (user.role == "owner") {
        store_.deleteShop(user.shopId);
        return {{"ok", true}, {"scope", "shop"}};
    }
    store_.deleteUser(user.id);
    return {{"ok", true}, {"scope", "user"}};
}

json Service::publicConfig(httplib::Response& res) {
    res.set_header("Cache-Control", "max-age=600");
    return {{"email_verify", config_.emailVerify},
            {"email_reset", config_.emailReset},
            {"support", config_.support}};
}

}  // namespace tankora::server
