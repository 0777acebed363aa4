// Backup, restore and delete-all on real shop files: the round trip, every kind of file a
// restore must refuse (with the shop left byte for byte as it was and nothing left
// behind), a failure at each step of the swap, a restore killed at random moments, and
// the app's forms through a recording platform.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "core/strings.h"
#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/db_schema.h"
#include "data/fault.h"
#include "data/repo.h"
#include "services/backup.h"
#include "services/disk.h"
#include "services/platform.h"
#include "support/sale_builder.h"
#include "support/shop_builder.h"
#include "support/shop_dump.h"
#include "support/test_env.h"

using namespace tankora;
using namespace tankora::testing;
using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QString settingIn(const QString& path, const char* key) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT value FROM settings WHERE key = ?");
    q.bind(1, key);
    return q.executeStep() ? QString::fromStdString(q.getColumn(0).getString()) : QStringLiteral("<none>");
}

QStringList folderEntries() {
    return QDir(AppDb::folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void exec(const char* sql) {
    AppDb::db().exec(sql);
}
double real(const char* sql) {
    return AppDb::db().execAndGet(sql).getDouble();
}

// A shop with a little of everything: types, a supplier, purchases, customers, sales.
void seedShop() {
    const Shop shop = smallShop();
    const qint64 ahmed = addCustomer(QStringLiteral("Ahmed Khan"), 250);
    addCustomer(QStringLiteral("عائشہ بی بی"), 0, QStringLiteral("wholesale"));
    SaleOpts paid;
    paid.paid = 1000;
    sell(ahmed, {cylLine(shop.cyl11, 2, 1)}, paid);
    sell(std::nullopt, {gasLine(shop.gas, 3.5)});
    exec(
        "INSERT OR REPLACE INTO settings (key, value) VALUES ('shop_name', 'Noor Gas'), ('setup_done', '1')");
}

// Somewhere outside the data folder, for the files a user would choose.
QString outside(const QString& name) {
    static QTemporaryDir dir;
    return dir.filePath(name);
}

// The real disk, refusing one kind of call (remove, create, sync, rename) on the file of
// one name ("*": every file) with the system's error number `code`.
class RefusingDisk final : public Disk {
  public:
    RefusingDisk(QString call, QString name, int code)
        : call_(std::move(call)), name_(std::move(name)), code_(code) {}
    int refused = 0;

    void sync(const QString& path) override {
        at(u"sync"_s, path);
        Disk::sync(path);
    }
    void rename(const QString& from, const QString& to) override {
        at(u"rename"_s, to);
        Disk::rename(from, to);
    }
    void remove(const QString& path) override {
        at(u"remove"_s, path);
        Disk::remove(path);
    }
    void create(const QString& path) override {
        at(u"create"_s, path);
        Disk::create(path);
    }

  private:
    void at(const QString& call, const QString& path) {
        if (call != call_ || (name_ != u"*"_s && QFileInfo(path).fileName() != name_)) return;
        ++refused;
        throw FileError(path, QString::fromLocal8Bit(std::strerror(code_)), code_);
    }
    QString call_, name_;
    int code_;
};

// Puts `disk` beneath the backup's file calls until the scope ends.
struct DiskScope {
    explicit DiskScope(Disk* d) { Disk::setCurrent(d); }
    ~DiskScope() { Disk::setCurrent(nullptr); }
};

// The folder a Delete all starts from: the seeded shop with an empty journal beside it,
// the app's own copies of it (a backup, one cut short, the web data file, a restore copy,
// an upload body) and a file that is not the shop's. Gives the folder's files by name.
QStringList plantCopies() {
    const QDir folder(AppDb::folder());
    for (const char* name : {"Tankora_backup_20261214_1331.db", "Tankora_backup_20261214_1332.db.part",
                             "tankora.db.restore", "tankora-data-20261214-1331.json"})
        QFile::copy(AppDb::filePath(), folder.filePath(QLatin1String(name)));
    writeAll(folder.filePath(u"tkr_upload.json"_s), R"({"customers":[{"name":"Ahmed Khan"}]})");
    writeAll(folder.filePath(u"tkr_support.json"_s), "{}");
    writeAll(AppDb::filePath() + u"-journal"_s, "");
    return folderEntries();
}

// What a Delete all leaves when it has gone all the way.
const QStringList kAllGone{u"tkr_support.json"_s};

}  // namespace

class TstBackup : public QObject {
    Q_OBJECT

    QString backup_;          // a good backup of the seeded shop, outside the data folder
    QStringList backupDump_;  // what it holds

  private slots:
    void initTestCase() {
        seedShop();
        const QString made = Backup::makeBackupNow();
        backup_ = outside(QStringLiteral("good.db"));
        QVERIFY(QFile::copy(made, backup_));
        backupDump_ = shopDump(backup_);
    }

  private:
    // The seeded shop and nothing else in the folder.
    void resetFolder() {
        AppDb::close();
        testing::refuseOutsideTemp(AppDb::folder());
        for (const QString& n : folderEntries()) QFile::remove(QDir(AppDb::folder()).filePath(n));
        QVERIFY(QFile::copy(backup_, AppDb::filePath()));
        QFile::setPermissions(AppDb::filePath(), QFile::ReadOwner | QFile::WriteOwner);
    }

    // After a Delete all was stopped: the folder as it was planted (nothing gone), or,
    // once what the next start does has run, all gone. Never a part of it.
    enum class Stopped { beforeAnything, marked, afterAll };
    Stopped stoppedDeletionEndsWhole(const QStringList& planted, const QByteArray& shopBytes,
                                     const QString& at) {
        const QStringList after = folderEntries();
        if (after == planted) {
            [&] { QCOMPARE(readAll(AppDb::filePath()), shopBytes); }();
            return Stopped::beforeAnything;
        }
        const bool marked = after.contains(u"tankora.db.deleting"_s);
        if (marked) [&] { QVERIFY2(Backup::finishMarkedDeletion(), qPrintable(at)); }();
        [&] {
            QVERIFY2(folderEntries() == kAllGone, qPrintable(at + u": "_s + after.join(u", "_s) + u" -> "_s +
                                                             folderEntries().join(u", "_s)));
        }();
        return marked ? Stopped::marked : Stopped::afterAll;
    }

  private slots:
    void init() {
        Backup::setStepHook({});
        // Each case starts from the seeded shop and nothing else in the folder.
        resetFolder();
    }

    void backupIsTheWholeShopUnderItsName() {
        QList<int> steps;
        const QString path = Backup::makeBackupNow([&](int done, int total) { steps << done << total; });
        QVERIFY2(
            QRegularExpression(QStringLiteral("/Tankora_backup_\\d{8}_\\d{4}\\.db$")).match(path).hasMatch(),
            qPrintable(path));
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(AppDb::filePath()).absolutePath());
        QCOMPARE(shopDump(path), shopDump(AppDb::filePath()));
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
            QCOMPARE(db.execAndGet("PRAGMA user_version").getInt(), AppDb::kSchemaVersion);
            QCOMPARE(QString::fromStdString(db.execAndGet("PRAGMA integrity_check").getString()),
                     QStringLiteral("ok"));
        }
        // Progress ends with every page copied.
        QVERIFY(steps.size() >= 2);
        QCOMPARE(steps.at(steps.size() - 2), steps.last());
        QVERIFY(steps.last() > 1);
    }

    void onlyTheNewestBackupStays() {
        // An older backup, and one of another day, are both replaced by the newest.
        writeAll(QDir(AppDb::folder()).filePath(QStringLiteral("Tankora_backup_20200101_0000.db")), "old");
        writeAll(QDir(AppDb::folder()).filePath(QStringLiteral("my Tankora_backup_copy.db")), "old");
        QString last;
        for (int i = 0; i < 3; ++i) last = Backup::makeBackupNow();
        const QStringList backups = folderEntries().filter(QStringLiteral("Tankora_backup_"));
        QCOMPARE(backups, QStringList{QFileInfo(last).fileName()});
    }

    void roundTrip() {
        const QStringList before = shopDump(AppDb::filePath());
        const QString copy = outside(QStringLiteral("round.db"));
        QFile::remove(copy);
        QVERIFY(QFile::copy(Backup::makeBackupNow(), copy));
        // The shop moves on after the backup; the restore takes it back.
        addCustomer(QStringLiteral("Later Customer"));
        exec("DELETE FROM sale_items");
        QVERIFY(shopDump(AppDb::filePath()) != before);

        Backup::restoreNow(copy);
        QVERIFY(!AppDb::isOpen());
        QCOMPARE(shopDump(AppDb::filePath()), before);
        QCOMPARE(countOf("SELECT COUNT(*) FROM customers WHERE name = 'Later Customer'"), 0);
        // Nothing of the swap is left beside the shop.
        QCOMPARE(folderEntries().filter(QStringLiteral(".restore")), QStringList());
    }

    void backupWhileAnotherProcessWrites() {
        AppDb::close();
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A short pause after each write: the backup's own opening and lock get their turn.
        writer.start(tankora::testing::buildPath(TANKORA_SHOP_CHILD),
                     {QStringLiteral("write"), QStringLiteral("7"), QStringLiteral("2")});
        QVERIFY(writer.waitForStarted(10000));
        QByteArray out;
        while (out.count('\n') < 20 && writer.state() == QProcess::Running) {
            writer.waitForReadyRead(1000);
            out += writer.readAllStandardOutput();
        }
        QVERIFY2(out.count('\n') >= 20, out.constData());
        QStringList made;
        int refusals = 0;
        for (int i = 0; i < 5; ++i) {
            const QString copy = outside(QStringLiteral("busy%1.db").arg(i));
            QFile::remove(copy);
            QString path;
            while (path.isEmpty()) {
                try {
                    path = Backup::makeBackupNow();
                } catch (const std::exception& e) {
                    // On a loaded machine the writer can hold the file past the busy wait:
                    // that is a refusal in words, with nothing written, and the user
                    // presses Backup now again. Anything else fails the test here.
                    QCOMPARE(QString::fromUtf8(e.what()), strings::t("backup_busy"));
                    QCOMPARE(folderEntries().filter(u".part"_s), QStringList());
                    QVERIFY2(++refusals < 50, "the writer never let a backup through");
                }
            }
            QVERIFY(QFile::copy(path, copy));
            made << copy;
        }
        if (refusals > 0) qInfo("%d backups refused as busy and made again", refusals);
        writer.kill();
        writer.waitForFinished();
        for (const QString& copy : made) {
            SQLite::Database db(copy.toStdString(), SQLite::OPEN_READONLY);
            QCOMPARE(QString::fromStdString(db.execAndGet("PRAGMA integrity_check").getString()),
                     QStringLiteral("ok"));
            // Every sale in the copy is whole: lines, and the payment it was paid with.
            QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM sales s WHERE NOT EXISTS "
                                   "(SELECT 1 FROM sale_items i WHERE i.sale_id = s.id)")
                         .getInt(),
                     0);
            QCOMPARE(db.execAndGet("SELECT COUNT(*) FROM sales s WHERE (s.paid > 0) <> EXISTS "
                                   "(SELECT 1 FROM payments p WHERE p.sale_id = s.id)")
                         .getInt(),
                     0);
        }
        // The writer did write while the copies were taken.
        const auto documents = [](const QString& path) {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
            return db
                .execAndGet(
                    "SELECT (SELECT COUNT(*) FROM sales) + (SELECT COUNT(*) FROM payments) + "
                    "(SELECT COUNT(*) FROM purchases)")
                .getInt();
        };
        QVERIFY(documents(made.last()) > documents(backup_));
    }

    // A file another program keeps locked past the busy wait: at the opening, or at the
    // read lock of an open shop. The backup is refused in words the user can act on,
    // through the app's form too, and nothing is written; the last backup stays.
    void aBusyShopRefusesTheBackupInWords_data() {
        QTest::addColumn<bool>("open");
        QTest::newRow("while the shop opens") << false;
        QTest::newRow("while the open shop takes its read lock") << true;
    }
    void aBusyShopRefusesTheBackupInWords() {
        QFETCH(bool, open);
        const QString last = QDir(AppDb::folder()).filePath(u"Tankora_backup_20200101_0000.db"_s);
        QVERIFY(QFile::copy(AppDb::filePath(), last));
        const QByteArray lastBytes = readAll(last);
        AppDb::close();
        if (open) {
            // The wait shortened on the app's own connection, so the case is quick.
            AppDb::run([] { sqlite3_busy_timeout(AppDb::db().getHandle(), 100); }).waitForFinished();
        }
        QProcess holder;
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        holder.start(tankora::testing::buildPath(TANKORA_SHOP_CHILD), {u"lock"_s});
        const auto stop = qScopeGuard([&holder] {
            holder.kill();
            holder.waitForFinished();
        });
        QVERIFY(holder.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("locked") && holder.state() == QProcess::Running) {
            holder.waitForReadyRead(1000);
            out += holder.readAllStandardOutput();
        }
        QVERIFY2(out.contains("locked"), out.constData());

        auto platform = std::make_shared<TestPlatform>();
        platform->saveFolder = outside(u"busy-shared"_s);
        QDir().mkpath(platform->saveFolder);
        Platform::install(platform);
        const auto back = qScopeGuard([] { Platform::install(nullptr); });
        QFuture<QString> f = Backup::exportBackup();
        QTRY_VERIFY_WITH_TIMEOUT(f.isFinished(), 20000);
        QString said;
        try {
            f.waitForFinished();
        } catch (...) {
            said = fault::userText(std::current_exception());
        }
        QCOMPARE(said, strings::t("backup_busy"));
        QVERIFY(said.startsWith(u"The shop's file is busy"_s));
        QVERIFY(platform->shares.isEmpty());
        QCOMPARE(folderEntries().filter(u"Tankora_backup_"_s), QStringList{QFileInfo(last).fileName()});
        QCOMPARE(readAll(last), lastBytes);
    }

    // Only the older backup's removal refused: the new one is whole and offered, and the
    // user is told it is saved; the older one goes with a later backup.
    void backupIsSavedWhenTheOlderOneStays() {
        const QString older = QDir(AppDb::folder()).filePath(u"Tankora_backup_20200101_0000.db"_s);
        writeAll(older, "old");
        RefusingDisk refusing(u"remove"_s, QFileInfo(older).fileName(), EACCES);
        DiskScope scope(&refusing);
        auto platform = std::make_shared<TestPlatform>();
        platform->saveFolder = outside(u"older-stays"_s);
        QDir().mkpath(platform->saveFolder);
        Platform::install(platform);
        const auto back = qScopeGuard([] { Platform::install(nullptr); });
        QFuture<QString> f = Backup::exportBackup();
        QTRY_VERIFY(f.isFinished());
        QString copy;
        try {
            copy = f.result();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(refusing.refused, 1);
        QCOMPARE(platform->notices, QStringList{strings::t("file_saved_to", {{"path", copy}})});
        QVERIFY(platform->warnings.isEmpty());
        QCOMPARE(shopDump(copy), backupDump_);
        QCOMPARE(shopDump(platform->shares.first().path), backupDump_);
        QCOMPARE(readAll(older), QByteArray("old"));
    }

    // The new web data file refused by the disk (its sync, or its rename into place): the
    // export fails in the fault's words, the older file stays whole and nothing half
    // written is left.
    void refusedWebFileKeepsTheOlderOne_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        QTest::newRow("sync, I/O error") << u"sync"_s << EIO << u"fault_io"_s;
        QTest::newRow("sync, disk full") << u"sync"_s << ENOSPC << u"fault_disk_full"_s;
        QTest::newRow("rename, I/O error") << u"rename"_s << EIO << u"fault_io"_s;
    }
    void refusedWebFileKeepsTheOlderOne() {
        QFETCH(QString, call);
        QFETCH(int, code);
        QFETCH(QString, said);
        const QString older = QDir(AppDb::folder()).filePath(u"tankora-data-20200101-0000.json"_s);
        const QByteArray olderBytes = R"({"format":"tankora-data","shop":{"name":"Noor Gas"}})";
        writeAll(older, olderBytes);
        const QStringList before = folderEntries();
        RefusingDisk refusing(call, u"*"_s, code);
        DiskScope scope(&refusing);
        auto platform = std::make_shared<TestPlatform>();
        platform->saveFolder = outside(u"web-refused"_s);
        QDir().mkpath(platform->saveFolder);
        Platform::install(platform);
        const auto back = qScopeGuard([] { Platform::install(nullptr); });
        QFuture<QString> f = Backup::exportForWeb({{"format", "tankora-data"}, {"shop", {{"name", "New"}}}});
        QTRY_VERIFY(f.isFinished());
        QString shown;
        try {
            f.waitForFinished();
        } catch (...) {
            shown = fault::userText(std::current_exception());
        }
        QCOMPARE(shown, strings::t(qPrintable(said)));
        QCOMPARE(refusing.refused, 1);
        QVERIFY(platform->shares.isEmpty());
        QVERIFY(platform->notices.isEmpty());
        QCOMPARE(folderEntries(), before);
        QCOMPARE(readAll(older), olderBytes);
    }

    void refused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("99 bytes") << u"short"_s;
        QTest::newRow("100 bytes with the header") << u"header only"_s;
        QTest::newRow("text file") << u"text"_s;
        QTest::newRow("truncated copy") << u"truncated"_s;
        QTest::newRow("another program's database") << u"foreign"_s;
        QTest::newRow("no cylinder_types") << u"missing table"_s;
        QTest::newRow("cylinder_types a view") << u"view"_s;
        QTest::newRow("newer schema") << u"newer"_s;
        QTest::newRow("version 0 with the tables") << u"version 0"_s;
        QTest::newRow("damaged page") << u"damaged"_s;
    }
    void refused() {
        QFETCH(QString, kind);
        const QString bad = outside(QStringLiteral("bad.db"));
        QFile::remove(bad);
        const QByteArray good = readAll(backup_);
        if (kind == QLatin1String("short")) {
            writeAll(bad, good.left(99));
        } else if (kind == QLatin1String("header only")) {
            writeAll(bad, good.left(100));
        } else if (kind == QLatin1String("text")) {
            writeAll(bad, QByteArray("name,phone\n").repeated(50));
        } else if (kind == QLatin1String("truncated")) {
            writeAll(bad, good.left(good.size() / 2));
        } else {
            QVERIFY(QFile::copy(backup_, bad));
            QFile::setPermissions(bad, QFile::ReadOwner | QFile::WriteOwner);
            SQLite::Database db(bad.toStdString(), SQLite::OPEN_READWRITE);
            if (kind == QLatin1String("foreign")) {
                db.exec(
                    "DROP TABLE cylinder_types; DROP TABLE sales; CREATE TABLE notes (id INTEGER, body "
                    "TEXT)");
            } else if (kind == QLatin1String("missing table")) {
                db.exec("DROP TABLE cylinder_types");
            } else if (kind == QLatin1String("view")) {
                db.exec(
                    "ALTER TABLE cylinder_types RENAME TO ct_old; CREATE VIEW cylinder_types AS SELECT * "
                    "FROM ct_old");
            } else if (kind == QLatin1String("newer")) {
                db.exec("PRAGMA user_version = " + std::to_string(AppDb::kSchemaVersion + 1));
            } else if (kind == QLatin1String("version 0")) {
                db.exec("PRAGMA user_version = 0");
            }
        }
        if (kind == QLatin1String("damaged")) {
            // A page in the middle overwritten: the header still reads fine.
            QByteArray bytes = readAll(bad);
            const int page = 4096;
            QVERIFY(bytes.size() > 6 * page);
            bytes.replace(3 * page, page, QByteArray(page, '\x5a'));
            writeAll(bad, bytes);
        }

        const QByteArray shopBefore = readAll(AppDb::filePath());
        const QStringList entriesBefore = folderEntries();
        try {
            Backup::restoreNow(bad);
            QFAIL("restored a bad file");
        } catch (const BackupFormatError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("This is not a Tankora backup file"));
        }
        QCOMPARE(readAll(AppDb::filePath()), shopBefore);
        QCOMPARE(folderEntries(), entriesBefore);
    }

    void hundredBytesPassTheFirstCheckOnly() {
        // Past the size and header checks the file is copied for the real check, which
        // refuses it and takes the copy away again.
        const QString bad = outside(QStringLiteral("hundred.db"));
        QFile::remove(bad);
        writeAll(bad, readAll(backup_).left(100));
        QStringList reached;
        Backup::setStepHook([&](const char* s) { reached << QString::fromLatin1(s); });
        QVERIFY_THROWS_EXCEPTION(BackupFormatError, Backup::restoreNow(bad));
        QCOMPARE(reached, QStringList{QStringLiteral("copied")});
        QVERIFY(!QFile::exists(AppDb::filePath() + QStringLiteral(".restore")));
    }

    void failureAtAnyStepLeavesTheShop_data() {
        QTest::addColumn<QString>("at");
        for (const char* s : {"copied", "checked", "prepared", "closed", "cleared"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }
    void failureAtAnyStepLeavesTheShop() {
        QFETCH(QString, at);
        addCustomer(QStringLiteral("Only In The Shop"));
        AppDb::close();
        const QByteArray shopBefore = readAll(AppDb::filePath());
        const QStringList entriesBefore = folderEntries();
        Backup::setStepHook([at](const char* s) {
            if (at == QLatin1String(s)) throw std::runtime_error("disk gone");
        });
        try {
            Backup::restoreNow(backup_);
            QFAIL("no failure");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("disk gone"));
        }
        Backup::setStepHook({});
        AppDb::close();
        QCOMPARE(readAll(AppDb::filePath()), shopBefore);
        QCOMPARE(folderEntries(), entriesBefore);
        QCOMPARE(countOf("SELECT COUNT(*) FROM customers WHERE name = 'Only In The Shop'"), 1);
    }

    void onlineBackupComesBackOffline() {
        const QString online = outside(QStringLiteral("online.db"));
        QFile::remove(online);
        exec(
            "INSERT OR REPLACE INTO settings (key, value) VALUES ('sync_mode', 'online'), ('sync_role', "
            "'salesman'), "
            "('sync_cursor', '812'), ('sync_user', 'ahmed')");
        exec("UPDATE customers SET dirty = 1");
        QVERIFY(QFile::copy(Backup::makeBackupNow(), online));
        Backup::restoreNow(online);
        QCOMPARE(settingIn(AppDb::filePath(), "sync_mode"), QString());
        QCOMPARE(settingIn(AppDb::filePath(), "sync_role"), QString());
        QCOMPARE(settingIn(AppDb::filePath(), "sync_cursor"), QStringLiteral("0"));
        // As going offline: the rest stays, and so do the marks of unsent changes.
        QCOMPARE(settingIn(AppDb::filePath(), "sync_user"), QStringLiteral("ahmed"));
        QVERIFY(countOf("SELECT COUNT(*) FROM customers WHERE dirty = 0") == 0);
        AppState app;
        app.loadNow();
        QVERIFY(!app.isOnline());
        QCOMPARE(app.role(), QStringLiteral("owner"));
    }

    void offlineBackupKeepsItsSettings() {
        Backup::restoreNow(backup_);
        QCOMPARE(settingIn(AppDb::filePath(), "sync_cursor"), QStringLiteral("<none>"));
        QCOMPARE(shopDump(AppDb::filePath()), backupDump_);
    }

    void oldVersionIsUpgradedOnTheWay() {
        const QString old = outside(QStringLiteral("v1.db"));
        QFile::remove(old);
        {
            SQLite::Database db(old.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db_schema::createV1(db, "2023-05-01 10:00:00");
            db.exec(
                "INSERT INTO customers (name, phone, type, opening_balance, created_at) "
                "VALUES ('Old Friend', '0300', 'retail', 75, '2023-05-01 10:00:00')");
            db.exec("PRAGMA user_version = 1");
        }
        Backup::restoreNow(old);
        {
            SQLite::Database db(AppDb::filePath().toStdString(), SQLite::OPEN_READONLY);
            QCOMPARE(db.execAndGet("PRAGMA user_version").getInt(), AppDb::kSchemaVersion);
        }
        QCOMPARE(real("SELECT opening_balance FROM customers WHERE name = 'Old Friend'"), 75.0);
        QCOMPARE(countOf("SELECT length(uid) FROM customers WHERE name = 'Old Friend'"), 32);
    }

    // A backup another SQLite tool left in WAL mode passes every check; it comes back on
    // the rollback journal, checkpointed, and the shop stays there: a sale saved after the
    // restore is in the shop's file, so the next backup (that file alone) holds it.
    void walBackupComesBackOnTheRollbackJournal() {
        const QString wal = outside(QStringLiteral("wal.db"));
        QFile::remove(wal);
        QVERIFY(QFile::copy(backup_, wal));
        QFile::setPermissions(wal, QFile::ReadOwner | QFile::WriteOwner);
        {
            SQLite::Database db(wal.toStdString(), SQLite::OPEN_READWRITE);
            QCOMPARE(db.execAndGet("PRAGMA journal_mode = WAL").getString(), std::string("wal"));
            db.exec("UPDATE settings SET value = 'Noor Gas WAL' WHERE key = 'shop_name'");
        }
        // The file header's read and write versions: 2 in WAL mode, 1 on the rollback journal.
        QCOMPARE(readAll(wal).mid(18, 2), QByteArray("\x02\x02"));

        Backup::restoreNow(wal);
        QCOMPARE(readAll(AppDb::filePath()).mid(18, 2), QByteArray("\x01\x01"));
        QCOMPARE(settingIn(AppDb::filePath(), "shop_name"), QStringLiteral("Noor Gas WAL"));
        QCOMPARE(folderEntries(), QStringList{QFileInfo(AppDb::filePath()).fileName()});

        // The shop as the app runs it afterwards.
        QCOMPARE(AppDb::db().execAndGet("PRAGMA journal_mode").getString(), std::string("delete"));
        const qint64 gas = countOf("SELECT id FROM cylinder_types WHERE name = 'Loose gas'");
        QVERIFY(gas > 0);
        const qint64 sale = sell(std::nullopt, {gasLine(gas, 1.5)});
        QVERIFY(!QFile::exists(AppDb::filePath() + QStringLiteral("-wal")));
        const QString next = Backup::makeBackupNow();
        SQLite::Database copy(next.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement found(copy, "SELECT COUNT(*) FROM sales WHERE id = ?");
        found.bind(1, static_cast<int64_t>(sale));
        QVERIFY(found.executeStep());
        QCOMPARE(found.getColumn(0).getInt(), 1);
        QCOMPARE(readAll(next).mid(18, 2), QByteArray("\x01\x01"));
    }

    void deleteAll_data() {
        QTest::addColumn<bool>("sideFiles");
        QTest::newRow("no side files") << false;
        QTest::newRow("with side files") << true;
    }
    void deleteAll() {
        QFETCH(bool, sideFiles);
        const QDir folder(AppDb::folder());
        // The copy the user saved elsewhere is the user's.
        const QString saved = outside(QStringLiteral("saved-elsewhere.db"));
        QFile::remove(saved);
        QVERIFY(QFile::copy(Backup::makeBackupNow(), saved));
        // The app's own copies of the shop, each holding every record: the last backup and
        // web data file, and what crashes left: an older backup, one cut short, a restore
        // copy and an upload body.
        const QString web =
            Backup::writeWebFileNow({{"format", "tankora-data"}, {"shop", {{"name", "Noor Gas"}}}});
        for (const char* name : {"Tankora_backup_20261214_1331.db", "Tankora_backup_20261214_1332.db.part",
                                 "tankora.db.restore"})
            QVERIFY(QFile::copy(AppDb::filePath(), folder.filePath(QLatin1String(name))));
        writeAll(folder.filePath(QStringLiteral("tkr_upload.json")),
                 R"({"customers":[{"name":"Ahmed Khan"}]})");
        QCOMPARE(folderEntries()
                     .filter(QRegularExpression(QStringLiteral("^(Tankora_backup_|tankora-data-)")))
                     .size(),
                 4);
        // Not the shop's: the maker's support contacts.
        writeAll(folder.filePath(QStringLiteral("tkr_support.json")), "{}");
        AppDb::close();
        if (sideFiles) {
            // Left by a crash of some earlier run; they would be taken for the new shop's.
            for (const char* s : {"-wal", "-shm", "-journal"})
                writeAll(AppDb::filePath() + QLatin1String(s), "");
        }
        (void)AppDb::db();
        Backup::deleteAllNow();
        // Nothing of the old shop stays in the data folder.
        QCOMPARE(folderEntries(), QStringList{QStringLiteral("tkr_support.json")});
        QVERIFY(!QFile::exists(web));
        QCOMPARE(shopDump(saved), backupDump_);
        // The next access makes a new shop, which first-run setup then fills.
        AppState app;
        app.loadNow();
        QVERIFY(!app.setupDone());
        QCOMPARE(countOf("SELECT COUNT(*) FROM customers"), 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(countOf("SELECT COUNT(*) FROM cylinder_types"), 4);
    }

    void webFileIsTheOnlyOneAndCompact() {
        writeAll(QDir(AppDb::folder()).filePath(QStringLiteral("tankora-data-20200101-0000.json")), "{}");
        writeAll(QDir(AppDb::folder()).filePath(QStringLiteral("my-tankora-data-notes.json")), "{}");
        nlohmann::ordered_json snap = {
            {"format", "tankora-data"}, {"schema", 1}, {"shop", {{"name", "نور گیس"}}}};
        const QString path = Backup::writeWebFileNow(snap);
        QVERIFY2(
            QRegularExpression(QStringLiteral("/tankora-data-\\d{8}-\\d{4}\\.json$")).match(path).hasMatch(),
            qPrintable(path));
        QCOMPARE(folderEntries().filter(QStringLiteral("tankora-data-")),
                 (QStringList{QStringLiteral("my-tankora-data-notes.json"), QFileInfo(path).fileName()}));
        QCOMPARE(readAll(path),
                 QByteArray(R"({"format":"tankora-data","schema":1,"shop":{"name":"نور گیس"}})"));
    }

    // ---- The app's forms ---------------------------------------------------------------

    void exportBackupOffersTheFile() {
        auto platform = std::make_shared<TestPlatform>();
        platform->saveFolder = outside(QStringLiteral("shared"));
        QDir().mkpath(platform->saveFolder);
        Platform::install(platform);
        QFuture<QString> f = Backup::exportBackup();
        QTRY_VERIFY(f.isFinished());
        const QString copy = f.result();
        QCOMPARE(platform->shares.size(), 1);
        const TestPlatform::Share& s = platform->shares.first();
        QCOMPARE(s.mimeType, QStringLiteral("application/octet-stream"));
        QCOMPARE(s.text, QStringLiteral("Tankora backup"));
        QCOMPARE(s.subject, QFileInfo(s.path).fileName());
        QVERIFY(s.subject.startsWith(QStringLiteral("Tankora_backup_")));
        QCOMPARE(copy, s.copy);
        QCOMPARE(shopDump(copy), shopDump(s.path));
        QCOMPARE(platform->notices, QStringList{QStringLiteral("File saved to ") + copy});
        QVERIFY(f.progressValue() > 0);
        QCOMPARE(f.progressValue(), f.progressMaximum());
        Platform::install(nullptr);
    }

    // A backup onto a full disk (/dev/full refuses every write with ENOSPC) fails with the
    // system's number kept, so the user reads what to do rather than the system's words.
    void aFullDiskIsToldInTheUsersWords_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("English") << u"en"_s;
        QTest::newRow("Roman Urdu") << u"ur"_s;
    }
    void aFullDiskIsToldInTheUsersWords() {
        QFETCH(QString, lang);
        if (!QFileInfo::exists(u"/dev/full"_s)) QSKIP("no /dev/full on this system");
        strings::setLang(lang);
        const auto back = qScopeGuard([] { strings::setLang(u"en"_s); });
        try {
            Disk::current().copy(AppDb::filePath(), u"/dev/full"_s);
            QFAIL("the copy went through");
        } catch (const FileError& e) {
            QCOMPARE(e.code(), ENOSPC);
            QVERIFY2(QByteArray(e.what()).startsWith("full: "), e.what());
            const QString shown = fault::userText(std::current_exception());
            QCOMPARE(shown, strings::t("fault_disk_full"));
            QVERIFY(shown.startsWith(lang == u"en"_s ? u"The disk is full"_s : u"Disk bhar chuki hai"_s));
        }
    }

    // A copy that stays only in the app's folder is no backup of the user's: the next
    // backup replaces it and delete-all removes it, and the user is told so.
    void exportBackupLeftInTheAppFolderIsNoBackup_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("save window closed") << true;
        QTest::newRow("saved into the app's folder") << false;
    }
    void exportBackupLeftInTheAppFolderIsNoBackup() {
        QFETCH(bool, cancel);
        auto platform = std::make_shared<TestPlatform>();
        platform->cancel = cancel;
        platform->saveFolder = AppDb::folder();
        Platform::install(platform);
        const auto back = qScopeGuard([] { Platform::install(nullptr); });
        QFuture<QString> f = Backup::exportBackup();
        QTRY_VERIFY(f.isFinished());
        const QString copy = f.result();
        QCOMPARE(platform->shares.size(), 1);
        if (cancel) {
            QCOMPARE(copy, QString());
            QCOMPARE(platform->notices, QStringList());
            QCOMPARE(platform->warnings, QStringList{strings::t("backup_not_saved")});
            QVERIFY(platform->warnings.first().startsWith(u"The backup was not saved"_s));
        } else {
            QCOMPARE(QFileInfo(copy).absolutePath(), QFileInfo(AppDb::filePath()).absolutePath());
            QCOMPARE(platform->notices, QStringList());
            QCOMPARE(platform->warnings, QStringList{strings::t("backup_in_app_folder",
                                                                {{"path", QDir::toNativeSeparators(copy)}})});
            QVERIFY(platform->warnings.first().startsWith(u"This copy is in the app's own folder ("_s +
                                                          QDir::toNativeSeparators(copy)));
        }
    }

    void restoreAsksThenReloads_data() {
        QTest::addColumn<bool>("choose");
        QTest::newRow("nothing chosen") << false;
        QTest::newRow("a backup chosen") << true;
    }
    void restoreAsksThenReloads() {
        QFETCH(bool, choose);
        auto platform = std::make_shared<TestPlatform>();
        platform->fileToOpen = choose ? backup_ : QString();
        Platform::install(platform);
        exec("UPDATE settings SET value = 'Changed Name' WHERE key = 'shop_name'");
        const QStringList before = shopDump(AppDb::filePath());
        AppState app;
        app.loadNow();
        DataBus bus;
        QFuture<bool> f = Backup::restore(&app, &bus);
        QTRY_VERIFY(f.isFinished());
        QCOMPARE(f.result(), choose);
        QCOMPARE(platform->openTitles, QStringList{QStringLiteral("Restore backup")});
        QCOMPARE(bus.version(), choose ? 1 : 0);
        QCOMPARE(app.shopName(), choose ? QStringLiteral("Noor Gas") : QStringLiteral("Changed Name"));
        if (!choose) QCOMPARE(shopDump(AppDb::filePath()), before);
        Platform::install(nullptr);
    }

    void restoreOfABadFileFails() {
        auto platform = std::make_shared<TestPlatform>();
        platform->fileToOpen = outside(QStringLiteral("notes.txt"));
        writeAll(platform->fileToOpen, QByteArray("just some notes, not a database at all").repeated(5));
        Platform::install(platform);
        AppState app;
        DataBus bus;
        QFuture<bool> f = Backup::restore(&app, &bus);
        QTRY_VERIFY(f.isFinished());
        QVERIFY_THROWS_EXCEPTION(BackupFormatError, f.result());
        QCOMPARE(bus.version(), 0);
        Platform::install(nullptr);
    }

    void deleteAllReloadsEvenWhenItFails_data() {
        QTest::addColumn<QString>("failAt");
        QTest::addColumn<bool>("shopLeft");
        QTest::addColumn<bool>("told");
        QTest::newRow("no failure") << QString() << false << false;
        QTest::newRow("before anything went") << u"closed"_s << true << true;
        // The rest is tried again at once, and then the deletion is whole.
        QTest::newRow("after the shop's file, before the mark goes") << u"deleted"_s << false << false;
    }
    void deleteAllReloadsEvenWhenItFails() {
        QFETCH(QString, failAt);
        QFETCH(bool, shopLeft);
        QFETCH(bool, told);
        AppState app;
        app.loadNow();
        QVERIFY(app.setupDone());
        Backup::setStepHook([failAt](const char* s) {
            if (failAt == QLatin1String(s)) throw std::runtime_error("disk gone");
        });
        DataBus bus;
        QFuture<void> f = Backup::deleteAll(&app, &bus);
        QTRY_VERIFY(f.isFinished());
        Backup::setStepHook({});
        if (told)
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.waitForFinished());
        else
            f.waitForFinished();
        QVERIFY(!Backup::deletionMarked());
        // Either way the app shows the shop that is on disk now.
        QCOMPARE(bus.version(), 1);
        QCOMPARE(app.setupDone(), shopLeft);
        QCOMPARE(app.shopName(), shopLeft ? QStringLiteral("Noor Gas") : QString());
    }

    // A removal refused part-way: the words say which file stayed and why, what went and
    // what is left; the shop's file stays while anything else does (so no new shop is made
    // where the mark would take it for the old one), and the next start finishes it. A
    // refused mark means nothing went at all.
    void deleteAllRefused_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("left");
        const QStringList copies{
            u"Tankora_backup_20261214_1331.db"_s, u"Tankora_backup_20261214_1332.db.part"_s,
            u"tankora-data-20261214-1331.json"_s, u"tankora.db.restore"_s, u"tkr_upload.json"_s};
        const QStringList shop{u"tankora.db-journal"_s, u"tankora.db"_s};
        QTest::newRow("the mark, disk full") << u"create"_s << u"tankora.db.deleting"_s << ENOSPC << u"en"_s
                                             << u"why_disk_full"_s << QStringList() << QStringList();
        QTest::newRow("the last backup, read-only")
            << u"remove"_s << copies.first() << EACCES << u"en"_s << u"why_read_only"_s << copies.mid(1)
            << QStringList{copies.first()} + shop;
        QTest::newRow("the last backup, read-only, in Roman Urdu")
            << u"remove"_s << copies.first() << EACCES << u"ur"_s << u"why_read_only"_s << copies.mid(1)
            << QStringList{copies.first()} + shop;
        QTest::newRow("the web data file, disk full")
            << u"remove"_s << copies.at(2) << ENOSPC << u"en"_s << u"why_disk_full"_s
            << QStringList{copies.at(0), copies.at(1), copies.at(3), copies.at(4)}
            << QStringList{copies.at(2)} + shop;
        QTest::newRow("the shop's file, I/O error") << u"remove"_s << u"tankora.db"_s << EIO << u"en"_s
                                                    << u"why_io"_s << copies + shop.mid(0, 1) << shop.mid(1);
        QTest::newRow("the mark's removal, I/O error")
            << u"remove"_s << u"tankora.db.deleting"_s << EIO << u"en"_s << u"why_io"_s << copies + shop
            << QStringList{u"tankora.db.deleting"_s};
    }
    void deleteAllRefused() {
        QFETCH(QString, call);
        QFETCH(QString, name);
        QFETCH(int, code);
        QFETCH(QString, lang);
        QFETCH(QString, why);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, left);
        const QStringList planted = plantCopies();
        const QByteArray shopBytes = readAll(AppDb::filePath());
        strings::setLang(lang);
        const auto back = qScopeGuard([] { strings::setLang(u"en"_s); });
        const auto listed = [](const QStringList& names) {
            QStringList out;
            for (const QString& n : names)
                out << (n == u"tankora.db"_s ? strings::t("delete_all_shop_file", {{"name", n}}) : n);
            return out.isEmpty() ? strings::t("delete_all_nothing") : out.join(u", "_s);
        };
        RefusingDisk refusing(call, name, code);
        QString said;
        {
            DiskScope scope(&refusing);
            try {
                Backup::deleteAllNow();
            } catch (const DeleteAllError& e) {
                said = QString::fromUtf8(e.what());
            } catch (const std::exception& e) {
                QFAIL(qPrintable(u"not told in words: "_s + QString::fromUtf8(e.what())));
            }
        }
        QCOMPARE(refusing.refused, 1);
        if (call == u"create"_s) {
            // Nothing went: the shop and every copy as they were, and nothing to finish.
            QCOMPARE(said, strings::t("delete_all_not_marked", {{"why", strings::t(qPrintable(why))}}));
            QCOMPARE(folderEntries(), planted);
            QCOMPARE(readAll(AppDb::filePath()), shopBytes);
            QVERIFY(!Backup::finishMarkedDeletion());
            QCOMPARE(folderEntries(), planted);
            QCOMPARE(shopDump(AppDb::filePath()), backupDump_);
            return;
        }
        const QString file = listed({name});
        QCOMPARE(said, strings::t("delete_all_unfinished", {{"file", file},
                                                            {"why", strings::t(qPrintable(why))},
                                                            {"gone", listed(gone)},
                                                            {"left", listed(left)}}));
        QVERIFY(said.startsWith(lang == u"en"_s ? u"Delete all data is not finished: "_s
                                                : u"Sara data delete abhi poora nahi hua: "_s));
        // What the words say is what the folder holds, the mark with it.
        QStringList expected = left + kAllGone;
        if (!expected.contains(u"tankora.db.deleting"_s)) expected << u"tankora.db.deleting"_s;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(folderEntries(), expected);
        if (left.contains(u"tankora.db"_s)) QCOMPARE(readAll(AppDb::filePath()), shopBytes);

        // The next start, the file still refused: told in its own words, the mark kept.
        if (name != u"tankora.db.deleting"_s) {
            DiskScope scope(&refusing);
            try {
                Backup::finishMarkedDeletion();
                QFAIL("finished though the file is refused");
            } catch (const std::exception& e) {
                QVERIFY(dynamic_cast<const DeleteAllError*>(&e));
                QCOMPARE(QString::fromUtf8(e.what()),
                         strings::t("delete_all_unfinished_start",
                                    {{"file", file},
                                     {"why", strings::t(qPrintable(why))},
                                     {"gone", listed({})},
                                     {"left", listed(left)},
                                     {"folder", QDir::toNativeSeparators(AppDb::folder())}}));
            }
            QCOMPARE(folderEntries(), expected);
        }
        if (!left.contains(u"tankora.db"_s)) {
            // The shop gone and the mark still there: no new shop is made in its place,
            // which the deletion finished at the next start would take with it.
            try {
                (void)AppDb::db();
                QFAIL("a new shop was made beside the mark");
            } catch (const std::exception& e) {
                QVERIFY2(QString::fromUtf8(e.what()).startsWith(strings::t("delete_all_pending")), e.what());
            }
            QVERIFY(!QFile::exists(AppDb::filePath()));
        }
        // And once the disk lets it: all gone, and the start after it makes a new shop.
        QVERIFY(Backup::finishMarkedDeletion());
        QCOMPARE(folderEntries(), kAllGone);
        QVERIFY(!Backup::finishMarkedDeletion());
        AppState app;
        app.loadNow();
        QVERIFY(!app.setupDone());
        QCOMPARE(countOf("SELECT COUNT(*) FROM customers"), 0);
    }

    // Killed at each of its file calls in turn, then at random moments: after the next
    // start the shop is either untouched with every copy, or all of it is gone.
    void deleteAllKilledAtAnyFileCall() {
        int calls = -1;
        QMap<Stopped, int> seen;
        for (int n = 1; n < 60 && calls < 0; ++n) {
            resetFolder();
            const QStringList planted = plantCopies();
            const QByteArray shopBytes = readAll(AppDb::filePath());
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QStringLiteral(TANKORA_BACKUP_CHILD), {u"delete"_s, QString::number(n)});
            QVERIFY(p.waitForStarted(10000));
            QVERIFY(p.waitForFinished(30000));
            const QByteArray out = p.readAllStandardOutput();
            QVERIFY2(out.startsWith("ready\n") && !out.contains("error"), out.constData());
            const QRegularExpressionMatch done =
                QRegularExpression(u"calls (\\d+)"_s).match(QString::fromUtf8(out));
            if (done.hasMatch()) {
                // Returned: every call was walked.
                calls = done.captured(1).toInt();
                QCOMPARE(calls, n - 1);
                QCOMPARE(folderEntries(), kAllGone);
                break;
            }
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
            seen[stoppedDeletionEndsWhole(planted, shopBytes, u"killed at call %1"_s.arg(n))] += 1;
            if (QTest::currentTestFailed()) return;
        }
        QVERIFY2(calls > 0, "the deletion never returned");
        // Killed before its first call nothing went; before its last one (the folder's sync
        // after the mark went) all had; in between, the mark was always there.
        QCOMPARE(seen.value(Stopped::beforeAnything), 1);
        QCOMPARE(seen.value(Stopped::afterAll), 1);
        QCOMPARE(seen.value(Stopped::marked), calls - 2);

        quint32 seed = qEnvironmentVariableIntValue("TANKORA_CRASH_SEED");
        if (seed == 0) seed = QRandomGenerator::global()->bounded(1u, 1000000u);
        qInfo("TANKORA_CRASH_SEED=%u", seed);
        QRandomGenerator rng(seed);
        QElapsedTimer clock;
        clock.start();
        int kills = 0, markedAtRandom = 0;
        while (kills < 20 && clock.elapsed() < 20000) {
            ++kills;
            resetFolder();
            const QStringList planted = plantCopies();
            const QByteArray shopBytes = readAll(AppDb::filePath());
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Each call a little slowed, so that the kill can land between any two.
            p.start(QStringLiteral(TANKORA_BACKUP_CHILD), {u"delete"_s, u"0"_s, u"slow"_s});
            QVERIFY(p.waitForStarted(10000));
            QByteArray out;
            while (!out.contains("ready\n") && p.state() == QProcess::Running) {
                p.waitForReadyRead(1000);
                out += p.readAllStandardOutput();
            }
            QThread::usleep(rng.bounded(0u, quint32(calls) * 2000u + 1000u));
            p.kill();
            p.waitForFinished();
            out += p.readAllStandardOutput();
            QVERIFY2(!out.contains("error"), out.constData());
            const Stopped at = stoppedDeletionEndsWhole(planted, shopBytes,
                                                        u"random kill %1 (seed %2)"_s.arg(kills).arg(seed));
            markedAtRandom += at == Stopped::marked ? 1 : 0;
            if (QTest::currentTestFailed()) return;
        }
        qInfo("%d calls walked; %d kills at random, %d of them inside the deletion", calls, kills,
              markedAtRandom);
    }

    // ---- Killed in the middle -----------------------------------------------------

    void killedRestoreLeavesOneShopWhole() {
        // Two backups that differ; a second process restores them in turn, forever, and is
        // killed at random moments. Each time the shop must open and be one of the two.
        const QString a = backup_;
        const QString b = outside(QStringLiteral("other.db"));
        QFile::remove(b);
        addCustomer(QStringLiteral("Only In B"));
        QVERIFY(QFile::copy(Backup::makeBackupNow(), b));
        const QStringList dumpA = shopDump(a), dumpB = shopDump(b);
        QVERIFY(dumpA != dumpB);
        AppDb::close();

        quint32 seed = qEnvironmentVariableIntValue("TANKORA_CRASH_SEED");
        if (seed == 0) seed = QRandomGenerator::global()->bounded(1u, 1000000u);
        qInfo("TANKORA_CRASH_SEED=%u", seed);
        QRandomGenerator rng(seed);
        QElapsedTimer clock;
        clock.start();
        int cycles = 0, sawA = 0, sawB = 0;
        while (cycles < 40 && clock.elapsed() < 30000) {
            ++cycles;
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QStringLiteral(TANKORA_BACKUP_CHILD), {QStringLiteral("restore"), a, b});
            QVERIFY(p.waitForStarted(10000));
            QByteArray out;
            while (!out.contains("ready\n") && p.state() == QProcess::Running) {
                p.waitForReadyRead(1000);
                out += p.readAllStandardOutput();
            }
            QTest::qWait(int(rng.bounded(5u, 250u)));
            p.kill();
            p.waitForFinished();
            out += p.readAllStandardOutput();
            QVERIFY2(!out.contains("error"), out.constData());

            (void)AppDb::db();  // opens as the app would, or throws
            const QStringList now = shopDump(AppDb::filePath());
            AppDb::close();
            QVERIFY2(now == dumpA || now == dumpB, qPrintable(QStringLiteral("cycle %1").arg(cycles)));
            (now == dumpA ? sawA : sawB) += 1;
        }
        qInfo("%d kills: shop A %d times, shop B %d times", cycles, sawA, sawB);
    }
};

TANKORA_TEST_MAIN(TstBackup)
#include "tst_backup.moc"
