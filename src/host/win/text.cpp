#include "host/win/text.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace win {

std::string toUtf8(const wchar_t* text) {
    if (!text) return {};
    int units = 0;
    while (units < int(kMaxUtf16Units) && text[units] != 0) ++units;
    // Size 0: the text is empty or is not valid UTF-16.
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(size_t(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, out.data(), size, nullptr, nullptr) !=
        size)
        return {};
    return out;
}

std::vector<std::string> argumentsOf(const wchar_t* commandLine) {
    std::vector<std::string> out;
    if (!commandLine) return out;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &count);
    if (!argv) return out;
    for (int i = 1; i < count; ++i) out.push_back(toUtf8(argv[i]));
    LocalFree(argv);
    return out;
}

std::vector<std::string> entryArguments() {
    return argumentsOf(GetCommandLineW());
}

}  // namespace win
