#pragma once
// Who a request comes from, for the limits and the access log, when the server may sit
// behind reverse proxies.
#include <string>
#include <vector>

namespace tankora::server {

// The address in one canonical spelling ("::ffff:10.0.0.1" is "10.0.0.1", IPv6 in its
// short form); "" when `text` is no IP address.
std::string canonicalAddress(const std::string& text);

// What the per-address caps count for `canonical`: an IPv4 address itself, an IPv6
// address's /64 ("2001:db8:1:2::/64"), the block one subscriber is given, so that a client
// cannot multiply its allowance over its own addresses.
std::string addressBlock(const std::string& canonical);

// `connecting` itself, unless it is one of `trusted` (canonical spellings): then the
// X-Forwarded-For chain (`forwarded`, the header's values in order) is read from its
// end, where each proxy appends the address it saw, past the trusted hops, and the
// first address no trusted proxy has is the client. Entries left of it were written by
// the client and are never believed. A chain that ends in something that is no address
// stops at the last trusted hop seen.
std::string clientAddress(const std::string& connecting, const std::vector<std::string>& forwarded,
                          const std::vector<std::string>& trusted);

}  // namespace tankora::server
