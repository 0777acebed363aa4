// tankora_bench: the shop's hot paths on a large shop, each beside its floor (the same
// statements run bare through sqlite3) or its peer (libxlsxwriter writing the same cells),
// then a summary of every figure against its goal.
//
//   tankora_bench [--shop=<data folder of tankora_shopgen>] [--factor=<size, default 0.05>]
//                 [--summary=<file for the summary table>] [Google Benchmark options]
//
// With --shop the shop is copied first, so the sales the benchmark saves never grow it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/fmt.h"
#include "data/db.h"
#include "data/repo.h"
#include "data/repo_sql.h"
#include "services/export_cols.h"
#include "services/exporter.h"
#include "shop_gen.h"
#include "sql_floor.h"
#include "sync/sync_service.h"
#include "ui/customers/customer_detail_page.h"
#include "widgets/list_view.h"
#include "xlsx_peer.h"

using namespace tankora;

namespace {

constexpr int kExportRows = 100000;

struct Options {
    QString shop;
    double factor = 0.05;
    QString summary;
};

// Takes our own options out of argv, leaving Google Benchmark's.
Options takeOptions(int& argc, char** argv) {
    Options o;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QLatin1String("--shop=")))
            o.shop = a.mid(7);
        else if (a.startsWith(QLatin1String("--factor=")))
            o.factor = a.mid(9).toDouble();
        else if (a.startsWith(QLatin1String("--summary=")))
            o.summary = a.mid(10);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return o;
}

// Keeps the best real time of every benchmark, in milliseconds, for the summary.
class Recorder : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            std::string name = r.benchmark_name();
            if (const auto cut = name.find("/real_time"); cut != std::string::npos) name.erase(cut);
            const double ms = r.GetAdjustedRealTime() / 1e3 *
                              (r.time_unit == benchmark::kMillisecond  ? 1e3
                               : r.time_unit == benchmark::kSecond     ? 1e6
                               : r.time_unit == benchmark::kNanosecond ? 1e-3
                                                                       : 1.0);
            const auto it = ms_.find(name);
            ms_[name] = it == ms_.end() ? ms : std::min(it->second, ms);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double ms(const std::string& name) const {
        const auto it = ms_.find(name);
        return it == ms_.end() ? -1 : it->second;
    }

  private:
    std::map<std::string, double> ms_;
};

