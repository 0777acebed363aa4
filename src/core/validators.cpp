/*
 * Checks names and phone numbers typed into forms and returns a translated error text, or an empty
 * text when the value passes. InputFilter, a QValidator, filters each keystroke by stripping
 * refused characters and capping the length per kind, with the same character rules the validators
 * use, so a filtered field can still fail on shape, length or junk. Decimals are accepted or
 * refused whole, never stripped. startsCapital decides where automatic capitals apply.
 */
#include "core/validators.h"

#include <QRegularExpression>

#include "core/strings.h"

namespace tankora::validators {
namespace {

// Latin A-Z and a-z plus the block U+0600 to U+06FF, where Urdu letters fall; accented Latin
// letters are not letters here.
bool isLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= 0x0600 && u <= 0x06FF);
}

bool isDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isPersonNameChar(QChar c) {
    return isLetter(c) || c == u' ' || c == u'.' || c == u'\'' || c == u'-';
}

bool isBusinessNameChar(QChar c) {
    static const QString extra = QStringLiteral(" .,&'-()/#");
    return isLetter(c) || isDigit(c) || extra.contains(c);
}

// One character four or more times in a row, blanks ignored ("aaaa", "aa aa").
bool isJunk(const QString& text) {
    static const QRegularExpression run(QStringLiteral("(.)\\1{3,}"));
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace()) s += c;
    return run.match(s).hasMatch();
}

// An empty optional field passes; a required one gets the "required" text.
QString emptyResult(bool required) {
    return required ? strings::t("required") : QString();
}

// Keeps the allowed characters; `pos` follows the characters it stood after.
QString strip(InputFilter::Kind kind, const QString& text, int* pos) {
    QString out;
    out.reserve(text.size());
    int newPos = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (!InputFilter::allows(kind, text.at(i))) continue;
        out += text.at(i);
        if (pos && i < *pos) ++newPos;
    }
    if (pos) *pos = newPos;
    return out;
}

// Allows up to nine whole digits and two decimals, and "", ".", "12." and ".5" all pass. "1.234"
// and ten whole digits fail, and \z also refuses a trailing newline.
bool isDecimalText(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[0-9]{0,9}(\\.[0-9]{0,2})?\\z"));
    return text.isEmpty() || re.match(text).hasMatch();
}

}  // namespace

QString cleanText(const QString& text) {
    return text.simplified();
}

// The checks run in order on the trimmed text: length, then characters, then at least one letter,
// so "-." fails, then junk. "Ali" passes, "Al1" is letters only and "Aaaaa" is not real, because
// "aaaa" repeats.
QString personNameValidator(const QString& value, bool required) {
    const QString v = value.trimmed();
    if (v.isEmpty()) return emptyResult(required);
    if (v.size() < 2) return strings::t("name_too_short");
    bool letter = false;
    for (QChar c : v) {
        if (isDigit(c) || !isPersonNameChar(c)) return strings::t("name_letters_only");
        letter = letter || isLetter(c);
    }
    if (!letter) return strings::t("name_letters_only");
    if (isJunk(v)) return strings::t("name_not_real");
    return QString();
}

// Letters are counted before symbols are checked, so "123" gets needs-letters although digits are
// allowed. A name with one letter, such as "A1", is not real.
QString businessNameValidator(const QString& value, bool required) {
    const QString v = value.trimmed();
    if (v.isEmpty()) return emptyResult(required);
    if (v.size() < 2) return strings::t("name_too_short");
    int letters = 0;
    for (QChar c : v)
        if (isLetter(c)) ++letters;
    if (letters == 0) return strings::t("name_needs_letters");
    for (QChar c : v)
        if (!isBusinessNameChar(c)) return strings::t("name_bad_symbols");
    if (letters < 2 || isJunk(v)) return strings::t("name_not_real");
    return QString();
}

// The shape allows one leading "+" and dash-separated digit groups but no blanks. The digits,
// counted without "+" and dashes, must number 10 to 13 and start with 0 or 92. "+92-300-1234567"
// has 12 digits and passes; "0300-1111111" has seven 1s in a row and is not real.
QString phoneValidator(const QString& value, bool required) {
    static const QRegularExpression shape(QStringLiteral("^\\+?[0-9]+(-[0-9]+)*\\z"));
    static const QRegularExpression oneDigit(QStringLiteral("^([0-9])\\1+\\z"));
    static const QRegularExpression longRun(QStringLiteral("([0-9])\\1{6,}"));
    const QString v = value.trimmed();
    if (v.isEmpty()) return emptyResult(required);
    QString digits;
    for (QChar c : v)
        if (isDigit(c)) digits += c;
    if (!shape.match(v).hasMatch() || digits.size() < 10 || digits.size() > 13)
        return strings::t("phone_invalid");
    const bool localOrPk = digits.startsWith(u'0') || digits.startsWith(QStringLiteral("92"));
    if (!localOrPk || oneDigit.match(digits).hasMatch() || longRun.match(digits).hasMatch())
        return strings::t("phone_not_real");
    return QString();
}

