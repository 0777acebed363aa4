/*
 * Builds the settings account block and the account deletion flow. signedRequest reads the stored
 * sign-in token through the sync service, then sends a request with an ApiClient carrying that
 * token. EmailRow shows the stored e-mail settings, asks GET /auth/me on its first show and after
 * the change page closes, and saves what comes back. AccountPanel shows the shop name and online
 * mode above the e-mail row, and both redraw on every AppState::changed. DeleteAccountDialog posts
 * the deletion; once it closes with true, deleteAccountDialog drops the sign-in and deletes the
 * local data.
 */
#include "ui/sync/account_panel.h"
#include "ui/sync/sync_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPromise>
#include <QVBoxLayout>
#include <QValidator>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

#include "core/strings.h"
#include "core/theme.h"
#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/on_ui.h"
#include "services/backup.h"
#include "sync/api_client.h"
#include "sync/sync_service.h"
#include "ui/shared.h"
#include "ui/sync/email_auth.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/click.h"
#include "widgets/dialog_frame.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/paint_util.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"

namespace tankora {

using Json = nlohmann::ordered_json;

namespace {

constexpr QRgb kRowGrey = 0xFFF4F5FA;

// Setting keys that redraw reads and refresh writes; kEmailOkKey holds "1" for verified and "0"
// otherwise.
const QString kEmailKey = QStringLiteral("acc_email");
const QString kEmailOkKey = QStringLiteral("acc_email_ok");

// Uses the widget's own sync service, else the shared instance.
SyncService& engineOf(const QWidget* w) {
    SyncService* s = shared::syncService(w);
    return s ? *s : SyncService::instance();
}

// The request `send` makes with the service's client carrying the stored sign-in token
// (none when there is none), once the token is read off the UI thread. Its answer is the
// future's; when `ctx` goes first the future ends cancelled and nothing is sent. A
// request `onlySignedIn` is not sent without a token either (the future ends without a
// result): a shop that never signed in has nothing to ask, and asking would reach out
// to the service, and load TLS on the UI thread, whenever the page opens.
QFuture<Json> signedRequest(QWidget* ctx, std::function<QFuture<Json>(const ApiClient&)> send,
                            bool onlySignedIn = false) {
    // chainOnUi continues on the UI thread, with ctx as its context.
    return async::chainOnUi(ctx, engineOf(ctx).readToken(),
                            [send = std::move(send), onlySignedIn](QFuture<QString> token) {
                                const QString t = token.result();
                                if (onlySignedIn && t.isEmpty()) {
                                    // Ended, with no answer and not cancelled.
                                    QPromise<Json> none;
                                    // A promise started and finished with no result: callers see
                                    // resultCount() of 0, which refresh treats as nothing to do
                                    // and the delete dialog as a cancellation.
                                    none.start();
                                    none.finish();
                                    return none.future();
                                }
                                // Without onlySignedIn, the request is sent even with an empty
                                // token.
                                return send(ApiClient(ApiClient::builtInBase(), t));
                            });
}

// An input rule that turns typed letters into capitals, the cursor kept.
class UpperCase : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // Returns Acceptable for any text, so the field never refuses input.
        input = input.toUpper();
        return Acceptable;
    }
};

// The light grey rounded box behind the e-mail row.
class GreyBox : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Antialiasing smooths the 12-pixel rounded corners.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kRowGrey));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

}  // namespace

// ---- EmailRow ------------------------------------------------------------------------

EmailRow::EmailRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("emailRow"));
    // May be null: the row then shows no e-mail and refresh writes nothing.
    app_ = shared::appState(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new GreyBox;
    outer->addWidget(box);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 6, 8);
    row->setSpacing(10);
    row->addWidget(common::iconLabel(email_auth::glyph::alternate_email, 18, theme::color(theme::muted)), 0,
                   Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(common::label(strings::t("email"), 11.5, QFont::Normal, theme::muted));
    common::LabelOptions one;
    one.elide = true;
    one.wrap = false;
    address_ = common::label(QString(), 13.5, QFont::Bold, theme::ink, one);
    address_->setObjectName(QStringLiteral("accEmail"));
    texts->addWidget(address_);
    row->addLayout(texts, 1);
    tag_ = new Tag(QString(), theme::color(theme::green));
    tag_->setObjectName(QStringLiteral("accEmailTag"));
    row->addWidget(tag_, 0, Qt::AlignVCenter);
    button_ = new Button(Button::Kind::text, QString());
    button_->setObjectName(QStringLiteral("accEmailButton"));
    row->addWidget(button_, 0, Qt::AlignVCenter);
    common::onClick(button_, this, [this] { openChange(); });
    if (app_) connect(app_, &AppState::changed, this, &EmailRow::redraw);
    redraw();
}

