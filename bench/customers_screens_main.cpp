// tankora_bench_customers: the customer screens on a large shop, from the request to the
// painted window, offscreen: the customers section opening on its list, a search
// keystroke (after the pause the search box waits for) to the repainted list, and the
// page of the customer with the longest ledger.
//
//   tankora_bench_customers --shop=<data folder of tankora_shopgen> [Google Benchmark options]
//
// The shop is copied first; nothing here writes to it.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/repo.h"
#include "shop_gen.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/customers/customers_page.h"
#include "ui/shared.h"
#include "widgets/style.h"

using namespace tankora;

namespace {

// Runs the event loop until `done` holds (at most 30 s).
template <class F>
void spinUntil(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!done()) std::abort();
}

// The shell's content area: where a section page shows, at the main window's size less
// the sidebar and the top bar.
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
    // What the screen shows, painted.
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
        std::fprintf(stderr, "usage: tankora_bench_customers --shop=<folder>\n");
        return 1;
    }
    QDir().mkpath(work.path() + QStringLiteral("/data"));
    if (!QFile::copy(shop + QStringLiteral("/data/tankora.db"), work.path() + QStringLiteral("/data/tankora.db"))) {
        std::fprintf(stderr, "no shop at %s\n", qPrintable(shop));
        return 1;
    }
    qputenv("TANKORA_DATA_DIR", work.path().toLocal8Bit());
    style::apply(qapp);
    const qint64 ledgerCustomer = bench::ledgerCustomerOf(work.path());
    AppState app;
    app.loadNow();
    DataBus bus;
    Area area;
    shared::publish(&area.win, &app, &bus, nullptr);
    AsyncViewBase::setDefaultBus(&bus);
    std::printf("shop: %lld customers; ledger customer %lld has %lld lines\n", qint64(Repo::customers().size()),
                ledgerCustomer, qint64(Repo::ledger(ledgerCustomer).size()));

    benchmark::RegisterBenchmark("screen/customers_list", [&](benchmark::State& state) {
        for (auto _ : state) {
            auto* page = new CustomersPage(false);
            bool shown = false;
            QObject::connect(page->list(), &ListViewBase::rowsShown, page, [&] { shown = true; });
            area.put(page);
            spinUntil([&] { return shown; });
            area.paint();
            state.PauseTiming();
            delete page;
            state.ResumeTiming();
        }
    })->Unit(benchmark::kMillisecond)->UseRealTime();

    {
        // Searches that find some customers and some that find none, in turn.
        const QList<Customer> all = Repo::customers();
        const QStringList texts{all.value(all.size() / 3).name.left(3), QStringLiteral("03"),
                                all.value(all.size() / 2).name.section(QLatin1Char(' '), -1), QStringLiteral("zzq")};
        auto* page = new CustomersPage(false);
        page->hide();
        // The texts by value, as this block ends before the benchmarks run; the turn goes
        // on across runs of the benchmark, since a run starting again on the text the last
        // one ended with would change no query and wait for nothing.
        auto turn = std::make_shared<int>(0);
        benchmark::RegisterBenchmark(
            "screen/customers_search",
            [&area, page, texts, turn](benchmark::State& state) {
                area.put(page);
                int& k = *turn;
                for (auto _ : state) {
                    bool shown = false;
                    auto c =
                        QObject::connect(page->list(), &ListViewBase::rowsShown, page, [&] { shown = true; });
                    // The keystroke once the pause has passed: the query changes.
                    page->list()->setQuery({texts.at(k++ % texts.size()), QStringLiteral("all")});
                    spinUntil([&] { return shown || !page->list()->loader()->errorText().isEmpty(); });
                    if (!shown) {
                        std::fprintf(stderr, "search failed: %s\n",
                                     qPrintable(page->list()->loader()->errorText()));
                        std::abort();
                    }
                    area.paint();
                    QObject::disconnect(c);
                }
                page->hide();
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    benchmark::RegisterBenchmark("screen/customer_detail",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         auto* page = new CustomerDetailPage(ledgerCustomer);
                                         area.put(page);
                                         spinUntil([&] { return page->loader()->isLoaded(); });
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
