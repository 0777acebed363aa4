#include "data/journal_vfs.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace tankora::journal_vfs {
namespace {

// Some thirty journal records a call. The unix VFS writes at most 128 KiB - 1 bytes a
// call (it masks the length), so a larger buffer would come back as a short write.
constexpr int kBuffer = 124 * 1024;

struct Layer {
    sqlite3_vfs vfs{};
    sqlite3_vfs* base = nullptr;
    std::string name;
};

// A journal opened through the layer: the file below lives in the same allocation, right
// after this header (SQLite allocates szOsFile bytes and constructs nothing).
struct Journal {
    sqlite3_file head;  // first, as SQLite sees it
    sqlite3_file* below;
    char* buffer;
    int length;            // bytes held
    bool refused;          // the file below refused them at the last flush
    sqlite3_int64 offset;  // where they go
};
static_assert(sizeof(Journal) % 8 == 0, "the file below must stay aligned");

Journal* journal(sqlite3_file* f) {
    return reinterpret_cast<Journal*>(f);
}

sqlite3_vfs* below(sqlite3_vfs* v) {
    return static_cast<Layer*>(v->pAppData)->base;
}

// Hands what the buffer holds to the file below. A write refused there (a full disk, an
// I/O error, a short write) leaves the buffer as it was: SQLite was told those writes were
// done and may still read them back to roll back, so they stay readable here (jRead) and
// are offered again at the next flush, and no sync succeeds until they are on the file.
int flush(Journal* j) {
    if (j->length == 0) return SQLITE_OK;
    const int rc = j->below->pMethods->xWrite(j->below, j->buffer, j->length, j->offset);
    j->refused = rc != SQLITE_OK;
    if (rc == SQLITE_OK) j->length = 0;
    return rc;
}

int jClose(sqlite3_file* f) {
    Journal* j = journal(f);
    // SQLite closes the journal when it needs it no more (committed, rolled back, or the
    // connection closing after a rollback): what the disk still refused is dropped.
    const int flushed = flush(j);
    j->length = 0;
    sqlite3_free(j->buffer);
    j->buffer = nullptr;
    const int closed = j->below->pMethods ? j->below->pMethods->xClose(j->below) : SQLITE_OK;
    return flushed != SQLITE_OK ? flushed : closed;
}

// The journal as SQLite wrote it, while the file below refuses what the buffer holds:
// the file's bytes with the buffer's over them. Short (zero-filled, as below) past the
// end of both.
int readAround(Journal* j, void* out, int n, sqlite3_int64 at) {
    const int rc = j->below->pMethods->xRead(j->below, out, n, at);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    sqlite3_int64 size = 0;
    if (const int s = j->below->pMethods->xFileSize(j->below, &size); s != SQLITE_OK) return s;
    const sqlite3_int64 from = std::max(at, j->offset);
    const sqlite3_int64 to = std::min(at + n, j->offset + j->length);
    if (from < to) std::memcpy(static_cast<char*>(out) + (from - at), j->buffer + (from - j->offset), size_t(to - from));
    return at + n <= std::max(size, j->offset + j->length) ? SQLITE_OK : SQLITE_IOERR_SHORT_READ;
}

int jRead(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
    Journal* j = journal(f);
    // A rollback reads the whole journal back; a refused buffer is offered again at the
    // next write or sync, not at each of its reads.
    if (j->refused || flush(j) != SQLITE_OK) return readAround(j, out, n, at);
    return j->below->pMethods->xRead(j->below, out, n, at);
}

int jWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
    Journal* j = journal(f);
    if (j->length > 0 && at == j->offset + j->length && j->length + n <= kBuffer) {
        std::memcpy(j->buffer + j->length, data, size_t(n));
        j->length += n;
        return SQLITE_OK;
    }
    if (const int rc = flush(j); rc != SQLITE_OK) return rc;
    if (n >= kBuffer) return j->below->pMethods->xWrite(j->below, data, n, at);
    if (!j->buffer) {
        j->buffer = static_cast<char*>(sqlite3_malloc(kBuffer));
        // Without memory the write goes through unbuffered, as it would without the layer.
        if (!j->buffer) return j->below->pMethods->xWrite(j->below, data, n, at);
    }
    std::memcpy(j->buffer, data, size_t(n));
    j->length = n;
    j->offset = at;
    return SQLITE_OK;
}

int jTruncate(sqlite3_file* f, sqlite3_int64 size) {
    Journal* j = journal(f);
    if (const int rc = flush(j); rc != SQLITE_OK) return rc;
    return j->below->pMethods->xTruncate(j->below, size);
}

int jSync(sqlite3_file* f, int flags) {
    Journal* j = journal(f);
    if (const int rc = flush(j); rc != SQLITE_OK) return rc;
    return j->below->pMethods->xSync(j->below, flags);
}

int jFileSize(sqlite3_file* f, sqlite3_int64* size) {
    Journal* j = journal(f);
    const bool held = j->refused || flush(j) != SQLITE_OK;
    const int rc = j->below->pMethods->xFileSize(j->below, size);
    if (rc == SQLITE_OK && held) *size = std::max(*size, j->offset + j->length);
    return rc;
}

int jLock(sqlite3_file* f, int level) {
    Journal* j = journal(f);
    return j->below->pMethods->xLock(j->below, level);
}

// An unlock or a file control needs nothing of the buffer on the file: a refusal of it
// is reported by the next write or sync.
int jUnlock(sqlite3_file* f, int level) {
    Journal* j = journal(f);
    (void)flush(j);
    return j->below->pMethods->xUnlock(j->below, level);
}

