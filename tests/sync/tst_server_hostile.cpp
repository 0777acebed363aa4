// The online service against a hostile or careless client: times and offsets past any
// clock, numbers past what a client holds, values past the app's field limits, guessed
// passwords with a token or from many addresses; and what the service leaves on disk.
// After each hostile request the service still answers: a sanitizer build would have
// ended it at the first undefined sum.
#include <sync_wire.h>
#include <wire_limits.h>

#include "api_wait.h"
#include "support/plain_http.h"
#include "support/test_env.h"
#include "support/test_server.h"
#include "sync/api_client.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

#include <limits>

using namespace tankora;
using tankora::testing::await;
using tankora::testing::failure;
using tankora::testing::PlainHttp;
using tankora::testing::TestServer;
using Json = ApiClient::Json;

namespace {

const std::string kCust = std::string(31, 'a') + "1";
const std::string kSale = std::string(31, 'b') + "1";
const std::string kSale2 = std::string(31, 'b') + "2";
const std::string kItem = std::string(31, 'd') + "1";
const std::string kType = "seedtype000000000000000000000001";
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr uint64_t kUint64Max = std::numeric_limits<uint64_t>::max();

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

Json customer(const std::string& uid, const Json& name, const Json& at) {
    return {{"uid", uid},
            {"updated_at", at},
            {"name", name},
            {"phone", "0300"},
            {"address", nullptr},
            {"type", "retail"},
            {"opening_balance", 0.0},
            {"note", nullptr},
            {"active", 1},
            {"created_at", "2026-01-01 10:00:00"}};
}

Json sale(const std::string& uid, const Json& no, qint64 at) {
    return {{"uid", uid},
            {"updated_at", at},
            {"no", no},
            {"customer_uid", nullptr},
            {"date", "2026-01-02 10:00:00"},
            {"subtotal", 100.0},
            {"deposit", 0.0},
            {"discount", 0.0},
            {"total", 100.0},
            {"paid", 100.0},
            {"note", nullptr},
            {"created_at", nullptr}};
}

Json saleItem(const std::string& uid, const std::string& saleUid, qint64 at) {
    return {{"uid", uid},     {"updated_at", at}, {"sale_uid", saleUid}, {"type_uid", kType}, {"qty", 1},
            {"empty_qty", 1}, {"price", 100.0},   {"deposit", 0.0},      {"amount", 100.0},   {"kg", 0.0}};
}

Json tombstone(const std::string& uid, qint64 at) {
    return {{"uid", uid}, {"updated_at", at}, {"deleted", 1}};
}

// A snapshot of `tables` (the others empty), exported at `exportedAt`.
Json snapshot(const Json& tables, const std::string& exportedAt) {
    Json all = Json::object();
    for (const wire::Table& t : wire::tables) {
        const std::string name(t.name);
        all[name] = tables.contains(name) ? tables[name] : Json::array();
    }
    return {{"format", "tankora-data"},
            {"schema", 1},
            {"exported_at", exportedAt},
            {"shop",
             {{"name", "S"},
              {"owner_name", "O"},
              {"phone", "1"},
              {"address", ""},
              {"currency", "Rs"},
              {"receipt_note", ""},
              {"profile_updated_at", nowMs()}}},
            {"tables", all}};
}

std::string isoNow() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
}

// The mode bits of `path` (-1 when it is not there).
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

}  // namespace

class TstServerHostile : public QObject {
    Q_OBJECT

    TestServer server_;
    int phones_ = 0;

    // A new shop on `s` (the shared server when none): its owner's token.
    QString newShop(TestServer* s = nullptr, std::string* phoneOut = nullptr) {
        s = s ? s : &server_;
        const std::string phone = "0300" + std::to_string(1000000 + ++phones_);
        if (phoneOut) *phoneOut = phone;
        const Json r =
            await(ApiClient(s->base()).post(QStringLiteral("/auth/signup"), Json{{"mode", "online"},
                                                                                 {"shop_name", "S"},
                                                                                 {"owner_name", "O"},
                                                                                 {"phone", phone},
                                                                                 {"password", "secret1"},
                                                                                 {"client", "desktop"}}));
        return QString::fromStdString(r["token"].get<std::string>());
    }
    QFuture<Json> pushAsync(const QString& token, const Json& body) {
        return ApiClient(server_.base(), token).post(QStringLiteral("/sync/push"), body);
    }
    Json push(const QString& token, const Json& changes) {
        return await(pushAsync(token, {{"client_now", nowMs()}, {"changes", changes}}));
    }
    QFuture<Json> importAsync(const QString& token, const std::string& mode, const Json& snap) {
        return ApiClient(server_.base(), token)
            .post(QStringLiteral("/sync/import"), Json{{"mode", mode}, {"data", snap}});
    }
    // The server's row of `table` and `uid` as a full pull shows it (null when none).
    Json serverRow(const QString& token, const std::string& table, const std::string& uid) {
        const Json p = await(ApiClient(server_.base(), token)
                                 .get(QStringLiteral("/sync/pull"),
                                      ApiClient::Query{{QStringLiteral("since"), QStringLiteral("0")},
                                                       {QStringLiteral("limit"), QStringLiteral("5000")}}));
        if (p["changes"].contains(table))
            for (const Json& r : p["changes"][table])
                if (r["uid"] == uid) return r;
        return nullptr;
    }
    // The shared server still answers (a crashed one would not).
    bool alive(const QString& token) {
        try {
            return await(ApiClient(server_.base(), token).get(QStringLiteral("/auth/me")))["user"]
                .is_object();
        } catch (const std::exception& e) {
            qWarning("the service no longer answers: %s", e.what());
            return false;
        }
    }

