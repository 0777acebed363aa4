#pragma once
// UTF-16 text from Windows as UTF-8 (Windows only), by the rule of win/utf16.h, and the
// program's command-line arguments read with it.
#include <string>
#include <vector>

#include "host/win/utf16.h"

namespace win {

// WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS) over at most kMaxUtf16Units units:
// null, empty or invalid text gives the empty text.
std::string toUtf8(const wchar_t* text);

// The arguments of `commandLine` after the program's name, split as CommandLineToArgvW
// splits them, each through toUtf8 (so one that is not valid UTF-16 is empty). A line
// that cannot be split gives none.
std::vector<std::string> argumentsOf(const wchar_t* commandLine);
// argumentsOf(GetCommandLineW()).
std::vector<std::string> entryArguments();

}  // namespace win
