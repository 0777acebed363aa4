#include "services/backup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>

#include "core/strings.h"
#include "data/app_state.h"
#include "data/data_bus.h"
#include "data/db.h"
#include "data/fault.h"
#include "data/on_ui.h"
#include "services/disk.h"
#include "services/exporter.h"
#include "services/platform.h"

namespace tankora {
namespace {

const char* const kSideSuffixes[] = {"-wal", "-shm", "-journal"};

QMutex g_hookMutex;
std::function<void(const char*)> g_stepHook;

void step(const char* name) {
    std::function<void(const char*)> hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_stepHook;
    }
    if (hook) hook(name);
}

[[noreturn]] void fileError(const QString& path, const QString& why, int code = errno) {
    throw FileError(path, why, code);
}

Disk& disk() {
    return Disk::current();
}

// Removes the file when it is there; a file that stays is an error.
void removeFile(const QString& path) {
    disk().remove(path);
}

void removeSideFiles(const QString& path) {
    for (const char* suffix : kSideSuffixes) removeFile(path + QLatin1String(suffix));
}

// Clean-up on the way out of a failure: never hides the failure itself.
void removeQuietly(const QString& path) {
    for (const QString& p :
         {path, path + QLatin1String(kSideSuffixes[0]), path + QLatin1String(kSideSuffixes[1]),
          path + QLatin1String(kSideSuffixes[2])}) {
        try {
            disk().remove(p);
        } catch (const std::exception&) {
        }
    }
}

// A rename is the one step that makes a new file the shop's (or a backup's): the old one
// stays whole until the name points at the new one, and a crash sees one or the other.
// The new name is only durable once the folder is synced; until then a power cut can
// bring back the old one (or, for a new backup, no file at all).
void renameOver(const QString& from, const QString& to) {
    disk().rename(from, to);
    disk().syncFolder(QFileInfo(to).absolutePath());
}

// Every file directly in `folder` whose name `match`es, except `keep`.
template <class Match>
void removeMatching(const QString& folder, Match match, const QString& keep = {}) {
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : entries) {
        if (!match(fi.fileName()) || fi.absoluteFilePath() == QFileInfo(keep).absoluteFilePath()) continue;
        removeFile(fi.absoluteFilePath());
    }
}

// removeMatching for the older copies once a new one is in place: each is tried, and one
// that stays is logged, not a failure of the new copy.
template <class Match>
void removeOthers(const QString& folder, Match match, const QString& keep) {
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : entries) {
        if (!match(fi.fileName()) || fi.absoluteFilePath() == QFileInfo(keep).absoluteFilePath()) continue;
        try {
            removeFile(fi.absoluteFilePath());
        } catch (const std::exception& e) {
            qWarning("an older copy stays: %s", e.what());
        }
    }
}

// A file another connection keeps locked beyond the busy wait: SQLite's code, or its
// fixed words where the opening carries them as the detail of its own error.
bool isBusy(const std::exception& e) {
    if (const auto* s = dynamic_cast<const SQLite::Exception*>(&e)) {
        const int code = s->getErrorCode() & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return true;
    }
    if (const auto* d = dynamic_cast<const DbError*>(&e))
        return d->detail().contains(QLatin1String("database is locked"));
    return false;
}

// The app's own copies of the shop in its folder, by the names it gives them: the backup
// (also one cut short under its temporary name), the web data file, a restore copy an
// interrupted restore left, and the body of an online join's upload that a crash left.
// Each holds every record. The exports keep only their newest; delete-all takes them all.
bool isBackupName(const QString& n) {
    return n.contains(QLatin1String("Tankora_backup_"));
}
bool isWebFileName(const QString& n) {
    return n.startsWith(QLatin1String("tankora-data-"));
}
bool isShopCopyName(const QString& n, const QString& restoreCopyName) {
    return isBackupName(n) || isWebFileName(n) || n.startsWith(restoreCopyName) ||
           n == QLatin1String("tkr_upload.json");
}

