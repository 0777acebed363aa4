#pragma once
// What the reliability tests check after a writer was stopped mid-save: the documents in
// the file are whole, and every write the writer saw return (shop_writer.h) is there.
#include <QSet>
#include <QString>
#include <QStringList>

#include <string>

#include "support/sale_builder.h"
#include "support/shop_builder.h"

namespace tankora::testing {

// The shop the writers work on: the small shop and three customers (one with an opening
// balance, one wholesale).
inline void writerShop() {
    (void)smallShop();
    addCustomer(QStringLiteral("Ahmed Khan"));
    addCustomer(QStringLiteral("عائشہ بی بی"), 500);
    addCustomer(QStringLiteral("Noor Hotel"), 0, QStringLiteral("wholesale"));
}

inline QSet<qint64> idsOf(const std::string& sql) {
    QSet<qint64> out;
    for (const Row& r : query(sql)) out.insert(r.integer("id"));
    return out;
}

// Documents that are not whole: each query counts the broken ones.
inline QStringList documentProblems() {
    struct Check {
        const char* what;
        const char* sql;
    };
    static const Check checks[] = {
        {"sales without lines",
         "SELECT COUNT(*) FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_items i WHERE i.sale_id = s.id)"},
        {"sales whose payment is missing or should not be there",
         "SELECT COUNT(*) FROM sales s WHERE (s.paid > 0) <> "
         "EXISTS (SELECT 1 FROM payments p WHERE p.sale_id = s.id AND ABS(p.amount - s.paid) <= 0.009)"},
        {"sale payments of missing sales",
         "SELECT COUNT(*) FROM payments p WHERE p.sale_id IS NOT NULL "
         "AND NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = p.sale_id)"},
        {"sales whose totals differ from their lines",
         "SELECT COUNT(*) FROM sales s WHERE ABS(s.subtotal - IFNULL((SELECT SUM(amount) FROM sale_items i "
         "WHERE i.sale_id = s.id), 0)) > 0.009 OR ABS(s.total - (s.subtotal + s.deposit - s.discount)) > "
         "0.009"},
        {"documents without a number",
         "SELECT (SELECT COUNT(*) FROM sales WHERE no IS NULL) + (SELECT COUNT(*) FROM payments WHERE no IS "
         "NULL) + (SELECT COUNT(*) FROM purchases WHERE no IS NULL)"},
        {"sales whose stock moves differ from their lines",
         "SELECT COUNT(*) FROM sales s WHERE (SELECT COUNT(*) FROM stock_moves m WHERE m.reason = 'sale' "
         "AND m.ref = printf('S-%05d', s.no)) <> (SELECT COUNT(*) FROM sale_items i WHERE i.sale_id = s.id "
         "AND (i.qty <> 0 OR i.empty_qty <> 0 OR i.kg <> 0))"},
        {"customer sales whose held moves differ from their lines",
         "SELECT COUNT(*) FROM sales s WHERE s.customer_id IS NOT NULL AND (SELECT COUNT(*) FROM held_moves "
         "h WHERE h.reason = 'sale' AND h.ref = printf('S-%05d', s.no)) <> (SELECT COUNT(*) FROM sale_items "
         "i WHERE i.sale_id = s.id AND i.kg = 0 AND (i.qty <> i.empty_qty OR i.deposit <> 0))"},
        // A sale taken back leaves its moves and as many reversing ones; a sale still there
        // has no reversing move.
        {"sales taken back only in part",
         "SELECT COUNT(*) FROM (SELECT ref, SUM(reason = 'sale') AS made, SUM(reason = 'sale_del') AS undone "
         "FROM stock_moves WHERE reason IN ('sale', 'sale_del') GROUP BY ref) g WHERE CASE WHEN EXISTS "
         "(SELECT 1 FROM sales s WHERE printf('S-%05d', s.no) = g.ref) THEN undone <> 0 ELSE made <> undone "
         "END"},
        {"purchases without lines",
         "SELECT COUNT(*) FROM purchases p WHERE NOT EXISTS (SELECT 1 FROM purchase_items i WHERE "
         "i.purchase_id = p.id)"},
        {"purchases whose stock moves differ from their lines",
         "SELECT COUNT(*) FROM purchases p WHERE (SELECT COUNT(*) FROM stock_moves m WHERE m.reason = "
         "'purchase' AND m.ref = printf('P-%05d', p.no)) <> (SELECT COUNT(*) FROM purchase_items i WHERE "
         "i.purchase_id = p.id AND (i.qty <> 0 OR i.empty_sent <> 0))"},
        {"purchases whose payment is missing or should not be there",
         "SELECT COUNT(*) FROM purchases p WHERE (p.paid > 0) <> EXISTS (SELECT 1 FROM supplier_payments sp "
         "WHERE sp.purchase_id = p.id AND ABS(sp.amount - p.paid) <= 0.009)"},
    };
    QStringList out;
    for (const Check& c : checks) {
        const qint64 n = countOf(c.sql);
        if (n != 0) out << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(c.what));
    }
    return out;
}

