#pragma once
// The history of payments received in a period (today at first): the period bar and
// the export, a strip with the whole period's count and sum, and the newest payments;
// a row opens the payment's sheet.
#include <QWidget>

#include "core/fmt.h"
#include "data/models.h"
#include "widgets/list_view.h"

class QLabel;

namespace tankora {

class ExportButton;
class PeriodBar;
template <class T>
class AsyncView;

class PaymentHistory : public QWidget {
    Q_OBJECT
  public:
    explicit PaymentHistory(QWidget* parent = nullptr);

    ListView<Payment, Period>* list() const { return list_; }
    PeriodBar* periodBar() const { return bar_; }
    ExportButton* exportButton() const { return export_; }
    // The strip's loader (the period's aggregate).
    AsyncView<PaymentTotals>* summary() const { return summary_; }
    void setPeriod(Period p);

  private:
    ListView<Payment, Period>* list_;
    PeriodBar* bar_;
    ExportButton* export_;
    AsyncView<PaymentTotals>* summary_;
};

}  // namespace tankora
