#pragma once
// The price screens' clickable tiles: a row or a card whose whole area opens something
// (a click, or Enter and Space once it has the keyboard focus), while the buttons
// inside it (edit, remove, the card's menu) keep their own clicks.
#include <QWidget>

#include <functional>

namespace tankora::prices {

class Tile : public QWidget {
    Q_OBJECT
  public:
    enum class Look {
        row,   // white, a divider under it
        card,  // the white rounded card with its border and shadow
    };
    Tile(Look look, std::function<void()> onTap, QWidget* parent = nullptr);
    // What a click does (under the failure guard).
    void tap();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    Look look_;
    std::function<void()> onTap_;
    bool hover_ = false;
};

}  // namespace tankora::prices
