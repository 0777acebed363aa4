/*
 * Builds the sync screen's connect form and drives an online join from it. ConnectView stacks a
 * header card, a sign-up/log-in switch in one case, and one form panel whose sign-up and log-in
 * boxes swap visibility around a shared password field and main button. Pressing the button, or
 * Enter in one of the listed fields, validates the visible fields and calls SyncService signup or
 * login. withAccount then either merges straight away (same shop after a sign-out), or chooseMode
 * fetches local and server counts and lets sync_rules decide or shows ChooseSheet. run shows a
 * JoinProgress dialog during goOnline; busy_ blocks a second run, and caught failures go to
 * failed.
 */
#include "ui/sync/connect_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "core/validators.h"
#include "data/app_state.h"
#include "data/on_ui.h"
#include "sync/api_client.h"
#include "ui/sync/email_auth.h"
#include "ui/sync/sync_parts.h"
#include "ui/sync/sync_rules.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/click.h"
#include "widgets/dialogs.h"
#include "widgets/fields.h"
#include "widgets/form_error.h"
#include "widgets/guard.h"
#include "widgets/key_button.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"
#include "widgets/text_label.h"
#include "widgets/tiles.h"
#include "widgets/toast.h"

namespace tankora {
namespace {

constexpr QRgb kAmberIcon = 0xFFFFC23D;
constexpr QRgb kLightGreen = 0xFF5BE49B;
constexpr QRgb kOrange = 0xFFF26B1D;
constexpr QRgb kBlue = 0xFF1565C0;
constexpr QRgb kAmber = 0xFFE09A00;
constexpr QRgb kCountBox = 0xFFF4F5FA;

// Caption of a required field: the translated text of key followed by a space and an asterisk, the
// same marking the e-mail and code fields build by hand.
QString starred(const char* key) {
    return strings::t(key) + QStringLiteral(" *");
}

// The text of `key` in this program's words. The general rewrite turns "this phone"
// into "this computer" but leaves "phone data" alone; the upload texts have their own
// desktop wording ("<key>_computer").
QString desktopText(const QString& key) {
    const QString desktop = key + QStringLiteral("_computer");
    // Worked case: with desktop wording on and a "working_sync_computer" entry present,
    // "working_sync" resolves to that entry; if either condition fails, the plain key is
    // translated.
    return strings::t(strings::desktopWording() && strings::has(desktop) ? desktop : key);
}

// One benefit line of the header: a light green icon, then the text in white.
QWidget* benefit(icons::Icon icon, const char* key) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Top alignment keeps the icon level with the first line of the text beside it, since only the
    // text takes the row's stretch.
    row->addWidget(common::iconLabel(icon, 18, QColor::fromRgba(kLightGreen)), 0, Qt::AlignTop);
    QLabel* text = common::label(strings::t(key), 13, QFont::Normal, theme::white);
    text->setObjectName(QStringLiteral("benefit"));
    row->addWidget(text, 1);
    return w;
}

// One choice of the join sheet: a white rounded tile with an icon box, the title in
// bold over the subtitle, and a chevron; the recommended one has a navy border.
class JoinOption : public KeyButton {
  public:
    // mode_ is the answer the sheet closes with when this tile is pressed; recommended_ only
    // changes how the border is painted.
    JoinOption(JoinMode mode, icons::Icon icon, QColor color, const char* title, const char* subtitle,
               bool recommended)
        : mode_(mode), recommended_(recommended) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 12, 12);
        row->setSpacing(12);
        row->addWidget(new IconBox(icon, color, 38, 20), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // The title goes through desktopText so that it can pick a "_computer" wording; the
        // subtitle is translated as it stands.
        QLabel* t = common::label(desktopText(QLatin1String(title)), 14, QFont::Bold, theme::ink);
        t->setObjectName(QStringLiteral("optionTitle"));
        QLabel* s = common::label(strings::t(subtitle), 12, QFont::Normal, theme::muted);
        s->setObjectName(QStringLiteral("optionSub"));
        // Both labels, and the chevron below, let mouse events through so that hover and clicks
        // land on the tile itself.
        for (QLabel* l : {t, s}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(t);
        texts->addWidget(s);
        row->addLayout(texts, 1);
        QLabel* chevron = common::iconLabel(icons::chevron_right, 22, theme::color(theme::muted));
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        // The accessible name is the title as shown, after any desktop rewording.
        setAccessibleName(t->text());
    }
    JoinMode mode() const { return mode_; }
    bool recommended() const { return recommended_; }
    // Size queries are answered by the layout, so a narrower sheet can give the tile the extra
    // height its labels ask for through heightForWidth.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The recommended tile gets a 1.4 pen instead of 1.0.
        const double bw = recommended_ ? 1.4 : 1.0;
        const QColor border = recommended_ ? theme::color(theme::navy) : theme::color(theme::line);
        p.setPen(QPen(border, bw));
        p.setBrush(hovered() ? QColor(0xF7, 0xF7, 0xFB) : QColor(Qt::white));
        // The rectangle is inset by half the pen width so the whole stroke stays inside the
        // widget: with the 1.4 pen, 0.7 on each side.
        const QRectF r = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
        p.drawRoundedRect(r, 12, 12);
        // The focus ring is painted last, over the full rectangle, so it sits on top of the
        // border.
        if (focus_look::showRing(this)) focus_look::paintRing(p, QRectF(rect()), 12, Qt::white);
    }

