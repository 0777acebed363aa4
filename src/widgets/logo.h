#pragma once
// The app's mark, painted in code: a gas cylinder with a flame on it. White on navy
// surfaces (`light`), navy on light ones; the flame's colours never change.
#include <QColor>
#include <QPixmap>
#include <QWidget>

class QPainter;

namespace tankora {

// Paints the logo over `area` (a non-square area stretches it) with the cylinder in `color`.
void paintLogo(QPainter& p, const QRectF& area, const QColor& color);

class TankLogo : public QWidget {
    Q_OBJECT
  public:
    explicit TankLogo(double size, bool light, QWidget* parent = nullptr);

    void setLight(bool light);
    bool light() const { return light_; }
    // The cylinder's colour: white when light, else navy.
    QColor color() const;
    double logoSize() const { return size_; }
    // How many times the logo was painted afresh (a repaint with the same colour reuses it).
    int renders() const { return renders_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double size_;
    bool light_;
    QPixmap cache_;
    QColor cacheColor_;
    int renders_ = 0;
};

}  // namespace tankora
