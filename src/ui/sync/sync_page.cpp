/*
 * Builds the sync screen and its online view. SyncPage keeps one view in a scrolling column:
 * place() deletes the current view and inserts an OnlineView or a ConnectView, chosen by wanted()
 * from the engine's online flag and state. follow() runs on each engine update and queues a swap
 * through the event loop when the wanted kind differs from the shown one. OnlineView builds its
 * card, status panel, explanation and offline tile once; refresh() then rewrites every value from
 * the engine and app state whenever either notifies. Going offline runs asynchronously, and
 * leaving_ blocks a second attempt until the engine's future is done.
 */
#include "ui/sync/sync_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "data/app_state.h"
#include "data/on_ui.h"
#include "sync/api_client.h"
#include "sync/sync_service.h"
#include "ui/shared.h"
#include "ui/sync/connect_view.h"
#include "ui/sync/sync_parts.h"
#include "ui/sync/sync_rules.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/click.h"
#include "widgets/dialogs.h"
#include "widgets/fields.h"
#include "widgets/guard.h"
#include "widgets/labels.h"
#include "widgets/page_chrome.h"
#include "widgets/paint_util.h"
#include "widgets/text_label.h"
#include "widgets/tiles.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

namespace tankora {
namespace {

constexpr QRgb kAmber = 0xFFE09A00;
constexpr QRgb kLightGreen = 0xFF5BE49B;

// A one-pixel row in the theme's line colour: autoFillBackground makes the widget paint its
// palette's Window colour, and this palette supplies that colour.
QWidget* divider() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, theme::color(theme::line));
    line->setPalette(pal);
    return line;
}

}  // namespace

// ---- OnlineView -----------------------------------------------------------------

