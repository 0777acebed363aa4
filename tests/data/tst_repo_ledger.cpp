// The customer ledger: the opening line, sales as debits and payments as credits in
// time order with the running balance, the item and method details, and the
// references of documents the server has not numbered yet.
#include <algorithm>
#include <cmath>

#include "core/strings.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

const QString kCreated = QStringLiteral("2025-03-05 10:00:00");

// A customer whose creation time is `created` (empty: recorded before creation times were).
qint64 customerCreated(const QString& name, double opening, const QString& created) {
    const qint64 c = addCustomer(name, opening);
    query("UPDATE customers SET created_at = ? WHERE id = ?", {created, c});
    return c;
}

}  // namespace

class TstRepoLedger : public QObject {
    Q_OBJECT

    Shop shop_;

  private slots:
    void init() {
        strings::setLang(QStringLiteral("en"));
        shop_ = smallShop();
    }

    // Without sales or payments there is the opening line alone, whatever the balance.
    void openingLineOnly_data() {
        QTest::addColumn<double>("opening");
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("date");
        QTest::addColumn<double>("debit");
        QTest::addColumn<double>("credit");
        QTest::newRow("zero") << 0.0 << kCreated << kCreated << 0.0 << 0.0;
        QTest::newRow("debt") << 1500.0 << kCreated << kCreated << 1500.0 << 0.0;
        QTest::newRow("advance") << -2000.0 << kCreated << kCreated << 0.0 << 2000.0;
        QTest::newRow("no creation time") << 300.0 << QString() << QStringLiteral("0000") << 300.0 << 0.0;
    }
    void openingLineOnly() {
        QFETCH(double, opening);
        QFETCH(QString, created);
        QFETCH(QString, date);
        QFETCH(double, debit);
        QFETCH(double, credit);
        const qint64 c = customerCreated(QStringLiteral("Ali"), opening, created);
        // Another customer's documents stay out of this ledger.
        const qint64 other = addCustomer(QStringLiteral("Zahid"));
        rawSale(other, kCreated, 900, 1);
        rawPayment(other, kCreated, 400, std::nullopt, 1);

        HookCounter hook;
        const QList<LedgerEntry> lines = Repo::ledger(c);
        QCOMPARE(hook.count(), 0);
        QCOMPARE(lines.size(), 1);
        const LedgerEntry& o = lines[0];
        QCOMPARE(o.kind, QStringLiteral("opening"));
        QCOMPARE(o.date, date);
        QCOMPARE(o.ref, QString());
        QCOMPARE(o.detail, QString());
        QCOMPARE(o.debit, debit);
        QCOMPARE(o.credit, credit);
        QVERIFY(!o.id);
        QCOMPARE(o.balance, opening);
    }

    // Time order with its tie rules, and the running balance ending at the customer's
    // balance.
    void orderAndRunningBalance() {
        const qint64 c = customerCreated(QStringLiteral("Ali"), 500, kCreated);
        const QString day = QStringLiteral("2025-03-06 09:00:00");
        // Dated before the customer was created: still after the opening line.
        const qint64 s0 = rawSale(c, QStringLiteral("2025-03-01 08:00:00"), 700, 4);
        // At one second: a payment whose id is lower than the sale's, the sale, and the
        // payment taken with it.
        const qint64 p1 = rawPayment(c, day, 300, std::nullopt, 1, QStringLiteral("cash"));
        const qint64 s1 = rawSale(c, day, 2000, 5);
        QVERIFY(p1 < s1);
        const qint64 p2 = rawPayment(c, day, 200, s1, 2, QStringLiteral("bank"));
        // Not numbered yet, and stored without a method.
        const qint64 p3 =
            rawPayment(c, QStringLiteral("2025-03-07 12:00:00"), 100, std::nullopt, std::nullopt, QString());

        struct Want {
            QString kind;
            std::optional<qint64> id;
            QString ref;
            QString detail;
            double debit, credit, balance;
        };
        const QList<Want> want = {
            {QStringLiteral("opening"), std::nullopt, QString(), QString(), 500, 0, 500},
            {QStringLiteral("sale"), s0, QStringLiteral("S-00004"), QString(), 700, 0, 1200},
            {QStringLiteral("sale"), s1, QStringLiteral("S-00005"), QString(), 2000, 0, 3200},
            {QStringLiteral("payment"), p1, QStringLiteral("R-00001"), QStringLiteral("Cash"), 0, 300, 2900},
            {QStringLiteral("payment"), p2, QStringLiteral("R-00002"),
             QStringLiteral("Bank transfer \u00B7 S-00005"), 0, 200, 2700},
            {QStringLiteral("payment"), p3, QStringLiteral("R-pending"), QStringLiteral("Cash"), 0, 100,
             2600},
        };
        const QList<LedgerEntry> lines = Repo::ledger(c);
        QCOMPARE(lines.size(), want.size());
        for (int i = 0; i < want.size(); ++i) {
            const QByteArray at = QByteArray::number(i);
            QVERIFY2(lines[i].kind == want[i].kind, at);
            QVERIFY2(lines[i].id == want[i].id, at);
            QVERIFY2(lines[i].ref == want[i].ref, at);
            QVERIFY2(lines[i].detail == want[i].detail, at);
            QVERIFY2(lines[i].debit == want[i].debit, at);
            QVERIFY2(lines[i].credit == want[i].credit, at);
            QVERIFY2(lines[i].balance == want[i].balance, at);
        }
        QCOMPARE(lines[1].date, QStringLiteral("2025-03-01 08:00:00"));
        QCOMPARE(lines.last().balance, Repo::customer(c)->balance);
    }

