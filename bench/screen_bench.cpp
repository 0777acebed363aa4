/*
 * Copies the shop's database into a temporary folder, sets up an offscreen Qt application, runs
 * Google Benchmark, and prints one table row per benchmark. The constructor does the setup in a
 * fixed order: it strips this program's options from argv, forces the offscreen platform, creates
 * QApplication, and finally points the database at the copy. add() records a Figure for each
 * registered benchmark, in registration order. run() passes a Recorder to Google Benchmark, and
 * the Recorder lowers each Figure's bestMs as results arrive. run() then writes each Figure that
 * has a time as a table row.
 */
#include "screen_bench.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>

#include "data/db.h"
#include "ui/shared.h"
#include "widgets/async_view.h"
#include "widgets/style.h"

namespace tankora::bench {

namespace {

// Keeps the best time of every benchmark in milliseconds, whatever its unit.
class Recorder : public benchmark::ConsoleReporter {
  public:
    // Set by run(); receives the benchmark's function name and one time in milliseconds.
    std::function<void(const std::string&, double)> best;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Only plain iteration runs count; aggregates and failed runs are skipped.
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            // The adjusted time is in the run's own unit. For example, 50000 in microseconds
            // becomes 50000 × 1e3 / 1e6 = 50 ms.
            best(r.run_name.function_name,
                 r.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit));
        }
        // Still forwards the runs, so console output is unchanged.
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

Area::Area() {
    win.resize(1040, 736);
    lay = new QVBoxLayout(&win);
    lay->setContentsMargins(0, 0, 0, 0);
    win.show();
}

void Area::put(QWidget* page) {
    lay->addWidget(page);
    page->show();
}

void Area::paint() {
    // grab() paints the whole window into a pixmap; DoNotOptimize keeps the image from being
    // discarded.
    QImage img = win.grab().toImage();
    benchmark::DoNotOptimize(img);
}

void timeScreen(benchmark::State& state, Area& area, const std::function<QWidget*()>& make,
                const std::function<bool(QWidget*)>& ready) {
    for (auto _ : state) {
        QWidget* page = make();
        area.put(page);
        spinUntil([&] { return ready(page); });
        area.paint();
        state.PauseTiming();
        // Deleting the page also removes it from the area's layout; timing is paused while this
        // happens.
        delete page;
        state.ResumeTiming();
    }
}

ScreenBench::ScreenBench(int& argc, char** argv, const char* program) {
    QString shop;
    int kept = 1;
    // Compacts argv in place; kept starts at 1 so the program name stays. mid(7) and mid(10) skip
    // the lengths of "--shop=" and "--summary=".
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QLatin1String("--shop=")))
            shop = a.mid(7);
        else if (a.startsWith(QLatin1String("--summary=")))
            summary_ = a.mid(10);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // Set before QApplication is made, because the platform plugin is chosen when QApplication is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qapp_ = std::make_unique<QApplication>(argc, argv);
    style::apply(*qapp_);
    // QApplication has already removed its own options from argc and argv; Google Benchmark gets
    // what remains.
    benchmark::Initialize(&argc, argv);
    app_ = std::make_unique<AppState>();
    bus_ = std::make_unique<DataBus>();

    // On failure ok_ stays false, but the application and state objects already exist.
    if (!work_.isValid() || shop.isEmpty()) {
        std::fprintf(stderr, "usage: %s --shop=<folder> [--summary=<file>] [Google Benchmark options]\n",
                     program);
        return;
    }
    const QString file = work_.path() + QStringLiteral("/data/tankora.db");
    QDir().mkpath(work_.path() + QStringLiteral("/data"));
    if (!QFile::copy(shop + QStringLiteral("/data/tankora.db"), file)) {
        std::fprintf(stderr, "no shop at %s\n", qPrintable(shop));
        return;
    }
    // The copy keeps the source's permissions; what a benchmark saves goes into it.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    // Both the environment and AppDb point at the copy, so writes never reach the source shop.
    qputenv("TANKORA_DATA_DIR", work_.path().toLocal8Bit());
    AppDb::setFolder(work_.path() + QStringLiteral("/data"));
    ok_ = true;
}

ScreenBench::~ScreenBench() {
    // The copy is removed with the temporary folder: the file must be closed first.
    AppDb::shutdown();
}

void ScreenBench::publish(QWidget* root) {
    app_->loadNow();
    shared::publish(root, app_.get(), bus_.get(), nullptr);
    AsyncViewBase::setDefaultBus(bus_.get());
}

benchmark::internal::Benchmark* ScreenBench::add(const std::string& name, const std::string& label,
                                                 double goalMs, std::function<void(benchmark::State&)> fn,
                                                 Timing timing) {
    // figures_ follows the order of add() calls, which fixes the order of the summary rows.
    figures_.push_back({name, label, goalMs});
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark(name.c_str(), [fn = std::move(fn)](benchmark::State& s) {
            fn(s);
        })->Unit(benchmark::kMillisecond);
    // Manual timing uses the time each iteration reports; otherwise wall-clock time is used.
    return timing == Timing::manual ? b->UseManualTime() : b->UseRealTime();
}

int ScreenBench::run() {
    Recorder rec;
    // Keeps the lowest time per name across repetitions; a bestMs of −1 means no time has been
    // recorded yet.
    rec.best = [this](const std::string& name, double ms) {
        for (Figure& f : figures_)
            if (f.name == name && (f.bestMs < 0 || ms < f.bestMs)) f.bestMs = ms;
    };
    benchmark::RunSpecifiedBenchmarks(&rec);
    benchmark::Shutdown();

    // The summary table's columns: measure, ours, floor or peer, ratio, into rows, goal, met.
    std::string out;
    for (const Figure& f : figures_) {
        if (f.bestMs < 0) continue;  // filtered out or failed
        char line[512];
        char goal[32] = "-";
        const char* met = "-";
        if (f.goalMs > 0) {
            std::snprintf(goal, sizeof goal, "< %g ms", f.goalMs);
            met = f.bestMs < f.goalMs ? "yes" : "NO";
        }
        // For example: "| supplier list to painted list | 42.3 | - | - | - | < 100 ms | yes |".
        std::snprintf(line, sizeof line, "| %s | %.1f | - | - | - | %s | %s |\n", f.label.c_str(), f.bestMs,
                      goal, met);
        out += line;
    }
    std::printf("\n%s", out.c_str());
    if (!summary_.isEmpty()) {
        QFile f(summary_);
        // Opens in append mode, so several programs can add their rows to one file.
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write(QByteArray::fromStdString(out));
    }
    AppDb::shutdown();
    // Returns 0 even when a goal was missed.
    return 0;
}

}  // namespace tankora::bench
