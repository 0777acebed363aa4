/*
 * Puts a layer over SQLite's default VFS that passes every call down and, once armed, refuses
 * writes, syncs or folder syncs after a set budget, the way a full or failing disk would. One
 * static State, guarded by its mutex, holds the budget, the refusal count and the byte and sync
 * counters for every connection opened through the layer. vOpen builds a DiskFile at the front of
 * the buffer SQLite hands it, opens the real file just behind it, and tags it by its open flags.
 * xWrite, xSync and vDelete then check that tag against the armed Place and spend `room`. arm()
 * and clear() reset the counters from the test side.
 */
#include "full_disk_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace tankora::testing {
namespace {

// Picks which Place a file answers to and which counter it feeds; Other files (temporary ones and
// the like) are never refused and never counted.
enum class Kind { Other, Main, Journal };

// `room` is bytes for Journal and MainFile and a number of calls for Sync and FolderSync; the sync
// paths keep decrementing it, so it can go below zero.
struct State {
    std::mutex mutex;
    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;
    bool armed = false;
    FullDiskVfs::Place place = FullDiskVfs::Place::Journal;
    FullDiskVfs::Fault fault = FullDiskVfs::Fault::NoSpace;
    qint64 room = 0;
    int refusals = 0;
    bool readsFailAfterRefusal = false;
    FullDiskVfs::Written written;
};

// A function-local static, so a single State serves every connection through the layer; the mutex
// is needed because those connections may run on different threads.
State& state() {
    static State s;
    return s;
}

// The layer's file: its own fields, then the real file of the layer below.
struct DiskFile {
    // Must stay the first member so that the sqlite3_file* SQLite passes back can be cast to
    // DiskFile*.
    sqlite3_file base;
    sqlite3_file* real;
    Kind kind;
};

// Rounds up to a multiple of 16 so the real file placed after it is aligned, e.g. 24 bytes becomes
// (24 + 15) & ~15 = 32.
size_t diskFileSize() {
    return (sizeof(DiskFile) + 15) & ~size_t(15);
}

DiskFile* of(sqlite3_file* f) {
    return reinterpret_cast<DiskFile*>(f);
}
sqlite3_file* real(sqlite3_file* f) {
    return of(f)->real;
}

// The lower file is closed only if its open got as far as setting pMethods; the DiskFile was built
// with placement new, so only its destructor is run and SQLite keeps the memory.
int xClose(sqlite3_file* f) {
    const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
    of(f)->~DiskFile();
    return rc;
}

// Only main database reads can fail, and only once failReadsAfterRefusal() is set and at least one
// refusal has been counted; journal and other reads always pass.
int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 offset) {
    if (of(f)->kind == Kind::Main) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (s.readsFailAfterRefusal && s.refusals > 0) return SQLITE_IOERR_READ;
    }
    return real(f)->pMethods->xRead(real(f), buf, n, offset);
}

// Worked example: room 100, a 4096-byte journal write under NoSpace gives allowed 100, room drops
// to 0, a refusal is counted and allowed becomes 0; under ShortWrite the 100 bytes land and
// SQLITE_FULL follows. With room now 0, every later watched write is refused until clear().
int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 offset) {
    State& s = state();
    const Kind kind = of(f)->kind;
    int allowed = n;
    FullDiskVfs::Fault fault;
    {
        std::lock_guard lock(s.mutex);
        // The fault is copied under the lock so the code returned after unlocking matches the
        // arming in force at this write.
        fault = s.fault;
        const bool watched = s.armed && ((kind == Kind::Journal && s.place == FullDiskVfs::Place::Journal) ||
                                         (kind == Kind::Main && s.place == FullDiskVfs::Place::MainFile));
        if (watched) {
            allowed = int(std::clamp<qint64>(s.room, 0, n));
            s.room -= allowed;
            if (allowed < n) {
                ++s.refusals;
                if (s.fault != FullDiskVfs::Fault::ShortWrite) allowed = 0;
            }
        }
        // Only the bytes let through are counted, so a refused NoSpace or IoError write adds
        // nothing.
        if (kind != Kind::Other) (kind == Kind::Journal ? s.written.journalBytes : s.written.mainBytes) += allowed;
    }
    // The mutex is already released here, so the lower layer's I/O never runs under it.
    if (allowed == n) return real(f)->pMethods->xWrite(real(f), buf, n, offset);
    if (allowed > 0) {
        // An error from the lower layer on the partial write is returned in place of the simulated
        // fault.
        if (const int rc = real(f)->pMethods->xWrite(real(f), buf, allowed, offset); rc != SQLITE_OK) return rc;
    }
    // As the unix VFS reports them: ENOSPC and a short write as SQLITE_FULL, the rest as an I/O error.
    return fault == FullDiskVfs::Fault::IoError ? SQLITE_IOERR_WRITE : SQLITE_FULL;
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}

