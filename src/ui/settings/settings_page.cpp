/*
 * Builds and runs the settings page. build() collects tagged items (section headers and panels,
 * each marked with a settings_rules::Group), cuts them into one block per group and puts each
 * block in the left or right column under a profile card. refresh() runs at construction, on each
 * AppState change and on each SupportInfo change. It rewrites the card, the role's visible groups,
 * the switches, the selections and the subtitles from stored state, so handlers only start saves
 * and then read back. Long file actions share busy_, a spinner and a covering BusyShield.
 * Callbacks that can outlive the page hold QPointers and return early once the page is gone.
 */
#include "ui/settings/settings_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/strings.h"
#include "core/theme.h"
#include "core/validators.h"
#include "core/version.h"
#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "services/backup.h"
#include "services/support_info.h"
#include "sync/sync_service.h"
#include "ui/lock_page.h"
#include "ui/pages.h"
#include "ui/settings/support_sheet.h"
#include "ui/shared.h"
#include "ui/stock/stock_page.h"
#include "ui/sync/account_panel.h"
#include "ui/sync/sync_chip.h"
#include "ui/updates/updates_page.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/click.h"
#include "widgets/dialogs.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/logo.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"
#include "widgets/text_label.h"
#include "widgets/tiles.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

namespace tankora {

using settings_rules::Group;

namespace {

// ARGB colour of the web data file tile's icon; QColor::fromRgba reads the top byte as alpha.
constexpr QRgb kDataBlue = 0xFF1565C0;
// ARGB background of the danger zone panel, passed through panelOf.
constexpr QRgb kDangerPanel = 0xFFFFF6F5;

// The navy card on top: the logo drawn light, the shop's name and the owner's.
class ProfileCard : public QWidget {
  public:
    // Both labels start empty; build() copies them into cardShop_ and cardOwner_ and refresh()
    // fills them in. The fixed vertical policy keeps the card at its content height, and the
    // stretches around the labels centre them vertically beside the logo.
    ProfileCard() {
        setObjectName(QStringLiteral("profileCard"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(20, 18, 20, 18);
        row->setSpacing(16);
        row->addWidget(new TankLogo(52, true), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        common::LabelOptions one;
        one.elide = true;
        shop = common::label(QString(), 19, QFont::Bold, theme::white, one);
        shop->setObjectName(QStringLiteral("cardShop"));
        // The options object is reused, so the owner line stays elided and also carries a
        // translucent white colour.
        one.color = QColor(255, 255, 255, 184);
        owner = common::label(QString(), 13.5, QFont::Normal, theme::white, one);
        owner->setObjectName(QStringLiteral("cardOwner"));
        texts->addStretch();
        texts->addWidget(shop);
        texts->addWidget(owner);
        texts->addStretch();
        row->addLayout(texts, 1);
    }
    // Public so build() can take the two labels out once the card is made.
    QLabel* shop;
    QLabel* owner;

  protected:
    // The rounded rect is inset 10 px at left and right, so the 20 px layout margins put the logo
    // and text 10 px inside the painted navy area.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::color(theme::navy));
        p.drawRoundedRect(QRectF(rect()).adjusted(10, 0, -10, 0), theme::cardRadius, theme::cardRadius);
    }
};

// The transparent cover over the page while it is busy: it takes every mouse press and
// wheel turn, so they reach neither the tiles nor the scrolling.
class BusyShield : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // Each handler is empty and does not call the base class. Every press, release, double click
    // and wheel turn therefore stays accepted here and is not passed on to the page below.
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void wheelEvent(QWheelEvent*) override {}
};

// Callers rely on this layout being a QVBoxLayout: the block placement casts layout() to
// QVBoxLayout when adding to a column.
QWidget* column() {
    auto* w = new QWidget;
    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    return w;
}

// The inside of a panel: tiles and dividers flush with its edges.
Panel* panelOf(QColor color = Qt::white) {
    auto* p = new Panel(nullptr, QMargins(0, 4, 0, 4), QMargins(10, 0, 10, 0), color);
    // Zero spacing makes consecutive tiles and tileDivider() lines touch.
    p->body()->setSpacing(0);
    return p;
}

}  // namespace

// app_ can be null. Every method then checks it, and refresh() returns early, leaving switches and
// card text as built. build() must run before refresh() because refresh dereferences the widgets
// build creates.
SettingsPage::SettingsPage(QWidget* parent) : SectionPage(Bar::plain, "settings", parent) {
    setObjectName(QStringLiteral("settingsPage"));
    app_ = shared::appState(this);
    build();
    if (app_) connect(app_, &AppState::changed, this, &SettingsPage::refresh);
    connect(&SupportInfo::current(), &SupportInfoHolder::changed, this, &SettingsPage::refresh);
    refresh();
}

// Looks up the block recorded during build(); a group that never got a block gives null.
QWidget* SettingsPage::group(Group g) const {
    auto it = groups_.find(g);
    return it == groups_.end() ? nullptr : it->second;
}

void SettingsPage::build() {
    // Shared tile factory: a null `sub` gives an empty subtitle, `name` becomes the object name,
    // and `action` is wired as the click handler through common::onClick.
    const auto tile = [this](icons::Icon icon, QRgb color, const char* title, const char* sub,
                             const char* name, auto action) {
        auto* t = new SettingTile(icon, QColor::fromRgba(color), strings::t(title),
                                  sub ? strings::t(sub) : QString());
        t->setObjectName(QLatin1String(name));
        common::onClick(t, this, action);
        return t;
    };

    // The page as items in order (a section header starts a group); each group's items
    // share one block, so a role hides or shows the group whole.
    struct Item {
        Group group;
        // True for a SectionHeader; settings_rules::groupOf receives only these flags to decide
        // where one group's block ends.
        bool header;
        QWidget* widget;
    };
    std::vector<Item> items;
    // Pushes a header and its panel in that order with the same group, so the pair ends up in one
    // block.
    const auto section = [&](Group g, const char* titleKey, QWidget* panel) {
        items.push_back({g, true, new SectionHeader(strings::t(titleKey))});
        items.push_back({g, false, panel});
    };

    // The account panel: a group of its own without a header.
    items.push_back({Group::account, false, new AccountPanel});

    // Online sync: the switch shows the stored mode; turned on it opens the sync screen,
    // where the shop joins; turned off it asks, then leaves.
    {
        Panel* p = panelOf();
        online_ =
            new SwitchTile(icons::cloud_off, theme::color(theme::navy), strings::t("online_mode_switch"));
        online_->setObjectName(QStringLiteral("onlineTile"));
        // Reads the stored mode at click time, not the switch's drawn state: online asks to go
        // offline, anything else (including no AppState) opens the sync screen.
        common::onClick(online_, this, [this] {
            if (app_ && app_->isOnline())
                goOffline();
            else
                openSync();
        });
        p->body()->addWidget(online_);
        // The divider and sync tile sit in one widget so refresh() can hide both together while
        // offline.
        syncRow_ = new QWidget;
        auto* syncLay = new QVBoxLayout(syncRow_);
        syncLay->setContentsMargins(0, 0, 0, 0);
        syncLay->setSpacing(0);
        syncLay->addWidget(tileDivider());
        SettingTile* sync =
            tile(icons::sync, theme::navy, "sync_status", nullptr, "syncTile", [this] { openSync(); });
        sync->setTrailing(new SyncChip(false, shared::syncService(this)));
        syncLay->addWidget(sync);
        p->body()->addWidget(syncRow_);
        section(Group::onlineSync, "online_sync", p);
    }

    // Shop profile.
    {
        Panel* p = new Panel(nullptr, QMargins(14, 16, 14, 14));
        profileForm_ = new QWidget;
        auto* form = new QVBoxLayout(profileForm_);
        form->setContentsMargins(0, 0, 0, 0);
        form->setSpacing(12);
        // Required fields get " *" appended to their label; fields join the form in call order, so
        // these calls set the on-screen order.
        const auto field = [&](const char* labelKey, bool required, TxtField::Options o, const char* name,
                               const QString& value) {
            auto* f = new TxtField(strings::t(labelKey) + (required ? QStringLiteral(" *") : QString()), o);
            f->setObjectName(QLatin1String(name));
            f->setText(value);
            form->addWidget(f);
            return f;
        };
        AppState* a = app_;
        TxtField::Options shop;
        shop.icon = icons::storefront;
        shop.filter = validators::InputFilter::Kind::businessName;
        shop.validator = [](const QString& v) { return validators::businessNameValidator(v); };
        shop.capitals = validators::Capitals::words;
        // Fields are filled only here; refresh() never rewrites them, so text being typed survives
        // AppState changes.
        shop_ = field("shop_name", true, shop, "shopField", a ? a->shopName() : QString());
        TxtField::Options owner;
        owner.icon = icons::person_outline;
        owner.filter = validators::InputFilter::Kind::personName;
        owner.validator = [](const QString& v) { return validators::personNameValidator(v); };
        owner.capitals = validators::Capitals::words;
        owner_ = field("owner_name", true, owner, "ownerField", a ? a->ownerName() : QString());
        phone_ = new PhoneField(false);
        phone_->setObjectName(QStringLiteral("phoneField"));
        phone_->setText(a ? a->phone() : QString());
        form->addWidget(phone_);
        TxtField::Options address;
        address.icon = icons::location_on;
        address.maxLength = 120;
        address.capitals = validators::Capitals::sentences;
        address_ = field("address", false, address, "addressField", a ? a->address() : QString());
        TxtField::Options note;
        note.icon = icons::notes;
        note.maxLines = 2;
        note.maxLength = 120;
        note.capitals = validators::Capitals::sentences;
        note_ = field("receipt_footer", false, note, "noteField", a ? a->receiptNote() : QString());
        TxtField::Options currency;
        currency.icon = icons::payments;
        currency.maxLength = 5;
        currency_ =
            field("currency_symbol", false, currency, "currencyField", a ? a->currencySym() : QString());
        // Enter in any of these saves. note_ is not in the list, so its submitted signal does not
        // save the profile.
        for (TxtField* f : {shop_, owner_, phone_, address_, currency_})
            connect(f, &TxtField::submitted, this, common::guarded(this, [this] { saveProfile(); }));
        // Also disabled in refresh() for the salesman role.
        save_ = new Button(Button::Kind::filled, strings::t("save"), icons::check);
        save_->setObjectName(QStringLiteral("saveProfile"));
        save_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        common::onClick(save_, this, [this] { saveProfile(); });
        form->addSpacing(2);
        form->addWidget(save_);
        p->body()->addWidget(profileForm_);
        section(Group::shopProfile, "shop_profile", p);
    }

    // Language: the two names are the same in both languages.
    {
        Panel* p = new Panel(nullptr, QMargins(14, 14, 14, 14));
        // Segment 0 is English and 1 Roman Urdu; chooseLang receives "ur" for 1 and "en"
        // otherwise, and refresh() maps the stored language back the same way.
        lang_ = new SegmentedChoice({QStringLiteral("English"), QStringLiteral("Roman Urdu")});
        lang_->setObjectName(QStringLiteral("langChoice"));
        lang_->segment(0)->setObjectName(QStringLiteral("langEnglish"));
        lang_->segment(1)->setObjectName(QStringLiteral("langUrdu"));
        connect(lang_, &SegmentedChoice::chosen, this, common::guarded(this, [this](int i) {
                    chooseLang(i == 1 ? QStringLiteral("ur") : QStringLiteral("en"));
                }));
        p->body()->addWidget(lang_);
        section(Group::language, "language", p);
    }

    // Cylinder types.
    {
        Panel* p = panelOf();
        SettingTile* t =
            tile(icons::propane_tank, theme::navy, "manage_cylinder_types", "manage_cylinder_types_sub",
                 "cylindersTile", [this] { nav::push(this, new StockPage(SectionPage::Bar::back)); });
        t->addChevron();
        p->body()->addWidget(t);
        section(Group::cylinders, "cylinders", p);
    }

    // PIN lock.
    {
        Panel* p = panelOf();
        lock_ = new SwitchTile(icons::lock_outline, theme::color(theme::navy), strings::t("app_lock"));
        lock_->setObjectName(QStringLiteral("lockTile"));
        // Same pattern as the online switch: the stored PIN state decides whether the click turns
        // the lock off or on.
        common::onClick(lock_, this, [this] {
            if (app_ && app_->pinEnabled())
                turnOffLock();
            else
                turnOnLock();
        });
        p->body()->addWidget(lock_);
        // Lock-now and change-PIN rows, shown by refresh() only while a PIN is set.
        pinRows_ = new QWidget;
        auto* rows = new QVBoxLayout(pinRows_);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        rows->addWidget(tileDivider());
        rows->addWidget(
            tile(icons::lock, theme::navy, "lock_now", nullptr, "lockNowTile", [this] { lockNow(); }));
        rows->addWidget(tileDivider());
        SettingTile* change =
            tile(icons::key, theme::navy, "change_pin", nullptr, "changePinTile", [this] { changePin(); });
        change->addChevron();
        rows->addWidget(change);
        p->body()->addWidget(pinRows_);
        section(Group::security, "security", p);
    }

    // Receipt paper.
    {
        Panel* p = new Panel(nullptr, QMargins(14, 14, 14, 14));
        p->body()->setSpacing(4);
        p->body()->addWidget(common::label(strings::t("receipt_paper"), 14, QFont::Bold, theme::ink));
        p->body()->addWidget(common::label(strings::t("receipt_paper_sub"), theme::bodySmall));
        p->body()->addSpacing(8);
        paper_ = new SegmentedChoice(
            {strings::t("paper_58"), strings::t("paper_80"), QStringLiteral("A5"), QStringLiteral("A4")});
        paper_->setObjectName(QStringLiteral("paperChoice"));
        // Segment i is tied to settings_rules::papers().at(i) for its object name and for
        // choosePaper, and refresh() selects by indexOf. The segment labels above must therefore
        // stay in the order of papers().
        for (int i = 0; i < paper_->count(); ++i)
            paper_->segment(i)->setObjectName(QStringLiteral("paper_") + settings_rules::papers().at(i));
        connect(paper_, &SegmentedChoice::chosen, this,
                common::guarded(this, [this](int i) { choosePaper(settings_rules::papers().at(i)); }));
        p->body()->addWidget(paper_);
        p->body()->addSpacing(8);
        QLabel* tip = common::label(strings::t("printer_tip_phone"), theme::bodySmall);
        tip->setObjectName(QStringLiteral("printerTip"));
        p->body()->addWidget(tip);
        section(Group::printer, "printer", p);
    }

    // Support.
    {
        Panel* p = panelOf();
        // The title and subtitle given here are overwritten by refresh() from the current
        // SupportInfo.
        support_ = tile(icons::support_agent, theme::green, "help_support", "support_sub", "supportTile",
                        [this] { support::showSupport(this); });
        support_->addChevron();
        p->body()->addWidget(support_);
        section(Group::support, "help_support", p);
    }

    // Backup, the web data file and restore.
    {
        Panel* p = panelOf();
        backup_ =
            tile(icons::backup, theme::green, "backup_now", "backup_sub", "backupTile", [this] { backup(); });
        // The trailing slot holds the share icon and the hidden spinner; setBusy() swaps them by
        // finding the first QLabel in it.
        auto* right = new QWidget;
        auto* rightLay = new QHBoxLayout(right);
        rightLay->setContentsMargins(0, 0, 0, 0);
        rightLay->addWidget(common::iconLabel(icons::share, 20, theme::color(theme::muted)));
        busyRing_ = new Spinner;
        busyRing_->setObjectName(QStringLiteral("busyRing"));
        busyRing_->setFixedSize(18, 18);
        busyRing_->hide();
        rightLay->addWidget(busyRing_);
        backup_->setTrailing(right);
        p->body()->addWidget(backup_);
        p->body()->addWidget(tileDivider());
        SettingTile* web = tile(icons::description, kDataBlue, "export_web", "export_web_sub", "webFileTile",
                                [this] { exportWeb(); });
        web->setTrailing(common::iconLabel(icons::share, 20, theme::color(theme::muted)));
        p->body()->addWidget(web);
        p->body()->addWidget(tileDivider());
        p->body()->addWidget(tile(icons::restore, theme::errorRed, "restore_backup", "restore_sub",
                                  "restoreTile", [this] { restore(); }));
        section(Group::backup, "backup_restore", p);
    }

    // Danger zone.
    {
        Panel* p = panelOf(QColor::fromRgba(kDangerPanel));
        SettingTile* t = tile(icons::delete_forever, theme::errorRed, "delete_all_data", "delete_all_sub",
                              "deleteAllTile", [this] { deleteAll(); });
        t->setTitleColor(theme::color(theme::errorRed));
        p->body()->addWidget(t);
        section(Group::dangerZone, "danger_zone", p);
    }

    // Updates.
    {
        Panel* p = panelOf();
        SettingTile* t = tile(icons::system_update_alt, theme::accentOrange, "check_updates", nullptr,
                              "updatesTile", [this] { nav::push(this, new UpdatesPage); });
        // Shows the running build's version after the translated label.
        t->setSubtitle(strings::t("upd_current") + QStringLiteral(": v") +
                       QString::fromLatin1(version::name()));
        t->addChevron();
        p->body()->addWidget(t);
        section(Group::updates, "app_updates", p);
    }

    // About.
    {
        Panel* p = new Panel(nullptr, QMargins(16, 14, 16, 14));
        p->body()->setSpacing(4);
        QLabel* line = common::label(QStringLiteral("Tankora · v") + QString::fromLatin1(version::name()), 14,
                                     QFont::Bold, theme::ink);
        line->setObjectName(QStringLiteral("aboutLine"));
        p->body()->addWidget(line);
        // Left empty; refresh() picks the online or offline explanation.
        aboutNote_ = common::label(QString(), theme::bodySmall);
        aboutNote_->setObjectName(QStringLiteral("aboutNote"));
        p->body()->addWidget(aboutNote_);
        section(Group::about, "about", p);
    }

    // The profile card spans both columns; the first groups stand at the left, the rest
    // at the right.
    auto* content = new QWidget;
    auto* page = new QVBoxLayout(content);
    // The bottom margin adds common::bottomGap to the 16 px base.
    page->setContentsMargins(6, 16, 6, 16 + common::bottomGap(this, 20));
    page->setSpacing(6);
    auto* card = new ProfileCard;
    cardShop_ = card->shop;
    cardOwner_ = card->owner;
    page->addWidget(card);
    auto* cols = new QHBoxLayout;
    cols->setSpacing(6);
    QWidget* left = column();
    QWidget* right = column();
    // Equal stretch gives both columns the same width; AlignTop keeps each column's blocks stacked
    // from the top instead of stretched.
    cols->addWidget(left, 1, Qt::AlignTop);
    cols->addWidget(right, 1, Qt::AlignTop);
    page->addLayout(cols);
    page->addStretch();

    // The header flags run parallel to items, and groupOf returns one group index per item, read
    // by the same position. For example, indices 0,1,1,2,2 would put the account panel alone in
    // block group0 and each header-and-panel pair in the next block.
    std::vector<bool> headers;
    for (const Item& it : items) headers.push_back(it.header);
    const std::vector<int> groupOf = settings_rules::groupOf(headers);
    QWidget* block = nullptr;
    int current = -1;
    // A change of index opens a new block named "group<index>". The block is recorded in groups_
    // under the item's Group and goes to the left column when the index is below
    // settings_rules::kLeftGroups, otherwise to the right.
    for (size_t i = 0; i < items.size(); ++i) {
        if (groupOf[i] != current) {
            current = groupOf[i];
            block = column();
            block->setObjectName(QStringLiteral("group%1").arg(current));
            // Keyed by Group, so two blocks with the same Group would leave only the later one
            // reachable through group() and refresh().
            groups_[items[i].group] = block;
            static_cast<QVBoxLayout*>((current < settings_rules::kLeftGroups ? left : right)->layout())
                ->addWidget(block);
        }
        block->layout()->addWidget(items[i].widget);
    }

    auto* scroll = common::scrollArea();
    scroll->setWidget(new PageBody(content, 1180));
    setBody(scroll);

    // Created last, so it stacks above the body; it stays hidden until setBusy(true). No member
    // keeps it: resizeEvent and setBusy find it by object name among direct children.
    auto* shield = new BusyShield(this);
    shield->setObjectName(QStringLiteral("busyShield"));
    shield->hide();
}

// Keeps the shield covering the whole page after every resize, hidden or not.
void SettingsPage::resizeEvent(QResizeEvent* e) {
    SectionPage::resizeEvent(e);
    if (auto* shield = findChild<QWidget*>(QStringLiteral("busyShield"), Qt::FindDirectChildrenOnly))
        shield->setGeometry(rect());
}

void SettingsPage::refresh() {
    if (!app_) return;
    const AppState& a = *app_;
    cardShop_->setText(a.displayShop());
    cardOwner_->setText(a.ownerName());
    cardOwner_->setVisible(!a.ownerName().isEmpty());

    // A block is visible only when its group is in the role's list; blocks not listed are hidden,
    // headers included.
    const std::vector<Group> shown = settings_rules::groupsFor(a.role());
    for (auto& [g, block] : groups_)
        block->setVisible(std::find(shown.begin(), shown.end(), g) != shown.end());

    const bool online = a.isOnline();
    online_->setOn(online);
    online_->setSubtitle(strings::t(online ? "online_note" : "online_mode_off_sub"));
    online_->setIcon(online ? icons::cloud_done : icons::cloud_off,
                     theme::color(online ? theme::green : theme::navy));
    syncRow_->setVisible(online);

    // For a salesman the button is disabled, and saveProfile() checks isEnabled(), so Enter in a
    // field does not save either.
    save_->setEnabled(a.role() != QLatin1String("salesman"));
    lang_->setSelected(a.lang() == QLatin1String("ur") ? 1 : 0);

    const bool pin = a.pinEnabled();
    lock_->setOn(pin);
    lock_->setSubtitle(strings::t(pin ? "app_lock_on" : "app_lock_off"));
    pinRows_->setVisible(pin);

    // The stored paper goes through paperShown before its index in papers() is looked up.
    paper_->setSelected(int(settings_rules::papers().indexOf(
        settings_rules::paperShown(a.setting(QStringLiteral("print_paper"))))));

    const SupportInfo info = SupportInfo::current().value();
    support_->setTitle(settings_rules::supportTitle(info));
    support_->setSubtitle(settings_rules::supportSubtitle(info));

    aboutNote_->setText(strings::t(online ? "online_how" : "offline_note_long"));
}

// The share icon gives way to the spinner. The shield is re-sized and raised on every call, so it
// covers any widgets added above it since.
void SettingsPage::setBusy(bool on) {
    busy_ = on;
    busyRing_->setVisible(on);
    if (QWidget* share = backup_->trailing()->findChild<QLabel*>()) share->setVisible(!on);
    if (auto* shield = findChild<QWidget*>(QStringLiteral("busyShield"), Qt::FindDirectChildrenOnly)) {
        shield->setGeometry(rect());
        shield->setVisible(on);
        shield->raise();
    }
}

// ---- profile, language, paper ------------------------------------------------------

void SettingsPage::saveProfile() {
    // Covers both a missing AppState and the salesman role, since refresh() disables the button
    // for that role.
    if (!app_ || !save_->isEnabled()) return;
    // A Save pressed while the last one is still being stored runs after it, with what
    // the fields hold then: dropping it would lose the edit made in between.
    if (savingProfile_) {
        saveAgain_ = true;
        return;
    }
    // Any invalid field in the profile form stops the save with an error toast and nothing is
    // stored.
    if (!validateAll(profileForm_)) {
        common::showToast(this, strings::t("fix_errors"), true);
        return;
    }
    const settings_rules::Profile p{shop_->text(),    owner_->text(), phone_->text(),
                                    address_->text(), note_->text(),  currency_->text()};
    // The pairs are stamped with the current wall-clock time in milliseconds since the epoch.
    const auto pairs = settings_rules::profilePairs(p, ui_clock::wallNow().toMSecsSinceEpoch());
    // Held as a QPointer because the save finishes later; a sync service gone by then is skipped.
    QPointer<SyncService> sync = shared::syncService(this);
    // A second save waits for the first by this flag, not by disabling the button: a
    // focused button that is disabled hands the focus on, and the page scrolls away to
    // wherever that lands.
    savingProfile_ = true;
    // On success the sync service is told of the change and "saved" shows. The finishing callback
    // clears the flag, re-reads state and runs one queued save.
    common::await(
        this, app_->save(pairs),
        [this, sync] {
            if (sync) sync->changed();
            common::showToast(this, strings::t("saved"));
        },
        [this] {
            savingProfile_ = false;
            refresh();
            // std::exchange clears saveAgain_ before the re-run, so that run can queue yet another
            // save. Two presses during one store give only one extra save.
            if (std::exchange(saveAgain_, false)) saveProfile();
        });
}

void SettingsPage::chooseLang(const QString& lang) {
    if (!app_) return;
    // Choosing the language already stored does nothing.
    if (lang == app_->lang()) return;
    // A new language rebuilds the whole app from its root.
    common::await(
        this, app_->save({{QStringLiteral("lang"), lang}}), [] {}, [this] { refresh(); });
}

// No equality check: every choice is saved, and refresh() then shows the stored paper.
void SettingsPage::choosePaper(const QString& paper) {
    if (!app_) return;
    common::await(
        this, app_->save({{QStringLiteral("print_paper"), paper}}), [] {}, [this] { refresh(); });
}

// ---- PIN ---------------------------------------------------------------------------

void SettingsPage::verifyPin(std::function<void()> onRight) {
    // The prompt answers later; self turns null if the page is destroyed meanwhile.
    QPointer<SettingsPage> self = this;
    lock_page::askPin(this, strings::t("enter_pin"), [self, onRight](std::optional<QString> pin) {
        // A null optional is the cancelled prompt.
        if (!self || !pin || !self->app_) return;
        if (!self->app_->checkPin(*pin)) {
            common::showToast(self, strings::t("pin_wrong"), true);
            return;
        }
        common::guard(self, onRight);
    });
}

// The PIN is asked twice and stored only when both answers match. For example, 1234 then 1243
// gives the "pin_mismatch" toast and nothing is saved; cancelling either prompt also stores
// nothing.
void SettingsPage::turnOnLock() {
    QPointer<SettingsPage> self = this;
    lock_page::askPin(this, strings::t("set_pin"), [self](std::optional<QString> first) {
        if (!self || !first) return;
        // `first` is captured by value, so the second prompt compares against the first answer.
        lock_page::askPin(self, strings::t("confirm_pin"), [self, first](std::optional<QString> second) {
            if (!self || !second || !self->app_) return;
            if (*second != *first) {
                common::showToast(self, strings::t("pin_mismatch"), true);
                return;
            }
            common::await(self, self->app_->setPin(*first),
                          [self] { common::showToast(self, strings::t("pin_set")); });
        });
    });
}

// The current PIN must be entered before it is cleared.
void SettingsPage::turnOffLock() {
    verifyPin([this] {
        if (!app_) return;
        common::await(this, app_->clearPin(),
                      [this] { common::showToast(this, strings::t("lock_off_done")); });
    });
}

// After the current PIN checks out, the new PIN goes through the same two prompts as turning the
// lock on.
void SettingsPage::changePin() {
    verifyPin([this] { turnOnLock(); });
}

void SettingsPage::lockNow() {
    // Over the whole window, as the sidebar's lock does.
    LockScreen::show(Navigator::root(this));
}

// ---- files ---------------------------------------------------------------------------

void SettingsPage::backup() {
    // A second file action while one runs is ignored.
    if (busy_) return;
    setBusy(true);
    // The exported path is not used; the finishing callback alone ends the busy state.
    common::await(
        this, Backup::exportBackup(), [](const QString&) {}, [this] { setBusy(false); });
}

void SettingsPage::exportWeb() {
    if (busy_ || !app_) return;
    setBusy(true);
    // Two steps under one busy flag: the snapshot on the database worker, then the file.
    auto chained = std::make_shared<bool>(false);
    common::await(
        this, SyncService::buildSnapshot(app_),
        [this, chained](const nlohmann::ordered_json& snapshot) {
            *chained = true;
            common::await(
                this, Backup::exportForWeb(snapshot), [](const QString&) {}, [this] { setBusy(false); });
        },
        [this, chained] {
            if (!*chained) setBusy(false);
        });
}

void SettingsPage::restore() {
    if (busy_ || !app_) return;
    // Restoring is refused while the shop is online.
    if (app_->isOnline()) {
        common::showToast(this, strings::t("restore_online_block"), true);
        return;
    }
    common::ConfirmOptions o;
    o.danger = true;
    o.okText = strings::t("restore");
    o.okIcon = icons::restore;
    QPointer<SettingsPage> self = this;
    common::confirmDialog(this, strings::t("restore_backup"), strings::t("restore_warning"), o,
                          [self](bool yes) {
                              // busy_ is checked again because another file action can start while
                              // the dialog is open.
                              if (!yes || !self || self->busy_) return;
                              self->setBusy(true);
                              // A restore rebuilds the whole screen tree from the new file, this page with
                              // it: what follows is shown in the window, which stays.
                              QPointer<QWidget> win = self->window();
                              // The window is the await context so the restore's callbacks still
                              // run after this page is torn down; the busy reset is skipped if the
                              // page is gone.
                              common::await(
                                  win.data(), Backup::restore(self->app_, shared::dataBus(self)),
                                  [win](bool restored) {
                                      if (restored && win) common::showToast(win, strings::t("restore_done"));
                                  },
                                  [self] {
                                      if (self) self->setBusy(false);
                                  });
                          });
}

// When a PIN is set it must be entered before the two confirmations.
void SettingsPage::deleteAll() {
    if (!app_) return;
    QPointer<SettingsPage> self = this;
    const auto ask = [self] {
        if (!self) return;
        common::ConfirmOptions first;
        first.danger = true;
        first.okText = strings::t("delete");
        common::confirmDialog(
            self, strings::t("delete_all_data"), settings_rules::deleteAllQuestion(AppDb::folder()), first,
            [self](bool yes) {
                if (!yes || !self) return;
                common::ConfirmOptions second;
                second.danger = true;
                second.okText = strings::t("delete_all_btn");
                second.okIcon = icons::delete_forever;
                common::confirmDialog(self, strings::t("delete_all_sure"), strings::t("delete_all_msg2"),
                                      second, [self](bool sure) {
                                          if (!sure || !self || !self->app_) return;
                                          // The online sign-in goes first (also offline: a stale token
                                          // file goes with it); the new, empty shop then replaces every
                                          // screen (first-run setup shows).
                                          SyncService* sync = shared::syncService(self);
                                          QPointer<QWidget> win = self->window();
                                          QPointer<AppState> app = self->app_;
                                          QPointer<DataBus> bus = shared::dataBus(self);
                                          // The files go only once a sync run under way has
                                          // ended: a late page must not land in the new shop.
                                          common::whenFinished(
                                              win.data(), (sync ? *sync : SyncService::instance()).forget(),
                                              [win, app, bus](QFuture<void>) {
                                                  // Nothing is deleted if the window is gone; app and
                                                  // bus are passed as they are at that moment.
                                                  if (win)
                                                      common::await(win.data(),
                                                                    Backup::deleteAll(app.data(), bus.data()),
                                                                    [] {});
                                              });
                                      });
            });
    };
    if (app_->pinEnabled())
        verifyPin(ask);
    else
        ask();
}

void SettingsPage::openSync() {
    // Pushes the sync screen built by pages::syncPage(false).
    nav::push(this, pages::syncPage(false));
}

void SettingsPage::goOffline() {
    // A second request while leaving is ignored, and the flag is checked again after the dialog
    // closes.
    if (leaving_) return;
    common::ConfirmOptions o;
    o.okText = strings::t("go_offline");
    o.okIcon = icons::cloud_off;
    QPointer<SettingsPage> self = this;
    common::confirmDialog(this, strings::t("go_offline"), strings::t("go_offline_msg"), o, [self](bool yes) {
        if (!yes || !self || self->leaving_) return;
        SyncService* sync = shared::syncService(self);
        self->leaving_ = true;
        // Not to the shop name, all selected, while the tile waits.
        std::function<void()> enable = common::disableKeepingFocus(self->online_);
        // goOffline drops the failures of its last sync and log-out itself. The toast
        // goes to the window, which stays whatever becomes of this page.
        QPointer<QWidget> win = self->window();
        // Awaited on the window so the "now_offline" toast can still show after this page is gone.
        common::await(
            win.data(), (sync ? *sync : SyncService::instance()).goOffline(),
            [win] {
                if (win) common::showToast(win, strings::t("now_offline"));
            },
            [self, enable] {
                // If the page is gone, leaving_ and the tile went with it, so there is nothing to
                // reset.
                if (!self) return;
                self->leaving_ = false;
                enable();
            });
    });
}

}  // namespace tankora
