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
    // then by date text; on one date a sale before a payment, one kind by id. Each kind
    // came newest first, by date and id, so turned round it is already in that order and
    // the two are merged in one pass rather than sorted; should a date text order
    // differently as UTF-8 bytes (SQLite's order) than as characters, the lines are
    // sorted after all.
    const auto before = [](const LedgerEntry& a, bool aSale, const LedgerEntry& b, bool bSale) {
        const int byDate = QString::compare(a.date, b.date);
        if (byDate != 0) return byDate < 0;
        if (aSale != bSale) return aSale;
        return a.id.value_or(0) < b.id.value_or(0);
    };
    std::reverse(lines.begin() + 1, lines.begin() + salesEnd);
    std::reverse(lines.begin() + salesEnd, lines.end());
    const auto saleBefore = [&](const LedgerEntry& a, const LedgerEntry& b) {
        return before(a, true, b, true);
    };
    const auto paymentBefore = [&](const LedgerEntry& a, const LedgerEntry& b) {
        return before(a, false, b, false);
    };
    const bool inOrder = std::is_sorted(lines.cbegin() + 1, lines.cbegin() + salesEnd, saleBefore) &&
                         std::is_sorted(lines.cbegin() + salesEnd, lines.cend(), paymentBefore);
    QList<LedgerEntry> sorted;
    sorted.reserve(lines.size());
    sorted.append(std::move(lines[0]));
    if (inOrder) {
        qsizetype i = 1;
        qsizetype j = salesEnd;
        while (i < salesEnd || j < lines.size()) {
            // A payment goes first only when it comes strictly before the next sale.
            const bool takePayment =
                i == salesEnd || (j < lines.size() && before(lines[j], false, lines[i], true));
            sorted.append(std::move(lines[takePayment ? j++ : i++]));
        }
    } else {
        std::vector<qsizetype> order;
        order.reserve(std::size_t(lines.size() - 1));
        for (qsizetype i = 1; i < lines.size(); ++i) order.push_back(i);
        std::sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
            return before(lines[x], x < salesEnd, lines[y], y < salesEnd);
        });
        for (const qsizetype i : order) sorted.append(std::move(lines[i]));
    }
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
