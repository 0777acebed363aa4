// The shop always runs on the rollback journal its saves and backups are built for. A
// shop file another SQLite tool left in WAL mode (also with commits still in its -wal
// file) is checkpointed and turned back on its first opening, by the plain opening and by
// start-up's, with every commit kept; one that another connection holds open in WAL mode
// is refused and left as it was.
#include <QFile>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "core/strings.h"
#include "data/db.h"
#include "data/repo.h"
#include "db_test_util.h"
#include "support/shop_builder.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;

namespace {

// The file header's read and write versions: 2 in WAL mode, 1 on the rollback journal.
QByteArray journalBytes() {
    return fileBytes(AppDb::filePath()).mid(18, 2);
}

const QByteArray kWal("\x02\x02", 2);
const QByteArray kRollback("\x01\x01", 2);

std::string shopName(SQLite::Database& db) {
    return db.execAndGet("SELECT value FROM settings WHERE key = 'shop_name'").getString();
}

}  // namespace

class TstDbJournal : public QObject {
    Q_OBJECT

    QByteArray sound_;

    // The sound shop, turned to WAL mode by a connection of its own that then renames the
    // shop; `framesLeft`: that connection ends without a checkpoint, so the rename is only
    // in the -wal file.
    void makeWalShop(bool framesLeft) {
        removeDbFile();
        QFile f(AppDb::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(sound_), sound_.size());
        f.close();
        SQLite::Database db(AppDb::filePath().toStdString(), SQLite::OPEN_READWRITE);
        QCOMPARE(db.execAndGet("PRAGMA journal_mode = WAL").getString(), std::string("wal"));
        if (framesLeft) sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        db.exec("UPDATE settings SET value = 'Written in WAL' WHERE key = 'shop_name'");
    }

  private slots:
    void initTestCase() {
        strings::setLang(QStringLiteral("en"));
        smallShop();
        Repo::saveSettings({{QStringLiteral("shop_name"), QStringLiteral("Noor Gas")}});
        AppDb::close();
        sound_ = fileBytes(AppDb::filePath());
        QCOMPARE(sound_.mid(18, 2), kRollback);
    }
    void cleanupTestCase() { removeDbFile(); }

    void walShopOpensOnTheRollbackJournal_data() {
        QTest::addColumn<bool>("framesLeft");
        QTest::addColumn<bool>("startUp");
        QTest::newRow("checkpointed, plain opening") << false << false;
        QTest::newRow("commits in the -wal file, plain opening") << true << false;
        QTest::newRow("checkpointed, start-up's opening") << false << true;
        QTest::newRow("commits in the -wal file, start-up's opening") << true << true;
    }
    void walShopOpensOnTheRollbackJournal() {
        QFETCH(bool, framesLeft);
        QFETCH(bool, startUp);
        makeWalShop(framesLeft);
        QCOMPARE(journalBytes(), kWal);
        QCOMPARE(QFile::exists(AppDb::filePath() + QStringLiteral("-wal")), framesLeft);

        std::string mode, name;
        const auto look = [&] {
            mode = AppDb::db().execAndGet("PRAGMA journal_mode").getString();
            name = shopName(AppDb::db());
        };
        if (startUp) {
            // The page check left beside the worker, as at start-up.
            AppDb::checkPagesLater();
            AppDb::run(look).waitForFinished();
            AppDb::pageCheck().waitForFinished();
        } else {
            look();
        }
        QCOMPARE(mode, std::string("delete"));
        QCOMPARE(name, std::string("Written in WAL"));
        QCOMPARE(journalBytes(), kRollback);
        QVERIFY(!QFile::exists(AppDb::filePath() + QStringLiteral("-wal")));

        // A save now lands in the file itself, and a connection of its own sees the mode.
        Repo::saveSettings({{QStringLiteral("shop_name"), QStringLiteral("After")}});
        QVERIFY(!QFile::exists(AppDb::filePath() + QStringLiteral("-wal")));
        AppDb::close();
        SQLite::Database other(AppDb::filePath().toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(shopName(other), std::string("After"));
        QCOMPARE(other.execAndGet("PRAGMA journal_mode").getString(), std::string("delete"));
    }

    // Another connection reading the shop in WAL mode keeps it there: the opening is
    // refused with the database's reason, the file stays in WAL mode and the other
    // connection goes on. Once it has gone, the shop opens and is turned back.
    void walShopHeldOpenIsRefused() {
        makeWalShop(false);
        {
            SQLite::Database holder(AppDb::filePath().toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Transaction reading(holder, SQLite::TransactionBehavior::DEFERRED);
            QCOMPARE(shopName(holder), std::string("Written in WAL"));
            try {
                (void)AppDb::db();
                QFAIL("opened the shop held in WAL mode");
            } catch (const DbError& e) {
                QCOMPARE(e.message(), strings::t("db_open_failed"));
                QVERIFY2(!e.detail().isEmpty(), e.what());
            }
            QVERIFY(!AppDb::isOpen());
            QCOMPARE(journalBytes(), kWal);
            QCOMPARE(shopName(holder), std::string("Written in WAL"));
            reading.commit();
        }
        QCOMPARE(shopName(AppDb::db()), std::string("Written in WAL"));
        QCOMPARE(journalBytes(), kRollback);
    }
};

TANKORA_TEST_MAIN(TstDbJournal)
#include "tst_db_journal.moc"
