#pragma once
// The download's progress: a bar that runs endlessly until the first report, the
// version, percent and size under it, and the note on what follows. It has no button
// and cannot be dismissed; its caller closes it when the download fails.
#include <QWidget>

#include "sync/update_rules.h"
#include "widgets/dialog_frame.h"

class QLabel;

namespace tankora {

// 8 high with rounded ends: the orange bar on the E4E6EE track, filled to the value;
// at exactly 0 a piece of bar runs across instead.
class UpdateProgressBar : public QWidget {
    Q_OBJECT
  public:
    explicit UpdateProgressBar(QWidget* parent = nullptr);
    void setValue(double v);
    double value() const { return value_; }
    QSize sizeHint() const override { return {300, 8}; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;

  private:
    double value_ = 0;
    int phase_ = 0;
    int timer_ = 0;
};

class ProgressDialog : public DialogFrame {
    Q_OBJECT
  public:
    explicit ProgressDialog(const UpdateInfo& manifest, QWidget* parent = nullptr);
    void setValue(double v);
    double value() const;

  private:
    UpdateInfo manifest_;
    UpdateProgressBar* bar_;
    QLabel* line_;
};

}  // namespace tankora
