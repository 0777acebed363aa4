/*
 * Shows short messages as a Toast child of a window. The Toast is transparent to the mouse, sized
 * to its wrapped text, and placed bottom-centre above any visible BottomActionBar it would
 * overlap. It filters its window's events so that each resize places it again. show() keeps at
 * most one visible toast per window: it records the toast in a dynamic property of the window,
 * replaces a visible one, and clears the property when the recorded toast is destroyed. The toast
 * is hidden and deleted after kDurationMs through ui_clock::after, so a manual test clock controls
 * that timer too. showToast and showNotice only choose the look, and currentToast reads the
 * property back.
 */
#include "widgets/toast.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>

#include "core/theme.h"
#include "widgets/icons.h"
#include "widgets/page_chrome.h"
#include "widgets/ui_clock.h"

namespace tankora::common {
namespace {

constexpr int kPadH = 16;
constexpr int kPadV = 14;
constexpr int kMaxWidth = 560;
constexpr int kEdge = 24;  // clear space to the window's edges
constexpr double kTextSize = 14;

const char* const kToastProperty = "tankoraToast";

QFont textFont() {
    return theme::font(kTextSize, QFont::Medium);
}

}  // namespace

Toast::Toast(const QString& message, ToastLook look, QWidget* window)
    : QWidget(window), message_(message), look_(look) {
    setObjectName(QStringLiteral("toast"));
    // Mouse clicks pass through to the widgets underneath, and NoFocus keeps the keyboard where it
    // was.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    window->installEventFilter(this);
    place();
}

void Toast::place() {
    QWidget* win = parentWidget();
    if (!win) return;
    // Example: an 800px window gives min(560, 752) = 560, so textW is 560 - 32 - 20 - 10 = 498. A
    // 200px window gives 152, which is under the 120 floor only in narrower windows.
    const int w = std::max(120, std::min(kMaxWidth, win->width() - 2 * kEdge));
    const int textW = w - 2 * kPadH - kIconSize - kGap;
    const QFontMetrics fm(textFont());
    // The 10000 height is just an open box, so the measured height comes from word-wrapping alone.
    const QRect br = fm.boundingRect(QRect(0, 0, textW, 10000), Qt::TextWordWrap, message_);
    const int h = std::max(kIconSize, br.height()) + 2 * kPadV;
    const QRect spot((win->width() - w) / 2, 0, w, h);
    // A form's action bar stays usable under a toast: the toast floats above it.
    int bottom = win->height() - kEdge;
    for (const BottomActionBar* bar : win->findChildren<BottomActionBar*>()) {
        if (!bar->isVisible()) continue;
        const QRect r(bar->mapTo(win, QPoint(0, 0)), bar->size());
        // Only bars that overlap the toast's horizontal span lift it, to kEdge/2 = 12px above the
        // bar's top.
        if (r.left() < spot.right() && r.right() > spot.left())
            bottom = std::min(bottom, r.top() - kEdge / 2);
    }
    // The max with 0 keeps the toast at the window's top when bars leave no room below.
    setGeometry(spot.x(), std::max(0, bottom - h), w, h);
    // The text rect is cached here because paintEvent draws into it without measuring again.
    textRect_ = QRect(kPadH + kIconSize + kGap, kPadV, textW, h - 2 * kPadV);
    // Raising keeps the toast above siblings added to the window after it.
    raise();
}

void Toast::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A faint shadow, then the rounded body.
    p.setBrush(QColor(0, 0, 0, 28));
    // The shadow is the full rect minus its top 2px, and the body leaves out its bottom 2px. That
    // lets a 2px dark strip show below the body.
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, 0), theme::toastRadius, theme::toastRadius);
    const bool error = look_ == ToastLook::error;
    p.setBrush(theme::color(error ? theme::errorRed : theme::navy));
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), theme::toastRadius, theme::toastRadius);
    // The icon is centred in the body's height, which excludes the 2px shadow strip.
    const QRectF iconBox(kPadH, (height() - 2 - kIconSize) / 2.0, kIconSize, kIconSize);
    const icons::Icon icon = error                         ? icons::error_outline
                             : look_ == ToastLook::notice ? icons::info_outline
                                                          : icons::check_circle;
    icons::paint(p, iconBox, icon, Qt::white, kIconSize);
    p.setPen(Qt::white);
    p.setFont(textFont());
    p.drawText(textRect_.adjusted(0, -1, 0, -1), Qt::TextWordWrap | Qt::AlignVCenter | Qt::AlignLeft,
               message_);
}

bool Toast::eventFilter(QObject* o, QEvent* e) {
    if (o == parentWidget() && e->type() == QEvent::Resize) place();
    // Events are never consumed here, so the window still handles its own resize.
    return QWidget::eventFilter(o, e);
}

namespace {

void show(QWidget* ctx, const QString& message, ToastLook look) {
    QWidget* win = ctx ? ctx->window() : nullptr;
    if (!win) return;
    if (Toast* old = currentToast(win)) {
        old->hide();
        old->deleteLater();
    }
    auto* toast = new Toast(message, look, win);
    // The toast is stored as a property of the window, so currentToast and the next show() find it
    // per window.
    win->setProperty(kToastProperty, QVariant::fromValue<QObject*>(toast));
    // The window must not keep pointing at a toast that is gone.
    QObject::connect(toast, &QObject::destroyed, win, [win, toast] {
        // A newer toast may already own the property, so it is cleared only while it still names
        // this toast.
        if (win->property(kToastProperty).value<QObject*>() == toast)
            win->setProperty(kToastProperty, QVariant::fromValue<QObject*>(nullptr));
    });
    toast->show();
    QPointer<Toast> guard(toast);
    // The guard skips the callback if the toast was deleted earlier, for example when a newer
    // toast replaced it.
    ui_clock::after(toast, Toast::kDurationMs, [guard] {
        if (!guard) return;
        guard->hide();
        guard->deleteLater();
    });
}

}  // namespace

void showToast(QWidget* ctx, const QString& message, bool error) {
    show(ctx, message, error ? ToastLook::error : ToastLook::success);
}

void showNotice(QWidget* ctx, const QString& message) {
    show(ctx, message, ToastLook::notice);
}

Toast* currentToast(QWidget* anyInWindow) {
    QWidget* win = anyInWindow ? anyInWindow->window() : nullptr;
    if (!win) return nullptr;
    auto* t = qobject_cast<Toast*>(win->property(kToastProperty).value<QObject*>());
    // A recorded toast that is already hidden, such as one waiting for deleteLater, counts as
    // none.
    return t && t->isVisible() ? t : nullptr;
}

}  // namespace tankora::common
