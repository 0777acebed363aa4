#pragma once
// The credit (udhaar) list: the active customers who owe the shop, the largest balance
// first, under a strip with their count, the sum owed and the export; a row opens the
// customer, its Receive button the receive form for that customer.
#include <QWidget>

#include "data/models.h"
#include "widgets/list_view.h"

class QLabel;

namespace tankora {

class ExportButton;

class CreditList : public QWidget {
    Q_OBJECT
  public:
    explicit CreditList(QWidget* parent = nullptr);

    ListView<Customer, int>* list() const { return list_; }
    ExportButton* exportButton() const { return export_; }

  private:
    void showSummary();

    ListView<Customer, int>* list_;
    ExportButton* export_;
    QLabel* caption_;
    QLabel* total_;
};

}  // namespace tankora
