// The service's side of sync, through its routes: each merge rule in its order, times in
// the server's clock, parents deleted meanwhile, numbers given in push order, the paged
// change log, and the upload that replaces a shop.
#include <sync_wire.h>

#include "api_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"
#include "sync/api_client.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QtTest>

#include <map>
#include <set>
#include <tuple>
#include <vector>

using namespace tankora;
using tankora::testing::await;
using tankora::testing::failure;
using tankora::testing::TestServer;
using Json = ApiClient::Json;

namespace {

const std::string kCust = std::string(31, 'a') + "1";
const std::string kSale = std::string(31, 'b') + "1";
const std::string kSale2 = std::string(31, 'b') + "2";
const std::string kPay = std::string(31, 'c') + "1";
const std::string kItem = std::string(31, 'd') + "1";
const std::string kType = "seedtype000000000000000000000001";

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

Json customer(const std::string& uid, const std::string& name, qint64 at) {
    return {{"uid", uid},
            {"updated_at", at},
            {"name", name},
            {"phone", "0300"},
            {"address", nullptr},
            {"type", "retail"},
            {"opening_balance", 0.0},
            {"note", nullptr},
            {"active", 1},
            {"created_at", "2026-01-01 10:00:00"},
            {"deleted", 0}};
}

Json sale(const std::string& uid, const Json& customerUid, qint64 at, double total = 100) {
    return {{"uid", uid},
            {"updated_at", at},
            {"no", nullptr},
            {"customer_uid", customerUid},
            {"date", "2026-01-02 10:00:00"},
            {"subtotal", total},
            {"deposit", 0.0},
            {"discount", 0.0},
            {"total", total},
            {"paid", total},
            {"note", nullptr},
            {"created_at", nullptr},
            {"deleted", 0}};
}

Json saleItem(const std::string& uid, const std::string& saleUid, qint64 at) {
    return {{"uid", uid},      {"updated_at", at}, {"sale_uid", saleUid}, {"type_uid", kType},
            {"qty", 1},        {"empty_qty", 1},   {"price", 100.0},      {"deposit", 0.0},
            {"amount", 100.0}, {"kg", 0.0},        {"deleted", 0}};
}

Json payment(const std::string& uid, const std::string& saleUid, double amount, qint64 at) {
    return {{"uid", uid},          {"updated_at", at},   {"no", nullptr},  {"customer_uid", nullptr},
            {"sale_uid", saleUid}, {"date", "2026-01-02 10:00:00"},        {"amount", amount},
            {"method", "cash"},    {"note", nullptr},    {"created_at", nullptr}, {"deleted", 0}};
}

Json tombstone(const std::string& uid, qint64 at) {
    return {{"uid", uid}, {"updated_at", at}, {"deleted", 1}};
}

std::string saleUid(int n) {
    return std::string(28, 'e') + std::to_string(1000 + n);
}

}  // namespace

class TstSyncMerge : public QObject {
    Q_OBJECT

    TestServer server_;
    // The server the helpers below talk to: the shared one, or a test's own (the shared
    // one allows only so many sign-ups an hour from one address).
    TestServer* srv_ = &server_;
    int phones_ = 0;
    // The shop whose pushes pagesEndAtAPushEnd pages through, on a server of its own.
    TestServer pushesServer_;
    QString pushesShop_;

    // A new shop's owner token.
    QString newShop() {
        const std::string phone = "0300" + std::to_string(1000000 + ++phones_);
        const Json r = await(ApiClient(srv_->base())
                                 .post(QStringLiteral("/auth/signup"), Json{{"mode", "online"},
                                                                            {"shop_name", "S"},
                                                                            {"owner_name", "O"},
                                                                            {"phone", phone},
                                                                            {"password", "secret1"},
                                                                            {"client", "desktop"}}));
        return QString::fromStdString(r["token"].get<std::string>());
    }
    QString addUser(const QString& owner, const char* role) {
        const std::string shop =
            await(ApiClient(srv_->base(), owner).get(QStringLiteral("/auth/me")))["user"]["shop"]["id"]
                .dump();
        const QString phone = QStringLiteral("0311%1").arg(1000000 + ++phones_);
        int rc = -1;
        srv_->cli({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--shop"),
                     QString::fromStdString(shop), QStringLiteral("--name"), QStringLiteral("U"),
                     QStringLiteral("--phone"), phone, QStringLiteral("--role"), QString::fromLatin1(role)},
                    "userpass\n", &rc);
        if (rc != 0) return {};
        const Json r = await(
            ApiClient(srv_->base())
                .post(QStringLiteral("/auth/login"),
                      Json{{"login", phone.toStdString()}, {"password", "userpass"}, {"client", "desktop"}}));
        return QString::fromStdString(r["token"].get<std::string>());
    }
    Json push(const QString& token, const Json& changes, qint64 clientNow = nowMs(),
              const Json& profile = nullptr) {
        Json body = {{"client_now", clientNow}, {"changes", changes}};
        if (!profile.is_null()) body["profile"] = profile;
        return await(ApiClient(srv_->base(), token).post(QStringLiteral("/sync/push"), body));
    }
    Json pull(const QString& token, qint64 since = 0, int limit = 2000) {
        return await(ApiClient(srv_->base(), token)
                         .get(QStringLiteral("/sync/pull"),
                              ApiClient::Query{{QStringLiteral("since"), QString::number(since)},
                                               {QStringLiteral("limit"), QString::number(limit)}}));
    }
    // The server's row of `table` and `uid` as a full pull shows it (null when none).
    Json serverRow(const QString& token, const std::string& table, const std::string& uid) {
        const Json p = pull(token);
        if (p["changes"].contains(table))
            for (const Json& r : p["changes"][table])
                if (r["uid"] == uid) return r;
        return nullptr;
    }

  private slots:
    void initTestCase() { QVERIFY(server_.start()); }

