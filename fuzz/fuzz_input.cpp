// libFuzzer target for the texts a person types or a file brings in: the number
// parser, the money and number texts built from what it reads, the stored-date
// reader, the input filters and the name and phone checks. Each promise of those
// functions is checked as a property; a broken one prints the texts involved and
// aborts, so libFuzzer keeps the input as a finding.
//
// Input layout: the first byte chooses how the rest is read
//   bit 0  the text is UTF-16 (raw code units, lone surrogates included), else UTF-8
//   bit 1  messages in Roman Urdu, else English
//   bit 2  the name and phone checks run with required = true
//   bit 4  the new text is the old one with the second part inserted at the
//          position given by the next byte (typing or pasting into a field);
//          otherwise the text splits at its first U+0000 into old and new text.
#include <QByteArray>
#include <QChar>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/validators.h"

using namespace tankora;
using namespace Qt::StringLiterals;
using validators::InputFilter;
using Kind = InputFilter::Kind;

namespace {

// What the current input was, for the report of a broken property.
struct Case {
    QString oldText;
    QString newText;
} current;

QByteArray shown(const QString& s) {
    QByteArray out;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7f && u != u'\\') {
            out += char(u);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(u));
            out += buf;
        }
    }
    return out;
}

[[noreturn]] void broken(const char* what, const char* file, int line, const QString& a, const QString& b) {
    std::fprintf(stderr, "\n%s:%d: property broken: %s\n", file, line, what);
    std::fprintf(stderr, "  old text: \"%s\"\n  new text: \"%s\"\n", shown(current.oldText).constData(),
                 shown(current.newText).constData());
    if (!a.isNull()) std::fprintf(stderr, "  value:    \"%s\"\n", shown(a).constData());
    if (!b.isNull()) std::fprintf(stderr, "  result:   \"%s\"\n", shown(b).constData());
    std::fflush(stderr);
    std::abort();
}

