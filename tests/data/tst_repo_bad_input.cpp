// Hostile and odd input through every save and search of the repository: quotes,
// wildcards and SQL fragments are stored and found as plain text (values are bound, never
// spliced into SQL), long and non-Latin texts come back whole, and absurd numbers either
// are refused with nothing stored or stored in a way every read can still show.
#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <limits>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/db.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/shop_dump.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

// The date window passed to every ranged read here, wide enough that any sale, payment or purchase
// stamped with the current time falls inside it.
const QString kFrom = QStringLiteral("2000-01-01 00:00:00");
const QString kTo = QStringLiteral("2100-01-01 00:00:00");

// Builds sale options from the paid amount, an optional discount and an optional note, leaving
// every other option at its default.
SaleOpts opts(double paid, double discount = 0, const QString& note = QString()) {
    SaleOpts o;
    o.paid = paid;
    o.discount = discount;
    o.note = note;
    return o;
}

QString repeatedTo(const QString& unit, qsizetype size) {
    QString out;
    while (out.size() < size) out += unit;
    return out.left(size);
}

// Every read a screen makes, so a stored value that a read cannot take shows up here.
void readEverything(qint64 customerId, qint64 supplierId) {
    (void)Repo::types(false);
    (void)Repo::customers();
    (void)Repo::customers(QStringLiteral("udhaar"));
    (void)Repo::customer(customerId);
    (void)Repo::suppliers();
    (void)Repo::supplier(supplierId);
    // Each list is read and then every listed row is fetched again by id, so both the list query
    // and the single-row query have to parse every stored row.
    for (const Sale& s : Repo::sales(kFrom, kTo)) (void)Repo::sale(s.id);
    for (const Payment& p : Repo::payments(kFrom, kTo)) (void)Repo::payment(p.id);
    for (const Purchase& p : Repo::purchases(kFrom, kTo)) (void)Repo::purchase(p.id);
    (void)Repo::ledger(customerId);
    (void)Repo::supplierLedger(supplierId);
    (void)Repo::dashboard();
    (void)Repo::stockMoves();
    (void)Repo::priceHistory();
    (void)Repo::heldCylinders(customerId);
    (void)Repo::allCustomerPrices();
    (void)Repo::withCustomersByType();
}

}  // namespace

// Every slot starts from a fresh small shop with one ordinary customer, so each search must return
// only the rows a slot adds and never that customer.
class TstRepoBadInput : public QObject {
    Q_OBJECT

    Shop shop_;
    qint64 plain_ = 0;  // a customer no odd text should find

  private slots:
    // The plain customer gets one paid sale, so searches over sales also have a row they must not
    // match.
    void init() {
        shop_ = smallShop();
        plain_ = addCustomer(QStringLiteral("Plain Name"), 0, QStringLiteral("retail"),
                             QStringLiteral("03001234567"), QStringLiteral("Mall Road"));
        sell(plain_, {cylLine(shop_.cyl11, 1)}, opts(100));
    }

