// Sales: recording one with everything it moves (stock, loose gas, the cylinders and
// deposits a customer holds, the money paid on the spot), taking one back out, and
// reading them for the sales list, the sale detail, receipts and the dashboard.
//
// Every counter change is written with its stock or held move in the same transaction,
// and the stock checks read inside that transaction, so two sales of the last cylinder
// cannot both pass.
#include <algorithm>

#include "core/fmt.h"
#include "data/repo.h"
#include "data/repo_internal.h"
#include "data/repo_search.h"
#include "data/repo_sql.h"

namespace tankora {

using namespace repo_detail;
using namespace repo_sql;

namespace {

const QString kSale = QStringLiteral("sale");
const QString kSaleDel = QStringLiteral("sale_del");

// The columns of the sales list and the sale detail. items_text names what was sold:
// "2.5 kg Loose gas" for loose gas, "2 x 11.8 kg" for cylinders; lines that only took
// empties back are left out.
constexpr const char* kSaleSelect =
    "SELECT s.*, IFNULL(c.name, '') AS customer_name, IFNULL(c.phone, '') AS customer_phone, "
    "IFNULL((SELECT GROUP_CONCAT(x, ', ') FROM (SELECT CASE WHEN t.unit = 'kg' THEN "
    "(CASE WHEN i.kg = CAST(i.kg AS INTEGER) THEN CAST(CAST(i.kg AS INTEGER) AS TEXT) "
    "ELSE CAST(i.kg AS TEXT) END) || ' kg ' || IFNULL(t.name, '') "
    "ELSE i.qty || ' x ' || IFNULL(t.name, '') END AS x "
    "FROM sale_items i LEFT JOIN cylinder_types t ON t.id = i.type_id "
    "WHERE i.sale_id = s.id AND (i.qty > 0 OR i.kg > 0) ORDER BY i.id)), '') AS items_text "
    "FROM sales s LEFT JOIN customers c ON c.id = s.customer_id ";

QString refOf(const std::optional<qint64>& no) {
    return no ? fmt::saleNo(*no) : QString();
}

// The sale number a search text spells: its digits read as one whole number (S-00012
// gives 12); -1, which no sale has, when it holds no digit or too many for a number.
qint64 searchedNumber(const QString& q) {
    QString digits;
    for (const QChar c : q)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    return ok ? n : -1;
}

}  // namespace

qint64 Repo::createSale(std::optional<qint64> customerId, const QDateTime& date, const QList<SaleLine>& lines,
                        const QString& method, const QString& note, double discount, double paid,
                        bool chargeDeposit, const QString& uid) {
    for (const SaleLine& l : lines) checkNumbers({l.qty, l.emptyQty}, {l.price, l.kg, l.type.deposit});
    checkNumbers({}, {discount, paid});
    // The picker's walk-in entry carries id -1; it names no customer row.
    if (customerId && *customerId <= 0) customerId.reset();
    const bool withDeposit = customerId.has_value() && chargeDeposit;
    const QString day = fmt::toDb(date);
    const QString at = now();

    QList<SaleLine> used;
    double subtotal = 0;
    double deposit = 0;
    for (const SaleLine& l : lines) {
        if (!l.used()) continue;
        used.append(l);
        subtotal += l.amount();
        deposit += l.depositAmt(withDeposit);
    }
    const double total = subtotal + deposit - discount;
    const QString saleUid = uidOr(uid);

    return writeDoc("sales", saleUid, [&](SQLite::Database& tx) -> qint64 {
        // Full cylinders first, then loose gas; the first short line stops the sale.
        for (const SaleLine& l : used) {
            if (l.type.byKg() || l.qty < 1) continue;
            const auto r =
                l.type.id ? firstRow(tx, "SELECT full_qty FROM cylinder_types WHERE id = ?", {*l.type.id})
                          : std::nullopt;
            const qint64 full = r ? r->integer("full_qty") : 0;
            if (l.qty > std::max<qint64>(full, 0)) fail("stock_short_title");
        }
        for (const SaleLine& l : used) {
            if (!l.type.byKg()) continue;
            const double gas = l.type.id ? std::max(gasOf(tx, *l.type.id), 0.0) : 0.0;
            if (fmt::kgAbove(l.kg, gas)) fail("stock_short_title");
        }
        // A line on a type that is gone (an empties-only line passes the stock checks) or
        // a customer deleted since the screen loaded would leave rows pointing at nothing;
        // one hidden or archived meanwhile would sell stock, or give udhaar, that no list
        // or total shows.
        for (const SaleLine& l : used) requireType(tx, l.type.id, l.type.name);
        if (customerId) requireCustomer(tx, *customerId);

        const qint64 id = insert(tx, "sales",
                                 {{"customer_id", orNull(customerId)},
                                  {"date", day},
                                  {"subtotal", subtotal},
                                  {"deposit", deposit},
                                  {"discount", discount},
                                  {"total", total},
                                  {"paid", paid},
                                  {"note", note.trimmed()},
                                  {"created_at", at},
                                  {"uid", saleUid}});
        number(tx, "sales", id);
        const QString ref = refOf(docNo(tx, "sales", id));

        for (const SaleLine& l : used) {
            const qint64 typeId = *l.type.id;
            if (l.type.byKg()) {
                const double kg = r2(l.kg);
                insert(tx, "sale_items",
                       {{"sale_id", id},
                        {"type_id", typeId},
                        {"qty", qint64(0)},
                        {"empty_qty", qint64(0)},
                        {"price", l.price},
                        {"deposit", 0.0},
                        {"amount", l.amount()},
                        {"kg", kg}});
                move(tx, typeId, 0, 0, kSale, day, ref, -kg);
                continue;
            }
            const double lineDeposit = l.depositAmt(withDeposit);
            insert(tx, "sale_items",
                   {{"sale_id", id},
                    {"type_id", typeId},
                    {"qty", l.qty},
                    {"empty_qty", l.emptyQty},
                    {"price", l.price},
                    {"deposit", lineDeposit},
                    {"amount", l.amount()}});
            exec(tx,
                 "UPDATE cylinder_types SET full_qty = full_qty - ?, empty_qty = empty_qty + ? WHERE id = ?",
                 {l.qty, l.emptyQty, typeId});
            move(tx, typeId, -l.qty, l.emptyQty, kSale, day, ref);
            // Held cylinders follow every customer sale, deposit charged or not; more
            // empties back than full ones out lowers what the customer holds.
            if (customerId)
                addHeld(tx, *customerId, typeId, l.qty - l.emptyQty, kSale, day, lineDeposit, ref);
        }

        if (paid > 0) {
            const qint64 paymentId = insert(tx, "payments",
                                            {{"customer_id", orNull(customerId)},
                                             {"sale_id", id},
                                             {"date", day},
                                             {"amount", paid},
                                             {"method", method},
                                             {"note", QString()},
                                             {"created_at", at}});
            number(tx, "payments", paymentId);
        }
        return id;
    });
}

void Repo::deleteSale(qint64 saleId) {
    // The reversing moves are dated when the sale is taken back, not at the sale's date.
    const QString at = now();
    write([&](SQLite::Database& tx) {
        const auto head = firstRow(tx, "SELECT customer_id, no FROM sales WHERE id = ?", {saleId});
        if (!head) return;
        const std::optional<qint64> customerId = head->intOrNull("customer_id");
        const QString ref = refOf(head->intOrNull("no"));

        for (const Row& i : rows(tx,
                                 "SELECT type_id, qty, empty_qty, deposit, kg FROM sale_items "
                                 "WHERE sale_id = ? ORDER BY id",
                                 {saleId})) {
            const qint64 typeId = i.integer("type_id");
            const double kg = i.num("kg");
            if (kg > 0) {
                move(tx, typeId, 0, 0, kSaleDel, at, ref, kg);
                continue;
            }
            const qint64 qty = i.integer("qty");
            const qint64 empty = i.integer("empty_qty");
            exec(tx,
                 "UPDATE cylinder_types SET full_qty = full_qty + ?, empty_qty = empty_qty - ? WHERE id = ?",
                 {qty, empty, typeId});
            move(tx, typeId, qty, -empty, kSaleDel, at, ref);
            if (customerId)
                addHeld(tx, *customerId, typeId, empty - qty, kSaleDel, at, -i.num("deposit"), ref);
        }
        // Only the payment taken with the sale; payments on account are not linked to it.
        exec(tx, "DELETE FROM payments WHERE sale_id = ?", {saleId});
        exec(tx, "DELETE FROM sale_items WHERE sale_id = ?", {saleId});
        exec(tx, "DELETE FROM sales WHERE id = ?", {saleId});
    }, [&](SQLite::Database& ex) { return !firstRow(ex, "SELECT 1 FROM sales WHERE id = ?", {saleId}); });
}

namespace {

// The sales list's filter: the date range, and the search text matched against the
// customer's name or phone or the number its digits spell. A walk-in sale has no name
// or phone (NULL never matches) and is found by number. Binds ?1 to ?4.
struct SaleFilter {
    std::string where;
    std::vector<DbValue> values;
};

SaleFilter saleFilter(const QString& from, const QString& to, const QString& q) {
    const QString text = q.trimmed();
    if (text.isEmpty()) return {"WHERE s.date >= ?1 AND s.date < ?2 ", {from, to}};
    const repo_search::Contains match = repo_search::contains(text);
    return {"WHERE s.date >= ?1 AND s.date < ?2 AND (" + match.on("c.name", "?3") + " OR " +
                match.on("c.phone", "?3") + " OR s.no = ?4) ",
            {from, to, match.value, searchedNumber(text)}};
}

}  // namespace

QList<Sale> Repo::sales(const QString& from, const QString& to, int limit, const QString& q) {
    SaleFilter f = saleFilter(from, to, q);
    const std::string limitParam = "?" + std::to_string(f.values.size() + 1);
    f.values.push_back(qint64(limit));
    QList<Sale> out;
    eachRow(db(), std::string(kSaleSelect) + f.where + "ORDER BY s.date DESC, s.id DESC LIMIT " + limitParam,
            f.values, [&](const Row& r) { out.append(Sale::fromMap(r)); });
    return out;
}

SaleTotals Repo::saleTotals(const QString& from, const QString& to, const QString& q) {
    const SaleFilter f = saleFilter(from, to, q);
    SaleTotals t;
    eachRow(db(),
            "SELECT COUNT(*) AS n, IFNULL(SUM(s.total), 0) AS total, IFNULL(SUM(s.paid), 0) AS paid "
            "FROM sales s LEFT JOIN customers c ON c.id = s.customer_id " +
                f.where,
            f.values, [&](const Row& r) {
                t.count = r.integer("n");
                t.total = r.num("total");
                t.paid = r.num("paid");
            });
    return t;
}

std::optional<Sale> Repo::sale(qint64 saleId) {
    SQLite::Database& d = db();
    const auto head = firstRow(d, std::string(kSaleSelect) + "WHERE s.id = ?", {saleId});
    if (!head) return std::nullopt;
    Sale s = Sale::fromMap(*head);
    for (const Row& r :
         rows(d,
              "SELECT i.*, IFNULL(t.name, '') AS type_name FROM sale_items i "
              "LEFT JOIN cylinder_types t ON t.id = i.type_id WHERE i.sale_id = ? ORDER BY i.id",
              {saleId}))
        s.items.append(SaleItem::fromMap(r));
    return s;
}

}  // namespace tankora
