/*
 * First-run setup screen: a centred, width-capped form in a white scroll area with a language
 * choice, a shop/owner/phone form for starting offline, and a button for logging in to an online
 * shop. A language change switches the translated texts at once through retranslate but stores
 * nothing. start saves the form together with the language and a setup-done flag, while logIn
 * saves only the language and then opens the sync screen. busy_ is set only by start and blocks
 * both actions while that save is pending.
 */
#include "ui/setup_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "core/strings.h"
#include "core/theme.h"
#include "core/validators.h"
#include "data/app_state.h"
#include "ui/pages.h"
#include "ui/shared.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/icons.h"
#include "widgets/logo.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/text_label.h"
#include "widgets/tiles.h"

namespace tankora {
namespace {

// Caps the form's width and also bounds the offline note's minimum width in retranslate (kFormMax
// - 24).
constexpr int kFormMax = 440;
constexpr QRgb kTint = 0xFFECECF7;
// Material "arrow_forward" and "computer", which the kit's icon list does not name.
constexpr icons::Icon kArrowForward = 0xe5c8;
constexpr icons::Icon kComputer = 0xe30a;

// The setup texts stand centred and wrap; the screen fills them in when translated.
QLabel* textLabel(double size, QFont::Weight weight, QRgb color) {
    common::LabelOptions o;
    o.align = Qt::AlignHCenter;
    // Created empty; retranslate sets the text in the current language.
    return common::label(QString(), size, weight, color, o);
}

}  // namespace

SetupPage::SetupPage(AppState* app, QWidget* parent) : QWidget(parent), app_(app) {
    setObjectName(QStringLiteral("setupPage"));
    // With no AppState passed, it is looked up from this widget; a page not yet in the tree gets
    // the objects published last. The result may still be null, which start and logIn check.
    if (!app_) app_ = shared::appState(this);
    // Any stored language other than "ur", or no AppState at all, starts the page in "en".
    lang_ = app_ && app_->lang() == QLatin1String("ur") ? QStringLiteral("ur") : QStringLiteral("en");

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea* scroll = common::scrollArea(Qt::white);
    outer->addWidget(scroll);

    auto* body = new QWidget;
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(24, 16, 24, 16);
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("setupForm"));
    form->setMaximumWidth(kFormMax);
    centre->addStretch();
    // Stretches on both sides centre the width-capped form; a window narrower than kFormMax gives
    // it the full width less the 24-pixel margins.
    centre->addWidget(form, 1);
    centre->addStretch();
    scroll->setWidget(body);

    auto* lay = new QVBoxLayout(form);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // Matched by the stretch added after the offline note, so the content sits vertically centred
    // when the window is taller than the form.
    lay->addStretch(1);

