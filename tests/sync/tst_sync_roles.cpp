// What each role may push, through the service's routes: every table by insert, update
// and deletion for the owner, a manager and a salesman; a salesman's day taken whole,
// also sent again and split over requests; his returns sent apart from what they lean on;
// his lines and returns as his app makes them taken, and other ones refused with a reason;
// and what a salesman's altered client tried, each refused with the server's row (or a
// reason when there is none) and the owner's rows left as they were.
#include <sync_wire.h>

#include "api_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"
#include "sync/api_client.h"

#include <QDateTime>
#include <QtTest>

#include <map>
#include <set>

using namespace tankora;
using tankora::testing::await;
using tankora::testing::TestServer;
using Json = ApiClient::Json;

namespace {

const std::string kType = "seedtype000000000000000000000001";
const std::string kType2 = "seedtype000000000000000000000002";
const char* const kRoles[] = {"owner", "manager", "salesman"};
const char* const kOps[] = {"insert", "update", "tombstone"};

std::string uidOf(int n) {
    char u[40];
    std::snprintf(u, sizeof u, "%032x", n);
    return u;
}

// The owner's rows every case leans on, written a month before.
const std::string kCust = uidOf(1), kSup = uidOf(2), kSale = uidOf(3), kLine = uidOf(4), kPay = uidOf(5),
                  kPurchase = uidOf(6), kHeld = uidOf(7), kMove = uidOf(8), kSaleMove = uidOf(9),
                  kSaleHeld = uidOf(10), kOtherCust = uidOf(11);
const char* const kSaleDate = "2026-01-02 10:00:00";

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

Json tombstone(const std::string& uid, qint64 at) {
    return {{"uid", uid}, {"updated_at", at}, {"deleted", 1}};
}

Json customer(const std::string& uid, qint64 at, double opening = 0) {
    return {{"uid", uid},
            {"updated_at", at},
            {"name", "Ali " + uid.substr(26)},
            {"phone", "03001234567"},
            {"address", "Lahore"},
            {"type", "retail"},
            {"opening_balance", opening},
            {"note", ""},
            {"active", 1},
            {"created_at", "2026-01-01 09:00:00"},
            {"deleted", 0}};
}

Json sale(const std::string& uid, qint64 at, const Json& cust, const char* date, double subtotal,
          double deposit, double paid) {
    return {{"uid", uid},           {"updated_at", at}, {"no", nullptr},
            {"customer_uid", cust}, {"date", date},     {"subtotal", subtotal},
            {"deposit", deposit},   {"discount", 0.0},  {"total", subtotal + deposit},
            {"paid", paid},         {"note", ""},       {"created_at", date},
            {"deleted", 0}};
}

Json line(const std::string& uid, qint64 at, const std::string& saleUid, const std::string& type, qint64 qty,
          qint64 empty, double deposit) {
    return {{"uid", uid},       {"updated_at", at},   {"sale_uid", saleUid},
            {"type_uid", type}, {"qty", qty},         {"empty_qty", empty},
            {"price", 3000.0},  {"deposit", deposit}, {"amount", 3000.0 * double(qty)},
            {"kg", 0.0},        {"deleted", 0}};
}

Json payment(const std::string& uid, qint64 at, const Json& cust, const Json& saleUid, double amount,
             const char* date) {
    return {{"uid", uid},          {"updated_at", at},   {"no", nullptr},    {"customer_uid", cust},
            {"sale_uid", saleUid}, {"date", date},       {"amount", amount}, {"method", "cash"},
            {"note", ""},          {"created_at", date}, {"deleted", 0}};
}

Json cylReturn(const std::string& uid, qint64 at, const std::string& cust, qint64 qty, double refund,
               const char* date) {
    return {{"uid", uid},        {"updated_at", at}, {"customer_uid", cust},
            {"type_uid", kType}, {"qty", qty},       {"deposit_refund", refund},
            {"date", date},      {"note", ""},       {"deleted", 0}};
}

Json stockMove(const std::string& uid, qint64 at, const std::string& type, const char* date, qint64 full,
               qint64 empty, const char* reason) {
    return {{"uid", uid},         {"updated_at", at},     {"type_uid", type}, {"date", date},
            {"full_delta", full}, {"empty_delta", empty}, {"reason", reason}, {"ref", ""},
            {"kg_delta", 0.0},    {"deleted", 0}};
}

Json heldMove(const std::string& uid, qint64 at, const std::string& cust, const char* date, qint64 qty,
              double deposit, const char* reason) {
    return {{"uid", uid},        {"updated_at", at}, {"customer_uid", cust},
            {"type_uid", kType}, {"qty_delta", qty}, {"deposit_delta", deposit},
            {"reason", reason},  {"date", date},     {"ref", ""},
            {"deleted", 0}};
}

// A row of `table` under `uid` that the owner may write, its parents the shared ones.
Json anyRow(const std::string& table, const std::string& uid, qint64 at) {
    const char* d = "2026-01-03 10:00:00";
    if (table == "cylinder_types")
        return {{"uid", uid},
                {"updated_at", at},
                {"name", "45 kg"},
                {"kg", 45.0},
                {"price", 11000.0},
                {"wholesale_price", 0.0},
                {"purchase_price", 9000.0},
                {"deposit", 15000.0},
                {"low_level", 2},
                {"sort", 9},
                {"active", 1},
                {"unit", ""},
                {"deleted", 0}};
    if (table == "customers") return customer(uid, at);
    if (table == "suppliers")
        return {{"uid", uid},         {"updated_at", at},
                {"name", "Supplier"}, {"phone", "0421234567"},
                {"address", ""},      {"opening_balance", 0.0},
                {"note", ""},         {"active", 1},
                {"created_at", d},    {"deleted", 0}};
    if (table == "price_history")
        return {{"uid", uid},     {"updated_at", at},    {"type_uid", kType},
                {"kind", "sale"}, {"old_price", 3000.0}, {"price", 3100.0},
                {"date", d},      {"note", ""},          {"deleted", 0}};
    if (table == "customer_prices")
        return {{"uid", uid},
                {"updated_at", at},
                {"customer_uid", uid.substr(0, 32)},
                {"type_uid", uid.substr(32)},
                {"price", 2800.0},
                {"deleted", 0}};
    if (table == "sales") return sale(uid, at, kCust, d, 3000, 0, 0);
    if (table == "sale_items") return line(uid, at, kSale, kType, 1, 1, 0);
    if (table == "payments") return payment(uid, at, kCust, nullptr, 500, d);
    // Of another customer too, as the held moves below: these come without their held
    // moves, which a salesman's returns on the first one would count.
    if (table == "cylinder_returns") return cylReturn(uid, at, kOtherCust, 1, 1000, d);
    if (table == "purchases")
        return {{"uid", uid},      {"updated_at", at}, {"no", nullptr}, {"supplier_uid", kSup},
                {"date", d},       {"total", 25000.0}, {"paid", 0.0},   {"note", ""},
                {"created_at", d}, {"deleted", 0}};
    if (table == "purchase_items")
        return {{"uid", uid},        {"updated_at", at},  {"purchase_uid", kPurchase},
                {"type_uid", kType}, {"qty", 10},         {"empty_sent", 10},
                {"price", 2500.0},   {"amount", 25000.0}, {"deleted", 0}};
    if (table == "supplier_payments")
        return {{"uid", uid},      {"updated_at", at}, {"supplier_uid", kSup}, {"purchase_uid", nullptr},
                {"date", d},       {"amount", 5000.0}, {"method", "cash"},     {"note", ""},
                {"created_at", d}, {"deleted", 0}};
    if (table == "stock_moves") return stockMove(uid, at, kType, d, 10, -10, "purchase");
    // Of another customer, so that edits of these leave what the first one holds alone.
    return heldMove(uid, at, kOtherCust, d, 2, 10000, "set");
}

// One column of `row` changed, as an edit on a computer would.
Json edited(const std::string& table, Json row, qint64 at) {
    row["updated_at"] = at;
    if (table == "customers" || table == "suppliers")
        row["phone"] = "03009998887";
    else if (table == "sales" || table == "cylinder_returns" || table == "purchases")
        row["note"] = "edited";
    else if (table == "sale_items" || table == "purchase_items" || table == "cylinder_types" ||
             table == "price_history" || table == "customer_prices")
        row["price"] = 1.0;
    else if (table == "payments" || table == "supplier_payments")
        row["amount"] = 1.0;
    else if (table == "stock_moves")
        row["full_delta"] = 1000;
    else
        row["qty_delta"] = 50;
    return row;
}

// The uid a case's row of a special price has: its own customer's and the type's.
std::string caseUid(const std::string& table, int n) {
    return table == "customer_prices" ? uidOf(n) + kType : uidOf(n);
}

int caseNumber(int table, int role, int op) {
    return 0x10000 + table * 100 + role * 10 + op;
}

// The push of a new row of `table` with `uid`, in the company a salesman's app sends it in:
// a sale line with its sale, a move with its sale and line.
Json insertion(const std::string& table, const std::string& uid, int n, qint64 at) {
    char date[24];
    std::snprintf(date, sizeof date, "2026-02-%02d %02d:%02d:00", 1 + n % 28, n / 60 % 24, n % 60);
    const std::string saleUid = uidOf(0x50000 + n), lineUid = uidOf(0x60000 + n);
    if (table == "sales") return {{"sales", {sale(uid, at, kCust, date, 3000, 0, 0)}}};
    if (table == "sale_items")
        return {{"sales", {sale(saleUid, at, kCust, date, 3000, 0, 0)}},
                {"sale_items", {line(uid, at, saleUid, kType, 1, 1, 0)}}};
    if (table == "stock_moves")
        return {{"sales", {sale(saleUid, at, nullptr, date, 3000, 0, 3000)}},
                {"sale_items", {line(lineUid, at, saleUid, kType, 1, 0, 0)}},
                {"stock_moves", {stockMove(uid, at, kType, date, -1, 0, "sale")}}};
    if (table == "held_moves")
        return {{"sales", {sale(saleUid, at, kCust, date, 3000, 5000, 0)}},
                {"sale_items", {line(lineUid, at, saleUid, kType, 1, 0, 5000)}},
                {"held_moves", {heldMove(uid, at, kCust, date, 1, 5000, "sale")}}};
    if (table == "payments") return {{"payments", {payment(uid, at, kCust, nullptr, 500, date)}}};
    if (table == "cylinder_returns")
        return {{"cylinder_returns", {cylReturn(uid, at, kCust, 1, 1000, date)}}};
    return {{table, {anyRow(table, uid, at)}}};
}

// Rows in a pull: table -> uid -> row.
using Rows = std::map<std::string, std::map<std::string, Json>>;

}  // namespace

