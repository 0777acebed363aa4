#pragma once
// Pieces the two views of the sync screen share: the navy header card with its icon
// box, title and line (and room for more under them).
#include <QColor>
#include <QWidget>

#include "widgets/icons.h"

class QLabel;
class QVBoxLayout;

namespace tankora {

class IconBox;

class SyncHeaderCard : public QWidget {
    Q_OBJECT
  public:
    struct Look {
        icons::Icon icon;
        QColor iconColor;
        double titleSize;
        double lineSize;
        bool wrapLine;  // false: one line, cut with an ellipsis
    };
    explicit SyncHeaderCard(const Look& look, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QLabel* line() const { return line_; }
    IconBox* iconBox() const { return box_; }
    // Below the icon and the texts: further lines of the card.
    QVBoxLayout* more() const { return more_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    IconBox* box_;
    QLabel* title_;
    QLabel* line_;
    QVBoxLayout* more_;
};

// A filled dot of `size` in one colour (the status line's).
class StatusDot : public QWidget {
    Q_OBJECT
  public:
    explicit StatusDot(int size, QWidget* parent = nullptr);
    void setColor(const QColor& c);
    QColor color() const { return color_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor color_;
};

// For a form that sends a password, an e-mail code or a sign-in: a line naming the
// service it goes to when that is a shop group's own (TANKORA_SERVICE_URL), not the
// built-in one; null otherwise.
QLabel* serviceAddressNote();

}  // namespace tankora
