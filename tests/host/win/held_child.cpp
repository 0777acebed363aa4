// The program tst_win_held starts from a held file: it writes "ran" and each argument it
// was given after the first, one a line in UTF-8, into the file its first argument
// names (written beside it and renamed into place, so a reader never sees half).
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "host/win/text.h"

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv || count < 2) return 2;
    std::string text = "ran\n";
    for (int i = 2; i < count; ++i) text += win::toUtf8(argv[i]) + "\n";
    const std::wstring mark = argv[1];
    const std::wstring part = mark + L".part";
    const HANDLE f =
        CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 3;
    DWORD wrote = 0;
    const bool ok = WriteFile(f, text.data(), DWORD(text.size()), &wrote, nullptr) && wrote == text.size();
    CloseHandle(f);
    LocalFree(argv);
    if (!ok) return 4;
    return MoveFileExW(part.c_str(), mark.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
