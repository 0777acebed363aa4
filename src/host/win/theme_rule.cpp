#include "host/win/theme_rule.h"

namespace win {

std::optional<bool> frameShouldBeDark(const DwordRead& appsUseLightTheme) {
    if (appsUseLightTheme.status != DwordRead::Status::value) return std::nullopt;
    return appsUseLightTheme.value == 0;
}

}  // namespace win
