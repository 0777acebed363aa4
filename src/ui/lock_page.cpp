/*
 * The PIN lock: a navy page with the shop's name, four dots, a message line, a ten-digit keypad
 * and a forgot-PIN link, plus the LockScreen helpers that push it and the PIN-entry and forgot-PIN
 * dialogs. Keypad clicks go to press() and back(); the fourth digit calls check(), and refresh()
 * redraws the dots, the message and the keys from pin_, error_ and lockout_. When a wrong PIN
 * starts a wait, a one-second ticker calls tick() until lockout_ expires, and the digit keys stay
 * disabled until then. A start lock unlocks through AppState; an overlay lock clears
 * LockScreen::showing_ and pops itself off the navigator.
 */
#include "ui/lock_page.h"

#include <QDir>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "data/app_state.h"
#include "data/db.h"
#include "ui/shared.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/dialog_frame.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/logo.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/text_label.h"
#include "widgets/ui_clock.h"

namespace tankora {
namespace {

constexpr int kColumnMax = 360;
constexpr int kKeyHeight = 62;
constexpr int kKeyGap = 6;  // around every key
constexpr QRgb kErrorText = 0xFFFF9A8A;
// Material "backspace", which the kit's icon list does not name.
constexpr icons::Icon kBackspace = 0xe14a;

// The lock's texts stand centred on the navy page, in white tones.
QLabel* label(const QString& text, double size, QFont::Weight weight, const QColor& color) {
    // The requested colour travels in the options; theme::white fills the helper's own colour
    // argument.
    common::LabelOptions o;
    o.align = Qt::AlignHCenter | Qt::AlignVCenter;
    o.wrap = false;
    o.color = color;
    return common::label(text, size, weight, theme::white, o);
}

// The four dots: as many filled orange as digits entered.
class PinDots : public QWidget {
  public:
    // Width 4 × 16 + 3 × 18 + 4 = 122: four 16 px slots, three 18 px gaps and 2 px at each side.
    PinDots() { setFixedSize(4 * 16 + 3 * 18 + 4, 24); }
    void setCount(int n) {
        count_ = n;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 4; ++i) {
            // The pitch is 34 px (slot plus gap). A 14 px dot inset by 1 px leaves room for the 2
            // px pen; the last dot, i = 3, spans x 105 to 119 of the 122.
            const QRectF dot(2 + i * 34 + 1, (height() - 16) / 2.0 + 1, 14, 14);
            const bool filled = i < count_;
            // An empty dot is only a white outline at alpha 138.
            p.setPen(QPen(filled ? theme::color(theme::accentOrange) : QColor(255, 255, 255, 138), 2));
            p.setBrush(filled ? theme::color(theme::accentOrange) : QColor(Qt::transparent));
            p.drawEllipse(dot);
        }
    }

