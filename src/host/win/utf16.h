#pragma once
// The host's one rule for turning UTF-16 text from the system (command-line arguments)
// into UTF-8: at most kMaxUtf16Units units are taken, and text that is not valid UTF-16
// (an unpaired surrogate, also one left by that cut) becomes the empty text. Plain C++, so
// the rule is checked on every platform; on Windows win/text.h does the same through
// WideCharToMultiByte, and the Windows tests hold the two to the same answers.
#include <cstddef>
#include <string>

namespace win {

// The most UTF-16 units taken from one text (0x7FFF).
inline constexpr std::size_t kMaxUtf16Units = 32767;

// `text` runs to its terminating zero; null gives the empty text.
std::string toUtf8(const char16_t* text);

}  // namespace win
