// Suppliers: saving, the list and one supplier with balances, delete or archive,
// payments on account and the ledger with its order and running balance.
#include <QtTest>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/repo.h"
#include "support/shop_builder.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

// A fixed moment for every dated purchase and payment, so stored dates can be compared as text, as
// in the "2025-03-05 11:30:00" that paymentOnAccount expects.
const QDateTime kDay(QDate(2025, 3, 5), QTime(11, 30, 0));

// Gathers supplier names in list order, so a whole ordering can be checked with one QStringList
// comparison.
QStringList names(const QList<Supplier>& list) {
    QStringList out;
    for (const Supplier& s : list) out << s.name;
    return out;
}

}  // namespace

class TstRepoSuppliers : public QObject {
    Q_OBJECT

  private slots:
    // Each test starts from a fresh shop with English strings, because the ledger details are
    // compared against English texts such as "Cash" and "Bank transfer".
    void init() {
        freshShop();
        strings::setLang(QStringLiteral("en"));
    }
    // Server numbering is switched back off because pendingPurchaseRef turns it on.
    // checkInvariants then runs after every test, so each test also shows that the shop's kept
    // figures still match its rows.
    void cleanup() {
        Repo::setServerNumbering(false);
        QVERIFY(checkInvariants());
    }

    void saveInsertsAndUpdates() {
        Supplier s;
        // The padded values show that saveSupplier trims name, phone, address and note before
        // storing them. The hook counter expects exactly one notification per save.
        s.name = QStringLiteral("  Bilal Traders ");
        s.phone = QStringLiteral(" 0300 1234567 ");
        s.address = QStringLiteral(" Mall Road ");
        s.openingBalance = 2500;
        s.note = QStringLiteral(" weekly ");
        HookCounter hook;
        const qint64 id = Repo::saveSupplier(s);
        QCOMPARE(hook.count(), 1);
        Row r = query("SELECT * FROM suppliers WHERE id = ?", {id}).at(0);
        QCOMPARE(r.text("name"), QStringLiteral("Bilal Traders"));
        QCOMPARE(r.text("phone"), QStringLiteral("0300 1234567"));
        QCOMPARE(r.text("address"), QStringLiteral("Mall Road"));
        QCOMPARE(r.text("note"), QStringLiteral("weekly"));
        QCOMPARE(r.num("opening_balance"), 2500.0);
        QCOMPARE(r.integer("active"), qint64(1));
        // created_at must parse as a database date. It is kept so the edit below can be shown to
        // leave it unchanged.
        const QString created = r.text("created_at");
        QVERIFY(fmt::tryFromDb(created));

        // An edit leaves the active flag and the creation time alone.
        query("UPDATE suppliers SET active = 0 WHERE id = ?", {id});
        // The supplier is reloaded after being archived directly in SQL, so the edited object
        // carries active = 0. A negative opening balance (-100) is stored exactly as given.
        s = *Repo::supplier(id);
        s.name = QStringLiteral("Bilal & Sons");
        s.openingBalance = -100;
        QCOMPARE(Repo::saveSupplier(s), id);
        QCOMPARE(hook.count(), 2);
        r = query("SELECT * FROM suppliers WHERE id = ?", {id}).at(0);
        QCOMPARE(r.text("name"), QStringLiteral("Bilal & Sons"));
        QCOMPARE(r.num("opening_balance"), -100.0);
        QCOMPARE(r.integer("active"), qint64(0));
        QCOMPARE(r.text("created_at"), created);

        // Saving an id that has no row returns that same id and still notifies once. It inserts
        // nothing, so the table keeps its single row.
        Supplier ghost;
        ghost.id = 999;
        ghost.name = QStringLiteral("Ghost");
        QCOMPARE(Repo::saveSupplier(ghost), qint64(999));
        QCOMPARE(hook.count(), 3);
        QCOMPARE(countOf("SELECT COUNT(*) FROM suppliers"), qint64(1));
    }

