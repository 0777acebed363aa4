#pragma once
// A small shop for repository tests: a fresh database, cylinder and loose-gas types,
// suppliers and purchases made through the repository itself, a change-hook counter,
// and the bookkeeping invariants every write must keep.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/models.h"
#include "data/row.h"

namespace tankora::testing {

// Closes the database and removes its file, so the next access creates a new shop
// (with the four factory types, no stock). Resets the change hook and server numbering.
void freshShop();

// A cylinder type saved through Repo::saveType; the opening counts become "opening" moves.
qint64 addCylType(const QString& name, double kg, double salePrice, double purchasePrice, qint64 full = 0,
                  qint64 empty = 0, double deposit = 0);
// A loose-gas type ("kg") with its opening gas.
qint64 addGasType(const QString& name, double pricePerKg, double gasKg = 0);
// A supplier saved through Repo::saveSupplier.
qint64 addSupplier(const QString& name, double openingBalance = 0);

// The stored type (with gas_kg), whether active or not. Fails the test when missing.
CylType typeOf(qint64 typeId);
// A purchase line on a type as loaded now; price defaults to the type's purchase price.
PurchaseLine buyLine(qint64 typeId, qint64 qty, qint64 emptySent = 0, std::optional<double> price = {});
// A purchase through Repo::createPurchase, method "cash".
qint64 buy(std::optional<qint64> supplierId, const QList<PurchaseLine>& lines, double paid,
           const QDateTime& date = QDateTime::currentDateTime(), const QString& note = QString());

// The usual small shop: a fresh database with the types and a supplier below, stocked
// by two purchases.
struct Shop {
    qint64 cyl11 = 0;     // "Test 11.8", 11.8 kg, buys at 2950: 10 bought, 4 empties sent (had 6)
    qint64 cyl45 = 0;     // "Test 45.4", 45.4 kg, buys at 11300: 2 bought
    qint64 gas = 0;       // "Loose gas", by kg, 20 kg in stock
    qint64 supplier = 0;  // "Bilal Traders", opening balance 1000
    qint64 purchase1 = 0;
    qint64 purchase2 = 0;
};
Shop smallShop();
// The same types, supplier and purchases added to the database as it is (no fresh
// start): for a fixture that has already made the shop and installed its change hook.
Shop addSmallShop();

// Counts change-hook calls while alive; the previous hook comes back afterwards.
class HookCounter {
  public:
    HookCounter();
    ~HookCounter();
    HookCounter(const HookCounter&) = delete;
    HookCounter& operator=(const HookCounter&) = delete;
    int count() const { return *count_; }

  private:
    std::shared_ptr<int> count_;
    std::function<void()> previous_;
};

// Notes every statement prepared outside a transaction that reads one of `tables`
// (through SQLite's authorizer), to show that a write does its reads inside its own
// transaction. One watcher at a time.
class OutsideTxReads {
  public:
    explicit OutsideTxReads(const QStringList& tables);
    ~OutsideTxReads();
    OutsideTxReads(const OutsideTxReads&) = delete;
    OutsideTxReads& operator=(const OutsideTxReads&) = delete;
    // The watched tables read outside a transaction so far (each once, in order seen).
    QStringList seen() const { return seen_; }

  private:
    static int authorize(void* self, int action, const char* a, const char* b, const char* c, const char* d);
    QStringList tables_;
    QStringList seen_;
};

// Raw reads for assertions.
std::vector<Row> query(const std::string& sql, std::initializer_list<DbValue> values = {});
qint64 countOf(const std::string& sql, std::initializer_list<DbValue> values = {});

// What breaks the bookkeeping rules right now, one line each; empty when all hold:
// counters equal the sums of the stock moves, loose-gas types have no counters, the
// held-cylinders cache and the kept cylinders held a type equal the sums of the held
// moves, the shop's kept counts and the
// customers' kept opening balances equal their rows, purchase totals equal their
// line amounts, and no line, move, price or payment points at a missing parent.
QStringList invariantProblems();
// True when invariantProblems() is empty; otherwise prints them and returns false.
// Use as QVERIFY(checkInvariants()).
bool checkInvariants();

}  // namespace tankora::testing
