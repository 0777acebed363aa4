#pragma once
// The 2-second message at the bottom of the window, in a success look (navy, check
// icon), an error look (red, error icon) or a notice look (navy, information icon: a
// word that is neither, such as a refusal told calmly). One at a time: a new toast
// replaces the one on screen instead of waiting for it.
#include <QString>
#include <QWidget>

namespace tankora::common {

enum class ToastLook { success, error, notice };

class Toast : public QWidget {
    Q_OBJECT
  public:
    Toast(const QString& message, ToastLook look, QWidget* window);

    QString text() const { return message_; }
    ToastLook look() const { return look_; }
    bool isError() const { return look_ == ToastLook::error; }

    // How long a toast stays, in milliseconds.
    static constexpr int kDurationMs = 2000;
    static constexpr int kIconSize = 20;
    static constexpr int kGap = 10;

    // Places it at the bottom centre of its window.
    void place();

  protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    QString message_;
    ToastLook look_;
    QRect textRect_;
};

// Shows `message` in the window of `ctx` for 2 seconds; `error` picks the red look.
void showToast(QWidget* ctx, const QString& message, bool error = false);
// Shows `message` in the notice look: never the success tick, never the red of a fault.
void showNotice(QWidget* ctx, const QString& message);

// The toast on screen in the window of `anyInWindow`, or null (for tests and checks).
Toast* currentToast(QWidget* anyInWindow);

}  // namespace tankora::common
