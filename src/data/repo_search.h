#pragma once
// The LIKE pattern of the selling side's searches (sales, customers). The typed text is
// bound as a parameter; its wildcard characters are escaped so that "50%" or "a_b" match
// only themselves. Use with ESCAPE '\' in the SQL.
#include <QString>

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

}  // namespace tankora::repo_search
