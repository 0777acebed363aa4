// tankora_bench_sales: the selling screens on a large shop, offscreen, from the request
// to the painted window: F2 to a new-sale form ready for input, a quantity change to the
// repainted totals, a save to the sale's detail painted (the durable commit included),
// and the sales list of this month with its period figures.
//
//   tankora_bench_sales --shop=<data folder of tankora_shopgen> [--summary=<file>]
//                       [Google Benchmark options]
//
// The shop is copied first; the saves land in the copy only.
#include <QVBoxLayout>

#include <cstdio>

#include "data/db.h"
#include "data/repo.h"
#include "screen_bench.h"
#include "ui/sales/new_sale_page.h"
#include "ui/sales/sale_detail_page.h"
#include "ui/sales/sales_page.h"
#include "widgets/choosers.h"
#include "widgets/nav.h"

using namespace tankora;

namespace {

// The shell's content area (the main window less the sidebar and the top bar): a
// navigator, as the shell's content is, so a save can replace its screen.
struct Area {
    bench::Area area;
    Navigator* nav;
    Area() {
        nav = new Navigator;
        area.put(nav);
        nav->push(new QWidget);
    }
    void paint() { area.paint(); }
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
    bench::ScreenBench run(argc, argv, "tankora_bench_sales");
    if (!run.ok()) return 1;
    Area area;
    run.publish(&area.area.win);
    DataBus& bus = run.bus();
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

    run.add("screen/new_sale_open", "F2 to a new-sale form ready for input", 100,
            [&](benchmark::State& state) {
                for (auto _ : state) {
                    auto* page = new NewSalePage();
                    area.nav->push(page);
                    bench::spinUntil([&] { return page->loaded(); });
                    area.paint();
                    state.PauseTiming();
                    area.nav->popToFirst();
                    QCoreApplication::processEvents();
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    state.ResumeTiming();
                }
            });

    // The page is made when the benchmark runs: the open benchmark before it pops and
    // deletes every page pushed on the navigator.
    run.add("screen/new_sale_keystroke", "new sale: a typed count to repainted totals", 100,
            [&](benchmark::State& state) {
                auto* page = new NewSalePage();
                area.nav->push(page);
                bench::spinUntil([&] { return page->loaded(); });
                const int line = sellableLine(page);
                int k = 0;
                for (auto _ : state) {
                    // What a typed count does: the line and every figure change, then a paint.
                    page->setQty(line, 1 + k++ % 9);
                    area.paint();
                }
                area.nav->popToFirst();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            });

    run.add("screen/new_sale_save", "new sale: save to the painted sale (durable commit)", 100,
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
                    bench::spinUntil([&] { return page->loaded(); });
                    page->setQty(sellableLine(page), 1);
                    QCoreApplication::processEvents();
                    state.ResumeTiming();
                    page->save();
                    SaleDetailPage* detail = nullptr;
                    bench::spinUntil([&] {
                        detail = qobject_cast<SaleDetailPage*>(area.nav->top());
                        return detail && detail->loader()->isLoaded();
                    });
                    area.paint();
                }
                area.nav->popToFirst();
            });

    run.add("screen/sales_list_month", "sales list of this month with its figures", 100,
            [&](benchmark::State& state) {
                for (auto _ : state) {
                    auto* page = new SalesPage(false);
                    page->list()->setFilter(Period::month);
                    page->periodBar()->setSelected(Period::month);
                    bool shown = false;
                    QObject::connect(page->list(), &ListViewBase::rowsShown, page, [&] { shown = true; });
                    area.nav->push(page);
                    bench::spinUntil([&] { return shown && page->summary()->isLoaded(); });
                    area.paint();
                    state.PauseTiming();
                    area.nav->popToFirst();
                    QCoreApplication::processEvents();
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    state.ResumeTiming();
                }
            });

    const int code = run.run();
    Repo::installHook(&bus, {});
    return code;
}
