/*
 * Builds customers, sale lines and sales for tests. Customers, lines and sales go through the
 * repository, so sales get their real side effects. `rawSale` and `rawPayment` instead insert a
 * single bare row with SQL and return its row id. The line helpers read the stored type through
 * `typeOf`, so a line carries the type as it is at the moment the line is built.
 */
#include "support/sale_builder.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "data/db.h"
#include "data/repo.h"
#include "data/row.h"
#include "support/shop_builder.h"

namespace tankora::testing {

namespace {

// An absent id becomes a default-constructed DbValue rather than a number such as 0. That way a
// missing customer, sale or number stays distinguishable from a real id.
DbValue opt(const std::optional<qint64>& v) {
    return v ? DbValue(*v) : DbValue();
}

}  // namespace

qint64 addCustomer(const QString& name, double openingBalance, const QString& type, const QString& phone,
                   const QString& address) {
    Customer c;
    c.name = name;
    c.openingBalance = openingBalance;
    c.type = type;
    c.phone = phone;
    c.address = address;
    return Repo::saveCustomer(c);
}

SaleLine cylLine(qint64 typeId, qint64 qty, qint64 emptyQty, std::optional<double> price) {
    SaleLine l;
    l.type = typeOf(typeId);
    // Without an explicit price the line takes the stored type's price, e.g. a type saved at 3250
    // gives a line priced 3250.
    l.price = price.value_or(l.type.price);
    l.qty = qty;
    l.emptyQty = emptyQty;
    return l;
}

SaleLine gasLine(qint64 typeId, double kg, std::optional<double> price) {
    SaleLine l;
    l.type = typeOf(typeId);
    l.price = price.value_or(l.type.price);
    l.kg = kg;
    return l;
}

qint64 sell(std::optional<qint64> customerId, const QList<SaleLine>& lines, const SaleOpts& o) {
    return Repo::createSale(customerId, o.date, lines, o.method, o.note, o.discount, o.paid, o.chargeDeposit);
}

qint64 rawSale(std::optional<qint64> customerId, const QString& date, double total,
               std::optional<qint64> no) {
    SQLite::Statement st(AppDb::db(),
                         "INSERT INTO sales(customer_id, date, subtotal, total, no) VALUES(?, ?, ?, ?, ?)");
    bindValue(st, 1, opt(customerId));
    bindValue(st, 2, date);
    // Subtotal and total get the same value, so the row carries no discount.
    bindValue(st, 3, total);
    bindValue(st, 4, total);
    bindValue(st, 5, opt(no));
    st.exec();
    // The id of the row just inserted on this same connection, read right after `exec`.
    return AppDb::db().getLastInsertRowid();
}

qint64 rawPayment(std::optional<qint64> customerId, const QString& date, double amount,
                  std::optional<qint64> saleId, std::optional<qint64> no, const QString& method) {
    SQLite::Statement st(
        AppDb::db(),
        "INSERT INTO payments(customer_id, sale_id, date, amount, method, no) VALUES(?, ?, ?, ?, ?, ?)");
    bindValue(st, 1, opt(customerId));
    bindValue(st, 2, opt(saleId));
    bindValue(st, 3, date);
    bindValue(st, 4, amount);
    bindValue(st, 5, method);
    bindValue(st, 6, opt(no));
    st.exec();
    return AppDb::db().getLastInsertRowid();
}

}  // namespace tankora::testing
