#include "ui/pages.h"

#include "core/strings.h"
#include "sync/api_client.h"
#include "ui/customers/customer_form_page.h"
#include "ui/customers/customers_page.h"
#include "ui/dashboard/dashboard_page.h"
#include "ui/payments/payment_sheet.h"
#include "ui/payments/payments_page.h"
#include "ui/payments/receive_payment_page.h"
#include "ui/prices/prices_page.h"
#include "ui/purchases/new_purchase_page.h"
#include "ui/purchases/purchases_page.h"
#include "ui/sales/new_sale_page.h"
#include "ui/sales/sale_detail_page.h"
#include "ui/sales/sales_page.h"
#include "ui/settings/settings_page.h"
#include "ui/settings/support_sheet.h"
#include "ui/stock/stock_page.h"
#include "ui/sync/sync_page.h"
#include "ui/suppliers/suppliers_page.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/click.h"
#include "widgets/dialog_frame.h"
#include "widgets/dialogs.h"
#include "widgets/nav.h"
#include "widgets/paint_util.h"

namespace tankora::pages {

QWidget* dashboard() {
    return new DashboardPage;
}
QWidget* customers(bool ownPage) {
    return new CustomersPage(ownPage);
}
QWidget* sales(bool ownPage) {
    return new SalesPage(ownPage);
}
QWidget* payments(bool ownPage, int tab) {
    return new PaymentsPage(ownPage, tab);
}

QWidget* stock(bool onTop) {
    return new StockPage(onTop ? SectionPage::Bar::back : SectionPage::Bar::plain);
}
QWidget* purchases() {
    return new PurchasesPage;
}
QWidget* suppliers() {
    return new SuppliersPage(SectionPage::Bar::plain);
}
QWidget* prices(bool onTop) {
    return new PricesPage(onTop ? SectionPage::Bar::back : SectionPage::Bar::plain);
}
QWidget* settings() {
    return new SettingsPage;
}
QWidget* syncPage(bool fromSetup, bool onTop) {
    return new SyncPage(fromSetup, onTop);
}

QWidget* newSale(std::optional<qint64> customerId) {
    return new NewSalePage(customerId);
}
QWidget* customerForm() {
    return new CustomerFormPage();
}
QWidget* receivePayment(std::optional<qint64> customerId) {
    return new ReceivePaymentPage(customerId);
}
QWidget* newPurchase(std::optional<qint64> supplierId) {
    return new NewPurchasePage(supplierId);
}

SupportInfo::ConfigFetch supportFetch() {
    return [] { return ApiClient(ApiClient::builtInBase()).get(QStringLiteral("/public/config")); };
}
QWidget* saleDetail(qint64 saleId) {
    return new SaleDetailPage(saleId);
}

void showPayment(QWidget* ctx, qint64 paymentId) {
    payments::showPaymentSheet(ctx, paymentId);
}

void showSupport(QWidget* ctx) {
    support::showSupport(ctx);
}

}  // namespace tankora::pages
