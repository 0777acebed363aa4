#include "client_address.h"

#include <arpa/inet.h>

#include <algorithm>

namespace tankora::server {
namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool isTrusted(const std::string& address, const std::vector<std::string>& trusted) {
    return std::find(trusted.begin(), trusted.end(), address) != trusted.end();
}

}  // namespace

std::string canonicalAddress(const std::string& text) {
    std::string t = trim(text);
    // "[::1]" as some proxies write it.
    if (t.size() > 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
    char out[INET6_ADDRSTRLEN];
    in_addr v4{};
    if (inet_pton(AF_INET, t.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, out, sizeof out);
    in6_addr v6{};
    if (inet_pton(AF_INET6, t.c_str(), &v6) != 1) return "";
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::copy_n(v6.s6_addr + 12, 4, reinterpret_cast<unsigned char*>(&v4));
        return inet_ntop(AF_INET, &v4, out, sizeof out);
    }
    return inet_ntop(AF_INET6, &v6, out, sizeof out);
}

std::string addressBlock(const std::string& canonical) {
    in6_addr v6{};
    if (canonical.find(':') == std::string::npos || inet_pton(AF_INET6, canonical.c_str(), &v6) != 1)
        return canonical;
    std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
    char out[INET6_ADDRSTRLEN];
    return std::string(inet_ntop(AF_INET6, &v6, out, sizeof out)) + "/64";
}

std::string clientAddress(const std::string& connecting, const std::vector<std::string>& forwarded,
                          const std::vector<std::string>& trusted) {
    std::string hop = canonicalAddress(connecting);
    if (hop.empty()) hop = connecting;
    if (trusted.empty() || !isTrusted(hop, trusted)) return hop;
    std::vector<std::string> chain;
    for (const std::string& value : forwarded) {
        size_t from = 0;
        for (;;) {
            const size_t comma = value.find(',', from);
            chain.push_back(
                value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const std::string address = canonicalAddress(*it);
        if (address.empty()) break;
        hop = address;
        if (!isTrusted(address, trusted)) break;
    }
    return hop;
}

}  // namespace tankora::server
