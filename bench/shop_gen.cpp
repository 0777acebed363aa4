#include "shop_gen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "data/db.h"
#include "data/repo.h"
#include "data/repo_internal.h"

namespace tankora::bench {

namespace {

// Sales run over this many years, ending one minute before the run starts.
constexpr int kYears = 3;
// Sales written between two commits. A commit writes every page the writes since the last
// one changed, and the random uids spread those pages over every index: fewer, larger
// commits write each hot page once for many sales.
constexpr int kSalesPerCommit = 2000;

const std::array<const char*, 24> kFirst = {"Ahmed", "Ali",    "Bilal",  "Danish", "Faisal", "Hamza",
                                            "Imran", "Junaid", "Kashif", "Luqman", "Majid",  "Nadeem",
                                            "Omar",  "Qasim",  "Rashid", "Saad",   "Tariq",  "Usman",
                                            "Waqar", "Yasir",  "Zubair", "Ayesha", "Fatima", "Sana"};
const std::array<const char*, 16> kLast = {"Khan",   "Malik", "Butt",     "Chaudhry", "Qureshi", "Sheikh",
                                           "Raja",   "Mirza", "Siddiqui", "Hashmi",   "Abbasi",  "Awan",
                                           "Bhatti", "Gill",  "Javed",    "Rana"};
const std::array<const char*, 10> kArea = {"Gulberg",   "Model Town", "Johar Town", "Saddar",  "Cantt",
                                           "Samanabad", "Iqbal Town", "Township",   "Shadman", "Garden Town"};
// "cash" is listed twice, so a uniform pick chooses cash half the time.
const std::array<const char*, 4> kMethods = {"cash", "cash", "bank", "easypaisa"};

// One planned sale line: a cylinder type and count with the empties back, or loose gas.
struct PlanLine {
    // This is a position in types_, not a database id.
    int type = 0;  // index into the generator's type list
    qint64 qty = 0;
    qint64 empties = 0;
    // Nonzero only on loose-gas lines, where qty and empties stay zero.
    double kg = 0;
};

struct Plan {
    std::optional<qint64> customer;
    bool wholesale = false;
    std::vector<PlanLine> lines;
    // 1 is paid in full, 0.5 is half and 0 is all on credit; sell applies it only when the sale
    // has a customer.
    double paidShare = 1;  // of the total
    QDateTime date;
};

class Generator {
  public:
    // progress and batch are kept by reference, so both must outlive the generator; generateShop
    // declares the batch before it for this reason.
    Generator(ShopSize size, const std::function<void(const QString&)>& progress, repo_detail::BatchScope& batch)
        : size_(size), progress_(progress), batch_(batch), rng_(20261215) {}

    // The order matters: sales draw on types_, suppliers_ and customers_, so those must be filled
    // first. The first customer is the long-ledger one, or 0 when there are none.
    ShopFacts run() {
        QElapsedTimer clock;
        clock.start();
        end_ = QDateTime::currentDateTime().addSecs(-60);
        start_ = end_.addDays(-365 * kYears);

        makeTypes();
        makeSuppliers();
        makeCustomers();
        makeSales();

        ShopFacts facts;
        facts.size = size_;
        facts.ledgerCustomer = customers_.empty() ? 0 : customers_.front();
        facts.seconds = double(clock.elapsed()) / 1000.0;
        return facts;
    }

  private:
    // n must be at least 1; the result is in 0..n-1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
    // For example, pick(50) = 2 gives "0312-" followed by seven random digits.
    QString phone() {
        return QStringLiteral("03%1-%2")
            .arg(pick(50) + 10)
            .arg(std::uniform_int_distribution<int>(1000000, 9999999)(rng_));
    }

    void say(const QString& line) {
        if (progress_) progress_(line);
    }

    // The four factory types, one more cylinder size and loose gas by the kilogram.
    void makeTypes() {
        CylType six;
        six.name = QStringLiteral("6 kg");
        six.kg = 6;
        six.price = 1750;
        six.wholesalePrice = 1690;
        six.purchasePrice = 1560;
        six.deposit = 2800;
        six.sort = 5;
        Repo::saveType(six);
        CylType gas;
        gas.name = QStringLiteral("Loose gas");
        gas.unit = QStringLiteral("kg");
        gas.price = 280;
        gas.wholesalePrice = 270;
        gas.purchasePrice = 250;
        gas.lowLevel = 20;
        gas.sort = 6;
        Repo::saveType(gas);
        types_ = Repo::types();
        // A by-kg type becomes gasType_, and every other type joins cylTypes_. bigCyl_ starts at
        // index 0 and moves to any cylinder type heavier than the current one.
        for (int i = 0; i < int(types_.size()); ++i) {
            if (types_[i].byKg())
                gasType_ = i;
            else
                cylTypes_.push_back(i);
            if (!types_[i].byKg() && types_[i].kg > types_[bigCyl_].kg) bigCyl_ = i;
        }
        // These per-type stock counters are indexed the same way as types_.
        full_.assign(types_.size(), 0);
        empty_.assign(types_.size(), 0);
    }

