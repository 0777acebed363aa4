// tankora_bench_stock: the stock screens on a large shop, from the request to the
// painted content area, offscreen: the stock screen with every type, the stock history
// of the 300 newest moves, and the history's export of every move to an Excel file
// (with the longest pause of the event loop while it runs: the window's responsiveness).
//
//   tankora_bench_stock --shop=<data folder of tankora_shopgen> [Google Benchmark options]
//
// The shop is copied first; nothing here writes to it.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/repo.h"
#include "services/exporter.h"
#include "ui/export_ui.h"
#include "ui/shared.h"
#include "ui/stock/stock_moves_page.h"
#include "ui/stock/stock_page.h"
#include "widgets/style.h"

using namespace tankora;

namespace {

// Runs the event loop until `done` holds (at most 60 s); returns the longest time in
// milliseconds between two turns of the loop.
template <class F>
qint64 spinUntil(F done) {
    QElapsedTimer t;
    t.start();
    qint64 last = 0;
    qint64 worst = 0;
    while (!done() && t.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 now = t.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    }
    if (!done()) std::abort();
    return worst;
}

// The shell's content area, at the main window's size less the sidebar and top bar.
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
        std::fprintf(stderr, "usage: tankora_bench_stock --shop=<folder>\n");
        return 1;
    }
    QDir().mkpath(work.path() + QStringLiteral("/data"));
    if (!QFile::copy(shop + QStringLiteral("/data/tankora.db"),
                     work.path() + QStringLiteral("/data/tankora.db"))) {
        std::fprintf(stderr, "no shop at %s\n", qPrintable(shop));
        return 1;
    }
    qputenv("TANKORA_DATA_DIR", work.path().toLocal8Bit());
    style::apply(qapp);
    AppState app;
    app.loadNow();
    DataBus bus;
    Area area;
    shared::publish(&area.win, &app, &bus, nullptr);
    AsyncViewBase::setDefaultBus(&bus);
    std::printf("shop: %lld types, %lld stock moves\n", qint64(Repo::types(false).size()),
                qint64(Repo::stockMoves(StockMovesPage::kExportLimit).size()));

    benchmark::RegisterBenchmark("screen/stock",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         auto* page = new StockPage(SectionPage::Bar::plain);
                                         area.put(page);
                                         spinUntil([&] { return page->loaded(); });
                                         area.paint();
                                         state.PauseTiming();
                                         delete page;
                                         state.ResumeTiming();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::RegisterBenchmark("screen/stock_history",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         auto* page = new StockMovesPage;
                                         area.put(page);
                                         spinUntil([&] { return page->view()->isLoaded(); });
                                         area.paint();
                                         state.PauseTiming();
                                         delete page;
                                         state.ResumeTiming();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    const QString file = work.path() + QStringLiteral("/moves.xlsx");
    benchmark::RegisterBenchmark(
        "screen/stock_history_export_all",
        [&](benchmark::State& state) {
            auto* page = new StockMovesPage;
            area.put(page);
            spinUntil([&] { return page->view()->isLoaded(); });
            page->exportButton()->setSaveTarget(std::make_shared<exporter::FixedPathTarget>(file));
            qint64 worst = 0;
            for (auto _ : state) {
                QFuture<void> done = page->exportButton()->run(QStringLiteral("view"), true);
                worst = std::max(worst, spinUntil([&] { return done.isFinished(); }));
            }
            state.counters["longest_stall_ms"] = double(worst);
            state.counters["file_mb"] = double(QFile(file).size()) / 1e6;
            delete page;
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    AppDb::shutdown();
    return 0;
}
