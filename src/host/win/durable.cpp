#include "host/win/durable.h"

#include <windows.h>

namespace win {
namespace {

unsigned long flushOpened(const std::wstring& path, DWORD flags) {
    // Shared for reading, writing and deleting: a flush must not fail because the app's
    // own database connection or a reader still has the file open.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    const unsigned long error = FlushFileBuffers(h) ? 0 : GetLastError();
    CloseHandle(h);
    return error;
}

}  // namespace

unsigned long flushFile(const std::wstring& path) {
    return flushOpened(path, FILE_ATTRIBUTE_NORMAL);
}

unsigned long moveDurably(const std::wstring& from, const std::wstring& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    return GetLastError();
}

unsigned long flushFolder(const std::wstring& path) {
    return flushOpened(path, FILE_FLAG_BACKUP_SEMANTICS);
}

}  // namespace win
