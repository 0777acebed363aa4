// The repository frame: numbering, the bookkeeping helpers, the counter rebuild,
// rounding, the change hook and running jobs on the database worker.
#include <QSemaphore>
#include <QThread>

#include <cmath>
#include <limits>
#include <optional>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/repo.h"
#include "data/repo_internal.h"
#include "data/row.h"
#include "support/test_env.h"

using namespace tankora;

namespace {

// Existing document rows: id and number (-1: NULL).
using Docs = QList<QPair<qint64, qint64>>;

// Every helper and test below reads and writes through this one connection, so rows inserted here
// are what the repo_detail calls handed dbh() will see.
SQLite::Database& dbh() {
    return AppDb::db();
}

// Returns the integer in the first column of the first row, or -1 when the query yields no row.
// The column is looked up by its reported name, so an expression such as full_qty + empty_qty is
// read under its generated name.
qint64 scalar(const std::string& sql) {
    SQLite::Statement st(dbh(), sql);
    if (!st.executeStep()) return -1;
    return Row::from(st).integer(st.getColumnName(0));
}

// Steps the statement to its end and wraps each result row with Row::from. An empty result gives
// an empty vector, which the tests check through size().
std::vector<Row> rows(const std::string& sql) {
    std::vector<Row> out;
    SQLite::Statement st(dbh(), sql);
    while (st.executeStep()) out.push_back(Row::from(st));
    return out;
}

// Inserts a document row of `table` with a given id and number (nothing: NULL).
void insertDoc(const QString& table, qint64 id, std::optional<qint64> no) {
    const std::string extra = table == QLatin1String("payments") ? ", amount" : "";
    const std::string extraVal = table == QLatin1String("payments") ? ", 0" : "";
    // The table name is spliced into the SQL text, while id and number go in as bound parameters.
    // This is why the table must be one of the document tables the tests pass.
    SQLite::Statement st(dbh(), "INSERT INTO " + table.toStdString() + "(id, date, no" + extra +
                                    ") VALUES(?, '2025-01-01 10:00:00', ?" + extraVal + ")");
    // SQLite parameters are numbered from 1. An absent number binds a default DbValue, which docNo
    // later reads back as an empty optional.
    bindValue(st, 1, id);
    bindValue(st, 2, no ? DbValue(*no) : DbValue());
    st.exec();
}

}  // namespace

// Qt Test calls init before and cleanup after each private slot, and once per data row for a slot
// with a _data companion. Rows written in one slot therefore do not survive into the next.
class TstRepoFrame : public QObject {
    Q_OBJECT

  private slots:
    // The change hook, server numbering and language are process-wide, so they are reset here.
    // Document, move, cache and price rows are deleted so each test starts with the same types and
    // no history. Customers are not deleted.
    void init() {
        Repo::changeHook = nullptr;
        Repo::setServerNumbering(false);
        strings::setLang(QStringLiteral("en"));
        for (const char* t : {"sales", "payments", "purchases", "stock_moves", "held_moves",
                              "customer_cylinders", "price_history"})
            dbh().exec(std::string("DELETE FROM ") + t);
        // Counters are zeroed directly, without moves, so stock starts at 0 with nothing behind
        // it. Tests that need stock write their own moves.
        dbh().exec("UPDATE cylinder_types SET full_qty = 0, empty_qty = 0");
    }

    // Repeats init's reset of the process-wide settings after each test, so a test that fails
    // midway with a hook or mode still set does not pass it on to what runs next.
    void cleanup() {
        Repo::changeHook = nullptr;
        Repo::setServerNumbering(false);
        strings::setLang(QStringLiteral("en"));
    }

    // ---- numbering ----------------------------------------------------------------

