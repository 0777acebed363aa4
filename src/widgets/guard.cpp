#include "widgets/guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <memory>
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

namespace {

// The jobs a control waits on now (nested ones too: a job that starts the next from its
// continuation), and where its focus went while it is disabled. It lives as a child of
// the control, so it goes with it.
class BusyHold : public QObject {
  public:
    explicit BusyHold(QWidget* w) : QObject(w) { setObjectName(QStringLiteral("tankoraBusyHold")); }
    static BusyHold* of(QWidget* w) {
        for (QObject* c : w->children())
            if (auto* h = dynamic_cast<BusyHold*>(c)) return h;
        return nullptr;
    }
    int jobs = 0;
    QPointer<QWidget> had;
    QPointer<QWidget> holder;
    bool byKeys = false;
};

}  // namespace

std::function<void()> disableKeepingFocus(QWidget* w) {
    if (!w) return [] {};
    BusyHold* hold = BusyHold::of(w);
    if (!hold) hold = new BusyHold(w);
    if (hold->jobs++ == 0) {
        QWidget* fw = QApplication::focusWidget();
        // A button reached by Tab gets its ring back; a field is given the focus plainly,
        // so its text is not selected.
        hold->byKeys = qobject_cast<QAbstractButton*>(fw) && focus_look::showRing(fw);
        hold->had = nullptr;
        hold->holder = nullptr;
        if (fw && (fw == w || w->isAncestorOf(fw)) && w->parentWidget()) {
            hold->had = fw;
            hold->holder = w->parentWidget();
            hold->holder->setFocus(Qt::OtherFocusReason);
        }
        w->setEnabled(false);
    }
    // The control comes back only when the last job it waits on has ended: a job that
    // starts another from its continuation keeps it disabled throughout.
    return [h = QPointer<BusyHold>(hold), done = std::make_shared<bool>(false)] {
        if (*done || !h) return;
        *done = true;
        if (--h->jobs > 0) return;
        auto* target = static_cast<QWidget*>(h->parent());
        target->setEnabled(true);
        // Unless something else took the focus meanwhile: the holder still has it, or a
        // dialog of the system that the job opened has it (it gives it back then).
        QWidget* now = QApplication::focusWidget();
        const bool untouched = !now || now == h->holder || now->window() != target->window();
        if (h->had && h->holder && untouched && h->had->isVisible() && h->had->isEnabled())
            h->had->setFocus(h->byKeys ? Qt::TabFocusReason : Qt::OtherFocusReason);
    };
}

void throwCancelled() {
    throw std::runtime_error(strings::t("unknown_error").toStdString());
}

}  // namespace tankora::common
