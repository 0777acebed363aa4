// The SQLite store's write-ahead log, copied into the file by a thread of its own rather
// than by the commit that filled it: however many commits come, the log stays short,
// and every commit is in the file when the store is opened again.
#include "sqlite_store.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

using namespace tankora::server;

class TstServerStore : public QObject {
    Q_OBJECT

  private slots:
    void writeAheadLogStaysShort() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string path = dir.filePath(QStringLiteral("service.db")).toStdString();
        const QString wal = QString::fromStdString(path + "-wal");
        // A thousand pages of 4 KiB wake the copier, and at four thousand the commit
        // copies the log itself, however far behind the copier is: a commit in a loop
        // is far faster than any request, so this is the bound at its hardest. A log
        // that nobody copies back grows by every commit's pages.
        constexpr qint64 kBound = 24 << 20;
        constexpr int kCommits = 20000;
        static_assert(int64_t(kCommits) * 4096 > 3 * kBound);
        qint64 longest = 0;
        {
            SqliteStore store(path);
            for (int i = 0; i < kCommits; ++i) {
                Session s;
                s.tokenHash = std::string(64, 'a') + std::to_string(i);
                s.userId = 1 + i % 50;
                s.client = "desktop";
                s.device = std::string(200, 'd');
                s.createdAt = i;
                s.expiresAt = int64_t(1) << 40;
                store.createSession(s);
                longest = std::max(longest, QFileInfo(wal).size());
                if (longest > kBound) break;
            }
        }
        QVERIFY2(longest <= kBound, qPrintable(QStringLiteral("the log reached %1 bytes").arg(longest)));
        SqliteStore again(path);
        for (int i : {0, kCommits / 2, kCommits - 1})
            QVERIFY(again.sessionUser(std::string(64, 'a') + std::to_string(i), 0, int64_t(1) << 40).has_value());
    }
};

TANKORA_TEST_GUILESS_MAIN(TstServerStore)
#include "tst_server_store.moc"
