#pragma once
// What every screen benchmark program shares: its options, a copy of the generated shop
// to work on, the application offscreen in the app's style, the content area a section
// page shows in, the wait for a screen to settle, and a summary line per figure.
//
//   int main(int argc, char** argv) {
//       bench::ScreenBench run(argc, argv, "tankora_bench_x");
//       if (!run.ok()) return 1;
//       bench::Area area;
//       run.publish(&area.win);
//       run.add("screen/x", "the x screen", 100, [&](benchmark::State& s) {
//           bench::timeScreen(s, area, [] { return new XPage; }, [](QWidget* p) { ... });
//       });
//       return run.run();
//   }
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/app_state.h"
#include "data/data_bus.h"

namespace tankora::bench {

// Runs the event loop until `done` holds; a screen that has not settled after
// `timeoutMs` ends the program, as it would give no figure. Returns the longest time in
// milliseconds between two turns of the loop (the stall a window would show).
template <class F>
qint64 spinUntil(F done, int timeoutMs = 30000) {
    QElapsedTimer t;
    t.start();
    qint64 last = 0;
    qint64 worst = 0;
    while (!done() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 now = t.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    }
    if (!done()) {
        std::fprintf(stderr, "the screen did not settle within %d ms\n", timeoutMs);
        std::abort();
    }
    return worst;
}

// The shell's content area: where a section page shows, at the main window's size less
// the sidebar and the top bar.
struct Area {
    QWidget win;
    QVBoxLayout* lay;
    Area();
    void put(QWidget* page);
    // What the screen shows, painted.
    void paint();
};

// One iteration per page: made (what a section click does), put in the area, waited on
// until `ready`, painted; deleted outside the time.
void timeScreen(benchmark::State& state, Area& area, const std::function<QWidget*()>& make,
                const std::function<bool(QWidget*)>& ready);

class ScreenBench {
  public:
    // Takes --shop=<folder of tankora_shopgen> and --summary=<file to append to> out of
    // argv, leaving Google Benchmark's options; makes the application offscreen in the
    // app's style and points the database at a writable copy of the shop's file, so
    // nothing a benchmark writes reaches the shop. Prints the usage when that fails.
    ScreenBench(int& argc, char** argv, const char* program);
    ~ScreenBench();
    ScreenBench(const ScreenBench&) = delete;
    ScreenBench& operator=(const ScreenBench&) = delete;

    bool ok() const { return ok_; }
    // The folder holding the copy (data/tankora.db inside it).
    QString dataDir() const { return work_.path(); }
    AppState& app() { return *app_; }
    DataBus& bus() { return *bus_; }
    // Loads the settings and publishes them and the bus on `root`, the bus also as the
    // loader views' default.
    void publish(QWidget* root);

    enum class Timing { real, manual };
    // A benchmark in milliseconds; its best time lands in the summary as `label` beside
    // `goalMs` (0: no goal).
    benchmark::internal::Benchmark* add(const std::string& name, const std::string& label, double goalMs,
                                        std::function<void(benchmark::State&)> fn,
                                        Timing timing = Timing::real);

    // Runs the benchmarks, appends a line per figure to the summary file when one was
    // named, and closes the database. The program's exit code.
    int run();

  private:
    struct Figure {
        std::string name;
        std::string label;
        double goalMs;
        double bestMs = -1;
    };
    bool ok_ = false;
    QString summary_;
    std::unique_ptr<QApplication> qapp_;
    QTemporaryDir work_;
    std::unique_ptr<AppState> app_;
    std::unique_ptr<DataBus> bus_;
    std::vector<Figure> figures_;
};

}  // namespace tankora::bench
