#include "host/win/process.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

namespace win {
namespace {

// Whether the C run time's stream writes anywhere: a GUI program started from a console
// has no standard handles unless they were redirected.
bool writable(FILE* stream) {
    const int fd = _fileno(stream);
    if (fd < 0) return false;
    const intptr_t h = _get_osfhandle(fd);
    return h != -1 && h != -2;
}

// Reopens `stream` on the console; when that fails, makes its descriptor `fd` a copy of
// standard output's.
void toConsole(FILE* stream, int fd) {
    FILE* f = nullptr;
    if (freopen_s(&f, "CONOUT$", "w", stream) != 0 || !f) _dup2(_fileno(stdout), fd);
}

}  // namespace

bool openDebugConsole() {
    if (!AllocConsole()) return false;
    toConsole(stdout, 1);
    toConsole(stderr, 2);
    // C++ streams and C stdio reach the console in the order they were written.
    std::ios::sync_with_stdio(true);
    return true;
}

Console startDiagnosticsConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!writable(stdout)) toConsole(stdout, 1);
        if (!writable(stderr)) toConsole(stderr, 2);
        std::ios::sync_with_stdio(true);
        return Console::attached;
    }
    if (IsDebuggerPresent() && openDebugConsole()) return Console::opened;
    return Console::none;
}

bool keepLibrariesOutOfTheWorkingFolder() {
    // The program's folder and the system's only (the PATH goes too): Qt loads its
    // plug-ins by full path, and what they need lies beside the program.
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) != FALSE;
}

ComApartment::ComApartment() {
    // S_FALSE (already entered on this thread) is balanced by leave() as well.
    entered_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ComApartment::~ComApartment() {
    leave();
}

void ComApartment::leave() {
    if (!entered_) return;
    entered_ = false;
    CoUninitialize();
}

}  // namespace win
