// The theme setting as the program reads it from the registry: only a REG_DWORD counts,
// a missing key or value or one of another type leaves the frame alone, 0 asks for the
// dark frame and any other number for the light one. The test writes its values under
// a key of its own in HKEY_CURRENT_USER and removes it afterwards.
#include <windows.h>

#include <cstdint>
#include <string>

#include "host/win/dark_frame.h"
#include "win_check.h"

namespace {

const std::wstring kKey = L"Software\\Tankora tests\\theme " + std::to_wstring(GetCurrentProcessId());
const wchar_t* kName = win::kAppsUseLightTheme;

using Status = win::DwordRead::Status;

bool put(DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok =
        RegSetValueExW(key, kName, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

void removeKey() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tankora tests");
}

const char* word(Status s) {
    switch (s) {
        case Status::value:
            return "value";
        case Status::missing:
            return "missing";
        case Status::wrongType:
            return "wrongType";
        case Status::failed:
            return "failed";
    }
    return "?";
}

void readsOnlyDwords() {
    struct Row {
        const char* name;
        DWORD type;  // REG_NONE: the value is not written
        std::string bytes;
        Status status;
        std::uint32_t value;
        int frame;  // -1 left alone, 1 dark, 0 light
    };
    auto dword = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const std::wstring text = L"0";
    const std::string sz(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
    const Row rows[] = {
        {"key absent", REG_NONE, "", Status::missing, 0, -1},
        {"dark (0)", REG_DWORD, dword(0), Status::value, 0, 1},
        {"light (1)", REG_DWORD, dword(1), Status::value, 1, 0},
        {"other number (2)", REG_DWORD, dword(2), Status::value, 2, 0},
        {"all bits set", REG_DWORD, dword(0xFFFFFFFFu), Status::value, 0xFFFFFFFFu, 0},
        {"text \"0\"", REG_SZ, sz, Status::wrongType, 0, -1},
        {"64-bit 0", REG_QWORD, std::string(8, '\0'), Status::wrongType, 0, -1},
        {"four binary bytes", REG_BINARY, dword(0), Status::wrongType, 0, -1},
        {"big-endian 0", REG_DWORD_BIG_ENDIAN, dword(0), Status::wrongType, 0, -1},
        // A REG_DWORD whose data is not four bytes is no 32-bit number either.
        {"REG_DWORD of 8 bytes", REG_DWORD, std::string(8, '\0'), Status::wrongType, 0, -1},
        {"REG_DWORD of 2 bytes", REG_DWORD, std::string(2, '\0'), Status::wrongType, 0, -1},
    };
    for (const Row& r : rows) {
        removeKey();
        if (r.type != REG_NONE) WCHECK(put(r.type, r.bytes.data(), DWORD(r.bytes.size())));
        const win::DwordRead got = win::readUserDword(kKey.c_str(), kName);
        WCOMPARE(std::string(word(got.status)), std::string(word(r.status)), r.name);
        WCOMPARE(got.value, r.value, r.name);
        const auto frame = win::frameShouldBeDark(got);
        WCOMPARE(frame ? int(*frame) : -1, r.frame, r.name);
    }
    removeKey();
}

void valueAbsentUnderAnExistingKey() {
    removeKey();
    const std::uint32_t other = 0;
    HKEY key = nullptr;
    WCHECK(RegCreateKeyExW(HKEY_CURRENT_USER, kKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                           nullptr) == ERROR_SUCCESS);
    if (key) {
        RegSetValueExW(key, L"ColorPrevalence", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&other), 4);
        RegCloseKey(key);
    }
    WCOMPARE(std::string(word(win::readUserDword(kKey.c_str(), kName).status)), std::string("missing"),
             "no value");
    removeKey();
}

// The value is read again each time: a change from 0 to 1 turns the dark frame off.
void followsAChange() {
    removeKey();
    const std::uint32_t zero = 0, one = 1;
    WCHECK(put(REG_DWORD, &zero, 4));
    WCOMPARE(win::frameShouldBeDark(win::readUserDword(kKey.c_str(), kName)), std::optional<bool>(true), "0");
    WCHECK(put(REG_DWORD, &one, 4));
    WCOMPARE(win::frameShouldBeDark(win::readUserDword(kKey.c_str(), kName)), std::optional<bool>(false),
             "1");
    removeKey();
    WCOMPARE(win::frameShouldBeDark(win::readUserDword(kKey.c_str(), kName)), std::optional<bool>(),
             "removed");
}

void themeChangeMessages() {
    const wchar_t* immersive = L"ImmersiveColorSet";
    const wchar_t* policy = L"Policy";
    WCHECK(win::isThemeChange(WM_DWMCOLORIZATIONCOLORCHANGED, 0));
    WCHECK(win::isThemeChange(WM_SETTINGCHANGE, reinterpret_cast<LPARAM>(immersive)));
    WCHECK(!win::isThemeChange(WM_SETTINGCHANGE, reinterpret_cast<LPARAM>(policy)));
    WCHECK(!win::isThemeChange(WM_SETTINGCHANGE, 0));
    WCHECK(!win::isThemeChange(WM_SIZE, 0));
}

}  // namespace

int main() {
    const int code = wintest::runAll({
        {"readsOnlyDwords", readsOnlyDwords},
        {"valueAbsentUnderAnExistingKey", valueAbsentUnderAnExistingKey},
        {"followsAChange", followsAChange},
        {"themeChangeMessages", themeChangeMessages},
    });
    removeKey();
    return code;
}
