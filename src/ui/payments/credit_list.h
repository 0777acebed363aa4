#pragma once
// The credit (udhaar) list: the active customers who owe the shop, the largest balance
// first (at most the list's limit), under a strip with the count of everyone who owes,
// the whole sum owed and the export of them all; a row opens the customer, its Receive
// button the receive form for that customer.
#include <QWidget>

#include "data/models.h"
#include "widgets/list_view.h"

class QLabel;

namespace tankora {
class AsyncViewBase;
}

namespace tankora {

class ExportButton;

class CreditList : public QWidget {
    Q_OBJECT
  public:
    explicit CreditList(QWidget* parent = nullptr);

    ListView<Customer, int>* list() const { return list_; }
    ExportButton* exportButton() const { return export_; }

    // The strip's loader (the count and sum of everyone who owes).
    AsyncViewBase* summary() const { return summary_; }
    // How many debtors the list reads at first and at each "Show more" (the list's
    // limit by default); set it before the first load.
    void setPageSize(int rows) {
        page_ = rows;
        list_->setLimit(rows);
    }

  private:
    int page_ = ListViewBase::kViewLimit;
    ListView<Customer, int>* list_;
    AsyncViewBase* summary_;
    ExportButton* export_;
    QLabel* caption_;
    QLabel* total_;
};

}  // namespace tankora
