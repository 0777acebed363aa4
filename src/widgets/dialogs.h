#pragma once
// The yes/no question, the number prompt and the sheet frame. Each opens as a modal
// route on the top-level navigator of its caller (over the whole window); a click
// outside or Escape closes it without an answer: false for the question, nothing for
// the prompt and the sheet. Answers arrive through callbacks tied to the caller, which
// get nothing once the caller is gone. No nested event loop anywhere.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "widgets/icons.h"
#include "widgets/nav.h"

class QMenu;

namespace tankora::common {

struct ConfirmOptions {
    bool cancel = true;   // show the "Cancel" button
    bool danger = false;  // red warning icon and red button; opens with the focus on Cancel
    icons::Icon okIcon = icons::none;
    QString okText;  // "OK" when empty
};

// Asks `title` / `message`; `onAnswer` gets true only for the filled button. The
// focused button (OK, or Cancel for a danger question) shows the focus ring.
// Returns the dialog's content (its buttons are named okButton and cancelButton),
// or null when `ctx` is not inside any navigator (then the answer is false at once).
QWidget* confirmDialog(QWidget* ctx, const QString& title, const QString& message,
                       const ConfirmOptions& options, std::function<void(bool)> onAnswer);
QWidget* confirmDialog(QWidget* ctx, const QString& title, const QString& message,
                       std::function<void(bool)> onAnswer);

struct PromptOptions {
    bool integer = false;
    QString helper;
};

// Asks for one number: OK gives fmt::parseNum of the typed text (0 for an empty
// field), "Cancel" and a dismissal give nothing. The field (named promptField) starts
// with fmt::numInput(initial), all selected.
QWidget* promptNumber(QWidget* ctx, const QString& title, double initial, const PromptOptions& options,
                      std::function<void(std::optional<double>)> onResult);
QWidget* promptNumber(QWidget* ctx, const QString& title, double initial,
                      std::function<void(std::optional<double>)> onResult);

// Shows `content` in a centred frame 32 clear of every window edge, at most 560 wide and
// 0.86 of the window's height. The content closes it with nav::pop(content-or-child,
// value); `onResult` gets that value (empty when closed without one or dismissed).
QWidget* showAppSheet(QWidget* content, QWidget* ctx, ResultFn onResult = {});
template <class T>
QWidget* showAppSheet(QWidget* content, QWidget* ctx, std::function<void(std::optional<T>)> onResult) {
    return showAppSheet(content, ctx, [onResult = std::move(onResult)](const NavResult& r) {
        if (onResult) onResult(nav::as<T>(r));
    });
}

// The placement every dialog shares (420 to 560 wide, 40 from the sides, 32 from the
// top and bottom) and the one sheets use.
// Pops `menu` up under `anchor` (`gap` below it), kept inside the anchor's window: it
// ends at the anchor's right edge when it would pass the window's right edge, and opens
// above the anchor when there is no room below.
void popupUnder(QMenu* menu, QWidget* anchor, int gap = 0);

Navigator::ModalOptions dialogPlacement();
Navigator::ModalOptions sheetPlacement();

}  // namespace tankora::common
