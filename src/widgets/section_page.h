#pragma once
// The frame of a screen that serves as a section of the shell. Embedded (ownPage
// false) it shows only its body: the shell's section frame brings the title and the
// header buttons. As a page of its own (ownPage true, as the dashboard opens it) it
// has an app bar with the title, a back arrow and its actions.
#include <QString>
#include <QWidget>

#include <functional>

#include "widgets/icons.h"

class QVBoxLayout;

namespace tankora {

class AppBar;

namespace common {
// Fills `w` with the page background (F4F5FA) behind its children.
void usePageBackground(QWidget* w);
}  // namespace common

class SectionPage : public QWidget {
    Q_OBJECT
  public:
    enum class Bar {
        none,  // embedded in the shell's section frame
        plain, // its own app bar without a back arrow (the first page of a section)
        back,  // its own app bar with a back arrow (opened on top of another screen)
    };

    // `titleKey` names the title in the translation table; `ownPage` picks Bar::back or none.
    SectionPage(bool ownPage, const char* titleKey, QWidget* parent = nullptr);
    SectionPage(Bar bar, const char* titleKey, QWidget* parent = nullptr);

    QString titleKey() const { return titleKey_; }
    // The title as shown (translated when the page was built).
    QString title() const { return title_; }
    bool ownPage() const { return bar_ != nullptr; }
    AppBar* appBar() const { return bar_; }

    // The page's content, under the app bar when there is one (taken over).
    void setBody(QWidget* body);
    QWidget* body() const { return body_; }
    // An action at the right of the app bar (nothing when embedded: the shell's frame
    // has the section's buttons). The handler runs under the failure guard.
    QWidget* addAction(icons::Icon icon, const QString& label, std::function<void()> onPressed);

  private:
    QString titleKey_;
    QString title_;
    AppBar* bar_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* layout_;
};

}  // namespace tankora
