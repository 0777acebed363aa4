// A writer process recording sales, payments and purchases is killed (SIGKILL) at random
// moments, again and again, on one shop file. After every kill the file is opened again
// (rolling back the interrupted write) and must be sound: intact, every document whole or
// absent, the caches equal to their moves, and every write the writer saw return still
// there. TANKORA_CRASH_SEED replays a run (its seed is printed).
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include <signal.h>

#include "data/db.h"
#include "data/repo.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

// What the writers reported done, and what was in the file before they started.
struct Known {
    QSet<qint64> sales;
    QSet<qint64> unsold;
    QSet<qint64> payments;  // on account
    QSet<qint64> purchases;
    int writes = 0;
};

QSet<qint64> idsOf(const std::string& sql) {
    QSet<qint64> out;
    for (const Row& r : query(sql)) out.insert(r.integer("id"));
    return out;
}

// Documents that are not whole: each query counts the broken ones.
QStringList documentProblems() {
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

// Lines of `out` up to its last newline, taken out of it.
QStringList takeLines(QByteArray& out) {
    const qsizetype end = out.lastIndexOf('\n');
    if (end < 0) return {};
    const QStringList lines = QString::fromUtf8(out.left(end)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    out.remove(0, end + 1);
    return lines;
}

}  // namespace

class TstCrashSafety : public QObject {
    Q_OBJECT

    Known known_;

    // Applies the writer's report lines; false (with a failure) on an unknown line.
    bool note(const QStringList& lines) {
        for (const QString& line : lines) {
            const QStringList w = line.split(QLatin1Char(' '));
            const qint64 id = w.value(1).toLongLong();
            const QString what = w.value(0);
            if (what == QLatin1String("ready") || what == QLatin1String("refused") ||
                what == QLatin1String("fill")) {
            } else if (what == QLatin1String("sale")) {
                known_.sales.insert(id);
            } else if (what == QLatin1String("unsale")) {
                known_.sales.remove(id);
                known_.unsold.insert(id);
            } else if (what == QLatin1String("payment")) {
                known_.payments.insert(id);
            } else if (what == QLatin1String("purchase")) {
                known_.purchases.insert(id);
            } else {
                qWarning("writer said: %s", qPrintable(line));
                return false;
            }
            if (what != QLatin1String("ready") && what != QLatin1String("refused")) ++known_.writes;
        }
        return true;
    }

    // What the file holds beyond or short of the reports. The write under way when the
    // writer died may have committed unreported: that one is taken into the known set.
    int unreported() {
        int off = 0;
        const QSet<qint64> sales = idsOf("SELECT id FROM sales");
        for (qint64 id : sales - known_.sales) {
            if (known_.unsold.contains(id)) return 1000;  // a sale taken back came back
            known_.sales.insert(id);
            ++off;
        }
        for (qint64 id : known_.sales - sales) {
            known_.sales.remove(id);
            known_.unsold.insert(id);
            ++off;
        }
        // Payments and purchases are never taken back here: a reported one missing is lost.
        const auto take = [&](QSet<qint64>& mine, const QSet<qint64>& stored) {
            const QSet<qint64> extra = stored - mine;
            off += int(extra.size()) + int((mine - stored).size()) * 1000;
            mine += extra;
        };
        take(known_.payments, idsOf("SELECT id FROM payments WHERE sale_id IS NULL"));
        take(known_.purchases, idsOf("SELECT id FROM purchases"));
        return off;
    }

  private slots:
    void initTestCase() {
        (void)smallShop();
        addCustomer(QStringLiteral("Ahmed Khan"));
        addCustomer(QStringLiteral("عائشہ بی بی"), 500);
        addCustomer(QStringLiteral("Noor Hotel"), 0, QStringLiteral("wholesale"));
        known_.purchases = idsOf("SELECT id FROM purchases");
        QVERIFY(checkInvariants());
        AppDb::close();
    }

    void killedWriterLeavesASoundFile() {
        quint32 seed = qEnvironmentVariableIntValue("TANKORA_CRASH_SEED");
        if (seed == 0) seed = QRandomGenerator::global()->bounded(1u, 1000000u);
        qInfo("TANKORA_CRASH_SEED=%u", seed);
        QRandomGenerator rng(seed);

        const int maxCycles = 60;
        const qint64 budgetMs = 40000;
        QElapsedTimer clock;
        clock.start();
        int cycles = 0;
        int midWrite = 0;
        int hot = 0;
        while (cycles < maxCycles && clock.elapsed() < budgetMs) {
            ++cycles;
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QStringLiteral(TANKORA_SHOP_CHILD),
                    {QStringLiteral("write"), QString::number(seed + cycles)});
            QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));

            QByteArray out;
            QElapsedTimer wait;
            wait.start();
            while (!out.contains("ready\n") && p.state() == QProcess::Running && wait.elapsed() < 30000) {
                p.waitForReadyRead(1000);
                out += p.readAllStandardOutput();
            }
            QVERIFY2(out.contains("ready\n"), out.constData());

            // Let it write for a while, then kill it wherever it is.
            const int delay = int(rng.bounded(5, 300));
            QElapsedTimer run;
            run.start();
            while (run.elapsed() < delay && p.state() == QProcess::Running) {
                p.waitForReadyRead(std::max(1, int(delay - run.elapsed())));
                out += p.readAllStandardOutput();
            }
            QVERIFY2(p.state() == QProcess::Running, out.constData());  // it must not stop by itself
            ::kill(pid_t(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(10000));
            out += p.readAllStandardOutput();
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
            QVERIFY(note(takeLines(out)));

            // A journal left behind means the kill landed inside a write; one with its
            // header written (hot) means the file had been changed and must be rolled back.
            QFile journal(AppDb::filePath() + QStringLiteral("-journal"));
            if (journal.open(QIODevice::ReadOnly) && journal.size() > 0) {
                ++midWrite;
                if (journal.read(8) != QByteArray(8, '\0')) ++hot;
            }
            journal.close();

            // Opening rolls the interrupted write back.
            QCOMPARE(QString::fromStdString(AppDb::db().execAndGet("PRAGMA integrity_check").getString()),
                     QStringLiteral("ok"));
            QVERIFY(checkInvariants());
            const QStringList broken = documentProblems();
            QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QStringLiteral("; "))));
            const int off = unreported();
            QVERIFY2(off <= 1, qPrintable(QStringLiteral("cycle %1: %2 writes reported done are missing or "
                                                         "more than one unreported write is stored")
                                              .arg(cycles)
                                              .arg(off)));
            AppDb::close();
        }
        qInfo("%d kills (%d inside a write, %d of them rolled back), %d writes reported", cycles, midWrite,
              hot, known_.writes);
        // Not vacuous: the writers got work done and some kills hit a write under way.
        QVERIFY(known_.writes > cycles);
        QVERIFY(midWrite > 0);
        QVERIFY(!known_.sales.isEmpty() && !known_.payments.isEmpty());
    }
};

TANKORA_TEST_MAIN(TstCrashSafety)
#include "tst_crash_safety.moc"
