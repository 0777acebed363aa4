// Customers: the lists with balances and cylinders held, one customer, saving, deleting
// or archiving; the special prices a customer pays; and the cylinders and deposits a
// customer holds, with corrections and returns of empties.
//
// A balance is opening balance + sale totals - payments (the payment taken with a sale
// is its own row, so `sales.paid` does not enter); the sums come from customer_balances,
// which the triggers on sales and payments keep, beside a copy of the opening balance and
// the active mark kept by the triggers on customers. What a customer holds is the
// customer_cylinders cache of the held moves.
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

const std::string kCustomerSelect =
    std::string("SELECT c.*, ") + kCustomerBalance +
    " AS balance,"
    " IFNULL((SELECT SUM(cc.qty) FROM customer_cylinders cc WHERE cc.customer_id = c.id), 0) AS held"
    " FROM customers c ";

// The whole balance from the kept row alone, summed as kCustomerBalance sums it (opening
// + (sales - payments)), so both give the same figure to the last bit; every customer has
// a kept row. The credit list's index is on this expression, over the active customers.
const std::string kKeptBalance = "b.opening + (b.sales_total - b.paid_total)";

// What makes a customer part of the shop's history, read on the executor handed in so
// that deleteCustomer tests and deletes in one transaction. Cylinders or a deposit still
// out count: deleting their holder would lose track of the shop's cylinders and of the
// deposit it owes. A deposit summed back to a crumb of a cent is nothing held, as the
// held list judges it, so a customer shown holding nothing is deleted.
bool hasHistory(SQLite::Database& ex, qint64 customerId) {
    const auto r = firstRow(ex,
                            "SELECT (SELECT COUNT(*) FROM sales WHERE customer_id = ?1)"
                            " + (SELECT COUNT(*) FROM payments WHERE customer_id = ?1)"
                            " + (SELECT COUNT(*) FROM cylinder_returns WHERE customer_id = ?1) AS n",
                            {customerId});
    if (r && r->integer("n") > 0) return true;
    bool holds = false;
    eachRow(ex, "SELECT qty, deposit FROM customer_cylinders WHERE customer_id = ?", {customerId},
            [&](const Row& h) {
                holds = h.integer("qty") != 0 || !fmt::moneyEqual(h.num("deposit"));
                return !holds;
            });
    return holds;
}

// Held cylinders of a customer or a type that is gone would be counted in no list and
// could never be set back; such a write is refused with words that say which is gone.
void requireCustomerAndType(SQLite::Database& tx, qint64 customerId, qint64 typeId) {
    if (!firstRow(tx, "SELECT 1 FROM customers WHERE id = ?", {customerId})) fail("customer_gone");
    if (!firstRow(tx, "SELECT 1 FROM cylinder_types WHERE id = ?", {typeId})) failTypeGone();
}

}  // namespace

namespace {

// The udhaar list from its start, or after `last`. Highest first, ties by name: the
// balance index gives the order, so only the customers shown are read (ties among them
// sorted by name), and the reading stops at the first balance that does not owe (all
// after it owe less) or at the limit. The udhaar filter names no customer type. After
// `last` the index is entered at its balance: a customer owing less, or as much and
// later by name and id, comes next (the balance compared is the very value read for
// `last`, so ties meet exactly).
QList<Customer> debtors(SQLite::Database& d, const std::optional<Customer>& last, int limit) {
    QList<Customer> out;
    const std::string after =
        last ? " AND " + kKeptBalance + " <= ?2 AND (" + kKeptBalance +
                   " < ?2 OR c.name > ?3 COLLATE NOCASE OR (c.name = ?3 COLLATE NOCASE AND c.id > ?4))"
             : std::string();
    std::vector<DbValue> values{qint64(limit < 0 ? -1 : limit)};
    if (last) {
        values.push_back(last->balance);
        values.push_back(last->name);
        values.push_back(last->id.value_or(0));
    }
    eachRow(d,
            "SELECT c.*, " + kKeptBalance +
                " AS balance,"
                " IFNULL((SELECT SUM(cc.qty) FROM customer_cylinders cc WHERE cc.customer_id = c.id), 0)"
                " AS held"
                " FROM customer_balances b CROSS JOIN customers c ON c.id = b.customer_id"
                " WHERE b.active = 1 AND " +
                kKeptBalance + " > 0.009 AND c.active = 1" + after + " ORDER BY " + kKeptBalance +
                " DESC, c.name COLLATE NOCASE, c.id LIMIT ?1",
            values, [&](const Row& r) {
                if (limit >= 0 && out.size() >= limit) return false;
                if (!fmt::moneyAbove(r.num("balance"))) return false;
                out.append(Customer::fromMap(r));
                return true;
            });
    return out;
}

}  // namespace

QList<Customer> Repo::debtorsAfter(const Customer& last, int limit) {
    return debtors(db(), last, limit);
}