    // Each rule meets a second push of the same row after a first one set the server's
    // state; the reply's rejection and the row the server then holds.
    void rules_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<Json>("first");
        QTest::addColumn<Json>("second");
        QTest::addColumn<Json>("rejectedRow");   // null: not rejected; "none": rejected without row
        QTest::addColumn<QString>("nameAfter");  // the server's name after; "" when deleted
        const qint64 t = nowMs() - 60000;
        const Json none = "none";
        // Seconds apart, not milliseconds: each push's times are shifted into the server's
        // clock by its own request's timing, which varies by more than that on a busy machine.
        QTest::newRow("later edit wins")
            << "owner" << customer(kCust, "Ali", t) << customer(kCust, "Ali K", t + 5000) << Json() << "Ali K";
        QTest::newRow("stale edit gets the server's row")
            << "owner" << customer(kCust, "Ali", t) << customer(kCust, "Old", t - 5000) << Json("row")
            << "Ali";
        QTest::newRow("same content again is a no-op")
            << "owner" << customer(kCust, "Ali", t) << customer(kCust, "Ali", t - 9000) << Json() << "Ali";
        QTest::newRow("deletion wins over a later edit")
            << "owner" << tombstone(kCust, t) << customer(kCust, "Ali", t + 9000) << Json("tombstone") << "";
        QTest::newRow("a deletion is taken")
            << "owner" << customer(kCust, "Ali", t) << tombstone(kCust, t - 9000) << Json() << "";
        Json bad = customer(kCust, "Ali", t + 5);
        bad["name"] = nullptr;
        QTest::newRow("NOT NULL column empty")
            << "owner" << customer(kCust, "Ali", t) << bad << none << "Ali";
        Json kind = customer(kCust, "Ali", t + 5);
        kind["active"] = "yes";
        QTest::newRow("wrong kind") << "owner" << customer(kCust, "Ali", t) << kind << none << "Ali";
        Json extra = customer(kCust, "Ali", t + 5);
        extra["id"] = 7;
        QTest::newRow("unknown column") << "owner" << customer(kCust, "Ali", t) << extra << none << "Ali";
        Json upper = customer(std::string(31, 'A') + "1", "Ali", t + 5);
        QTest::newRow("uid not of a client's form")
            << "owner" << customer(kCust, "Ali", t) << upper << none << "Ali";
        QTest::newRow("a salesman's deletion comes back")
            << "salesman" << customer(kCust, "Ali", t) << tombstone(kCust, t + 9000) << Json("row") << "Ali";
        QTest::newRow("a salesman edits customers")
            << "salesman" << customer(kCust, "Ali", t) << customer(kCust, "Ali S", t + 9000) << Json()
            << "Ali S";
    }
    void rules() {
        QFETCH(QString, role);
        QFETCH(Json, first);
        QFETCH(Json, second);
        QFETCH(Json, rejectedRow);
        QFETCH(QString, nameAfter);
        const QString owner = newShop();
        const Json firstReply = push(owner, {{"customers", {first}}}, nowMs());
        QCOMPARE(firstReply["rejected"].size(), size_t(0));
        const QString token = role == QStringLiteral("owner") ? owner : addUser(owner, "salesman");
        QVERIFY(!token.isEmpty());
        const qint64 before = pull(owner)["version"].get<qint64>();
        const Json reply = push(token, {{"customers", {second}}}, nowMs());
        if (rejectedRow.is_null()) {
            QCOMPARE(reply["rejected"].dump(), std::string("[]"));
        } else {
            QCOMPARE(reply["rejected"].size(), size_t(1));
            const Json& e = reply["rejected"][0];
            QCOMPARE(e["table"], Json("customers"));
            QCOMPARE(e["uid"], second["uid"]);
            if (rejectedRow == Json("none")) {
                QVERIFY(!e.contains("row"));
            } else if (rejectedRow == Json("tombstone")) {
                QCOMPARE(e["row"].size(), size_t(3));
                QCOMPARE(e["row"]["deleted"], Json(1));
            } else {
                QCOMPARE(e["row"]["name"], Json(nameAfter.toStdString()));
                QCOMPARE(e["row"]["deleted"], Json(0));
            }
        }
        const Json now = serverRow(owner, "customers", kCust);
        if (nameAfter.isEmpty()) {
            QCOMPARE(now["deleted"], Json(1));
        } else {
            QCOMPARE(now["name"], Json(nameAfter.toStdString()));
        }
        // A retry that changed nothing takes no version.
        if (QByteArray(QTest::currentDataTag()).startsWith("same content"))
            QCOMPARE(pull(owner)["version"].get<qint64>(), before);
    }

    // Times are kept in the server's clock: a device an hour behind pushes a change made
    // "now" in its clock, and the server stores its own now; a runaway device is clamped.
    void timesInTheServersClock_data() {
        QTest::addColumn<qint64>("deviceOffset");
        QTest::newRow("device an hour behind") << qint64(-3600000);
        QTest::newRow("device a day ahead") << qint64(86400000);
    }
    void timesInTheServersClock() {
        QFETCH(qint64, deviceOffset);
        const QString token = newShop();
        const qint64 deviceNow = nowMs() + deviceOffset;
        const qint64 before = nowMs();
        push(token, {{"customers", {customer(kCust, "Ali", deviceNow - 1000)}}}, deviceNow);
        const qint64 stored = serverRow(token, "customers", kCust)["updated_at"].get<qint64>();
        QVERIFY2(stored >= before - 1000 - 50 && stored <= nowMs(),
                 qPrintable(QString::number(stored - before)));
    }

    // A money or cylinder record naming a customer deleted here brings the customer back
    // as he was when deleted, under a new version, and keeps its link. Another optional
    // link to a deleted parent (a payment's sale) is cut and the pusher told; a required
    // one takes the child along. A tombstone that never held a row (a uid the service
    // never had live) has nothing to bring back: the link is cut.
    void deletedParents() {
        const QString token = newShop();
        const qint64 t = nowMs();
        push(token, {{"customers", {customer(kCust, "Ali", t)}}, {"sales", {sale(kSale, kCust, t)}}});
        push(token, {{"customers", {tombstone(kCust, t + 1)}}, {"sales", {tombstone(kSale, t + 1)}}});
        const qint64 deletedAt = pull(token)["version"].get<qint64>();
        const std::string never = std::string(31, 'a') + "2", neverPay = std::string(31, 'c') + "2",
                          held = std::string(31, 'f') + "1";
        push(token, {{"customers", {tombstone(never, t + 1)}}});
        const auto payment = [&](const std::string& uid, const std::string& cust, const Json& saleUid) {
            return Json{{"uid", uid},          {"updated_at", t + 2},
                        {"no", nullptr},       {"customer_uid", cust},
                        {"sale_uid", saleUid}, {"date", "2026-01-02 11:00:00"},
                        {"amount", 50.0},      {"method", "cash"},
                        {"note", nullptr},     {"created_at", nullptr},
                        {"deleted", 0}};
        };
        const Json heldMove = {{"uid", held},
                               {"updated_at", t + 2},
                               {"customer_uid", kCust},
                               {"type_uid", kType},
                               {"qty_delta", 1},
                               {"deposit_delta", 1000.0},
                               {"reason", "set"},
                               {"date", "2026-01-02 11:00:00"},
                               {"ref", ""},
                               {"deleted", 0}};
        const Json reply =
            push(token, {{"payments", {payment(kPay, kCust, kSale), payment(neverPay, never, nullptr)}},
                         {"sale_items", {saleItem(kItem, kSale, t + 2)}},
                         {"held_moves", {heldMove}}});
        QCOMPARE(reply["rejected"].size(), size_t(3));
        // Tables go parents first: sale lines before payments.
        const Json& gone = reply["rejected"][0];
        QCOMPARE(gone["table"], Json("sale_items"));
        QCOMPARE(gone["row"]["deleted"], Json(1));
        const Json& cut = reply["rejected"][1];
        QCOMPARE(cut["table"], Json("payments"));
        QCOMPARE(cut["uid"], Json(kPay));
        QCOMPARE(cut["row"]["customer_uid"], Json(kCust));
        QCOMPARE(cut["row"]["sale_uid"], Json());
        QCOMPARE(cut["row"]["amount"], Json(50.0));
        QCOMPARE(reply["rejected"][2]["uid"], Json(neverPay));
        QCOMPARE(reply["rejected"][2]["row"]["customer_uid"], Json());
        const Json back = serverRow(token, "customers", kCust);
        QCOMPARE(back["deleted"], Json(0));
        QCOMPARE(back["name"], Json("Ali"));
        QCOMPARE(back["phone"], Json("0300"));
        QCOMPARE(back["created_at"], Json("2026-01-01 10:00:00"));
        // Every computer hears of it: it is above the cursor of one that saw the deletion.
        bool heard = false;
        const Json since = pull(token, deletedAt);
        for (const Json& r : since["changes"]["customers"]) heard |= r["uid"] == kCust && r["deleted"] == 0;
        QVERIFY(heard);
        QCOMPARE(serverRow(token, "payments", kPay)["customer_uid"], Json(kCust));
        QCOMPARE(serverRow(token, "held_moves", held)["customer_uid"], Json(kCust));
        QCOMPARE(serverRow(token, "sale_items", kItem), Json());
        QCOMPARE(serverRow(token, "sales", kSale)["deleted"], Json(1));
        QCOMPARE(serverRow(token, "customers", never)["deleted"], Json(1));
        QCOMPARE(serverRow(token, "payments", neverPay)["customer_uid"], Json());
    }

    // A computer that has not pulled a customer's or supplier's money or cylinder records
    // deletes him: while one of them is live here the deletion is refused with his live
    // row, which that computer puts back. Records deleted here, or in the same push, keep
    // no one.
    void deletedParentStillNamed_data() {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("refused");
        QTest::newRow("customer of a sale") << "customers" << "sales" << true;
        QTest::newRow("customer of a payment") << "customers" << "payments" << true;
        QTest::newRow("customer holding a cylinder") << "customers" << "held_moves" << true;
        QTest::newRow("supplier of a purchase") << "suppliers" << "purchases" << true;
        QTest::newRow("customer of a deleted sale") << "customers" << "sales deleted" << false;
        QTest::newRow("customer of a sale deleted with him") << "customers" << "sales with him" << false;
        QTest::newRow("customer beside a walk-in sale") << "customers" << "walk-in" << false;
    }
    void deletedParentStillNamed() {
        QFETCH(QString, parent);
        QFETCH(QString, record);
        QFETCH(bool, refused);
        // A server of its own: the shared one allows only so many sign-ups an hour.
        TestServer own;
        QVERIFY(own.start());
        srv_ = &own;
        const auto back = qScopeGuard([this] { srv_ = &server_; });
        const QString token = newShop();
        const qint64 t = nowMs();
        const std::string table = parent.toStdString(), recordUid = std::string(31, 'f') + "2";
        Json parentRow = customer(kCust, "Ali", t);
        if (parent == QLatin1String("suppliers"))
            parentRow = {{"uid", kCust},   {"updated_at", t},   {"name", "Ali"},
                         {"phone", "0300"}, {"address", nullptr}, {"opening_balance", 0.0},
                         {"note", nullptr}, {"active", 1},        {"created_at", "2026-01-01 10:00:00"},
                         {"deleted", 0}};
        Json changes = {{table, {parentRow}}};
        const std::string recordTable = record.section(QLatin1Char(' '), 0, 0) == QLatin1String("walk-in")
                                            ? "sales"
                                            : record.section(QLatin1Char(' '), 0, 0).toStdString();
        if (recordTable == "sales") {
            changes["sales"] = {sale(recordUid, record == QLatin1String("walk-in") ? Json() : Json(kCust), t)};
        } else if (recordTable == "payments") {
            changes["payments"] = {{{"uid", recordUid}, {"updated_at", t}, {"no", nullptr}, {"customer_uid", kCust},
                                    {"sale_uid", nullptr}, {"date", "2026-01-02 11:00:00"}, {"amount", 50.0},
                                    {"method", "cash"}, {"note", nullptr}, {"created_at", nullptr},
                                    {"deleted", 0}}};
        } else if (recordTable == "held_moves") {
            changes["held_moves"] = {{{"uid", recordUid}, {"updated_at", t}, {"customer_uid", kCust},
                                      {"type_uid", kType}, {"qty_delta", 1}, {"deposit_delta", 1000.0},
                                      {"reason", "set"}, {"date", "2026-01-02 11:00:00"}, {"ref", ""},
                                      {"deleted", 0}}};
        } else {
            changes["purchases"] = {{{"uid", recordUid}, {"updated_at", t}, {"no", nullptr},
                                     {"supplier_uid", kCust}, {"date", "2026-01-02 11:00:00"}, {"total", 500.0},
                                     {"paid", 0.0}, {"note", nullptr}, {"created_at", nullptr},
                                     {"deleted", 0}}};
        }
        QCOMPARE(push(token, changes)["rejected"].dump(), std::string("[]"));
        if (record == QLatin1String("sales deleted"))
            QCOMPARE(push(token, {{"sales", {tombstone(recordUid, t + 1)}}})["rejected"].dump(),
                     std::string("[]"));
        Json deletion = {{table, {tombstone(kCust, t + 2)}}};
        if (record == QLatin1String("sales with him")) deletion["sales"] = {tombstone(recordUid, t + 2)};
        const Json reply = push(token, deletion);
        const Json now = serverRow(token, table, kCust);
        if (!refused) {
            QCOMPARE(reply["rejected"].dump(), std::string("[]"));
            QCOMPARE(now["deleted"], Json(1));
            return;
        }
        QCOMPARE(reply["rejected"].size(), size_t(1));
        const Json& e = reply["rejected"][0];
        QCOMPARE(e["table"], Json(table));
        QCOMPARE(e["uid"], Json(kCust));
        QCOMPARE(e["row"]["deleted"], Json(0));
        QCOMPARE(e["row"]["name"], Json("Ali"));
        QCOMPARE(now["deleted"], Json(0));
        QCOMPARE(serverRow(token, recordTable, recordUid)[table == "suppliers" ? "supplier_uid" : "customer_uid"],
                 Json(kCust));
    }

    // A computer that edited a customer offline and sold to him sends both; the customer
    // was deleted here meanwhile. He comes back, not deleted on the pusher's computer:
    // the answer holds his live row, and the sale keeps him.
    void deletedCustomerSentWithHisSale_data() {
        QTest::addColumn<QString>("role");
        QTest::newRow("owner") << QStringLiteral("owner");
        QTest::newRow("salesman") << QStringLiteral("salesman");
    }
    void deletedCustomerSentWithHisSale() {
        QFETCH(QString, role);
        // A server of its own: the shared one allows only so many sign-ups an hour.
        TestServer own;
        QVERIFY(own.start());
        srv_ = &own;
        const auto back = qScopeGuard([this] { srv_ = &server_; });
        const QString owner = newShop();
        const qint64 t = nowMs();
        push(owner, {{"customers", {customer(kCust, "Ali", t)}}});
        const QString pusher = role == QLatin1String("owner") ? owner : addUser(owner, "salesman");
        QVERIFY(!pusher.isEmpty());
        push(owner, {{"customers", {tombstone(kCust, t + 1)}}});
        Json edited = customer(kCust, "Ali", t + 2);
        edited["phone"] = "0399";
        const Json reply = push(pusher, {{"customers", {edited}}, {"sales", {sale(kSale, kCust, t + 2)}}});
        for (const Json& e : reply["rejected"]) {
            QVERIFY2(e["table"] != Json("sales"), e.dump().c_str());
            if (e["table"] == Json("customers")) QCOMPARE(e["row"]["deleted"], Json(0));
        }
        QCOMPARE(serverRow(owner, "customers", kCust)["deleted"], Json(0));
        QCOMPARE(serverRow(owner, "customers", kCust)["name"], Json("Ali"));
        QCOMPARE(serverRow(owner, "sales", kSale)["customer_uid"], Json(kCust));
    }

    // A money or cylinder record new to the service names a customer or supplier that
    // another computer archived meanwhile: he is active again, under a new version that
    // every computer pulls, so what he owes is in every list. An old record edited, a
    // walk-in sale or the party's own row do not bring him back.
    void archivedParentBroughtBack_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("back");
        QTest::newRow("owner's credit sale") << "owner"
                                             << "sale" << true;
        QTest::newRow("owner's payment") << "owner"
                                         << "payment" << true;
        QTest::newRow("owner's cylinders held") << "owner"
                                                << "held" << true;
        QTest::newRow("owner's purchase from a supplier") << "owner"
                                                          << "purchase" << true;
        QTest::newRow("owner's payment to a supplier") << "owner"
                                                       << "supplier payment" << true;
        QTest::newRow("salesman's credit sale") << "salesman"
                                                << "sale" << true;
        QTest::newRow("salesman's payment") << "salesman"
                                            << "payment" << true;
        QTest::newRow("an old sale edited") << "owner"
                                            << "old sale" << false;
        QTest::newRow("a sale older than the archive") << "owner"
                                                       << "older sale" << false;
        QTest::newRow("a walk-in sale") << "owner"
                                        << "walk-in" << false;
    }
    void archivedParentBroughtBack() {
        QFETCH(QString, role);
        QFETCH(QString, record);
        QFETCH(bool, back);
        // A server of its own: the shared one allows only so many sign-ups an hour.
        TestServer own;
        QVERIFY(own.start());
        srv_ = &own;
        const auto restore = qScopeGuard([this] { srv_ = &server_; });
        const QString owner = newShop();
        // Each step a minute after the one before: every push maps its times by its own
        // clock, so steps a few milliseconds apart could land out of order.
        const qint64 t = nowMs() - 180000;
        const std::string sup = std::string(31, 'a') + "9";
        const auto supplier = [&](int active, qint64 at) {
            return Json{{"uid", sup},       {"updated_at", at},   {"name", "Bilal Traders"},
                        {"phone", nullptr}, {"address", nullptr}, {"opening_balance", 0.0},
                        {"note", nullptr},  {"active", active},   {"created_at", "2026-01-01 10:00:00"},
                        {"deleted", 0}};
        };
        Json archived = customer(kCust, "Ali", t + 60000);
        archived["active"] = 0;
        push(owner, {{"customers", {customer(kCust, "Ali", t)}},
                     {"suppliers", {supplier(1, t)}},
                     {"sales", {sale(kSale2, kCust, t)}}});
        push(owner, {{"customers", {archived}}, {"suppliers", {supplier(0, t + 60000)}}});
        const qint64 archivedAt = pull(owner)["version"].get<qint64>();
        QCOMPARE(serverRow(owner, "customers", kCust)["active"], Json(0));
        QCOMPARE(serverRow(owner, "suppliers", sup)["active"], Json(0));
        const QString pusher = role == QLatin1String("owner") ? owner : addUser(owner, "salesman");
        QVERIFY(!pusher.isEmpty());

        const std::string party =
            record.contains(QLatin1String("purchase")) || record.contains(QLatin1String("supplier"))
                ? "suppliers"
                : "customers";
        const std::string partyUid = party == "suppliers" ? sup : kCust;
        Json changes;
        if (record == QLatin1String("sale")) {
            changes = {{"sales", {sale(kSale, kCust, t + 120000)}}};
        } else if (record == QLatin1String("payment")) {
            changes = {{"payments",
                        {{{"uid", kPay},
                          {"updated_at", t + 120000},
                          {"no", nullptr},
                          {"customer_uid", kCust},
                          {"sale_uid", nullptr},
                          {"date", "2026-01-02 11:00:00"},
                          {"amount", 50.0},
                          {"method", "cash"},
                          {"note", nullptr},
                          {"created_at", nullptr},
                          {"deleted", 0}}}}};
        } else if (record == QLatin1String("held")) {
            changes = {{"held_moves",
                        {{{"uid", std::string(31, 'f') + "1"},
                          {"updated_at", t + 120000},
                          {"customer_uid", kCust},
                          {"type_uid", kType},
                          {"qty_delta", 1},
                          {"deposit_delta", 0.0},
                          {"reason", "set"},
                          {"date", "2026-01-02 11:00:00"},
                          {"ref", ""},
                          {"deleted", 0}}}}};
        } else if (record == QLatin1String("purchase")) {
            changes = {{"purchases",
                        {{{"uid", kSale},
                          {"updated_at", t + 120000},
                          {"no", nullptr},
                          {"supplier_uid", sup},
                          {"date", "2026-01-02 11:00:00"},
                          {"total", 7500.0},
                          {"paid", 0.0},
                          {"note", nullptr},
                          {"created_at", nullptr},
                          {"deleted", 0}}}}};
        } else if (record == QLatin1String("supplier payment")) {
            changes = {{"supplier_payments",
                        {{{"uid", kPay},
                          {"updated_at", t + 120000},
                          {"supplier_uid", sup},
                          {"purchase_uid", nullptr},
                          {"date", "2026-01-02 11:00:00"},
                          {"amount", 7500.0},
                          {"method", "cash"},
                          {"note", nullptr},
                          {"created_at", nullptr},
                          {"deleted", 0}}}}};
        } else if (record == QLatin1String("older sale")) {
            changes = {{"sales", {sale(kSale, kCust, t + 30000)}}};
        } else if (record == QLatin1String("old sale")) {
            Json edited = sale(kSale2, kCust, t + 120000);
            edited["note"] = "corrected";
            changes = {{"sales", {edited}}};
        } else {
            changes = {{"sales", {sale(kSale, nullptr, t + 120000)}}};
        }
        const Json reply = push(pusher, changes);
        QVERIFY2(reply["rejected"].empty(), reply.dump().c_str());
        QCOMPARE(serverRow(owner, party, partyUid)["active"], Json(back ? 1 : 0));
        QCOMPARE(serverRow(owner, party, partyUid)["name"],
                 Json(party == "suppliers" ? "Bilal Traders" : "Ali"));
        // Heard above the cursor of a computer that pulled the archive, when he is back.
        bool heard = false;
        const Json since = pull(owner, archivedAt);
        if (since["changes"].contains(party))
            for (const Json& r : since["changes"][party]) heard |= r["uid"] == partyUid && r["active"] == 1;
        QVERIFY2(heard == back, since.dump().c_str());
    }

    // Numbers are the server's, in push order, kept on later edits; pushed numbers are
    // ignored.
    void numbers() {
        const QString a = newShop();
        const qint64 t = nowMs();
        Json first = sale(kSale, nullptr, t);
        first["no"] = 77;
        push(a, {{"sales", {first, sale(kSale2, nullptr, t)}}});
        QCOMPARE(serverRow(a, "sales", kSale)["no"], Json(1));
        QCOMPARE(serverRow(a, "sales", kSale2)["no"], Json(2));
        // Seconds later: each push's times are shifted by its own request's timing.
        Json edit = sale(kSale, nullptr, t + 5000, 250);
        edit["no"] = 5;
        push(a, {{"sales", {edit}}});
        QCOMPARE(serverRow(a, "sales", kSale)["no"], Json(1));
        QCOMPARE(serverRow(a, "sales", kSale)["total"], Json(250.0));
    }

    // The change log in pages: every row once, in version order, tombstones as three
    // members, "more" until the last page, and a cursor past the end brought back. A push
    // a customer, so that pages end at the limit.
    void pages() {
        const QString token = newShop();
        const qint64 t = nowMs();
        Json list = Json::array();
        for (int i = 0; i < 25; ++i) {
            char uid[40];
            std::snprintf(uid, sizeof uid, "%032x", i + 1);
            list.push_back(customer(uid, "C" + std::to_string(i), t));
            push(token, {{"customers", {list.back()}}});
        }
        push(token, {{"customers", {tombstone(list[0]["uid"], t + 1)}}});
        qint64 cursor = 0;
        int rows = 0, pages = 0;
        std::vector<std::string> seen;
        for (;;) {
            const Json p = pull(token, cursor, 10);
            ++pages;
            for (const auto& [table, listed] : p["changes"].items())
                for (const Json& r : listed) {
                    ++rows;
                    seen.push_back(table + r["uid"].get<std::string>());
                    if (r["deleted"] == Json(1)) QCOMPARE(r.size(), size_t(3));
                }
            QVERIFY(p["version"].get<qint64>() > cursor);
            cursor = p["version"].get<qint64>();
            if (!p["more"].get<bool>()) break;
        }
        // 8 factory rows, 25 customers of which the first now lives on as its tombstone.
        QCOMPARE(rows, 8 + 25);
        QCOMPARE(pages, 4);
        std::sort(seen.begin(), seen.end());
        QVERIFY(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
        QCOMPARE(pull(token, cursor + 100)["version"].get<qint64>(), cursor);
    }

    // A page ends where a push ends: the rows one push wrote (a bill's head, its two
    // lines and its payment) come on one page however short the page asked and wherever
    // the cursor stands among them, so that no computer holds the bill without its lines
    // or payment; a push of one row ends a page at once. None of it is "partial".
    void pagesEndAtAPushEnd_data() {
        QTest::addColumn<int>("since");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("more");
        // After the shop's 8 first rows: 9 a customer; 10-13 the bill (head, two lines,
        // payment), one push; 14 a customer.
        QTest::newRow("a one-row push") << 8 << 1 << 9 << 1 << true;
        QTest::newRow("the bill's head") << 9 << 1 << 13 << 4 << true;
        QTest::newRow("its head and a line") << 9 << 2 << 13 << 4 << true;
        QTest::newRow("all but its payment") << 9 << 3 << 13 << 4 << true;
        QTest::newRow("the bill exactly") << 9 << 4 << 13 << 4 << true;
        QTest::newRow("the bill and the next push") << 9 << 5 << 14 << 5 << false;
        QTest::newRow("from inside the bill") << 10 << 1 << 13 << 3 << true;
        QTest::newRow("ending inside the bill") << 8 << 2 << 13 << 5 << true;
    }
    void pagesEndAtAPushEnd() {
        QFETCH(int, since);
        QFETCH(int, limit);
        QFETCH(int, version);
        QFETCH(int, rows);
        QFETCH(bool, more);
        // One shop for every row, on its own server: the shared one takes few sign-ups
        // an hour.
        srv_ = &pushesServer_;
        const auto back = qScopeGuard([this] { srv_ = &server_; });
        if (pushesShop_.isEmpty()) {
            QVERIFY(pushesServer_.start());
            pushesShop_ = newShop();
            const qint64 t = nowMs();
            Json bill = sale(kSale, nullptr, t, 200);
            push(pushesShop_, {{"customers", {customer(kCust, "First", t)}}});
            const Json reply = push(pushesShop_, {{"sales", {bill}},
                                                  {"sale_items", {saleItem(kItem, kSale, t),
                                                                  saleItem(std::string(31, 'd') + "2", kSale, t)}},
                                                  {"payments", {payment(kPay, kSale, 200, t)}}});
            QCOMPARE(reply["version"], Json(13));
            push(pushesShop_, {{"customers", {customer(std::string(31, 'a') + "2", "Next", t)}}});
        }
        const Json p = pull(pushesShop_, since, limit);
        QCOMPARE(p["version"], Json(version));
        QCOMPARE(p["more"], Json(more));
        QCOMPARE(p.value("partial", Json()), Json(false));
        int got = 0;
        for (const auto& [table, list] : p["changes"].items()) got += int(list.size());
        QCOMPARE(got, rows);
        // The bill, whenever its head is on the page, with both lines and the payment.
        const Json heads = p["changes"].value("sales", Json::array());
        if (!heads.empty()) {
            QCOMPARE(p["changes"]["sale_items"].size(), size_t(2));
            QCOMPARE(p["changes"]["payments"].size(), size_t(1));
        }
        QCOMPARE(!heads.empty(), since < 10 && version >= 13);
    }

    // Every kind of write ends a page at its end: a push of more rows than the store
    // writes in one step, an upload that replaces the shop, a data file merged in. A page
    // asked for one row from before the write brings all of it, none of it partial.
    void writesEndPages() {
        TestServer own;
        QVERIFY(own.start());
        srv_ = &own;
        const auto back = qScopeGuard([this] { srv_ = &server_; });
        constexpr int kRows = 300;
        const qint64 t = nowMs() - 60000;
        const QString at =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
        const auto sales = [&] {
            Json list = Json::array();
            for (int n = 0; n < kRows; ++n) {
                Json s = sale(saleUid(n), nullptr, t);
                s.erase("deleted");
                list.push_back(std::move(s));
            }
            return list;
        };
        const auto upload = [&](const QString& token, const char* mode) {
            Json tables = Json::object();
            for (const wire::Table& w : wire::tables) tables[std::string(w.name)] = Json::array();
            tables["sales"] = sales();
            const Json snap = {
                {"format", "tankora-data"}, {"schema", 1}, {"exported_at", at.toStdString()}, {"tables", tables}};
            await(ApiClient(srv_->base(), token)
                      .post(QStringLiteral("/sync/import"), Json{{"mode", mode}, {"data", snap}}));
        };
        for (const char* kind : {"push", "replace", "merge"}) {
            const QString token = newShop();
            const qint64 before =
                await(ApiClient(srv_->base(), token).get(QStringLiteral("/sync/status")))["version"].get<qint64>();
            if (kind == std::string("push")) {
                Json list = sales();
                for (Json& s : list) s["deleted"] = 0;
                QCOMPARE(push(token, {{"sales", list}})["accepted"], Json(kRows));
            } else {
                upload(token, kind);
            }
            const qint64 after =
                await(ApiClient(srv_->base(), token).get(QStringLiteral("/sync/status")))["version"].get<qint64>();
            QVERIFY2(after - before >= kRows, kind);
            const Json p = pull(token, before, 1);
            QCOMPARE(p["version"], Json(after));
            QCOMPARE(p["more"], Json(false));
            QCOMPARE(p.value("partial", Json()), Json(false));
            QCOMPARE(p["changes"]["sales"].size(), size_t(kRows));
        }
    }

    // An upload is one write longer than a page can stretch: its pages end at their limit
    // and say so ("partial": the rest of it, the bills' lines among them, follows), none
    // longer than the limit and the stretch, until a page reaches the upload's end; every
    // row comes once and the cursor reaches the shop's version. A push after it still
    // ends a page of its own.
    void uploadPagesBounded() {
        // A line each: 8,000 rows, longer than a page of 1,000 and its stretch.
        constexpr int kBills = 4000;
        constexpr int kLimit = 1000;
        // The most a page goes past its limit to end where a push ends.
        constexpr int kStretch = 5000;
        TestServer own;
        QVERIFY(own.start());
        srv_ = &own;
        const auto back = qScopeGuard([this] { srv_ = &server_; });
        const QString token = newShop();
        const qint64 t = nowMs() - 60000;
        const auto lineUid = [](int n) { return std::string(28, 'd') + std::to_string(1000 + n); };
        Json tables = Json::object();
        for (const wire::Table& w : wire::tables) tables[std::string(w.name)] = Json::array();
        for (int n = 0; n < kBills; ++n) {
            Json s = sale(saleUid(n), nullptr, t);
            s.erase("deleted");
            s["no"] = n + 1;
            tables["sales"].push_back(std::move(s));
            Json item = saleItem(lineUid(n), saleUid(n), t);
            item.erase("deleted");
            tables["sale_items"].push_back(std::move(item));
        }
        const QString at =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
        const Json snap = {
            {"format", "tankora-data"}, {"schema", 1}, {"exported_at", at.toStdString()}, {"tables", tables}};
        const Json reply = await(ApiClient(srv_->base(), token)
                                     .post(QStringLiteral("/sync/import"), Json{{"mode", "replace"}, {"data", snap}}));
        QCOMPARE(reply["counts"]["sales"], Json(kBills));
        const qint64 uploaded = reply["version"].get<qint64>();
        push(token, {{"customers", {customer(kCust, "After", nowMs())}}});

        std::set<std::string> seen;
        int partials = 0, pages = 0, rowsSeen = 0;
        qint64 cursor = 0;
        for (bool more = true; more;) {
            const Json p = pull(token, cursor, kLimit);
            ++pages;
            QVERIFY(pages < 100);
            int rows = 0;
            for (const auto& [table, list] : p["changes"].items())
                for (const Json& r : list) {
                    ++rows;
                    QVERIFY(seen.insert(table + r["uid"].get<std::string>()).second);
                }
            rowsSeen += rows;
            QVERIFY2(rows <= kLimit + kStretch, qPrintable(QString::number(rows)));
            more = p["more"].get<bool>();
            cursor = p["version"].get<qint64>();
            if (p.value("partial", false)) {
                ++partials;
                QVERIFY(more);
                QCOMPARE(rows, kLimit);
                QVERIFY(cursor < uploaded);
            } else if (more) {
                // A whole page ends at the upload's end or past it.
                QVERIFY2(cursor >= uploaded, qPrintable(QString::number(cursor)));
            }
        }
        QVERIFY2(partials >= 2, qPrintable(QString::number(partials)));
        // The bills, their lines, the shop's first 8 rows as deletions, and the customer.
        QCOMPARE(rowsSeen, 2 * kBills + 8 + 1);
        const Json status = await(ApiClient(srv_->base(), token).get(QStringLiteral("/sync/status")));
        QCOMPARE(cursor, status["version"].get<qint64>());
    }

    // A pulled row is in wire form with its members in order: uid, updated_at, the
    // columns (parents as their uids), deleted; a deletion is its three members alone.
    // Live rows come back with the values pushed (texts with quotes, escapes and other
    // scripts included), the server's time and number aside.
    void pulledRowsInWireOrder() {
        const QString token = newShop();
        const qint64 t = nowMs() - 1000;
        const std::string goneUid = std::string(31, 'a') + "2";
        const Json c =
            customer(kCust, "Quote \" back\\slash\nline \xD8\xB9\xD9\x84\xDB\x8C \xF0\x9F\x94\xA5", t);
        Json s = sale(kSale, kCust, t, 1234.5);
        s["note"] = "{\"not\": [\"a row\"]}";
        const Json item = saleItem(kItem, kSale, t);
        push(token,
             {{"customers", {c, customer(goneUid, "Gone", t)}}, {"sales", {s}}, {"sale_items", {item}}});
        push(token, {{"customers", {tombstone(goneUid, t + 1)}}});
        const Json page = pull(token);
        const auto keysOf = [](const Json& r) {
            QStringList keys;
            for (auto it = r.begin(); it != r.end(); ++it) keys << QString::fromStdString(it.key());
            return keys.join(u',');
        };
        int live = 0, tombs = 0;
        for (const auto& [table, rows] : page["changes"].items()) {
            const wire::Table* w = wire::table(table);
            QVERIFY2(w, table.c_str());
            QStringList want{QStringLiteral("uid"), QStringLiteral("updated_at")};
            for (const wire::Column& col : w->columns)
                want << QString::fromUtf8(col.wire.data(), col.wire.size());
            want << QStringLiteral("deleted");
            for (const Json& r : rows) {
                if (r["deleted"] == Json(1)) {
                    QCOMPARE(keysOf(r), QStringLiteral("uid,updated_at,deleted"));
                    QCOMPARE(r["uid"], Json(goneUid));
                    ++tombs;
                    continue;
                }
                QCOMPARE(keysOf(r), want.join(u','));
                ++live;
            }
        }
        // The 8 factory rows and the three pushed.
        QCOMPARE(live, 8 + 3);
        QCOMPARE(tombs, 1);
        const std::vector<std::pair<std::string, Json>> sent = {
            {"customers", c}, {"sales", s}, {"sale_items", item}};
        for (const auto& [table, pushed] : sent) {
            Json got = serverRow(token, table, pushed["uid"].get<std::string>());
            Json want = pushed;
            for (Json* r : {&got, &want}) {
                r->erase("updated_at");
                r->erase("no");
            }
            QCOMPARE(QString::fromStdString(got.dump()), QString::fromStdString(want.dump()));
        }
    }

    // The upload replaces the shop: what it lacks becomes a deletion, its numbers stay,
    // rows without one are numbered after the version it answers.
    void importReplaces() {
        const QString token = newShop();
        const qint64 t = nowMs();
        push(token, {{"customers", {customer(kCust, "Gone", t)}}});
        Json tables = Json::object();
        for (const char* name :
             {"cylinder_types", "customers", "suppliers", "price_history", "customer_prices", "sales",
              "sale_items", "payments", "cylinder_returns", "purchases", "purchase_items",
              "supplier_payments", "stock_moves", "held_moves"})
            tables[name] = Json::array();
        Json numbered = sale(kSale, nullptr, t);
        numbered.erase("deleted");
        numbered["no"] = 41;
        Json fresh = sale(kSale2, nullptr, t);
        fresh.erase("deleted");
        tables["sales"] = {numbered, fresh};
        const QString at =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
        const Json snap = {{"format", "tankora-data"},
                           {"schema", 1},
                           {"exported_at", at.toStdString()},
                           {"shop",
                            {{"name", "Uploaded"},
                             {"owner_name", "O"},
                             {"phone", "1"},
                             {"address", ""},
                             {"currency", "Rs"},
                             {"receipt_note", ""},
                             {"profile_updated_at", t}}},
                           {"tables", tables}};
        const Json reply =
            await(ApiClient(srv_->base(), token)
                      .post(QStringLiteral("/sync/import"), Json{{"mode", "replace"}, {"data", snap}}));
        QCOMPARE(reply["counts"]["sales"], Json(2));
        QCOMPARE(reply["counts"]["customers"], Json(0));
        const qint64 v = reply["version"].get<qint64>();
        const Json after = pull(token, v);
        QCOMPARE(after["changes"]["sales"].size(), size_t(1));
        QCOMPARE(after["changes"]["sales"][0]["uid"], Json(kSale2));
        QCOMPARE(after["changes"]["sales"][0]["no"], Json(42));
        QCOMPARE(serverRow(token, "sales", kSale)["no"], Json(41));
        QCOMPARE(serverRow(token, "customers", kCust)["deleted"], Json(1));
        QCOMPARE(after["shop"]["name"], Json("Uploaded"));

        Json broken = snap;
        broken["tables"]["sales"][0]["date"] = nullptr;
        const ApiException e =
            failure(ApiClient(srv_->base(), token)
                        .post(QStringLiteral("/sync/import"), Json{{"mode", "replace"}, {"data", broken}}));
        QCOMPARE(e.statusCode(), 400);
        QCOMPARE(e.code().value_or(QString()), QStringLiteral("BAD_SNAPSHOT"));
    }

    // The upload is read row by row from the file its body went to, so the order of its
    // members is free: the mode after the data, the tables before the export time. A uid
    // given twice, however far apart, refuses the whole upload and the shop stays as it
    // was; a merge keeps an unused number and numbers the rest after it.
    void importInAnyOrder_data() {
        QTest::addColumn<bool>("modeLast");
        QTest::addColumn<QString>("mode");
        QTest::newRow("replace, mode first") << false << QStringLiteral("replace");
        QTest::newRow("replace, mode last, tables first") << true << QStringLiteral("replace");
        QTest::newRow("merge, mode last, tables first") << true << QStringLiteral("merge");
    }
    void importInAnyOrder() {
        QFETCH(bool, modeLast);
        QFETCH(QString, mode);
        TestServer own;
        QVERIFY(own.start());
        srv_ = &own;
        const auto back = qScopeGuard([this] { srv_ = &server_; });
        const QString token = newShop();
        const qint64 t = nowMs();
        push(token, {{"customers", {customer(kCust, "Before", t - 60000)}}});
        const QString at =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
        Json tables = Json::object();
        for (const char* name :
             {"sale_items", "sales", "customers", "cylinder_types", "suppliers", "price_history",
              "customer_prices", "payments", "cylinder_returns", "purchases", "purchase_items",
              "supplier_payments", "stock_moves", "held_moves"})
            tables[name] = Json::array();
        Json numbered = sale(kSale, kCust, t);
        numbered.erase("deleted");
        numbered["no"] = 7;
        Json fresh = sale(kSale2, kCust, t);
        fresh.erase("deleted");
        Json item = saleItem(kItem, kSale2, t);
        item.erase("deleted");
        Json cust = customer(kCust, "Uploaded", t);
        cust.erase("deleted");
        tables["sale_items"] = {item};
        tables["sales"] = {numbered, fresh};
        tables["customers"] = {cust};
        // Members in the reverse of the usual order when the mode comes last.
        Json snap = Json::object();
        if (modeLast) snap["tables"] = tables;
        snap["shop"] = {{"name", "Up"}, {"owner_name", "O"},  {"phone", "1"},
                        {"address", ""}, {"currency", "Rs"}, {"receipt_note", ""}, {"profile_updated_at", t}};
        snap["exported_at"] = at.toStdString();
        snap["schema"] = 1;
        snap["format"] = "tankora-data";
        if (!modeLast) snap["tables"] = tables;
        const auto body = [&](const Json& data) {
            Json b = Json::object();
            if (!modeLast) b["mode"] = mode.toStdString();
            b["data"] = data;
            if (modeLast) b["mode"] = mode.toStdString();
            return b;
        };

        Json twice = snap;
        Json again = cust;
        again["name"] = "Twice";
        twice["tables"]["customers"].push_back(again);
        const ApiException e =
            failure(ApiClient(srv_->base(), token).post(QStringLiteral("/sync/import"), body(twice)));
        QCOMPARE(e.statusCode(), 400);
        QCOMPARE(e.code().value_or(QString()), QStringLiteral("BAD_SNAPSHOT"));
        QVERIFY2(e.message().contains(QStringLiteral("twice")), qPrintable(e.message()));
        QCOMPARE(serverRow(token, "customers", kCust)["name"], Json("Before"));
        QVERIFY(serverRow(token, "sales", kSale).is_null());

        const Json reply =
            await(ApiClient(srv_->base(), token).post(QStringLiteral("/sync/import"), body(snap)));
        QCOMPARE(reply["counts"]["sales"], Json(2));
        QCOMPARE(reply["counts"]["customers"], Json(1));
        QCOMPARE(serverRow(token, "customers", kCust)["name"], Json("Uploaded"));
        QCOMPARE(serverRow(token, "sales", kSale)["no"], Json(7));
        QCOMPARE(serverRow(token, "sales", kSale2)["no"], Json(8));
        QCOMPARE(serverRow(token, "sale_items", kItem)["sale_uid"], Json(kSale2));
        // The factory types are not in this snapshot: a replace deletes them, a merge keeps them.
        const Json seed = serverRow(token, "cylinder_types", kType);
        QCOMPARE(seed["deleted"], Json(mode == QStringLiteral("replace") ? 1 : 0));
    }

    // An upload of more bills than the store writes or numbers in one step, none of them
    // numbered, each with its line: every bill gets the next number in the order the
    // upload gives them, once each; a replace's come after the version it answers, so the
    // uploader's next pull brings them; and the counter stands after the last, so the next
    // bill pushed takes the number after it.
    void uploadNumbersInOrder_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("replace") << QStringLiteral("replace");
        QTest::newRow("merge") << QStringLiteral("merge");
    }
    void uploadNumbersInOrder() {
        QFETCH(QString, mode);
        constexpr int kBills = 2345;
        TestServer own;
        QVERIFY(own.start());
        srv_ = &own;
        const auto back = qScopeGuard([this] { srv_ = &server_; });
        const QString token = newShop();
        const qint64 t = nowMs() - 60000;
        const auto lineUid = [](int n) { return std::string(28, 'd') + std::to_string(1000 + n); };
        Json tables = Json::object();
        for (const wire::Table& w : wire::tables) tables[std::string(w.name)] = Json::array();
        for (int n = 0; n < kBills; ++n) {
            Json s = sale(saleUid(n), nullptr, t);
            s.erase("deleted");
            tables["sales"].push_back(s);
            Json item = saleItem(lineUid(n), saleUid(n), t);
            item.erase("deleted");
            tables["sale_items"].push_back(item);
        }
        const QString at =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
        const Json snap = {
            {"format", "tankora-data"}, {"schema", 1}, {"exported_at", at.toStdString()}, {"tables", tables}};
        const Json reply = await(ApiClient(srv_->base(), token)
                                     .post(QStringLiteral("/sync/import"),
                                           Json{{"mode", mode.toStdString()}, {"data", snap}}));
        QCOMPARE(reply["counts"]["sales"], Json(kBills));
        const qint64 v = reply["version"].get<qint64>();

        // The rows of `table` changed after `from`, by uid.
        const auto changed = [&](const char* table, qint64 from) {
            std::map<std::string, Json> out;
            for (qint64 since = from;;) {
                const Json page = pull(token, since, 5000);
                for (const Json& r : page["changes"].value(table, Json::array())) out[r["uid"].get<std::string>()] = r;
                since = page["version"].get<qint64>();
                if (!page["more"].get<bool>()) return out;
            }
        };
        const std::map<std::string, Json> sales = changed("sales", 0), lines = changed("sale_items", 0);
        QCOMPARE(int(sales.size()), kBills);
        for (int n = 0; n < kBills; ++n) {
            const Json& s = sales.at(saleUid(n));
            QCOMPARE(s["no"], Json(n + 1));
            QCOMPARE(s["deleted"], Json(0));
            QCOMPARE(lines.at(lineUid(n))["sale_uid"], Json(saleUid(n)));
        }
        if (mode == QStringLiteral("replace")) QCOMPARE(int(changed("sales", v).size()), kBills);

        const std::string next = std::string(28, 'c') + "1000";
        QCOMPARE(push(token, {{"sales", {sale(next, nullptr, nowMs())}}})["rejected"].dump(), std::string("[]"));
        QCOMPARE(changed("sales", v).at(next)["no"], Json(kBills + 1));
    }

    // A merge keeps a sale's own number only while no other sale of the shop holds it,
    // a deleted one included, nor one taken earlier in the same file; the others are
    // numbered after the highest kept. Every live number stays unique.
    void mergeImportNumbersUnique() {
        TestServer own;
        QVERIFY(own.start());
        srv_ = &own;
        const auto back = qScopeGuard([this] { srv_ = &server_; });
        const QString token = newShop();
        const qint64 t = nowMs() - 60000;
        push(token,
             {{"sales",
               {sale(saleUid(1), nullptr, t), sale(saleUid(2), nullptr, t), sale(saleUid(3), nullptr, t)}}});
        push(token, {{"sales", {tombstone(saleUid(2), t + 1)}}});
        Json tables = Json::object();
        for (const char* name :
             {"cylinder_types", "customers", "suppliers", "price_history", "customer_prices", "sales",
              "sale_items", "payments", "cylinder_returns", "purchases", "purchase_items",
              "supplier_payments", "stock_moves", "held_moves"})
            tables[name] = Json::array();
        // uid -> the number it comes with in the file, and the one it must end with.
        const std::vector<std::tuple<int, Json, int>> cases = {
            {1, 1, 1},         // its own number, kept
            {10, 2, 4},        // held by the deleted sale
            {11, 3, 5},        // held by a live one
            {12, 20, 20},      // free: kept, the counter follows it
            {13, 20, 21},      // taken by the row before it in this file
            {14, nullptr, 22}  // none: the next
        };
        for (const auto& [n, no, want] : cases) {
            Json row = sale(saleUid(n), nullptr, t + 2);
            row.erase("deleted");
            row["no"] = no;
            tables["sales"].push_back(row);
        }
        const QString at =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
        const Json snap = {
            {"format", "tankora-data"}, {"schema", 1}, {"exported_at", at.toStdString()}, {"tables", tables}};
        await(ApiClient(srv_->base(), token)
                  .post(QStringLiteral("/sync/import"), Json{{"mode", "merge"}, {"data", snap}}));
        for (const auto& [n, no, want] : cases)
            QCOMPARE(serverRow(token, "sales", saleUid(n))["no"], Json(want));
        std::set<int64_t> live;
        int count = 0;
        const Json page = pull(token);
        for (const Json& r : page["changes"]["sales"]) {
            if (r["deleted"] == Json(1)) continue;
            live.insert(r["no"].get<int64_t>());
            ++count;
        }
        QCOMPARE(int(live.size()), count);
        QVERIFY(!live.count(2));
    }

    // Texts holding U+0000 (which PostgreSQL cannot store as it is) and U+E000 (which it
    // is stored with there), in a row and in the profile, come back as pushed on either
    // store; a repeated push is still the same content, not a new version.
    void zeroCharacterRoundTrips() {
        const QString token = newShop();
        const std::string mark = "\xEE\x80\x80";
        const std::string name =
            std::string("A\0B", 3) + mark + "0" + mark + "1" + mark + std::string(1, '\0');
        const qint64 t = nowMs();
        Json c = customer(kCust, name, t);
        c["note"] = std::string(1, '\0');
        const Json changes = {{"customers", Json::array({c})}};
        const Json p = {{"name", name},     {"owner_name", mark + "0"}, {"phone", "1"},   {"address", "A"},
                        {"currency", "Rs"}, {"receipt_note", ""},       {"updated_at", t}};
        const Json first = push(token, changes, t, p);
        QCOMPARE(first["rejected"], Json::array());
        const Json row = serverRow(token, "customers", kCust);
        QCOMPARE(row["name"], Json(name));
        QCOMPARE(row["note"], Json(std::string(1, '\0')));
        const Json shop = pull(token)["shop"];
        QCOMPARE(shop["name"], Json(name));
        QCOMPARE(shop["owner_name"], Json(mark + "0"));
        const Json again = push(token, changes, t, p);
        QCOMPARE(again["rejected"], Json::array());
        QCOMPARE(again["version"], first["version"]);
    }

    // The profile keeps the pushing device's stamp; an older one is refused, a salesman's
    // ignored.
    void profile() {
        const QString token = newShop();
        const qint64 t = nowMs() + 5000;
        const Json p = {{"name", "New name"}, {"owner_name", "O"},  {"phone", "1"},   {"address", "A"},
                        {"currency", "Rs"},   {"receipt_note", ""}, {"updated_at", t}};
        push(token, Json::object(), nowMs(), p);
        QCOMPARE(pull(token)["shop"]["profile_updated_at"], Json(t));
        Json older = p;
        older["name"] = "Older";
        older["updated_at"] = t - 1;
        push(token, Json::object(), nowMs(), older);
        QCOMPARE(pull(token)["shop"]["name"], Json("New name"));
    }
};

TANKORA_TEST_MAIN(TstSyncMerge)
#include "tst_sync_merge.moc"
