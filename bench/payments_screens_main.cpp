// tankora_bench_payments: the collection screens on a large shop, from the request to
// the painted window, offscreen: the udhaar section opening on its credit list (the
// largest debts, at most the list's limit, with the strip's sum of every debt), and the
// payment history of this month (the newest 500 rows and the month's aggregate); beside
// them the credit list's two reads alone.
//
//   tankora_bench_payments --shop=<data folder of tankora_shopgen> [--summary=<file>]
//                          [Google Benchmark options]
//
// The shop is copied first; nothing here writes to it.
#include <cstdio>

#include "core/fmt.h"
#include "data/db.h"
#include "data/repo.h"
#include "screen_bench.h"
#include "ui/payments/credit_list.h"
#include "ui/payments/payment_history.h"
#include "ui/payments/payments_page.h"
#include "widgets/list_view.h"

using namespace tankora;

int main(int argc, char** argv) {
    bench::ScreenBench run(argc, argv, "tankora_bench_payments");
    if (!run.ok()) return 1;
    bench::Area area;
    run.publish(&area.win);
    const fmt::DateRange month = fmt::periodRange(Period::month);
    std::printf("shop: %lld customers owe; %lld payments this month\n",
                qint64(Repo::customers(QStringLiteral("udhaar")).size()),
                Repo::paymentTotals(month.from, month.to).count);

    // The credit list's queries alone, on this thread, at the same moment: what the screen
    // adds to them is the rest. The list reads as many as it shows.
    run.add("repo/customers_udhaar", "credit list's rows alone (`customers`, udhaar, limit 500)", 0,
            [&](benchmark::State& state) {
                for (auto _ : state)
                    benchmark::DoNotOptimize(
                        Repo::customers(QStringLiteral("udhaar"), QString(), ListViewBase::kViewLimit));
            });
    run.add("repo/udhaar_totals", "credit list's strip alone (`udhaarTotals`)", 0,
            [&](benchmark::State& state) {
                for (auto _ : state) benchmark::DoNotOptimize(Repo::udhaarTotals());
            });

    run.add("screen/credit_list", "credit list: section opening to painted list", 100,
            [&](benchmark::State& state) {
                for (auto _ : state) {
                    auto* page = new PaymentsPage(false, 0);
                    bool shown = false;
                    QObject::connect(page->creditList()->list(), &ListViewBase::rowsShown, page,
                                     [&] { shown = true; });
                    AsyncViewBase* strip = page->creditList()->summary();
                    area.put(page);
                    // The largest debts and the strip's sum of them all.
                    bench::spinUntil([&] { return shown && strip->isLoaded(); });
                    area.paint();
                    state.PauseTiming();
                    delete page;
                    state.ResumeTiming();
                }
            });

    run.add("screen/payment_history_month", "payment history of this month to painted list", 100,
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
                    bench::spinUntil([&] { return rows && totals; });
                    area.paint();
                    state.PauseTiming();
                    delete page;
                    state.ResumeTiming();
                }
            });

    return run.run();
}