  private slots:
    // The shared server signs up a shop per case: its limits count over a millisecond.
    void initTestCase() { QVERIFY(server_.start({{"test_limit_window_ms", 1}})); }

    // A push whose device clock is past any year is refused whole; a row whose time is
    // is refused alone, without a row (the pusher gives it up).
    void pushTimes_data() {
        QTest::addColumn<Json>("clientNow");
        QTest::addColumn<Json>("rowAt");
        QTest::addColumn<int>("status");  // 400: the push refused; 200: the row refused
        const qint64 now = nowMs();
        QTest::newRow("client_now int64 min") << Json(kInt64Min) << Json(now) << 400;
        QTest::newRow("client_now 0, row at int64 max") << Json(0) << Json(kInt64Max) << 400;
        QTest::newRow("client_now int64 max") << Json(kInt64Max) << Json(now) << 400;
        QTest::newRow("client_now 2^64-1") << Json(kUint64Max) << Json(now) << 400;
        QTest::newRow("client_now in 2100") << Json(wire::kTimeMax) << Json(now) << 400;
        QTest::newRow("row at int64 max") << Json(now) << Json(kInt64Max) << 200;
        QTest::newRow("row at int64 min") << Json(now) << Json(kInt64Min) << 200;
        QTest::newRow("row at 2^64-1") << Json(now) << Json(kUint64Max) << 200;
        QTest::newRow("row in 1999") << Json(now) << Json(wire::kTimeMin - 1) << 200;
    }
    void pushTimes() {
        QFETCH(Json, clientNow);
        QFETCH(Json, rowAt);
        QFETCH(int, status);
        const QString token = newShop();
        const Json body = {{"client_now", clientNow},
                           {"changes", {{"customers", {customer(kCust, "Ali", rowAt)}}}}};
        if (status == 400) {
            const ApiException e = failure(pushAsync(token, body));
            QCOMPARE(e.statusCode(), 400);
        } else {
            const Json reply = await(pushAsync(token, body));
            QCOMPARE(reply["rejected"].size(), size_t(1));
            QVERIFY(!reply["rejected"][0].contains("row"));
        }
        QVERIFY(alive(token));
        QCOMPARE(serverRow(token, "customers", kCust), Json());
        // A tombstone's time is shifted the same way.
        const Json tomb = {
            {"client_now", nowMs()},
            {"changes", {{"customers", {{{"uid", kCust}, {"updated_at", rowAt}, {"deleted", 1}}}}}}};
        if (status == 200) QCOMPARE(await(pushAsync(token, tomb))["rejected"].size(), size_t(1));
        QVERIFY(alive(token));
    }