// Under Place::Sync, room 2 lets two syncs through (2 to 1, 1 to 0) and the third sees 0 and is
// refused; room keeps falling, so every later sync is refused too. Only Main and Journal syncs are
// counted or refused.
int xSync(sqlite3_file* f, int flags) {
    State& s = state();
    if (of(f)->kind != Kind::Other) {
        std::lock_guard lock(s.mutex);
        if (s.armed && s.place == FullDiskVfs::Place::Sync && s.room-- <= 0) {
            ++s.refusals;
            return SQLITE_IOERR_FSYNC;
        }
        // Counted before the lower layer's own sync result is known.
        ++s.written.syncs;
    }
    return real(f)->pMethods->xSync(real(f), flags);
}

int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xLock(real(f), level);
}
int xUnlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

// Version 1: no memory mapping, no shared memory (the shop runs on the rollback journal).
const sqlite3_io_methods kMethods = {1,       xClose,  xRead,   xWrite,  xTruncate,          xSync,
                                     xFileSize, xLock, xUnlock, xCheckReservedLock, xFileControl,
                                     xSectorSize, xDeviceCharacteristics, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr};

// Zeroing the real file leaves its pMethods null unless the lower xOpen sets it, which is how the
// failure path and xClose tell whether there is anything to close.
int vOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    State& s = state();
    DiskFile* p = new (f) DiskFile{};
    p->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + diskFileSize());
    std::memset(p->real, 0, size_t(s.real->szOsFile));
    // MAIN_DB is tested first, so a file carrying both flags counts as Main.
    p->kind = (flags & SQLITE_OPEN_MAIN_DB)        ? Kind::Main
              : (flags & SQLITE_OPEN_MAIN_JOURNAL) ? Kind::Journal
                                                   : Kind::Other;
    const int rc = s.real->xOpen(s.real, name, p->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // On failure this layer's pMethods is set to null, so SQLite does not call xClose on a
        // file that was never opened.
        if (p->real->pMethods) p->real->pMethods->xClose(p->real);
        p->~DiskFile();
        f->pMethods = nullptr;
        return rc;
    }
    f->pMethods = &kMethods;
    return SQLITE_OK;
}

// The unix VFS removes the file, then syncs its folder when asked to (`syncDir`): a
// refused folder sync leaves the file removed.
int vDelete(sqlite3_vfs*, const char* name, int syncDir) {
    State& s = state();
    // Only deletions that ask for a folder sync are counted or refused, each spending one unit of
    // room.
    if (syncDir) {
        std::lock_guard lock(s.mutex);
        if (s.armed && s.place == FullDiskVfs::Place::FolderSync && s.room-- <= 0) {
            ++s.refusals;
            // The deletion itself still happens (without the folder sync), so the file is gone
            // while the call reports the failed folder sync; an error from the deletion itself
            // takes precedence.
            const int rc = s.real->xDelete(s.real, name, 0);
            return rc == SQLITE_OK ? SQLITE_IOERR_DIR_FSYNC : rc;
        }
        ++s.written.folderSyncs;
    }
    return s.real->xDelete(s.real, name, syncDir);
}

}  // namespace

FullDiskVfs::FullDiskVfs() {
    State& s = state();
    s.real = sqlite3_vfs_find(nullptr);
    // Every call but the opening is the default VFS's own.
    s.vfs = *s.real;
    // The copy carries the default VFS's registration link, which must not be kept; szOsFile is
    // enlarged so SQLite allocates room for the DiskFile and the real file together.
    s.vfs.pNext = nullptr;
    s.vfs.zName = kName;
    s.vfs.szOsFile = int(diskFileSize()) + s.real->szOsFile;
    s.vfs.xOpen = vOpen;
    s.vfs.xDelete = vDelete;
    sqlite3_vfs_register(&s.vfs, 0);
}

// The constructor, and with it the registration, runs once, on the first call.
FullDiskVfs& FullDiskVfs::instance() {
    static FullDiskVfs vfs;
    return vfs;
}

// Disarms and zeroes the counters but keeps the last place and fault.
void FullDiskVfs::clear() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.armed = false;
    s.room = 0;
    s.refusals = 0;
    s.readsFailAfterRefusal = false;
    s.written = {};
}

// Because it starts with clear(), the read-failure flag is reset as well, so
// failReadsAfterRefusal() has to be called after arm().
void FullDiskVfs::arm(Place place, Fault fault, qint64 room) {
    clear();
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.armed = true;
    s.place = place;
    s.fault = fault;
    s.room = room;
}

// xRead checks refusals > 0, so if a refusal has already happened, main-file reads start failing
// right away.
void FullDiskVfs::failReadsAfterRefusal() {
    std::lock_guard lock(state().mutex);
    state().readsFailAfterRefusal = true;
}

// The value is read under the lock and returned as a copy.
int FullDiskVfs::refusals() const {
    std::lock_guard lock(state().mutex);
    return state().refusals;
}
// Returns a copy taken under the lock, so the fields are consistent with each other.
FullDiskVfs::Written FullDiskVfs::written() const {
    std::lock_guard lock(state().mutex);
    return state().written;
}

}  // namespace tankora::testing
