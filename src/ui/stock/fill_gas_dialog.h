#pragma once
// Filling a loose-gas type from full cylinders of the shop's own stock: the chosen
// cylinders become empties and their gas is added to the loose gas.
#include <QList>
#include <QWidget>

#include "data/models.h"

namespace tankora::stock {

// Opens the dialog over the window of `ctx` for `target`, offering the fill sources of
// `allTypes`; with none, the error toast "no_cyl_to_fill" and no dialog (null).
// Success shows the kilograms added as a toast; a failure is an error toast and the
// dialog stays with its choices. Returns the dialog's frame.
QWidget* fillGasDialog(QWidget* ctx, const CylType& target, const QList<CylType>& allTypes);

}  // namespace tankora::stock
