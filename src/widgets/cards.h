#pragma once
// The kit's cards and the blocks between them: the white panel, the figure tile, the
// section header and the placeholder of an empty list. Setters in, signals out; none
// reads or writes shop records.
#include <QColor>
#include <QMargins>
#include <QWidget>

#include <functional>

#include "widgets/icons.h"

class QLabel;
class QVBoxLayout;

namespace tankora {

class FitLabel;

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
    void setText(const QString& text);
    icons::Icon icon() const { return icon_; }

  private:
    QLabel* text_;
    icons::Icon icon_;
};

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

}  // namespace tankora
