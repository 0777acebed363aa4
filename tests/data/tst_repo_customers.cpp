// Customers: balances and the list filters, saving, deleting or archiving, special
// prices, and the cylinders and deposits a customer holds.
#include "core/strings.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

// Takes the names in list order, so comparisons check both membership and ordering.
QStringList names(const QList<Customer>& list) {
    QStringList out;
    for (const Customer& c : list) out << c.name;
    return out;
}

// One fixed timestamp for every raw sale and payment, so dates play no part in these balances.
const QString kDate = QStringLiteral("2025-03-05 10:00:00");

}  // namespace

class TstRepoCustomers : public QObject {
    Q_OBJECT

    Shop shop_;

  private slots:
    // English is set because several slots compare full message texts.
    void init() {
        strings::setLang(QStringLiteral("en"));
        shop_ = smallShop();
    }

    // Balance = opening + sale totals - payments, and the udhaar filter at its edges.
    void balanceAndUdhaar_data() {
        QTest::addColumn<double>("opening");
        QTest::addColumn<double>("sales");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("balance");
        QTest::addColumn<bool>("owes");
        QTest::newRow("500 + 3000 - 2500") << 500.0 << 3000.0 << 2500.0 << 1000.0 << true;
        // The edge of the udhaar filter: 0.005 and 0.009 left are not owed, while 1000.01 - 1000,
        // which in doubles is just under 0.01, is owed.
        QTest::newRow("0.005 left") << 0.0 << 1000.005 << 1000.0 << 0.005 << false;
        QTest::newRow("0.009 left from sums") << 0.0 << 1000.009 << 1000.0 << 0.009 << false;
        QTest::newRow("0.01 left") << 0.0 << 1000.01 << 1000.0 << 0.01 << true;
        QTest::newRow("opening 0.009") << 0.009 << 0.0 << 0.0 << 0.009 << false;
        QTest::newRow("advance") << 0.0 << 1000.0 << 1500.0 << -500.0 << false;
    }
    void balanceAndUdhaar() {
        QFETCH(double, opening);
        QFETCH(double, sales);
        QFETCH(double, paid);
        QFETCH(double, balance);
        QFETCH(bool, owes);
        // The opening balance enters the balance directly, with no sale needed.
        const qint64 c = addCustomer(QStringLiteral("Ali"), opening);
        if (sales != 0) rawSale(c, kDate, sales);
        // The sale's own "paid" column does not enter; only payment rows do.
        query("UPDATE sales SET paid = 999");
        // A payment row is written only when there is an amount, so the zero rows leave the
        // payments table empty.
        if (paid != 0) rawPayment(c, kDate, paid);
        // A tolerance is used because, for example, 1000.009 - 1000 is not exactly 0.009 in
        // doubles.
        QVERIFY(qAbs(Repo::customer(c)->balance - balance) < 1e-9);
        QCOMPARE(Repo::customers(QStringLiteral("udhaar")).size(), owes ? 1 : 0);
        // The unfiltered list always shows the one customer, whatever the balance or its sign.
        QCOMPARE(Repo::customers().size(), 1);
    }