// A Delete all under way: an empty file beside the shop, there from before the first
// removal until the last one is durable.
QString deletionMark(const QString& dbPath) {
    return AppDb::deletionMarkOf(dbPath);
}

// Why a file call was refused, as a part of a sentence in the user's language; the
// system's own words when it is none of the common faults.
QString refusalReason(const std::exception& e) {
    switch (fault::of(e)) {
        case fault::Kind::diskFull:
            return strings::t("why_disk_full");
        case fault::Kind::readOnly:
            return strings::t("why_read_only");
        case fault::Kind::io:
            return strings::t("why_io");
        case fault::Kind::gone:
        case fault::Kind::other:
            break;
    }
    qWarning("%s", e.what());
    return QString::fromUtf8(e.what());
}

// The files of a deletion as the user reads them: the shop's file says what it holds.
QString namesOf(const QStringList& paths, const QString& dbPath) {
    if (paths.isEmpty()) return strings::t("delete_all_nothing");
    QStringList names;
    for (const QString& p : paths)
        names << (p == dbPath ? strings::t("delete_all_shop_file", {{"name", QFileInfo(p).fileName()}})
                              : QFileInfo(p).fileName());
    return names.join(QStringLiteral(", "));
}

// Removes what a marked deletion of the shop at `dbPath` still has to remove, then the
// mark. The app's copies go first (each holds every record), then the shop's side files,
// and the shop's file last: while it is there the app opens it and makes no new shop in
// its place, which the mark would otherwise take for the old one. A refused copy still
// lets the other copies go, but keeps the shop's files; any refusal keeps the mark, and
// throws DeleteAllError in the words of `unfinishedKey`: what stayed and why, what went
// and what is left.
void finishDeletion(const QString& dbPath, const char* unfinishedKey) {
    const QString folder = QFileInfo(dbPath).absolutePath();
    const QString copyName = QFileInfo(dbPath + QStringLiteral(".restore")).fileName();
    QStringList copies;
    for (const QFileInfo& fi :
         QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (isShopCopyName(fi.fileName(), copyName)) copies << fi.absoluteFilePath();
    QStringList shopFiles;
    for (const char* suffix : kSideSuffixes)
        if (QFileInfo::exists(dbPath + QLatin1String(suffix))) shopFiles << dbPath + QLatin1String(suffix);
    if (QFileInfo::exists(dbPath)) shopFiles << dbPath;

    QStringList gone, left;
    QString refused, why;
    const auto removeOne = [&](const QString& p) {
        try {
            disk().remove(p);
        } catch (const std::exception& e) {
            if (refused.isEmpty()) {
                refused = p;
                why = refusalReason(e);
            }
            left << p;
            return;
        }
        gone << p;
        if (p == dbPath) step("deleted");
    };
    for (const QString& p : copies) removeOne(p);
    for (const QString& p : shopFiles) {
        if (!refused.isEmpty())
            left << p;
        else
            removeOne(p);
    }
    // Until the folder is synced, a power cut can bring the removed files back; the mark
    // goes only once they are gone for good.
    disk().syncFolder(folder);
    if (refused.isEmpty()) {
        const QString mark = deletionMark(dbPath);
        try {
            disk().remove(mark);
            disk().syncFolder(folder);
            return;
        } catch (const std::exception& e) {
            refused = mark;
            why = refusalReason(e);
            left << mark;
        }
    }
    throw DeleteAllError(strings::t(unfinishedKey, {{"file", namesOf({refused}, dbPath)},
                                                    {"why", why},
                                                    {"gone", namesOf(gone, dbPath)},
                                                    {"left", namesOf(left, dbPath)},
                                                    {"folder", QDir::toNativeSeparators(folder)}}));
}

// The quick checks before anything is written: size and header.
bool looksLikeSqlite(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) fileError(path, f.errorString());
    if (f.size() < 100) return false;
    return f.read(15) == QByteArrayLiteral("SQLite format 3");
}

