#pragma once
// The one place where the shell, the root view and first-run setup get the screens of
// the other screen families. Each function builds a new page.
#include <QWidget>

#include "services/support_info.h"

#include <optional>

namespace tankora::pages {

// Section pages. `ownPage` false: embedded in the shell's section frame (no app bar of
// its own); true: a page with its own app bar, as the dashboard opens it.
QWidget* dashboard();
QWidget* customers(bool ownPage);
QWidget* sales(bool ownPage);
// `tab` 0: the credit list first; 1: the payment history (on today's payments).
QWidget* payments(bool ownPage, int tab = 0);
// These bring their own app bars; `onTop` when another screen opens them with nav::push,
// which gives the bar its back arrow.
QWidget* stock(bool onTop = false);
QWidget* purchases();
QWidget* suppliers();
QWidget* prices(bool onTop = false);
QWidget* settings();
// The sync screen; `fromSetup` when opened from first-run setup; `onTop` when it opens
// over another screen (a back arrow), false as the shell's own section.
QWidget* syncPage(bool fromSetup, bool onTop = true);

// Screens opened on top of a section page.
QWidget* newSale(std::optional<qint64> customerId = std::nullopt);
QWidget* customerForm();    // an empty customer form
// The receive-payment form, for the given customer or with none chosen.
QWidget* receivePayment(std::optional<qint64> customerId = std::nullopt);
// The new-purchase screen, with the supplier already chosen when given.
QWidget* newPurchase(std::optional<qint64> supplierId = std::nullopt);
QWidget* saleDetail(qint64 saleId);
// The payment sheet of one received payment, over the whole window of `ctx`.
void showPayment(QWidget* ctx, qint64 paymentId);

// The support contact sheet, over the whole window of `ctx`.
void showSupport(QWidget* ctx);
// The support contact's request to the online service's built-in address.
SupportInfo::ConfigFetch supportFetch();

}  // namespace tankora::pages
