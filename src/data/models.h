#pragma once
// The shop's plain records: rows read back for lists, details, receipts and
// exports, the editable lines of the new-sale and new-purchase screens, and the
// figures the repository puts together. Data holders only: no database access,
// no notification. A record read from the database belongs to whoever asked.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <string_view>
#include <utility>

#include "data/row.h"

namespace tankora {

namespace models {

// Value conversions of the readers. `column` only names the column in an error.
// A number truncated towards zero; 0 for null; text, or a real no 64-bit
// integer holds, throws RowError.
qint64 intv(const DbValue& v, std::string_view column = {});
// A number as a double; 0 for null; text throws RowError.
double dbl(const DbValue& v, std::string_view column = {});
// The text form of any value; the empty text for null.
QString str(const DbValue& v);
// As intv, but null stays null.
std::optional<qint64> intOrNull(const DbValue& v, std::string_view column = {});

// Two decimals: times 100, nearest whole number with halves away from zero,
// divided by 100 (10.126 -> 10.13, -0.125 -> -0.13). Never fails on large values.
double r2(double v);

}  // namespace models

// A cylinder type, or a loose-gas type sold by the kilogram when unit is "kg".
// Defaults are those of a row inserted with the table's defaults.
struct CylType {
    std::optional<qint64> id;  // null until saved
    QString name;
    double kg = 0;     // gas in one full cylinder; 0 for loose gas
    QString unit;      // "kg" or empty
    double gasKg = 0;  // loose gas in stock, only from queries with `gas_kg`
    double price = 0;
    double wholesalePrice = 0;  // 0: none, `price` applies
    double purchasePrice = 0;
    double deposit = 0;
    qint64 fullQty = 0;
    qint64 emptyQty = 0;
    qint64 lowLevel = 5;
    qint64 sort = 0;
    bool active = true;

    bool byKg() const;
    // Loose gas: gasKg <= lowLevel; else fullQty <= lowLevel.
    bool isLow() const;

    static CylType fromMap(const Row& r);
    // id (may be null), name, kg, price, wholesale_price, purchase_price, deposit,
    // full_qty, empty_qty, low_level, sort, active (1/0), unit. Never gas_kg.
    DbColumns toMap() const;
};

// A customer with the balance and cylinders held that its query computes.
// Made in memory (new customer, walk-in entry) it has empty texts, type
// "retail", zero amounts and is active.
struct Customer {
    std::optional<qint64> id;  // null until saved; -1 for the walk-in entry
    QString name;
    QString phone;
    QString address;
    QString type = QStringLiteral("retail");  // "retail" or "wholesale"
    double openingBalance = 0;                // > 0 the customer owes, < 0 advance
    QString note;
    bool active = true;  // false: archived
    QString createdAt;
    double balance = 0;  // opening + sale totals - payments
    qint64 held = 0;     // cylinders held, all types

    bool isWholesale() const;

    static Customer fromMap(const Row& r);
    // name, phone, address (trimmed), type, opening_balance, note (trimmed),
    // active (1/0). Never id, created_at, balance or held.
    DbColumns toMap() const;
};

// A supplier with the balance its query computes (> 0: the shop owes it).
struct Supplier {
    std::optional<qint64> id;  // null until saved; -1 for "no supplier"
    QString name;
    QString phone;
    QString address;
    double openingBalance = 0;
    QString note;
    double balance = 0;

    static Supplier fromMap(const Row& r);
    // name, phone, address, opening_balance, note; the texts trimmed.
    DbColumns toMap() const;
};

// One editable line of the new-sale screen, handed whole to the repository.
struct SaleLine {
    CylType type;
    double price = 0;     // per cylinder, or per kg
    qint64 qty = 0;       // full cylinders sold; 0 on a loose-gas line
    qint64 emptyQty = 0;  // empties taken back on the spot
    double kg = 0;        // kilograms on a loose-gas line

    // price x (kg on a loose-gas line, else qty), at 2 decimals.
    double amount() const;
    // Cylinders that leave without an empty in return; 0 for loose gas.
    qint64 unreturned() const;
    // The line counts: loose gas kg > 0; else qty > 0 or emptyQty > 0.
    bool used() const;
    // unreturned x deposit when `charge`, else 0 (not rounded).
    double depositAmt(bool charge) const;
};

// One stored line of a sale.
struct SaleItem {
    QString typeName;
    double kg = 0;
    qint64 qty = 0;
    qint64 emptyQty = 0;
    double price = 0;
    double amount = 0;

    static SaleItem fromMap(const Row& r);
};

// A sale header with the customer's name and phone and its items in one line.
struct Sale {
    qint64 id = 0;
    std::optional<qint64> number;      // null until numbered (online)
    std::optional<qint64> customerId;  // null for a walk-in sale
    QString customerName;
    QString customerPhone;
    QString date;
    double subtotal = 0;
    double deposit = 0;
    double discount = 0;
    double total = 0;
    double paid = 0;
    QString note;
    QString itemsText;
    QList<SaleItem> items;  // empty from fromMap; the sale detail fills it

