#include "open_store.h"

#include "pg_store.h"
#include "sqlite_store.h"

#include <algorithm>

namespace tankora::server {

std::unique_ptr<Store> openStore(const Config& config) {
    if (config.store == "postgres")
        return std::make_unique<PgStore>(config.database,
                                         config.dbPool > 0 ? config.dbPool : std::max(2, config.threads),
                                         config.dbWaitMs);
    auto store = std::make_unique<SqliteStore>(config.database, config.dbWaitMs);
    if (!config.testDropHoldFile.empty()) store->setTestDropHold(config.testDropHoldFile);
    return store;
}

}  // namespace tankora::server
