#pragma once
// A file system beneath SQLite that can lose power: a VFS layered over the default one
// that passes every call through (so the files on disk are what the running system sees,
// its page cache) and keeps, per file, what a sync has made durable and the writes and
// truncations made since. At a power cut it works out what the disk would hold, from
// then on fails every call, and reboot() puts that on disk in place of the files.
//
// Durability follows the calls SQLite makes, as on a Linux file system: a file's xSync
// makes its content durable; names (a file created or deleted) become durable only when
// the folder is synced, which the unix VFS does at the first sync of a journal it
// created and at a delete asked to sync the folder. Files that exist when the layer
// first sees them count as durable. The real syncs are not made: what they would keep is
// modelled, and the runs stay fast.
#include <QtGlobal>

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace tankora::testing {

class PowerCutVfs {
  public:
    // What a power cut keeps of what was not synced.
    enum class Loss {
        // Nothing: every file as at its last sync, the folder as at its last sync.
        Unsynced,
        // Any part of it, in any order: each unsynced write lands whole, not at all or torn
        // (each 512-byte sector of it new, old or garbage, never a byte outside it, as the
        // unix VFS's powersafe-overwrite promise allows); each unsynced truncation and each
        // unsynced name change lands or not.
        TornReordered,
    };

    // The name to open a connection with (AppDb::setVfs, sqlite3_open_v2).
    static constexpr const char* kName = "tankora-powercut";

    // The one layer, registered (not as default) on first use.
    static PowerCutVfs& instance();

    // Starts afresh: forgets every file, counts write, truncate, sync and delete calls from
    // zero, and cuts the power at call number `cutAt` (that call does not complete; 0 means
    // no cut until cutNow()). `seed` drives what a torn cut keeps.
    void arm(quint64 cutAt, Loss loss, quint32 seed);
    // Cuts the power now, unless it is already off.
    void cutNow();
    bool isCut() const;
    // Write, truncate, sync and delete calls since arm().
    quint64 calls() const;

    // The same disk beneath the file calls made beside SQLite (a backup's copy, a rename):
    // each is one call where the power can go, and `real` makes it on the files, as the
    // layer passes SQLite's calls through. Syncs are modelled, not made. Once the power is
    // off, each throws std::runtime_error without calling `real`. Names are durable at
    // syncFolder() (one folder: the shop's); files the layer has not seen count as durable.
    // `to` written anew with the bytes of `from` (not synced).
    void copyFile(const std::string& from, const std::string& to, const std::function<void()>& real);
    void syncFile(const std::string& path);
    void renameFile(const std::string& from, const std::string& to, const std::function<void()>& real);
    // Nothing to count when there is no such file.
    void removeFile(const std::string& path, const std::function<void()>& real);
    void syncFolder();

    // Puts what survived the cut on disk (cutting the power first if it is still on):
    // every file the layer saw is replaced by its surviving content or removed. Call with every connection
    // over the layer closed; the layer then forgets its files, as after arm(0, ...).
    void reboot();

    // Figures of the last cut: the unsynced writes it found, and how many of them it tore.
    struct CutFigures {
        int unsyncedWrites = 0;
        int tornWrites = 0;
        int namesUnsynced = 0;  // files whose creation or deletion was not durable
    };
    CutFigures lastCut() const;

    // A short note of the layer's state for a failure message.
    QString describe() const;

  private:
    PowerCutVfs();
};

}  // namespace tankora::testing
