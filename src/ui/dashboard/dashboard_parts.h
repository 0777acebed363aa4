#pragma once
// The dashboard's own pieces: a tappable panel (hero figures, quick actions, the figure
// line, stock cards), the stock card of a type, the painted week bars and the
// getting-started card. Each shows what it is given; none reads shop records.
#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

#include "data/models.h"
#include "ui/dashboard/dashboard_figures.h"
#include "widgets/icons.h"

class QLabel;

namespace tankora::dashboard {

// A control made of other widgets: the whole area takes the click (Enter and Space
// from the keyboard too) and runs `onTap`. Without an action it does not respond, has
// no click cursor and takes no focus.
class Tap : public QAbstractButton {
    Q_OBJECT
  public:
    enum class Look { plain, hero, card };
    explicit Tap(Look look, std::function<void()> onTap = {}, QWidget* parent = nullptr);
    bool tappable() const { return bool(onTap_); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void childEvent(QChildEvent* e) override;

  private:
    Look look_;
    std::function<void()> onTap_;
    bool hover_ = false;
};

// A figure on the navy header: a tinted icon box, the caption, the value and a sub line.
Tap* heroStat(icons::Icon icon, QColor accent, const QString& caption, const QString& value,
              const QString& sub, std::function<void()> onTap);
// A quick action: the icon in a 46 box of its colour above the label.
Tap* actionButton(icons::Icon icon, const QString& label, QColor color, std::function<void()> onTap);

// The stock card of one type, 150 x 146.
class TypeCard : public Tap {
    Q_OBJECT
  public:
    TypeCard(const CylType& type, std::function<void()> onTap);
    const CylType& type() const { return type_; }
    // The bar's fill share (0..1) and colour, as painted.
    double level() const { return level_; }
    QColor levelColor() const { return color_; }

  private:
    CylType type_;
    double level_;
    QColor color_;
};

// The last seven days as bars, today's at the right in orange.
class WeekBars : public QWidget {
    Q_OBJECT
  public:
    explicit WeekBars(const QList<std::pair<QDateTime, double>>& days, QWidget* parent = nullptr);
    const Week& week() const { return week_; }
    QSize sizeHint() const override;

  private:
    class Area;
    Week week_;
};

// The checklist of a new shop: progress and the three steps, each with its button
// while not done. `run` is called with the step whose button was pressed.
class GettingStarted : public QWidget {
    Q_OBJECT
  public:
    GettingStarted(const DashStats& stats, bool wide, std::function<void(Step)> run,
                   QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QWidget* frame_;
};

// Places fixed-size cards in rows that wrap, `gap` apart both ways.
class FlowBox : public QWidget {
    Q_OBJECT
  public:
    explicit FlowBox(int gap, QWidget* parent = nullptr);
    void add(QWidget* w);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent*) override;

  private:
    int place(int width, bool apply) const;
    int gap_;
    QList<QWidget*> items_;
};

}  // namespace tankora::dashboard