void EmailRow::redraw() {
    const QString email = app_ ? app_->setting(kEmailKey) : QString();
    // Example: an empty acc_email shows "no_email_yet" muted and in normal weight, hides the tag
    // and labels the button "add_email".
    const bool known = !email.isEmpty();
    address_->setText(known ? email : strings::t("no_email_yet"));
    paint::textColor(address_, theme::color(known ? theme::ink : theme::muted));
    QFont f = address_->font();
    f.setWeight(known ? QFont::Bold : QFont::Normal);
    address_->setFont(f);
    tag_->setVisible(known);
    if (known) {
        // Only the exact text "1" counts as verified.
        const bool ok = app_->setting(kEmailOkKey) == QLatin1String("1");
        tag_->set(strings::t(ok ? "email_verified" : "email_not_verified"),
                  theme::color(ok ? theme::green : theme::muted));
    }
    button_->setText(strings::t(known ? "change_email" : "add_email"));
}

void EmailRow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Later shows do not refresh; the change page closing does.
    if (shownOnce_) return;
    shownOnce_ = true;
    refresh();
}

void EmailRow::refresh() {
    // One count for each step in flight (the request, then the save), so refreshing() stays true
    // across both, and overlapping refreshes add up.
    ++refreshing_;
    const auto me = [](const ApiClient& c) { return c.get(QStringLiteral("/auth/me")); };
    // With onlySignedIn, a shop without a token ends here with resultCount() of 0.
    common::whenFinished(this, signedRequest(this, me, true), [this](QFuture<Json> done) {
        // Dropped before any early return, so the count falls whatever the outcome.
        --refreshing_;
        // A row off screen or without app state writes nothing.
        if (!email_auth::onScreen(this) || !app_) return;
        AppState::Settings pairs;
        try {
            // Rethrows any error stored in the future into the catch below.
            done.waitForFinished();
            if (done.resultCount() == 0) return;
            const Json& reply = done.result();
            Json user = Json::object();
            if (reply.is_object()) {
                // An object reply without a "user" object leaves user empty, so the e-mail is
                // saved as empty and the flag as "0".
                if (const auto u = reply.find("user"); u != reply.end() && u->is_object()) user = *u;
            } else {
                return;  // another shape: dropped
            }
            // A missing or non-string e-mail is saved as empty text.
            const auto email = user.find("email");
            const auto verified = user.find("email_verified");
            pairs[kEmailKey] = email != user.end() && email->is_string()
                                   ? QString::fromStdString(email->get<std::string>())
                                   : QString();
            // Only a JSON true counts: "email_verified" given as the string "true" saves "0".
            pairs[kEmailOkKey] = verified != user.end() && verified->is_boolean() && verified->get<bool>()
                                     ? QStringLiteral("1")
                                     : QStringLiteral("0");
        } catch (...) {
            // Offline, signed out or refused: the stored values stay as they were.
            return;
        }
        // Counted again for the save, which outlives the request.
        ++refreshing_;
        common::whenFinished(this, app_->save(pairs), [this](QFuture<void> saved) {
            --refreshing_;
            try {
                saved.waitForFinished();
            } catch (...) {
                // A failed write leaves the old values: nothing to tell the user.
            }
        });
    });
}

void EmailRow::openChange() {
    // The e-mail stored at the time of the press is handed to the page.
    const QString shown = app_ ? app_->setting(kEmailKey) : QString();
    // One page for one press, however long the token takes to read.
    button_->setEnabled(false);
    // The button comes back once the token read ends, whatever its outcome.
    common::whenFinished(this, engineOf(this).readToken(), [this, shown](QFuture<QString> token) {
        button_->setEnabled(true);
        common::guard(this, [&] {
            nav::push(this, new ChangeEmailPage(token.result(), shown), [this](const NavResult&) {
                // Whatever the page gave: the service is asked again.
                refresh();
            });
        });
    });
}

// ---- AccountPanel --------------------------------------------------------------------

