// tankora_bench_payments: the collection screens on a large shop, from the request to
// the painted window, offscreen: the udhaar section opening on its credit list (every
// customer who owes, with the strip's sum), and the payment history of this month (the
// newest 500 rows and the month's aggregate); beside them the credit filter of
// Repo::customers alone.
//
//   tankora_bench_payments --shop=<data folder of tankora_shopgen> [Google Benchmark options]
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

#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/repo.h"
#include "ui/payments/credit_list.h"
#include "ui/payments/payment_history.h"
#include "ui/payments/payments_page.h"
#include "ui/shared.h"
#include "widgets/async_view.h"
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
        std::fprintf(stderr, "usage: tankora_bench_payments --shop=<folder>\n");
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
    const fmt::DateRange month = fmt::periodRange(Period::month);
    std::printf("shop: %lld customers owe; %lld payments this month\n",
                qint64(Repo::customers(QStringLiteral("udhaar")).size()),
                Repo::paymentTotals(month.from, month.to).count);

    // The credit list's one query alone, on this thread, at the same moment: what the
    // screen adds to it is the rest.
    benchmark::RegisterBenchmark("repo/customers_udhaar",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state)
                                         benchmark::DoNotOptimize(Repo::customers(QStringLiteral("udhaar")));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::RegisterBenchmark("screen/credit_list",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         auto* page = new PaymentsPage(false, 0);
                                         bool shown = false;
                                         QObject::connect(page->creditList()->list(),
                                                          &ListViewBase::rowsShown, page,
                                                          [&] { shown = true; });
                                         AsyncViewBase* strip = page->creditList()->summary();
                                         area.put(page);
                                         // The largest debts and the strip's sum of them all.
                                         spinUntil([&] { return shown && strip->isLoaded(); });
                                         area.paint();
                                         state.PauseTiming();
                                         delete page;
                                         state.ResumeTiming();
                                     }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::RegisterBenchmark(
        "screen/payment_history_month",
        [&](benchmark::State& state) {
            for (auto _ : state) {
                auto* page = new PaymentsPage(false, 1);
                PaymentHistory* h = page->history();
                // What a click on "This month" does, before the first paint.
                h->setPeriod(Period::month);
                bool rows = false;
                bool totals = false;
                QObject::connect(h->list(), &ListViewBase::rowsShown, page, [&] { rows = true; });
                QObject::connect(h->summary(), &AsyncViewBase::applied, page, [&] { totals = true; });
                area.put(page);
                spinUntil([&] { return rows && totals; });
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