// A backup of ours: its own read-only connection, defensive, trusting nothing in its
// schema (a hostile file could carry triggers or views that call functions). Any failure
// to open or read counts as no backup.
bool isValidBackup(const QString& path) {
    try {
        SQLite::Database db(path.toUtf8().toStdString(), SQLite::OPEN_READONLY, 0, AppDb::vfs());
        sqlite3* h = db.getHandle();
        sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        // The check reads every page: mapped, they are read in place rather than copied
        // into the page cache one by one (about twice as fast on a large shop). Nobody
        // else has this copy open, so it cannot shrink under the mapping.
        db.exec("PRAGMA mmap_size = 1073741824; PRAGMA cache_size = -65536");
        const int tables = db.execAndGet(
                                 "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                                 "AND name IN ('sales', 'customers', 'cylinder_types')")
                               .getInt();
        if (tables != 3) return false;
        // Version 0 is another program's file; a newer one holds rules this build lacks.
        const int version = db.execAndGet("PRAGMA user_version").getInt();
        if (version < 1 || version > AppDb::kSchemaVersion) return false;
        // Every page read once: a damaged page would spread once the app writes.
        return db.execAndGet("PRAGMA quick_check(1)").getString() == "ok";
    } catch (const SQLite::Exception&) {
        return false;
    }
}

// A backup taken online comes back offline, as going offline leaves a shop: the app is
// never online without a sign-in. Its rows keep their dirty marks and tombstones.
void takeOffline(const QString& path) {
    SQLite::Database db(path.toUtf8().toStdString(), SQLite::OPEN_READWRITE, 0, AppDb::vfs());
    const bool online =
        db.execAndGet("SELECT COUNT(*) FROM settings WHERE key = 'sync_mode' AND value = 'online'").getInt() >
        0;
    if (!online) return;
    SQLite::Transaction tx(db);
    db.exec(
        "INSERT OR REPLACE INTO settings (key, value) VALUES ('sync_mode', ''), ('sync_role', ''), "
        "('sync_cursor', '0')");
    tx.commit();
}

QObject* uiContext() {
    return QCoreApplication::instance();
}

template <class T>
void fail(const std::shared_ptr<QPromise<T>>& p, std::exception_ptr e) {
    p->setException(e);
    p->finish();
}

template <class T>
void succeed(const std::shared_ptr<QPromise<T>>& p, T value) {
    p->addResult(std::move(value));
    p->finish();
}

// What the user is told once the offer of `made` ended with `copy` (empty: cancelled),
// and whether it is a warning.
struct Said {
    QString text;
    bool warning = false;
};
using Notice = std::function<Said(const QString& made, const QString& copy)>;

Said savedTo(const QString&, const QString& copy) {
    return {copy.isEmpty() ? QString() : strings::t("file_saved_to", {{"path", copy}})};
}

// Also through a link to the folder, or a path written another way.
bool inFolder(const QString& path, const QString& folder) {
    const QString dir = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    const QString want = QFileInfo(folder).canonicalFilePath();
    if (dir.isEmpty() || want.isEmpty())
        return QDir::cleanPath(QFileInfo(path).absolutePath()) ==
               QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return dir == want;
}

// A backup is the user's only once it lies outside the app's own folder: the copy there
// is replaced by the next backup and removed by delete-all, so a cancelled save, or one
// into that folder, leaves the shop without a backup, and the user is told so.
Said backupNotice(const QString& made, const QString& copy) {
    if (copy.isEmpty()) return {strings::t("backup_not_saved"), true};
    if (inFolder(copy, QFileInfo(made).absolutePath()))
        return {strings::t("backup_in_app_folder", {{"path", QDir::toNativeSeparators(copy)}}), true};
    return savedTo(made, copy);
}

// Offers the file at `path` and tells the user where the copy went; finishes `done`.
void offer(const std::shared_ptr<QPromise<QString>>& done, const QString& path, const QString& mimeType,
           const QString& text, Notice notice = savedTo) {
    std::shared_ptr<Platform> platform = Platform::current();
    QFuture<QString> shared;
    try {
        shared = platform->shareFile(path, mimeType, text, QFileInfo(path).fileName());
    } catch (...) {
        fail(done, std::current_exception());
        return;
    }
    async::onUi(uiContext(), shared, [done, platform, path, notice](QFuture<QString> f) {
        try {
            // A failed offer is a failure, not a cancel: it carries no result either.
            f.waitForFinished();
            const QString copy = f.resultCount() > 0 ? f.result() : QString();
            const Said said = notice(path, copy);
            if (said.warning)
                platform->warn(said.text);
            else if (!said.text.isEmpty())
                platform->notify(said.text);
            succeed(done, copy);
        } catch (...) {
            fail(done, std::current_exception());
        }
    });
}

}  // namespace