AccountPanel::AccountPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("accountPanel"));
    app_ = shared::appState(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new Panel(nullptr, QMargins(14, 14, 14, 8));
    outer->addWidget(panel);
    QVBoxLayout* body = panel->body();
    body->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    // Starts as the offline phone glyph; redraw sets it from the online state.
    modeIcon_ = new IconBox(email_auth::glyph::phone_android, theme::color(theme::green), 38, 20);
    modeIcon_->setObjectName(QStringLiteral("accModeIcon"));
    head->addWidget(modeIcon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    common::LabelOptions one;
    one.elide = true;
    one.wrap = false;
    shop_ = common::label(QString(), 15, QFont::ExtraBold, theme::ink, one);
    shop_->setObjectName(QStringLiteral("accShop"));
    texts->addWidget(shop_);
    mode_ = common::label(QString(), 12.5, QFont::Normal, theme::muted);
    mode_->setObjectName(QStringLiteral("accMode"));
    texts->addWidget(mode_);
    head->addLayout(texts, 1);
    body->addLayout(head);

    row_ = new EmailRow;
    body->addWidget(row_);

    auto* del = new Button(Button::Kind::text, strings::t("delete_account"), icons::delete_forever);
    del->setObjectName(QStringLiteral("deleteAccount"));
    del->setColor(theme::color(theme::errorRed));
    body->addWidget(del, 0, Qt::AlignLeft);
    common::onClick(del, this, [this] { account_panel::deleteAccountDialog(this); });

    if (app_) connect(app_, &AppState::changed, this, &AccountPanel::redraw);
    redraw();
}

void AccountPanel::redraw() {
    // Without app state: offline mode, and "-" for the shop.
    const bool online = app_ && app_->isOnline();
    modeIcon_->setIcon(online ? icons::cloud_done : email_auth::glyph::phone_android);
    const QString name = app_ ? app_->shopName() : QString();
    shop_->setText(name.isEmpty() ? QStringLiteral("-") : name);
    mode_->setText(strings::t(online ? "mode_online" : "mode_offline"));
}

// ---- Account deletion ----------------------------------------------------------------

namespace {

// The dialog's own state lives in its widgets: the two fields, the error line and the
// busy flag on the delete button.
class DeleteAccountDialog : public DialogFrame {
  public:
    DeleteAccountDialog()
        : DialogFrame(strings::t("delete_account"), [] {
              DialogFrame::Options o;
              // Only its buttons close it: a click beside it while the request is out
              // would leave the account gone on the service and the data kept here.
              o.dismissible = false;
              return o;
          }()) {
        setObjectName(QStringLiteral("deleteAccountDialog"));
        QLabel* warn = common::label(strings::t("delete_account_msg"), 13.5, QFont::Bold, theme::errorRed);
        addWidget(warn);
        addWidget(common::label(strings::t("delete_account_export_first"), theme::bodySmall));
        TxtField::Options po;
        po.icon = icons::lock;
        po.hints = Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData;
        password_ = new TxtField(strings::t("password"), po);
        password_->setObjectName(QStringLiteral("deletePassword"));
        // Masked entry; the style rule appended next sets the mask character.
        password_->lineEdit()->setEchoMode(QLineEdit::Password);
        password_->lineEdit()->setStyleSheet(
            password_->lineEdit()->styleSheet() +
            QStringLiteral(" QLineEdit { lineedit-password-character: 8226; }"));
        addWidget(password_);
        confirm_ = new TxtField(strings::t("type_delete"));
        confirm_->setObjectName(QStringLiteral("deleteConfirm"));
        QLineEdit* c = confirm_->lineEdit();
        // Hint only; submit() checks the typed text itself.
        confirm_->setHint(QStringLiteral("DELETE"));
        // Typed in capitals (the field has no other input rule to keep).
        c->setValidator(new UpperCase(c));
        addWidget(confirm_);
        // Added only when serviceAddressNote returns a label.
        if (QLabel* where = serviceAddressNote()) addWidget(where);
        error_ = common::label(QString(), 12.5, QFont::Normal, theme::errorRed);
        error_->setObjectName(QStringLiteral("deleteError"));
        // Hidden until setError gets a non-empty text.
        error_->hide();
        addWidget(error_);
        cancel_ = addButton(Button::Kind::text, strings::t("cancel"));
        cancel_->setObjectName(QStringLiteral("cancelButton"));
        ok_ = addButton(Button::Kind::filled, strings::t("delete_forever"), icons::delete_forever);
        ok_->setObjectName(QStringLiteral("deleteForever"));
        ok_->setColor(theme::color(theme::errorRed));
        // Closes with false, which the deleteAccountDialog callback ignores.
        common::onClick(cancel_, this, [this] { close(false); });
        common::onClick(ok_, this, [this] { submit(); });
        // Enter in either field submits, as the button does.
        for (TxtField* f : {password_, confirm_})
            connect(f, &TxtField::submitted, this, common::guarded(this, [this] { submit(); }));
    }
    // The password text is cleared when the dialog is destroyed, as well as on success.
    ~DeleteAccountDialog() override { password_->setText(QString()); }

  private:
    // Empty text clears and hides the line, as submit does before each request.
    void setError(const QString& text) {
        error_->setText(text);
        error_->setVisible(!text.isEmpty());
    }
    void setBusy(bool on) {
        // Cancel is off while the request is out.
        busy_ = on;
        ok_->setBusy(on);
        cancel_->setEnabled(!on);
    }
    void submit() {
        // A press or Enter while the request is out does nothing.
        if (busy_) return;
        const QString password = password_->text();
        // Example: any password with " delete " passes, since the text is trimmed and upper-cased.
        // An empty password or any other word shows the type_delete prompt as the error.
        if (password.isEmpty() || confirm_->text().trimmed().toUpper() != QLatin1String("DELETE")) {
            setError(strings::t("type_delete"));
            return;
        }
        setBusy(true);
        setError(QString());
        // Sends the literal "DELETE", since the typed word has already matched it.
        const Json body = {{"password", password.toStdString()}, {"confirm", "DELETE"}};
        const auto remove = [body](const ApiClient& c) {
            return c.post(QStringLiteral("/auth/delete-account"), body);
        };
        // Not onlySignedIn: the request goes out even with an empty token.
        common::whenFinished(this, signedRequest(this, remove),
                             [this](QFuture<Json> done) {
                                 // Nothing is touched once the dialog is off screen.
                                 if (!email_auth::onScreen(this)) return;
                                 try {
                                     done.waitForFinished();
                                     // A future with no answer is turned into a cancellation and
                                     // lands in the general catch.
                                     if (done.resultCount() == 0) common::throwCancelled();
                                     password_->setText(QString());
                                     // Only this path closes the dialog; every failure below shows
                                     // its text instead.
                                     close(true);
                                     return;
                                 } catch (const ApiException& e) {
                                     setError(e.message());
                                 } catch (...) {
                                     // Other errors, the cancellation above among them, go through
                                     // failureText.
                                     setError(common::failureText(std::current_exception()));
                                 }
                                 // Re-enabled after any failure, so the user can correct the input
                                 // and retry.
                                 setBusy(false);
                             });
    }

    TxtField* password_;
    TxtField* confirm_;
    QLabel* error_;
    Button* cancel_;
    Button* ok_;
    bool busy_ = false;
};

}  // namespace

void account_panel::deleteAccountDialog(QWidget* ctx) {
    auto* dialog = new DeleteAccountDialog;
    // Guarded, since the context can go while the dialog is open.
    QPointer<QWidget> self = ctx;
    dialog->open(ctx, [self](const NavResult& r) {
        const std::optional<bool> yes = nav::as<bool>(r);
        // Goes on only for a true result and while the context is still on screen.
        if (!yes || !*yes || !self || !email_auth::onScreen(self)) return;
        AppState* app = shared::appState(self);
        DataBus* bus = shared::dataBus(self);
        // The empty shop replaces every screen (first-run setup shows), this one with it:
        // the toast goes to the window, which stays. The files go only once a sync run
        // under way has ended: a late page must not land in the new shop.
        QPointer<QWidget> win = self->window();
        // The app state and bus are guarded too; deleteAll gets null for any that has already been
        // destroyed.
        QPointer<AppState> appGuard = app;
        QPointer<DataBus> busGuard = bus;
        // deleteAll waits for forget to end, whatever its outcome: the future passed in is not
        // checked.
        common::whenFinished(win.data(), engineOf(self).forget(), [win, appGuard, busGuard](QFuture<void>) {
            if (!win) return;
            common::await(win.data(), Backup::deleteAll(appGuard.data(), busGuard.data()), [win] {
                // The toast waits for deleteAll and needs the window still alive.
                if (win) common::showToast(win, strings::t("account_deleted"));
            });
        });
    });
}

}  // namespace tankora
