// tankora_bench_dashboard: the dashboard as a person meets it on a large shop, in the real
// shell offscreen: from the click on its sidebar row to the painted page, and from a sale
// saved elsewhere (committed, the change hook fired) to the repainted figures; and the
// settings page, from its sidebar row's click to the painted page.
//
//   tankora_bench_dashboard --shop=<data folder of tankora_shopgen> [--summary=<file to append to>]
//                           [Google Benchmark options]
//
// The shop is copied first, so the sales saved here never grow it.
#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include "data/db.h"
#include "data/repo.h"
#include "data/repo_run.h"
#include "screen_bench.h"
#include "ui/dashboard/dashboard_page.h"
#include "ui/desktop_shell.h"
#include "ui/settings/settings_page.h"
#include "widgets/nav.h"

using namespace tankora;

namespace {

struct Screens {
    bench::ScreenBench& run;
    AppState& app;
    DataBus& bus;
    QWidget window;
    Navigator* root = nullptr;
    DesktopShell* shell = nullptr;
    QList<SaleLine> lines;

    explicit Screens(bench::ScreenBench& r) : run(r), app(r.app()), bus(r.bus()) {}
    void setUp() {
        run.publish(&window);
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

// From a settled dashboard to the settings page painted: the page is built in the click,
// and what it then asks of the worker has been answered before the paint.
void openSettings(benchmark::State& state) {
    Screens& s = *g_screens;
    for (auto _ : state) {
        s.shell->open(QStringLiteral("home"));
        s.follow();
        if (!s.settle()) {
            state.SkipWithError("the dashboard never loaded");
            break;
        }
        QElapsedTimer t;
        t.start();
        s.shell->open(QStringLiteral("settings"));
        // The shell shows the settings page itself, in no tab frame.
        if (!qobject_cast<SettingsPage*>(s.shell->contentNavigator()->top())) {
            state.SkipWithError("no settings page");
            break;
        }
        QApplication::processEvents();
        const QFuture<void> idle = RepoJobs::run([] {});
        while (!idle.isFinished()) QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
        s.window.repaint();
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
    bench::ScreenBench run(argc, argv, "tankora_bench_dashboard");
    if (!run.ok()) return 1;
    Screens screens(run);
    g_screens = &screens;
    screens.setUp();
    run.add("screen/dashboard_open", "dashboard: sidebar click to painted page", 100, openDashboard,
            bench::ScreenBench::Timing::manual)
        ->Iterations(20);
    run.add("screen/dashboard_refresh_after_sale", "dashboard: refresh after a sale elsewhere", 100,
            refreshAfterSale, bench::ScreenBench::Timing::manual)
        ->Iterations(20);
    // Last: it leaves the settings page open.
    run.add("screen/settings_open", "settings: sidebar click to painted page", 100, openSettings,
            bench::ScreenBench::Timing::manual)
        ->Iterations(20);
    const int code = run.run();
    Repo::installHook(&screens.bus, {});
    g_screens = nullptr;
    return code;
}