BackupFormatError::BackupFormatError() : std::runtime_error(strings::t("invalid_backup").toStdString()) {}

DeleteAllError::DeleteAllError(const QString& text) : std::runtime_error(text.toStdString()) {}

QString Backup::backupFileName(const QDateTime& local) {
    return QStringLiteral("Tankora_backup_") + local.toString(QStringLiteral("yyyyMMdd_HHmm")) +
           QStringLiteral(".db");
}

QString Backup::webFileName(const QDateTime& local) {
    return QStringLiteral("tankora-data-") + local.toString(QStringLiteral("yyyyMMdd-HHmm")) +
           QStringLiteral(".json");
}

void Backup::setStepHook(std::function<void(const char*)> hook) {
    QMutexLocker lock(&g_hookMutex);
    g_stepHook = std::move(hook);
}

QString Backup::makeBackupNow(const std::function<void(int, int)>& progress) {
    const QString folder = AppDb::folder();
    const QString path = QDir(folder).filePath(backupFileName(QDateTime::currentDateTime()));

    // The file itself, copied while a read transaction holds its shared lock: no
    // connection, of this app or another process, can commit until the copy is whole,
    // and with a rollback journal every committed page is in the file. So the copy is
    // one moment of the shop, byte for byte, at the speed of a plain copy. The copy is
    // written under a temporary name, flushed and renamed when whole, so a failed backup
    // never replaces the last good one nor leaves half a file under a backup's name.
    const QString part = path + QStringLiteral(".part");
    std::optional<SQLite::Transaction> read;
    try {
        SQLite::Database& src = AppDb::db();
        read.emplace(src, SQLite::TransactionBehavior::DEFERRED);
        (void)src.execAndGet("SELECT COUNT(*) FROM sqlite_master").getInt();
    } catch (const std::exception& e) {
        // Another program kept the file locked past the wait: a refusal the user can
        // answer, with nothing written.
        if (isBusy(e)) throw std::runtime_error(strings::t("backup_busy").toStdString());
        throw;
    }
    step("locked");
    try {
        // Progress in pages of 4 KiB, as the file's own unit.
        disk().copy(AppDb::filePath(), part, [&progress](qint64 done, qint64 total) {
            if (progress) progress(int((done + 4095) / 4096), int((total + 4095) / 4096));
        });
        read->commit();
        disk().sync(part);
        // Durable under its name (the folder synced) before the older backups go: a power
        // cut in between must not leave no backup at all, nor lose the one just reported.
        renameOver(part, path);
    } catch (...) {
        try {
            disk().remove(part);
        } catch (const std::exception&) {
        }
        throw;
    }

    // The newest backup is the only one left: the older ones go once it is in place. It
    // is saved whatever their removal says; one that stays goes with the next backup.
    removeOthers(folder, isBackupName, path);
    return path;
}

