#pragma once
// The file calls that make a backup, a restore or a delete-all durable on Windows
// (Windows only), the forms of Disk's sync, rename and folder sync there: the bytes of a
// file forced to the disk, a rename that returns only once the new name is on the disk,
// and the folder's entries flushed after a removal. Each gives 0, or the system's error
// code (win::errorText reads it).
#include <string>

namespace win {

// FlushFileBuffers on the file, opened for writing without changing it (the others may
// keep it open meanwhile): its bytes and its size reach the disk.
unsigned long flushFile(const std::wstring& path);

// MoveFileExW with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH: `from` takes the
// name `to` in one step, over a file of that name, and the call returns only once the
// move has been flushed to the disk. Flush the file itself first (flushFile): the move
// does not write its bytes out.
unsigned long moveDurably(const std::wstring& from, const std::wstring& to);

// FlushFileBuffers on the folder itself (opened for writing with backup semantics), so
// the removals in it reach the disk. A file system that cannot flush a folder gives its
// error; there is nothing more to do for it then, as with a folder sync on Linux.
unsigned long flushFolder(const std::wstring& path);

}  // namespace win
