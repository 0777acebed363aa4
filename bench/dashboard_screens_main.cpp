// tankora_bench_screens: the dashboard as a person meets it on a large shop, in the real
// shell offscreen: from the click on its sidebar row to the painted page, and from a sale
// saved elsewhere (committed, the change hook fired) to the repainted figures.
//
//   tankora_bench_screens --shop=<data folder of tankora_shopgen> [--summary=<file to append to>]
//                         [Google Benchmark options]
//
// The shop is copied first, so the sales saved here never grow it.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/repo.h"
#include "data/repo_run.h"
#include "ui/dashboard/dashboard_page.h"
#include "ui/desktop_shell.h"
#include "ui/shared.h"
#include "widgets/nav.h"
#include "widgets/style.h"

using namespace tankora;

namespace {

struct Screens {
    AppState app;
    DataBus bus;
    QWidget window;
    Navigator* root = nullptr;
    DesktopShell* shell = nullptr;
    QList<SaleLine> lines;

    void setUp() {
        app.loadNow();
        shared::publish(&window, &app, &bus, nullptr);
        Repo::installHook(&bus, [this] { bus.bump(); });
        window.resize(1280, 800);
        auto* lay = new QVBoxLayout(&window);
        lay->setContentsMargins(0, 0, 0, 0);
        root = new Navigator;
        lay->addWidget(root);
        shell = new DesktopShell(&app);
        root->push(shell);
        window.show();
        if (!settle()) std::abort();
        for (const CylType& t : Repo::types()) {
            if (t.byKg() || lines.size() == 2) continue;
            Repo::setStock(*t.id, t.fullQty + 1000000, t.emptyQty, QStringLiteral("benchmark"));
            SaleLine l;
            l.type = t;
            l.price = t.price;
            l.qty = 1;
            l.emptyQty = 1;
            lines.append(l);
        }
        settle();
    }
    DashboardPage* page() const {
        auto* tab = qobject_cast<desktop_shell::TabPage*>(shell->contentNavigator()->top());
        return tab ? qobject_cast<DashboardPage*>(tab->page()) : nullptr;
    }
    // Until the dashboard shows the newest figures, then paints the window once.
    bool settle() {
        QElapsedTimer t;
        t.start();
        for (;;) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            // processEvents leaves deleteLater to the outer loop: the pages the shell let go
            // would live on and reload on every sale.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            follow();
            DashboardPage* p = page();
            if (p && p->view()->isLoaded() && p->view()->data() && !busy(p)) break;
            if (t.elapsed() > 30000) return false;
        }
        window.repaint();
        return true;
    }
    bool busy(DashboardPage* p) const { return p->property("benchApplied").toInt() != p->view()->serial(); }
    void follow() {
        DashboardPage* p = page();
        if (!p || p->property("benchFollowed").toBool()) return;
        p->setProperty("benchFollowed", true);
        QObject::connect(p->view(), &AsyncViewBase::applied, p,
                         [p] { p->setProperty("benchApplied", p->view()->serial()); });
        // A load applied before the page was followed counts as applied.
        if (p->view()->isLoaded()) p->setProperty("benchApplied", p->view()->serial());
    }
};

Screens* g_screens = nullptr;

void openDashboard(benchmark::State& state) {
    Screens& s = *g_screens;
    for (auto _ : state) {
        s.shell->open(QStringLiteral("customers"));
        // The click on the dashboard's row comes from a settled customers page: its own
        // load is off the worker before the clock starts. The page asks for its rows from a
        // queued call, so that call runs first and the marker job queues behind the load.
        QApplication::processEvents();
        const QFuture<void> idle = RepoJobs::run([] {});
        while (!idle.isFinished()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QElapsedTimer t;
        t.start();
        s.shell->open(QStringLiteral("home"));
        s.follow();
        if (!s.settle()) state.SkipWithError("the dashboard never loaded");
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}

void refreshAfterSale(benchmark::State& state) {
    Screens& s = *g_screens;
    s.follow();
    for (auto _ : state) {
        Repo::createSale(std::nullopt, QDateTime::currentDateTime(), s.lines, QStringLiteral("cash"),
                         QString(), 0, s.lines[0].price + s.lines[1].price, false);
        // The sale is committed and its change hook has posted the bump.
        QElapsedTimer t;
        t.start();
        if (!s.settle()) state.SkipWithError("the dashboard never reloaded");
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QString shop, summary;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QLatin1String("--shop=")))
            shop = a.mid(7);
        else if (a.startsWith(QLatin1String("--summary=")))
            summary = a.mid(10);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    style::apply(qapp);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir work;
    if (!work.isValid() || shop.isEmpty()) {
        std::fprintf(stderr, "usage: tankora_bench_screens --shop=<folder>\n");
        return 1;
    }
    QDir().mkpath(work.path() + QStringLiteral("/data"));
    if (!QFile::copy(shop + QStringLiteral("/data/tankora.db"),
                     work.path() + QStringLiteral("/data/tankora.db"))) {
        std::fprintf(stderr, "no shop at %s\n", qPrintable(shop));
        return 1;
    }
    AppDb::setFolder(work.path() + QStringLiteral("/data"));

    double openMs = -1, refreshMs = -1;
    {
        Screens screens;
        g_screens = &screens;
        screens.setUp();
        class Keep : public benchmark::ConsoleReporter {
          public:
            double* open;
            double* refresh;
            void ReportRuns(const std::vector<Run>& runs) override {
                for (const Run& r : runs) {
                    if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
                    const double ms = r.GetAdjustedRealTime();  // in the benchmark's unit: ms
                    double* slot = r.benchmark_name().find("open") != std::string::npos ? open : refresh;
                    if (*slot < 0 || ms < *slot) *slot = ms;
                }
                ConsoleReporter::ReportRuns(runs);
            }
        } rec;
        rec.open = &openMs;
        rec.refresh = &refreshMs;
        benchmark::RegisterBenchmark("screen/dashboard_open", openDashboard)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
        benchmark::RegisterBenchmark("screen/dashboard_refresh_after_sale", refreshAfterSale)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
        benchmark::RunSpecifiedBenchmarks(&rec);
        benchmark::Shutdown();
        Repo::installHook(&screens.bus, {});
        g_screens = nullptr;
    }

    char line[256];
    std::string out;
    std::snprintf(line, sizeof line,
                  "| dashboard: sidebar click to painted page | %.1f | - | - | - | < 100 ms | %s |\n", openMs,
                  openMs >= 0 && openMs < 100 ? "yes" : "NO");
    out += line;
    std::snprintf(line, sizeof line,
                  "| dashboard: refresh after a sale elsewhere | %.1f | - | - | - | < 100 ms | %s |\n",
                  refreshMs, refreshMs >= 0 && refreshMs < 100 ? "yes" : "NO");
    out += line;
    std::printf("\n%s", out.c_str());
    if (!summary.isEmpty()) {
        QFile f(summary);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write(QByteArray::fromStdString(out));
    }
    AppDb::shutdown();
    return 0;
}
