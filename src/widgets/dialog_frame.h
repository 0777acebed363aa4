#pragma once
// The one frame of every dialog and prompt: an optional icon, the title, the body the
// caller fills, and the row of buttons. It keeps the dialog look in one place: a width
// inside the theme's 420..560, the same margins, and one button look per kind.
#include <QString>
#include <QWidget>

#include <functional>

#include "widgets/button.h"
#include "widgets/icons.h"
#include "widgets/nav.h"

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace tankora {

class DialogFrame : public QWidget {
    Q_OBJECT
  public:
    enum class Look {
        standard,  // the title at the left, the buttons at the right
        centred,   // the icon above a centred title, texts and buttons centred (questions, notices)
    };
    struct Options {
        Look look = Look::standard;
        icons::Icon icon = icons::none;
        QColor iconColor;  // navy when not set
        int iconSize = 32;
        double titleSize = 17;
        QFont::Weight titleWeight = QFont::ExtraBold;
        int width = 440;  // the preferred width, kept inside 420..560
        // Above 0: the icon is drawn white in a rounded square this wide, filled with
        // the icon colour.
        int iconBoxSize = 0;
        // False: neither a click outside nor Escape closes it; only its buttons do.
        bool dismissible = true;
        // False: Enter in a field presses nothing (only a focused button takes it).
        bool enterPressesMain = true;
    };
    static constexpr int kMinWidth = 420;
    static constexpr int kMaxWidth = 560;

    explicit DialogFrame(const QString& title, const Options& options, QWidget* parent = nullptr);
    explicit DialogFrame(const QString& title, QWidget* parent = nullptr);

    // The body between the title and the buttons; the first item added keeps the
    // standard gap under the title.
    QVBoxLayout* body() const { return body_; }
    void addWidget(QWidget* w, Qt::Alignment align = {});
    // A message paragraph in the dialog text style (muted, line height 1.35); object
    // name dialogMessage; its text without markup is the property "plainText".
    QLabel* addMessage(const QString& text);
    // Buttons from left to right. Filled and outlined buttons are at least 110 x 44, text
    // buttons 90 wide; an outlined button of a dialog has the neutral border (dark text).
    Button* addButton(Button::Kind kind, const QString& text, icons::Icon icon = icons::none);
    QLabel* titleLabel() const { return title_; }

    // Opens the frame as a modal route on the top-level navigator of `ctx` with the
    // dialog placement. False (and the frame deleted, `onResult` told nothing) when
    // `ctx` is not inside a navigator.
    bool open(QWidget* ctx, ResultFn onResult = {});
    // Closes the frame with `value`.
    void close(NavResult value = {});

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

  protected:
    // Enter and Return: on a focused button of the frame they press it (as Space does),
    // anywhere else in it they press its main (last filled) button, unless the options
    // say otherwise. A held key's repeats press nothing. Escape closes it through the
    // navigator.
    void keyPressEvent(QKeyEvent* e) override;

  private:
    Options options_;
    QLabel* title_;
    QVBoxLayout* body_;
    QHBoxLayout* buttons_;
    bool bodyEmpty_ = true;
};

}  // namespace tankora
