/*
 * Models a disk that can lose power under SQLite: every change to a tracked file reaches the real
 * file at once, and is also queued as pending on an Inode that records what a sync has made
 * durable. Two name maps, live and durable, model the folder's entries, and folder syncs make the
 * live one durable. The cutAt-th call that changes the disk, or cutNow(), works out from these
 * what each name would hold after the outage and, under TornReordered, lands random parts of the
 * unsynced changes. From then on every call fails. reboot() writes the surviving contents into the
 * real files and removes the rest. The public helpers let code outside SQLite share the same call
 * count and model.
 */
#include "power_cut_vfs.h"

#include <QRandomGenerator>
#include <QStringList>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tankora::testing {
namespace {

// One file's life on the modelled disk: what is durable, and what came since.
struct Inode {
    // A truncation stores its new size in `offset` and leaves `data` empty.
    struct Change {
        bool truncate = false;
        sqlite3_int64 offset = 0;  // of a write; the new size of a truncation
        std::string data;
    };
    // `durable` is what a cut keeps without loss; `pending` holds the changes since the last sync,
    // in the order they were made.
    std::string durable;
    std::vector<Change> pending;
};

// Grows the content with zeros when a write reaches past its end, e.g. 10 bytes of content plus 4
// bytes at offset 20 gives 24 bytes, with bytes 10 to 19 zero.
void applyWrite(std::string& content, sqlite3_int64 offset, const char* data, size_t n) {
    const size_t at = size_t(offset);
    if (content.size() < at + n) content.resize(at + n, '\0');
    std::memcpy(content.data() + at, data, n);
}

void apply(std::string& content, const Inode::Change& c) {
    if (c.truncate) {
        // A truncation to a size at or beyond the current length leaves the content as is.
        if (content.size() > size_t(c.offset)) content.resize(size_t(c.offset));
    } else {
        applyWrite(content, c.offset, c.data.data(), c.data.size());
    }
}

// Opens at the end so tellg gives the size; returns false when the file cannot be opened or the
// read fails.
bool readWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    out.resize(size_t(in.tellg()));
    in.seekg(0);
    in.read(out.data(), std::streamsize(out.size()));
    return bool(in);
}

// live and durable share Inode pointers, so a rename moves a pointer, not content; a name whose
// pointer differs between the two maps has an unsynced folder change.
struct State {
    std::mutex mutex;
    sqlite3_vfs* real = nullptr;
    sqlite3_vfs vfs{};
    PowerCutVfs::Loss loss = PowerCutVfs::Loss::Unsynced;
    QRandomGenerator rng;
    // `calls` counts the disk-changing calls since arm(); a `cutAt` of 0 schedules no cut.
    quint64 calls = 0;
    quint64 cutAt = 0;
    bool dead = false;
    // The names as the running system sees them, and as the folder on disk holds them.
    std::map<std::string, std::shared_ptr<Inode>> live;
    std::map<std::string, std::shared_ptr<Inode>> durable;
    // Every name the layer saw since arm(), and what each holds after the cut (absent: none).
    std::set<std::string> seen;
    std::map<std::string, std::string> survived;
    PowerCutVfs::CutFigures figures;

    // Counts one call that changes the disk; true when the power goes at it.
    bool countCall() {
        // The call that reaches cutAt is the one the power goes at: with cutAt 3, the third
        // counted call cuts and fails, while its pending entry has already been queued.
        ++calls;
        if (cutAt != 0 && calls == cutAt) {
            cut();
            return true;
        }
        return false;
    }

    // Copies the pointers only; what each name holds is still governed by its inode's own durable
    // and pending parts.
    void syncFolder() { durable = live; }

    // The file at `path` as the running system sees it, first met here: there before the
    // layer saw it, so durable. None when there is no such file.
    std::shared_ptr<Inode> know(const std::string& path) {
        seen.insert(path);
        const auto it = live.find(path);
        if (it != live.end()) return it->second;
        // A name in durable but not in live was removed without a folder sync since then, so it is
        // not reread from disk.
        if (durable.count(path) != 0) return nullptr;  // removed since the folder's last sync
        auto inode = std::make_shared<Inode>();
        if (!readWhole(path, inode->durable)) return nullptr;
        durable[path] = inode;
        live[path] = inode;
        return inode;
    }