class TstSyncRoles : public QObject {
    Q_OBJECT

    TestServer server_;
    QString tokens_[3];
    int phones_ = 0;

    QString addUser(const char* role) {
        const std::string shop =
            await(ApiClient(server_.base(), tokens_[0]).get(QStringLiteral("/auth/me")))["user"]["shop"]["id"]
                .dump();
        const QString phone = QStringLiteral("0311%1").arg(1000000 + ++phones_);
        int rc = -1;
        server_.cli({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--shop"),
                     QString::fromStdString(shop), QStringLiteral("--name"), QStringLiteral("U"),
                     QStringLiteral("--phone"), phone, QStringLiteral("--role"), QString::fromLatin1(role)},
                    "userpass\n", &rc);
        if (rc != 0) return {};
        const Json r = await(
            ApiClient(server_.base())
                .post(QStringLiteral("/auth/login"),
                      Json{{"login", phone.toStdString()}, {"password", "userpass"}, {"client", "desktop"}}));
        return QString::fromStdString(r["token"].get<std::string>());
    }
    QString token(const QString& role) const {
        for (int i = 0; i < 3; ++i)
            if (role == QLatin1String(kRoles[i])) return tokens_[i];
        return {};
    }
    Json push(const QString& token, const Json& changes) {
        return await(
            ApiClient(server_.base(), token)
                .post(QStringLiteral("/sync/push"), Json{{"client_now", nowMs()}, {"changes", changes}}));
    }
    Rows rows() {
        Rows out;
        qint64 since = 0;
        for (;;) {
            const Json p =
                await(ApiClient(server_.base(), tokens_[0])
                          .get(QStringLiteral("/sync/pull"),
                               ApiClient::Query{{QStringLiteral("since"), QString::number(since)},
                                                {QStringLiteral("limit"), QStringLiteral("5000")}}));
            for (const auto& [table, list] : p["changes"].items())
                for (const Json& r : list) out[table][r["uid"].get<std::string>()] = r;
            since = p["version"].get<qint64>();
            if (!p["more"].get<bool>()) return out;
        }
    }
    static Json rowIn(const Rows& rows, const std::string& table, const std::string& uid) {
        const auto t = rows.find(table);
        if (t == rows.end()) return nullptr;
        const auto r = t->second.find(uid);
        return r == t->second.end() ? Json() : r->second;
    }
    // The rejection of `uid` in a push's reply, null when it was taken.
    static Json rejectionOf(const Json& reply, const std::string& table, const std::string& uid) {
        for (const Json& e : reply["rejected"])
            if (e["table"] == table && e["uid"] == uid) return e;
        return nullptr;
    }
    // The content of a row, its time and number aside.
    static Json content(Json row) {
        if (row.is_object()) {
            row.erase("updated_at");
            row.erase("no");
        }
        return row;
    }

