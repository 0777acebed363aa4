// Suppliers and what the shop owes them: the list and one supplier with computed
// balances, saving, deleting or archiving, payments on account and the ledger.
//
// A balance is opening balance + purchase totals - supplier payments (those made with a
// purchase included); it is computed by every query and never stored.
#include <algorithm>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/repo.h"
#include "data/repo_internal.h"
#include "data/repo_sql.h"

namespace tankora {

using namespace repo_detail;
using namespace repo_sql;

namespace {

// Every supplier query starts from this text and appends its own WHERE, so the trailing space
// matters; IFNULL turns a missing sum into 0, and a supplier with opening 100, purchases of 250
// and 50 and payments of 120 gets balance 100 + 300 - 120 = 280.
constexpr const char* kSupplierSelect =
    "SELECT s.*, s.opening_balance"
    " + IFNULL((SELECT SUM(p.total) FROM purchases p WHERE p.supplier_id = s.id), 0)"
    " - IFNULL((SELECT SUM(sp.amount) FROM supplier_payments sp WHERE sp.supplier_id = s.id), 0)"
    " AS balance FROM suppliers s ";

// Ledger lines of one date: purchase before payment.
int kindRank(const QString& kind) {
    // Used only as the last key of the ledger sort: opening 0, purchase 1, and any other kind (the
    // payments) 2.
    if (kind == QLatin1String("opening")) return 0;
    if (kind == QLatin1String("purchase")) return 1;
    return 2;
}

}  // namespace

// Only active suppliers are listed, so an archived one drops out here; names compare without case
// and the id breaks ties between equal names, keeping the order fixed.
QList<Supplier> Repo::suppliers() {
    QList<Supplier> out;
    for (const Row& r :
         rows(db(), std::string(kSupplierSelect) + "WHERE s.active = 1 ORDER BY s.name COLLATE NOCASE, s.id"))
        out.append(Supplier::fromMap(r));
    return out;
}

std::optional<Supplier> Repo::supplier(qint64 supplierId) {
    // No active filter here, so an archived supplier is still found; supplierLedger depends on
    // that to show its history.
    const auto r = firstRow(db(), std::string(kSupplierSelect) + "WHERE s.id = ?", {supplierId});
    if (!r) return std::nullopt;
    return Supplier::fromMap(*r);
}

qint64 Repo::saveSupplier(const Supplier& s, const QString& uid) {
    checkNumbers({}, {s.openingBalance});
    // A supplier without an id is new: it gets a uid from uidOr and a created_at stamp, and
    // writeDoc returns the id of the inserted row.
    if (!s.id) {
        const QString supplierUid = uidOr(uid);
        DbColumns cols = s.toMap();
        put(cols, "created_at", now());
        put(cols, "uid", supplierUid);
        return writeDoc("suppliers", supplierUid,
                        [&](SQLite::Database& ex) -> qint64 { return insert(ex, "suppliers", cols); });
    }
    // An update writes the columns of toMap only, so created_at and uid keep their stored values;
    // write gets the update together with a rowHolds check on the same columns and id.
    const qint64 id = *s.id;
    const DbColumns cols = s.toMap();
    write([&](SQLite::Database& ex) { updateById(ex, "suppliers", cols, id); },
          [&](SQLite::Database& ex) { return rowHolds(ex, "suppliers", id, cols); });
    return id;
}

bool Repo::deleteSupplier(qint64 supplierId) {
    // One transaction for the test and the delete: a purchase saved in between would
    // otherwise point at a supplier that no longer exists.
    bool deleted = false;
    return write(
        [&](SQLite::Database& tx) {
            // Reset on each call of the lambda, so a value left by an earlier call never reaches
            // deletedOrArchived.
            deleted = false;
            // Both subqueries use ?1, so the one bound id serves them both.
            const auto r = firstRow(tx,
                                    "SELECT (SELECT COUNT(*) FROM purchases WHERE supplier_id = ?1)"
                                    " + (SELECT COUNT(*) FROM supplier_payments WHERE supplier_id = ?1) AS n",
                                    {supplierId});
            // A supplier with, say, 3 purchases and no payments gets n = 3 and is only archived:
            // the row stays, so its purchases and ledger still resolve, but suppliers() no longer
            // lists it.
            if (r && r->integer("n") > 0) {
                exec(tx, "UPDATE suppliers SET active = 0 WHERE id = ?", {supplierId});
                return false;
            }
            // Reached only when no purchase and no payment names the supplier.
            exec(tx, "DELETE FROM suppliers WHERE id = ?", {supplierId});
            deleted = true;
            return true;
        },
        [&](SQLite::Database& ex) { return deletedOrArchived(ex, "suppliers", supplierId, deleted); });
}

qint64 Repo::addSupplierPayment(qint64 supplierId, double amount, const QString& method,
                                const QDateTime& date, const QString& uid) {
    // The payment's date goes through fmt::toDb, while created_at is the moment of saving.
    checkNumbers({}, {amount});
    const QString day = fmt::toDb(date);
    const QString at = now();
    const QString paymentUid = uidOr(uid);
    return writeDoc("supplier_payments", paymentUid, [&](SQLite::Database& ex) -> qint64 {
        // Checked inside the same write call as the insert, not before it.
        requireSupplier(ex, supplierId);
        // purchase_id stays NULL, which makes this a payment on account: the ledger shows it
        // without a purchase reference and with its own id.
        return insert(ex, "supplier_payments",
                      {{"supplier_id", supplierId},
                       {"purchase_id", DbValue()},
                       {"date", day},
                       {"amount", amount},
                       {"method", method},
                       {"note", QString()},
                       {"created_at", at},
                       {"uid", paymentUid}});
    });
}

// An unknown supplier gives an empty list, not a list holding only the opening line.
QList<LedgerEntry> Repo::supplierLedger(qint64 supplierId) {
    const std::optional<Supplier> s = supplier(supplierId);
    if (!s) return {};
    SQLite::Database& d = db();

    QList<LedgerEntry> lines;
    LedgerEntry opening;
    opening.date = QStringLiteral("0000");
    opening.kind = QStringLiteral("opening");
    // The sign picks the side: opening 150 gives debit 150, opening -40 gives credit 40, and
    // opening 0 still adds a line with both 0.
    opening.debit = s->openingBalance > 0 ? s->openingBalance : 0;
    opening.credit = s->openingBalance < 0 ? -s->openingBalance : 0;
    lines.append(opening);

    // Read in id order, so lines of one kind and one date keep the order they were made.
    for (const Row& r :
         rows(d,
              "SELECT p.id, p.no, p.date, p.total, IFNULL((SELECT GROUP_CONCAT(x, ', ') FROM ("
              "SELECT i.qty || ' x ' || IFNULL(t.name, '') AS x FROM purchase_items i "
              "LEFT JOIN cylinder_types t ON t.id = i.type_id WHERE i.purchase_id = p.id AND i.qty > 0 "
              "ORDER BY i.id)), '') AS items_text FROM purchases p WHERE p.supplier_id = ? ORDER BY p.id",
              {supplierId})) {
        LedgerEntry e;
        e.date = r.text("date");
        e.kind = QStringLiteral("purchase");
        e.ref = fmt::docRef(QStringLiteral("P"), r.intOrNull("no"));
        e.detail = r.text("items_text");
        e.debit = r.num("total");
        e.id = r.integer("id");
        lines.append(e);
    }
    for (const Row& r :
         rows(d,
              "SELECT sp.id, sp.purchase_id, sp.date, sp.amount, sp.method, p.no AS purchase_no "
              "FROM supplier_payments sp LEFT JOIN purchases p ON p.id = sp.purchase_id "
              "WHERE sp.supplier_id = ? ORDER BY sp.id",
              {supplierId})) {
        // A payment tied to a purchase is referenced by that purchase's number and gets no id;
        // only a payment on account carries its id.
        const bool tied = !r.isNull("purchase_id");
        QString method = r.text("method");
        // A payment saved with no method is labelled as cash.
        if (method.isEmpty()) method = QStringLiteral("cash");
        LedgerEntry e;
        e.date = r.text("date");
        e.kind = QStringLiteral("payment");
        e.ref = tied ? fmt::docRef(QStringLiteral("P"), r.intOrNull("purchase_no")) : QString();
        e.detail = fmt::methodLabel(method);
        e.credit = r.num("amount");
        if (!tied) e.id = r.integer("id");
        lines.append(e);
    }

    // The opening line first (its "0000" sorts before every date anyway), then by date
    // text; on one date a purchase before a payment.
    std::stable_sort(lines.begin(), lines.end(), [](const LedgerEntry& a, const LedgerEntry& b) {
        const bool ao = a.kind == QLatin1String("opening");
        const bool bo = b.kind == QLatin1String("opening");
        if (ao != bo) return ao;
        if (a.date != b.date) return a.date < b.date;
        return kindRank(a.kind) < kindRank(b.kind);
    });
    // With opening 100, a purchase of 300 and a payment of 250 the balances run 100, 400, 150; the
    // last equals the balance column of kSupplierSelect, as both sum the same rows.
    double running = 0;
    for (LedgerEntry& e : lines) {
        running += e.debit - e.credit;
        e.balance = running;
    }
    return lines;
}

}  // namespace tankora
