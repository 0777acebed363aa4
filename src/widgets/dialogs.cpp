/*
 * Builds the yes/no question and the number prompt on DialogFrame, opens them and app sheets as
 * modal routes on the caller's root navigator, and supplies the shared placements and a menu popup
 * helper. Each opener moves its callback into a shared pointer, so the navigator's result lambda
 * and the failure branch both reach the same function. When opening fails, the caller hears the
 * "no answer" value at once (false, nullopt or an empty result) and gets null back. Focus is set
 * only after a successful open, because a failed open deletes the frame.
 */
#include "widgets/dialogs.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>

#include <memory>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "widgets/button.h"
#include "widgets/dialog_frame.h"
#include "widgets/fields.h"

namespace tankora::common {

void popupUnder(QMenu* menu, QWidget* anchor, int gap) {
    QWidget* win = anchor->window();
    const QSize size = menu->sizeHint();
    const QRect area(win->mapToGlobal(QPoint(0, 0)), win->size());
    const QRect a(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    int x = a.left();
    if (x + size.width() > area.right() + 1) x = a.right() + 1 - size.width();
    int y = a.bottom() + 1 + gap;
    // Flips above only when the whole menu fits above the anchor; otherwise it stays below and the
    // clamp further down pulls it up.
    if (y + size.height() > area.bottom() + 1 && a.top() - gap - size.height() >= area.top())
        y = a.top() - gap - size.height();
    // Final clamp into the window. For a menu larger than the window, std::max wins, so it starts
    // at the window's left or top edge.
    x = std::max(area.left(), std::min(x, area.right() + 1 - size.width()));
    y = std::max(area.top(), std::min(y, area.bottom() + 1 - size.height()));
    menu->popup(QPoint(x, y));
}

// The width range matches DialogFrame::kMinWidth..kMaxWidth. The sheet placement below sets no
// minimum width, but caps the height at 0.86 of the window.
Navigator::ModalOptions dialogPlacement() {
    Navigator::ModalOptions o;
    o.marginX = 40;
    o.marginY = 32;
    o.minWidth = 420;
    o.maxWidth = 560;
    o.radius = theme::dialogRadius;
    return o;
}

Navigator::ModalOptions sheetPlacement() {
    Navigator::ModalOptions o;
    o.marginX = 32;
    o.marginY = 32;
    o.maxWidth = 560;
    o.maxHeightFactor = 0.86;
    o.radius = theme::dialogRadius;
    return o;
}

QWidget* confirmDialog(QWidget* ctx, const QString& title, const QString& message, const ConfirmOptions& o,
                       std::function<void(bool)> onAnswer) {
    DialogFrame::Options fo;
    fo.look = DialogFrame::Look::centred;
    // Danger questions switch both the icon and the OK colour to the error red; other questions
    // use the help icon in navy.
    fo.icon = o.danger ? icons::warning_amber : icons::help_outline;
    fo.iconColor = theme::color(o.danger ? theme::errorRed : theme::navy);
    auto* frame = new DialogFrame(title, fo);
    frame->setObjectName(QStringLiteral("confirmDialog"));
    frame->addMessage(message);
    Button* cancel = nullptr;
    if (o.cancel) {
        cancel = frame->addButton(Button::Kind::outlined, strings::t("cancel"));
        cancel->setObjectName(QStringLiteral("cancelButton"));
        // Cancel closes with false, the same answer a dismissal gives through value_or(false)
        // below.
        QObject::connect(cancel, &QAbstractButton::clicked, frame, [frame] { frame->close(false); });
    }
    const QString okText = o.okText.isEmpty() ? strings::t("ok") : o.okText;
    icons::Icon okIcon = o.okIcon;
    if (okIcon == icons::none)
        okIcon = o.danger && okText == strings::t("delete") ? icons::delete_outline : icons::check;
    Button* ok = frame->addButton(Button::Kind::filled, okText, okIcon);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setColor(theme::color(o.danger ? theme::errorRed : theme::navy));
    QObject::connect(ok, &QAbstractButton::clicked, frame, [frame] { frame->close(true); });
    // open() takes its lambda by move, and on failure the frame is deleted without calling it. The
    // shared pointer keeps the callback reachable for the failure branch as well.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(onAnswer));
    if (!frame->open(ctx, [answer](const NavResult& r) {
            // A dismissal carries no bool, so nav::as yields empty and the answer becomes false.
            if (*answer) (*answer)(nav::as<bool>(r).value_or(false));
        })) {
        if (*answer) (*answer)(false);
        return nullptr;
    }
    // A question whose OK deletes, replaces or discards records opens on its safe
    // choice, so an Enter meant for the page before keeps them. The focused button
    // shows the ring: Enter acts on it.
    Button* first = o.danger && cancel ? cancel : ok;
    first->setFocus(Qt::TabFocusReason);
    return frame;
}

QWidget* confirmDialog(QWidget* ctx, const QString& title, const QString& message,
                       std::function<void(bool)> onAnswer) {
    return confirmDialog(ctx, title, message, ConfirmOptions{}, std::move(onAnswer));
}

// Uses a smaller, bold title and the minimum dialog width. OK and the field's submitted signal
// (Enter) share one confirm lambda, so both close with the parsed number.
QWidget* promptNumber(QWidget* ctx, const QString& title, double initial, const PromptOptions& o,
                      std::function<void(std::optional<double>)> onResult) {
    DialogFrame::Options fo;
    fo.titleSize = 16;
    fo.titleWeight = QFont::Bold;
    fo.width = DialogFrame::kMinWidth;
    auto* frame = new DialogFrame(title, fo);
    frame->setObjectName(QStringLiteral("promptNumber"));
    NumField::NumOptions no;
    no.integer = o.integer;
    no.helper = o.helper;
    auto* field = new NumField(title, no);
    field->setObjectName(QStringLiteral("promptField"));
    field->setText(fmt::numInput(initial));
    frame->addWidget(field);
    Button* cancel = frame->addButton(Button::Kind::text, strings::t("cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    Button* ok = frame->addButton(Button::Kind::filled, strings::t("ok"));
    ok->setObjectName(QStringLiteral("okButton"));
    const auto confirm = [frame, field] { frame->close(fmt::parseNum(field->text())); };
    QObject::connect(ok, &QAbstractButton::clicked, frame, confirm);
    QObject::connect(field, &TxtField::submitted, frame, confirm);
    // close() with no value makes nav::as<double> empty, so Cancel reports nullopt, just as a
    // dismissal does.
    QObject::connect(cancel, &QAbstractButton::clicked, frame, [frame] { frame->close(); });
    auto result = std::make_shared<std::function<void(std::optional<double>)>>(std::move(onResult));
    if (!frame->open(ctx, [result](const NavResult& r) {
            if (*result) (*result)(nav::as<double>(r));
        })) {
        if (*result) (*result)(std::nullopt);
        return nullptr;
    }
    // Selecting the whole initial text lets the first keystroke replace it.
    field->lineEdit()->setFocus(Qt::OtherFocusReason);
    field->lineEdit()->selectAll();
    return frame;
}

QWidget* promptNumber(QWidget* ctx, const QString& title, double initial,
                      std::function<void(std::optional<double>)> onResult) {
    return promptNumber(ctx, title, initial, PromptOptions{}, std::move(onResult));
}

// A null ctx is treated like a caller outside any navigator: the content is deleted, onResult gets
// an empty result and null is returned. Otherwise the content goes to the navigator through
// pushModal, with the sheet placement and ctx.
QWidget* showAppSheet(QWidget* content, QWidget* ctx, ResultFn onResult) {
    Navigator* nav = ctx ? Navigator::root(ctx) : nullptr;
    if (!nav) {
        qWarning("dialogs: the caller is not inside a navigator");
        delete content;
        if (onResult) onResult({});
        return nullptr;
    }
    nav->pushModal(content, sheetPlacement(), std::move(onResult), ctx);
    return content;
}

}  // namespace tankora::common
