#include "http_guard.h"

#include "client_address.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace tankora::server {
namespace {

using Clock = std::chrono::steady_clock;

int msUntil(Clock::time_point t) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return int(std::clamp<int64_t>(left, 0, 24 * 3600 * 1000));
}

std::string addressOf(int fd, bool peer, int* port) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (rc != 0) return {};
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, serv, sizeof serv,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    if (port) *port = std::atoi(serv);
    return host;
}

const char* reasonOf(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

bool tokenChar(unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool equalsNoCase(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) &&
           std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// "%2F" and the like decoded, as the library does before it routes; a bad escape stays.
std::string decodePath(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// One connection's socket as the library's stream. It holds what was read ahead (the
// head, read here whole before the library parses it again), hands the library one
// request's head and then at most that request's body, and ends the read when the
// request's deadline has passed.
class GuardedStream : public httplib::Stream {
  public:
    GuardedStream(int fd, int readTimeoutMs, int writeTimeoutMs, const GuardSettings& s)
        : fd_(fd), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs), settings_(s) {}

    // Reads and writes go through `ssl` (its handshake done, its socket non-blocking).
    void useTls(SSL* ssl) { ssl_ = ssl; }

    bool is_readable() const override {
        return off_ < buf_.size() || tlsPending() || waitFor(POLLIN, readTimeoutMs_);
    }
    bool is_writable() const override { return waitFor(POLLOUT, writeTimeoutMs_); }

    ssize_t read(char* ptr, size_t size) override {
        if (broken_ || size == 0) return broken_ ? -1 : 0;
        size_t want = size;
        if (headLeft_ > 0) {
            want = std::min(want, headLeft_);
        } else {
            if (bodyRead_ >= bodyMax_) {
                // More than the route takes (a chunked body past its cap), or a body
                // the head did not declare.
                broken_ = true;
                return -1;
            }
            want = std::min<uint64_t>(want, bodyMax_ - bodyRead_);
        }
        if (off_ == buf_.size()) {
            buf_.clear();
            off_ = 0;
            if (!fill(deadline())) {
                broken_ = true;
                return -1;
            }
        }
        const size_t n = std::min(want, buf_.size() - off_);
        std::memcpy(ptr, buf_.data() + off_, n);
        off_ += n;
        if (headLeft_ > 0)
            headLeft_ -= n;
        else
            bodyRead_ += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        // The status of the answer (past a "100 Continue"), to know whether a body that
        // no one declared was read to its end.
        if (sniff_ && size >= 12 && std::memcmp(ptr, "HTTP/1.", 7) == 0) {
            const int code = std::atoi(std::string(ptr + 9, 3).c_str());
            if (code != 100) {
                status_ = code;
                sniff_ = false;
                // The library writes an answer's head at once: the slots the request
                // held are free before the client can read it and come back.
                if (onAnswer) onAnswer(closes(std::string_view(ptr, size)));
            }
        }
        return writeAll(ptr, size) ? ssize_t(size) : -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = addressOf(fd_, true, &port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = addressOf(fd_, false, &port);
    }
    socket_t socket() const override { return fd_; }

    bool writeAll(const char* ptr, size_t size) {
        if (ssl_) return tlsWriteAll(ptr, size);
        while (size > 0) {
            if (!waitFor(POLLOUT, writeTimeoutMs_)) return false;
            const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return false;
            ptr += n;
            size -= size_t(n);
        }
        return true;
    }

    // Waits for the next request on a connection: true when its first bytes are here.
    // Checks now and then whether the server is stopping, and whether a connection waits
    // for a thread (`wanted`): then one idle for `yieldMs` already gives its thread up.
    bool awaitRequest(int timeoutMs, const std::function<bool()>& running, const std::function<bool()>& wanted,
                      int yieldMs) {
        if (off_ < buf_.size() || tlsPending()) return true;
        const auto from = Clock::now();
        const auto until = from + std::chrono::milliseconds(timeoutMs);
        const auto yieldAt = from + std::chrono::milliseconds(yieldMs);
        while (running()) {
            const int left = msUntil(until);
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            const int rc = ::poll(&p, 1, std::min(left, 100));
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) return false;
            if (rc > 0) return true;
            if (wanted && Clock::now() >= yieldAt && wanted()) return false;
        }
        return false;
    }

    enum class Head { ok, gone, refused };

    // Reads the next request's head into the buffer, under the caps, and checks its
    // framing. `refusal` is set for Head::refused.
    Head readHead(RequestHead& head, EarlyAnswer& refusal) {
        head.start = Clock::now();
        const auto until = head.start + std::chrono::milliseconds(settings_.requestTimeoutMs);
        const auto refuse = [&](int status, const char* code, const char* message) {
            refusal = {status, code, message};
            return Head::refused;
        };
        if (off_ > 0) {
            buf_.erase(0, off_);
            off_ = 0;
        }
        size_t lineStart = 0, scan = 0, lines = 0;
        for (;;) {
            const size_t nl = buf_.find('\n', scan);
            const size_t lineEnd = nl == std::string::npos ? buf_.size() : nl + 1;
            const size_t lineLen = lineEnd - lineStart;
            if (lines == 0 && lineLen > settings_.requestLineMax + 2)
                return refuse(414, "TOO_LARGE", "The request's address is too long.");
            if (lines > 0 && lineLen > settings_.headerLineMax + 2)
                return refuse(431, "TOO_LARGE", "A header of the request is too large.");
            if (lineEnd > settings_.headMax)
                return refuse(431, "TOO_LARGE", "The request's headers are too large.");
            if (nl == std::string::npos) {
                scan = buf_.size();
                if (!fill(until)) {
                    if (buf_.empty()) return Head::gone;
                    if (Clock::now() >= until)
                        return refuse(408, "TIMEOUT", "The request took too long to arrive.");
                    return Head::gone;
                }
                continue;
            }
            // Every line ends in CRLF: the library would skip a line with a bare LF, and
            // a proxy in front might not.
            if (lineLen < 2 || buf_[nl - 1] != '\r') return refuse(400, "BAD_REQUEST", "The request is not valid.");
            const std::string line = buf_.substr(lineStart, lineLen - 2);
            if (lines == 0) {
                if (!requestLine(line, head)) return refuse(400, "BAD_REQUEST", "The request is not valid.");
            } else if (line.empty()) {
                headLen_ = lineEnd;
                break;
            } else {
                if (lines > settings_.headerCountMax)
                    return refuse(431, "TOO_LARGE", "The request has too many headers.");
                const size_t colon = line.find(':');
                // No folded lines, no space before the colon, a name of token characters.
                if (colon == std::string::npos || colon == 0 ||
                    !std::all_of(line.begin(), line.begin() + long(colon),
                                 [](unsigned char c) { return tokenChar(c); }))
                    return refuse(400, "BAD_REQUEST", "The request is not valid.");
                head.headers.emplace(line.substr(0, colon), trimmed(line.substr(colon + 1)));
            }
            ++lines;
            lineStart = scan = lineEnd;
        }
        return framing(head, refusal) ? Head::ok : Head::refused;
    }

    // Hands the library the head just read and then at most `bodyMax` bytes of body.
    void beginRequest(uint64_t bodyMax, bool chunked, Clock::time_point start) {
        headLeft_ = headLen_;
        chunked_ = chunked;
        bodyRead_ = 0;
        bodyMax_ = bodyMax;
        start_ = start;
        status_ = 0;
        sniff_ = true;
    }

    // Whether the body declared by the request being served has been read whole (a
    // chunked one: never known before the request is done).
    bool bodyDone() const {
        return !broken_ && headLeft_ == 0 && !chunked_ && bodyRead_ == bodyMax_;
    }

    // Whether the request just answered was read to its end, so that the connection
    // can take the next one.
    bool finished(const RequestHead& head) const {
        if (broken_ || headLeft_ > 0) return false;
        if (head.chunked) return status_ > 0 && status_ < 400;
        return bodyRead_ == head.length;
    }

    // A request that declares no body gets "Content-Length: 0": the library would read a
    // body without a length to the connection's end.
    void declareNoBody() {
        buf_.insert(headLen_ - 2, "Content-Length: 0\r\n");
        headLen_ += 19;
    }

    // Called before the head of each answer the library writes goes out, with whether the
    // answer ends the connection.
    std::function<void(bool closes)> onAnswer;

    // Whether the TLS connection failed, so that it ends without a close_notify.
    bool tlsFailed() const { return fatal_; }

  private:
    bool tlsPending() const { return ssl_ && SSL_pending(ssl_) > 0; }

    // SSL_write of the whole of `ptr`, each wait for the socket within the write time-out.
    bool tlsWriteAll(const char* ptr, size_t size) {
        while (size > 0) {
            ERR_clear_error();
            const int n = SSL_write(ssl_, ptr, int(std::min<size_t>(size, 1 << 20)));
            if (n > 0) {
                ptr += n;
                size -= size_t(n);
                continue;
            }
            const int e = SSL_get_error(ssl_, n);
            const short wait = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
            if (wait == 0) fatal_ = true;
            if (wait == 0 || !waitFor(wait, writeTimeoutMs_)) return false;
        }
        return true;
    }

    static bool closes(std::string_view head) {
        const size_t end = head.find("\r\n\r\n");
        std::string h(head.substr(0, end == std::string_view::npos ? head.size() : end + 2));
        for (char& c : h) c = char(std::tolower(static_cast<unsigned char>(c)));
        return h.find("\r\nconnection: close\r\n") != std::string::npos;
    }

    bool waitFor(short events, int timeoutMs) const {
        for (;;) {
            pollfd p{fd_, events, 0};
            const int rc = ::poll(&p, 1, timeoutMs);
            if (rc < 0 && errno == EINTR) continue;
            return rc > 0;
        }
    }

    // The request's deadline: its time, and more for each part of the body received.
    Clock::time_point deadline() const {
        const uint64_t extraMs = bodyRead_ * 1000 / std::max<size_t>(1, settings_.bytesPerSecond);
        return start_ + std::chrono::milliseconds(settings_.requestTimeoutMs + int64_t(extraMs));
    }

    // Reads what has arrived (at least a byte) onto the buffer; false at the end of the
    // connection, after a read time-out, or once `until` has passed.
    bool fill(Clock::time_point until) {
        if (ssl_) return tlsFill(until);
        for (;;) {
            const int left = msUntil(until);
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            const int rc = ::poll(&p, 1, std::min(left, readTimeoutMs_));
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0) return false;
            char chunk[16 * 1024];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return false;
            buf_.append(chunk, size_t(n));
            return true;
        }
    }

    // fill() through TLS: a record that arrives in pieces is waited for only until
    // `until`, as a plain read is.
    bool tlsFill(Clock::time_point until) {
        char chunk[16 * 1024];
        for (;;) {
            ERR_clear_error();
            const int n = SSL_read(ssl_, chunk, sizeof chunk);
            if (n > 0) {
                buf_.append(chunk, size_t(n));
                return true;
            }
            const int e = SSL_get_error(ssl_, n);
            const short wait = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
            if (wait == 0) {
                // The client's close_notify ends the connection cleanly; anything else broke
                // its TLS.
                if (e != SSL_ERROR_ZERO_RETURN) fatal_ = true;
                return false;
            }
            const int left = msUntil(until);
            if (left <= 0) return false;
            pollfd p{fd_, wait, 0};
            const int rc = ::poll(&p, 1, std::min(left, readTimeoutMs_));
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0) return false;
        }
    }

    static bool requestLine(const std::string& line, RequestHead& head) {
        const size_t sp1 = line.find(' ');
        const size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
        if (sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos) return false;
        head.method = line.substr(0, sp1);
        head.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        const std::string version = line.substr(sp2 + 1);
        if (head.method.empty() || head.target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0") ||
            !std::all_of(head.method.begin(), head.method.end(), [](unsigned char c) { return tokenChar(c); }))
            return false;
        head.path = decodePath(head.target.substr(0, head.target.find('?')));
        return true;
    }

    // One way to tell a body's length, and a body only where the library reads one.
    bool framing(RequestHead& head, EarlyAnswer& refusal) {
        const auto bad = [&](const char* message) {
            refusal = {400, "BAD_REQUEST", message};
            return false;
        };
        const auto te = head.headers.equal_range("Transfer-Encoding");
        const auto cl = head.headers.equal_range("Content-Length");
        const bool hasTe = te.first != te.second, hasCl = cl.first != cl.second;
        if (hasTe && hasCl) return bad("The request is not valid.");
        if (hasTe) {
            if (std::next(te.first) != te.second || !equalsNoCase(te.first->second, "chunked"))
                return bad("The request is not valid.");
            head.chunked = true;
        }
        for (auto it = cl.first; it != cl.second; ++it) {
            const std::string& v = it->second;
            if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
                return bad("The request is not valid.");
            const uint64_t n = std::stoull(v);
            if (it != cl.first && n != head.length) return bad("The request is not valid.");
            head.length = n;
        }
        // The library reads a body only for these; any other's body would be read as the
        // next request.
        const bool bodied = head.method == "POST" || head.method == "PUT" || head.method == "PATCH" ||
                            head.method == "DELETE";
        if (!bodied && (head.chunked || head.length > 0)) return bad("This request cannot carry a body.");
        if (bodied && !hasTe && !hasCl) declareNoBody();
        return true;
    }

    int fd_;
    SSL* ssl_ = nullptr;
    int readTimeoutMs_, writeTimeoutMs_;
    const GuardSettings& settings_;
    std::string buf_;
    size_t off_ = 0;
    size_t headLen_ = 0, headLeft_ = 0;
    uint64_t bodyRead_ = 0, bodyMax_ = 0;
    Clock::time_point start_;
    bool broken_ = false;
    bool fatal_ = false;
    bool chunked_ = false;
    bool sniff_ = false;
    int status_ = 0;
};

