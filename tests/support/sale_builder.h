#pragma once
// Customers and sales for the selling side's repository tests, made through the
// repository itself on top of the shop builder's types.
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include "data/models.h"

namespace tankora::testing {

// A customer saved through Repo::saveCustomer.
qint64 addCustomer(const QString& name, double openingBalance = 0,
                   const QString& type = QStringLiteral("retail"), const QString& phone = QString(),
                   const QString& address = QString());

// A sale line on a type as stored now; price defaults to the type's sale price.
SaleLine cylLine(qint64 typeId, qint64 qty, qint64 emptyQty = 0, std::optional<double> price = {});
// A loose-gas line of `kg` kilograms; price per kg defaults to the type's sale price.
SaleLine gasLine(qint64 typeId, double kg, std::optional<double> price = {});

// The options of a sale beyond its customer and lines.
struct SaleOpts {
    double paid = 0;
    QDateTime date = QDateTime::currentDateTime();
    double discount = 0;
    bool chargeDeposit = true;
    QString method = QStringLiteral("cash");
    QString note;
};
// A sale through Repo::createSale.
qint64 sell(std::optional<qint64> customerId, const QList<SaleLine>& lines, const SaleOpts& opts = {});

// A sale row written straight into the table (no lines, no moves), for balance and
// ledger cases that need exact totals and dates. The number stays NULL unless given.
qint64 rawSale(std::optional<qint64> customerId, const QString& date, double total,
               std::optional<qint64> no = std::nullopt);
// A payment row written straight into the table.
qint64 rawPayment(std::optional<qint64> customerId, const QString& date, double amount,
                  std::optional<qint64> saleId = std::nullopt, std::optional<qint64> no = std::nullopt,
                  const QString& method = QStringLiteral("cash"));

}  // namespace tankora::testing
