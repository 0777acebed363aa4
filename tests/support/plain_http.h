#pragma once
// A bare HTTP/1.1 client on a blocking socket, for the threads of a test or a benchmark:
// no event loop, its connection kept alive until the server closes it, and a bounded wait
// for each answer, so that a server that stops answering shows as a failure, not a hang.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>

namespace tankora::testing {

class PlainHttp {
  public:
    PlainHttp(int port, int answerWithinMs) : port_(port), waitMs_(answerWithinMs) {}
    ~PlainHttp() { drop(); }
    PlainHttp(const PlainHttp&) = delete;
    PlainHttp& operator=(const PlainHttp&) = delete;

    struct Answer {
        int status = 0;  // 0: no connection, or no whole answer in time
        std::string body;
        std::string head;  // the status line and the headers, lower-cased
        double ms = 0;
    };

    // `head` is everything after the request line's path and before the blank line,
    // each header ending in "\r\n".
    Answer send(const std::string& method, const std::string& path, const std::string& head = {},
                const std::string& body = {}) {
        std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + head;
        if (!body.empty())
            request +=
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        request += "\r\n" + body;
        const auto start = std::chrono::steady_clock::now();
        Answer a;
        // A kept-alive connection the server has just closed: once more on a new one.
        for (int attempt = 0; attempt < 2 && a.status == 0; ++attempt) {
            if (fd_ < 0 && !open()) break;
            if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()))
                a = read();
            if (a.status == 0 || closeAfter_) drop();
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(waitMs_)) break;
        }
        a.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return a;
    }

  private:
    bool open() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval tv{waitMs_ / 1000, (waitMs_ % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
        drop();
        return false;
    }
    void drop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        buf_.clear();
        closeAfter_ = false;
    }
    Answer read() {
        Answer a;
        size_t end;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
            if (!more()) return a;
        std::string head = buf_.substr(0, end);
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        size_t length = 0;
        if (const size_t at = head.find("\r\ncontent-length:"); at != std::string::npos)
            length = size_t(std::stoul(head.substr(at + 17)));
        while (buf_.size() < end + 4 + length)
            if (!more()) return a;
        a.body = buf_.substr(end + 4, length);
        buf_.erase(0, end + 4 + length);
        closeAfter_ = head.find("\r\nconnection: close") != std::string::npos;
        a.status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
        a.head = std::move(head);
        return a;
    }
    bool more() {
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf_.append(chunk, size_t(n));
        return true;
    }

    int port_;
    int waitMs_;
    int fd_ = -1;
    bool closeAfter_ = false;
    std::string buf_;
};

}  // namespace tankora::testing