void writeEarly(GuardedStream& s, const RequestHead& head, const EarlyAnswer& a) {
    const std::string body =
        nlohmann::json{{"message", a.message}, {"code", a.code}}.dump(-1, ' ', false,
                                                                     nlohmann::json::error_handler_t::replace);
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + reasonOf(a.status) +
                      "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (head.method != "HEAD") out += body;
    s.writeAll(out.data(), out.size());
}

// How long a connection whose body was left unread is drained before it is closed,
// whatever length it declared: a client sending at a usual speed has sent a refused
// push by then; one that trickles holds its thread (and its address's slot) no longer.
constexpr int kDrainMs = 5000;

// Readies the close of a connection whose client may still be sending: the answer goes
// first, then what arrives is read and dropped, up to `most` bytes while it keeps coming
// (a pause of `idleMs` ends it) and until `until`, so that closing with unread bytes (a
// reset) does not destroy the answer before the client has read it. A client that sends
// its whole body before it reads (most do) gets the answer after the body. The caller
// closes the socket.
void drainForClose(int fd, int idleMs, uint64_t most = 0, Clock::time_point until = Clock::now()) {
    ::shutdown(fd, SHUT_WR);
    // What has arrived already goes in any case.
    char drop[16 * 1024];
    for (int i = 0; i < 64 && ::recv(fd, drop, sizeof drop, MSG_DONTWAIT) > 0; ++i) {
    }
    uint64_t drained = 0;
    const uint64_t cap = std::max<uint64_t>(most, uint64_t(4) << 20);
    while (drained < cap && idleMs > 0) {
        const int left = std::min(idleMs, msUntil(until));
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) break;
        const ssize_t n = ::recv(fd, drop, sizeof drop, 0);
        if (n <= 0) break;
        drained += uint64_t(n);
    }
}

