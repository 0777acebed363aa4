#pragma once
// Files for the Windows layer's tests: a new folder of the test's own in the temporary
// folder, and a file's whole content written and read back.
// clang-format off
#include <windows.h>
// clang-format on

#include <string>

#include "win_check.h"

namespace wintest {

// A new empty folder in the temporary folder, its name beginning with `prefix`, removed
// with what it holds.
struct Folder {
    std::wstring path;
    explicit Folder(const wchar_t* prefix) {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        path = std::wstring(tmp) + prefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64());
        WCHECK(CreateDirectoryW(path.c_str(), nullptr));
    }
    ~Folder() {
        WIN32_FIND_DATAW found;
        const HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..") DeleteFileW((path + L"\\" + name).c_str());
            } while (FindNextFileW(h, &found));
            FindClose(h);
        }
        RemoveDirectoryW(path.c_str());
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::wstring file(const wchar_t* name) const { return path + L"\\" + name; }
};

inline bool put(const std::wstring& path, const std::string& bytes) {
    const HANDLE f =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    const bool ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &wrote, nullptr) && wrote == bytes.size();
    CloseHandle(f);
    return ok;
}

// The file's content; empty when it cannot be opened for reading beside a reader.
inline std::string contentOf(const std::wstring& path) {
    const HANDLE f =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(f);
    return out;
}

inline bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace wintest