    // "S-00012", or "S-" + the pending word while unnumbered.
    QString no() const;

    static Sale fromMap(const Row& r);
};

// A payment received from a customer.
struct Payment {
    qint64 id = 0;
    std::optional<qint64> number;
    std::optional<qint64> saleNo;      // number of the linked sale
    std::optional<qint64> customerId;  // null for the payment of a walk-in sale
    QString customerName;
    std::optional<qint64> saleId;  // null for a payment on account
    QString date;
    double amount = 0;
    QString method = QStringLiteral("cash");
    QString note;

    QString no() const;
    // Empty for a payment on account, else the linked sale's reference.
    QString saleRef() const;

    static Payment fromMap(const Row& r);
};

// One editable line of the new-purchase screen.
struct PurchaseLine {
    CylType type;
    double price = 0;
    qint64 qty = 0;        // full cylinders received
    qint64 emptySent = 0;  // empties sent back
};

// One stored line of a purchase.
struct PurchaseItem {
    QString typeName;
    qint64 qty = 0;
    qint64 emptySent = 0;
    double price = 0;
    double amount = 0;

    static PurchaseItem fromMap(const Row& r);
};

// A purchase header.
struct Purchase {
    qint64 id = 0;
    std::optional<qint64> number;
    QString supplierName;  // empty without a supplier
    QString date;
    double total = 0;
    double paid = 0;
    QString note;
    QString itemsText;
    QList<PurchaseItem> items;  // empty until the purchase detail fills it

    QString no() const;

    static Purchase fromMap(const Row& r);
};

// The sums of the purchases of a period.
struct PurchaseTotals {
    qint64 count = 0;
    double total = 0;
    double paid = 0;
};

// The count and sum of the payments received in a period.
struct PaymentTotals {
    qint64 count = 0;
    double amount = 0;
};

// The count and sums of the sales a list's period and search select, all of them.
struct SaleTotals {
    qint64 count = 0;
    double total = 0;
    double paid = 0;
};

// One line of a customer or supplier ledger, built by the repository.
struct LedgerEntry {
    QString date;    // "0000" on an opening line without a date
    QString kind;    // "opening", "sale", "payment" or "purchase"
    QString ref;     // empty on the opening line
    QString detail;  // items, or method (and linked document) of a payment
    double debit = 0;
    double credit = 0;
    std::optional<qint64> id;  // the document's row id
    double balance = 0;        // running balance, set once the lines are sorted
};

// Cylinders and deposit one customer holds of one type.
struct HeldCyl {
    qint64 typeId = 0;
    QString typeName;
    qint64 qty = 0;
    double deposit = 0;

    static HeldCyl fromMap(const Row& r);
};

// One row of the price history.
struct PriceChange {
    QString typeName;
    QString kind;  // "sale", "wholesale" or "purchase"
    double oldPrice = 0;
    double price = 0;
    QString date;
    QString note;

    static PriceChange fromMap(const Row& r);
};

// A special price with the names and the price it replaces.
struct CustomerPriceRow {
    qint64 customerId = 0;
    QString customerName;
    qint64 typeId = 0;
    QString typeName;
    double price = 0;
    double defaultPrice = 0;

    static CustomerPriceRow fromMap(const Row& r);
};

// One row of the stock history.
struct StockMove {
    QString typeName;
    double kgDelta = 0;
    QString date;
    qint64 fullDelta = 0;
    qint64 emptyDelta = 0;
    QString reason;
    QString ref;

    static StockMove fromMap(const Row& r);
};

// What the customers owe: how many owe, and the sum of their balances.
struct UdhaarTotals {
    qint64 count = 0;
    double total = 0;
};

// The dashboard figures.
struct DashStats {
    double todayTotal = 0;
    qint64 todayCount = 0;
    qint64 todayQty = 0;
    double todayCollected = 0;
    double udhaarTotal = 0;
    qint64 udhaarCount = 0;
    qint64 fullTotal = 0;
    qint64 emptyTotal = 0;
    qint64 heldTotal = 0;
    QList<CylType> types;  // active types with their gas in stock
    QList<Sale> recent;    // the 6 latest sales
    // Seven days, six days ago to today: local midnight and that day's sales total.
    QList<std::pair<QDateTime, double>> week;
    qint64 customers = 0;
    qint64 sales = 0;
    qint64 purchases = 0;

    // Still getting started: no customers, or no sales, or neither stock nor
    // cylinders out nor any purchase.
    bool isNew() const;
    // The members of `types` that are low, in order.
    QList<CylType> lowStock() const;
};

}  // namespace tankora