using TlsConnection = std::unique_ptr<SSL, decltype(&SSL_free)>;

// The TLS handshake of a new connection, whole within the handshake time of its start;
// null when it fails or runs out of time, or when the server stops. Until the client's
// first byte the connection is idle, and gives its thread up as a kept-alive one does
// when a connection waits for one.
TlsConnection acceptTls(int fd, const GuardSettings& s, const std::function<bool()>& running) {
    TlsConnection none(nullptr, &SSL_free);
    const auto from = Clock::now();
    const auto until = from + std::chrono::milliseconds(s.handshakeTimeoutMs);
    const auto yieldAt = from + std::chrono::milliseconds(s.yieldIdleMs);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (;;) {
        const int left = msUntil(until);
        if (!running() || left <= 0) return none;
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, std::min(left, 100));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return none;
        if (rc > 0) break;
        if (s.threadsWanted && Clock::now() >= yieldAt && s.threadsWanted()) return none;
    }
    TlsConnection ssl(SSL_new(s.tls.get()), &SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return none;
    for (;;) {
        ERR_clear_error();
        const int r = SSL_accept(ssl.get());
        if (r == 1) return ssl;
        const int e = SSL_get_error(ssl.get(), r);
        const short wait = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        const int left = msUntil(until);
        if (wait == 0 || left <= 0) return none;
        pollfd p{fd, wait, 0};
        const int rc = ::poll(&p, 1, left);
        if (rc < 0 && errno != EINTR) return none;
    }
}

}  // namespace

