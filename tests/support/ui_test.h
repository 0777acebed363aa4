#pragma once
// The GUI fixture of ui/ tests: a GuiWindow over a fresh shop, with the shop's AppState
// published on the window the way the root view publishes it, so screens built for it
// find their settings.
#include <memory>

#include "data/app_state.h"
#include "support/gui_test.h"

namespace tankora {
class DataBus;
class SyncService;
}  // namespace tankora

namespace tankora::testing {

// A fresh shop (support/shop_builder.h freshShop), its settings loaded and `settings`
// saved over them, published on the hidden window with no DataBus and no SyncService.
// Build the first page with `app`, then open() it. Ends any overlay lock a test left.
struct ShopWindow : GuiWindow {
    explicit ShopWindow(const AppState::Settings& settings = {}, QSize size = kWindowSize);
    ~ShopWindow() override;

    // Publishes `app` again, now with `bus` and `sync`, for screens that follow them.
    void publish(DataBus* bus, SyncService* sync);
    // Sets or clears the PIN and waits until it is stored; false when that took too
    // long. Use as QVERIFY(w.setPin(...)).
    [[nodiscard]] bool setPin(const QString& pin);
    [[nodiscard]] bool clearPin();

    std::unique_ptr<AppState> app = std::make_unique<AppState>();
};

// The Tab stops of an entry screen (a new sale, a new purchase) as it reads: those of the
// party card named `partyCard`, then of each line card ("lineCard") row by row and left to
// right, each card read on its own, then of the payment panel ("paymentPanel") and of the
// save button ("saveButton"). Empty (and the test failed) when a part is missing.
QList<QWidget*> entryReadingOrder(QWidget* page, const QString& partyCard);

}  // namespace tankora::testing