    // Lines follow their date texts as characters, also where SQLite's order of the same
    // texts (as UTF-8 bytes) differs: dates outside ASCII, as a server could send them.
    void datesOutsideAsciiKeepTheTextOrder() {
        const qint64 c = customerCreated(QStringLiteral("Ali"), 0, kCreated);
        const QString wide = QStringLiteral("2025-03-06 \uFF5E");
        const QString astral = QStringLiteral("2025-03-06 ") + QString::fromUcs4(U"\U0001F600");
        QVERIFY(QString::compare(astral, wide) < 0);  // its first UTF-16 unit is lower, its first byte higher
        const qint64 sw = rawSale(c, wide, 100, 1);
        const qint64 sa = rawSale(c, astral, 200, 2);
        const qint64 pw = rawPayment(c, wide, 50, std::nullopt, 1);
        QList<qint64> ids;  // the opening line's as 0
        QList<double> balances;
        for (const LedgerEntry& e : Repo::ledger(c)) {
            ids << e.id.value_or(0);
            balances << e.balance;
        }
        QCOMPARE(ids, (QList<qint64>{0, sa, sw, pw}));
        QCOMPARE(balances, (QList<double>{0, 200, 300, 250}));
    }

    // The sale's detail names full cylinders only; a sale paid in part gives the sale,
    // then its payment, on one date.
    void saleDetail_data() {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("detail");
        QTest::newRow("two types") << QStringLiteral("cyl11x2 cyl45x1")
                                   << QStringLiteral("2 x Test 11.8, 1 x Test 45.4");
        QTest::newRow("loose gas only") << QStringLiteral("gas") << QString();
        QTest::newRow("gas and empties back beside a cylinder")
            << QStringLiteral("cyl11x1 gas empties45") << QStringLiteral("1 x Test 11.8");
    }
    void saleDetail() {
        QFETCH(QString, lines);
        QFETCH(QString, detail);
        QList<SaleLine> sold;
        for (const QString& l : lines.split(QLatin1Char(' '))) {
            if (l == QLatin1String("cyl11x2")) sold << cylLine(shop_.cyl11, 2);
            if (l == QLatin1String("cyl11x1")) sold << cylLine(shop_.cyl11, 1);
            if (l == QLatin1String("cyl45x1")) sold << cylLine(shop_.cyl45, 1);
            if (l == QLatin1String("gas")) sold << gasLine(shop_.gas, 2.5);
            if (l == QLatin1String("empties45")) sold << cylLine(shop_.cyl45, 0, 1);
        }
        const qint64 c = addCustomer(QStringLiteral("Ali"));
        SaleOpts o;
        o.paid = 100;
        o.date = QDateTime(QDate(2025, 3, 6), QTime(9, 0));
        const qint64 id = sell(c, sold, o);

        const QList<LedgerEntry> ledger = Repo::ledger(c);
        QCOMPARE(ledger.size(), 3);
        const LedgerEntry& s = ledger[1];
        QCOMPARE(s.kind, QStringLiteral("sale"));
        QCOMPARE(s.id, id);
        QCOMPARE(s.ref, QStringLiteral("S-00001"));
        QCOMPARE(s.detail, detail);
        QCOMPARE(s.debit, Repo::sale(id)->total);
        const LedgerEntry& p = ledger[2];
        QCOMPARE(p.kind, QStringLiteral("payment"));
        QCOMPARE(p.date, s.date);
        QCOMPARE(p.detail, QStringLiteral("Cash \u00B7 S-00001"));
        QCOMPARE(p.credit, 100.0);
        QCOMPARE(p.balance, Repo::customerBalance(c));
    }

