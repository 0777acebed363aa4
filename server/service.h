#pragma once
// The routes of the online service under "<prefix>/api", on cpp-httplib. Every reply
// is JSON; a refusal is {"message", "code"}. Roles and shops come from the store on
// every request, never from the token.
#include "access_log.h"
#include "config.h"
#include "mailer.h"
#include "store.h"
#include "throttle.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <utility>
#include <vector>

namespace httplib {
class ContentReader;
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tankora::server {

class GuardedServer;
struct RequestHead;
struct EarlyAnswer;

using json = nlohmann::ordered_json;

// A refusal: the status, the machine code and the text the app shows as it is.
struct Refusal {
    int status;
    std::string code;
    std::string message;
    json extra = json::object();
};

// The answer to a request the store could not take in time (BusyError): the app tries
// it again after a while and shows nothing for it.
Refusal busyRefusal();

// "login": an e-mail when it holds "@" (trimmed, lower-cased), else a phone: its digits,
// a leading "0" turned into "92", so "0300-1234567" and "+92 300 1234567" are one.
std::string normPhone(const std::string& text);
std::string normEmail(const std::string& text);

// A request body that must be a JSON object, parsed under the member and depth caps
// (json_limits.h); throws the refusal (400, or 413 over a cap).
json parseRequestObject(const std::string& body);

class Service {
  public:
    Service(Config config, Store& store, Mailer& mailer, std::string secret);
    ~Service();

    // Routes, error pages, limits and the access log on `server`.
    void install(httplib::Server& server);
    // The checks of the plain-HTTP front on a request's head: each route's body cap, and
    // the token of the routes whose bodies are large, before their bodies are read.
    void guard(GuardedServer& server);

  private:
    // The reply's JSON; a handler that wrote the answer itself returns a discarded value.
    using Handler = std::function<json(const httplib::Request&, httplib::Response&)>;
    void route(httplib::Server& server, const char* method, const std::string& path, Handler h);
    void writeLog(const httplib::Request& req, const httplib::Response& res);
    uint64_t bodyCap(const RequestHead& head) const;
    std::optional<EarlyAnswer> admit(const RequestHead& head);
    void logEarly(const RequestHead& head, int status);

    json signup(const httplib::Request&);
    json login(const httplib::Request&);
    json logout(const httplib::Request&);
    json emailCode(const httplib::Request&);
    json resetPassword(const httplib::Request&);
    json emailChange(const httplib::Request&);
    json me(const httplib::Request&);
    json deleteAccount(const httplib::Request&);
    json publicConfig(httplib::Response&);
    json syncStatus(const httplib::Request&);
    // Writes its answer itself (a page is built as text) and returns a discarded value.
    json syncPull(const httplib::Request&, httplib::Response&);
    json syncPush(const httplib::Request&);
    // In sync_routes.cpp. The import reads its body as it arrives (up to 1 GiB).
    void syncImport(const httplib::Request&, httplib::Response&, const httplib::ContentReader& reader);
    int64_t syncNow() const;

    User authenticate(const httplib::Request&);
    User shopUser(const httplib::Request&);  // also refuses super accounts
    std::string issueToken(const User& u, const json& body);
    json userJson(const User& u);
    void checkCode(const std::string& email, const std::string& purpose, const std::string& code);
    std::string codeMac(const std::string& email, const std::string& purpose, const std::string& code);
    void checkPassword(const std::string& pw);
    // The client's address (see client_address.h), the key of the limits by address.
    std::string clientAddress(const httplib::Request& req) const;
    // One try of a password for log-in `idKey` from `address`, counted in flight by the
    // log-in limits; a failure keeps it. Throws 429 when the try may not go on.
    // `computer`: the hash of a token the service gave this login, which the request sent
    // (the computer that holds it signed in before), else "".
    struct LoginTry {
        Service& s;
        std::string pairKey;
        // The allowances the try draws on: the login's for this computer, this address or
        // all new addresses, and the address's across logins.
        std::vector<Throttle::Try> tries;
        std::vector<std::pair<Throttle*, std::string>> own;  // cleared by a right password
        void failed() {
            for (Throttle::Try& t : tries) t.keep();
        }
        // Forgets the try and remembers the address as one that signed in to the login.
        void succeeded();
    };
    LoginTry beginLogin(const std::string& idKey, const std::string& address, const std::string& computer);
    // The key of a login at an address (an IPv6 client's /64), and its mark as signed in.
    static std::string signInKey(const std::string& idKey, const std::string& address);
    void rememberSignIn(const std::string& pairKey);
    // Argon2 at most `threads` at a time: each interactive hash takes 64 MiB, and the
    // request threads grow with the connections.
    std::string hashPassword(const std::string& password);
    bool verifyPassword(const std::string& hash, const std::string& password);

    Config config_;
    Store& store_;
    Mailer& mailer_;
    std::string secret_;
    // A limit's window, or the tests' short one.
    int64_t window(int64_t ms) const {
        return config_.testLimitWindowMs > 0 ? config_.testLimitWindowMs : ms;
    }
    // Failed log-ins are counted per address, and per login: for an address that has
    // signed in to the login before, per login and that address; for a computer that sends
    // a token of the login, per login and that token, wherever it connects from; for all
    // other tries, per login across all of them. Neither can a guesser spread guesses
    // over addresses, nor lock the owner out of the computers he signs in on.
    Throttle loginByPair_{store_, secret_, 10, window(15 * 60 * 1000)};
    Throttle loginByComputer_{store_, secret_, 10, window(15 * 60 * 1000)};
    Throttle loginById_{store_, secret_, 10, window(15 * 60 * 1000)};
    Throttle loginByAddr_{store_, secret_, 50, window(15 * 60 * 1000)};
    // The addresses that signed in to a login, for as long as a session lasts.
    Throttle knownLogins_{store_, secret_, 1, config_.tokenDays * 86400 * 1000};
    Throttle codesByAddr_{store_, secret_, 30, window(60 * 60 * 1000)};
    Throttle signupByAddr_{store_, secret_, 20, window(60 * 60 * 1000)};
    std::counting_semaphore<> hashSlots_;
    // When this process next forgets the sessions that ended a token lifetime ago.
    std::atomic<int64_t> nextSessionSweep_{0};
    AccessLog log_;
    // The shops with an upload under way in this process, and the bytes all uploads have
    // spooled; in sync_routes.cpp.
    class UploadSlot;
    // The 401 of a request whose sign-in has ended since it was checked, if it has.
    std::optional<Refusal> endedSignIn(const httplib::Request& req);
    std::mutex uploadsMutex_;
    std::set<int64_t> uploadingShops_;
    uint64_t spooled_ = 0;
    json syncUploadState(const httplib::Request&);
    std::optional<Refusal> uploadRefusal(int64_t shopId, uint64_t declared);
};

}  // namespace tankora::server
