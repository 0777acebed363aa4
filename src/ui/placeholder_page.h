#pragma once
// The stand-in for a screen that a later update brings: the screen's translated title,
// with the app bar it will have, over a plain note that the screen is still to come.
#include <QWidget>

namespace tankora {

class AppBar;

class PlaceholderPage : public QWidget {
    Q_OBJECT
  public:
    enum class Bar {
        none,   // shown inside the shell's section frame, which brings the title
        plain,  // its own app bar without a back arrow (a section's first page)
        back,   // its own app bar with a back arrow (a screen opened on top of another)
    };

    // `titleKey` names the screen's title in the translation table.
    PlaceholderPage(const char* titleKey, Bar bar, QWidget* parent = nullptr);

    QString titleKey() const { return titleKey_; }
    // The title as shown (translated when the page was built).
    QString title() const;
    AppBar* appBar() const { return bar_; }

  private:
    QString titleKey_;
    QString title_;
    AppBar* bar_ = nullptr;
};

}  // namespace tankora
