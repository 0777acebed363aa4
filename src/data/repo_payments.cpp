// Payments received from customers: on account (no sale) or taken with a sale (written
// by createSale and deleted only with its sale), one payment, a period's list, and a
// customer's current balance.
#include "core/fmt.h"
#include "data/repo.h"
#include "data/repo_internal.h"
#include "data/repo_sql.h"

namespace tankora {

using namespace repo_detail;
using namespace repo_sql;

namespace {

constexpr const char* kPaymentSelect =
    "SELECT p.*, c.name AS customer_name, s.no AS sale_no FROM payments p "
    "LEFT JOIN customers c ON c.id = p.customer_id LEFT JOIN sales s ON s.id = p.sale_id ";

}  // namespace

qint64 Repo::addPayment(qint64 customerId, const QDateTime& date, const QString& method, const QString& note,
                        double amount, const QString& uid) {
    checkNumbers({}, {amount});
    const QString day = fmt::toDb(date);
    const QString at = now();
    const QString paymentUid = uidOr(uid);
    // The row and its receipt number in one transaction: a failed numbering leaves no
    // unnumbered receipt behind, and the change hook runs only after both are stored.
    return writeDoc("payments", paymentUid, [&](SQLite::Database& tx) -> qint64 {
        // A customer deleted or archived since the form loaded (on another device, then
        // synced) would leave money received from nobody, or from one in no list.
        requireCustomer(tx, customerId);
        const qint64 id = insert(tx, "payments",
                                 {{"customer_id", customerId},
                                  {"sale_id", DbValue()},
                                  {"date", day},
                                  {"amount", amount},
                                  {"method", method},
                                  {"note", note.trimmed()},
                                  {"created_at", at},
                                  {"uid", paymentUid}});
        number(tx, "payments", id);
        return id;
    });
}

void Repo::deletePayment(qint64 paymentId) {
    write([&](SQLite::Database& ex) { exec(ex, "DELETE FROM payments WHERE id = ? AND sale_id IS NULL", {paymentId}); },
          // Deleted when the file no longer holds it.
          [&](SQLite::Database& ex) { return !firstRow(ex, "SELECT 1 FROM payments WHERE id = ?", {paymentId}); });
}

std::optional<Payment> Repo::payment(qint64 paymentId) {
    const auto r = firstRow(db(), std::string(kPaymentSelect) + "WHERE p.id = ?", {paymentId});
    if (!r) return std::nullopt;
    return Payment::fromMap(*r);
}

QList<Payment> Repo::payments(const QString& from, const QString& to, int limit) {
    QList<Payment> out;
    for (const Row& r : rows(db(),
                             std::string(kPaymentSelect) +
                                 "WHERE p.date >= ? AND p.date < ? ORDER BY p.date DESC, p.id DESC LIMIT ?",
                             {from, to, qint64(limit)}))
        out.append(Payment::fromMap(r));
    return out;
}

PaymentTotals Repo::paymentTotals(const QString& from, const QString& to) {
    const auto r = firstRow(db(),
                            "SELECT COUNT(*) AS n, IFNULL(SUM(amount), 0) AS amount FROM payments "
                            "WHERE date >= ? AND date < ?",
                            {from, to});
    PaymentTotals t;
    if (r) {
        t.count = r->integer("n");
        t.amount = r->num("amount");
    }
    return t;
}

double Repo::customerBalance(qint64 customerId) {
    const std::optional<Customer> c = customer(customerId);
    return c ? c->balance : 0.0;
}

}  // namespace tankora
