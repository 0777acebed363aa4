#pragma once
// The rows of a settings-like panel: a tile (icon, title over subtitle, something at
// the right) that opens or runs one thing, a tile with an on/off switch, the thin line
// between tiles, and a row of segments for one choice out of a few. None keeps a value
// of its own: a click reports, and the screen sets the stored value back.
#include <QColor>
#include <QStringList>
#include <QWidget>

#include <vector>

#include "widgets/icons.h"
#include "widgets/key_button.h"

class QHBoxLayout;
class QLabel;

namespace tankora {

class SwitchButton;

// A full-width clickable row: the icon in `color`, the title (bold) and the subtitle
// (small, grey; hidden while empty), and a trailing widget at the right. Enter and
// Space click it from the keyboard; the keyboard focus and the mouse tint it.
class SettingTile : public KeyButton {
    Q_OBJECT
  public:
    SettingTile(icons::Icon icon, QColor color, const QString& title, const QString& subtitle = {},
                QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;
    void setTitleColor(const QColor& c);
    void setIcon(icons::Icon icon, QColor color);
    // Puts `w` at the right end (the previous trailing widget is deleted).
    void setTrailing(QWidget* w);
    QWidget* trailing() const { return trailing_; }
    // A chevron at the right, for a tile that opens a screen.
    void addChevron();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QHBoxLayout* row_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* subtitle_;
    QWidget* trailing_ = nullptr;
};

// A SettingTile with a switch at the right that shows a stored value. A click on the
// tile or the switch emits clicked() and leaves the switch as it was: the screen
// decides, and calls setOn() with what is stored then.
class SwitchTile : public SettingTile {
    Q_OBJECT
  public:
    SwitchTile(icons::Icon icon, QColor color, const QString& title, const QString& subtitle = {},
               QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const;
    SwitchButton* switchButton() const { return switch_; }

  private:
    SwitchButton* switch_;
};

// The thin line between two tiles of one panel.
QWidget* tileDivider();

// One choice out of a few as joined segments (no tick icon): the selected one tinted
// navy with bold navy text. chosen() reports a click on any segment, the selected one
// too; setSelected() shows the stored choice.
class SegmentedChoice : public QWidget {
    Q_OBJECT
  public:
    explicit SegmentedChoice(const QStringList& labels, int selected = -1, QWidget* parent = nullptr);
    void setSelected(int index);
    int selected() const { return selected_; }
    // An icon before each segment's text, in the text's colour (none: no icon).
    void setIcons(const std::vector<icons::Icon>& icons);
    icons::Icon icon(int i) const;
    QAbstractButton* segment(int i) const { return segments_.at(size_t(i)); }
    int count() const { return int(segments_.size()); }

  signals:
    void chosen(int index);

  private:
    std::vector<QAbstractButton*> segments_;
    int selected_ = -1;
};

}  // namespace tankora