  private:
    JoinMode mode_;
    bool recommended_;
};

// One count box of the sheet: the title in bold and the three counts shown.
QWidget* countsBox(const char* title, const QMap<QString, qint64>& counts, const QString& name) {
    auto* box = new QWidget;
    box->setObjectName(name);
    // A plain QWidget paints a style-sheet background only with this attribute set.
    box->setAttribute(Qt::WA_StyledBackground);
    // The "#name" selector limits the rule to this box, so the labels inside it do not each get
    // the background and rounded corners.
    box->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border-radius: 12px; }").arg(name, theme::css(kCountBox)));
    auto* lay = new QVBoxLayout(box);
    lay->setContentsMargins(14, 12, 14, 12);
    lay->setSpacing(3);
    QLabel* head = common::label(strings::t(title), 13.5, QFont::Bold, theme::ink);
    head->setObjectName(QStringLiteral("countsTitle"));
    lay->addWidget(head);
    // Purchases count towards the choice but are not shown.
    for (const char* table : {"customers", "sales", "payments"}) {
        QLabel* line = common::label(sync_rules::countLine(counts, table), 13, QFont::Normal, theme::ink);
        // Each line gets a name from its table, for example "count_sales".
        line->setObjectName(QStringLiteral("count_") + QLatin1String(table));
        lay->addWidget(line);
    }
    return box;
}

}  // namespace

// ---- ChooseSheet ------------------------------------------------------------------

