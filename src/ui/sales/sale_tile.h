#pragma once
// One sale as a list row (the dashboard's recent sales): a receipt icon in the sale's
// status colour, the customer (or walk-in) over the number, items and date, and the
// total over the status tag. A click, Enter or Space opens the sale.
#include "data/models.h"
#include "widgets/click_row.h"

namespace tankora {

class SaleTile : public ClickRow {
    Q_OBJECT
  public:
    explicit SaleTile(const Sale& sale, QWidget* parent = nullptr);
    const Sale& sale() const { return sale_; }

  private:
    Sale sale_;
};

}  // namespace tankora