  private:
    int count_ = 0;
};

// One key of the keypad: a digit or the backspace glyph, white on white 8 % while it has
// an action, transparent (and the digit faded) while it has none.
class PadKey : public QAbstractButton {
  public:
    PadKey(const QString& digit, icons::Icon glyph) : glyph_(glyph) {
        setText(digit);
        // Keys never take the focus, so it stays on the page, whose keyPressEvent swallows every
        // key.
        setFocusPolicy(Qt::NoFocus);
        setMinimumHeight(kKeyHeight);
        setFixedHeight(kKeyHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {96, kKeyHeight}; }
    void setActive(bool on) {
        // A disabled key emits no click, so press() and back() are not reached through it.
        setEnabled(on);
        setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A key with neither a digit nor a glyph, such as the blank cell, never gets a background.
        const bool live = isEnabled() && (glyph_ != icons::none || !text().isEmpty());
        if (live) {
            p.setPen(Qt::NoPen);
            // Alpha 46 while pressed, 31 under the mouse, 20 at rest (20 of 255 is about 8 %).
            p.setBrush(QColor(255, 255, 255, isDown() ? 46 : underMouse() ? 31 : 20));
            p.drawRoundedRect(QRectF(rect()), 12, 12);
        }
        const QColor fg = live ? QColor(Qt::white) : QColor(255, 255, 255, 90);
        if (glyph_ != icons::none) {
            icons::paint(p, QRectF(rect()), glyph_, fg, 26);
        } else {
            p.setPen(fg);
            p.setFont(theme::font(26, QFont::Bold));
            p.drawText(rect(), Qt::AlignCenter, text());
        }
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

  private:
    icons::Icon glyph_;
};

}  // namespace

// ---- LockPage -----------------------------------------------------------------------

LockPage::LockPage(AppState* app, bool start, QWidget* parent) : QWidget(parent), app_(app), start_(start) {
    setObjectName(start ? QStringLiteral("startLock") : QStringLiteral("overlayLock"));
    // The page takes the keyboard focus so that its keyPressEvent receives the keys.
    setFocusPolicy(Qt::StrongFocus);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The viewport and the column on it show the navy page through.
    QScrollArea* scroll = common::scrollArea();
    outer->addWidget(scroll);

    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget;
    column->setMaximumWidth(kColumnMax);
    column->setMinimumWidth(280);
    // The stretches on either side centre the column, which is kept between 280 and 360 px wide.
    centre->addStretch();
    centre->addWidget(column, 1);
    centre->addStretch();
    scroll->setWidget(body);

    auto* lay = new QVBoxLayout(column);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addStretch(1);
    lay->addWidget(new TankLogo(72, true), 0, Qt::AlignHCenter);
    lay->addSpacing(14);
    shop_ = label(QString(), 19, QFont::ExtraBold, Qt::white);
    shop_->setObjectName(QStringLiteral("lockShop"));
    shop_->setWordWrap(true);
    lay->addWidget(shop_);
    lay->addSpacing(6);
    lay->addWidget(label(strings::t("enter_pin"), 14, QFont::Normal, QColor(255, 255, 255, 178)));
    lay->addSpacing(22);
    auto* dots = new PinDots;
    dots_ = dots;
    lay->addWidget(dots, 0, Qt::AlignHCenter);
    lay->addSpacing(8);
    line_ = label(QString(), 14, QFont::Bold, theme::color(kErrorText));
    line_->setObjectName(QStringLiteral("lockMessage"));
    // A fixed height keeps the keypad from moving when a message appears or goes.
    line_->setFixedHeight(34);
    lay->addWidget(line_);
    lay->addSpacing(8);

    auto* pad = new QGridLayout;
    pad->setContentsMargins(kKeyGap, kKeyGap, kKeyGap, kKeyGap);
    pad->setSpacing(2 * kKeyGap);
    // Digits 1 to 9 fill rows of three: d = 5 falls at row 1, column 1; 0 goes in the middle of
    // row 3.
    for (int d = 1; d <= 9; ++d) {
        auto* key = new PadKey(QString::number(d), icons::none);
        keys_[d] = key;
        pad->addWidget(key, (d - 1) / 3, (d - 1) % 3);
    }
    // The blank cell is not in keys_, so refresh() never makes it active.
    auto* blank = new PadKey(QString(), icons::none);
    blank->setActive(false);
    pad->addWidget(blank, 3, 0);
    keys_[0] = new PadKey(QStringLiteral("0"), icons::none);
    pad->addWidget(keys_[0], 3, 1);
    auto* backKey = new PadKey(QString(), kBackspace);
    backKey->setObjectName(QStringLiteral("backspaceKey"));
    backKey_ = backKey;
    pad->addWidget(backKey, 3, 2);
    for (int c = 0; c < 3; ++c) pad->setColumnStretch(c, 1);
    lay->addLayout(pad);
    // keys_[0] was set above, so this loop names and connects all ten digits.
    for (int d = 0; d <= 9; ++d) {
        keys_[d]->setObjectName(QStringLiteral("key%1").arg(d));
        common::onClick(keys_[d], this, [this, d] { press(d); });
    }
    // The backspace key is not in keys_, so refresh() never disables it; during a wait the PIN has
    // just been cleared, so back() finds it empty.
    common::onClick(backKey_, this, [this] { back(); });

    lay->addSpacing(8);
    auto* forgot = new Button(Button::Kind::text, strings::t("forgot_pin"));
    forgot->setObjectName(QStringLiteral("forgotPin"));
    forgot->setColor(QColor(255, 255, 255, 178));
    common::onClick(forgot, this, [this] { showForgot(); });
    lay->addWidget(forgot, 0, Qt::AlignHCenter);
    lay->addStretch(1);

    // Without an AppState the shop line falls back to "Tankora" and nothing triggers a refresh.
    if (app_) connect(app_, &AppState::changed, this, &LockPage::refresh);
    refresh();
}

LockPage::~LockPage() {
    // The countdown's timer is a child of this page and goes with it.
}

QString LockPage::message() const {
    // While a wait runs, the countdown, such as "… 27 s", replaces the stored error.
    if (lockout_.waiting())
        return strings::t("too_many_tries") + QLatin1Char(' ') + QString::number(lockout_.secondsLeft()) +
               QStringLiteral(" s");
    return error_;
}

void LockPage::refresh() {
    shop_->setText(app_ ? app_->displayShop() : QStringLiteral("Tankora"));
    // dots_ is held as a QWidget but is always the PinDots built in the constructor.
    static_cast<PinDots*>(dots_)->setCount(int(pin_.size()));
    line_->setText(message());
    const bool waiting = lockout_.waiting();
    // Every digit key is disabled while the wait runs and enabled again once it ends.
    for (QAbstractButton* key : keys_) static_cast<PadKey*>(key)->setActive(!waiting);
    update();
}

void LockPage::press(int digit) {
    // Input is ignored during a wait and after four digits.
    if (lockout_.waiting() || pin_.size() >= 4) return;
    pin_ += QString::number(digit);
    // A new digit clears the wrong-PIN message.
    error_.clear();
    refresh();
    // There is no confirm key: the fourth digit runs the check.
    if (pin_.size() == 4) check();
}

void LockPage::back() {
    if (pin_.isEmpty()) return;
    pin_.chop(1);
    refresh();
}

void LockPage::check() {
    // Without an AppState no PIN is ever accepted.
    if (app_ && app_->checkPin(pin_)) {
        lockout_.reset();
        pin_.clear();
        if (start_) {
            // The root view follows AppState and replaces this screen by the shell.
            app_->unlockStart();
        } else {
            // The flag is cleared before the pop, so LockScreen::show can push a lock again later.
            LockScreen::showing_ = false;
            nav::pop(this);
        }
        // The signal follows both kinds of unlock.
        emit unlocked();
        return;
    }
    // After a wrong PIN the entry starts over and the error is kept; while a wait runs, message()
    // shows the countdown instead.
    pin_.clear();
    error_ = strings::t("pin_wrong");
    if (lockout_.addWrong()) {
        // When a wait begins, any ticker still held is deleted first, so only one counts down.
        delete ticker_;
        ticker_ = ui_clock::after(this, 1000, [this] { tick(); });
    }
    refresh();
}

void LockPage::tick() {
    // The ticker that just fired is no longer held; another is armed each second until expire()
    // reports the wait over.
    ticker_ = nullptr;
    if (!lockout_.expire()) ticker_ = ui_clock::after(this, 1000, [this] { tick(); });
    // Each tick redraws the countdown, and the last one enables the keys again.
    refresh();
}

void LockPage::showForgot() {
    lock_page::showForgotPin(this);
}

void LockPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::color(theme::navy));
}

