#pragma once
// Backup: the shop's one database file as a whole. Makes a backup copy and offers it,
// puts a chosen backup in the database's place, deletes the database, and writes and
// offers the web data file (the shop as one JSON snapshot).
//
// Each operation comes twice. The "...Now" forms do the work on the calling thread and
// are what the tests drive; in the app they run as one job of the database worker, so no
// other statement (a screen's load, a sync run) can reopen the file while it is copied,
// swapped or deleted: those jobs simply queue behind it. The other forms are the app's,
// called on the UI thread; they never block it.
#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>

namespace tankora {

class AppState;
class DataBus;

// The chosen file is no backup of this app; what() is the translated "invalid_backup".
class BackupFormatError : public std::runtime_error {
  public:
    BackupFormatError();
};

// Delete all data did not go all the way; what() says, in the user's language, which file
// stayed and why, what went and what is left, and when the rest goes.
class DeleteAllError : public std::runtime_error {
  public:
    explicit DeleteAllError(const QString& text);
};

class Backup {
  public:
    Backup() = delete;

    // "Tankora_backup_yyyyMMdd_HHmm.db" and "tankora-data-yyyyMMdd-HHmm.json" for that
    // local time.
    static QString backupFileName(const QDateTime& local);
    static QString webFileName(const QDateTime& local);

    // ---- On the calling thread ---------------------------------------------------------

    // Writes the backup beside the database: the file itself copied byte for byte while a
    // read transaction holds its shared lock (so no writer, of this process or another,
    // can commit until the copy is whole, and with the rollback journal every committed
    // page is in the file), flushed, and renamed to its name; then leaves it the only
    // backup file there. `progress(done, total)` follows the pages copied. Returns its path.
    static QString makeBackupNow(const std::function<void(int, int)>& progress = {});

    // Replaces the database with the backup at `path`, or throws and leaves the shop's
    // file as it was (BackupFormatError when `path` is no valid backup; the error itself
    // for any other failure). The candidate is copied beside the database, checked on a
    // read-only connection of its own, opened and upgraded (a file in WAL mode brought to
    // the rollback journal, checkpointed), taken offline when it was made online, and only
    // then renamed over the database.
    static void restoreNow(const QString& path);

    // Closes the database and deletes it with its side files ("-wal", "-shm", "-journal")
    // and the app's own copies of it in its folder: the backup ("Tankora_backup_..."), the
    // web data file ("tankora-data-..."), a restore copy and an upload body left behind.
    // The deletion is marked in the folder first ("tankora.db.deleting", synced), so that
    // whatever stops it, finishMarkedDeletion() ends it at the next start. The copies go
    // before the shop's file, which goes last. A refused removal throws DeleteAllError
    // (the mark refused: nothing went; later: the mark stays for the next start).
    static void deleteAllNow();

    // At start, before the shop is opened: finishes a Delete all that was marked and did
    // not end (killed, the power cut, a removal refused). True when there was one; throws
    // DeleteAllError, with the mark kept, when a removal is refused again.
    static bool finishMarkedDeletion();
    // Whether a Delete all is marked in the shop's folder.
    static bool deletionMarked();

    // Removes, from the database folder only, what a restore or a backup that did not
    // finish (the app killed, the power cut) left: the restore copy with its side files and
    // a backup cut short under its temporary name. Finished backups and every other file
    // stay. Run at start, once this process holds the folder (one_copy): another running
    // copy's backup under way is never taken for a leftover. Returns the names removed.
    static QStringList removeLeftovers();

    // Writes `snapshot` as compact UTF-8 JSON to the web data file beside the database,
    // leaving it the only one there. Returns its path.
    static QString writeWebFileNow(const nlohmann::ordered_json& snapshot);

    // ---- The app's forms (UI thread) ------------------------------------------------

    // Makes the backup on the database worker (the future's progress follows the pages
    // copied), then offers it through Platform::shareFile and tells the user where the
    // copy went, or, when the offer was cancelled or the copy went into the app's own
    // folder, that there is no backup outside it yet. The path of the copy, or empty when
    // the user cancelled the offer.
    static QFuture<QString> exportBackup();

    // Asks for a file (Platform::openFile, titled "restore_backup"): none chosen gives
    // false and changes nothing. Else restores it on the worker, then reloads `app` and
    // bumps `bus` and gives true. Fails with BackupFormatError or the error itself.
    static QFuture<bool> restore(AppState* app, DataBus* bus);

    // Deletes the database on the worker, then reloads `app` (which creates a new, empty
    // shop) and bumps `bus`, also when the deletion failed part-way, so the app always
    // shows what is on disk. Carries the deletion's failure, if any.
    static QFuture<void> deleteAll(AppState* app, DataBus* bus);

    // Writes the web data file of `snapshot` (the sync engine's buildSnapshot) off the
    // UI thread and offers it as exportBackup does. The path of the copy, or empty.
    static QFuture<QString> exportForWeb(const nlohmann::ordered_json& snapshot);

    // For tests of a failure in the middle: called with the name of each step as it is
    // reached (restore: "copied", "checked", "prepared", "closed", "cleared"; delete-all:
    // "closed", "marked", "deleted" (the shop's file gone, the mark not yet)); what it
    // throws ends the operation there. Empty: not called.
    static void setStepHook(std::function<void(const char*)> hook);
};

}  // namespace tankora
