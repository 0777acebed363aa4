/*
 * Connects the update flow to the user. A delayed automatic check at start leads to the offer
 * dialog. The offer's answer either stores a skipped build or starts the download, and the
 * download runs under a progress dialog. Each async callback holds a QPointer to its widget and
 * rechecks it before use, since the widget can close while work runs.
 */
#include "ui/updates/updates_ui.h"

#include <QPointer>
#include <QWidget>

#include "core/strings.h"
#include "core/version.h"
#include "data/app_state.h"
#include "data/fault.h"
#include "data/on_ui.h"
#include "sync/updates.h"
#include "ui/shared.h"
#include "ui/updates/offer_dialog.h"
#include "ui/updates/progress_dialog.h"
#include "widgets/guard.h"
#include "widgets/toast.h"
#include "widgets/ui_clock.h"

namespace tankora::updates_ui {

void checkUpdatesOnStart(QWidget* shell) {
    // Once the delay has passed, the AppState and the shell's visibility are checked again. A
    // hidden shell gets no check at all.
    ui_clock::after(shell, kStartDelayMs, [shell] {
        AppState* app = shared::appState(shell);
        if (!app || !shell->isVisible()) return;
        QPointer<QWidget> s = shell;
        async::onUi(shell, Updates::autoCheck(*app, ui_clock::wallNow()),
                    [s](QFuture<std::optional<UpdateInfo>> f) {
                        // autoCheck never fails; the guard keeps even a surprise from ending the app.
                        common::guard(s, [&] {
                            const auto offer = f.result();
                            // The shell may have closed or hidden during the check, so the offer
                            // appears only if it is still there and shown.
                            if (offer && s && s->isVisible()) offerUpdate(s, *offer);
                        });
                    });
    });
}

void offerUpdate(QWidget* ctx, const UpdateInfo& m) {
    auto* dialog = new OfferDialog(m, version::build());
    QPointer<QWidget> c = ctx;
    // An update answer hands over to startUpdate. A skip answer stores the build. Any other
    // answer, such as later or a dismissal, returns without doing anything.
    dialog->open(ctx, [c, m](const NavResult& r) {
        if (!c) return;
        const auto answer = nav::as<OfferDialog::Answer>(r);
        if (answer == OfferDialog::Answer::update) return startUpdate(c, m);
        if (answer != OfferDialog::Answer::skip) return;
        AppState* app = shared::appState(c);
        if (!app) return;
        // The build number is stored as text under update_skip. The result toast appears only once
        // the save has finished or failed.
        async::onUi(c, app->save({{QStringLiteral("update_skip"), QString::number(m.build)}}),
                    [c](QFuture<void> saved) {
                        try {
                            saved.waitForFinished();
                            common::showToast(c, strings::t("upd_skipped"));
                        } catch (const std::exception& e) {
                            common::showToast(c, fault::userText(e), true);
                        }
                    });
    });
}

void startUpdate(QWidget* ctx, const UpdateInfo& m) {
    auto* dialog = new ProgressDialog(m);
    QPointer<ProgressDialog> d = dialog;
    // If the dialog does not open, the download is never started.
    if (!dialog->open(ctx)) return;
    QPointer<QWidget> c = ctx;
    QFuture<void> job;
    try {
        // Progress reports may arrive after the dialog has closed, so the weak pointer drops them.
        job = Updates::downloadAndInstall(m, [d](double v) {
            if (d) d->setValue(v);
        });
    } catch (const std::exception& e) {
        dialog->close();
        common::showToast(ctx, fault::userText(e), true);
        return;
    }
    async::onUi(ctx, job, [c, d](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (const std::exception& e) {
            if (d) d->close();
            const QString message = fault::userText(e);
            // An empty user text means there is nothing to report, so no toast is shown.
            if (c && !message.isEmpty()) common::showToast(c, message, true);
        }
    });
}

}  // namespace tankora::updates_ui