InputFilter::InputFilter(Kind kind, QObject* parent) : QValidator(parent), kind_(kind) {}

// Lengths count UTF-16 units; the final 0 is reached only by a value outside the enum.
int InputFilter::maxLengthOf(Kind kind) {
    switch (kind) {
        case Kind::personName:
            return 40;
        case Kind::businessName:
            return 50;
        case Kind::phone:
            return 16;
        case Kind::integer:
            return 7;
        case Kind::decimal:
            return 12;  // 9 digits, the point and 2 decimals
        case Kind::email:
            return 160;
    }
    return 0;
}

// Email refuses only whitespace; its shape is not checked here.
bool InputFilter::allows(Kind kind, QChar c) {
    switch (kind) {
        case Kind::personName:
            return isPersonNameChar(c);
        case Kind::businessName:
            return isBusinessNameChar(c);
        case Kind::phone:
            return isDigit(c) || c == u'+' || c == u'-';
        case Kind::integer:
            return isDigit(c);
        case Kind::decimal:
            return isDigit(c) || c == u'.';
        case Kind::email:
            return !c.isSpace();
    }
    return false;
}

QString InputFilter::filter(const QString& oldText, const QString& newText) const {
    return filter(kind_, oldText, newText);
}

// In an integer field (max 7) holding "1234567", typing "8" returns the old text, while pasting
// "123456789" into "12" gives "1234567".
QString InputFilter::filter(Kind kind, const QString& oldText, const QString& newText) {
    if (kind == Kind::decimal) return isDecimalText(newText) ? newText : oldText;
    const QString cleaned = strip(kind, newText, nullptr);
    const int max = maxLengthOf(kind);
    if (cleaned.size() <= max) return cleaned;
    // A full field refuses more; a longer paste into a shorter text is cut. Only
    // a text this rule lets through is a full field's text: one set from outside
    // (too long, refused characters) is cut like a paste, never handed back.
    if (oldText.size() == max && strip(kind, oldText, nullptr) == oldText) return oldText;
    return cleaned.left(max);
}

// Other kinds always come back Acceptable: input is edited in place so refused characters vanish,
// and the cursor moves with the kept text and is clamped to the cut length.
QValidator::State InputFilter::validate(QString& input, int& pos) const {
    // Refused decimals are Invalid, so the field keeps its previous text.
    if (kind_ == Kind::decimal) return isDecimalText(input) ? Acceptable : Invalid;
    QString cleaned = strip(kind_, input, &pos);
    if (cleaned.size() > maxLength()) {
        cleaned.truncate(maxLength());
        pos = qMin(pos, maxLength());
    }
    input = cleaned;
    return Acceptable;
}

// A decimal text that fails the pattern is emptied, not trimmed.
void InputFilter::fixup(QString& input) const {
    if (kind_ == Kind::decimal) {
        if (!isDecimalText(input)) input.clear();
        return;
    }
    input = strip(kind_, input, nullptr).left(maxLength());
}

// Each factory returns a new filter owned by parent under QObject ownership; with a null parent
// the caller must delete it.
InputFilter* personNameFormatters(QObject* parent) {
    return new InputFilter(InputFilter::Kind::personName, parent);
}
InputFilter* businessNameFormatters(QObject* parent) {
    return new InputFilter(InputFilter::Kind::businessName, parent);
}
InputFilter* phoneFormatters(QObject* parent) {
    return new InputFilter(InputFilter::Kind::phone, parent);
}
InputFilter* integerFormatters(QObject* parent) {
    return new InputFilter(InputFilter::Kind::integer, parent);
}
InputFilter* decimalFormatters(QObject* parent) {
    return new InputFilter(InputFilter::Kind::decimal, parent);
}

// Inside a word is judged by the last character before the cursor. The words mode capitalises
// after any blank; any other mode needs the blanks to hold a newline, reach the start of the text,
// or follow ".", "!" or "?". With "Done. " before the cursor the answer is true, with "Done " it
// is false.
bool startsCapital(Capitals mode, QStringView before) {
    if (mode == Capitals::none) return false;
    if (before.isEmpty()) return true;
    // Inside a word, never: "e.g" or "3.5kg" stay as typed.
    if (!before.back().isSpace()) return false;
    if (mode == Capitals::words) return true;
    qsizetype i = before.size();
    bool newLine = false;
    while (i > 0 && before[i - 1].isSpace()) {
        newLine = newLine || before[i - 1] == u'\n';
        --i;
    }
    if (i == 0 || newLine) return true;
    const QChar end = before[i - 1];
    return end == u'.' || end == u'!' || end == u'?';
}

}  // namespace tankora::validators
