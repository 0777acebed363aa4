#pragma once
// A flat row of child widgets that acts as a button (a picker's entry, a ledger line, a
// screen's customer or supplier card), and the 1 px line set between such rows.
#include <QWidget>

#include "widgets/key_button.h"

class QHBoxLayout;

namespace tankora {

// Its children lie in row() (16 and 10 in, 12 apart); hover and the focus shade it, focus
// reached from the keyboard shows the kit's one focus ring; a click, Enter or Space
// presses it.
class ClickRow : public KeyButton {
    Q_OBJECT
  public:
    explicit ClickRow(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QHBoxLayout* row_;
};

namespace common {
// A 1 px line in the divider colour, as wide as its layout gives it.
QWidget* divider();
}  // namespace common

}  // namespace tankora
