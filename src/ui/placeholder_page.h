#pragma once
// The stand-in for a screen that a later update brings: the screen's translated title,
// with the app bar it will have, over a plain note that the screen is still to come.
#include "widgets/section_page.h"

namespace tankora {

class PlaceholderPage : public SectionPage {
    Q_OBJECT
  public:
    // `titleKey` names the screen's title in the translation table.
    PlaceholderPage(const char* titleKey, Bar bar, QWidget* parent = nullptr);
};

}  // namespace tankora