    // The full list reads every balance from grouped sums, a search and one customer look
    // each up; all must agree to the last bit (sums of cents in another order would not),
    // and the dashboard's money owed is the credit list's total.
    void everyReadAgreesOnBalances_data() {
        // Each row lists sale totals, payment amounts and an opening balance for one customer.
        QTest::addColumn<QList<double>>("sales");
        QTest::addColumn<QList<double>>("payments");
        QTest::addColumn<double>("opening");
        // Cents such as 0.1, 0.2 and 0.3 have no exact double, so summing them in a different
        // order can change the last bit of the balance.
        QTest::newRow("cents that do not add up exactly")
            << QList<double>{0.1, 0.2, 0.3, 1e6 + 0.07, 0.01} << QList<double>{0.3, 0.1} << 0.7;
        QTest::newRow("no sales, an advance") << QList<double>{} << QList<double>{250.35} << 0.0;
        QTest::newRow("sales only") << QList<double>{19.99, 5.01, 1234.56} << QList<double>{} << -10.0;
        QTest::newRow("settled to a crumb") << QList<double>{1000.009} << QList<double>{1000.0} << 0.0;
    }
    void everyReadAgreesOnBalances() {
        QFETCH(QList<double>, sales);
        QFETCH(QList<double>, payments);
        QFETCH(double, opening);
        // Around the customer: walk-in trade, another customer's, an archived one's.
        rawSale(std::nullopt, kDate, 77.77);
        rawPayment(std::nullopt, kDate, 77.77);
        const qint64 other = addCustomer(QStringLiteral("Zafar"), 12.5);
        rawSale(other, kDate, 0.35);
        rawPayment(other, kDate, 0.15);
        // The archived customer has a sale, so deleting it archives it instead; the false result
        // shows the customer was not removed.
        const qint64 archived = addCustomer(QStringLiteral("Old"), 500);
        rawSale(archived, kDate, 10);
        QVERIFY(!Repo::deleteCustomer(archived));
        const qint64 c = addCustomer(QStringLiteral("Ali"), opening);
        for (double s : sales) rawSale(c, kDate, s);
        for (double p : payments) rawPayment(c, kDate, p);
        // Three cylinders are held with no deposit, so the held count can be checked on each list
        // read.
        Repo::setHeld(c, shop_.cyl11, 3, 0);

        // The expected balance is summed in this order and compared only within a tolerance. The
        // exact-bit checks further down compare the reads with each other.
        double expected = opening;
        for (double s : sales) expected += s;
        for (double p : payments) expected -= p;
        const std::optional<Customer> one = Repo::customer(c);
        QVERIFY(one);
        QVERIFY(qAbs(one->balance - expected) < 1e-6);

        const QList<Customer> all = Repo::customers();
        // The walk-in trade has no customer and the archived one is hidden, so only these two are
        // listed, in name order.
        QCOMPARE(names(all), (QStringList{QStringLiteral("Ali"), QStringLiteral("Zafar")}));
        const QList<Customer> found = Repo::customers(QStringLiteral("all"), QStringLiteral("Ali"));
        QCOMPARE(found.size(), 1);
        for (const Customer& listed : {all[0], found[0]}) {
            QVERIFY2(listed.balance == one->balance,
                     qPrintable(QString::number(listed.balance, 'g', 17) + QStringLiteral(" vs ") +
                                QString::number(one->balance, 'g', 17)));
            QCOMPARE(listed.held, qint64(3));
            QCOMPARE(listed.openingBalance, opening);
        }
        // The other customer's balance from the list must also match its single read bit for bit,
        // and it holds no cylinders.
        QVERIFY(all[1].balance == Repo::customer(other)->balance);
        QCOMPARE(all[1].held, qint64(0));

        // The credit list reads its balances from the kept rows alone: the same bits.
        double owed = 0;
        const QList<Customer> udhaar = Repo::customers(QStringLiteral("udhaar"));
        for (const Customer& u : udhaar) {
            QVERIFY(u.balance == Repo::customer(*u.id)->balance);
            QCOMPARE(u.held, Repo::customer(*u.id)->held);
            owed += u.balance;
        }
        // The dashboard's count and total of money owed must equal the credit list's size and its
        // sum, with the sum taken in the list's order, exactly.
        const DashStats dash = Repo::dashboard();
        QCOMPARE(dash.udhaarCount, qint64(udhaar.size()));
        QVERIFY(dash.udhaarTotal == owed);
    }

    void filtersAndSearch() {
        const qint64 a = addCustomer(QStringLiteral("bashir"), 300);
        addCustomer(QStringLiteral("Akram"), 2000, QStringLiteral("wholesale"), QStringLiteral("0300-111"));
        addCustomer(QStringLiteral("Chand"), 0, QStringLiteral("retail"), QStringLiteral("0300-222"));
        addCustomer(QStringLiteral("Dawood"), 50, QStringLiteral("retail"), QString(),
                    QStringLiteral("Street 0300"));
        const qint64 gone = addCustomer(QStringLiteral("Archived"), 9000);
        // A customer with no history is removed outright and no longer looked up.
        Repo::deleteCustomer(gone);  // no history: deleted
        const qint64 arch = addCustomer(QStringLiteral("Old"), 9000);
        rawSale(arch, kDate, 10);
        // With one sale on record, the delete archives this customer and returns false.
        QVERIFY(!Repo::deleteCustomer(arch));

        // Names ignoring case; archived customers in no list.
        QCOMPARE(names(Repo::customers()), (QStringList{QStringLiteral("Akram"), QStringLiteral("bashir"),
                                                        QStringLiteral("Chand"), QStringLiteral("Dawood")}));
        // Chand's balance is 0, so Chand is left out. The three debtors (2000, 300, 50) appear in
        // both balance order and name order here.
        QCOMPARE(names(Repo::customers(QStringLiteral("udhaar"))),
                 (QStringList{QStringLiteral("Akram"), QStringLiteral("bashir"), QStringLiteral("Dawood")}));
        // The search is trimmed to "0300". It matches Chand's phone and Dawood's address; Akram's
        // phone also has it, but Akram is wholesale.
        QCOMPARE(names(Repo::customers(QStringLiteral("retail"), QStringLiteral(" 0300 "))),
                 (QStringList{QStringLiteral("Chand"), QStringLiteral("Dawood")}));
        QCOMPARE(names(Repo::customers(QStringLiteral("wholesale"))), QStringList{QStringLiteral("Akram")});
        // An unknown filter name still returns the match, as "all" would, and the search ignores
        // case.
        QCOMPARE(names(Repo::customers(QStringLiteral("anything"), QStringLiteral("BASH"))),
                 QStringList{QStringLiteral("bashir")});
        // "_" is matched as a plain character and no name holds one, so a wildcard reading would
        // have listed everyone.
        QCOMPARE(Repo::customers(QStringLiteral("all"), QStringLiteral("_")).size(), 0);
        // Archived customers are not found by search either, even by their exact name.
        QCOMPARE(Repo::customers(QStringLiteral("all"), QStringLiteral("Old")).size(), 0);

        const std::optional<Customer> old = Repo::customer(arch);
        QVERIFY(old);
        QVERIFY(!old->active);
        // The archived customer keeps a balance of 9000 opening plus the 10 sale, which is still
        // readable by id.
        QCOMPARE(old->balance, 9010.0);
        QVERIFY(!Repo::customer(gone));
        QCOMPARE(Repo::customer(a)->balance, 300.0);
    }

