#pragma once
// The supplier picker sheet of the new-purchase screen.
#include <QWidget>

#include <functional>
#include <optional>

#include "data/models.h"

namespace tankora::purchases {

// The id of the "no supplier" choice.
inline constexpr qint64 kNoSupplierId = -1;

// Shows the picker over the whole window of `ctx`. `onPicked` gets the chosen supplier,
// the no-supplier entry (id -1, empty texts, zero amounts) or nothing when the sheet
// was closed; it is not called once `ctx` is gone. Returns the sheet's content.
QWidget* pickSupplier(QWidget* ctx, std::function<void(std::optional<Supplier>)> onPicked);

}  // namespace tankora::purchases
