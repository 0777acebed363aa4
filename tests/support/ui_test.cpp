#include "support/ui_test.h"

#include "support/shop_builder.h"
#include "ui/lock_page.h"
#include "ui/shared.h"

namespace tankora::testing {

ShopWindow::ShopWindow(const AppState::Settings& settings, QSize size) : GuiWindow(size) {
    freshShop();
    app->loadNow();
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

}  // namespace tankora::testing