    // A limit keeps the first customers of the list's own order: under udhaar the
    // largest balances, not the first names.
    void limitKeepsTheFirstOfTheOrder_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("q");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("names");
        // In the full list, names sort ignoring case, so "bashir" comes between "Akram" and
        // "Chand".
        QTest::newRow("all") << QStringLiteral("all") << QString() << 2
                             << QStringList{QStringLiteral("Akram"), QStringLiteral("bashir")};
        // The udhaar order is by balance: Dawood 5000, Akram 2000, bashir 300. Chand owes nothing
        // and is left out.
        QTest::newRow("udhaar") << QStringLiteral("udhaar") << QString() << 2
                                << QStringList{QStringLiteral("Dawood"), QStringLiteral("Akram")};
        // The retail customers containing "a" are bashir, Chand and Dawood; the first by name is
        // bashir.
        QTest::newRow("a type and a search")
            << QStringLiteral("retail") << QStringLiteral("a") << 1 << QStringList{QStringLiteral("bashir")};
        // Udhaar does not filter by type, so wholesale Akram could match too. Dawood's 5000 is
        // still the largest debt.
        QTest::newRow("udhaar and a search")
            << QStringLiteral("udhaar") << QStringLiteral("a") << 1 << QStringList{QStringLiteral("Dawood")};
        QTest::newRow("above the count") << QStringLiteral("all") << QString() << 10
                                         << QStringList{QStringLiteral("Akram"), QStringLiteral("bashir"),
                                                        QStringLiteral("Chand"), QStringLiteral("Dawood")};
        QTest::newRow("none") << QStringLiteral("all") << QStringLiteral("a") << 0 << QStringList{};
        // A negative limit means no limit at all.
        QTest::newRow("negative: every one")
            << QStringLiteral("udhaar") << QString() << -1
            << QStringList{QStringLiteral("Dawood"), QStringLiteral("Akram"), QStringLiteral("bashir")};
    }
    void limitKeepsTheFirstOfTheOrder() {
        QFETCH(QString, filter);
        QFETCH(QString, q);
        QFETCH(int, limit);
        QFETCH(QStringList, names);
        addCustomer(QStringLiteral("bashir"), 300);
        addCustomer(QStringLiteral("Akram"), 2000, QStringLiteral("wholesale"));
        addCustomer(QStringLiteral("Chand"));
        addCustomer(QStringLiteral("Dawood"), 5000);
        QCOMPARE(::names(Repo::customers(filter, q, limit)), names);
    }

    void saveCustomer() {
        Customer c;
        c.name = QStringLiteral("  Ali  ");
        c.phone = QStringLiteral(" 0300 ");
        c.type = QStringLiteral("wholesale");
        c.openingBalance = 250;
        qint64 id = 0;
        {
            // The change hook has to fire exactly once for one save.
            HookCounter hook;
            id = Repo::saveCustomer(c);
            QCOMPARE(hook.count(), 1);
        }
        std::optional<Customer> stored = Repo::customer(id);
        // The name and phone are stored trimmed.
        QCOMPARE(stored->name, QStringLiteral("Ali"));
        QCOMPARE(stored->phone, QStringLiteral("0300"));
        QVERIFY(stored->isWholesale());
        QCOMPARE(stored->balance, 250.0);
        const QString created = stored->createdAt;
        QVERIFY(!created.isEmpty());

        // The stored creation time is set directly. The next save must keep it and ignore the 1999
        // value carried in the struct.
        query("UPDATE customers SET created_at = '2020-01-01 00:00:00' WHERE id = ?", {id});
        stored->name = QStringLiteral("Ali Raza");
        stored->createdAt = QStringLiteral("1999-01-01 00:00:00");
        // Saving a customer that already has an id updates that row and returns the same id.
        QCOMPARE(Repo::saveCustomer(*stored), id);
        QCOMPARE(Repo::customer(id)->name, QStringLiteral("Ali Raza"));
        QCOMPARE(Repo::customer(id)->createdAt, QStringLiteral("2020-01-01 00:00:00"));
    }

    // The credit list reads its largest debts only; the totals count everyone who owes,
    // summed in the list's order so the whole list adds up to them exactly.
    void udhaarLimitAndTotals() {
        // The debtors are Chand 0.1, bashir 700.35, Akram 700.35 and Dawood 0.2. The 0.009 crumb,
        // the negative advance and the settled customer are not debts.
        addCustomer(QStringLiteral("Chand"), 0.1);
        addCustomer(QStringLiteral("bashir"), 700.35);
        addCustomer(QStringLiteral("Akram"), 700.35);
        addCustomer(QStringLiteral("Dawood"), 0.2);
        addCustomer(QStringLiteral("Crumb"), 0.009);
        addCustomer(QStringLiteral("Ahead"), -300);
        const qint64 paidUp = addCustomer(QStringLiteral("Paid up"), 0);
        rawSale(paidUp, kDate, 5000);
        rawPayment(paidUp, kDate, 5000);
        // Highest first, equal debts by name.
        QCOMPARE(names(Repo::customers(QStringLiteral("udhaar"), QString(), 3)),
                 (QStringList{QStringLiteral("Akram"), QStringLiteral("bashir"), QStringLiteral("Dawood")}));
        const QList<Customer> all = Repo::customers(QStringLiteral("udhaar"));
        QCOMPARE(all.size(), 4);
        // A limit of 0 reads nothing.
        QCOMPARE(Repo::customers(QStringLiteral("udhaar"), QString(), 0).size(), 0);
        double sum = 0;
        for (const Customer& c : all) sum += c.balance;
        const UdhaarTotals t = Repo::udhaarTotals();
        QCOMPARE(t.count, qint64(4));
        // Summing 0.1 + 700.35 + 700.35 + 0.2 in list order must give the totals bit for bit, and
        // about 1401.0.
        QVERIFY(t.total == sum);
        QVERIFY(qAbs(t.total - 1401.0) < 1e-9);
    }

    // Page after page, the udhaar list reaches every debtor exactly once, in the order of
    // the whole list, whatever the page size: ties in balance and in name (by case) too.
    void debtorsPageByPage_data() {
        QTest::addColumn<int>("page");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
        QTest::newRow("all at once") << 50;
    }
    void debtorsPageByPage() {
        QFETCH(int, page);
        // The seven debtors include four equal debts of 700.35: three spelled Akram (one
        // lowercase), plus bashir. Ejaz reaches the same debt through a sale.
        addCustomer(QStringLiteral("Chand"), 0.1);
        addCustomer(QStringLiteral("bashir"), 700.35);
        addCustomer(QStringLiteral("Akram"), 700.35);
        addCustomer(QStringLiteral("Akram"), 700.35);  // the same name owing as much
        addCustomer(QStringLiteral("akram"), 700.35);
        addCustomer(QStringLiteral("Dawood"), 0.2);
        addCustomer(QStringLiteral("Crumb"), 0.009);
        addCustomer(QStringLiteral("Ahead"), -300);
        const qint64 bySale = addCustomer(QStringLiteral("Ejaz"), 0);
        rawSale(bySale, kDate, 700.35);  // the same debt made of a sale
        const QList<Customer> whole = Repo::customers(QStringLiteral("udhaar"));
        QCOMPARE(whole.size(), 7);
        // The first page is read with the page size as the list limit; each later page continues
        // from the last customer read so far.
        QList<Customer> paged = Repo::customers(QStringLiteral("udhaar"), QString(), page);
        // The guard caps the loop at 20 pages, so a cursor that never runs out fails the
        // comparison instead of hanging.
        for (int guard = 0; guard < 20 && !paged.isEmpty(); ++guard) {
            const QList<Customer> next = Repo::debtorsAfter(paged.last(), page);
            if (next.isEmpty()) break;
            QVERIFY(next.size() <= page);
            paged += next;
        }
        QStringList got, want;
        // Ids are compared, not names, because names repeat here.
        for (const Customer& c : paged) got << QString::number(*c.id);
        for (const Customer& c : whole) want << QString::number(*c.id);
        QCOMPARE(got, want);
        // Nothing may follow the last debtor of the whole list.
        QVERIFY(Repo::debtorsAfter(whole.last(), page).isEmpty());
    }

    // The kept sums follow every write of a sale or a payment: the repository's, and the
    // sync engine's, which writes server rows with its flag set and the bookkeeping
    // triggers silent.
    void keptBalancesFollowEveryWrite_data() {
        QTest::addColumn<bool>("asSync");
        QTest::newRow("the shop's own writes") << false;
        QTest::newRow("rows arriving from the server") << true;
    }
    void keptBalancesFollowEveryWrite() {
        QFETCH(bool, asSync);
        const qint64 ali = addCustomer(QStringLiteral("Ali"), 100);
        const qint64 bilal = addCustomer(QStringLiteral("Bilal"));
        // With applying set, the writes below stand for rows arriving from the server; the
        // balances must follow them all the same.
        if (asSync) query("UPDATE sync_flag SET applying = 1");
        auto balances = [&] {
            return QList<double>{Repo::customer(ali)->balance, Repo::customer(bilal)->balance};
        };
        const qint64 sale = rawSale(ali, kDate, 3000);
        const qint64 walkIn = rawSale(std::nullopt, kDate, 500);
        const qint64 paid = rawPayment(ali, kDate, 1200);
        // Ali: 100 opening + 3000 sale - 1200 paid = 1900. Bilal has no trade yet, and the walk-in
        // sale belongs to no one.
        QCOMPARE(balances(), (QList<double>{1900, 0}));
        query("UPDATE sales SET total = 3250 WHERE id = ?", {sale});
        // Raising the sale total to 3250 moves Ali's balance up by 250, to 2150.
        QCOMPARE(balances(), (QList<double>{2150, 0}));
        // A sale moved to another customer, a walk-in sale given one.
        query("UPDATE sales SET customer_id = ? WHERE id = ?", {bilal, sale});
        query("UPDATE sales SET customer_id = ? WHERE id = ?", {ali, walkIn});
        // Ali now has 100 + 500 (the walk-in sale given to him) - 1200 = -600, and Bilal has 3250.
        QCOMPARE(balances(), (QList<double>{-600, 3250}));
        query("UPDATE payments SET customer_id = ?, amount = 250 WHERE id = ?", {bilal, paid});
        // With the payment moved to Bilal and cut to 250, Ali is back to 600, and Bilal has 3250 -
        // 250 = 3000.
        QCOMPARE(balances(), (QList<double>{600, 3000}));
        query("DELETE FROM sales WHERE id = ?", {sale});
        query("DELETE FROM payments WHERE id = ?", {paid});
        // Deleting the sale and the payment takes Bilal back to 0; Ali keeps 100 + 500.
        QCOMPARE(balances(), (QList<double>{600, 0}));
        if (asSync) query("UPDATE sync_flag SET applying = 0");
        QVERIFY(checkInvariants());
        // Through the repository: a sale with its payment, then deleted with it.
        SaleOpts opts;
        opts.paid = 1000;
        // The sale pays 1000 at once. Bilal's balance equals the total less 1000, so the paid
        // amount is kept as a payment row.
        const qint64 sold = sell(bilal, {cylLine(shop_.cyl11, 1, 1)}, opts);
        const double total = Repo::sale(sold)->total;
        QCOMPARE(Repo::customer(bilal)->balance, total - 1000);
        // Both Ali (600) and Bilal now owe, so both are in the credit list.
        QCOMPARE(Repo::customers(QStringLiteral("udhaar")).size(), 2);
        // Deleting the sale takes its payment with it, bringing Bilal back to exactly 0.
        Repo::deleteSale(sold);
        QCOMPARE(Repo::customer(bilal)->balance, 0.0);
        QVERIFY(checkInvariants());
    }

    // History (sales, payments, returns, cylinders or deposit out) archives; anything
    // else is deleted with its rows. Every case calls the hook once.
    void deleteOrArchive_data() {
        QTest::addColumn<QString>("history");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("none") << QStringLiteral("none") << true;
        QTest::newRow("prices and a correction back to 0") << QStringLiteral("corrected") << true;
        QTest::newRow("a sale") << QStringLiteral("sale") << false;
        QTest::newRow("a payment") << QStringLiteral("payment") << false;
        QTest::newRow("cylinders held") << QStringLiteral("held") << false;
        QTest::newRow("a deposit held") << QStringLiteral("deposit") << false;
        // The held list shows nothing for it, so nothing stands in the way.
        QTest::newRow("a crumb of deposit held") << QStringLiteral("crumb") << true;
        // A deposit of one cent is listed as held, so it blocks the delete and the customer is
        // archived.
        QTest::newRow("a deposit of a cent held") << QStringLiteral("cent") << false;
        QTest::newRow("a cylinder return") << QStringLiteral("return") << false;
    }
    void deleteOrArchive() {
        QFETCH(QString, history);
        QFETCH(bool, deleted);
        const qint64 c = addCustomer(QStringLiteral("Ali"));
        // Every case starts with a special price. A deleted customer must take that row along, and
        // an archived one keeps it.
        Repo::setCustomerPrice(c, shop_.cyl11, 3100);
        if (history == QLatin1String("corrected")) {
            // Holding two and then correcting back to zero leaves correction rows behind, yet the
            // customer may still be deleted.
            Repo::setHeld(c, shop_.cyl11, 2, 5000);
            Repo::setHeld(c, shop_.cyl11, 0, 0);
        } else if (history == QLatin1String("sale")) {
            sell(c, {cylLine(shop_.cyl11, 1, 1)});
        } else if (history == QLatin1String("payment")) {
            Repo::addPayment(c, QDateTime::currentDateTime(), QStringLiteral("cash"), QString(), 100);
        } else if (history == QLatin1String("held")) {
            Repo::setHeld(c, shop_.cyl11, 2, 0);
        } else if (history == QLatin1String("deposit")) {
            Repo::setHeld(c, shop_.cyl11, 0, 500);
        } else if (history == QLatin1String("crumb")) {
            // A deposit of 0.004 does not show in the held list.
            Repo::setHeld(c, shop_.cyl11, 0, 0.004);
            QVERIFY(Repo::heldCylinders(c).isEmpty());
        } else if (history == QLatin1String("cent")) {
            Repo::setHeld(c, shop_.cyl11, 0, 0.01);
            QCOMPARE(Repo::heldCylinders(c).size(), 1);
        } else if (history == QLatin1String("return")) {
            Repo::setHeld(c, shop_.cyl11, 1, 0);
            Repo::returnCylinders(c, shop_.cyl11, 1, QString(), 0);
        }
        // Neither deleting nor archiving may touch stock moves, which are counted against this
        // figure afterwards.
        const qint64 movesBefore = countOf("SELECT COUNT(*) FROM stock_moves");

        HookCounter hook;
        // The history test runs inside the write's transaction, like the delete.
        OutsideTxReads outside({QStringLiteral("sales"), QStringLiteral("payments"),
                                QStringLiteral("customer_cylinders"), QStringLiteral("cylinder_returns")});
        // The result says whether the customer was removed (true) or archived (false).
        QCOMPARE(Repo::deleteCustomer(c), deleted);
        QCOMPARE(outside.seen(), QStringList());
        QCOMPARE(hook.count(), 1);
        QCOMPARE(countOf("SELECT COUNT(*) FROM stock_moves"), movesBefore);
        if (deleted) {
            QVERIFY(!Repo::customer(c));
            // A deleted customer leaves no prices, held cylinders, held moves or returns behind in
            // any of these tables.
            for (const char* t : {"customer_prices", "customer_cylinders", "held_moves", "cylinder_returns"})
                QCOMPARE(countOf(std::string("SELECT COUNT(*) FROM ") + t + " WHERE customer_id = ?", {c}),
                         0);
        } else {
            QVERIFY(!Repo::customer(c)->active);
            QCOMPARE(countOf("SELECT COUNT(*) FROM customer_prices WHERE customer_id = ?", {c}), 1);
        }
        QVERIFY(checkInvariants());
    }

    void deleteMissing() {
        HookCounter hook;
        // Deleting an id that does not exist reports it as deleted and still fires the hook once.
        QVERIFY(Repo::deleteCustomer(4242));
        QCOMPARE(hook.count(), 1);
    }

    // Held cylinders and payments of a customer or type that is not stored would point at
    // nothing: refused with the translated message that says which is gone, nothing
    // written, no change notice.
    void writesForMissingRows_data() {
        // Each row names the write, whether the customer (rather than the type) is the missing
        // row, and the expected message.
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("customerGone");
        QTest::addColumn<QString>("words");
        const QString customer = QStringLiteral(
            "Bad state: Not found: the customer of this entry was deleted. Choose the customer again.");
        const QString type = QStringLiteral(
            "Bad state: Not found: this cylinder type was deleted. Open Stock again and choose a type that "
            "is there.");
        QTest::newRow("correction, no customer") << QStringLiteral("set") << true << customer;
        QTest::newRow("correction, no type") << QStringLiteral("set") << false << type;
        QTest::newRow("return, no customer") << QStringLiteral("return") << true << customer;
        QTest::newRow("return, no type") << QStringLiteral("return") << false << type;
        QTest::newRow("payment, no customer") << QStringLiteral("payment") << true << customer;
    }
    void writesForMissingRows() {
        QFETCH(QString, write);
        QFETCH(bool, customerGone);
        QFETCH(QString, words);
        // Id 4242 stands for the missing row. The customer is missing and the type real, or the
        // reverse.
        const qint64 c = customerGone ? 4242 : addCustomer(QStringLiteral("Ali"));
        const qint64 type = customerGone ? shop_.cyl11 : 4242;
        // The empty-cylinder count is taken first, so a return that moved stock before failing
        // would show.
        const qint64 empties = typeOf(shop_.cyl11).emptyQty;
        HookCounter hook;
        try {
            if (write == QLatin1String("set"))
                Repo::setHeld(c, type, 2, 5000);
            else if (write == QLatin1String("return"))
                Repo::returnCylinders(c, type, 2, QString(), 0);
            else
                Repo::addPayment(c, QDateTime::currentDateTime(), QStringLiteral("cash"), QString(), 100);
            QFAIL("no error");
        } catch (const RepoError& e) {
            QCOMPARE(e.text(), words);
        }
        // A refused write fires no change hook.
        QCOMPARE(hook.count(), 0);
        // After the refusal, these tables must hold no rows at all.
        for (const char* t : {"held_moves", "customer_cylinders", "cylinder_returns", "payments"})
            QCOMPARE(countOf(std::string("SELECT COUNT(*) FROM ") + t), 0);
        // Nor may a return stock move or a change to the empty count be left behind.
        QCOMPARE(countOf("SELECT COUNT(*) FROM stock_moves WHERE reason = 'return'"), 0);
        QCOMPARE(typeOf(shop_.cyl11).emptyQty, empties);
    }

    void specialPrices() {
        const qint64 w = addCustomer(QStringLiteral("Wholesaler"), 0, QStringLiteral("wholesale"));
        const qint64 r = addCustomer(QStringLiteral("retailer"));
        const qint64 arch = addCustomer(QStringLiteral("Archived"));
        rawSale(arch, kDate, 1);
        // The archived customer has a sale, so it is archived, not deleted, and a price can still
        // be set for it.
        Repo::deleteCustomer(arch);
        // Test 11.8 has a wholesale price of 0 in the small shop; 45.4 gets one.
        CylType t45 = typeOf(shop_.cyl45);
        t45.wholesalePrice = 12000;
        Repo::saveType(t45);

        {
            HookCounter hook;
            // Setting a price twice for the same type replaces it, leaving one row. Each call
            // fires the hook once.
            Repo::setCustomerPrice(w, shop_.cyl11, 3100);
            Repo::setCustomerPrice(w, shop_.cyl11, 3000);
            QCOMPARE(hook.count(), 2);
        }
        Repo::setCustomerPrice(w, shop_.cyl45, 11800);
        Repo::setCustomerPrice(r, shop_.cyl45, 12100);
        // The archived customer's price is stored, but the list of all special prices leaves it
        // out.
        Repo::setCustomerPrice(arch, shop_.cyl45, 1);
        QCOMPARE(countOf("SELECT COUNT(*) FROM customer_prices WHERE customer_id = ? AND type_id = ?",
                         {w, shop_.cyl11}),
                 1);
        const QMap<qint64, double> prices = Repo::customerPrices(w);
        QCOMPARE(prices.size(), 2);
        QCOMPARE(prices.value(shop_.cyl11), 3000.0);

        // Rows sort by customer name ignoring case ("retailer" before "Wholesaler"), then by type
        // within each customer.
        const QList<CustomerPriceRow> all = Repo::allCustomerPrices();
        QCOMPARE(all.size(), 3);  // not the archived customer's
        QCOMPARE(all[0].customerName, QStringLiteral("retailer"));
        QCOMPARE(all[0].defaultPrice, 12300.0);  // retail price for a retail customer
        QCOMPARE(all[1].customerName, QStringLiteral("Wholesaler"));
        QCOMPARE(all[1].typeId, shop_.cyl11);
        QCOMPARE(all[1].typeName, QStringLiteral("Test 11.8"));
        QCOMPARE(all[1].defaultPrice, 3250.0);  // no wholesale price: the retail one
        QCOMPARE(all[2].defaultPrice, 12000.0);
        QCOMPARE(all[2].price, 11800.0);

        // Passing nullopt removes the special price; a second removal finds nothing and changes
        // nothing.
        Repo::setCustomerPrice(w, shop_.cyl11, std::nullopt);
        QCOMPARE(Repo::customerPrices(w).size(), 1);
        Repo::setCustomerPrice(w, shop_.cyl11, std::nullopt);  // nothing to remove
        QCOMPARE(Repo::customerPrices(w).size(), 1);
    }

    void setHeld() {
        const qint64 c = addCustomer(QStringLiteral("Ali"));
        sell(c, {cylLine(shop_.cyl11, 1)});  // holds 1 with deposit 5000
        const qint64 before = countOf("SELECT COUNT(*) FROM held_moves");
        // The sale left one held with a 5000 deposit. Setting 3 and 15000 writes one correction
        // row of +2 and +10000.
        Repo::setHeld(c, shop_.cyl11, 3, 15000);
        const std::vector<Row> set =
            query("SELECT qty_delta, deposit_delta, ref FROM held_moves WHERE reason = 'set'");
        QCOMPARE(int(set.size()), 1);
        QCOMPARE(set[0].integer("qty_delta"), 2);
        QCOMPARE(set[0].num("deposit_delta"), 10000.0);
        QCOMPARE(set[0].text("ref"), QString());
        QCOMPARE(typeOf(shop_.cyl11).fullQty, 9);  // a correction moves no stock

        HookCounter hook;
        // Setting the same values again writes no new row, but the hook still fires once.
        Repo::setHeld(c, shop_.cyl11, 3, 15000);
        QCOMPARE(hook.count(), 1);
        QCOMPARE(countOf("SELECT COUNT(*) FROM held_moves"), before + 1);
        QVERIFY(checkInvariants());
    }

    void returnCylinders() {
        const qint64 c = addCustomer(QStringLiteral("Ali"));
        Repo::setHeld(c, shop_.cyl11, 3, 15000);
        // Of 3 held, 2 come back, so 1 is left. The two cylinders return to stock as empties only.
        Repo::returnCylinders(c, shop_.cyl11, 2, QStringLiteral(" two back "), 0);
        QCOMPARE(Repo::heldCylinders(c).value(0).qty, 1);
        QCOMPARE(typeOf(shop_.cyl11).emptyQty, 4);
        const std::vector<Row> m =
            query("SELECT full_delta, empty_delta, ref FROM stock_moves WHERE reason = 'return'");
        QCOMPARE(int(m.size()), 1);
        QCOMPARE(m[0].integer("full_delta"), 0);
        QCOMPARE(m[0].integer("empty_delta"), 2);
        // The stock move's reference is "C" followed by the customer id.
        QCOMPARE(m[0].text("ref"), QStringLiteral("C%1").arg(c));
        // The return note is stored untrimmed, spaces included.
        QCOMPARE(query("SELECT note FROM cylinder_returns").front().text("note"),
                 QStringLiteral(" two back "));

        // A refund alone: deposit down, a return row, no stock move, balance unchanged.
        const double balance = Repo::customerBalance(c);
        // A refund alone, with no cylinders returned.
        Repo::returnCylinders(c, shop_.cyl11, 0, QString(), 5000);
        QCOMPARE(Repo::heldCylinders(c).value(0).deposit, 10000.0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM cylinder_returns WHERE deposit_refund = 5000"), 1);
        QCOMPARE(countOf("SELECT COUNT(*) FROM stock_moves WHERE reason = 'return'"), 1);
        QCOMPARE(Repo::customerBalance(c), balance);
        QVERIFY(checkInvariants());
    }

    void heldCylindersList() {
        const qint64 c = addCustomer(QStringLiteral("Ali"));
        Repo::setHeld(c, shop_.cyl45, 2, 30000);
        Repo::setHeld(c, shop_.cyl11, 1, 5000);
        // Cylinder type 11 goes back to zero held with no deposit, so it drops out of the list.
        Repo::setHeld(c, shop_.cyl11, 0, 0);  // back at zero: left out
        Repo::setHeld(c, shop_.gas, 0, 0);    // nothing written
        const qint64 t15 = addCylType(QStringLiteral("Test 15"), 15, 4100, 3750);
        Repo::setHeld(c, t15, 1, 6000);
        // With its one cylinder returned, type 15 stays listed, since its 6000 deposit is still
        // held.
        Repo::returnCylinders(c, t15, 1, QString(), 0);  // quantity 0, deposit left
        const QList<HeldCyl> held = Repo::heldCylinders(c);
        QCOMPARE(held.size(), 2);
        QCOMPARE(held[0].typeName, QStringLiteral("Test 45.4"));
        QCOMPARE(held[0].qty, 2);
        QCOMPARE(held[1].typeId, t15);
        QCOMPARE(held[1].qty, 0);
        QCOMPARE(held[1].deposit, 6000.0);
        // The customer's held count is the sum of the listed quantities: 2 + 0.
        QCOMPARE(Repo::customer(c)->held, 2);
        // A customer id that does not exist gives an empty list, not an error.
        QVERIFY(Repo::heldCylinders(4242).isEmpty());
    }
};

// The shared test main runs every private slot, with init before each one.
TANKORA_TEST_MAIN(TstRepoCustomers)
#include "tst_repo_customers.moc"
