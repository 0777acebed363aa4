#pragma once
// The small pieces the buying screens share: the amber of empties and the supplier tile
// of the picker.
#include <QWidget>

#include "data/models.h"
#include "widgets/click_row.h"

namespace tankora::buying {

// Empty cylinders and warnings.
inline constexpr QRgb kAmber = 0xFFE09A00;

// One supplier: initials, name over phone ("-" when empty), and at the right the size
// of the balance (red when owed) over its status.
class SupplierTile : public ClickRow {
    Q_OBJECT
  public:
    explicit SupplierTile(const Supplier& supplier, QWidget* parent = nullptr);
    const Supplier& supplier() const { return supplier_; }

  private:
    Supplier supplier_;
};

}  // namespace tankora::buying
