#pragma once
// The sales section: the sales of a chosen period (today at first) with a search, the
// period's count and sums from one aggregate over every matching sale, the export, and
// each sale's detail a click away.
#include "core/fmt.h"
#include "data/models.h"
#include "widgets/list_view.h"
#include "widgets/section_page.h"

class QLabel;

namespace tankora {

class FitLabel;
class PeriodBar;

class SalesPage : public SectionPage {
    Q_OBJECT
  public:
    explicit SalesPage(bool ownPage, QWidget* parent = nullptr);
    ListView<Sale, Period>* list() const { return list_; }
    PeriodBar* periodBar() const { return bar_; }
    // The summary strip's loader (its figures are named sumBills, sumTotal, sumReceived
    // and sumUdhaar).
    AsyncViewBase* summary() const { return summary_; }

  private:
    void reloadSummary();

    ListView<Sale, Period>* list_;
    PeriodBar* bar_;
    AsyncView<SaleTotals>* summary_;
};

}  // namespace tankora
