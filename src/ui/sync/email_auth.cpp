/*
 * Holds the e-mail pieces shared by sign-up, password reset and e-mail change: the public
 * EmailConfig with a kept copy, address and timing rules, an e-mail field, a field that sends
 * codes and counts down before resending, a password field with an eye button, and the reset and
 * change pages. EmailConfig::load answers from a module-wide copy for up to 600000 ms unless asked
 * for a fresh one. EmailCodeField reads its address from a given TxtField, posts it with a purpose
 * string, then counts down until a resend is allowed, dropping that state when the address
 * changes. The pages post to the service with ApiClient, and their callbacks return early once
 * onScreen reports that the page has left its navigator.
 */
#include "ui/sync/email_auth.h"
#include "ui/sync/sync_parts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPromise>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "core/strings.h"
#include "core/theme.h"
#include "data/on_ui.h"
#include "sync/api_client.h"
#include "ui/settings/support_sheet.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/click.h"
#include "widgets/form_error.h"
#include "widgets/guard.h"
#include "widgets/key_button.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

namespace tankora {

using Json = nlohmann::ordered_json;

namespace {

// Ten minutes in milliseconds: how long the kept configuration is served without asking the
// service again.
constexpr qint64 kConfigKeepMs = 600'000;
// Seconds to wait before a resend when the service's answer gives no usable number.
constexpr int kDefaultWait = 60;
constexpr int kPanelMaxWidth = 480;
constexpr QRgb kHintGrey = theme::muted;

// The one kept copy of the public configuration and when it was loaded.
std::optional<EmailConfig> g_config;
// The ui_clock time in milliseconds when g_config was stored; zero after clearCache.
qint64 g_configAt = 0;

std::string utf8(const QString& s) {
    // QString::toStdString yields UTF-8, the encoding the JSON library expects.
    return s.toStdString();
}

// The e-mail's input rule: white space is refused, and the text ends at 160 (a full
// field refuses more; a longer paste into a shorter text is cut).
class EmailRule : public QValidator {
  public:
    // Parented to the edit, so it is deleted with it; last_ follows every text change, letting
    // validate recognise a recheck of text already accepted.
    explicit EmailRule(QLineEdit* edit) : QValidator(edit) {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) { last_ = t; });
    }
    State validate(QString& input, int& pos) const override {
        // Unchanged text is accepted as it stands, with no stripping or cutting.
        if (input == last_) return Acceptable;
        QString kept;
        int at = 0;
        // Blanks are dropped and the cursor moves back by the blanks before it: "a b@c" with the
        // cursor at 3 becomes "ab@c" with the cursor at 2.
        for (int i = 0; i < input.size(); ++i) {
            if (input.at(i).isSpace()) continue;
            kept += input.at(i);
            if (i < pos) ++at;
        }
        // Too long: if the previous text was already at the limit the change is refused, which
        // stops typing into a full field; otherwise the text is cut to the limit.
        if (kept.size() > email_auth::kEmailMax) {
            if (last_.size() >= email_auth::kEmailMax) return Invalid;
            int n = email_auth::kEmailMax;
            // Never half of a character made of two.
            if (kept.at(n - 1).isHighSurrogate()) --n;
            kept.truncate(n);
        }
        input = kept;
        // The cursor is clamped to the possibly shorter text.
        pos = std::min<int>(at, int(kept.size()));
        return Acceptable;
    }

  private:
    QString last_;
};

// The eye over the end of a password field (the frame paints the glyph): Tab reaches it
// after the password, Space or Enter press it, and keyboard focus rings it as any of the
// kit's buttons.
class EyeButton : public KeyButton {
  public:
    // No paintEvent drawing of its own apart from the focus ring; the frame draws the eye glyph
    // under it.
    explicit EyeButton(QWidget* parent) : KeyButton(Enter::clicks, parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        // Nothing is painted unless the focus ring should show.
        if (!focus_look::showRing(this)) return;
        QPainter p(this);
        // Around the glyph only, clear of the field's border.
        const double side = std::min(width(), height()) - 2.0;
        const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
        focus_look::paintRing(p, box, 8, Qt::white);
    }
};

