/*
 * Builds the collections section as a tab bar over one holder widget whose single child is either
 * a CreditList or a PaymentHistory. The constructor adds the Receive action, lays out the tab bar,
 * a divider and the holder, and shows the requested tab. Each later tab change goes through
 * showTab, which deletes the existing child and builds the other one fresh. tab() and the
 * accessors then tell which tab is shown by which pointer is non-null.
 */
#include "ui/payments/payments_page.h"

#include <QApplication>
#include <QPalette>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "ui/payments/credit_list.h"
#include "ui/payments/payment_history.h"
#include "ui/payments/receive_payment_page.h"
#include "widgets/click_row.h"
#include "widgets/nav.h"
#include "widgets/page_chrome.h"

namespace tankora {

PaymentsPage::PaymentsPage(bool ownPage, int tab, QWidget* parent)
    : SectionPage(ownPage, "udhaar_payments", parent) {
    setObjectName(QStringLiteral("paymentsPage"));
    common::usePageBackground(this);
    addAction(icons::payments, strings::t("receive_payment"),
              [this] { nav::push(this, new ReceivePaymentPage()); });

    auto* body = new QWidget;
    auto* lay = new QVBoxLayout(body);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    tabs_ = new AppTabBar({strings::t("udhaar_list"), strings::t("payment_history")});
    tabs_->setObjectName(QStringLiteral("paymentsTabs"));
    lay->addWidget(tabs_);
    lay->addWidget(common::divider());
    holder_ = new QWidget;
    auto* hl = new QVBoxLayout(holder_);
    hl->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(holder_, 1);
    setBody(body);

    // Any value other than 1 falls back to the credit list.
    const int first = tab == 1 ? 1 : 0;
    tabs_->setCurrentIndex(first);
    showTab(first);
    // The signal is connected only after the first showTab, so the initial setCurrentIndex cannot
    // build the tab a second time.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int i) { showTab(i); });
}

void PaymentsPage::showTab(int index) {
    // The tabs keep nothing while hidden: the history opens on today each time.
    const bool hadFocus = holder_->isAncestorOf(QApplication::focusWidget());
    // Both are deleted whichever one is shown, since delete on null does nothing; nulling them
    // afterwards keeps tab() and the accessors in step.
    delete credit_;
    delete history_;
    credit_ = nullptr;
    history_ = nullptr;
    QWidget* w = nullptr;
    if (index == 1)
        w = history_ = new PaymentHistory;
    else
        w = credit_ = new CreditList;
    holder_->layout()->addWidget(w);
    setFocusProxy(w);
    // Focus moves into the new tab only if the old tab held it, and hadFocus was read before the
    // deletion took that focus away.
    if (hadFocus) w->setFocus();
}

}  // namespace tankora