void Backup::restoreNow(const QString& path) {
    // Nothing is written before the file looks like a database.
    if (!looksLikeSqlite(path)) throw BackupFormatError();

    const QString dbPath = AppDb::filePath();
    const QString copy = dbPath + QStringLiteral(".restore");
    // A copy an interrupted restore left behind (also a half-written one) is of no use.
    const QString copyName = QFileInfo(copy).fileName();
    removeMatching(AppDb::folder(), [copyName](const QString& n) { return n.startsWith(copyName); });
    try {
        disk().copy(path, copy);
        disk().sync(copy);
        step("copied");
        if (!isValidBackup(copy)) throw BackupFormatError();
        step("checked");
        // Opened and upgraded while the shop's own file is still in place: a backup that
        // cannot become a working shop never replaces one.
        // Every page of it was read by the check just now, and nothing has written since.
        AppDb::prepare(copy, true);
        takeOffline(copy);
        step("prepared");
        AppDb::close();
        step("closed");
        removeSideFiles(copy);
        removeSideFiles(dbPath);
        step("cleared");
        renameOver(copy, dbPath);
        // Its pages were all read by the check, so the shop's next opening skips its own.
        AppDb::pagesJustChecked();
    } catch (...) {
        removeQuietly(copy);
        throw;
    }
}

void Backup::deleteAllNow() {
    const QString dbPath = AppDb::filePath();
    AppDb::close();
    step("closed");
    // The mark first, durable: from here on a kill or a power cut anywhere leaves a
    // deletion the next start finishes before it shows anything. Empty, so that a full
    // disk can still make it.
    const QString mark = deletionMark(dbPath);
    try {
        disk().create(mark);
        disk().syncFolder(QFileInfo(dbPath).absolutePath());
    } catch (const std::exception& e) {
        try {
            disk().remove(mark);
        } catch (const std::exception&) {
        }
        throw DeleteAllError(strings::t("delete_all_not_marked", {{"why", refusalReason(e)}}));
    }
    step("marked");
    finishDeletion(dbPath, "delete_all_unfinished");
}

bool Backup::deletionMarked() {
    return QFileInfo::exists(deletionMark(AppDb::filePath()));
}

bool Backup::finishMarkedDeletion() {
    const QString dbPath = AppDb::filePath();
    if (!QFileInfo::exists(deletionMark(dbPath))) return false;
    AppDb::close();
    finishDeletion(dbPath, "delete_all_unfinished_start");
    return true;
}

QStringList Backup::removeLeftovers() {
    const QString folder = AppDb::folder();
    const QString copyName = QFileInfo(AppDb::filePath() + QStringLiteral(".restore")).fileName();
    QStringList removed;
    removeMatching(folder, [&removed, &copyName](const QString& n) {
        bool leftover = n == copyName || (n.startsWith(QLatin1String("Tankora_backup_")) &&
                                          n.endsWith(QLatin1String(".db.part")));
        for (const char* suffix : kSideSuffixes) leftover = leftover || n == copyName + QLatin1String(suffix);
        if (leftover) removed.append(n);
        return leftover;
    });
    if (!removed.isEmpty()) disk().syncFolder(folder);
    return removed;
}

QString Backup::writeWebFileNow(const nlohmann::ordered_json& snapshot) {
    const QString folder = AppDb::folder();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(webFileName(QDateTime::currentDateTime()));
    const std::string text = snapshot.dump();
    // The older file stays until the new one is whole on the disk under its name.
    exporter::writeFile(path, QByteArray(text.data(), qsizetype(text.size())));
    removeOthers(folder, isWebFileName, path);
    return path;
}

QFuture<QString> Backup::exportBackup() {
    auto done = std::make_shared<QPromise<QString>>();
    done->start();
    QFuture<QString> result = done->future();
    QFuture<QString> made = AppDb::run([done] {
        return makeBackupNow([done](int copied, int total) {
            done->setProgressRange(0, total);
            done->setProgressValue(copied);
        });
    });
    async::onUi(uiContext(), made, [done](QFuture<QString> f) {
        QString path;
        try {
            path = f.result();
        } catch (...) {
            fail(done, std::current_exception());
            return;
        }
        offer(done, path, QStringLiteral("application/octet-stream"), QStringLiteral("Tankora backup"),
              backupNotice);
    });
    return result;
}

