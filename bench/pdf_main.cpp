// Receipts and the customer statement as PDF bytes: the size and the time to make each,
// with the currency "Rs", with the rupee sign, with an Urdu name, and a statement of
// 2,000 lines with Urdu text. Each is made several times in the one process; the first
// making (faces not yet read) is shown apart from the steady median.
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/strings.h"
#include "data/app_state.h"
#include "services/pdf_layout.h"
#include "services/receipts.h"

using namespace tankora;

namespace {

// Stores amount exactly as given rather than computing it, so callers pass matching values: 3 ×
// 2800 = 8400, and 12.5 kg × 250.5 = 3131.25.
SaleItem item(const QString& name, qint64 qty, double kg, qint64 empties, double price, double amount) {
    SaleItem i;
    i.typeName = name;
    i.qty = qty;
    i.kg = kg;
    i.emptyQty = empties;
    i.price = price;
    i.amount = amount;
    return i;
}

// The figures agree with each other: subtotal 8400 + 3131.25 = 11531.25, and total 11531.25 + 1500
// deposit − 50 discount = 12981.25.
Sale sale(const QString& customer) {
    Sale s;
    s.id = 31;
    s.number = 31;
    s.customerId = 7;
    s.customerName = customer;
    s.customerPhone = QStringLiteral("0321-7654321");
    s.date = QStringLiteral("2025-03-05 15:07:00");
    s.items = {item(QStringLiteral("11.8 kg"), 3, 0, 2, 2800, 8400),
               item(QStringLiteral("Loose gas"), 0, 12.5, 0, 250.5, 3131.25)};
    s.subtotal = 11531.25;
    s.deposit = 1500;
    s.discount = 50;
    s.total = 12981.25;
    s.paid = 10000;
    return s;
}

const QString kUrduName = QStringLiteral("\u0634\u0627\u06C1\u062F \u0646\u0648\u0631\u06CC");
const QString kUrduType = QStringLiteral("\u06AF\u06BE\u0631\u06CC\u0644\u0648 \u0633\u0644\u0646\u0688\u0631");

// Even-numbered lines are sales (debit 2800) and odd-numbered lines are payments (credit 2000),
// each dated one day after the previous line. The balance rises 800 per pair, so 2000 lines end at
// 800,000. References are padded to five digits, so i = 7 gives R-00007.
QList<LedgerEntry> ledger(int lines) {
    QList<LedgerEntry> out;
    double bal = 0;
    const QDate start(2020, 1, 1);
    for (int i = 0; i < lines; ++i) {
        LedgerEntry e;
        e.date = start.addDays(i).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:00:00");
        if (i % 2 == 0) {
            e.kind = QStringLiteral("sale");
            e.ref = QStringLiteral("S-%1").arg(i, 5, 10, QLatin1Char('0'));
            e.detail = QStringLiteral("1 x ") + kUrduType;
            e.debit = 2800;
            bal += 2800;
        } else {
            e.kind = QStringLiteral("payment");
            e.ref = QStringLiteral("R-%1").arg(i, 5, 10, QLatin1Char('0'));
            e.detail = QStringLiteral("Cash");
            e.credit = 2000;
            bal -= 2000;
        }
        e.balance = bal;
        out << e;
    }
    return out;
}

// bytes is the size of the last rendering; first and median are in milliseconds.
struct Figure {
    qsizetype bytes = 0;
    double first = 0, median = 0;
};

// Times every call to make(). first is the first call on its own, and median is the middle of the
// remaining calls once sorted. With 21 runs, 20 remain and index 10 is taken, the upper of the two
// middle values. With a single run, that run serves as both first and median.
template <class F>
Figure measure(int runs, F make) {
    Figure f;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QByteArray b = make();
        ms.push_back(t.nsecsElapsed() / 1e6);
        f.bytes = b.size();
    }
    f.first = ms.front();
    std::vector<double> rest(ms.begin() + (ms.size() > 1 ? 1 : 0), ms.end());
    std::sort(rest.begin(), rest.end());
    f.median = rest[rest.size() / 2];
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    strings::setLang(QStringLiteral("en"));
    AppState app;
    // Replaces the stored settings with one shop's details and the given currency, so each
    // document is built under its case's currency.
    auto with = [&](const QString& currency) {
        app.takeStored({{QStringLiteral("shop_name"), QStringLiteral("Bismillah Gas")},
                        {QStringLiteral("address"), QStringLiteral("Shop 4, Main Bazar, Lahore")},
                        {QStringLiteral("phone"), QStringLiteral("0300-1234567")},
                        {QStringLiteral("receipt_note"), QStringLiteral("Check the seal before you leave")},
                        {QStringLiteral("currency"), currency}});
    };
    // The first argument sets the number of runs; without one, 21 are made.
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 21;
    struct Case {
        const char* name;
        QString currency, customer;
    };
    const Case cases[] = {{"sale receipt, Rs", QStringLiteral("Rs"), QStringLiteral("Ahmed Khan")},
                          {"sale receipt, \u20a8", QStringLiteral("\u20a8"), QStringLiteral("Ahmed Khan")},
                          {"sale receipt, Urdu name", QStringLiteral("Rs"), kUrduName}};
    std::printf("%-28s %10s %10s %10s\n", "document", "bytes", "first ms", "median ms");
    for (const Case& c : cases) {
        with(c.currency);
        // The document is laid out once, outside the timing; only pdf::render is measured.
        const pdf::Document d = Receipts::saleDoc(sale(c.customer), app, 4500.0);
        const Figure f = measure(runs, [&] { return pdf::render(d); });
        std::printf("%-28s %10lld %10.2f %10.2f\n", c.name, qlonglong(f.bytes), f.first, f.median);
    }
    with(QStringLiteral("Rs"));
    Customer cust;
    cust.id = 7;
    cust.name = kUrduName;
    cust.phone = QStringLiteral("0321-7654321");
    cust.balance = 1000;
    const pdf::Document st = Receipts::statementDoc(cust, ledger(2000), app);
    // The large statement is rendered fewer times: 21 / 7 = 3. It never drops below 2, so the
    // median always comes from a run after the first.
    const Figure f = measure(std::max(2, runs / 7), [&] { return pdf::render(st); });
    std::printf("%-28s %10lld %10.2f %10.2f\n", "statement, 2,000 Urdu lines", qlonglong(f.bytes), f.first, f.median);
    return 0;
}
