// tankora_bench_sales: the selling screens on a large shop, offscreen, from the request
// to the painted window: F2 to a new-sale form ready for input, a quantity change to the
// repainted totals, a save to the sale's detail painted (the durable commit included),
// and the sales list of this month with its period figures.
//
//   tankora_bench_sales --shop=<data folder of tankora_shopgen> [Google Benchmark options]
//
// The shop is copied first; the saves land in the copy only.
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
#include "ui/sales/new_sale_page.h"
#include "ui/sales/sale_detail_page.h"
#include "ui/sales/sales_page.h"
#include "ui/shared.h"
#include "widgets/choosers.h"
#include "widgets/nav.h"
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

// The shell's content area (the main window less the sidebar and the top bar): a
// navigator, as the shell's content is, so a save can replace its screen.
struct Area {
    QWidget win;
    Navigator* nav;
    Area() {
        win.resize(1040, 736);
        auto* lay = new QVBoxLayout(&win);
        lay->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator;
        lay->addWidget(nav);
        nav->push(new QWidget);
        win.show();
    }
    void paint() {
        QImage img = win.grab().toImage();
        benchmark::DoNotOptimize(img);
    }
};

// The first cylinder line with stock to sell.
int sellableLine(const NewSalePage* page) {
    const QList<SaleLine> lines = page->draft().lines;
    for (int i = 0; i < lines.size(); ++i)
        if (!lines[i].type.byKg() && lines[i].type.fullQty > 10) return i;
    return -1;
}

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
        std::fprintf(stderr, "usage: tankora_bench_sales --shop=<folder>\n");
        return 1;
    }
    QDir().mkpath(work.path() + QStringLiteral("/data"));
    if (!QFile::copy(shop + QStringLiteral("/data/tankora.db"),
                     work.path() + QStringLiteral("/data/tankora.db"))) {
        std::fprintf(stderr, "no shop at %s\n", qPrintable(shop));
        return 1;
    }
    // The saves write to the copy, whatever the permissions of the original.
    QFile(work.path() + QStringLiteral("/data/tankora.db"))
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qputenv("TANKORA_DATA_DIR", work.path().toLocal8Bit());
    style::apply(qapp);
    AppState app;
    app.loadNow();
    DataBus bus;
    Area area;
    shared::publish(&area.win, &app, &bus, nullptr);
    AsyncViewBase::setDefaultBus(&bus);
    Repo::installHook(&bus, [&bus] { bus.bump(); });
    // Enough full cylinders of one type for every save the run makes, bought as the shop
    // would (in the copy only).
    for (const CylType& t : Repo::types(true)) {
        if (t.byKg()) continue;
        PurchaseLine l;
        l.type = t;
        l.price = t.purchasePrice;
        l.qty = 100000;
        Repo::createPurchase(QDateTime::currentDateTime().addDays(-40), {l}, QStringLiteral("cash"),
                             QString(), std::nullopt, 0);
        break;
    }
    const fmt::DateRange month = fmt::periodRange(Period::month);
    std::printf("shop: %lld sales this month\n", qint64(Repo::saleTotals(month.from, month.to).count));

    benchmark::RegisterBenchmark("screen/new_sale_open",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         auto* page = new NewSalePage();
                                         area.nav->push(page);
                                         spinUntil([&] { return page->loaded(); });
                                         area.paint();
                                         state.PauseTiming();
                                         area.nav->popToFirst();
                                         QCoreApplication::processEvents();
                                         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                                         state.ResumeTiming();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    // The page is made when the benchmark runs: the open benchmark before it pops and
    // deletes every page pushed on the navigator.
    benchmark::RegisterBenchmark("screen/new_sale_keystroke",
                                 [&](benchmark::State& state) {
                                     auto* page = new NewSalePage();
                                     area.nav->push(page);
                                     spinUntil([&] { return page->loaded(); });
                                     const int line = sellableLine(page);
                                     int k = 0;
                                     for (auto _ : state) {
                                         // What a typed count does: the line and every figure
                                         // change, then a paint.
                                         page->setQty(line, 1 + k++ % 9);
                                         area.paint();
                                     }
                                     area.nav->popToFirst();
                                     QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::RegisterBenchmark("screen/new_sale_save",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         state.PauseTiming();
                                         area.nav->popToFirst();
                                         // processEvents leaves deleteLater to an outer loop: without
                                         // this every detail page of an earlier save would live on and
                                         // reload on each new sale.
                                         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                                         auto* page = new NewSalePage();
                                         area.nav->push(page);
                                         spinUntil([&] { return page->loaded(); });
                                         page->setQty(sellableLine(page), 1);
                                         QCoreApplication::processEvents();
                                         state.ResumeTiming();
                                         page->save();
                                         SaleDetailPage* detail = nullptr;
                                         spinUntil([&] {
                                             detail = qobject_cast<SaleDetailPage*>(area.nav->top());
                                             return detail && detail->loader()->isLoaded();
                                         });
                                         area.paint();
                                     }
                                     area.nav->popToFirst();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::RegisterBenchmark("screen/sales_list_month",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         auto* page = new SalesPage(false);
                                         page->list()->setFilter(Period::month);
                                         page->periodBar()->setSelected(Period::month);
                                         bool shown = false;
                                         QObject::connect(page->list(), &ListViewBase::rowsShown, page,
                                                          [&] { shown = true; });
                                         area.nav->push(page);
                                         spinUntil([&] { return shown && page->summary()->isLoaded(); });
                                         area.paint();
                                         state.PauseTiming();
                                         area.nav->popToFirst();
                                         QCoreApplication::processEvents();
                                         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                                         state.ResumeTiming();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Repo::installHook(&bus, {});
    AppDb::shutdown();
    return 0;
}