    void number_data() {
        // Each row gives the table, the existing (id, number) pairs, the id of the row to number,
        // whether server numbering is on, and the number expected afterwards.
        QTest::addColumn<QString>("table");
        QTest::addColumn<Docs>("existing");
        QTest::addColumn<qint64>("newId");
        QTest::addColumn<bool>("server");
        QTest::addColumn<qint64>("expected");  // -1: stays NULL

        using L = Docs;
        QTest::newRow("first sale") << "sales" << L{} << qint64(1) << false << qint64(1);
        QTest::newRow("next sale") << "sales" << L{{1, 1}} << qint64(2) << false << qint64(2);
        // The highest existing number is 7, so the new row gets 7 + 1 = 8, which is already above
        // its id of 4.
        QTest::newRow("after a server number 7")
            << "sales" << L{{1, 1}, {2, 2}, {3, 7}} << qint64(4) << false << qint64(8);
        // The highest number is 9, so max + 1 would be 10. The new id of 15 is larger and wins, so
        // the result is 15.
        QTest::newRow("never below the row id") << "sales" << L{{1, 9}} << qint64(15) << false << qint64(15);
        // NULL numbers give no maximum, so the new row falls back to its id, 3.
        QTest::newRow("unnumbered rows do not count")
            << "sales" << L{{1, -1}, {2, -1}} << qint64(3) << false << qint64(3);
        // Payments are numbered within their own table: the highest payment number 4 gives 5,
        // although the row's id is 2.
        QTest::newRow("payments") << "payments" << L{{1, 4}} << qint64(2) << false << qint64(5);
        QTest::newRow("purchases") << "purchases" << L{{3, 3}} << qint64(4) << false << qint64(4);
        // With server numbering on, number() leaves the new row NULL whatever numbers already
        // exist.
        QTest::newRow("server numbering leaves NULL")
            << "sales" << L{{1, 1}} << qint64(2) << true << qint64(-1);
        QTest::newRow("server numbering, payments") << "payments" << L{} << qint64(1) << true << qint64(-1);
    }

    // Seeds the existing rows, inserts the new row unnumbered, switches the mode and numbers only
    // the new id. It then checks both the new number and that no existing number moved.
    void number() {
        QFETCH(QString, table);
        QFETCH(Docs, existing);
        QFETCH(qint64, newId);
        QFETCH(bool, server);
        QFETCH(qint64, expected);

        // In the data, -1 stands for a NULL number and becomes an empty optional here.
        for (const auto& [id, no] : existing)
            insertDoc(table, id, no < 0 ? std::nullopt : std::optional<qint64>(no));
        insertDoc(table, newId, std::nullopt);
        Repo::setServerNumbering(server);
        // The Latin-1 bytes are held in a local so that constData() stays valid for every
        // repo_detail call below.
        const QByteArray t = table.toLatin1();
        repo_detail::number(dbh(), t.constData(), newId);

        const std::optional<qint64> got = repo_detail::docNo(dbh(), t.constData(), newId);
        // An expected -1 means the number must still be NULL after number() ran.
        if (expected < 0) {
            QVERIFY(!got.has_value());
        } else {
            QVERIFY(got.has_value());
            QCOMPARE(*got, expected);
        }
        // The other rows keep their numbers.
        for (const auto& [id, no] : existing)
            QCOMPARE(repo_detail::docNo(dbh(), t.constData(), id).value_or(-1), no);
    }