QFuture<bool> Backup::restore(AppState* app, DataBus* bus) {
    auto done = std::make_shared<QPromise<bool>>();
    done->start();
    QFuture<bool> result = done->future();
    QFuture<QString> chosen = Platform::current()->openFile(strings::t("restore_backup"));
    async::onUi(uiContext(), chosen, [done, app, bus](QFuture<QString> f) {
        QString path;
        try {
            path = f.resultCount() > 0 ? f.result() : QString();
        } catch (...) {
            fail(done, std::current_exception());
            return;
        }
        if (path.isEmpty()) {
            succeed(done, false);
            return;
        }
        // One job: from the check to the swap nothing else reaches the database.
        QFuture<void> swapped = AppDb::run([path] { restoreNow(path); });
        async::onUi(uiContext(), swapped, [done, app, bus](QFuture<void> s) {
            try {
                s.waitForFinished();
            } catch (...) {
                fail(done, std::current_exception());
                return;
            }
            if (!app) {
                if (bus) bus->bump();
                succeed(done, true);
                return;
            }
            async::onUi(uiContext(), app->load(), [done, bus](QFuture<void> loaded) {
                if (bus) bus->bump();
                try {
                    loaded.waitForFinished();
                    succeed(done, true);
                } catch (...) {
                    fail(done, std::current_exception());
                }
            });
        });
    });
    return result;
}

QFuture<void> Backup::deleteAll(AppState* app, DataBus* bus) {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    QFuture<void> deleted = AppDb::run([] {
        try {
            deleteAllNow();
        } catch (...) {
            // Stopped after the shop's file went: no shop can be opened beside the mark
            // (the reload would find none), so the rest is tried once more at once.
            const std::exception_ptr failure = std::current_exception();
            bool finished = false;
            if (!QFileInfo::exists(AppDb::filePath()) && deletionMarked()) {
                try {
                    finished = finishMarkedDeletion();
                } catch (const std::exception& e) {
                    qWarning("Delete all stays unfinished: %s", e.what());
                }
            }
            if (!finished) std::rethrow_exception(failure);
        }
    });
    async::onUi(uiContext(), deleted, [done, app, bus](QFuture<void> d) {
        std::exception_ptr failure;
        try {
            d.waitForFinished();
        } catch (...) {
            failure = std::current_exception();
        }
        // Reloaded whatever happened: after a part-way failure the app must show what is
        // on disk, not what it had in memory.
        const auto finish = [done, bus, failure](std::exception_ptr loadFailure) {
            if (bus) bus->bump();
            if (failure || loadFailure) {
                done->setException(failure ? failure : loadFailure);
            }
            done->finish();
        };
        if (!app) {
            finish(nullptr);
            return;
        }
        async::onUi(uiContext(), app->load(), [finish](QFuture<void> loaded) {
            try {
                loaded.waitForFinished();
                finish(nullptr);
            } catch (...) {
                finish(std::current_exception());
            }
        });
    });
    return result;
}

QFuture<QString> Backup::exportForWeb(const nlohmann::ordered_json& snapshot) {
    auto done = std::make_shared<QPromise<QString>>();
    done->start();
    QFuture<QString> result = done->future();
    QFuture<QString> written = QtConcurrent::run([snapshot](QPromise<QString>& p) {
        try {
            p.addResult(writeWebFileNow(snapshot));
        } catch (...) {
            p.setException(std::current_exception());
        }
    });
    async::onUi(uiContext(), written, [done](QFuture<QString> f) {
        QString path;
        try {
            path = f.result();
        } catch (...) {
            fail(done, std::current_exception());
            return;
        }
        offer(done, path, QStringLiteral("application/json"), QStringLiteral("Tankora data file"));
    });
    return result;
}

}  // namespace tankora
