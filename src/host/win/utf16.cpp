#include "host/win/utf16.h"

namespace win {
namespace {

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string toUtf8(const char16_t* text) {
    if (!text) return {};
    std::size_t n = 0;
    while (n < kMaxUtf16Units && text[n] != 0) ++n;

    std::string out;
    out.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = text[i];
        if (isHigh(u)) {
            // A high surrogate whose partner lies beyond the cut is unpaired too.
            if (i + 1 >= n || !isLow(text[i + 1])) return {};
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            append(out, c);
            ++i;
        } else if (isLow(u)) {
            return {};
        } else {
            append(out, u);
        }
    }
    return out;
}

}  // namespace win
