// tankora_bench_screens: the buying screens on a large shop, timed from the moment the
// page is made (what a section click does) until its loaded content has been painted.
//
//   tankora_bench_screens --shop=<data folder of tankora_shopgen> [Google Benchmark options]
//
// The shop is copied first. Runs offscreen; each iteration builds the page afresh in a
// window of the app's size, waits for its loader, then paints it (QWidget::grab).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/repo.h"
#include "data/repo_sql.h"
#include "ui/purchases/purchases_page.h"
#include "ui/shared.h"
#include "ui/suppliers/supplier_detail_page.h"
#include "ui/suppliers/suppliers_page.h"
#include "widgets/async_view.h"
#include "widgets/list_view.h"
#include "widgets/nav.h"

using namespace tankora;

namespace {

QString g_shop;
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
        if (!QTest::qWaitFor([&] { return ready(page); }, 20000)) {
            state.SkipWithError("the page never loaded");
            return;
        }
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
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QStringLiteral("--shop="))) g_shop = a.mid(7);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    if (!work.isValid() || g_shop.isEmpty()) {
        std::fprintf(stderr, "usage: tankora_bench_screens --shop=<folder>\n");
        return 1;
    }
    QDir().mkpath(work.path() + QStringLiteral("/data"));
    if (!QFile::copy(g_shop + QStringLiteral("/data/tankora.db"),
                     work.path() + QStringLiteral("/data/tankora.db"))) {
        std::fprintf(stderr, "no shop at %s\n", qPrintable(g_shop));
        return 1;
    }
    qputenv("TANKORA_DATA_DIR", work.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    AppState state;
    state.loadNow();
    DataBus bus;
    auto root = std::make_unique<QWidget>();
    shared::publish(root.get(), &state, &bus, nullptr);
    AsyncViewBase::setDefaultBus(&bus);
    {
        const auto r = repo_sql::firstRow(AppDb::db(),
                                          "SELECT supplier_id FROM purchases WHERE supplier_id IS NOT NULL "
                                          "GROUP BY supplier_id ORDER BY COUNT(*) DESC LIMIT 1");
        if (r) g_busiestSupplier = r->integer("supplier_id");
    }
    std::printf("busiest supplier %lld: %lld ledger lines\n", g_busiestSupplier,
                qint64(Repo::supplierLedger(g_busiestSupplier).size()));

    benchmark::RegisterBenchmark(
        "screens/suppliers_list",
        [](benchmark::State& s) {
            timePage(
                s, [] { return new SuppliersPage(); },
                [](QWidget* p) { return listLoaded(static_cast<SuppliersPage*>(p)->list()); });
        })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "screens/purchases_list_month",
        [](benchmark::State& s) {
            timePage(
                s, [] { return new PurchasesPage(); },
                [](QWidget* p) {
                    auto* page = static_cast<PurchasesPage*>(p);
                    auto* summary = page->findChild<AsyncViewBase*>(QStringLiteral("purchaseSummary"));
                    return listLoaded(page->list()) && summary && summary->isLoaded();
                });
        })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "screens/supplier_busiest",
        [](benchmark::State& s) {
            timePage(
                s, [] { return new SupplierDetailPage(g_busiestSupplier); },
                [](QWidget* p) { return static_cast<SupplierDetailPage*>(p)->loader()->isLoaded(); });
        })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
