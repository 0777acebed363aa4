#pragma once
// The prices section (owners and managers): the current prices of the active types,
// the price history and the customers' special prices, one tab each. A tab is made the
// first time it is opened and keeps its state after that.
#include <QWidget>

#include "widgets/section_page.h"

class QStackedWidget;

namespace tankora {

class AppTabBar;
class CurrentPricesTab;
class PriceHistoryTab;
class SpecialPricesTab;

class PricesPage : public SectionPage {
    Q_OBJECT
  public:
    explicit PricesPage(Bar bar = Bar::plain, QWidget* parent = nullptr);

    AppTabBar* tabs() const { return tabs_; }
    // Opens tab `index` (0 current, 1 history, 2 special), making it when needed.
    void openTab(int index);
    // The tabs made so far (null until first opened).
    CurrentPricesTab* currentTab() const { return current_; }
    PriceHistoryTab* historyTab() const { return history_; }
    SpecialPricesTab* specialTab() const { return special_; }

  private:
    AppTabBar* tabs_;
    QStackedWidget* stack_;
    CurrentPricesTab* current_ = nullptr;
    PriceHistoryTab* history_ = nullptr;
    SpecialPricesTab* special_ = nullptr;
};

}  // namespace tankora