    // What a torn cut leaves of one unsynced write on top of `content`.
    void tear(std::string& content, const Inode::Change& c) {
        const int fate = int(rng.bounded(3));
        if (fate == 0) return;  // never reached the disk
        if (fate == 1 || c.truncate) {
            apply(content, c);
            return;
        }
        ++figures.tornWrites;
        constexpr sqlite3_int64 kSector = 512;
        sqlite3_int64 at = c.offset;
        const sqlite3_int64 end = c.offset + sqlite3_int64(c.data.size());
        while (at < end) {
            const sqlite3_int64 next = std::min(end, (at / kSector + 1) * kSector);
            const size_t n = size_t(next - at);
            const int sector = int(rng.bounded(10));
            if (sector < 4) {
                applyWrite(content, at, c.data.data() + (at - c.offset), n);
            } else if (sector < 5) {
                std::string junk(n, '\0');
                for (char& ch : junk) ch = char(rng.bounded(256));
                applyWrite(content, at, junk.data(), n);
            } else if (content.size() < size_t(next)) {
                // An old sector beyond the old end of the file reads as zeros.
                content.resize(size_t(next), '\0');
            }
            at = next;
        }
    }

    // Returns at once when already dead, so the first cut's results stand.
    void cut() {
        if (dead) return;
        dead = true;
        figures = {};
        survived.clear();
        std::set<std::string> names;
        for (const auto& [name, inode] : live) names.insert(name);
        for (const auto& [name, inode] : durable) names.insert(name);
        for (const std::string& name : names) {
            const auto d = durable.find(name);
            const auto l = live.find(name);
            std::shared_ptr<Inode> onDisk = d == durable.end() ? nullptr : d->second;
            const std::shared_ptr<Inode> running = l == live.end() ? nullptr : l->second;
            // Under Unsynced the folder's own entry (or no file, if it has none) is kept. Under
            // TornReordered the running one is taken half the time, as if the entry had reached
            // the disk.
            if (onDisk != running) {
                ++figures.namesUnsynced;
                if (loss == PowerCutVfs::Loss::TornReordered && rng.bounded(2) == 0) onDisk = running;
            }
            if (!onDisk) continue;
            std::string content = onDisk->durable;
            for (const Inode::Change& c : onDisk->pending) {
                if (!c.truncate) ++figures.unsyncedWrites;
                // Under Unsynced every pending change is dropped and only the synced content
                // survives.
                if (loss == PowerCutVfs::Loss::TornReordered) tear(content, c);
            }
            survived[name] = std::move(content);
        }
    }
};

// A single State is shared by every file and every public method.
State& state() {
    static State s;
    return s;
}

// The layer's file: its own fields, then the real file of the layer below.
struct CutFile {
    sqlite3_file base;
    sqlite3_file* real;
    std::shared_ptr<Inode> inode;  // none for the files a power cut cannot matter to (temporary ones)
    // Set at open from the flags, for files this layer should treat as just created.
    bool syncFolderAtFirstSync;
};

// Rounded up to 16 so the real file after the CutFile is aligned.
size_t cutFileSize() {
    return (sizeof(CutFile) + 15) & ~size_t(15);
}

CutFile* of(sqlite3_file* f) {
    return reinterpret_cast<CutFile*>(f);
}

int xClose(sqlite3_file* f) {
    CutFile* p = of(f);
    // The real file is closed even after a cut: its descriptor must not leak.
    const int rc = p->real->pMethods ? p->real->pMethods->xClose(p->real) : SQLITE_OK;
    // Destroying the CutFile drops this file's hold on its Inode; the name maps may still keep it
    // alive.
    p->~CutFile();
    return rc;
}

int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 offset) {
    {
        std::lock_guard lock(state().mutex);
        // Before the cut, reads go to the real file, which already holds every write whether
        // synced or not.
        if (state().dead) return SQLITE_IOERR_READ;
    }
    return of(f)->real->pMethods->xRead(of(f)->real, buf, n, offset);
}

