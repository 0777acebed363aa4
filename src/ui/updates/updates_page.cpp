/*
 * Builds the app updates screen from two panels: one with the status, version rows and buttons,
 * and one with the auto-check switch. check() fetches the manifest asynchronously, and refresh()
 * repaints everything from checking_, manifest_, error_ and the stored settings. refresh() runs
 * after each check step, on every AppState::changed signal and when a switch save fails. The
 * version rows are rebuilt from scratch on each refresh, inside the rowsHolder_ slot.
 */
#include "ui/updates/updates_page.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "core/version.h"
#include "data/app_state.h"
#include "data/fault.h"
#include "data/on_ui.h"
#include "sync/updates.h"
#include "ui/shared.h"
#include "ui/updates/update_texts.h"
#include "ui/updates/updates_ui.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/click.h"
#include "widgets/click_row.h"
#include "widgets/icons.h"
#include "widgets/labels.h"
#include "widgets/page_chrome.h"
#include "widgets/switch_button.h"
#include "widgets/text_label.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

namespace tankora {
namespace {

// Only info reaches the fallback below; every other glyph returns its own icon from the switch.
icons::Icon glyphOf(updates_ui::StatusLook::Glyph g) {
    using G = updates_ui::StatusLook::Glyph;
    switch (g) {
        case G::sync:
            return icons::sync;
        case G::update:
            return icons::system_update_alt;
        case G::verified:
            return icons::verified;
        case G::info:
            break;
    }
    return icons::info_outline;
}

}  // namespace

UpdatesPage::UpdatesPage(QWidget* parent) : SectionPage(Bar::back, "app_updates", parent) {
    setObjectName(QStringLiteral("updatesPage"));
    // This may be null, so every use below checks it. Being a QPointer, it also empties if the
    // AppState goes away.
    app_ = shared::appState(this);

    // First card: status, versions, buttons.
    auto* first = new Panel(nullptr, QMargins(16, 16, 16, 16), QMargins(0, 0, 0, 0));
    auto* status = new QHBoxLayout;
    status->setSpacing(14);
    statusIcon_ = new IconBox(icons::info_outline, theme::color(theme::navy), 48, 26);
    statusIcon_->setObjectName(QStringLiteral("updStatusIcon"));
    status->addWidget(statusIcon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    statusTitle_ = common::label(QString(), 16.5, QFont::ExtraBold, theme::ink);
    statusTitle_->setObjectName(QStringLiteral("updStatusTitle"));
    errorLine_ = common::label(QString(), 12.5, QFont::Normal, theme::errorRed);
    errorLine_->setObjectName(QStringLiteral("updError"));
    lastChecked_ = common::label(QString(), 12, QFont::Normal, theme::muted);
    lastChecked_->setObjectName(QStringLiteral("updLastChecked"));
    texts->addWidget(statusTitle_);
    texts->addWidget(errorLine_);
    texts->addWidget(lastChecked_);
    status->addLayout(texts, 1);
    first->body()->addLayout(status);
    first->body()->addSpacing(14);
    first->body()->addWidget(common::divider());
    first->body()->addSpacing(10);
    // refresh() puts a freshly built rows_ widget here each time it runs.
    rowsHolder_ = new QVBoxLayout;
    rowsHolder_->setSpacing(0);
    first->body()->addLayout(rowsHolder_);
    first->body()->addSpacing(14);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    checkButton_ = new Button(Button::Kind::outlined, strings::t("check_updates"), icons::refresh);
    checkButton_->setObjectName(QStringLiteral("updCheck"));
    checkButton_->setMinHeight(46);
    // A click during a running check does nothing, because check() returns early while checking_
    // is set.
    common::onClick(checkButton_, this, [this] { check(); });
    updateButton_ = new Button(Button::Kind::filled, strings::t("upd_now"), icons::download);
    updateButton_->setObjectName(QStringLiteral("updNow"));
    updateButton_->setColor(theme::color(theme::accentOrange));
    updateButton_->setMinHeight(46);
    // refresh() shows this button only for a newer build. The manifest test still guards against
    // dereferencing an empty optional.
    common::onClick(updateButton_, this, [this] {
        if (manifest_) updates_ui::startUpdate(this, *manifest_);
    });
    buttons->addWidget(checkButton_);
    buttons->addWidget(updateButton_);
    buttons->addStretch();
    first->body()->addLayout(buttons);

    // Second card: the automatic check.
    auto* second = new Panel(nullptr, QMargins(16, 14, 16, 14), QMargins(0, 0, 0, 0));
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(common::iconLabel(icons::system_update_alt, 24, theme::color(theme::navy)));
    auto* switchTexts = new QVBoxLayout;
    switchTexts->setSpacing(2);
    switchTexts->addWidget(common::label(strings::t("upd_auto"), 14, QFont::Bold, theme::ink));
    switchTexts->addWidget(common::label(strings::t("upd_auto_sub"), theme::bodySmall));
    row->addLayout(switchTexts, 1);
    autoSwitch_ = new SwitchButton;
    autoSwitch_->setObjectName(QStringLiteral("updAuto"));
    autoSwitch_->setAccessibleName(strings::t("upd_auto"));
    row->addWidget(autoSwitch_, 0, Qt::AlignVCenter);
    second->body()->addLayout(row);
    // Stores "1" or "0" under update_auto. Nothing happens on success. On failure, an error toast
    // appears and refresh() puts the switch back to whatever the setting now holds.
    common::onClick(autoSwitch_, this, [this] {
        if (!app_) return;
        const bool on = autoSwitch_->isChecked();
        // The save may finish after the page is gone, so the callback checks this weak pointer
        // before touching the page.
        QPointer<UpdatesPage> self = this;
        async::onUi(
            this,
            app_->save({{QStringLiteral("update_auto"), on ? QStringLiteral("1") : QStringLiteral("0")}}),
            [self](QFuture<void> saved) {
                try {
                    // For a failed save, waitForFinished rethrows the stored exception, which
                    // sends control to the toast below.
                    saved.waitForFinished();
                } catch (const std::exception& e) {
                    if (!self) return;
                    common::showToast(self, fault::userText(e), true);
                    self->refresh();
                }
            });
    });

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(14);
    col->addWidget(first);
    col->addWidget(second);
    col->addStretch();
    auto* scroll = common::scrollArea();
    scroll->setWidget(new PageBody(content, 620));
    setBody(scroll);

    // Settings changes, such as a new update_checked or update_auto, repaint the page.
    if (app_) connect(app_, &AppState::changed, this, &UpdatesPage::refresh);
    // This first refresh paints the idle state. check() then switches to the checking look
    // straight away.
    refresh();
    check();
}

void UpdatesPage::check() {
    // Prevents overlapping fetches, whether from a button click or the constructor.
    if (checking_) return;
    checking_ = true;
    // A previous failure's text is cleared, so it disappears while the new check runs.
    error_.clear();
    refresh();
    QPointer<UpdatesPage> self = this;
    async::onUi(this, Updates::fetch(), [self](QFuture<UpdateInfo> f) {
        if (!self) return;
        try {
            // result() rethrows a fetch failure. On failure manifest_ keeps its previous value, so
            // the rows still show the last known build.
            const UpdateInfo m = f.result();
            self->manifest_ = m;
            // The check time is saved without waiting for the save to finish.
            if (self->app_)
                (void)self->app_->save(
                    {{QStringLiteral("update_checked"), update_rules::checkedText(ui_clock::wallNow())}});
        } catch (...) {
            // Any failure, of whatever type, becomes the same translated message.
            self->error_ = strings::t("upd_check_failed");
        }
        // This is cleared on both paths before the refresh, so the check button is enabled again
        // and the dots go away.
        self->checking_ = false;
        self->refresh();
    });
}

void UpdatesPage::refresh() {
    const int build = version::build();
    const auto look = updates_ui::statusLook(checking_, manifest_, build);
    statusIcon_->setIcon(glyphOf(look.glyph));
    statusIcon_->setColor(QColor::fromRgba(look.color));
    statusTitle_->setText(strings::t(look.titleKey) + (look.dots ? QStringLiteral("...") : QString()));
    errorLine_->setText(error_);
    errorLine_->setVisible(!error_.isEmpty());
    // With no AppState, or a missing or unparseable update_checked value, there is no date, and
    // the "last checked" line is hidden.
    const auto checked =
        app_ ? update_rules::parseChecked(app_->setting(QStringLiteral("update_checked"))) : std::nullopt;
    lastChecked_->setVisible(bool(checked));
    if (checked)
        lastChecked_->setText(strings::t("upd_last_checked") + QStringLiteral(": ") +
                              fmt::fDateTime(checked->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));

    // The rows are passive: made anew.
    delete rows_;
    rows_ = new QWidget;
    auto* rows = new QVBoxLayout(rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto* current = new KV(strings::t("upd_current"),
                           updates_ui::versionAndBuild(QString::fromLatin1(version::name()), build));
    current->setObjectName(QStringLiteral("updCurrent"));
    rows->addWidget(current);
    // True only when a manifest exists and update_rules::isNewer says its build is newer than this
    // app's build. This flag controls the size row, the notes and the update button.
    const bool newer = manifest_ && update_rules::isNewer(*manifest_, build);
    if (manifest_) {
        auto* latest = new KV(strings::t("upd_latest"),
                              updates_ui::versionAndBuild(manifest_->version, manifest_->build), true,
                              theme::color(newer ? theme::green : theme::ink));
        latest->setObjectName(QStringLiteral("updLatest"));
        rows->addWidget(latest);
    }
    // The size row needs a positive size, because mb() would return an empty string for 0.
    if (newer && manifest_->size > 0) {
        auto* size = new KV(strings::t("upd_size"), updates_ui::mb(manifest_->size));
        size->setObjectName(QStringLiteral("updSize"));
        rows->addWidget(size);
    }
    if (newer && !manifest_->notes.isEmpty()) {
        rows->addSpacing(8);
        rows->addWidget(common::label(strings::t("upd_whats_new"), 13.5, QFont::ExtraBold, theme::ink));
        rows->addSpacing(4);
        auto* notes = common::label(QString(), theme::bodyMedium, {.color = theme::color(theme::muted)});
        notes->setTextFormat(Qt::RichText);
        // The notes are HTML-escaped before newlines become <br>, so the manifest's text cannot
        // add markup. For example, "a<b\nc" becomes "a&lt;b<br>c".
        notes->setText(QStringLiteral("<div style=\"line-height:140%;\">%1</div>")
                           .arg(manifest_->notes.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))));
        notes->setObjectName(QStringLiteral("updNotes"));
        rows->addWidget(notes);
    }
    rowsHolder_->addWidget(rows_);

    // Checking is disabled while a fetch runs, matching the early return in check().
    checkButton_->setEnabled(!checking_);
    updateButton_->setVisible(newer);
    // The switch is on unless the stored value is exactly "0", so a missing setting or a missing
    // AppState shows it on.
    autoSwitch_->setChecked(!app_ || app_->setting(QStringLiteral("update_auto")) != QLatin1String("0"));
}

}  // namespace tankora
