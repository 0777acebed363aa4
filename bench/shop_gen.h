#pragma once
// A large shop for the benchmarks, filled through Repo itself so every row carries the
// same bookkeeping (moves, held cylinders, numbers, sync marks) as one the app wrote.
#include <QString>

#include <functional>

namespace tankora::bench {

// How much of each record a shop of size `factor` holds; 1 is the full shop: 10,000
// customers, 300 suppliers, 200,000 sales over three years, 5,000 purchases.
struct ShopSize {
    double factor = 1;
    int customers = 0;
    int suppliers = 0;
    int sales = 0;
    int purchases = 0;
    int priceRounds = 0;    // price changes per type over the three years
    int ledgerEntries = 0;  // sales plus payments of the one customer with a long ledger

    static ShopSize of(double factor);
};

struct ShopFacts {
    ShopSize size;
    double seconds = 0;
    qint64 ledgerCustomer = 0;  // the customer with the long ledger
};

// Fills a fresh shop in `dataDir` (the database goes to <dataDir>/data/tankora.db, as the
// app finds it with TANKORA_DATA_DIR), replacing any shop there. Deterministic for a
// factor. `progress` gets a line now and then. Leaves the database closed.
ShopFacts generateShop(const QString& dataDir, double factor,
                       const std::function<void(const QString&)>& progress = {});

// The customer with the most ledger lines of the shop in `dataDir` (opens it).
qint64 ledgerCustomerOf(const QString& dataDir);

}  // namespace tankora::bench