TxtField::Options emailOptions(bool autofocus) {
    TxtField::Options o;
    o.icon = email_auth::glyph::alternate_email;
    o.hints = Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase;
    o.autofocus = autofocus;
    return o;
}

TxtField::Options codeOptions() {
    TxtField::Options o;
    o.icon = email_auth::glyph::drafts;
    o.filter = validators::InputFilter::Kind::integer;
    // The integer filter and the six-digit limit leave only digits, at most six of them.
    o.maxLength = 6;
    o.hints = Qt::ImhDigitsOnly;
    // Exactly six, not trimmed: the filter lets no blank in anyway.
    o.validator = [](const QString& v) { return v.size() == 6 ? QString() : strings::t("code_needed"); };
    return o;
}

// Returns the column widget and hands back its layout through lay, so callers can add rows to
// both.
QWidget* formColumn(QVBoxLayout** lay, int spacing = 14) {
    auto* w = new QWidget;
    *lay = new QVBoxLayout(w);
    (*lay)->setContentsMargins(0, 0, 0, 0);
    (*lay)->setSpacing(spacing);
    return w;
}

QLabel* greyText(const QString& text, double size = 13, Qt::Alignment align = Qt::AlignLeft) {
    common::LabelOptions o;
    o.align = align | Qt::AlignVCenter;
    // Always vertically centred, with the given horizontal alignment.
    return common::label(text, size, QFont::Normal, kHintGrey, o);
}

// The page body: one white panel of at most 480 at the top left, scrolling.
QScrollArea* panelPage(QWidget* content) {
    auto* panel = new Panel(content, QMargins(18, 18, 18, 18), QMargins(0, 0, 0, 0));
    auto* holder = new QWidget;
    auto* lay = new QVBoxLayout(holder);
    lay->setContentsMargins(16, 16, 16, 16);
    // PageBody caps the panel at 480 wide, and the stretch below it keeps the panel at the top of
    // the page.
    lay->addWidget(new PageBody(panel, kPanelMaxWidth));
    lay->addStretch();
    auto* scroll = common::scrollArea();
    scroll->setWidget(holder);
    return scroll;
}

Button* mainButton(const QString& text, icons::Icon icon, const char* name) {
    auto* b = new Button(Button::Kind::filled, text, icon);
    b->setObjectName(QLatin1String(name));
    b->setMinHeight(50);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

}  // namespace

// ---- EmailConfig ---------------------------------------------------------------------

EmailConfig EmailConfig::fromReply(const Json& reply) {
    EmailConfig c;
    // Anything other than a JSON object gives both switches off.
    if (!reply.is_object()) return c;
    const auto on = [&](const char* key) {
        const auto it = reply.find(key);
        // Only a real JSON true counts: a string "true" or the number 1 leaves the switch off.
        return it != reply.end() && it->is_boolean() && it->get<bool>();
    };
    c.emailVerify = on("email_verify");
    c.emailReset = on("email_reset");
    return c;
}

void EmailConfig::clearCache() {
    // The next load then asks the service, whatever fresh says.
    g_config.reset();
    g_configAt = 0;
}

