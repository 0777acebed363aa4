#pragma once
// Display and layout controls every screen is assembled from: labels and figures,
// cards and headers, page frames and grids, and the balance figure with its meaning
// in words and colour. Setters in, signals out; none reads or writes shop records.
#include <QColor>
#include <QScrollArea>
#include <QTabBar>
#include <QWidget>

#include <functional>
#include <vector>

#include "core/theme.h"
#include "widgets/button.h"
#include "widgets/icons.h"

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace tankora {

// One line of text shrunk as a whole to fit its width (never wrapped, never cut).
class FitLabel : public QWidget {
    Q_OBJECT
  public:
    FitLabel(const QString& text, double size, int weight, QColor color, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const QColor& c);
    QColor color() const { return color_; }
    void setAlignment(Qt::Alignment a);
    void setLetterSpacing(double px);
    // Cut with an ellipsis instead of shrinking.
    void setElide(bool on);
    QFont textFont() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
    double size_;
    int weight_;
    QColor color_;
    double spacing_ = 0;
    bool elide_ = false;
    Qt::Alignment align_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// The label of a button built by hand: one line in the given style, never wrapped,
// shrunk as a whole when narrower than the text (Button paints its own the same way).
class BtnText : public FitLabel {
    Q_OBJECT
  public:
    explicit BtnText(const QString& text, const theme::TextStyle& style = theme::filledButtonText,
                     QWidget* parent = nullptr);
};

// A size x size rounded square (radius 0.28 x size) in `color` at 12 % (or `background`),
// the icon centred in the colour.
class IconBox : public QWidget {
    Q_OBJECT
  public:
    IconBox(icons::Icon icon, QColor color, int size, int iconSize, QColor background = QColor(),
            QWidget* parent = nullptr);
    void setIcon(icons::Icon icon);
    void setColor(const QColor& c);
    icons::Icon icon() const { return icon_; }
    QColor color() const { return color_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    icons::Icon icon_;
    QColor color_;
    int size_;
    int iconSize_;
    QColor background_;
};

// A small status label: the text (10.5, extra bold) in `color` on the colour at 12 %.
class Tag : public QWidget {
    Q_OBJECT
  public:
    Tag(const QString& text, QColor color, QWidget* parent = nullptr);
    void set(const QString& text, QColor color);
    QString text() const { return text_; }
    QColor color() const { return color_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static QFont font();

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
    QColor color_;
};
// Paints a tag into `box` (aligned as given); returns the tag's size. Tables use it.
QSizeF paintTag(QPainter& p, const QRectF& box, const QString& text, const QColor& color,
                Qt::Alignment align);

// An avatar square holding fmt::initials of the name.
class InitialsBox : public QWidget {
    Q_OBJECT
  public:
    InitialsBox(const QString& name, int size, QColor color, QWidget* parent = nullptr);
    void set(const QString& name, QColor color);
    QString initials() const { return initials_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString initials_;
    int size_;
    QColor color_;
};
// Paints an avatar square holding `initials` (already made by fmt::initials).
void paintInitials(QPainter& p, const QRectF& box, const QString& initials, const QColor& color);

// A label-value row (3 above and below); `strong` for a total line.
class KV : public QWidget {
    Q_OBJECT
  public:
    KV(const QString& label, const QString& value, bool strong = false, QColor valueColor = QColor(),
       double size = 13.5, QWidget* parent = nullptr);
    void setValue(const QString& value, QColor valueColor = QColor());
    QString label() const;
    QString value() const;

  private:
    QLabel* label_;
    QLabel* value_;
    bool strong_;
};

// A section title row with an optional trailing control at the right.
class SectionHeader : public QWidget {
    Q_OBJECT
  public:
    explicit SectionHeader(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;

  private:
    QLabel* title_;
};

// The placeholder of an empty list: icon (52, muted at 45 %), text, optional button.
class EmptyState : public QWidget {
    Q_OBJECT
  public:
    EmptyState(icons::Icon icon, const QString& text, QWidget* button = nullptr, QWidget* parent = nullptr);
    QString text() const;

  private:
    QLabel* text_;
};

// An outlined page-header action, at least 40 high; navy, or red when `danger`.
// Disabled when no action is given.
Button* headerAction(icons::Icon icon, const QString& label, std::function<void()> onPressed,
                     bool danger = false, QWidget* parent = nullptr);

// A white card with the theme's card decoration holding `child` (inset 12). The
// content is clipped to the card's rounded shape; the shadow lies outside it.
class Panel : public QWidget {
    Q_OBJECT
  public:
    explicit Panel(QWidget* child = nullptr, QMargins inset = QMargins(12, 12, 12, 12),
                   QMargins margin = QMargins(10, 0, 10, 0), QColor color = Qt::white,
                   QWidget* parent = nullptr);
    // The layout of the card's inside; widgets added to it are clipped to the card.
    QVBoxLayout* body() const { return body_; }
    void setColor(const QColor& c);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    class Inside;
    Inside* inside_;
    QVBoxLayout* body_;
    QMargins margin_;
    QColor color_;
};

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

  protected:
    void paintEvent(QPaintEvent*) override;
};

// A clickable figure card: icon box, value (22, heavy, shrunk to fit) and label.
class StatTile : public QWidget {
    Q_OBJECT
  public:
    StatTile(const QString& label, const QString& value, icons::Icon icon, QColor color,
             std::function<void()> onTap = {}, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;
    QString label() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  private:
    FitLabel* value_;
    FitLabel* label_;
    std::function<void()> onTap_;
    bool hover_ = false;
};

// A balance's meaning: positive = the customer owes the shop.
enum class BalanceMeaning { receive, extra, clear };
BalanceMeaning balanceMeaning(double amount);
QColor balanceColor(BalanceMeaning m);
QString balanceWord(BalanceMeaning m);  // To receive / Paid extra / Clear

// A balance figure without a sign, coloured by its meaning, with the word under it.
class BalanceText : public QWidget {
    Q_OBJECT
  public:
    BalanceText(double amount, double size = 14, bool showWord = true, QWidget* parent = nullptr);
    void setAmount(double amount);
    QString figure() const;
    QString word() const;  // empty when the word is not shown
    QColor color() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Draws a balance into `box`, right-aligned (desk table cells).
    static void paint(QPainter& p, const QRectF& box, double amount, double size, bool showWord);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double amount_;
    double size_;
    bool showWord_;
};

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

  private:
    int place(int width, bool apply) const;

    double minTile_;
    QMargins inset_;
    std::vector<QWidget*> tiles_;
};

// Two columns side by side, tops aligned, each scrolling on its own: the left takes the
// remaining width, the right exactly `rightWidth`. Views added to left() and right()
// stack from the top, 24 kept free under the last one.
class WideSplit : public QWidget {
    Q_OBJECT
  public:
    WideSplit(int rightWidth, QWidget* parent = nullptr);
    WideSplit(const QList<QWidget*>& left, const QList<QWidget*>& right, int rightWidth,
              QWidget* parent = nullptr);
    QVBoxLayout* left() const { return left_; }
    QVBoxLayout* right() const { return right_; }

  private:
    QVBoxLayout* left_;
    QVBoxLayout* right_;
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

  protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    int angle_ = 0;
    int timer_ = 0;
};

}  // namespace tankora
