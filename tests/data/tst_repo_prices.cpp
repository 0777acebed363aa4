// Prices: changing a type's three prices with one log row per changed kind, and the
// price log with its order, type filter and limit.
#include <QtTest>

#include "core/strings.h"
#include "data/repo.h"
#include "support/shop_builder.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

// Checks Repo::setPrices and Repo::priceHistory against a fresh shop for each test. setPrices
// compares each of a type's sale, wholesale and purchase prices with the stored ones, updates only
// the columns that changed, and writes one price_history row per change, dated with the caller's
// date and carrying the note exactly as given. It sends one change notice per call, even when
// nothing changes or the type does not exist. watchPriceUpdates and updatedColumns use temporary
// triggers to observe which columns an UPDATE writes, and cleanup checks the shop's invariants
// after every test.
const QDateTime kChosen(QDate(2025, 2, 14), QTime(9, 15, 0));
// kChosen in the text form the database stores.
const QString kChosenText = QStringLiteral("2025-02-14 09:15:00");

// Records which price columns an UPDATE of cylinder_types names, through temporary
// triggers (they live on this connection only and go with the next fresh shop).
void watchPriceUpdates() {
    // IF NOT EXISTS lets this be called more than once on one connection, and the DELETE starts
    // each call from an empty record.
    query("CREATE TEMP TABLE IF NOT EXISTS price_updates(col TEXT)");
    // SQLite fires an AFTER UPDATE OF trigger whenever the column is in the statement's SET list,
    // even if its value is unchanged. The record therefore shows which columns setPrices wrote,
    // not which values differed.
    for (const char* col : {"price", "wholesale_price", "purchase_price"})
        query(std::string("CREATE TEMP TRIGGER IF NOT EXISTS watch_") + col + " AFTER UPDATE OF " + col +
              " ON cylinder_types BEGIN INSERT INTO price_updates VALUES('" + col + "'); END");
    query("DELETE FROM price_updates");
}

QStringList updatedColumns() {
    QStringList out;
    // Rowid order is the order in which the triggers fired.
    for (const Row& r : query("SELECT col FROM price_updates ORDER BY rowid")) out << r.text("col");
    return out;
}

}  // namespace