    void listOrderAndBalances() {
        // The archived supplier is absent from Repo::suppliers(). Zubair's only purchase has zero
        // items and zero paid, so his balance stays 0.
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950);
        const qint64 zubair = addSupplier(QStringLiteral("zubair"));
        const qint64 bilal = addSupplier(QStringLiteral("bilal"), 1000);
        const qint64 asif = addSupplier(QStringLiteral("Asif"), -500);
        const qint64 gone = addSupplier(QStringLiteral("Archived"));
        query("UPDATE suppliers SET active = 0 WHERE id = ?", {gone});

        // Bilal's balance: opening 1000, plus four cylinders at 2950 = 11800, less 3000 paid with
        // the purchase, less 800 on account, which gives 9000.
        buy(bilal, {buyLine(cyl, 4)}, 3000, kDay);                           // +11800 - 3000
        Repo::addSupplierPayment(bilal, 800, QStringLiteral("cash"), kDay);  // - 800
        // A purchase with no supplier adds to nobody's balance, so the list figures are unaffected
        // by it.
        buy(std::nullopt, {buyLine(cyl, 1)}, 2950, kDay);                    // belongs to nobody
        buy(zubair, {buyLine(cyl, 0, 0)}, 0, kDay);                          // nothing kept: total 0

        const QList<Supplier> list = Repo::suppliers();
        QCOMPARE(names(list),
                 (QStringList{QStringLiteral("Asif"), QStringLiteral("bilal"), QStringLiteral("zubair")}));
        // Entries are read by position, so this relies on the order Asif, bilal, zubair checked
        // just above.
        QCOMPARE(list[0].balance, -500.0);
        QCOMPARE(list[1].balance, 1000 + 11800.0 - 3000 - 800);
        QCOMPARE(list[2].balance, 0.0);
        QCOMPARE(list[0].id.value_or(-1), asif);

