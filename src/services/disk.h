#pragma once
// The file calls a backup and a restore make beside SQLite: copy, sync, rename, remove and
// the folder's sync. They go through one object so that the order that makes each step
// durable is written once, in backup.cpp, and so that a test can put a disk that loses
// power beneath them, as it does beneath SQLite's own calls (AppDb::setVfs). The app
// always uses the real one.
#include <QString>

class QFile;
class QFileDevice;

#include <functional>

namespace tankora {

class Disk {
  public:
    virtual ~Disk() = default;

    // Writes `to` anew (created, or emptied first) with the bytes of `from`, in pieces;
    // nothing is synced. `progress(done, total)` in bytes after each piece. Throws
    // std::runtime_error naming the file, as every call here does.
    virtual void copy(const QString& from, const QString& to,
                      const std::function<void(qint64, qint64)>& progress = {});
    // Makes the bytes of the file durable (not its name: that is the folder's).
    virtual void sync(const QString& path);
    // Gives the file `from` the name `to` in one step, over a file of that name.
    virtual void rename(const QString& from, const QString& to);
    // Removes the file when it is there; a file that stays is an error.
    virtual void remove(const QString& path);
    // Makes an empty file `path` (emptied when it is there); its name is durable only once
    // the folder is synced.
    virtual void create(const QString& path);
    // Makes the names in `folder` durable: the files created, renamed and removed there.
    virtual void syncFolder(const QString& folder);

    // The bytes of `in` (open for reading, at its start) written to `out` (open for
    // writing), in the kernel where it can. Throws std::runtime_error naming the file.
    static void copyBytes(QFile& in, QFileDevice& out, const std::function<void(qint64, qint64)>& progress);

    // The disk in use: a test's, else the system's form.
    static Disk& current();
    // The system's form of these calls where the portable one falls short, given by the
    // host at start (Windows: flushes and a write-through rename, host/win/durable.h);
    // not owned. nullptr: the portable one.
    static void setSystem(Disk* disk);
    // Tests only: puts `disk` (not owned) beneath the calls; nullptr brings back the real one.
    static void setCurrent(Disk* disk);
};

}  // namespace tankora