int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 offset) {
    State& s = state();
    CutFile* p = of(f);
    std::lock_guard lock(s.mutex);
    if (s.dead) return SQLITE_IOERR_WRITE;
    // Untracked files are written straight through and are never counted.
    if (!p->inode) return p->real->pMethods->xWrite(p->real, buf, n, offset);
    // The write under way when the power goes may reach the disk in part.
    p->inode->pending.push_back({false, offset, std::string(static_cast<const char*>(buf), size_t(n))});
    // When the power goes at this write, the real write is not made, so only the model decides
    // what of it lands.
    if (s.countCall()) return SQLITE_IOERR_WRITE;
    const int rc = p->real->pMethods->xWrite(p->real, buf, n, offset);
    // When the lower write fails, its pending entry is dropped so the model matches the real file.
    if (rc != SQLITE_OK) p->inode->pending.pop_back();
    return rc;
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    State& s = state();
    CutFile* p = of(f);
    std::lock_guard lock(s.mutex);
    if (s.dead) return SQLITE_IOERR_TRUNCATE;
    if (!p->inode) return p->real->pMethods->xTruncate(p->real, size);
    // Follows the same steps as xWrite: queue, count, then pass down, and drop the entry when the
    // lower layer fails.
    p->inode->pending.push_back({true, size, {}});
    if (s.countCall()) return SQLITE_IOERR_TRUNCATE;
    const int rc = p->real->pMethods->xTruncate(p->real, size);
    if (rc != SQLITE_OK) p->inode->pending.pop_back();
    return rc;
}

int xSync(sqlite3_file* f, int flags) {
    State& s = state();
    CutFile* p = of(f);
    std::lock_guard lock(s.mutex);
    if (s.dead) return SQLITE_IOERR_FSYNC;
    if (!p->inode) return p->real->pMethods->xSync(p->real, flags);
    // A cut at the sync leaves the pending changes unapplied, so they are subject to the loss.
    if (s.countCall()) return SQLITE_IOERR_FSYNC;
    for (const Inode::Change& c : p->inode->pending) apply(p->inode->durable, c);
    p->inode->pending.clear();
    // As the unix VFS does: the folder of a journal it created is synced with its first sync.
    if (p->syncFolderAtFirstSync) {
        p->syncFolderAtFirstSync = false;
        s.syncFolder();
    }
    // A tracked file is never synced on the real disk; its durability exists only in the model.
    return SQLITE_OK;
}

int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    {
        std::lock_guard lock(state().mutex);
        if (state().dead) return SQLITE_IOERR_FSTAT;
    }
    return of(f)->real->pMethods->xFileSize(of(f)->real, size);
}

int xLock(sqlite3_file* f, int level) {
    {
        std::lock_guard lock(state().mutex);
        // After a cut locks fail, while xUnlock below still passes through.
        if (state().dead) return SQLITE_IOERR_LOCK;
    }
    return of(f)->real->pMethods->xLock(of(f)->real, level);
}

int xUnlock(sqlite3_file* f, int level) {
    // Locks are let go even after a cut, so the rebooted file can be opened in this process.
    return of(f)->real->pMethods->xUnlock(of(f)->real, level);
}

int xCheckReservedLock(sqlite3_file* f, int* out) {
    {
        std::lock_guard lock(state().mutex);
        if (state().dead) return SQLITE_IOERR_CHECKRESERVEDLOCK;
    }
    return of(f)->real->pMethods->xCheckReservedLock(of(f)->real, out);
}

int xFileControl(sqlite3_file* f, int op, void* arg) {
    // File controls, sector size and device characteristics pass through even after a cut.
    return of(f)->real->pMethods->xFileControl(of(f)->real, op, arg);
}

int xSectorSize(sqlite3_file* f) {
    return of(f)->real->pMethods->xSectorSize(of(f)->real);
}

int xDeviceCharacteristics(sqlite3_file* f) {
    return of(f)->real->pMethods->xDeviceCharacteristics(of(f)->real);
}

// Version 1: no shared memory (no WAL) and no memory-mapped I/O, so every write is a call.
sqlite3_io_methods makeMethods() {
    // Zero-initialised, so the entries that version 1 leaves unused stay null.
    sqlite3_io_methods m{};
    m.iVersion = 1;
    m.xClose = xClose;
    m.xRead = xRead;
    m.xWrite = xWrite;
    m.xTruncate = xTruncate;
    m.xSync = xSync;
    m.xFileSize = xFileSize;
    m.xLock = xLock;
    m.xUnlock = xUnlock;
    m.xCheckReservedLock = xCheckReservedLock;
    m.xFileControl = xFileControl;
    m.xSectorSize = xSectorSize;
    m.xDeviceCharacteristics = xDeviceCharacteristics;
    return m;
}
const sqlite3_io_methods kMethods = makeMethods();

