#pragma once
// Input fields: the framed form field with its floating caption, optional icon and
// prefix, and the validator's message (or a helper line) under it; the number,
// phone and search fields; the payment-method drop-down.
//
// Every field applies its input rule while typing (the text does not change when
// an edit is refused). Its validator runs when the form validates and, once the
// user has changed the field, again at every change.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/validators.h"
#include "widgets/icons.h"

class QLineEdit;
class QPlainTextEdit;
class QComboBox;
class QLabel;

namespace tankora {

// A field check: the message to show, or an empty text when the value is valid.
using Validator = std::function<QString(const QString&)>;

namespace common {
// "Required" when the text is absent, empty or only blanks; else valid.
QString requiredValidator(const QString& text);
// The free space scrolling lists leave under their last item (no bottom inset on a desktop).
inline int bottomGap(const QWidget* = nullptr, int extra = 12) {
    return extra;
}
}  // namespace common

// The painted frame of a field: border (navy when focused, red on error), white
// fill, and the caption, inside while the field is empty and idle, floating on the
// top border otherwise.
class FieldFrame : public QWidget {
    Q_OBJECT
  public:
    FieldFrame(QWidget* editor, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return label_; }
    void setIcon(icons::Icon icon);
    // An icon at the right end (the drop-down arrow).
    void setTrailingIcon(icons::Icon icon);
    void setPrefix(const QString& prefix);
    QString prefix() const { return prefix_; }
    void setError(bool on);
    // Whether the caption floats (set by the owner from "focused or not empty").
    void setFloating(bool on);
    bool floating() const { return floating_; }
    void setFocused(bool on);

    // The frame's top edge leaves room for a floating caption.
    static constexpr int kTopRoom = 7;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

  private:
    void relayout();

    QWidget* editor_;
    QLabel* prefixLabel_;
    QString label_;
    QString prefix_;
    icons::Icon icon_ = icons::none;
    icons::Icon trailing_ = icons::none;
    bool error_ = false;
    bool floating_ = false;
    bool focused_ = false;
};

// How a TxtField looks and what it lets through.
struct TxtFieldOptions {
    icons::Icon icon = icons::none;
    Validator validator;
    int maxLines = 1;  // more than one: this many lines tall, scrolling beyond
    std::optional<validators::InputFilter::Kind> filter;
    int maxLength = 0;  // 0: no limit beyond the filter's own
    Qt::InputMethodHints hints = Qt::ImhNone;
    // Letters typed at the start of a word or sentence become capitals; pasted or
    // set text is kept as it is.
    validators::Capitals capitals = validators::Capitals::none;
    bool autofocus = false;
    QString prefix;
    QString helper;
};

// A labelled single- or multi-line text field.
class TxtField : public QWidget {
    Q_OBJECT
  public:
    using Options = TxtFieldOptions;

    explicit TxtField(const QString& label, Options options = {}, QWidget* parent = nullptr);

    QString text() const;
    // Sets the text as code does (no validation shown until the user edits).
    void setText(const QString& text);
    void setLabel(const QString& label);
    QString label() const;
    void setValidator(Validator v);
    void setHelper(const QString& helper);
    void setPrefix(const QString& prefix);
    // A sample of the input, shown in the editor only while the caption floats (the
    // focused or filled field): an idle empty field shows its caption in that place.
    void setHint(const QString& hint);
    QString hint() const { return hint_; }

    // Form validation: runs the validator now and shows its message. True when valid.
    bool validate();
    // The message shown under the field (empty when none).
    QString error() const { return error_; }
    // Whether the user has changed the field.
    bool touched() const { return touched_; }

    QLineEdit* lineEdit() const { return line_; }       // single-line fields
    QPlainTextEdit* textEdit() const { return area_; }  // multi-line fields
    QWidget* editor() const;
    FieldFrame* frame() const { return frame_; }

  signals:
    // After every accepted change, typed or set.
    void textChanged(const QString& text);
    // After every change by the user.
    void edited(const QString& text);
    // Enter in a single-line field.
    void submitted();

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void onChanged(bool byUser);
    void refresh();
    void showMessage();
    void fitLines();

    Options opts_;
    FieldFrame* frame_ = nullptr;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* area_ = nullptr;
    QLabel* message_ = nullptr;
    QString error_;
    QString hint_;
    QString lastText_;
    bool touched_ = false;
    bool settingText_ = false;
    bool focusedOnce_ = false;
};

struct NumFieldOptions {
    bool integer = false;
    QString prefix;
    QString helper;
    Validator validator;
    bool autofocus = false;
};

// A number field: digits only (at most 7) when `integer`, else at most 9 whole digits,
// a point and 2 decimals; never a sign.
class NumField : public TxtField {
    Q_OBJECT
  public:
    using NumOptions = NumFieldOptions;
    explicit NumField(const QString& label, NumOptions options = {}, QWidget* parent = nullptr);
    bool isInteger() const { return integer_; }
    // fmt::parseNum of the text (0 when empty).
    double value() const;

  private:
    bool integer_;
};

// "Phone" (+ " *" when required), a phone icon, digits "+" and "-" only, at most 16,
// checked by the phone validator with the same `required`.
class PhoneField : public TxtField {
    Q_OBJECT
  public:
    explicit PhoneField(bool required = false, QWidget* parent = nullptr);
};

// Every field inside `form` validates now (so each shows its message); true when all pass.
bool validateAll(QWidget* form);

// A one-line search field, 40 high, with a search icon and a hint while empty. Every
// change of the text, keystroke by keystroke, reports the whole text.
class SearchBox : public QWidget {
    Q_OBJECT
  public:
    explicit SearchBox(const QString& hint, QWidget* parent = nullptr);
    QString text() const;
    QLineEdit* lineEdit() const { return edit_; }

  signals:
    void changed(const QString& text);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QLineEdit* edit_;
};

// The payment-method drop-down: cash, bank, jazzcash, easypaisa, cheque, each shown
// as the text of "pm_" + code; a choice reports its code.
class MethodPicker : public QWidget {
    Q_OBJECT
  public:
    static const QStringList& codes();

    explicit MethodPicker(const QString& value = QStringLiteral("cash"), QWidget* parent = nullptr);
    void setValue(const QString& code);
    QString value() const;
    QComboBox* combo() const { return combo_; }
    FieldFrame* frame() const { return frame_; }

  signals:
    void changed(const QString& code);

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    FieldFrame* frame_;
    QComboBox* combo_;
};

}  // namespace tankora