    void makeSuppliers() {
        for (int i = 0; i < size_.suppliers; ++i) {
            Supplier s;
            s.name = QStringLiteral("%1 Gas Traders %2")
                         .arg(QLatin1String(kLast[size_t(pick(int(kLast.size())))]))
                         .arg(i + 1);
            s.phone = phone();
            s.address = QLatin1String(kArea[size_t(pick(int(kArea.size())))]);
            // Every seventh supplier, starting with the first, opens with a balance of 0 to 49,000
            // in steps of 1,000.
            s.openingBalance = i % 7 == 0 ? double(pick(50) * 1000) : 0;
            suppliers_.push_back(Repo::saveSupplier(s));
        }
    }

    void makeCustomers() {
        for (int i = 0; i < size_.customers; ++i) {
            Customer c;
            c.name = QStringLiteral("%1 %2 %3")
                         .arg(QLatin1String(kFirst[size_t(pick(int(kFirst.size())))]),
                              QLatin1String(kLast[size_t(pick(int(kLast.size())))]))
                         .arg(i + 1);
            c.phone = phone();
            c.address = QStringLiteral("House %1, %2")
                            .arg(pick(900) + 1)
                            .arg(QLatin1String(kArea[size_t(pick(int(kArea.size())))]));
            // Every ninth customer is wholesale, including customer 0. wholesale_ stays parallel
            // to customers_.
            c.type = i % 9 == 0 ? QStringLiteral("wholesale") : QStringLiteral("retail");
            // Every fifth customer opens owing 0 to 9,500 in steps of 500.
            c.openingBalance = i % 5 == 0 ? double(pick(20) * 500) : 0;
            customers_.push_back(Repo::saveCustomer(c));
            wholesale_.push_back(c.type == QLatin1String("wholesale"));
        }
    }

    // Only draws random numbers and reads state; nothing is written until sell.
    Plan planSale(int index, const QDateTime& date) {
        Plan p;
        p.date = date;
        // Every so often the long-ledger customer buys on credit and pays later.
        const bool ledgerSale = !customers_.empty() && ledgerEvery_ > 0 && index % ledgerEvery_ == 0;
        if (ledgerSale) {
            p.customer = customers_.front();
            p.paidShare = 0;
        } else if (!customers_.empty() && uniform() < 0.7) {
            const int c = pick(int(customers_.size()));
            p.customer = customers_[size_t(c)];
            p.wholesale = wholesale_[size_t(c)];
            const double u = uniform();
            // 60% pay in full, 25% pay half and 15% pay nothing.
            p.paidShare = u < 0.6 ? 1 : u < 0.85 ? 0.5 : 0;
        }
        // One to three lines are drawn. A line whose type is already used is dropped, so a sale
        // may end up with fewer.
        const int nLines = 1 + pick(3);
        std::vector<int> used;
        for (int l = 0; l < nLines; ++l) {
            // Each line has a 15% chance of being loose gas, but only if a gas type exists.
            const bool gas = gasType_ >= 0 && uniform() < 0.15;
            const int t = gas ? gasType_ : cylTypes_[size_t(pick(int(cylTypes_.size())))];
            if (std::find(used.begin(), used.end(), t) != used.end()) continue;
            used.push_back(t);
            PlanLine line;
            line.type = t;
            if (gas) {
                // 0.5 to 12 kg, in half-kilogram steps.
                line.kg = double(1 + pick(24)) / 2.0;
            } else {
                // Usually one cylinder; a quarter of the time 1 to 3.
                line.qty = 1 + (uniform() < 0.25 ? pick(3) : 0);
                // Most customers bring an empty for each full; a new one keeps the cylinder.
                line.empties = uniform() < 0.9 ? line.qty : 0;
            }
            p.lines.push_back(line);
        }
        return p;
    }