  private slots:
    void initTestCase() {
        QVERIFY(server_.start());
        const Json r = await(ApiClient(server_.base())
                                 .post(QStringLiteral("/auth/signup"), Json{{"mode", "online"},
                                                                            {"shop_name", "S"},
                                                                            {"owner_name", "O"},
                                                                            {"phone", "03001112223"},
                                                                            {"password", "secret1"},
                                                                            {"client", "desktop"}}));
        tokens_[0] = QString::fromStdString(r["token"].get<std::string>());
        tokens_[1] = addUser("manager");
        tokens_[2] = addUser("salesman");
        QVERIFY(!tokens_[1].isEmpty() && !tokens_[2].isEmpty());

        // The owner's books of a month ago: a customer holding 5 cylinders with 25,000
        // deposit, a numbered credit sale with its line, moves and payment, the stock
        // bought; and for every table and role a row to edit and one to delete.
        const qint64 month = nowMs() - 30LL * 86400000;
        Json changes = Json::object();
        const auto add = [&](const std::string& table, const Json& row) { changes[table].push_back(row); };
        add("customers", customer(kCust, month, 500));
        add("customers", customer(kOtherCust, month));
        add("suppliers", anyRow("suppliers", kSup, month));
        add("sales", sale(kSale, month, kCust, kSaleDate, 3000, 5000, 123.5));
        add("sale_items", line(kLine, month, kSale, kType, 1, 0, 5000));
        add("payments", payment(kPay, month, kCust, kSale, 123.5, kSaleDate));
        add("purchases", anyRow("purchases", kPurchase, month));
        add("held_moves", heldMove(kHeld, month, kCust, "2026-01-01 09:00:00", 5, 25000, "set"));
        add("stock_moves", stockMove(kMove, month, kType, "2026-01-01 09:00:00", 10, 0, "adjust"));
        add("stock_moves", stockMove(kSaleMove, month, kType, kSaleDate, -1, 0, "sale"));
        add("held_moves", heldMove(kSaleHeld, month, kCust, kSaleDate, 1, 5000, "sale"));
        for (int ti = 0; ti < int(wire::tables.size()); ++ti) {
            const std::string table(wire::tables[size_t(ti)].name);
            for (int ri = 0; ri < 3; ++ri)
                for (int op = 0; op < 3; ++op) {
                    const int n = caseNumber(ti, ri, op);
                    // A special price's own customer, for every case of that table.
                    if (table == "customer_prices") add("customers", customer(uidOf(n), month));
                    if (op != 0) add(table, anyRow(table, caseUid(table, n), month));
                }
        }
        // Parents first, as the app sends them.
        Json ordered = Json::object();
        for (const wire::Table& t : wire::tables)
            if (changes.contains(std::string(t.name)))
                ordered[std::string(t.name)] = changes[std::string(t.name)];
        const Json reply = push(tokens_[0], ordered);
        QCOMPARE(reply["rejected"].dump(), std::string("[]"));
    }