    // number and docNo reject any name outside the numbered tables with invalid_argument. That
    // covers a real table without numbers as well as a name carrying extra SQL.
    void numberOnlyNamesNumberedTables() {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, repo_detail::number(dbh(), "customers", 1));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 repo_detail::docNo(dbh(), "sales; DROP TABLE sales", 1));
        // The sales table is still listed in sqlite_master, so the rejected name ran no statement.
        QCOMPARE(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sales'"), 1);
    }

    // docNo returns the stored number. It returns an empty optional both for a NULL number and for
    // a missing row, so the result alone cannot tell these two cases apart.
    void docNo() {
        insertDoc(QStringLiteral("sales"), 1, 42);
        insertDoc(QStringLiteral("sales"), 2, std::nullopt);
        QCOMPARE(repo_detail::docNo(dbh(), "sales", 1), std::optional<qint64>(42));
        QCOMPARE(repo_detail::docNo(dbh(), "sales", 2), std::optional<qint64>());
        QCOMPARE(repo_detail::docNo(dbh(), "sales", 99), std::optional<qint64>());
        // saleNo puts S- in front and pads to five digits, so 42 becomes S-00042.
        QCOMPARE(fmt::saleNo(*repo_detail::docNo(dbh(), "sales", 1)), QStringLiteral("S-00042"));
    }

    // ---- stock and held moves ---------------------------------------------------------

    void move_data() {
        QTest::addColumn<qint64>("full");
        QTest::addColumn<qint64>("empty");
        QTest::addColumn<double>("kg");
        QTest::addColumn<bool>("written");
        QTest::addColumn<double>("storedKg");

        QTest::newRow("all zero") << qint64(0) << qint64(0) << 0.0 << false << 0.0;
        // 0.004 rounds to 0.00. With both counts also zero the move changes nothing, and no row is
        // written.
        QTest::newRow("kg rounds to zero") << qint64(0) << qint64(0) << 0.004 << false << 0.0;
        QTest::newRow("negative kg rounds to zero") << qint64(0) << qint64(0) << -0.004 << false << 0.0;
        // -0.126 rounds away from zero to -0.13. That is nonzero, so the row is written with the
        // rounded value.
        QTest::newRow("kg rounded") << qint64(0) << qint64(0) << -0.126 << true << -0.13;
        // 2.675 has no exact binary form and its double lies just below 2.675, yet the stored
        // value is 2.68, matching the r2 cases.
        QTest::newRow("kg half up") << qint64(0) << qint64(0) << 2.675 << true << 2.68;
        // Count deltas alone are enough to write a row, even with kg at 0.
        QTest::newRow("cylinders only") << qint64(-2) << qint64(1) << 0.0 << true << 0.0;
        QTest::newRow("empties only") << qint64(0) << qint64(3) << 0.0 << true << 0.0;
    }

    // Moves type 2 with a fixed reason, date and ref, then checks how many rows were written and,
    // when there is one, each stored column.
    void move() {
        QFETCH(qint64, full);
        QFETCH(qint64, empty);
        QFETCH(double, kg);
        QFETCH(bool, written);
        QFETCH(double, storedKg);

        repo_detail::move(dbh(), 2, full, empty, QStringLiteral("sale"),
                          QStringLiteral("2025-03-05 15:07:00"), QStringLiteral("S-00003"), kg);
        const auto got = rows("SELECT * FROM stock_moves");
        QCOMPARE(int(got.size()), written ? 1 : 0);
        if (written) {
            const Row& r = got.front();
            QCOMPARE(r.integer("type_id"), 2);
            QCOMPARE(r.text("date"), QStringLiteral("2025-03-05 15:07:00"));
            QCOMPARE(r.integer("full_delta"), full);
            QCOMPARE(r.integer("empty_delta"), empty);
            QCOMPARE(r.text("reason"), QStringLiteral("sale"));
            QCOMPARE(r.text("ref"), QStringLiteral("S-00003"));
            // The stored kg is the rounded value, so storedKg is compared here and not the raw kg.
            QCOMPARE(r.num("kg_delta"), storedKg);
        }
        // A move never touches the counters; its caller does.
        QCOMPARE(scalar("SELECT full_qty + empty_qty FROM cylinder_types WHERE id = 2"), 0);
    }

    // With ref and kg omitted, the stored ref is an empty string rather than NULL, and kg_delta is
    // 0.
    void moveDefaults() {
        repo_detail::move(dbh(), 1, 5, 0, QStringLiteral("opening"), QStringLiteral("2025-01-01 00:00:00"));
        const auto got = rows("SELECT ref, kg_delta FROM stock_moves");
        QCOMPARE(int(got.size()), 1);
        QVERIFY(!got[0].isNull("ref"));
        QCOMPARE(got[0].text("ref"), QString());
        QCOMPARE(got[0].num("kg_delta"), 0.0);
    }

    // addHeld writes a held move and adjusts the customer_cylinders cache row for that customer
    // and type, creating the row on the first real change.
    void addHeld() {
        const QString date = QStringLiteral("2025-02-01 09:00:00");
        // Both deltas 0: nothing at all, not even a cache row.
        repo_detail::addHeld(dbh(), 7, 1, 0, QStringLiteral("set"), date, 0.0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM held_moves"), 0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM customer_cylinders"), 0);

        // A deposit alone is a change: move written, cache row created.
        repo_detail::addHeld(dbh(), 7, 1, 0, QStringLiteral("set"), date, 500.0);
        auto moves = rows("SELECT * FROM held_moves");
        QCOMPARE(int(moves.size()), 1);
        QCOMPARE(moves[0].integer("customer_id"), 7);
        QCOMPARE(moves[0].integer("type_id"), 1);
        QCOMPARE(moves[0].integer("qty_delta"), 0);
        QCOMPARE(moves[0].num("deposit_delta"), 500.0);
        QCOMPARE(moves[0].text("reason"), QStringLiteral("set"));
        QCOMPARE(moves[0].text("date"), date);
        QVERIFY(!moves[0].isNull("ref"));
        auto cache =
            rows("SELECT qty, deposit FROM customer_cylinders WHERE customer_id = 7 AND type_id = 1");
        QCOMPARE(int(cache.size()), 1);
        QCOMPARE(cache[0].integer("qty"), 0);
        QCOMPARE(cache[0].num("deposit"), 500.0);

        // More returned than recorded: the cache goes negative, unclamped.
        repo_detail::addHeld(dbh(), 7, 1, -3, QStringLiteral("return"), date, -2500.0, QStringLiteral("C7"));
        cache = rows("SELECT qty, deposit FROM customer_cylinders WHERE customer_id = 7 AND type_id = 1");
        QCOMPARE(cache[0].integer("qty"), -3);
        // Worked: deposit 500 - 2500 = -2000, and quantity 0 - 3 = -3.
        QCOMPARE(cache[0].num("deposit"), -2000.0);
        // There is still one cache row, because the second change updated the existing customer
        // and type pair.
        QCOMPARE(scalar("SELECT COUNT(*) FROM customer_cylinders"), 1);
        QCOMPARE(rows("SELECT ref FROM held_moves ORDER BY id DESC LIMIT 1")[0].text("ref"),
                 QStringLiteral("C7"));
    }

    // Writes two price entries. The second omits the note, which is stored as an empty string, not
    // NULL.
    void logPrice() {
        repo_detail::logPrice(dbh(), 3, QStringLiteral("purchase"), QStringLiteral("2025-04-01 12:00:00"),
                              3750, 3800, QStringLiteral("P-00002"));
        repo_detail::logPrice(dbh(), 3, QStringLiteral("sale"), QStringLiteral("2025-04-02 12:00:00"), 4100,
                              4200);
        const auto got = rows("SELECT * FROM price_history ORDER BY id");
        QCOMPARE(int(got.size()), 2);
        QCOMPARE(got[0].integer("type_id"), 3);
        QCOMPARE(got[0].text("kind"), QStringLiteral("purchase"));
        QCOMPARE(got[0].num("old_price"), 3750.0);
        QCOMPARE(got[0].num("price"), 3800.0);
        QCOMPARE(got[0].text("date"), QStringLiteral("2025-04-01 12:00:00"));
        QCOMPARE(got[0].text("note"), QStringLiteral("P-00002"));
        QCOMPARE(got[1].text("kind"), QStringLiteral("sale"));
        QVERIFY(!got[1].isNull("note"));
        QCOMPARE(got[1].text("note"), QString());
    }

    // gasOf sums kg_delta over the stock moves of one type. A type with no moves gives 0.
    void gasOf() {
        QCOMPARE(repo_detail::gasOf(dbh(), 1), 0.0);
        // Raw deltas whose binary sum is 0.30000000000000004.
        dbh().exec(
            "INSERT INTO stock_moves(type_id, date, full_delta, empty_delta, reason, ref, kg_delta) VALUES "
            "(1, '2025-01-01 00:00:00', 0, 0, 'adjust', '', 0.1),"
            "(1, '2025-01-01 00:00:00', 0, 0, 'adjust', '', 0.2),"
            "(2, '2025-01-01 00:00:00', 0, 0, 'adjust', '', 50)");
        // The exact comparison with 0.3 shows the sum is rounded before it is returned.
        QCOMPARE(repo_detail::gasOf(dbh(), 1), 0.3);
        dbh().exec(
            "INSERT INTO stock_moves(type_id, date, full_delta, empty_delta, reason, ref, kg_delta) "
            "VALUES(1, '2025-01-02 00:00:00', 0, 0, 'sale', '', -5.5)");
        // Worked: 0.3 - 5.5 = -5.2. A negative gas total comes back as it is.
        QCOMPARE(repo_detail::gasOf(dbh(), 1), -5.2);
        // Type 2's 50 kg is summed apart from type 1's moves.
        QCOMPARE(repo_detail::gasOf(dbh(), 2), 50.0);
    }

    // ---- counter rebuild ------------------------------------------------------------

    void recomputeCountersRestoresCaches() {
        const QString d = QStringLiteral("2025-01-01 00:00:00");
        repo_detail::move(dbh(), 1, 10, 0, QStringLiteral("opening"), d);
        repo_detail::move(dbh(), 1, -3, 3, QStringLiteral("sale"), d);
        repo_detail::move(dbh(), 1, 0, -1, QStringLiteral("purchase"), d);
        repo_detail::move(dbh(), 3, 0, 0, QStringLiteral("adjust"), d, QString(), 4.5);  // gas only
        repo_detail::addHeld(dbh(), 1, 1, 2, QStringLiteral("sale"), d, 5000);
        repo_detail::addHeld(dbh(), 1, 1, -2, QStringLiteral("return"), d, -5000);  // sums to 0: row kept
        repo_detail::addHeld(dbh(), 2, 2, 1, QStringLiteral("sale"), d, 5000);
        repo_detail::addHeld(dbh(), 2, 2, 1, QStringLiteral("sale"), d, 0);

        // Corrupt every cache, and mark the types clean to see the rebuild leaves them so.
        dbh().exec("UPDATE cylinder_types SET full_qty = 99, empty_qty = -4, dirty = 0");
        dbh().exec("UPDATE customer_cylinders SET qty = 40, deposit = 1");
        // This cache row has no held moves behind it, and the rebuild removes it.
        dbh().exec("INSERT INTO customer_cylinders(customer_id, type_id, qty, deposit) VALUES(9, 3, 7, 7)");

        int hooks = 0;
        Repo::changeHook = [&] { ++hooks; };
        {
            SQLite::Transaction tx(dbh());
            // The rebuild runs inside the caller's transaction and becomes permanent only through
            // tx.commit.
            repo_detail::recomputeCounters(dbh());
            tx.commit();
        }
        QCOMPARE(hooks, 0);  // the caller's operation notifies, not the rebuild

        const auto types = rows("SELECT id, full_qty, empty_qty, dirty FROM cylinder_types ORDER BY id");
        QCOMPARE(int(types.size()), 4);
        // Type 1 is rebuilt from its moves: full 10 - 3 = 7, empty 3 - 1 = 2. Every other type has
        // no counting moves and drops to 0. That includes type 3, whose gas-only move changes no
        // count.
        QCOMPARE(types[0].integer("full_qty"), 7);
        QCOMPARE(types[0].integer("empty_qty"), 2);
        for (int i = 1; i < 4; ++i) {
            QCOMPARE(types[i].integer("full_qty"), 0);
            QCOMPARE(types[i].integer("empty_qty"), 0);
        }
        for (const Row& t : types) QCOMPARE(t.integer("dirty"), 0);  // counters are not synchronised

        const auto cache = rows(
            "SELECT customer_id, type_id, qty, deposit FROM customer_cylinders ORDER BY customer_id, "
            "type_id");
        // Two rows remain, one per customer and type pair that has held moves. The row for
        // customer 9 is gone.
        QCOMPARE(int(cache.size()), 2);
        QCOMPARE(cache[0].integer("customer_id"), 1);
        QCOMPARE(cache[0].integer("qty"), 0);
        QCOMPARE(cache[0].num("deposit"), 0.0);
        // Customer 2 is rebuilt as 1 + 1 = 2 cylinders and 5000 + 0 deposit.
        QCOMPARE(cache[1].integer("customer_id"), 2);
        QCOMPARE(cache[1].integer("type_id"), 2);
        QCOMPARE(cache[1].integer("qty"), 2);
        QCOMPARE(cache[1].num("deposit"), 5000.0);
    }

    // The rebuild shares the caller's transaction. The caller throws before commit, so the
    // Transaction destructor rolls back, and full_qty keeps the 5 set before rather than the
    // rebuilt 0.
    void recomputeCountersRollsBackWithCaller() {
        dbh().exec("UPDATE cylinder_types SET full_qty = 5 WHERE id = 1");
        try {
            SQLite::Transaction tx(dbh());
            repo_detail::recomputeCounters(dbh());
            throw std::runtime_error("apply failed");
        } catch (const std::runtime_error&) {
        }
        QCOMPARE(scalar("SELECT full_qty FROM cylinder_types WHERE id = 1"), 5);
    }

    // ---- rounding ---------------------------------------------------------------------

    void r2_data() {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        // Halves round away from zero on both signs: 0.125 becomes 0.13 and -0.125 becomes -0.13.
        QTest::newRow("0.125") << 0.125 << 0.13;
        QTest::newRow("-0.125") << -0.125 << -0.13;
        // 1.005 has a double just below its half, yet the expected result is 1.01. The rounding
        // must therefore treat the value as the decimal it is written as.
        QTest::newRow("1.005") << 1.005 << 1.01;
        QTest::newRow("-1.005") << -1.005 << -1.01;
        QTest::newRow("2.675") << 2.675 << 2.68;
        QTest::newRow("10.126") << 10.126 << 10.13;
        QTest::newRow("-0.126") << -0.126 << -0.13;
        // 1.234999 is below the half and goes down to 1.23.
        QTest::newRow("1.234999") << 1.234999 << 1.23;
        QTest::newRow("0.1 + 0.2") << (0.1 + 0.2) << 0.3;
        QTest::newRow("0.004") << 0.004 << 0.0;
        // A value with eight whole digits still rounds at the cent: 12345678.905 gives
        // 12345678.91.
        QTest::newRow("large with cents") << 12345678.905 << 12345678.91;
        // A double as large as 1e20 carries no cent digits, so it comes back unchanged, as do the
        // largest double and negative infinity.
        QTest::newRow("too large for cents") << 1e20 << 1e20;
        QTest::newRow("max double") << std::numeric_limits<double>::max()
                                    << std::numeric_limits<double>::max();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity()
                              << -std::numeric_limits<double>::infinity();
    }

    void r2() {
        QFETCH(double, in);
        QFETCH(double, out);
        QCOMPARE(repo_detail::r2(in), out);
    }

    // NaN comes back as NaN rather than as a number.
    void r2EdgeValues() {
        QVERIFY(std::isnan(repo_detail::r2(std::nan(""))));
        // No negative zero is ever stored or shown as "-0".
        QVERIFY(!std::signbit(repo_detail::r2(-0.004)));
    }

    // ---- the write frame and the change hook ---------------------------------------

    void writeCallsHookOnceAfterCommit() {
        // write runs the lambda in one transaction, returns the lambda's result, and calls
        // changeHook once after the commit.
        int hooks = 0;
        qint64 rowsAtHook = -1;
        Repo::changeHook = [&] {
            ++hooks;
            rowsAtHook = scalar("SELECT COUNT(*) FROM price_history");  // committed by now
        };
        // Both price entries are written in the same transaction, so the hook sees them together,
        // and the lambda's 17 comes back as write's result.
        const int result = repo_detail::write([](SQLite::Database& tx) {
            repo_detail::logPrice(tx, 1, QStringLiteral("sale"), repo_detail::now(), 1, 2);
            repo_detail::logPrice(tx, 1, QStringLiteral("sale"), repo_detail::now(), 2, 3);
            return 17;
        });
        QCOMPARE(result, 17);
        QCOMPARE(hooks, 1);
        QCOMPARE(rowsAtHook, 2);

        // A write that finds nothing to change still notifies once.
        repo_detail::write(
            [](SQLite::Database& tx) { tx.exec("UPDATE customers SET name = 'x' WHERE id = -12345"); });
        // An UPDATE that matched no row still counts as one completed write.
        QCOMPARE(hooks, 2);

        // Settings are not shop records.
        Repo::saveSettings({{QStringLiteral("print_paper"), QStringLiteral("80")}});
        QCOMPARE(hooks, 2);
    }

    void failedWriteRollsBackWithoutHook_data() {
        QTest::addColumn<bool>("ruleError");
        QTest::newRow("rule error") << true;
        QTest::newRow("database error") << false;
    }

    // Both failure types must reach the caller as thrown. Either way no stock move stays behind
    // and the hook is not called.
    void failedWriteRollsBackWithoutHook() {
        QFETCH(bool, ruleError);
        int hooks = 0;
        Repo::changeHook = [&] { ++hooks; };
        bool threw = false;
        try {
            repo_detail::write([&](SQLite::Database& tx) {
                repo_detail::move(tx, 1, 1, 0, QStringLiteral("adjust"), repo_detail::now());
                // fail raises a RepoError for the key, so the bad INSERT below is never reached.
                // In the database-error row, that INSERT's SQLite error is what aborts the write.
                if (ruleError) repo_detail::fail("stock_short_title");
                tx.exec("INSERT INTO no_such_table VALUES(1)");
            });
        } catch (const RepoError& e) {
            // threw becomes true only when the caught type matches the row's case, so the wrong
            // exception type fails the test.
            threw = ruleError;
            QCOMPARE(e.message(), strings::t("stock_short_title"));
        } catch (const SQLite::Exception&) {
            threw = !ruleError;
        }
        QVERIFY(threw);
        QCOMPARE(hooks, 0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM stock_moves"), 0);
        // The connection is usable again: no transaction left open.
        repo_detail::write([](SQLite::Database&) {});
        QCOMPARE(hooks, 1);
    }

    void repoErrorText_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("english");
        QTest::newRow("stock_short_title")
            << QByteArray("stock_short_title") << QStringLiteral("Not enough cylinders in stock");
        QTest::newRow("no_cyl_to_fill")
            << QByteArray("no_cyl_to_fill")
            << QStringLiteral("No full cylinders with a weight. Buy cylinders first.");
        QTest::newRow("not_found") << QByteArray("not_found") << QStringLiteral("Not found");
    }

    // message() is the translated text for the key. text() and what() add the Bad state: prefix in
    // front of it.
    void repoErrorText() {
        QFETCH(QByteArray, key);
        QFETCH(QString, english);
        const RepoError e = RepoError::fromKey(key.constData());
        QCOMPARE(e.message(), english);
        QCOMPARE(e.text(), QStringLiteral("Bad state: ") + english);
        QCOMPARE(QString::fromUtf8(e.what()), e.text());
        const std::runtime_error& base = e;  // screens may catch it as a plain std::exception
        QCOMPARE(QString::fromUtf8(base.what()), QStringLiteral("Bad state: ") + english);
    }

    // ---- running on the worker ---------------------------------------------------------

    void runTakesLanguageAndNumberingAtQueueTime() {
        // Repo::run queues a job on the database worker and returns its QFuture. The gate keeps
        // the first job busy until it is released.
        QSemaphore gate;
        // Hold the worker so the probe job stays queued while the values change.
        QFuture<void> hold = Repo::run([&gate] { gate.acquire(); });
        // Language and numbering change after the hold job is queued and before the probe is. They
        // change back before the worker reaches the probe, yet the probe still sees ur and true,
        // so run captures them when the job is queued.
        strings::setLang(QStringLiteral("ur"));
        Repo::setServerNumbering(true);
        QFuture<QPair<QString, bool>> probe =
            Repo::run([] { return qMakePair(strings::currentLang(), Repo::serverNumbering()); });
        strings::setLang(QStringLiteral("en"));
        Repo::setServerNumbering(false);
        gate.release();
        QCOMPARE(probe.result(), qMakePair(QStringLiteral("ur"), true));
        hold.waitForFinished();

        // The job's values do not stay behind on the worker.
        QFuture<QPair<QString, bool>> after =
            Repo::run([] { return qMakePair(strings::currentLang(), Repo::serverNumbering()); });
        // A later job sees the caller's current values again, and the probe did not alter the
        // caller's own settings.
        QCOMPARE(after.result(), qMakePair(QStringLiteral("en"), false));
        QCOMPARE(strings::currentLang(), QStringLiteral("en"));
        QVERIFY(!Repo::serverNumbering());
    }

    // Two numbering jobs queued under different modes each use their own queued mode. Row 1 stays
    // NULL, and row 2 gets 2, its id, since no numbered rows exist.
    void runNumbersWithQueuedMode() {
        insertDoc(QStringLiteral("sales"), 1, std::nullopt);
        insertDoc(QStringLiteral("sales"), 2, std::nullopt);
        Repo::setServerNumbering(true);
        QFuture<void> online = Repo::run([] { repo_detail::number(repo_detail::db(), "sales", 1); });
        Repo::setServerNumbering(false);
        QFuture<void> offline = Repo::run([] { repo_detail::number(repo_detail::db(), "sales", 2); });
        online.waitForFinished();
        offline.waitForFinished();
        QCOMPARE(repo_detail::docNo(dbh(), "sales", 1), std::optional<qint64>());
        QCOMPARE(repo_detail::docNo(dbh(), "sales", 2), std::optional<qint64>(2));
    }

    // A RepoError raised inside a job is rethrown from result() in the caller. Its text is Urdu
    // because ur was the language when the job was queued, although en is current when it is read.
    void runDeliversRepoError() {
        QSemaphore gate;
        QFuture<void> hold = Repo::run([&gate] { gate.acquire(); });
        strings::setLang(QStringLiteral("ur"));
        const QString urdu = strings::t("stock_short_title");
        strings::setLang(QStringLiteral("en"));
        QVERIFY(urdu != strings::t("stock_short_title"));  // else this test proves nothing
        strings::setLang(QStringLiteral("ur"));
        QFuture<int> f = Repo::run([]() -> int { repo_detail::fail("stock_short_title"); });
        strings::setLang(QStringLiteral("en"));
        gate.release();
        hold.waitForFinished();
        bool caught = false;
        try {
            (void)f.result();
        } catch (const RepoError& e) {
            caught = true;
            QCOMPARE(e.message(), urdu);  // translated in the language of the caller at queue time
            QCOMPARE(e.text(), QStringLiteral("Bad state: ") + urdu);
        }
        QVERIFY(caught);
    }

    // installHook sets changeHook so that each committed write posts the callback to the bus's
    // thread. Three successful writes give three calls in order, and the failing fourth gives
    // none.
    void installedHookArrivesOnUiThreadPerCommit() {
        DataBus bus;
        QList<bool> onUiThread;
        QList<qint64> versions;
        Repo::installHook(&bus, [&] {
            onUiThread << (QThread::currentThread() == bus.thread());
            bus.bump();
            versions << bus.version();
        });
        QList<QFuture<void>> jobs;
        for (int i = 0; i < 3; ++i)
            jobs << Repo::run([] {
                repo_detail::write([](SQLite::Database& tx) {
                    repo_detail::logPrice(tx, 1, QStringLiteral("sale"), repo_detail::now(), 1, 2);
                });
            });
        jobs << Repo::run(
            [] { repo_detail::write([](SQLite::Database&) { repo_detail::fail("not_found"); }); });
        for (auto& j : jobs) {
            try {
                j.waitForFinished();
            } catch (const RepoError&) {
            }
        }
        // Posted, not run on the worker: nothing has arrived before the event loop runs.
        QCOMPARE(bus.version(), 0);
        // QTRY_COMPARE runs the event loop until the posted callbacks have run, or until its
        // timeout.
        QTRY_COMPARE(bus.version(), 3);
        QTest::qWait(20);  // the failed write posts nothing later either
        QCOMPARE(bus.version(), 3);
        QCOMPARE(onUiThread, (QList<bool>{true, true, true}));
        QCOMPARE(versions, (QList<qint64>{1, 2, 3}));
        // Clearing with nullptr for both leaves changeHook empty, so the tests that follow run
        // without it.
        Repo::installHook(nullptr, nullptr);
        QVERIFY(!Repo::changeHook);
    }
};

TANKORA_TEST_MAIN(TstRepoFrame)
#include "tst_repo_frame.moc"