    // Splits the sales into one range per purchase block. Each block runs in order: price change,
    // restock, sales, then payments.
    void makeSales() {
        const int n = size_.sales;
        const int blocks = std::max(1, size_.purchases);
        const int ledgerSales = size_.ledgerEntries / 2;
        // For example, 200,000 sales and 2,000 ledger entries give 1,000 credit sales, one every
        // 200th sale. Each credit sale is followed by one payment, which is why the entries are
        // halved.
        ledgerEvery_ = ledgerSales > 0 ? std::max(1, n / ledgerSales) : 0;
        const qint64 span = start_.secsTo(end_);
        // With 5,000 blocks and 12 rounds, prices change every 416 blocks. Because block 0 is
        // skipped, that is blocks 416 to 4,992: 12 changes.
        const int priceEvery = size_.priceRounds > 0 ? std::max(1, blocks / size_.priceRounds) : 0;

        int done = 0;
        int committed = 0;
        int lastShown = -1;
        for (int b = 0; b < blocks; ++b) {
            // The product is taken in qint64 so n*b cannot overflow. The ranges are contiguous and
            // cover 0..n; when blocks exceed n, some are empty.
            const int first = int(qint64(n) * b / blocks);
            const int last = std::min(n, int(qint64(n) * (b + 1) / blocks));
            std::vector<Plan> plans;
            plans.reserve(size_t(std::max(0, last - first)));
            for (int i = first; i < last; ++i)
                plans.push_back(planSale(i, start_.addSecs(span * (2 * qint64(i) + 1) / (2 * qint64(n)))));
            // Ten minutes before the block's first sale, so the price change and purchase come
            // before the sales they serve.
            const QDateTime blockDate =
                plans.empty() ? start_.addSecs(span * b / blocks) : plans.front().date.addSecs(-600);

            // Run before restock so the purchase uses the new purchase prices.
            if (priceEvery > 0 && b > 0 && b % priceEvery == 0) changePrices(blockDate);
            // Restocking first ensures full_ covers every cylinder the block's sales take.
            restock(plans, blockDate);
            for (const Plan& p : plans) sell(p);
            // Each payment falls five minutes after its credit sale and is 2,000 to 3,900.
            if (ledgerEvery_ > 0) {
                // The long-ledger customer pays once for each sale on credit.
                for (int i = first; i < last; ++i)
                    if (i % ledgerEvery_ == 0)
                        Repo::addPayment(customers_.front(), plans[size_t(i - first)].date.addSecs(300),
                                         QStringLiteral("cash"), QString(), 2000 + pick(20) * 100);
            }
            // Payments on account from other customers, about one for every ten sales.
            for (int i = first; i < last && customers_.size() > 1; ++i)
                if (i % 10 == 5)
                    Repo::addPayment(customers_[size_t(1 + pick(int(customers_.size()) - 1))],
                                     plans[size_t(i - first)].date.addSecs(120),
                                     QLatin1String(kMethods[size_t(pick(int(kMethods.size())))]), QString(),
                                     double(500 + pick(40) * 100));
            done = last;
            // The batch is flushed once at least kSalesPerCommit sales have piled up since the
            // last flush. Whatever remains is committed by batch.finish in generateShop.
            if (done - committed >= kSalesPerCommit) {
                batch_.flush();
                committed = done;
            }
            // Counts progress in tenths and reports only when the tenth changes. With no sales, it
            // reports 10 at once.
            const int shown = n > 0 ? done * 10 / n : 10;
            if (shown != lastShown) {
                lastShown = shown;
                say(QStringLiteral("  %1 of %2 sales").arg(done).arg(n));
            }
        }
    }

