#pragma once
// The front of the service: cpp-httplib's server with its connections read here first,
// plain or through TLS ended here (the library's own TLS server reads its sockets itself,
// under none of the caps below). The library (0.11.4) reads a request's head without any cap, reads no body
// of a GET (so a body is taken for a second request), waits for a declared body that
// never comes, answers "100 Continue" before anything is checked, and lets one client
// address hold every connection thread. Here the head is read whole, under caps, before
// the library sees it; its framing is checked; the route's body cap and the token are
// checked before any body is read; a request must arrive whole by a deadline; and each
// client address holds a bounded number of connections.
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tankora::server {

struct GuardSettings {
    size_t requestLineMax = 8 * 1024;  // 414 beyond
    size_t headerLineMax = 8 * 1024;   // 431 beyond
    size_t headerCountMax = 100;       // 431 beyond
    size_t headMax = 32 * 1024;        // request line and headers together; 431 beyond
    // A request arrives whole (head and body) within this time of its first byte, plus a
    // second for every `bytesPerSecond` of body received: a slow line still uploads a
    // large shop, a client that trickles holds its thread for a bounded time.
    int64_t requestTimeoutMs = 60 * 1000;
    size_t bytesPerSecond = 32 * 1024;
    // Connections open at once from one client address (an IPv6 client's /64; 0: no
    // cap); beyond it a connection is answered 503 at once and closed, without waiting for
    // anything. Behind a trusted proxy the same cap holds for the requests in flight of
    // each forwarded address.
    int connectionsPerAddress = 64;
    // Addresses without a cap of their own (the trusted reverse proxies), canonical.
    std::vector<std::string> uncapped;
    // Whether a connection waits for a request thread. Then a connection that has waited
    // `yieldIdleMs` for its next request is closed, its thread free for the one waiting:
    // idle connections never keep a new client out for their keep-alive time.
    std::function<bool()> threadsWanted;
    int yieldIdleMs = 250;
    // The server's certificate and key, when TLS ends here; null: plain HTTP. The caps and
    // deadlines above hold inside TLS too, and the handshake ends within
    // `handshakeTimeoutMs` of the connection, or the connection is closed. A connection
    // past its address's cap is closed at once, before any handshake.
    std::shared_ptr<SSL_CTX> tls;
    int handshakeTimeoutMs = 5000;
};

// A TLS context of the certificate chain and key in these PEM files (TLS 1.2 and later,
// no renegotiation); throws std::runtime_error when either cannot be used.
std::shared_ptr<SSL_CTX> tlsContext(const std::string& certFile, const std::string& keyFile);

// A request's head as the front read it.
struct RequestHead {
    std::string method;
    std::string target;  // as sent
    std::string path;    // the target without its query, percent-decoded
    httplib::Headers headers;
    std::string remoteAddr;
    bool chunked = false;
    uint64_t length = 0;  // Content-Length, 0 when absent
    std::chrono::steady_clock::time_point start;
};

// A refusal the front writes itself, in the service's form.
struct EarlyAnswer {
    int status;
    std::string code, message;
};

class GuardedServer : public httplib::Server {
  public:
    explicit GuardedServer(GuardSettings settings);

    // The most body bytes (as sent, before any inflation) the request's route takes.
    std::function<uint64_t(const RequestHead&)> bodyCap;
    // A refusal of the request on its head alone (the token of a route that needs one),
    // checked after its size and before its body is read.
    std::function<std::optional<EarlyAnswer>(const RequestHead&)> admit;
    // The access log line of a request the front answered itself. The head holds what
    // was read of it (method and path may be empty).
    std::function<void(const RequestHead&, int status)> logEarly;

  private:
    bool process_and_close_socket(socket_t sock) override;
    // Whether connections from `address` count against the cap (a trusted proxy's do not).
    bool capped(const std::string& address) const;
    // Takes one slot of `key` (an addressBlock); false when it has none left.
    bool takeSlot(const std::string& key);
    void dropSlot(const std::string& key);

    GuardSettings settings_;
    std::mutex slotsMutex_;
    std::map<std::string, int> slots_;
};

}  // namespace tankora::server