int jCheckReservedLock(sqlite3_file* f, int* out) {
    Journal* j = journal(f);
    return j->below->pMethods->xCheckReservedLock(j->below, out);
}

int jFileControl(sqlite3_file* f, int op, void* arg) {
    Journal* j = journal(f);
    (void)flush(j);
    return j->below->pMethods->xFileControl(j->below, op, arg);
}

int jSectorSize(sqlite3_file* f) {
    Journal* j = journal(f);
    return j->below->pMethods->xSectorSize(j->below);
}

int jDeviceCharacteristics(sqlite3_file* f) {
    Journal* j = journal(f);
    return j->below->pMethods->xDeviceCharacteristics(j->below);
}

// Version 1: a journal is never mapped nor shared memory.
const sqlite3_io_methods kJournalMethods = {
    1,          jClose,       jRead,         jWrite,        jTruncate,
    jSync,      jFileSize,    jLock,         jUnlock,       jCheckReservedLock,
    jFileControl, jSectorSize, jDeviceCharacteristics, nullptr, nullptr,
    nullptr,    nullptr,      nullptr,       nullptr};

// A journal that could not be created comes back from the unix VFS as "unable to open
// database file", the code of a file or folder that is not there, and its errno is
// that of a read-only retry (ENOENT). A full disk, a failing one or a read-only one is
// said so: by the errno a layer below left, else by making the file once more. One made
// here is removed again: the failure did not last, which is an I/O error, not a missing
// folder.
int whyNotCreated(int rc, const char* name, int flags) {
    if ((rc & 0xff) != SQLITE_CANTOPEN || !(flags & SQLITE_OPEN_CREATE) || name == nullptr) return rc;
    int error = errno;
    if (error != ENOSPC && error != EDQUOT && error != EIO && error != EROFS) {
        const int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(name);
            error = EIO;
        } else {
            error = errno;
        }
    }
    if (error == ENOSPC || error == EDQUOT) return SQLITE_FULL;
    if (error == EIO) return SQLITE_IOERR;
    if (error == EROFS) return SQLITE_READONLY_DIRECTORY;
    return rc;
}

int vOpen(sqlite3_vfs* v, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    sqlite3_vfs* base = below(v);
    // Everything but the rollback journal is the layer below's own file, in place.
    if (!(flags & SQLITE_OPEN_MAIN_JOURNAL)) return base->xOpen(base, name, f, flags, outFlags);
    Journal* j = journal(f);
    j->head.pMethods = nullptr;
    j->below = reinterpret_cast<sqlite3_file*>(j + 1);
    j->buffer = nullptr;
    j->length = 0;
    j->refused = false;
    j->offset = 0;
    const int rc = base->xOpen(base, name, j->below, flags, outFlags);
    if (rc != SQLITE_OK) return whyNotCreated(rc, name, flags);
    j->head.pMethods = &kJournalMethods;
    return SQLITE_OK;
}

int vDelete(sqlite3_vfs* v, const char* name, int syncDir) {
    return below(v)->xDelete(below(v), name, syncDir);
}
int vAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return below(v)->xAccess(below(v), name, flags, out);
}
int vFullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
    return below(v)->xFullPathname(below(v), name, n, out);
}
void* vDlOpen(sqlite3_vfs* v, const char* name) {
    return below(v)->xDlOpen(below(v), name);
}
void vDlError(sqlite3_vfs* v, int n, char* out) {
    below(v)->xDlError(below(v), n, out);
}
void (*vDlSym(sqlite3_vfs* v, void* h, const char* sym))(void) {
    return below(v)->xDlSym(below(v), h, sym);
}
void vDlClose(sqlite3_vfs* v, void* h) {
    below(v)->xDlClose(below(v), h);
}
int vRandomness(sqlite3_vfs* v, int n, char* out) {
    return below(v)->xRandomness(below(v), n, out);
}
int vSleep(sqlite3_vfs* v, int us) {
    return below(v)->xSleep(below(v), us);
}
int vCurrentTime(sqlite3_vfs* v, double* out) {
    return below(v)->xCurrentTime(below(v), out);
}
int vGetLastError(sqlite3_vfs* v, int n, char* out) {
    return below(v)->xGetLastError ? below(v)->xGetLastError(below(v), n, out) : 0;
}
int vCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
    sqlite3_vfs* b = below(v);
    if (b->iVersion >= 2 && b->xCurrentTimeInt64) return b->xCurrentTimeInt64(b, out);
    double days = 0;
    const int rc = b->xCurrentTime(b, &days);
    *out = sqlite3_int64(days * 86400000.0);
    return rc;
}

}  // namespace

std::string over(const std::string& base) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Layer>> layers;
    std::lock_guard lock(mutex);
    if (const auto it = layers.find(base); it != layers.end()) return it->second->name;
    sqlite3_initialize();
    sqlite3_vfs* b = sqlite3_vfs_find(base.empty() ? nullptr : base.c_str());
    if (!b) return base;
    auto layer = std::make_unique<Layer>();
    layer->base = b;
    layer->name = base.empty() ? std::string("tankora-journal") : "tankora-journal:" + base;
    sqlite3_vfs& v = layer->vfs;
    v.iVersion = 2;
    v.szOsFile = int(sizeof(Journal)) + b->szOsFile;
    v.mxPathname = b->mxPathname;
    v.zName = layer->name.c_str();
    v.pAppData = layer.get();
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
    if (sqlite3_vfs_register(&v, 0) != SQLITE_OK) return base;
    const std::string name = layer->name;
    layers.emplace(base, std::move(layer));
    return name;
}

}  // namespace tankora::journal_vfs