    // Buys what the coming sales need (and a little more), sending the empties back, and
    // fills the loose gas from the largest cylinders when it runs low.
    void restock(const std::vector<Plan>& plans, const QDateTime& date) {
        std::vector<qint64> need(types_.size(), 0);
        double gasNeed = 0;
        for (const Plan& p : plans)
            for (const PlanLine& l : p.lines) {
                need[size_t(l.type)] += l.qty;
                gasNeed += l.kg;
            }
        qint64 fill = 0;
        // Example: 30 kg needed, 4 kg left and an 11.8 kg largest cylinder give ceil(26/11.8) + 1
        // = 4 cylinders. These are added to the largest type's need so the purchase below buys
        // them.
        if (gasType_ >= 0 && gasNeed > 0 && gasNeed > gas_) {
            fill = qint64(std::ceil((gasNeed - gas_) / types_[size_t(bigCyl_)].kg)) + 1;
            need[size_t(bigCyl_)] += fill;
        }
        QList<PurchaseLine> lines;
        double total = 0;
        for (int t : cylTypes_) {
            // Buys the shortfall plus 0 to 5 spares. This keeps full_ at or above what the block
            // sells, so it never goes negative.
            const qint64 buy = std::max<qint64>(0, need[size_t(t)] - full_[size_t(t)]) + pick(6);
            // Every empty on hand goes back with the purchase.
            const qint64 sent = empty_[size_t(t)];
            if (buy == 0 && sent == 0) continue;
            PurchaseLine l;
            l.type = types_[size_t(t)];
            l.price = types_[size_t(t)].purchasePrice;
            l.qty = buy;
            l.emptySent = sent;
            lines.append(l);
            total += double(buy) * l.price;
            full_[size_t(t)] += buy;
            empty_[size_t(t)] -= sent;
        }
        if (!lines.isEmpty()) {
            // 70% of purchases are paid in full; the rest pay half, rounded.
            const double paid = uniform() < 0.7 ? total : std::round(total / 2);
            Repo::createPurchase(
                date, lines, QStringLiteral("cash"), QString(),
                suppliers_.empty() ? std::nullopt
                                   : std::optional<qint64>(suppliers_[size_t(pick(int(suppliers_.size())))]),
                paid);
        }
        if (fill > 0) {
            // The amount fillGas returns is added to gas_, and the cylinders used move from full
            // to empty.
            gas_ += Repo::fillGas(*types_[size_t(gasType_)].id, *types_[size_t(bigCyl_)].id, fill, QString());
            full_[size_t(bigCyl_)] -= fill;
            empty_[size_t(bigCyl_)] += fill;
        }
    }

    void sell(const Plan& p) {
        QList<SaleLine> lines;
        double subtotal = 0;
        double deposit = 0;
        bool charge = false;
        for (const PlanLine& pl : p.lines) {
            const CylType& t = types_[size_t(pl.type)];
            SaleLine l;
            l.type = t;
            // The wholesale price is used only for a wholesale plan when the type has a positive
            // wholesale price.
            l.price = p.wholesale && t.wholesalePrice > 0 ? t.wholesalePrice : t.price;
            l.qty = pl.qty;
            l.emptyQty = pl.empties;
            l.kg = pl.kg;
            // A customer sale where any line hands out more fulls than empties come back turns on
            // charge. That flag goes to depositAmt for every line and to createSale. Walk-ins are
            // never charged.
            if (p.customer && pl.qty > pl.empties) charge = true;
            lines.append(l);
        }
        for (const SaleLine& l : lines) {
            subtotal += l.amount();
            deposit += l.depositAmt(charge);
        }
        const double total = subtotal + deposit;
        // Example: a total of 3,501 at share 0.5 gives 1,750.5, which std::round takes to 1,751.
        const double paid = p.customer ? std::round(total * p.paidShare) : total;
        Repo::createSale(p.customer, p.date, lines,
                         QLatin1String(kMethods[size_t(pick(int(kMethods.size())))]), QString(), 0, paid,
                         charge);
        // Updates stock after the sale: full cylinders go out, empties come in and the sold
        // kilograms leave gas_.
        for (const PlanLine& pl : p.lines) {
            full_[size_t(pl.type)] -= pl.qty;
            empty_[size_t(pl.type)] += pl.empties;
            gas_ -= pl.kg;
        }
    }

    // Every type's prices go up a little, as the shop does when its supplier's rates move.
    void changePrices(const QDateTime& date) {
        for (CylType& t : types_) {
            // A rise of 1% to 4%, rounded to the nearest 10. For example, 1,750 × 1.03 = 1,802.5
            // becomes 1,800, while 280 × 1.03 = 288.4 becomes 290.
            const double step = 1.0 + double(1 + pick(4)) / 100.0;
            t.price = std::round(t.price * step / 10) * 10;
            t.wholesalePrice = std::round(t.wholesalePrice * step / 10) * 10;
            t.purchasePrice = std::round(t.purchasePrice * step / 10) * 10;
            // types_ came from Repo::types, so each id is set. Because the prices are also kept in
            // types_, later sales and purchases use them.
            Repo::setPrices(*t.id, date, QStringLiteral("rate change"), t.purchasePrice, t.price,
                            t.wholesalePrice);
        }
    }