    // Each row carries quotes, LIKE wildcards, escape characters, SQL text, parameter markers,
    // non-Latin script or sheer length. None starts or ends with whitespace, so fields compared
    // untrimmed still match even where a save trims.
    void textsAreStoredAndFoundAsGiven_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes") << QStringLiteral("O'Brien \"Bob\" `x`");
        QTest::newRow("wildcards") << QStringLiteral("50% off_now");
        QTest::newRow("lone wildcard") << QStringLiteral("%");
        QTest::newRow("SQL fragment") << QStringLiteral("'); DROP TABLE customers; --");
        QTest::newRow("always-true clause") << QStringLiteral("' OR '1'='1");
        QTest::newRow("backslashes") << QStringLiteral("C:\\new\\table \\% \\_");
        QTest::newRow("placeholders") << QStringLiteral("?1 ?2 :name @x $y");
        QTest::newRow("Arabic script") << QStringLiteral("محمد علی گیس والے");
        QTest::newRow("emoji") << QStringLiteral("Gas 🔥 👨‍👩‍👧 shop");
        // The 7-character unit mixes a quote, both LIKE wildcards, a backslash and a space, so the
        // long row exercises all of them at once.
        QTest::newRow("10,000 characters") << repeatedTo(QStringLiteral("ab'%_\\ "), 10000);
        QTest::newRow("10,000 Arabic characters") << repeatedTo(QStringLiteral("گیس والا "), 10000);
        // That is 10000 UTF-16 code units, so 5000 emoji, each one a surrogate pair.
        QTest::newRow("10,000 emoji units") << repeatedTo(QStringLiteral("🔥"), 10000);
        QTest::newRow("tabs and line breaks") << QStringLiteral("line one\n\tline two");
    }

    // One text goes into every free-text field the repository saves: customer, sale note, payment
    // note, supplier, purchase note, type name, stock and price references, return note and a
    // settings key and value. Each is read back, and the schema, the plain customer and the books
    // must all be left as they were.
    void textsAreStoredAndFoundAsGiven() {
        QFETCH(QString, text);
        // The names of every table, index and trigger are captured before any write, so a dropped
        // or added object would show up in the final comparison.
        const QString tables = query("SELECT group_concat(name) AS n FROM sqlite_master").front().text("n");

        Customer c;
        c.name = text;
        c.phone = text;
        c.address = text;
        c.note = text;
        const qint64 cid = Repo::saveCustomer(c);
        // The customer is read back by the id the save returned, so the four fields are compared
        // exactly as stored.
        const std::optional<Customer> back = Repo::customer(cid);
        QVERIFY(back);
        QCOMPARE(back->name, text);
        QCOMPARE(back->phone, text);
        QCOMPARE(back->address, text);
        QCOMPARE(back->note, text);

        // Searches match the text itself, never as a pattern: only the new customer.
        const QList<Customer> found = Repo::customers(QStringLiteral("all"), text);
        // A count of one means the plain customer is not matched, even for a lone "%" that a LIKE
        // pattern would let match every name.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().id, cid);

        // The sale uses the same text as its note. The note is compared trimmed, so trimming notes
        // on save is accepted here.
        const qint64 sid = sell(cid, {cylLine(shop_.cyl11, 1)}, opts(50, 0, text));
        QCOMPARE(Repo::sale(sid)->note, text.trimmed());
        // The limit of 500 is far above the two sales in this database. Only the new customer's
        // sale may match, and it must report the customer's name untouched.
        const QList<Sale> sales = Repo::sales(kFrom, kTo, 500, text);
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().id, sid);
        QCOMPARE(sales.first().customerName, text);

        // The payment of 10 carries the text as its note, which is read back through the
        // single-payment lookup.
        const qint64 pid =
            Repo::addPayment(cid, QDateTime::currentDateTime(), QStringLiteral("cash"), text, 10);
        QCOMPARE(Repo::payment(pid)->note, text.trimmed());

        Supplier s;
        s.name = text;
        s.phone = text;
        s.address = text;
        s.note = text;
        const qint64 supId = Repo::saveSupplier(s);
        QCOMPARE(Repo::supplier(supId)->name, text);
        QCOMPARE(Repo::supplier(supId)->note, text);
        // The purchase is made with nothing paid and the text as its note. Its supplier name must
        // come back unaltered from the joined read.
        const qint64 purId = buy(supId, {buyLine(shop_.cyl45, 1)}, 0, QDateTime::currentDateTime(), text);
        QCOMPARE(Repo::purchase(purId)->note, text.trimmed());
        QCOMPARE(Repo::purchase(purId)->supplierName, text);

        // A new cylinder type is named with the text, so the type name is also covered by the
        // reads in readEverything.
        const qint64 tid = addCylType(text, 5, 100, 90, 3, 0);
        QCOMPARE(typeOf(tid).name, text);
        Repo::setStock(tid, 4, 1, text);
        // A limit of 1 returns a single move, which must be the counted-stock correction just
        // written, reference and all.
        QCOMPARE(Repo::stockMoves(1).first().ref, text);
        Repo::setPrices(tid, QDateTime::currentDateTime(), text, 91, 101, 0);
        QCOMPARE(Repo::priceHistory(1, tid).first().note, text);
        // This returns the one cylinder the earlier sale left with the customer. The note is
        // checked with a bound parameter, so the comparison itself cannot turn the text into a
        // pattern.
        Repo::returnCylinders(cid, shop_.cyl11, 1, text, 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM cylinder_returns WHERE note = ?", {text}), 1);

        // The text is used both as the settings key and as its value.
        Repo::saveSettings({{text, text}});
        QCOMPARE(Repo::getSettings().value(text), text);

        // Nothing ran as SQL: the same tables, the plain customer untouched, books in order.
        QCOMPARE(query("SELECT group_concat(name) AS n FROM sqlite_master").front().text("n"), tables);
        QCOMPARE(Repo::customer(plain_)->name, QStringLiteral("Plain Name"));
        // Two customers exist: the plain one from init and the one saved here. A text that ran as
        // SQL and deleted or added customers would change this count.
        QCOMPARE(countOf("SELECT COUNT(*) FROM customers"), 2);
        QVERIFY(checkInvariants());
        readEverything(cid, supId);
    }

    // The longest text a search box holds, all wildcards: too long for a LIKE pattern, and
    // still found where it is stored and nowhere else.
    void longestSearchTextsAnswer() {
        // 32767 percent signs: a LIKE pattern that long would be rejected, so the search has to
        // match this text some other way and still find it.
        const QString text(32767, QLatin1Char('%'));
        const qint64 cid = addCustomer(QStringLiteral("Long Text"), 0, QStringLiteral("retail"), text,
                                       QStringLiteral("x") + text + QStringLiteral("y"));
        // The sale has no note of its own, so the sales search can only reach it through its
        // customer.
        const qint64 sid = sell(cid, {cylLine(shop_.cyl11, 1)});
        const QList<Customer> found = Repo::customers(QStringLiteral("all"), text);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().id, cid);
        const QList<Sale> sales = Repo::sales(kFrom, kTo, 500, text);
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().id, sid);
        // With "!" appended, neither the phone nor the address ("x…y") contains the search text,
        // so nothing may match.
        QVERIFY(Repo::customers(QStringLiteral("all"), text + QStringLiteral("!")).isEmpty());
    }

    // Which number is out of range, and its limit, in both languages.
    void outOfRangeNamesTheNumber_data() {
        // Each row gives a language, a cylinder quantity, a line price and the exact refusal
        // message expected for the first number that is out of range.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<double>("money");
        QTest::addColumn<QString>("words");
        QTest::newRow("a quantity")
            << "en" << qint64(2'000'000'000) << 100.0
            << QStringLiteral(
                   "That number is out of range: 2,000,000,000 (the limit is 1,000,000,000). Correct it and "
                   "save again.");
        // 2e15 is twice the money limit of 1e15; the quantity of 1 is within its own limit.
        QTest::newRow("a price") << "en" << qint64(1) << 2e15
                                 << QStringLiteral(
                                        "That number is out of range: 2,000,000,000,000,000 (the limit is "
                                        "1,000,000,000,000,000). Correct it and save again.");
        // -3e20 is shown in exponent form, not as a comma-grouped figure, while the limit is still
        // written out in full.
        QTest::newRow("a price past every digit")
            << "en" << qint64(1) << -3e20
            << QStringLiteral(
                   "That number is out of range: -3e+20 (the limit is 1,000,000,000,000,000). Correct it and "
                   "save again.");
        // A negative quantity past the count limit, with the message in the Roman Urdu strings.
        QTest::newRow("a quantity, Roman Urdu")
            << "ur" << qint64(-1'500'000'000) << 100.0
            << QStringLiteral(
                   "Yeh number had se bahar hai: -1,500,000,000 (had 1,000,000,000 hai). Isay theek kar ke "
                   "dobara save karein.");
    }

    void outOfRangeNamesTheNumber() {
        QFETCH(QString, lang);
        QFETCH(qint64, count);
        QFETCH(double, money);
        QFETCH(QString, words);
        // The language is set before the write, so the refusal message is built in it.
        strings::setLang(lang);
        const QStringList before = shopDump(AppDb::db());
        try {
            // The line arguments are type, quantity, empties and price, so the count goes into the
            // quantity and the money into the price.
            sell(plain_, {cylLine(shop_.cyl11, count, 0, money)});
            // Reaching this line means the out-of-range sale was stored instead of refused.
            QFAIL("stored");
        } catch (const RepoError& e) {
            // English is restored before the comparison, since a failing QCOMPARE returns at once
            // and would otherwise leave the next slot in another language.
            strings::setLang(QStringLiteral("en"));
            QCOMPARE(e.message(), words);
        }
        strings::setLang(QStringLiteral("en"));
        // The full dump of the shop must be unchanged, so the refused sale left no partial rows
        // behind.
        QCOMPARE(shopDump(AppDb::db()), before);
    }

    // Each row pairs one money value with one count, plus flags saying whether each is beyond
    // every limit and must be refused.
    void numbersAreRefusedWholeOrStoredReadably_data() {
        QTest::addColumn<double>("money");
        QTest::addColumn<qint64>("count");
        // Beyond what any field lets through: refused before anything is written.
        QTest::addColumn<bool>("moneyOut");
        QTest::addColumn<bool>("countOut");
        const double inf = std::numeric_limits<double>::infinity();
        const qint64 big = std::numeric_limits<qint64>::max();
        const qint64 small = std::numeric_limits<qint64>::min();
        QTest::newRow("negative") << -250.0 << qint64(-3) << false << false;
        QTest::newRow("large but real") << 999999999.99 << qint64(9999999) << false << false;
        QTest::newRow("enormous") << 1e300 << big << true << true;
        QTest::newRow("enormous negative") << -1e300 << small << true << true;
        // The counts next to the infinities are one step inside the integer extremes, so an edge
        // case that is caught only at exactly the max or min would let them through.
        QTest::newRow("infinite") << inf << big - 1 << true << true;
        QTest::newRow("minus infinite") << -inf << small + 1 << true << true;
        // NaN is out as money, while the count of 1 is fine, so only writes that take a money
        // value must refuse.
        QTest::newRow("not a number") << std::nan("") << qint64(1) << true << false;
        // 5e-324 is the smallest positive double, a subnormal. It is not out of range and must be
        // stored so that every read still works.
        QTest::newRow("tiniest") << 5e-324 << qint64(0) << false << false;
    }

    void numbersAreRefusedWholeOrStoredReadably() {
        QFETCH(double, money);
        QFETCH(qint64, count);
        QFETCH(bool, moneyOut);
        QFETCH(bool, countOut);
        // A separate customer takes the writes that need one, leaving the plain customer from init
        // untouched.
        const qint64 cid = addCustomer(QStringLiteral("Bilal"));
        const QDateTime now = QDateTime::currentDateTime();
        const QString cash = QStringLiteral("cash");

        enum Uses { M = 1, C = 2 };  // takes the money value, the count, or both
        // A named write, the inputs it takes as a bit set of Uses, and the call that performs it.
        struct Write {
            const char* what;
            int uses;
            std::function<void()> run;
        };
        // The ids are copied into locals so the lambdas capture plain values of the shop by
        // reference.
        const qint64 cyl = shop_.cyl11;
        const qint64 gas = shop_.gas;
        const qint64 sup = shop_.supplier;
        // Each entry performs one repository write that takes the money value, the count or both.
        // Writes are not undone between entries, so each one runs on whatever earlier stored
        // entries left.
        const std::vector<Write> writes = {
            {"sale price", M, [&] { sell(cid, {cylLine(cyl, 1, 0, money)}); }},
            {"sale paid", M, [&] { sell(cid, {cylLine(cyl, 1)}, opts(money)); }},
            {"sale discount", M, [&] { sell(cid, {cylLine(cyl, 1)}, opts(0, money)); }},
            {"sale quantity", C, [&] { sell(cid, {cylLine(cyl, count)}); }},
            {"sale empties", C, [&] { sell(cid, {cylLine(cyl, 1, count)}); }},
            {"sale kilograms", M, [&] { sell(cid, {gasLine(gas, money)}); }},
            {"payment", M, [&] { Repo::addPayment(cid, now, cash, QString(), money); }},
            {"purchase price", M, [&] { buy(sup, {buyLine(cyl, 1, 0, money)}, 0); }},
            {"purchase quantity", C, [&] { buy(sup, {buyLine(cyl, count)}, 0); }},
            {"purchase empties", C, [&] { buy(sup, {buyLine(cyl, 1, count)}, 0); }},
            {"purchase paid", M, [&] { buy(sup, {buyLine(cyl, 1)}, money); }},
            {"supplier payment", M, [&] { Repo::addSupplierPayment(sup, money, cash, now); }},
            {"prices", M, [&] { Repo::setPrices(cyl, now, QString(), money, money, money); }},
            {"type prices", M, [&] { addCylType(QStringLiteral("Odd"), money, money, money, 0, 0, money); }},
            {"type stock", C, [&] { addCylType(QStringLiteral("Odd stock"), 5, 1, 1, count, count); }},
            {"counted stock", C, [&] { Repo::setStock(cyl, count, count, QString()); }},
            {"weighed gas", M, [&] { Repo::setGasKg(gas, QString(), money); }},
            {"filled gas", C, [&] { Repo::fillGas(gas, cyl, count, QString()); }},
            {"customer opening balance", M, [&] { addCustomer(QStringLiteral("Odd balance"), money); }},
            {"supplier opening balance", M, [&] { addSupplier(QStringLiteral("Odd supplier"), money); }},
            {"special price", M, [&] { Repo::setCustomerPrice(cid, cyl, money); }},
            {"held cylinders", M | C, [&] { Repo::setHeld(cid, cyl, count, money); }},
            {"returned cylinders", M | C, [&] { Repo::returnCylinders(cid, cyl, count, QString(), money); }},
        };
        // The refusal names the number and its limit; counts are checked before amounts.
        static const QRegularExpression refusal(QStringLiteral(
            R"(^That number is out of range: (\S+) \(the limit is (1,000,000,000|1,000,000,000,000,000)\)\. )"
            R"(Correct it and save again\.$)"));
        // Every failure is collected here, so one run reports all the writes that misbehave for a
        // row, not just the first.
        QStringList problems;
        for (const Write& w : writes) {
            const QString what = QLatin1String(w.what);
            const QStringList before = shopDump(AppDb::db());
            // For example, "held cylinders" uses both the money value and the count. On the NaN
            // row moneyOut is true, so it must refuse even though the count of 1 is fine.
            const bool mustRefuse = ((w.uses & M) && moneyOut) || ((w.uses & C) && countOut);
            bool refused = false;
            try {
                w.run();
            } catch (const RepoError& e) {
                refused = true;
                const QRegularExpressionMatch m = refusal.match(e.message());
                // When the count is out, the message must name the count itself, formatted like
                // the US locale (for example 9,223,372,036,854,775,807 for the max), because
                // counts are checked before amounts.
                const bool countNamed = (w.uses & C) && countOut;
                if (mustRefuse &&
                    (!m.hasMatch() || (countNamed && m.captured(1) != fmt::usLocale().toString(count))))
                    problems << what + QStringLiteral(": refused with ") + e.text();
            } catch (const std::exception&) {
                refused = true;
            }
            if (mustRefuse && !refused) problems << what + QStringLiteral(": stored");
            // Refused: nothing of it stored. Stored: the books add up and every read works.
            try {
                if (refused) {
                    // A refused write must leave the dump exactly as it was before the call.
                    // continue skips the invariant check and the reads, which only make sense for
                    // stored values.
                    if (shopDump(AppDb::db()) != before)
                        problems << what + QStringLiteral(": refused but partly stored");
                    continue;
                }
                // A stored value has to keep the books consistent, and every screen read has to
                // parse it without throwing.
                const QStringList broken = invariantProblems();
                if (!broken.isEmpty())
                    problems << what + QStringLiteral(": ") + broken.join(QStringLiteral("; "));
                readEverything(cid, sup);
            } catch (const std::exception& e) {
                problems << what + QStringLiteral(": stored, then a read fails: ") +
                                QString::fromUtf8(e.what());
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        // After all the writes, SQLite's own integrity check must still report "ok".
        QCOMPARE(QString::fromStdString(AppDb::db().execAndGet("PRAGMA integrity_check").getString()),
                 QStringLiteral("ok"));
    }
};

TANKORA_TEST_MAIN(TstRepoBadInput)
#include "tst_repo_bad_input.moc"