std::shared_ptr<SSL_CTX> tlsContext(const std::string& certFile, const std::string& keyFile) {
    std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
    if (!ctx) throw std::runtime_error("TLS cannot be set up");
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // A client's renegotiation costs the server a handshake each time it asks.
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx.get()) != 1) {
        ERR_clear_error();
        throw std::runtime_error("the TLS certificate or key cannot be used");
    }
    return ctx;
}

GuardedServer::GuardedServer(GuardSettings settings) : settings_(std::move(settings)) {}

bool GuardedServer::capped(const std::string& address) const {
    return settings_.connectionsPerAddress > 0 &&
           std::find(settings_.uncapped.begin(), settings_.uncapped.end(), address) == settings_.uncapped.end();
}

bool GuardedServer::takeSlot(const std::string& key) {
    std::lock_guard lock(slotsMutex_);
    int& n = slots_[key];
    if (n >= settings_.connectionsPerAddress) {
        if (n == 0) slots_.erase(key);
        return false;
    }
    ++n;
    return true;
}

void GuardedServer::dropSlot(const std::string& key) {
    std::lock_guard lock(slotsMutex_);
    const auto it = slots_.find(key);
    if (it != slots_.end() && --it->second <= 0) slots_.erase(it);
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    const int readMs = int(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
    const int writeMs = int(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
    // A send to a client that reads nothing ends with the write time-out too.
    timeval sendTimeout{std::max(writeMs, 1) / 1000, (std::max(writeMs, 1) % 1000) * 1000};
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    GuardedStream strm(sock, std::max(readMs, 1), std::max(writeMs, 1), settings_);
    const std::string address = canonicalAddress(addressOf(sock, true, nullptr));
    // A slot of the caps, given back when the answer that ends its use goes out: a client
    // that reads it and connects again at once finds its slot free.
    struct Slot {
        GuardedServer& s;
        std::string key;  // "" when none is held
        void release() {
            if (!key.empty()) s.dropSlot(key);
            key.clear();
        }
        ~Slot() { release(); }
    };
    const bool capped = this->capped(address);
    // A trusted proxy carries many clients' requests: each of those holds a slot of its
    // client's (the forwarded address) while it is served.
    const bool proxied = !capped && settings_.connectionsPerAddress > 0;
    Slot slot{*this, capped ? addressBlock(address) : std::string()};
    if (capped && !takeSlot(slot.key)) {
        slot.key.clear();
        RequestHead none;
        none.remoteAddr = address;
        none.start = Clock::now();
        // Through TLS the answer would cost a handshake first: the connection is only closed.
        if (!settings_.tls)
            writeEarly(strm, none,
                       {503, "BUSY", "Too many connections from this address. Try again in a minute."});
        if (logEarly) logEarly(none, 503);
        // No lingering here: a flood of such connections must not hold threads.
        drainForClose(sock, 0);
        ::close(sock);
        return false;
    }
    Slot forwarded{*this, {}};
    // A request whose body is still unread when its answer goes out keeps its slots until
    // the drain has closed the connection: else one address could hold a thread for each
    // refusal it draws, past its cap.
    strm.onAnswer = [&](bool closes) {
        if (!strm.bodyDone()) return;
        forwarded.release();
        if (closes) slot.release();
    };

    const auto running = [this] { return svr_sock_ != INVALID_SOCKET; };
    TlsConnection tls(nullptr, &SSL_free);
    if (settings_.tls) {
        tls = acceptTls(sock, settings_, running);
        if (!tls) {
            slot.release();
            ::close(sock);
            return false;
        }
        strm.useTls(tls.get());
    }
    bool ret = false;
    bool linger = false;
    // A refused request's declared body, which the client may still be sending.
    uint64_t unread = 0;
    for (size_t left = std::max<size_t>(1, keep_alive_max_count_); left > 0; --left) {
        if (!strm.awaitRequest(int(keep_alive_timeout_sec_ * 1000), running, settings_.threadsWanted,
                               settings_.yieldIdleMs))
            break;
        RequestHead head;
        head.remoteAddr = address;
        EarlyAnswer refusal{};
        const auto read = strm.readHead(head, refusal);
        if (read == GuardedStream::Head::gone) break;
        uint64_t cap = 0;
        if (read == GuardedStream::Head::ok && proxied) {
            std::vector<std::string> chain;
            const auto xff = head.headers.equal_range("X-Forwarded-For");
            for (auto it = xff.first; it != xff.second; ++it) chain.push_back(it->second);
            const std::string client = clientAddress(address, chain, settings_.uncapped);
            // A request the proxy forwards for nobody (its own) counts for nobody.
            if (client != address) {
                if (takeSlot(addressBlock(client)))
                    forwarded.key = addressBlock(client);
                else
                    refusal = {503, "BUSY", "Too many connections from this address. Try again in a minute."};
            }
        }
        if (read == GuardedStream::Head::ok && refusal.status == 0) {
            cap = bodyCap ? bodyCap(head) : 0;
            if (!head.chunked && head.length > cap) {
                refusal = {413, "TOO_LARGE", "The request is too large."};
            } else if (admit) {
                if (auto r = admit(head)) refusal = std::move(*r);
            }
        }
        if (refusal.status != 0) {
            writeEarly(strm, head, refusal);
            if (logEarly) logEarly(head, refusal.status);
            linger = true;
            // Up to what a route takes at most, in a few seconds at most.
            unread = std::min<uint64_t>(head.length, uint64_t(64) << 20);
            break;
        }
        // A chunked body has framing around its bytes; its cap is checked again on the
        // bytes themselves, as the route reads them.
        strm.beginRequest(head.chunked ? cap + cap / 8 + 4096 : head.length, head.chunked, head.start);
        bool closed = false;
        ret = process_request(strm, left == 1, closed, nullptr);
        forwarded.release();
        if (!ret || closed) break;
        if (!strm.finished(head)) {
            linger = true;
            break;
        }
    }
    // The close_notify, unless TLS itself failed (then none may be sent).
    if (tls && !strm.tlsFailed()) {
        ERR_clear_error();
        SSL_shutdown(tls.get());
    }
    if (linger) {
        // The slots are held while the client may still be sending, and given back once
        // the connection is closed.
        drainForClose(sock, 2000, unread, Clock::now() + std::chrono::milliseconds(kDrainMs));
        forwarded.release();
        slot.release();
        ::close(sock);
    } else {
        // Free before the close, which the client may see before anything else.
        forwarded.release();
        slot.release();
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
    return ret;
}

}  // namespace tankora::server