    // A sale made online and not yet numbered, and the payment taken with it, in the
    // language in force.
    void pendingReferences_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("saleRef");
        QTest::addColumn<QString>("paymentRef");
        QTest::addColumn<QString>("paymentDetail");
        QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("S-pending")
                            << QStringLiteral("R-pending") << QStringLiteral("Cash \u00B7 S-pending");
        QTest::newRow("ur") << QStringLiteral("ur") << QStringLiteral("S-baqi") << QStringLiteral("R-baqi")
                            << QStringLiteral("Naqd \u00B7 S-baqi");
    }
    void pendingReferences() {
        QFETCH(QString, lang);
        QFETCH(QString, saleRef);
        QFETCH(QString, paymentRef);
        QFETCH(QString, paymentDetail);
        const qint64 c = addCustomer(QStringLiteral("Ali"));
        Repo::setServerNumbering(true);
        SaleOpts o;
        o.paid = 1000;
        sell(c, {cylLine(shop_.cyl11, 1)}, o);
        Repo::setServerNumbering(false);

        strings::setLang(lang);
        const QList<LedgerEntry> lines = Repo::ledger(c);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1].ref, saleRef);
        QCOMPARE(lines[2].ref, paymentRef);
        QCOMPARE(lines[2].detail, paymentDetail);
    }

    // The newest lines alone, cut at every place of a ledger whose lines tie on dates (a
    // sale and the payment taken with it, two payments at one second): the same lines as
    // the end of the whole ledger, with the same running balances, also after edits to
    // lines before the window.
    void windowIsTheEndOfTheWholeLedger_data() {
        QTest::addColumn<QString>("edit");
        QTest::newRow("as written") << QStringLiteral("none");
        QTest::newRow("payment dated before every line") << QStringLiteral("backdated payment");
        QTest::newRow("oldest sale deleted") << QStringLiteral("delete oldest");
        QTest::newRow("old sale's total changed") << QStringLiteral("old total");
        QTest::newRow("old payment deleted") << QStringLiteral("delete payment");
    }
    void windowIsTheEndOfTheWholeLedger() {
        QFETCH(QString, edit);
        const qint64 c = customerCreated(QStringLiteral("Ali"), 250.5, kCreated);
        const QString day1 = QStringLiteral("2025-03-06 09:00:00");
        const QString day2 = QStringLiteral("2025-03-07 10:30:00");
        const qint64 s0 = rawSale(c, QStringLiteral("2025-03-05 11:00:00"), 1000.25, 1);
        const qint64 p0 = rawPayment(c, QStringLiteral("2025-03-05 12:00:00"), 120.1, std::nullopt, 1);
        const qint64 s1 = rawSale(c, day1, 700.7, 2);
        rawPayment(c, day1, 400.1, s1, 2);
        rawPayment(c, day2, 99.99, std::nullopt, 3);
        rawPayment(c, day2, 300, std::nullopt, 4);
        rawSale(c, day2, 1200.05, 3);
        rawSale(c, QStringLiteral("2025-03-08 08:00:00"), 55.5, 4);
        rawPayment(c, QStringLiteral("2025-03-09 08:00:00"), 2000.45, std::nullopt, 5,
                   QStringLiteral("bank"));
        // Another customer's lines in between stay out.
        const qint64 other = addCustomer(QStringLiteral("Zahid"));
        rawSale(other, day2, 900, 5);
        rawPayment(other, day2, 40, std::nullopt, 6);

        if (edit == QLatin1String("backdated payment"))
            rawPayment(c, QStringLiteral("2025-01-02 10:00:00"), 123.45, std::nullopt, 7);
        if (edit == QLatin1String("delete oldest")) Repo::deleteSale(s0);
        if (edit == QLatin1String("old total")) query("UPDATE sales SET total = 1111.11 WHERE id = ?", {s0});
        if (edit == QLatin1String("delete payment")) Repo::deletePayment(p0);

        const QList<LedgerEntry> whole = Repo::ledger(c);
        QVERIFY(whole.size() >= 9);
        QVERIFY(std::abs(whole.last().balance - Repo::customerBalance(c)) < 1e-6);
        for (int limit = 0; limit <= whole.size() + 2; ++limit) {
            const QList<LedgerEntry> window = Repo::ledger(c, limit);
            const QList<LedgerEntry> want = whole.mid(std::max<qsizetype>(0, whole.size() - limit));
            const QByteArray at = "limit " + QByteArray::number(limit);
            QVERIFY2(window.size() == want.size(), at);
            for (int i = 0; i < want.size(); ++i) {
                QVERIFY2(window[i].kind == want[i].kind, at);
                QVERIFY2(window[i].id == want[i].id, at);
                QVERIFY2(window[i].date == want[i].date, at);
                QVERIFY2(window[i].ref == want[i].ref, at);
                QVERIFY2(window[i].detail == want[i].detail, at);
                QVERIFY2(window[i].debit == want[i].debit && window[i].credit == want[i].credit, at);
                QVERIFY2(std::abs(window[i].balance - want[i].balance) < 1e-6,
                         at + " line " + QByteArray::number(i) + ": " +
                             QByteArray::number(window[i].balance) + " against " +
                             QByteArray::number(want[i].balance));
            }
        }
        QVERIFY(Repo::ledger(4242, 3).isEmpty());
    }

    void missingAndArchived() {
        QVERIFY(Repo::ledger(4242).isEmpty());
        const qint64 c = customerCreated(QStringLiteral("Ali"), 250, kCreated);
        rawSale(c, QStringLiteral("2025-03-06 09:00:00"), 1000, 1);
        QVERIFY(!Repo::deleteCustomer(c));  // archived: the ledger stays readable
        const QList<LedgerEntry> lines = Repo::ledger(c);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.last().balance, 1250.0);
    }
};

TANKORA_TEST_MAIN(TstRepoLedger)
#include "tst_repo_ledger.moc"
