// The customer ledger: the opening balance, every sale as a debit and every payment as a
// credit, in time order, each line with the running balance. The customer detail, the
// printed statement and the ledger export are all made from these lines.
#include <algorithm>
#include <vector>

#include "core/fmt.h"
#include "core/strings.h"
#include "data/repo.h"
#include "data/repo_internal.h"
#include "data/repo_sql.h"

namespace tankora {

using namespace repo_detail;
using namespace repo_sql;

namespace {

const QString kOpening = QStringLiteral("opening");
const QString kSaleKind = QStringLiteral("sale");
const QString kPaymentKind = QStringLiteral("payment");

}  // namespace

QList<LedgerEntry> Repo::ledger(qint64 customerId, int limit) {
    const std::optional<Customer> c = customer(customerId);
    if (!c) return {};
    // Each kind newest first: the newest `limit` lines of the ledger are among the newest
    // `limit` of each kind, so a window reads no more than twice its size, from the
    // customer-and-date indexes. SQLite's LIMIT -1 reads them all.
    const qint64 perKind = limit < 0 ? -1 : limit;
    SQLite::Database& d = db();
    const QString salePrefix = QStringLiteral("S");

    QList<LedgerEntry> lines;
    LedgerEntry opening;
    opening.date = c->createdAt.isEmpty() ? QStringLiteral("0000") : c->createdAt;
    opening.kind = kOpening;
    opening.debit = c->openingBalance > 0 ? c->openingBalance : 0;
    opening.credit = c->openingBalance < 0 ? -c->openingBalance : 0;
    lines.append(opening);

    // The statement names full cylinders only: loose gas and empties-only lines are left
    // out, unlike the sales list's summary.
    eachRow(d,
            "SELECT s.id, s.no, s.date, s.total, IFNULL((SELECT GROUP_CONCAT(x, ', ') FROM ("
            "SELECT i.qty || ' x ' || IFNULL(t.name, '') AS x FROM sale_items i "
            "LEFT JOIN cylinder_types t ON t.id = i.type_id WHERE i.sale_id = s.id AND i.qty > 0 "
            "ORDER BY i.id)), '') AS items_text FROM sales s WHERE s.customer_id = ? "
            "ORDER BY s.date DESC, s.id DESC LIMIT ?",
            {customerId, perKind}, [&](const Row& r) {
                LedgerEntry e;
                e.date = r.text("date");
                e.kind = kSaleKind;
                e.ref = fmt::docRef(salePrefix, r.intOrNull("no"));
                e.detail = r.text("items_text");
                e.debit = r.num("total");
                e.id = r.integer("id");
                lines.append(std::move(e));
            });
    const qsizetype salesEnd = lines.size();
    eachRow(d,
            "SELECT p.id, p.no, p.sale_id, p.date, p.amount, p.method, s.no AS sale_no "
            "FROM payments p LEFT JOIN sales s ON s.id = p.sale_id "
            "WHERE p.customer_id = ? ORDER BY p.date DESC, p.id DESC LIMIT ?",
            {customerId, perKind}, [&](const Row& r) {
                QString method = r.text("method");
                if (method.isEmpty()) method = QStringLiteral("cash");
                LedgerEntry e;
                e.date = r.text("date");
                e.kind = kPaymentKind;
                e.ref = fmt::docRef(QStringLiteral("R"), r.intOrNull("no"));
                e.detail = fmt::methodLabel(method);
                if (!r.isNull("sale_id"))
                    e.detail += QStringLiteral(" \u00B7 ") + fmt::docRef(salePrefix, r.intOrNull("sale_no"));
                e.credit = r.num("amount");
                e.id = r.integer("id");
                lines.append(std::move(e));
            });

    // The opening line first, even when a sale is dated before the customer was created;
    // then by date text; on one date a sale before a payment, one kind by id. The kind of
    // a line is known from where it was added (opening, then sales, then payments), so
    // the sort compares numbers and one date text, not kind names. On one date the sale
    // comes before the payment taken with it.
    const qsizetype firstPayment = salesEnd;
    const QList<LedgerEntry>& view = lines;
    const auto rankOf = [&](qsizetype i) { return i == 0 ? 0 : i < firstPayment ? 1 : 2; };
    std::vector<qsizetype> order(std::size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) order[std::size_t(i)] = i;
    std::sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        const int rx = rankOf(x);
        const int ry = rankOf(y);
        if ((rx == 0) != (ry == 0)) return rx == 0;
        const int byDate = QString::compare(view[x].date, view[y].date);
        if (byDate != 0) return byDate < 0;
        if (rx != ry) return rx < ry;
        return view[x].id.value_or(0) < view[y].id.value_or(0);
    });
    QList<LedgerEntry> sorted;
    sorted.reserve(lines.size());
    for (const qsizetype i : order) sorted.append(std::move(lines[i]));
    lines = std::move(sorted);
    if (limit >= 0 && lines.size() > limit) {
        // A window: the newest lines, without the opening line and whatever came before.
        // Each balance is the one the whole ledger gives: the last is the customer's
        // balance (kept by the same statements that write sales and payments, so an
        // edit before the window counts), and each one before it takes that line's own
        // amount back out.
        lines.remove(0, lines.size() - limit);
        double after = c->balance;
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            lines[i].balance = after;
            after -= lines[i].debit - lines[i].credit;
        }
        return lines;
    }
    double running = 0;
    for (LedgerEntry& e : lines) {
        running += e.debit - e.credit;
        e.balance = running;
    }
    return lines;
}

}  // namespace tankora
