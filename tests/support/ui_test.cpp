/*
 * Builds the GUI test fixtures. ShopWindow prepares a fresh shop, its AppState and the publication
 * on the window that screens read, and entryReadingOrder() lists an entry page's Tab stops in
 * reading order.
 */
#include "support/ui_test.h"

#include <QWidget>

#include <algorithm>

#include "support/shop_builder.h"
#include "ui/lock_page.h"
#include "ui/shared.h"

namespace tankora::testing {

ShopWindow::ShopWindow(const AppState::Settings& settings, QSize size) : GuiWindow(size) {
    freshShop();
    app->loadNow();
    // An empty Settings leaves the loaded settings as they were.
    if (!settings.isEmpty()) app->saveNow(settings);
    shared::publish(win.get(), app.get(), nullptr, nullptr);
}

ShopWindow::~ShopWindow() {
    LockScreen::forget();
}

void ShopWindow::publish(DataBus* bus, SyncService* sync) {
    shared::publish(win.get(), app.get(), bus, sync);
}

bool ShopWindow::setPin(const QString& pin) {
    return finished(app->setPin(pin));
}

bool ShopWindow::clearPin() {
    return finished(app->clearPin());
}

QList<QWidget*> entryReadingOrder(QWidget* page, const QString& partyCard) {
    QWidget* party = child<QWidget>(page, partyCard);
    QWidget* payment = child<QWidget>(page, QStringLiteral("paymentPanel"));
    QWidget* save = child<QWidget>(page, QStringLiteral("saveButton"));
    if (!party || !payment || !save) return {};
    QList<QWidget*> cards = page->findChildren<QWidget*>(QStringLiteral("lineCard"));
    // Sorting by y, then x, orders the cards row by row. The stable sort keeps findChildren's
    // order for cards at the same position.
    std::stable_sort(cards.begin(), cards.end(), [](const QWidget* a, const QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    QList<QWidget*> out = readingOrder(party);
    for (QWidget* card : cards) out << readingOrder(card);
    out << readingOrder(payment) << readingOrder(save);
    return out;
}

}  // namespace tankora::testing
