/*
 * Hosts three tabs in a stack under a tab bar and builds each tab the first time it is opened. The
 * stack starts with three placeholder widgets, and openTab swaps a placeholder for the real tab on
 * that index's first opening, keeping the tab afterwards. The bar's currentChanged calls openTab,
 * and openTab also sets the bar, so the two stay in step.
 */
#include "ui/prices/prices_page.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/strings.h"
#include "core/theme.h"
#include "ui/prices/current_prices_tab.h"
#include "ui/prices/price_history_tab.h"
#include "ui/prices/special_prices_tab.h"
#include "widgets/page_chrome.h"

namespace tankora {

PricesPage::PricesPage(Bar bar, QWidget* parent) : SectionPage(bar, "prices", parent) {
    setObjectName(QStringLiteral("pricesPage"));
    common::usePageBackground(this);
    auto* body = new QWidget;
    auto* lay = new QVBoxLayout(body);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* band = new QWidget;
    band->setAutoFillBackground(true);
    QPalette p = band->palette();
    p.setColor(QPalette::Window, Qt::white);
    band->setPalette(p);
    auto* bandLay = new QVBoxLayout(band);
    bandLay->setContentsMargins(0, 0, 0, 0);
    tabs_ = new AppTabBar({strings::t("current"), strings::t("history"), strings::t("customer_prices")});
    tabs_->setObjectName(QStringLiteral("pricesTabs"));
    bandLay->addWidget(tabs_);
    lay->addWidget(band);
    stack_ = new QStackedWidget;
    // The placeholders keep indices 0 to 2 valid before any tab exists.
    for (int i = 0; i < 3; ++i) stack_->addWidget(new QWidget);
    lay->addWidget(stack_, 1);
    setBody(body);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int i) { openTab(i); });
    // The connection is made after the bar is filled, so tab 0 is opened here directly.
    openTab(0);
}

void PricesPage::openTab(int index) {
    QWidget* made = nullptr;
    if (index == 0 && !current_) made = current_ = new CurrentPricesTab;
    if (index == 1 && !history_) made = history_ = new PriceHistoryTab;
    if (index == 2 && !special_) made = special_ = new SpecialPricesTab;
    if (made) {
        QWidget* stand = stack_->widget(index);
        // Inserting before removing keeps the indices: the new tab takes `index`, and the
        // placeholder sits at index + 1 until it is removed and freed.
        stack_->insertWidget(index, made);
        stack_->removeWidget(stand);
        stand->deleteLater();
    }
    // The check skips setting the bar again when openTab was called from the bar's own signal.
    if (tabs_->currentIndex() != index) tabs_->setCurrentIndex(index);
    stack_->setCurrentIndex(index);
}

}  // namespace tankora
