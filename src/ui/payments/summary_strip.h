#pragma once
// The tinted strip over a collection list: an icon box, a caption over a large figure in
// the strip's colour, and trailing controls (the export button) at the right.
#include <QWidget>

#include "widgets/icons.h"

class QHBoxLayout;
class QLabel;

namespace tankora::payments {

class SummaryStrip : public QWidget {
    Q_OBJECT
  public:
    SummaryStrip(QRgb color, icons::Icon icon, QWidget* parent = nullptr);
    QLabel* caption() const { return caption_; }
    QLabel* figure() const { return figure_; }
    void addTrailing(QWidget* w);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QRgb color_;
    QHBoxLayout* row_;
    QLabel* caption_;
    QLabel* figure_;
};

}  // namespace tankora::payments
