#include "ui/pages.h"

#include "core/strings.h"
#include "sync/api_client.h"
#include "ui/customers/customer_form_page.h"
#include "ui/customers/customers_page.h"
#include "ui/dashboard/dashboard_page.h"
#include "ui/placeholder_page.h"
#include "ui/prices/prices_page.h"
#include "ui/purchases/new_purchase_page.h"
#include "ui/purchases/purchases_page.h"
#include "ui/suppliers/suppliers_page.h"
#include "widgets/button.h"
#include "widgets/cards.h"
#include "widgets/click.h"
#include "widgets/dialog_frame.h"
#include "widgets/dialogs.h"
#include "widgets/nav.h"
#include "widgets/paint_util.h"

namespace tankora::pages {
namespace {

using Bar = PlaceholderPage::Bar;

QWidget* placeholder(const char* titleKey, Bar bar) {
    return new PlaceholderPage(titleKey, bar);
}

}  // namespace

QWidget* dashboard() {
    return new DashboardPage;
}
QWidget* customers(bool ownPage) {
    return new CustomersPage(ownPage);
}
QWidget* sales(bool ownPage) {
    return placeholder("sales", ownPage ? Bar::back : Bar::none);
}
QWidget* payments(bool ownPage, int tab) {
    auto* page = placeholder("udhaar_payments", ownPage ? Bar::back : Bar::none);
    page->setProperty("tab", tab);
    return page;
}

QWidget* stock() {
    return placeholder("stock_cylinders", Bar::plain);
}
QWidget* purchases() {
    return new PurchasesPage;
}
QWidget* suppliers() {
    return new SuppliersPage(SectionPage::Bar::plain);
}
QWidget* prices() {
    return new PricesPage;
}
QWidget* settings() {
    return placeholder("settings", Bar::plain);
}
QWidget* syncPage(bool fromSetup) {
    // From setup and from the top bar's chip it lies on top of another screen.
    auto* page = placeholder("online_sync", Bar::back);
    page->setProperty("fromSetup", fromSetup);
    return page;
}

QWidget* newSale(std::optional<qint64> customerId) {
    auto* page = placeholder("new_sale", Bar::back);
    if (customerId) page->setProperty("customerId", *customerId);
    return page;
}
QWidget* customerForm() {
    return new CustomerFormPage();
}
QWidget* receivePayment(std::optional<qint64> customerId) {
    auto* page = placeholder("receive_payment", Bar::back);
    if (customerId) page->setProperty("customerId", *customerId);
    return page;
}
QWidget* newPurchase(std::optional<qint64> supplierId) {
    return new NewPurchasePage(supplierId);
}

SupportInfo::ConfigFetch supportFetch() {
    return [] { return ApiClient(ApiClient::builtInBase()).get(QStringLiteral("/public/config")); };
}
QWidget* saleDetail(qint64 saleId) {
    auto* page = placeholder("sale", Bar::back);
    page->setProperty("saleId", saleId);
    return page;
}

namespace {

// A sheet whose screen is not in this build yet.
void comingSoonSheet(QWidget* ctx, const char* titleKey, const char* name) {
    DialogFrame::Options o;
    o.titleSize = 18;
    auto* frame = new DialogFrame(strings::t(titleKey), o);
    frame->setObjectName(QLatin1String(name));
    frame->addWidget(new EmptyState(icons::support_agent, strings::t("screen_coming_soon")));
    Button* ok = frame->addButton(Button::Kind::filled, strings::t("ok"));
    ok->setObjectName(QStringLiteral("okButton"));
    common::onClick(ok, frame, [frame] { frame->close(); });
    frame->open(ctx);
}

}  // namespace

void showPayment(QWidget* ctx, qint64 paymentId) {
    (void)paymentId;
    comingSoonSheet(ctx, "payment", "paymentSheet");
}

void showSupport(QWidget* ctx) {
    // Every opening asks the service again.
    (void)SupportInfo::refresh(supportFetch(), true);
    comingSoonSheet(ctx, "help_support", "supportSheet");
}

}  // namespace tankora::pages