        // An archived supplier still answers on its own.
        const std::optional<Supplier> g = Repo::supplier(gone);
        // Repo::supplier finds a supplier by id whether or not it is active. An unknown id gives
        // an empty optional, not a default Supplier.
        QVERIFY(g);
        QCOMPARE(g->name, QStringLiteral("Archived"));
        QVERIFY(!Repo::supplier(999));
    }

    // Each row pairs a history with whether deleteSupplier removes the supplier (true) or only
    // archives it (false). An opening balance, or purchases made without a supplier, still allow
    // deletion. Any purchase or payment of the supplier's own blocks it, even an unpaid purchase
    // of empties only.
    void deleteOrArchive_data() {
        QTest::addColumn<QString>("history");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("only an opening balance") << QStringLiteral("opening") << true;
        QTest::newRow("purchases without a supplier do not count") << QStringLiteral("other") << true;
        QTest::newRow("one purchase") << QStringLiteral("purchase") << false;
        QTest::newRow("one unpaid, empties-only purchase") << QStringLiteral("empties") << false;
        QTest::newRow("one payment") << QStringLiteral("payment") << false;
    }

    void deleteOrArchive() {
        QFETCH(QString, history);
        QFETCH(bool, deleted);
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950, 0, 3);
        const qint64 id = addSupplier(QStringLiteral("Bilal"), 5000);
        if (history == QLatin1String("other")) buy(std::nullopt, {buyLine(cyl, 2)}, 5900, kDay);
        if (history == QLatin1String("purchase")) buy(id, {buyLine(cyl, 2)}, 0, kDay);
        if (history == QLatin1String("empties")) buy(id, {buyLine(cyl, 0, 1)}, 0, kDay);
        if (history == QLatin1String("payment"))
            Repo::addSupplierPayment(id, 100, QStringLiteral("cash"), kDay);

        HookCounter hook;
        {
            // Deciding between delete and archive must make no read of purchases or
            // supplier_payments that this watcher records. seen() must therefore stay empty.
            OutsideTxReads watch({QStringLiteral("purchases"), QStringLiteral("supplier_payments")});
            QCOMPARE(Repo::deleteSupplier(id), deleted);
            QCOMPARE(watch.seen(), QStringList());
        }
        // Deleting and archiving each notify exactly once.
        QCOMPARE(hook.count(), 1);
        // A deleted supplier no longer loads by id, and its ledger is empty, without even an
        // opening line.
        if (deleted) {
            QVERIFY(!Repo::supplier(id));
            QVERIFY(Repo::supplierLedger(id).isEmpty());
            return;
        }
        // An archived supplier leaves the list but still loads by id. Its ledger holds the opening
        // line and the one purchase or payment, and the last running balance equals the supplier's
        // own balance.
        QVERIFY(Repo::suppliers().isEmpty());
        QVERIFY(Repo::supplier(id));
        const QList<LedgerEntry> ledger = Repo::supplierLedger(id);
        QCOMPARE(ledger.size(), 2);
        QCOMPARE(ledger.last().balance, Repo::supplier(id)->balance);
    }

    void paymentOnAccount() {
        const qint64 id = addSupplier(QStringLiteral("Bilal"));
        HookCounter hook;
        // A payment on account is stored with no purchase_id and an empty note. Its date is stored
        // in the text form checked below.
        const qint64 pay = Repo::addSupplierPayment(id, 1234.5, QStringLiteral("jazzcash"), kDay);
        QCOMPARE(hook.count(), 1);
        const Row r = query("SELECT * FROM supplier_payments WHERE id = ?", {pay}).at(0);
        QCOMPARE(r.integer("supplier_id"), id);
        QVERIFY(r.isNull("purchase_id"));
        QCOMPARE(r.text("date"), QStringLiteral("2025-03-05 11:30:00"));
        QCOMPARE(r.num("amount"), 1234.5);
        QCOMPARE(r.text("method"), QStringLiteral("jazzcash"));
        QCOMPARE(r.text("note"), QString());
        QVERIFY(!r.text("created_at").isEmpty());
        // A payment reduces what is owed: from an opening balance of 0, paying 1234.5 leaves
        // -1234.5.
        QCOMPARE(Repo::supplier(id)->balance, -1234.5);
    }

    // ---- ledger ------------------------------------------------------------------------

    void openingLine_data() {
        // A positive opening balance (owed to the supplier) shows as a debit. A negative one (an
        // advance) shows as a credit of its size, for example -500 becomes a credit of 500. Zero
        // shows as neither. The balance column keeps the signed figure.
        QTest::addColumn<double>("opening");
        QTest::addColumn<double>("debit");
        QTest::addColumn<double>("credit");
        QTest::newRow("advance") << -500.0 << 0.0 << 500.0;
        QTest::newRow("owed") << 750.0 << 750.0 << 0.0;
        QTest::newRow("settled") << 0.0 << 0.0 << 0.0;
    }

    void openingLine() {
        QFETCH(double, opening);
        QFETCH(double, debit);
        QFETCH(double, credit);
        const QList<LedgerEntry> l = Repo::supplierLedger(addSupplier(QStringLiteral("S"), opening));
        QCOMPARE(l.size(), 1);
        // The opening line is dated "0000" so it sorts ahead of every real date. It carries no
        // ref, no detail and no id.
        QCOMPARE(l[0].date, QStringLiteral("0000"));
        QCOMPARE(l[0].kind, QStringLiteral("opening"));
        QCOMPARE(l[0].ref, QString());
        QCOMPARE(l[0].detail, QString());
        QCOMPARE(l[0].debit, debit);
        QCOMPARE(l[0].credit, credit);
        QVERIFY(!l[0].id);
        QCOMPARE(l[0].balance, opening);
    }

    void ledgerOrderAndBalance() {
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2500, 0, 2);
        const qint64 sup = addSupplier(QStringLiteral("Bilal"), 1000);
        // Written out of date order; the ledger sorts by date.
        const qint64 late = Repo::addSupplierPayment(sup, 700, QStringLiteral("bank"), kDay.addDays(3));
        // The four full cylinders at 2500 give a debit of 10000. The two empties add nothing to
        // the debit or the detail. The 4000 paid with the purchase becomes its own credit line
        // carrying the purchase's ref.
        const qint64 p = buy(sup, {buyLine(cyl, 4), buyLine(cyl, 0, 2)}, 4000, kDay);
        // Dated the day before the purchase, so it sorts second even though it is written last.
        // Its empty method is shown as Cash.
        const qint64 early = Repo::addSupplierPayment(sup, 300, QString(), kDay.addDays(-1));

        const QList<LedgerEntry> l = Repo::supplierLedger(sup);
        QCOMPARE(l.size(), 5);
        QStringList kinds;
        for (const LedgerEntry& e : l) kinds << e.kind;
        QCOMPARE(kinds, (QStringList{QStringLiteral("opening"), QStringLiteral("payment"),
                                     QStringLiteral("purchase"), QStringLiteral("payment"),
                                     QStringLiteral("payment")}));
        // A payment on account: no ref, its method as detail, its own id; an empty
        // method reads as cash.
        QCOMPARE(l[1].ref, QString());
        QCOMPARE(l[1].detail, QStringLiteral("Cash"));
        QCOMPARE(l[1].credit, 300.0);
        QCOMPARE(l[1].id.value_or(-1), early);
        // The purchase and the payment made with it share a date: purchase first.
        QCOMPARE(l[2].date, QStringLiteral("2025-03-05 11:30:00"));
        QCOMPARE(l[2].ref, fmt::purchaseNo(p));
        QCOMPARE(l[2].detail, QStringLiteral("4 x 11.8 kg"));
        QCOMPARE(l[2].debit, 10000.0);
        QCOMPARE(l[2].id.value_or(-1), p);
        QCOMPARE(l[3].date, l[2].date);
        QCOMPARE(l[3].ref, fmt::purchaseNo(p));
        QCOMPARE(l[3].detail, QStringLiteral("Cash"));
        QCOMPARE(l[3].credit, 4000.0);
        // The payment made with a purchase has no id of its own. This is how it differs from a
        // payment on account.
        QVERIFY(!l[3].id);
        QCOMPARE(l[4].detail, QStringLiteral("Bank transfer"));
        QCOMPARE(l[4].id.value_or(-1), late);

        // Running balance: 1000 opening, less 300 gives 700, plus the 10000 purchase gives 10700,
        // less the 4000 paid with it gives 6700, less the 700 bank payment gives 6000. That last
        // figure must equal the supplier's balance.
        const QList<double> balances{1000, 700, 10700, 6700, 6000};
        for (int i = 0; i < l.size(); ++i) QCOMPARE(l[i].balance, balances[i]);
        QCOMPARE(l.last().balance, Repo::supplier(sup)->balance);
    }

    void pendingPurchaseRef() {
        const qint64 cyl = addCylType(QStringLiteral("11.8 kg"), 11.8, 3250, 2950);
        const qint64 sup = addSupplier(QStringLiteral("Bilal"));
        // With server numbering on, both the purchase line and the line of the payment made with
        // it show the ref "P-pending".
        Repo::setServerNumbering(true);
        buy(sup, {buyLine(cyl, 1)}, 1000, kDay);
        const QList<LedgerEntry> l = Repo::supplierLedger(sup);
        QCOMPARE(l.size(), 3);
        QCOMPARE(l[1].ref, QStringLiteral("P-pending"));
        QCOMPARE(l[2].ref, QStringLiteral("P-pending"));
    }

    // An unknown supplier gives an empty ledger, not a lone opening line.
    void missingSupplierHasNoLedger() { QVERIFY(Repo::supplierLedger(999).isEmpty()); }
};

TANKORA_TEST_MAIN(TstRepoSuppliers)
#include "tst_repo_suppliers.moc"
