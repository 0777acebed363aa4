#pragma once
// Passwords, tokens, e-mail codes and the server secret, all on libsodium.
#include <string>

namespace tankora::server::crypto {

// Throws when libsodium cannot start.
void init();

// Argon2id at libsodium's interactive limits, or at its minimum when `fast` (tests).
std::string hashPassword(const std::string& password, bool fast);
bool verifyPassword(const std::string& hash, const std::string& password);
// Whether `hash` is to be made again at the configured cost: only when that is no lower
// than its own in memory and passes.
bool needsRehash(const std::string& hash, bool fast);
// A hash of a random password, verified against when the user is unknown so that a
// log-in takes as long either way.
const std::string& dummyHash(bool fast);

// 32 random bytes, base64url without padding.
std::string newToken();
// SHA-256, as raw bytes: the only form in which tokens are stored.
std::string sha256(const std::string& data);
// HMAC-SHA-256 under `key`, raw bytes.
std::string hmac(const std::string& key, const std::string& message);
bool equal(const std::string& a, const std::string& b);  // constant time
// Six digits, zero-padded.
std::string sixDigits();

// The 32-byte server secret: read from `path`, or made there with mode 0600 on first
// start. Throws when the file cannot be read or made, or has the wrong size.
std::string loadOrCreateSecret(const std::string& path);

}  // namespace tankora::server::crypto