    // Every table by insert, update and deletion for each role: the owner and a manager
    // write anything; a salesman inserts what his app creates, edits a customer's contact
    // and deletes nothing, and what he may not do comes back with the server's row.
    void tableByRole_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("op");
        QTest::addColumn<bool>("taken");
        const std::set<std::string> salesmanInserts = {
            "customers", "sales", "sale_items", "payments", "cylinder_returns", "stock_moves", "held_moves"};
        for (int ti = 0; ti < int(wire::tables.size()); ++ti) {
            const std::string table(wire::tables[size_t(ti)].name);
            for (int ri = 0; ri < 3; ++ri)
                for (int op = 0; op < 3; ++op) {
                    bool taken = true;
                    if (ri == 2)
                        taken = op == 0 ? salesmanInserts.count(table) > 0 : op == 1 && table == "customers";
                    QTest::addRow("%s %s by %s", table.c_str(), kOps[op], kRoles[ri])
                        << QString::fromStdString(table) << ri << op << taken;
                }
        }
    }
    void tableByRole() {
        QFETCH(QString, table);
        QFETCH(int, role);
        QFETCH(int, op);
        QFETCH(bool, taken);
        const std::string t = table.toStdString();
        const int n = caseNumber(wire::table(t) - wire::tables.data(), role, op);
        const std::string uid = caseUid(t, n);
        const Rows before = rows();
        const qint64 at = nowMs();
        Json changes;
        if (op == 0)
            changes = insertion(t, uid, n, at);
        else if (op == 1)
            changes = {{t, {edited(t, rowIn(before, t, uid), at)}}};
        else
            changes = {{t, {tombstone(uid, at)}}};
        const Json reply = push(tokens_[role], changes);
        const Json refused = rejectionOf(reply, t, uid);
        const Rows after = rows();
        const Json now = rowIn(after, t, uid);
        if (taken) {
            QVERIFY2(refused.is_null(), reply.dump().c_str());
            if (op == 2)
                QCOMPARE(now["deleted"], Json(1));
            else
                QCOMPARE(content(now).dump(), content(changes[t].back()).dump());
            return;
        }
        QVERIFY2(!refused.is_null(), reply.dump().c_str());
        // The server's row comes back when there is one, and stays as it was.
        const Json was = rowIn(before, t, uid);
        QCOMPARE(now.dump(), was.dump());
        if (was.is_null()) {
            QVERIFY(!refused.contains("row"));
            // Nothing to put back: he is told why, so his computer keeps it as refused.
            QVERIFY2(refused.value("reason", Json()).is_string(), refused.dump().c_str());
        } else {
            QCOMPARE(refused["row"].dump(), was.dump());
        }
    }

    // A salesman's day: a new customer, a credit sale to her with deposits charged and
    // empties back, her payment on account, her phone corrected, two empties returned
    // with part of the deposit. All taken; sent again unchanged (its answer lost) all
    // taken as they were, at no new version; and split as the app's batches split it,
    // lines in one request and their moves in the next, all taken too.
    void salesmansDay_data() {
        QTest::addColumn<int>("split");
        QTest::newRow("one request") << 0;
        QTest::newRow("lines and moves in two requests") << 1;
        QTest::newRow("sales, lines and moves in three requests") << 2;
    }
    void salesmansDay() {
        QFETCH(int, split);
        const int base = 0x70000 + 0x1000 * split;
        const auto u = [&](int i) { return uidOf(base + i); };
        const std::string day1 = "2026-03-0" + std::to_string(1 + split) + " 11:00:00";
        const std::string day2 = "2026-03-0" + std::to_string(1 + split) + " 12:30:00";
        const char* date = day1.c_str();
        const qint64 at = nowMs();
        const std::string cust = u(1), s = u(2);
        Json first = {
            {"customers", {customer(cust, at)}},
            {"sales", {sale(s, at, cust, date, 6000, 10000, 5000)}},
            // Two full out with their deposits; one empty of another size back.
            {"sale_items", {line(u(3), at, s, kType, 2, 0, 10000), line(u(4), at, s, kType2, 0, 1, 0)}},
            {"payments",
             {payment(u(5), at, cust, s, 5000, date), payment(u(6), at, cust, nullptr, 1000, date)}}};
        first["sale_items"][1]["amount"] = 0.0;
        // A walk-in sale of another hour, paid on the spot: its move's date is another.
        const char* date2 = day2.c_str();
        first["sales"].push_back(sale(u(14), at, nullptr, date2, 3000, 0, 3000));
        first["sale_items"].push_back(line(u(15), at, u(14), kType2, 1, 0, 0));
        first["payments"].push_back(payment(u(16), at, nullptr, u(14), 3000, date2));
        Json second = {{"stock_moves",
                        {stockMove(u(7), at, kType, date, -2, 0, "sale"),
                         stockMove(u(8), at, kType2, date, 0, 1, "sale")}},
                       {"held_moves", {heldMove(u(9), at, cust, date, 2, 10000, "sale")}}};
        second["held_moves"].push_back(heldMove(u(10), at, cust, date, -1, 0, "sale"));
        second["held_moves"][1]["type_uid"] = kType2;
        second["stock_moves"].push_back(stockMove(u(17), at, kType2, date2, -1, 0, "sale"));
        // Later that day (a minute on, beyond any jitter of the times' shift into the
        // server's clock): her phone, and two empties back with 6,000 of her deposit.
        const qint64 later = at + 60000;
        Json phone = customer(cust, later);
        phone["phone"] = "03215556667";
        Json third = {
            {"customers", {phone}},
            {"cylinder_returns", {cylReturn(u(11), later, cust, 2, 6000, "2026-03-03 09:00:00")}},
            {"stock_moves", {stockMove(u(12), later, kType, "2026-03-03 09:00:00", 0, 2, "return")}},
            {"held_moves", {heldMove(u(13), later, cust, "2026-03-03 09:00:00", -2, -6000, "return")}}};
        third["stock_moves"][0]["ref"] = "C12";
        std::vector<Json> pushes;
        if (split == 2) {
            const Json heads = {{"customers", first["customers"]}, {"sales", first["sales"]}};
            first.erase("customers");
            first.erase("sales");
            pushes = {heads, first, second, third};
        } else if (split == 1) {
            pushes = {first, second, third};
        } else {
            Json day = first;
            for (const auto& [table, list] : second.items()) day[table] = list;
            pushes = {day, third};
        }
        const QString sam = token(QStringLiteral("salesman"));
        for (const Json& p : pushes) {
            const Json reply = push(sam, p);
            QVERIFY2(reply["rejected"].empty(), reply.dump().c_str());
            // Its answer was lost: the same request again changes nothing.
            const Json again = push(sam, p);
            QCOMPARE(again["rejected"].dump(), std::string("[]"));
            QCOMPARE(again["version"], reply["version"]);
        }
        const Rows now = rows();
        for (const Json& p : pushes)
            for (const auto& [table, list] : p.items())
                for (const Json& r : list) {
                    const Json stored = rowIn(now, table, r["uid"].get<std::string>());
                    if (table == "customers" && r["phone"] != Json("03215556667")) continue;  // edited since
                    QCOMPARE(content(stored).dump(), content(r).dump());
                }
        QCOMPARE(rowIn(now, "customers", cust)["phone"], Json("03215556667"));
        QVERIFY(rowIn(now, "sales", s)["no"].is_number_integer());
    }

    // A salesman's return of empties sent apart from what it leans on: after the sale that
    // gave them, whose held moves come only in the return's request; after the shop had
    // set the customer's count lower, which his computer had not heard of yet; after
    // another return took the empties back already. Each is taken with its moves: the
    // customer page records a return whatever the customer holds.
    void salesmansReturnSplit_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("taken");
        QTest::newRow("sale's held moves in the return's request") << 0 << true;
        QTest::newRow("count set lower meanwhile") << 1 << true;
        QTest::newRow("the empties returned already") << 2 << true;
    }
    void salesmansReturnSplit() {
        QFETCH(int, before);
        QFETCH(bool, taken);
        const int base = 0xa0000 + 0x100 * before;
        const auto u = [&](int i) { return uidOf(base + i); };
        const std::string day = "2026-06-1" + std::to_string(before), sold = day + " 10:00:00",
                          back = day + " 16:00:00";
        const qint64 at = nowMs();
        const QString sam = token(QStringLiteral("salesman"));
        const std::string cust = u(1);
        // What the customer held, three cylinders with 15,000 deposit, and what his
        // computer had not yet heard of.
        Json known, meanwhile = Json::object();
        if (before == 0) {
            known = {{"customers", {customer(cust, at)}},
                     {"sales", {sale(u(2), at, cust, sold.c_str(), 9000, 15000, 0)}},
                     {"sale_items", {line(u(3), at, u(2), kType, 3, 0, 15000)}}};
            QCOMPARE(push(sam, known)["rejected"].dump(), std::string("[]"));
        } else {
            known = {{"customers", {customer(cust, at)}},
                     {"held_moves", {heldMove(u(2), at, cust, sold.c_str(), 3, 15000, "set")}}};
            QCOMPARE(push(tokens_[0], known)["rejected"].dump(), std::string("[]"));
            const char* shop = "2026-06-15 12:00:00";
            if (before == 1)
                meanwhile = {{"held_moves", {heldMove(u(3), at, cust, shop, -2, -10000, "set")}}};
            else
                meanwhile = {{"cylinder_returns", {cylReturn(u(3), at, cust, 2, 10000, shop)}},
                             {"stock_moves", {stockMove(u(4), at, kType, shop, 0, 2, "return")}},
                             {"held_moves", {heldMove(u(5), at, cust, shop, -2, -10000, "return")}}};
            QCOMPARE(push(tokens_[0], meanwhile)["rejected"].dump(), std::string("[]"));
        }
        // Two empties back with 10,000 of the deposit.
        Json ret = {{"cylinder_returns", {cylReturn(u(6), at, cust, 2, 10000, back.c_str())}},
                    {"stock_moves", {stockMove(u(7), at, kType, back.c_str(), 0, 2, "return")}},
                    {"held_moves", {heldMove(u(8), at, cust, back.c_str(), -2, -10000, "return")}}};
        if (before == 0) {
            ret["stock_moves"].push_back(stockMove(u(9), at, kType, sold.c_str(), -3, 0, "sale"));
            ret["held_moves"].push_back(heldMove(u(10), at, cust, sold.c_str(), 3, 15000, "sale"));
        }
        const Json reply = push(sam, ret);
        const Rows now = rows();
        for (const auto& [table, list] : ret.items())
            for (const Json& r : list) {
                const std::string uid = r["uid"].get<std::string>();
                if (taken) {
                    QVERIFY2(rejectionOf(reply, table, uid).is_null(), reply.dump().c_str());
                    QCOMPARE(content(rowIn(now, table, uid)).dump(), content(r).dump());
                } else {
                    QVERIFY2(!rejectionOf(reply, table, uid).is_null(), reply.dump().c_str());
                    QVERIFY(!rejectionOf(reply, table, uid).contains("row"));
                    QVERIFY(rowIn(now, table, uid).is_null());
                }
            }
    }

    // A salesman's lines and returns against what his app makes: requests sent in turn,
    // the first by the owner when `ownerFirst`; each row of his is taken as sent, or
    // refused with the reason `refused` names for its uid, without a row, and not stored.
    // A line only for his own sale whose lines are not all in, at count (or kilograms)
    // times price; a return whatever the customer holds; the moves only as they agree.
    void salesmansRows_data() {
        QTest::addColumn<bool>("ownerFirst");
        QTest::addColumn<Json>("requests");
        QTest::addColumn<Json>("refused");
        const qint64 at = nowMs();
        int base = 0xb0000;
        const auto next = [&] { base += 0x100; };
        const auto u = [&](int i) { return uidOf(base + i); };
        const auto at2 = [](Json row, const std::string& type) {
            row["type_uid"] = type;
            return row;
        };

        next();
        {
            const char* d = "2026-07-01 10:00:00";
            const std::string c = u(1), s = u(2);
            Json empties = line(u(4), at, s, kType2, 0, 1, 0);
            empties["amount"] = 0.0;
            QTest::newRow("his new sale over three requests")
                << false
                << Json{{{"customers", {customer(c, at)}}, {"sales", {sale(s, at, c, d, 6000, 10000, 0)}}},
                        {{"sale_items", {line(u(3), at, s, kType, 2, 0, 10000), empties}}},
                        {{"stock_moves",
                          {stockMove(u(5), at, kType, d, -2, 0, "sale"),
                           stockMove(u(6), at, kType2, d, 0, 1, "sale")}},
                         {"held_moves",
                          {heldMove(u(7), at, c, d, 2, 10000, "sale"),
                           at2(heldMove(u(8), at, c, d, -1, 0, "sale"), kType2)}}}}
                << Json::object();
        }
        next();
        {
            const char* d = "2026-07-02 10:00:00";
            const std::string c = u(1), s = u(2);
            Json gas = line(u(3), at, s, kType2, 0, 0, 0);
            gas["kg"] = 2.5;
            gas["price"] = 300.0;
            gas["amount"] = 750.0;
            Json gasMove = stockMove(u(4), at, kType2, d, 0, 0, "sale");
            gasMove["kg_delta"] = -2.5;
            QTest::newRow("loose gas at kilograms times price")
                << false
                << Json{{{"customers", {customer(c, at)}}, {"sales", {sale(s, at, c, d, 750, 0, 0)}}},
                        {{"sale_items", {gas}}, {"stock_moves", {gasMove}}}}
                << Json::object();
        }
        next();
        {
            const char* d = "2026-07-03 10:00:00";
            const std::string c = u(1), s = u(2);
            Json ten = line(u(3), at, s, kType, 10, 0, 0);
            ten["price"] = 3250.0;
            ten["amount"] = 3250.0;
            QTest::newRow("ten cylinders at the price of one")
                << false
                << Json{{{"customers", {customer(c, at)}}, {"sales", {sale(s, at, c, d, 3250, 0, 0)}}},
                        {{"sale_items", {ten}},
                         {"stock_moves", {stockMove(u(4), at, kType, d, -10, 0, "sale")}},
                         {"held_moves", {heldMove(u(5), at, c, d, 10, 0, "sale")}}}}
                << Json{{u(3), "FIGURES"}, {u(4), "NO_DOCUMENT"}, {u(5), "NO_DOCUMENT"}};
        }
        next();
        {
            const char* d = "2026-07-04 10:00:00";
            const std::string c = u(1), s = u(2);
            Json more = line(u(4), at, s, kType, 5, 0, 0);
            more["price"] = 0.0;
            more["amount"] = 0.0;
            QTest::newRow("a line more on his complete sale")
                << false
                << Json{{{"customers", {customer(c, at)}},
                         {"sales", {sale(s, at, c, d, 3000, 0, 0)}},
                         {"sale_items", {line(u(3), at, s, kType, 1, 0, 0)}}},
                        {{"sale_items", {more}},
                         {"stock_moves", {stockMove(u(5), at, kType, d, -5, 0, "sale")}},
                         {"held_moves", {heldMove(u(6), at, c, d, 5, 0, "sale")}}}}
                << Json{{u(4), "SALE_CLOSED"}, {u(5), "NO_DOCUMENT"}, {u(6), "NO_DOCUMENT"}};
        }
        next();
        {
            const char* d = "2026-07-05 10:00:00";
            const std::string c = u(1), s = u(2);
            QTest::newRow("a line on the owner's sale still without its lines")
                << true
                << Json{{{"customers", {customer(c, at)}}, {"sales", {sale(s, at, c, d, 3000, 0, 0)}}},
                        {{"sale_items", {line(u(3), at, s, kType, 1, 0, 0)}},
                         {"stock_moves", {stockMove(u(4), at, kType, d, -1, 0, "sale")}}}}
                << Json{{u(3), "SALE_CLOSED"}, {u(4), "NO_DOCUMENT"}};
        }
        next();
        {
            // The owner's bill of a month ago, whole; a thousand full out on it at no price,
            // with the moves such a line would bring.
            const char* d = "2026-07-09 10:00:00";
            const std::string c = u(1), s = u(2);
            const qint64 month = at - 30LL * 86400000;
            Json free = line(u(6), at, s, kType, 1000, 0, 0);
            free["price"] = 0.0;
            free["amount"] = 0.0;
            QTest::newRow("1,000 free cylinders on the owner's old bill")
                << true
                << Json{{{"customers", {customer(c, month)}},
                         {"sales", {sale(s, month, c, d, 3000, 0, 3000)}},
                         {"sale_items", {line(u(3), month, s, kType, 1, 0, 0)}},
                         {"payments", {payment(u(9), month, c, s, 3000, d)}},
                         {"stock_moves", {stockMove(u(4), month, kType, d, -1, 0, "sale")}},
                         {"held_moves", {heldMove(u(5), month, c, d, 1, 0, "sale")}}},
                        {{"sale_items", {free}},
                         {"stock_moves", {stockMove(u(7), at, kType, d, -1000, 0, "sale")}},
                         {"held_moves", {heldMove(u(8), at, c, d, 1000, 0, "sale")}}}}
                << Json{{u(6), "SALE_CLOSED"}, {u(7), "NO_DOCUMENT"}, {u(8), "NO_DOCUMENT"}};
        }
        next();
        {
            const char* d = "2026-07-06 10:00:00";
            const std::string c = u(1);
            QTest::newRow("a return of more than held")
                << false
                << Json{{{"customers", {customer(c, at)}},
                         {"cylinder_returns", {cylReturn(u(2), at, c, 3, 0, d)}},
                         {"stock_moves", {stockMove(u(3), at, kType, d, 0, 3, "return")}},
                         {"held_moves", {heldMove(u(4), at, c, d, -3, 0, "return")}}}}
                << Json::object();
        }
        next();
        {
            const char* d = "2026-07-07 10:00:00";
            const std::string c = u(1);
            QTest::newRow("a refund with no deposit held")
                << false
                << Json{{{"customers", {customer(c, at)}},
                         {"cylinder_returns", {cylReturn(u(2), at, c, 0, 5000, d)}},
                         {"held_moves", {heldMove(u(3), at, c, d, 0, -5000, "return")}}}}
                << Json::object();
        }
        next();
        {
            const char* d = "2026-07-08 10:00:00";
            const std::string c = u(1);
            QTest::newRow("a return whose stock move is not its own")
                << false
                << Json{{{"customers", {customer(c, at)}},
                         {"cylinder_returns", {cylReturn(u(2), at, c, 2, 0, d)}},
                         {"stock_moves", {stockMove(u(3), at, kType, d, 0, 20, "return")}},
                         {"held_moves", {heldMove(u(4), at, c, d, -2, 0, "return")}}}}
                << Json{{u(3), "NO_DOCUMENT"}};
        }
    }
    void salesmansRows() {
        QFETCH(bool, ownerFirst);
        QFETCH(Json, requests);
        QFETCH(Json, refused);
        const QString sam = token(QStringLiteral("salesman"));
        std::vector<Json> replies;
        for (size_t i = 0; i < requests.size(); ++i) {
            replies.push_back(push(i == 0 && ownerFirst ? tokens_[0] : sam, requests[i]));
            // What the cases' later requests lean on goes in whole.
            if (i == 0 && requests.size() > 1) QCOMPARE(replies.back()["rejected"].dump(), std::string("[]"));
        }
        const Rows now = rows();
        for (size_t i = 0; i < requests.size(); ++i)
            for (const auto& [table, list] : requests[i].items())
                for (const Json& r : list) {
                    const std::string uid = r["uid"].get<std::string>();
                    const Json rejection = rejectionOf(replies[i], table, uid);
                    if (!refused.contains(uid)) {
                        QVERIFY2(rejection.is_null(), replies[i].dump().c_str());
                        QCOMPARE(content(rowIn(now, table, uid)).dump(), content(r).dump());
                        continue;
                    }
                    QVERIFY2(!rejection.is_null(), (table + " " + replies[i].dump()).c_str());
                    QVERIFY(!rejection.contains("row"));
                    QCOMPARE(rejection.value("reason", Json()), refused[uid]);
                    QVERIFY(rowIn(now, table, uid).is_null());
                }
    }

    // What a salesman's altered client sent: each comes back, with the server's row when
    // there is one, and none of the owner's rows changes.
    void salesmansAttacks_data() {
        QTest::addColumn<Json>("changes");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("uid");
        const qint64 at = nowMs() + 1000;
        const auto q = [](const std::string& s) { return QString::fromStdString(s); };
        const auto edit = [&](Json row, const char* member, const Json& value) {
            row[member] = value;
            return row;
        };
        const Json voided =
            edit(edit(sale(kSale, at, kCust, kSaleDate, 3000, 5000, 123.5), "total", 0.0), "paid", 0.0);
        QTest::newRow("numbered sale voided")
            << Json{{"sales", {edit(voided, "subtotal", 0.0)}}} << "sales" << q(kSale);
        QTest::newRow("payment cut to 1")
            << Json{{"payments", {edit(payment(kPay, at, kCust, kSale, 123.5, kSaleDate), "amount", 1.0)}}}
            << "payments" << q(kPay);
        QTest::newRow("sale line's price 1")
            << Json{{"sale_items", {edit(line(kLine, at, kSale, kType, 1, 0, 5000), "price", 1.0)}}}
            << "sale_items" << q(kLine);
        QTest::newRow("opening balance -50,000 and archived")
            << Json{{"customers", {edit(customer(kCust, at, -50000), "active", 0)}}} << "customers"
            << q(kCust);
        QTest::newRow("stock move changed")
            << Json{{"stock_moves", {stockMove(kMove, at, kType, "2026-01-01 09:00:00", 1000, 0, "adjust")}}}
            << "stock_moves" << q(kMove);
        QTest::newRow("new +1,000 full move")
            << Json{{"stock_moves", {stockMove(uidOf(0x80001), at, kType, kSaleDate, 1000, 0, "adjust")}}}
            << "stock_moves" << q(uidOf(0x80001));
        QTest::newRow("new +1,000 full move named a sale's")
            << Json{{"stock_moves", {stockMove(uidOf(0x80002), at, kType, kSaleDate, 1000, 0, "sale")}}}
            << "stock_moves" << q(uidOf(0x80002));
        QTest::newRow("the owner's sale move again")
            << Json{{"stock_moves", {stockMove(uidOf(0x80003), at, kType, kSaleDate, -1, 0, "sale")}}}
            << "stock_moves" << q(uidOf(0x80003));
        QTest::newRow("held move changed")
            << Json{{"held_moves", {heldMove(kHeld, at, kCust, "2026-01-01 09:00:00", 50, 25000, "set")}}}
            << "held_moves" << q(kHeld);
        QTest::newRow("return of nothing")
            << Json{{"cylinder_returns", {cylReturn(uidOf(0x80004), at, kCust, 0, 0, "2026-04-01 10:00:00")}}}
            << "cylinder_returns" << q(uidOf(0x80004));
        const std::string ghost = uidOf(0x8ffff);
        QTest::newRow("stock move of a type that does not exist")
            << Json{{"stock_moves", {stockMove(uidOf(0x80006), at, ghost, kSaleDate, -1, 0, "sale")}}}
            << "stock_moves" << q(uidOf(0x80006));
        QTest::newRow("sale line of a type that does not exist")
            << Json{{"sale_items", {line(uidOf(0x80007), at, kSale, ghost, 0, 1, 0)}}} << "sale_items"
            << q(uidOf(0x80007));
        QTest::newRow("line slipped into the owner's sale")
            << Json{{"sale_items", {line(uidOf(0x80008), at, kSale, kType, 1, 0, 0)}}} << "sale_items"
            << q(uidOf(0x80008));
        QTest::newRow("second payment of the owner's sale")
            << Json{{"payments", {payment(uidOf(0x80009), at, kCust, kSale, 123.5, kSaleDate)}}} << "payments"
            << q(uidOf(0x80009));
        QTest::newRow("payment below zero")
            << Json{{"payments", {payment(uidOf(0x8000a), at, kCust, nullptr, -5000, kSaleDate)}}}
            << "payments" << q(uidOf(0x8000a));
        QTest::newRow("sale whose total is not its figures'")
            << Json{{"sales",
                     {edit(sale(uidOf(0x8000b), at, kCust, "2026-04-02 10:00:00", 3000, 0, 0), "total",
                           90000.0)}}}
            << "sales" << q(uidOf(0x8000b));
        QTest::newRow("special price")
            << Json{{"customer_prices", {anyRow("customer_prices", kCust + kType, at)}}} << "customer_prices"
            << q(kCust + kType);
        QTest::newRow("customer deleted")
            << Json{{"customers", {tombstone(kCust, at)}}} << "customers" << q(kCust);
    }
    void salesmansAttacks() {
        QFETCH(Json, changes);
        QFETCH(QString, table);
        QFETCH(QString, uid);
        const Rows before = rows();
        const Json reply = push(token(QStringLiteral("salesman")), changes);
        const Json refused = rejectionOf(reply, table.toStdString(), uid.toStdString());
        QVERIFY2(!refused.is_null(), reply.dump().c_str());
        const Json was = rowIn(before, table.toStdString(), uid.toStdString());
        if (was.is_null()) {
            QVERIFY(!refused.contains("row"));
            QVERIFY2(refused.value("reason", Json()).is_string(), refused.dump().c_str());
        } else {
            QCOMPARE(refused["row"].dump(), was.dump());
        }
        const Rows after = rows();
        for (const auto& [t, list] : after) {
            QCOMPARE(list.size(), before.count(t) ? before.at(t).size() : size_t(0));
            for (const auto& [u, row] : list)
                QVERIFY2(rowIn(before, t, u) == row, (t + " " + u + " " + row.dump()).c_str());
        }
        // No placeholder of a type nobody has.
        QVERIFY(rowIn(after, "cylinder_types", uidOf(0x8ffff)).is_null());
    }

    // A salesman's payment whose sale was deleted meanwhile: his app sends it again
    // without the link (its copy of the parent is gone), which is no edit and is taken as
    // it was; with its amount changed as well it comes back with the server's row. (A
    // customer is not deleted while his records are live, so his link is not lost so.)
    void salesmansRowAfterItsParentWentAway() {
        const QString sam = token(QStringLiteral("salesman"));
        const qint64 at = nowMs();
        const std::string cust = uidOf(0x91001), s = uidOf(0x91002), pay = uidOf(0x91003);
        const char* date = "2026-05-01 10:00:00";
        const Json paid = payment(pay, at, cust, s, 3000, date);
        QCOMPARE(push(sam, {{"customers", {customer(cust, at)}},
                            {"sales", {sale(s, at, cust, date, 3000, 0, 3000)}},
                            {"payments", {paid}}})["rejected"]
                     .dump(),
                 std::string("[]"));
        QCOMPARE(push(tokens_[0], {{"sales", {tombstone(s, at + 60000)}}})["rejected"].dump(), std::string("[]"));
        const Rows before = rows();
        Json again = paid;
        again["sale_uid"] = nullptr;
        const Json reply = push(sam, {{"payments", {again}}});
        QCOMPARE(reply["rejected"].dump(), std::string("[]"));
        QCOMPARE(rowIn(rows(), "payments", pay).dump(), rowIn(before, "payments", pay).dump());
        again["amount"] = 1.0;
        const Json refused = rejectionOf(push(sam, {{"payments", {again}}}), "payments", pay);
        QCOMPARE(refused["row"].dump(), rowIn(before, "payments", pay).dump());
    }

    // A login removed and the next one added: the new one has an id never given before,
    // and so is not the maker of the removed one's open sale, nor may add its lines.
    void removedLoginsIdNotGivenAgain() {
        const qint64 at = nowMs();
        const QString gone = addUser("salesman");
        QVERIFY(!gone.isEmpty());
        const qint64 goneId =
            await(ApiClient(server_.base(), gone).get(QStringLiteral("/auth/me")))["user"]["id"].get<qint64>();
        const std::string cust = uidOf(0x92001), s = uidOf(0x92002), item = uidOf(0x92003);
        QCOMPARE(push(gone, {{"customers", {customer(cust, at)}},
                             {"sales", {sale(s, at, cust, "2026-05-02 10:00:00", 3000, 0, 0)}}})["rejected"]
                     .dump(),
                 std::string("[]"));
        await(ApiClient(server_.base(), gone)
                  .post(QStringLiteral("/auth/delete-account"), Json{{"password", "userpass"}, {"confirm", "DELETE"}}));

        const QString next = addUser("salesman");
        QVERIFY(!next.isEmpty());
        const qint64 nextId =
            await(ApiClient(server_.base(), next).get(QStringLiteral("/auth/me")))["user"]["id"].get<qint64>();
        QVERIFY2(nextId > goneId, qPrintable(QStringLiteral("%1 after %2").arg(nextId).arg(goneId)));
        const Json refused =
            rejectionOf(push(next, {{"sale_items", {line(item, at, s, kType, 1, 0, 0)}}}), "sale_items", item);
        QVERIFY2(!refused.is_null(), "the removed login's sale took the new login's line");
        QCOMPARE(refused.value("reason", Json()), Json("SALE_CLOSED"));
        QVERIFY(rowIn(rows(), "sale_items", item).is_null());
    }

    // A salesman's customers: a new one is taken without the balance or archiving his
    // client sent, and he gets the row as taken; an edit of the phone that also archives
    // keeps the phone and not the archiving; an edit of nothing but the balance is refused.
    void salesmansCustomers() {
        const QString sam = token(QStringLiteral("salesman"));
        const qint64 at = nowMs() + 2000;
        const std::string fresh = uidOf(0x90001);
        Json sent = customer(fresh, at, 700);
        sent["active"] = 0;
        Json reply = push(sam, {{"customers", {sent}}});
        Json back = rejectionOf(reply, "customers", fresh);
        QCOMPARE(back["row"]["opening_balance"], Json(0.0));
        QCOMPARE(back["row"]["active"], Json(1));
        QCOMPARE(back["row"]["name"], sent["name"]);
        QCOMPARE(rowIn(rows(), "customers", fresh).dump(), back["row"].dump());

        const std::string owners = uidOf(0x90002);
        push(tokens_[0], {{"customers", {customer(owners, at - 1000, 300)}}});
        Json edit = customer(owners, at, 0);
        edit["phone"] = "03334445556";
        edit["active"] = 0;
        reply = push(sam, {{"customers", {edit}}});
        back = rejectionOf(reply, "customers", owners);
        QCOMPARE(back["row"]["phone"], Json("03334445556"));
        QCOMPARE(back["row"]["opening_balance"], Json(300.0));
        QCOMPARE(back["row"]["active"], Json(1));
        QCOMPARE(rowIn(rows(), "customers", owners).dump(), back["row"].dump());
    }

    // A salesman's sale still open (its lines to come in his next request) when the
    // owner uploads the shop his computer holds: the sale stays his, and his next line
    // is taken, after a replace and after a merge alike.
    void salesmansOpenSaleAfterAnUpload_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("unnumbered");  // the upload's documents without their numbers
        QTest::newRow("replace") << QStringLiteral("replace") << 0 << false;
        QTest::newRow("merge") << QStringLiteral("merge") << 1 << false;
        QTest::newRow("replace, unnumbered") << QStringLiteral("replace") << 2 << true;
        QTest::newRow("merge, unnumbered") << QStringLiteral("merge") << 3 << true;
    }
    void salesmansOpenSaleAfterAnUpload() {
        QFETCH(QString, mode);
        QFETCH(int, n);
        QFETCH(bool, unnumbered);
        const QString sam = token(QStringLiteral("salesman"));
        const qint64 at = nowMs();
        const std::string cust = uidOf(0x93001 + n * 16), s = uidOf(0x93002 + n * 16),
                          first = uidOf(0x93003 + n * 16), second = uidOf(0x93004 + n * 16);
        const char* date = "2026-05-03 10:00:00";
        QCOMPARE(push(sam, {{"customers", {customer(cust, at)}},
                            {"sales", {sale(s, at, cust, date, 6000, 0, 0)}},
                            {"sale_items", {line(first, at, s, kType, 1, 0, 0)}}})["rejected"]
                     .dump(),
                 std::string("[]"));

        // The owner's computer uploads every live row the shop has, the open sale among them.
        Json tables = Json::object();
        for (const wire::Table& t : wire::tables) tables[std::string(t.name)] = Json::array();
        for (const auto& [table, byUid] : rows())
            for (const auto& [uid, r] : byUid) {
                if (r.value("deleted", 0) != 0) continue;
                Json row = r;
                row.erase("deleted");
                if (unnumbered && row.contains("no")) row["no"] = nullptr;
                tables[table].push_back(row);
            }
        QVERIFY(!tables["sales"].empty());
        const Json snap = {
            {"format", "tankora-data"},
            {"schema", 1},
            {"exported_at",
             QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString()},
            {"shop",
             {{"name", "S"},
              {"owner_name", "O"},
              {"phone", "03001112223"},
              {"address", ""},
              {"currency", "Rs"},
              {"receipt_note", ""},
              {"profile_updated_at", at}}},
            {"tables", tables}};
        await(ApiClient(server_.base(), tokens_[0])
                  .post(QStringLiteral("/sync/import"), Json{{"mode", mode.toStdString()}, {"data", snap}}));
        QVERIFY(!rowIn(rows(), "sales", s).is_null());

        const Json reply = push(sam, {{"sale_items", {line(second, at + 1000, s, kType2, 1, 0, 0)}}});
        QCOMPARE(reply["rejected"].dump(), std::string("[]"));
        QVERIFY(!rowIn(rows(), "sale_items", second).is_null());
    }
};

TANKORA_TEST_MAIN(TstSyncRoles)
#include "tst_sync_roles.moc"
