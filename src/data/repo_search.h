#pragma once
// The LIKE pattern of the selling side's searches (sales, customers). The typed text is
// bound as a parameter; its wildcard characters are escaped so that "50%" or "a_b" match
// only themselves. Use with ESCAPE '\' in the SQL.
#include <QString>

#include <string>

namespace tankora::repo_search {

// "%" + `text` with \, % and _ escaped + "%".
inline QString containsPattern(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('%');
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('%');
    return out;
}

// SQLite refuses a LIKE pattern beyond 50,000 bytes, and a search box holds up to 32,767
// characters. A text too long for LIKE is matched with instr() on lower-cased values:
// the same test (contains it, ASCII letters in any case) without the limit.
inline constexpr qsizetype kMaxLikeBytes = 50000;

// The condition "a column contains the search text" and the value to bind for it.
struct Contains {
    bool plain = false;  // instr() on the text itself rather than LIKE on its pattern
    QString value;
    // The condition on `column`, with the value bound as parameter `param` ("?2").
    std::string on(const std::string& column, const std::string& param) const {
        return plain ? "instr(lower(" + column + "), lower(" + param + ")) > 0"
                     : column + " LIKE " + param + " ESCAPE '\\'";
    }
};

inline Contains contains(const QString& text) {
    QString pattern = containsPattern(text);
    if (pattern.toUtf8().size() <= kMaxLikeBytes) return {false, std::move(pattern)};
    return {true, text};
}

}  // namespace tankora::repo_search
