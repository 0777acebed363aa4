/*
 * Turns database values and rows into the shop's plain records and back, and computes the figures
 * derived from those records. The helpers in models turn one DbValue into an integer, a double or
 * a text, and throw RowError naming the column when a text stands where a number belongs or a real
 * cannot become a 64-bit integer. Each fromMap reads its record column by column through Row, and
 * each toMap gives the columns a save writes. Line amounts, deposits, low stock and the
 * dashboard's getting-started test use only the fields already held, with no database access.
 */
#include "data/models.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/fmt.h"

namespace tankora {

namespace models {

namespace {

// Always throws, with a message such as "cannot read kg: text where a number belongs". An empty
// column name reads as "value".
[[noreturn]] void fail(std::string_view column, const char* what) {
    std::string msg = "cannot read ";
    msg += column.empty() ? std::string_view("value") : column;
    msg += ": ";
    msg += what;
    throw RowError(msg);
}

// A double outside this range has no 64-bit integer; casting it would be undefined.
constexpr double kInt64Lo = -9223372036854775808.0;
// The upper bound is 2^63, which is itself outside qint64, so truncate rejects it with >=. The
// lower bound -2^63 does fit, so it is accepted.
constexpr double kInt64Hi = 9223372036854775808.0;

// NaN and both infinities fail the isfinite test. A finite value is cut towards zero, so 2.7 gives
// 2 and -2.7 gives -2.
qint64 truncate(double d, std::string_view column) {
    if (!std::isfinite(d) || d < kInt64Lo || d >= kInt64Hi)
        fail(column, "the number is too large for an integer");
    return qint64(std::trunc(d));
}

}  // namespace

qint64 intv(const DbValue& v, std::string_view column) {
    // Only a null becomes 0. A text or an oversized real still throws, because intOrNull throws
    // before value_or runs.
    return intOrNull(v, column).value_or(0);
}

// An integer is taken as it is and a real is truncated. A text throws. Any other alternative, such
// as null, comes back as nullopt.
std::optional<qint64> intOrNull(const DbValue& v, std::string_view column) {
    if (const auto* i = std::get_if<qint64>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return truncate(*d, column);
    if (std::holds_alternative<QString>(v)) fail(column, "text where a number belongs");
    return std::nullopt;
}

double dbl(const DbValue& v, std::string_view column) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    // Integers beyond 2^53 lose precision here: 9007199254740993 becomes 9007199254740992.
    if (const auto* i = std::get_if<qint64>(&v)) return double(*i);
    if (std::holds_alternative<QString>(v)) fail(column, "text where a number belongs");
    return 0;
}

QString str(const DbValue& v) {
    return dbText(v);
}

double r2(double v) {
    return fmt::round2(v);
}

}  // namespace models

namespace {

// Flags are 1 or 0; anything else (2, null, a text) reads as false.
bool flag(const Row& r, std::string_view column) {
    const DbValue& v = r.value(column);
    if (const auto* i = std::get_if<qint64>(&v)) return *i == 1;
    // A real 1.0 also counts as set. Any other real, such as 0.5, reads as false.
    if (const auto* d = std::get_if<double>(&v)) return *d == 1.0;
    return false;
}

// An empty text gives the fallback. This is how a customer without a stored type reads as "retail"
// and a payment without a method reads as "cash".
QString textOr(const Row& r, std::string_view column, const QString& whenEmpty) {
    QString s = r.text(column);
    return s.isEmpty() ? whenEmpty : s;
}

// An unsaved type writes a null id.
DbValue idValue(const std::optional<qint64>& id) {
    return id ? DbValue(*id) : DbValue();
}

}  // namespace

// ---- CylType ------------------------------------------------------------

bool CylType::byKg() const {
    // The comparison is exact and case-sensitive, matching what fromMap stores in unit.
    return unit == QLatin1String("kg");
}

bool CylType::isLow() const {
    // Both tests include the limit. With gasKg 4.5 and lowLevel 5 loose gas is low, and with
    // fullQty 5 and lowLevel 5 cylinders are low too.
    return byKg() ? gasKg <= double(lowLevel) : fullQty <= lowLevel;
}

CylType CylType::fromMap(const Row& r) {
    CylType t;
    t.id = r.intOrNull("id");
    t.name = r.text("name");
    t.kg = r.num("kg");
    // Only the exact code marks loose gas; "KG" or " kg" is a cylinder type.
    t.unit = r.text("unit") == QLatin1String("kg") ? QStringLiteral("kg") : QString();
    // Gas in stock is kept to two decimals, so isLow compares the rounded figure.
    t.gasKg = models::r2(r.num("gas_kg"));
    t.price = r.num("price");
    t.wholesalePrice = r.num("wholesale_price");
    t.purchasePrice = r.num("purchase_price");
    t.deposit = r.num("deposit");
    t.fullQty = r.integer("full_qty");
    t.emptyQty = r.integer("empty_qty");
    t.lowLevel = r.integer("low_level");
    t.sort = r.integer("sort");
    t.active = flag(r, "active");
    return t;
}

// active is written as the integer 1 or 0, the two values flag reads back.
DbColumns CylType::toMap() const {
    return {
        {"id", idValue(id)},
        {"name", name},
        {"kg", kg},
        {"price", price},
        {"wholesale_price", wholesalePrice},
        {"purchase_price", purchasePrice},
        {"deposit", deposit},
        {"full_qty", fullQty},
        {"empty_qty", emptyQty},
        {"low_level", lowLevel},
        {"sort", sort},
        {"active", qint64(active ? 1 : 0)},
        {"unit", unit},
    };
}

// ---- Customer and Supplier ----------------------------------------------

bool Customer::isWholesale() const {
    // Case-sensitive: "Wholesale" or any other text counts as not wholesale.
    return type == QLatin1String("wholesale");
}

Customer Customer::fromMap(const Row& r) {
    Customer c;
    c.id = r.intOrNull("id");
    c.name = r.text("name");
    c.phone = r.text("phone");
    c.address = r.text("address");
    c.type = textOr(r, "type", QStringLiteral("retail"));
    c.openingBalance = r.num("opening_balance");
    c.note = r.text("note");
    c.active = flag(r, "active");
    c.createdAt = r.text("created_at");
    c.balance = r.num("balance");
    c.held = r.integer("held");
    return c;
}

DbColumns Customer::toMap() const {
    return {
        {"name", name.trimmed()},
        {"phone", phone.trimmed()},
        {"address", address.trimmed()},
        {"type", type},
        {"opening_balance", openingBalance},
        {"note", note.trimmed()},
        {"active", qint64(active ? 1 : 0)},
    };
}

Supplier Supplier::fromMap(const Row& r) {
    Supplier s;
    s.id = r.intOrNull("id");
    s.name = r.text("name");
    s.phone = r.text("phone");
    s.address = r.text("address");
    s.openingBalance = r.num("opening_balance");
    s.note = r.text("note");
    s.balance = r.num("balance");
    return s;
}

DbColumns Supplier::toMap() const {
    return {
        {"name", name.trimmed()},       {"phone", phone.trimmed()},
        {"address", address.trimmed()}, {"opening_balance", openingBalance},
        {"note", note.trimmed()},
    };
}

// ---- Sales ----------------------------------------------------------------

double SaleLine::amount() const {
    // Cylinders: price 1250.5 with qty 3 gives 3751.5. Loose gas: 2.5 kg at 280.333 gives
    // 700.8325, rounded to 700.83.
    return models::r2(price * (type.byKg() ? kg : double(qty)));
}

qint64 SaleLine::unreturned() const {
    if (type.byKg()) return 0;
    // Taking back more empties than were sold never goes negative: qty 2 with emptyQty 3 gives 0.
    return qty > emptyQty ? qty - emptyQty : 0;
}

bool SaleLine::used() const {
    // A loose-gas line counts only by its kilograms; its qty and emptyQty are ignored.
    return type.byKg() ? kg > 0 : (qty > 0 || emptyQty > 0);
}

double SaleLine::depositAmt(bool charge) const {
    // Three unreturned cylinders with a deposit of 1500 give 4500. No deposit is charged on loose
    // gas, because unreturned is 0 there.
    return charge ? double(unreturned()) * type.deposit : 0.0;
}

SaleItem SaleItem::fromMap(const Row& r) {
    SaleItem i;
    i.typeName = r.text("type_name");
    i.kg = r.num("kg");
    i.qty = r.integer("qty");
    i.emptyQty = r.integer("empty_qty");
    i.price = r.num("price");
    i.amount = r.num("amount");
    return i;
}

QString Sale::no() const {
    return fmt::docRef(QStringLiteral("S"), number);
}

Sale Sale::fromMap(const Row& r) {
    Sale s;
    s.id = r.integer("id");
    s.number = r.intOrNull("no");
    s.customerId = r.intOrNull("customer_id");
    s.customerName = r.text("customer_name");
    s.customerPhone = r.text("customer_phone");
    s.date = r.text("date");
    s.subtotal = r.num("subtotal");
    s.deposit = r.num("deposit");
    s.discount = r.num("discount");
    s.total = r.num("total");
    s.paid = r.num("paid");
    s.note = r.text("note");
    s.itemsText = r.text("items_text");
    return s;
}

// ---- Payments -------------------------------------------------------------

QString Payment::no() const {
    return fmt::docRef(QStringLiteral("R"), number);
}

QString Payment::saleRef() const {
    // The test is on saleId, not saleNo. A linked sale that is not numbered yet still gets a
    // reference, and docRef is handed the null saleNo.
    return saleId ? fmt::docRef(QStringLiteral("S"), saleNo) : QString();
}

Payment Payment::fromMap(const Row& r) {
    Payment p;
    p.id = r.integer("id");
    p.number = r.intOrNull("no");
    p.saleNo = r.intOrNull("sale_no");
    p.customerId = r.intOrNull("customer_id");
    p.customerName = r.text("customer_name");
    p.saleId = r.intOrNull("sale_id");
    p.date = r.text("date");
    p.amount = r.num("amount");
    p.method = textOr(r, "method", QStringLiteral("cash"));
    p.note = r.text("note");
    return p;
}

// ---- Purchases ------------------------------------------------------------

PurchaseItem PurchaseItem::fromMap(const Row& r) {
    PurchaseItem i;
    i.typeName = r.text("type_name");
    i.qty = r.integer("qty");
    i.emptySent = r.integer("empty_sent");
    i.price = r.num("price");
    i.amount = r.num("amount");
    return i;
}

QString Purchase::no() const {
    return fmt::docRef(QStringLiteral("P"), number);
}

Purchase Purchase::fromMap(const Row& r) {
    Purchase p;
    p.id = r.integer("id");
    p.number = r.intOrNull("no");
    p.supplierName = r.text("supplier_name");
    p.date = r.text("date");
    p.total = r.num("total");
    p.paid = r.num("paid");
    p.note = r.text("note");
    p.itemsText = r.text("items_text");
    return p;
}

// ---- Rows the repository assembles ----------------------------------------

HeldCyl HeldCyl::fromMap(const Row& r) {
    HeldCyl h;
    h.typeId = r.integer("type_id");
    h.typeName = r.text("type_name");
    h.qty = r.integer("qty");
    h.deposit = r.num("deposit");
    return h;
}

PriceChange PriceChange::fromMap(const Row& r) {
    PriceChange p;
    p.typeName = r.text("type_name");
    p.kind = r.text("kind");
    p.oldPrice = r.num("old_price");
    p.price = r.num("price");
    p.date = r.text("date");
    p.note = r.text("note");
    return p;
}

CustomerPriceRow CustomerPriceRow::fromMap(const Row& r) {
    CustomerPriceRow p;
    p.customerId = r.integer("customer_id");
    p.customerName = r.text("customer_name");
    p.typeId = r.integer("type_id");
    p.typeName = r.text("type_name");
    p.price = r.num("price");
    p.defaultPrice = r.num("default_price");
    return p;
}

StockMove StockMove::fromMap(const Row& r) {
    StockMove m;
    m.typeName = r.text("type_name");
    m.kgDelta = r.num("kg_delta");
    m.date = r.text("date");
    m.fullDelta = r.integer("full_delta");
    m.emptyDelta = r.integer("empty_delta");
    m.reason = r.text("reason");
    m.ref = r.text("ref");
    return m;
}

// ---- Dashboard ------------------------------------------------------------

bool DashStats::isNew() const {
    // With 3 customers and 10 sales, no stock, no cylinders out and no purchase, the dashboard is
    // still new. A single purchase makes it not new.
    return customers == 0 || sales == 0 || (fullTotal + emptyTotal + heldTotal <= 0 && purchases <= 0);
}

// Keeps the order of types, filtered by isLow.
QList<CylType> DashStats::lowStock() const {
    QList<CylType> low;
    for (const CylType& t : types)
        if (t.isLow()) low.append(t);
    return low;
}

}  // namespace tankora