    ShopSize size_;
    const std::function<void(const QString&)>& progress_;
    repo_detail::BatchScope& batch_;
    std::mt19937_64 rng_;
    QDateTime start_;
    QDateTime end_;
    QList<CylType> types_;
    std::vector<int> cylTypes_;
    int gasType_ = -1;
    int bigCyl_ = 0;
    // full_ and empty_ hold the cylinders on hand per type, and gas_ holds the loose gas on hand.
    std::vector<qint64> full_;
    std::vector<qint64> empty_;
    double gas_ = 0;
    std::vector<qint64> suppliers_;
    std::vector<qint64> customers_;
    std::vector<bool> wholesale_;
    // 0 means no ledger sales; otherwise every sale index divisible by this is one.
    int ledgerEvery_ = 0;
};

// Never returns less than least. For example, base 12 at factor 0.01 is 0.12, which rounds to 0
// and becomes 1.
int scaled(double base, double factor, int least) {
    return std::max(least, int(std::lround(base * factor)));
}

}  // namespace

// At factor 1 this gives 10,000 customers, 300 suppliers, 200,000 sales, 5,000 purchases, 12 price
// rounds and 2,000 ledger entries. Ledger entries are capped at the number of sales.
ShopSize ShopSize::of(double factor) {
    ShopSize s;
    s.factor = factor;
    s.customers = scaled(10000, factor, 2);
    s.suppliers = scaled(300, factor, 1);
    s.sales = scaled(200000, factor, 10);
    s.purchases = scaled(5000, factor, 1);
    s.priceRounds = scaled(12, factor, 1);
    s.ledgerEntries = std::min(scaled(2000, factor, 4), s.sales);
    return s;
}

ShopFacts generateShop(const QString& dataDir, double factor,
                       const std::function<void(const QString&)>& progress) {
    const QString folder = dataDir + QStringLiteral("/data");
    // The open database is closed before its file and the journal and WAL side files are deleted,
    // so the shop starts empty.
    AppDb::close();
    QDir().mkpath(folder);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(folder + QStringLiteral("/tankora.db") + QLatin1String(suffix));
    AppDb::setFolder(folder);

    // The shop is filled by a program, not kept by one: no disk flush per record and the
    // journal in memory. The file ends with the app's own settings (see db.cpp).
    SQLite::Database& db = AppDb::db();
    db.exec("PRAGMA synchronous = OFF");
    db.exec("PRAGMA journal_mode = MEMORY");
    // Every write is a savepoint of the batch: its undo copies stay in memory too. The
    // page cache holds the indexes the random uids spread each write over, so the pages
    // a write changes are seldom read back from the file.
    db.exec("PRAGMA temp_store = MEMORY");
    // In SQLite a negative cache_size is in KiB, so this allows about 1 GiB of page cache.
    db.exec("PRAGMA cache_size = -1048576");

    ShopFacts facts;
    {
        // finish commits whatever was written after the last flush.
        repo_detail::BatchScope batch(db);
        Generator gen(ShopSize::of(factor), progress, batch);
        facts = gen.run();
        batch.finish();
    }
    // A shop that has traded for years has been set up: without these the app opens on
    // first-run setup and nothing measured on its screens is what the shop sees.
    Repo::saveSettings({{QStringLiteral("setup_done"), QStringLiteral("1")},
                        {QStringLiteral("shop_name"), QStringLiteral("Noor Gas Agency")},
                        {QStringLiteral("owner_name"), QStringLiteral("Imran Khan")},
                        {QStringLiteral("lang"), QStringLiteral("en")}});

    // Switches back to a rollback journal on disk, then closes and clears the folder so the next
    // use must set it again.
    db.exec("PRAGMA journal_mode = DELETE");
    AppDb::close();
    AppDb::setFolder(QString());
    return facts;
}

// Counts each customer's sales plus payments not tied to a sale. The customer with the most wins,
// ties go to the lowest id, and 0 is returned when there are none. The database is left open at
// dataDir/data.
qint64 ledgerCustomerOf(const QString& dataDir) {
    AppDb::setFolder(dataDir + QStringLiteral("/data"));
    SQLite::Database& db = AppDb::db();
    SQLite::Statement st(
        db,
        "SELECT customer_id, COUNT(*) AS n FROM (SELECT customer_id FROM sales UNION ALL "
        "SELECT customer_id FROM payments WHERE sale_id IS NULL) WHERE customer_id IS NOT NULL "
        "GROUP BY customer_id ORDER BY n DESC, customer_id LIMIT 1");
    return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

}  // namespace tankora::bench
