#pragma once
// The e-mail side of an online account: the service's two e-mail switches, the e-mail
// field, the code field that asks the service for a six-digit code and counts down until
// another may be asked for, the password field with its eye, and the two screens built
// from them (a forgotten password set anew, the account's e-mail changed).
//
// Every request goes to the service's built-in address through ApiClient; the screens
// show an ApiException's message as it is, and drop a late answer once they are closed.
#include <QFuture>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

#include "widgets/fields.h"
#include "widgets/section_page.h"

class QAbstractButton;
class QLabel;
class QStackedWidget;

namespace tankora {

class Button;
class FormError;
class PasswordField;

// Whether sign-up asks for an e-mail code, and whether a password can be reset by one.
struct EmailConfig {
    bool emailVerify = false;
    bool emailReset = false;

    // The service's public configuration: the copy loaded less than 10 minutes ago
    // unless `fresh`, else GET "/public/config". Never fails: any failure gives both
    // switches off and leaves the kept copy as it was. Call on the UI thread.
    static QFuture<EmailConfig> load(bool fresh = false);
    // The switches of a reply: each true only for the JSON boolean true.
    static EmailConfig fromReply(const nlohmann::ordered_json& reply);
    // Tests: forget the kept copy.
    static void clearCache();
};

namespace email_auth {

// The icons these screens add to the kit's set (Material code points).
namespace glyph {
inline constexpr icons::Icon alternate_email = 0xe0e6;
inline constexpr icons::Icon drafts = 0xe151;  // an opened letter: the e-mail code
inline constexpr icons::Icon send = 0xe163;
inline constexpr icons::Icon lock_reset = 0xeade;
inline constexpr icons::Icon phone_android = 0xe324;
}  // namespace glyph

// The longest e-mail address the field takes.
inline constexpr int kEmailMax = 160;

// "^[^\s@]+@[^\s@]+\.[^\s@]+$": one at sign between runs without blanks or at signs,
// and a dot in the part after it.
const QRegularExpression& emailRe();
// "email_required" for a blank text, "email_invalid" when it does not match emailRe(),
// else empty (valid).
QString emailRequiredValidator(const QString& value);
// Seconds until a new code may be asked for after a sent code: the reply's "resend_in"
// when it is a number (its whole part), else 60.
int resendSeconds(const nlohmann::ordered_json& reply);
// The wait a "CODE_WAIT" refusal names: its first run of digits, else 60.
int waitSeconds(const QString& message);
// Whether `w` still lies in a route of every navigator above it (a closed screen, or
// one on its way out, does not).
bool onScreen(const QWidget* w);

}  // namespace email_auth

// "Email *" with an at-sign icon: no white space can be typed, at most 160 characters,
// checked by email_auth::emailRequiredValidator as the user types. An error set by the
// form around it (setErrorText) shows under it in place of the check's message.
class EmailField : public TxtField {
    Q_OBJECT
  public:
    explicit EmailField(bool autofocus = false, QWidget* parent = nullptr);
    void setErrorText(const QString& text);
    QString errorText() const { return errorText_; }

  private:
    QString errorText_;
};

// The code input ("Email code *", six digits) beside the orange code button, over a
// hint line. The button asks the service to send a code for `purpose` ("signup",
// "reset" or "change") to the address in `emailField`, then counts down. Address
// problems (a failed check, a 409 refusal) go to `onError`; an empty text clears them.
// The form around it reads code().
class EmailCodeField : public QWidget {
    Q_OBJECT
  public:
    EmailCodeField(TxtField* emailField, QString purpose, std::function<void(const QString&)> onError,
                   QWidget* parent = nullptr);

    TxtField* codeField() const { return code_; }
    QString code() const;
    Button* button() const { return button_; }
    bool sending() const { return sending_; }
    QString sentTo() const { return sentTo_; }
    int resendIn() const { return resendIn_; }

    // The button's action: checks the address, then POST "/auth/email-code".
    void send();
    // Where a failed request's words stay besides their toast (the form's note).
    void setFailureNote(FormError* note);

  private:
    void countdown(int seconds);
    void tick();
    void emailChanged(const QString& text);
    void report(const QString& error);
    void refresh();

    QPointer<TxtField> email_;
    QString purpose_;
    std::function<void(const QString&)> onError_;
    QPointer<FormError> note_;
    TxtField* code_;
    Button* button_;
    QLabel* hint_;
    bool sending_ = false;
    QString sentTo_;
    int resendIn_ = 0;
    QPointer<QObject> timer_;
};

// A password input with a lock icon and an eye at its end that shows or hides the
// text. Its text is cleared when it is hidden for good (its screen closed), so no
// password stays in a closed screen.
class PasswordField : public TxtField {
    Q_OBJECT
  public:
    PasswordField(const QString& label, Validator validator, QWidget* parent = nullptr);
    void setRevealed(bool on);
    bool revealed() const { return revealed_; }
    QAbstractButton* eye() const { return eye_; }

  signals:
    // The eye was pressed (the owner decides what it reveals).
    void eyePressed();

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    void placeEye();
    QAbstractButton* eye_;
    bool revealed_ = false;
};

// The forgot-password link under a log-in form: opens ForgotPasswordPage.
class ForgotPasswordLink : public QWidget {
    Q_OBJECT
  public:
    explicit ForgotPasswordLink(QWidget* parent = nullptr);
};

// "Reset your password": the e-mail, a code sent to it and the new password twice,
// when the service offers reset by e-mail; else whom to ask, with the support sheet.
// Closes itself after a successful reset.
class ForgotPasswordPage : public SectionPage {
    Q_OBJECT
  public:
    explicit ForgotPasswordPage(QWidget* parent = nullptr);
    bool busy() const { return busy_; }
    // The last failure's words above the button until the user acts; empty when none.
    QString errorText() const;

  private:
    void showConfig(const EmailConfig& cfg);
    void buildForm(QWidget* panel);
    void buildHelp(QWidget* panel);
    void submit();
    void setBusy(bool on);

    QStackedWidget* stack_;
    QWidget* form_ = nullptr;
    EmailField* email_ = nullptr;
    EmailCodeField* code_ = nullptr;
    PasswordField* password_ = nullptr;
    PasswordField* again_ = nullptr;
    Button* submit_ = nullptr;
    FormError* error_ = nullptr;
    bool busy_ = false;
};

// "Change email": the new address and a code sent to it. Closes itself after a
// successful change with the reply's "user" object (a nlohmann::ordered_json; none when
// the reply was empty).
class ChangeEmailPage : public SectionPage {
    Q_OBJECT
  public:
    ChangeEmailPage(QString token, QString currentEmail, QWidget* parent = nullptr);
    bool saving() const { return saving_; }
    // The last failure's words above the button until the user acts; empty when none.
    QString errorText() const;

  private:
    void save();
    void setSaving(bool on);

    QString token_;
    QWidget* form_;
    EmailField* email_;
    EmailCodeField* code_;
    Button* save_;
    FormError* error_;
    bool saving_ = false;
};

}  // namespace tankora
