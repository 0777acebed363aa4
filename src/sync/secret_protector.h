#pragma once
// The operating system's protection of a secret at rest for the signed-in user (on
// Windows the user's data protection). The sync layer only knows this interface; the
// host gives the system's at start (token_store::setProtector).
#include <optional>
#include <string>
#include <string_view>

namespace tankora {

class SecretProtector {
  public:
    virtual ~SecretProtector() = default;
    // A blob only this user can open again; none when the system refused.
    virtual std::optional<std::string> protect(std::string_view plain) const = 0;
    // The text a blob of protect() holds; none when it is no such blob, is damaged, or
    // belongs to another user.
    virtual std::optional<std::string> unprotect(std::string_view blob) const = 0;
};

}  // namespace tankora
