#include "crypto.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tankora::server::crypto {
namespace {

unsigned long long opsLimit(bool fast) {
    return fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
}
size_t memLimit(bool fast) {
    return fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

}  // namespace

void init() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
}

std::string hashPassword(const std::string& password, bool fast) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), opsLimit(fast), memLimit(fast)) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool verifyPassword(const std::string& hash, const std::string& password) {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

namespace {

// The memory (KiB) and passes of an Argon2id hash text ("$argon2id$v=19$m=65536,t=2,p=1$...").
bool costOf(const std::string& hash, unsigned long long& kib, unsigned long long& passes) {
    int version = 0, lanes = 0;
    return std::sscanf(hash.c_str(), "$argon2id$v=%d$m=%llu,t=%llu,p=%d$", &version, &kib, &passes, &lanes) ==
           4;
}

}  // namespace

bool needsRehash(const std::string& hash, bool fast) {
    if (crypto_pwhash_str_needs_rehash(hash.c_str(), opsLimit(fast), memLimit(fast)) == 0) return false;
    // Only ever up: a hash made at a higher cost than the configured one keeps it, so a
    // server started once with the tests' cheap hash does not weaken real ones.
    unsigned long long kib = 0, passes = 0;
    if (!costOf(hash, kib, passes)) return !fast;
    return kib <= memLimit(fast) / 1024 && passes <= opsLimit(fast);
}

const std::string& dummyHash(bool fast) {
    static const std::string fastHash = hashPassword(newToken(), true);
    static const std::string slowHash = fast ? std::string() : hashPassword(newToken(), false);
    return fast ? fastHash : slowHash;
}

std::string newToken() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

std::string sha256(const std::string& data) {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

std::string hmac(const std::string& key, const std::string& message) {
    unsigned char out[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size());
    crypto_auth_hmacsha256_final(&st, out);
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

bool equal(const std::string& a, const std::string& b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sixDigits() {
    char out[8];
    std::snprintf(out, sizeof out, "%06u", randombytes_uniform(1000000));
    return out;
}

namespace {

constexpr size_t kSecretSize = 32;

// The secret in `path`; std::nullopt when there is no such file.
std::optional<std::string> readSecret(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw std::runtime_error("cannot read the secret file " + path + ": " + std::strerror(errno));
    }
    std::string secret(kSecretSize + 1, '\0');
    const ssize_t n = ::read(fd, secret.data(), secret.size());
    ::close(fd);
    if (n != ssize_t(kSecretSize)) throw std::runtime_error("the secret file " + path + " is not 32 bytes");
    secret.resize(kSecretSize);
    return secret;
}

}  // namespace

std::string loadOrCreateSecret(const std::string& path) {
    if (auto secret = readSecret(path)) return *secret;
    // Written whole under a name of its own and then put in place only if no file is there
    // yet: processes started together each make one, the first to land wins, and every one
    // reads the winner's back, never a half-written file.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) throw std::runtime_error("cannot make the secret file " + path + ": " + std::strerror(errno));
    std::vector<unsigned char> secret(kSecretSize);
    randombytes_buf(secret.data(), kSecretSize);
    const bool written = ::write(fd, secret.data(), kSecretSize) == ssize_t(kSecretSize) && ::fsync(fd) == 0;
    ::close(fd);
    int placed = written ? ::link(tmp.c_str(), path.c_str()) : -1;
    // A file system without hard links: a rename that never replaces.
    if (written && placed != 0 && errno != EEXIST)
        placed = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    const int why = errno;
    ::unlink(tmp.c_str());
    if (!written) throw std::runtime_error("cannot write the secret file " + path);
    if (placed != 0 && why != EEXIST)
        throw std::runtime_error("cannot make the secret file " + path + ": " + std::strerror(why));
    if (placed == 0) {
        // The new name itself is made durable with its folder.
        const std::string folder =
            path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
        if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    if (auto winner = readSecret(path)) return *winner;
    throw std::runtime_error("the secret file " + path + " went away while it was made");
}

}  // namespace tankora::server::crypto
