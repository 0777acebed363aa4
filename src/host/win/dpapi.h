#pragma once
// The user's own data protection on Windows (CryptProtectData / CryptUnprotectData, never
// with a prompt): a blob made here opens only for the same Windows user. The sign-in
// token's file is kept this way.
#include <optional>
#include <string>
#include <string_view>

namespace win {
std::optional<std::string> protectForUser(std::string_view plain);
std::optional<std::string> unprotectForUser(std::string_view blob);
}  // namespace win
