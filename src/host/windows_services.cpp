#include "host/windows_services.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/win/dpapi.h"
#include "sync/secret_protector.h"
#include "sync/token_store.h"

namespace tankora::host {
namespace {

class UserDataProtection : public SecretProtector {
  public:
    std::optional<std::string> protect(std::string_view plain) const override {
        return win::protectForUser(plain);
    }
    std::optional<std::string> unprotect(std::string_view blob) const override {
        return win::unprotectForUser(blob);
    }
};

}  // namespace

void giveWindowsServices() {
    token_store::setProtector(std::make_shared<UserDataProtection>());
}

}  // namespace tankora::host
