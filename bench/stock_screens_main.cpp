// tankora_bench_stock: the stock screens on a large shop, from the request to the
// painted content area, offscreen: the stock screen with every type, the stock history
// of the 300 newest moves, and the history's export of every move to an Excel file
// (with the longest pause of the event loop while it runs: the window's responsiveness).
//
//   tankora_bench_stock --shop=<data folder of tankora_shopgen> [--summary=<file>]
//                       [Google Benchmark options]
//
// The shop is copied first; nothing here writes to it.
#include <QFile>

#include <algorithm>
#include <cstdio>

#include "data/db.h"
#include "data/repo.h"
#include "screen_bench.h"
#include "services/exporter.h"
#include "ui/export_ui.h"
#include "ui/stock/stock_moves_page.h"
#include "ui/stock/stock_page.h"

using namespace tankora;

int main(int argc, char** argv) {
    bench::ScreenBench run(argc, argv, "tankora_bench_stock");
    if (!run.ok()) return 1;
    bench::Area area;
    run.publish(&area.win);
    std::printf("shop: %lld types, %lld stock moves\n", qint64(Repo::types(false).size()),
                qint64(Repo::stockMoves(StockMovesPage::kExportLimit).size()));

    run.add("screen/stock", "stock screen to painted cards", 100, [&](benchmark::State& state) {
        bench::timeScreen(
            state, area, [] { return new StockPage(SectionPage::Bar::plain); },
            [](QWidget* p) { return static_cast<StockPage*>(p)->loaded(); });
    });

    run.add("screen/stock_history", "stock history (300 newest moves) to painted list", 100,
            [&](benchmark::State& state) {
                bench::timeScreen(
                    state, area, [] { return new StockMovesPage; },
                    [](QWidget* p) { return static_cast<StockMovesPage*>(p)->view()->isLoaded(); });
            });

    const QString file = run.dataDir() + QStringLiteral("/moves.xlsx");
    run.add("screen/stock_history_export_all", "stock history's Excel export of every move", 0,
            [&](benchmark::State& state) {
                auto* page = new StockMovesPage;
                area.put(page);
                bench::spinUntil([&] { return page->view()->isLoaded(); });
                page->exportButton()->setSaveTarget(std::make_shared<exporter::FixedPathTarget>(file));
                qint64 worst = 0;
                for (auto _ : state) {
                    QFuture<void> done = page->exportButton()->run(QStringLiteral("view"), true);
                    worst = std::max(worst, bench::spinUntil([&] { return done.isFinished(); }, 60000));
                }
                state.counters["longest_stall_ms"] = double(worst);
                state.counters["file_mb"] = double(QFile(file).size()) / 1e6;
                delete page;
            })
        ->Iterations(3);

    return run.run();
}
