// The limits of wire values that the service and the app check alike: every column has
// one (a parent's uid aside), each names a real column, and the row check holds a value
// to it at both ends.
#include <QtTest>

#include <sync_wire.h>
#include <wire_limits.h>

#include "support/test_env.h"

#include <limits>

using namespace tankora;
using json = nlohmann::ordered_json;

class TstWireLimits : public QObject {
    Q_OBJECT

  private slots:
    void everyColumnHasALimit() {
        for (const wire::Table& t : wire::tables)
            for (const wire::Column& c : t.columns) {
                const wire::Limit* l = wire::limitOf(t, c);
                const std::string where = std::string(t.name) + "." + std::string(c.wire);
                if (c.isForeignKey()) {
                    QVERIFY2(!l, where.c_str());
                    continue;
                }
                QVERIFY2(l, where.c_str());
                // A text has a length, a number a range.
                QVERIFY2((c.kind == wire::Kind::text) == (l->chars > 0), where.c_str());
                if (c.kind != wire::Kind::text) QVERIFY2(l->min < l->max, where.c_str());
            }
    }

    void everyLimitNamesAColumn() {
        for (const wire::Limit& l : wire::limits) {
            bool found = false;
            for (const wire::Table& t : wire::tables)
                if (l.table.empty() || l.table == t.name) found = found || t.column(l.column);
            QVERIFY2(found, std::string(l.column).c_str());
        }
    }

    void values_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<json>("value");
        QTest::addColumn<bool>("valid");
        const int64_t count = wire::kCountMax;
        QTest::newRow("qty at the largest count") << "sale_items"
                                                  << "qty" << json(count) << true;
        QTest::newRow("qty past it") << "sale_items"
                                     << "qty" << json(count + 1) << false;
        QTest::newRow("qty below the smallest") << "sale_items"
                                                << "qty" << json(-count - 1) << false;
        QTest::newRow("qty past uint64") << "sale_items"
                                         << "qty" << json(std::numeric_limits<uint64_t>::max()) << false;
        QTest::newRow("a stock change past a count") << "stock_moves"
                                                     << "full_delta" << json(3 * count) << true;
        QTest::newRow("a stock change past int64") << "stock_moves"
                                                   << "full_delta" << json(uint64_t(1) << 63) << false;
        QTest::newRow("number 1") << "sales"
                                  << "no" << json(1) << true;
        QTest::newRow("number 0") << "sales"
                                  << "no" << json(0) << false;
        QTest::newRow("number 2^53-1") << "sales"
                                       << "no" << json(wire::kNumberMax) << true;
        QTest::newRow("number 2^53") << "sales"
                                     << "no" << json(wire::kNumberMax + 1) << false;
        QTest::newRow("active 2") << "customers"
                                  << "active" << json(2) << false;
        QTest::newRow("price at the largest amount") << "cylinder_types"
                                                     << "price" << json(1e15) << true;
        QTest::newRow("price past it") << "cylinder_types"
                                       << "price" << json(1.01e15) << false;
        QTest::newRow("price as a whole number past it") << "cylinder_types"
                                                         << "price" << json(int64_t(2e15)) << false;
        QTest::newRow("an advance (negative balance)") << "customers"
                                                       << "opening_balance" << json(-5000.5) << true;
        QTest::newRow("a line's amount worked out") << "sale_items"
                                                    << "amount" << json(9.99e15) << true;
        QTest::newRow("a payment's amount past one field") << "payments"
                                                           << "amount" << json(9.99e15) << false;
        QTest::newRow("a total of 1e308") << "sales"
                                          << "total" << json(1e308) << false;
        QTest::newRow("a customer's name of 50") << "customers"
                                                 << "name" << json(std::string(50, 'a')) << true;
        QTest::newRow("a customer's name of 51") << "customers"
                                                 << "name" << json(std::string(51, 'a')) << false;
        QTest::newRow("a type's name of 51") << "cylinder_types"
                                             << "name" << json(std::string(51, 'a')) << true;
        QTest::newRow("an address of 120 letters of 3 bytes") << "customers"
                                                              << "address" << json([] {
                                                                     std::string s;
                                                                     for (int i = 0; i < 120; ++i)
                                                                         s += "\xE2\x82\xAC";
                                                                     return s;
                                                                 }())
                                                              << true;
        QTest::newRow("an address of 121") << "suppliers"
                                           << "address" << json(std::string(121, 'a')) << false;
        QTest::newRow("a note at a line edit's limit")
            << "sales"
            << "note" << json(std::string(wire::kTextMax, 'n')) << true;
        QTest::newRow("a note past it") << "sales"
                                        << "note" << json(std::string(wire::kTextMax + 1, 'n')) << false;
    }
    void values() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(json, value);
        QFETCH(bool, valid);
        const wire::Table* t = wire::table(table.toStdString());
        QVERIFY(t);
        const json row = {{"uid", std::string(32, 'a')}, {"updated_at", 1}, {column.toStdString(), value}};
        const std::string why = wire::checkRow(*t, row, false);
        QVERIFY2(why.empty() == valid, why.c_str());
        if (!valid) QVERIFY2(why.find(column.toStdString()) != std::string::npos, why.c_str());
    }

    // A row time JSON carries past int64 is refused by the row check itself; the years the
    // service takes are its own rule, with the factory times 0 and 1.
    void times() {
        const wire::Table& t = *wire::table("customers");
        QVERIFY(!wire::checkRow(
                     t, {{"uid", std::string(32, 'a')}, {"updated_at", std::numeric_limits<uint64_t>::max()}},
                     false)
                     .empty());
        QVERIFY(wire::checkRow(t, {{"uid", std::string(32, 'a')}, {"updated_at", 5}}, false).empty());
        for (const int64_t at : {int64_t(0), int64_t(1), wire::kTimeMin, wire::kTimeMax - 1})
            QVERIFY2(wire::validTime(at), std::to_string(at).c_str());
        for (const int64_t at : {int64_t(-1), int64_t(2), wire::kTimeMin - 1, wire::kTimeMax,
                                 std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()})
            QVERIFY2(!wire::validTime(at), std::to_string(at).c_str());
    }
};

TANKORA_TEST_MAIN(TstWireLimits)
#include "tst_wire_limits.moc"
