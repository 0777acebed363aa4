#pragma once
// The window frame in the user's light or dark theme (Windows only): the registry's
// AppsUseLightTheme, read again each time, decides through frameShouldBeDark.
#include <windows.h>

#include <optional>

#include "host/win/theme_rule.h"

namespace win {

// Where Windows keeps the setting, under HKEY_CURRENT_USER.
inline constexpr const wchar_t* kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const wchar_t* kAppsUseLightTheme = L"AppsUseLightTheme";

// A 32-bit number under HKEY_CURRENT_USER\<key>, accepted only as REG_DWORD.
DwordRead readUserDword(const wchar_t* key, const wchar_t* name);

// Applies frameShouldBeDark(the setting) to the window's frame and answers it: nullopt
// when the setting could not be read and the frame was left alone. Run at creation and
// again on WM_DWMCOLORIZATIONCOLORCHANGED and on a WM_SETTINGCHANGE for
// "ImmersiveColorSet", so a change of theme reaches an open window.
std::optional<bool> applyThemeMode(HWND window);
// The same with the setting read from another place (tests).
std::optional<bool> applyThemeMode(HWND window, const DwordRead& setting);

// Whether `message` (with its lParam) tells that the theme may have changed.
bool isThemeChange(UINT message, LPARAM lParam);

}  // namespace win
