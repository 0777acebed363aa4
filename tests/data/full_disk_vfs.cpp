#include "full_disk_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace tankora::testing {
namespace {

enum class Kind { Other, Main, Journal };

struct State {
    std::mutex mutex;
    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;
    bool armed = false;
    FullDiskVfs::Place place = FullDiskVfs::Place::Journal;
    FullDiskVfs::Fault fault = FullDiskVfs::Fault::NoSpace;
    qint64 room = 0;
    int refusals = 0;
    qint64 journalBytes = 0;
    qint64 mainBytes = 0;
    qint64 syncs = 0;
};

State& state() {
    static State s;
    return s;
}

// The layer's file: its own fields, then the real file of the layer below.
struct DiskFile {
    sqlite3_file base;
    sqlite3_file* real;
    Kind kind;
};

size_t diskFileSize() {
    return (sizeof(DiskFile) + 15) & ~size_t(15);
}

DiskFile* of(sqlite3_file* f) {
    return reinterpret_cast<DiskFile*>(f);
}
sqlite3_file* real(sqlite3_file* f) {
    return of(f)->real;
}

int xClose(sqlite3_file* f) {
    const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
    of(f)->~DiskFile();
    return rc;
}

int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 offset) {
    return real(f)->pMethods->xRead(real(f), buf, n, offset);
}

int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 offset) {
    State& s = state();
    const Kind kind = of(f)->kind;
    int allowed = n;
    {
        std::lock_guard lock(s.mutex);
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
        (kind == Kind::Journal ? s.journalBytes : s.mainBytes) += kind == Kind::Other ? 0 : allowed;
    }
    if (allowed == n) return real(f)->pMethods->xWrite(real(f), buf, n, offset);
    if (allowed > 0) {
        if (const int rc = real(f)->pMethods->xWrite(real(f), buf, allowed, offset); rc != SQLITE_OK) return rc;
    }
    return state().fault == FullDiskVfs::Fault::IoError ? SQLITE_IOERR_WRITE : SQLITE_FULL;
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}

int xSync(sqlite3_file* f, int flags) {
    State& s = state();
    if (of(f)->kind != Kind::Other) {
        std::lock_guard lock(s.mutex);
        if (s.armed && s.place == FullDiskVfs::Place::Sync && s.room-- <= 0) {
            ++s.refusals;
            return SQLITE_IOERR_FSYNC;
        }
        ++s.syncs;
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

int vOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    State& s = state();
    DiskFile* p = new (f) DiskFile{};
    p->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + diskFileSize());
    std::memset(p->real, 0, size_t(s.real->szOsFile));
    p->kind = (flags & SQLITE_OPEN_MAIN_DB)        ? Kind::Main
              : (flags & SQLITE_OPEN_MAIN_JOURNAL) ? Kind::Journal
                                                   : Kind::Other;
    const int rc = s.real->xOpen(s.real, name, p->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (p->real->pMethods) p->real->pMethods->xClose(p->real);
        p->~DiskFile();
        f->pMethods = nullptr;
        return rc;
    }
    f->pMethods = &kMethods;
    return SQLITE_OK;
}

int vDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return state().real->xDelete(state().real, name, syncDir);
}
int vAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return state().real->xAccess(state().real, name, flags, out);
}
int vFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return state().real->xFullPathname(state().real, name, n, out);
}
void* vDlOpen(sqlite3_vfs*, const char* name) {
    return state().real->xDlOpen(state().real, name);
}
void vDlError(sqlite3_vfs*, int n, char* out) {
    state().real->xDlError(state().real, n, out);
}
void (*vDlSym(sqlite3_vfs*, void* h, const char* sym))(void) {
    return state().real->xDlSym(state().real, h, sym);
}
void vDlClose(sqlite3_vfs*, void* h) {
    state().real->xDlClose(state().real, h);
}
int vRandomness(sqlite3_vfs*, int n, char* out) {
    return state().real->xRandomness(state().real, n, out);
}
int vSleep(sqlite3_vfs*, int us) {
    return state().real->xSleep(state().real, us);
}
int vCurrentTime(sqlite3_vfs*, double* out) {
    return state().real->xCurrentTime(state().real, out);
}
int vGetLastError(sqlite3_vfs*, int n, char* out) {
    return state().real->xGetLastError(state().real, n, out);
}
int vCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return state().real->xCurrentTimeInt64(state().real, out);
}

}  // namespace

FullDiskVfs::FullDiskVfs() {
    State& s = state();
    s.real = sqlite3_vfs_find(nullptr);
    sqlite3_vfs& v = s.vfs;
    v.iVersion = 2;
    v.szOsFile = int(diskFileSize()) + s.real->szOsFile;
    v.mxPathname = s.real->mxPathname;
    v.zName = kName;
    v.xOpen = vOpen;
    v.xDelete = vDelete;
    v.xAccess = vAccess;
    v.xFullPathname = vFullPathname;
    v.xDlOpen = vDlOpen;
    v.xDlError = vDlError;
    v.xDlSym = vDlSym;
    v.xDlClose = vDlClose;
    v.xRandomness = vRandomness;
    v.xSleep = vSleep;
    v.xCurrentTime = vCurrentTime;
    v.xGetLastError = vGetLastError;
    v.xCurrentTimeInt64 = vCurrentTimeInt64;
    sqlite3_vfs_register(&v, 0);
}

FullDiskVfs& FullDiskVfs::instance() {
    static FullDiskVfs vfs;
    return vfs;
}

void FullDiskVfs::clear() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.armed = false;
    s.room = 0;
    s.refusals = 0;
    s.journalBytes = s.mainBytes = s.syncs = 0;
}

void FullDiskVfs::arm(Place place, Fault fault, qint64 room) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.armed = true;
    s.place = place;
    s.fault = fault;
    s.room = room;
    s.refusals = 0;
    s.journalBytes = s.mainBytes = s.syncs = 0;
}

int FullDiskVfs::refusals() const {
    std::lock_guard lock(state().mutex);
    return state().refusals;
}
qint64 FullDiskVfs::journalBytes() const {
    std::lock_guard lock(state().mutex);
    return state().journalBytes;
}
qint64 FullDiskVfs::mainBytes() const {
    std::lock_guard lock(state().mutex);
    return state().mainBytes;
}
qint64 FullDiskVfs::syncs() const {
    std::lock_guard lock(state().mutex);
    return state().syncs;
}

}  // namespace tankora::testing