ChooseSheet::ChooseSheet(const QMap<QString, qint64>& local, const QMap<QString, qint64>& server,
                         bool isOwner, QWidget* parent)
    : QWidget(parent) {
    // Two count boxes side by side, then two or three join tiles, then Cancel; the sheet itself
    // knows nothing of what happens after the choice.
    setObjectName(QStringLiteral("chooseSheet"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 20, 20, 14);
    lay->setSpacing(0);
    QLabel* title = common::label(strings::t("choose_data"), 17, QFont::ExtraBold, theme::ink);
    title->setObjectName(QStringLiteral("chooseTitle"));
    lay->addWidget(title);
    lay->addSpacing(4);
    lay->addWidget(common::label(strings::t("choose_data_sub"), 13, QFont::Normal, theme::muted));
    lay->addSpacing(14);

    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(10);
    // Local counts on the left and the online copy on the right, with equal stretch so both boxes
    // share the width evenly.
    boxes->addWidget(countsBox("on_phone", local, QStringLiteral("countsLocal")), 1);
    boxes->addWidget(countsBox("online_copy", server, QStringLiteral("countsServer")), 1);
    lay->addLayout(boxes);
    lay->addSpacing(14);

    struct Choice {
        JoinMode mode;
        icons::Icon icon;
        QRgb color;
        const char* title;
        const char* subtitle;
        const char* name;
    };
    // Merge is always offered first, upload only to an owner, and download always last: three
    // tiles for an owner, two otherwise.
    std::vector<Choice> choices{
        {JoinMode::merge, icons::call_merge, kBlue, "join_merge", "join_merge_sub", "joinMerge"}};
    if (isOwner)
        choices.push_back({JoinMode::upload, icons::cloud_upload, theme::green, "join_upload",
                           "join_upload_sub", "joinUpload"});
    choices.push_back({JoinMode::download, icons::cloud_download, kAmber, "join_download",
                       "join_download_sub", "joinDownload"});
    for (const Choice& c : choices) {
        auto* option = new JoinOption(c.mode, c.icon, QColor::fromRgba(c.color), c.title, c.subtitle,
                                      c.mode == JoinMode::merge);
        option->setObjectName(QLatin1String(c.name));
        // The mode is copied out of the loop variable so that the click handler holds its own
        // value.
        const JoinMode mode = c.mode;
        // The sheet closes with the chosen mode as its result; Cancel below closes it with no
        // result, which the caller receives as an empty optional.
        common::onClick(option, this, [this, mode] { nav::pop(this, mode); });
        lay->addWidget(option);
        lay->addSpacing(8);
    }
    auto* cancel = new Button(Button::Kind::text, strings::t("cancel"));
    cancel->setObjectName(QStringLiteral("chooseCancel"));
    common::onClick(cancel, this, [this] { nav::pop(this); });
    lay->addWidget(cancel, 0, Qt::AlignRight);
}

// ---- JoinProgress -----------------------------------------------------------------

JoinProgress::JoinProgress(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("joinProgress"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 22, 24, 22);
    row->setSpacing(16);
    auto* spinner = new Spinner;
    spinner->setFixedSize(24, 24);
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    label_ = common::label(QString(), 14.5, QFont::DemiBold, theme::ink);
    label_->setObjectName(QStringLiteral("joinStep"));
    row->addWidget(label_, 1);
    // The label shows the "working_sync" text from the start, before goOnline reports any step.
    setStep(QString());
}

void JoinProgress::setStep(const QString& step) {
    // Worked case: step "upload" gives the key "working_upload", which desktopText may turn into
    // "working_upload_computer"; an empty step gives "working_sync".
    label_->setText(
        desktopText(QStringLiteral("working_") + (step.isEmpty() ? QStringLiteral("sync") : step)));
}

QString JoinProgress::text() const {
    // The text as currently shown, after any desktop rewording.
    return label_->text();
}

// ---- ConnectView ------------------------------------------------------------------

ConnectView::ConnectView(bool fromSetup, bool signedOut, SyncService* sync, AppState* app, QWidget* parent)
    : QWidget(parent),
      fromSetup_(fromSetup),
      signedOut_(signedOut),
      sync_(sync),
      app_(app),
      signup_(!fromSetup && !signedOut) {
    // signup_ starts true only when the view was opened neither from setup nor after a sign-out;
    // in those two cases the log-in form comes first.
    setObjectName(QStringLiteral("connectView"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto* card = new SyncHeaderCard(
        {signedOut_ ? icons::login : icons::rocket_launch, QColor::fromRgba(kAmberIcon), 17, 12.5, true});
    card->setObjectName(QStringLiteral("connectCard"));
    card->title()->setText(strings::t(signedOut_ ? "st_signed_out" : "upgrade_title"));
    card->line()->setText(strings::t(signedOut_ ? "signed_out_msg" : "upgrade_sub"));
    if (signedOut_ && sync_) {
        // What waits here for the next log-in, kept up to date while the view shows.
        QLabel* line = card->line();
        // The label and the service pointer are captured by value; connecting with the label as
        // context ends the connection when the label is deleted.
        const auto waiting = [line, sync = sync_] {
            line->setText(strings::t("signed_out_msg") + QStringLiteral("\n") +
                          strings::t("waiting_changes", {{"count", QString::number(sync->pending())}}));
        };
        // Run once now for the first text; after that, each updated signal from the service
        // refreshes the pending count.
        waiting();
        connect(sync_, &SyncService::updated, line, waiting);
    }
    // The benefit lines belong to the upgrade card only, not to the signed-out card.
    if (!signedOut_) {
        card->more()->addSpacing(2);
        card->more()->addWidget(benefit(icons::devices, "upgrade_b1"));
        card->more()->addWidget(benefit(icons::group, "upgrade_b2"));
        card->more()->addWidget(benefit(icons::cloud_done, "upgrade_b3"));
        card->more()->addWidget(benefit(icons::wifi_off, "upgrade_b4"));
    }
    lay->addWidget(card);

    // The switch exists only in this case; elsewhere switch_ stays null, which is why setSignup
    // and setBusy check it.
    if (!signedOut_ && !fromSetup_) {
        lay->addSpacing(14);
        switch_ =
            new SegmentedChoice({strings::t("upgrade_new"), strings::t("upgrade_have")}, signup_ ? 0 : 1);
        switch_->setObjectName(QStringLiteral("formSwitch"));
        switch_->setIcons({icons::storefront, icons::login});
        switch_->segment(0)->setObjectName(QStringLiteral("newAccount"));
        switch_->segment(1)->setObjectName(QStringLiteral("haveAccount"));
        connect(switch_, &SegmentedChoice::chosen, this, [this](int i) { setSignup(i == 0); });
        auto* wrap = new QWidget;
        auto* wl = new QHBoxLayout(wrap);
        wl->setContentsMargins(10, 0, 10, 0);
        wl->addWidget(switch_);
        lay->addWidget(wrap);
    }

    formTitle_ = new SectionHeader(QString());
    formTitle_->setObjectName(QStringLiteral("formTitle"));
    lay->addWidget(formTitle_);

    // One panel holds both boxes; the password field, forgot link, error note and main button
    // below them serve both forms.
    auto* form = new Panel(nullptr, QMargins(16, 16, 16, 16));
    form->setObjectName(QStringLiteral("formPanel"));
    form->body()->setSpacing(12);

    signupBox_ = new QWidget;
    auto* su = new QVBoxLayout(signupBox_);
    su->setContentsMargins(0, 0, 0, 0);
    su->setSpacing(12);
    TxtField::Options shopOpts;
    shopOpts.icon = icons::storefront;
    shopOpts.filter = validators::InputFilter::Kind::businessName;
    shopOpts.capitals = validators::Capitals::words;
    shopOpts.validator = [](const QString& v) { return validators::businessNameValidator(v); };
    shop_ = new TxtField(starred("shop_name"), shopOpts);
    shop_->setObjectName(QStringLiteral("shopField"));
    TxtField::Options ownerOpts;
    ownerOpts.icon = icons::person_outline;
    ownerOpts.filter = validators::InputFilter::Kind::personName;
    ownerOpts.capitals = validators::Capitals::words;
    ownerOpts.validator = [](const QString& v) { return validators::personNameValidator(v); };
    owner_ = new TxtField(starred("owner_name"), ownerOpts);
    owner_->setObjectName(QStringLiteral("ownerField"));
    phone_ = new PhoneField(true);
    phone_->setObjectName(QStringLiteral("phoneField"));
    // Outside first-run setup, the sign-up fields start from the shop, owner and phone already
    // saved in the app state.
    if (!fromSetup_ && app_) {
        shop_->setText(app_->shopName());
        owner_->setText(app_->ownerName());
        phone_->setText(app_->phone());
    }
    // The cast gives the initializer list one element type; PhoneField is used here as a TxtField.
    for (TxtField* f : {shop_, owner_, static_cast<TxtField*>(phone_)}) su->addWidget(f);
    // Not autofocused; setSignup below chooses which field gets first focus.
    email_ = new EmailField(false);
    // An address problem the code field reported goes with the next edit.
    connect(email_, &TxtField::edited, this, [this] { email_->setErrorText(QString()); });
    su->addWidget(email_);
    // Codes are requested with the purpose "signup", and address problems the code field finds are
    // shown under the e-mail field.
    code_ = new EmailCodeField(email_, QStringLiteral("signup"),
                               [this](const QString& error) { email_->setErrorText(error); });
    // Hidden until the public configuration, or a code error from the service, asks for e-mail
    // codes.
    code_->setVisible(false);
    su->addWidget(code_);
    form->body()->addWidget(signupBox_);

    loginBox_ = new QWidget;
    auto* li = new QVBoxLayout(loginBox_);
    li->setContentsMargins(0, 0, 0, 0);
    li->setSpacing(12);
    TxtField::Options loginOpts;
    loginOpts.icon = icons::person_outline;
    loginOpts.hints = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
    // The log-in field takes a phone number or an e-mail address; sync_rules::loginCheck judges
    // which text passes.
    loginOpts.validator = [](const QString& v) { return sync_rules::loginCheck(v); };
    login_ = new TxtField(starred("phone_or_email"), loginOpts);
    login_->setObjectName(QStringLiteral("loginField"));
    li->addWidget(login_);
    form->body()->addWidget(loginBox_);

    password_ =
        new PasswordField(starred("password"), [](const QString& v) { return sync_rules::passwordCheck(v); });
    // The field only signals the press; this view flips its own field's visibility.
    connect(password_, &PasswordField::eyePressed, this,
            [this] { password_->setRevealed(!password_->revealed()); });
    form->body()->addWidget(password_);
    forgot_ = new ForgotPasswordLink;
    form->body()->addWidget(forgot_);

    // The button text is filled in by setSignup.
    main_ = new Button(Button::Kind::filled, QString(), icons::cloud_upload);
    main_->setObjectName(QStringLiteral("connectButton"));
    main_->setColor(QColor::fromRgba(kOrange));
    main_->setMinHeight(48);
    main_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    common::onClick(main_, this, [this] { connectNow(); });
    error_ = new FormError;
    // Editing any of these fields hides the failure message.
    error_->clearOnEdit({login_, shop_, owner_, phone_, email_, code_->codeField(), password_});
    // Code-sending failures that are not about the address are written into the same note above
    // the button.
    code_->setFailureNote(error_);
    form->body()->addSpacing(4);
    form->body()->addWidget(error_);
    form->body()->addWidget(main_);
    // serviceAddressNote can return null, and the note is added only when there is one.
    if (QLabel* where = serviceAddressNote()) form->body()->addWidget(where);
    lay->addWidget(form);

    // Enter in any field presses the main button.
    for (TxtField* f :
         {login_, shop_, owner_, static_cast<TxtField*>(phone_), static_cast<TxtField*>(password_)})
        connect(f, &TxtField::submitted, this, common::guarded(this, [this] { connectNow(); }));

    if (!signedOut_) {
        lay->addWidget(new SectionHeader(strings::t("how_it_works")));
        auto* how = new Panel(nullptr, QMargins(16, 14, 16, 14));
        QLabel* howText = common::label(strings::t("online_how"), 13, QFont::Normal, theme::ink);
        howText->setObjectName(QStringLiteral("howText"));
        how->body()->addWidget(howText);
        lay->addWidget(how);
    }
    // Called only after every widget exists, because it touches the title, both boxes, the forgot
    // link, the main button and the switch.
    setSignup(signup_);

    // The code field shows when the service asks for e-mail codes at sign-up.
    async::onUi(this, EmailConfig::load(), [this](QFuture<EmailConfig> cfg) {
        // EmailConfig::load can answer from its kept copy; with no result the code field keeps its
        // current visibility.
        if (cfg.resultCount() > 0) setShowCode(cfg.result().emailVerify);
    });
}

ConnectView::~ConnectView() {
    // A join question still open goes with the view, its answer unheard.
    closing_ = true;
    // sheet_ is a QPointer, so a sheet already closed is skipped here.
    if (sheet_) nav::pop(sheet_);
    // No password outlives the view in a field.
    password_->setText(QString());
}

void ConnectView::setSignup(bool on) {
    signup_ = on;
    // Keeps the switch in step when the form is changed from code rather than by the user.
    if (switch_) switch_->setSelected(on ? 0 : 1);
    formTitle_->setTitle(strings::t(on ? "create_account" : "login"));
    signupBox_->setVisible(on);
    loginBox_->setVisible(!on);
    forgot_->setVisible(!on);
    // After a sign-out the button always says "login"; otherwise its text follows the chosen form.
    main_->setText(strings::t(signedOut_ ? "login" : on ? "upgrade_btn_new" : "upgrade_btn_have"));
    // The first field to take focus follows the form: shop name for sign-up, the login field for
    // log-in.
    nav::setFirstFocus(on ? shop_ : login_);
}

void ConnectView::setShowCode(bool on) {
    showCode_ = on;
    code_->setVisible(on);
}

void ConnectView::setBusy(bool on) {
    busy_ = on;
    main_->setBusy(on);
    // Only the switch is locked while busy, so the form cannot change under a running request; the
    // fields themselves stay editable.
    if (switch_) switch_->setEnabled(!on);
}

// Worked case: sign-up with codes on gives shop, owner, phone, e-mail, code and password (six
// fields); log-in gives the login field and password (two).
QList<TxtField*> ConnectView::formFields() const {
    QList<TxtField*> out;
    if (signup_) {
        out << shop_ << owner_ << phone_ << email_;
        if (showCode_) out << code_->codeField();
    } else
        out << login_;
    out << password_;
    return out;
}

QString ConnectView::errorText() const {
    // An empty string while the note is hidden, whatever text it last held.
    return error_->isHidden() ? QString() : error_->text();
}

void ConnectView::connectNow() {
    // The busy_ check makes a second button press or Enter during a run do nothing; without a sync
    // service nothing is started.
    if (busy_ || !sync_) return;
    error_->clear();
    bool ok = true;
    // Every field is validated, not just up to the first failure, so each one shows its own
    // message.
    for (TxtField* f : formFields())
        if (!f->validate()) ok = false;
    if (!ok) return;
    setBusy(true);
    // The try also covers calls that throw before returning a future.
    try {
        const QFuture<OnlineAccount> account =
            signup_ ? sync_->signup(email_->text().trimmed(), showCode_ ? code_->code().trimmed() : QString(),
                                    validators::cleanText(owner_->text()), password_->text(),
                                    phone_->text().trimmed(), validators::cleanText(shop_->text()))
                    : sync_->login(login_->text().trimmed(), password_->text());
        // Tied to this view: once it is gone, the answer is dropped unseen.
        async::onUi(this, account, [this](QFuture<OnlineAccount> done) {
            try {
                done.waitForFinished();
                // A future with no result, taken here for a cancelled request, only ends the busy
                // state and shows no message.
                if (done.resultCount() == 0) return setBusy(false);
                withAccount(done.result());
            } catch (...) {
                failed(std::current_exception());
            }
        });
    } catch (...) {
        failed(std::current_exception());
    }
}

void ConnectView::withAccount(const OnlineAccount& account) {
    // Only when the view was opened after a sign-out and sameShop accepts the account; every other
    // login goes to chooseMode below.
    if (signedOut_ && sync_->sameShop(account)) {
        // Logging in again to the shop this computer syncs with: a merge, nothing asked.
        // The engine is idle again before the join's first sync, and the screen then puts
        // the online view in this one's place: the answer is tied to the window, which
        // stays, and the toast shows there.
        QPointer<ConnectView> self(this);
        QPointer<QWidget> win = window();
        // The window is the callback's context; self is checked before use because the view may
        // already be gone.
        async::onUi(win.data(), sync_->goOnline(account, JoinMode::merge), [self, win](QFuture<void> done) {
            try {
                done.waitForFinished();
            } catch (...) {
                if (self) self->failed(std::current_exception());
                return;
            }
            if (win) common::showToast(win, strings::t("online_done"));
            if (self) self->setBusy(false);
        });
        return;
    }
    // An empty choice, from Cancel or from the sheet closing, ends the busy state without a
    // message; errors thrown by run go to failed.
    chooseMode(account, [this, account](std::optional<JoinMode> mode) {
        if (closing_) return;
        if (!mode) return setBusy(false);
        try {
            run(account, *mode);
        } catch (...) {
            failed(std::current_exception());
        }
    });
}

void ConnectView::chooseMode(const OnlineAccount& account,
                             std::function<void(std::optional<JoinMode>)> then) {
    // Two requests in order: local counts first, then the server counts for this account, with
    // both maps carried into the decision.
    async::onUi(this, SyncService::localCounts(), [this, account, then](QFuture<QMap<QString, qint64>> l) {
        try {
            // result() rethrows a failure stored in the future, which lands in the outer catch.
            const QMap<QString, qint64> local = l.result();
            // A failed count of the online shop stops the run with its message: taken
            // for an empty shop, it would let an owner upload over the shop's records.
            async::onUi(this, sync_->serverCounts(account),
                        [this, account, local, then](QFuture<QMap<QString, qint64>> s) {
                            try {
                                const QMap<QString, qint64> server = s.result();
                                // A download or upload decided by sync_rules calls then at once;
                                // only ask falls through to the sheet.
                                switch (sync_rules::decide(local, server, account.isOwner())) {
                                    case sync_rules::Join::download:
                                        return then(JoinMode::download);
                                    case sync_rules::Join::upload:
                                        return then(JoinMode::upload);
                                    case sync_rules::Join::ask:
                                        break;
                                }
                                auto* sheet = new ChooseSheet(local, server, account.isOwner());
                                // Kept so that the destructor can close the sheet if the view goes
                                // first.
                                sheet_ = sheet;
                                common::showAppSheet<JoinMode>(
                                    sheet, this, [then](std::optional<JoinMode> m) { then(m); });
                            } catch (...) {
                                failed(std::current_exception());
                            }
                        });
        } catch (...) {
            failed(std::current_exception());
        }
    });
}

void ConnectView::run(const OnlineAccount& account, JoinMode mode) {
    Navigator* root = Navigator::root(this);
    // Thrown into the caller's catch, which reports it through failed.
    if (!root) throw std::logic_error("The sync screen is not on a navigator.");
    auto* progress = new JoinProgress;
    Navigator::ModalOptions placement = common::dialogPlacement();
    // The progress dialog cannot be dismissed, so the join is not abandoned half-way from the
    // screen.
    placement.dismissible = false;
    placement.minWidth = 360;
    placement.maxWidth = 420;
    root->pushModal(progress, placement);
    // Both pointers are guarded because the dialog and this view may be deleted before the join
    // ends.
    QPointer<JoinProgress> shown(progress);
    QPointer<ConnectView> self(this);
    // Each step reported by the engine updates the dialog, but only while it still exists.
    QFuture<void> join = sync_->goOnline(account, mode, [shown](const QString& step) {
        if (shown) shown->setStep(step);
    });
    // The engine goes online before the join's first sync: the screen then puts the
    // online view in this one's place, and from first-run setup the whole screen tree
    // (this dialog with it) gives way to the shell. The answer is tied to the window,
    // which stays, and the toast shows there.
    const bool fromSetup = fromSetup_;
    QPointer<QWidget> win = window();
    async::onUi(win.data(), join, [self, shown, win, fromSetup](QFuture<void> done) {
        // The progress dialog is closed first, on success and on failure alike.
        if (shown) nav::pop(shown);
        try {
            done.waitForFinished();
        } catch (...) {
            // A failure after the view went is the engine's state to show (the online
            // view, the chip): this view's toast and busy state are gone with it.
            if (self) self->failed(std::current_exception());
            return;
        }
        if (win) common::showToast(win, strings::t("online_done"));
        if (!self) return;
        self->setBusy(false);
        if (fromSetup) return;
        // Opened over another screen, the sync screen closes; as the section's own
        // first page it stays.
        Navigator* nav = Navigator::of(self);
        // An index above zero means some page lies below this one in its navigator.
        if (nav && nav->indexOf(self) > 0) nav::pop(self);
    });
}

void ConnectView::failed(std::exception_ptr e) {
    try {
        // Rethrowing lets the catch clauses sort the failure by type.
        std::rethrow_exception(e);
    } catch (const ApiException& x) {
        // The service wants an e-mail code at sign-up: the field to type it comes in.
        if (x.code() && x.code()->startsWith(QLatin1String("CODE_")) && !showCode_) setShowCode(true);
        error_->setText(x.message());
        common::showToast(this, x.message(), true);
    } catch (...) {
        // Any other exception is turned into display text by failureText.
        const QString text = common::failureText(std::current_exception());
        error_->setText(text);
        common::showToast(this, text, true);
    }
    // Whatever the failure, the button and switch become usable again.
    setBusy(false);
}

}  // namespace tankora
