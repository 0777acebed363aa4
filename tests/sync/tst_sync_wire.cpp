// The wire rules the server and the app share: the same 14 tables, columns and parents as
// the app's own list, kinds and NOT NULL as the shop's schema has them, and the check of
// one row.
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include <sync_wire.h>

#include "data/db.h"
#include "data/sync_tables.h"
#include "support/shop_builder.h"
#include "support/test_env.h"
#include "sync/sync_service.h"

using namespace tankora;
using json = nlohmann::ordered_json;

namespace {

json goodCustomer() {
    return {{"uid", std::string(32, 'a')},
            {"updated_at", 5},
            {"name", "Ali"},
            {"phone", nullptr},
            {"address", nullptr},
            {"type", "retail"},
            {"opening_balance", 0},
            {"note", nullptr},
            {"active", 1},
            {"created_at", nullptr}};
}

}  // namespace

class TstSyncWire : public QObject {
    Q_OBJECT

  private slots:
    void sameTablesAsTheApp() {
        QCOMPARE(wire::tables.size(), sync_tables::syncTables.size());
        for (size_t i = 0; i < wire::tables.size(); ++i) {
            const wire::Table& w = wire::tables[i];
            const SyncTable& a = sync_tables::syncTables[i];
            QCOMPARE(QString::fromUtf8(w.name.data(), qsizetype(w.name.size())), QString(a.name));
            QCOMPARE(w.byRowid, a.byRowid);
            QCOMPARE(QString::fromUtf8(w.prefix.data(), qsizetype(w.prefix.size())), QString(a.prefix));
            QCOMPARE(w.columns.size(), a.columns.size());
            for (size_t c = 0; c < w.columns.size(); ++c) {
                QCOMPARE(std::string(w.columns[c].name), a.columns[c].toString().toStdString());
                QCOMPARE(std::string(w.columns[c].wire), SyncService::wireName(a, a.columns[c]));
                QCOMPARE(std::string(w.columns[c].parent), a.parentOf(a.columns[c]).toString().toStdString());
            }
        }
    }

    // What the server lets through, the app's database can store.
    void kindsAndNotNullAsTheSchema() {
        testing::freshShop();
        SQLite::Database& db = AppDb::db();
        for (const wire::Table& t : wire::tables) {
            for (const wire::Column& c : t.columns) {
                SQLite::Statement q(db, "SELECT type, \"notnull\" FROM pragma_table_info(?) WHERE name = ?");
                q.bind(1, std::string(t.name));
                q.bind(2, std::string(c.name));
                QVERIFY2(q.executeStep(), c.name.data());
                const std::string type = q.getColumn(0).getString();
                const std::string expected = c.isForeignKey()                ? "INTEGER"
                                             : c.kind == wire::Kind::integer ? "INTEGER"
                                             : c.kind == wire::Kind::real    ? "REAL"
                                                                             : "TEXT";
                QCOMPARE(type, expected);
                QCOMPARE(q.getColumn(1).getInt() != 0, c.notNull);
            }
        }
    }

    void checkRow_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<json>("row");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("valid");
        const json good = goodCustomer();
        QTest::newRow("complete customer") << "customers" << good << true << true;
        json partial = good;
        partial.erase("phone");
        QTest::newRow("a member left out, partial") << "customers" << partial << false << true;
        QTest::newRow("a member left out, complete") << "customers" << partial << true << false;
        json n = good;
        n["name"] = nullptr;
        QTest::newRow("NOT NULL empty") << "customers" << n << false << false;
        json k = good;
        k["active"] = 1.5;
        QTest::newRow("real for an integer") << "customers" << k << false << false;
        json r = good;
        r["opening_balance"] = 12;
        QTest::newRow("integer for a real") << "customers" << r << true << true;
        json u = good;
        u["zone"] = "x";
        // What the app takes from the service is lenient where the service is strict.
        QTest::newRow("unknown member, partial") << "customers" << u << false << true;
        QTest::newRow("unknown member, complete") << "customers" << u << true << false;
        json whole = good;
        whole["active"] = 1.0;
        QTest::newRow("integral real for an integer, partial") << "customers" << whole << false << true;
        QTest::newRow("integral real for an integer, complete") << "customers" << whole << true << false;
        json huge = good;
        huge["active"] = 1e300;
        QTest::newRow("huge real for an integer") << "customers" << huge << false << false;
        QTest::newRow("empty parent uid, partial")
            << "sales" << json{{"uid", std::string(32, 'e')}, {"customer_uid", ""}} << false << true;
        QTest::newRow("empty parent uid, complete")
            << "sales" << json{{"uid", std::string(32, 'e')}, {"customer_uid", ""}} << true << false;
        QTest::newRow("empty required parent")
            << "sale_items" << json{{"uid", std::string(32, 'd')}, {"sale_uid", ""}} << false << false;
        json id = good;
        id["uid"] = std::string(32, 'A');
        QTest::newRow("upper-case uid") << "customers" << id << false << false;
        QTest::newRow("seed uid") << "cylinder_types"
                                  << json{{"uid", "seedtype000000000000000000000004"},
                                          {"updated_at", 1},
                                          {"name", "x"}}
                                  << false << true;
        QTest::newRow("tombstone") << "sales"
                                   << json{{"uid", std::string(32, 'b')}, {"updated_at", 9}, {"deleted", 1}}
                                   << true << true;
        QTest::newRow("tombstone by true")
            << "sales" << json{{"uid", std::string(32, 'b')}, {"updated_at", 9}, {"deleted", true}} << true
            << true;
        const std::string cu(32, 'c'), ty = "seedtype000000000000000000000001";
        QTest::newRow("special price") << "customer_prices"
                                       << json{{"uid", cu + ty},
                                               {"updated_at", 3},
                                               {"customer_uid", cu},
                                               {"type_uid", ty},
                                               {"price", 10.0}}
                                       << true << true;
        QTest::newRow("special price under another uid") << "customer_prices"
                                                         << json{{"uid", ty + cu},
                                                                 {"updated_at", 3},
                                                                 {"customer_uid", cu},
                                                                 {"type_uid", ty},
                                                                 {"price", 10.0}}
                                                         << true << false;
        QTest::newRow("required parent missing")
            << "sale_items" << json{{"uid", std::string(32, 'd')}, {"sale_uid", nullptr}} << false << false;
        QTest::newRow("parent no uid")
            << "sales" << json{{"uid", std::string(32, 'e')}, {"customer_uid", "x"}} << false << false;
        QTest::newRow("no object") << "sales" << json::array() << false << false;
    }
    void checkRow() {
        QFETCH(QString, table);
        QFETCH(json, row);
        QFETCH(bool, complete);
        QFETCH(bool, valid);
        const wire::Table* t = wire::table(table.toStdString());
        QVERIFY(t);
        const std::string why = wire::checkRow(*t, row, complete);
        QVERIFY2(why.empty() == valid, why.c_str());
    }
};

TANKORA_TEST_MAIN(TstSyncWire)
#include "tst_sync_wire.moc"
