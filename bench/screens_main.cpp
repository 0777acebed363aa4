// tankora_bench_screens: the buying screens on a large shop, timed from the moment the
// page is made (what a section click does) until its loaded content has been painted.
//
//   tankora_bench_screens --shop=<data folder of tankora_shopgen> [--summary=<file>]
//                         [Google Benchmark options]
//
// The shop is copied first. Runs offscreen; each iteration builds the page afresh in a
// window of the app's size, waits for its loader, then paints it (QWidget::grab).
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>
#include <functional>
#include <memory>

#include "data/db.h"
#include "data/repo.h"
#include "data/repo_sql.h"
#include "screen_bench.h"
#include "ui/purchases/purchases_page.h"
#include "ui/suppliers/supplier_detail_page.h"
#include "ui/suppliers/suppliers_page.h"
#include "widgets/async_view.h"
#include "widgets/list_view.h"
#include "widgets/nav.h"

using namespace tankora;

namespace {

qint64 g_busiestSupplier = 0;

// Builds a page in a fresh window, waits until `ready` and paints it; the time of one
// section click to its painted list.
void timePage(benchmark::State& state, const std::function<QWidget*()>& make,
              const std::function<bool(QWidget*)>& ready) {
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto win = std::make_unique<Navigator>();
        win->resize(1280, 800);
        QWidget* page = make();
        win->push(page);
        win->show();
        bench::spinUntil([&] { return ready(page); });
        QPixmap shot = win->grab();
        benchmark::DoNotOptimize(shot);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}

bool listLoaded(ListViewBase* list) {
    return list && list->loader()->isLoaded();
}

}  // namespace

int main(int argc, char** argv) {
    bench::ScreenBench run(argc, argv, "tankora_bench_screens");
    if (!run.ok()) return 1;
    auto root = std::make_unique<QWidget>();
    run.publish(root.get());
    {
        const auto r = repo_sql::firstRow(AppDb::db(),
                                          "SELECT supplier_id FROM purchases WHERE supplier_id IS NOT NULL "
                                          "GROUP BY supplier_id ORDER BY COUNT(*) DESC LIMIT 1");
        if (r) g_busiestSupplier = r->integer("supplier_id");
    }
    std::printf("busiest supplier %lld: %lld ledger lines\n", g_busiestSupplier,
                qint64(Repo::supplierLedger(g_busiestSupplier).size()));

    run.add(
        "screens/suppliers_list", "supplier list to painted list", 100,
        [](benchmark::State& s) {
            timePage(
                s, [] { return new SuppliersPage(); },
                [](QWidget* p) { return listLoaded(static_cast<SuppliersPage*>(p)->list()); });
        },
        bench::ScreenBench::Timing::manual);
    run.add(
        "screens/purchases_list_month", "purchases of this month with the summary", 100,
        [](benchmark::State& s) {
            timePage(
                s, [] { return new PurchasesPage(); },
                [](QWidget* p) {
                    auto* page = static_cast<PurchasesPage*>(p);
                    auto* summary = page->findChild<AsyncViewBase*>(QStringLiteral("purchaseSummary"));
                    return listLoaded(page->list()) && summary && summary->isLoaded();
                });
        },
        bench::ScreenBench::Timing::manual);
    run.add(
        "screens/supplier_busiest", "page of the busiest supplier with its ledger", 100,
        [](benchmark::State& s) {
            timePage(
                s, [] { return new SupplierDetailPage(g_busiestSupplier); },
                [](QWidget* p) { return static_cast<SupplierDetailPage*>(p)->loader()->isLoaded(); });
        },
        bench::ScreenBench::Timing::manual);

    return run.run();
}
