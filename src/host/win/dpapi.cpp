#include "host/win/dpapi.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <limits>

namespace win {
namespace {

bool fits(std::string_view s) {
    return s.size() <= std::numeric_limits<DWORD>::max();
}

DATA_BLOB blobOf(std::string_view s) {
    DATA_BLOB b;
    b.cbData = static_cast<DWORD>(s.size());
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(s.data()));
    return b;
}

// Copies the system's buffer out and frees it; `secret` wipes it first, as it holds
// the plain text.
std::string take(DATA_BLOB& out, bool secret) {
    std::string s(reinterpret_cast<const char*>(out.pbData), out.cbData);
    if (secret && out.pbData) SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return s;
}

}  // namespace

std::optional<std::string> protectForUser(std::string_view plain) {
    if (!fits(plain)) return std::nullopt;
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return take(out, false);
}

std::optional<std::string> unprotectForUser(std::string_view blob) {
    if (!fits(blob) || blob.empty()) return std::nullopt;
    DATA_BLOB in = blobOf(blob);
    DATA_BLOB out{};
    // Fails on a blob of another user, or one whose bytes were changed (its integrity
    // check no longer matches).
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return take(out, true);
}

}  // namespace win
