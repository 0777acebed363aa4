#pragma once
// Wide-window layouts: tiles in rows of equal columns, and two columns side by side,
// each scrolling on its own.
#include <QList>
#include <QMargins>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace tankora {

// Tiles in rows: the arithmetic of the grid, given the width inside the inset.
struct GridLayout {
    int columns;
    double tileWidth;
};
GridLayout wideGridLayout(double width, double minTileWidth);

class WideGrid : public QWidget {
    Q_OBJECT
  public:
    WideGrid(double minTileWidth, QMargins inset = QMargins(), QWidget* parent = nullptr);
    void addTile(QWidget* tile);
    void clear();
    GridLayout current() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    int place(int width, bool apply) const;
    // Places the tiles again and tells the layout around of the new height.
    void relayout();

    double minTile_;
    QMargins inset_;
    std::vector<QWidget*> tiles_;
};

// Two columns side by side, tops aligned, each scrolling on its own: the left takes the
// remaining width, the right exactly `rightWidth`. Views added to left() and right()
// stack from the top, 24 kept free under the last one. A footer of the right column
// stands under its scrolling part, so it stays in view however long the column grows.
class WideSplit : public QWidget {
    Q_OBJECT
  public:
    WideSplit(int rightWidth, QWidget* parent = nullptr);
    WideSplit(const QList<QWidget*>& left, const QList<QWidget*>& right, int rightWidth,
              QWidget* parent = nullptr);
    QVBoxLayout* left() const { return left_; }
    QVBoxLayout* right() const { return right_; }
    // Puts `footer` under the right column, outside its scrolling part.
    void setRightFooter(QWidget* footer);

  private:
    QVBoxLayout* left_;
    QVBoxLayout* right_;
    QVBoxLayout* rightBox_;
};

}  // namespace tankora