// What the writers reported done, and what was in the file before they started.
class WriteLedger {
  public:
    // The purchases already in the file count as known.
    void startFromFile() { purchases_ = idsOf("SELECT id FROM purchases"); }

    // Applies one of the writer's report lines; false (with a warning) on an unknown line.
    bool note(const QString& line) {
        const QStringList w = line.split(QLatin1Char(' '));
        const qint64 id = w.value(1).toLongLong();
        const QString what = w.value(0);
        if (what == QLatin1String("ready") || what == QLatin1String("refused")) return true;
        if (what == QLatin1String("unsaling")) {
            takingBack_ = id;
            return true;
        }
        if (what == QLatin1String("fill")) {
        } else if (what == QLatin1String("sale")) {
            sales_.insert(id);
        } else if (what == QLatin1String("unsale")) {
            sales_.remove(id);
            unsold_.insert(id);
            takingBack_ = 0;
        } else if (what == QLatin1String("payment")) {
            payments_.insert(id);
        } else if (what == QLatin1String("purchase")) {
            purchases_.insert(id);
        } else {
            qWarning("writer said: %s", qPrintable(line));
            return false;
        }
        ++writes_;
        return true;
    }

    // What the file holds beyond or short of the reports: 1 for each unreported write
    // found stored or unreported taking back found done, 1000 for a reported one missing.
    // The write under way when the writer stopped may have committed unreported: it is
    // taken into the known set, so a healthy file gives at most 1.
    int reconcile() {
        int off = 0;
        const QSet<qint64> sales = idsOf("SELECT id FROM sales");
        for (qint64 id : sales - sales_) {
            if (unsold_.contains(id)) return 1000;  // a sale taken back came back
            sales_.insert(id);
            ++off;
        }
        // A reported sale may be missing only when it was being taken back at the stop.
        for (qint64 id : sales_ - sales) {
            sales_.remove(id);
            unsold_.insert(id);
            off += id == takingBack_ ? 1 : 1000;
        }
        takingBack_ = 0;
        // Payments and purchases are never taken back here: a reported one missing is lost.
        const auto take = [&](QSet<qint64>& mine, const QSet<qint64>& stored) {
            const QSet<qint64> extra = stored - mine;
            off += int(extra.size()) + int((mine - stored).size()) * 1000;
            mine += extra;
        };
        take(payments_, idsOf("SELECT id FROM payments WHERE sale_id IS NULL"));
        take(purchases_, idsOf("SELECT id FROM purchases"));
        return off;
    }

    int writes() const { return writes_; }
    bool hasSalesAndPayments() const { return !sales_.isEmpty() && !payments_.isEmpty(); }

  private:
    QSet<qint64> sales_;
    QSet<qint64> unsold_;
    QSet<qint64> payments_;  // on account
    QSet<qint64> purchases_;
    qint64 takingBack_ = 0;  // the sale announced as being taken back, until that returned
    int writes_ = 0;
};

}  // namespace tankora::testing
