#pragma once
// A file system beneath SQLite that runs out of room: a VFS over the default one that
// passes every call through and, once armed, lets a chosen number of bytes reach the
// shop's files of one kind (the rollback journals, or the database files) and refuses
// every write to them after that, as a full disk (SQLITE_FULL, what the unix VFS makes of
// ENOSPC), a failing device or quota (SQLITE_IOERR_WRITE, what it makes of EIO and
// EDQUOT) or a short write (the part that fits lands, then SQLITE_FULL); or it lets a
// chosen number of syncs through and refuses the next ones: syncs of the files, or the
// syncs of their folder that follow the removal of a file (what SQLite asks for when it
// deletes a journal under synchronous = EXTRA; the file is gone, the folder's sync fails
// as SQLITE_IOERR_DIR_FSYNC). A refusal holds until clear(), as a disk stays full until
// room is made; with failReadsAfterRefusal() the first refusal also fails every later
// read of the database files, as a drive that has begun to fail. The app's journal layer goes over
// this one (AppDb::setVfs), so what it buffers meets the refusal where it reaches the disk.
#include <QtGlobal>

namespace tankora::testing {

class FullDiskVfs {
  public:
    // Where the disk refuses.
    enum class Place { Journal, MainFile, Sync, FolderSync };
    // How a refused write fails (a refused sync fails as SQLITE_IOERR_FSYNC).
    enum class Fault { NoSpace, IoError, ShortWrite };

    // The name to open a connection with (AppDb::setVfs, sqlite3_open_v2).
    static constexpr const char* kName = "tankora-fulldisk";

    // The one layer, registered (not as default) on first use.
    static FullDiskVfs& instance();

    // Room again: nothing is refused, and the counts below start from zero.
    void clear();
    // From now on `room` more bytes reach the files of `place` (for Sync: `room` more
    // syncs of any file succeed); everything after is refused with `fault`. Counts from zero.
    void arm(Place place, Fault fault, qint64 room);
    // Calls refused since arm().
    int refusals() const;
    // From the next refusal on, every read of a database file fails (SQLITE_IOERR_READ)
    // until clear().
    void failReadsAfterRefusal();

    // What reached the disk since clear() or arm().
    struct Written {
        qint64 journalBytes = 0;  // to rollback journals
        qint64 mainBytes = 0;     // to database files
        qint64 syncs = 0;         // of either
        qint64 folderSyncs = 0;   // of the folder, after a removal
    };
    Written written() const;

  private:
    FullDiskVfs();
};

}  // namespace tankora::testing
