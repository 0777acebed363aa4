#include "app/tankora_app.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

#include "data/app_state.h"
#include "sync/sync_service.h"
#include "ui/desktop_shell.h"
#include "ui/lock_page.h"
#include "ui/pages.h"
#include "ui/setup_page.h"
#include "ui/shared.h"
#include "widgets/guard.h"
#include "widgets/nav.h"
#include "widgets/ui_clock.h"

namespace tankora {

using root_rules::Mode;

TankoraApp::TankoraApp(AppState* app, DataBus* bus, SyncService* sync, QWidget* parent)
    : QWidget(parent), app_(app), sync_(sync) {
    setObjectName(QStringLiteral("tankoraApp"));
    shared::publish(this, app, bus, sync);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    connect(app_, &AppState::changed, this, &TankoraApp::onSettingsChanged);
    connect(app_, &AppState::reloaded, this, &TankoraApp::onReloaded);
    build();
}

TankoraApp::~TankoraApp() = default;

TankoraApp* TankoraApp::of(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* found = qobject_cast<TankoraApp*>(const_cast<QWidget*>(p))) return found;
    return nullptr;
}

QWidget* TankoraApp::screen() const {
    return nav_ ? nav_->pageAt(0) : nullptr;
}

Mode TankoraApp::currentMode() const {
    return root_rules::choose(app_->setupDone(), app_->pinEnabled(), app_->locked());
}

QString TankoraApp::currentKey() const {
    return root_rules::rootKey(app_->lang(), app_->currencySym(), currentMode());
}

void TankoraApp::onSettingsChanged() {
    if (queued_ || currentKey() == rootKey_) return;
    // Never inside the handler that changed the settings: the old tree may still be
    // running one of its own buttons.
    queued_ = true;
    QMetaObject::invokeMethod(this, &TankoraApp::build, Qt::QueuedConnection);
}

void TankoraApp::onReloaded() {
    force_ = true;
    if (queued_) return;
    queued_ = true;
    QMetaObject::invokeMethod(this, &TankoraApp::build, Qt::QueuedConnection);
}

void TankoraApp::build() {
    queued_ = false;
    const QString key = currentKey();
    const bool force = std::exchange(force_, false);
    if (nav_ && key == rootKey_ && !force) {
        // The settings went back before the rebuild came round.
        auto waiting = std::move(settled_);
        settled_.clear();
        for (auto& fn : waiting) common::guard(this, [&] { fn(nav_); });
        return;
    }
    rootKey_ = key;
    mode_ = currentMode();

    // The whole old tree goes, every pushed screen and dialog with it.
    if (Navigator* old = nav_.data()) {
        old->hide();
        delete old;
    }
    auto* nav = new Navigator(this);
    nav->setObjectName(QStringLiteral("rootNavigator"));
    nav_ = nav;
    layout_->addWidget(nav);
    nav->show();
    nav->push(makeScreen(mode_));

    if (LockScreen::showing()) {
        // An overlay lock leaves only through its PIN, so the new tree gets one at once.
        // Under the start-up lock it would ask for the PIN twice, and without a PIN
        // nobody could open it: then it is dropped.
        if (mode_ == Mode::app && app_->pinEnabled())
            LockScreen::cover(nav);
        else
            LockScreen::forget();
    }

    auto waiting = std::move(settled_);
    settled_.clear();
    for (auto& fn : waiting) common::guard(this, [&] { fn(nav); });
    emit rebuilt();
}

QWidget* TankoraApp::makeScreen(Mode mode) {
    switch (mode) {
        case Mode::setup: {
            auto* page = new SetupPage(app_);
            page->setOpenSync([this] {
                whenSettled([this](Navigator* nav) {
                    // Storing the language may have rebuilt the tree: the sync screen
                    // opens over whatever setup screen stands now.
                    if (mode_ == Mode::setup && nav) nav->push(pages::syncPage(true));
                });
            });
            return page;
        }
        case Mode::locked:
            return new LockPage(app_, true);
        case Mode::app:
            return new DesktopShell(app_);
    }
    return new DesktopShell(app_);
}

void TankoraApp::whenSettled(std::function<void(Navigator*)> fn) {
    if (!fn) return;
    if (queued_) {
        settled_.push_back(std::move(fn));
        return;
    }
    common::guard(this, [&] { fn(nav_); });
}

namespace {
root_rules::Moment moment() {
    const ui_clock::Stamp s = ui_clock::stamp();
    return {s.monotonicMs, s.sleepAwareMs, s.wallMs};
}
}  // namespace

void TankoraApp::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    relock_.hidden(moment());
}

void TankoraApp::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!relock_.isHidden()) return;  // the first show, or a show without a hide before it
    relockIfAway();
    if (sync_) sync_->resumed();
}

void TankoraApp::relockIfAway() {
    const bool lock = relock_.shown(moment(), app_->pinEnabled(), app_->locked());
    if (lock && nav_) LockScreen::show(nav_);
}

}  // namespace tankora
