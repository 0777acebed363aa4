#pragma once
// The kit's text and figure controls: labels shrunk or cut to fit, tags, icon and
// initials squares, label-value rows, and the balance figure with its meaning in words
// and colour. Setters in, signals out; none reads or writes shop records.
#include <QColor>
#include <QWidget>

#include <vector>

#include "core/theme.h"
#include "widgets/icons.h"

class QLabel;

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
    void setWeight(int weight);
    int weight() const { return weight_; }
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

// Text over as many lines as its width needs, at most `maxLines` (the last one then cut
// with an ellipsis), broken at blanks or, for a word longer than a line, inside it. It
// asks for no more width than a few characters, so a long value never widens the column
// it stands in: it grows downwards instead.
class WrapLabel : public QWidget {
    Q_OBJECT
  public:
    WrapLabel(const QString& text, double size, int weight, QColor color, int maxLines,
              QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setAlignment(Qt::Alignment a);
    QFont textFont() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
    double size_;
    int weight_;
    QColor color_;
    int maxLines_;
    Qt::Alignment align_ = Qt::AlignLeft | Qt::AlignTop;
};

// One line of runs in styles of their own (a large figure, then its unit in small type)
// on a common baseline, shrunk as a whole when narrower than the line, never cut.
class FitRuns : public QWidget {
    Q_OBJECT
  public:
    struct Run {
        QString text;
        double size;
        int weight;
        QColor color;
        double gapBefore = 4;  // clear space before the run (none before the first)
    };
    explicit FitRuns(std::vector<Run> runs, QWidget* parent = nullptr);
    // The runs' texts joined by blanks.
    QString text() const;
    // The factor the line is painted at: 1 when it fits, less when shrunk.
    double scale() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double naturalWidth() const;
    std::vector<Run> runs_;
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

namespace detail {
// A plain-text label in the app's font, `color` on no background: the text parts of the
// kit's composite controls.
QLabel* plainLabel(const QString& text, double size, int weight, QRgb color);
}  // namespace detail

}  // namespace tankora
