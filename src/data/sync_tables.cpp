/*
 * Describes each synchronised table as compile-time data: constexpr column and foreign-key arrays
 * of QLatin1String, gathered into syncTables with a prefix and a rowid flag. Lookups by name, and
 * parentOf within one table, are linear scans over these few entries. Nothing here changes at run
 * time; the spans point into the static arrays.
 */
#include "data/sync_tables.h"

namespace tankora {

// An empty string for a column that is no foreign key is what isForeignKey tests.
QLatin1String SyncTable::parentOf(QLatin1String column) const {
    for (const SyncForeignKey& fk : foreignKeys) {
        if (fk.column == column) return fk.parent;
    }
    return QLatin1String();
}

// The same names as QString, in column order.
QStringList SyncTable::columnList() const {
    QStringList out;
    out.reserve(qsizetype(columns.size()));
    for (QLatin1String c : columns) out << QString(c);
    return out;
}

namespace sync_tables {
namespace {

using L = QLatin1String;

// Each parent name is written once and reused in the foreign keys, so a key's parent always
// matches a table's name in syncTables.
constexpr L kCustomers("customers");
constexpr L kTypes("cylinder_types");
constexpr L kSuppliers("suppliers");
constexpr L kSales("sales");
constexpr L kPurchases("purchases");

constexpr L cylinderTypesCols[] = {L("name"),           L("kg"),      L("price"),     L("wholesale_price"),
                                   L("purchase_price"), L("deposit"), L("low_level"), L("sort"),
                                   L("active"),         L("unit")};
constexpr L customersCols[] = {L("name"), L("phone"),  L("address"),   L("type"), L("opening_balance"),
                               L("note"), L("active"), L("created_at")};
constexpr L suppliersCols[] = {L("name"), L("phone"),  L("address"),   L("opening_balance"),
                               L("note"), L("active"), L("created_at")};
constexpr L priceHistoryCols[] = {L("type_id"), L("kind"), L("old_price"), L("price"), L("date"), L("note")};
constexpr L customerPricesCols[] = {L("customer_id"), L("type_id"), L("price")};
constexpr L salesCols[] = {L("no"),       L("customer_id"), L("date"), L("subtotal"), L("deposit"),
                           L("discount"), L("total"),       L("paid"), L("note"),     L("created_at")};
constexpr L saleItemsCols[] = {L("sale_id"), L("type_id"), L("qty"),    L("empty_qty"),
                               L("price"),   L("deposit"), L("amount"), L("kg")};
constexpr L paymentsCols[] = {L("no"),     L("customer_id"), L("sale_id"), L("date"),
                              L("amount"), L("method"),      L("note"),    L("created_at")};
constexpr L cylinderReturnsCols[] = {L("customer_id"),    L("type_id"), L("qty"),
                                     L("deposit_refund"), L("date"),    L("note")};
constexpr L purchasesCols[] = {L("no"),   L("supplier_id"), L("date"),      L("total"),
                               L("paid"), L("note"),        L("created_at")};
constexpr L purchaseItemsCols[] = {L("purchase_id"), L("type_id"), L("qty"),
                                   L("empty_sent"),  L("price"),   L("amount")};
constexpr L supplierPaymentsCols[] = {L("supplier_id"), L("purchase_id"), L("date"),      L("amount"),
                                      L("method"),      L("note"),        L("created_at")};
constexpr L stockMovesCols[] = {L("type_id"), L("date"), L("full_delta"), L("empty_delta"),
                                L("reason"),  L("ref"),  L("kg_delta")};
constexpr L heldMovesCols[] = {L("customer_id"), L("type_id"), L("qty_delta"), L("deposit_delta"),
                               L("reason"),      L("date"),    L("ref")};

// Tables with the same keys share one array: customerTypeFk serves customer_prices,
// cylinder_returns and held_moves.
constexpr SyncForeignKey typeFk[] = {{L("type_id"), kTypes}};
constexpr SyncForeignKey customerTypeFk[] = {{L("customer_id"), kCustomers}, {L("type_id"), kTypes}};
constexpr SyncForeignKey customerFk[] = {{L("customer_id"), kCustomers}};
constexpr SyncForeignKey saleTypeFk[] = {{L("sale_id"), kSales}, {L("type_id"), kTypes}};
constexpr SyncForeignKey customerSaleFk[] = {{L("customer_id"), kCustomers}, {L("sale_id"), kSales}};
constexpr SyncForeignKey supplierFk[] = {{L("supplier_id"), kSuppliers}};
constexpr SyncForeignKey purchaseTypeFk[] = {{L("purchase_id"), kPurchases}, {L("type_id"), kTypes}};
constexpr SyncForeignKey supplierPurchaseFk[] = {{L("supplier_id"), kSuppliers},
                                                 {L("purchase_id"), kPurchases}};

}  // namespace

// Every parent named by a foreign key appears above the child, such as suppliers and purchases
// above supplier_payments; sales, payments and purchases get "S", "R" and "P", and only
// customer_prices is addressed by rowid. constinit makes the list ready before any dynamic
// initialisation runs.
constinit const std::array<SyncTable, 14> syncTables = {{
    {kTypes, cylinderTypesCols, {}, L(""), false},
    {kCustomers, customersCols, {}, L(""), false},
    {kSuppliers, suppliersCols, {}, L(""), false},
    {L("price_history"), priceHistoryCols, typeFk, L(""), false},
    {L("customer_prices"), customerPricesCols, customerTypeFk, L(""), true},
    {kSales, salesCols, customerFk, L("S"), false},
    {L("sale_items"), saleItemsCols, saleTypeFk, L(""), false},
    {L("payments"), paymentsCols, customerSaleFk, L("R"), false},
    {L("cylinder_returns"), cylinderReturnsCols, customerTypeFk, L(""), false},
    {kPurchases, purchasesCols, supplierFk, L("P"), false},
    {L("purchase_items"), purchaseItemsCols, purchaseTypeFk, L(""), false},
    {L("supplier_payments"), supplierPaymentsCols, supplierPurchaseFk, L(""), false},
    {L("stock_moves"), stockMovesCols, typeFk, L(""), false},
    {L("held_moves"), heldMovesCols, customerTypeFk, L(""), false},
}};

// The QLatin1String overload compares without first making a QString.
const SyncTable* syncTable(QLatin1String name) {
    for (const SyncTable& t : syncTables) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

// A linear scan of all 14 entries, nullptr when none matches.
const SyncTable* syncTable(const QString& name) {
    for (const SyncTable& t : syncTables) {
        if (name == t.name) return &t;
    }
    return nullptr;
}

}  // namespace sync_tables
}  // namespace tankora
