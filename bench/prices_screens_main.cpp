// tankora_bench_prices: the prices section on a large shop, from the request to the
// painted window, offscreen: the section opening on its current prices, the price
// history tab opening on its newest 500 changes, a type chip chosen on it, and the
// special-prices tab with 1,000 special prices.
//
//   tankora_bench_prices --shop=<data folder of tankora_shopgen> [--summary=<file>]
//                        [Google Benchmark options]
//
// The shop is copied first; the special prices are written into the copy only.
#include <cstdio>

#include "data/db.h"
#include "data/repo.h"
#include "screen_bench.h"
#include "ui/prices/current_prices_tab.h"
#include "ui/prices/price_history_tab.h"
#include "ui/prices/prices_page.h"
#include "ui/prices/special_prices_tab.h"

using namespace tankora;

namespace {

constexpr int kSpecialPrices = 1000;

bool currentLoaded(QWidget* p) {
    return static_cast<PricesPage*>(p)->currentTab()->view()->isLoaded();
}

}  // namespace

int main(int argc, char** argv) {
    bench::ScreenBench run(argc, argv, "tankora_bench_prices");
    if (!run.ok()) return 1;
    bench::Area area;
    run.publish(&area.win);

    // Special prices for the first customers, every type in turn.
    const QList<CylType> types = Repo::types();
    const QList<Customer> customers = Repo::customers();
    for (int i = 0; i < kSpecialPrices && !types.isEmpty() && i < customers.size(); ++i)
        Repo::setCustomerPrice(*customers[i].id, *types[i % types.size()].id, 1000 + i);
    std::printf("shop: %lld types, %lld price changes, %lld special prices\n", qint64(types.size()),
                qint64(Repo::priceHistory(1000000).size()), qint64(Repo::allCustomerPrices().size()));

    run.add("screen/prices_current", "prices: section opening on current prices", 100,
            [&](benchmark::State& state) {
                bench::timeScreen(
                    state, area, [] { return new PricesPage; }, &currentLoaded);
            });

    // A tab of a settled page: the page is made outside the time.
    const auto timeTab = [&area](benchmark::State& state, int tab, bool (*tabLoaded)(PricesPage*)) {
        for (auto _ : state) {
            state.PauseTiming();
            auto* page = new PricesPage;
            area.put(page);
            bench::spinUntil([&] { return currentLoaded(page); });
            state.ResumeTiming();
            page->openTab(tab);
            bench::spinUntil([&] { return tabLoaded(page); });
            area.paint();
            state.PauseTiming();
            delete page;
            state.ResumeTiming();
        }
    };

    run.add("screen/prices_history", "prices: history tab (newest 500) to painted list", 100,
            [&](benchmark::State& state) {
                timeTab(state, 1, [](PricesPage* p) { return p->historyTab()->listView()->isLoaded(); });
            });

    {
        auto* page = new PricesPage;
        page->hide();
        run.add("screen/prices_history_chip", "prices: a type chip on the history to painted list", 100,
                [&, page](benchmark::State& state) {
                    area.put(page);
                    page->openTab(1);
                    PriceHistoryTab* tab = page->historyTab();
                    bench::spinUntil([&] { return tab->listView()->isLoaded(); });
                    int k = 0;
                    for (auto _ : state) {
                        // All types, then each type in turn.
                        const std::optional<qint64> f =
                            k % (types.size() + 1) == 0 ? std::nullopt : types[k % (types.size() + 1) - 1].id;
                        ++k;
                        const int before = tab->listView()->serial();
                        bool applied = false;
                        auto c = QObject::connect(tab->listView(), &AsyncViewBase::applied, page,
                                                  [&] { applied = true; });
                        tab->setFilter(f);
                        bench::spinUntil([&] { return applied || tab->listView()->serial() == before; });
                        area.paint();
                        QObject::disconnect(c);
                    }
                    page->hide();
                });
    }

    run.add("screen/prices_special", "prices: special-prices tab (1,000) to painted list", 100,
            [&](benchmark::State& state) {
                timeTab(state, 2, [](PricesPage* p) { return p->specialTab()->view()->isLoaded(); });
            });

    return run.run();
}
