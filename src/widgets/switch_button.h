#pragma once
// An on/off switch: a rounded track (navy when on, grey when off) with a white knob,
// 44 x 24. Space and Enter toggle it from the keyboard; toggled() reports each change.
#include "widgets/key_button.h"

namespace tankora {

class SwitchButton : public KeyButton {
    Q_OBJECT
  public:
    explicit SwitchButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 24}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint&) const override { return true; }
};

}  // namespace tankora
