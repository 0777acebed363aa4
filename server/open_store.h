#pragma once
// The store the config names, connected and at the current schema. Throws a message fit
// for the start-up log when the database cannot be reached or is of a newer schema.
#include "config.h"
#include "store.h"

#include <memory>

namespace tankora::server {

std::unique_ptr<Store> openStore(const Config& config);

}  // namespace tankora::server
