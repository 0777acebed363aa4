#include "widgets/guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <stdexcept>

#include "core/strings.h"
#include "data/fault.h"
#include "widgets/paint_util.h"
#include "widgets/toast.h"

namespace tankora::common {

QString failureText(std::exception_ptr e) {
    if (!e) return strings::t("unknown_error");
    return fault::userText(e);
}

void reportFailure(QObject* ctx, std::exception_ptr e) {
    const QString text = failureText(e);
    qWarning("%s", qUtf8Printable(text));
    QWidget* w = qobject_cast<QWidget*>(ctx);
    if (!w) w = QApplication::activeWindow();
    if (w) showToast(w, text, true);
}

std::function<void()> disableKeepingFocus(QWidget* w) {
    if (!w) return [] {};
    QPointer<QWidget> target(w);
    QPointer<QWidget> had;
    QPointer<QWidget> holder;
    QWidget* fw = QApplication::focusWidget();
    // A button reached by Tab gets its ring back; a field is given the focus plainly,
    // so its text is not selected.
    const bool byKeys = qobject_cast<QAbstractButton*>(fw) && focus_look::showRing(fw);
    if (fw && (fw == w || w->isAncestorOf(fw)) && w->parentWidget()) {
        had = fw;
        holder = w->parentWidget();
        holder->setFocus(Qt::OtherFocusReason);
    }
    w->setEnabled(false);
    return [target, had, holder, byKeys] {
        if (target) target->setEnabled(true);
        if (had && holder && holder->hasFocus() && had->isVisible() && had->isEnabled())
            had->setFocus(byKeys ? Qt::TabFocusReason : Qt::OtherFocusReason);
    };
}

void throwCancelled() {
    throw std::runtime_error(strings::t("unknown_error").toStdString());
}

}  // namespace tankora::common