void LockPage::keyPressEvent(QKeyEvent* e) {
    // Digits come only from the keypad, and no key closes the lock.
    e->accept();
}

// ---- LockScreen ---------------------------------------------------------------------

void LockScreen::show(Navigator* rootNav) {
    // Only one lock at a time, and only when the shop has an AppState with a PIN enabled.
    if (showing_ || !rootNav) return;
    AppState* app = shared::appState(rootNav);
    if (!app || !app->pinEnabled()) return;
    showing_ = true;
    rootNav->push(new LockPage(app, false));
}

// Pushes a fresh overlay lock only while one is already showing, without checking the PIN setting;
// false tells the caller that no lock is up.
bool LockScreen::cover(Navigator* rootNav) {
    if (!showing_ || !rootNav) return false;
    rootNav->push(new LockPage(shared::appState(rootNav), false));
    return true;
}

// ---- Dialogs ------------------------------------------------------------------------

namespace lock_page {

// The dialog hands `done` what nav::as<QString> makes of the frame's result; if the frame does not
// open, `done` gets nullopt at once and null is returned.
QWidget* askPin(QWidget* ctx, const QString& title, std::function<void(std::optional<QString>)> done) {
    DialogFrame::Options fo;
    fo.look = DialogFrame::Look::centred;
    fo.icon = icons::lock_outline;
    fo.iconSize = 30;
    // Only OK confirms: Enter in the field does nothing (Enter on a focused button
    // still presses it).
    fo.enterPressesMain = false;
    auto* frame = new DialogFrame(title, fo);
    frame->setObjectName(QStringLiteral("askPin"));

    // The field comes first in the focus chain, so it has the focus as the dialog opens.
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("pinField"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(QStringLiteral("••••"));
    field->setAlignment(Qt::AlignCenter);
    // The length limit and the validator stop anything but digits while typing; confirming still
    // requires exactly four.
    field->setMaxLength(4);
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    QFont f = theme::font(24, QFont::ExtraBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 12);
    field->setFont(f);
    field->setMinimumHeight(54);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { lineedit-password-character: 8226; border: 1px solid %1;"
                       " border-radius: 10px; padding: 4px 10px; background: white; color: %2; }"
                       "QLineEdit:focus { border: 2px solid %3; }")
            .arg(theme::css(theme::fieldBorder), theme::css(theme::ink), theme::css(theme::navy)));
    frame->addWidget(field);

    common::LabelOptions centred;
    centred.align = Qt::AlignHCenter;
    QLabel* error = common::label(QString(), 12.5, QFont::Medium, theme::errorRed, centred);
    error->setObjectName(QStringLiteral("pinError"));
    error->hide();
    frame->body()->addSpacing(6);
    frame->addWidget(error);

    Button* cancel = frame->addButton(Button::Kind::outlined, strings::t("cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    Button* ok = frame->addButton(Button::Kind::filled, strings::t("ok"));
    ok->setObjectName(QStringLiteral("okButton"));
    // Tab order: field, Cancel, OK (the icon and texts take no focus).
    QWidget::setTabOrder(field, cancel);
    QWidget::setTabOrder(cancel, ok);

    common::onClick(cancel, frame, [frame] { frame->close(); });
    const auto confirm = [frame, field, error] {
        // \z anchors at the very end of the text, so a trailing newline cannot pass as a
        // fourth-digit ending.
        static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}\\z"));
        const QString pin = field->text();
        if (fourDigits.match(pin).hasMatch()) {
            frame->close(pin);
            return;
        }
        // Fewer than four digits shows the error and leaves the dialog open.
        error->setText(strings::t("pin_4_digits"));
        error->show();
    };
    common::onClick(ok, frame, confirm);

    // The closer and the failure path share this one callback, and an empty callback is never
    // called.
    auto result = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    if (!frame->open(ctx, [result](const NavResult& r) {
            if (*result) (*result)(nav::as<QString>(r));
        })) {
        if (*result) (*result)(std::nullopt);
        return nullptr;
    }
    // The focus is set once the frame is open.
    field->setFocus(Qt::OtherFocusReason);
    return frame;
}

QWidget* showForgotPin(QWidget* ctx) {
    DialogFrame::Options fo;
    fo.look = DialogFrame::Look::centred;
    fo.icon = icons::help_outline;
    fo.iconSize = 30;
    auto* frame = new DialogFrame(strings::t("forgot_pin"), fo);
    frame->setObjectName(QStringLiteral("forgotPinDialog"));
    common::LabelOptions centred;
    centred.align = Qt::AlignHCenter;
    QLabel* msg = common::label(strings::t("forgot_pin_msg"), 13.5, QFont::Normal, theme::muted, centred);
    msg->setObjectName(QStringLiteral("forgotPinText"));
    frame->addWidget(msg);
    // Where that folder is, so the owner does not have to hunt for it.
    QLabel* where = common::label(QDir::toNativeSeparators(AppDb::appFolder()), 12, QFont::Medium, theme::ink,
                                  centred);
    where->setObjectName(QStringLiteral("forgotPinFolder"));
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The app folder's path is shown and can be selected with the mouse, so it can be copied.
    frame->body()->addSpacing(8);
    frame->addWidget(where);
    Button* ok = frame->addButton(Button::Kind::filled, strings::t("ok"));
    ok->setObjectName(QStringLiteral("okButton"));
    common::onClick(ok, frame, [frame] { frame->close(); });
    // Null tells the caller that the dialog did not open.
    if (!frame->open(ctx)) return nullptr;
    return frame;
}

}  // namespace lock_page
}  // namespace tankora
