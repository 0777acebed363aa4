#pragma once
// Whether the window frame follows the dark theme, from the user's AppsUseLightTheme
// setting. Plain C++ without Windows headers, so the rule is checked on every platform;
// win/dark_frame.h reads the registry and applies the answer on Windows.
#include <cstdint>
#include <optional>

namespace win {

// What reading a 32-bit registry value gave.
struct DwordRead {
    enum class Status {
        value,      // a REG_DWORD of four bytes: `value` holds it
        missing,    // no such key or value
        wrongType,  // the value exists with another type (text, 64-bit, binary, ...)
        failed,     // any other failure (access denied, ...)
    };
    Status status = Status::missing;
    std::uint32_t value = 0;

    static DwordRead of(std::uint32_t v) { return {Status::value, v}; }
};

// nullopt: leave the frame as the system draws it (the setting could not be read);
// true: dark (apps use the dark theme, the value is 0); false: light (any other number).
std::optional<bool> frameShouldBeDark(const DwordRead& appsUseLightTheme);

}  // namespace win