QList<Customer> Repo::customers(const QString& filter, const QString& q, int limit) {
    const QString text = q.trimmed();
    const bool udhaar = filter == QLatin1String("udhaar");
    const QString type =
        filter == QLatin1String("retail") || filter == QLatin1String("wholesale") ? filter : QString();
    const repo_search::Contains match = repo_search::contains(text);
    QList<Customer> out;
    SQLite::Database& d = db();
    // Owing is judged in C++ with the shared tolerance, so a balance of 0.009 made of sums
    // (1000.009 - 1000) is not taken for a debt.
    if (text.isEmpty() && udhaar) return debtors(d, std::nullopt, limit);
    // Every other list stops reading at its limit (SQLite's -1: no limit); the name index
    // gives the order, so no customer is sorted.
    const qint64 sqlLimit = udhaar || limit < 0 ? -1 : limit;
    if (text.isEmpty()) {
        eachRow(d,
                kCustomerSelect +
                    "WHERE c.active = 1 AND (?1 = '' OR c.type = ?1)"
                    " ORDER BY c.name COLLATE NOCASE, c.id LIMIT ?2",
                {type, sqlLimit}, [&](const Row& r) { out.append(Customer::fromMap(r)); });
        return out;
    }
    // A search finds few customers: under udhaar they are sorted here.
    eachRow(d,
            kCustomerSelect + "WHERE c.active = 1 AND (" + match.on("c.name", "?1") + " OR " +
                match.on("c.phone", "?1") + " OR " + match.on("c.address", "?1") +
                ") AND (?2 = '' OR c.type = ?2)"
                " ORDER BY c.name COLLATE NOCASE, c.id LIMIT ?3",
            {match.value, type, sqlLimit}, [&](const Row& r) {
                if (udhaar && !fmt::moneyAbove(r.num("balance"))) return;
                out.append(Customer::fromMap(r));
            });
    if (udhaar)
        std::stable_sort(out.begin(), out.end(),
                         [](const Customer& a, const Customer& b) { return a.balance > b.balance; });
    if (limit >= 0 && out.size() > limit) out.resize(limit);
    return out;
}

UdhaarTotals Repo::udhaarTotals() {
    // Active customers only; advances do not reduce what is owed. Summed highest first,
    // the credit list's order (ties are equal amounts, so their order cannot change the
    // sum), so its rows add up to the same figure to the last bit; the balance index holds
    // every figure this reads.
    UdhaarTotals t;
    eachRow(db(),
            "SELECT " + kKeptBalance + " AS balance FROM customer_balances b WHERE b.active = 1 AND " +
                kKeptBalance + " > 0.009 ORDER BY " + kKeptBalance + " DESC",
            {}, [&](const Row& r) {
                const double balance = r.num("balance");
                if (!fmt::moneyAbove(balance)) return false;
                t.total += balance;
                ++t.count;
                return true;
            });
    return t;
}

std::optional<Customer> Repo::customer(qint64 customerId) {
    const auto r = firstRow(db(), kCustomerSelect + "WHERE c.id = ?", {customerId});
    if (!r) return std::nullopt;
    return Customer::fromMap(*r);
}

qint64 Repo::saveCustomer(const Customer& c, const QString& uid) {
    checkNumbers({}, {c.openingBalance});
    if (!c.id) {
        const QString customerUid = uidOr(uid);
        DbColumns cols = c.toMap();
        put(cols, "created_at", now());
        put(cols, "uid", customerUid);
        return writeDoc("customers", customerUid,
                        [&](SQLite::Database& ex) -> qint64 { return insert(ex, "customers", cols); });
    }
    const qint64 id = *c.id;
    const DbColumns cols = c.toMap();
    write([&](SQLite::Database& ex) { updateById(ex, "customers", cols, id); },
          [&](SQLite::Database& ex) { return rowHolds(ex, "customers", id, cols); });
    return id;
}

bool Repo::deleteCustomer(qint64 customerId) {
    // The test and the delete or archive share one transaction: a sale saved in between
    // would otherwise belong to a customer that no longer exists.
    bool deleted = false;
    return write(
        [&](SQLite::Database& tx) {
            deleted = false;
            if (hasHistory(tx, customerId)) {
                exec(tx, "UPDATE customers SET active = 0 WHERE id = ?", {customerId});
                return false;
            }
            // Returns count as history, so no return rows or return moves are left to lose;
            // the stock counts do not change.
            for (const char* table :
                 {"customer_prices", "customer_cylinders", "held_moves", "cylinder_returns"})
                exec(tx, std::string("DELETE FROM ") + table + " WHERE customer_id = ?", {customerId});
            exec(tx, "DELETE FROM customers WHERE id = ?", {customerId});
            deleted = true;
            return true;
        },
        [&](SQLite::Database& ex) { return deletedOrArchived(ex, "customers", customerId, deleted); });
}

QMap<qint64, double> Repo::customerPrices(qint64 customerId) {
    QMap<qint64, double> out;
    for (const Row& r :
         rows(db(), "SELECT type_id, price FROM customer_prices WHERE customer_id = ?", {customerId}))
        out.insert(r.integer("type_id"), r.num("price"));
    return out;
}

