// Purchases: recording one (stock in, empties out, purchase prices, the payment made on
// the spot), undoing one, and reading them back for the list and the detail.
//
// Amounts are stored unrounded (quantity x price); each counter change is paired with a
// stock move of the same deltas in the same transaction.
#include "core/fmt.h"
#include "core/strings.h"
#include "data/repo.h"
#include "data/repo_internal.h"
#include "data/repo_sql.h"

namespace tankora {

using namespace repo_detail;
using namespace repo_sql;

namespace {

const QString kPurchase = QStringLiteral("purchase");

// The columns of the purchase list and detail; items_text leaves empties-only lines out.
constexpr const char* kPurchaseSelect =
    "SELECT p.id, p.no, p.date, p.total, p.paid, p.note, IFNULL(s.name, '') AS supplier_name, "
    "IFNULL((SELECT GROUP_CONCAT(x, ', ') FROM (SELECT i.qty || ' x ' || IFNULL(t.name, '') AS x "
    "FROM purchase_items i LEFT JOIN cylinder_types t ON t.id = i.type_id "
    "WHERE i.purchase_id = p.id AND i.qty > 0 ORDER BY i.id)), '') AS items_text "
    "FROM purchases p LEFT JOIN suppliers s ON s.id = p.supplier_id ";

QString refOf(const std::optional<qint64>& no) {
    return no ? fmt::purchaseNo(*no) : QString();
}

}  // namespace

qint64 Repo::createPurchase(const QDateTime& date, const QList<PurchaseLine>& lines, const QString& method,
                            const QString& note, std::optional<qint64> supplierId, double paidNow,
                            const QString& uid) {
    for (const PurchaseLine& l : lines) checkNumbers({l.qty, l.emptySent}, {l.price});
    checkNumbers({}, {paidNow});
    const QString day = fmt::toDb(date);
    const QString at = now();
    QList<PurchaseLine> kept;
    double total = 0;
    for (const PurchaseLine& l : lines) {
        if (l.qty < 1 && l.emptySent < 1) continue;
        kept.append(l);
        total += double(l.qty) * l.price;
    }
    // The picker's "no supplier" entry carries id -1; it names no supplier row.
    if (supplierId && *supplierId <= 0) supplierId.reset();
    const QString purchaseUid = uidOr(uid);

    return writeDoc("purchases", purchaseUid, [&](SQLite::Database& tx) -> qint64 {
        // A supplier deleted or archived since the screen loaded would be owed money that
        // no supplier row shows; a type hidden meanwhile would take stock no list shows.
        if (supplierId) requireSupplier(tx, *supplierId);
        for (const PurchaseLine& l : kept) {
            const Row t = requireType(tx, l.type.id, l.type.name);
            // Only cylinders are bought: counters on a loose-gas type would be stock that
            // no screen shows and no sale can take.
            if (t.text("unit") == QLatin1String("kg"))
                throw RepoError(strings::t("type_only_gas", {{"name", t.text("name")}}));
        }
        const qint64 id = insert(tx, "purchases",
                                 {{"supplier_id", orNull(supplierId)},
                                  {"date", day},
                                  {"total", total},
                                  {"paid", paidNow},
                                  {"note", note.trimmed()},
                                  {"created_at", at},
                                  {"uid", purchaseUid}});
        number(tx, "purchases", id);
        const QString ref = refOf(docNo(tx, "purchases", id));

        for (const PurchaseLine& l : kept) {
            // The price to compare with is the one stored now, not the one the screen
            // loaded: an edit on the prices screen since then, or an earlier line of the
            // same type, would otherwise log a wrong old price or skip a change.
            const Row t = requireType(tx, l.type.id, l.type.name);
            const qint64 typeId = *l.type.id;
            const double stored = t.num("purchase_price");

            insert(tx, "purchase_items",
                   {{"purchase_id", id},
                    {"type_id", typeId},
                    {"qty", l.qty},
                    {"empty_sent", l.emptySent},
                    {"price", l.price},
                    {"amount", double(l.qty) * l.price}});
            exec(tx,
                 "UPDATE cylinder_types SET full_qty = full_qty + ?, empty_qty = empty_qty - ? WHERE id = ?",
                 {l.qty, l.emptySent, typeId});
            move(tx, typeId, l.qty, -l.emptySent, kPurchase, day, ref);
            if (l.qty > 0 && l.price > 0 && l.price != stored) {
                exec(tx, "UPDATE cylinder_types SET purchase_price = ? WHERE id = ?", {l.price, typeId});
                logPrice(tx, typeId, kPurchase, day, stored, l.price, ref);
            }
        }

        if (paidNow > 0)
            insert(tx, "supplier_payments",
                   {{"supplier_id", orNull(supplierId)},
                    {"purchase_id", id},
                    {"date", day},
                    {"amount", paidNow},
                    {"method", method},
                    {"note", QString()},
                    {"created_at", at}});
        return id;
    });
}

void Repo::deletePurchase(qint64 purchaseId) {
    const QString at = now();
    write([&](SQLite::Database& tx) {
        const auto head = firstRow(tx, "SELECT no FROM purchases WHERE id = ?", {purchaseId});
        if (!head) return;
        const QString ref = refOf(head->intOrNull("no"));

        const std::vector<Row> items =
            rows(tx, "SELECT type_id, qty, empty_sent FROM purchase_items WHERE purchase_id = ? ORDER BY id",
                 {purchaseId});
        for (const Row& i : items) {
            const qint64 typeId = i.integer("type_id");
            const qint64 qty = i.integer("qty");
            const qint64 emptySent = i.integer("empty_sent");
            exec(tx,
                 "UPDATE cylinder_types SET full_qty = full_qty - ?, empty_qty = empty_qty + ? WHERE id = ?",
                 {qty, emptySent, typeId});
            move(tx, typeId, -qty, emptySent, QStringLiteral("purchase_del"), at, ref);
        }
        // Only the payment made with the purchase; later payments on account stay.
        exec(tx, "DELETE FROM supplier_payments WHERE purchase_id = ?", {purchaseId});
        exec(tx, "DELETE FROM purchase_items WHERE purchase_id = ?", {purchaseId});
        exec(tx, "DELETE FROM purchases WHERE id = ?", {purchaseId});
    }, [&](SQLite::Database& ex) { return !firstRow(ex, "SELECT 1 FROM purchases WHERE id = ?", {purchaseId}); });
}

QList<Purchase> Repo::purchases(const QString& from, const QString& to, int limit) {
    QList<Purchase> out;
    for (const Row& r : rows(db(),
                             std::string(kPurchaseSelect) +
                                 "WHERE p.date >= ? AND p.date < ? ORDER BY p.date DESC, p.id DESC LIMIT ?",
                             {from, to, qint64(limit)}))
        out.append(Purchase::fromMap(r));
    return out;
}

PurchaseTotals Repo::purchaseTotals(const QString& from, const QString& to) {
    const auto r =
        firstRow(db(),
                 "SELECT COUNT(*) AS n, IFNULL(SUM(total), 0) AS total, IFNULL(SUM(paid), 0) AS paid "
                 "FROM purchases WHERE date >= ? AND date < ?",
                 {from, to});
    PurchaseTotals t;
    if (r) {
        t.count = r->integer("n");
        t.total = r->num("total");
        t.paid = r->num("paid");
    }
    return t;
}

std::optional<Purchase> Repo::purchase(qint64 purchaseId) {
    SQLite::Database& d = db();
    const auto head = firstRow(d, std::string(kPurchaseSelect) + "WHERE p.id = ?", {purchaseId});
    if (!head) return std::nullopt;
    Purchase p = Purchase::fromMap(*head);
    for (const Row& r : rows(d,
                             "SELECT IFNULL(t.name, '') AS type_name, i.qty, i.empty_sent, i.price, i.amount "
                             "FROM purchase_items i LEFT JOIN cylinder_types t ON t.id = i.type_id "
                             "WHERE i.purchase_id = ? ORDER BY i.id",
                             {purchaseId}))
        p.items.append(PurchaseItem::fromMap(r));
    return p;
}

}  // namespace tankora
