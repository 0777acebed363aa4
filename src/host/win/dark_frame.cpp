/*
 * Reads whether the user's apps use the light theme from the current user's registry and sets the
 * window frame's dark-mode attribute to match; isThemeChange tells which window messages call for
 * reading and applying it again.
 */
#include "host/win/dark_frame.h"

#include <dwmapi.h>

#include <cwchar>

namespace win {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, named by the Windows 10 SDKs from build 19041 on; the
// mingw headers may not have it.
constexpr DWORD kUseImmersiveDarkMode = 20;

}  // namespace

DwordRead readUserDword(const wchar_t* key, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS r = RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    switch (r) {
        case ERROR_SUCCESS:
            // A DWORD read of another size counts as the wrong type, never as a value.
            return size == sizeof value ? DwordRead::of(value) : DwordRead{DwordRead::Status::wrongType, 0};
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return {DwordRead::Status::missing, 0};
        case ERROR_UNSUPPORTED_TYPE:
        case ERROR_DATATYPE_MISMATCH:
        case ERROR_MORE_DATA:
            return {DwordRead::Status::wrongType, 0};
        default:
            return {DwordRead::Status::failed, 0};
    }
}

std::optional<bool> applyThemeMode(HWND window, const DwordRead& setting) {
    const std::optional<bool> dark = frameShouldBeDark(setting);
    // Without a decision or without a window nothing is set, and the decision is returned as it
    // stands.
    if (!dark || !window) return dark;
    const BOOL on = *dark ? TRUE : FALSE;
    // Windows before 10 20H1 does not know the attribute; the frame then stays light.
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &on, sizeof on);
    return dark;
}

std::optional<bool> applyThemeMode(HWND window) {
    return applyThemeMode(window, readUserDword(kPersonalizeKey, kAppsUseLightTheme));
}

bool isThemeChange(UINT message, LPARAM lParam) {
    if (message == WM_DWMCOLORIZATIONCOLORCHANGED) return true;
    if (message != WM_SETTINGCHANGE || !lParam) return false;
    // For WM_SETTINGCHANGE, lParam points to the wide name of the changed setting.
    return std::wcscmp(reinterpret_cast<const wchar_t*>(lParam), L"ImmersiveColorSet") == 0;
}

}  // namespace win
