/*
 * Checks how database values, rows and record types convert to and from SQLite. A DbValue is read
 * as an integer, a double or text, and a Row is built from a stepped statement. Each record type
 * reads itself from a Row with fromMap and writes its columns with toMap. The helpers below create
 * the schema, fetch a query's first row, and insert a toMap result through bindValue, so several
 * tests make a full trip through an in-memory database. Each data-driven pair has a _data slot
 * that fills a table and a slot of the same name that QtTest runs once per table row.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "core/strings.h"
#include "data/models.h"
#include "data/row.h"
#include "support/test_env.h"

using namespace tankora;
using namespace Qt::StringLiterals;

// These registrations let QTest::addColumn and QFETCH carry DbValue, Row and std::optional<qint64>
// through the data tables. The _data slots need them for any column of these types.
Q_DECLARE_METATYPE(tankora::DbValue)
Q_DECLARE_METATYPE(tankora::Row)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Builds the DbValue from a UTF-8 literal as a QString. The value then holds the text alternative,
// which the std::get<QString> checks and the text-in-number cases rely on.
DbValue txt(const char* s) {
    return QString::fromUtf8(s);
}

// Runs `sql` on `db` and hands back its first row.
Row firstRow(SQLite::Database& db, const char* sql) {
    SQLite::Statement st(db, sql);
    // A query that yields no row throws instead of handing back an empty Row. A Row::from on an
    // unstepped statement would itself throw RowError, and that error would hide the real cause.
    if (!st.executeStep()) throw std::runtime_error("query gave no row");
    return Row::from(st);
}

// INSERT INTO table(cols...) VALUES(?...) bound from a writer's column list.
qint64 insert(SQLite::Database& db, const char* table, const DbColumns& cols, const char* verb = "INSERT") {
    // Builds both lists in the writer's column order. Bound parameter i+1 then matches the i-th
    // name, so a toMap with keys name, phone and note gives "(name, phone, note) VALUES(?, ?, ?)".
    std::string names, marks;
    for (const auto& [name, value] : cols) {
        // The separator is added only once a name is already present, so the list gets no leading
        // comma.
        names += (names.empty() ? "" : ", ") + name;
        marks += marks.empty() ? "?" : ", ?";
    }
    SQLite::Statement st(
        db, std::string(verb) + " INTO " + std::string(table) + "(" + names + ") VALUES(" + marks + ")");
    // SQLite parameters are numbered from 1, hence the +1. bindValue picks NULL, integer, real or
    // text from the value's alternative, as bindValueKinds checks.
    for (std::size_t i = 0; i < cols.size(); ++i) bindValue(st, int(i) + 1, cols[i].second);
    st.exec();
    // Returns the rowid of the row just written. With verb "INSERT OR REPLACE" and an id among the
    // columns, this is that same id, which cylTypeRoundTrip relies on.
    return db.getLastInsertRowid();
}

// Gives the toMap keys in order, so a test can compare a writer's exact column list and order.
QStringList keysOf(const DbColumns& cols) {
    QStringList keys;
    for (const auto& c : cols) keys << QString::fromStdString(c.first);
    return keys;
}

// Returns the first column with that key and throws when there is none. A test that asks for a
// column toMap dropped therefore fails instead of reading a default.
const DbValue& at(const DbColumns& cols, const char* key) {
    for (const auto& c : cols)
        if (c.first == key) return c.second;
    throw std::runtime_error("no such key");
}

// The live tables the readers meet, with their column types and defaults.
void createTables(SQLite::Database& db) {
    // gas_kg is not a column of cylinder_types. Tests that need it add it in the SELECT, for
    // example as a sum of stock_moves.kg_delta, because fromMap reads whatever columns the query
    // hands it.
    db.exec(
        "CREATE TABLE cylinder_types(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
        " kg REAL NOT NULL DEFAULT 0, price REAL NOT NULL DEFAULT 0,"
        " wholesale_price REAL NOT NULL DEFAULT 0, purchase_price REAL NOT NULL DEFAULT 0,"
        " deposit REAL NOT NULL DEFAULT 0, full_qty INTEGER NOT NULL DEFAULT 0,"
        " empty_qty INTEGER NOT NULL DEFAULT 0, low_level INTEGER NOT NULL DEFAULT 5,"
        " sort INTEGER NOT NULL DEFAULT 0, active INTEGER NOT NULL DEFAULT 1,"
        " unit TEXT NOT NULL DEFAULT '');"
        "CREATE TABLE customers(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, phone TEXT,"
        " address TEXT, type TEXT NOT NULL DEFAULT 'retail', opening_balance REAL NOT NULL DEFAULT 0,"
        " note TEXT, active INTEGER NOT NULL DEFAULT 1, created_at TEXT);"
        "CREATE TABLE suppliers(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, phone TEXT,"
        " address TEXT, opening_balance REAL NOT NULL DEFAULT 0, note TEXT,"
        " active INTEGER NOT NULL DEFAULT 1, created_at TEXT);"
        "CREATE TABLE stock_moves(id INTEGER PRIMARY KEY AUTOINCREMENT, type_id INTEGER NOT NULL,"
        " date TEXT NOT NULL, full_delta INTEGER NOT NULL DEFAULT 0, empty_delta INTEGER NOT NULL DEFAULT 0,"
        " reason TEXT NOT NULL, ref TEXT, kg_delta REAL NOT NULL DEFAULT 0);");
}

}  // namespace

class TstModels : public QObject {
    Q_OBJECT
  private slots:
    // The document-number tests expect the English "pending" word. The language is fixed here
    // before any test runs, and pendingInEachLanguage puts it back to English when it is done.
    void initTestCase() { strings::setLang(QStringLiteral("en")); }

    // ---- value conversions ----

    void conversions_data() {
        QTest::addColumn<DbValue>("value");
        // Text refuses both numeric reads, even empty text, which shows that no text is taken as
        // 0.
        QTest::addColumn<bool>("numberFails");   // intv and dbl refuse it
        QTest::addColumn<bool>("integerFails");  // only intv/intOrNull refuse it
        QTest::addColumn<qint64>("asInt");
        QTest::addColumn<double>("asDouble");
        QTest::addColumn<QString>("asText");
        QTest::addColumn<std::optional<qint64>>("orNull");

        // The orNull column is nullopt both for SQL NULL and for every row whose integer read
        // throws. For the throwing rows it is never fetched.
        const auto none = std::optional<qint64>();
        // NULL reads as 0, 0.0 and an empty QString. intOrNull alone keeps it apart from a stored
        // 0 by giving nullopt.
        QTest::newRow("null") << DbValue() << false << false << qint64(0) << 0.0 << QString() << none;
        QTest::newRow("integer") << DbValue(qint64(7)) << false << false << qint64(7) << 7.0 << u"7"_s
                                 << std::optional<qint64>(7);
        QTest::newRow("negative integer") << DbValue(qint64(-3)) << false << false << qint64(-3) << -3.0
                                          << u"-3"_s << std::optional<qint64>(-3);
        // The integer read truncates instead of rounding: 2.9 gives 2.
        QTest::newRow("real truncates")
            << DbValue(2.9) << false << false << qint64(2) << 2.9 << u"2.9"_s << std::optional<qint64>(2);
        // Truncation goes toward zero, so -2.9 gives -2 and not -3.
        QTest::newRow("negative real towards zero") << DbValue(-2.9) << false << false << qint64(-2) << -2.9
                                                    << u"-2.9"_s << std::optional<qint64>(-2);
        // A whole real keeps its real form in text, "3.0", so str shows a REAL column differently
        // from an INTEGER one.
        QTest::newRow("whole real") << DbValue(3.0) << false << false << qint64(3) << 3.0 << u"3.0"_s
                                    << std::optional<qint64>(3);
        // 9007199254740993 is 2^53 + 1, which no double can hold. The integer and text reads keep
        // it exact, while dbl gives the nearest double, 2^53 = 9007199254740992.
        QTest::newRow("large integer stays exact")
            << DbValue(qint64(9007199254740993)) << false << false << qint64(9007199254740993)
            << 9007199254740992.0 << u"9007199254740993"_s << std::optional<qint64>(9007199254740993);
        QTest::newRow("text") << txt("abc") << true << true << qint64(0) << 0.0 << u"abc"_s << none;
        // Empty text reads as an empty QString but still refuses both numeric reads.
        QTest::newRow("empty text") << txt("") << true << true << qint64(0) << 0.0 << QString() << none;
        // 1e300 lies far outside qint64's range, so the integer reads throw instead of wrapping.
        // dbl and str still work, and str prints it as "1e+300".
        QTest::newRow("real too big for an integer")
            << DbValue(1e300) << false << true << qint64(0) << 1e300 << u"1e+300"_s << none;
        // Infinity has no integer value, so intv and intOrNull throw, while the text is "inf".
        QTest::newRow("infinity") << DbValue(std::numeric_limits<double>::infinity()) << false << true
                                  << qint64(0) << std::numeric_limits<double>::infinity() << u"inf"_s << none;
    }

    void conversions() {
        QFETCH(DbValue, value);
        QFETCH(bool, numberFails);
        QFETCH(bool, integerFails);
        QFETCH(qint64, asInt);
        QFETCH(double, asDouble);
        QFETCH(QString, asText);
        QFETCH(std::optional<qint64>, orNull);

        // str is checked for every row, since it never throws, not even on text or infinity.
        QCOMPARE(models::str(value), asText);
        if (numberFails) {
            QVERIFY_THROWS_EXCEPTION(RowError, models::dbl(value));
        } else {
            QCOMPARE(models::dbl(value), asDouble);
        }
        // intv and intOrNull are checked together: every value that one refuses, the other refuses
        // too.
        if (numberFails || integerFails) {
            QVERIFY_THROWS_EXCEPTION(RowError, models::intv(value));
            QVERIFY_THROWS_EXCEPTION(RowError, models::intOrNull(value));
        } else {
            QCOMPARE(models::intv(value), asInt);
            QCOMPARE(models::intOrNull(value), orNull);
        }
    }

    void errorNamesTheColumn() {
        // "12,5" uses a comma as the decimal mark, so it is text and not a number. num must refuse
        // it instead of reading 12 or 0.
        const Row r{{"price", txt("12,5")}};
        try {
            (void)r.num("price");
            QFAIL("text in a number column was read");
        } catch (const RowError& e) {
            // The message must name the column, so a failed read in the app points to the column
            // that held the bad value.
            QVERIFY2(QByteArray(e.what()).contains("price"), e.what());
        }
    }

    void r2_data() {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        // 10.126 rounds to 10.13: two places, to the nearest cent.
        QTest::newRow("up") << 10.126 << 10.13;
        // -0.125 is exact in binary, so this is a true half. It rounds away from zero to -0.13,
        // not toward +∞ to -0.12.
        QTest::newRow("negative half away from zero") << -0.125 << -0.13;
        // The double nearest 2.675 lies a hair below it, so round(x * 100) / 100 would give 2.67.
        // r2 is expected to give 2.68.
        QTest::newRow("positive half") << 2.675 << 2.68;
        // 2.345 is stored just below 2.345, like 2.675, and must still round up to 2.35.
        QTest::newRow("gas 2.345") << 2.345 << 2.35;
        // 0.004 is below half a cent, so it rounds to 0.
        QTest::newRow("below a cent") << 0.004 << 0.0;
        // A value this large must come back unchanged; it must not overflow to infinity on the
        // way.
        QTest::newRow("large") << 1e300 << 1e300;
    }
    void r2() {
        QFETCH(double, in);
        QFETCH(double, out);
        QCOMPARE(models::r2(in), out);
    }

    // Infinity passes through r2 still infinite, with no exception or NaN.
    void r2Infinite() { QVERIFY(std::isinf(models::r2(std::numeric_limits<double>::infinity()))); }

    // ---- rows ----

    void rowFromStatement() {
        // Each insert tests SQLite's column affinity against Row's typed reads. The INTEGER, REAL
        // and TEXT columns store mismatched values either converted or kept as they came.
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE t(i INTEGER, r REAL, s TEXT, n INTEGER)");
        // REAL affinity turns 5 and '12' into reals; 'abc' stays text.
        db.exec("INSERT INTO t VALUES(4, 5, 'Ali Gas', NULL)");
        // 'x1' cannot become an integer and 'abc' cannot become a real, so both stay text. 42 in
        // the TEXT column becomes the text '42', and 2.5 in the INTEGER column stays a real
        // because it is not whole.
        db.exec("INSERT INTO t VALUES('x1', 'abc', 42, 2.5)");
        // '12' looks like a number, so REAL affinity stores it as 12.0. The non-ASCII text checks
        // that UTF-8 comes back unchanged.
        db.exec("INSERT INTO t VALUES(1, '12', 'نام', NULL)");

        SQLite::Statement st(db, "SELECT i, r, s, n, r * 2 AS twice FROM t ORDER BY rowid");
        QVERIFY(st.executeStep());
        Row a = Row::from(st);
        // Four table columns plus the computed "twice" make five entries. The NULL column n is
        // kept as an entry.
        QCOMPARE(a.size(), 5);
        QVERIFY(std::holds_alternative<qint64>(a.value("i")));
        QVERIFY(std::holds_alternative<double>(a.value("r")));
        QCOMPARE(a.integer("i"), qint64(4));
        QCOMPARE(a.num("i"), 4.0);            // integers read as doubles
        // "r" holds the real 5.0, read here as an integer, so whole reals convert without loss.
        QCOMPARE(a.integer("r"), qint64(5));  // and whole reals as integers
        QCOMPARE(a.num("twice"), 10.0);
        QCOMPARE(a.text("s"), u"Ali Gas"_s);
        QVERIFY(a.has("n"));
        QVERIFY(a.isNull("n"));
        // A NULL column reads as 0 through num. intOrNull is the only read that tells it apart
        // from a stored 0.
        QCOMPARE(a.num("n"), 0.0);
        QCOMPARE(a.intOrNull("n"), std::nullopt);
        QVERIFY(!a.has("missing"));
        // A column the row lacks counts as null, and reads as 0 and empty text, without an
        // exception. Only a present value of the wrong kind throws.
        QVERIFY(a.isNull("missing"));
        QCOMPARE(a.integer("missing"), qint64(0));
        QCOMPARE(a.text("missing"), QString());

        QVERIFY(st.executeStep());
        Row b = Row::from(st);
        // A text SQLite kept in a numeric column stops the read.
        QVERIFY_THROWS_EXCEPTION(RowError, b.integer("i"));
        QVERIFY_THROWS_EXCEPTION(RowError, b.num("r"));
        QVERIFY_THROWS_EXCEPTION(RowError, b.intOrNull("r"));
        QCOMPARE(b.text("r"), u"abc"_s);
        // The number 42 went into a TEXT column and so came back as the text "42".
        QCOMPARE(b.text("s"), u"42"_s);  // TEXT affinity stored the number as text
        // The INTEGER column kept 2.5 as a real. integer("n") truncates it to 2, as in the
        // conversions table.
        QCOMPARE(b.num("n"), 2.5);
        QCOMPARE(b.integer("n"), qint64(2));

        QVERIFY(st.executeStep());
        Row c = Row::from(st);
        QCOMPARE(c.num("r"), 12.0);
        QCOMPARE(c.text("s"), QString::fromUtf8("نام"));

        // After the last row executeStep returns false. Row::from on that finished statement
        // throws instead of copying stale or empty values.
        QVERIFY(!st.executeStep());
        QVERIFY_THROWS_EXCEPTION(RowError, Row::from(st));
    }

    void rowFromStatementKeepsEmbeddedNul() {
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // char(0) puts a NUL inside the text. A length of 3 proves the value is taken by its byte
        // count and not cut at the NUL. A blob column is read by text() as its bytes taken as
        // text.
        const Row r = firstRow(db, "SELECT 'a' || char(0) || 'b' AS s, x'6869' AS blob");
        QCOMPARE(r.text("s").size(), 3);
        QCOMPARE(r.text("blob"), u"hi"_s);
    }

    void rowDuplicateNameKeepsLast() {
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Both result columns are named "id", so the row keeps one entry whose value is the later
        // column's 2.
        const Row r = firstRow(db, "SELECT 1 AS id, 2 AS id");
        QCOMPARE(r.size(), 1);
        QCOMPARE(r.integer("id"), qint64(2));
    }

    // Rows of one result share their column names: a row changed or given a new column
    // afterwards never changes its neighbours, and a raw statement reads as SQLiteCpp's.
    void rowsShareColumnsSafely() {
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // A raw sqlite3_stmt is used so that RowColumns::of and Row::from(st, columns) can be
        // tested without the SQLiteCpp wrapper. The statement is finalized by hand below.
        sqlite3_stmt* st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db.getHandle(),
                                    "SELECT 1 AS id, 'a' AS v, 2.5 AS r, NULL AS n, 7 AS id "
                                    "UNION ALL SELECT 2, 'b' || char(0) || 'c', 3, 'x', 8",
                                    -1, &st, nullptr),
                 SQLITE_OK);
        // Before the first sqlite3_step there is no current row, so building a Row throws even
        // though the column names can already be read.
        QVERIFY_THROWS_EXCEPTION(RowError, Row::from(st, RowColumns::of(st)));  // not stepped yet
        const auto columns = RowColumns::of(st);
        // The statement has five result columns. The column list counts all five, duplicate names
        // included.
        QCOMPARE(columns->count(), 5);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        Row a = Row::from(st, columns);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        Row b = Row::from(st, columns);
        // The statement is finalized before either row is read. Everything below therefore checks
        // that a and b hold their own values and do not point into the statement.
        sqlite3_finalize(st);

        // Five columns make four entries because "id" appears twice. The later id column wins: 7
        // in the first row and 8 in the second.
        QCOMPARE(a.size(), 4);  // "id" twice counts once, the later one read
        QCOMPARE(a.integer("id"), qint64(7));
        QCOMPARE(a.text("v"), u"a"_s);
        QCOMPARE(a.num("r"), 2.5);
        QVERIFY(a.has("n") && a.isNull("n"));
        QCOMPARE(b.integer("id"), qint64(8));
        QCOMPARE(b.text("v").size(), 3);
        // In the second row of the UNION ALL, the r column holds the integer 3 instead of a real,
        // and integer() reads it directly.
        QCOMPARE(b.integer("r"), qint64(3));
        // The second row's n column holds the text 'x', so num refuses it even though the same
        // column was NULL in the first row.
        QVERIFY_THROWS_EXCEPTION(RowError, b.num("n"));

        // set returns the row, so calls chain. Changing "v" and adding "extra" to a must leave b
        // and the shared column list as they were, as the next checks show.
        a.set("v", txt("changed")).set("extra", qint64(1));
        QCOMPARE(a.text("v"), u"changed"_s);
        QCOMPARE(a.integer("extra"), qint64(1));
        // The four entries plus "extra" make five in a only. b stays at four, and the shared list
        // keeps its five columns, unchanged by the new name.
        QCOMPARE(a.size(), 5);
        QCOMPARE(b.text("v").size(), 3);
        QVERIFY(!b.has("extra"));
        QCOMPARE(b.size(), 4);
        QCOMPARE(columns->count(), 5);
    }

    void bindValueKinds() {
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // The fourth anonymous ? is parameter 4, so the trailing ?4 reads the same bound value.
        // The column that ?4 yields is named "?4", the name Row::from keys it under.
        SQLite::Statement st(db, "SELECT typeof(?), typeof(?), typeof(?), typeof(?), ?4");
        bindValue(st, 1, DbValue());
        bindValue(st, 2, DbValue(qint64(1)));
        bindValue(st, 3, DbValue(1.5));
        bindValue(st, 4, txt("ناصر"));
        QVERIFY(st.executeStep());
        QCOMPARE(st.getColumn(0).getString(), std::string("null"));
        QCOMPARE(st.getColumn(1).getString(), std::string("integer"));
        QCOMPARE(st.getColumn(2).getString(), std::string("real"));
        QCOMPARE(st.getColumn(3).getString(), std::string("text"));
        // The bound non-ASCII text comes back equal through Row::from, so bindValue passes UTF-8
        // without loss.
        QCOMPARE(Row::from(st).text("?4"), QString::fromUtf8("ناصر"));
    }

    // ---- CylType ----

    void cylTypeFromMap_data() {
        QTest::addColumn<Row>("row");
        QTest::addColumn<std::optional<qint64>>("id");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("gasKg");
        QTest::addColumn<qint64>("fullQty");
        QTest::addColumn<bool>("active");

        // A full row as "SELECT * FROM cylinder_types" gives it, with no gas_kg column. gasKg is
        // therefore expected as 0 unless a case adds gas_kg.
        const Row full{{"id", qint64(2)},        {"name", txt("11.8 kg")},    {"kg", 11.8},
                       {"price", 3250.0},        {"wholesale_price", 3150.0}, {"purchase_price", 2950.0},
                       {"deposit", 5000.0},      {"full_qty", qint64(7)},     {"empty_qty", qint64(3)},
                       {"low_level", qint64(5)}, {"sort", qint64(2)},         {"active", qint64(1)},
                       {"unit", txt("")}};
        QTest::newRow("seed type") << full << std::optional<qint64>(2) << QString() << 0.0 << qint64(7)
                                   << true;
        // active counts as true only at exactly 1. The value 2 and NULL below both read as
        // inactive.
        QTest::newRow("active 2 is inactive")
            << Row(full).set("active", qint64(2)) << std::optional<qint64>(2) << QString() << 0.0 << qint64(7)
            << false;
        QTest::newRow("active null is inactive")
            << Row(full).set("active", DbValue()) << std::optional<qint64>(2) << QString() << 0.0 << qint64(7)
            << false;
        QTest::newRow("active 0") << Row(full).set("active", qint64(0)) << std::optional<qint64>(2)
                                  << QString() << 0.0 << qint64(7) << false;
        // The unit "kg" makes a type sold by weight. gas_kg 2.345 comes back as 2.35, so fromMap
        // rounds gasKg to two places.
        QTest::newRow("unit kg") << Row(full).set("unit", txt("kg")).set("gas_kg", 2.345)
                                 << std::optional<qint64>(2) << u"kg"_s << 2.35 << qint64(7) << true;
        // Only the exact lower-case "kg" counts. "KG" and " kg" below leave unit empty, so the
        // type is treated as a cylinder type.
        QTest::newRow("unit KG is a cylinder") << Row(full).set("unit", txt("KG")) << std::optional<qint64>(2)
                                               << QString() << 0.0 << qint64(7) << true;
        QTest::newRow("unit ' kg' is a cylinder")
            << Row(full).set("unit", txt(" kg")) << std::optional<qint64>(2) << QString() << 0.0 << qint64(7)
            << true;
        QTest::newRow("gas_kg as integer") << Row(full).set("gas_kg", qint64(45)) << std::optional<qint64>(2)
                                           << QString() << 45.0 << qint64(7) << true;
        // Counts stored as reals, such as 7.0, read as their integer 7.
        QTest::newRow("counts stored as reals") << Row(full).set("full_qty", 7.0) << std::optional<qint64>(2)
                                                << QString() << 0.0 << qint64(7) << true;
        // With only a name present, every other column is missing. id is nullopt, counts are 0,
        // and active is false because a missing value is not 1.
        QTest::newRow("only a name") << Row{{"name", txt("x")}} << std::optional<qint64>() << QString() << 0.0
                                     << qint64(0) << false;
    }

    void cylTypeFromMap() {
        QFETCH(Row, row);
        QFETCH(std::optional<qint64>, id);
        QFETCH(QString, unit);
        QFETCH(double, gasKg);
        QFETCH(qint64, fullQty);
        QFETCH(bool, active);
        // The row's own name and low_level are compared directly, since those pass through
        // unchanged in every case.
        const CylType t = CylType::fromMap(row);
        QCOMPARE(t.id, id);
        QCOMPARE(t.unit, unit);
        // byKg must agree with the unit fromMap settled on. It is true only where unit became
        // "kg".
        QCOMPARE(t.byKg(), unit == u"kg"_s);
        QCOMPARE(t.gasKg, gasKg);
        QCOMPARE(t.fullQty, fullQty);
        QCOMPARE(t.active, active);
        QCOMPARE(t.name, row.text("name"));
        QCOMPARE(t.lowLevel, row.integer("low_level"));
    }

    void cylTypeTextInNumberFails_data() {
        QTest::addColumn<QByteArray>("column");
        // Every numeric column is tried in turn with text. A RowError for each one shows that
        // fromMap reads them all strictly, gas_kg included.
        for (const char* c : {"id", "kg", "gas_kg", "price", "wholesale_price", "purchase_price", "deposit",
                              "full_qty", "empty_qty", "low_level", "sort"})
            QTest::newRow(c) << QByteArray(c);
    }
    void cylTypeTextInNumberFails() {
        QFETCH(QByteArray, column);
        // Starts from a valid minimal row and spoils one column, so the exception can only come
        // from that column.
        const Row r = Row{{"name", txt("5 kg")}}.set(column.toStdString(), txt("n/a"));
        QVERIFY_THROWS_EXCEPTION(RowError, CylType::fromMap(r));
    }

    void cylTypeToMapOrder() {
        CylType t;
        t.name = u"45.4 kg"_s;
        t.active = false;
        // gasKg is set but never appears among the keys below. toMap writes no stock figure:
        // gas_kg is computed from stock_moves in queries.
        t.gasKg = 9;
        const DbColumns m = t.toMap();
        QCOMPARE(keysOf(m), (QStringList{u"id"_s, u"name"_s, u"kg"_s, u"price"_s, u"wholesale_price"_s,
                                         u"purchase_price"_s, u"deposit"_s, u"full_qty"_s, u"empty_qty"_s,
                                         u"low_level"_s, u"sort"_s, u"active"_s, u"unit"_s}));
        // Without an id, toMap writes NULL for id, so an INSERT lets AUTOINCREMENT choose the id.
        QVERIFY(std::holds_alternative<std::monostate>(at(m, "id")));
        QCOMPARE(std::get<qint64>(at(m, "active")), qint64(0));
        t.active = true;
        // Once an id is set, toMap writes it, and active is written as 1 and 0, not as a bool.
        t.id = 4;
        QCOMPARE(std::get<qint64>(at(t.toMap(), "active")), qint64(1));
        QCOMPARE(std::get<qint64>(at(t.toMap(), "id")), qint64(4));
    }

    void cylTypeRoundTrip() {
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        createTables(db);
        CylType t;
        t.name = u"Loose gas"_s;
        t.unit = u"kg"_s;
        t.price = 290.5;
        t.wholesalePrice = 280;
        t.purchasePrice = 250.25;
        t.lowLevel = 20;
        t.sort = 99;
        t.active = false;
        // t has no id, so the row gets a new AUTOINCREMENT id that the insert helper returns.
        const qint64 id = insert(db, "cylinder_types", t.toMap());
        // One stock move of 45.404 kg for the new type. gas_kg below is the sum of its moves'
        // kg_delta, with IFNULL giving 0 for a type with none.
        db.exec("INSERT INTO stock_moves(type_id, date, reason, kg_delta) VALUES(" + std::to_string(id) +
                ", '2025-01-01 10:00:00', 'opening', 45.404)");

        const CylType back = CylType::fromMap(firstRow(db,
                                                       "SELECT t.*, IFNULL((SELECT SUM(m.kg_delta) FROM "
                                                       "stock_moves m WHERE m.type_id = t.id), 0) AS gas_kg"
                                                       " FROM cylinder_types t"));
        QCOMPARE(back.id, std::optional<qint64>(id));
        QCOMPARE(back.name, t.name);
        QCOMPARE(back.unit, u"kg"_s);
        QCOMPARE(back.price, 290.5);
        QCOMPARE(back.wholesalePrice, 280.0);
        QCOMPARE(back.purchasePrice, 250.25);
        QCOMPARE(back.lowLevel, qint64(20));
        QCOMPARE(back.sort, qint64(99));
        QCOMPARE(back.active, false);
        // gas_kg comes out of the query as 45.404 and is read back as 45.4, the two-place rounding
        // that fromMap applies to gasKg.
        QCOMPARE(back.gasKg, 45.4);

        // Saved again with its id, it updates the same row (INSERT OR REPLACE keyed by id).
        CylType edited = back;
        edited.price = 300;
        // REPLACE removes the row holding the conflicting id and writes the new one under the same
        // id. The returned rowid is id, and the count of rows stays 1.
        QCOMPARE(insert(db, "cylinder_types", edited.toMap(), "INSERT OR REPLACE"), id);
        QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM cylinder_types").getInt(), 1);
        QCOMPARE(CylType::fromMap(firstRow(db, "SELECT * FROM cylinder_types")).price, 300.0);
    }

    void cylTypeIsLow_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("gasKg");
        QTest::addColumn<qint64>("fullQty");
        QTest::addColumn<qint64>("lowLevel");
        QTest::addColumn<bool>("low");
        // Cylinder types are low when fullQty is at or below lowLevel: 5 at level 5 is low and 6
        // is not.
        QTest::newRow("5 full at level 5") << QString() << 0.0 << qint64(5) << qint64(5) << true;
        QTest::newRow("6 full at level 5") << QString() << 0.0 << qint64(6) << qint64(5) << false;
        QTest::newRow("cylinder ignores gas") << QString() << 0.0 << qint64(6) << qint64(5) << false;
        // Types sold by kg compare gasKg with lowLevel instead. 5.0 at level 5 is low, but 5.01 is
        // not, and fullQty plays no part.
        QTest::newRow("gas 5.0 at level 5") << u"kg"_s << 5.0 << qint64(0) << qint64(5) << true;
        QTest::newRow("gas 5.01 at level 5") << u"kg"_s << 5.01 << qint64(0) << qint64(5) << false;
        QTest::newRow("gas ignores full count") << u"kg"_s << 50.0 << qint64(0) << qint64(5) << false;
    }
    void cylTypeIsLow() {
        QFETCH(QString, unit);
        QFETCH(double, gasKg);
        QFETCH(qint64, fullQty);
        QFETCH(qint64, lowLevel);
        QFETCH(bool, low);
        CylType t;
        t.unit = unit;
        t.gasKg = gasKg;
        t.fullQty = fullQty;
        t.lowLevel = lowLevel;
        QCOMPARE(t.isLow(), low);
    }

    // ---- Customer and Supplier ----

    void customerFromMap_data() {
        QTest::addColumn<Row>("row");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("wholesale");
        QTest::addColumn<bool>("active");
        QTest::addColumn<double>("balance");
        // balance and held are not table columns. The repository adds them to the query, and
        // fromMap reads them when present.
        const Row base{
            {"id", qint64(3)},      {"name", txt("Bilal")},     {"phone", DbValue()},
            {"address", DbValue()}, {"type", txt("wholesale")}, {"opening_balance", 1500.0},
            {"note", DbValue()},    {"active", qint64(1)},      {"created_at", txt("2025-02-03 09:00:00")},
            {"balance", 2300.5},    {"held", qint64(4)}};
        QTest::newRow("wholesale") << base << u"wholesale"_s << true << true << 2300.5;
        // An empty or NULL type falls back to "retail", the same default a new Customer has.
        QTest::newRow("empty type is retail")
            << Row(base).set("type", txt("")) << u"retail"_s << false << true << 2300.5;
        QTest::newRow("null type is retail")
            << Row(base).set("type", DbValue()) << u"retail"_s << false << true << 2300.5;
        // "Wholesale" is kept as written, but isWholesale() matches only the exact lower-case
        // "wholesale".
        QTest::newRow("Wholesale is not wholesale")
            << Row(base).set("type", txt("Wholesale")) << u"Wholesale"_s << false << true << 2300.5;
        QTest::newRow("archived") << Row(base).set("active", qint64(0)) << u"wholesale"_s << true << false
                                  << 2300.5;
        QTest::newRow("balance as integer")
            << Row(base).set("balance", qint64(-200)) << u"wholesale"_s << true << true << -200.0;
        // With no type, balance, held or created_at columns, the customer reads as retail with a 0
        // balance. held reads 0 through row.integer on a missing column.
        QTest::newRow("no balance column")
            << Row{{"id", qint64(3)}, {"name", txt("Bilal")}, {"active", qint64(1)}} << u"retail"_s << false
            << true << 0.0;
    }
    void customerFromMap() {
        QFETCH(Row, row);
        QFETCH(QString, type);
        QFETCH(bool, wholesale);
        QFETCH(bool, active);
        QFETCH(double, balance);
        const Customer c = Customer::fromMap(row);
        QCOMPARE(c.id, std::optional<qint64>(3));
        QCOMPARE(c.name, u"Bilal"_s);
        QCOMPARE(c.phone, QString());
        QCOMPARE(c.type, type);
        QCOMPARE(c.isWholesale(), wholesale);
        QCOMPARE(c.active, active);
        QCOMPARE(c.balance, balance);
        QCOMPARE(c.held, row.integer("held"));
        QCOMPARE(c.createdAt, row.text("created_at"));
    }

    void customerInMemory() {
        const Customer c;
        QCOMPARE(c.id, std::nullopt);
        QCOMPARE(c.type, u"retail"_s);
        QVERIFY(!c.isWholesale());
        QVERIFY(c.active);
        QCOMPARE(c.openingBalance, 0.0);
        QCOMPARE(c.balance, 0.0);
        QCOMPARE(c.held, qint64(0));
        QVERIFY(c.name.isEmpty() && c.phone.isEmpty() && c.address.isEmpty() && c.note.isEmpty());
    }

    void customerToMap() {
        Customer c;
        c.id = 9;
        // Each text field carries spaces, tabs or a newline at its ends. toMap must trim them and
        // keep the spaces inside.
        c.name = u"  Haji Aslam \n"_s;
        c.phone = u" 0300-1234567 "_s;
        c.address = u"\tMain Bazar "_s;
        c.type = u"wholesale"_s;
        c.openingBalance = -250;
        c.note = u" pays on Friday  "_s;
        c.active = false;
        c.balance = 99;
        c.held = 3;
        c.createdAt = u"2025-01-01 00:00:00"_s;
        const DbColumns m = c.toMap();
        // Only the seven fields a user edits are written. id, balance, held and createdAt stay
        // out, so a save never overwrites stored figures.
        QCOMPARE(keysOf(m), (QStringList{u"name"_s, u"phone"_s, u"address"_s, u"type"_s, u"opening_balance"_s,
                                         u"note"_s, u"active"_s}));
        QCOMPARE(std::get<QString>(at(m, "name")), u"Haji Aslam"_s);
        QCOMPARE(std::get<QString>(at(m, "phone")), u"0300-1234567"_s);
        QCOMPARE(std::get<QString>(at(m, "address")), u"Main Bazar"_s);
        QCOMPARE(std::get<QString>(at(m, "note")), u"pays on Friday"_s);
        QCOMPARE(std::get<double>(at(m, "opening_balance")), -250.0);
        QCOMPARE(std::get<qint64>(at(m, "active")), qint64(0));

        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        createTables(db);
        insert(db, "customers", m);
        const Customer back = Customer::fromMap(firstRow(db, "SELECT * FROM customers"));
        QCOMPARE(back.name, u"Haji Aslam"_s);
        QCOMPARE(back.type, u"wholesale"_s);
        QCOMPARE(back.openingBalance, -250.0);
        QCOMPARE(back.active, false);
        // created_at was not written and the table has no default for it, so it is NULL and reads
        // as an empty QString.
        QCOMPARE(back.createdAt, QString());
    }

    void supplierMap() {
        Supplier s;
        s.id = 2;
        s.name = u" Pak Gas Co "_s;
        s.phone = u"042 111 "_s;
        s.address = u" Lahore"_s;
        s.openingBalance = 12000;
        s.note = u" net 30 "_s;
        const DbColumns m = s.toMap();
        QCOMPARE(keysOf(m),
                 (QStringList{u"name"_s, u"phone"_s, u"address"_s, u"opening_balance"_s, u"note"_s}));
        QCOMPARE(std::get<QString>(at(m, "name")), u"Pak Gas Co"_s);
        QCOMPARE(std::get<QString>(at(m, "note")), u"net 30"_s);

        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        createTables(db);
        insert(db, "suppliers", m);
        // The balance is added in the query as an integer, which shows it is read from whatever
        // column the repository supplies. The first AUTOINCREMENT id is 1.
        const Supplier back = Supplier::fromMap(firstRow(db, "SELECT *, 4500 AS balance FROM suppliers"));
        QCOMPARE(back.id, std::optional<qint64>(1));
        QCOMPARE(back.name, u"Pak Gas Co"_s);
        QCOMPARE(back.phone, u"042 111"_s);
        QCOMPARE(back.address, u"Lahore"_s);
        QCOMPARE(back.openingBalance, 12000.0);
        QCOMPARE(back.balance, 4500.0);
    }

    // ---- SaleLine ----

    void saleLine_data() {
        QTest::addColumn<bool>("byKg");
        QTest::addColumn<double>("price");
        QTest::addColumn<qint64>("qty");
        QTest::addColumn<qint64>("emptyQty");
        QTest::addColumn<double>("kg");
        QTest::addColumn<double>("amount");
        QTest::addColumn<qint64>("unreturned");
        QTest::addColumn<bool>("used");
        QTest::addColumn<double>("deposit");  // depositAmt(true) with a 2500 deposit

        // 33.333 × 3 = 99.999, which rounds to 100.0, so amount rounds to cents. Three unreturned
        // at the 2500 deposit gives 7500.
        QTest::newRow("33.333 x 3") << false << 33.333 << qint64(3) << qint64(0) << 0.0 << 100.0 << qint64(3)
                                    << true << 7500.0;
        // A type sold by kg charges price × kg, 290.5 × 2.5 = 726.25. It owes no unreturned
        // cylinders and no deposit.
        QTest::newRow("loose gas 2.5 kg")
            << true << 290.5 << qint64(0) << qint64(0) << 2.5 << 726.25 << qint64(0) << true << 0.0;
        // Five empties against two sold leaves max(2 − 5, 0) = 0 unreturned, so no deposit, never
        // a negative one.
        QTest::newRow("more empties than sold")
            << false << 3250.0 << qint64(2) << qint64(5) << 0.0 << 6500.0 << qint64(0) << true << 0.0;
        QTest::newRow("empties only")
            << false << 3250.0 << qint64(0) << qint64(1) << 0.0 << 0.0 << qint64(0) << true << 0.0;
        // Three sold and one empty back leave 2 unreturned, so 2 × 2500 = 5000 deposit.
        QTest::newRow("some returned")
            << false << 1450.0 << qint64(3) << qint64(1) << 0.0 << 4350.0 << qint64(2) << true << 5000.0;
        QTest::newRow("nothing") << false << 1450.0 << qint64(0) << qint64(0) << 0.0 << 0.0 << qint64(0)
                                 << false << 0.0;
        // A kg type with kg 0 is unused and costs 0 even with qty and emptyQty set. For these
        // types only kg counts.
        QTest::newRow("loose gas kg 0 with qty")
            << true << 290.5 << qint64(4) << qint64(2) << 0.0 << 0.0 << qint64(0) << false << 0.0;
        // 300 × 1.255 gives 376.5 after rounding, whatever qty says.
        QTest::newRow("loose gas amount ignores qty")
            << true << 300.0 << qint64(4) << qint64(0) << 1.255 << 376.5 << qint64(0) << true << 0.0;
    }
    void saleLine() {
        QFETCH(bool, byKg);
        QFETCH(double, price);
        QFETCH(qint64, qty);
        QFETCH(qint64, emptyQty);
        QFETCH(double, kg);
        QFETCH(double, amount);
        QFETCH(qint64, unreturned);
        QFETCH(bool, used);
        QFETCH(double, deposit);
        SaleLine l;
        l.type.unit = byKg ? u"kg"_s : QString();
        l.type.deposit = 2500;
        l.price = price;
        l.qty = qty;
        l.emptyQty = emptyQty;
        l.kg = kg;
        QCOMPARE(l.amount(), amount);
        QCOMPARE(l.unreturned(), unreturned);
        QCOMPARE(l.used(), used);
        QCOMPARE(l.depositAmt(true), deposit);
        // Without the deposit flag the deposit is always 0, so each case checks both settings.
        QCOMPARE(l.depositAmt(false), 0.0);
    }

    void depositNotRounded() {
        SaleLine l;
        l.type.deposit = 0.333;
        l.qty = 3;
        // 3 × 0.333 = 0.999 must come back as is. Rounding to cents would give 1.00, so the
        // deposit total is not rounded.
        QCOMPARE(l.depositAmt(true), 3 * 0.333);
    }

    // ---- documents ----

    void docRefs_data() {
        QTest::addColumn<std::optional<qint64>>("number");
        QTest::addColumn<QString>("sale");
        QTest::addColumn<QString>("payment");
        QTest::addColumn<QString>("purchase");
        // Numbers are padded to five digits after the kind's letter: 7 gives "S-00007", "R-00007"
        // and "P-00007".
        QTest::newRow("7") << std::optional<qint64>(7) << u"S-00007"_s << u"R-00007"_s << u"P-00007"_s;
        QTest::newRow("five digits") << std::optional<qint64>(12345) << u"S-12345"_s << u"R-12345"_s
                                     << u"P-12345"_s;
        // A number wider than five digits is printed whole, not cut to five.
        QTest::newRow("six digits whole")
            << std::optional<qint64>(123456) << u"S-123456"_s << u"R-123456"_s << u"P-123456"_s;
        // With no number, each reference shows the "pending" word in the current language after
        // its letter.
        QTest::newRow("unnumbered") << std::optional<qint64>() << u"S-pending"_s << u"R-pending"_s
                                    << u"P-pending"_s;
    }
    void docRefs() {
        QFETCH(std::optional<qint64>, number);
        QFETCH(QString, sale);
        QFETCH(QString, payment);
        QFETCH(QString, purchase);
        Sale s;
        s.number = number;
        Payment p;
        p.number = number;
        Purchase u;
        u.number = number;
        QCOMPARE(s.no(), sale);
        QCOMPARE(p.no(), payment);
        QCOMPARE(u.no(), purchase);
    }

    void pendingInEachLanguage() {
        Sale s;
        Payment p;
        // A payment tied to a sale that has no number yet shows the sale's letter with the pending
        // word.
        p.saleId = 4;
        QCOMPARE(s.no(), u"S-pending"_s);
        QCOMPARE(p.saleRef(), u"S-pending"_s);
        strings::setLang(u"ur"_s);
        QCOMPARE(s.no(), u"S-baqi"_s);
        // Restores the language set in initTestCase, so the tests after this one read English
        // words again.
        strings::setLang(u"en"_s);
    }

    void saleFromMap() {
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(
            "CREATE TABLE sales(id INTEGER PRIMARY KEY, customer_id INTEGER, date TEXT NOT NULL,"
            " subtotal REAL NOT NULL DEFAULT 0, deposit REAL NOT NULL DEFAULT 0, discount REAL NOT NULL "
            "DEFAULT 0,"
            " total REAL NOT NULL DEFAULT 0, paid REAL NOT NULL DEFAULT 0, note TEXT, created_at TEXT, no "
            "INTEGER);"
            "INSERT INTO sales VALUES(12, NULL, '2025-03-05 15:07:00', 6500, 5000, 100, 11400, 4000, NULL, "
            "NULL, 12);"
            "INSERT INTO sales VALUES(13, 4, '2025-03-06 10:00:00', 1450, 0, 0, 1450, 1450, 'cash', NULL, "
            "NULL);");
        // customer_name, customer_phone and items_text are columns the query adds, as the
        // repository would. They let fromMap fill fields that the sales table lacks.
        const Sale walkIn = Sale::fromMap(firstRow(db,
                                                   "SELECT s.*, '' AS customer_name, NULL AS customer_phone, "
                                                   "'2 x 11.8 kg' AS items_text FROM sales s"
                                                   " WHERE id = 12"));
        QCOMPARE(walkIn.id, qint64(12));
        QCOMPARE(walkIn.number, std::optional<qint64>(12));
        QCOMPARE(walkIn.no(), u"S-00012"_s);
        QCOMPARE(walkIn.customerId, std::nullopt);
        QCOMPARE(walkIn.customerName, QString());
        QCOMPARE(walkIn.customerPhone, QString());
        QCOMPARE(walkIn.date, u"2025-03-05 15:07:00"_s);
        QCOMPARE(walkIn.subtotal, 6500.0);
        QCOMPARE(walkIn.deposit, 5000.0);
        QCOMPARE(walkIn.discount, 100.0);
        QCOMPARE(walkIn.total, 11400.0);
        QCOMPARE(walkIn.paid, 4000.0);
        QCOMPARE(walkIn.note, QString());
        QCOMPARE(walkIn.itemsText, u"2 x 11.8 kg"_s);
        // fromMap fills no item list. Items need their own query; only the summary text comes from
        // the row.
        QVERIFY(walkIn.items.isEmpty());

        const Sale online = Sale::fromMap(firstRow(db, "SELECT * FROM sales WHERE id = 13"));
        QCOMPARE(online.customerId, std::optional<qint64>(4));
        // A NULL "no" leaves number empty, so this sale would show the pending reference.
        QCOMPARE(online.number, std::nullopt);
        QCOMPARE(online.note, u"cash"_s);
        QCOMPARE(online.itemsText, QString());

        const SaleItem item = SaleItem::fromMap(Row{{"type_name", txt("Loose gas")},
                                                    {"kg", 2.5},
                                                    {"qty", qint64(0)},
                                                    {"empty_qty", qint64(1)},
                                                    {"price", 290.5},
                                                    {"amount", 726.25}});
        QCOMPARE(item.typeName, u"Loose gas"_s);
        QCOMPARE(item.kg, 2.5);
        QCOMPARE(item.qty, qint64(0));
        QCOMPARE(item.emptyQty, qint64(1));
        QCOMPARE(item.price, 290.5);
        QCOMPARE(item.amount, 726.25);
    }

    void paymentFromMap_data() {
        QTest::addColumn<Row>("row");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("saleRef");
        const Row base{{"id", qint64(3)},
                       {"no", qint64(3)},
                       {"sale_no", DbValue()},
                       {"customer_id", qint64(5)},
                       {"customer_name", txt("Bilal")},
                       {"sale_id", DbValue()},
                       {"date", txt("2025-03-05 15:07:00")},
                       {"amount", qint64(2000)},
                       {"method", txt("bank")},
                       {"note", DbValue()}};
        // A payment with no sale_id has no sale reference, and the reference is empty.
        QTest::newRow("on account") << base << u"bank"_s << QString();
        QTest::newRow("empty method is cash") << Row(base).set("method", txt("")) << u"cash"_s << QString();
        QTest::newRow("null method is cash") << Row(base).set("method", DbValue()) << u"cash"_s << QString();
        QTest::newRow("with a sale") << Row(base).set("sale_id", qint64(40)).set("sale_no", qint64(12))
                                     << u"bank"_s << u"S-00012"_s;
        // A sale_id without a sale number shows the pending reference, as an unnumbered sale does.
        QTest::newRow("with an unnumbered sale")
            << Row(base).set("sale_id", qint64(40)) << u"bank"_s << u"S-pending"_s;
        // sale_no is ignored when sale_id is missing, so saleRef shows a sale only when the
        // payment is linked to one.
        QTest::newRow("sale number without sale id")
            << Row(base).set("sale_no", qint64(12)) << u"bank"_s << QString();
    }
    void paymentFromMap() {
        QFETCH(Row, row);
        QFETCH(QString, method);
        QFETCH(QString, saleRef);
        const Payment p = Payment::fromMap(row);
        QCOMPARE(p.id, qint64(3));
        QCOMPARE(p.no(), u"R-00003"_s);
        QCOMPARE(p.customerId, std::optional<qint64>(5));
        QCOMPARE(p.customerName, u"Bilal"_s);
        QCOMPARE(p.amount, 2000.0);
        QCOMPARE(p.method, method);
        QCOMPARE(p.saleRef(), saleRef);
        QCOMPARE(p.date, u"2025-03-05 15:07:00"_s);
    }

    void walkInPayment() {
        // A walk-in payment has a NULL customer_id and no "no" column. It reads with no customer,
        // no number and the cash default.
        const Payment p =
            Payment::fromMap(Row{{"id", qint64(1)}, {"customer_id", DbValue()}, {"amount", 50.0}});
        QCOMPARE(p.customerId, std::nullopt);
        QCOMPARE(p.number, std::nullopt);
        QCOMPARE(p.method, u"cash"_s);
    }

    void purchaseFromMap() {
        const Purchase p = Purchase::fromMap(Row{{"id", qint64(8)},
                                                 {"no", qint64(7)},
                                                 {"supplier_id", DbValue()},
                                                 {"supplier_name", DbValue()},
                                                 {"date", txt("2025-03-01 08:00:00")},
                                                 {"total", 29500.0},
                                                 {"paid", qint64(0)},
                                                 {"note", txt("truck 2")},
                                                 {"items_text", DbValue()}});
        QCOMPARE(p.id, qint64(8));
        QCOMPARE(p.no(), u"P-00007"_s);
        QCOMPARE(p.supplierName, QString());
        QCOMPARE(p.total, 29500.0);
        QCOMPARE(p.paid, 0.0);
        QCOMPARE(p.note, u"truck 2"_s);
        QCOMPARE(p.itemsText, QString());
        QVERIFY(p.items.isEmpty());
        // Text in a money column stops the whole read, as it does for the other record types.
        QVERIFY_THROWS_EXCEPTION(RowError, Purchase::fromMap(Row{{"id", qint64(8)}, {"total", txt("lots")}}));

        const PurchaseItem i = PurchaseItem::fromMap(Row{{"type_name", txt("11.8 kg")},
                                                         {"qty", qint64(10)},
                                                         {"empty_sent", qint64(4)},
                                                         {"price", 2950.0},
                                                         {"amount", 29500.0}});
        QCOMPARE(i.typeName, u"11.8 kg"_s);
        QCOMPARE(i.qty, qint64(10));
        QCOMPARE(i.emptySent, qint64(4));
        QCOMPARE(i.price, 2950.0);
        QCOMPARE(i.amount, 29500.0);
    }

    // ---- rows the repository assembles ----

    void assembledRows() {
        // qty may be negative and is kept as it is. The integer deposit 5000 reads as the double
        // 5000.0.
        const HeldCyl h = HeldCyl::fromMap(Row{{"type_id", qint64(2)},
                                               {"type_name", txt("11.8 kg")},
                                               {"qty", qint64(-1)},
                                               {"deposit", qint64(5000)}});
        QCOMPARE(h.typeId, qint64(2));
        QCOMPARE(h.typeName, u"11.8 kg"_s);
        QCOMPARE(h.qty, qint64(-1));
        QCOMPARE(h.deposit, 5000.0);

        const PriceChange c = PriceChange::fromMap(Row{{"type_name", txt("5 kg")},
                                                       {"kind", txt("wholesale")},
                                                       {"old_price", qint64(1400)},
                                                       {"price", 1425.5},
                                                       {"date", txt("2025-01-02 10:00:00")},
                                                       {"note", DbValue()}});
        QCOMPARE(c.typeName, u"5 kg"_s);
        QCOMPARE(c.kind, u"wholesale"_s);
        QCOMPARE(c.oldPrice, 1400.0);
        QCOMPARE(c.price, 1425.5);
        QCOMPARE(c.note, QString());

        const CustomerPriceRow p = CustomerPriceRow::fromMap(Row{{"customer_id", qint64(5)},
                                                                 {"customer_name", txt("Bilal")},
                                                                 {"type_id", qint64(3)},
                                                                 {"type_name", txt("15 kg")},
                                                                 {"price", 3900.0},
                                                                 {"default_price", 4000.0}});
        QCOMPARE(p.customerId, qint64(5));
        QCOMPARE(p.customerName, u"Bilal"_s);
        QCOMPARE(p.typeId, qint64(3));
        QCOMPARE(p.typeName, u"15 kg"_s);
        QCOMPARE(p.price, 3900.0);
        QCOMPARE(p.defaultPrice, 4000.0);

        // Missing values read as "" or 0.
        const PriceChange empty = PriceChange::fromMap(Row{});
        // Every field of a Row with no columns reads as empty text or 0, without an exception.
        QCOMPARE(empty.typeName, QString());
        QCOMPARE(empty.price, 0.0);
        // A present but non-numeric qty still throws, unlike a missing one.
        QVERIFY_THROWS_EXCEPTION(RowError, HeldCyl::fromMap(Row{{"qty", txt("two")}}));
    }

    void stockMoveFromStatement() {
        SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        createTables(db);
        db.exec(
            "INSERT INTO cylinder_types(id, name, unit) VALUES(1, '11.8 kg', ''), (5, 'Loose gas', 'kg');"
            "INSERT INTO stock_moves(type_id, date, full_delta, empty_delta, reason, ref, kg_delta)"
            " VALUES(1, '2025-03-05 15:07:00', -2, 1, 'sale', 'S-00012', 0),"
            " (5, '2025-03-05 16:00:00', 0, 0, 'fill', NULL, 11.8);");
        // The join supplies type_name, which stock_moves lacks. Ordering by date descending puts
        // the later fill first.
        SQLite::Statement st(db,
                             "SELECT m.*, t.name AS type_name FROM stock_moves m JOIN cylinder_types t"
                             " ON t.id = m.type_id ORDER BY m.date DESC, m.id DESC");
        QList<StockMove> moves;
        while (st.executeStep()) moves << StockMove::fromMap(Row::from(st));
        QCOMPARE(moves.size(), 2);
        QCOMPARE(moves[0].typeName, u"Loose gas"_s);
        QCOMPARE(moves[0].kgDelta, 11.8);
        QCOMPARE(moves[0].reason, u"fill"_s);
        // A NULL ref reads as an empty QString.
        QCOMPARE(moves[0].ref, QString());
        QCOMPARE(moves[1].typeName, u"11.8 kg"_s);
        QCOMPARE(moves[1].fullDelta, qint64(-2));
        QCOMPARE(moves[1].emptyDelta, qint64(1));
        QCOMPARE(moves[1].kgDelta, 0.0);
        QCOMPARE(moves[1].ref, u"S-00012"_s);
        QCOMPARE(moves[1].date, u"2025-03-05 15:07:00"_s);

        // A damaged counter stops the whole read instead of listing a 0.
        db.exec("UPDATE stock_moves SET full_delta = 'two' WHERE id = 1");
        // full_delta is an INTEGER column, but the text 'two' cannot convert and stays text.
        // fromMap must refuse it.
        SQLite::Statement bad(db, "SELECT m.*, '' AS type_name FROM stock_moves m WHERE id = 1");
        QVERIFY(bad.executeStep());
        QVERIFY_THROWS_EXCEPTION(RowError, StockMove::fromMap(Row::from(bad)));
    }

    void ledgerEntryDefaults() {
        const LedgerEntry e;
        QCOMPARE(e.id, std::nullopt);
        QCOMPARE(e.balance, 0.0);
        QCOMPARE(e.debit, 0.0);
        QCOMPARE(e.credit, 0.0);
    }

    // ---- dashboard ----

    void dashIsNew_data() {
        QTest::addColumn<qint64>("customers");
        QTest::addColumn<qint64>("sales");
        QTest::addColumn<qint64>("full");
        QTest::addColumn<qint64>("empty");
        QTest::addColumn<qint64>("held");
        QTest::addColumn<qint64>("purchases");
        QTest::addColumn<bool>("isNew");
        // A shop with nothing is new: no customers, no sales, no stock and no purchases.
        QTest::newRow("empty shop") << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(0)
                                    << qint64(0) << true;
        QTest::newRow("no stock, no purchase")
            << qint64(3) << qint64(2) << qint64(0) << qint64(0) << qint64(0) << qint64(0) << true;
        QTest::newRow("one purchase")
            << qint64(3) << qint64(2) << qint64(0) << qint64(0) << qint64(0) << qint64(1) << false;
        QTest::newRow("stock, no purchase")
            << qint64(3) << qint64(2) << qint64(5) << qint64(0) << qint64(0) << qint64(0) << false;
        QTest::newRow("only held") << qint64(3) << qint64(2) << qint64(0) << qint64(0) << qint64(1)
                                   << qint64(0) << false;
        // Full 2 and empty −2 sum to 0 with no purchases, so the shop still counts as new. The
        // check uses the sum, not each count.
        QTest::newRow("negative stock sums to 0")
            << qint64(3) << qint64(2) << qint64(2) << qint64(-2) << qint64(0) << qint64(0) << true;
        // With no customers or no sales the shop counts as new, whatever its stock or purchases.
        QTest::newRow("no customers")
            << qint64(0) << qint64(2) << qint64(5) << qint64(5) << qint64(1) << qint64(1) << true;
        QTest::newRow("no sales") << qint64(3) << qint64(0) << qint64(5) << qint64(5) << qint64(1)
                                  << qint64(1) << true;
    }
    void dashIsNew() {
        QFETCH(qint64, customers);
        QFETCH(qint64, sales);
        QFETCH(qint64, full);
        QFETCH(qint64, empty);
        QFETCH(qint64, held);
        QFETCH(qint64, purchases);
        QFETCH(bool, isNew);
        DashStats d;
        d.customers = customers;
        d.sales = sales;
        d.fullTotal = full;
        d.emptyTotal = empty;
        d.heldTotal = held;
        d.purchases = purchases;
        QCOMPARE(d.isNew(), isNew);
    }

    void dashLowStock() {
        // Each type gets low level 5, so low means full ≤ 5 for cylinder types and gas ≤ 5 kg for
        // types sold by kg.
        auto type = [](const char* name, const char* unit, qint64 full, double gas) {
            CylType t;
            t.name = QString::fromUtf8(name);
            t.unit = QString::fromUtf8(unit);
            t.fullQty = full;
            t.gasKg = gas;
            t.lowLevel = 5;
            return t;
        };
        DashStats d;
        // 45.4 kg with 2 full and 5 kg with 5 full are low by count. Loose at 4.5 kg is low by
        // weight. The 5 kg type's 100 kg of gas is ignored because it is not a kg type, and the
        // result keeps the input order.
        d.types = {type("45.4 kg", "", 2, 0), type("11.8 kg", "", 30, 0), type("Loose", "kg", 0, 4.5),
                   type("5 kg", "", 5, 100)};
        QStringList names;
        for (const CylType& t : d.lowStock()) names << t.name;
        QCOMPARE(names, (QStringList{u"45.4 kg"_s, u"Loose"_s, u"5 kg"_s}));
        // A DashStats with no types gives an empty low-stock list.
        QVERIFY(DashStats().lowStock().isEmpty());
    }
};

TANKORA_TEST_MAIN(TstModels)
#include "tst_models.moc"
