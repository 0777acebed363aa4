// What the program sets up before the app: the COM apartment, single-threaded (entering
// the other model is refused while it holds), left once, and never left for a thread
// that was already in another model; and libraries loaded by name no longer found in
// the working folder.
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <string>

#include "host/win/process.h"
#include "win_check.h"

namespace {

void apartmentIsSingleThreaded() {
    {
        win::ComApartment com;
        WCHECK(com.entered());
        // The thread is in the single-threaded apartment: the other model is refused.
        const HRESULT mta = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        WCHECK(mta == RPC_E_CHANGED_MODE);
        if (SUCCEEDED(mta)) CoUninitialize();
        com.leave();
        WCHECK(!com.entered());
        com.leave();  // a second leave does nothing
    }
    // Left: the thread may now enter the other model.
    const HRESULT mta = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    WCHECK(mta == S_OK);
    if (SUCCEEDED(mta)) {
        // A thread already in another model keeps it and is not left by the object.
        {
            win::ComApartment com;
            WCHECK(!com.entered());
        }
        const HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        WCHECK(again == S_FALSE);
        if (SUCCEEDED(again)) CoUninitialize();
        CoUninitialize();
    }
}

// A library beside the program is found by name, one in the working folder no more.
void librariesNotFromTheWorkingFolder() {
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    WCHECK(n > 0 && n < MAX_PATH);
    std::wstring dir(exe, n);
    dir.resize(dir.find_last_of(L'\\') + 1);
    // The build puts the library into planted\ below this program's folder.
    const std::wstring source = dir + L"planted\\planted.dll";
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    const std::wstring work =
        std::wstring(tmp) + L"tankora-planted-" + std::to_wstring(GetCurrentProcessId());
    WCHECK(CreateDirectoryW(work.c_str(), nullptr));
    const std::wstring copy = work + L"\\tankora_planted.dll";
    WCHECK(CopyFileW(source.c_str(), copy.c_str(), FALSE));
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    WCHECK(SetCurrentDirectoryW(work.c_str()));

    // Found in the working folder while it is searched: the test can see the difference.
    HMODULE found = LoadLibraryW(L"tankora_planted.dll");
    WCHECK(found != nullptr);
    if (found) FreeLibrary(found);

    WCHECK(win::keepLibrariesOutOfTheWorkingFolder());
    HMODULE planted = LoadLibraryW(L"tankora_planted.dll");
    WCHECK(planted == nullptr);
    if (planted) FreeLibrary(planted);
    // System libraries still load by name.
    HMODULE system = LoadLibraryW(L"version.dll");
    WCHECK(system != nullptr);
    if (system) FreeLibrary(system);

    SetCurrentDirectoryW(before);
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(work.c_str());
}

}  // namespace

int main() {
    return wintest::runAll({
        {"apartmentIsSingleThreaded", apartmentIsSingleThreaded},
        {"librariesNotFromTheWorkingFolder", librariesNotFromTheWorkingFolder},
    });
}