// Main databases, main and super journals and WAL files get an Inode; temporary and other files do
// not.
bool tracked(int flags) {
    return (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL |
                     SQLITE_OPEN_WAL)) != 0;
}

int vOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    State& s = state();
    CutFile* p = new (f) CutFile{};
    p->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + cutFileSize());
    std::memset(p->real, 0, size_t(s.real->szOsFile));
    // The lock covers only the model and is released before the lower xOpen.
    std::unique_lock lock(s.mutex);
    if (s.dead) {
        p->~CutFile();
        f->pMethods = nullptr;
        return SQLITE_IOERR;
    }
    bool created = false;
    if (name && tracked(flags)) {
        const std::string path = name;
        s.seen.insert(path);
        const auto it = s.live.find(path);
        // A second open of a live name shares its Inode, so both handles queue into one pending
        // list.
        if (it != s.live.end()) {
            p->inode = it->second;
        } else {
            auto inode = std::make_shared<Inode>();
            if (readWhole(path, inode->durable)) {
                // Already there before the layer saw it: durable.
                s.durable[path] = inode;
            } else if ((flags & SQLITE_OPEN_CREATE) == 0) {
                inode.reset();
            } else {
                // A new file goes into live only, so its name stays unsynced until a folder sync
                // or the first sync of a created journal.
                created = true;
            }
            if (inode) s.live[path] = inode;
            p->inode = inode;
        }
        // Set from the flags alone, whether or not the file already existed.
        p->syncFolderAtFirstSync =
            (flags & SQLITE_OPEN_CREATE) != 0 &&
            (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL)) != 0;
    }
    lock.unlock();
    const int rc = s.real->xOpen(s.real, name, p->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (created) {
            std::lock_guard again(s.mutex);
            // Undoes only the live entry added for a file this open created.
            s.live.erase(name);
        }
        if (p->real->pMethods) p->real->pMethods->xClose(p->real);
        p->~CutFile();
        f->pMethods = nullptr;
        return rc;
    }
    f->pMethods = &kMethods;
    return SQLITE_OK;
}

int vDelete(sqlite3_vfs*, const char* name, int syncDir) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.dead) return SQLITE_IOERR_DELETE;
    // Only deletions of names in either map are counted; others just pass down.
    const bool known = s.live.count(name) != 0 || s.durable.count(name) != 0;
    if (known && s.countCall()) return SQLITE_IOERR_DELETE;
    // The folder sync is modelled, not made.
    const int rc = s.real->xDelete(s.real, name, 0);
    if (rc == SQLITE_OK && known) {
        s.live.erase(name);
        // Copying live into durable also makes durable every other unsynced name change.
        if (syncDir) s.syncFolder();
    }
    return rc;
}

int vAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    {
        std::lock_guard lock(state().mutex);
        // After a cut access checks fail, while path, library, randomness, sleep and clock calls
        // below pass through.
        if (state().dead) return SQLITE_IOERR_ACCESS;
    }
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

PowerCutVfs::PowerCutVfs() {
    State& s = state();
    s.real = sqlite3_vfs_find(nullptr);
    sqlite3_vfs& v = s.vfs;
    // Version 2, so SQLite does not look for the version-3 system-call hooks, which stay null.
    v.iVersion = 2;
    v.szOsFile = int(cutFileSize()) + s.real->szOsFile;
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

PowerCutVfs& PowerCutVfs::instance() {
    static PowerCutVfs vfs;
    return vfs;
}

// Forgets every name and the cut, and seeds the generator so a torn outcome can be repeated; files
// on disk are left untouched.
void PowerCutVfs::arm(quint64 cutAt, Loss loss, quint32 seed) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.loss = loss;
    s.rng.seed(seed);
    s.calls = 0;
    s.cutAt = cutAt;
    s.dead = false;
    s.live.clear();
    s.durable.clear();
    s.seen.clear();
    s.survived.clear();
    s.figures = {};
}

// Has no effect when the power is already off.
void PowerCutVfs::cutNow() {
    std::lock_guard lock(state().mutex);
    state().cut();
}

bool PowerCutVfs::isCut() const {
    std::lock_guard lock(state().mutex);
    return state().dead;
}

quint64 PowerCutVfs::calls() const {
    std::lock_guard lock(state().mutex);
    return state().calls;
}