#define CHECK(cond, a, b)                                         \
    do {                                                          \
        if (!(cond)) broken(#cond, __FILE__, __LINE__, (a), (b)); \
    } while (false)

QString numberShown(double v) {
    return QString::number(v, 'g', 17);
}

// ---- numbers and money --------------------------------------------------

// num0's shape: grouped digits, at most two decimals, no trailing zero.
const QRegularExpression& groupedShape() {
    static const QRegularExpression re(u"^-?[0-9]{1,3}(,[0-9]{3})*(\\.[0-9]?[1-9])?$"_s);
    return re;
}

double readBack(const QString& grouped) {
    QString s = grouped;
    s.remove(u',');
    return s.toDouble();
}

// The texts shown for a number: any double, the non-finite ones included.
void checkShown(double v) {
    const QString n = fmt::num0(v);
    const QString vs = numberShown(v);
    CHECK(groupedShape().match(n).hasMatch(), vs, n);
    CHECK(n != u"-0"_s, vs, n);
    if (std::isfinite(v)) {
        // At most two decimals, rounded: off by no more than half a cent, and by what
        // reading the cents back at 15 significant digits may move (half a unit of the
        // 15th digit, 5e-15 of the amount), which matters only for amounts past a billion.
        const double back = readBack(n);
        CHECK(std::fabs(back - v) <= 0.005 + std::fabs(v) * 6e-15, vs, n);
    } else {
        CHECK(n == u"0"_s, vs, n);
    }
    const QString m = fmt::money(v);
    CHECK(m == fmt::currencySymbol() + u' ' + n, vs, m);

    const QString in = fmt::numInput(v);
    if (!std::isfinite(v) || v == 0.0) {
        CHECK(in.isEmpty(), vs, in);
    } else {
        // The pre-filled text reads back as the same number.
        CHECK(!in.isEmpty(), vs, in);
        CHECK(fmt::parseNum(in) == v, vs, in);
        if (v == std::trunc(v)) CHECK(!in.contains(u'.'), vs, in);
    }
}

void checkNumberText(const QString& text) {
    const double d = fmt::parseNum(text);
    CHECK(std::isfinite(d), text, numberShown(d));
    const int i = fmt::parseInt(text);
    // The same steps read the same whole number.
    if (i != 0) CHECK(d == double(i), text, numberShown(d));
    // A text that already has no commas and no outer blanks reads the same.
    QString bare = text;
    bare.remove(u',');
    CHECK(fmt::parseNum(bare.trimmed()) == d, text, bare);

    for (double v : {d, -d, d / 3.0, d * 1000.0, d / 1000.0, double(i), std::nextafter(d, 0.0)})
        checkShown(v);
}

// ---- dates --------------------------------------------------------------

void checkDateText(const QString& text) {
    const auto dt = fmt::tryFromDb(text);
    // A damaged date never shows as if it happened now.
    CHECK(fmt::fDate(text).isEmpty() == !dt.has_value(), text, fmt::fDate(text));
    CHECK(fmt::fTime(text).isEmpty() == !dt.has_value(), text, fmt::fTime(text));
    CHECK(fmt::fDateTime(text).isEmpty() == !dt.has_value(), text, fmt::fDateTime(text));
    if (!dt) return;
    CHECK(dt->isValid(), text, QString());
    const QString db = fmt::toDb(*dt);
    const int year = dt->date().year();
    // What is read is stored again in the stored form, which reads back.
    if (year >= 1 && year <= 9999) CHECK(fmt::tryFromDb(db).has_value(), text, db);
}

// ---- filters ------------------------------------------------------------

bool allAllowed(Kind kind, const QString& s) {
    for (QChar c : s)
        if (!InputFilter::allows(kind, c)) return false;
    return true;
}

QString stripped(Kind kind, const QString& s) {
    QString out;
    for (QChar c : s)
        if (InputFilter::allows(kind, c)) out += c;
    return out;
}

// Up to 9 digits, then optionally "." and up to 2 digits; written out by hand so
// it does not share a fault with the filter's own pattern.
bool decimalText(const QString& s) {
    int i = 0, n = int(s.size()), digits = 0;
    while (i < n && s.at(i).unicode() >= u'0' && s.at(i).unicode() <= u'9') ++i, ++digits;
    if (digits > 9) return false;
    if (i == n) return true;
    if (s.at(i) != u'.') return false;
    ++i;
    int decimals = 0;
    while (i < n && s.at(i).unicode() >= u'0' && s.at(i).unicode() <= u'9') ++i, ++decimals;
    return i == n && decimals <= 2;
}

void checkDecimal(const QString& oldText, const QString& newText) {
    const QString r = InputFilter::filter(Kind::decimal, oldText, newText);
    // The new text, or the old one unchanged: a refused edit changes nothing.
    CHECK(r == newText || r == oldText, newText, r);
    CHECK(r == (decimalText(newText) ? newText : oldText), newText, r);
    if (decimalText(oldText))
        CHECK(decimalText(r) && r.size() <= InputFilter::maxLengthOf(Kind::decimal), newText, r);

    InputFilter f(Kind::decimal);
    QString input = newText;
    int pos = int(input.size());
    const auto state = f.validate(input, pos);
    CHECK(input == newText, newText, input);
    CHECK((state == QValidator::Acceptable) == decimalText(newText), newText, input);
    QString fixed = newText;
    f.fixup(fixed);
    CHECK(fixed == (decimalText(newText) ? newText : QString()), newText, fixed);
}

void checkFilter(Kind kind, const QString& oldText, const QString& newText, int cursor) {
    const int max = InputFilter::maxLengthOf(kind);
    const QString r = InputFilter::filter(kind, oldText, newText);
    CHECK(r.size() <= max, newText, r);
    CHECK(allAllowed(kind, r), newText, r);
    // Filtering what a field holds again changes nothing.
    CHECK(InputFilter::filter(kind, r, r) == r, newText, r);
    // Refused characters stripped; a text that fits is kept whole, a longer one
    // is either refused (a full field) or cut at the maximum.
    const QString clean = stripped(kind, newText);
    if (clean.size() <= max) {
        CHECK(r == clean, newText, r);
    } else {
        CHECK(r == clean.left(max) || r == oldText, newText, r);
    }
    CHECK(InputFilter(kind).filter(oldText, newText) == r, newText, r);

    // The same rule as a field's validator, with the cursor anywhere in the text.
    InputFilter f(kind);
    QString input = newText;
    int pos = int(newText.isEmpty() ? 0 : cursor % (newText.size() + 1));
    const auto state = f.validate(input, pos);
    CHECK(state == QValidator::Acceptable, newText, input);
    CHECK(input == clean.left(max), newText, input);
    CHECK(pos >= 0 && pos <= input.size(), newText, input);
    QString fixed = newText;
    f.fixup(fixed);
    CHECK(fixed == clean.left(max), newText, fixed);
}

// ---- names and phones ---------------------------------------------------

const QSet<QString>& messages() {
    static QSet<QString> set;
    static QString lang;
    if (lang != strings::currentLang()) {
        lang = strings::currentLang();
        set.clear();
        for (const char* key : {"required", "name_too_short", "name_letters_only", "name_needs_letters",
                                "name_bad_symbols", "name_not_real", "phone_invalid", "phone_not_real"}) {
            if (!strings::has(key)) std::abort();  // the table lost a message
            set.insert(strings::t(key));
        }
    }
    return set;
}

void checkChecks(const QString& value, bool required) {
    const QString v = value.trimmed();
    const QString person = validators::personNameValidator(value, required);
    const QString business = validators::businessNameValidator(value, required);
    const QString phone = validators::phoneValidator(value, required);
    for (const QString& m : {person, business, phone}) CHECK(m.isEmpty() || messages().contains(m), value, m);
    if (v.isEmpty()) {
        const QString blank = required ? strings::t("required") : QString();
        CHECK(person == blank && business == blank && phone == blank, value, person);
        return;
    }
    // A name or phone the check accepts is one its field lets the user type.
    if (person.isEmpty()) CHECK(v.size() >= 2 && allAllowed(Kind::personName, v), value, v);
    if (business.isEmpty()) CHECK(v.size() >= 2 && allAllowed(Kind::businessName, v), value, v);
    if (phone.isEmpty()) {
        const QString digits = stripped(Kind::integer, v);
        CHECK(allAllowed(Kind::phone, v) && digits.size() >= 10 && digits.size() <= 13, value, v);
    }
}

void checkClean(const QString& text) {
    const QString c = validators::cleanText(text);
    CHECK(c == c.trimmed(), text, c);
    CHECK(!c.contains(u"  "_s), text, c);
    for (QChar ch : c) CHECK(!ch.isSpace() || ch == u' ', text, c);
    CHECK(validators::cleanText(c) == c, text, c);
    const QString ini = fmt::initials(text);
    CHECK(!ini.isEmpty(), text, ini);
    CHECK((ini == u"?"_s) == c.isEmpty() || c.startsWith(u'?'), text, ini);
}

QString decode(const uint8_t* data, size_t size, bool utf16) {
    if (!utf16) return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString s(qsizetype(size / 2), Qt::Uninitialized);
    for (size_t i = 0; i + 1 < size; i += 2)
        s[qsizetype(i / 2)] = QChar(char16_t(data[i] | (data[i + 1] << 8)));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const bool insert = mode & 0x10;
    if (insert && size < 2) return 0;
    const size_t skip = insert ? 2 : 1;
    const QString text = decode(data + skip, size - skip, mode & 0x01);
    strings::setLang((mode & 0x02) ? u"ur"_s : u"en"_s);
    const bool required = mode & 0x04;

    const qsizetype cut = text.indexOf(QChar(0));
    const QString first = cut < 0 ? text : text.left(cut);
    const QString second = cut < 0 ? QString() : text.mid(cut + 1);
    if (insert) {
        const qsizetype at = data[1] % (first.size() + 1);
        current = {first, QString(first).insert(at, second)};
    } else {
        current = {first, second};
    }
    const QString& oldText = current.oldText;
    const QString& newText = current.newText;

    for (const QString& s : {oldText, newText}) {
        checkNumberText(s);
        checkDateText(s);
        checkChecks(s, required);
        checkClean(s);
        checkChecks(validators::cleanText(s), required);
    }
    // Any eight bytes as a double, NaN and infinities included.
    if (size >= 9) {
        double raw;
        std::memcpy(&raw, data + 1, sizeof raw);
        checkShown(raw);
    }

    const int cursor = insert ? data[1] : int(size);
    for (Kind kind : {Kind::personName, Kind::businessName, Kind::phone, Kind::integer}) {
        checkFilter(kind, oldText, newText, cursor);
        // A field's own text came through its filter: edit that one too.
        const QString held = InputFilter::filter(kind, QString(), oldText);
        checkFilter(kind, held, newText, cursor);
        checkFilter(kind, held, QString(held).insert(held.size() / 2, newText), cursor);
    }
    checkDecimal(oldText, newText);
    checkDecimal(InputFilter::filter(Kind::decimal, QString(), oldText), newText);
    return 0;
}
