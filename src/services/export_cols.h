#pragma once
// The column set of every list the shop can download: which columns an exported
// file has, in which order, under which header, and how each cell comes from a
// record. Each set is built afresh when an export runs, so its headers follow the
// language and currency symbol of that moment; the texts its values need are
// taken at that moment too, so the cells can be read on a worker thread.
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

#include "core/strings.h"
#include "data/models.h"
#include "services/exporter.h"

namespace tankora::export_ui {

// ---- Builders -------------------------------------------------------------------

// `label` + " (" + the currency symbol now in force + ")".
QString moneyHeader(const QString& label);

// A text column headed by the text of `key`.
template <typename T>
ExportCol<T> text(const char* key, std::function<QVariant(const T&)> value) {
    return {strings::t(key), std::move(value), ExportKind::text};
}
// A number column under `header`.
template <typename T>
ExportCol<T> number(const QString& header, std::function<QVariant(const T&)> value) {
    return {header, std::move(value), ExportKind::number};
}
// A kilogram column under `header`: a number whose decimals are shown.
template <typename T>
ExportCol<T> kg(const QString& header, std::function<QVariant(const T&)> value) {
    return {header, std::move(value), ExportKind::kg};
}
// A money column headed by moneyHeader(label).
template <typename T>
ExportCol<T> money(const QString& label, std::function<QVariant(const T&)> value) {
    return {moneyHeader(label), std::move(value), ExportKind::money};
}

// The day of a stored date text ("dd MMM yyyy"); empty for an empty text.
QString date(const QString& dbText);
// The time of day of a stored date text ("hh:mm a") when it holds one (longer
// than 15 characters), else empty.
QString time(const QString& dbText);
// "paid" when total - paid <= 0.009, else "partial" when paid > 0.009, else
// "udhaar" (translated).
QString status(const Sale& s);

// ---- The ten column sets ------------------------------------------------------------

QList<ExportCol<Sale>> saleCols();                      // 14 columns
QList<ExportCol<Customer>> customerCols();              // 8
QList<ExportCol<Payment>> paymentCols();                // 8
QList<ExportCol<Purchase>> purchaseCols();              // 8
QList<ExportCol<Supplier>> supplierCols();              // 6
QList<ExportCol<CylType>> stockCols();                  // 11, also the current prices
QList<ExportCol<StockMove>> moveCols();                 // 8
QList<ExportCol<PriceChange>> priceHistoryCols();       // 6
QList<ExportCol<LedgerEntry>> ledgerCols();             // 6
QList<ExportCol<CustomerPriceRow>> specialPriceCols();  // 4

}  // namespace tankora::export_ui
