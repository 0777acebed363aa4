/*
 * Looks up fixed texts by key in the constant table and picks the English or Roman Urdu column for
 * the calling thread, then rewrites phone wording to computer wording while desktop wording is on.
 * The language comes from a thread-local override set by LangScope, else from the process-wide
 * atomic set by setLang, and both are read on every lookup. A worker must therefore create its
 * LangScope before its first t() call. fill replaces "{name}" placeholders in one left-to-right
 * pass, and counted builds on t and has to pick a singular key.
 */
#include "core/strings.h"

#include <array>
#include <atomic>

#include "core/strings_table.h"

namespace tankora::strings {
namespace {

// kNoOverride marks a thread without a LangScope; kEn and kUr are the values g_lang and t_override
// hold.
enum Lang : int { kNoOverride = -1, kEn = 0, kUr = 1 };

// Written on the UI thread, read from any thread (worker jobs format texts too).
std::atomic<int> g_lang{kEn};
// This is the desktop program: texts written for a phone speak of the computer.
std::atomic<bool> g_desktop{true};
// Each thread starts without an override, so a worker follows g_lang until a LangScope sets one.
thread_local int t_override = kNoOverride;

// Only the exact text "ur" selects Urdu; "UR", "ur-PK" or an empty text all give English.
Lang parse(const QString& lang) {
    return lang == QLatin1String("ur") ? kUr : kEn;
}

Lang effective() {
    const int o = t_override;
    return o == kNoOverride ? static_cast<Lang>(g_lang.load(std::memory_order_relaxed))
                            : static_cast<Lang>(o);
}

// Word characters as the regular expression \b sees them without Unicode properties.
bool isWord(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

// The end of the text counts as a boundary, so a trailing "this phone" still matches, while the
// "s" in "this phones" blocks the rewrite.
bool boundaryAt(const QString& s, qsizetype i) {
    return i >= s.size() || !isWord(s.at(i));
}

// A whole word from this list, one blank, then the whole word "phone".
constexpr std::array<QLatin1String, 14> kPhoneLead = {
    QLatin1String("this"), QLatin1String("This"), QLatin1String("the"), QLatin1String("The"),
    QLatin1String("your"), QLatin1String("Your"), QLatin1String("is"),  QLatin1String("Is"),
    QLatin1String("isi"),  QLatin1String("Isi"),  QLatin1String("yeh"), QLatin1String("Yeh"),
    QLatin1String("aik"),  QLatin1String("one")};

// blank is the index of the space before "phone"; walking back over word characters finds the word
// ending there, compared case-sensitively. For "on this phone", blank is 7, start is 3 and the
// word is "this".
bool leadWordBefore(const QString& s, qsizetype blank) {
    qsizetype start = blank;
    while (start > 0 && isWord(s.at(start - 1))) --start;
    const QStringView word = QStringView(s).mid(start, blank - start);
    for (const auto& lead : kPhoneLead)
        if (word == lead) return true;
    return false;
}

QString toQString(std::string_view v) {
    return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}

// A key missing from the table returns the caller's QString when given, else the key decoded from
// UTF-8; a row with an empty Urdu column falls back to English.
QString lookup(std::string_view key, const QString* asGiven) {
    const detail::Entry* e = detail::find(key);
    if (!e) return asGiven ? *asGiven : toQString(key);
    const std::string_view text = effective() == kUr && !e->ur.empty() ? e->ur : e->en;
    QString out = toQString(text);
    // Most texts never mention a phone; skip the scan for them.
    if (g_desktop.load(std::memory_order_relaxed) &&
        (text.find("phone") != std::string_view::npos || text.find("Phone ID") != std::string_view::npos))
        out = rewriteForDesktop(out);
    return out;
}

}  // namespace

// The first pass replaces only the five letters after the blank, so "Keep this phone on" becomes
// "Keep this computer on"; the search resumes past the match, and the inserted word never matches
// " phone". The second pass needs no lead word but is case-sensitive, so "phone id" stays.
QString rewriteForDesktop(const QString& text) {
    static const QString kPhone = QStringLiteral(" phone");
    static const QString kPhoneId = QStringLiteral("Phone ID");
    QString out = text;
    for (qsizetype i = out.indexOf(kPhone); i >= 0; i = out.indexOf(kPhone, i + 1)) {
        if (boundaryAt(out, i + kPhone.size()) && leadWordBefore(out, i))
            out.replace(i + 1, 5, QStringLiteral("computer"));
    }
    for (qsizetype i = out.indexOf(kPhoneId); i >= 0; i = out.indexOf(kPhoneId, i + 1)) {
        if ((i == 0 || !isWord(out.at(i - 1))) && boundaryAt(out, i + kPhoneId.size()))
            out.replace(i, 5, QStringLiteral("Computer"));
    }
    return out;
}

// A null key gives an empty text instead of building a string_view from null.
QString t(const char* key) {
    if (!key) return {};
    return lookup(std::string_view(key), nullptr);
}

// The table is keyed by UTF-8 bytes; the original QString is passed on so a missing key shows
// exactly as given.
QString t(const QString& key) {
    const QByteArray utf8 = key.toUtf8();
    return lookup(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), &key);
}

void setLang(const QString& lang) {
    g_lang.store(parse(lang), std::memory_order_relaxed);
}

QString currentLang() {
    return effective() == kUr ? QStringLiteral("ur") : QStringLiteral("en");
}

void setDesktopWording(bool on) {
    g_desktop.store(on, std::memory_order_relaxed);
}
bool desktopWording() {
    return g_desktop.load(std::memory_order_relaxed);
}

bool has(const char* key) {
    return key && detail::find(std::string_view(key)) != nullptr;
}

bool has(const QString& key) {
    const QByteArray utf8 = key.toUtf8();
    return detail::find(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))) != nullptr;
}

