#pragma once
// The entries of the type cards' pop-up menus (the stock screen's and the current
// prices'), and the card's menu button that opens them.
#include <QColor>
#include <QPointer>
#include <QString>

#include <functional>

#include "core/theme.h"
#include "widgets/button.h"
#include "widgets/icons.h"

class QAction;
class QMenu;

namespace tankora::prices {

// One entry of a menu whose choices are texts: the action's data is `value`; it shows
// the icon (19) and, 10 to its right, the label (semi-bold), both in `color`.
// Destructive entries pass red (theme::errorRed). A click or Enter triggers the action.
QAction* menuItem(QMenu* menu, const QString& value, icons::Icon icon, const QString& label,
                  const QColor& color = QColor::fromRgba(theme::ink));

// A card's menu button (a "more" icon, tooltip "more"). A press builds the menu anew
// with `fill` (entries made with menuItem) and pops it up under the button; choosing an
// entry calls `onChosen` with its value under the failure guard.
class MenuButton : public Button {
    Q_OBJECT
  public:
    MenuButton(std::function<void(QMenu*)> fill, std::function<void(const QString&)> onChosen,
               QWidget* parent = nullptr);
    // Pops the menu up (what a press does) and returns it.
    QMenu* openMenu();
    // The menu on screen, or null.
    QMenu* menu() const { return menu_; }

  private:
    std::function<void(QMenu*)> fill_;
    std::function<void(const QString&)> onChosen_;
    QPointer<QMenu> menu_;
};

}  // namespace tankora::prices
