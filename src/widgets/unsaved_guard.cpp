/*
 * Wraps one child in a margin-free layout. On a back request it pops itself from its Navigator at
 * once, or only after a danger confirmation dialog when input is unsaved.
 */
#include "widgets/unsaved_guard.h"

#include <QPointer>
#include <QVBoxLayout>

#include "core/strings.h"
#include "widgets/dialogs.h"
#include "widgets/nav.h"

namespace tankora {

UnsavedGuard::UnsavedGuard(std::function<bool()> isDirty, QWidget* child, QWidget* parent)
    : QWidget(parent), isDirty_(std::move(isDirty)), child_(child) {
    setObjectName(QStringLiteral("unsavedGuard"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    if (child_) lay->addWidget(child_);
}

void UnsavedGuard::backRequested() {
    // The navigator is taken now, before any waiting.
    QPointer<Navigator> nav(Navigator::of(this));
    if (!nav) return;
    // A guard given no isDirty function counts as clean and closes at once.
    if (!isDirty_ || !isDirty_()) {
        nav->pop(this);
        return;
    }
    common::ConfirmOptions o;
    o.danger = true;
    o.okText = strings::t("discard");
    o.okIcon = icons::close;
    // The dialog answers later, so both the guard and the navigator are held weakly. If either is
    // gone by then, nothing is popped.
    QPointer<UnsavedGuard> self(this);
    common::confirmDialog(this, strings::t("discard_title"), strings::t("discard_msg"), o,
                          [nav, self](bool yes) {
                              if (yes && nav && self) nav->pop(self);
                          });
}

}  // namespace tankora