OnlineView::OnlineView(SyncService* sync, AppState* app, QWidget* page, QWidget* parent)
    : QWidget(parent), sync_(sync), app_(app), page_(page) {
    setObjectName(QStringLiteral("onlineView"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    // The card's line stays single and elided. It starts empty and is filled with the shop's name
    // by refresh().
    card_ = new SyncHeaderCard({icons::cloud_done, QColor::fromRgba(kLightGreen), 16, 13, false});
    card_->setObjectName(QStringLiteral("onlineCard"));
    card_->title()->setText(strings::t("mode_online"));
    lay->addWidget(card_);

    lay->addWidget(new SectionHeader(strings::t("sync_status")));
    auto* status = new Panel(nullptr, QMargins(16, 14, 16, 16));
    status->setObjectName(QStringLiteral("statusPanel"));
    status->body()->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    dot_ = new StatusDot(10);
    dot_->setObjectName(QStringLiteral("statusDot"));
    line->addWidget(dot_, 0, Qt::AlignVCenter);
    // The status text and the labels below start empty; refresh() sets their text, colour and
    // visibility.
    status_ = common::label(QString(), 14.5, QFont::ExtraBold, theme::ink);
    status_->setObjectName(QStringLiteral("statusText"));
    line->addWidget(status_, 1);
    status->body()->addLayout(line);
    error_ = common::label(QString(), 12.5, QFont::Normal, theme::muted);
    error_->setObjectName(QStringLiteral("statusError"));
    status->body()->addWidget(error_);
    // This computer's clock far off the service's: its sales would be dated wrongly.
    clock_ = common::label(QString(), 12.5, QFont::DemiBold, kAmber);
    clock_->setObjectName(QStringLiteral("clockWarning"));
    clock_->setWordWrap(true);
    status->body()->addWidget(clock_);
    status->body()->addWidget(divider());
    last_ = new KV(strings::t("last_synced"), QString(), false, QColor(), 13.5);
    last_->setObjectName(QStringLiteral("lastSyncRow"));
    pending_ = new KV(strings::t("pending_changes"), QString(), false, QColor(), 13.5);
    pending_->setObjectName(QStringLiteral("pendingRow"));
    // Server rows this computer could not store: their own state, beside a sync that
    // otherwise worked.
    kept_ = new KV(strings::t("kept_rows"), QString(), false, QColor::fromRgba(kAmber), 13.5);
    kept_->setObjectName(QStringLiteral("keptRow"));
    keptNote_ = common::label(QString(), 12.5, QFont::Normal, theme::muted);
    keptNote_->setObjectName(QStringLiteral("keptNote"));
    keptNote_->setWordWrap(true);
    // And this computer's own changes the service refused for good: they stay here only.
    refused_ = new KV(strings::t("refused_rows"), QString(), false, QColor::fromRgba(kAmber), 13.5);
    refused_->setObjectName(QStringLiteral("refusedRow"));
    refusedNote_ = common::label(QString(), 12.5, QFont::Normal, theme::muted);
    refusedNote_->setObjectName(QStringLiteral("refusedNote"));
    refusedNote_->setWordWrap(true);
    user_ = new KV(strings::t("logged_in_as"), QString(), false, QColor(), 13.5);
    user_->setObjectName(QStringLiteral("userRow"));
    // Order in the panel: last sync, pending, the kept count and its note, the refused count and
    // its note, the user, then "sync now".
    for (KV* kv : {last_, pending_, kept_}) status->body()->addWidget(kv);
    status->body()->addWidget(keptNote_);
    status->body()->addWidget(refused_);
    status->body()->addWidget(refusedNote_);
    status->body()->addWidget(user_);
    status->body()->addSpacing(4);
    syncNow_ = new Button(Button::Kind::filled, strings::t("sync_now"), icons::sync);
    syncNow_->setObjectName(QStringLiteral("syncNowButton"));
    syncNow_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The run's outcome shows through the state, the chip and this panel; its
    // failures stay in the engine.
    common::onClick(syncNow_, this, [this] {
        // Skipping a run while one is going covers a click that lands before the next refresh()
        // has disabled the button.
        if (sync_ && sync_->state() != SyncState::syncing) (void)sync_->sync();
    });
    status->body()->addWidget(syncNow_);
    lay->addWidget(status);

    lay->addWidget(new SectionHeader(strings::t("how_it_works")));
    auto* how = new Panel(nullptr, QMargins(16, 14, 16, 14));
    QString howWords = strings::t("online_how");
    // A shop group's own service (TANKORA_SERVICE_URL): the owner sees where the data goes.
    const QString base = ApiClient::builtInBase();
    // The address is added only when the built-in base differs from the compiled one;
    // serviceAddressNote() applies the same test for the forms.
    if (base != ApiClient::compiledBase())
        howWords += QStringLiteral("\n\n") + strings::t("service_address", {{"address", base}});
    QLabel* howText = common::label(howWords, 13, QFont::Normal, theme::ink);
    howText->setObjectName(QStringLiteral("howText"));
    how->body()->addWidget(howText);
    lay->addWidget(how);

    lay->addWidget(new SectionHeader(strings::t("mode_offline")));
    auto* leave = new Panel(nullptr, QMargins(0, 4, 0, 4));
    leave->body()->setSpacing(0);
    offline_ = new SettingTile(icons::cloud_off, QColor::fromRgba(kAmber), strings::t("go_offline"),
                               strings::t("go_offline_sub"));
    offline_->setObjectName(QStringLiteral("goOfflineTile"));
    offline_->addChevron();
    // The tile only asks; goOffline() runs only on a yes.
    common::onClick(offline_, this, [this] { askOffline(); });
    leave->body()->addWidget(offline_);
    lay->addWidget(leave);

    // Both signals lead to refresh(). A null engine or app state is not connected, and refresh()
    // returns early once the engine is gone.
    if (sync_) connect(sync_, &SyncService::updated, this, &OnlineView::refresh);
    if (app_) connect(app_, &AppState::changed, this, &OnlineView::refresh);
    // The first fill, so the view shows values before any signal arrives.
    refresh();
}

void OnlineView::refresh() {
    // Without an engine, the widgets keep whatever they showed last.
    if (!sync_) return;
    const SyncState state = sync_->state();
    // The shop's display name, or the literal "Tankora" when there is no app state.
    card_->line()->setText(app_ ? app_->displayShop() : QStringLiteral("Tankora"));
    const sync_rules::Status look = sync_rules::status(state);
    dot_->setColor(look.color);
    status_->setText(look.text);
    paint::textColor(status_, look.color);
    error_->setText(sync_->lastError());
    // The error line shows for a non-empty error in any state except idle, so an error left over
    // from a past run hides once the engine is idle again.
    error_->setVisible(sync_rules::showsError(state, sync_->lastError()));
    const QString clock = sync_rules::clockWarning(sync_->clockOffset());
    clock_->setText(clock);
    clock_->setVisible(!clock.isEmpty());
    // Measured against the wall clock now. For example, a sync 90 minutes ago truncates to 1 hour.
    last_->setValue(sync_rules::ago(sync_->lastSync(), ui_clock::wallNow()));
    pending_->setValue(QString::number(sync_->pending()));
    // Each kind of kept row shows its count, its tables and what to do, only when there are any.
    const auto showKept = [](KV* row, QLabel* note, const QMap<QString, int>& byTable, const char* msg) {
        const int n = SyncService::KeptRows::total(byTable);
        // Row and note are hidden together when the total is zero.
        row->setVisible(n > 0);
        note->setVisible(n > 0);
        if (n == 0) return;
        QStringList tables;
        for (auto it = byTable.cbegin(); it != byTable.cend(); ++it)
            tables << QStringLiteral("%1: %2").arg(QString(it.key()).replace(u'_', u' ')).arg(it.value());
        row->setValue(QString::number(n));
        note->setText(strings::t(msg, {{"count", QString::number(n)}, {"tables", tables.join(QStringLiteral(", "))}}));
    };
    // One helper serves both pairs (server rows this computer could not store, and this computer's
    // rows the service refused), so each pair shows or hides on its own count.
    showKept(kept_, keptNote_, sync_->kept(), "kept_rows_msg");
    showKept(refused_, refusedNote_, sync_->refusedOnPush(), "refused_rows_msg");
    user_->setValue(sync_rules::userLine(sync_->userName(), sync_->role()));
    const bool syncing = state == SyncState::syncing;
    // The button is busy and disabled for a whole run, and comes back on the update that leaves
    // syncing.
    syncNow_->setBusy(syncing);
    syncNow_->setEnabled(!syncing);
    // While a leave is under way, each refresh keeps the tile disabled.
    offline_->setEnabled(!leaving_);
}

void OnlineView::askOffline() {
    // A second tap during a leave is dropped before any dialog opens.
    if (leaving_) return;
    common::ConfirmOptions o;
    o.okText = strings::t("go_offline");
    o.okIcon = icons::cloud_off;
    // The answer is tied to this view: once it is gone, nothing follows.
    common::confirmDialog(this, strings::t("go_offline"), strings::t("go_offline_msg"), o, [this](bool yes) {
        if (yes) goOffline();
    });
}

void OnlineView::goOffline() {
    if (!sync_ || leaving_) return;
    // Set before the async call, so every refresh in the meantime keeps the tile disabled.
    leaving_ = true;
    offline_->setEnabled(false);
    // The engine's update during the leave can make SyncPage delete this view, so the callback
    // reaches the view and the page only through guarded pointers.
    QPointer<OnlineView> self(this);
    QPointer<QWidget> page = page_;
    // The engine notifies as it leaves, and the screen swaps this view for the connect
    // view; the toast then belongs to the screen, while it is open.
    QObject* ctx = page ? static_cast<QObject*>(page.data()) : this;
    async::onUi(ctx, sync_->goOffline(), [self, page](QFuture<void> done) {
        QWidget* where = page ? page.data() : self.data();
        if (!where) return;
        // The toast shows only when guard() reports that waiting on the engine's future went
        // through.
        const bool ok = common::guard(where, [&] { done.waitForFinished(); });
        if (ok) common::showToast(where, strings::t("now_offline"));
        // If the view is still here, the flag is cleared and refresh() re-enables the tile.
        if (self) {
            self->leaving_ = false;
            self->refresh();
        }
    });
}

// ---- SyncPage -------------------------------------------------------------------

SyncPage::SyncPage(bool fromSetup, bool onTop, SyncService* sync, QWidget* parent)
    : SectionPage(onTop ? Bar::back : Bar::plain, "online_sync", parent), fromSetup_(fromSetup) {
    setObjectName(QStringLiteral("syncPage"));
    common::usePageBackground(this);
    // Engine choice: the argument, else the one shared::syncService finds for this page, else the
    // process singleton. sync_ is therefore set from here on.
    sync_ = sync ? sync : shared::syncService(this);
    if (!sync_) sync_ = &SyncService::instance();
    // app_ may stay null; the online view then shows "Tankora" in its card.
    app_ = shared::appState(this);

    auto* content = new QWidget;
    holder_ = new QVBoxLayout(content);
    holder_->setContentsMargins(6, 16, 6, 16 + common::bottomGap(this, 20));
    holder_->setSpacing(0);
    // The stretch goes in first and each view is inserted at index 0, so the view always sits
    // above the stretch and keeps to the top.
    holder_->addStretch(1);
    auto* scroll = common::scrollArea();
    scroll->setObjectName(QStringLiteral("syncScroll"));
    scroll->setWidget(new PageBody(content, 620));
    setBody(scroll);

    // The first view is placed before follow() is connected, so shown_ already matches the engine.
    place();
    connect(sync_, &SyncService::updated, this, &SyncPage::follow);
}

SyncPage::Kind SyncPage::wanted() const {
    // Offline, or no engine: the connect view, whatever the state. Online and signed out: the
    // connect view in its signed-out form. Any other online state: the online view.
    if (!sync_ || !sync_->isOnline()) return Kind::connect;
    return sync_->state() == SyncState::signedOut ? Kind::signedOut : Kind::online;
}

void SyncPage::follow() {
    // Nothing happens when the shown kind already matches, or while a swap is queued; several
    // updates in one turn of the event loop lead to one swap.
    if (wanted() == shown_ || queued_) return;
    // The engine may notify from inside a handler of the view about to go (a click
    // that starts a run): the swap waits for the event loop, outside every handler.
    queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared first, and wanted() is asked again because the engine may have
            // moved back before the queued call ran.
            queued_ = false;
            if (wanted() != shown_) place();
        },
        Qt::QueuedConnection);
}

void SyncPage::place() {
    // shown_ is updated before the new view is built, so a follow() from its construction sees the
    // new kind.
    shown_ = wanted();
    // Deleting the old view also takes it out of the layout. On the first call view_ is null and
    // the delete does nothing.
    delete view_;
    if (shown_ == Kind::online)
        view_ = new OnlineView(sync_, app_, this);
    else
        view_ = new ConnectView(fromSetup_, shown_ == Kind::signedOut, sync_, app_);
    // Inserting the view reparents it into the scrolled content.
    holder_->insertWidget(0, view_);
}

}  // namespace tankora