class TstRepoPrices : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        freshShop();
        strings::setLang(QStringLiteral("en"));
    }
    void cleanup() { QVERIFY(checkInvariants()); }

    void setPrices_data() {
        QTest::addColumn<double>("sale");
        QTest::addColumn<double>("wholesale");
        QTest::addColumn<double>("purchase");
        QTest::addColumn<QStringList>("kinds");    // logged, in order
        QTest::addColumn<QStringList>("columns");  // updated

        const QString s = QStringLiteral("sale"), w = QStringLiteral("wholesale"),
                      p = QStringLiteral("purchase");
        const QString sc = QStringLiteral("price"), wc = QStringLiteral("wholesale_price"),
                      pc = QStringLiteral("purchase_price");
        // The type starts at 3250 sale, 3150 wholesale and 2950 purchase, so this row changes
        // nothing: no log row and no column written.
        QTest::newRow("nothing changed") << 3250.0 << 3150.0 << 2950.0 << QStringList{} << QStringList{};
        QTest::newRow("only purchase") << 3250.0 << 3150.0 << 3000.0 << QStringList{p} << QStringList{pc};
        QTest::newRow("all three") << 3300.0 << 3200.0 << 3000.0 << QStringList{s, w, p}
                                   << QStringList{sc, wc, pc};
        // Dropping to 0 is still a change from 3150, so it is logged.
        QTest::newRow("wholesale to 0") << 3250.0 << 0.0 << 2950.0 << QStringList{w} << QStringList{wc};
        // No rounding: being 0.01 above the stored 3250 is enough to count as a change.
        QTest::newRow("a cent is a change")
            << 3250.01 << 3150.0 << 2950.0 << QStringList{s} << QStringList{sc};
    }

    void setPrices() {
        QFETCH(double, sale);
        QFETCH(double, wholesale);
        QFETCH(double, purchase);
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, columns);

        CylType t;
        t.name = QStringLiteral("11.8 kg");
        t.kg = 11.8;
        t.price = 3250;
        t.wholesalePrice = 3150;
        t.purchasePrice = 2950;
        const qint64 id = Repo::saveType(t);
        watchPriceUpdates();

        HookCounter hook;
        // setPrices takes purchase, sale, wholesale in that order. The note is kept with its
        // spaces, as the check below shows.
        Repo::setPrices(id, kChosen, QStringLiteral(" new rate "), purchase, sale, wholesale);
        QCOMPARE(hook.count(), 1);
        QCOMPARE(updatedColumns(), columns);

        const std::vector<Row> rows =
            query("SELECT * FROM price_history WHERE type_id = ? AND note <> 'opening' ORDER BY id", {id});
        QStringList got;
        for (const Row& r : rows) {
            got << r.text("kind");
            QCOMPARE(r.text("date"), kChosenText);  // the chosen date, not the time of saving
            QCOMPARE(r.text("note"), QStringLiteral(" new rate "));
        }
        QCOMPARE(got, kinds);
        // Maps each kind to its price before and after, for checking each logged row.
        const QMap<QString, QPair<double, double>> expect{{QStringLiteral("sale"), {3250, sale}},
                                                          {QStringLiteral("wholesale"), {3150, wholesale}},
                                                          {QStringLiteral("purchase"), {2950, purchase}}};
        for (const Row& r : rows) {
            QCOMPARE(r.num("old_price"), expect[r.text("kind")].first);
            QCOMPARE(r.num("price"), expect[r.text("kind")].second);
        }
        const CylType s = typeOf(id);
        QCOMPARE(s.price, sale);
        QCOMPARE(s.wholesalePrice, wholesale);
        QCOMPARE(s.purchasePrice, purchase);
    }

    void wholesaleFromZero() {
        const qint64 id = addCylType(QStringLiteral("5 kg"), 5, 1450, 1300);  // wholesale 0
        // Only wholesale differs (1300 purchase and 1450 sale are unchanged), so one row joins the
        // opening one. Dated tomorrow, it is listed first.
        Repo::setPrices(id, QDateTime::currentDateTime().addDays(1), QString(), 1300, 1450, 1400);
        // The first argument is the row limit, the second the type filter.
        const QList<PriceChange> log = Repo::priceHistory(500, id);
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].kind, QStringLiteral("wholesale"));
        QCOMPARE(log[0].oldPrice, 0.0);
        QCOMPARE(log[0].price, 1400.0);
    }

    void missingTypeChangesNothing() {
        const qint64 rows = countOf("SELECT COUNT(*) FROM price_history");
        HookCounter hook;
        // There is no type 999: nothing is logged, yet the change notice still goes out once.
        Repo::setPrices(999, kChosen, QString(), 1, 2, 3);
        QCOMPARE(hook.count(), 1);
        QCOMPARE(countOf("SELECT COUNT(*) FROM price_history"), rows);
    }

    void logOrderFilterAndLimit() {
        // Emptied first so the counts below hold only this test's rows.
        query("DELETE FROM price_history");
        const qint64 a = addCylType(QStringLiteral("A"), 11.8, 3250, 2950);  // opening row, dated now
        const qint64 b = addCylType(QStringLiteral("B"), 15, 4100, 3750);
        // Type A starts at 3250 sale, 0 wholesale and 2950 purchase, so all three prices change,
        // giving three rows dated kChosen. With its opening row, A has four.
        Repo::setPrices(a, kChosen, QStringLiteral("feb"), 3000, 3300, 3200);
        // For B only the purchase price moves (3750 to 3800). Sale is unchanged and wholesale
        // stays 0, so B has two rows, and this one has the oldest date.
        Repo::setPrices(b, kChosen.addDays(-30), QStringLiteral("jan"), 3800, 4100, 0);

        // All three rows of one date show newest first: purchase, wholesale, sale.
        QList<PriceChange> log = Repo::priceHistory(500, a);
        QStringList kinds;
        for (const PriceChange& c : log) kinds << c.kind;
        QCOMPARE(kinds, (QStringList{QStringLiteral("sale"), QStringLiteral("purchase"),
                                     QStringLiteral("wholesale"), QStringLiteral("sale")}));
        QCOMPARE(log[0].note, QStringLiteral("opening"));
        QCOMPARE(log[1].typeName, QStringLiteral("A"));
        QCOMPARE(log[1].date, kChosenText);
        QCOMPARE(log[1].note, QStringLiteral("feb"));

        log = Repo::priceHistory();
        // With no type filter the log holds A's four rows and B's two.
        QCOMPARE(log.size(), 6);
        QCOMPARE(log.last().note, QStringLiteral("jan"));
        QCOMPARE(log.last().typeName, QStringLiteral("B"));
        QCOMPARE(Repo::priceHistory(2).size(), 2);

        // An archived type's log stays; a deleted type's goes with it.
        buy(std::nullopt, {buyLine(a, 1)}, 0);
        QVERIFY(!Repo::deleteType(a));
        QCOMPARE(Repo::priceHistory(500, a).size(), 4);
        QVERIFY(Repo::deleteType(b));
        QCOMPARE(Repo::priceHistory(500, b).size(), 0);
        QCOMPARE(Repo::priceHistory().size(), 4);
    }
};

TANKORA_TEST_MAIN(TstRepoPrices)
#include "tst_repo_prices.moc"
