#pragma once
// Checks and input filters for names, phone numbers and numbers. The checks
// return a translated message, or an empty text when the value is valid; the
// filters stop impossible characters and over-long texts while the user types.
#include <QString>
#include <QValidator>

namespace tankora::validators {

// Trimmed, every run of whitespace replaced by one blank (names before saving).
QString cleanText(const QString& text);

// Empty result: valid. A null or blank value counts as empty.
QString personNameValidator(const QString& value, bool required = true);
QString businessNameValidator(const QString& value, bool required = true);
QString phoneValidator(const QString& value, bool required);

// An input rule of a text field. Use it as the field's QValidator and give the
// field its maxLength(): with both, typing into a full field inserts nothing
// and a paste is cut to what fits. The text a field ends with after an edit is
// also available without widgets through filter().
class InputFilter : public QValidator {
    Q_OBJECT
  public:
    enum class Kind {
        personName,    // letters, blank . ' -; at most 40
        businessName,  // letters, digits, blank . , & ' - ( ) / #; at most 50
        phone,         // 0-9 + -; at most 16
        integer,       // digits; at most 7
        decimal,       // up to 9 digits, "." and up to 2 decimals; else the edit is refused
        email,         // anything but white space; at most 160
    };

    explicit InputFilter(Kind kind, QObject* parent = nullptr);

    Kind kind() const { return kind_; }
    // The longest text the rule lets through.
    int maxLength() const { return maxLengthOf(kind_); }
    static int maxLengthOf(Kind kind);

    // The text after an edit that turns `oldText` into `newText`: refused
    // characters stripped and the text cut at the maximum length (a full field
    // keeps its text), or, for decimals, the old text when the new one is refused.
    QString filter(const QString& oldText, const QString& newText) const;
    static QString filter(Kind kind, const QString& oldText, const QString& newText);

    // Whether `c` may be typed into a field of this kind (decimal: digits and ".").
    static bool allows(Kind kind, QChar c);

    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

  private:
    Kind kind_;
};

// Capitals a field gives to typed letters, as a phone keyboard's shift would: the first
// letter of each word, or of each sentence (the text's start, or after ".", "!", "?" or
// a line break with white space between).
enum class Capitals { none, words, sentences };
// Whether a letter typed with `before` left of it starts a word or sentence under `mode`.
bool startsCapital(Capitals mode, QStringView before);

// One filter per field, owned by `parent` (usually the field).
InputFilter* personNameFormatters(QObject* parent);
InputFilter* businessNameFormatters(QObject* parent);
InputFilter* phoneFormatters(QObject* parent);
InputFilter* integerFormatters(QObject* parent);
InputFilter* decimalFormatters(QObject* parent);

}  // namespace tankora::validators
