#pragma once
// The frame around a page's content: the navy app bar, the tab strip, the header
// actions, the page body, the bar for a form's main buttons, and the busy spinner.
#include <QPointer>
#include <QTabBar>
#include <QWidget>

#include <functional>

#include "widgets/button.h"
#include "widgets/icons.h"

class QLabel;
class QScrollArea;
class QHBoxLayout;

namespace tankora {

// An outlined page-header action, at least 40 high; navy, or red when `danger`.
// Disabled when no action is given.
namespace common {
// The scroll area of a page: no frame, the content as wide as the area (no sideways
// scrolling), no focus of its own, and `background` behind the content (transparent
// shows the page under it).
QScrollArea* scrollArea(const QColor& background = Qt::transparent);
}  // namespace common

Button* headerAction(icons::Icon icon, const QString& label, std::function<void()> onPressed,
                     bool danger = false, QWidget* parent = nullptr);

// The frame of a page's content: the child at the top-left, at most `maxWidth` wide
// (0: unlimited).
class PageBody : public QWidget {
    Q_OBJECT
  public:
    explicit PageBody(QWidget* child, int maxWidth = 0, QWidget* parent = nullptr);
};

// The bar under a form for its main button(s): page colour, a soft shadow above, 12
// clear on every side, the child at the left and at most 560 wide.
class BottomActionBar : public QWidget {
    Q_OBJECT
  public:
    explicit BottomActionBar(QWidget* child, QWidget* parent = nullptr);
    ~BottomActionBar() override;

  protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    // The shadow lies on the content above the bar, outside the bar's own rectangle:
    // a strip in the nearest ancestor with room above the bar, on top there, blind to
    // the mouse, moved whenever the bar or an ancestor up to that one moves.
    void rehostShadow();
    void placeShadow();
    QPointer<QWidget> shadow_;
    QList<QPointer<QWidget>> watched_;
};

// The app's tab strip: tabs from the left, scrolling sideways when they do not fit,
// 48 high across the full width.
class AppTabBar : public QTabBar {
    Q_OBJECT
  public:
    explicit AppTabBar(const QStringList& tabs = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    // Tabs fill the strip's height, so their indicator sits on its divider.
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* e) override;
};

// The navy title bar of a page of its own: an optional back arrow (a back request,
// so an UnsavedGuard is asked), the title (17 bold white) and actions at the right.
class AppBar : public QWidget {
    Q_OBJECT
  public:
    explicit AppBar(const QString& title, bool back = true, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    void addAction(QWidget* action);
    // The actions at its right end, in order.
    QList<QWidget*> actions() const;
    QAbstractButton* backButton() const { return back_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QLabel* title_;
    QHBoxLayout* actions_;
    QAbstractButton* back_ = nullptr;
};

// A small circular progress spinner, 26 x 26 with a 2.5 stroke, in navy.
class Spinner : public QWidget {
    Q_OBJECT
  public:
    explicit Spinner(QWidget* parent = nullptr);
    // The arc's colour (navy by default); its track is the same at 12 %.
    void setColor(const QColor& c);
    // On a white disc (40 across, a faint shadow under it), so that it shows on any
    // ground, the navy band included.
    void setDisc(bool on);
    bool disc() const { return disc_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    QColor color_;
    bool disc_ = false;
    int angle_ = 0;
    int timer_ = 0;
};

}  // namespace tankora