QFuture<EmailConfig> EmailConfig::load(bool fresh) {
    // Shared so that the reply callback keeps the promise alive after load returns.
    auto promise = std::make_shared<QPromise<EmailConfig>>();
    promise->start();
    QFuture<EmailConfig> out = promise->future();
    // Worked case: stored at 100000 ms and asked at 650000 ms, the 550000 ms gap is under the keep
    // time, so the kept copy answers at once.
    if (!fresh && g_config && ui_clock::nowMs() - g_configAt < kConfigKeepMs) {
        promise->addResult(*g_config);
        promise->finish();
        return out;
    }
    QFuture<Json> reply = ApiClient(ApiClient::builtInBase()).get(QStringLiteral("/public/config"));
    // The application object is the context, so the reply is handled even if the widget that asked
    // has gone.
    async::onUi(QCoreApplication::instance(), reply, [promise](QFuture<Json> done) {
        EmailConfig c;
        try {
            done.waitForFinished();
            // Only an object reply replaces the kept copy and its time; a failure or other reply
            // leaves them as they were.
            if (done.resultCount() > 0 && done.result().is_object()) {
                c = fromReply(done.result());
                g_config = c;
                g_configAt = ui_clock::nowMs();
            }
        } catch (...) {
            // No network, a refusal: both switches off, the kept copy stays.
        }
        // A result is always added, so waiters get a configuration, off by default, even after a
        // failure.
        promise->addResult(c);
        promise->finish();
    });
    return out;
}

// ---- Rules ---------------------------------------------------------------------------

