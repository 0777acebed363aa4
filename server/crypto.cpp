#include "crypto.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

bool needsRehash(const std::string& hash, bool fast) {
    return crypto_pwhash_str_needs_rehash(hash.c_str(), opsLimit(fast), memLimit(fast)) != 0;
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

std::string loadOrCreateSecret(const std::string& path) {
    constexpr size_t kSize = 32;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error("cannot make the secret file " + path + ": " + std::strerror(errno));
        std::vector<unsigned char> secret(kSize);
        randombytes_buf(secret.data(), kSize);
        const bool ok = ::write(fd, secret.data(), kSize) == ssize_t(kSize) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) throw std::runtime_error("cannot write the secret file " + path);
        return std::string(secret.begin(), secret.end());
    }
    if (fd < 0) throw std::runtime_error("cannot read the secret file " + path + ": " + std::strerror(errno));
    std::string secret(kSize + 1, '\0');
    const ssize_t n = ::read(fd, secret.data(), secret.size());
    ::close(fd);
    if (n != ssize_t(kSize)) throw std::runtime_error("the secret file " + path + " is not 32 bytes");
    secret.resize(kSize);
    return secret;
}

}  // namespace tankora::server::crypto