    lay->addWidget(new TankLogo(96, false), 0, Qt::AlignHCenter);
    lay->addSpacing(10);
    // The product name is not translated.
    auto* product = textLabel(24, QFont::Black, theme::navy);
    product->setText(QStringLiteral("Tankora"));
    lay->addWidget(product);
    lay->addSpacing(4);
    sub_ = textLabel(13.5, QFont::Normal, theme::muted);
    lay->addWidget(sub_);
    lay->addSpacing(18);

    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("setupNoAccount"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet(
        QStringLiteral("#setupNoAccount { background: %1; border-radius: 10px; }").arg(theme::css(kTint)));
    auto* boxLay = new QHBoxLayout(box);
    boxLay->setContentsMargins(12, 10, 12, 10);
    boxLay->setSpacing(10);
    // The note speaks of this computer, so its icon shows one.
    boxLay->addWidget(common::iconLabel(kComputer, 20, theme::color(theme::navy)), 0, Qt::AlignTop);
    noAccount_ = textLabel(13, QFont::Normal, theme::ink);
    noAccount_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    boxLay->addWidget(noAccount_, 1);
    lay->addWidget(box);
    lay->addSpacing(18);

    // The two language names are fixed texts, each in its own language.
    langChoice_ = new SegmentedChoice({QStringLiteral("English"), QStringLiteral("Roman Urdu")});
    langChoice_->setObjectName(QStringLiteral("langChoice"));
    langChoice_->segment(0)->setObjectName(QStringLiteral("langEnglish"));
    langChoice_->segment(1)->setObjectName(QStringLiteral("langUrdu"));
    connect(langChoice_, &SegmentedChoice::chosen, this, common::guarded(this, [this](int i) {
                // Segment 1 maps to "ur"; every other index maps to "en".
                chooseLang(i == 1 ? QStringLiteral("ur") : QStringLiteral("en"));
            }));
    // Shrink-wrapped and centred, as the theme's segmented buttons are.
    lay->addWidget(langChoice_, 0, Qt::AlignHCenter);
    lay->addSpacing(18);

    TxtField::Options shopOpts;
    shopOpts.icon = icons::storefront;
    shopOpts.filter = validators::InputFilter::Kind::businessName;
    shopOpts.validator = [](const QString& v) { return validators::businessNameValidator(v); };
    shopOpts.capitals = validators::Capitals::words;
    shop_ = new TxtField(QString(), shopOpts);
    shop_->setObjectName(QStringLiteral("shopField"));
    lay->addWidget(shop_);
    lay->addSpacing(12);

    TxtField::Options ownerOpts;
    ownerOpts.icon = icons::person_outline;
    ownerOpts.filter = validators::InputFilter::Kind::personName;
    ownerOpts.validator = [](const QString& v) { return validators::personNameValidator(v); };
    ownerOpts.capitals = validators::Capitals::words;
    owner_ = new TxtField(QString(), ownerOpts);
    owner_->setObjectName(QStringLiteral("ownerField"));
    lay->addWidget(owner_);
    lay->addSpacing(12);

    phone_ = new PhoneField(false);
    lay->addWidget(phone_);
    lay->addSpacing(18);

    start_ = new Button(Button::Kind::filled, QString(), kArrowForward);
    start_->setObjectName(QStringLiteral("startButton"));
    start_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    common::onClick(start_, this, [this] { start(); });
    // Enter in any field starts, as the button does.
    for (TxtField* f : {shop_, owner_, static_cast<TxtField*>(phone_)})
        connect(f, &TxtField::submitted, this, common::guarded(this, [this] { start(); }));
    lay->addWidget(start_);
    lay->addSpacing(22);

    onlineQ_ = textLabel(13, QFont::Normal, theme::muted);
    lay->addWidget(onlineQ_);
    lay->addSpacing(8);
    login_ = new Button(Button::Kind::outlined, QString(), icons::cloud_sync);
    login_->setObjectName(QStringLiteral("loginButton"));
    login_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    common::onClick(login_, this, [this] { logIn(); });
    lay->addWidget(login_);
    lay->addSpacing(22);

    auto* noteRow = new QHBoxLayout;
    noteRow->setSpacing(6);
    noteRow->addStretch();
    noteRow->addWidget(common::iconLabel(icons::lock_outline, 14, theme::color(theme::muted)), 0,
                       Qt::AlignTop);
    offlineNote_ = textLabel(12, QFont::Normal, theme::muted);
    offlineNote_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    noteRow->addWidget(offlineNote_, 0);
    noteRow->addStretch();
    lay->addLayout(noteRow);
    lay->addStretch(1);

    // Selected before retranslate so the highlighted segment matches lang_ from the first paint.
    langChoice_->setSelected(lang_ == QLatin1String("ur") ? 1 : 0);
    retranslate();
}

void SetupPage::retranslate() {
    sub_->setText(strings::t("setup_sub"));
    noAccount_->setText(strings::t("setup_no_account"));
    shop_->setLabel(strings::t("shop_name") + QStringLiteral(" *"));
    owner_->setLabel(strings::t("owner_name") + QStringLiteral(" *"));
    phone_->setLabel(strings::t("phone"));
    start_->setText(strings::t("get_started"));
    onlineQ_->setText(strings::t("setup_online_q"));
    login_->setText(strings::t("setup_online_btn"));
    offlineNote_->setText(strings::t("offline_note_long"));
    // One line when it fits beside its icon, wrapped only when it does not.
    offlineNote_->setMinimumWidth(std::min(
        QFontMetrics(offlineNote_->font()).horizontalAdvance(offlineNote_->text()) + 4, kFormMax - 24));
    // A message already under a field follows the language too.
    for (TxtField* f : {shop_, owner_, static_cast<TxtField*>(phone_)})
        if (!f->error().isEmpty()) f->validate();
    // The note's minimum width may have changed, so the layout is told to recompute.
    updateGeometry();
}

void SetupPage::chooseLang(const QString& code) {
    // Any code other than "ur", an empty one included, becomes "en".
    lang_ = code == QLatin1String("ur") ? QStringLiteral("ur") : QStringLiteral("en");
    langChoice_->setSelected(lang_ == QLatin1String("ur") ? 1 : 0);
    // Only the texts follow at once; either button stores the choice.
    strings::setLang(lang_);
    retranslate();
}

void SetupPage::start() {
    // busy_ stops a second save when the button and Enter in a field both fire, or when either is
    // pressed again while a save is pending.
    if (busy_ || !app_) return;
    // A failed validation returns before busy_ is set, so the page stays usable.
    if (!validateAll(this)) return;
    AppState::Settings pairs;
    // The names are cleaned the way the profile save in settings cleans them; the phone is only
    // trimmed.
    pairs.insert(QStringLiteral("shop_name"), validators::cleanText(shop_->text()));
    pairs.insert(QStringLiteral("owner_name"), validators::cleanText(owner_->text()));
    pairs.insert(QStringLiteral("phone"), phone_->text().trimmed());
    pairs.insert(QStringLiteral("lang"), lang_);
    pairs.insert(QStringLiteral("setup_done"), QStringLiteral("1"));
    busy_ = true;
    start_->setEnabled(false);
    // The root view follows the settings and shows the shell; this page then goes
    // with the old tree.
    common::await(
        this, app_->save(pairs), [] {},
        [this] {
            busy_ = false;
            start_->setEnabled(true);
        });
}

void SetupPage::logIn() {
    // Refused while start's save is pending, though logIn itself never sets busy_.
    if (busy_ || !app_) return;
    // openSync_ is used when set; otherwise the fallback below opens the sync screen on this page.
    std::function<void()> open = openSync_;
    if (!open) {
        // The QPointer turns the call into a no-op when the page is deleted before the save
        // answers; the visibility check also skips a page that is no longer shown.
        QPointer<SetupPage> self(this);
        open = [self] {
            if (self && self->isVisible()) nav::push(self, pages::syncPage(true));
        };
    }
    // Tied to the settings object, not to this page: storing another language
    // rebuilds the tree, and the sync screen must still open on the new one.
    common::await(app_, app_->save({{QStringLiteral("lang"), lang_}}), [open] { open(); });
}

void SetupPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Each paint fills the whole page white, behind the white scroll area.
    p.fillRect(rect(), Qt::white);
}

}  // namespace tankora