void PowerCutVfs::reboot() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // When already dead this keeps the survived contents of the earlier cut.
    s.cut();
    // Only names seen since arm() are touched; a name absent from survived ended with no file and
    // is removed.
    for (const std::string& name : s.seen) {
        const auto it = s.survived.find(name);
        if (it == s.survived.end()) {
            ::unlink(name.c_str());
            continue;
        }
        // A file the cut left as the running system saw it stays; any other is written
        // anew as a new file: emptying a file in place makes ext4 write it out at once
        // (its guard for replace-by-truncate), which costs milliseconds a cut.
        std::string now;
        if (readWhole(name, now) && now == it->second) continue;
        ::unlink(name.c_str());
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(it->second.data(), std::streamsize(it->second.size()));
    }
    // calls, figures, loss and the generator are kept, so calls() and lastCut() still report the
    // cut; describe() no longer lists the surviving files.
    s.cutAt = 0;
    s.dead = false;
    s.live.clear();
    s.durable.clear();
    s.seen.clear();
    s.survived.clear();
}

namespace {

// The helpers below report the outage as an exception rather than an SQLite code.
[[noreturn]] void powerOff(const std::string& what) {
    throw std::runtime_error(what + ": the power is off");
}

}  // namespace

// Models overwriting `to` as a truncation to 0 and then one whole write, both pending and counted
// as a single call. The mutex is held while `real` runs, so `real` must not go through this layer.
void PowerCutVfs::copyFile(const std::string& from, const std::string& to,
                           const std::function<void()>& real) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.dead) powerOff(to);
    std::string content;
    if (!readWhole(from, content)) throw std::runtime_error(from + ": cannot be read");
    std::shared_ptr<Inode> inode = s.know(to);
    if (inode) {
        inode->pending.push_back({true, 0, {}});
    } else {
        inode = std::make_shared<Inode>();
        s.live[to] = inode;
    }
    // As a write under way: when the power goes at it, any part may land.
    inode->pending.push_back({false, 0, std::move(content)});
    if (s.countCall()) powerOff(to);
    real();
}

// The file must be known or readable; otherwise this throws before counting.
void PowerCutVfs::syncFile(const std::string& path) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.dead) powerOff(path);
    const std::shared_ptr<Inode> inode = s.know(path);
    if (!inode) throw std::runtime_error(path + ": no such file");
    if (s.countCall()) powerOff(path);
    for (const Inode::Change& c : inode->pending) apply(inode->durable, c);
    inode->pending.clear();
}

void PowerCutVfs::renameFile(const std::string& from, const std::string& to,
                             const std::function<void()>& real) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.dead) powerOff(to);
    const std::shared_ptr<Inode> inode = s.know(from);
    (void)s.know(to);
    if (!inode) throw std::runtime_error(from + ": no such file");
    if (s.countCall()) powerOff(to);
    real();
    // The target now holds the source's Inode in live, while durable keeps the old names until a
    // folder sync.
    s.live[to] = inode;
    s.live.erase(from);
}

void PowerCutVfs::removeFile(const std::string& path, const std::function<void()>& real) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.dead) powerOff(path);
    // A path with no file, or one already removed without a sync, is removed by `real` without
    // counting a call.
    if (!s.know(path)) {
        real();
        return;
    }
    if (s.countCall()) powerOff(path);
    real();
    s.live.erase(path);
}

void PowerCutVfs::syncFolder() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.dead) powerOff("folder");
    // The folder sync counts as one call, and a cut at it leaves the names as they were.
    if (s.countCall()) powerOff("folder");
    s.syncFolder();
}

PowerCutVfs::CutFigures PowerCutVfs::lastCut() const {
    std::lock_guard lock(state().mutex);
    return state().figures;
}

// A cut at 0 means cutNow() or reboot() made the cut, not the call count.
QString PowerCutVfs::describe() const {
    State& s = state();
    std::lock_guard lock(s.mutex);
    QStringList files;
    for (const auto& [name, content] : s.survived)
        files << QStringLiteral("%1 (%2 bytes)").arg(QString::fromStdString(name)).arg(content.size());
    return QStringLiteral(
               "cut at call %1 of %2; %3 unsynced writes, %4 torn, %5 names unsynced; survived: %6")
        .arg(s.cutAt)
        .arg(s.calls)
        .arg(s.figures.unsyncedWrites)
        .arg(s.figures.tornWrites)
        .arg(s.figures.namesUnsynced)
        .arg(files.join(QStringLiteral(", ")));
}

}  // namespace tankora::testing