const QRegularExpression& email_auth::emailRe() {
    // \z rather than $: PCRE's $ would also match before a final line break.
    static const QRegularExpression re(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+\\z"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString email_auth::emailRequiredValidator(const QString& value) {
    // Checked after trimming, so leading or trailing blanks alone do not fail the address.
    const QString v = value.trimmed();
    if (v.isEmpty()) return strings::t("email_required");
    if (!emailRe().match(v).hasMatch()) return strings::t("email_invalid");
    return QString();
}

// Worked case: "resend_in": 45.7 gives 45; a missing key, a non-number or a non-finite value gives
// 60; a negative number stays negative, which countdown treats as no wait.
int email_auth::resendSeconds(const Json& reply) {
    if (!reply.is_object()) return kDefaultWait;
    const auto it = reply.find("resend_in");
    if (it == reply.end() || !it->is_number()) return kDefaultWait;
    const double v = it->get<double>();
    if (!std::isfinite(v)) return kDefaultWait;
    // Its whole part; a silly size is held to what an int can count.
    return int(std::clamp(std::trunc(v), double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

// Reads the first run of digits in the message: "try again in 42 s" gives 42; no digits gives 60;
// digits too many for an int give the int maximum.
int email_auth::waitSeconds(const QString& message) {
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    const QRegularExpressionMatch m = digits.match(message);
    if (!m.hasMatch()) return kDefaultWait;
    bool ok = false;
    const int n = m.captured().toInt(&ok);
    return ok ? n : std::numeric_limits<int>::max();
}

// Walks outwards through nested navigators; each one must still list the widget, or the inner
// navigator holding it, as a page. A widget in no navigator counts as on screen; null does not.
bool email_auth::onScreen(const QWidget* w) {
    if (!w) return false;
    const QWidget* at = w;
    for (Navigator* n = Navigator::of(at); n; at = n, n = Navigator::of(n))
        if (n->indexOf(at) < 0) return false;
    return true;
}

// ---- EmailField ----------------------------------------------------------------------

EmailField::EmailField(bool autofocus, QWidget* parent)
    : TxtField(strings::t("email") + QStringLiteral(" *"), emailOptions(autofocus), parent) {
    setObjectName(QStringLiteral("emailField"));
    // EmailRule shapes the text as it is typed; the check set below judges the finished address.
    lineEdit()->setValidator(new EmailRule(lineEdit()));
    setValidator([this](const QString& v) {
        // An error reported from outside wins over the field's own check until it is cleared.
        return errorText_.isEmpty() ? email_auth::emailRequiredValidator(v) : errorText_;
    });
    setHint(QStringLiteral("name@example.com"));
}

void EmailField::setErrorText(const QString& text) {
    // The same text again skips the revalidation.
    if (text == errorText_) return;
    errorText_ = text;
    // Shown at once; once cleared, the field's own check speaks again (it is cleared only
    // for an address that passed it, or by an edit).
    validate();
}

// ---- EmailCodeField ------------------------------------------------------------------

EmailCodeField::EmailCodeField(TxtField* emailField, QString purpose,
                               std::function<void(const QString&)> onError, QWidget* parent)
    : QWidget(parent), email_(emailField), purpose_(std::move(purpose)), onError_(std::move(onError)) {
    // The e-mail field is not owned here; it is only read, and its text changes are followed.
    setObjectName(QStringLiteral("emailCodeField"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    code_ = new TxtField(strings::t("email_code") + QStringLiteral(" *"), codeOptions());
    code_->setObjectName(QStringLiteral("codeField"));
    QFont f = code_->lineEdit()->font();
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    code_->lineEdit()->setFont(f);
    code_->setHint(QStringLiteral("000000"));
    row->addWidget(code_, 1, Qt::AlignTop);
    // The button text is replaced by refresh straight after construction.
    button_ = new Button(Button::Kind::filled, strings::t("get_code"), email_auth::glyph::send);
    button_->setObjectName(QStringLiteral("codeButton"));
    button_->setColor(QColor::fromRgba(theme::accentOrange));
    button_->setGlyphSize(17);
    button_->setMinHeight(40);
    button_->setMinimumWidth(132);
    // Level with the code input's frame, below the room its caption floats in.
    auto* buttonBox = new QVBoxLayout;
    buttonBox->setContentsMargins(0, FieldFrame::kTopRoom + 2, 0, 0);
    buttonBox->addWidget(button_);
    row->addLayout(buttonBox);
    col->addLayout(row);
    hint_ = greyText(QString(), 11.5);
    hint_->setObjectName(QStringLiteral("codeHint"));
    col->addWidget(hint_);
    common::onClick(button_, this, [this] { send(); });
    // Without an e-mail field no address changes are followed, and send refuses to run.
    if (email_) connect(email_, &TxtField::textChanged, this, [this](const QString& t) { emailChanged(t); });
    // Sets the starting button text, its enabled state and the hint.
    refresh();
}

QString EmailCodeField::code() const {
    return code_->text();
}

void EmailCodeField::report(const QString& error) {
    if (onError_) onError_(error);
}

void EmailCodeField::send() {
    // Ignored while a request is in flight, during the resend countdown, or with no e-mail field.
    if (sending_ || resendIn_ > 0 || !email_) return;
    // The address is trimmed and lowercased before sending; sentTo_ stores it in that form, which
    // emailChanged compares against.
    const QString address = email_->text().trimmed().toLower();
    // A locally bad address is reported through onError_ and never sent.
    const QString problem = email_auth::emailRequiredValidator(address);
    if (!problem.isEmpty()) {
        report(problem);
        return;
    }
    // Clears any earlier address error before the request goes out.
    report(QString());
    sending_ = true;
    refresh();
    const Json body = {{"email", utf8(address)}, {"purpose", utf8(purpose_)}};
    QFuture<Json> reply = ApiClient(ApiClient::builtInBase()).post(QStringLiteral("/auth/email-code"), body);
    common::whenFinished(this, reply, [this, address](QFuture<Json> done) {
        // A page that has left the navigator gets no state updates or toasts.
        if (!email_auth::onScreen(this)) return;
        try {
            done.waitForFinished();
            // No result is turned into a cancellation so that it takes the general catch path
            // below.
            if (done.resultCount() == 0) common::throwCancelled();
            sentTo_ = address;
            countdown(email_auth::resendSeconds(done.result()));
            common::showToast(this, strings::t("code_sent_toast"));
        } catch (const ApiException& e) {
            // A CODE_WAIT error counts as sent: the wait is read from the message's digits.
            if (e.code() == QLatin1String("CODE_WAIT")) {
                // Asked too soon: as good as sent, and the wait is the service's.
                sentTo_ = address;
                countdown(email_auth::waitSeconds(e.message()));
            } else if (e.statusCode() == 409) {
                report(e.message());
            } else {
                // note_ stays null until setFailureNote is called; the toast shows either way.
                if (note_) note_->setText(e.message());
                common::showToast(this, e.message(), true);
            }
        } catch (...) {
            if (note_) note_->setText(common::failureText(std::current_exception()));
            common::reportFailure(this, std::current_exception());
        }
        // Reached after every caught outcome, so the button leaves its busy state.
        sending_ = false;
        refresh();
    });
}

void EmailCodeField::countdown(int seconds) {
    // Any earlier countdown timer is deleted first; deleting a null pointer does nothing.
    delete timer_.data();
    resendIn_ = seconds;
    refresh();
    // A zero or negative wait starts no timer and leaves the button enabled.
    if (resendIn_ > 0) timer_ = ui_clock::after(this, 1000, [this] { tick(); });
}

void EmailCodeField::tick() {
    // The timer that fired is forgotten before the next one is set.
    timer_.clear();
    // Off screen the count stops where it is.
    if (!email_auth::onScreen(this)) return;
    --resendIn_;
    refresh();
    // One tick per second, rescheduled each time until the count reaches zero.
    if (resendIn_ > 0) timer_ = ui_clock::after(this, 1000, [this] { tick(); });
}

void EmailCodeField::emailChanged(const QString& text) {
    // Until a code has been sent there is nothing to reset.
    if (sentTo_.isEmpty()) return;
    if (text.trimmed().toLower() == sentTo_) return;
    delete timer_.data();
    sentTo_.clear();
    resendIn_ = 0;
    refresh();
}

void EmailCodeField::refresh() {
    QString label;
    // Worked case: resendIn_ 42 gives the "resend_code" text followed by " (42s)"; at zero,
    // "resend_code" after a send and "get_code" before one.
    if (resendIn_ >= 1)
        label = strings::t("resend_code") + QStringLiteral(" (") + QString::number(resendIn_) +
                QStringLiteral("s)");
    else if (!sentTo_.isEmpty())
        label = strings::t("resend_code");
    else
        label = strings::t("get_code");
    button_->setText(label);
    button_->setBusy(sending_);
    // Pressable only when no request is running and the countdown is over.
    button_->setEnabled(!sending_ && resendIn_ <= 0);
    hint_->setText(sentTo_.isEmpty() ? strings::t("code_hint")
                                     : strings::t("code_sent_to", {{"email", sentTo_}}));
}

// ---- PasswordField -------------------------------------------------------------------

PasswordField::PasswordField(const QString& label, Validator validator, QWidget* parent)
    : TxtField(
          label,
          [&] {
              // The options are built inline because the base class needs them before the
              // constructor body runs.
              TxtField::Options o;
              o.icon = icons::lock;
              o.validator = std::move(validator);
              o.hints = Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData;
              return o;
          }(),
          parent) {
    setObjectName(QStringLiteral("passwordField"));
    lineEdit()->setEchoMode(QLineEdit::Password);
    lineEdit()->setStyleSheet(lineEdit()->styleSheet() +
                              QStringLiteral(" QLineEdit { lineedit-password-character: 8226; }"));
    // The eye is a child of the frame so it can sit over the glyph the frame paints at its right
    // end.
    eye_ = new EyeButton(frame());
    eye_->setObjectName(QStringLiteral("eyeButton"));
    eye_->setCursor(Qt::PointingHandCursor);
    // Tab only: a click on the eye leaves the typing where it was.
    eye_->setFocusPolicy(Qt::TabFocus);
    // Frame resizes and shows are watched so the eye is placed again each time.
    frame()->installEventFilter(this);
    // The field only signals the press; ConnectView flips one field, the reset page flips both.
    connect(eye_, &QAbstractButton::clicked, this, &PasswordField::eyePressed);
    setRevealed(false);
}

void PasswordField::setRevealed(bool on) {
    revealed_ = on;
    lineEdit()->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    // An open eye while hidden (press to show), a crossed-out one while shown.
    frame()->setTrailingIcon(on ? icons::visibility_off : icons::visibility);
    // The tooltip is cleared in both states.
    eye_->setToolTip(QString());
}

void PasswordField::placeEye() {
    // Centred on the glyph the frame paints at its right end (19 wide, inside the
    // padding), so that the focus ring sits round it.
    const int w = 32;
    // The 32-wide eye is centred on the glyph's middle and spans the frame's height below the
    // caption room.
    const int glyphCentre = frame()->width() - theme::fieldPaddingH - 19 / 2;
    eye_->setGeometry(glyphCentre - w / 2, FieldFrame::kTopRoom, w, frame()->height() - FieldFrame::kTopRoom);
    eye_->raise();
}

bool PasswordField::eventFilter(QObject* o, QEvent* e) {
    // The event is passed on to TxtField whether or not the eye was placed.
    if (o == frame() && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) placeEye();
    return TxtField::eventFilter(o, e);
}

void PasswordField::hideEvent(QHideEvent* e) {
    TxtField::hideEvent(e);
    // Hidden because its screen left the navigator (not because another page covers it):
    // the password goes with it (setText also clears the editor's undo history).
    if (!email_auth::onScreen(this)) setText(QString());
}

// ---- ForgotPasswordLink --------------------------------------------------------------

ForgotPasswordLink::ForgotPasswordLink(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("forgotPasswordLink"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    auto* link = new Button(Button::Kind::text, strings::t("forgot_password_link"));
    link->setObjectName(QStringLiteral("forgotPasswordButton"));
    row->addWidget(link);
    // Each click pushes a new reset page onto the nearest navigator.
    common::onClick(link, this, [this] { nav::push(this, new ForgotPasswordPage); });
}

// ---- ForgotPasswordPage --------------------------------------------------------------

ForgotPasswordPage::ForgotPasswordPage(QWidget* parent) : SectionPage(Bar::back, "forgot_title", parent) {
    setObjectName(QStringLiteral("forgotPasswordPage"));
    // Page 0 is the spinner until the configuration arrives; showConfig then adds page 1.
    stack_ = new QStackedWidget;
    auto* waiting = new QWidget;
    auto* wl = new QVBoxLayout(waiting);
    auto* spinner = new Spinner;
    spinner->setObjectName(QStringLiteral("configSpinner"));
    spinner->setFixedSize(26, 26);
    wl->addWidget(spinner, 0, Qt::AlignCenter);
    stack_->addWidget(waiting);
    setBody(stack_);
    // Asked once, fresh, for the life of the screen.
    common::whenFinished(this, EmailConfig::load(true), [this](QFuture<EmailConfig> f) {
        // With no result, a default configuration (both switches off) leads to the help text.
        showConfig(f.resultCount() > 0 ? f.result() : EmailConfig{});
    });
}

void ForgotPasswordPage::showConfig(const EmailConfig& cfg) {
    QVBoxLayout* lay = nullptr;
    QWidget* content = formColumn(&lay);
    // The reset form only when the service offers e-mail resets; otherwise help text and a support
    // button.
    if (cfg.emailReset)
        buildForm(content);
    else
        buildHelp(content);
    stack_->addWidget(panelPage(content));
    // Page 1 replaces the spinner.
    stack_->setCurrentIndex(1);
}

void ForgotPasswordPage::buildForm(QWidget* content) {
    // form_ is set only here, so submit does nothing on the help page.
    form_ = content;
    auto* lay = static_cast<QVBoxLayout*>(content->layout());
    lay->addWidget(greyText(strings::t("forgot_sub")));
    email_ = new EmailField(true);
    connect(email_, &TxtField::edited, this, [this] { email_->setErrorText(QString()); });
    lay->addWidget(email_);
    code_ = new EmailCodeField(email_, QStringLiteral("reset"),
                               [this](const QString& error) { email_->setErrorText(error); });
    lay->addWidget(code_);
    password_ = new PasswordField(strings::t("new_password") + QStringLiteral(" *"), [](const QString& v) {
        // At least six characters.
        return v.size() >= 6 ? QString() : strings::t("password_short");
    });
    password_->setObjectName(QStringLiteral("newPassword"));
    lay->addWidget(password_);
    again_ = new PasswordField(strings::t("password_again") + QStringLiteral(" *"), [this](const QString& v) {
        // Compared with the first field's text at validation time, so a later edit of the first
        // field is caught on the next check.
        return v == password_->text() ? QString() : strings::t("password_mismatch");
    });
    again_->setObjectName(QStringLiteral("passwordAgain"));
    lay->addWidget(again_);
    // One eye shows or hides both.
    for (PasswordField* p : {password_, again_})
        connect(p, &PasswordField::eyePressed, this, [this] {
            const bool on = !password_->revealed();
            password_->setRevealed(on);
            again_->setRevealed(on);
        });
    submit_ = mainButton(strings::t("set_new_password"), icons::key, "setNewPassword");
    common::onClick(submit_, this, [this] { submit(); });
    error_ = new FormError;
    error_->clearOnEdit({email_, code_->codeField(), password_, again_});
    // Code-sending failures not about the address show in the form's note.
    code_->setFailureNote(error_);
    // Enter in any field presses the button.
    for (TxtField* f : {static_cast<TxtField*>(email_), code_->codeField(), static_cast<TxtField*>(password_),
                        static_cast<TxtField*>(again_)})
        connect(f, &TxtField::submitted, this, common::guarded(this, [this] { submit(); }));
    lay->addWidget(error_);
    lay->addWidget(submit_);
    if (QLabel* where = serviceAddressNote()) lay->addWidget(where);
    lay->addWidget(greyText(strings::t("forgot_no_email"), 11.5, Qt::AlignHCenter));
}

void ForgotPasswordPage::buildHelp(QWidget* content) {
    auto* lay = static_cast<QVBoxLayout*>(content->layout());
    auto* box = new IconBox(email_auth::glyph::lock_reset, theme::color(theme::navy), 48, 26);
    box->setObjectName(QStringLiteral("resetHelpIcon"));
    lay->addWidget(box, 0, Qt::AlignLeft);
    QLabel* help = common::label(strings::t("forgot_password_help"), theme::bodyLarge);
    help->setObjectName(QStringLiteral("resetHelp"));
    lay->addWidget(help);
    auto* support = new Button(Button::Kind::outlined, strings::t("help_support"), icons::support_agent);
    support->setObjectName(QStringLiteral("helpSupport"));
    support->setMinHeight(46);
    support->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The support sheet opens from this page.
    common::onClick(support, this, [this] { support::showSupport(this); });
    lay->addWidget(support);
}

void ForgotPasswordPage::setBusy(bool on) {
    busy_ = on;
    submit_->setBusy(on);
}

void EmailCodeField::setFailureNote(FormError* note) {
    // The note that send writes its general failures into; until this is called they show only as
    // toasts.
    note_ = note;
}

QString ForgotPasswordPage::errorText() const {
    // error_ exists only when the reset form was built, so the help page reports no error.
    return error_ && !error_->isHidden() ? error_->text() : QString();
}

void ForgotPasswordPage::submit() {
    // No form on the help page, and no second submit while one is running.
    if (busy_ || !form_) return;
    error_->clear();
    if (!validateAll(form_)) return;
    setBusy(true);
    // The address as typed (trimmed, capitals kept): the service folds it itself.
    const Json body = {{"email", utf8(email_->text().trimmed())},
                       {"code", utf8(code_->code().trimmed())},
                       {"password", utf8(password_->text())}};
    QFuture<Json> reply =
        ApiClient(ApiClient::builtInBase()).post(QStringLiteral("/auth/reset-password"), body);
    common::whenFinished(this, reply, [this](QFuture<Json> done) {
        // A page that has left the navigator ignores the reply.
        if (!email_auth::onScreen(this)) return;
        try {
            done.waitForFinished();
            if (done.resultCount() == 0) common::throwCancelled();
            common::showToast(this, strings::t("password_reset_done"));
            // On success the page closes and returns without clearing busy, since it is leaving.
            nav::pop(this);
            return;
        } catch (const ApiException& e) {
            error_->setText(e.message());
            common::showToast(this, e.message(), true);
        } catch (...) {
            error_->setText(common::failureText(std::current_exception()));
            common::reportFailure(this, std::current_exception());
        }
        // Reached only after a failure, so the button can be pressed again.
        setBusy(false);
    });
}

// ---- ChangeEmailPage -----------------------------------------------------------------

ChangeEmailPage::ChangeEmailPage(QString token, QString currentEmail, QWidget* parent)
    : SectionPage(Bar::back, "change_email", parent), token_(std::move(token)) {
    // token_ is handed to ApiClient with the change request.
    setObjectName(QStringLiteral("changeEmailPage"));
    QVBoxLayout* lay = nullptr;
    form_ = formColumn(&lay);
    // The current address is shown only when one was given.
    if (!currentEmail.isEmpty()) {
        auto* kv = new KV(strings::t("email"), currentEmail);
        kv->setObjectName(QStringLiteral("currentEmail"));
        lay->addWidget(kv);
    }
    lay->addWidget(greyText(strings::t("change_email_sub")));
    email_ = new EmailField(true);
    connect(email_, &TxtField::edited, this, [this] { email_->setErrorText(QString()); });
    lay->addWidget(email_);
    // Codes for this page are requested with the purpose "change".
    code_ = new EmailCodeField(email_, QStringLiteral("change"),
                               [this](const QString& error) { email_->setErrorText(error); });
    lay->addWidget(code_);
    save_ = mainButton(strings::t("save"), icons::check, "saveEmail");
    common::onClick(save_, this, [this] { save(); });
    for (TxtField* f : {static_cast<TxtField*>(email_), code_->codeField()})
        connect(f, &TxtField::submitted, this, common::guarded(this, [this] { save(); }));
    error_ = new FormError;
    error_->clearOnEdit({email_, code_->codeField()});
    code_->setFailureNote(error_);
    lay->addWidget(error_);
    lay->addWidget(save_);
    if (QLabel* where = serviceAddressNote()) lay->addWidget(where);
    setBody(panelPage(form_));
}

void ChangeEmailPage::setSaving(bool on) {
    saving_ = on;
    save_->setBusy(on);
}

QString ChangeEmailPage::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

void ChangeEmailPage::save() {
    // No second save while one is running.
    if (saving_) return;
    error_->clear();
    if (!validateAll(form_)) return;
    setSaving(true);
    const Json body = {{"email", utf8(email_->text().trimmed())}, {"code", utf8(code_->code().trimmed())}};
    QFuture<Json> reply =
        ApiClient(ApiClient::builtInBase(), token_).post(QStringLiteral("/auth/email-change"), body);
    common::whenFinished(this, reply, [this](QFuture<Json> done) {
        if (!email_auth::onScreen(this)) return;
        try {
            done.waitForFinished();
            if (done.resultCount() == 0) common::throwCancelled();
            const Json& r = done.result();
            NavResult result;
            // The reply's "user" object, when present, is handed back to the page below; otherwise
            // an empty result.
            if (r.is_object() && r.contains("user")) result = r.at("user");
            common::showToast(this, strings::t("email_changed"));
            nav::pop(this, result);
            return;
        } catch (const ApiException& e) {
            error_->setText(e.message());
            common::showToast(this, e.message(), true);
        } catch (...) {
            error_->setText(common::failureText(std::current_exception()));
            common::reportFailure(this, std::current_exception());
        }
        // Reached only after a failure, so the save button can be pressed again.
        setSaving(false);
    });
}

}  // namespace tankora
