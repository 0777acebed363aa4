// tankora_bench_customers: the customer screens on a large shop, from the request to the
// painted window, offscreen: the customers section opening on its list, a search
// keystroke (after the pause the search box waits for) to the repainted list, and the
// page of the customer with the longest ledger.
//
//   tankora_bench_customers --shop=<data folder of tankora_shopgen> [--summary=<file>]
//                           [Google Benchmark options]
//
// The shop is copied first; nothing here writes to it.
#include <cstdio>
#include <memory>

#include "data/db.h"
#include "data/repo.h"
#include "screen_bench.h"
#include "shop_gen.h"
#include "ui/customers/customer_detail_page.h"
#include "ui/customers/customers_page.h"

using namespace tankora;

int main(int argc, char** argv) {
    bench::ScreenBench run(argc, argv, "tankora_bench_customers");
    if (!run.ok()) return 1;
    const qint64 ledgerCustomer = bench::ledgerCustomerOf(run.dataDir());
    bench::Area area;
    run.publish(&area.win);
    std::printf("shop: %lld customers; ledger customer %lld has %lld lines\n",
                qint64(Repo::customers().size()), ledgerCustomer,
                qint64(Repo::ledger(ledgerCustomer).size()));

    run.add("screen/customers_list", "customers: section opening to painted list", 100,
            [&](benchmark::State& state) {
                for (auto _ : state) {
                    auto* page = new CustomersPage(false);
                    bool shown = false;
                    QObject::connect(page->list(), &ListViewBase::rowsShown, page, [&] { shown = true; });
                    area.put(page);
                    bench::spinUntil([&] { return shown; });
                    area.paint();
                    state.PauseTiming();
                    delete page;
                    state.ResumeTiming();
                }
            });

    {
        // Searches that find some customers and some that find none, in turn.
        const QList<Customer> all = Repo::customers();
        const QStringList texts{all.value(all.size() / 3).name.left(3), QStringLiteral("03"),
                                all.value(all.size() / 2).name.section(QLatin1Char(' '), -1),
                                QStringLiteral("zzq")};
        auto* page = new CustomersPage(false);
        page->hide();
        // The texts by value, as this block ends before the benchmarks run; the turn goes
        // on across runs of the benchmark, since a run starting again on the text the last
        // one ended with would change no query and wait for nothing.
        auto turn = std::make_shared<int>(0);
        run.add(
            "screen/customers_search", "customers: search keystroke to painted list", 100,
            [&area, page, texts, turn](benchmark::State& state) {
                area.put(page);
                int& k = *turn;
                for (auto _ : state) {
                    bool shown = false;
                    auto c =
                        QObject::connect(page->list(), &ListViewBase::rowsShown, page, [&] { shown = true; });
                    // The keystroke once the pause has passed: the query changes.
                    page->list()->setQuery({texts.at(k++ % texts.size()), QStringLiteral("all")});
                    bench::spinUntil([&] { return shown || !page->list()->loader()->errorText().isEmpty(); });
                    if (!shown) {
                        std::fprintf(stderr, "search failed: %s\n",
                                     qPrintable(page->list()->loader()->errorText()));
                        std::abort();
                    }
                    area.paint();
                    QObject::disconnect(c);
                }
                page->hide();
            });
    }

    run.add("screen/customer_detail", "customer page with the longest ledger", 100,
            [&](benchmark::State& state) {
                bench::timeScreen(
                    state, area, [&] { return new CustomerDetailPage(ledgerCustomer); },
                    [](QWidget* p) { return static_cast<CustomerDetailPage*>(p)->loader()->isLoaded(); });
            });

    return run.run();
}
