#pragma once
// The app's buttons, painted to the theme: filled (navy, or any colour such as red
// for danger and orange for the new-sale button), outlined and text buttons. The
// label never wraps and is shrunk as a whole when the button is narrower than it
// (the kit's BtnText).
#include <functional>

#include "widgets/icons.h"
#include "widgets/key_button.h"

namespace tankora {

// Enter and Space press it, in a form too (a focused Cancel cancels, it does not submit).
class Button : public KeyButton {
    Q_OBJECT
  public:
    enum class Kind { filled, outlined, text };

    Button(Kind kind, const QString& text, icons::Icon icon = icons::none, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    // Filled: the fill; outlined and text: the text and icon colour.
    void setColor(const QColor& c);
    QColor color() const { return color_; }
    // Outlined: the border colour (by default the text colour).
    void setBorderColor(const QColor& c);
    QColor borderColor() const { return border_; }
    // The text colour of a filled or outlined button (white / `color` by default).
    void setTextColor(const QColor& c);
    QColor textColor() const { return textColor_; }
    // Outlined: the background (white by default).
    void setBackground(const QColor& c);
    void setGlyph(icons::Icon icon);
    icons::Icon glyph() const { return icon_; }
    void setGlyphSize(int px);
    void setTextSize(double px);
    void setMinHeight(int px);
    void setRadius(int px);
    // A text button standing on a dark ground (the sidebar): its focus ring is white.
    void setOnDark(bool on);
    // Busy: a turning arc in place of the icon, no clicks, the colours of an enabled
    // button (a busy button is at work, not unavailable). Ends with setBusy(false).
    void setBusy(bool busy);
    bool busy() const { return busy_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void hideEvent(QHideEvent*) override;
    void showEvent(QShowEvent*) override;

  private:
    QFont labelFont() const;

    Kind kind_;
    icons::Icon icon_;
    QColor color_;
    QColor border_;
    QColor textColor_;
    QColor background_ = Qt::white;
    bool customBorder_ = false;
    bool customText_ = false;
    int iconSize_ = 18;
    double textSize_;
    int minHeight_ = 44;
    int radius_ = 10;
    bool onDark_ = false;
    bool busy_ = false;
    int spinAngle_ = 0;
    int spinTimer_ = 0;
    std::function<void()> unbusy_;
};

}  // namespace tankora
