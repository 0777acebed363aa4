#pragma once
// The purchases section: the purchases of a chosen period with their totals and what is
// still owed on them, leading to the suppliers, a new purchase and each purchase.
#include "core/fmt.h"
#include "data/models.h"
#include "widgets/list_view.h"
#include "widgets/section_page.h"

namespace tankora {

class PeriodBar;

class PurchasesPage : public SectionPage {
    Q_OBJECT
  public:
    explicit PurchasesPage(QWidget* parent = nullptr);
    ListView<Purchase, Period>* list() const { return list_; }
    PeriodBar* periodBar() const { return bar_; }

  private:
    ListView<Purchase, Period>* list_;
    PeriodBar* bar_;
};

}  // namespace tankora