    // An import is shifted by its export time: one outside the years taken refuses it,
    // as does a row time outside them, or a profile time that is none (it is kept as the
    // pushing device wrote it, and compared with the stored one).
    void importTimes_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("exportedAt");
        QTest::addColumn<Json>("rowAt");
        QTest::addColumn<Json>("profileAt");
        const qint64 now = nowMs();
        QTest::newRow("merge exported in 1970") << "merge"
                                                << "1970-01-01T00:00:00.000Z" << Json(now) << Json(now);
        QTest::newRow("replace exported in 1970") << "replace"
                                                  << "1970-01-01T00:00:00.000Z" << Json(now) << Json(now);
        QTest::newRow("merge exported in 9999") << "merge"
                                                << "9999-12-31T23:59:59.999Z" << Json(now) << Json(now);
        QTest::newRow("replace, a row at int64 max") << "replace" << QString() << Json(kInt64Max) << Json(now);
        QTest::newRow("merge, a row at int64 min") << "merge" << QString() << Json(kInt64Min) << Json(now);
        QTest::newRow("merge, a row at 2^64-1") << "merge" << QString() << Json(kUint64Max) << Json(now);
        for (const char* mode : {"merge", "replace"}) {
            const auto row = [&](const char* what) { return (std::string(mode) + ", profile time " + what); };
            QTest::newRow(row("a text").c_str()) << mode << QString() << Json(now) << Json("1750000000000");
            QTest::newRow(row("a list").c_str()) << mode << QString() << Json(now) << Json::array({now});
            QTest::newRow(row("2^64-1").c_str()) << mode << QString() << Json(now) << Json(kUint64Max);
            QTest::newRow(row("int64 max").c_str()) << mode << QString() << Json(now) << Json(kInt64Max);
            QTest::newRow(row("negative").c_str()) << mode << QString() << Json(now) << Json(-1);
            QTest::newRow(row("a fraction").c_str()) << mode << QString() << Json(now) << Json(1.5);
        }
    }
    void importTimes() {
        QFETCH(QString, mode);
        QFETCH(QString, exportedAt);
        QFETCH(Json, rowAt);
        QFETCH(Json, profileAt);
        const QString token = newShop();
        Json snap = snapshot({{"customers", {customer(kCust, "Ali", rowAt)}}},
                             exportedAt.isEmpty() ? isoNow() : exportedAt.toStdString());
        snap["shop"]["profile_updated_at"] = profileAt;
        snap["shop"]["name"] = "Taken";
        const ApiException e = failure(importAsync(token, mode.toStdString(), snap));
        QCOMPARE(e.statusCode(), 400);
        QCOMPARE(e.code().value_or(QString()), QStringLiteral("BAD_SNAPSHOT"));
        QVERIFY(alive(token));
        QCOMPARE(serverRow(token, "customers", kCust), Json());
        const Json shop = await(ApiClient(server_.base(), token).get(QStringLiteral("/sync/pull")))["shop"];
        QCOMPARE(shop["name"], Json("S"));
    }

    // A number no JSON client holds exactly is refused; the shop's counter stays sound and
    // its next document gets the next number.
    void numbersPastWhatClientsHold_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Json>("no");
        QTest::newRow("replace, int64 max") << "replace" << Json(kInt64Max);
        QTest::newRow("merge, int64 max") << "merge" << Json(kInt64Max);
        QTest::newRow("replace, 2^53") << "replace" << Json(wire::kNumberMax + 1);
        QTest::newRow("replace, 0") << "replace" << Json(0);
        QTest::newRow("merge, negative") << "merge" << Json(-3);
    }
    void numbersPastWhatClientsHold() {
        QFETCH(QString, mode);
        QFETCH(Json, no);
        const QString token = newShop();
        const qint64 t = nowMs();
        const ApiException e = failure(
            importAsync(token, mode.toStdString(), snapshot({{"sales", {sale(kSale, no, t)}}}, isoNow())));
        QCOMPARE(e.code().value_or(QString()), QStringLiteral("BAD_SNAPSHOT"));
        push(token, {{"sales", {sale(kSale2, nullptr, t)}}});
        QCOMPARE(serverRow(token, "sales", kSale2)["no"], Json(1));
        QCOMPARE(serverRow(token, "sales", kSale), Json());
    }

    // A number a client holds but past what a shop reaches is given a new one, as a
    // number given twice is: a counter raised to it would have no next number to give.
    void numbersPastAnUploadsRenumbered_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Json>("no");
        for (const char* mode : {"replace", "merge"}) {
            QTest::newRow((std::string(mode) + ", 2^53-1").c_str()) << mode << Json(wire::kNumberMax);
            QTest::newRow((std::string(mode) + ", just past an upload's").c_str())
                << mode << Json(wire::kUploadNumberMax + 1);
        }
    }
    void numbersPastAnUploadsRenumbered() {
        QFETCH(QString, mode);
        QFETCH(Json, no);
        const QString token = newShop();
        const qint64 t = nowMs();
        await(importAsync(token, mode.toStdString(), snapshot({{"sales", {sale(kSale, no, t)}}}, isoNow())));
        QCOMPARE(serverRow(token, "sales", kSale)["no"], Json(1));
        const Json reply = push(token, {{"sales", {sale(kSale2, nullptr, t)}}});
        QCOMPARE(reply["rejected"], Json::array());
        QCOMPARE(serverRow(token, "sales", kSale2)["no"], Json(2));
    }

    // The largest number an upload may give is taken and counted on from.
    void largestNumberCountsOn_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("replace") << "replace";
        QTest::newRow("merge") << "merge";
    }
    void largestNumberCountsOn() {
        QFETCH(QString, mode);
        const QString token = newShop();
        const qint64 t = nowMs();
        await(importAsync(token, mode.toStdString(),
                          snapshot({{"sales", {sale(kSale, wire::kUploadNumberMax, t)}}}, isoNow())));
        QCOMPARE(serverRow(token, "sales", kSale)["no"], Json(wire::kUploadNumberMax));
        push(token, {{"sales", {sale(kSale2, nullptr, t)}}});
        QCOMPARE(serverRow(token, "sales", kSale2)["no"], Json(wire::kUploadNumberMax + 1));
    }

    // A counter that has given the last number a client holds (a store whose upload
    // raised it there before uploads were bounded) refuses only the rows that need a
    // number, each with its reason, and stays where it is; the push's other rows are
    // taken. A replace then sets the counter from the rows it keeps.
    void counterAtItsEnd() {
        TestServer s;
        QVERIFY(s.start());
        const QString token = newShop(&s);
        const ApiClient c(s.base(), token);
        const qint64 t = nowMs();
        const auto pushTo = [&](const Json& changes) {
            return await(c.post(QStringLiteral("/sync/push"), Json{{"client_now", nowMs()}, {"changes", changes}}));
        };
        QCOMPARE(pushTo({{"sales", {sale(kSale, nullptr, t)}}})["rejected"], Json::array());
        const QString ceiling = QString::number(wire::kNumberMax);
        QVERIFY(s.sql(QStringLiteral("UPDATE counters SET last_no = %1 WHERE prefix = 'S'").arg(ceiling)));
        for (int round = 0; round < 2; ++round) {
            const std::string bill = std::string(31, 'c') + std::to_string(round);
            const Json reply =
                pushTo({{"customers", {customer(kCust, "Ali " + std::to_string(round), nowMs())}},
                        {"sales", {sale(bill, nullptr, t)}}});
            QVERIFY2(reply["accepted"] == Json(1), reply.dump().c_str());
            QCOMPARE(reply["rejected"],
                     Json::array({{{"table", "sales"}, {"uid", bill}, {"reason", "NUMBERS_RAN_OUT"}}}));
            QString last;
            QVERIFY(s.sql(QStringLiteral("SELECT last_no FROM counters WHERE prefix = 'S'"), &last));
            QCOMPARE(last.trimmed(), ceiling);
        }
        const Json snap = snapshot({{"sales", {sale(kSale, 4, t)}}}, isoNow());
        await(c.post(QStringLiteral("/sync/import"), Json{{"mode", "replace"}, {"data", snap}}));
        QCOMPARE(pushTo({{"sales", {sale(kSale2, nullptr, t)}}})["rejected"], Json::array());
        const Json page = await(c.get(QStringLiteral("/sync/pull"),
                                      ApiClient::Query{{QStringLiteral("since"), QStringLiteral("0")},
                                                       {QStringLiteral("limit"), QStringLiteral("5000")}}));
        Json numbers = Json::object();
        for (const Json& r : page["changes"]["sales"]) numbers[r["uid"].get<std::string>()] = r.value("no", Json());
        QCOMPARE(numbers[kSale2], Json(5));
    }

    // A snapshot that gives a number twice keeps it on its first row and numbers the
    // others like rows without one, after the version the upload answers.
    void replaceRenumbersDuplicates() {
        const QString token = newShop();
        const qint64 t = nowMs();
        const std::string third = std::string(31, 'b') + "3";
        const Json reply = await(importAsync(
            token, "replace",
            snapshot({{"sales", {sale(kSale, 7, t), sale(kSale2, 7, t), sale(third, nullptr, t)}}},
                     isoNow())));
        QCOMPARE(serverRow(token, "sales", kSale)["no"], Json(7));
        QCOMPARE(serverRow(token, "sales", kSale2)["no"], Json(8));
        QCOMPARE(serverRow(token, "sales", third)["no"], Json(9));
        // The renumbered row comes after the uploader's cursor, so its pull brings it.
        const Json after =
            await(ApiClient(server_.base(), token)
                      .get(QStringLiteral("/sync/pull"),
                           ApiClient::Query{
                               {QStringLiteral("since"), QString::number(reply["version"].get<qint64>())}}));
        QCOMPARE(after["changes"]["sales"].size(), size_t(2));
        push(token, {{"sales", {sale(std::string(31, 'b') + "4", nullptr, t)}}});
        QCOMPARE(serverRow(token, "sales", std::string(31, 'b') + "4")["no"], Json(10));
    }

    // A merge keeps a file's number only while no row of the shop ever had it: a deleted
    // bill's number is not given again.
    void mergeSkipsNumbersOfDeletedRows() {
        const QString token = newShop();
        const qint64 t = nowMs();
        push(token, {{"sales", {sale(kSale, nullptr, t)}}});
        QCOMPARE(serverRow(token, "sales", kSale)["no"], Json(1));
        push(token, {{"sales", {tombstone(kSale, t + 1)}}});
        // A tombstone still goes out as its three members alone.
        QCOMPARE(serverRow(token, "sales", kSale).size(), size_t(3));
        const std::string other = std::string(31, 'e') + "1";
        const std::string free = std::string(31, 'e') + "2";
        await(importAsync(token, "merge",
                          snapshot({{"sales", {sale(other, 1, t), sale(free, 5, t)}}}, isoNow())));
        QCOMPARE(serverRow(token, "sales", other)["no"], Json(2));
        QCOMPARE(serverRow(token, "sales", free)["no"], Json(5));
    }

    // A replace that removes a numbered row keeps its number taken too.
    void replaceRemovalKeepsNumberTaken() {
        const QString token = newShop();
        const qint64 t = nowMs();
        await(importAsync(token, "replace", snapshot({{"sales", {sale(kSale, 3, t)}}}, isoNow())));
        await(importAsync(token, "replace", snapshot({}, isoNow())));
        QCOMPARE(serverRow(token, "sales", kSale)["deleted"], Json(1));
        await(importAsync(token, "merge", snapshot({{"sales", {sale(kSale2, 3, t)}}}, isoNow())));
        QCOMPARE(serverRow(token, "sales", kSale2)["no"], Json(4));
    }

    // Values past the app's field limits are refused row by row and never served.
    void valuesPastTheAppsLimits_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<Json>("value");
        QTest::addColumn<bool>("taken");
        QTest::newRow("qty 2^64-1") << "sale_items"
                                    << "qty" << Json(kUint64Max) << false;
        QTest::newRow("qty int64 min") << "sale_items"
                                       << "qty" << Json(kInt64Min) << false;
        QTest::newRow("qty at the app's largest") << "sale_items"
                                                  << "qty" << Json(wire::kCountMax) << true;
        QTest::newRow("price 1e308") << "sale_items"
                                     << "price" << Json(1e308) << false;
        QTest::newRow("price -1e308") << "sale_items"
                                      << "price" << Json(-1e308) << false;
        QTest::newRow("amount 1e308") << "sale_items"
                                      << "amount" << Json(1e308) << false;
        QTest::newRow("amount a count times a price") << "sale_items"
                                                      << "amount" << Json(1e20) << true;
        QTest::newRow("name of 6 MB") << "customers"
                                      << "name" << Json(std::string(6 << 20, 'x')) << false;
        QTest::newRow("name of 51") << "customers"
                                    << "name" << Json(std::string(51, 'x')) << false;
        // Fifty letters of two bytes each: the length counts letters.
        std::string urdu;
        for (int i = 0; i < 50; ++i) urdu += "\xD8\xB9";
        QTest::newRow("name of 50 letters") << "customers"
                                            << "name" << Json(urdu) << true;
        QTest::newRow("phone of 17") << "customers"
                                     << "phone" << Json(std::string(17, '1')) << false;
    }
    void valuesPastTheAppsLimits() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(Json, value);
        QFETCH(bool, taken);
        const QString token = newShop();
        const qint64 t = nowMs();
        Json row =
            table == QStringLiteral("customers") ? customer(kCust, "Ali", t) : saleItem(kItem, kSale, t);
        row[column.toStdString()] = value;
        Json changes = {{table.toStdString(), {row}}};
        if (table == QStringLiteral("sale_items"))
            changes = {{"sales", {sale(kSale, nullptr, t)}}, {"sale_items", {row}}};
        const Json reply = push(token, changes);
        const Json stored = serverRow(token, table.toStdString(), row["uid"].get<std::string>());
        if (taken) {
            QCOMPARE(reply["rejected"], Json::array());
            QCOMPARE(stored[column.toStdString()], value);
        } else {
            QCOMPARE(reply["rejected"].size(), size_t(1));
            QCOMPARE(reply["rejected"][0]["uid"], row["uid"]);
            QVERIFY(!reply["rejected"][0].contains("row"));
            QCOMPARE(stored, Json());
        }
        // The same rule for an upload: the whole snapshot is refused.
        if (!taken) {
            Json r = row;
            Json tables = {{table.toStdString(), {r}}};
            if (table == QStringLiteral("sale_items")) tables["sales"] = {sale(kSale, nullptr, t)};
            const ApiException e = failure(importAsync(token, "replace", snapshot(tables, isoNow())));
            QCOMPARE(e.code().value_or(QString()), QStringLiteral("BAD_SNAPSHOT"));
        }
    }

    // The profile goes out with every page of a pull: its texts have caps too, the names
    // the sign-up's own.
    void profileTexts_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("chars");
        QTest::addColumn<bool>("taken");
        QTest::newRow("name of 200") << "name" << 200 << true;
        QTest::newRow("name of 201") << "name" << 201 << false;
        QTest::newRow("owner of 6 MB") << "owner_name" << (6 << 20) << false;
        QTest::newRow("receipt note of a line edit's limit") << "receipt_note" << int(wire::kTextMax) << true;
        QTest::newRow("address of 1 MB") << "address" << (1 << 20) << false;
    }
    void profileTexts() {
        QFETCH(QString, member);
        QFETCH(int, chars);
        QFETCH(bool, taken);
        const QString token = newShop();
        const std::string text(size_t(chars), 'p');
        Json profile = {{"name", "S"},      {"owner_name", "O"},  {"phone", "1"},         {"address", ""},
                        {"currency", "Rs"}, {"receipt_note", ""}, {"updated_at", nowMs()}};
        profile[member.toStdString()] = text;
        const auto pushed =
            pushAsync(token, {{"client_now", nowMs()}, {"changes", Json::object()}, {"profile", profile}});
        Json snap = snapshot({}, isoNow());
        snap["shop"][member.toStdString()] = text;
        snap["shop"]["profile_updated_at"] = nowMs() + 1000;
        if (taken) {
            await(pushed);
            const Json shop =
                await(ApiClient(server_.base(), token).get(QStringLiteral("/sync/pull")))["shop"];
            QCOMPARE(shop[member.toStdString()], Json(text));
            await(importAsync(token, "replace", snap));
        } else {
            const ApiException e = failure(pushed);
            QCOMPARE(e.statusCode(), 400);
            const ApiException i = failure(importAsync(token, "replace", snap));
            QCOMPARE(i.code().value_or(QString()), QStringLiteral("BAD_SNAPSHOT"));
            const Json shop =
                await(ApiClient(server_.base(), token).get(QStringLiteral("/sync/pull")))["shop"];
            QVERIFY(shop[member.toStdString()] != Json(text));
        }
    }

    // Wrong passwords sent with a token to delete the account count with the log-ins:
    // the eleventh is refused unchecked, and so is a log-in from the same address.
    void deleteAccountGuessesLimited() {
        TestServer s;
        QVERIFY(s.start());
        std::string phone;
        const QString token = newShop(&s, &phone);
        const ApiClient c(s.base(), token);
        const Json wrong = {{"password", "wrong12"}, {"confirm", "DELETE"}};
        for (int i = 0; i < 10; ++i) {
            const ApiException e = failure(c.post(QStringLiteral("/auth/delete-account"), wrong));
            QCOMPARE(e.statusCode(), 403);
            QCOMPARE(e.code().value_or(QString()), QStringLiteral("WRONG_PASSWORD"));
        }
        const ApiException e = failure(c.post(QStringLiteral("/auth/delete-account"), wrong));
        QCOMPARE(e.statusCode(), 429);
        QCOMPARE(e.code().value_or(QString()), QStringLiteral("RATE_LIMIT"));
        // Not even the right password is checked now.
        const Json right = {{"password", "secret1"}, {"confirm", "DELETE"}};
        QCOMPARE(failure(c.post(QStringLiteral("/auth/delete-account"), right)).statusCode(), 429);
        QCOMPARE(failure(ApiClient(s.base()).post(QStringLiteral("/auth/login"),
                                                  Json{{"login", phone}, {"password", "secret1"}}))
                     .statusCode(),
                 429);
        QVERIFY(await(c.get(QStringLiteral("/auth/me")))["user"].is_object());
    }

    // Guesses at one login from addresses that never signed in to it share one
    // allowance, 10 in the window, however many addresses they come from; an address that
    // signed in to it before keeps its own, and so does a computer holding a live session
    // of it: neither unbounded guessing nor locking the owner out. An IPv6 client's /64
    // is one address.
    void guessedLoginKeepsItsOwner() {
        TestServer s;
        QVERIFY(s.start({{"trusted_proxies", Json::array({"127.0.0.1"})}}));
        std::string phone;
        (void)newShop(&s, &phone);
        PlainHttp h(s.port(), 30000);
        const auto loginFrom = [&](const std::string& address, const std::string& password,
                                   const std::string& token = {}) {
            const std::string head = "X-Forwarded-For: " + address + "\r\n" +
                                     (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n");
            return h.send("POST", "/backend/api/auth/login", head,
                          Json{{"login", phone}, {"password", password}, {"client", "desktop"}}.dump());
        };
        // The owner signs in at his shop, and on a phone that keeps its session.
        QCOMPARE(loginFrom("198.51.100.7", "secret1").status, 200);
        const PlainHttp::Answer phone1 = loginFrom("2001:db8:5:6::1", "secret1");
        QCOMPARE(phone1.status, 200);
        const std::string token = Json::parse(phone1.body, nullptr, false).value("token", "");
        QVERIFY(!token.empty());
        // Ten guesses from ten addresses use up what all new addresses may try.
        for (int i = 0; i < 10; ++i) QCOMPARE(loginFrom("203.0.113." + std::to_string(i + 1), "wrong12").status, 401);
        const PlainHttp::Answer stopped = loginFrom("203.0.113.50", "secret1");
        QCOMPARE(stopped.status, 429);
        QVERIFY(stopped.body.find("RATE_LIMIT") != std::string::npos);
        QCOMPARE(loginFrom("192.0.2.1", "wrong12").status, 429);
        // The owner's own address, another address of his phone's /64, and his phone's
        // session from anywhere still sign in.
        QCOMPARE(loginFrom("198.51.100.7", "secret1").status, 200);
        QCOMPARE(loginFrom("2001:db8:5:6::99", "secret1").status, 200);
        QCOMPARE(loginFrom("192.0.2.9", "secret1", token).status, 200);
        // A known address that fails ten times stops itself, not the others.
        for (int i = 0; i < 10; ++i) QCOMPARE(loginFrom("198.51.100.7", "wrong12").status, 401);
        QCOMPARE(loginFrom("198.51.100.7", "secret1").status, 429);
        QCOMPARE(loginFrom("2001:db8:5:6::1", "secret1").status, 200);
    }

    // A computer that sends the token the service gave it for the login keeps an
    // allowance of its own once guesses from new addresses have used theirs up, also when
    // the token has ended (revoked, or expired) within a token lifetime, from an address it
    // never signed in from. A token that ended longer ago, was logged out, or is another
    // login's proves nothing: it shares what new addresses may try.
    void endedTokenNamesItsComputer_data() {
        QTest::addColumn<QString>("ended");
        QTest::addColumn<int>("status");
        QTest::newRow("live") << "live" << 200;
        QTest::newRow("revoked") << "revoked" << 200;
        QTest::newRow("expired a minute ago") << "expired" << 200;
        QTest::newRow("expired a lifetime ago") << "expired long ago" << 429;
        QTest::newRow("logged out") << "logged out" << 429;
        QTest::newRow("another login's") << "another login" << 429;
    }
    void endedTokenNamesItsComputer() {
        QFETCH(QString, ended);
        QFETCH(int, status);
        TestServer s;
        QVERIFY(s.start({{"trusted_proxies", Json::array({"127.0.0.1"})}, {"token_days", 2}}));
        std::string phone, otherPhone;
        (void)newShop(&s, &phone);
        const std::string other = newShop(&s, &otherPhone).toStdString();
        PlainHttp h(s.port(), 30000);
        const auto loginFrom = [&](const std::string& address, const std::string& password,
                                   const std::string& token = {}) {
            const std::string head =
                "X-Forwarded-For: " + address + "\r\n" +
                (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n");
            return h.send("POST", "/backend/api/auth/login", head,
                          Json{{"login", phone}, {"password", password}, {"client", "desktop"}}.dump());
        };
        // The owner's computer signs in at his shop.
        const PlainHttp::Answer first = loginFrom("198.51.100.7", "secret1");
        QCOMPARE(first.status, 200);
        std::string token = Json::parse(first.body, nullptr, false).value("token", "");
        QVERIFY(!token.empty());
        const qint64 now = QDateTime::currentMSecsSinceEpoch(), day = 86400 * 1000;
        const auto endAt = [&](qint64 at) {
            // The owner's sessions; his phone as the service keeps it, "92" for the "0".
            return s.sql(QStringLiteral("UPDATE sessions SET expires_at = %1 WHERE user_id = "
                                        "(SELECT id FROM users WHERE phone_norm = '92%2')")
                             .arg(at)
                             .arg(QString::fromStdString(phone.substr(1))));
        };
        if (ended == QLatin1String("revoked")) {
            int rc = -1;
            s.cli({QStringLiteral("user"), QStringLiteral("revoke"), QStringLiteral("--login"),
                   QString::fromStdString(phone)},
                  {}, &rc);
            QCOMPARE(rc, 0);
        } else if (ended == QLatin1String("expired")) {
            QVERIFY(endAt(now - 60000));
        } else if (ended == QLatin1String("expired long ago")) {
            QVERIFY(endAt(now - 2 * day - 60000));
        } else if (ended == QLatin1String("logged out")) {
            QCOMPARE(
                h.send("POST", "/backend/api/auth/logout", "Authorization: Bearer " + token + "\r\n").status,
                200);
        } else if (ended == QLatin1String("another login")) {
            token = other;
        }
        // Signed in no more, unless it lives.
        const int me =
            h.send("GET", "/backend/api/auth/me", "Authorization: Bearer " + token + "\r\n").status;
        QCOMPARE(me, ended == QLatin1String("live") || ended == QLatin1String("another login") ? 200 : 401);
        // Ten guesses from ten addresses use up what all new addresses may try.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(loginFrom("203.0.113." + std::to_string(i + 1), "wrong12").status, 401);
        QCOMPARE(loginFrom("203.0.113.50", "secret1").status, 429);
        // The computer, on a new line, with the token it holds.
        const PlainHttp::Answer again = loginFrom("192.0.2.200", "secret1", token);
        QVERIFY2(again.status == status, again.body.c_str());
    }

    // A stolen token, live, sent from any number of addresses, gives its ten tries in the
    // window and no more; its guesses use up neither what new addresses may try nor the
    // owner's own addresses' tries.
    void stolenTokenGuessesBounded() {
        TestServer s;
        QVERIFY(s.start({{"trusted_proxies", Json::array({"127.0.0.1"})}}));
        std::string phone;
        (void)newShop(&s, &phone);
        PlainHttp h(s.port(), 30000);
        const auto loginFrom = [&](const std::string& address, const std::string& password,
                                   const std::string& token = {}) {
            const std::string head =
                "X-Forwarded-For: " + address + "\r\n" +
                (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n");
            return h.send("POST", "/backend/api/auth/login", head,
                          Json{{"login", phone}, {"password", password}, {"client", "desktop"}}.dump());
        };
        const PlainHttp::Answer first = loginFrom("198.51.100.7", "secret1");
        QCOMPARE(first.status, 200);
        const std::string token = Json::parse(first.body, nullptr, false).value("token", "");
        QVERIFY(!token.empty());
        for (int i = 0; i < 10; ++i)
            QCOMPARE(loginFrom("203.0.113." + std::to_string(i + 1), "wrong12", token).status, 401);
        const PlainHttp::Answer stopped = loginFrom("203.0.113.50", "secret1", token);
        QCOMPARE(stopped.status, 429);
        QVERIFY(stopped.body.find("RATE_LIMIT") != std::string::npos);
        // So too through the account's deletion, which asks for the password with a token.
        PlainHttp::Answer del =
            h.send("POST", "/backend/api/auth/delete-account",
                   "X-Forwarded-For: 203.0.113.51\r\nAuthorization: Bearer " + token + "\r\n",
                   Json{{"password", "wrong12"}, {"confirm", "DELETE"}}.dump());
        QCOMPARE(del.status, 429);
        // A new address without it, and the owner's own, still have their tries.
        QCOMPARE(loginFrom("192.0.2.1", "wrong12").status, 401);
        QCOMPARE(loginFrom("198.51.100.7", "secret1").status, 200);
    }

    // A hash made at the interactive cost is never rewritten at the tests' cheap one by
    // a server started with it; a cheap one is raised by a server at the real cost.
    void hashCostOnlyRises() {
        TestServer strong;
        QVERIFY(strong.start({{"password_hash", "interactive"}}));
        std::string strongPhone, weakPhone;
        (void)newShop(&strong, &strongPhone);
        TestServer weak;
        QVERIFY(weak.start(strong.storeConfig()));
        (void)newShop(&weak, &weakPhone);
        const auto hashOf = [&](const std::string& phone) {
            QString out;
            const std::string digits = "92" + phone.substr(1);
            if (!strong.sql(QStringLiteral("SELECT pw_hash FROM users WHERE phone_norm = '%1'")
                                .arg(QString::fromStdString(digits)),
                            &out))
                return QString();
            return out.trimmed();
        };
        const QString before = hashOf(strongPhone);
        QVERIFY2(before.startsWith(QStringLiteral("$argon2id$v=19$m=65536,t=2,")), qPrintable(before));
        const auto login = [](TestServer& s, const std::string& phone) {
            return await(ApiClient(s.base()).post(
                QStringLiteral("/auth/login"),
                Json{{"login", phone}, {"password", "secret1"}, {"client", "desktop"}}));
        };
        QVERIFY(login(weak, strongPhone)["token"].is_string());
        QCOMPARE(hashOf(strongPhone), before);
        QVERIFY2(hashOf(weakPhone).startsWith(QStringLiteral("$argon2id$v=19$m=8,t=1,")),
                 qPrintable(hashOf(weakPhone)));
        QVERIFY(login(strong, weakPhone)["token"].is_string());
        QVERIFY2(hashOf(weakPhone).startsWith(QStringLiteral("$argon2id$v=19$m=65536,t=2,")),
                 qPrintable(hashOf(weakPhone)));
        QVERIFY(login(weak, weakPhone)["token"].is_string());
        QVERIFY2(hashOf(weakPhone).startsWith(QStringLiteral("$argon2id$v=19$m=65536,t=2,")),
                 qPrintable(hashOf(weakPhone)));
    }

    // A request the library refuses before the routes is logged with what is known of
    // it (its method and path when its line was read, else "-"), never with the time or
    // user of the request before it on the same connection; a path's decoded control
    // character cannot start a line of its own.
    void refusedRequestsLogged() {
        TestServer s;
        QVERIFY(s.start());
        const QString token = newShop(&s);
        PlainHttp h(s.port(), 30000);
        const std::string auth = "Authorization: Bearer " + token.toStdString() + "\r\n";
        QCOMPARE(h.send("GET", "/backend/api/auth/me", auth).status, 200);
        QCOMPARE(h.send("BOGUS", "/backend/api/x?secret=1", auth).status, 400);
        QCOMPARE(h.send("GET", std::string(1, '/').append(9000, 'a')).status, 414);
        QCOMPARE(h.send("GET", "/backend/api/a%0Ab%0D").status, 404);
        QTRY_VERIFY(s.accessLog().contains(" 404 "));
        const QByteArray log = s.accessLog();
        QVERIFY2(log.contains(" GET /backend/api/auth/me 200 "), log.constData());
        QVERIFY2(log.contains(" - BOGUS /backend/api/x 400 - user=0\n"), log.constData());
        // A request line over the cap is refused by the service's front, which knows the
        // address it came from but reads no method or path from a line it did not take.
        QVERIFY2(log.contains(" 127.0.0.1 - - 414 - user=0\n"), log.constData());
        QVERIFY2(log.contains(" GET /backend/api/a?b? 404 "), log.constData());
        QVERIFY(!log.contains("secret=1"));
        for (const QByteArray& line : log.split('\n'))
            QVERIFY2(line.isEmpty() || line.startsWith("20"), line.constData());
    }

    // What the service makes on disk is its own: the database, its journal and the
    // access log are made 0600, as the secret is (the folder is the operator's: here the
    // test's own, 0700).
    void filesAreTheServicesOwn() {
        TestServer s;
        QVERIFY(s.start());
        (void)newShop(&s);
        const QString folder = s.folder();
        QCOMPARE(modeOf(folder), 0700);
        QTRY_VERIFY(QFileInfo(folder + QStringLiteral("/access.log")).size() > 0);
        QCOMPARE(modeOf(folder + QStringLiteral("/access.log")), 0600);
        QCOMPARE(modeOf(folder + QStringLiteral("/secret.key")), 0600);
        if (!TestServer::onPostgres()) {
            const QString db = QString::fromStdString(s.storeConfig()["database"].get<std::string>());
            const QString path = QFileInfo(db).isAbsolute() ? db : folder + QLatin1Char('/') + db;
            QCOMPARE(modeOf(path), 0600);
            QCOMPARE(modeOf(path + QStringLiteral("-wal")), 0600);
            QCOMPARE(modeOf(path + QStringLiteral("-shm")), 0600);
        }
    }
};

TANKORA_TEST_MAIN(TstServerHostile)
#include "tst_server_hostile.moc"