QStringList keys() {
    QStringList out;
    const auto rows = detail::table();
    out.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& e : rows) out << toQString(e.key);
    return out;
}

// The previous override is saved so nested scopes restore in reverse order; the destructor must
// run on the creating thread, since t_override is per thread.
LangScope::LangScope(const QString& lang) : previous_(t_override) {
    t_override = parse(lang);
}
LangScope::~LangScope() {
    t_override = previous_;
}

// Text before each "{" is copied, and the name up to the next "}" is swapped for its Arg's value.
// Values are appended, never rescanned, so path "C:/a{b}" in "Saved to {path}" stays literal. An
// unknown name keeps its braces, with duplicate names the last Arg wins, and a "{" with no later
// "}" ends the scan with the rest copied unchanged.
QString fill(const QString& text, std::initializer_list<Arg> args) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), i);
        if (open < 0) break;
        const qsizetype close = text.indexOf(QLatin1Char('}'), open + 1);
        if (close < 0) break;
        out += QStringView(text).mid(i, open - i);
        const QStringView name = QStringView(text).mid(open + 1, close - open - 1);
        const Arg* hit = nullptr;
        for (const Arg& a : args)
            if (name == QLatin1String(a.name)) hit = &a;
        if (hit) {
            out += hit->value;
        } else {
            out += QStringView(text).mid(open, close - open + 1);  // not ours: left as written
        }
        i = close + 1;
    }
    out += QStringView(text).mid(i);
    return out;
}

QString t(const char* key, std::initializer_list<Arg> args) {
    return fill(t(key), args);
}

// Only n == 1 with a "_one" row takes the singular; 0 and negative counts use the plain key,
// translated in the thread's language.
QString counted(qint64 n, const char* key) {
    const QString one = QString::fromLatin1(key) + QStringLiteral("_one");
    const QString word = n == 1 && has(one) ? t(one) : t(key);
    return QString::number(n) + u' ' + word;
}

}  // namespace tankora::strings