void Repo::setCustomerPrice(qint64 customerId, qint64 typeId, std::optional<double> price) {
    if (price) checkNumbers({}, {*price});
    write(
        [&](SQLite::Database& ex) {
            if (!price)
                exec(ex, "DELETE FROM customer_prices WHERE customer_id = ? AND type_id = ?",
                     {customerId, typeId});
            else
                exec(ex,
                     "INSERT OR REPLACE INTO customer_prices(customer_id, type_id, price) VALUES(?, ?, ?)",
                     {customerId, typeId, *price});
        },
        // Saved when the file holds the price given, or none when it was removed.
        [&](SQLite::Database& ex) {
            const auto r =
                firstRow(ex, "SELECT price FROM customer_prices WHERE customer_id = ? AND type_id = ?",
                         {customerId, typeId});
            return price ? r && r->num("price") == *price : !r;
        });
}

QList<CustomerPriceRow> Repo::allCustomerPrices() {
    QList<CustomerPriceRow> out;
    for (const Row& r :
         rows(db(),
              "SELECT cp.customer_id, c.name AS customer_name, cp.type_id, t.name AS type_name, "
              "cp.price, CASE WHEN c.type = 'wholesale' AND t.wholesale_price > 0 "
              "THEN t.wholesale_price ELSE t.price END AS default_price "
              "FROM customer_prices cp JOIN customers c ON c.id = cp.customer_id "
              "JOIN cylinder_types t ON t.id = cp.type_id WHERE c.active = 1 "
              "ORDER BY c.name COLLATE NOCASE, c.id, t.sort, t.id"))
        out.append(CustomerPriceRow::fromMap(r));
    return out;
}

QList<HeldCyl> Repo::heldCylinders(qint64 customerId) {
    QList<HeldCyl> out;
    for (const Row& r : rows(db(),
                             "SELECT cc.type_id, IFNULL(t.name, '') AS type_name, cc.qty, cc.deposit "
                             "FROM customer_cylinders cc LEFT JOIN cylinder_types t ON t.id = cc.type_id "
                             "WHERE cc.customer_id = ? ORDER BY t.sort, cc.type_id",
                             {customerId})) {
        HeldCyl h = HeldCyl::fromMap(r);
        // A deposit summed back to a crumb of a cent is nothing held.
        if (h.qty != 0 || !fmt::moneyEqual(h.deposit)) out.append(h);
    }
    return out;
}

void Repo::setHeld(qint64 customerId, qint64 typeId, qint64 qty, double deposit) {
    checkNumbers({qty}, {deposit});
    const QString at = now();
    const auto held = [&](SQLite::Database& ex) {
        return firstRow(ex,
                        "SELECT qty, deposit FROM customer_cylinders WHERE customer_id = ? AND type_id = ?",
                        {customerId, typeId});
    };
    write(
        [&](SQLite::Database& tx) {
            requireCustomerAndType(tx, customerId, typeId);
            const auto r = held(tx);
            const qint64 oldQty = r ? r->integer("qty") : 0;
            const double oldDeposit = r ? r->num("deposit") : 0;
            addHeld(tx, customerId, typeId, qty - oldQty, QStringLiteral("set"), at, deposit - oldDeposit);
        },
        // Saved when the customer holds what was given (the deposit is a sum of moves, so
        // it is judged within the money tolerance).
        [&](SQLite::Database& ex) {
            const auto r = held(ex);
            const qint64 nowQty = r ? r->integer("qty") : 0;
            const double nowDeposit = r ? r->num("deposit") : 0;
            return nowQty == qty && fmt::moneyEqual(nowDeposit - deposit);
        });
}

void Repo::returnCylinders(qint64 customerId, qint64 typeId, qint64 qty, const QString& note,
                           double depositRefund, const QString& uid) {
    checkNumbers({qty}, {depositRefund});
    const QString at = now();
    const QString ret = QStringLiteral("return");
    const QString returnUid = uidOr(uid);
    writeDoc("cylinder_returns", returnUid, [&](SQLite::Database& tx) {
        // Empties of a hidden type still come back: the customer holds them all the same.
        requireCustomer(tx, customerId);
        requireType(tx, typeId, QString(), false);
        addHeld(tx, customerId, typeId, -qty, ret, at, -depositRefund);
        exec(tx, "UPDATE cylinder_types SET empty_qty = empty_qty + ? WHERE id = ?", {qty, typeId});
        insert(tx, "cylinder_returns",
               {{"customer_id", customerId},
                {"type_id", typeId},
                {"qty", qty},
                {"deposit_refund", depositRefund},
                {"date", at},
                {"note", note},
                {"uid", returnUid}});
        move(tx, typeId, 0, qty, ret, at, QStringLiteral("C") + QString::number(customerId));
    });
}

}  // namespace tankora
