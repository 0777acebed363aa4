// Statements kept for reuse on the shop's connection: a reused one starts with no
// bindings and no read under way, a nested use of the same text gets its own, a failed
// step leaves it usable, and closing the connection finalises them all (also one still
// held, by its holder), so the file closes and opens again.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QTest>

#include "data/db.h"
#include "data/db_statement.h"
#include "data/repo_sql.h"
#include "support/test_env.h"

using namespace tankora;

namespace {

qint64 countOf(const std::string& sql) {
    return repo_sql::firstRow(AppDb::db(), sql)->integer("n");
}

}  // namespace

class TstDbStatement : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        AppDb::close();
        SQLite::Database& db = AppDb::db();
        db.exec("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
        db.exec("DELETE FROM t");
        db.exec("INSERT INTO t(id, v) VALUES(1, 'a'), (2, 'b'), (3, 'c')");
    }

    // The same text twice is one statement; the second run sees its own values only.
    void reusedStatementStartsClean_data() {
        QTest::addColumn<bool>("bindSecond");
        QTest::addColumn<qint64>("second");
        QTest::newRow("bound again") << true << qint64(2);
        QTest::newRow("left unbound: NULL, not the first value") << false << qint64(0);
    }
    void reusedStatementStartsClean() {
        QFETCH(bool, bindSecond);
        QFETCH(qint64, second);
        const std::string sql = "SELECT COUNT(*) AS n FROM t WHERE id >= ?";
        const int before = db_statements::cachedCount();
        QCOMPARE(repo_sql::firstRow(AppDb::db(), sql, {qint64(1)})->integer("n"), qint64(3));
        QCOMPARE(db_statements::cachedCount(), before + 1);
        const auto r = bindSecond ? repo_sql::firstRow(AppDb::db(), sql, {qint64(2)})
                                  : repo_sql::firstRow(AppDb::db(), sql);
        QCOMPARE(r->integer("n"), second);
        QCOMPARE(db_statements::cachedCount(), before + 1);
    }

    // A read left after its first row ends with it: another connection can write at once.
    void abandonedReadReleasesTheFile() {
        QCOMPARE(repo_sql::firstRow(AppDb::db(), "SELECT v FROM t ORDER BY id")->text("v"),
                 QStringLiteral("a"));
        SQLite::Database other(AppDb::filePath().toStdString(), SQLite::OPEN_READWRITE, 0);
        QCOMPARE(other.exec("UPDATE t SET v = 'z' WHERE id = 1"), 1);
        QCOMPARE(repo_sql::firstRow(AppDb::db(), "SELECT v FROM t ORDER BY id")->text("v"),
                 QStringLiteral("z"));
    }

    // The text being stepped is asked for again inside the loop: both reads run whole.
    void nestedUseOfTheSameText() {
        const std::string sql = "SELECT id, v FROM t WHERE id >= ? ORDER BY id";
        QStringList seen;
        repo_sql::eachRow(AppDb::db(), sql, {qint64(1)}, [&](const Row& outer) {
            QStringList inner;
            for (const Row& r : repo_sql::rows(AppDb::db(), sql, {outer.integer("id")})) inner << r.text("v");
            seen << outer.text("v") + QLatin1Char(':') + inner.join(QString());
        });
        QCOMPARE(seen, (QStringList{QStringLiteral("a:abc"), QStringLiteral("b:bc"), QStringLiteral("c:c")}));
    }

    // A failed write throws the database's error and the statement serves the next call.
    void failedStepLeavesStatementUsable() {
        const std::string sql = "INSERT INTO t(id, v) VALUES(?, ?)";
        try {
            repo_sql::exec(AppDb::db(), sql, {qint64(1), QStringLiteral("dup")});
            QFAIL("a duplicate id was stored");
        } catch (const SQLite::Exception& e) {
            QCOMPARE(e.getErrorCode(), SQLITE_CONSTRAINT);
        }
        QCOMPARE(repo_sql::exec(AppDb::db(), sql, {qint64(4), QStringLiteral("d")}), 1);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM t"), qint64(4));
    }

    // A text with nothing to run is refused like a bad one, and neither is kept.
    void unpreparableTextThrows_data() {
        QTest::addColumn<QByteArray>("sql");
        QTest::newRow("blank") << QByteArray("  ");
        QTest::newRow("comment only") << QByteArray("-- nothing");
        QTest::newRow("syntax error") << QByteArray("SELEC 1");
    }
    void unpreparableTextThrows() {
        QFETCH(QByteArray, sql);
        const int before = db_statements::cachedCount();
        QVERIFY_THROWS_EXCEPTION(SQLite::Exception, repo_sql::rows(AppDb::db(), sql.toStdString()));
        QCOMPARE(db_statements::cachedCount(), before);
    }

    // Another connection's statements are never kept: they would outlive it.
    void otherConnectionsAreNotCached() {
        const int before = db_statements::cachedCount();
        SQLite::Database mem(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        QCOMPARE(repo_sql::firstRow(mem, "SELECT 7 AS n")->integer("n"), qint64(7));
        QCOMPARE(db_statements::cachedCount(), before);
    }

    // Closing empties the cache; a statement held across the close is finalised by its
    // holder, and the reopened file gets fresh statements.
    void closeFinalisesStatements() {
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM t"), qint64(3));
        QVERIFY(db_statements::cachedCount() > 0);
        AppDb::close();
        QCOMPARE(db_statements::cachedCount(), 0);
        QVERIFY(!AppDb::isOpen());
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM t"), qint64(3));
        QCOMPARE(db_statements::cachedCount(), 1);

        {
            DbStatement held(AppDb::db(), "SELECT COUNT(*) AS n FROM t");
            db_statements::detach();
            QCOMPARE(db_statements::cachedCount(), 0);
            QVERIFY(held.step());
            QCOMPARE(sqlite3_column_int64(held.handle(), 0), qint64(3));
        }
        // Nothing is kept until the next opening.
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM t"), qint64(3));
        QCOMPARE(db_statements::cachedCount(), 0);
        AppDb::close();
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM t"), qint64(3));
        QCOMPARE(db_statements::cachedCount(), 1);
    }

    // The cache keeps a bounded number of texts, dropping the least recently used.
    void cacheStaysBounded() {
        for (int i = 0; i < 400; ++i)
            QCOMPARE(countOf("SELECT COUNT(*) AS n FROM t WHERE id > " + std::to_string(-1 - i)), qint64(3));
        QVERIFY2(db_statements::cachedCount() <= 128,
                 qPrintable(QString::number(db_statements::cachedCount())));
    }

    // Statements of jobs on the worker and of the calling thread share the cache safely.
    void workerAndCallerShareTheCache() {
        const std::string sql = "SELECT COUNT(*) AS n FROM t WHERE id > ?";
        QList<QFuture<qint64>> jobs;
        for (int i = 0; i < 20; ++i)
            jobs << AppDb::run(
                [sql, i] { return repo_sql::firstRow(AppDb::db(), sql, {qint64(i % 4)})->integer("n"); });
        for (int i = 0; i < 20; ++i)
            QCOMPARE(repo_sql::firstRow(AppDb::db(), sql, {qint64(i % 4)})->integer("n"), qint64(3 - i % 4));
        for (int i = 0; i < 20; ++i) QCOMPARE(jobs[i].result(), qint64(3 - i % 4));
        AppDb::shutdown();
    }
};

TANKORA_TEST_MAIN(TstDbStatement)
#include "tst_db_statement.moc"
