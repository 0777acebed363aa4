/*
 * A counter that only rises: each bump() adds one, then emits changed.
 */
#include "data/data_bus.h"

namespace tankora {

DataBus::DataBus(QObject* parent) : QObject(parent) {}

void DataBus::bump() {
    ++version_;
    emit changed();
}

}  // namespace tankora
