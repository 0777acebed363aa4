// tankora_bench_prices: the prices section on a large shop, from the request to the
// painted window, offscreen: the section opening on its current prices, the price
// history tab opening on its newest 500 changes, a type chip chosen on it, and the
// special-prices tab with 1,000 special prices.
//
//   tankora_bench_prices --shop=<data folder of tankora_shopgen> [Google Benchmark options]
//
// The shop is copied first; the special prices are written into the copy only.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>

#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/repo.h"
#include "ui/prices/current_prices_tab.h"
#include "ui/prices/price_history_tab.h"
#include "ui/prices/prices_page.h"
#include "ui/prices/special_prices_tab.h"
#include "ui/shared.h"
#include "widgets/style.h"

using namespace tankora;

namespace {

constexpr int kSpecialPrices = 1000;

// Runs the event loop until `done` holds (at most 30 s).
template <class F>
void spinUntil(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!done()) std::abort();
}

// The shell's content area at the main window's size less the sidebar and the top bar.
struct Area {
    QWidget win;
    QVBoxLayout* lay;
    Area() {
        win.resize(1040, 736);
        lay = new QVBoxLayout(&win);
        lay->setContentsMargins(0, 0, 0, 0);
        win.show();
    }
    void put(QWidget* w) {
        lay->addWidget(w);
        w->show();
    }
    void paint() {
        QImage img = win.grab().toImage();
        benchmark::DoNotOptimize(img);
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QString shop;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QLatin1String("--shop=")))
            shop = a.mid(7);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir work;
    if (!work.isValid() || shop.isEmpty()) {
        std::fprintf(stderr, "usage: tankora_bench_prices --shop=<folder>\n");
        return 1;
    }
    QDir().mkpath(work.path() + QStringLiteral("/data"));
    if (!QFile::copy(shop + QStringLiteral("/data/tankora.db"),
                     work.path() + QStringLiteral("/data/tankora.db"))) {
        std::fprintf(stderr, "no shop at %s\n", qPrintable(shop));
        return 1;
    }
    // The copy keeps the source's permissions; the special prices are written into it.
    QFile::setPermissions(work.path() + QStringLiteral("/data/tankora.db"),
                          QFile::ReadOwner | QFile::WriteOwner);
    qputenv("TANKORA_DATA_DIR", work.path().toLocal8Bit());
    style::apply(qapp);
    AppState app;
    app.loadNow();
    DataBus bus;
    Area area;
    shared::publish(&area.win, &app, &bus, nullptr);
    AsyncViewBase::setDefaultBus(&bus);

    // Special prices for the first customers, every type in turn.
    const QList<CylType> types = Repo::types();
    const QList<Customer> customers = Repo::customers();
    for (int i = 0; i < kSpecialPrices && !types.isEmpty() && i < customers.size(); ++i)
        Repo::setCustomerPrice(*customers[i].id, *types[i % types.size()].id, 1000 + i);
    std::printf("shop: %lld types, %lld price changes, %lld special prices\n", qint64(types.size()),
                qint64(Repo::priceHistory(1000000).size()), qint64(Repo::allCustomerPrices().size()));

    benchmark::RegisterBenchmark("screen/prices_current",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         auto* page = new PricesPage;
                                         area.put(page);
                                         spinUntil([&] { return page->currentTab()->view()->isLoaded(); });
                                         area.paint();
                                         state.PauseTiming();
                                         delete page;
                                         state.ResumeTiming();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::RegisterBenchmark(
        "screen/prices_history",
        [&](benchmark::State& state) {
            for (auto _ : state) {
                state.PauseTiming();
                auto* page = new PricesPage;
                area.put(page);
                spinUntil([&] { return page->currentTab()->view()->isLoaded(); });
                state.ResumeTiming();
                page->openTab(1);
                spinUntil([&] { return page->historyTab()->listView()->isLoaded(); });
                area.paint();
                state.PauseTiming();
                delete page;
                state.ResumeTiming();
            }
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    {
        auto* page = new PricesPage;
        page->hide();
        benchmark::RegisterBenchmark(
            "screen/prices_history_chip",
            [&, page](benchmark::State& state) {
                area.put(page);
                page->openTab(1);
                PriceHistoryTab* tab = page->historyTab();
                spinUntil([&] { return tab->listView()->isLoaded(); });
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
                    spinUntil([&] { return applied || tab->listView()->serial() == before; });
                    area.paint();
                    QObject::disconnect(c);
                }
                page->hide();
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    benchmark::RegisterBenchmark("screen/prices_special",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         state.PauseTiming();
                                         auto* page = new PricesPage;
                                         area.put(page);
                                         spinUntil([&] { return page->currentTab()->view()->isLoaded(); });
                                         state.ResumeTiming();
                                         page->openTab(2);
                                         spinUntil([&] { return page->specialTab()->view()->isLoaded(); });
                                         area.paint();
                                         state.PauseTiming();
                                         delete page;
                                         state.ResumeTiming();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    AppDb::shutdown();
    return 0;
}