void add(const std::string& name, std::function<void()> fn) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [fn = std::move(fn)](benchmark::State& state) {
                                     for (auto _ : state) fn();
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

qint64 countOf(sqlite3* db, const char* table) {
    const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
    sqlite3_stmt* st = nullptr;
    qint64 n = 0;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

struct Line {
    std::string what;
    double ours = -1;
    double other = -1;  // floor or peer, ms
    std::string goal;
    bool met = false;
    double rows = -1;  // the floor's statements read into rows, ms
};

std::string fmtMs(double ms) {
    if (ms < 0) return "-";
    char b[32];
    std::snprintf(b, sizeof b, ms < 10 ? "%.2f" : "%.1f", ms);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    const Options opt = takeOptions(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir work;
    if (!work.isValid()) return 1;
    const QString dataDir = work.path();
    QDir().mkpath(dataDir + QStringLiteral("/data"));
    if (!opt.shop.isEmpty()) {
        const QString from = opt.shop + QStringLiteral("/data/tankora.db");
        if (!QFile::copy(from, dataDir + QStringLiteral("/data/tankora.db"))) {
            std::fprintf(stderr, "no shop at %s (make one with tankora_shopgen)\n", qPrintable(from));
            return 1;
        }
    } else {
        std::printf("generating a shop of factor %g...\n", opt.factor);
        const auto facts = bench::generateShop(dataDir, opt.factor);
        std::printf("generated in %.1f s\n", facts.seconds);
    }
    const qint64 ledgerCustomer = bench::ledgerCustomerOf(dataDir);
    sqlite3* h = AppDb::db().getHandle();

    std::printf(
        "shop: %lld customers, %lld sales, %lld payments, %lld purchases, %lld stock moves; "
        "ledger customer %lld has %lld lines\n",
        countOf(h, "customers"), countOf(h, "sales"), countOf(h, "payments"), countOf(h, "purchases"),
        countOf(h, "stock_moves"), ledgerCustomer, qint64(Repo::ledger(ledgerCustomer).size()));

    // ---- repository reads, each with its floor ----
    const fmt::DateRange month = fmt::periodRange(Period::month, QDateTime::currentDateTime());
    struct Read {
        std::string name;
        std::function<void()> fn;
    };
    const std::vector<Read> reads = {
        {"sales_month",
         [&] {
             auto r = Repo::sales(month.from, month.to);
             benchmark::DoNotOptimize(r);
         }},
        {"sales_all",
         [] {
             auto r = Repo::sales(QStringLiteral("0000"), QStringLiteral("9999"));
             benchmark::DoNotOptimize(r);
         }},
        // The customer lists read what their screens show (the list's limit); the credit
        // list's strip sums every debt beside it.
        {"customers_all",
         [] {
             auto r = Repo::customers(QStringLiteral("all"), QString(), ListViewBase::kViewLimit);
             benchmark::DoNotOptimize(r);
         }},
        {"customers_udhaar",
         [] {
             auto r = Repo::customers(QStringLiteral("udhaar"), QString(), ListViewBase::kViewLimit);
             benchmark::DoNotOptimize(r);
         }},
        // A search keystroke that finds nobody: every customer's name, phone and address is
        // tested, the most a search reads.
        {"customers_search",
         [] {
             auto r = Repo::customers(QStringLiteral("all"), QStringLiteral("zzq"), ListViewBase::kViewLimit);
             benchmark::DoNotOptimize(r);
         }},
        {"udhaarTotals",
         [] {
             auto r = Repo::udhaarTotals();
             benchmark::DoNotOptimize(r);
         }},
        // The customer page reads the newest lines of the ledger; the statement and the
        // ledger export read all of it.
        {"ledger",
         [&] {
             auto r = Repo::ledger(ledgerCustomer, CustomerDetailPage::kLedgerRows);
             benchmark::DoNotOptimize(r);
         }},
        {"ledger_all",
         [&] {
             auto r = Repo::ledger(ledgerCustomer);
             benchmark::DoNotOptimize(r);
         }},
        {"dashboard",
         [] {
             auto r = Repo::dashboard();
             benchmark::DoNotOptimize(r);
         }},
        {"types",
         [] {
             auto r = Repo::types();
             benchmark::DoNotOptimize(r);
         }},
        {"stockMoves",
         [] {
             auto r = Repo::stockMoves();
             benchmark::DoNotOptimize(r);
         }},
    };
    for (const Read& r : reads) {
        add("repo/" + r.name, r.fn);
        const std::vector<std::string> statements = bench::statementsOf(h, r.fn);
        add("floor/" + r.name, [h, statements] { benchmark::DoNotOptimize(bench::runBare(h, statements)); });
        // The same statements read into our rows but not into records: where the time
        // above the floor goes.
        add("rows/" + r.name, [statements] {
            for (const std::string& sql : statements) {
                auto rows = repo_sql::rows(AppDb::db(), sql);
                benchmark::DoNotOptimize(rows);
            }
        });
    }

    // Start-up's background work: the check of every page, which runs beside the first
    // screen's reads (writes wait for it), and the count of pending changes.
    add("startup/quickCheck",
        [] { benchmark::DoNotOptimize(AppDb::db().execAndGet("PRAGMA quick_check(1)").getString()); });
    add("startup/countPending", [] { benchmark::DoNotOptimize(SyncService::countPending()); });

    // ---- exports of up to 100,000 sales rows ----
    const QList<Sale> exportRows = Repo::sales(QStringLiteral("0000"), QStringLiteral("9999"), kExportRows);
    const exporter::Table table = exporter::table(export_ui::saleCols(), exportRows);
    const double cells = double(table.rows) * double(table.headers.size());
    const QString title = QStringLiteral("Sales");
    const QString oursPath = dataDir + QStringLiteral("/ours.xlsx");
    const QString peerPath = dataDir + QStringLiteral("/peer.xlsx");
    std::printf("exports: %lld rows x %lld columns\n", qint64(table.rows), qint64(table.headers.size()));
    add("export/csv", [&] {
        auto b = exporter::toCsv(table);
        benchmark::DoNotOptimize(b);
    });
    add("export/xlsx", [&] {
        // Bytes and the file, as the peer does (no disk flush on either side).
        QFile f(oursPath);
        if (!f.open(QIODevice::WriteOnly) || f.write(exporter::toXlsx(title, table)) < 0) std::abort();
    });
    add("peer/libxlsxwriter", [&] { bench::writePeerXlsx(peerPath, title, table, true); });
    add("peer/libxlsxwriter_sst", [&] { bench::writePeerXlsx(peerPath, title, table, false); });

    // ---- saving a sale: a durable commit, as the app opens the file ----
    const QList<CylType> types = Repo::types();
    QList<SaleLine> saleLines;
    for (const CylType& t : types) {
        if (t.byKg() || saleLines.size() == 2) continue;
        // Enough stock that no benchmark run runs short.
        Repo::setStock(*t.id, t.fullQty + 1000000, t.emptyQty, QStringLiteral("benchmark"));
        SaleLine l;
        l.type = t;
        l.price = t.price;
        l.qty = 1;
        l.emptyQty = 1;
        saleLines.append(l);
    }
    // A customer other than the long-ledger one, so the ledger benchmark's figure holds.
    std::optional<qint64> buyer;
    for (const Customer& c : Repo::customers())
        if (c.id && *c.id != ledgerCustomer) {
            buyer = c.id;
            break;
        }
    add("repo/createSale", [&] {
        Repo::createSale(buyer, QDateTime::currentDateTime(), saleLines, QStringLiteral("cash"), QString(), 0,
                         saleLines.size() * 1000.0, false);
    });

    Recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    benchmark::Shutdown();

    // ---- summary against the goals ----
    std::vector<Line> lines;
    const auto limit = [&](const char* name, double goalMs) {
        const double ms = rec.ms(std::string("repo/") + name);
        lines.push_back({name, ms, rec.ms(std::string("floor/") + name), "< " + fmtMs(goalMs) + " ms",
                         ms >= 0 && ms < goalMs});
    };
    limit("createSale", 5);
    limit("customers_all", 50);
    limit("customers_udhaar", 50);
    limit("customers_search", 50);
    limit("dashboard", 50);
    limit("ledger", 20);
    limit("sales_month", 20);
    for (const char* name : {"udhaarTotals", "ledger_all", "sales_all", "types", "stockMoves"}) {
        const double ms = rec.ms(std::string("repo/") + name);
        lines.push_back({name, ms, rec.ms(std::string("floor/") + name), "", true});
    }
    // Within 1.5x of the bare statements, for every read with a floor.
    for (Line& l : lines) {
        l.rows = rec.ms("rows/" + l.what);
        if (l.other <= 0) continue;
        const bool near = l.ours >= 0 && l.ours <= 1.5 * l.other;
        l.goal += std::string(l.goal.empty() ? "" : ", ") + "<= 1.5x floor";
        l.met = l.met && near;
    }
    lines.push_back(
        {"page check (beside the first screen's reads; writes wait for it)", rec.ms("startup/quickCheck"), -1, "",
         true});
    lines.push_back({"countPending (after the first frame)", rec.ms("startup/countPending"), -1, "", true});
    const double xlsx = rec.ms("export/xlsx");
    const double peer = rec.ms("peer/libxlsxwriter");
    lines.push_back({"xlsx (" + std::to_string(qint64(cells)) + " cells)", xlsx, peer, "<= 1x peer",
                     xlsx >= 0 && peer > 0 && xlsx <= peer});
    const double csv = rec.ms("export/csv");
    const double cellsPerSecond = csv > 0 ? cells / (csv / 1000) : 0;
    lines.push_back(
        {"csv (" + std::to_string(qint64(cellsPerSecond / 1e6 * 100) / 100.0).substr(0, 4) + " M cells/s)",
         csv, -1, ">= 1 M cells/s", cellsPerSecond >= 1e6});

    // The note comes first: tankora_startup appends its rows to the table.
    std::string out =
        "peer/libxlsxwriter writes row by row with inline strings (constant_memory), as ours "
        "does; with the shared string table it took " +
        fmtMs(rec.ms("peer/libxlsxwriter_sst")) +
        " ms. \"into rows\": the floor's statements read into the repository's rows, not yet "
        "into records.\n\n"
        "| measure | ours (ms) | floor or peer (ms) | ratio | into rows (ms) | goal | met |\n"
        "|---|---|---|---|---|---|---|\n";
    for (const Line& l : lines) {
        char ratio[32] = "-";
        if (l.ours > 0 && l.other > 0) std::snprintf(ratio, sizeof ratio, "%.2fx", l.ours / l.other);
        out += "| " + l.what + " | " + fmtMs(l.ours) + " | " + fmtMs(l.other) + " | " + ratio + " | " +
               fmtMs(l.rows) + " | " + (l.goal.empty() ? "-" : l.goal) + " | " + (l.met ? "yes" : "NO") +
               " |\n";
    }
    std::printf("\n%s", out.c_str());
    if (!opt.summary.isEmpty()) {
        QFile f(opt.summary);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(QByteArray::fromStdString(out));
    }
    AppDb::shutdown();
    return 0;
}
